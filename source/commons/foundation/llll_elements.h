// Elements and their places: edits at the ends of a list, sublists cut
// out, positions, depths, roots and common relatives of elements, in-place
// sorting and the comparators for lists of sublists.
#pragma once

#include "foundation/lumo_mem.h"
#include "foundation/llll_append.h"
#include "foundation/llll_sort.h"

// Edits and elements.
void llll_wrap_once(t_llll** ll);
t_llll* llll_behead(t_llll* ll);
t_llll* llll_betail(t_llll* ll);
void llll_trim(t_llll* ll, long long n);
t_llll* llll_subllll(t_llllelem* from, t_llllelem* to);
t_llllelem* llll_appendelem_clone_preserve_lthing(t_llll* ll, t_llllelem* elem, long flags = 0,
                                                  t_llll* adopter = LLLL_SELF_PARENT);
void llll_mergesort_inplace(t_llll** ll, sort_fn cmp, void* data);
t_llll* get_nilnil(void);
long llllelem_getpos(t_llllelem* elem);
long llllelem_retrieve_index(t_llll* ll, t_llllelem* elem);
long llllelem_get_depth(t_llllelem* elem);
t_llll* llllelem_root(t_llllelem* elem);
// The innermost list holding both elements; *common is its elements' level
// minus 1. Null, and *common untouched, when they lie in different trees.
t_llll* llllelem_find_first_common_relative(t_llllelem* a, t_llllelem* b, long* depth_a, long* depth_b, long* common);
t_llllelem* get_first_non_llll_elem(t_llll* ll);
t_llllelem* get_last_non_llll_elem(t_llll* ll);
t_llllelem* llllelem_get_prev_non_llll_elem(t_llllelem* elem);

// Comparators for lists of sublists; a pair they cannot read stays in order.
long llll_sort_by_first(void* data, t_llllelem* a, t_llllelem* b);
long llll_sort_by_second(void* data, t_llllelem* a, t_llllelem* b);
long llll_sort_by_last(void* data, t_llllelem* a, t_llllelem* b);
