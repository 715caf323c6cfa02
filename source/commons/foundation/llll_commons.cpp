// Nested lists: reference counts, freeing whole trees without recursion,
// freeing single elements, releasing the lists' things, the consistency
// check and the growable pointer stack beneath every walk.
#include "llll_commons.h"

#include "llll_append.h"
#include "llll_commonsyms.h"

#include <cstdint>

// ===========================================================================
// Lifetime and traversal stack
// ===========================================================================

namespace {

const long long stack_step = 64;

inline bool flags_not_owner(uint32_t flags) { return (flags & 3) != 0; }

inline bool elem_owns_sublist(const t_llllelem* e) {
    return e->value.type == H_LLLL && !flags_not_owner(e->flags);
}

// "One before the first entry", kept as an address so that no pointer is
// formed outside the array.
inline void** stack_before_start(void** items) {
    return (void**)((uintptr_t)items - sizeof(void*));
}

inline void* stack_peek(const t_llll_stack* st) {
    return st && st->count > 0 ? *st->top : nullptr;
}

}  // namespace

t_llll_stack* llll_stack_new(void) {
    t_llll_stack* st = (t_llll_stack*)sysmem_newptr(sizeof(t_llll_stack));
    if (!st) return nullptr;
    st->items = (void**)sysmem_newptr((long)(stack_step * sizeof(void*)));
    if (!st->items) {
        sysmem_freeptr(st);
        return nullptr;
    }
    st->capacity = stack_step;
    st->count = 0;
    st->top = stack_before_start(st->items);
    return st;
}

void llll_stack_destroy(t_llll_stack* st) {
    if (!st) return;
    sysmem_freeptr(st->items);
    sysmem_freeptr(st);
}

// A failed growth keeps the old array and pushes nothing.
long llll_stack_push(t_llll_stack* st, void* p) {
    if (!st) return -1;
    if (st->count + 1 > st->capacity) {
        long long capacity = st->capacity + stack_step;
        void** items = (void**)sysmem_resizeptr(st->items, (long)(capacity * sizeof(void*)));
        if (!items) return -1;
        st->items = items;
        st->capacity = capacity;
    }
    st->count++;
    st->items[st->count - 1] = p;
    st->top = st->items + (st->count - 1);
    return 0;
}

void* llll_stack_pop(t_llll_stack* st) {
    if (!st || st->count == 0) return nullptr;
    void* p = *st->top;
    st->count--;
    if (st->count != 0 && st->capacity - stack_step >= st->count) {
        long long capacity = st->capacity - stack_step;
        void** items = (void**)sysmem_resizeptr(st->items, (long)(capacity * sizeof(void*)));
        // Shrinking is only an economy: on failure the larger array stays.
        if (items) {
            st->items = items;
            st->capacity = capacity;
        }
    }
    st->top = st->count ? st->items + (st->count - 1) : stack_before_start(st->items);
    return p;
}

t_llll* llll_retain(t_llll* ll) {
    if (ll) lumo_atomic_add(&ll->refcount, 1);
    return ll;
}

t_llll* llll_retain_nocheck(t_llll* ll) { return llll_retain(ll); }

t_llll* llll_retain_unsafe(t_llll* ll) {
    if (ll) ll->refcount++;
    return ll;
}

void llll_free(t_llll* ll) {
    if (ll && lumo_atomic_decrement_release(&ll->refcount) == 0) llll_destroy(ll);
}

void llll_release(t_llll* ll) { llll_free(ll); }
void llll_free_nocheck(t_llll* ll) { llll_free(ll); }

void llll_release_unsafe(t_llll* ll) {
    if (!ll) return;
    if (ll->refcount-- == 1) llll_destroy(ll);
}

void llll_free_freethings(t_llll* ll, long mode) {
    if (ll && lumo_atomic_decrement_release(&ll->refcount) == 0) llll_destroy_freethings(ll, mode);
}

void llll_free_nocheck_freethings(t_llll* ll, long mode) { llll_free_freethings(ll, mode); }

void llll_freething(void* thing, long mode) {
    if (!thing) return;
    switch (mode) {
        case FREETHING_SYSMEM: sysmem_freeptr(thing); break;
        case FREETHING_OBJECT: object_free(thing); break;
        case FREETHING_LLLL: llll_free((t_llll*)thing); break;
        case FREETHING_LLLLELEM: llllelem_free((t_llllelem*)thing); break;
        default: break;
    }
}

namespace {

// The destroy walk, depth first with a stack of the elements whose sublists
// are being emptied. Should the stack fail to grow, the way back up from a
// sublist is its owner, which is the same element in a sound tree.
void llll_destroy_walk(t_llll* root, bool release_things, long mode) {
    if (flags_not_owner(root->flags)) {
        llll_dispose(root);
        return;
    }
    t_llll_stack* st = llll_stack_new();
    bool lost = st == nullptr;
    t_llll* L = root;
    t_llllelem* E = root->head;
    for (;;) {
        while (E) {
            if (!elem_owns_sublist(E)) {
                t_llllelem* next = E->next;
                llllelem_dispose(E);
                E = next;
                continue;
            }
            if (llll_stack_push(st, E) != 0) lost = true;
            L = E->value.h_w.w_llll;
            E = L->head;
        }
        t_llllelem* holder = L->owner;
        bool at_root = L == root;
        if (release_things && L->thing) {
            llll_freething(L->thing, mode);
            L->thing = nullptr;
        }
        llll_dispose(L);
        if (!lost) {
            if (st->count == 0) break;
            holder = (t_llllelem*)llll_stack_pop(st);
        } else {
            if (at_root) break;
            if (stack_peek(st) == holder) llll_stack_pop(st);
        }
        L = holder->parent;
        E = holder->next;
        llllelem_dispose(holder);
    }
    llll_stack_destroy(st);
}

}  // namespace

void llll_destroy(t_llll* ll) {
    if (ll) llll_destroy_walk(ll, false, FREETHING_NONE);
}

void llll_destroy_freethings(t_llll* ll, long mode) {
    if (ll) llll_destroy_walk(ll, true, mode);
}

void llll_fix_owner_for_check(t_llll*) {}

void llllelem_free(t_llllelem* e) {
    if (!e) return;
    if (elem_owns_sublist(e)) {
        llll_fix_owner_for_check(e->value.h_w.w_llll);
        llll_free(e->value.h_w.w_llll);
    }
    llllelem_dispose(e);
}

