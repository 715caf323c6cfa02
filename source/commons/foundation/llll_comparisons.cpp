// Orders and equalities on values and lists. Nested lists are compared by
// walking both trees in step with an explicit stack, so that no depth of
// nesting can grow the call stack.
#include "foundation/llll_comparisons.h"

#include "foundation/llll_commons_internal.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

typedef __int128 llll_wide;

static t_rat<long long> cmp_midicents(const t_hatom* h) {
    return h->h_w.w_pitch.toMC();
}

// a <= b for two numbers of any of the four numeric types, by value.
static long cmp_leq_numbers(const t_hatom* a, const t_hatom* b) {
    uint32_t ta = a->type, tb = b->type;
    switch (ta) {
        case H_LONG: {
            long long x = a->h_w.w_long;
            switch (tb) {
                case H_LONG: return x <= b->h_w.w_long;
                case H_RAT: return (llll_wide)x * b->h_w.w_rat.den() <= (llll_wide)b->h_w.w_rat.num();
                case H_DOUBLE: return (double)x <= b->h_w.w_double;
                default: return x <= cmp_midicents(b);
            }
        }
        case H_RAT: {
            t_rat<long long> const& r = a->h_w.w_rat;
            switch (tb) {
                case H_LONG: return (llll_wide)r.num() <= (llll_wide)b->h_w.w_long * r.den();
                case H_RAT: return (llll_wide)r.num() * b->h_w.w_rat.den() <= (llll_wide)b->h_w.w_rat.num() * r.den();
                case H_DOUBLE: return (double)r.num() <= b->h_w.w_double * (double)r.den();
                default: return r <= cmp_midicents(b);
            }
        }
        case H_DOUBLE: {
            double x = a->h_w.w_double;
            switch (tb) {
                case H_LONG: return x <= (double)b->h_w.w_long;
                case H_RAT: return x * (double)b->h_w.w_rat.den() <= (double)b->h_w.w_rat.num();
                case H_DOUBLE: return x <= b->h_w.w_double;
                default: return x <= (double)cmp_midicents(b);
            }
        }
        default: {
            t_rat<long long> mc = cmp_midicents(a);
            switch (tb) {
                case H_LONG: return mc <= b->h_w.w_long;
                case H_RAT: return mc <= b->h_w.w_rat;
                case H_DOUBLE: return (double)mc <= b->h_w.w_double;
                default: return a->h_w.w_pitch <= b->h_w.w_pitch;
            }
        }
    }
}

// a == b for two numbers by value. A long against a pitch compares by
// rational on both sides, so that the equality stays symmetric even for
// pitches whose midicents are not whole.
static long cmp_eq_numbers(const t_hatom* a, const t_hatom* b) {
    uint32_t ta = a->type, tb = b->type;
    if (ta == H_DOUBLE || tb == H_DOUBLE) return hatom_getdouble(a) == hatom_getdouble(b);
    if (ta == H_LONG && tb == H_LONG) return a->h_w.w_long == b->h_w.w_long;
    if (ta == H_PITCH && tb == H_PITCH) return a->h_w.w_pitch == b->h_w.w_pitch;
    return hatom_getrational(a) == hatom_getrational(b);
}

// ---------------------------------------------------------------------------
// Values other than lists
// ---------------------------------------------------------------------------

static long cmp_is_number(uint32_t type) {
    return type == H_LONG || type == H_RAT || type == H_DOUBLE || type == H_PITCH;
}

static long cmp_sym_leq(const t_hatom* a, const t_hatom* b) {
    return strcmp(a->h_w.w_sym->s_name, b->h_w.w_sym->s_name) <= 0;
}

static long cmp_ptr_leq(const void* a, const void* b) {
    return (uintptr_t)a <= (uintptr_t)b;
}

