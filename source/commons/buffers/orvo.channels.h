// Channels and levels of buffer~ contents: copying, extracting, packing and
// lacing channels, emptying, minimum, maximum, peak and RMS, constant gain,
// frame-by-frame product and sum, and conversions to and from lists of
// channels and plain arrays.
#pragma once

#include "buffers/orvo.commons.h"
#include "forms/llll_commons.h"

t_orvo_err orvo_buffer_copychannel(t_object* x, t_buffer_obj* source, long source_channel, t_buffer_obj* dest,
                                   long dest_channel);
// 0 frames, the channel count, 44100 Hz.
t_orvo_err orvo_buffer_setempty(t_object* x, t_buffer_obj* buffer, long num_channels);
t_orvo_err orvo_buffer_extractchannels(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_channels,
                                       const long* channels);
// Channel numbers from 1, with ranges and negative numbers from the last.
t_orvo_err orvo_buffer_extractchannels_from_llll(t_object* x, t_buffer_obj* source, t_buffer_obj* dest,
                                                 t_llll* channels);
t_orvo_err orvo_buffer_pack(t_object* x, long num_sources, t_buffer_obj** sources, t_buffer_obj* dest);
// The sources are the objects held by the list's elements.
t_orvo_err orvo_buffer_pack_from_llll(t_object* x, t_llll* sources, t_buffer_obj* dest);
t_orvo_err orvo_buffer_lace(t_object* x, t_buffer_obj* first, t_buffer_obj* second, t_buffer_obj* dest);

t_orvo_err orvo_buffer_get_minmax(t_object* x, t_buffer_obj* buffer, double* min, double* max);
t_orvo_err orvo_buffer_get_maxabs(t_object* x, t_buffer_obj* buffer, double* maxabs);
t_orvo_err orvo_buffer_get_rms(t_object* x, t_buffer_obj* buffer, double* rms);

t_orvo_err orvo_buffer_gain(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double gain, char db);
t_orvo_err orvo_buffer_multiply_inplace(t_object* x, t_buffer_obj* buffer, t_buffer_obj* factor);
t_orvo_err orvo_buffer_sum_inplace(t_object* x, t_buffer_obj* buffer, t_buffer_obj* added);

// One sublist of doubles per channel; empty when the buffer can't be read.
t_llll* orvo_buffer_to_llll(t_object* x, t_buffer_obj* buffer);
// Allocates *array when it is null; returns the frame count, or -1.
long orvo_buffer_channel_to_array(t_object* x, t_buffer_obj* buffer, long channel, float** array);
long orvo_buffer_channel_to_double_array(t_object* x, t_buffer_obj* buffer, long channel, double** array);
t_orvo_err orvo_buffer_from_llll(t_object* x, t_buffer_obj* buffer, t_llll* channels, char resize);