void llllelem_free_nocheck(t_llllelem* e) { llllelem_free(e); }

void llllelem_free_freethings(t_llllelem* e, long mode) {
    if (!e) return;
    if (elem_owns_sublist(e)) {
        llll_fix_owner_for_check(e->value.h_w.w_llll);
        llll_free_freethings(e->value.h_w.w_llll, mode);
    }
    llllelem_dispose(e);
}

void llllelem_free_nocheck_freethings(t_llllelem* e, long mode) { llllelem_free_freethings(e, mode); }

void llllelem_chuck(t_llllelem* e) {
    if (e) llllelem_dispose(e);
}

void llll_chuck(t_llll* ll) {
    if (ll) llll_dispose(ll);
}

void llll_chuck_nocheck(t_llll* ll) { llll_chuck(ll); }

// Every list of the tree, whatever the element flags; a sublist's thing goes
// before that of the list holding it, the root's last.
void llll_freethings(t_llll* ll, long mode) {
    if (!ll) return;
    t_llll_stack* lists = llll_stack_new();
    t_llll_stack* resume = llll_stack_new();
    t_llll* L = ll;
    t_llllelem* E = ll->head;
    for (;;) {
        while (E) {
            if (E->value.type == H_LLLL && E->value.h_w.w_llll) {
                if (llll_stack_push(lists, L) == 0) {
                    if (llll_stack_push(resume, E->next) == 0) {
                        L = E->value.h_w.w_llll;
                        E = L->head;
                        continue;
                    }
                    llll_stack_pop(lists);
                }
                // Out of memory: this sublist's things are left as they are.
            }
            E = E->next;
        }
        if (L->thing) {
            llll_freething(L->thing, mode);
            L->thing = nullptr;
        }
        if (!lists || lists->count == 0) break;
        L = (t_llll*)llll_stack_pop(lists);
        E = (t_llllelem*)llll_stack_pop(resume);
    }
    llll_stack_destroy(lists);
    llll_stack_destroy(resume);
}

namespace {

struct check_state {
    t_llll_stack* st;
    long* counts;
    long* depths;
};

long llll_check_error(check_state* cs) {
    lumo_breakpoint(0);
    llll_stack_destroy(cs->st);
    sysmem_freeptr(cs->counts);
    sysmem_freeptr(cs->depths);
    return -1;
}

bool check_links(const t_llll* L, const t_llllelem* E) {
    if (E->parent != L) return false;
    if (E->prev ? E->prev->next != E : L->head != E) return false;
    if (E->next ? E->next->prev != E : L->tail != E) return false;
    return true;
}

}  // namespace

// The arrays are sized by the root's stored depth, the very value under
// test, so their allocation may fail: that reports an inconsistency.
long llll_check(t_llll* ll) {
    if (!ll) return 0;
    check_state cs = {nullptr, nullptr, nullptr};
    if (ll->refcount == 0 || ll->depth <= 0) return llll_check_error(&cs);
    long levels = ll->depth;
    cs.counts = (long*)sysmem_newptr(levels * (long)sizeof(long));
    cs.depths = (long*)sysmem_newptr(levels * (long)sizeof(long));
    cs.st = llll_stack_new();
    if (!cs.counts || !cs.depths || !cs.st) return llll_check_error(&cs);

    long level = 0;
    cs.counts[0] = 0;
    cs.depths[0] = 1;
    t_llll* L = ll;
    t_llllelem* E = ll->head;
    for (;;) {
        while (E) {
            if (!check_links(L, E)) return llll_check_error(&cs);
            cs.counts[level]++;
            switch (E->value.type) {
                case H_LONG:
                case H_RAT:
                case H_DOUBLE:
                case H_OBJ:
                case H_PITCH:
                case H_FUNC: E = E->next; continue;
                case H_SYM:
                    if (!E->value.h_w.w_sym) return llll_check_error(&cs);
                    E = E->next;
                    continue;
                case H_LLLL: break;
                default: return llll_check_error(&cs);
            }
            t_llll* sub = E->value.h_w.w_llll;
            if (!sub || llll_check_phonenumber(sub) != 0 || sub->owner != E || level + 1 >= levels)
                return llll_check_error(&cs);
            if (llll_stack_push(cs.st, E) != 0) return llll_check_error(&cs);
            level++;
            cs.counts[level] = 0;
            cs.depths[level] = 1;
            for (long j = level - 1; j >= 0 && cs.depths[j] <= cs.depths[j + 1]; j--) cs.depths[j] = cs.depths[j + 1] + 1;
            L = sub;
            E = sub->head;
        }
        if (cs.depths[level] != L->depth || cs.counts[level] != (long)L->size) return llll_check_error(&cs);
        if (level == 0) break;
        t_llllelem* holder = (t_llllelem*)llll_stack_pop(cs.st);
        level--;
        L = holder->parent;
        E = holder->next;
    }
    llll_stack_destroy(cs.st);
    sysmem_freeptr(cs.counts);
    sysmem_freeptr(cs.depths);
    return 0;
}

// ===========================================================================
// Structural operations and depth walks
// ===========================================================================

