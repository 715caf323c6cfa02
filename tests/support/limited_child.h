// Runs a piece of a test in a forked child under a time limit and, where no
// sanitizer reserves address space of its own, a memory limit: a case that
// would hang or eat the machine then fails the test instead of stalling CI.
#pragma once

#include <functional>

// True when fn returned true in the child within seconds (wall clock) and
// without growing its address space by more than max_bytes.
bool support_run_limited(const std::function<bool()>& fn, unsigned seconds, long max_bytes);
