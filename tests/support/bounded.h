// Runaway cases: a call that could hang or fill the machine's memory runs in
// a forked child with a limit on its time and on its memory, so that a
// regression fails its test instead of hanging or swapping CI.
#pragma once

#include <functional>
#include <string>

// Runs fn in a forked child. The child is killed once it has run `seconds`,
// or once its resident memory has grown by more than `bytes` over the
// caller's at the fork (measured from outside, so it works under the
// sanitizers, whose reserved address space rules out an address-space limit).
// Under the sanitizers the time (and, under AddressSanitizer, the memory)
// allowed is scaled up; under ThreadSanitizer the memory is not limited.
// fn returns "" when its checks passed, else what failed. The result is ""
// when fn returned "" and every list and element it took from the pools went
// back; otherwise it says what happened: fn's text, a leak, "ran longer than
// ...", "grew by more than ...", or the signal that ended the child.
std::string support_run_bounded(const std::function<std::string()>& fn, double seconds, long bytes);
