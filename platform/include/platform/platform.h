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
    t_object* object;  // null when posted without an object
    std::string text;
    std::string name;  // the name a line carries (a print object's), or empty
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
// While nonzero, every allocation of at least this many bytes returns null;
// 0 turns it off.
PLATFORM_API void platform_fail_allocations_from(long bytes);
// The n-th thread start (systhread_create) from now fails; 0 turns it off.
PLATFORM_API void platform_fail_thread_start(long n);

// How the lumo package is installed. The one shared object is kept across
// changes, so lists taken from its pools stay valid.
enum platform_lumo_mode {
    PLATFORM_LUMO_NORMAL = 0,     // class "lumo" registered, its instance bound to "lumo"
    PLATFORM_LUMO_NONE = 1,       // no package: nothing bound, no class to create
    PLATFORM_LUMO_FOREIGN = 2,    // "lumo" bound to a valid object of another class
    PLATFORM_LUMO_NOT_OBJECT = 3  // "lumo" bound to memory without the object magic
};
PLATFORM_API void platform_install_lumo(int mode);
// The shared object (created when first needed), whatever is bound now.
PLATFORM_API t_lumo* platform_lumo(void);
// How many "ss" messages the shared object has received.
PLATFORM_API long platform_lumo_ss_received(void);

// Runs the queued deferred calls (defer, then defer_low, in order) on the
// calling thread until both queues are empty; returns how many ran.
PLATFORM_API long platform_drain(void);
// Queued calls now, and calls dropped because their object was freed.
PLATFORM_API long platform_deferred_pending(void);
PLATFORM_API long platform_deferred_dropped(void);

// Patch cords: messages sent from outlet `outlet` of `from` (0 = leftmost)
// reach inlet `inlet` of `to`. 0 on success.
PLATFORM_API long platform_connect(t_object* from, long outlet, t_object* to, long inlet);
PLATFORM_API long platform_disconnect(t_object* from, long outlet, t_object* to, long inlet);
PLATFORM_API long platform_outlet_count(t_object* x);
// The outlet at a position (0 = leftmost), null past the end.
PLATFORM_API void* platform_outlet(t_object* x, long index);
// The type text of an outlet: "" for any message, "signal", or the text given.
PLATFORM_API const char* platform_outlet_type(t_object* x, long index);
PLATFORM_API long platform_inlet_count(t_object* x);
// Delivers a message to an inlet of an object as a patch cord would.
PLATFORM_API void* platform_send(t_object* x, long inlet, t_symbol* sel, long ac, t_atom* av);

// A probe records every message that leaves one outlet.
struct platform_message {
    t_symbol* selector;
    std::vector<t_atom> atoms;
};
typedef struct platform_probe platform_probe;
PLATFORM_API platform_probe* platform_probe_new(t_object* x, long outlet);
PLATFORM_API void platform_probe_free(platform_probe* p);
std::vector<platform_message> platform_probe_messages(platform_probe* p) __attribute__((visibility("default")));
PLATFORM_API void platform_probe_clear(platform_probe* p);

// Patchers for the "#P" walk: a patcher with a file name (or none) inside
// a parent (or none); freed with object_free.
PLATFORM_API t_object* platform_patcher_new(t_object* parent, const char* filename);
// The "#D" dictionary of the object being created: bind one before a
// constructor runs, or null to unbind.
PLATFORM_API void platform_set_creation_dictionary(t_dictionary* d);

// How many times a box was asked to redraw.
PLATFORM_API long platform_redraw_count(void* box);

// The directories that locatefile_extended searches, in order.
void platform_set_search_path(const std::vector<std::string>& dirs) __attribute__((visibility("default")));
PLATFORM_API void platform_clear_search_path(void);

// The packages declared through fileusage_addpackage on a handle made here.
struct platform_fileusage_record {
    std::string package;
    std::vector<std::string> folders;
};
PLATFORM_API void* platform_fileusage_new(void);
std::vector<platform_fileusage_record> platform_fileusage_records(void* w) __attribute__((visibility("default")));
PLATFORM_API void platform_fileusage_free(void* w);

// Live host objects (everything made by object_alloc and not yet freed).
PLATFORM_API long platform_objects_alive(void);
// The file name that class_setname recorded for a class; null when none was.
PLATFORM_API const char* platform_class_filename(const char* classname);
