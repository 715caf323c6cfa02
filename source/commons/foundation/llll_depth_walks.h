// Walks over a range of depths: reversal, rotation and the census of
// types, flattening, and the callbacks run on every value (llll_funall and
// its replacing form) or folded over the values (llll_reduce).
#pragma once

#include "foundation/lumo_mem.h"

// What llll_funall hands to its callback.
enum e_llll_funall_modes {
    FUNALL_ATOMS = 0,
    FUNALL_ALL = 1,
    FUNALL_SUBLISTS = 2,
    FUNALL_LEAVES = 3,
    FUNALL_SUBLIST_LEAVES = 4
};

// Depth-ranged restructuring: levels count from 1 at the root's elements; a
// minimum of 0 means 1 and a maximum of 0 means -1; a negative minimum -m
// selects the lists of depth at most m, a negative maximum -M enters only
// sublists of depth at least M.
void llll_flat(t_llll* ll, long mindepth, long maxdepth, long spike, long mode);
void llll_flatten(t_llll* ll, long maxdepth, long spike);
void llll_rev(t_llll* ll, long mindepth, long maxdepth);
void llll_rot(t_llll* ll, long mindepth, long maxdepth, long long n);
long llll_contains(t_llll* ll, long mindepth, long maxdepth);
t_llll* contains_long_to_syms(long mask);

// Depth walks. The address is the walk's own list of 1-based indices from
// the root down: read it, never keep or change it.
typedef long (*llll_funall_fn)(void* data, t_hatom* a, const t_llll* address);
typedef long (*llll_funall_decide_fn)(void* data, const t_llll* value, const t_llll* address,
                                      const t_llll* current_address);
typedef t_llll* (*llll_funall_replace_fn)(void* data, const t_llll* value, const t_llll* address,
                                          const t_llll* current_address);
typedef t_llll* (*llll_reduce_fn)(void* data, const t_llll* accumulator, const t_hatom* value, long long index);

void llll_funall(t_llll* ll, llll_funall_fn fn, void* data, long mindepth, long maxdepth, long mode);
void llll_funall_extended(t_llll* ll, llll_funall_decide_fn decide, llll_funall_replace_fn replace, void* data,
                          long mindepth, long maxdepth);
t_llll* llll_reduce(t_llll* ll, llll_reduce_fn fn, void* data);
