// Thinning, classification and set operations on a list's top level. The
// elements are relinked or destroyed, never copied; the forms without a
// caller's function sort first and walk both lists together.
#include "algorithms/llll_sets.h"

#include "algorithms/llll_combinatorics.h"

#include "foundation/llll_append.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_sort.h"

// Removes e from its list, freeing the list its thing holds first.
static void sets_remove(t_llllelem* e) {
    // The cast takes the thing to be a list, so an element that still carries a position from
    // sets_number_elements must not come here: the number would be freed as if it were a pointer.
    llll_free((t_llll*)e->thing);
    e->thing = nullptr;
    llll_destroyelem(e);
}

// Drops the positions without freeing anything, since they are plain integers kept in the pointer.
static void sets_clear_things(t_llll* ll) {
    for (t_llllelem* e = ll->head; e; e = e->next) e->thing = nullptr;
}

// Overwrites whatever the things held, so a list owned by a thing has to be released beforehand.
// Positions count from 0 and let a later sort bring back the input order.
static void sets_number_elements(t_llll* ll) {
    intptr_t pos = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) e->thing = (void*)pos++;
}

static long sets_equal(t_llllelem* a, t_llllelem* b, long matchtype) {
    return matchtype ? llll_eq_hatom_matchtype(&a->value, &b->value) : llll_eq_hatom_ignoretype(&a->value, &b->value);
}

// Sorted by value, each element carrying its input position.
static t_llll* sets_sorted_with_positions(t_llll* ll, long matchtype) {
    // Numbering must come first: it records the order that the sort is about to destroy.
    sets_number_elements(ll);
    t_llll* sorted = ll;
    llll_mergesort_with_lthings(ll, &sorted, matchtype ? llll_leq_elem_matchtype : llll_leq_elem, nullptr);
    return sorted;
}

// Compares each element still in the list with those after it, so the earlier of two equals stays
// and the survivors keep their order. Nothing is sorted, so fn only has to tell equality, but the
// number of calls can grow with the square of the length. Removal goes through sets_remove, so a
// thing must hold a list or nothing.
t_llll* llll_thin(t_llll* ll, llll_set_eq_fn fn, void* data) {
    if (!ll || ll->size <= 1) return ll;
    for (t_llllelem* a = ll->head; a; a = a->next) {
        t_llllelem* b = a->next;
        while (b) {
            // Read before b can be destroyed.
            t_llllelem* next = b->next;
            if (fn(data, a, b)) sets_remove(b);
            b = next;
        }
    }
    llll_downgrade_depth(ll);
    return ll;
}

// Sorting makes equal elements neighbours, one pass drops the repeats, and a second sort on the
// stored positions restores the input order. For (5 5 2) the sorted list is (2 5 5), one 5 goes,
// and the positions put the other back in front: (5 2).
t_llll* llll_thin_simple(t_llll* ll, long matchtype) {
    if (!ll || ll->size <= 1) return ll;
    t_llll* sorted = sets_sorted_with_positions(ll, matchtype);
    // The inner loop stays on e because each removal brings a new neighbour up to it. The elements
    // are destroyed directly, not through sets_remove, as their things are numbers here.
    for (t_llllelem* e = sorted->head; e; e = e->next)
        while (e->next && sets_equal(e, e->next, matchtype)) llll_destroyelem(e->next);
    llll_inplacesort(sorted, llll_cmp_elems_by_lthings, nullptr);
    sets_clear_things(sorted);
    return sorted;
}

t_llll* llll_wrap_element_range(t_llllelem* first, t_llllelem* last) {
    if (!first || !last || !first->parent || first->parent != last->parent) return nullptr;
    // Last must follow first: a reversed range would unlink what lies
    // between them the wrong way round and leave the list corrupt.
    t_llllelem* reach = first;
    while (reach && reach != last) reach = reach->next;
    if (!reach) return nullptr;
    t_llll* outer = first->parent;
    t_llll* sub = llll_get();
    // Inserting sub ahead of first also guarantees that first->prev exists, so the unlinking below
    // needs no case for a range at the head of the list.
    if (!sub || !llll_insertllll_before(sub, first)) {
        llll_free(sub);
        return nullptr;
    }
    // Unlink first..last from the outer list and hand them to sub.
    t_llllelem* after = last->next;
    first->prev->next = after;  // first->prev is the new sublist's element
    if (after)
        after->prev = first->prev;
    else
        outer->tail = first->prev;
    first->prev = nullptr;
    last->next = nullptr;
    uint32_t count = 0;
    // A list of plain values has depth 1; a sublist among the moved elements raises it to one more
    // than its own depth.
    int32_t depth = 1;
    for (t_llllelem* e = first; e; e = e->next) {
        e->parent = sub;
        count++;
        t_llll* inner = hatom_getllll(&e->value);
        if (inner && inner->depth + 1 > depth) depth = inner->depth + 1;
    }
    sub->head = first;
    sub->tail = last;
    sub->size = count;
    sub->depth = depth;
    // The new sublist's element was counted by the insertion, so wrapping 3 of 5 elements goes
    // from 6 to 3: two left over and the sublist.
    outer->size -= count;
    llll_upgrade_depth(sub);
    return sub;
}

