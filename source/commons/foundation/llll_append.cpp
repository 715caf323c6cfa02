// Building lists: linking, the value families of every position, deep copies
// and depth upkeep. Every operation keeps size and depth right at once.
#include "foundation/llll_append.h"

#include "foundation/llll_core.h"
#include "foundation/llll_commons_internal.h"

namespace {

// LINK_END and LINK_START work on a given list and ignore the neighbour element; LINK_BEFORE and
// LINK_AFTER work on a neighbour and find the list through its parent. The helpers below check
// only the one their position needs.
enum llll_link_pos { LINK_END, LINK_START, LINK_BEFORE, LINK_AFTER };

// LLLL_SELF_PARENT is a marker, never stored: it stands for the list that receives the links.
// Another adopter becomes the element's parent as it is, even though the element is chained into a
// different list.
t_llll* llll_resolve_adopter(t_llll* adopter, t_llll* into) {
    return adopter == LLLL_SELF_PARENT ? into : adopter;
}

void llll_link_at(llll_link_pos pos, t_llll* ll, t_llllelem* where, t_llllelem* e, t_llll* adopter) {
    switch (pos) {
        case LINK_END: llll_append(ll, e, adopter); break;
        case LINK_START: llll_prepend(ll, e, adopter); break;
        case LINK_BEFORE: llll_insert_before(e, where, adopter); break;
        case LINK_AFTER: llll_insert_after(e, where, adopter); break;
    }
}

// Takes an element, lets set fill its value, and links it; a sublist value
// gets its owner before linking, since depth upkeep climbs through it.
template <class F>
t_llllelem* llll_link_value(llll_link_pos pos, t_llll* ll, t_llllelem* where, long flags, t_llll* adopter, F set) {
    // Tested before an element is taken from the pool, so a missing list or neighbour leaves
    // nothing to give back.
    if ((pos == LINK_END || pos == LINK_START) ? !ll : !where) return nullptr;
    t_llllelem* e = llllelem_get();
    if (!e) return nullptr;
    set(&e->value);
    e->flags = (uint32_t)flags;
    if (t_llll* sub = llll_sublist_of(e)) sub->owner = e;
    llll_link_at(pos, ll, where, e, adopter);
    return e;
}

// Ownership of sub passes to the new element only on success. After a null return sub still
// belongs to the caller, which is why the cloning helpers below free their copy in that case.
t_llllelem* llll_link_llll(llll_link_pos pos, t_llll* ll, t_llllelem* where, t_llll* sub, long flags, t_llll* adopter) {
    if (!sub) return nullptr;
    return llll_link_value(pos, ll, where, flags, adopter, [sub](t_hatom* h) { hatom_setllll(h, sub); });
}

// A sublist value is taken over; a function value gains a reference.
t_llllelem* llll_link_hatom(llll_link_pos pos, t_llll* ll, t_llllelem* where, const t_hatom* src, long flags,
                            t_llll* adopter) {
    if (!src) return nullptr;
    if (src->type == H_LLLL) return llll_link_llll(pos, ll, where, src->h_w.w_llll, flags, adopter);
    // Copying the raw word duplicates a function pointer without counting it; the retain gives
    // this element a reference of its own, independent of src.
    return llll_link_value(pos, ll, where, flags, adopter, [src](t_hatom* h) {
        h->h_w = src->h_w;
        h->type = src->type;
        if (h->type == H_FUNC) hatom_func_retain(h->h_w.w_func);
    });
}

t_llllelem* llll_link_hatom_clone(llll_link_pos pos, t_llll* ll, t_llllelem* where, const t_hatom* src, long flags,
                                  t_llll* adopter) {
    if (!src) return nullptr;
    if (src->type != H_LLLL) return llll_link_hatom(pos, ll, where, src, flags, adopter);
    // The same test as in llll_link_value, made early so that no deep copy is built for a position
    // that cannot take it.
    if ((pos == LINK_END || pos == LINK_START) ? !ll : !where) return nullptr;
    t_llll* copy = llll_clone(src->h_w.w_llll);
    t_llllelem* e = llll_link_llll(pos, ll, where, copy, flags, adopter);
    if (!e) llll_free(copy);
    return e;
}

// Serves LINK_END and LINK_START only, since it passes no neighbour on. The copy is complete
// before it is linked, so sub may be ll itself: the list then gains a snapshot of its former
// contents.
void llll_link_llll_clone(llll_link_pos pos, t_llll* ll, t_llll* sub, long flags, t_llll* adopter,
                          llll_thing_copier thing_copier) {
    if (!ll || !sub) return;
    // The copy becomes a sublist, so its own elements belong to it; only the
    // new element takes the adopter.
    t_llll* copy = llll_clone_extended(sub, LLLL_SELF_PARENT, 0, thing_copier);
    if (copy && !llll_link_llll(pos, ll, nullptr, copy, flags, adopter)) llll_free(copy);
}

// A list whose walk is over takes the size and depth of its source; the
// thing goes through the copier when there is one.
void llll_clone_finish(t_llll* dst, const t_llll* src, llll_thing_copier thing_copier) {
    // Size and depth are taken over rather than counted, because the walk links elements without
    // the usual upkeep. Without a copier, source and copy share the same thing pointer. Only the
    // things of lists pass through here; those of elements are copied as plain pointers.
    dst->size = src->size;
    dst->depth = src->depth;
    dst->thing = (thing_copier && src->thing) ? thing_copier(src->thing) : src->thing;
}

// Deep copy of src's elements into the empty dst, depth first. The stack
// holds one source element per open level; the copy list of a level is
// found again through its owner. Top-level copies get top_parent.
long llll_clone_walk(t_llll* src, t_llll* dst, t_llll* top_parent, llll_thing_copier thing_copier) {
    t_llll_stack* st = llll_stack_new();
    if (!st) return -1;
    t_llll* d = dst;
    t_llllelem* e = src->head;
    long err = 0;
    // Cloning (1 (2 3) 4): 1 is copied into dst, then the source element of (2 3) is pushed and d
    // moves to a new list. After 2 and 3 that list gets size 2, the pop leaves the stack empty, d
    // returns to dst and 4 follows. The next end of level finds the stack empty, gives dst size 3
    // and depth 2, and stops.
    while (true) {
        while (e) {
            t_llllelem* ne = llllelem_get();
            if (!ne) {
                err = -1;
                break;
            }
            // For a sublist this word still points at the source's list. It must be replaced by
            // the new list, or the type changed, before the copy can be freed.
            ne->value.h_w = e->value.h_w;
            ne->value.type = e->value.type;
            ne->thing = e->thing;
            ne->thing2 = e->thing2;
            ne->flags = e->flags;
            ne->parent = (d == dst) ? top_parent : d;
            // Linking uses the old tail, so d->tail may move to ne only afterwards. A null tail
            // means that ne becomes the head.
            ne->prev = d->tail;
            ne->next = nullptr;
            llll_link_after_or_head(d, d->tail, ne);
            d->tail = ne;
            if (ne->value.type == H_FUNC) hatom_func_retain(ne->value.h_w.w_func);
            if (ne->value.type != H_LLLL) {
                e = e->next;
                continue;
            }
            t_llll* nl = llll_get();
            // A failed push leaves nl unattached, so it is freed here. The element's type changes
            // because its word would otherwise make the copy free the source's own sublist.
            if (!nl || llll_stack_push(st, e) != 0) {
                // Leave a plain value behind so the partial copy stays freeable.
                llll_free(nl);
                ne->value.type = H_NULL;
                err = -1;
                break;
            }
            // The way back up depends on this: when the level ends, the enclosing copy is found as
            // d->owner->parent.
            nl->owner = ne;
            ne->value.h_w.w_llll = nl;
            // The copy owns the sublist it made, whatever the source's flags.
            ne->flags &= ~3u;
            d = nl;
            e = e->value.h_w.w_llll->head;
        }
        if (err) break;
        if (st->count == 0) {
            llll_clone_finish(d, src, thing_copier);
            break;
        }
        t_llllelem* holder = (t_llllelem*)llll_stack_pop(st);
        llll_clone_finish(d, holder->value.h_w.w_llll, thing_copier);
        // The empty stack is tested first because top-level copies carry top_parent, which may be
        // an adopter. Going through the owner there would lead the walk into the adopter instead
        // of dst.
        d = (st->count == 0) ? dst : d->owner->parent;
        e = holder->next;
    }
    llll_stack_destroy(st);
    return err;
}

// Frees what a failed copy linked into dst and leaves dst empty. Sizes may
// be stale there; freeing walks the links, with the parents made right.
void llll_clone_abandon(t_llll* dst) {
    // Top-level elements may name an adopter as parent, so they are moved to a temporary list that
    // can be freed as a whole. The owner is put back, so a dst that is itself a sublist stays
    // attached to its element.
    t_llll* tmp = llll_get();
    if (!tmp) return;
    t_llllelem* owner = dst->owner;
    llll_transfer(dst, tmp);
    dst->owner = owner;
    dst->thing = nullptr;
    llll_free(tmp);
}

// The first element of an empty list: a plain value resets the depth to 1.
void llll_link_into_empty(t_llll* ll, t_llllelem* e) {
    ll->head = ll->tail = e;
    e->prev = e->next = nullptr;
    ll->size = 1;
    // A sublist raises the depth by climbing from itself: (1 2) of depth 1 put into an empty list
    // of depth 1 makes that list 2 deep. The climb goes through the element's parent, so with a
    // foreign adopter it is the adopter that deepens.
    if (t_llll* sub = llll_sublist_of(e)) {
        llll_upgrade_depth(sub);
    } else {
        ll->depth = 1;
        llll_upgrade_depth(ll);
    }
}

// One more element linked into a list that had others; a sublist it holds
// may deepen the list.
void llll_count_linked(t_llll* ll, t_llllelem* e) {
    // The size belongs to the list that holds the links, while the depth climbs through e->parent.
    // The two differ when an adopter was given. A plain value can never deepen a list, so it needs
    // no climb.
    ll->size++;
    if (t_llll* sub = llll_sublist_of(e)) llll_upgrade_depth(sub);
}

}  // namespace

