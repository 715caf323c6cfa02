// Private helpers of the list core shared by several of its files: reading
// an element's sublist, releasing a list's thing by a freeing mode, linking
// elements in place, and the depth-range rule of every depth-ranged walk.
// Not part of the library's interface.
#pragma once

#include "foundation/llll_lifetime.h"
#include "foundation/lumo_mem.h"

inline t_llll* llll_sublist_of(const t_llllelem* e) {
    return e->value.type == H_LLLL ? e->value.h_w.w_llll : nullptr;
}

// Releases a list's thing by a freeing mode; only the releasing modes clear
// the word.
inline void llll_release_thing_by_mode(t_llll* ll, long mode) {
    if (mode < FREETHING_SYSMEM || mode > FREETHING_LLLLELEM) return;
    llll_freething(ll->thing, mode);
    ll->thing = nullptr;
}

// Links e after prev, or makes it the head of l when prev is null; the
// mirror links e before next, or makes it the tail.
inline void llll_link_after_or_head(t_llll* l, t_llllelem* prev, t_llllelem* e) {
    if (prev)
        prev->next = e;
    else
        l->head = e;
}

inline void llll_link_before_or_tail(t_llll* l, t_llllelem* next, t_llllelem* e) {
    if (next)
        next->prev = e;
    else
        l->tail = e;
}

// Puts the elements of the non-empty list src in the place of e in l; the
// size and depths are the caller's.
inline void llll_splice_in_place(t_llll* l, t_llllelem* e, t_llll* src) {
    for (t_llllelem* x = src->head; x; x = x->next) x->parent = l;
    src->head->prev = e->prev;
    src->tail->next = e->next;
    llll_link_after_or_head(l, e->prev, src->head);
    llll_link_before_or_tail(l, e->next, src->tail);
}

// ---------------------------------------------------------------------------
// Depth ranges
//
// Levels count from 1 at the root's elements. A positive minimum m selects
// the elements at level m and below, a negative minimum -m those of the lists
// of depth at most m. A positive maximum M enters sublists while their
// elements are at level M or above, a negative maximum -M the sublists of
// depth at least M. Depths and bounds are added, never negated, since a
// bound may be the most negative value.

struct llll_depth_range {
    long long min;
    long long max;
};

// 0 as "all": a minimum of 0 is 1, a maximum of 0 is -1.
inline llll_depth_range llll_depth_range_zero_all(long long mindepth, long long maxdepth) {
    return {mindepth == 0 ? 1 : mindepth, maxdepth == 0 ? -1 : maxdepth};
}

// A minimum of 0 is 1, but a maximum of 0 stays 0 and enters no sublist:
// the callback walks then visit the root's own level only, and the pretty
// writer puts no sublist on a line of its own.
inline llll_depth_range llll_depth_range_zero_max_none(long long mindepth, long long maxdepth) {
    return {mindepth == 0 ? 1 : mindepth, maxdepth};
}

// The range selects nothing in a list of this depth.
inline bool llll_depth_range_misses(const llll_depth_range& r, long long depth) {
    return depth < r.min || r.max < -depth;
}

// As llll_depth_range_misses, but a maximum of -(depth + 1) still selects:
// the poster shows the whole list as one sublist of a wrapper then.
inline bool llll_depth_range_misses_wrapped(const llll_depth_range& r, long long depth) {
    return depth < r.min || r.max < -depth - 1;
}

// The elements of l, at level `level`, are selected by the minimum.
inline bool llll_depth_range_selects(const llll_depth_range& r, long long level, const t_llll* l) {
    return (r.min > 0 && level >= r.min) || (r.min < 0 && (long long)l->depth + r.min <= 0);
}

// The poster's rule for its root, whatever level it stands at: a minimum of
// 1, or a negative minimum -m with the root strictly shallower than m.
inline bool llll_depth_range_selects_root_strictly(const llll_depth_range& r, const t_llll* root) {
    return r.min == 1 || (r.min < 0 && (long long)root->depth + r.min < 0);
}

// The elements of l, at level `level`, are within the maximum.
inline bool llll_depth_range_reaches(const llll_depth_range& r, long long level, const t_llll* l) {
    return (r.max > 0 && level <= r.max) || (r.max < 0 && (long long)l->depth + r.max >= 0);
}

// A sublist met among the elements at `level` is entered: its own elements,
// one level down, are within the maximum.
inline bool llll_depth_range_enters(const llll_depth_range& r, long long level, const t_llll* sub) {
    return llll_depth_range_reaches(r, level + 1, sub);
}
