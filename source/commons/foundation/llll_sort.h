// Stable merge sorts of a list's top level with a caller's comparator:
// into a new list, or by relinking the list's own elements.
#pragma once

#include "foundation/lumo_mem.h"

// Nonzero when a may stand before b; data is the caller's, passed through.
typedef long (*sort_fn)(void* data, t_llllelem* a, t_llllelem* b);

// Consumes in (the caller must hold its only reference); the sorted list is
// stored through out. A null in leaves out as it was.
void llll_mergesort(t_llll* in, t_llll** out, sort_fn cmp, void* data);
// The same, and every result element keeps the thing of its source element.
void llll_mergesort_with_lthings(t_llll* in, t_llll** out, sort_fn cmp, void* data);
// Sorts the list itself; elements keep their records, flags and things.
void llll_inplacesort(t_llll* ll, sort_fn cmp, void* data);
// Moves e, which lies after target in ll, to just in front of target.
void llll_inplacesort_move_elem(t_llll* ll, t_llllelem* target, t_llllelem* e);

// A comparator's body for elements that hold lists: the longer list first,
// and between lists of one length the caller's tie (nonzero when la may
// stand before lb). An element that holds no list may stand anywhere.
long llll_sort_longer_first(t_llllelem* a, t_llllelem* b, long (*tie)(t_llll* la, t_llll* lb));
