#include "child.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool memory_limit_applies = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const bool memory_limit_applies = false;
#else
const bool memory_limit_applies = true;
#endif
#else
const bool memory_limit_applies = true;
#endif

// Writes the whole text to fd, ignoring a reader that went away.
void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += (size_t)n;
    }
}

std::string read_all(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, (size_t)n);
    return text;
}

}  // namespace

std::string support_in_child(int seconds, long long memory_bytes, const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "no pipe for the child";
    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return "no child";
    }
    if (pid == 0) {
        close(pipe_fds[0]);
        alarm((unsigned)seconds);
        if (memory_limit_applies && memory_bytes > 0) {
            struct rlimit limit = {(rlim_t)memory_bytes, (rlim_t)memory_bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::string result = body();
        // "ok" marks a child that finished; anything after it is the fault.
        write_all(pipe_fds[1], "ok" + result);
        close(pipe_fds[1]);
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string text = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig == SIGALRM) return "ran out of time (" + std::to_string(seconds) + " s)";
        return std::string("died of signal ") + strsignal(sig);
    }
    if (text.compare(0, 2, "ok") != 0) return "ended without a result (out of memory?)";
    return text.substr(2);
}