// Works only for an h that is the value field of an element and lies at its very start; a
// free-standing value has no element around it.
t_llllelem* llll_hatom2elem(t_hatom* h) {
    return reinterpret_cast<t_llllelem*>(h);
}

// ---------------------------------------------------------------------------
// Linking

void llll_append(t_llll* ll, t_llllelem* e, t_llll* adopter) {
    if (!ll || !e) return;
    // The parent is set before any linking, because the depth climb at the end starts from it.
    e->parent = llll_resolve_adopter(adopter, ll);
    if (!ll->head) {
        llll_link_into_empty(ll, e);
        return;
    }
    e->next = nullptr;
    e->prev = ll->tail;
    ll->tail->next = e;
    ll->tail = e;
    llll_count_linked(ll, e);
}

void llll_prepend(t_llll* ll, t_llllelem* e, t_llll* adopter) {
    if (!ll || !e) return;
    e->parent = llll_resolve_adopter(adopter, ll);
    if (!ll->head) {
        llll_link_into_empty(ll, e);
        return;
    }
    e->prev = nullptr;
    e->next = ll->head;
    ll->head->prev = e;
    ll->head = e;
    llll_count_linked(ll, e);
}

// The list is read from where->parent, so where must already be linked and have a non-null parent.
// Inserting before the head goes through llll_prepend, which also moves the head pointer.
void llll_insert_before(t_llllelem* e, t_llllelem* where, t_llll* adopter) {
    if (!e || !where) return;
    t_llll* l = where->parent;
    if (!l->head || where == l->head) {
        llll_prepend(l, e, adopter);
        return;
    }
    e->parent = llll_resolve_adopter(adopter, l);
    // where is not the head here, so where->prev exists. It is read for e and for the left
    // neighbour before it is overwritten.
    e->prev = where->prev;
    e->next = where;
    where->prev->next = e;
    where->prev = e;
    llll_count_linked(l, e);
}

