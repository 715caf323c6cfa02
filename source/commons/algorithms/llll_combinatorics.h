// Permutations, combinations and Cartesian products. Every result is a new
// list of new sublists holding copies of the input's top-level elements.
#pragma once

#include "forms/llll_commons.h"

// All distinct permutations, from the input's own arrangement on (at most
// maxcount; 0 or less means all). Consumes ll; null for a null list.
t_llll* llll_perm(t_llll* ll, long long maxcount);
// One step to the next (descending: previous) permutation, in place. At the
// last one, cycle sorts into the first (a new list is returned), else the
// list is emptied.
t_llll* llll_oneperm(t_llll* ll, long descending, long cycle);
// Groups of the combinations of each size from kmin to kmax.
t_llll* llll_comb(t_llll* ll, long long kmin, long long kmax, long long maxcount);
t_llll* llll_comb_with_repetitions(t_llll* ll, long long kmin, long long kmax, long long maxcount);
t_llll* llll_cartesianprod(t_llll** lists, long count);
// In order when a's thing, read as a signed word, is not above b's.
long llll_cmp_elems_by_lthings(void* data, t_llllelem* a, t_llllelem* b);
