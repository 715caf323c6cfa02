// Lists of numbers: vectors, filters and statistics, differences and
// running sums, sums, counts and extrema, midicents and frequencies,
// snapping, and arrays of numbers and atoms to and from lists and texts.
#include "foundation/llll_numeric_lists.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_depth_walks.h"
#include "foundation/llll_lifetime.h"
#include "foundation/llll_sort.h"
#include "foundation/llll_structure.h"
#include "foundation/llll_top_level.h"
#include "values/lumo_math_utilities.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Computes on lists of numbers and moves numbers between lists, C arrays, host atoms and text.
// Functions for plain lists walk the top level through next; those for nested lists hand a
// callback and an accumulator to llll_funall or, for midicents and frequencies, keep their own
// stack. List results are built fresh, while the filters, the matrix sizing and the absolute value
// change the list they are given. Text of arrays grows in one buffer, numeric_text, piece by
// piece. Nothing is kept between calls, but the table of common symbols must exist before the walk
// that looks for the g symbol.
typedef t_rat<long long> t_llrat;

// A fresh list, or null; the functions below return null only when the
// pool cannot give one.
t_llll* numeric_new_list(void) {
    return llll_get();
}

// Gates the exact arithmetic: longs and rationals pass, doubles do not, so the rational sums and
// counts skip a double instead of converting it.
long numeric_is_rational(const t_hatom* h) {
    uint32_t t = hatom_gettype(h);
    return t == H_LONG || t == H_RAT;
}

// The window of up to half values on each side of e, read as doubles.
template <class F>
void numeric_window(t_llllelem* e, long half, F visit) {
    // The window shrinks at the ends of the list instead of wrapping or padding. With half 1 on a
    // list of three, the first and last elements see two values and the middle one sees three. At
    // least e itself is visited, so a count taken by visit is not zero.
    t_llllelem* start = e;
    for (long k = 0; k < half && start->prev; k++) start = start->prev;
    t_llllelem* stop = e;
    for (long k = 0; k < half && stop->next; k++) stop = stop->next;
    for (t_llllelem* w = start;; w = w->next) {
        visit(w);
        // The test comes after the visit because stop belongs to the window; testing in the loop
        // header would lose the last value.
        if (w == stop) break;
    }
}

}  // namespace

t_llll* llll_abs_diff_of_plain_lllls_as_double(t_llll* a, t_llll* b) {
    t_llll* out = numeric_new_list();
    if (!out || !a || !b) return out;
    for (t_llllelem *x = a->head, *y = b->head; x && y; x = x->next, y = y->next)
        llll_appenddouble(out, std::fabs(hatom_getdouble(&x->value) - hatom_getdouble(&y->value)));
    return out;
}

// Differences are taken as rationals and turned into doubles only for squaring, so fractions such
// as 1/3 cancel exactly. For (1 2) and (4 6) the differences are -3 and -4 and the result is 5. A
// null list gives 0.
double llll_euclidean_distance_of_plain_rat_lllls(t_llll* a, t_llll* b) {
    double sum = 0.;
    if (!a || !b) return 0.;
    for (t_llllelem *x = a->head, *y = b->head; x && y; x = x->next, y = y->next) {
        double d = rat2double(rat_rat_diff(hatom_getrational(&x->value), hatom_getrational(&y->value)));
        sum += d * d;
    }
    return std::sqrt(sum);
}

// The comparison is strict, so a tolerance of 0 matches nothing, not even an equal value.
long is_double_in_llll_first_level_with_tolerance(t_llll* ll, double x, double tolerance) {
    if (!ll) return 0;
    for (t_llllelem* e = ll->head; e; e = e->next)
        if (std::fabs(hatom_getdouble(&e->value) - x) < tolerance) return 1;
    return 0;
}

// The type is tested before the value: a double does not match even when it equals n, and a symbol
// or sublist, which would read as 0, is not found when n is 0.
long is_long_in_llll_first_level(t_llll* ll, long long n) {
    if (!ll) return 0;
    for (t_llllelem* e = ll->head; e; e = e->next)
        if (numeric_is_rational(&e->value) && hatom_getlong(&e->value) == n) return 1;
    return 0;
}

