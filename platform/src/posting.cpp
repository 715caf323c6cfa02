// The Max window: every post is recorded with its kind and object so tests can
// read the texts back word for word; the command-line host echoes them.
#include "objects_private.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Formats each post into text, works out the name of the object it came from, and appends both to
// a log that can be copied out or cleared. The variadic entry points differ only in the kind and
// object they pass to one shared routine. One mutex guards the log and the echo switch, and also
// keeps echoed lines in log order.
std::mutex& post_mutex() {
    static std::mutex m;
    return m;
}

std::vector<post_record>& post_log() {
    static auto* log = new std::vector<post_record>;
    return *log;
}

bool post_echo = false;

const char* post_prefix(post_kind kind) {
    switch (kind) {
        case post_kind::warn: return "warning: ";
        case post_kind::error: return "error: ";
        case post_kind::bug: return "bug: ";
        default: return "";
    }
}

void post_record_text(post_kind kind, t_object* x, const char* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up a va_list, so it runs on a copy and leaves args for the real one.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // n leaves out the terminator: "%d items" with 12 gives n = 8, so 9 bytes are allowed and the
    // last lands on the string's own null.
    if (n > 0) std::vsnprintf(&text[0], static_cast<size_t>(n) + 1, fmt, args);
    // Looked up before the lock is taken and stored as text, so a record can be read after its
    // object is gone.
    std::string name = object_post_name(x);
    std::lock_guard<std::mutex> lock(post_mutex());
    // Console posts reach stderr even with echo off. The prefix is only printed; the log keeps the
    // bare text and the kind.
    if (post_echo || kind == post_kind::console) {
        if (name.empty())
            std::fprintf(stderr, "%s%s\n", post_prefix(kind), text.c_str());
        else
            std::fprintf(stderr, "%s: %s%s\n", name.c_str(), post_prefix(kind), text.c_str());
    }
    post_log().push_back({kind, x, std::move(text), std::move(name)});
}

}  // namespace

// Expects the enclosing function's last named parameter to be called fmt.
#define POST_FORWARD(kind, x)             \
    va_list args;                         \
    va_start(args, fmt);                  \
    post_record_text(kind, x, fmt, args); \
    va_end(args)

void post(const char* fmt, ...) {
    POST_FORWARD(post_kind::post, nullptr);
}
void error(const char* fmt, ...) {
    POST_FORWARD(post_kind::error, nullptr);
}
void cpost(const char* fmt, ...) {
    POST_FORWARD(post_kind::console, nullptr);
}
void object_post(t_object* x, const char* fmt, ...) {
    POST_FORWARD(post_kind::post, x);
}
void object_warn(t_object* x, const char* fmt, ...) {
    POST_FORWARD(post_kind::warn, x);
}
void object_error(t_object* x, const char* fmt, ...) {
    POST_FORWARD(post_kind::error, x);
}
void object_bug(t_object* x, const char* fmt, ...) {
    POST_FORWARD(post_kind::bug, x);
}

std::vector<post_record> platform_posts() {
    std::lock_guard<std::mutex> lock(post_mutex());
    return post_log();
}

void platform_clear_posts(void) {
    std::lock_guard<std::mutex> lock(post_mutex());
    post_log().clear();
}

void platform_echo_posts(int on) {
    std::lock_guard<std::mutex> lock(post_mutex());
    post_echo = on != 0;
}

int snprintf_zero(char* buffer, size_t count, const char* format, ...) {
    if (!buffer || count == 0) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, count, format, args);
    va_end(args);
    if (n < 0) buffer[0] = 0;
    // Writes the last byte even after a short text, so all count bytes must be writable. With
    // count 4, "hello" leaves "hel" and the result is 5, the untruncated length.
    buffer[count - 1] = 0;
    return n;
}

char* strncpy_zero(char* dst, const char* src, long size) {
    if (!dst || size <= 0) return dst;
    if (!src) src = "";
    size_t n = std::strlen(src);
    // Cuts to size - 1 characters; unlike strncpy, the rest of dst is not filled with zeros.
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return dst;
}
