// Amplitude over time: gain envelopes, peak and RMS normalisation, and fades
// of five shapes at the ends of a buffer (also used by the cross-fades of
// concatenation).
#pragma once

#include "buffers/orvo.commons.h"
#include "forms/llll_commons.h"

#include <cstdint>

typedef enum _orvo_fade_types : int32_t {
    ORVO_FADE_NONE = 0,
    ORVO_FADE_LINEAR = 1,
    ORVO_FADE_SINE = 2,
    ORVO_FADE_CURVE = 3,
    ORVO_FADE_SCURVE = 4,
} e_orvo_fade_types;

// Envelope x values are frame positions; with db the values are decibels.
t_orvo_err orvo_buffer_gain_envelope(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, t_llll* env, char db);
// The gain mix * level / peak + (1 - mix).
t_orvo_err orvo_buffer_normalize(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double level, double mix);
t_orvo_err orvo_buffer_normalize_rms(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double level, double mix);

// direction 1 fades in, -1 out; position 0 is the silent end.
float orvo_get_fade_factor(char direction, e_orvo_fade_types type, double position, double curve);
float orvo_get_fade_in_factor(e_orvo_fade_types type, double position, double curve);
float orvo_get_fade_out_factor(e_orvo_fade_types type, double position, double curve);

t_orvo_err orvo_buffer_fade(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long fade_in, long fade_out,
                            e_orvo_fade_types in_type, e_orvo_fade_types out_type, double in_curve, double out_curve);
t_orvo_err orvo_buffer_fade_inplace(t_object* x, t_buffer_obj* buffer, long fade_in, long fade_out,
                                    e_orvo_fade_types in_type, e_orvo_fade_types out_type, double in_curve,
                                    double out_curve);
t_orvo_err orvo_buffer_fade_ms(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long fade_in_ms, long fade_out_ms,
                               e_orvo_fade_types in_type, e_orvo_fade_types out_type, double in_curve,
                               double out_curve);
t_orvo_err orvo_buffer_fade_ms_inplace(t_object* x, t_buffer_obj* buffer, long fade_in_ms, long fade_out_ms,
                                       e_orvo_fade_types in_type, e_orvo_fade_types out_type, double in_curve,
                                       double out_curve);
