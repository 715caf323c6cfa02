// Breakpoint envelopes: working lists with times in samples and values in
// the needed unit, and the iterator that walks an envelope along its slope
// curves.
#include "buffers/orvo.utils.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "values/lumo_math_utilities.h"
#include "foundation/lumo_mem.h"
#include "buffers/orvo.conversions.h"

#include <cmath>

namespace {

// Pitches, symbols and sublists fail this test, so the converters below leave them exactly as they
// were given.
bool env_is_plain_number(const t_hatom* h) {
    uint32_t t = hatom_gettype(h);
    return t == H_LONG || t == H_RAT || t == H_DOUBLE;
}

// The point sublist of a top-level element, or null.
t_llll* env_point_of(t_llllelem* el) {
    return hatom_gettype(&el->value) == H_LLLL ? hatom_getllll(&el->value) : nullptr;
}

// A new list holding a clone of the element's value, flattened by one level.
t_llll* env_working_list(t_llllelem* el) {
    // The caller owns the new list. Conversions write into this clone, never into the element that
    // was passed in, and a null element gives an empty list rather than null.
    t_llll* ll = llll_get();
    if (el) {
        llll_appendhatom_clone(ll, &el->value);
        // The clone arrives as a single element. Flattening once removes that wrapper, so an
        // envelope ((0 1) (100 0)) leaves its points at the top level, while a bare number stays a
        // one-element list.
        llll_flatten(ll, 1, 0);
    }
    return ll;
}

// Applies fn to every bare number and to the numeric second element of
// every point.
template <typename F>
void env_map_values(t_llll* ll, F fn) {
    for (t_llllelem* el = ll->head; el; el = el->next) {
        t_llll* pt = env_point_of(el);
        // A point holding only a time has no second element, so it yields null and is skipped.
        t_hatom* v = pt ? (pt->head && pt->head->next ? &pt->head->next->value : nullptr) : &el->value;
        if (v && env_is_plain_number(v)) hatom_setdouble(v, fn(hatom_getdouble(v)));
    }
}

// Envelope times (the first element of each point) into samples of the
// buffer; a unit other than samples and relative is read as milliseconds, as
// the plain time conversions read it.
void env_times_to_samples(t_orvobufobj* x, t_llll* ll, t_buffer_obj* buffer) {
    // Times already in samples need no work, and without a buffer there is no rate or length to
    // convert with, so they stay in their own unit.
    if (x->envtimeunit == 1 || !buffer) return;
    double sr = orvo_buffer_get_sr((t_object*)x, buffer);
    // Relative time 1 means the last sample, not the length: with 1001 samples, 0.5 becomes 500
    // and 1 becomes 1000.
    double last = (double)(orvo_buffer_get_size_samps((t_object*)x, buffer) - 1);
    for (t_llllelem* el = ll->head; el; el = el->next) {
        t_llll* pt = env_point_of(el);
        if (!pt || !pt->head || !env_is_plain_number(&pt->head->value)) continue;
        double t = hatom_getdouble(&pt->head->value);
        hatom_setdouble(&pt->head->value, x->envtimeunit == 2 ? t * last : orvo_ms_to_fsamps(t, sr));
    }
}

// Points and bare numbers obey different settings, envampunit for the first and ampunit for the
// second, which is why this does not go through env_map_values with one function for both.
void env_values_to_linear(t_orvobufobj* x, t_llll* ll) {
    for (t_llllelem* el = ll->head; el; el = el->next) {
        t_llll* pt = env_point_of(el);
        if (pt) {
            t_hatom* y = pt->head && pt->head->next ? &pt->head->next->value : nullptr;
            if (y && env_is_plain_number(y) && x->envampunit == 1)
                hatom_setdouble(y, orvo_db_to_linear(hatom_getdouble(y)));
        } else if (env_is_plain_number(&el->value) && x->ampunit == 1) {
            hatom_setdouble(&el->value, orvo_db_to_linear(hatom_getdouble(&el->value)));
        }
    }
}

}  // namespace