// Mirror of llll_insert_before: a where at the tail goes through llll_append, so that the tail
// pointer moves too.
void llll_insert_after(t_llllelem* e, t_llllelem* where, t_llll* adopter) {
    if (!e || !where) return;
    t_llll* l = where->parent;
    if (!l->head || where == l->tail) {
        llll_append(l, e, adopter);
        return;
    }
    e->parent = llll_resolve_adopter(adopter, l);
    e->next = where->next;
    e->prev = where;
    where->next->prev = e;
    where->next = e;
    llll_count_linked(l, e);
}

// ---------------------------------------------------------------------------
// Value families

t_llllelem* llll_appendhatom(t_llll* ll, const t_hatom* h, long flags, t_llll* adopter) {
    // A sublist held by h moves into ll without being copied, so the caller must not free it
    // afterwards. The _clone variants leave h's list untouched.
    return llll_link_hatom(LINK_END, ll, nullptr, h, flags, adopter);
}
t_llllelem* llll_prependhatom(t_llll* ll, const t_hatom* h, long flags, t_llll* adopter) {
    return llll_link_hatom(LINK_START, ll, nullptr, h, flags, adopter);
}
t_llllelem* llll_inserthatom_before(const t_hatom* h, t_llllelem* where, long flags, t_llll* adopter) {
    return llll_link_hatom(LINK_BEFORE, nullptr, where, h, flags, adopter);
}
t_llllelem* llll_inserthatom_after(const t_hatom* h, t_llllelem* where, long flags, t_llll* adopter) {
    return llll_link_hatom(LINK_AFTER, nullptr, where, h, flags, adopter);
}

