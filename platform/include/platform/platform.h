// Controls of the host stand-in that only hosts and tests use: starting the
// platform, installing the lumo package, draining deferred calls, reading back
// what was posted and injecting failures.
#pragma once

#include "platform/object.h"

#include <string>
#include <vector>

enum class post_kind { post, warn, error, bug, console };

struct post_record {
    post_kind kind;
    t_object* object;   // null when posted without an object
    std::string text;
};

// Starts the platform on the calling thread, which becomes the main thread.
PLATFORM_API void platform_start(void);

// Every post since the start or the last clear.
std::vector<post_record> platform_posts() __attribute__((visibility("default")));
PLATFORM_API void platform_clear_posts(void);
// Echo posts to standard error as they arrive (the command-line host does).
PLATFORM_API void platform_echo_posts(int on);

// The n-th allocation from now (1 = the next) returns null; 0 turns it off.
PLATFORM_API void platform_fail_allocation(long n);
