// Editing the time axis of a buffer~: reverse, rotate and fill in place;
// crop, slice, split, repeat, shift and trim into another buffer or in place.
// Frame positions are 0-based and end positions exclusive.
#pragma once

#include "buffers/orvo.commons.h"

t_orvo_err orvo_buffer_rev_inplace(t_object* x, t_buffer_obj* buffer);
// Frame n (modulo the length) comes first.
t_orvo_err orvo_buffer_rot_inplace(t_object* x, t_buffer_obj* buffer, long n);
t_orvo_err orvo_buffer_fill_inplace(t_object* x, t_buffer_obj* buffer, float value);

// Negative positions count from the end, then clamp to 0 .. frames.
t_orvo_err orvo_buffer_crop(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long start, long end);
// A negative start means 0 and a negative end the length.
t_orvo_err orvo_buffer_crop_inplace(t_object* x, t_buffer_obj* buffer, long start, long end);
t_orvo_err orvo_buffer_crop_ms(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double start_ms, double end_ms);
t_orvo_err orvo_buffer_crop_ms_inplace(t_object* x, t_buffer_obj* buffer, double start_ms, double end_ms);

// left gets the frames before position, right the rest.
t_orvo_err orvo_buffer_slice(t_object* x, t_buffer_obj* source, t_buffer_obj* left, t_buffer_obj* right, long position);
// Output i gets frames starts[i] .. ends[i] - 1.
t_orvo_err orvo_buffer_split(t_object* x, t_buffer_obj* source, t_buffer_obj** outs, const long* starts,
                             const long* ends, long count);

// dest is n frames of source repeated, the last copy cut to fit.
t_orvo_err orvo_buffer_repeat(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long n);
t_orvo_err orvo_buffer_repeat_times(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double times);
// n >= 0 prepends n silent frames; n < 0 drops the first -n frames.
t_orvo_err orvo_buffer_shift(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long n);
// Removes leading and trailing frames whose level is not above threshold.
t_orvo_err orvo_buffer_trim(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double threshold, char trim_start,
                            char trim_end);