// Equality of two values in the cross-type sense, for any pair but two lists.
static long cmp_eq_scalar_ignoretype(const t_hatom* a, const t_hatom* b) {
    uint32_t ta = a->type, tb = b->type;
    if (cmp_is_number(ta)) return cmp_is_number(tb) && cmp_eq_numbers(a, b);
    switch (ta) {
        case H_SYM: return tb == H_SYM && a->h_w.w_sym == b->h_w.w_sym;
        case H_OBJ: return tb == H_OBJ && a->h_w.w_obj == b->h_w.w_obj;
        case H_FUNC: return tb == H_FUNC && a->h_w.w_func == b->h_w.w_func;
        case H_LLLL: return 0;
        default: return ta == tb;
    }
}

// Typed equality for any pair but two lists.
static long cmp_eq_scalar_matchtype(const t_hatom* a, const t_hatom* b) {
    if (a->type != b->type) return 0;
    switch (a->type) {
        case H_LONG: return a->h_w.w_long == b->h_w.w_long;
        case H_RAT: return a->h_w.w_rat == b->h_w.w_rat;
        case H_DOUBLE: return a->h_w.w_double == b->h_w.w_double;
        case H_PITCH: {
            t_pitch const& p = a->h_w.w_pitch;
            t_pitch const& q = b->h_w.w_pitch;
            return p.p_degree == q.p_degree && p.p_octave == q.p_octave && p.p_alter.num() == q.p_alter.num() &&
                   p.p_alter.den() == q.p_alter.den();
        }
        case H_SYM: return a->h_w.w_sym == b->h_w.w_sym;
        case H_OBJ: return a->h_w.w_obj == b->h_w.w_obj;
        case H_FUNC: return a->h_w.w_func == b->h_w.w_func;
        default: return 1;
    }
}

// The cross-type order for any pair but two lists.
static long cmp_leq_scalar(const t_hatom* a, const t_hatom* b) {
    uint32_t ta = a->type, tb = b->type;
    long na = cmp_is_number(ta), nb = cmp_is_number(tb);
    if (na && nb) return cmp_leq_numbers(a, b);
    if (na) return 1;
    if (nb) return 0;
    if (ta == H_SYM) return tb == H_SYM ? cmp_sym_leq(a, b) : 1;
    if (tb == H_SYM) return 0;
    if (ta == H_LLLL) return 1;
    if (tb == H_LLLL) return 0;
    if ((ta == H_FUNC && tb == H_FUNC) || (ta == H_OBJ && tb == H_OBJ)) return cmp_ptr_leq(a->h_w.w_obj, b->h_w.w_obj);
    return 1;
}

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

// Takes two walks in step down into a pair of sublists, keeping where each
// goes on; fails when the stack cannot grow.
static int cmp_pair_descend(t_llll_stack* st, t_llllelem** ea, t_llllelem** eb, t_llll* la, t_llll* lb) {
    if (!st || llll_stack_push(st, (*ea)->next) || llll_stack_push(st, (*eb)->next)) return -1;
    *ea = la->head;
    *eb = lb->head;
    return 0;
}

// Brings two walks back up to where their sublists left off.
static void cmp_pair_ascend(t_llll_stack* st, t_llllelem** ea, t_llllelem** eb) {
    *eb = (t_llllelem*)llll_stack_pop(st);
    *ea = (t_llllelem*)llll_stack_pop(st);
}

// Where a walk of two trees in step stopped.
enum e_cmp_stop { CMP_STOP_BOTH_ENDED, CMP_STOP_A_ENDED, CMP_STOP_B_ENDED, CMP_STOP_PAIR, CMP_STOP_NO_MEMORY };