// target must not be source: the walk would keep meeting the elements it has just appended and
// would not end.
void llll_chain_clone(t_llll* target, t_llll* source) {
    if (!target || !source) return;
    for (t_llllelem* e = source->head; e; e = e->next) llll_appendhatom_clone(target, &e->value);
}

// Positions count from 1 and the walk follows source, so the order of indices and repeats in it
// have no effect: indices (3 1 3) on (a b c) append a, then c. Null indices take every element,
// while an empty list of them takes none.
void llll_chain_clone_some_indices(t_llll* target, t_llll* source, t_llll* indices) {
    if (!target || !source) return;
    long long pos = 1;
    for (t_llllelem* e = source->head; e; e = e->next, pos++)
        if (!indices || is_long_in_llll_first_level(indices, pos)) llll_appendhatom_clone(target, &e->value);
}

t_llll* llll_meanfilter(t_llll* ll, long window) {
    t_llll* out = numeric_new_list();
    if (!out || !ll) return out;
    // Integer division makes an even window one value wider: 3 gives one neighbour on each side, 4
    // gives two and so up to five values. A window of 0 or 1 leaves just the element.
    long half = window / 2;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        double sum = 0.;
        long count = 0;
        numeric_window(e, half, [&](t_llllelem* w) {
            sum += hatom_getdouble(&w->value);
            count++;
        });
        // Dividing by the values actually seen, not by window, keeps the shortened windows at both
        // ends from being pulled towards 0.
        llll_appenddouble(out, sum / (double)count);
    }
    return out;
}

t_llll* llll_medianfilter(t_llll* ll, long window) {
    t_llll* out = numeric_new_list();
    if (!out || !ll) return out;
    long half = window / 2;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        t_llll* values = llll_get();
        // When the pool has no list for the window, the loop stops and the result is shorter than
        // the input.
        if (!values) break;
        numeric_window(e, half, [&](t_llllelem* w) { llll_appenddouble(values, hatom_getdouble(&w->value)); });
        // The window is copied and sorted apart, so the order of ll, which later windows still
        // depend on, is untouched.
        llll_inplacesort(values, llll_leq_elem, nullptr);
        // Positions count from 1 and the division picks the lower middle: position 2 for three
        // values and also for four. The median is therefore a value of the window, not a mean of
        // two.
        t_llllelem* mid = llll_getindex(values, ((long long)values->size + 1) / 2, INDEX_MODE_NO_NEGATIVE);
        llll_appenddouble(out, mid ? hatom_getdouble(&mid->value) : 0.);
        llll_free(values);
    }
    return out;
}

void llll_median(t_llll* ll, t_hatom* result) {
    if (!ll || !ll->head || !result) return;
    t_llllelem* mid = llll_getindex(ll, ((long long)ll->size + 1) / 2, INDEX_MODE_NO_NEGATIVE);
    if (mid) *result = mid->value;
}

// An empty or null list divides 0 by 0 and gives NaN.
double llll_average_of_plain_double_llll(t_llll* ll) {
    double sum = 0.;
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, count++) sum += hatom_getdouble(&e->value);
    return sum / (double)count;
}

// Two passes: the mean first, then the squared distances from it, divided by the count and not by
// the count less one. For (2 4) the mean is 3, both squares are 1 and the result is 1. The mean is
// stored before the second pass and may be declined with null.
double llll_stdev_of_plain_double_llll(t_llll* ll, double* mean) {
    double m = llll_average_of_plain_double_llll(ll);
    if (mean) *mean = m;
    double sum = 0.;
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, count++) {
        double d = hatom_getdouble(&e->value) - m;
        sum += d * d;
    }
    return std::sqrt(sum / (double)count);
}

// Finds the shortest repeating unit by rotating a copy one place at a time until it equals ll
// again. For (1 2 1 2) the first rotation differs and the second matches, so the result is (1 2).
// Without a match, as for (1 2 1), the whole list is copied.
t_llll* llll_get_period(t_llll* ll) {
    if (!ll) return nullptr;
    long long size = ll->size;
    long long period = size;
    t_llll* rotated = llll_clone(ll);
    // p stops short of size because a full turn matches for any list and would tell nothing.
    for (long long p = 1; rotated && p < size; p++) {
        llll_rotatelevel(rotated, -1);
        if (llll_eq_ignoretype(rotated, ll)) {
            period = p;
            break;
        }
    }
    llll_free(rotated);
    t_llll* out = numeric_new_list();
    if (!out) return nullptr;
    long long k = 0;
    for (t_llllelem* e = ll->head; e && k < period; e = e->next, k++) llll_appendhatom_clone(out, &e->value);
    return out;
}

