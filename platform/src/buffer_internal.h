// What the stand-in's buffer files share: the instance record of "buffer~"
// and its state, and the helpers the file and polybuffer parts use.
#pragma once

#include "platform/buffer.h"
#include "platform/buffer_controls.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct buffer_state {
    std::mutex lock;  // guards the fields below against concurrent messages
    t_symbol* name = nullptr;
    float* samples = nullptr;  // sysmem block of frames * channels floats
    t_atom_long frames = 0;
    t_atom_long channels = 1;
    double sr = 44100.;
    std::atomic<long> locks{0};
    long fail_lock_countdown = 0;
    long fail_resize_countdown = 0;
    bool refuse_resize = false;
    long dirty = 0;
    long views = 0;
    std::vector<buffer_message> messages;
};

struct t_buffer_stand {
    t_object ob;
    buffer_state* state;
};

PLATFORM_API void platform_buffer_setup(void);

// A method of any signature as the host's generic method type.
template <typename F>
method buffer_method(F f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

bool buffer_is_buffer(void* x);
// Keeps a received message for the tests.
void buffer_record(t_buffer_obj* b, t_symbol* s, long ac, t_atom* av);
// Records a format or content change made while the samples are locked.
void buffer_check_unlocked(t_buffer_obj* b, const char* what);
// Both of the above for a message that changes the buffer; whether it has
// at least min_args atoms.
bool buffer_message_begin(t_buffer_obj* b, t_symbol* s, long ac, t_atom* av, long min_args);
// New sample memory of the given shape, filled with the fill value; false
// (the buffer unchanged) when it cannot be had.
bool buffer_resize(t_buffer_obj* b, t_atom_long frames, t_atom_long channels);
// Takes over samples (a sysmem block) as the buffer's content.
void buffer_replace_samples(t_buffer_obj* b, float* samples, t_atom_long frames, t_atom_long channels, double sr);
void buffer_add_file_methods(t_class* c);
void polybuffer_setup(void);
