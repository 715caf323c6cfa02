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

// --- the sources and the destination of an operation ---

// The samples an operation reads from one of its sources, and their format.
// They are the source's own, held under its lock, unless the source is also
// a buffer the operation writes: then they are a private copy taken at once
// and the source is let go, so that resizing and writing the destination can
// neither change nor free what is still to be read. Either way the result is
// the one a separate destination would get.
typedef struct _orvo_source {
    t_buffer_obj* buffer;
    const float* samples;  // null when the source could not be read
    float* copy;           // the private copy, or null
    t_atom_long frames;
    t_atom_long channels;
} t_orvo_source;

// Opens source for an operation that writes the num_dests buffers dests.
// 0, or -7 for a null source, -6 when its samples can't be locked (nothing is
// posted: operations word this failure differently; the format is then the
// one the host reports) and -1 when the copy can't be had.
t_orvo_err orvo_source_lock(t_buffer_obj* source, t_buffer_obj* const* dests, long num_dests, t_orvo_source* s);
// The same for one destination, posting "Can't read from buffer" on -6.
t_orvo_err orvo_source_open(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, t_orvo_source* s);
// Lets go of what an open took; harmless after a failed open.
void orvo_source_close(t_orvo_source* s);
// Room for n views, zeroed (freed with sysmem_freeptr); null when n views
// can't be had (n itself too large included).
t_orvo_source* orvo_sources_new(long n);
// Opens sources[0 .. n-1] in order for an operation that combines them into
// dest, stopping at the first failure; a source that can't be locked (or is
// null) is posted as "Can't write to buffer" and gives -5, as the mix, the
// concatenation and the expression word it. views (n of them, zeroed) are
// closed with orvo_sources_close whatever the result.
t_orvo_err orvo_sources_open(t_object* x, t_buffer_obj* const* sources, long n, t_buffer_obj* dest,
                             t_orvo_source* views);
void orvo_sources_close(t_orvo_source* views, long n);
// Closes views and frees them, for what orvo_sources_new gave.
void orvo_sources_free(t_orvo_source* views, long n);
// Whether an operation that combines n sources into dest is settled before
// it starts: a missing buffer refuses it (ORVO_ERR_NO_BUFFER), and no
// sources leave dest empty (ORVO_ERR_NONE). *err is then its result.
bool orvo_combine_settled(t_object* x, t_buffer_obj* const* sources, long n, t_buffer_obj* dest, t_orvo_err* err);

// The check every writer makes after it resized a destination and locked its
// samples: whether the buffer holds exactly the frames and channels about to
// be written (a request for no channel is met by any). When it does not (the
// host refused the resize, or the request was more than any buffer can
// hold), the lock is let go, "Can't write to buffer" is posted and -5
// returned; nothing has been written, so an operation working in place
// leaves the old contents as they were.
t_orvo_err orvo_buffer_check_write_size(t_object* x, t_buffer_obj* dest, t_atom_long frames, t_atom_long channels);
// Locks dest and makes that check; a failed lock also gives "Can't write to
// buffer" and -5. *samples is null unless the result is 0.
t_orvo_err orvo_buffer_lock_for_write(t_object* x, t_buffer_obj* dest, t_atom_long frames, t_atom_long channels,
                                      float** samples);

// The smallest integer not below n (n >= 1) whose only prime factors are 2, 3 and 5.
long optimize_windowsize(long n);

// Stretches the sound of source by factor into dest (which may be source):
// windows of windowsize samples (before the size search), random phases when
// spectral is nonzero, else plain overlap-add of the windowed grains.
t_orvo_err orvo_buffer_paulstretch(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double factor,
                                   long windowsize, char spectral);

// Tests and benchmarks fix the number of threads of the engines with n > 0;
// 0 gives them back their own choice.
void orvo_paulstretch_set_threads(long n);

// The same with a factor that follows an envelope of points (x y slope) over
// the input's sample positions; the envelope is only read.
t_orvo_err orvo_buffer_paulstretch_envelope(t_object* x, t_buffer_obj* source, t_buffer_obj* dest,
                                            struct _llll* envelope, long windowsize, char spectral);
