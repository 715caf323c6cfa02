// Runs a piece of a test in a forked child with a time limit and, outside
// the sanitizer builds (whose shadow memory a limit on the address space
// would refuse), a memory limit, so that a runaway case fails the test
// instead of hanging or exhausting the machine.
#pragma once

#include <functional>
#include <string>

// Runs body in a child process; body returns the empty text when the case
// holds, else what went wrong. The result is the child's text, or a text
// saying that it ran out of time or memory, or died.
std::string support_in_child(int seconds, long long memory_bytes, const std::function<std::string()>& body);
