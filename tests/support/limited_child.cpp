#include "limited_child.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The sanitizers map terabytes of shadow memory: a limit on the address
// space would stop them before the test begins.
bool limited_child_may_limit_memory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// The address space mapped now, in bytes (0 when it cannot be read).
long limited_child_mapped_bytes() {
    long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
    return pages * sysconf(_SC_PAGESIZE);
}

}  // namespace

bool support_run_limited(const std::function<bool()>& fn, unsigned seconds, long max_bytes) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // SIGALRM's default action ends the child.
        alarm(seconds);
        if (limited_child_may_limit_memory()) {
            rlim_t bytes = static_cast<rlim_t>(limited_child_mapped_bytes() + max_bytes);
            struct rlimit limit = {bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