t_llllelem* llll_appendllll(t_llll* ll, t_llll* sub, long flags, t_llll* adopter) {
    return llll_link_llll(LINK_END, ll, nullptr, sub, flags, adopter);
}
t_llllelem* llll_prependllll(t_llll* ll, t_llll* sub, long flags, t_llll* adopter) {
    return llll_link_llll(LINK_START, ll, nullptr, sub, flags, adopter);
}
t_llllelem* llll_insertllll_before(t_llll* sub, t_llllelem* where, long flags, t_llll* adopter) {
    return llll_link_llll(LINK_BEFORE, nullptr, where, sub, flags, adopter);
}
t_llllelem* llll_insertllll_after(t_llll* sub, t_llllelem* where, long flags, t_llll* adopter) {
    return llll_link_llll(LINK_AFTER, nullptr, where, sub, flags, adopter);
}

t_llllelem* llll_appendhatom_clone(t_llll* ll, const t_hatom* h, long flags, t_llll* adopter) {
    return llll_link_hatom_clone(LINK_END, ll, nullptr, h, flags, adopter);
}
t_llllelem* llll_prependhatom_clone(t_llll* ll, const t_hatom* h, long flags, t_llll* adopter) {
    return llll_link_hatom_clone(LINK_START, ll, nullptr, h, flags, adopter);
}
t_llllelem* llll_inserthatom_before_clone(const t_hatom* h, t_llllelem* where, long flags, t_llll* adopter) {
    return llll_link_hatom_clone(LINK_BEFORE, nullptr, where, h, flags, adopter);
}
t_llllelem* llll_inserthatom_after_clone(const t_hatom* h, t_llllelem* where, long flags, t_llll* adopter) {
    return llll_link_hatom_clone(LINK_AFTER, nullptr, where, h, flags, adopter);
}

// Nothing is returned, so a failed copy or link shows only in that ll has not grown.
void llll_appendllll_clone(t_llll* ll, t_llll* sub, long flags, t_llll* adopter, llll_thing_copier thing_copier) {
    llll_link_llll_clone(LINK_END, ll, sub, flags, adopter, thing_copier);
}
void llll_prependllll_clone(t_llll* ll, t_llll* sub, long flags, t_llll* adopter, llll_thing_copier thing_copier) {
    llll_link_llll_clone(LINK_START, ll, sub, flags, adopter, thing_copier);
}

// The scalar kinds: one setter each, four positions; the value's own
// parameters come last in the macro.
#define LLLL_VALUE_FAMILY(KIND, SET, ...)                                                                 \
    t_llllelem* llll_append##KIND(t_llll* ll, __VA_ARGS__, long flags, t_llll* adopter) {                 \
        return llll_link_value(LINK_END, ll, nullptr, flags, adopter, [&](t_hatom* h) { SET; });          \
    }                                                                                                     \
    t_llllelem* llll_prepend##KIND(t_llll* ll, __VA_ARGS__, long flags, t_llll* adopter) {                \
        return llll_link_value(LINK_START, ll, nullptr, flags, adopter, [&](t_hatom* h) { SET; });        \
    }                                                                                                     \
    t_llllelem* llll_insert##KIND##_before(__VA_ARGS__, t_llllelem* where, long flags, t_llll* adopter) { \
        return llll_link_value(LINK_BEFORE, nullptr, where, flags, adopter, [&](t_hatom* h) { SET; });    \
    }                                                                                                     \
    t_llllelem* llll_insert##KIND##_after(__VA_ARGS__, t_llllelem* where, long flags, t_llll* adopter) {  \
        return llll_link_value(LINK_AFTER, nullptr, where, flags, adopter, [&](t_hatom* h) { SET; });     \
    }