// Walks two trees in step, down into every pair of sublists, until the two
// run out together, one runs out first, or a pair (a leaf against a leaf
// or a list) is not the same by `same`; *pa and *pb are left where it
// stopped.
static e_cmp_stop cmp_walk(t_llll* a, t_llll* b, long (*same)(const t_hatom*, const t_hatom*), t_llllelem** pa,
                           t_llllelem** pb) {
    t_llll_stack* st = llll_stack_new();
    t_llllelem* ea = a->head;
    t_llllelem* eb = b->head;
    e_cmp_stop stop;
    while (true) {
        if (!ea || !eb) {
            if (ea || eb || !st || st->count == 0) {
                stop = ea ? CMP_STOP_B_ENDED : eb ? CMP_STOP_A_ENDED : CMP_STOP_BOTH_ENDED;
                break;
            }
            cmp_pair_ascend(st, &ea, &eb);
            continue;
        }
        t_llll* la = llll_sublist_of(ea);
        t_llll* lb = llll_sublist_of(eb);
        if (la && lb) {
            if (cmp_pair_descend(st, &ea, &eb, la, lb)) {
                stop = CMP_STOP_NO_MEMORY;
                break;
            }
            continue;
        }
        if (la || lb || !same(&ea->value, &eb->value)) {
            stop = CMP_STOP_PAIR;
            break;
        }
        ea = ea->next;
        eb = eb->next;
    }
    llll_stack_destroy(st);
    *pa = ea;
    *pb = eb;
    return stop;
}

// Equal when every pair of leaves satisfies eq and the two trees have the
// same shape; out of memory cannot tell, and never claims equality.
static long cmp_lists_equal(t_llll* a, t_llll* b, long (*eq)(const t_hatom*, const t_hatom*)) {
    if (!a || !b) return 0;
    t_llllelem* ea;
    t_llllelem* eb;
    return cmp_walk(a, b, eq, &ea, &eb) == CMP_STOP_BOTH_ENDED;
}

long llll_eq_ignoretype(t_llll* a, t_llll* b) {
    return cmp_lists_equal(a, b, cmp_eq_scalar_ignoretype);
}

long llll_eq_matchtype(t_llll* a, t_llll* b) {
    return cmp_lists_equal(a, b, cmp_eq_scalar_matchtype);
}

long llll_neq_ignoretype(t_llll* a, t_llll* b) {
    return !llll_eq_ignoretype(a, b);
}

long llll_neq_matchtype(t_llll* a, t_llll* b) {
    return !llll_eq_matchtype(a, b);
}

// The first pair that differs decides. Two sublists that differ decide by
// their own first differing pair, so the walk goes down into them and only
// comes back up when they turn out equal.
long llll_leq(t_llll* a, t_llll* b) {
    if (!a || !b) return 0;
    t_llllelem* ea;
    t_llllelem* eb;
    switch (cmp_walk(a, b, cmp_eq_scalar_ignoretype, &ea, &eb)) {
        case CMP_STOP_BOTH_ENDED:
        case CMP_STOP_A_ENDED: return 1;
        case CMP_STOP_PAIR:
            // A leaf against a list is never the same, and the cross-type order
            // places it.
            return cmp_leq_scalar(&ea->value, &eb->value);
        default: return 0;  // only b ran out, or out of memory
    }
}

long llll_geq(t_llll* a, t_llll* b) {
    return llll_leq(b, a);
}

// A missing list is ordered with nothing: the strict forms answer false too,
// rather than the negation of a false llll_leq.
long llll_lt(t_llll* a, t_llll* b) {
    return a && b && !llll_leq(b, a);
}

