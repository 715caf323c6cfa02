// Building one buffer from several: a mix with offsets, gains or gain
// envelopes and an optional normalisation, and a concatenation with
// cross-fades between neighbours.
#pragma once

#include "buffers/orvo.fades.h"

typedef enum _orvo_normalization_modes : int32_t {
    ORVO_NORMALIZATION_NEVER = 0,
    ORVO_NORMALIZATION_ALWAYS = 1,         // to a peak of 1
    ORVO_NORMALIZATION_OVERLOAD_ONLY = 2,  // to a peak of 1 when the peak exceeds 1
} e_orvo_normalization_modes;

// gains: one element per source (a number or an envelope), the last serving
// the remaining sources; null gives the gain 1.
t_orvo_err orvo_buffer_mix(t_object* x, t_buffer_obj** sources, long num_sources, t_buffer_obj* dest, t_llll* gains,
                           const long* offsets, e_orvo_normalization_modes normalization);
t_orvo_err orvo_buffer_mix_from_llll(t_object* x, t_llll* sources, t_buffer_obj* dest, t_llll* gains, t_llll* offsets,
                                     e_orvo_normalization_modes normalization);
t_orvo_err orvo_buffer_concat(t_object* x, t_buffer_obj** sources, long num_sources, t_buffer_obj* dest,
                              const long* fade_out, const long* fade_in, char outer_fades, e_orvo_fade_types type,
                              double curve);

// Normalises dest by the mode; overload_text is the warning's format (one %.3f).
void orvo_buffer_normalize_by_mode(t_object* x, t_buffer_obj* dest, e_orvo_normalization_modes mode,
                                   const char* overload_text);
