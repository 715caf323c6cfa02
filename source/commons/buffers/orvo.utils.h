// Breakpoint envelopes of buffer objects: the element given for one buffer
// turned into a working list (times in samples of that buffer, values in the
// unit an operation needs), and the iterator that walks an envelope at
// non-decreasing sample positions along its slope curves.
#pragma once

#include "buffers/orvo.object.h"
#include "algorithms/llll_bpf.h"  // the breakpoint record (x y slope) shared with the breakpoint functions

typedef struct _orvo_envelope_iterator {
    t_llll* env;  // walked, not owned; null for a constant
    t_llllelem* left_el;
    t_llllelem* right_el;
    t_pts left_pts;
    t_pts right_pts;
    double default_val;
    char convert_from_db;
} t_orvo_envelope_iterator;

t_llll* orvobufobj_llllelem_to_env_samples(t_orvobufobj* x, t_llllelem* el, t_buffer_obj* buffer);
t_llll* orvobufobj_llllelem_to_linear(t_orvobufobj* x, t_llllelem* el);
t_llll* orvobufobj_llllelem_to_linear_and_samples(t_orvobufobj* x, t_llllelem* el, t_buffer_obj* buffer);
t_llll* orvobufobj_llllelem_to_cents_and_samples(t_orvobufobj* x, t_llllelem* el, t_buffer_obj* buffer);
t_llll* orvobufobj_llllelem_remap_y_to_0_1_and_x_to_samples(t_orvobufobj* x, t_llllelem* el, t_buffer_obj* buffer,
                                                            double from, double to, char db);
t_llll* orvobufobj_llll_remap_y_to_0_1_and_x_to_samples(t_orvobufobj* x, t_llll* ll, t_buffer_obj* buffer, double from,
                                                        double to, char db);
void orvobufobj_remap_y_to_0_1_and_x_to_samples_do(t_orvobufobj* x, t_llll* ll, t_buffer_obj* buffer, double from,
                                                   double to, char db);

t_orvo_envelope_iterator orvo_envelope_iterator_create(t_llll* env, double default_val, char convert_from_db);
t_orvo_envelope_iterator orvo_envelope_iterator_create_from_llllelem(t_llllelem* el, double default_val,
                                                                     char convert_from_db);
double orvo_envelope_iterator_walk_interp(t_orvo_envelope_iterator* it, long pos, long frames);
void orvo_envelope_iterator_reset(t_orvo_envelope_iterator* it);
t_pts elem_to_pts(t_llllelem* el);
void orvo_envelope_get_max_x(t_llllelem* el, t_atom* a);