// Gathers behind a the later elements fn finds equal to it, then wraps the run. Members are
// compared with a, the first of the class, not with each other. (1 2 1 3 2) becomes ((1 1) (2 2)
// (3)), with classes in order of first appearance. A class of one is wrapped too.
t_llll* llll_classify(t_llll* ll, llll_set_eq_fn fn, void* data) {
    if (!ll || ll->size == 0) return ll;
    t_llllelem* a = ll->head;
    while (a) {
        t_llllelem* last = a;
        t_llllelem* b = a->next;
        while (b) {
            t_llllelem* next = b->next;
            if (fn(data, a, b)) {
                // A b that already follows the class needs no move; relinking it behind last would
                // link it to itself.
                if (b != last->next) {
                    // Relink b right behind the last member of a's class.
                    b->prev->next = b->next;
                    if (b->next)
                        b->next->prev = b->prev;
                    else
                        ll->tail = b->prev;
                    b->prev = last;
                    b->next = last->next;
                    last->next->prev = b;
                    last->next = b;
                }
                last = b;
            }
            b = next;
        }
        t_llll* cls = llll_wrap_element_range(a, last);
        if (!cls) break;
        // The elements of the class now live in cls, so the walk goes on from the outer element
        // that owns it.
        a = cls->owner->next;
    }
    return ll;
}

// Orders sublists by the smallest position among their elements. The result is a "less or equal"
// truth value, not a three-way comparison, and is 0 when either value is no list.
long llll_cmp_lllls_by_min_elem_lthings(void*, t_llllelem* a, t_llllelem* b) {
    t_llll* la = hatom_getllll(&a->value);
    t_llll* lb = hatom_getllll(&b->value);
    if (!la || !lb) return 0;
    intptr_t ma = -1, mb = -1;
    // The head test seeds the minimum, since -1 would otherwise stay below any real position.
    for (t_llllelem* e = la->head; e; e = e->next)
        if (e == la->head || (intptr_t)e->thing < ma) ma = (intptr_t)e->thing;
    for (t_llllelem* e = lb->head; e; e = e->next)
        if (e == lb->head || (intptr_t)e->thing < mb) mb = (intptr_t)e->thing;
    return ma <= mb;
}

// Wraps runs of equal neighbours in the sorted list, then orders the classes by their earliest
// member. (3 1 3) sorts to (1 3 3) and wraps to ((1) (3 3)); the smallest positions are 1 and 0,
// which gives ((3 3) (1)).
t_llll* llll_classify_simple(t_llll* ll, long matchtype) {
    if (!ll || ll->size == 0) return ll;
    t_llll* sorted = sets_sorted_with_positions(ll, matchtype);
    t_llllelem* first = sorted->head;
    while (first) {
        t_llllelem* last = first;
        while (last->next && sets_equal(last, last->next, matchtype)) last = last->next;
        t_llll* cls = llll_wrap_element_range(first, last);
        if (!cls) break;
        first = cls->owner->next;
    }
    llll_inplacesort(sorted, llll_cmp_lllls_by_min_elem_lthings, nullptr);
    sets_clear_things(sorted);
    return sorted;
}

// Gives each element a one-element list with a clone of its value, so that an fn working on lists
// can read it from the thing. What the thing held before is overwritten, not freed.
void llll_put_elems_in_lllls_in_lthing(t_llll* ll) {
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        t_llll* box = llll_get();
        llll_appendhatom_clone(box, &e->value);
        e->thing = box;
    }
}

void llll_remove_lllls_from_lthing(t_llll* ll) {
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        llll_free((t_llll*)e->thing);
        e->thing = nullptr;
    }
}

// The first element of b that fn finds equal to a, or null.
static t_llllelem* sets_find(t_llll* b, t_llllelem* a, llll_set_eq_fn fn, void* data) {
    for (t_llllelem* e = b->head; e; e = e->next)
        if (fn(data, a, e)) return e;
    return nullptr;
}

