// Elements and their places: edits at the ends of a list, sublists cut
// out, positions, depths, roots and common relatives of elements, in-place
// sorting and the comparators for lists of sublists.
#include "foundation/llll_elements.h"

#include "foundation/llll_append.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_sort.h"
#include "foundation/llll_structure.h"

// Edits lists at their ends, clones runs of elements and works out where an element sits. An
// element reaches its list through parent and a sublist reaches its element through owner, so the
// depth, root and common relative searches alternate the two links until a list has no owner. The
// comparators reduce each sublist to one value and share one ordering routine.
void llll_wrap_once(t_llll** ll) {
    t_llll* outer = llll_get();
    llll_appendllll(outer, *ll);
    *ll = outer;
}

t_llll* llll_behead(t_llll* ll) {
    if (ll && ll->head) llll_destroyelem(ll->head);
    return ll;
}

t_llll* llll_betail(t_llll* ll) {
    if (ll && ll->tail) llll_destroyelem(ll->tail);
    return ll;
}

// Drops elements from the tail: five elements with n 3 lose the last two. With n zero or below,
// the list ends up empty.
void llll_trim(t_llll* ll, long long n) {
    if (!ll) return;
    while (ll->tail && (long long)ll->size > n) llll_destroyelem(ll->tail);
}

t_llll* llll_subllll(t_llllelem* from, t_llllelem* to) {
    t_llll* out = llll_get();
    // Ends that are missing or lie in different lists give an empty new list, not null.
    if (!from || !to || !from->parent || from->parent != to->parent) return out;
    // Both ends are included; if to stands before from, copying runs on to the end of the list.
    for (t_llllelem* e = from; e; e = e->next) {
        llll_appendhatom_clone(out, &e->value);
        if (e == to) break;
    }
    return out;
}

t_llllelem* llll_appendelem_clone_preserve_lthing(t_llll* ll, t_llllelem* elem, long flags, t_llll* adopter) {
    if (!elem) return nullptr;
    t_llllelem* made = llll_appendhatom_clone(ll, &elem->value, flags, adopter);
    if (made) {
        made->thing = elem->thing;
        made->thing2 = elem->thing2;
    }
    return made;
}

void llll_mergesort_inplace(t_llll** ll, sort_fn cmp, void* data) {
    if (!*ll || (*ll)->size == 0) return;
    t_llll* sorted = *ll;
    llll_mergesort(*ll, &sorted, cmp, data);
    *ll = sorted;
}

t_llll* get_nilnil(void) {
    t_llll* ll = llll_get();
    llll_appendllll(ll, llll_get());
    return ll;
}

long llllelem_getpos(t_llllelem* elem) {
    if (!elem) return -1;
    long pos = 1;
    for (t_llllelem* e = elem->prev; e; e = e->prev) pos++;
    return pos;
}

// Finds the element by identity, not by value; 0 means absent.
long llllelem_retrieve_index(t_llll* ll, t_llllelem* elem) {
    if (!ll) return 0;
    long pos = 1;
    for (t_llllelem* e = ll->head; e; e = e->next, pos++)
        if (e == elem) return pos;
    return 0;
}

// An element of a root list has depth 1, and each owner climbed adds one.
long llllelem_get_depth(t_llllelem* elem) {
    if (!elem) return 0;
    long depth = 1;
    for (t_llll* ll = elem->parent; ll && ll->owner; ll = ll->owner->parent) depth++;
    return depth;
}

// Neither elem nor its parent is checked, so the element must be in a list.
t_llll* llllelem_root(t_llllelem* elem) {
    t_llll* ll = elem->parent;
    while (ll->owner) ll = ll->owner->parent;
    return ll;
}

t_llll* llllelem_find_first_common_relative(t_llllelem* a, t_llllelem* b, long* depth_a, long* depth_b, long* common) {
    if (!a || !b) return nullptr;
    // The depths are handed out before the climb, so the caller gets them even when the result is
    // null.
    long da = llllelem_get_depth(a), db = llllelem_get_depth(b);
    *depth_a = da;
    *depth_b = db;
    t_llll* la = a->parent;
    t_llll* lb = b->parent;
    // Lifts the deeper side first, so that both can then climb in step: with depths 4 and 2, la
    // climbs two lists.
    while (da > db) {
        if (!la->owner) return nullptr;
        la = la->owner->parent;
        da--;
    }
    while (db > da) {
        if (!lb->owner) return nullptr;
        lb = lb->owner->parent;
        db--;
    }
    while (la != lb) {
        if (!la->owner || !lb->owner) return nullptr;
        la = la->owner->parent;
        lb = lb->owner->parent;
        da--;
    }
    *common = da - 1;
    return la;
}

// Follows heads only, so a first sublist that is empty gives null even if atoms come after it.
t_llllelem* get_first_non_llll_elem(t_llll* ll) {
    t_llllelem* e = ll ? ll->head : nullptr;
    while (e && e->value.type == H_LLLL) e = e->value.h_w.w_llll->head;
    return e;
}

t_llllelem* get_last_non_llll_elem(t_llll* ll) {
    t_llllelem* e = ll ? ll->tail : nullptr;
    while (e && e->value.type == H_LLLL) e = e->value.h_w.w_llll->tail;
    return e;
}

// Walks backwards in reading order: in (1 (2 3) 4), 4 leads to 3 and 2 leads to 1.
t_llllelem* llllelem_get_prev_non_llll_elem(t_llllelem* elem) {
    t_llllelem* cur = elem;
    while (cur) {
        t_llllelem* p = cur->prev;
        if (!p) {
            t_llll* ll = cur->parent;
            // At the start of a list the search continues before its owner; a root's null owner
            // ends it.
            cur = ll ? ll->owner : nullptr;
            continue;
        }
        if (p->value.type != H_LLLL) return p;
        t_llllelem* leaf = get_last_non_llll_elem(p->value.h_w.w_llll);
        if (leaf) return leaf;
        cur = p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Comparators for lists of sublists
// ---------------------------------------------------------------------------

static t_llll* ext_nonempty_sublist(const t_llllelem* e) {
    // Turning away empty lists here lets the pick functions read head and tail unchecked.
    if (!e || e->value.type != H_LLLL || e->value.h_w.w_llll->size == 0) return nullptr;
    return e->value.h_w.w_llll;
}

static const t_hatom* ext_first_value(const t_llll* l) {
    return &l->head->value;
}

static const t_hatom* ext_second_value(const t_llll* l) {
    return l->size < 2 ? nullptr : &l->head->next->value;
}

static const t_hatom* ext_last_value(const t_llll* l) {
    return &l->tail->value;
}

// Orders two sublists by the value pick reads from each.
static long ext_sort_by(t_llllelem* a, t_llllelem* b, const t_hatom* (*pick)(const t_llll*)) {
    t_llll* la = ext_nonempty_sublist(a);
    t_llll* lb = ext_nonempty_sublist(b);
    const t_hatom* va = la ? pick(la) : nullptr;
    const t_hatom* vb = lb ? pick(lb) : nullptr;
    // A missing key answers 1, the same as a pair already in order.
    if (!va || !vb) return 1;
    return llll_leq_hatom(va, vb);
}

long llll_sort_by_first(void*, t_llllelem* a, t_llllelem* b) {
    return ext_sort_by(a, b, ext_first_value);
}

long llll_sort_by_second(void*, t_llllelem* a, t_llllelem* b) {
    return ext_sort_by(a, b, ext_second_value);
}

long llll_sort_by_last(void*, t_llllelem* a, t_llllelem* b) {
    return ext_sort_by(a, b, ext_last_value);
}
