// Units of buffer objects: the plain conversions, the conversions that read
// the object's unit attributes, and the unit attributes with their keyword
// setters.
#include "buffers/orvo.conversions.h"

#include "values/lumo_math_utilities.h"
#include "values/rational.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

// --- plain conversions ---

double orvo_ms_to_fsamps(double ms, double sr) {
    // The fraction is kept, for the callers to round: 500.5 ms at 44100 gives 22072.05.
    return ms * sr / 1000.;
}

double orvo_samps_to_ms(double samples, double sr) {
    // The rate must not be 0, or the quotient is infinite or NaN.
    return 1000. * samples / sr;
}

// Saturating, as the list getters are: a time no long can count (or not a
// number) converts without undefined behaviour.
long orvo_ms_to_samps(double ms, double sr) {
    // Rounding goes to the nearest sample, halves away from zero, so 22.5 samples become 23 and
    // -22.5 become -23.
    return (long)lumo_double_to_llong(round(orvo_ms_to_fsamps(ms, sr)));
}

double orvo_db_to_linear(double db) {
    // 20 dB stand for a factor of ten: -20 gives 0.1 and 6 gives about 1.995. Minus infinity gives
    // 0, so silence survives the trip through orvo_linear_to_db and back.
    return pow(10., db / 20.);
}

double orvo_linear_to_db(double amplitude) {
    // An amplitude of 0 gives minus infinity and a negative one NaN.
    return 20. * log10(amplitude);
}

double orvo_ratio_to_cents(double ratio) {
    // A ratio of 2 gives 1200 and 0.5 gives -1200; only a ratio above 0 has a finite result.
    return 1200. * log2(ratio);
}

double orvo_cents_to_ratio(double cents) {
    return pow(2., cents / 1200.);
}

// --- object-level conversions ---

double orvobufobj_input_to_ms(t_orvobufobj* x, double value, t_buffer_obj* buffer) {
    // Samples and relative values ask the buffer for its rate or length, so it must be valid for
    // them; milliseconds pass through without touching it.
    switch (x->timeunit) {
        case 1: return orvo_samps_to_ms(value, orvo_buffer_get_sr((t_object*)x, buffer));
        // A quarter (0.25) of a 2000 ms buffer is 500 ms. Nothing is clamped: 1.5 lands past the
        // end and a negative value before the start.
        case 2: return orvo_buffer_get_size_ms((t_object*)x, buffer) * value;
        default: return value;
    }
}

double orvobufobj_input_to_fsamps(t_orvobufobj* x, double value, t_buffer_obj* buffer) {
    switch (x->timeunit) {
        case 1: return value;
        case 2: return (double)orvo_buffer_get_size_samps((t_object*)x, buffer) * value;
        default: return orvo_ms_to_fsamps(value, orvo_buffer_get_sr((t_object*)x, buffer));
    }
}

long orvobufobj_input_to_samps(t_orvobufobj* x, double value, t_buffer_obj* buffer) {
    long samps;
    // Saturating would send a huge negative value and a huge positive one to different results;
    // the checked conversion lets both, and NaN, come back as the one sentinel a caller can test
    // for.
    if (!double_to_long_checked(round(orvobufobj_input_to_fsamps(x, value, buffer)), &samps))
        return ORVO_SAMPS_UNREPRESENTABLE;
    return samps;
}

long orvobufobj_atom_to_samps(t_orvobufobj* x, t_atom* a, t_buffer_obj* buffer) {
    switch (x->timeunit) {
        // Read directly as an integer, so a count above 2^53 is not blurred by a double.
        case 1: return (long)atom_getlong(a);
        case 2:
            // Out-of-range products saturate here instead of giving ORVO_SAMPS_UNREPRESENTABLE.
            return (long)lumo_double_to_llong((double)orvo_buffer_get_size_samps((t_object*)x, buffer) *
                                              atom_getfloat(a));
        default: return orvo_ms_to_samps(atom_getfloat(a), orvo_buffer_get_sr((t_object*)x, buffer));
    }
}

