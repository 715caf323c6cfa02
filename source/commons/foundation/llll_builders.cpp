// Builders of short lists: symbols with a number, couples, triplets and
// quadruplets, points and rectangles, repetitions and arithmetic series.
#include "foundation/llll_builders.h"

#include "foundation/llll_append.h"
#include "foundation/llll_structure.h"

// Turns loose values into small fresh lists: the builders take a new list from llll_get, append
// their values in argument order and return it. The fixed-size ones lean on each other, so symbol
// pairs start from symbol2llll, and points, rectangles and groups of doubles end in ext_doubles.
// The repeating ones loop while llll_expansion_has_room agrees and stop at the first append that
// fails, so a result may be shorter than asked. The last function builds nothing new but trims or
// tops up the list it is given.
t_llll* symbol2llll(t_symbol* s) {
    t_llll* ll = llll_get();
    llll_appendsym(ll, s);
    return ll;
}

t_llll* build_sym_long_llll(t_symbol* s, long long n) {
    t_llll* ll = symbol2llll(s);
    llll_appendlong(ll, n);
    return ll;
}

t_llll* symbol_and_long_to_llll(t_symbol* s, long long n) {
    return build_sym_long_llll(s, n);
}

t_llll* symbol_and_double_to_llll(t_symbol* s, double x) {
    t_llll* ll = symbol2llll(s);
    llll_appenddouble(ll, x);
    return ll;
}

t_llll* symbol_and_symbol_to_llll(t_symbol* s, t_symbol* t) {
    t_llll* ll = symbol2llll(s);
    llll_appendsym(ll, t);
    return ll;
}

t_llll* long_couple_to_llll(long long a, long long b) {
    t_llll* ll = llll_get();
    llll_appendlong(ll, a);
    llll_appendlong(ll, b);
    return ll;
}

t_llll* obj_couple_to_llll(void* p, void* q) {
    t_llll* ll = llll_get();
    llll_appendobj(ll, p);
    llll_appendobj(ll, q);
    return ll;
}

// A list of count doubles.
static t_llll* ext_doubles(const double* values, int count) {
    t_llll* ll = llll_get();
    for (int i = 0; i < count; i++) llll_appenddouble(ll, values[i]);
    return ll;
}

t_llll* double_couple_to_llll(double a, double b) {
    const double v[] = {a, b};
    return ext_doubles(v, 2);
}

t_llll* double_triplet_to_llll(double a, double b, double c) {
    const double v[] = {a, b, c};
    return ext_doubles(v, 3);
}

t_llll* double_quadruplet_to_llll(double a, double b, double c, double d) {
    const double v[] = {a, b, c, d};
    return ext_doubles(v, 4);
}

t_llll* double_triplet_and_long_to_llll(double a, double b, double c, long long n) {
    t_llll* ll = double_triplet_to_llll(a, b, c);
    llll_appendlong(ll, n);
    return ll;
}

// The third value is a fixed 0., copied only when with_slope is nonzero: the point (2, 5) gives 2.
// 5. or 2. 5. 0.
t_llll* pt_to_llll(t_pt point, char with_slope) {
    const double v[] = {point.x, point.y, 0.};
    return ext_doubles(v, with_slope ? 3 : 2);
}

t_llll* rect_to_llll(t_rect rect) {
    return double_quadruplet_to_llll(rect.x, rect.y, rect.width, rect.height);
}

t_llll* repeat_long(long long n, long long count) {
    t_llll* ll = llll_get();
    // The list starts empty and grows by one value a turn, so i is also its present size.
    for (long long i = 0; i < count && llll_expansion_has_room(i); i++)
        if (!llll_appendlong(ll, n)) break;
    return ll;
}

t_llll* repeat_long_for_llllelem_len(long long n, t_llllelem* elem) {
    long long count = 1;
    // Without a non-empty sublist, a null elem included, count stays 1 and one copy of n is asked
    // for.
    if (elem && elem->value.type == H_LLLL && elem->value.h_w.w_llll->size > 0) count = elem->value.h_w.w_llll->size;
    return repeat_long(n, count);
}

t_llll* repeat_hatom(const t_hatom* h, long long count) {
    t_llll* ll = llll_get();
    for (long long i = 0; i < count && llll_expansion_has_room(i); i++)
        if (!llll_appendhatom_clone(ll, h)) break;
    return ll;
}

t_llll* get_arithmser(long long start, long long end, long long step) {
    t_llll* ll = llll_get();
    // A step of 0 would never pass end and a negative one would move away from it. With 1, 10 and
    // 4 the loop gives 1 5 9 and stops at 13.
    if (!ll || step <= 0) return ll;
    // Computed wide, so that a series ending near the top of the range stops.
    for (__int128 v = start; v <= end && llll_expansion_has_room(ll->size); v += step)
        if (!llll_appendlong(ll, (long long)v)) break;
    return ll;
}

t_llll* repeat_rat_until_tot_duration(t_rat<long long> d, t_rat<long long> total) {
    t_llll* ll = llll_get();
    if (!ll) return nullptr;
    t_rat<long long> unit = rat_abs(d);
    t_rat<long long> target = rat_abs(total);
    t_rat<long long> sum(0, 1);
    // A unit of 0 would repeat for ever; only the remainder is given then.
    // A unit far below the total stops at the expansion limit, remainder and
    // all, as every generator does.
    if (unit.num() != 0) {
        // The next sum is tested before the append, so the list never overshoots: 3/8 in 1 goes in
        // twice, 9/8 is too much, and 1/4 is left over.
        while (sum + unit <= target && llll_expansion_has_room(ll->size)) {
            if (!llll_appendrat(ll, unit)) break;
            sum += unit;
        }
    }
    if (sum < target && llll_expansion_has_room(ll->size)) llll_appendrat(ll, target - sum);
    return ll;
}

// Keeps the longest run from the head whose absolute values fit in |total|, destroys everything
// after it and fills the gap with one value. Kept elements retain their signs: 1/4 -1/4 3/4 with a
// total of 1 becomes 1/4 -1/4 1/2.
void force_plain_rat_llll_to_have_a_given_abs_sum(t_llll* ll, t_rat<long long> total) {
    if (!ll) return;
    t_rat<long long> target = rat_abs(total);
    t_rat<long long> sum(0, 1);
    t_llllelem* e = ll->head;
    for (; e; e = e->next) {
        t_rat<long long> next = sum + rat_abs(hatom_getrational(&e->value));
        if (!(next <= target)) break;
        sum = next;
    }
    while (e) {
        // Read before the element is destroyed, since e can't be followed afterwards.
        t_llllelem* after = e->next;
        llll_destroyelem(e);
        e = after;
    }
    if (sum < target) llll_appendrat(ll, target - sum);
}