// Looks for the elements of b in a, so b is the list tested as the subset. Repeats are not
// counted: (1 1) passes against (1 2). A null or empty b passes, and a null a fails as soon as b
// has an element.
long llll_is_subset_of(t_llll* a, t_llll* b) {
    if (!b) return 1;
    for (t_llllelem* y = b->head; y; y = y->next) {
        bool found = false;
        for (t_llllelem* x = a ? a->head : nullptr; x && !found; x = x->next)
            found = llll_eq_elem_ignoretype(x, y) != 0;
        if (!found) return 0;
    }
    return 1;
}

namespace {

// Each added place gets its own clone of fill, so fill stays the caller's.
void numeric_pad(t_llll* ll, long count, const t_hatom* fill) {
    while ((long)ll->size < count) {
        if (fill)
            llll_appendhatom_clone(ll, fill);
        else
            llll_appendlong(ll, 0);
    }
}

}  // namespace

void llll_force_matrix_size(t_llll* ll, long rows, long columns, const t_hatom* fill) {
    if (!ll) return;
    // Slicing leaves the first rows elements in ll and hands back the rest, which must be freed
    // here.
    if ((long)ll->size > rows) llll_free(llll_slice(ll, rows));
    // Missing rows are added empty before the columns are sized, so that the loop below fills them
    // like the rows already there.
    while ((long)ll->size < rows) {
        t_llll* empty = llll_get();
        if (!empty) break;
        llll_appendllll(ll, empty);
    }
    for (t_llllelem* e = ll->head; e; e = e->next) {
        t_llll* row = hatom_getllll(&e->value);
        // A top-level element that is not a list counts as a row but is left as it is.
        if (!row) continue;
        if ((long)row->size > columns) llll_free(llll_slice(row, columns));
        numeric_pad(row, columns, fill);
    }
}

// Gives one value fewer than ll: (3 5 9) becomes (2 4), and a list of one element gives an empty
// list.
t_llll* llll_x2dx_of_plain_double_llll(t_llll* ll) {
    t_llll* out = numeric_new_list();
    if (!out || !ll) return out;
    for (t_llllelem* e = ll->head; e && e->next; e = e->next)
        llll_appenddouble(out, hatom_getdouble(&e->next->value) - hatom_getdouble(&e->value));
    return out;
}

// Undoes the differences and gives one value more than ll, since start comes first: start 3 with
// (2 4) gives (3 5 9). A null list gives just start.
t_llll* llll_dx2x_of_plain_double_llll(t_llll* ll, double start) {
    t_llll* out = numeric_new_list();
    if (!out) return nullptr;
    llll_appenddouble(out, start);
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        start += hatom_getdouble(&e->value);
        llll_appenddouble(out, start);
    }
    return out;
}

// Same layout as the version for doubles, but the running sum stays rational, so rounding does not
// build up along the list.
t_llll* llll_dx2x_of_plain_rat_llll(t_llll* ll, t_llrat start) {
    t_llll* out = numeric_new_list();
    if (!out) return nullptr;
    llll_appendrat(out, start);
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        start = rat_rat_sum(start, hatom_getrational(&e->value));
        llll_appendrat(out, start);
    }
    return out;
}

// Overwrites the visited value with the running total, which stays in the accumulator for the next
// value. Doubles and symbols are left in place and add nothing.
long sum_elems_fn(void* accumulator, t_hatom* value, const t_llll*) {
    if (!numeric_is_rational(value)) return 0;
    t_llrat* sum = (t_llrat*)accumulator;
    *sum = rat_rat_sum(*sum, hatom_getrational(value));
    hatom_setrational(value, *sum);
    return 0;
}

// Works on a clone because the callback writes into the values it visits. Unlike the plain
// versions it adds no element for start: start 0 with (1 2 3) gives (1 3 6), and *end receives 6,
// ready to be the start of a following list.
t_llll* llll_dx2x_of_rat_llll(t_llll* ll, t_llrat start, t_llrat* end) {
    t_llll* out = llll_clone(ll);
    t_llrat sum = start;
    llll_funall(out, sum_elems_fn, &sum, 1, -1, FUNALL_ATOMS);
    if (end) *end = sum;
    return out;
}

