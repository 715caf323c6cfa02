// A list's top level as a collection: thinning out repeated elements,
// classifying equal elements into sublists, and the set operations, each
// with the library's comparisons or with a caller's equality function.
#pragma once

#include "forms/llll_commons.h"

// Nonzero when a and b count as equal; a comes from the first list (or is
// the earlier element).
typedef long (*llll_set_eq_fn)(void* data, t_llllelem* a, t_llllelem* b);

t_llll* llll_thin(t_llll* ll, llll_set_eq_fn fn, void* data);
// Consumes ll and returns the thinned list.
t_llll* llll_thin_simple(t_llll* ll, long matchtype);
t_llll* llll_classify(t_llll* ll, llll_set_eq_fn fn, void* data);
// Consumes ll and returns the classified list.
t_llll* llll_classify_simple(t_llll* ll, long matchtype);
// Moves first..last into a new sublist in their place; returns it, or null
// when either is missing, they lie in different lists or last comes before
// first (the list is then left as it was).
t_llll* llll_wrap_element_range(t_llllelem* first, t_llllelem* last);
long llll_cmp_lllls_by_min_elem_lthings(void* data, t_llllelem* a, t_llllelem* b);

// The first list becomes the result; the second is consumed. A null fn
// compares by the cross-type equality on sorted lists.
void llll_union(t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data);
void llll_intersection(t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data);
void llll_diff(t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data);
void llll_symdiff(t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data);

void llll_put_elems_in_lllls_in_lthing(t_llll* ll);
void llll_remove_lllls_from_lthing(t_llll* ll);
