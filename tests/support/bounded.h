// Runaway cases: a call that could hang or fill the machine's memory runs in
// a forked child with a limit on its time and on its memory, so that a
// regression fails its test instead of hanging or swapping CI.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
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

// Where the case starts threads or needs a process of its own (a fork of a
// process whose other threads hold locks is not safe), it runs in a child
// started afresh by the test framework instead.

// Limits the calling process: killed after `seconds`, and (outside the
// sanitizer builds, whose shadow memory an address-space limit would refuse)
// no more than `megabytes` of address space.
void support_limit_process(unsigned seconds, long megabytes);

// Runs the statement in a child started afresh, limited as above; the test
// fails unless the child ends normally with no failure of its own.
#define SUPPORT_EXPECT_BOUNDED(seconds, megabytes, statement)          \
    do {                                                               \
        std::string support_style_ = GTEST_FLAG_GET(death_test_style); \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                \
        EXPECT_EXIT(                                                   \
            {                                                          \
                support_limit_process(seconds, megabytes);             \
                statement;                                             \
                std::exit(testing::Test::HasFailure() ? 1 : 0);        \
            },                                                         \
            testing::ExitedWithCode(0), "");                           \
        GTEST_FLAG_SET(death_test_style, support_style_);              \
    } while (0)