namespace {

t_llll* llll_sublist_of(const t_llllelem* e) {
    return e->value.type == H_LLLL ? e->value.h_w.w_llll : nullptr;
}

// Releases a list's thing by a freeing mode; only the releasing modes clear
// the word.
void llll_release_thing_by_mode(t_llll* ll, long mode) {
    if (mode < FREETHING_SYSMEM || mode > FREETHING_LLLLELEM) return;
    llll_freething(ll->thing, mode);
    ll->thing = nullptr;
}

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

// Links e after prev, or makes it the head of l when prev is null; the
// mirror links e before next, or makes it the tail.
void llll_link_after_or_head(t_llll* l, t_llllelem* prev, t_llllelem* e) {
    if (prev)
        prev->next = e;
    else
        l->head = e;
}

void llll_link_before_or_tail(t_llll* l, t_llllelem* next, t_llllelem* e) {
    if (next)
        next->prev = e;
    else
        l->tail = e;
}

// Puts the elements of the non-empty list src in the place of e in l; the
// size and depths are the caller's.
void llll_splice_in_place(t_llll* l, t_llllelem* e, t_llll* src) {
    for (t_llllelem* x = src->head; x; x = x->next) x->parent = l;
    src->head->prev = e->prev;
    src->tail->next = e->next;
    llll_link_after_or_head(l, e->prev, src->head);
    llll_link_before_or_tail(l, e->next, src->tail);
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

void llll_clear(t_llll* ll) {
    if (!ll) return;
    for (t_llllelem* e = ll->head, *next; e; e = next) {
        next = e->next;
        llllelem_free(e);
    }
    ll->head = ll->tail = nullptr;
    ll->size = 0;
    ll->depth = 1;
}

void llll_clear_nocheck(t_llll* ll) {
    if (!ll) return;
    for (t_llllelem* e = ll->head, *next; e; e = next) {
        next = e->next;
        llllelem_free_nocheck(e);
    }
    ll->head = ll->tail = nullptr;
    ll->size = 0;
    ll->depth = 1;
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
    for (t_llllelem* e = ll->head; e; e = e->next) {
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
            // cannot grow ends it too.
            for (long long v = p;; v += step) {
                if (!llll_appendlong(out, v, 0, LLLL_SELF_PARENT) || v == q) break;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Depth ranges

namespace {

struct llll_range {
    long min;
    long max;
};

// The zero defaults; false when the range selects nothing in ll.
bool llll_range_normalize(const t_llll* ll, long mindepth, long maxdepth, llll_range* r) {
    r->min = mindepth == 0 ? 1 : mindepth;
    r->max = maxdepth == 0 ? -1 : maxdepth;
    return !(ll->depth < r->min || r->max < -(long)ll->depth);
}

// The level of the elements of l (at level `level`) is selected.
bool llll_range_selects(const llll_range& r, long level, const t_llll* l) {
    return (r.min > 0 && level >= r.min) || (long)l->depth + r.min <= 0;
}

// A sublist met at `level` is entered.
bool llll_range_enters(const llll_range& r, long level, const t_llll* sub) {
    return (r.max > 0 && level < r.max) || (r.max < 0 && (long)sub->depth + r.max >= 0);
}

void llll_reverse_level_ends(t_llll* l) {
    t_llllelem* h = l->head;
    l->head = l->tail;
    l->tail = h;
}

// The walk shared by reversal, rotation and census. `on_list` runs on
// entering each list and returns the element to start with (a reversal
// starts from the old head, a rotation from the new one); `on_elem` runs on
// each element after its successor has been read.
template <class OnList, class OnElem>
void llll_range_walk(t_llll* ll, const llll_range& r, bool enter_empty, OnList on_list, OnElem on_elem) {
    t_llll_stack* st = llll_stack_new();
    if (!st) return;
    long level = 1;
    bool selected = llll_range_selects(r, 1, ll);
    t_llllelem* e = on_list(ll, selected);
    while (true) {
        while (e) {
            t_llllelem* next = e->next;  // read before on_elem can relink e
            on_elem(e, selected);
            t_llll* sub = llll_sublist_of(e);
            if (sub && (enter_empty || sub->head) && llll_range_enters(r, level, sub) &&
                llll_stack_push(st, next) == 0) {
                level++;
                selected = llll_range_selects(r, level, sub);
                e = on_list(sub, selected);
                continue;
            }
            e = next;
        }
        if (level == 1) break;
        e = (t_llllelem*)llll_stack_pop(st);
        level--;
        if (e) selected = llll_range_selects(r, level, e->parent);
    }
    llll_stack_destroy(st);
}

long long llll_flat_expected_depth(long long d, long long a, long long b) {
    if ((a > 0 && b > 0) || (a <= 0 && b <= 0)) return d - b + a - 1;
    if (a > 0) return a - b - 1;
    return 2 * d - b + a - 1;
}

}  // namespace

void llll_rev(t_llll* ll, long mindepth, long maxdepth) {
    llll_range r;
    if (!ll || !llll_range_normalize(ll, mindepth, maxdepth, &r)) return;
    llll_range_walk(
        ll, r, false,
        [](t_llll* l, bool selected) {
            t_llllelem* first = l->head;
            if (selected) llll_reverse_level_ends(l);
            return first;
        },
        [](t_llllelem* e, bool selected) {
            if (!selected) return;
            t_llllelem* p = e->prev;
            e->prev = e->next;
            e->next = p;
        });
}

void llll_rot(t_llll* ll, long mindepth, long maxdepth, long long n) {
    llll_range r;
    if (!ll || !ll->head || n == 0 || !llll_range_normalize(ll, mindepth, maxdepth, &r)) return;
    if (r.max == 1 || r.max == -(long)ll->depth) {
        // Nothing below the root can be entered.
        if (llll_range_selects(r, 1, ll)) llll_rotatelevel(ll, n);
        return;
    }
    llll_range_walk(
        ll, r, true,
        [n](t_llll* l, bool selected) {
            if (selected) llll_rotatelevel(l, n);
            return l->head;
        },
        [](t_llllelem*, bool) {});
}

long llll_contains(t_llll* ll, long mindepth, long maxdepth) {
    llll_range r;
    if (!ll || !llll_range_normalize(ll, mindepth, maxdepth, &r)) return 0;
    long mask = 0;
    llll_range_walk(
        ll, r, true, [](t_llll* l, bool) { return l->head; },
        [&mask](t_llllelem* e, bool selected) {
            if (selected) mask |= (long)e->value.type;
        });
    return mask;
}

t_llll* contains_long_to_syms(long mask) {
    const t_llllobj_common_symbols_table* cs = _llllobj_common_symbols;
    const struct {
        long type;
        t_symbol* sym;
    } letters[] = {{H_NULL, cs->sym_n},   {H_LONG, cs->sym_i}, {H_RAT, cs->sym_r},
                   {H_DOUBLE, cs->sym_f}, {H_PITCH, cs->sym_p}, {H_SYM, cs->sym_s},
                   {H_LLLL, cs->sym_l},   {H_OBJ, cs->sym_o},  {H_FUNC, cs->sym_F}};
    t_llll* out = llll_get();
    for (const auto& l : letters)
        if (mask & l.type) llll_appendsym(out, l.sym, 0, LLLL_SELF_PARENT);
    return out;
}

// ---------------------------------------------------------------------------
// Flattening

namespace {

struct llll_flat_walk {
    long long a, b;
    long spike;
    long mode;
    t_llll_stack* descent;      // where to go on after an entered sublist
    t_llll_stack* dissolution;  // where the contents of dissolved sublists end
    t_llllelem* stop;
    t_llll* list;
    long long level;     // i: the level of the elements being visited
    long long original;  // k: the level they had before any dissolution
    int separator;       // g: 1 after dissolved contents, -1 where a null may go
};

bool llll_flat_is_candidate(const llll_flat_walk& w, long long h) {
    long long a = w.a, b = w.b, i = w.level;
    return h + i > a && !(b > 0 && i > b) && h + b >= 0 && !(a > 0 && b < 0 && a - i > h + b) &&
           !(a < 0 && b > 0 && h + a > b - i);
}

// Enters the sublist of e and gives its depth the value it will have.
t_llllelem* llll_flat_enter(llll_flat_walk& w, t_llll* sub, t_llllelem* next) {
    if (llll_stack_push(w.descent, next) != 0) return next;
    long long h = sub->depth, i = w.level;
    long long a1 = w.a > 0 ? (w.a - i < 1 ? 1 : w.a - i) : w.a;
    long long b1 = w.b > 0 ? (w.b - i >= h ? -1 : w.b - i) : w.b;
    sub->depth = (int32_t)llll_flat_expected_depth(h, a1, b1);
    w.list = sub;
    w.level++;
    w.original++;
    return sub->head;
}

// Dissolves the sublist of e into the current list; returns the next
// element to visit.
t_llllelem* llll_flat_dissolve(llll_flat_walk& w, t_llllelem* e, t_llll* sub, t_llllelem* next) {
    t_llll* l = w.list;
    if (w.spike && w.separator == -1) {
        t_llllelem* sep = llllelem_get();
        if (sep) {
            sep->value.type = H_NULL;
            llll_insert_before(sep, e, LLLL_SELF_PARENT);
        }
    }
    llll_release_thing_by_mode(sub, w.mode);
    if (!sub->head) {
        if (!w.spike) {
            llll_destroyelem_no_depth_check(e);
            w.separator = 0;
        } else {
            sub->thing = nullptr;
            w.separator = -1;
        }
        return next;
    }
    long long depth = sub->depth;
    if (depth > 1 && (w.original < w.b || (w.b < 0 && depth + w.b >= 0)) &&
        llll_stack_push(w.dissolution, next) == 0) {
        // Its contents may hold more to dissolve: walk them where they land.
        w.stop = next;
        next = sub->head;
        w.original++;
    }
    llll_splice_in_place(l, e, sub);
    l->size += sub->size - 1;
    e->flags |= FLAG_NOT_OWNER;
    llllelem_free(e);
    llll_chuck_nocheck(sub);
    w.separator = 1;
    return next;
}

// Past the end of dissolved contents: drop the stops that end here.
void llll_flat_close_dissolutions(llll_flat_walk& w) {
    void* popped = llll_stack_pop(w.dissolution);
    w.original--;
    while (w.original > w.level && w.dissolution->count > 1 && *w.dissolution->top == popped) {
        llll_stack_pop(w.dissolution);
        w.original--;
    }
    w.separator = -1;
    w.stop = (t_llllelem*)*w.dissolution->top;
}

}  // namespace

void llll_flat(t_llll* ll, long mindepth, long maxdepth, long spike, long mode) {
    if (!ll || ll->depth <= 1) return;
    long long a = mindepth == 0 ? 1 : mindepth;
    long long b = maxdepth == 0 ? -1 : maxdepth;
    long long d = ll->depth;
    bool opposite = (a > 0) != (b > 0);
    if (!(b >= -d && a < d && (opposite || a <= b) && !(a > 0 && b < 0 && a > d + b) &&
          !(a < 0 && b > 0 && d + a > b)))
        return;
    if (b >= d) b = d - 1;
    if (a <= -d) a = 1 - d;
    ll->depth = (int32_t)llll_flat_expected_depth(d, a, b);

    llll_flat_walk w = {a, b, spike, mode, llll_stack_new(), llll_stack_new(), nullptr, ll, 1, 1, 0};
    if (!w.descent || !w.dissolution || llll_stack_push(w.dissolution, nullptr) != 0) {
        llll_stack_destroy(w.descent);
        llll_stack_destroy(w.dissolution);
        llll_downgrade_depth(ll);
        return;
    }
    t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            t_llllelem* next = e->next;
            t_llll* sub = llll_sublist_of(e);
            if (!sub || !llll_flat_is_candidate(w, sub->depth)) {
                w.separator = 0;
            } else if ((a > 0 && w.level >= a) || sub->depth + a <= 0) {
                next = llll_flat_dissolve(w, e, sub, next);
            } else {
                next = llll_flat_enter(w, sub, next);
            }
            if (next == w.stop && w.original > w.level) llll_flat_close_dissolutions(w);
            e = next;
        }
        if (w.level == 1) break;
        e = (t_llllelem*)llll_stack_pop(w.descent);
        w.level--;
        w.original--;
        if (e) w.list = e->parent;
    }
    llll_downgrade_depth(w.list);
    llll_stack_destroy(w.descent);
    llll_stack_destroy(w.dissolution);
}

void llll_flatten(t_llll* ll, long maxdepth, long spike) {
    llll_flat(ll, 0, maxdepth, spike, FREETHING_NONE);
}

// ---------------------------------------------------------------------------
// Depth walks

namespace {

// The running address: one 1-based index per level of the current path.
void llll_address_step(t_llll* address) {
    address->tail->value.h_w.w_long++;
}

void llll_address_enter(t_llll* address) {
    llll_appendlong(address, 1, 0, LLLL_SELF_PARENT);
}

void llll_address_leave(t_llll* address) {
    llll_destroyelem(address->tail);
    if (address->tail) llll_address_step(address);
}

}  // namespace

void llll_funall(t_llll* ll, llll_funall_fn fn, void* data, long mindepth, long maxdepth, long mode) {
    if (!ll) return;
    long a = mindepth, b = maxdepth;
    if (a == 0) {
        a = 1;
        if (mode != FUNALL_LEAVES && mode != FUNALL_SUBLIST_LEAVES) mode = FUNALL_ALL;
    }
    if ((long)ll->depth < a || b < -(long)ll->depth) return;
    llll_range r = {a, b};
    bool selected = llll_range_selects(r, 1, ll);
    bool lists_first = mode == FUNALL_ALL || mode == FUNALL_SUBLISTS;

    t_llll* address = llll_get();
    if (!address) return;
    if (lists_first || b == 0) {
        long stop = 0;
        if (selected) {
            t_hatom root;
            hatom_setllll(&root, ll);
            stop = fn(data, &root, address);
        }
        if (b == 0 || stop) {
            llll_free(address);
            return;
        }
    }
    t_llll_stack* st = llll_stack_new();
    if (!st) {
        llll_free(address);
        return;
    }
    llll_address_enter(address);
    long level = 1;
    t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            t_llll* sub = llll_sublist_of(e);
            bool enters = sub && ((b > 0 && level < b) || (b < 0 && (long)sub->depth + b >= 0));
            if (enters) {
                long skip = 0;
                if (lists_first && selected) {
                    skip = fn(data, &e->value, address);
                    sub = llll_sublist_of(e);  // the callback may have changed the value
                }
                if (!skip && sub && llll_stack_push(st, e->next) == 0) {
                    level++;
                    llll_address_enter(address);
                    selected = llll_range_selects(r, level, sub);
                    e = sub->head;
                    continue;
                }
            } else if (selected) {
                bool call = sub ? mode != FUNALL_ATOMS : (mode == FUNALL_ATOMS || mode == FUNALL_ALL ||
                                                         mode == FUNALL_LEAVES);
                if (call) fn(data, &e->value, address);
            }
            e = e->next;
            llll_address_step(address);
        }
        if (level == 1) break;
        e = (t_llllelem*)llll_stack_pop(st);
        llll_address_leave(address);
        level--;
        selected = e && llll_range_selects(r, level, e->parent);
    }
    llll_stack_destroy(st);
    llll_free(address);
}

namespace {

struct llll_funall_ext_walk {
    llll_funall_decide_fn decide;
    llll_funall_replace_fn replace;
    void* data;
    t_llll* address;
    t_llll* current;
};

// A callback sees a deep copy of the value in a list of its own.
template <class F>
auto llll_funall_ext_call(const llll_funall_ext_walk& w, const t_hatom* value, F fn) {
    t_llll* tmp = llll_get();
    llll_appendhatom_clone(tmp, value, 0, LLLL_SELF_PARENT);
    auto result = fn(w.data, tmp, w.address, w.current);
    llll_free(tmp);
    return result;
}

// Replaces e by the elements of the list the callback gives, if any.
void llll_funall_ext_replace(llll_funall_ext_walk& w, t_llllelem* e) {
    t_llll* g = llll_funall_ext_call(w, &e->value, w.replace);
    if (!g) return;
    t_llll* l = e->parent;
    if (!g->head) {
        llll_destroyelem(e);
        w.current->tail->value.h_w.w_long--;
        llll_free(g);
        return;
    }
    t_llllelem* prev = e->prev;
    t_llllelem* next = e->next;
    llll_destroyelem(e);
    for (t_llllelem* x = g->head; x; x = x->next) x->parent = l;
    g->head->prev = prev;
    g->tail->next = next;
    llll_link_after_or_head(l, prev, g->head);
    llll_link_before_or_tail(l, next, g->tail);
    l->size += g->size;
    w.current->tail->value.h_w.w_long += (long long)g->size - 1;
    for (t_llllelem* x = g->head; x != next; x = x->next)
        if (t_llll* sub = llll_sublist_of(x)) llll_upgrade_depth(sub);
    g->head = g->tail = nullptr;
    llll_chuck(g);
}

}  // namespace

void llll_funall_extended(t_llll* ll, llll_funall_decide_fn decide, llll_funall_replace_fn replace, void* data,
                          long mindepth, long maxdepth) {
    if (!ll) return;
    long a = mindepth == 0 ? 1 : mindepth;
    long b = maxdepth;
    if ((long)ll->depth < a || b < -(long)ll->depth) return;
    llll_range r = {a, b};
    llll_funall_ext_walk w = {decide, replace, data, llll_get(), llll_get()};
    t_llll_stack* st = llll_stack_new();
    if (!w.address || !w.current || !st) {
        llll_free(w.address);
        llll_free(w.current);
        llll_stack_destroy(st);
        return;
    }
    llll_address_enter(w.address);
    llll_address_enter(w.current);
    long level = 1;
    bool selected = llll_range_selects(r, 1, ll);
    t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            t_llllelem* next = e->next;
            t_llll* sub = llll_sublist_of(e);
            bool enter = false;
            if (sub && !selected) {
                enter = true;
            } else if (sub && ((b > 0 && level < b) || (b < 0 && (long)sub->depth + b >= 0))) {
                enter = !decide || llll_funall_ext_call(w, &e->value, decide) == 0;
            }
            if (enter && llll_stack_push(st, next) == 0) {
                level++;
                llll_address_enter(w.address);
                llll_address_enter(w.current);
                selected = llll_range_selects(r, level, sub);
                e = sub->head;
                continue;
            }
            if (!enter && replace) {
                t_llll* l = e->parent;
                llll_funall_ext_replace(w, e);
                selected = llll_range_selects(r, level, l);
            }
            llll_address_step(w.address);
            llll_address_step(w.current);
            e = next;
        }
        if (level == 1) break;
        e = (t_llllelem*)llll_stack_pop(st);
        llll_address_leave(w.address);
        llll_address_leave(w.current);
        level--;
        selected = e && llll_range_selects(r, level, e->parent);
    }
    llll_stack_destroy(st);
    llll_free(w.address);
    llll_free(w.current);
}

