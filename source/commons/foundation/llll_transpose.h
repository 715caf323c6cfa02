// Transposition of a list of sublists, as a new list or in place, and at
// the levels a list of depths names.
#pragma once

#include "foundation/lumo_mem.h"

// Transposition of a list of sublists (the columns). Mode 0 makes as many
// rows as the shortest column; 2 as the longest, a column that ran out giving
// an empty sublist; any other value as the longest, such a column giving
// nothing. llll_trans consumes ll and returns the new list (ll itself when
// empty); the in-place forms keep the list's and the entries' records.
t_llll* llll_trans(t_llll* ll, long mode);
void llll_trans_inplace(t_llll* ll, long mode);
void llll_trans_extended(t_llll* ll, t_llll* levels, long mode);
long llll_inplace_trans_fn(void* data, t_hatom* value, const t_llll* address);