t_llll* orvobufobj_llllelem_to_env_samples(t_orvobufobj* x, t_llllelem* el, t_buffer_obj* buffer) {
    t_llll* ll = env_working_list(el);
    env_times_to_samples(x, ll, buffer);
    return ll;
}

t_llll* orvobufobj_llllelem_to_linear(t_orvobufobj* x, t_llllelem* el) {
    t_llll* ll = env_working_list(el);
    env_values_to_linear(x, ll);
    return ll;
}

// The two steps do not disturb each other: the first changes the second element of a point or a
// bare number, the other only the first element of a point.
t_llll* orvobufobj_llllelem_to_linear_and_samples(t_orvobufobj* x, t_llllelem* el, t_buffer_obj* buffer) {
    t_llll* ll = orvobufobj_llllelem_to_linear(x, el);
    env_times_to_samples(x, ll, buffer);
    return ll;
}

t_llll* orvobufobj_llllelem_to_cents_and_samples(t_orvobufobj* x, t_llllelem* el, t_buffer_obj* buffer) {
    t_llll* ll = env_working_list(el);
    // Unit 1 is scaled by 100, so 60 becomes 6000; unit 2 is read as a ratio; with other units the
    // values pass unchanged.
    if (x->pitchunit == 1)
        env_map_values(ll, [](double v) { return 100. * v; });
    else if (x->pitchunit == 2)
        env_map_values(ll, [](double v) { return orvo_ratio_to_cents(v); });
    env_times_to_samples(x, ll, buffer);
    return ll;
}

// Works in place on ll. When db is set, from and to are ignored; the range 0..1 needs no mapping,
// so its values are not touched. Times are converted in every case, even after the empty range
// error.
void orvobufobj_remap_y_to_0_1_and_x_to_samples_do(t_orvobufobj* x, t_llll* ll, t_buffer_obj* buffer, double from,
                                                   double to, char db) {
    if (db)
        env_map_values(ll, [](double v) { return orvo_db_to_linear(v); });
    else if (!(from == 0. && to == 1.)) {
        // An empty range maps nothing anywhere: the values are kept and the user told.
        if (from == to)
            object_error((t_object*)x, "Can't remap values from the empty range %g..%g", from, to);
        else
            env_map_values(ll, [from, to](double v) { return rescale(v, from, to, 0., 1.); });
    }
    env_times_to_samples(x, ll, buffer);
}

t_llll* orvobufobj_llllelem_remap_y_to_0_1_and_x_to_samples(t_orvobufobj* x, t_llllelem* el, t_buffer_obj* buffer,
                                                            double from, double to, char db) {
    t_llll* ll = env_working_list(el);
    orvobufobj_remap_y_to_0_1_and_x_to_samples_do(x, ll, buffer, from, to, db);
    return ll;
}

t_llll* orvobufobj_llll_remap_y_to_0_1_and_x_to_samples(t_orvobufobj* x, t_llll* ll, t_buffer_obj* buffer, double from,
                                                        double to, char db) {
    if (!ll) return nullptr;
    // The caller's list stays as it was; the copy returned belongs to the caller.
    t_llll* work = llll_clone(ll);
    orvobufobj_remap_y_to_0_1_and_x_to_samples_do(x, work, buffer, from, to, db);
    return work;
}

// --- the iterator ---

t_pts elem_to_pts(t_llllelem* el) {
    // Missing parts keep these zeros: a point without a value has y 0, and one without a slope has
    // slope 0.
    t_pts p = {0., 0., 0.};
    t_llll* pt = el ? env_point_of(el) : nullptr;
    if (!pt || !pt->head) return p;
    p.x = hatom_getdouble(&pt->head->value);
    t_llllelem* y = pt->head->next;
    if (y) {
        p.y = hatom_getdouble(&y->value);
        if (y->next) p.slope = hatom_getdouble(&y->next->value);
    }
    if (!(p.slope > -1.))
        p.slope = -1.;  // also a NaN slope
    else if (p.slope > 1.)
        p.slope = 1.;
    return p;
}

