// Resampling and format conversion of one buffer~ in place: a windowed-sinc
// resampler, new sample rates, lengths and channel counts, and conversion to
// the format of a model buffer.
#pragma once

#include "buffers/orvo.commons.h"

#include <cstdint>

typedef enum _orvo_channel_convert_modes : int32_t {
    ORVO_CHANNEL_CONVERT_KEEP = 1,        // input channel i for i < min(C, N)
    ORVO_CHANNEL_CONVERT_PAD = 2,         // the last input channel repeats
    ORVO_CHANNEL_CONVERT_CYCLE = 3,       // input channel i mod C
    ORVO_CHANNEL_CONVERT_PALINDROME = 4,  // 0 1 .. C-1 C-1 .. 1 0 0 1 ..
    ORVO_CHANNEL_CONVERT_PAN = 5,         // the input panned onto N channels
} e_orvo_channel_convert_modes;

// Writes C * out_frames interleaved samples into *out (allocated when null;
// out_frames below 1 becomes ceil(in_frames * factor)); returns that count.
long orvo_resample(const float* in, long in_frames, float** out, long out_frames, double factor, double fmax, double sr,
                   double window_width, long num_channels);

t_orvo_err orvo_buffer_resample(t_object* x, t_buffer_obj* buffer, double factor, long window_width);
t_orvo_err orvo_buffer_convert_sr(t_object* x, t_buffer_obj* buffer, double new_sr);
t_orvo_err orvo_buffer_convert_size(t_object* x, t_buffer_obj* buffer, long new_frames);
t_orvo_err orvo_buffer_set_numchannels_preserve(t_object* x, t_buffer_obj* buffer, long new_channels,
                                                e_orvo_channel_convert_modes mode);
t_orvo_err orvo_buffer_convert_numchannels(t_object* x, t_buffer_obj* buffer, long new_channels,
                                           e_orvo_channel_convert_modes mode);
t_orvo_err orvo_buffer_convert_format(t_object* x, t_buffer_obj* model, t_buffer_obj* buffer,
                                      e_orvo_channel_convert_modes mode);