t_llll* llll_reduce(t_llll* ll, llll_reduce_fn fn, void* data) {
    if (!ll->head) return nullptr;
    t_llll* acc = llll_get();
    llll_appendhatom_clone(acc, &ll->head->value, 0, LLLL_SELF_PARENT);
    long long k = 2;
    for (t_llllelem* e = ll->head->next; e; e = e->next, k++) {
        t_llll* next = fn(data, acc, &e->value, k);
        llll_free(acc);
        acc = next;
    }
    return acc;
}

// ===========================================================================
// Text writers
// ===========================================================================

// The writers classify symbols with the atom scanners' classifier.
#include "chkparser/chkparser.h"
#include "llll_commonsyms.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const long long TEXTBUF_FIRST_SIZE = 524288;
const long long TEXTBUF_STEP = 262144;
const long long ATOMBUF_STEP = 262144;
// Beyond this "%.*f" only writes zeros that no double holds.
const long long TEXTBUF_MAX_DECIMALS = 340;

struct textwriter {
    char** buf;
    long long capacity;
    long long pos;
    long long maxdecimals;
    long flags;
    long quote;
    long escape;
    text_buf_fn fn;
    t_chkParser* classifier;
};

// Room for need characters and the terminating zero, and never less than the
// usual headroom; grows in steps, false when the host cannot enlarge.
bool textwriter_reserve(textwriter* w, long long need)
{
    long long target = need + 1 > TEXTBUF_STEP ? need + 1 : TEXTBUF_STEP;
    if (w->capacity - w->pos >= target)
        return true;
    long long steps = (target - (w->capacity - w->pos) + TEXTBUF_STEP - 1) / TEXTBUF_STEP;
    long long size = w->capacity + steps * TEXTBUF_STEP;
    if (size > LONG_MAX)
        return false;
    char* bigger = (char*)sysmem_resizeptr(*w->buf, (long)size);
    if (!bigger)
        return false;
    *w->buf = bigger;
    w->capacity = sysmem_ptrsize(bigger);
    return w->capacity - w->pos >= need + 1;
}

