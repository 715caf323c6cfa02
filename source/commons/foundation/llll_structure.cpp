// Nested lists rearranged by hand: moving elements between lists (adopt,
// transfer, chain, splatter, slice, wrap), removing and swapping them, and
// small accessors (index, root, truth, ranges developed into values).
#include "foundation/llll_structure.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_internal.h"
#include "foundation/llll_lifetime.h"

#include <cstdint>

namespace {

// Unlinks e from its list l and counts it out; depths are the caller's.
void llll_unlink(t_llll* l, t_llllelem* e) {
    if (l->head == l->tail) {
        l->head = l->tail = nullptr;
    } else if (e == l->head) {
        l->head = e->next;
        l->head->prev = nullptr;
    } else if (e == l->tail) {
        l->tail = e->prev;
        l->tail->next = nullptr;
    } else {
        e->prev->next = e->next;
        e->next->prev = e->prev;
    }
    l->size--;
}

// Links the elements of other into ll, at its end or at its start.
void llll_join(t_llll* ll, t_llll* other, bool at_end) {
    for (t_llllelem* x = other->head; x; x = x->next) x->parent = ll;
    if (!ll->head) {
        ll->head = other->head;
        ll->tail = other->tail;
        ll->size = other->size;
        ll->depth = other->depth;
    } else {
        if (at_end) {
            ll->tail->next = other->head;
            other->head->prev = ll->tail;
            ll->tail = other->tail;
        } else {
            other->tail->next = ll->head;
            ll->head->prev = other->tail;
            ll->head = other->head;
        }
        ll->size += other->size;
        if (other->depth > ll->depth) ll->depth = other->depth;
    }
    llll_upgrade_depth(ll);
    other->head = other->tail = nullptr;
    other->size = 0;
}

// Orders a pair for swapping: x holds no sublist, or the shallower one.
void llll_swap_order(t_llllelem* a, t_llllelem* b, t_llllelem** x, t_llllelem** y) {
    t_llll* sa = llll_sublist_of(a);
    t_llll* sb = llll_sublist_of(b);
    bool a_first = !sa || (sb && sa->depth <= sb->depth);
    *x = a_first ? a : b;
    *y = a_first ? b : a;
}

// Whether y holds x at any depth: climbing from x's list meets y.
bool llll_elem_holds(const t_llllelem* y, const t_llllelem* x) {
    for (t_llll* l = x->parent; l && l->owner; l = l->owner->parent)
        if (l->owner == y) return true;
    return false;
}

// Exchanges p and the element right after it.
void llll_swap_adjacent(t_llllelem* p, t_llllelem* q) {
    t_llll* l = p->parent;
    t_llllelem* before = p->prev;
    t_llllelem* after = q->next;
    q->prev = before;
    q->next = p;
    p->prev = q;
    p->next = after;
    llll_link_after_or_head(l, before, q);
    llll_link_before_or_tail(l, after, p);
}

void llll_swap_apart(t_llllelem* a, t_llllelem* b) {
    t_llll* la = a->parent;
    t_llll* lb = b->parent;
    t_llllelem* ap = a->prev;
    t_llllelem* an = a->next;
    t_llllelem* bp = b->prev;
    t_llllelem* bn = b->next;
    a->prev = bp;
    a->next = bn;
    b->prev = ap;
    b->next = an;
    llll_link_after_or_head(la, ap, b);
    llll_link_before_or_tail(la, an, b);
    llll_link_after_or_head(lb, bp, a);
    llll_link_before_or_tail(lb, bn, a);
    if (la != lb) {
        a->parent = lb;
        b->parent = la;
        llll_downgrade_depth(la);
        llll_downgrade_depth(lb);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Moving elements

void llll_adopt(t_llll* ll, t_llll* adopter) {
    if (!ll || adopter == LLLL_SELF_PARENT) return;
    for (t_llllelem* e = ll->head; e; e = e->next) e->parent = adopter;
}

void llll_transfer(t_llll* from, t_llll* to) {
    if (!from || !to) return;
    to->head = from->head;
    to->tail = from->tail;
    to->size = from->size;
    to->depth = from->depth;
    for (t_llllelem* e = to->head; e; e = e->next) e->parent = to;
    from->head = from->tail = nullptr;
    from->size = 0;
    from->depth = 1;
    from->owner = nullptr;
}

void llll_chain(t_llll* ll, t_llll* other) {
    if (!other || !ll) return;
    if (!other->head) {
        llll_free(other);
        return;
    }
    llll_join(ll, other, true);
    // The caller is other's only holder: its count is not consulted.
    llll_chuck_nocheck(other);
}

void llll_rchain(t_llll* other, t_llll* ll) {
    if (!other || !ll) return;
    if (!other->head) {
        llll_free(other);
        return;
    }
    llll_join(ll, other, false);
    llll_chuck(other);
}

long llll_splatter(t_llllelem* e, long mode) {
    if (!e) return -1;
    t_llll* sub = llll_sublist_of(e);
    if (!sub) return -1;
    llll_release_thing_by_mode(sub, mode);
    t_llll* l = e->parent;
    if (!sub->head) {
        llll_destroyelem(e);
    } else {
        llll_splice_in_place(l, e, sub);
        l->size += sub->size - 1;
        // The elements now live in l: free the holder without its sublist.
        e->flags |= FLAG_NOT_OWNER;
        llllelem_free(e);
        llll_chuck(sub);
    }
    llll_downgrade_depth(l);
    return 0;
}

t_llll* llll_slice(t_llll* ll, long long n) {
    if (!ll) return nullptr;
    long long size = ll->size;
    if (n < 0) n += size;
    if (n >= size) return nullptr;
    long long k = n >= 0 ? n + 1 : 1;
    t_llllelem* first = llll_getindex(ll, k, INDEX_MODE_NO_NEGATIVE);
    if (!first) return nullptr;
    t_llll* out = llll_get();
    if (!out) return nullptr;
    out->head = first;
    out->tail = ll->tail;
    out->size = (uint32_t)(size - k + 1);
    for (t_llllelem* e = first; e; e = e->next) e->parent = out;
    if (k == 1) {
        out->depth = ll->depth;
        ll->head = ll->tail = nullptr;
        ll->size = 0;
        ll->depth = 1;
    } else {
        ll->tail = first->prev;
        ll->tail->next = nullptr;
        first->prev = nullptr;
        ll->size = (uint32_t)(k - 1);
    }
    llll_downgrade_depth(out);
    llll_downgrade_depth(ll);
    return out;
}

void llll_wrap(t_llll** ll, long long n) {
    if (!ll || !*ll) return;
    for (long long i = 0; i < n; i++) {
        t_llll* outer = llll_get();
        if (!outer) return;
        llll_appendllll(outer, *ll, 0, LLLL_SELF_PARENT);
        *ll = outer;
    }
}

// ---------------------------------------------------------------------------
// Removing

void llll_destroyelem(t_llllelem* e) {
    if (!e) return;
    t_llll* l = e->parent;
    llll_unlink(l, e);
    t_llll* sub = llll_sublist_of(e);
    // Only a sublist that may have been the deepest can lower the depth.
    if (sub && sub->depth >= l->depth - 1) llll_downgrade_depth(l);
    if (!(l->flags & FLAG_NOT_OWNER)) llllelem_free(e);
}

void llll_destroyelem_no_depth_check(t_llllelem* e) {
    if (!e) return;
    t_llll* l = e->parent;
    llll_unlink(l, e);
    if (!(l->flags & FLAG_NOT_OWNER)) llllelem_free_nocheck(e);
}

namespace {

// Frees every element whatever the list's flags; the ancestors' depths are
// left to the caller.
void llll_clear_with(t_llll* ll, void (*free_elem)(t_llllelem*)) {
    if (!ll) return;
    for (t_llllelem *e = ll->head, *next; e; e = next) {
        next = e->next;
        free_elem(e);
    }
    ll->head = ll->tail = nullptr;
    ll->size = 0;
    ll->depth = 1;
}

}  // namespace

void llll_clear(t_llll* ll) {
    llll_clear_with(ll, llllelem_free);
}

void llll_clear_nocheck(t_llll* ll) {
    llll_clear_with(ll, llllelem_free_nocheck);
}

void llll_destroy_everything_but_head(t_llll* ll) {
    if (!ll) return;
    while (ll->head && ll->head != ll->tail) llll_destroyelem(ll->tail);
}

// ---------------------------------------------------------------------------
// Swapping

long llll_swapelems(t_llllelem* a, t_llllelem* b) {
    if (!a || !b) return -1;
    if (a == b) return 0;
    t_llllelem *x, *y;
    llll_swap_order(a, b, &x, &y);
    if (llll_elem_holds(y, x)) return -1;
    if (a->next == b)
        llll_swap_adjacent(a, b);
    else if (b->next == a)
        llll_swap_adjacent(b, a);
    else
        llll_swap_apart(a, b);
    return 0;
}

long llll_swaphatoms(t_llllelem* a, t_llllelem* b) {
    if (!a || !b) return -1;
    if (a == b) return 0;
    bool sublists = a->value.type == H_LLLL || b->value.type == H_LLLL;
    if (sublists) {
        t_llllelem *x, *y;
        llll_swap_order(a, b, &x, &y);
        if (llll_elem_holds(y, x)) return -1;
    }
    t_hatom_word w = a->value.h_w;
    uint32_t type = a->value.type;
    a->value.h_w = b->value.h_w;
    a->value.type = b->value.type;
    b->value.h_w = w;
    b->value.type = type;
    if (!sublists) return 0;
    if (t_llll* sa = llll_sublist_of(a)) sa->owner = a;
    if (t_llll* sb = llll_sublist_of(b)) sb->owner = b;
    llll_downgrade_depth(a->parent);
    if (b->parent != a->parent) llll_downgrade_depth(b->parent);
    return 0;
}

// ---------------------------------------------------------------------------
// Access and small helpers

t_llllelem* llll_getindex(t_llll* ll, long long index, long modes) {
    if (!ll || index == 0 || !ll->head) return nullptr;
    long long i = index > 0 ? index - 1 : index;
    // Truncated remainder: the sign of the index is kept, and a negative
    // index with remainder 0 lands on the head.
    if (modes & INDEX_MODE_WRAP) i %= (long long)ll->size;
    if (i >= 0) {
        t_llllelem* e = ll->head;
        for (; e && i > 0; i--) e = e->next;
        return e;
    }
    if (modes & INDEX_MODE_NO_NEGATIVE) return nullptr;
    t_llllelem* e = ll->tail;
    for (; e && i < -1; i++) e = e->prev;
    return e;
}

void llll_rotatelevel(t_llll* ll, long long n) {
    if (!ll || !ll->head || n == 0) return;
    long long size = ll->size;
    // n + 1 reduced first, so that the largest n cannot overflow.
    t_llllelem* head = llll_getindex(ll, n > 0 ? n % size + 1 : n, INDEX_MODE_WRAP);
    if (!head || head == ll->head) return;
    ll->tail->next = ll->head;
    ll->head->prev = ll->tail;
    ll->tail = head->prev;
    ll->tail->next = nullptr;
    head->prev = nullptr;
    ll->head = head;
}

t_llll* llll_root(t_llll* ll) {
    while (ll->owner) ll = ll->owner->parent;
    return ll;
}

long llll_istrue(t_llll* ll) {
    if (!ll->head) return 0;
    if (ll->size == 1) return hatom_istrue(&ll->head->value);
    return 1;
}

t_llll* get_long_ll(long long n) {
    t_llll* ll = llll_get();
    llll_appendlong(ll, n, 0, LLLL_SELF_PARENT);
    return ll;
}

t_llll* get_double_ll(double x) {
    t_llll* ll = llll_get();
    llll_appenddouble(ll, x, 0, LLLL_SELF_PARENT);
    return ll;
}

t_llll* llll_develop_ranges(t_llll* ll) {
    if (!ll) return nullptr;
    t_llll* out = llll_get();
    if (!out) return nullptr;
    for (t_llllelem* e = ll->head; e && llll_expansion_has_room(out->size); e = e->next) {
        long type = e->value.type;
        if (type == H_LONG || type == H_DOUBLE) {
            llll_appendlong(out, hatom_getlong(&e->value), 0, LLLL_SELF_PARENT);
            continue;
        }
        t_llll* sub = llll_sublist_of(e);
        if (!sub) continue;
        if (sub->size == 1) {
            llll_appendlong(out, hatom_getlong(&sub->head->value), 0, LLLL_SELF_PARENT);
        } else if (sub->size == 2) {
            long long p = hatom_getlong(&sub->head->value);
            long long q = hatom_getlong(&sub->tail->value);
            long long step = p <= q ? 1 : -1;
            // The bound is tested before stepping, so q = LLONG_MAX (or
            // LLONG_MIN) ends the range instead of overflowing; a pool that
            // cannot grow ends it too, and so does the expansion limit.
            for (long long v = p; llll_expansion_has_room(out->size); v += step) {
                if (!llll_appendlong(out, v, 0, LLLL_SELF_PARENT) || v == q) break;
            }
        }
    }
    return out;
}
