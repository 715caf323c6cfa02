// Typed values: getters that convert between the numeric types, setters,
// equality and truth, and the retain/release calls on function objects.
#include "values/hatom.h"

#include <cstring>

// A value is a word plus a type code, and the code alone decides how the word is read. Getters
// look at the code first, so a type that does not fit gives a neutral default, and the numeric
// getters convert among integers, rationals, doubles and pitches. Both rational setters meet in
// hatom_setrational_from_elems, which picks the stored form. Only a function value carries a
// reference count.
typedef t_rat<long long> t_llrat;

void hatom_func_retain(t_function* f) {
    if (f) f->retain();
}

void hatom_func_release(t_function* f) {
    if (f) f->release();
}

// A null pointer reads as H_NULL, which is why the getters below can take one and fall through to
// their defaults.
uint32_t hatom_gettype(const t_hatom* h) {
    return h ? h->type : (uint32_t)H_NULL;
}

long hatom_type_is_number(long type) {
    return type == H_LONG || type == H_RAT || type == H_DOUBLE || type == H_PITCH;
}

long hatom_is_number(const t_hatom* h) {
    return hatom_type_is_number(hatom_gettype(h));
}

long long hatom_getlong(const t_hatom* h) {
    switch (hatom_gettype(h)) {
        case H_LONG: return h->h_w.w_long;
        case H_RAT: {
            const t_llrat& r = h->h_w.w_rat;
            // An integer division by zero would trap, so a zero denominator answers 0.
            if (r.r_den == 0) return 0;
            // In 128 bits, so that a stored -1 denominator cannot trap.
            return (long long)((__int128)r.r_num / (__int128)r.r_den);
        }
        case H_DOUBLE: return lumo_double_to_llong(h->h_w.w_double);
        case H_PITCH: return (long long)h->h_w.w_pitch.toMC();
        default: return 0;
    }
}

double hatom_getdouble(const t_hatom* h) {
    switch (hatom_gettype(h)) {
        case H_LONG: return (double)h->h_w.w_long;
        // Dividing as doubles cannot trap: a zero denominator gives an infinity, or NaN for 0/0.
        case H_RAT: return (double)h->h_w.w_rat.r_num / (double)h->h_w.w_rat.r_den;
        case H_DOUBLE: return h->h_w.w_double;
        case H_PITCH: return (double)h->h_w.w_pitch.toMC();
        default: return 0.;
    }
}

t_llrat hatom_getrational(const t_hatom* h) {
    switch (hatom_gettype(h)) {
        case H_LONG: return genrat_noreduce(h->h_w.w_long, 1);
        case H_RAT: return h->h_w.w_rat;
        // The double is put on a grid of 1/189000, so 0.5 enters as 94500/189000; anything finer
        // than the grid is lost.
        case H_DOUBLE: return genrat(lumo_double_to_llong(h->h_w.w_double * 189000.), 189000);
        case H_PITCH: return h->h_w.w_pitch.toMC();
        // The terms 0 and 0 mark "no number" and differ from a true zero, which comes back as 0/1.
        default: return genrat_noreduce(0, 0);
    }
}

t_pitch hatom_getpitch(const t_hatom* h, long tone_division, _accidentals_preferences preference) {
    switch (hatom_gettype(h)) {
        case H_LONG: return t_pitch::fromMC((double)h->h_w.w_long, tone_division, preference);
        case H_RAT: {
            const t_llrat& r = h->h_w.w_rat;
            // With a zero denominator the numerator itself serves as the midicents, which keeps an
            // infinity out of fromMC.
            double mc = r.r_den == 0 ? (double)r.r_num : (double)r.r_num / (double)r.r_den;
            return t_pitch::fromMC(mc, tone_division, preference);
        }
        case H_DOUBLE: return t_pitch::fromMC(h->h_w.w_double, tone_division, preference);
        // A stored pitch keeps its own spelling; the tone division and preference matter only for
        // values converted from midicents.
        case H_PITCH: return h->h_w.w_pitch;
        default: return t_pitch::C0;
    }
}

t_symbol* hatom_getsym(const t_hatom* h) {
    return hatom_gettype(h) == H_SYM ? h->h_w.w_sym : nullptr;
}

