// Addresses: resolving one address (ranges and specifiers included) to
// the elements it designates, the address of an element, taking copies,
// substituting and inserting at an address, and searching runs of elements.
#pragma once

#include "foundation/lumo_mem.h"

// Resolves the address in ll, appending to found one H_OBJ value per
// designated element (a null pointer where there is none) and, when given,
// to directions 1 (reached from the head), -1 (from the tail) or 0 (made by
// the resolver, with create nonzero). A null or empty address means [1].
void llll_findchildren(t_llll* ll, t_llll* address, long create, t_llll* found, t_llll* directions);
// The address of e below ancestor (below the root of e's tree when ancestor
// is null or does not hold e); null when e is not linked into its parent.
t_llll* llll_get_address(t_llllelem* e, t_llll* ancestor);
t_llllelem* llll_nth_one(t_llll* ll, t_llll* address);
t_llll* llll_nth_as_objs(t_llll* ll, t_llll* address);
// Copies of the designated values; where nothing is found, the elements of
// a copy of fallback.
t_llll* llll_nth(t_llll* ll, t_llll* address, t_llll* fallback);
// In place: each designated element gives way to a copy of the elements of
// replacement (it is removed when replacement is null or empty).
void llll_subs(t_llll* ll, t_llll* address, t_llll* replacement);
// In place: a copy of the elements of insertion at every designated
// position, missing levels created.
void llll_insert_llll_at_address(t_llll* ll, t_llll* address, t_llll* insertion);
// For each key, the first top-level sublist of ll that starts with it keeps
// only that first element, followed by a copy of replacement's elements.
void llll_keysubs(t_llll* ll, t_llll* keys, t_llll* replacement);

// Accepts a run of consecutive elements (a list of their copies) or not.
typedef long (*llll_find_fn)(void* data, t_llll* run);
// The accepted runs of size elements, as sublists; addresses, when given,
// receives the address of each run's first element.
t_llll* llll_find(t_llll* ll, t_llll* addresses, long size, long mindepth, long maxdepth, long from, long to,
                  long outside_positions, long outside_depths, long maxcount, long enter_matches, long flatten,
                  long limit_depth, long depth_limit, llll_find_fn fn, void* data);
