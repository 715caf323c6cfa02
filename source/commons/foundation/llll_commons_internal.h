// Private helpers of the list core shared by several of its files: reading
// an element's sublist, releasing a list's thing by a freeing mode and
// linking elements in place. Not part of the library's interface.
#pragma once

#include "llll_lifetime.h"
#include "lumo_mem.h"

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
