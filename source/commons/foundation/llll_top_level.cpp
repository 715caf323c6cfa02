// Tests and searches over a list's top level, and the key/value arguments
// found there as sublists (key value) or as a symbol @key and its value.
#include "foundation/llll_top_level.h"

#include "foundation/llll_commonsyms.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_structure.h"

#include <cmath>
#include <cstdint>

// Integers, rationals and floating-point values pass; symbols, objects and sublists do not. The
// key searches below also use this as their filter for numeric values.
long is_hatom_number(const t_hatom* h) {
    uint32_t t = hatom_gettype(h);
    return t == H_LONG || t == H_RAT || t == H_DOUBLE;
}

// The types must match before the values are compared, so an H_LONG 2 and an H_DOUBLE 2.0 count as
// different. Two sublists are compared by their lists.
long true_hatom_eq(const t_hatom* a, const t_hatom* b) {
    if (a->type != b->type) return 0;
    if (a->type == H_LLLL) return llll_eq_ignoretype(a->h_w.w_llll, b->h_w.w_llll);
    return hatom_eq(a, b);
}

// A sublist is compared as a whole and not searched inside: 2 is not found in the list 1 (2).
long is_hatom_in_llll_root_level(const t_hatom* h, t_llll* ll) {
    if (!ll || !h) return 0;
    for (t_llllelem* e = ll->head; e; e = e->next)
        if (true_hatom_eq(h, &e->value)) return 1;
    return 0;
}

// Numbers of each numeric type are compared after conversion to double, so an H_LONG 2 counts for
// x = 2.0. The comparison is exact, with no tolerance, and a null list gives 0.
long how_many_doubles_in_llll_first_level(t_llll* ll, double x) {
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (is_hatom_number(&e->value) && hatom_getdouble(&e->value) == x) count++;
    return count;
}

long is_double_in_llll_first_level(t_llll* ll, double x) {
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (is_hatom_number(&e->value) && hatom_getdouble(&e->value) == x) return 1;
    return 0;
}

// The position counts from 1, which leaves 0 free to mean not found. H_DOUBLE elements are passed
// over but still counted: in 3.0 7 3, looking for 3 gives position 3.
long locate_long_in_llll_first_level(t_llll* ll, long long n) {
    long pos = 1;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, pos++)
        if ((e->value.type == H_LONG || e->value.type == H_RAT) && hatom_getlong(&e->value) == n) return pos;
    return 0;
}

// Compares pointers, not text, which is enough because gensym gives one symbol per name.
long is_symbol_in_llll_first_level(t_llll* ll, t_symbol* s) {
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (e->value.type == H_SYM && e->value.h_w.w_sym == s) return 1;
    return 0;
}

long is_obj_in_llll_first_level(t_llll* ll, void* p) {
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (e->value.type == H_OBJ && e->value.h_w.w_obj == p) return 1;
    return 0;
}

long has_llll_symbols_in_first_level(t_llll* ll) {
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (e->value.type == H_SYM) return 1;
    return 0;
}

long get_num_llll_in_llll_first_level(t_llll* ll) {
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (e->value.type == H_LLLL) count++;
    return count;
}

// A sublist that is empty or does not begin with a symbol.
static int ext_is_llll_no_first_sym(const t_llllelem* e) {
    if (e->value.type != H_LLLL) return 0;
    t_llll* sub = e->value.h_w.w_llll;
    // The empty test comes first, since an empty sublist has no head whose type could be read.
    return !sub->head || sub->head->value.type != H_SYM;
}

// The helper also accepts empty sublists, so the size test drops them here: (1 2) () (a 3) gives
// 1.
long get_num_llll_no_first_sym_in_llll(t_llll* ll) {
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (ext_is_llll_no_first_sym(e) && e->value.h_w.w_llll->size > 0) count++;
    return count;
}

// The search starts after elem, so passing each result back in walks on through the list. Unlike
// the count above, it also stops at empty sublists.
t_llllelem* get_next_llll_no_first_sym_elem(t_llllelem* elem) {
    for (t_llllelem* e = elem ? elem->next : nullptr; e; e = e->next)
        if (ext_is_llll_no_first_sym(e)) return e;
    return nullptr;
}

// The result may be an element of a sublist, so its parent is not necessarily ll. Null means that
// no number was found.
t_llllelem* get_nearest_llllelem_to_double(t_llll* ll, double x) {
    t_llllelem* best = nullptr;
    double best_distance = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        // One level down: the numbers of a top-level sublist count too.
        t_llllelem* inner = e->value.type == H_LLLL ? e->value.h_w.w_llll->head : e;
        // One loop serves both cases: a plain element is a range of one that ends at its
        // successor, while a sublist runs to its null end. An empty sublist starts at null and is
        // skipped.
        t_llllelem* stop = e->value.type == H_LLLL ? nullptr : e->next;
        for (t_llllelem* c = inner; c != stop; c = c->next) {
            if (!is_hatom_number(&c->value)) continue;
            double distance = fabs(hatom_getdouble(&c->value) - x);
            // Strictly less keeps the first of equally near numbers: for x = 5 in 1 (4 6), the
            // distances are 4, 1 and 1, and the element 4 is returned.
            if (!best || distance < best_distance) {
                best = c;
                best_distance = distance;
            }
        }
    }
    return best;
}