bool textwriter_puts(textwriter* w, const char* text, long long len)
{
    if (!textwriter_reserve(w, len))
        return false;
    std::memcpy(*w->buf + w->pos, text, (size_t)len);
    w->pos += len;
    return true;
}

// A printer's text, at most 255 characters, then the separator.
bool textwriter_printed(textwriter* w, char* text, const char* separator)
{
    size_t len = strnlen(text, 255);
    bool ok = textwriter_puts(w, text, (long long)len) && textwriter_puts(w, separator, (long long)std::strlen(separator));
    sysmem_freeptr(text);
    return ok;
}

// printf into the buffer, measured first so that it always fits.
bool textwriter_printf(textwriter* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool textwriter_printf(textwriter* w, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int len = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    bool ok = len >= 0 && textwriter_reserve(w, len);
    if (ok) {
        vsnprintf(*w->buf + w->pos, (size_t)len + 1, format, again);
        w->pos += len;
    }
    va_end(again);
    return ok;
}

bool textwriter_double(textwriter* w, double d)
{
    long long decimals = w->maxdecimals < 0 ? 0 : w->maxdecimals;
    if (decimals > TEXTBUF_MAX_DECIMALS)
        decimals = TEXTBUF_MAX_DECIMALS;
    long long start = w->pos;
    if (!textwriter_printf(w, "%.*f", (int)decimals, d))
        return false;
    char* text = *w->buf + start;
    if (std::memchr(text, '.', (size_t)(w->pos - start))) {
        while (w->pos > start && (*w->buf)[w->pos - 1] == '0')
            w->pos--;
    }
    return textwriter_puts(w, " ", 1);
}

// One value followed by one blank; a sublist writes nothing for itself.
bool textwriter_value(textwriter* w, const t_hatom* h)
{
    switch (h->type) {
    case H_NULL:
        return textwriter_puts(w, "null ", 5);
    case H_LONG:
        return textwriter_printf(w, "%lld ", (long long)hatom_getlong(h));
    case H_RAT: {
        const t_rat<long long>& r = h->h_w.w_rat;
        return textwriter_printf(w, "%lld/%lld ", r.r_num, r.r_den);
    }
    case H_DOUBLE:
        return textwriter_double(w, hatom_getdouble(h));
    case H_SYM: {
        t_symbol* s = hatom_getsym(h);
        // Escaping at most doubles the text; delimiters and blank on top.
        if (!textwriter_reserve(w, 2 * (long long)std::strlen(s->s_name) + 8))
            return false;
        w->pos += prepare_string_for_text_buf(s, *w->buf + w->pos, w->quote, w->escape, w->classifier);
        return true;
    }
    case H_PITCH: {
        char text[256];
        const t_pitch& p = h->h_w.w_pitch;
        long len = p.toTextBuf(text, sizeof(text), true, (w->flags & LLLL_TEXT_PLAIN_NEGATIVE_PITCH) != 0, false);
        if (len < 0)
            len = 0;
        return textwriter_puts(w, text, len) && textwriter_puts(w, " ", 1);
    }
    case H_LLLL:
        return true;
    case H_OBJ:
        return textwriter_printf(w, "[object:%p] ", hatom_getobj(h));
    case H_FUNC:
        return textwriter_printf(w, "[function:%p] ", (void*)hatom_getfunc(h));
    default:
        return textwriter_puts(w, "###UNKNOWN### ", 14);
    }
}

bool textwriter_element(textwriter* w, t_hatom* h)
{
    if (w->fn) {
        char* text = w->fn(h, w->maxdecimals);
        if (text)
            return textwriter_printed(w, text, " ");
    }
    return textwriter_value(w, h);
}

// Writes a run of elements and everything under them, depth first, with a
// stack of the elements to continue with after each sublist.
void textwriter_walk(textwriter* w, t_llllelem* first)
{
    t_llll_stack* stack = llll_stack_new();
    if (!stack)
        return;
    t_llllelem* e = first;
    long open = 0;
    while (true) {
        while (e) {
            if (!textwriter_reserve(w, 0) || !textwriter_element(w, &e->value))
                goto done;
            if (e->value.type == H_LLLL) {
                if (!textwriter_puts(w, "[ ", 2) || llll_stack_push(stack, e->next))
                    goto done;
                open++;
                e = hatom_getllll(&e->value)->head;
            } else {
                e = e->next;
            }
        }
        if (!open)
            break;
        if (!textwriter_puts(w, "] ", 2) || !textwriter_reserve(w, 0))
            break;
        open--;
        e = (t_llllelem*)llll_stack_pop(stack);
    }
done:
    llll_stack_destroy(stack);
}

// Sets up the buffer; false when there is none.
bool textwriter_start(textwriter* w, char** buf, long long offset)
{
    if (offset < 0)
        offset = 0;
    if (!*buf)
        *buf = (char*)sysmem_newptr((long)(offset + TEXTBUF_FIRST_SIZE));
    if (!*buf)
        return false;
    w->buf = buf;
    w->capacity = sysmem_ptrsize(*buf);
    w->pos = offset;
    return textwriter_reserve(w, 0);
}

// The blank after the last item gives way to the terminating zero.
long long textwriter_finish(textwriter* w, long long offset)
{
    if (w->pos > offset && (*w->buf)[w->pos - 1] == ' ')
        w->pos--;
    (*w->buf)[w->pos] = 0;
    return w->pos;
}

} // namespace