// Needed before walking again from an earlier position. A null left_el marks the state before the
// first point.
void orvo_envelope_iterator_reset(t_orvo_envelope_iterator* it) {
    it->left_el = nullptr;
    it->right_el = it->env ? it->env->head : nullptr;
    if (it->right_el) it->left_pts = it->right_pts = elem_to_pts(it->right_el);
}

// The iterator keeps pointers into env, so the list must outlive it and must not be restructured
// during a walk.
t_orvo_envelope_iterator orvo_envelope_iterator_create(t_llll* env, double default_val, char convert_from_db) {
    t_orvo_envelope_iterator it = {};
    it.env = env;
    it.default_val = default_val;
    it.convert_from_db = convert_from_db;
    orvo_envelope_iterator_reset(&it);
    return it;
}

t_orvo_envelope_iterator orvo_envelope_iterator_create_from_llllelem(t_llllelem* el, double default_val,
                                                                     char convert_from_db) {
    if (!el) return orvo_envelope_iterator_create(nullptr, default_val, convert_from_db);
    t_llll* env = env_point_of(el);
    // The default is not used once there is an envelope, hence the 0.
    if (env) return orvo_envelope_iterator_create(env, 0., convert_from_db);
    return orvo_envelope_iterator_create(nullptr, hatom_getdouble(&el->value), convert_from_db);
}

double orvo_envelope_iterator_walk_interp(t_orvo_envelope_iterator* it, long pos, long) {
    if (!it->env) return it->default_val;
    // Only a list holding one bare number has depth 1 and size 1; a single point is a sublist and
    // goes through the walk.
    if (it->env->depth == 1 && it->env->size == 1) return hatom_getdouble(&it->env->head->value);

    double p = (double)pos;
    // The cursor only moves forward, so pos must not decrease between calls. Because of <=, points
    // sharing a time are all passed and the last one wins: with (100 1) (100 0.5), position 100
    // gives 0.5. It also keeps the right time strictly above p, so the segment never has zero
    // width.
    while (it->right_el && it->right_pts.x <= p) {
        it->left_el = it->right_el;
        it->left_pts = it->right_pts;
        it->right_el = it->right_el->next;
        if (it->right_el) it->right_pts = elem_to_pts(it->right_el);
    }
    double value;
    // The curve of a segment comes from the point that ends it. Outside the points, the nearest
    // value is held.
    if (it->left_el && it->right_el)
        value = rescale_with_slope(p, it->left_pts.x, it->right_pts.x, it->left_pts.y, it->right_pts.y,
                                   it->right_pts.slope);
    else if (it->left_el)
        value = it->left_pts.y;
    else if (it->right_el)
        value = it->right_pts.y;
    else
        value = 0.;
    // Interpolation runs on the decibel values and the result is converted afterwards; converting
    // the points first would give another curve.
    return it->convert_from_db ? orvo_db_to_linear(value) : value;
}

// Takes the time of the last point, in the envelope's own unit, so it is the maximum only when
// points are in time order. A bare number or an empty envelope gives 0.
void orvo_envelope_get_max_x(t_llllelem* el, t_atom* a) {
    atom_setlong(a, 0);
    t_llll* env = el ? env_point_of(el) : nullptr;
    if (!env || !env->tail) return;
    t_llll* last = env_point_of(env->tail);
    if (!last || !last->head) return;
    // An integer time stays an integer atom; other types become a float.
    if (hatom_gettype(&last->head->value) == H_LONG)
        atom_setlong(a, (t_atom_long)hatom_getlong(&last->head->value));
    else
        atom_setfloat(a, hatom_getdouble(&last->head->value));
}