// Each use yields four functions, here llll_appendlong(ll, n, ...), llll_prependlong,
// llll_insertlong_before(n, where, ...) and llll_insertlong_after. The setter expression is pasted
// into a lambda: h is the lambda's parameter, and the other names must match the parameters
// declared at the end of the same line.
LLLL_VALUE_FAMILY(long, hatom_setlong(h, n), long long n)
LLLL_VALUE_FAMILY(rat, hatom_setrational(h, r), t_rat<long long> r)
LLLL_VALUE_FAMILY(rat_from_elems, hatom_setrational_from_elems(h, num, den), long long num, long long den)
LLLL_VALUE_FAMILY(double, hatom_setdouble(h, x), double x)
LLLL_VALUE_FAMILY(pitch, hatom_setpitch(h, p), t_pitch p)
LLLL_VALUE_FAMILY(pitch_from_elems, hatom_setpitch_from_elems(h, degree, alter, octave), int degree, t_rat<int> alter,
                  int octave)
LLLL_VALUE_FAMILY(sym, hatom_setsym(h, s), t_symbol* s)
LLLL_VALUE_FAMILY(obj, hatom_setobj(h, p), void* p)
LLLL_VALUE_FAMILY(func, hatom_setfunc(h, f), t_function* f)
#undef LLLL_VALUE_FAMILY

// ---------------------------------------------------------------------------
// Deep copies

t_llll* llll_clone(t_llll* ll) {
    if (!ll) return nullptr;
    t_llll* copy = llll_get();
    if (!copy) return nullptr;
    // A failed walk has already been cleared out of copy by llll_clone_upon, so callers get a full
    // copy or null, never a partial one.
    if (llll_clone_upon(ll, copy) != 0) {
        llll_free(copy);
        return nullptr;
    }
    return copy;
}

t_llll* llll_clone_safe(t_llll* ll) {
    return llll_clone(ll);
}

t_llll* llll_legalnew(void) {
    return llll_get();
}

// dst must be empty: the walk appends to whatever is there, but the size is then overwritten with
// that of src, so earlier elements would stay linked and uncounted.
long llll_clone_upon(t_llll* src, t_llll* dst) {
    if (!src || !dst) return -1;
    if (llll_clone_walk(src, dst, dst, nullptr) != 0) {
        llll_clone_abandon(dst);
        return -1;
    }
    return 0;
}

t_llll* llll_clone_extended(t_llll* ll, t_llll* adopter, long flag, llll_thing_copier thing_copier) {
    if (!ll) return nullptr;
    bool self = !adopter || adopter == LLLL_SELF_PARENT;
    if (self && flag == 0 && !thing_copier) return llll_clone(ll);
    t_llll* copy = llll_get();
    if (!copy) return nullptr;
    // With a foreign adopter the top-level elements are chained in copy but already name the
    // adopter as parent. The caller has to splice them into the adopter and add their number to
    // its size, as the address functions do.
    if (llll_clone_walk(ll, copy, self ? copy : adopter, thing_copier) != 0) {
        llll_clone_abandon(copy);
        llll_free(copy);
        return nullptr;
    }
    if (!self && adopter != copy) {
        // The adopter will receive these elements: let it account for them now.
        t_llll* deepest = nullptr;
        // One climb from the deepest sublist covers the others. For (1 (2) ((3))) the sublists
        // have depths 1 and 2, so climbing from the second brings the adopter to at least 3.
        for (t_llllelem* e = copy->head; e; e = e->next) {
            t_llll* sub = llll_sublist_of(e);
            if (sub && (!deepest || sub->depth > deepest->depth)) deepest = sub;
        }
        if (deepest) llll_upgrade_depth(deepest);
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Depth upkeep

void llll_upgrade_depth(t_llll* sub) {
    if (!sub || !sub->owner) return;
    int32_t d = sub->depth;
    t_llll* c = sub;
    t_llll* p = sub->owner->parent;
    // Keeps every list deeper than its sublists. A sublist of depth 2 put into a list of depth 2,
    // itself inside one of depth 3, makes them 3 and 4. The climb ends at the first parent that is
    // already deeper, as nothing above it can change. Depths are only raised here.
    for (int32_t k = 1; p && c->depth >= p->depth; k++) {
        p->depth = d + k;
        if (!p->owner) break;
        c = p;
        p = p->owner->parent;
    }
}

void llll_downgrade_depth(t_llll* ll) {
    // Recounts every level up to the root, from the inside out, because each level reads the depth
    // just corrected below it. The sublists of ll must already be right.
    for (t_llll* l = ll; l; l = l->owner ? l->owner->parent : nullptr) {
        int32_t deepest = 0;
        for (t_llllelem* e = l->head; e; e = e->next) {
            t_llll* sub = llll_sublist_of(e);
            if (sub && sub->depth > deepest) deepest = sub->depth;
        }
        // Without sublists deepest stays 0, so a flat or empty list gets depth 1.
        l->depth = deepest + 1;
    }
}