long long llll_to_text_buf(t_llll* ll, char** buf, long long offset, long long maxdecimals, long flags,
                           long quote, long escape, text_buf_fn fn)
{
    t_chkParser classifier;
    textwriter w = {buf, 0, 0, maxdecimals, flags, quote, escape, fn, &classifier};
    if (!textwriter_start(&w, buf, offset))
        return 0;
    if (!ll || !ll->head) {
        if (ll && (flags & LLLL_TEXT_NULL_IF_EMPTY))
            textwriter_puts(&w, "null", 4);
        (*buf)[w.pos] = 0;
        return w.pos;
    }
    if (fn) {
        t_hatom whole;
        std::memset(&whole, 0, sizeof(whole));
        whole.type = H_LLLL;
        whole.h_w.w_llll = ll;
        char* text = fn(&whole, maxdecimals);
        if (text && !textwriter_printed(&w, text, " : "))
            return textwriter_finish(&w, w.pos);
    }
    textwriter_walk(&w, ll->head);
    return textwriter_finish(&w, offset);
}

long long hatom_to_text_buf(const t_hatom* h, char** buf, long long offset, long long maxdecimals, text_buf_fn fn)
{
    t_chkParser classifier;
    textwriter w = {buf, 0, 0, maxdecimals, 0, LLLL_QUOTE_NONE, LLLL_ESCAPE_NONE, fn, &classifier};
    if (!textwriter_start(&w, buf, offset))
        return 0;
    // The value is walked as a one-element run without being linked into a
    // list, so that a sublist value keeps its owner.
    t_llllelem view;
    std::memset(&view, 0, sizeof(view));
    view.value = *h;
    textwriter_walk(&w, &view);
    return textwriter_finish(&w, offset);
}