long llll_gt(t_llll* a, t_llll* b) {
    return a && b && !llll_leq(a, b);
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

long llll_leq_hatom(const t_hatom* a, const t_hatom* b) {
    if (!a || !b) return 0;
    // Two longs are the commonest sort keys; they need none of the dispatch.
    if (a->type == H_LONG && b->type == H_LONG) return a->h_w.w_long <= b->h_w.w_long;
    if (a->type == H_LLLL && b->type == H_LLLL) return llll_leq(a->h_w.w_llll, b->h_w.w_llll);
    return cmp_leq_scalar(a, b);
}

long llll_geq_hatom(const t_hatom* a, const t_hatom* b) {
    return llll_leq_hatom(b, a);
}

long llll_gt_hatom(const t_hatom* a, const t_hatom* b) {
    return !llll_leq_hatom(a, b);
}

long llll_lt_hatom(const t_hatom* a, const t_hatom* b) {
    return !llll_leq_hatom(b, a);
}

static long cmp_type_rank(uint32_t type) {
    switch (type) {
        case H_LONG: return 1;
        case H_RAT: return 2;
        case H_DOUBLE: return 3;
        case H_PITCH: return 4;
        case H_SYM: return 5;
        case H_LLLL: return 6;
        case H_FUNC: return 7;
        case H_OBJ: return 8;
        default: return 0;
    }
}

long llll_leq_hatom_matchtype(const t_hatom* a, const t_hatom* b) {
    if (!a || !b) return 0;
    long ra = cmp_type_rank(a->type), rb = cmp_type_rank(b->type);
    if (ra && a->type == b->type) {
        switch (a->type) {
            case H_SYM: return cmp_sym_leq(a, b);
            case H_LLLL: return llll_leq(a->h_w.w_llll, b->h_w.w_llll);
            case H_FUNC:
            case H_OBJ: return cmp_ptr_leq(a->h_w.w_obj, b->h_w.w_obj);
            default: return cmp_leq_numbers(a, b);
        }
    }
    if (ra && rb) return ra < rb;
    if (!ra) return 1;
    return a->type != H_OBJ;
}

long llll_geq_hatom_matchtype(const t_hatom* a, const t_hatom* b) {
    return llll_leq_hatom_matchtype(b, a);
}

long llll_eq_hatom_ignoretype(const t_hatom* a, const t_hatom* b) {
    if (!a || !b) return 0;
    if (a->type == H_LLLL && b->type == H_LLLL) return llll_eq_ignoretype(a->h_w.w_llll, b->h_w.w_llll);
    return cmp_eq_scalar_ignoretype(a, b);
}

long llll_eq_hatom_matchtype(const t_hatom* a, const t_hatom* b) {
    if (!a || !b) return 0;
    if (a->type == H_LLLL && b->type == H_LLLL) return llll_eq_matchtype(a->h_w.w_llll, b->h_w.w_llll);
    return cmp_eq_scalar_matchtype(a, b);
}

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------

long llll_leq_elem(void*, t_llllelem* a, t_llllelem* b) {
    if (!a || !b) return 0;
    // The commonest keys, without the call: this is the sorts' comparator.
    if (a->value.type == H_LONG && b->value.type == H_LONG) return a->value.h_w.w_long <= b->value.h_w.w_long;
    return llll_leq_hatom(&a->value, &b->value);
}

long llll_geq_elem(void*, t_llllelem* a, t_llllelem* b) {
    return a && b && llll_leq_hatom(&b->value, &a->value);
}

long llll_gt_elem(void*, t_llllelem* a, t_llllelem* b) {
    return a && b && !llll_leq_hatom(&a->value, &b->value);
}

long llll_lt_elem(void*, t_llllelem* a, t_llllelem* b) {
    return a && b && !llll_leq_hatom(&b->value, &a->value);
}

long llll_leq_elem_matchtype(void*, t_llllelem* a, t_llllelem* b) {
    return a && b && llll_leq_hatom_matchtype(&a->value, &b->value);
}

long llll_geq_elem_matchtype(void*, t_llllelem* a, t_llllelem* b) {
    return a && b && llll_leq_hatom_matchtype(&b->value, &a->value);
}

long llll_eq_elem_ignoretype(t_llllelem* a, t_llllelem* b) {
    return a && b && llll_eq_hatom_ignoretype(&a->value, &b->value);
}

long llll_eq_elem_matchtype(t_llllelem* a, t_llllelem* b) {
    return a && b && llll_eq_hatom_matchtype(&a->value, &b->value);
}