enum { SETS_UNION, SETS_INTERSECTION, SETS_DIFF, SETS_SYMDIFF };

// Neither list is sorted, so what remains keeps its input order. The boxes must exist before the
// first fn call and last until the final one.
static void sets_with_fn(int op, t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data) {
    llll_put_elems_in_lllls_in_lthing(a);
    llll_put_elems_in_lllls_in_lthing(b);
    if (op == SETS_UNION) {
        if (a->size > 0) {
            t_llllelem* e = b->head;
            while (e) {
                t_llllelem* next = e->next;
                // Elements of b are tested against a only, with a's element as the first argument,
                // and not against each other.
                for (t_llllelem* x = a->head; x; x = x->next)
                    if (fn(data, x, e)) {
                        sets_remove(e);
                        break;
                    }
                e = next;
            }
        }
        // Chaining first lets one sweep over a free the boxes of both lists.
        llll_chain(a, b);
        llll_remove_lllls_from_lthing(a);
        return;
    }
    if (op == SETS_INTERSECTION) {
        t_llllelem* e = a->head;
        while (e) {
            t_llllelem* next = e->next;
            // The partner stays in b, so several equal elements of a can all be kept by one
            // element of b.
            if (!sets_find(b, e, fn, data)) sets_remove(e);
            e = next;
        }
    } else {
        t_llllelem* e = a->head;
        while (e) {
            t_llllelem* next = e->next;
            t_llllelem* match = sets_find(b, e, fn, data);
            if (match) {
                sets_remove(match);
                sets_remove(e);
            }
            e = next;
        }
    }
    llll_remove_lllls_from_lthing(a);
    llll_remove_lllls_from_lthing(b);
    if (op == SETS_SYMDIFF)
        llll_chain(a, b);
    else
        llll_free(b);
}

// One merge-like walk over both sorted lists. The result is sorted, but for a union or symmetric
// difference b's remainder is appended, not merged: (3 1) with (2 3) gives (1 3 2).
static void sets_simple(int op, t_llll* a, t_llll* b) {
    // Nothing to compare, so b is handed over whole in its input order, or freed.
    if (a->size == 0) {
        if (op == SETS_UNION || op == SETS_SYMDIFF)
            llll_chain(a, b);
        else
            llll_free(b);
        return;
    }
    llll_inplacesort(a, llll_leq_elem, nullptr);
    llll_inplacesort(b, llll_leq_elem, nullptr);
    t_llllelem* y = b->head;
    t_llllelem* x = a->head;
    while (x && y) {
        // Saved now because x may be destroyed below.
        t_llllelem* next_x = x->next;
        while (y && llll_lt_elem(nullptr, y, x)) y = y->next;
        if (!y) break;
        bool equal = llll_eq_elem_ignoretype(x, y);
        t_llllelem* next_y = y->next;
        switch (op) {
            case SETS_UNION:
                if (equal) {
                    llll_destroyelem(y);
                    y = next_y;
                }
                break;
            case SETS_INTERSECTION:
                if (!equal) llll_destroyelem(x);
                break;
            case SETS_DIFF:
                // y is kept, so the next equal x is dropped by it as well.
                if (equal) llll_destroyelem(x);
                break;
            default:
                if (equal) {
                    // Partners cancel one for one: (1 1 2) with (1 3) leaves (1 2) and (3),
                    // chained to (1 2 3).
                    llll_destroyelem(y);
                    llll_destroyelem(x);
                    y = next_y;
                }
                break;
        }
        x = next_x;
    }
    if (op == SETS_INTERSECTION) {
        // B is used up: what is left of A has no partner.
        while (x) {
            t_llllelem* next = x->next;
            llll_destroyelem(x);
            x = next;
        }
        if (a->size == 0) llll_clear(a);
    }
    if (op == SETS_UNION || op == SETS_SYMDIFF)
        llll_chain(a, b);
    else
        llll_free(b);
}

static void sets_operation(int op, t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data) {
    if (!a || !b) return;
    if (fn)
        sets_with_fn(op, a, b, fn, data);
    else
        sets_simple(op, a, b);
}

void llll_union(t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data) {
    sets_operation(SETS_UNION, a, b, fn, data);
}

void llll_intersection(t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data) {
    sets_operation(SETS_INTERSECTION, a, b, fn, data);
}

void llll_diff(t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data) {
    sets_operation(SETS_DIFF, a, b, fn, data);
}

void llll_symdiff(t_llll* a, t_llll* b, llll_set_eq_fn fn, void* data) {
    sets_operation(SETS_SYMDIFF, a, b, fn, data);
}