// Goes the opposite way to orvobufobj_atom_to_samps, under the same timeunit. The atom's type
// follows the unit: a long for samples, a float otherwise.
void orvobufobj_samps_to_atom(t_orvobufobj* x, long samples, t_buffer_obj* buffer, t_atom* a) {
    switch (x->timeunit) {
        case 1: atom_setlong(a, samples); break;
        // The casts keep this from being an integer division: 11025 of 44100 frames gives 0.25,
        // not 0.
        case 2: atom_setfloat(a, (float)samples / (float)orvo_buffer_get_size_samps((t_object*)x, buffer)); break;
        default: atom_setfloat(a, orvo_samps_to_ms((double)samples, orvo_buffer_get_sr((t_object*)x, buffer))); break;
    }
}

double orvobufobj_input_to_linear(t_orvobufobj* x, double value) {
    return x->ampunit == 1 ? orvo_db_to_linear(value) : value;
}

double orvobufobj_input_to_db(t_orvobufobj* x, double value) {
    return x->ampunit == 0 ? orvo_linear_to_db(value) : value;
}

double orvobufobj_linear_to_output(t_orvobufobj* x, double value) {
    // Undoes orvobufobj_input_to_linear, so a result is shown in the unit the user types in.
    return x->ampunit == 1 ? orvo_linear_to_db(value) : value;
}

double orvobufobj_input_to_cents(t_orvobufobj* x, double value) {
    switch (x->pitchunit) {
        // A semitone is 100 cents and no reference pitch is subtracted: 60 becomes 6000.
        case 1: return 100. * value;
        case 2: return orvo_ratio_to_cents(value);
        default: return value;
    }
}

// --- the unit attributes ---

namespace {

struct unit_keyword {
    const char* word;
    char value;
};

// The null word ends the search in unit_set, so new entries go before it. Matching is
// case-sensitive, and the values are those the switches on timeunit test.
const unit_keyword TIME_KEYWORDS[] = {
    {"ms", 0},         {"millisecond", 0}, {"milliseconds", 0},  {"samps", 1},    {"samples", 1}, {"perc", 2},
    {"percentage", 2}, {"ratio", 2},       {"durationratio", 2}, {"relative", 2}, {nullptr, 0}};
const unit_keyword AMP_KEYWORDS[] = {{"db", 1},  {"dB", 1},     {"decibel", 1}, {"decibels", 1},
                                     {"lin", 0}, {"linear", 0}, {nullptr, 0}};
const unit_keyword ENVAMP_KEYWORDS[] = {{"db", 1}, {"decibel", 1}, {"lin", 0}, {"linear", 0}, {nullptr, 0}};
const unit_keyword PITCH_KEYWORDS[] = {{"cents", 0}, {"midicents", 0}, {"MIDIcents", 0}, {"midi", 1},
                                       {"MIDI", 1},  {"semitones", 1}, {"freqratio", 2}, {"fr", 2},
                                       {"ratio", 2}, {nullptr, 0}};

// A long is stored as it is, even outside the keywords' values: the
// conversions read an unknown unit as their default one. Only a long that
// the one-char field cannot hold is refused, since it would wrap into some
// other unit. A known keyword stores its value; anything else leaves the
// field as it is.
void unit_set(t_orvobufobj* x, char* field, const char* attrname, const unit_keyword* words, long ac, t_atom* av) {
    if (ac < 1 || !av) return;
    if (atom_gettype(av) == A_LONG) {
        t_atom_long v = atom_getlong(av);
        // The test is made on the wide value, before the cast: with an 8-bit char, 257 would
        // otherwise be stored as 1 and select another unit.
        if (v < std::numeric_limits<char>::min() || v > std::numeric_limits<char>::max()) {
            object_error((t_object*)x, "Bad value %ld for %s", (long)v, attrname);
            return;
        }
        *field = (char)v;
    } else if (atom_gettype(av) == A_SYM) {
        const char* s = atom_getsym(av)->s_name;
        for (const unit_keyword* k = words; k->word; k++) {
            if (!strcmp(s, k->word)) {
                *field = k->value;
                return;
            }
        }
    }
}

void unit_add_attr(t_class* c, const char* name, long offset, const char* label, const char* enumvals, method setter) {
    class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, nullptr, offset));
    // The menu stores the index of the chosen item, so the order in enumvals must agree with the
    // keyword values.
    CLASS_ATTR_STYLE(c, name, 0, "enumindex");
    CLASS_ATTR_LABEL(c, name, 0, label);
    CLASS_ATTR_STYLE(c, name, 0, "enumindex");
    CLASS_ATTR_ENUMVALS(c, name, 0, enumvals);
    t_object* attr = class_attr_get(c, gensym(name));
    // The attribute was created without accessors; this puts the setter in place of a plain store,
    // so that keywords and the range check take effect. It needs the attribute already added to
    // the class.
    object_method(attr, gensym("setmethod"), gensym("set"), setter);
    CLASS_ATTR_BASIC(c, name, 0);
    CLASS_ATTR_CATEGORY(c, name, 0, "Units");
}

}  // namespace

