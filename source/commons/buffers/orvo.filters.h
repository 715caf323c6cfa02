// Sample processing of buffer~ contents: one-pole and biquad filters, a
// buffer expression over several sources, and split points at silences.
#pragma once

#include "buffers/orvo.mix.h"
#include "math/llll_expr_commons.h"

t_orvo_err orvo_buffer_onepole(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double cutoff, char highpass);
// y[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] - b1 y[n-1] - b2 y[n-2]
t_orvo_err orvo_buffer_biquad(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double a0, double a1, double a2,
                              double b1, double b2);
// Every output sample is the expression of the sources' samples at that
// frame and channel (0 where a source has none).
t_orvo_err orvo_buffer_expr(t_object* x, t_lexpr* expr, t_buffer_obj** sources, long num_sources, t_buffer_obj* dest,
                            e_orvo_normalization_modes normalization);
// Two new lists of frame positions (the caller owns both), by mode: 0 sound
// regions, 1 sound regions without gaps, 2 silent regions.
t_orvo_err orvo_buffer_get_split_points_samps_silence(t_object* x, t_buffer_obj* buffer, double threshold,
                                                      double min_silence, t_llll** starts, t_llll** ends, char mode);