long llll_sum_of_rat_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (numeric_is_rational(value)) *(t_llrat*)data = rat_rat_sum(*(t_llrat*)data, hatom_getrational(value));
    return 0;
}

long llll_sum_abs_of_rat_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (numeric_is_rational(value)) *(t_llrat*)data = rat_rat_sum(*(t_llrat*)data, rat_abs(hatom_getrational(value)));
    return 0;
}

// Sublists that start with the symbol "g" are not entered.
long llll_sum_abs_of_rat_llll_up_to_g_list_fn(void* data, t_hatom* value, const t_llll* address) {
    t_llll* sub = hatom_getllll(value);
    // A nonzero return keeps the walk out of this sublist. The head is tested first, so an empty
    // sublist counts as an ordinary one.
    if (sub) return sub->head && hatom_getsym(&sub->head->value) == _llllobj_common_symbols->sym_g;
    return llll_sum_abs_of_rat_llll_fn(data, value, address);
}

long llll_sum_of_doubles_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (hatom_is_number(value)) *(double*)data += hatom_getdouble(value);
    return 0;
}

long llll_sum_abs_of_double_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (hatom_is_number(value)) *(double*)data += std::fabs(hatom_getdouble(value));
    return 0;
}

long get_num_rationals_in_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (numeric_is_rational(value)) (*(long*)data)++;
    return 0;
}

namespace {

// The sum starts at 0/1, a valid zero, because 0/0 could not be added to.
t_llrat numeric_rat_walk(t_llll* ll, llll_funall_fn fn, long mode) {
    t_llrat sum = genrat_noreduce(0, 1);
    if (ll) llll_funall(ll, fn, &sum, 1, -1, mode);
    return sum;
}

double numeric_double_walk(t_llll* ll, llll_funall_fn fn) {
    double sum = 0.;
    if (ll) llll_funall(ll, fn, &sum, 1, -1, FUNALL_ATOMS);
    return sum;
}

}  // namespace

t_llrat llll_sum_of_rat_llll(t_llll* ll) {
    return numeric_rat_walk(ll, llll_sum_of_rat_llll_fn, FUNALL_ATOMS);
}

t_llrat llll_sum_abs_of_rat_llll(t_llll* ll) {
    return numeric_rat_walk(ll, llll_sum_abs_of_rat_llll_fn, FUNALL_ATOMS);
}

t_llrat llll_sum_abs_of_rat_llll_up_to_g_list(t_llll* ll) {
    // FUNALL_ALL is needed here: the callback has to be shown the sublists themselves to turn the
    // walk away from some of them, which a walk over atoms would not do.
    return numeric_rat_walk(ll, llll_sum_abs_of_rat_llll_up_to_g_list_fn, FUNALL_ALL);
}

t_llrat llll_sum_abs_of_rat_llll_not_too_high_rationals(t_llll* ll, long long limit) {
    t_llrat sum = genrat_noreduce(0, 1);
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        sum = rat_rat_sum(sum, rat_abs(hatom_getrational(&e->value)));
        long long num = sum.r_num < 0 ? rat_wrap_neg(sum.r_num) : sum.r_num;
        // Approximating inside the loop keeps both parts small before the next addition, at the
        // price of exactness. With limit 100, 1/7 + 1/11 is 18/77 and stays, but adding 1/13 gives
        // 311/1001 and is replaced.
        if (num > limit || sum.r_den > limit) sum = ceil_approx_rat_with_rat(sum, limit, limit);
    }
    return sum;
}

double llll_sum_of_doubles_llll(t_llll* ll) {
    return numeric_double_walk(ll, llll_sum_of_doubles_llll_fn);
}

double llll_sum_abs_of_double_llll(t_llll* ll) {
    return numeric_double_walk(ll, llll_sum_abs_of_double_llll_fn);
}

long get_num_rationals_in_llll(t_llll* ll) {
    long count = 0;
    if (ll) llll_funall(ll, get_num_rationals_in_llll_fn, &count, 1, -1, FUNALL_ATOMS);
    return count;
}

