// Nested lists rearranged by hand: moving elements between lists (adopt,
// transfer, chain, splatter, slice, wrap), removing and swapping them, and
// small accessors (index, root, truth, ranges developed into values).
#pragma once

#include "foundation/lumo_mem.h"

// Index flags of llll_getindex; they may be ORed.
enum _llll_index_modes { INDEX_MODE_PLAIN = 0, INDEX_MODE_NO_NEGATIVE = 1, INDEX_MODE_WRAP = 2 };

// Moving elements.
void llll_adopt(t_llll* ll, t_llll* adopter);
void llll_transfer(t_llll* from, t_llll* to);
void llll_chain(t_llll* ll, t_llll* other);
void llll_rchain(t_llll* other, t_llll* ll);
long llll_splatter(t_llllelem* e, long mode);
t_llll* llll_slice(t_llll* ll, long long n);
void llll_wrap(t_llll** ll, long long n);

// Removing.
void llll_destroyelem(t_llllelem* e);
void llll_destroyelem_no_depth_check(t_llllelem* e);
void llll_clear(t_llll* ll);
void llll_clear_nocheck(t_llll* ll);
void llll_destroy_everything_but_head(t_llll* ll);

// Swapping: 0 on success (or for one element with itself), -1 for a null
// argument or when one of the two holds the other.
long llll_swapelems(t_llllelem* a, t_llllelem* b);
long llll_swaphatoms(t_llllelem* a, t_llllelem* b);

// Access and small helpers.
t_llllelem* llll_getindex(t_llll* ll, long long index, long modes);
void llll_rotatelevel(t_llll* ll, long long n);
t_llll* llll_root(t_llll* ll);
long llll_istrue(t_llll* ll);
t_llll* get_long_ll(long long n);
t_llll* get_double_ll(double x);
t_llll* llll_develop_ranges(t_llll* ll);

// The most values one range expansion gives and the most placeholders one
// address may create: channel and index lists never need more than a few
// million, and a number typed by a user must not fill the host's memory.
constexpr long long LLLL_EXPANSION_MAX = 1LL << 22;

// Whether a generator that has produced `values` values may produce more:
// every generator of a caller's count stops, without a word, at the limit.
inline bool llll_expansion_has_room(long long values) {
    return values < LLLL_EXPANSION_MAX;
}