long escape_string(const char* text, char* out, const char* set, char esc)
{
    long n = 0;
    for (const char* c = text; *c && n < 4096; c++) {
        if (std::strchr(set, *c))
            out[n++] = esc;
        out[n++] = *c;
    }
    out[n] = 0;
    return n;
}

long prepare_string_for_text_buf(t_symbol* sym, char* out, long quote, long escape, t_chkParser* classifier)
{
    const char* text = sym->s_name;
    long c = 0;
    if (quote >= LLLL_QUOTE_BACKTICK && quote <= LLLL_QUOTE_AUTO)
        c = classifier->parse(text);
    bool not_plain = (c & 0xFFFF) != H_SYM;
    bool backtick_due = not_plain || (c & CHK_LEADING_BACKTICK) || (c & CHK_HAS_PARENS);
    char open = 0;
    switch (quote) {
    case LLLL_QUOTE_BACKTICK:
        open = backtick_due ? '`' : 0;
        break;
    case LLLL_QUOTE_DOUBLE:
        open = backtick_due || (c & CHK_HAS_SEPARATORS) ? '"' : 0;
        break;
    case LLLL_QUOTE_AUTO:
        open = backtick_due ? '`' : (c & CHK_HAS_SEPARATORS) ? '"' : 0;
        break;
    case LLLL_QUOTE_ALWAYS_DOUBLE:
        open = '"';
        break;
    case LLLL_QUOTE_ALWAYS_SINGLE:
        open = '\'';
        break;
    default:
        break;
    }
    long n = 0;
    if (open)
        out[n++] = open;
    if (escape == LLLL_ESCAPE_AUTO)
        escape = open == '`' ? LLLL_ESCAPE_FOR_BACKTICK : open == '"' ? LLLL_ESCAPE_FOR_DOUBLE_QUOTES : LLLL_ESCAPE_AUTO;
    if ((escape == LLLL_ESCAPE_FOR_BACKTICK || escape == LLLL_ESCAPE_FOR_DOUBLE_QUOTES) && c == 0)
        c = classifier->parse(text);
    if (escape == LLLL_ESCAPE_FOR_BACKTICK && (c & (CHK_HAS_SEPARATORS | CHK_HAS_QUOTE_OR_BACKSLASH)))
        n += escape_string(text, out + n, ",; \n\t\"'", '\\');
    else if (escape == LLLL_ESCAPE_FOR_DOUBLE_QUOTES && (c & CHK_HAS_QUOTE_OR_BACKSLASH))
        n += escape_string(text, out + n, "\"'", '\\');
    else if (escape == LLLL_ESCAPE_ALWAYS)
        n += escape_string(text, out + n, "\"\\ \t\n", '\\');
    else if (escape == LLLL_ESCAPE_DOUBLE_APOSTROPHE)
        n += escape_string(text, out + n, "'", '\'');
    else {
        size_t len = std::strlen(text);
        std::memcpy(out + n, text, len);
        n += (long)len;
    }
    if (open == '"' && quote >= LLLL_QUOTE_DOUBLE && quote <= LLLL_QUOTE_ALWAYS_DOUBLE)
        out[n++] = '"';
    else if (open == '\'')
        out[n++] = '\'';
    out[n++] = ' ';
    out[n] = 0;
    return n;
}

