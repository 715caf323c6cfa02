// Limits for runaway cases in a child process.
#include "bounded.h"

#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SUPPORT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUPPORT_SANITIZED 1
#endif

void support_limit_process(unsigned seconds, long megabytes) {
    alarm(seconds);
#ifndef SUPPORT_SANITIZED
    struct rlimit r;
    r.rlim_cur = r.rlim_max = (rlim_t)megabytes * 1024 * 1024;
    setrlimit(RLIMIT_AS, &r);
#else
    (void)megabytes;
#endif
}