struct _llll* hatom_getllll(const t_hatom* h) {
    return hatom_gettype(h) == H_LLLL ? h->h_w.w_llll : nullptr;
}

void* hatom_getobj(const t_hatom* h) {
    return hatom_gettype(h) == H_OBJ ? h->h_w.w_obj : nullptr;
}

t_function* hatom_getfunc(const t_hatom* h) {
    return hatom_gettype(h) == H_FUNC ? h->h_w.w_func : nullptr;
}

void hatom_setlong(t_hatom* h, long long n) {
    h->h_w.w_long = n;
    h->type = H_LONG;
}

void hatom_setrational(t_hatom* h, t_llrat r) {
    hatom_setrational_from_elems(h, r.r_num, r.r_den);
}

// Integers are stored as longs, so that a rational value is never whole.
void hatom_setrational_from_elems(t_hatom* h, long long num, long long den) {
    if (den != 0 && num == 0) {
        hatom_setlong(h, 0);
        return;
    }
    // Reducing first exposes hidden integers: 6/3 comes down to 2/1 and is stored as the long 2,
    // while 6/4 is stored as 3/2.
    long_long_reduce(&num, &den);
    if (den == 1) {
        hatom_setlong(h, num);
        return;
    }
    h->h_w.w_rat.r_num = num;
    h->h_w.w_rat.r_den = den;
    h->type = H_RAT;
}

void hatom_setdouble(t_hatom* h, double x) {
    h->h_w.w_double = x;
    h->type = H_DOUBLE;
}

void hatom_setpitch(t_hatom* h, t_pitch const& p) {
    h->h_w.w_pitch = p;
    h->type = H_PITCH;
}

void hatom_setpitch_from_elems(t_hatom* h, int degree, t_rat<int> alter, int octave) {
    hatom_setpitch(h, t_pitch(degree, alter, octave));
}

void hatom_setsym(t_hatom* h, t_symbol* s) {
    h->h_w.w_sym = s;
    h->type = H_SYM;
}

void hatom_setllll(t_hatom* h, struct _llll* ll) {
    h->h_w.w_llll = ll;
    h->type = H_LLLL;
}

void hatom_setobj(t_hatom* h, void* p) {
    h->h_w.w_obj = p;
    h->type = H_OBJ;
}

// Takes one reference for this value. A function already held in h is not released here or by the
// other setters, so that must happen before the overwrite.
void hatom_setfunc(t_hatom* h, t_function* f) {
    h->h_w.w_func = f;
    h->type = H_FUNC;
    hatom_func_retain(f);
}

void hatom_setatom(t_hatom* h, const t_atom* a) {
    switch (a->a_type) {
        case A_NOTHING: h->type = H_NOTHING; break;
        case A_LONG: hatom_setlong(h, a->a_w.w_long); break;
        case A_FLOAT: hatom_setdouble(h, a->a_w.w_float); break;
        case A_SYM: hatom_setsym(h, a->a_w.w_sym); break;
        case A_OBJ: hatom_setobj(h, a->a_w.w_obj); break;
        // h keeps its previous type and word here, so it must already hold a valid value.
        default: break;  // semicolons, commas, dollars: no value to take
    }
}

// Values of different types are never equal, so the long 1 differs from the double 1.0. Lists are
// compared by pointer, not by content.
long hatom_eq(const t_hatom* a, const t_hatom* b) {
    if (a->type != b->type) return 0;
    switch (a->type) {
        case H_LONG:
        case H_SYM:
        case H_LLLL:
        case H_OBJ:
        // Just the first 8 bytes count; the rest of the word may be left over from an earlier
        // 16-byte value.
        case H_FUNC: return std::memcmp(a->h_w.w_bytes, b->h_w.w_bytes, 8) == 0;
        case H_RAT:
        case H_PITCH: return std::memcmp(a->h_w.w_bytes, b->h_w.w_bytes, 16) == 0;
        // Compared as numbers, not bytes, so 0.0 equals -0.0 and a NaN differs even from itself.
        case H_DOUBLE: return a->h_w.w_double == b->h_w.w_double;
        default: return 1;
    }
}

// Only a number equal to zero is false; symbols, lists, even empty ones, and null all count as
// true.
long hatom_istrue(const t_hatom* h) {
    if (!hatom_is_number(h)) return 1;
    return hatom_getdouble(h) != 0.;
}