// Starts from the first element rather than from 0, which would hide a list of positive values. An
// empty or null list gives 0, so the result alone does not tell it from a list whose minimum is 0.
t_llrat llll_min_of_plain_rat_llll(t_llll* ll) {
    if (!ll || !ll->head) return genrat_noreduce(0, 1);
    t_llrat min = hatom_getrational(&ll->head->value);
    for (t_llllelem* e = ll->head->next; e; e = e->next) {
        t_llrat r = hatom_getrational(&e->value);
        if (rat_rat_cmp(r, min) == -1) min = r;
    }
    return min;
}

t_llrat llll_gcd_of_plain_rat_llll(t_llll* ll) {
    t_llrat g = genrat_noreduce(1, 1);
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) g = rat_gcd(g, hatom_getrational(&e->value));
    return g;
}

long llll_num_zeros_in_plain_long_llll(t_llll* ll) {
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (hatom_getlong(&e->value) == 0) count++;
    return count;
}

// The position counts from 1, which leaves 0 free to mean that no entry differs from zero: (0 0 5)
// gives 3.
long llll_first_nonzero_entry_index_in_plain_long_llll(t_llll* ll) {
    long pos = 1;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, pos++)
        if (hatom_getlong(&e->value) != 0) return pos;
    return 0;
}

long get_num_zeros_in_long_array(const long* array, long count) {
    long zeros = 0;
    for (long i = 0; i < count; i++)
        if (array[i] == 0) zeros++;
    return zeros;
}

namespace {

template <class P>
void numeric_filter(t_llll* ll, P drop) {
    if (!ll) return;
    for (t_llllelem* e = ll->head; e;) {
        // next is read before the element can be destroyed, since its links are gone afterwards.
        t_llllelem* next = e->next;
        // The numerator alone carries zero and sign. Symbols and sublists read as 0/0, so both
        // filters drop them as well.
        if (drop(hatom_getrational(&e->value).r_num)) llll_destroyelem(e);
        e = next;
    }
}

}  // namespace

void llll_filter_zeros(t_llll* ll) {
    numeric_filter(ll, [](long long num) { return num == 0; });
}

void llll_filter_zeros_and_negatives(t_llll* ll) {
    numeric_filter(ll, [](long long num) { return num <= 0; });
}

// Changes the value in place and keeps its type. For a rational only the numerator is negated, as
// the sign is held there.
long get_abs_value(void*, t_hatom* value, const t_llll*) {
    switch (hatom_gettype(value)) {
        case H_LONG:
            if (value->h_w.w_long < 0) value->h_w.w_long = rat_wrap_neg(value->h_w.w_long);
            break;
        case H_RAT:
            if (value->h_w.w_rat.r_num < 0) value->h_w.w_rat.r_num = rat_wrap_neg(value->h_w.w_rat.r_num);
            break;
        case H_DOUBLE: value->h_w.w_double = std::fabs(value->h_w.w_double); break;
        default: break;
    }
    return 0;
}

void llll_abs(t_llll* ll) {
    if (ll) llll_funall(ll, get_abs_value, nullptr, 1, -1, FUNALL_ATOMS);
}

namespace {

// A copy of the list's shape with every value converted to a double.
t_llll* numeric_convert_shape(t_llll* ll, double (*convert)(double, double, double), double base_freq, double base_mc) {
    t_llll* out = llll_get();
    if (!out || !ll) return out;
    t_llll_stack* st = llll_stack_new();
    if (!st) return out;
    t_llll* current = out;
    t_llllelem* e = ll->head;
    for (;;) {
        while (e) {
            t_llll* sub = hatom_getllll(&e->value);
            if (!sub) {
                llll_appenddouble(current, convert(hatom_getdouble(&e->value), base_freq, base_mc));
                e = e->next;
                continue;
            }
            t_llll* fresh = llll_get();
            // The stack remembers where to go on once the sublist is done. If that fails, the
            // sublist is left out of the copy and the walk goes on with its neighbour.
            if (!fresh || llll_stack_push(st, e->next) != 0) {
                llll_free(fresh);
                e = e->next;
                continue;
            }
            // The new list is attached before it becomes current, because the way back up goes
            // through its owner element.
            llll_appendllll(current, fresh);
            current = fresh;
            e = sub->head;
        }
        // The count is tested, not the popped pointer: a sublist that ends its parent pushes null,
        // and popping that null must still climb one level.
        if (st->count == 0) break;
        e = (t_llllelem*)llll_stack_pop(st);
        // Climbs in the copy in step with the pop in the source. In (1 (2 3) 4), the pop returns
        // the element 4 and this line returns to the outer list, where its conversion belongs.
        current = current->owner->parent;
    }
    llll_stack_destroy(st);
    return out;
}

double numeric_mc2f(double mc, double base_freq, double base_mc) {
    return mc2f(mc, base_freq, base_mc);
}
double numeric_f2mc(double f, double base_freq, double base_mc) {
    return f2mc(f, base_freq, base_mc);
}

}  // namespace

