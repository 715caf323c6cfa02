// The host's sample-buffer API: buffer references that follow a name and
// forward the notifications of the buffer bound to it, locked access to the
// interleaved 32-bit samples, the format getters, the dirty mark, the editor
// window and the info record. The buffers themselves are objects of the
// classes "buffer~" and "polybuffer", driven by their messages.
#pragma once

#include "platform/object.h"

typedef t_object t_buffer_obj;
typedef struct _buffer_ref t_buffer_ref;

typedef struct _buffer_info {
    t_symbol* b_name;  // the name the buffer is bound to
    float* b_samples;  // null: only filled in while the caller holds a lock
    t_atom_long b_frames;
    t_atom_long b_nchans;
    t_atom_long b_size;  // frames times channels
    float b_sr;
    t_atom_long b_modtime;
    t_atom_long b_rfu[57];
} t_buffer_info;

// A reference owned by self and set to a name (null allowed). While it is set,
// self receives "notify" (name, message, sender, data) for the buffer bound to
// that name. Freed with object_free. Null when it cannot be made.
PLATFORM_API t_buffer_ref* buffer_ref_new(t_object* self, t_symbol* name);
PLATFORM_API void buffer_ref_set(t_buffer_ref* ref, t_symbol* name);
PLATFORM_API t_atom_long buffer_ref_exists(t_buffer_ref* ref);
PLATFORM_API t_buffer_obj* buffer_ref_getobject(t_buffer_ref* ref);
// Lets the ref follow "globalsymbol_binding" and "globalsymbol_unbinding".
PLATFORM_API t_max_err buffer_ref_notify(t_buffer_ref* ref, t_symbol* s, t_symbol* msg, void* sender, void* data);

// Samples: channel c of frame f at f * channels + c. The lock counts, so one
// operation may lock the same buffer twice; every lock needs its unlock.
PLATFORM_API float* buffer_locksamples(t_buffer_obj* buffer);
PLATFORM_API void buffer_unlocksamples(t_buffer_obj* buffer);

PLATFORM_API t_atom_long buffer_getframecount(t_buffer_obj* buffer);
PLATFORM_API t_atom_long buffer_getchannelcount(t_buffer_obj* buffer);
PLATFORM_API t_atom_float buffer_getsamplerate(t_buffer_obj* buffer);
PLATFORM_API t_atom_float buffer_getmillisamplerate(t_buffer_obj* buffer);

PLATFORM_API t_max_err buffer_setdirty(t_buffer_obj* buffer);
PLATFORM_API t_max_err buffer_view(t_buffer_obj* buffer);
PLATFORM_API t_max_err buffer_getinfo(t_buffer_obj* buffer, t_buffer_info* info);
