// Controls of the stand-in's sample buffers that only hosts and tests use:
// making buffers directly, reading back the messages a buffer received and
// its counters, injecting failures, and the record of misuse (double unlocks,
// format changes under a lock, getters given no buffer).
#pragma once

#include "platform/buffer.h"

#include <string>
#include <vector>

// Creates a "buffer~" bound to name (through object_new_typed in "box") and
// gives it a format; the samples are filled with the fill value.
PLATFORM_API t_buffer_obj* platform_buffer_new(const char* name, long frames, long channels, double sr);
// A buffer whose samples are set from an interleaved array; null (nothing
// made) when it cannot get that size.
PLATFORM_API t_buffer_obj* platform_buffer_new_with(const char* name, long frames, long channels, double sr,
                                                    const float* samples);
// A "polybuffer" bound to name with count members "<name>.1" ... of one format.
PLATFORM_API t_object* platform_polybuffer_new(const char* name, long count, long frames, long channels, double sr);
// Member m (from 1) of a polybuffer, null past its count.
PLATFORM_API t_buffer_obj* platform_polybuffer_member(t_object* polybuffer, long m);
// Live "buffer~" objects.
PLATFORM_API long platform_buffer_count(void);
// Frees every "buffer~" still alive: a host's last act, after its objects
// (and so every polybuffer) are gone.
PLATFORM_API void platform_buffer_free_all(void);

// Direct reads for tests; no lock taken.
PLATFORM_API const float* platform_buffer_samples(t_buffer_obj* buffer);
PLATFORM_API long platform_buffer_lockcount(t_buffer_obj* buffer);
PLATFORM_API long platform_buffer_dirtycount(t_buffer_obj* buffer);
PLATFORM_API long platform_buffer_viewcount(t_buffer_obj* buffer);

struct buffer_message {
    std::string selector;
    std::vector<t_atom> atoms;
};
// Every message that reached the buffer through its class since it was made
// or since the last clear.
std::vector<buffer_message> platform_buffer_messages(t_buffer_obj* buffer) __attribute__((visibility("default")));
PLATFORM_API void platform_buffer_clear_messages(t_buffer_obj* buffer);

// The n-th sample lock of this buffer from now (1 = the next) fails; 0 turns it off.
PLATFORM_API void platform_buffer_fail_lock(t_buffer_obj* buffer, long n);
// The n-th resize of this buffer from now fails as if memory ran out (the
// buffer keeps its content and format); 0 turns it off.
PLATFORM_API void platform_buffer_fail_resize(t_buffer_obj* buffer, long n);
// While on, every resize of this buffer fails as if memory ran out.
PLATFORM_API void platform_buffer_refuse_resize(t_buffer_obj* buffer, int on);
// Locking a buffer of no frames fails while this is on (off by default).
PLATFORM_API void platform_buffer_empty_lock_fails(int on);
// Value written into sample memory that a resize makes (0 by default).
PLATFORM_API void platform_buffer_set_fill(float value);
// The n-th buffer_ref_new from now returns null; 0 turns it off.
PLATFORM_API void platform_buffer_fail_ref_new(long n);
// While on, buffer_ref_notify returns an error.
PLATFORM_API void platform_buffer_fail_ref_notify(int on);

// Misuse seen since the start or the last clear, one text each.
std::vector<std::string> platform_buffer_faults() __attribute__((visibility("default")));
PLATFORM_API long platform_buffer_fault_count(void);
PLATFORM_API void platform_buffer_clear_faults(void);