t_llll* llll_mc2f(t_llll* ll, double base_freq, double base_mc) {
    return numeric_convert_shape(ll, numeric_mc2f, base_freq, base_mc);
}

t_llll* llll_f2mc(t_llll* ll, double base_freq, double base_mc) {
    return numeric_convert_shape(ll, numeric_f2mc, base_freq, base_mc);
}

t_llllelem* ysnap_double(double* value, t_llll* ll, long direction) {
    t_llllelem* best = nullptr;
    double best_diff = 0.;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        if (!is_hatom_number(&e->value)) continue;
        double v = hatom_getdouble(&e->value);
        // Compares with the original *value, which is why the result is written only after the
        // loop.
        if ((direction > 0 && v < *value) || (direction < 0 && v > *value)) continue;
        double diff = std::fabs(v - *value);
        // The strict comparison lets the earlier element win a tie: 5 against (4 6) snaps to 4
        // with direction 0, and to 6 with direction 1.
        if (!best || diff < best_diff) {
            best = e;
            best_diff = diff;
        }
    }
    if (best) *value = hatom_getdouble(&best->value);
    return best;
}

t_llll* double_array_to_llll(const double* array, long count) {
    t_llll* out = numeric_new_list();
    for (long i = 0; out && i < count; i++) llll_appenddouble(out, array[i]);
    return out;
}

t_llll* rat_array_to_llll(const t_llrat* array, long count) {
    t_llll* out = numeric_new_list();
    for (long i = 0; out && i < count; i++) llll_appendrat(out, array[i]);
    return out;
}

// Stops at the shorter of the list and count; places beyond the end of the list keep what the
// caller had there.
void llll_to_fixed_double_array(t_llll* ll, long count, double* array) {
    long i = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e && i < count; e = e->next, i++)
        array[i] = hatom_getdouble(&e->value);
}

void llll_to_fixed_char_array(t_llll* ll, long count, char* array) {
    long i = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e && i < count; e = e->next, i++)
        array[i] = (char)hatom_getlong(&e->value);
}

void llll_to_fixed_unicodeChar_array(t_llll* ll, long count, unsigned short* array) {
    long i = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e && i < count; e = e->next, i++) {
        t_symbol* s = hatom_getsym(&e->value);
        if (s) {
            // An empty symbol still uses up its place: continue advances both the element and i,
            // and the slot keeps its former content.
            if (!s->s_name[0]) continue;
            long len = 0;
            unsigned short* units = charset_utf8tounicode(s->s_name, &len);
            // One slot holds one unit, so only the first unit of a longer symbol is stored. The
            // converted text is a separate allocation and is freed on each turn.
            if (units && len > 0) array[i] = units[0];
            sysmem_freeptr(units);
        } else if (hatom_is_number(&e->value)) {
            array[i] = (unsigned short)hatom_getlong(&e->value);
        }
    }
}

long llll_to_double_array(t_llll* ll, double** array) {
    long size = ll ? (long)ll->size : 0;
    *array = size ? (double*)sysmem_newptr(size * (long)sizeof(double)) : nullptr;
    // An empty list and a refused allocation end alike, with *array null and 0 returned, so a
    // nonzero result means there is an array to free.
    if (!*array) return 0;
    llll_to_fixed_double_array(ll, size, *array);
    return size;
}

long llll_to_long_array(t_llll* ll, long** array) {
    long size = ll ? (long)ll->size : 0;
    *array = size ? (long*)sysmem_newptr(size * (long)sizeof(long)) : nullptr;
    if (!*array) return 0;
    long i = 0;
    // The loop has no bound of its own: it relies on ll->size being the true number of top-level
    // elements.
    for (t_llllelem* e = ll->head; e; e = e->next, i++) (*array)[i] = (long)hatom_getlong(&e->value);
    return size;
}

