// Many addresses at once: resolving them in one walk, the orders and sort
// adapters that line addresses up, parallel lists sorted together, and the
// substitution and insertion at every address.
#pragma once

#include "foundation/lumo_mem.h"
#include "foundation/llll_sort.h"

// The elements at many addresses, resolved in one walk (an array from the
// host allocator, null where an address leads nowhere; the caller frees it).
t_llllelem** llll_find_multiple_elems(t_llll* ll, t_llll* addresses, unsigned char create, unsigned char wrap,
                                      unsigned char mark);
// Consume addresses, replacements (or insertions) and counts when ll is
// not null.
void llll_multisubs(t_llll* ll, t_llll* addresses, t_llll* replacements, t_llll* counts);
void llll_multiinsert_a(t_llll* ll, t_llll* addresses, t_llll* insertions);
void llll_multiinsert_b(t_llll* ll, t_llll* addresses, t_llll* insertions);
// Moves the elements of insertion next to element: after it for a negative
// index, before it otherwise. insertion is left empty.
void llll_insert_one(t_llllelem* element, t_llll* insertion, long long index);
// Sorts n parallel lists by the first; consumes them when the first has at
// least two elements. out may be lists.
void llll_multisort(t_llll** lists, t_llll** out, long n, sort_fn comparator);

long llll_sort_addresses(void* data, t_llllelem* a, t_llllelem* b);
long llll_sort_addresses_for_insert_b(void* data, t_llllelem* a, t_llllelem* b);
long llll_multisort_fn(void* comparator, t_llllelem* a, t_llllelem* b);
long llll_objcmpfn(void* comparator, t_llllelem* a, t_llllelem* b);
// For qsort over arrays of element pointers: by thing, nulls last.
int llll_compare_elems_by_thing(const void* pa, const void* pb);

void llll_tailpad_with_last(t_llll* ll, long long n);
void llll_tailtrim(t_llll* ll, long long n);
void llll_fatten(t_llll* ll);
