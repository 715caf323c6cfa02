// Panning a buffer's channels over a line or a ring of output channels, by a
// constant position, an envelope over time or a control buffer.
#pragma once

#include "buffers/orvo.commons.h"
#include "forms/llll_commons.h"

#include <cstdint>

typedef enum _orvo_pan_modes : int32_t {
    ORVO_PAN_MODE_LINEAR = 0,    // position 0 at channel 0, 1 at channel N - 1
    ORVO_PAN_MODE_CIRCULAR = 1,  // position p at p * N, wrapping to channel 0
} e_orvo_pan_modes;

typedef enum _orvo_pan_laws : int32_t {
    ORVO_PAN_LAW_NEAREST = 0,  // everything to the nearest channel
    ORVO_PAN_LAW_COSINE = 1,   // shared within one channel, gain cos(pi/2 * distance)
} e_orvo_pan_laws;

t_orvo_err orvo_buffer_pan1d(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_out_channels,
                             double position, e_orvo_pan_modes mode, e_orvo_pan_laws law, double spread,
                             char compensate);
// Envelope x values are frame positions.
t_orvo_err orvo_buffer_pan1d_envelope(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_out_channels,
                                      t_llll* env, e_orvo_pan_modes mode, e_orvo_pan_laws law, double spread,
                                      char compensate);
// The position of frame f is sample f of the control buffer's data.
t_orvo_err orvo_buffer_pan1d_buffer(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_out_channels,
                                    t_buffer_obj* control, e_orvo_pan_modes mode, e_orvo_pan_laws law, double spread,
                                    char compensate);

// The gain of output channel k of N for a signal at position.
float orvo_get_pan_factor(long k, long num_out_channels, double position, e_orvo_pan_modes mode, e_orvo_pan_laws law);
// The position of source channel c of M spread around position.
double multichannel_pan(double position, e_orvo_pan_modes mode, long num_channels, long channel, double spread);
// The distance between a and b on a circle of circumference m.
double min_circular_dist(double a, double b, double m);