namespace {

// A text from the host allocator that takes whole pieces only: when a
// piece cannot be added (its size would overflow, or the host refuses the
// memory) the text ends at the last whole piece.
struct numeric_text {
    // Ends with a zero byte after each step, so it can be returned at any point.
    char* buf;
    // Characters in use, without the final zero byte.
    long len;
    // Once set, later pieces are refused too, so a short piece cannot slip in after a longer one
    // was lost.
    bool full;
};

bool numeric_text_start(numeric_text* t) {
    t->buf = (char*)sysmem_newptrclear(64);
    t->len = 0;
    t->full = false;
    return t->buf != nullptr;
}

void numeric_text_add(numeric_text* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats twice: first without a buffer, to learn the length, then into place. Nothing is written
// until the whole piece is known to fit.
void numeric_text_add(numeric_text* t, const char* fmt, ...) {
    if (t->full) return;
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up args, so the second needs its own copy, and each way out has to
    // end that copy.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    long need = 0;
    // The extra 1 is room for the final zero byte: 60 characters in use and a piece of 10 need 71.
    if (n < 0 || __builtin_add_overflow(t->len, (long)n + 1, &need)) {
        t->full = true;
        va_end(again);
        return;
    }
    if (need > sysmem_ptrsize(t->buf)) {
        long size = sysmem_ptrsize(t->buf);
        // Doubling keeps the number of resizes low as text grows: a need of 71 takes 64 to 128. A
        // doubling that overflows leaves size negative, which the next line treats like a refusal.
        while (size < need && !__builtin_mul_overflow(size, 2L, &size)) {}
        // Held in a second pointer, so that after a refusal t->buf still points to the text so
        // far.
        char* bigger = size >= need ? (char*)sysmem_resizeptr(t->buf, size) : nullptr;
        if (!bigger) {
            t->full = true;
            va_end(again);
            return;
        }
        t->buf = bigger;
    }
    vsnprintf(t->buf + t->len, (size_t)(need - t->len), fmt, again);
    va_end(again);
    t->len += n;
}

// The integer writers' pattern, one value at a time: "( " opens and " )"
// closes with the parentheses flag, one blank separates the values.
// Each value goes in with the blank before it, so that a text that ends
// early ends with a whole value.
template <class F>
char* numeric_integers_text(long count, char parentheses, F write_value) {
    numeric_text t;
    if (!numeric_text_start(&t)) return nullptr;
    // An empty array gives an empty text even when parentheses are asked for.
    bool brackets = parentheses && count > 0;
    if (brackets) numeric_text_add(&t, "( ");
    // The blank belongs to the value after it, so the first value has none: {1, 2, 3} with
    // parentheses gives "( 1 2 3 )". If the text fills up, the closing parenthesis is refused as
    // well.
    for (long i = 0; i < count && !t.full; i++) write_value(&t, i, i ? " " : "");
    if (brackets) numeric_text_add(&t, " )");
    return t.buf;
}

}  // namespace

char* char_array_to_string(const char* array, long count, char parentheses) {
    return numeric_integers_text(count, parentheses, [array](numeric_text* t, long i, const char* blank) {
        // The cast to signed char fixes the sign on platforms where char is unsigned: the byte 255
        // is written as -1.
        numeric_text_add(t, "%s%d", blank, (int)(signed char)array[i]);
    });
}

char* long_array_to_string(const long* array, long count, char parentheses) {
    return numeric_integers_text(count, parentheses, [array](numeric_text* t, long i, const char* blank) {
        numeric_text_add(t, "%s%ld", blank, array[i]);
    });
}

char* rat_array_to_string(const t_llrat* array, long count, char parentheses) {
    return numeric_integers_text(count, parentheses, [array](numeric_text* t, long i, const char* blank) {
        // The denominator is written even for whole numbers: 3 becomes 3/1.
        numeric_text_add(t, "%s%lld/%lld", blank, array[i].r_num, array[i].r_den);
    });
}

// Writes each value with a blank after it, the last one included. With digits above 0 trailing
// zeros are cut but the point stays: for digits 3, 1.5 gives "1.5 " and 2 gives "2. ". With -1 the
// six decimals of %f are kept.
char* double_array_to_string(const double* array, long count, long digits) {
    numeric_text t;
    if (!numeric_text_start(&t)) return nullptr;
    for (long i = 0; i < count && !t.full; i++) {
        // Marks where this value begins, so that the search for the point and the trimming cannot
        // reach into the values before it.
        long start = t.len;
        if (digits == -1)
            numeric_text_add(&t, "%f", array[i]);
        else
            numeric_text_add(&t, "%.*f", (int)digits, array[i]);
        if (t.full) break;
        // Zeros are cut only behind a point. With digits 0, the text 10 must not shrink to 1, and
        // texts such as inf have no point at all.
        if (digits > 0 && std::memchr(t.buf + start, '.', (size_t)(t.len - start))) {
            while (t.len > start && t.buf[t.len - 1] == '0') t.buf[--t.len] = 0;
        }
        numeric_text_add(&t, " ");
    }
    return t.buf;
}

char* double_to_string(double x, long digits) {
    return double_array_to_string(&x, 1, digits);
}

char* double_pair_to_string(double x, double y, long digits) {
    double pair[2] = {x, y};
    return double_array_to_string(pair, 2, digits);
}

// The name keeps the blank that ends the text, so this symbol differs from one made of the digits
// alone. The text can be freed because gensym stores its own copy of the name.
t_symbol* double_to_symbol(double x, long digits) {
    char* text = double_to_string(x, digits);
    t_symbol* s = gensym(text ? text : "");
    sysmem_freeptr(text);
    return s;
}

// Compares without converting: the long 1 and the float 1.0 differ. Symbols are compared by
// pointer, which is enough because equal names share one symbol. Atoms of a type not listed equal
// nothing, themselves included.
long are_atoms_equal(const t_atom* a, const t_atom* b) {
    if (a->a_type != b->a_type) return 0;
    switch (a->a_type) {
        case A_LONG: return a->a_w.w_long == b->a_w.w_long;
        case A_FLOAT: return a->a_w.w_float == b->a_w.w_float;
        case A_SYM: return a->a_w.w_sym == b->a_w.w_sym;
        case A_OBJ: return a->a_w.w_obj == b->a_w.w_obj;
        default: return 0;
    }
}

long are_atomarrays_equal(const t_atom* a, long count_a, const t_atom* b, long count_b) {
    if (count_a != count_b) return 0;
    for (long i = 0; i < count_a; i++)
        if (!are_atoms_equal(a + i, b + i)) return 0;
    return 1;
}

long is_atom_in_atomarray(const t_atom* atom, const t_atom* array, long count) {
    for (long i = 0; i < count; i++)
        if (are_atoms_equal(atom, array + i)) return 1;
    return 0;
}

// Copies upwards one atom at a time, so overlapping arrays work when target starts before source,
// but not when it starts inside it.
long copy_atomarrays(const t_atom* source, t_atom* target, long count) {
    for (long i = 0; i < count; i++) target[i] = source[i];
    return count;
}

// Fills every place of target, so positions still match source: floats are converted to longs, and
// atoms that are neither symbols nor numbers become the long 0.
long copy_atomarrays_avoid_floats(const t_atom* source, t_atom* target, long count) {
    for (long i = 0; i < count; i++) {
        switch (source[i].a_type) {
            case A_SYM:
            case A_LONG: target[i] = source[i]; break;
            case A_FLOAT: atom_setlong(target + i, (t_atom_long)lumo_double_to_llong(source[i].a_w.w_float)); break;
            default: atom_setlong(target + i, 0); break;
        }
    }
    return count;
}

// Chooses the append call by the atom's type and returns the new element. For other types nothing
// is appended and null is returned.
t_llllelem* llll_appendatom(t_llll* ll, const t_atom* a, long flags, t_llll* adopter) {
    switch (a->a_type) {
        case A_LONG: return llll_appendlong(ll, a->a_w.w_long, flags, adopter);
        case A_FLOAT: return llll_appenddouble(ll, a->a_w.w_float, flags, adopter);
        case A_SYM: return llll_appendsym(ll, a->a_w.w_sym, flags, adopter);
        case A_OBJ: return llll_appendobj(ll, a->a_w.w_obj, flags, adopter);
        default: return nullptr;
    }
}
