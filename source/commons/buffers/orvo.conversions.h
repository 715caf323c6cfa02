// Units of buffer objects: plain conversions between milliseconds and
// samples, decibels and linear amplitude, cents and ratios; conversions that
// read the object's unit attributes and a buffer's rate and length; and the
// five unit attributes with their keyword setters.
#pragma once

#include "buffers/orvo.object.h"

#include <climits>

const long ORVO_SAMPS_UNREPRESENTABLE = LONG_MAX;

double orvo_ms_to_fsamps(double ms, double sr);
double orvo_samps_to_ms(double samples, double sr);
long orvo_ms_to_samps(double ms, double sr);
double orvo_db_to_linear(double db);
double orvo_linear_to_db(double amplitude);
double orvo_ratio_to_cents(double ratio);
double orvo_cents_to_ratio(double cents);

double orvobufobj_input_to_ms(t_orvobufobj* x, double value, t_buffer_obj* buffer);
double orvobufobj_input_to_fsamps(t_orvobufobj* x, double value, t_buffer_obj* buffer);
// A value whose samples no long holds (NaN, the infinities, beyond the range)
// comes back as ORVO_SAMPS_UNREPRESENTABLE, which every engine refuses as a
// window too large.
long orvobufobj_input_to_samps(t_orvobufobj* x, double value, t_buffer_obj* buffer);
long orvobufobj_atom_to_samps(t_orvobufobj* x, t_atom* a, t_buffer_obj* buffer);
void orvobufobj_samps_to_atom(t_orvobufobj* x, long samples, t_buffer_obj* buffer, t_atom* a);
double orvobufobj_input_to_linear(t_orvobufobj* x, double value);
double orvobufobj_input_to_db(t_orvobufobj* x, double value);
double orvobufobj_linear_to_output(t_orvobufobj* x, double value);
double orvobufobj_input_to_cents(t_orvobufobj* x, double value);

void orvobufobj_class_add_timeunit_attr(t_class* c);
void orvobufobj_class_add_envtimeunit_attr(t_class* c);
void orvobufobj_class_add_ampunit_attr(t_class* c);
void orvobufobj_class_add_envampunit_attr(t_class* c);
void orvobufobj_class_add_pitchunit_attr(t_class* c);
t_max_err orvobufobj_setattr_timeunit(t_orvobufobj* x, t_object* attr, long ac, t_atom* av);
t_max_err orvobufobj_setattr_envtimeunit(t_orvobufobj* x, t_object* attr, long ac, t_atom* av);
t_max_err orvobufobj_setattr_ampunit(t_orvobufobj* x, t_object* attr, long ac, t_atom* av);
t_max_err orvobufobj_setattr_envampunit(t_orvobufobj* x, t_object* attr, long ac, t_atom* av);
t_max_err orvobufobj_setattr_pitchunit(t_orvobufobj* x, t_object* attr, long ac, t_atom* av);
