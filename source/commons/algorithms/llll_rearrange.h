// Rearranging elements without changing their values: shuffling level by
// level, dealing out and interleaving, wrapping runs, pouring a list into
// the shape of another, cutting into (overlapping) groups, and listing the
// elements of a tree by depth.
#pragma once

#include "forms/llll_commons.h"

void llll_scramble(t_llll* ll, int mindepth, int maxdepth);
// n parts in an array from the host allocator; part 0 is ll itself.
t_llll** llll_delace(t_llll* ll, long n);
t_llll* llll_mdelace(t_llll* ll, long n);
// Consumes the lists. Mode 0 stops with the shortest list, 1 goes on with
// the others, 2 puts an empty list for an exhausted one.
t_llll* llll_lace(t_llll** lists, long long count, long mode);
void llll_plateaus(t_llll* ll, long long minlen, int maxdepth, t_llll* receiver);
typedef void* (*llll_thing_fn)(void* thing);
void llll_reshape(t_llll* ll, t_llll* model, llll_thing_fn fn);
// 0, or -1 when an overlap had to be clipped.
long llll_groupllll(t_llll* ll, long long size, long long overlap);
long llll_multigroupllll(t_llll* ll, t_llll* sizes, long long overlap, long cycle);
// One sublist per depth of object values pointing at the elements.
t_llll* llll_scan(t_llll* ll, long include_sublists);