long is_sym_equal_to_the_first_sym_of_llll(t_symbol* s, t_llll* ll) {
    return ll && ll->head && ll->head->value.type == H_SYM && ll->head->value.h_w.w_sym == s;
}

// A null elem gives 0, so a neighbour's next pointer can be passed without a test.
long llllelem_exists_and_is_sym(t_llllelem* elem, t_symbol* s) {
    return elem && elem->value.type == H_SYM && elem->value.h_w.w_sym == s;
}

t_symbol* nth_sym_of_a_plain_sym_llll(t_llll* ll, long n) {
    // Testing n < 1 first keeps a negative n from turning into a huge unsigned value. Past this
    // line the walk cannot run off the end. The empty symbol stands both for an index out of range
    // and for an element that is no symbol.
    if (!ll || n < 1 || (unsigned long)n > ll->size) return _llllobj_common_symbols->sym_empty_symbol;
    t_llllelem* e = ll->head;
    for (long i = 1; i < n; i++) e = e->next;
    return e->value.type == H_SYM ? e->value.h_w.w_sym : _llllobj_common_symbols->sym_empty_symbol;
}

// ---------------------------------------------------------------------------
// Argument keys
// ---------------------------------------------------------------------------

enum { EXT_FORM_SUBLIST = 1, EXT_FORM_PAIR = 2 };

// Whether e is the symbol @key.
static int ext_is_attr_symbol(const t_llllelem* e, t_symbol* key) {
    if (e->value.type != H_SYM) return 0;
    const char* name = e->value.h_w.w_sym->s_name;
    // The name after the @ is interned again so that it can be compared with key by pointer. The
    // first test keeps other symbols from reaching gensym.
    return name[0] == '@' && gensym(name + 1) == key;
}

// The first value given for key in one of the forms, of a type that accept
// takes, copied into *value; the matching elements are destroyed on remove.
static int ext_find_key(t_llll* ll, t_symbol* key, int forms, long (*accept)(const t_hatom*), char remove,
                        t_hatom* value) {
    // A candidate whose value accept refuses does not end the search; a later one may still match.
    // When nothing matches, *value is left unset, so callers read it only after a result of 1.
    if (!ll) return 0;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        if ((forms & EXT_FORM_SUBLIST) && e->value.type == H_LLLL) {
            t_llll* sub = e->value.h_w.w_llll;
            if (sub->head && sub->head->value.type == H_SYM && sub->head->value.h_w.w_sym == key && sub->head->next &&
                accept(&sub->head->next->value)) {
                *value = sub->head->next->value;
                // The value was copied out first, because it lives in the sublist that goes with
                // e. Further values go too: (key 5 6) yields 5 and is removed whole.
                if (remove) llll_destroyelem(e);
                return 1;
            }
        }
        if ((forms & EXT_FORM_PAIR) && e->next && ext_is_attr_symbol(e, key) && accept(&e->next->value)) {
            *value = e->next->value;
            if (remove) {
                // The value element goes before the key, since it is reached through e. Returning
                // right after also matters: the loop step would read e once it is gone.
                llll_destroyelem(e->next);
                llll_destroyelem(e);
            }
            return 1;
        }
    }
    return 0;
}

static long ext_accept_symbol(const t_hatom* h) {
    return h->type == H_SYM;
}

// Only the form (key value) is recognised here, and def is returned for a null list, a missing key
// or a value that is not a number.
long long find_long_argument_key(t_llll* ll, t_symbol* key, long long def, char remove) {
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST, is_hatom_number, remove, &v) ? hatom_getlong(&v) : def;
}

// Accepts @key value as well as (key value); whichever stands first in the list wins.
long long find_long_arg_attr_key(t_llll* ll, t_symbol* key, long long def, char remove) {
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST | EXT_FORM_PAIR, is_hatom_number, remove, &v) ? hatom_getlong(&v)
                                                                                                : def;
}

t_symbol* find_symbol_arg_attr_key(t_llll* ll, t_symbol* key, t_symbol* def, char remove) {
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST | EXT_FORM_PAIR, ext_accept_symbol, remove, &v) ? v.h_w.w_sym : def;
}

double find_double_argument_key(t_llll* ll, t_symbol* key, double def, char remove) {
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST | EXT_FORM_PAIR, is_hatom_number, remove, &v) ? hatom_getdouble(&v)
                                                                                                : def;
}

double find_double_arg_attr_key(t_llll* ll, t_symbol* key, double def, char remove) {
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST, is_hatom_number, remove, &v) ? hatom_getdouble(&v) : def;
}
