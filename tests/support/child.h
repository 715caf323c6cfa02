// Runaway cases (hangs, memory blow-ups) run in a forked child with a time
// and a memory limit, so that a regression fails the test instead of hanging
// the run or taking the machine's memory.
#pragma once

#include <functional>

struct support_child_result {
    bool exited;  // false: killed by a signal (the time limit's SIGALRM, a crash)
    int status;   // the exit status, or the signal
};

// Runs body in a child process that is killed after seconds and cannot get
// more than bytes of memory: the host allocator refuses larger blocks, and
// outside the sanitizer builds (whose shadow memory needs a huge address
// space) the address space is limited too. The child exits with the body's
// result.
support_child_result support_run_in_child(const std::function<int()>& body, unsigned seconds, long bytes);
