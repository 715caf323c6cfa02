// The smallest and largest number between two depths with their
// addresses, and the sum and product of the numbers in the widest numeric
// type met.
#include "foundation/llll_extrema_sums.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_internal.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_depth_walks.h"
#include "foundation/llll_lifetime.h"
#include "foundation/llll_structure.h"

#include <cstdint>

// Finds extremes with a walk of its own, and folds sums and products through llll_funall. The
// extremes walk uses a stack of elements instead of recursion and, when addresses are wanted,
// keeps a list of 1-based indices in step with it. Sum and product share one accumulator routine,
// whose running type decides how the next value is combined.
static void minmax_set_address(t_llll* dst, t_llll* address) {
    llll_clear(dst);
    llll_clone_upon(address, dst);
}

// min and max are written only when a number is found; otherwise the caller's pointers stay as
// they were.
void llll_minmax(t_llll* ll, t_hatom** min, t_hatom** max, t_llll* minaddress, t_llll* maxaddress, int mindepth,
                 int maxdepth) {
    if (!ll) return;
    const llll_depth_range r = llll_depth_range_zero_all(mindepth, maxdepth);
    if (llll_depth_range_misses(r, ll->depth)) return;
    t_llll* address = nullptr;
    if (minaddress && maxaddress) {
        address = llll_get();
        llll_appendlong(address, 1);
    }
    t_llll_stack* st = llll_stack_new();
    t_hatom* found_min = nullptr;
    t_hatom* found_max = nullptr;
    long level = 1;
    // Tells whether numbers directly in the current list count, so it must be worked out again
    // whenever the walk enters or leaves a sublist.
    int active = llll_depth_range_selects(r, level, ll);
    t_llllelem* e = ll->head;
    while (true) {
        if (!e) {
            if (!st || st->count == 0) break;
            t_llllelem* holder = (t_llllelem*)llll_stack_pop(st);
            level--;
            active = llll_depth_range_selects(r, level, holder->parent);
            if (address) {
                // Leaving a sublist drops its index and steps the holder's: in (7 (3 9) 5), the
                // address goes from (2 3) after 9 to (3), that of 5.
                llll_destroyelem(address->tail);
                address->tail->value.h_w.w_long++;
            }
            e = holder->next;
            continue;
        }
        t_llll* sub = hatom_getllll(&e->value);
        // The push comes last, so that an element lands on the stack only if its sublist is
        // entered. A failed push passes over the sublist.
        if (sub && sub->size > 0 && llll_depth_range_enters(r, level, sub) && st && llll_stack_push(st, e) == 0) {
            level++;
            active = llll_depth_range_selects(r, level, sub);
            if (address) llll_appendlong(address, 1);
            e = sub->head;
            continue;
        }
        t_hatom* v = &e->value;
        if (active && !sub && hatom_is_number(v)) {
            // The first number is both extremes. Later comparisons are strict, so among equal
            // numbers the first one met keeps its place.
            if (!found_min) {
                found_min = found_max = v;
                if (address) {
                    minmax_set_address(minaddress, address);
                    minmax_set_address(maxaddress, address);
                }
            } else if (llll_lt_hatom(v, found_min)) {
                found_min = v;
                if (address) minmax_set_address(minaddress, address);
            } else if (llll_gt_hatom(v, found_max)) {
                found_max = v;
                if (address) minmax_set_address(maxaddress, address);
            }
        }
        if (address) address->tail->value.h_w.w_long++;
        e = e->next;
    }
    llll_stack_destroy(st);
    llll_free(address);
    if (found_min) {
        if (min) *min = found_min;
        if (max) *max = found_max;
    }
}

static long long sum_wrap_add(long long a, long long b) {
    // Unsigned arithmetic wraps modulo 2^64, where signed overflow would be undefined.
    return (long long)((unsigned long long)a + (unsigned long long)b);
}

static long long sum_wrap_mul(long long a, long long b) {
    return (long long)((unsigned long long)a * (unsigned long long)b);
}

// Adds (or multiplies) one value into the accumulator, which widens from
// long to rational to double as the values require.
static void sum_accumulate(t_hatom* acc, const t_hatom* v, int product) {
    uint32_t tv = v->type;
    if (!hatom_type_is_number(tv)) return;
    // Branches on the type reached so far: from 1, adding 1/2 gives 3/2, and adding 0.25 then
    // gives the double 1.75.
    switch (acc->type) {
        case H_LONG: {
            long long a = acc->h_w.w_long;
            if (tv == H_LONG)
                hatom_setlong(acc, product ? sum_wrap_mul(a, v->h_w.w_long) : sum_wrap_add(a, v->h_w.w_long));
            else if (tv == H_RAT)
                hatom_setrational(acc, product ? rat_long_prod(v->h_w.w_rat, a) : rat_long_sum(v->h_w.w_rat, a));
            else if (tv == H_DOUBLE)
                hatom_setdouble(acc, product ? (double)a * v->h_w.w_double : (double)a + v->h_w.w_double);
            else {
                // The number type left here is a pitch, which counts as its toMC value cast to an
                // integer, so the accumulator stays a long.
                long long mc = (long long)v->h_w.w_pitch.toMC();
                hatom_setlong(acc, product ? sum_wrap_mul(a, mc) : sum_wrap_add(a, mc));
            }
            break;
        }
        case H_RAT: {
            // This refers to the accumulator's own storage, so assigning to it updates the result
            // and leaves the type rational.
            t_rat<long long>& a = acc->h_w.w_rat;
            if (tv == H_LONG)
                a = product ? rat_long_prod(a, v->h_w.w_long) : rat_long_sum(a, v->h_w.w_long);
            else if (tv == H_RAT)
                product ? (void)(a *= v->h_w.w_rat) : (void)(a += v->h_w.w_rat);
            else if (tv == H_DOUBLE)
                hatom_setdouble(
                    acc, product ? hatom_getdouble(acc) * v->h_w.w_double : hatom_getdouble(acc) + v->h_w.w_double);
            else
                product ? (void)(a *= v->h_w.w_pitch.toMC()) : (void)(a += v->h_w.w_pitch.toMC());
            break;
        }
        case H_DOUBLE:
            acc->h_w.w_double =
                product ? acc->h_w.w_double * hatom_getdouble(v) : acc->h_w.w_double + hatom_getdouble(v);
            break;
        default: break;
    }
}

long llll_sum_one(void* accumulator, t_hatom* value, const t_llll*) {
    sum_accumulate((t_hatom*)accumulator, value, 0);
    return 0;
}

long llll_prod_one(void* accumulator, t_hatom* value, const t_llll*) {
    sum_accumulate((t_hatom*)accumulator, value, 1);
    return 0;
}

// Folds every atom within the depths into result, starting from seed.
static long sum_fold(t_llll* ll, t_hatom* result, long seed, llll_funall_fn one, long mindepth, long maxdepth) {
    if (!ll || !result) return -1;
    // Set before the walk, so a list with no numbers gives the seed itself.
    hatom_setlong(result, seed);
    llll_funall(ll, one, result, mindepth, maxdepth, FUNALL_ATOMS);
    return 0;
}

long llll_sum(t_llll* ll, t_hatom* result, long mindepth, long maxdepth) {
    return sum_fold(ll, result, 0, llll_sum_one, mindepth, maxdepth);
}

// A seed of 1 leaves the first factor unchanged: 2, 3 and 4 give 24.
long llll_prod(t_llll* ll, t_hatom* result, long mindepth, long maxdepth) {
    return sum_fold(ll, result, 1, llll_prod_one, mindepth, maxdepth);
}
