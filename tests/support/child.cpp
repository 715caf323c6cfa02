// The forked child of runaway tests.
#include "child.h"

#include "platform/platform.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUPPORT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SUPPORT_SANITIZED 1
#endif
#endif

// Forks, runs body in the child under a time and a memory limit, and turns the wait status into an
// exit code or a signal number.
support_child_result support_run_in_child(const std::function<int()>& body, unsigned seconds, long bytes) {
    pid_t pid = fork();
    if (pid < 0) return {true, -1};
    if (pid == 0) {
        alarm(seconds);
        platform_fail_allocations_from(bytes);
#ifndef SUPPORT_SANITIZED
        struct rlimit limit = {(rlim_t)bytes, (rlim_t)bytes};
        setrlimit(RLIMIT_AS, &limit);
#endif
        // _exit skips the exit handlers and buffered output copied from the parent. Only the low
        // eight bits of the result reach it.
        _exit(body());
    }
    int status = 0;
    // A wait interrupted by a signal is tried once more.
    if (waitpid(pid, &status, 0) < 0 && (errno != EINTR || waitpid(pid, &status, 0) < 0)) return {true, -1};
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    return {false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
}