void llll_cpost(t_llll* ll)
{
    char* buf = nullptr;
    llll_to_text_buf(ll, &buf, 0, 6, LLLL_TEXT_NULL_IF_EMPTY, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
    if (!buf)
        return;
    cpost("%s", buf);
    sysmem_freeptr(buf);
}

// --- Max-atom writer ---

namespace {

struct atomwriter {
    t_atom** av;
    long long capacity;
    long long index;
};

// Keeps five atoms of room ahead of the index; false when the host cannot
// enlarge the array.
bool atomwriter_reserve(atomwriter* w)
{
    while (w->index >= w->capacity - 5) {
        long long atoms = w->capacity + ATOMBUF_STEP;
        if (atoms > LONG_MAX / (long long)sizeof(t_atom))
            return false;
        t_atom* bigger = (t_atom*)sysmem_resizeptr(*w->av, (long)(atoms * (long long)sizeof(t_atom)));
        if (!bigger)
            return false;
        *w->av = bigger;
        w->capacity = sysmem_ptrsize(bigger) / (long long)sizeof(t_atom);
    }
    return true;
}

bool atomwriter_sym(atomwriter* w, t_symbol* s)
{
    if (!atomwriter_reserve(w))
        return false;
    atom_setsym(*w->av + w->index++, s);
    return true;
}

bool atomwriter_long(atomwriter* w, t_atom_long n)
{
    if (!atomwriter_reserve(w))
        return false;
    atom_setlong(*w->av + w->index++, n);
    return true;
}

bool atomwriter_symf(atomwriter* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool atomwriter_symf(atomwriter* w, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return atomwriter_sym(w, gensym(text));
}

bool atomwriter_is_reserved(t_symbol* s)
{
    t_object* found = nullptr;
    return reservedselectors && hashtab_lookup((t_hashtab*)reservedselectors, s, &found) == MAX_ERR_NONE;
}

bool atomwriter_value(atomwriter* w, const t_hatom* h, long flags, t_chkParser* classifier)
{
    switch (h->type) {
    case H_NULL:
        return atomwriter_sym(w, _llllobj_common_symbols->sym_null);
    case H_LONG:
        return atomwriter_long(w, (t_atom_long)hatom_getlong(h));
    case H_RAT: {
        const t_rat<long long>& r = h->h_w.w_rat;
        return atomwriter_symf(w, "%lld/%lld", r.r_num, r.r_den);
    }
    case H_DOUBLE: {
        double d = hatom_getdouble(h);
        if (flags & LLLL_DEPARSE_FLOAT64) {
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof(bits));
            return atomwriter_sym(w, _llllobj_common_symbols->sym_lumo_float64_marker) &&
                   atomwriter_long(w, (t_atom_long)(bits & 0xFFFFFFFFu)) &&
                   atomwriter_long(w, (t_atom_long)(bits >> 32));
        }
        if (!atomwriter_reserve(w))
            return false;
        atom_setfloat(*w->av + w->index++, d);
        return true;
    }
    case H_SYM: {
        t_symbol* s = hatom_getsym(h);
        if (w->index == 0 && (flags & (LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_BACKTICK_SELECTOR)) &&
            atomwriter_is_reserved(s))
            s = sym_addquote(s->s_name);
        else if (flags & LLLL_DEPARSE_BACKTICK)
            s = classifier->addQuoteIfNeeded(s);
        return atomwriter_sym(w, s);
    }
    case H_OBJ:
        return atomwriter_symf(w, "<object:%p>", hatom_getobj(h));
    case H_PITCH: {
        const t_pitch& p = h->h_w.w_pitch;
        return atomwriter_sym(w, p.toSym(true, (flags & LLLL_DEPARSE_PLAIN_NEGATIVE_PITCH) != 0));
    }
    case H_FUNC:
        return atomwriter_symf(w, "<function:%p>", (void*)hatom_getfunc(h));
    default:
        return atomwriter_sym(w, gensym("###UNKNOWN###"));
    }
}

} // namespace

long long llll_deparse(t_llll* ll, t_atom** av, long long offset, long flags)
{
    t_chkParser classifier;
    if (!*av)
        *av = (t_atom*)sysmem_newptr((long)(ATOMBUF_STEP * (long long)sizeof(t_atom)));
    if (!*av)
        return 0;
    if (offset < 0)
        offset = 0;
    atomwriter w = {av, sysmem_ptrsize(*av) / (long long)sizeof(t_atom), offset};
    if (!ll)
        return offset;
    if (!ll->head) {
        atomwriter_sym(&w, _llllobj_common_symbols->sym_null);
        return w.index;
    }
    bool parens = (flags & LLLL_DEPARSE_PARENTHESES) != 0;
    t_symbol* open_sym = parens ? _llllobj_common_symbols->sym_open_parenthesis : _llllobj_common_symbols->sym_open_bracket;
    t_symbol* close_sym = parens ? _llllobj_common_symbols->sym_closed_parenthesis : _llllobj_common_symbols->sym_closed_bracket;
    t_llll_stack* stack = llll_stack_new();
    if (!stack)
        return w.index;
    t_llllelem* e = ll->head;
    long open = 0;
    while (true) {
        while (e) {
            if (e->value.type == H_LLLL) {
                if (!atomwriter_sym(&w, open_sym) || llll_stack_push(stack, e->next))
                    goto done;
                open++;
                e = hatom_getllll(&e->value)->head;
            } else {
                if (!atomwriter_value(&w, &e->value, flags, &classifier))
                    goto done;
                e = e->next;
            }
        }
        if (!open || !atomwriter_sym(&w, close_sym))
            break;
        open--;
        e = (t_llllelem*)llll_stack_pop(stack);
    }
done:
    llll_stack_destroy(stack);
    return w.index;
}

t_atomarray* llll_deparse_to_aa(t_llll* ll, long flags)
{
    t_atom* av = nullptr;
    long long ac = llll_deparse(ll, &av, 0, flags);
    t_atomarray* aa = atomarray_new((long)ac, av);
    sysmem_freeptr(av);
    return aa;
}

void llll_to_char_array(t_llll* ll, char* out, long size)
{
    if (size < 1)
        return;
    out[0] = 0;
    t_atom* av = nullptr;
    long long ac = llll_deparse(ll, &av, 0, LLLL_DEPARSE_BACKTICK);
    long written = 0;
    for (long long i = 0; i < ac && written < 85; i++) {
        char text[100];
        const t_atom* a = av + i;
        if (a->a_type == A_FLOAT)
            snprintf_zero(text, sizeof(text), " %.6f ", a->a_w.w_float);
        else if (a->a_type == A_SYM && a->a_w.w_sym == _llllobj_common_symbols->sym_open_parenthesis)
            snprintf_zero(text, sizeof(text), "(");
        else if (a->a_type == A_SYM && a->a_w.w_sym == _llllobj_common_symbols->sym_closed_parenthesis)
            snprintf_zero(text, sizeof(text), ")");
        else if (a->a_type == A_SYM)
            snprintf_zero(text, sizeof(text), " %s ", a->a_w.w_sym->s_name);
        else if (a->a_type == A_OBJ)
            snprintf_zero(text, sizeof(text), " obj%ld ", (long)((uintptr_t)a->a_w.w_obj % 100));
        else
            snprintf_zero(text, sizeof(text), " %ld ", (long)a->a_w.w_long);
        long len = (long)std::strlen(text);
        if (written + len >= size - 1)
            break;
        std::memcpy(out + written, text, (size_t)len);
        written += len;
    }
    out[written] = 0;
    if (av)
        sysmem_freeptr(av);
}