// Success is returned even when unit_set refuses the value; a refused long shows only as a posted
// error and an unchanged field.
t_max_err orvobufobj_setattr_timeunit(t_orvobufobj* x, t_object*, long ac, t_atom* av) {
    unit_set(x, &x->timeunit, "timeunit", TIME_KEYWORDS, ac, av);
    return 0;
}

// Shares the time keywords but writes its own field, so envelope times can use another unit than
// timeunit.
t_max_err orvobufobj_setattr_envtimeunit(t_orvobufobj* x, t_object*, long ac, t_atom* av) {
    unit_set(x, &x->envtimeunit, "envtimeunit", TIME_KEYWORDS, ac, av);
    return 0;
}

t_max_err orvobufobj_setattr_ampunit(t_orvobufobj* x, t_object*, long ac, t_atom* av) {
    unit_set(x, &x->ampunit, "ampunit", AMP_KEYWORDS, ac, av);
    return 0;
}

t_max_err orvobufobj_setattr_envampunit(t_orvobufobj* x, t_object*, long ac, t_atom* av) {
    unit_set(x, &x->envampunit, "envampunit", ENVAMP_KEYWORDS, ac, av);
    return 0;
}

t_max_err orvobufobj_setattr_pitchunit(t_orvobufobj* x, t_object*, long ac, t_atom* av) {
    unit_set(x, &x->pitchunit, "pitchunit", PITCH_KEYWORDS, ac, av);
    return 0;
}

void orvobufobj_class_add_timeunit_attr(t_class* c) {
    unit_add_attr(c, "timeunit", (long)offsetof(t_orvobufobj, timeunit), "Time Values Are In",
                  "Milliseconds Samples Relative", llllobj_method(orvobufobj_setattr_timeunit));
}

void orvobufobj_class_add_envtimeunit_attr(t_class* c) {
    unit_add_attr(c, "envtimeunit", (long)offsetof(t_orvobufobj, envtimeunit), "Envelope Time Values Are In",
                  "Milliseconds Samples Relative", llllobj_method(orvobufobj_setattr_envtimeunit));
}

void orvobufobj_class_add_ampunit_attr(t_class* c) {
    unit_add_attr(c, "ampunit", (long)offsetof(t_orvobufobj, ampunit), "Amplitude Values Are In", "Linear Decibel",
                  llllobj_method(orvobufobj_setattr_ampunit));
}

void orvobufobj_class_add_envampunit_attr(t_class* c) {
    unit_add_attr(c, "envampunit", (long)offsetof(t_orvobufobj, envampunit), "Envelope Amplitude Values Are In",
                  "Linear Decibel", llllobj_method(orvobufobj_setattr_envampunit));
}

// With an ordinary space the menu would have a fourth item, and choosing it would store 3, which
// orvobufobj_input_to_cents reads as cents.
void orvobufobj_class_add_pitchunit_attr(t_class* c) {
    // "Frequency" and "Ratio" joined by a no-break space stay one item.
    unit_add_attr(c, "pitchunit", (long)offsetof(t_orvobufobj, pitchunit), "Pitch Values Are In",
                  "Cents MIDI Frequency\xc2\xa0Ratio", llllobj_method(orvobufobj_setattr_pitchunit));
}
