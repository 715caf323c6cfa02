// The forked child of a runaway case, watched by its parent: elapsed time and
// the child's resident memory are polled every few milliseconds, and the
// child is killed when it passes either limit.
#include "bounded.h"

#include "foundation/lumo_mem.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Resident bytes of a process, 0 when they cannot be read.
long resident_bytes(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/statm", (int)pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    long total = 0, resident = 0;
    int got = std::fscanf(f, "%ld %ld", &total, &resident);
    std::fclose(f);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

// The child's side: runs fn, checks the pools, writes the verdict and ends
// without running the parent's exit handlers.
[[noreturn]] void run_child(const std::function<std::string()>& fn, int out) {
    long lists = llll_pool_handed_out(), elems = llllelem_pool_handed_out();
    std::string verdict = fn();
    if (verdict.empty() && (llll_pool_handed_out() != lists || llllelem_pool_handed_out() != elems))
        verdict = "lists or elements were not returned to the pools";
    size_t done = 0;
    while (done < verdict.size()) {
        ssize_t n = write(out, verdict.data() + done, verdict.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    _exit(verdict.empty() ? 0 : 1);
}

void drain(int in, std::string* text) {
    char buf[512];
    ssize_t n;
    while ((n = read(in, buf, sizeof(buf))) > 0) text->append(buf, (size_t)n);
}

// How much slower and larger a sanitized build runs. ThreadSanitizer's
// shadow memory grows the child by hundreds of megabytes whatever it does,
// so there the memory is not limited (the other builds limit it).
#if defined(__SANITIZE_THREAD__)
#define BOUNDED_UNDER_TSAN 1
#elif defined(__SANITIZE_ADDRESS__)
#define BOUNDED_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BOUNDED_UNDER_TSAN 1
#elif __has_feature(address_sanitizer)
#define BOUNDED_UNDER_ASAN 1
#endif
#endif
#if defined(BOUNDED_UNDER_TSAN)
const double slowdown = 10;
const double growth = 0;
#elif defined(BOUNDED_UNDER_ASAN)
const double slowdown = 5;
const double growth = 2;
#else
const double slowdown = 1;
const double growth = 1;
#endif

}  // namespace

std::string support_run_bounded(const std::function<std::string()>& fn, double seconds, long bytes) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return std::string("pipe: ") + std::strerror(errno);
    std::fflush(nullptr);
    long base = resident_bytes(getpid());
    pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        close(pipefd[0]);
        run_child(fn, pipefd[1]);
    }
    close(pipefd[1]);
    fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    seconds *= slowdown;
    double allowed = (double)bytes * growth;
    std::string text, limit;
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (true) {
        drain(pipefd[0], &text);
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long grown = resident_bytes(pid) - base;
        if (elapsed > seconds)
            limit = "ran longer than " + std::to_string(seconds) + " s";
        else if (growth > 0 && (double)grown > allowed)
            limit = "grew by more than " + std::to_string((long)allowed) + " bytes";
        if (!limit.empty()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        struct timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    fcntl(pipefd[0], F_SETFL, 0);
    drain(pipefd[0], &text);
    close(pipefd[0]);
    if (!limit.empty()) return limit;
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return text.empty() ? "exited with status " + std::to_string(WEXITSTATUS(status)) : text;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SUPPORT_BOUNDED_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUPPORT_BOUNDED_SANITIZED 1
#endif

void support_limit_process(unsigned seconds, long megabytes) {
    alarm(seconds);
#ifndef SUPPORT_BOUNDED_SANITIZED
    struct rlimit r;
    r.rlim_cur = r.rlim_max = (rlim_t)megabytes * 1024 * 1024;
    setrlimit(RLIMIT_AS, &r);
#else
    (void)megabytes;
#endif
}
