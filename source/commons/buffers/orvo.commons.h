// The lowest layer of the buffer operations: result codes, the format of a
// buffer~ read and changed through its own messages, copying a format and
// cloning a buffer; and the constant-factor Paulstretch engine on top of it.
#pragma once

#include "platform/buffer.h"
#include "platform/object.h"

#include <initializer_list>

// The result of every buffer operation.
typedef t_atom_long t_orvo_err;

enum {
    ORVO_ERR_NONE = 0,
    ORVO_ERR_GENERIC = -1,
    ORVO_ERR_CANT_WRITE = -5,
    ORVO_ERR_CANT_READ = -6,
    ORVO_ERR_NO_BUFFER = -7,
    ORVO_ERR_EMPTY_BUFFER = -8,
    ORVO_ERR_ZERO_AMPLITUDE = -9,
    ORVO_ERR_FILE_NOT_FOUND = -10
};

// ORVO_ERR_NO_BUFFER when one of the buffers an operation needs is null, else
// ORVO_ERR_NONE. Every operation asks before its first host call: the host's
// getters, locks and messages are never handed a null buffer.
t_orvo_err orvo_buffers_check(std::initializer_list<const t_buffer_obj*> buffers);
// The same for an array of count buffers (a null array holds none of them).
t_orvo_err orvo_buffer_array_check(long count, t_buffer_obj* const* buffers);

// Format getters; the buffer must be valid.
t_atom_long orvo_buffer_get_size_samps(t_object* x, t_buffer_obj* buffer);
double orvo_buffer_get_size_ms(t_object* x, t_buffer_obj* buffer);
double orvo_buffer_get_sr(t_object* x, t_buffer_obj* buffer);
t_atom_long orvo_buffer_get_numchannels(t_object* x, t_buffer_obj* buffer);

// Format setters: each sends the buffer its message and returns 0 (-7 for a
// null buffer, to which nothing is sent).
t_orvo_err orvo_buffer_set_size(t_object* x, t_buffer_obj* buffer, long frames);
t_orvo_err orvo_buffer_set_sr(t_object* x, t_buffer_obj* buffer, double sr);
t_orvo_err orvo_buffer_set_numchannels(t_object* x, t_buffer_obj* buffer, long channels);
t_orvo_err orvo_buffer_set_size_and_numchannels(t_object* x, t_buffer_obj* buffer, long frames, long channels);
t_orvo_err orvo_buffer_crop_ms_inplace_maxapi(t_object* x, t_buffer_obj* buffer, double start_ms, long end_ms);
t_orvo_err orvo_buffer_normalize_inplace(t_object* x, t_buffer_obj* buffer, double level);

// Gives dest the sample rate and channel count of source.
t_orvo_err orvo_buffer_copy_format(t_object* x, t_buffer_obj* source, t_buffer_obj* dest);
// Makes dest an exact copy of source: format, length and samples.
t_orvo_err orvo_buffer_clone(t_object* x, t_buffer_obj* source, t_buffer_obj* dest);

// The smallest integer not below n (n >= 1) whose only prime factors are 2, 3 and 5.
long optimize_windowsize(long n);

// Stretches the sound of source by factor into dest (which may be source):
// windows of windowsize samples (before the size search), random phases when
// spectral is nonzero, else plain overlap-add of the windowed grains.
t_orvo_err orvo_buffer_paulstretch(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double factor,
                                   long windowsize, char spectral);

// The same with a factor that follows an envelope of points (x y slope) over
// the input's sample positions; the envelope is only read.
t_orvo_err orvo_buffer_paulstretch_envelope(t_object* x, t_buffer_obj* source, t_buffer_obj* dest,
                                            struct _llll* envelope, long windowsize, char spectral);
