// Nested lists: reference counts, freeing whole trees without recursion,
// freeing single elements, releasing the lists' things, the consistency
// check and the growable pointer stack beneath every walk.
#include "llll_commons.h"

#include "llll_append.h"
#include "llll_commonsyms.h"

#include <cstdint>
#include <locale.h>

// ===========================================================================
// Lifetime and traversal stack
// ===========================================================================

namespace {

// Entries, not bytes: the array of a stack starts with this many and grows and shrinks by as many
// at a time.
const long long stack_step = 64;

// Either of the two low flag bits takes ownership away. The test serves lists as well as elements:
// on a list it means that its elements belong to someone else, on an element that its sublist
// does.
inline bool flags_not_owner(uint32_t flags) { return (flags & 3) != 0; }

// Decides whether freeing an element takes its sublist along. Code that moves a sublist elsewhere
// sets FLAG_NOT_OWNER on the old holder first, so that this turns false and the moved list
// survives.
inline bool elem_owns_sublist(const t_llllelem* e) {
    return e->value.type == H_LLLL && !flags_not_owner(e->flags);
}

// "One before the first entry", kept as an address so that no pointer is
// formed outside the array.
inline void** stack_before_start(void** items) {
    return (void**)((uintptr_t)items - sizeof(void*));
}

// Reads the top entry without removing it. A missing stack is accepted because the destroy walk
// goes on without one when none could be allocated.
inline void* stack_peek(const t_llll_stack* st) {
    return st && st->count > 0 ? *st->top : nullptr;
}

}  // namespace

// Gives null when either allocation fails, with nothing left behind. An empty stack has count 0
// and top one entry before the array, so top must not be read before a push has succeeded.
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
    // Growth is tried before count or top changes, so after a failure the stack still describes
    // exactly the entries it had and the caller can go on popping them.
    if (st->count + 1 > st->capacity) {
        long long capacity = st->capacity + stack_step;
        void** items = (void**)sysmem_resizeptr(st->items, (long)(capacity * sizeof(void*)));
        if (!items) return -1;
        st->items = items;
        st->capacity = capacity;
    }
    st->count++;
    st->items[st->count - 1] = p;
    // Recomputed from items and not stepped, because the resize above may have moved the array and
    // left the old top pointing into freed memory.
    st->top = st->items + (st->count - 1);
    return 0;
}

// Null means an empty stack but also an entry that was pushed as null, such as the missing
// successor of a last element. The walks therefore decide by a count or a level whether they are
// done, not by the popped value.
void* llll_stack_pop(t_llll_stack* st) {
    if (!st || st->count == 0) return nullptr;
    void* p = *st->top;
    st->count--;
    // A whole free step is given back: with a capacity of 128 the pop that leaves 64 entries
    // shrinks the array to 64. The test on count keeps the last step in place, so the array is not
    // resized to nothing.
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

// Atomic, so that several threads can take references at once. The argument is returned, null
// included, which lets a caller retain and store in one expression.
t_llll* llll_retain(t_llll* ll) {
    if (ll) lumo_atomic_add(&ll->refcount, 1);
    return ll;
}

t_llll* llll_retain_nocheck(t_llll* ll) { return llll_retain(ll); }

// A plain increment: it may be used as long as no other thread touches the count at the same time,
// otherwise an update can be lost and the list freed too early or kept for ever.
t_llll* llll_retain_unsafe(t_llll* ll) {
    if (ll) ll->refcount++;
    return ll;
}

// Gives up one reference. The tree is taken apart by whoever brings the count to 0; before that
// the call changes nothing but the count.
void llll_free(t_llll* ll) {
    if (ll && lumo_atomic_decrement_release(&ll->refcount) == 0) llll_destroy(ll);
}

void llll_release(t_llll* ll) { llll_free(ll); }
void llll_free_nocheck(t_llll* ll) { llll_free(ll); }

// The counterpart of the plain retain. The comparison looks at the count before the decrement, so
// an old value of 1 means that this was the last reference.
void llll_release_unsafe(t_llll* ll) {
    if (!ll) return;
    if (ll->refcount-- == 1) llll_destroy(ll);
}

// The lists' things go together with the last reference; a call that leaves other holders behind
// touches neither the elements nor the things.
void llll_free_freethings(t_llll* ll, long mode) {
    if (ll && lumo_atomic_decrement_release(&ll->refcount) == 0) llll_destroy_freethings(ll, mode);
}

void llll_free_nocheck_freethings(t_llll* ll, long mode) { llll_free_freethings(ll, mode); }

// The mode says which allocator or release function the word belongs to, so it has to match how
// the thing was made. A mode without a case leaves the thing to its owner.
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
    // A list that does not own its elements gives back its own record and nothing else: neither
    // the elements nor its thing are touched, even when things are to be released.
    if (flags_not_owner(root->flags)) {
        llll_dispose(root);
        return;
    }
    // An empty list has nothing to walk, so it needs no stack.
    if (!root->head) {
        if (release_things && root->thing) llll_freething(root->thing, mode);
        llll_dispose(root);
        return;
    }
    // Without a stack the walk still goes through, as it can climb back by the owner links. From
    // then on lost selects that way of returning.
    t_llll_stack* st = llll_stack_new();
    bool lost = st == nullptr;
    t_llll* L = root;
    t_llllelem* E = root->head;
    for (;;) {
        while (E) {
            // Plain values and sublists owned elsewhere need no visit, so their element goes at
            // once. An element with a sublist of its own has to outlive that sublist, because it
            // holds the way back to the outer list and to the next element.
            if (!elem_owns_sublist(E)) {
                t_llllelem* next = E->next;
                llllelem_dispose(E);
                E = next;
                continue;
            }
            // The descent goes on even when the push fails. The holder is then missing from the
            // stack, which is why the return path below must stop trusting the stack alone.
            if (llll_stack_push(st, E) != 0) lost = true;
            L = E->value.h_w.w_llll;
            E = L->head;
        }
        // Both facts are read before L is disposed of, since its record may be handed out again at
        // once and its owner field would then mean something else.
        t_llllelem* holder = L->owner;
        bool at_root = L == root;
        // Reached when the elements of L are gone, so a thing of an inner list is released before
        // that of the list around it, and the root's comes last.
        if (release_things && L->thing) {
            llll_freething(L->thing, mode);
            L->thing = nullptr;
        }
        llll_dispose(L);
        // With a complete stack, an empty one means that the root has just been disposed of. After
        // a loss the root is recognised by its address instead, and the stack is popped just when
        // its top is the holder in question, so the entries pushed before and after the loss stay
        // in step.
        if (!lost) {
            if (st->count == 0) break;
            holder = (t_llllelem*)llll_stack_pop(st);
        } else {
            if (at_root) break;
            if (stack_peek(st) == holder) llll_stack_pop(st);
        }
        // The outer list and the next element are taken from the holder before the holder itself
        // goes back to the pool.
        L = holder->parent;
        E = holder->next;
        llllelem_dispose(holder);
    }
    llll_stack_destroy(st);
}

}  // namespace

// Takes the tree apart without looking at the reference count, so the caller must hold the last
// reference. llll_free is the call for giving up a shared list.
void llll_destroy(t_llll* ll) {
    if (ll) llll_destroy_walk(ll, false, FREETHING_NONE);
}

void llll_destroy_freethings(t_llll* ll, long mode) {
    if (ll) llll_destroy_walk(ll, true, mode);
}

void llll_fix_owner_for_check(t_llll*) {}

// An owned sublist loses one reference, so it lives on when someone else has retained it. The
// element is not unlinked here: its neighbours and its list keep pointing at it, so for a linked
// element use llll_destroyelem.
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

// Gives back the element record alone. A sublist in its value is neither freed nor released, so it
// must already belong to someone else.
void llllelem_chuck(t_llllelem* e) {
    if (e) llllelem_dispose(e);
}

// Gives back the record of the list alone. It is meant for a list whose elements have been linked
// elsewhere; elements still in it would be left without a list.
void llll_chuck(t_llll* ll) {
    if (ll) llll_dispose(ll);
}

void llll_chuck_nocheck(t_llll* ll) { llll_chuck(ll); }

// Every list of the tree, whatever the element flags; a sublist's thing goes
// before that of the list holding it, the root's last.
void llll_freethings(t_llll* ll, long mode) {
    if (!ll) return;
    // The two stacks run in parallel: lists keeps the list to return to and resume the element to
    // go on with there. The second entry is null after a last element, so the end of the walk is
    // read from the count of the first.
    t_llll_stack* lists = llll_stack_new();
    t_llll_stack* resume = llll_stack_new();
    t_llll* L = ll;
    t_llllelem* E = ll->head;
    for (;;) {
        while (E) {
            if (E->value.type == H_LLLL && E->value.h_w.w_llll) {
                // Both pushes have to succeed. If the second fails the first is undone, otherwise
                // the stacks would differ in height and later pops would pair a list with the
                // element of another.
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
        // A missing stack ends the walk after the root, as nothing could be entered; the thing of
        // the root has been released by then.
        if (!lists || lists->count == 0) break;
        L = (t_llll*)llll_stack_pop(lists);
        E = (t_llllelem*)llll_stack_pop(resume);
    }
    llll_stack_destroy(lists);
    llll_stack_destroy(resume);
}

namespace {

// Gathers what the check allocates, so that the many places that find an inconsistency can leave
// through one function without leaking.
struct check_state {
    t_llll_stack* st;
    long* counts;
    long* depths;
};

// Stops in a debugger at the first inconsistency, gives back the working memory and returns the -1
// that llll_check hands to its caller.
long llll_check_error(check_state* cs) {
    lumo_breakpoint(0);
    llll_stack_destroy(cs->st);
    sysmem_freeptr(cs->counts);
    sysmem_freeptr(cs->depths);
    return -1;
}

// Tests the links from both sides: the neighbour must point back at E, and where a neighbour is
// missing the list must name E as its head or tail. A stale parent or a half done relinking fails
// here.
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
    // Tested before anything is allocated, because the depth gives the length of the arrays: a
    // flat list has depth 1, even when empty, and a list in use has at least one reference.
    if (ll->refcount == 0 || ll->depth <= 0) return llll_check_error(&cs);
    long levels = ll->depth;
    cs.counts = (long*)sysmem_newptr(levels * (long)sizeof(long));
    cs.depths = (long*)sysmem_newptr(levels * (long)sizeof(long));
    cs.st = llll_stack_new();
    if (!cs.counts || !cs.depths || !cs.st) return llll_check_error(&cs);

    long level = 0;
    // counts[level] is the number of elements met so far in the list open at that level,
    // depths[level] the depth found so far. Levels count from 0 here, and an entry is started
    // afresh when a list is entered.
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
            // Besides pointing back at its holder, the sublist must fit under the stored depth.
            // With a root depth of 2 the arrays have two entries, so a sublist met at level 1
            // would need a third: the depth is wrong and the arrays would be overrun.
            if (!sub || llll_check_phonenumber(sub) != 0 || sub->owner != E || level + 1 >= levels)
                return llll_check_error(&cs);
            if (llll_stack_push(cs.st, E) != 0) return llll_check_error(&cs);
            level++;
            cs.counts[level] = 0;
            cs.depths[level] = 1;
            L = sub;
            E = sub->head;
        }
        // A list is compared with its stored size and depth when its last element has been passed,
        // since both figures are complete only then.
        if (cs.depths[level] != L->depth || cs.counts[level] != (long)L->size) return llll_check_error(&cs);
        if (level == 0) break;
        // A finished level hands its depth up once, so a deep chain is checked in linear time.
        if (cs.depths[level - 1] <= cs.depths[level]) cs.depths[level - 1] = cs.depths[level] + 1;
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
    // With one element both ends are cleared together; the other cases repair one end or the two
    // neighbours. The links and the parent inside e stay as they were, so a caller that still
    // needs them reads them before e is freed.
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
    // e may be null: the list is then cut off right after prev, or left without a head.
    // multi_move_rest detaches a run this way.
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
    // The record of src goes on naming the same head and tail afterwards, and e still names its
    // old neighbours. The caller has to dispose of both without freeing the elements, as
    // llll_splatter does with the flag and the chuck.
    for (t_llllelem* x = src->head; x; x = x->next) x->parent = l;
    src->head->prev = e->prev;
    src->tail->next = e->next;
    llll_link_after_or_head(l, e->prev, src->head);
    llll_link_before_or_tail(l, e->next, src->tail);
}

// Links the elements of other into ll, at its end or at its start.
void llll_join(t_llll* ll, t_llll* other, bool at_end) {
    for (t_llllelem* x = other->head; x; x = x->next) x->parent = ll;
    // An empty list takes over ends, size and depth as they are. Otherwise the chains are tied
    // together, the sizes added and the greater depth kept.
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
    // The list may have become deeper, which its ancestors have to learn. Then other is emptied,
    // so that disposing of it cannot reach elements that now live in ll.
    llll_upgrade_depth(ll);
    other->head = other->tail = nullptr;
    other->size = 0;
}

// Orders a pair for swapping: x holds no sublist, or the shallower one.
void llll_swap_order(t_llllelem* a, t_llllelem* b, t_llllelem** x, t_llllelem** y) {
    // A list is deeper than whatever it contains, so of two elements only the one with the deeper
    // sublist can hold the other. With depths 1 and 3 just the second has to be tested, which is
    // what the callers do with y.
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
    // q must directly follow p. Both stay in the same list, so parents and depths need no care;
    // only the outer neighbours or the ends of the list are redirected.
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

// The elements must not be neighbours: the saved links would then name the elements themselves and
// tie them into a loop. The four neighbours are read before the first write, so that one element
// between the two is also relinked properly.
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
    // Within one list neither the parents nor the depth can change. Between two lists a sublist
    // may have gone over, so one may be shallower now and the other deeper, and both are
    // recomputed.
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
    // Rewrites the parent of the top level elements and nothing else; the default adopter stands
    // for no change and is left out here.
    if (!ll || adopter == LLLL_SELF_PARENT) return;
    for (t_llllelem* e = ll->head; e; e = e->next) e->parent = adopter;
}

// The old contents of to are overwritten without being freed, so it has to be empty. It keeps its
// own owner, while from ends as a flat, empty list without owner, ready to be released. Ancestors
// of to are not told about the new depth.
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

// Takes other in both outcomes: its elements go to the end of ll, or, when it has none, one
// reference to it is given up. The caller must not use it afterwards.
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

// The arguments stand in the order of the result: the elements of other come first, then those of
// ll, and ll remains the list that holds them.
void llll_rchain(t_llll* other, t_llll* ll) {
    if (!other || !ll) return;
    if (!other->head) {
        llll_free(other);
        return;
    }
    llll_join(ll, other, false);
    llll_chuck(other);
}

// Replaces an element by the contents of its sublist, so 1 (2 3) 4 becomes 1 2 3 4. Gives -1 and
// changes nothing when e is null or holds no sublist. e is freed in the process.
long llll_splatter(t_llllelem* e, long mode) {
    if (!e) return -1;
    t_llll* sub = llll_sublist_of(e);
    if (!sub) return -1;
    llll_release_thing_by_mode(sub, mode);
    t_llll* l = e->parent;
    // An empty sublist has nothing to put in its place, so the element simply disappears and takes
    // the sublist with it.
    if (!sub->head) {
        llll_destroyelem(e);
    } else {
        llll_splice_in_place(l, e, sub);
        // The holder counts out and its contents count in: a sublist of 3 in a list of 5 gives 5 +
        // 3 - 1 = 7.
        l->size += sub->size - 1;
        // The elements now live in l: free the holder without its sublist.
        e->flags |= FLAG_NOT_OWNER;
        llllelem_free(e);
        llll_chuck(sub);
    }
    llll_downgrade_depth(l);
    return 0;
}

// Splits ll after the first n elements and returns the rest. For five elements, n = 2 moves
// elements 3 to 5; n = -2 becomes 3 and moves the last two; n = -7 becomes -2 and moves
// everything. Null is returned when nothing remains to move, and ll is then unchanged.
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
    // When the whole contents go, there is no element before the cut to repair, and ll is left as
    // a flat, empty list. Otherwise the chain is cut on both sides of first.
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
    // Either part may have lost the deepest sublist to the other, so both depths are worked out
    // again, including those of the lists around ll.
    llll_downgrade_depth(out);
    llll_downgrade_depth(ll);
    return out;
}

// Puts the list into n new lists, one inside the other. The caller's pointer is moved outwards
// after each layer, so that it names the outermost list even when the pool runs dry halfway.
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
    // The element is unlinked before the depth is looked at, because a recomputation would
    // otherwise still count its sublist.
    llll_unlink(l, e);
    t_llll* sub = llll_sublist_of(e);
    // Only a sublist that may have been the deepest can lower the depth.
    if (sub && sub->depth >= l->depth - 1) llll_downgrade_depth(l);
    // A list that does not own its elements just lets go of e, which then remains with its real
    // owner. For an owning list e is gone after this, so a caller reads its successor beforehand.
    if (!(l->flags & FLAG_NOT_OWNER)) llllelem_free(e);
}

// For callers that remove many elements and settle the depth once at the end, as llll_flat does;
// until then the stored depth may be too great.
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
    // The successor is read before the element is freed. References to sublists are given up as in
    // llllelem_free, and the list itself stays usable as an empty one of depth 1.
    for (t_llllelem* e = ll->head, *next; e; e = next) {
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

// Works from the tail through llll_destroyelem, so size and depth are right after every step. A
// list of one element or none is left as it is.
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
    // Exchanging an element with one that lies somewhere inside its own sublist would put the
    // sublist into itself, so the swap is refused and both stay where they are.
    if (llll_elem_holds(y, x)) return -1;
    // Neighbours need their own relinking, in whichever order they were given; the general
    // exchange works just for elements that do not touch.
    if (a->next == b)
        llll_swap_adjacent(a, b);
    else if (b->next == a)
        llll_swap_adjacent(b, a);
    else
        llll_swap_apart(a, b);
    return 0;
}

// Exchanges the values and leaves the elements where they are: whoever holds a pointer to a now
// finds the value of b in it. llll_swapelems does the opposite and moves the elements themselves.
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
    // A sublist that changed its element must point back at the new one, otherwise a climb from
    // inside it would come out in the wrong list.
    if (t_llll* sa = llll_sublist_of(a)) sa->owner = a;
    if (t_llll* sb = llll_sublist_of(b)) sb->owner = b;
    llll_downgrade_depth(a->parent);
    if (b->parent != a->parent) llll_downgrade_depth(b->parent);
    return 0;
}

// ---------------------------------------------------------------------------
// Access and small helpers

t_llllelem* llll_getindex(t_llll* ll, long long index, long modes) {
    // Index 1 is the first element and -1 the last; 0 names none. In three elements 2 gives the
    // second and 4 nothing, but with the wrapping mode 4 gives the first and -4 the last.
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

// Positive n brings later elements to the front: 1 2 3 4 becomes 2 3 4 1 for n = 1 and 4 1 2 3 for
// n = -1. A multiple of the size finds the present head and changes nothing.
void llll_rotatelevel(t_llll* ll, long long n) {
    if (!ll || !ll->head || n == 0) return;
    long long size = ll->size;
    // n + 1 reduced first, so that the largest n cannot overflow.
    t_llllelem* head = llll_getindex(ll, n > 0 ? n % size + 1 : n, INDEX_MODE_WRAP);
    if (!head || head == ll->head) return;
    // The chain is closed into a ring and opened again in front of the new head. No element leaves
    // the list, so parents, size and depth stay valid.
    ll->tail->next = ll->head;
    ll->head->prev = ll->tail;
    ll->tail = head->prev;
    ll->tail->next = nullptr;
    head->prev = nullptr;
    ll->head = head;
}

// Climbs from list to holder to outer list until a list without an owner is met. ll must not be
// null.
t_llll* llll_root(t_llll* ll) {
    while (ll->owner) ll = ll->owner->parent;
    return ll;
}

// An empty list is false and a single element is judged by its value, but two or more elements
// make the list true whatever they hold, so 0 0 is true. ll must not be null.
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

// Writes pairs out as whole numbers: 1 (3 6) (9) gives 1 3 4 5 6 9, and a pair 6 3 counts down.
// Doubles are read as integers; sublists of another length and other kinds of value are left out.
// The argument is not changed.
t_llll* llll_develop_ranges(t_llll* ll) {
    if (!ll) return nullptr;
    t_llll* out = llll_get();
    if (!out) return nullptr;
    for (t_llllelem* e = ll->head; e && (long long)out->size < LLLL_EXPANSION_MAX; e = e->next) {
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
            for (long long v = p; (long long)out->size < LLLL_EXPANSION_MAX; v += step) {
                if (!llll_appendlong(out, v, 0, LLLL_SELF_PARENT) || v == q) break;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Depth ranges

namespace {

// A positive bound counts levels from the top, 1 being the elements of the root. A negative one
// goes by the depth of the list concerned, so -1 speaks of lists that contain no further lists.
struct llll_range {
    long min;
    long max;
};

// The zero defaults; false when the range selects nothing in ll.
bool llll_range_normalize(const t_llll* ll, long mindepth, long maxdepth, llll_range* r) {
    r->min = mindepth == 0 ? 1 : mindepth;
    r->max = maxdepth == 0 ? -1 : maxdepth;
    // Says no when the tree is too shallow for either bound. With a depth of 3 a minimum of 4 lies
    // below the deepest elements, and a maximum of -4 would need a deeper list than the root
    // itself.
    return !(ll->depth < r->min || r->max < -(long)ll->depth);
}

// The level of the elements of l (at level `level`) is selected.
bool llll_range_selects(const llll_range& r, long level, const t_llll* l) {
    // With a minimum of 2 the elements from level 2 down are selected. With -1 the second test
    // holds for a list of depth 1 alone, whatever its level; for a positive minimum it cannot
    // hold, as a depth is positive too.
    return (r.min > 0 && level >= r.min) || (long)l->depth + r.min <= 0;
}

// A sublist met at `level` is entered.
bool llll_range_enters(const llll_range& r, long level, const t_llll* sub) {
    // A maximum of 2 lets the walk go down from level 1 but not from level 2. A maximum of -2
    // enters sublists that are at least 2 deep, and -1 sets no limit.
    return (r.max > 0 && level < r.max) || (r.max < 0 && (long)sub->depth + r.max >= 0);
}

// Half of a reversal: the links inside the elements are exchanged one by one as the walk passes
// them, and the list is consistent again when its last element has been done.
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
            // The element to resume with is pushed before going down, and it may be null. If the
            // push fails the sublist is passed over and the walk goes on beside it.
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
        // The selection was that of the finished sublist, so it is worked out again for the outer
        // list. Without a further element it is not needed: the inner loop ends at once and the
        // level above sets it anew.
        if (e) selected = llll_range_selects(r, level, e->parent);
    }
    llll_stack_destroy(st);
}

// The depth left after dissolving the levels from a to b is d - b + a - 1. A negative bound is
// first turned into a level by adding d, which cancels out when both are negative. With d = 4, a =
// 1 and b = 2 two levels go and 2 remain.
long long llll_flat_expected_depth(long long d, long long a, long long b) {
    if ((a > 0 && b > 0) || (a <= 0 && b <= 0)) return d - b + a - 1;
    if (a > 0) return a - b - 1;
    return 2 * d - b + a - 1;
}

}  // namespace

// Reverses the selected levels in place. The walk starts at the old head and reads a successor
// before the element is turned round, so it passes the elements in their old order. Depths and
// parents do not change.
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
    // A maximum of 1 stops at the root, and one of minus the whole depth asks for sublists as deep
    // as the root, which cannot exist. The root is then rotated without setting up a walk.
    if (r.max == 1 || r.max == -(long)ll->depth) {
        // Nothing below the root can be entered.
        if (llll_range_selects(r, 1, ll)) llll_rotatelevel(ll, n);
        return;
    }
    // A list is rotated on entering it, before its elements are passed, so the walk follows the
    // new order and still meets each element once.
    llll_range_walk(
        ll, r, true,
        [n](t_llll* l, bool selected) {
            if (selected) llll_rotatelevel(l, n);
            return l->head;
        },
        [](t_llllelem*, bool) {});
}

// Collects the kinds of value found at the selected levels as bits of one mask. The result is 0
// for a null list and for a range that selects nothing.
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

// The symbols come out in the order of the table, not in that of the data: a mask with H_SYM and
// H_LONG gives sym_i and then sym_s. An empty mask gives an empty list.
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

// The state of one flattening. Entering a sublist raises both level and original; dissolving one
// whose contents are still to be examined raises original alone, since the contents now stand one
// level higher than they did.
struct llll_flat_walk {
    long long a, b;
    long spike;
    long mode;
    t_llll_stack* descent;      // where to go on after an entered sublist
    t_llll_stack* dissolution;  // where the contents of dissolved sublists end
    // Repeats the top of dissolution, so that the main loop can see with one comparison whether it
    // has come to the end of contents that were spliced in.
    t_llllelem* stop;
    t_llll* list;
    long long level;     // i: the level of the elements being visited
    long long original;  // k: the level they had before any dissolution
    int separator;       // g: 1 after dissolved contents, -1 where a null may go
};

// Tells whether a sublist of depth h is to be dissolved or may contain something that is;
// otherwise it is passed over whole. With a = 2 a sublist of depth 1 at level 1 fails the first
// test, as 1 + 1 is not above 2: nothing inside it can be dissolved.
bool llll_flat_is_candidate(const llll_flat_walk& w, long long h) {
    long long a = w.a, b = w.b, i = w.level;
    return h + i > a && !(b > 0 && i > b) && h + b >= 0 && !(a > 0 && b < 0 && a - i > h + b) &&
           !(a < 0 && b > 0 && h + a > b - i);
}

// Enters the sublist of e and gives its depth the value it will have.
t_llllelem* llll_flat_enter(llll_flat_walk& w, t_llll* sub, t_llllelem* next) {
    if (llll_stack_push(w.descent, next) != 0) return next;
    long long h = sub->depth, i = w.level;
    // The bounds are restated as seen from inside the sublist. From level 1 a minimum of 3 becomes
    // 2, and it does not fall below 1. A maximum of 4 becomes 3, or -1 when the sublist of depth h
    // does not reach that far down.
    long long a1 = w.a > 0 ? (w.a - i < 1 ? 1 : w.a - i) : w.a;
    long long b1 = w.b > 0 ? (w.b - i >= h ? -1 : w.b - i) : w.b;
    // The value is provisional, and h was read before it is overwritten. Lists further in are
    // still judged by their own depths, and llll_flat_leave replaces this one by the real depth.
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
    // With spike a null marks the border between two neighbouring sublists whose contents were
    // spliced in. From ( ((1)) ((2)) ) comes 1 null 2: closing the first dissolution sets the
    // separator to -1, and the second sublist then finds it here.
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
            // Removed without looking at the depths, which are settled when the enclosing list is
            // left or the walk ends.
            llll_destroyelem_no_depth_check(e);
            w.separator = 0;
        } else {
            sub->thing = nullptr;
            w.separator = -1;
        }
        return next;
    }
    long long depth = sub->depth;
    // The maximum is compared with the level the sublist had originally, not with the one it has
    // reached, as its contents would otherwise be dissolved further than asked. The element after
    // the sublist is noted as the place where its contents end.
    if (depth > 1 && (w.original < w.b || (w.b < 0 && depth + w.b >= 0)) &&
        llll_stack_push(w.dissolution, next) == 0) {
        // Its contents may hold more to dissolve: walk them where they land.
        w.stop = next;
        next = sub->head;
        w.original++;
    }
    llll_splice_in_place(l, e, sub);
    // The sublist's element gives way to its contents, as in llll_splatter. The element is then
    // freed without the sublist, whose emptied record is given back separately.
    l->size += sub->size - 1;
    e->flags |= FLAG_NOT_OWNER;
    llllelem_free(e);
    llll_chuck_nocheck(sub);
    w.separator = 1;
    return next;
}

// Leaves an entered list for the one holding it. Its depth is computed from
// its elements, which are final by now: the depth given on entering assumes
// every empty sublist goes, and with spike empty sublists stay.
void llll_flat_leave(llll_flat_walk& w) {
    t_llll* l = w.list;
    int32_t deepest = 0;
    for (t_llllelem* x = l->head; x; x = x->next) {
        t_llll* sub = llll_sublist_of(x);
        if (sub && sub->depth > deepest) deepest = sub->depth;
    }
    l->depth = deepest + 1;
    // The sublist still points at its holder, so the outer list can be found from it and needs no
    // entry of its own on the stack.
    w.list = l->owner->parent;
}

// Past the end of dissolved contents: drop the stops that end here.
void llll_flat_close_dissolutions(llll_flat_walk& w) {
    // Several dissolutions can end at the same element, when a sublist was the last one inside
    // another. They are dropped together, one original level for each, until the levels agree or a
    // different stop is on top.
    void* popped = llll_stack_pop(w.dissolution);
    w.original--;
    while (w.original > w.level && w.dissolution->count > 1 && *w.dissolution->top == popped) {
        llll_stack_pop(w.dissolution);
        w.original--;
    }
    w.separator = -1;
    // The null pushed at the start lies below the real stops and is never popped, so there is an
    // entry to read here even when the last dissolution has been closed.
    w.stop = (t_llllelem*)*w.dissolution->top;
}

}  // namespace

// Dissolves the sublists at the levels from mindepth to maxdepth into the lists around them, in
// place. The defaults 0 and 0 mean 1 and -1, which leaves one flat list when spike is off. A list
// without sublists is returned untouched.
void llll_flat(t_llll* ll, long mindepth, long maxdepth, long spike, long mode) {
    if (!ll || ll->depth <= 1) return;
    long long a = mindepth == 0 ? 1 : mindepth;
    long long b = maxdepth == 0 ? -1 : maxdepth;
    long long d = ll->depth;
    bool opposite = (a > 0) != (b > 0);
    // Leaves when the bounds select nothing: too deep, in the wrong order, or, with different
    // signs, crossing each other once both are counted from the same side.
    if (!(b >= -d && a < d && (opposite || a <= b) && !(a > 0 && b < 0 && a > d + b) &&
          !(a < 0 && b > 0 && d + a > b)))
        return;
    // In a tree of depth d sublists occur at the levels 1 to d - 1, so a bound beyond that is
    // pulled back before the expected depth is computed from it.
    if (b >= d) b = d - 1;
    if (a <= -d) a = 1 - d;
    ll->depth = (int32_t)llll_flat_expected_depth(d, a, b);

    llll_flat_walk w = {a, b, spike, mode, llll_stack_new(), llll_stack_new(), nullptr, ll, 1, 1, 0};
    if (!w.descent || !w.dissolution || llll_stack_push(w.dissolution, nullptr) != 0) {
        llll_stack_destroy(w.descent);
        llll_stack_destroy(w.dissolution);
        // The stored depth was already replaced by the expected one. As nothing will be dissolved,
        // it has to be put right from the unchanged contents.
        llll_downgrade_depth(ll);
        return;
    }
    t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            t_llllelem* next = e->next;
            t_llll* sub = llll_sublist_of(e);
            // A plain value or a passed sublist between two dissolved ones already keeps them
            // apart, so no null is wanted there.
            if (!sub || !llll_flat_is_candidate(w, sub->depth)) {
                w.separator = 0;
            } else if ((a > 0 && w.level >= a) || sub->depth + a <= 0) {
                next = llll_flat_dissolve(w, e, sub, next);
            } else {
                next = llll_flat_enter(w, sub, next);
            }
            // Tested after every step, including one that has just dissolved something, since
            // contents may end directly at the element to visit next.
            if (next == w.stop && w.original > w.level) llll_flat_close_dissolutions(w);
            e = next;
        }
        if (w.level == 1) break;
        // The list is left before the stacks and levels are adjusted, because its depth must be
        // final when the outer list adds up its own.
        llll_flat_leave(w);
        e = (t_llllelem*)llll_stack_pop(w.descent);
        w.level--;
        w.original--;
    }
    llll_downgrade_depth(w.list);
    llll_stack_destroy(w.descent);
    llll_stack_destroy(w.dissolution);
}

// Flattens from the first level on and leaves the things of the dissolved lists alone. A maxdepth
// of 1 takes away one level: 1 (2 (3)) becomes 1 2 (3).
void llll_flatten(t_llll* ll, long maxdepth, long spike) {
    llll_flat(ll, 0, maxdepth, spike, FREETHING_NONE);
}

// ---------------------------------------------------------------------------
// Depth walks

namespace {

// The running address: one 1-based index per level of the current path.
void llll_address_step(t_llll* address) {
    // The last index is changed in place. Callbacks are handed this same list, so one that wants
    // to keep an address has to copy it.
    address->tail->value.h_w.w_long++;
}

void llll_address_enter(t_llll* address) {
    llll_appendlong(address, 1, 0, LLLL_SELF_PARENT);
}

// Drops the index of the finished sublist and moves the one above past its holder. After the
// outermost level nothing is left to move.
void llll_address_leave(t_llll* address) {
    llll_destroyelem(address->tail);
    if (address->tail) llll_address_step(address);
}

}  // namespace

// Calls fn with a value of the tree, its address and data. A nonzero result matters where a list
// is announced before its contents: the contents are then skipped, or, for the root, the walk
// ends. Results for other values are ignored.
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
    // The root is announced as a value of its own with an empty address. A maxdepth of 0 asks for
    // nothing but this call, whatever the mode, so the function ends here in that case.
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
    // From here on the address has one index for each open level; at the root the first element
    // has address 1.
    llll_address_enter(address);
    long level = 1;
    t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            t_llll* sub = llll_sublist_of(e);
            bool enters = sub && ((b > 0 && level < b) || (b < 0 && (long)sub->depth + b >= 0));
            // A sublist that will be entered is announced before its contents in the two modes
            // that want lists first. In the leaf modes it is not reported at all.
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
                // What is not entered is a leaf of the walk: a sublist at the limit goes to fn in
                // every mode but the atoms one, a plain value in the modes for atoms, everything
                // or leaves.
                bool call = sub ? mode != FUNALL_ATOMS : (mode == FUNALL_ATOMS || mode == FUNALL_ALL ||
                                                         mode == FUNALL_LEAVES);
                if (call) fn(data, &e->value, address);
            }
            // The successor is read after the callback, so fn may change the value of an element
            // but must leave the element itself alive and linked.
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

// Two addresses are kept, because replacing elements shifts the ones behind: address counts
// positions as they were before the walk, current as they are now. Both are handed to the
// callbacks.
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
    // The value is wrapped and copied, so a callback may do as it likes with the list it gets,
    // apart from keeping it: it is freed as soon as the callback returns.
    t_llll* tmp = llll_get();
    llll_appendhatom_clone(tmp, value, 0, LLLL_SELF_PARENT);
    auto result = fn(w.data, tmp, w.address, w.current);
    llll_free(tmp);
    return result;
}

// Replaces e by the elements of the list the callback gives, if any.
void llll_funall_ext_replace(llll_funall_ext_walk& w, t_llllelem* e) {
    t_llll* g = llll_funall_ext_call(w, &e->value, w.replace);
    // Null stands for no replacement, so the element stays. An empty list is a different answer
    // and removes it.
    if (!g) return;
    t_llll* l = e->parent;
    if (!g->head) {
        llll_destroyelem(e);
        // Makes up for the step the caller takes next. After removing the third element current
        // goes to 2 and back to 3, which is where the following element now stands.
        w.current->tail->value.h_w.w_long--;
        llll_free(g);
        return;
    }
    // The neighbours are read while e is still alive; after it is destroyed they are what ties the
    // new elements into the gap.
    t_llllelem* prev = e->prev;
    t_llllelem* next = e->next;
    llll_destroyelem(e);
    for (t_llllelem* x = g->head; x; x = x->next) x->parent = l;
    g->head->prev = prev;
    g->tail->next = next;
    llll_link_after_or_head(l, prev, g->head);
    llll_link_before_or_tail(l, next, g->tail);
    l->size += g->size;
    // A replacement of 4 elements adds 3 here and the caller's step adds 1, so the next old
    // element is counted 4 places on. Together with the case above this keeps current right for
    // any size.
    w.current->tail->value.h_w.w_long += (long long)g->size - 1;
    // New sublists can make the list and its ancestors deeper. The run ends at next, not at null,
    // as it is already part of the longer chain.
    for (t_llllelem* x = g->head; x != next; x = x->next)
        if (t_llll* sub = llll_sublist_of(x)) llll_upgrade_depth(sub);
    g->head = g->tail = nullptr;
    llll_chuck(g);
}

}  // namespace

// The tree can be rebuilt while it is walked: decide says for a selected sublist whether to go
// down, by returning 0, and replace may exchange whatever is not entered. New elements are not
// visited themselves.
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
            // Above the first selected level a sublist is entered without asking, since the levels
            // that matter can lie below it.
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
                // The replacement can have changed the depth of the list, and with a negative
                // minimum the selection depends on that depth. The list was noted before, because
                // e may no longer exist.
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

// Folds from the left. The first value starts the accumulator as a list of one; for three elements
// fn is then called with k = 2 and 3. The previous accumulator is freed after each call, so fn
// must return a list with a reference of its own. An empty list gives null.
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
// Transposition, extrema, sums and products; multi-address substitution
// and insertion
// ===========================================================================

#include "llll_comparisons.h"
#include "llll_hatom_change.h"

#include <cstdlib>

// ---------------------------------------------------------------------------
// Transposition, extrema, sums and products
// ---------------------------------------------------------------------------

// Whether the top level can be read as columns: every element a sublist;
// with mode 0 every column non-empty, otherwise at least one. A leading
// empty column is accepted like any other under the nonzero modes.
static int trans_check(t_llll* ll, long mode)
{
    int any_filled = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        t_llll* col = hatom_getllll(&e->value);
        if (!col)
            return 0;
        if (col->size > 0)
            any_filled = 1;
        else if (mode == 0)
            return 0;
    }
    return any_filled;
}

// Whether another row follows: mode 0 needs every cursor, the others any.
static int trans_more_rows(t_llllelem** cursors, uint32_t count, long mode)
{
    for (uint32_t i = 0; i < count; i++) {
        if (mode == 0 && !cursors[i])
            return 0;
        if (mode != 0 && cursors[i])
            return 1;
    }
    return mode == 0;
}

// Turns columns into rows and takes ll over. From (1 2 3) (4) mode 0 makes (1 4), mode 2 makes (1
// 4) (2 ()) (3 ()), and another mode makes (1 4) (2) (3). What cannot be read as columns gives an
// empty list.
t_llll* llll_trans(t_llll* ll, long mode)
{
    if (!ll)
        return nullptr;
    if (ll->size == 0)
        return ll;
    if (!trans_check(ll, mode)) {
        llll_free(ll);
        return llll_get();
    }
    uint32_t count = ll->size;
    t_llllelem** cursors = (t_llllelem**)sysmem_newptr((long)(count * sizeof(t_llllelem*)));
    if (!cursors) {
        llll_free(ll);
        return llll_get();
    }
    uint32_t i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next)
        cursors[i++] = hatom_getllll(&e->value)->head;

    t_llll* result = llll_get();
    while (trans_more_rows(cursors, count, mode)) {
        t_llll* row = llll_get();
        for (i = 0; i < count; i++) {
            t_llllelem* c = cursors[i];
            if (c) {
                // The value moves into the row; the column must not free it.
                llll_appendhatom(row, &c->value);
                // Ownership of a sublist has passed to the row, and clearing it here keeps the
                // release of ll below from taking the sublist along. Values that no row took, as
                // in mode 0, still go with their column.
                c->flags |= FLAG_NOT_OWNER;
                cursors[i] = c->next;
            } else if (mode == 2) {
                llll_appendllll(row, llll_get());
            }
        }
        llll_appendllll(result, row);
    }
    llll_free_nocheck(ll);
    sysmem_freeptr(cursors);
    return result;
}

// Links e at the end of row, which becomes its parent.
static void trans_link_at_end(t_llll* row, t_llllelem* e)
{
    // The links e had in its column are overwritten here, so it must have been unlinked there
    // already.
    e->prev = row->tail;
    e->next = nullptr;
    e->parent = row;
    if (row->tail)
        row->tail->next = e;
    else
        row->head = e;
    row->tail = e;
    row->size++;
    // Just the row learns its new depth. The lists around it are raised once, when the row is
    // complete, which saves a climb for every element.
    t_llll* sub = hatom_getllll(&e->value);
    if (sub && sub->depth + 1 > row->depth)
        row->depth = sub->depth + 1;
}

// Unlinks l's first element and hands it over; l's depth is left as it was.
static t_llllelem* trans_unlink_head(t_llll* l)
{
    // l must have an element. What is handed over still carries its old parent and successor,
    // which trans_link_at_end then replaces.
    t_llllelem* e = l->head;
    l->head = e->next;
    if (l->head)
        l->head->prev = nullptr;
    else
        l->tail = nullptr;
    l->size--;
    return e;
}

// Appends a new empty sublist to l; false when the pools ran dry.
static bool trans_append_empty(t_llll* l)
{
    t_llll* empty = llll_get();
    if (empty && llll_appendllll(l, empty))
        return true;
    llll_free(empty);
    return false;
}

// The elements themselves are moved into the new rows and ll keeps its record and its place in a
// larger tree. This makes it fit for use from within a walk, unlike llll_trans, which gives back
// another list.
void llll_trans_inplace(t_llll* ll, long mode)
{
    if (!ll || ll->size == 0)
        return;
    if (!trans_check(ll, mode)) {
        llll_clear(ll);
        // The list is flat now; its ancestors may have been deeper because of it.
        llll_downgrade_depth(ll);
        return;
    }
    uint32_t count = ll->size;
    t_llll** columns = (t_llll**)sysmem_newptr((long)(count * sizeof(t_llll*)));
    if (!columns)
        return;
    uint32_t i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next)
        columns[i++] = hatom_getllll(&e->value);

    // Starts from the first column and ends with the shortest for mode 0 or the longest for the
    // others, which is the number of rows.
    uint32_t nrows = columns[0]->size;
    long long fillers = 0;
    for (i = 1; i < count; i++) {
        uint32_t size = columns[i]->size;
        if (mode == 0 ? size < nrows : size > nrows)
            nrows = size;
    }
    // Counts the gaps that mode 2 has to fill. Columns of 3 and 1 elements give three rows and 2
    // empty sublists, taken into spare beforehand.
    if (mode == 2)
        for (i = 0; i < count; i++)
            fillers += nrows - columns[i]->size;

    // Every record is taken before the first entry moves, so that pools
    // that cannot grow leave the list as it was.
    t_llll* rows = llll_get();
    t_llll* spare = rows && mode == 2 ? llll_get() : nullptr;
    // From here on one flag follows the allocations, and the loops stop at the first failure. ll
    // has not been touched yet, so giving up means freeing the new lists.
    bool taken = rows && (mode != 2 || spare);
    for (uint32_t r = 0; taken && r < nrows; r++)
        taken = trans_append_empty(rows);
    for (long long f = 0; taken && f < fillers; f++)
        taken = trans_append_empty(spare);
    if (!taken) {
        llll_free(rows);
        llll_free(spare);
        sysmem_freeptr(columns);
        return;
    }

    for (t_llllelem* re = rows->head; re; re = re->next) {
        t_llll* row = re->value.h_w.w_llll;
        for (i = 0; i < count; i++) {
            if (columns[i]->head)
                trans_link_at_end(row, trans_unlink_head(columns[i]));
            else if (mode == 2)
                trans_link_at_end(row, trans_unlink_head(spare));
        }
        // The row was linked into rows while it was empty. If it has received sublists since, the
        // depth of rows is raised here.
        llll_upgrade_depth(row);
    }
    llll_free(spare);
    sysmem_freeptr(columns);

    // The columns, emptied or holding what mode 0 left over, go before the rows come in, because
    // llll_transfer overwrites the ends of its target.
    llll_clear_nocheck(ll);
    llll_transfer(rows, ll);
    llll_free(rows);
    // The transposition may have made the list deeper or shallower, and the transfer does not look
    // beyond it, so the ancestors are recomputed.
    if (ll->owner)
        llll_downgrade_depth(ll->owner->parent);
}

// The callback form for llll_funall; data points to the mode. It returns 0 so that the walk
// carries on with the other sublists.
long llll_inplace_trans_fn(void* data, t_hatom* value, const t_llll*)
{
    t_llll* sub = hatom_getllll(value);
    if (sub)
        llll_trans_inplace(sub, *(long*)data);
    return 0;
}

void llll_trans_extended(t_llll* ll, t_llll* levels, long mode)
{
    if (!levels || levels->size == 0) {
        llll_trans_inplace(ll, mode);
        return;
    }
    for (t_llllelem* e = levels->head; e; e = e->next) {
        if (e->value.type != H_LONG)
            continue;
        long level = (long)e->value.h_w.w_long;
        // Level 1 is the list itself. The elements of level 3 are held by sublists met at level 2,
        // so the walk gets one level less for both bounds and reports the sublists there as
        // leaves, without entering them.
        if (level == 1)
            llll_trans_inplace(ll, mode);
        else
            llll_funall(ll, llll_inplace_trans_fn, &mode, level - 1, level - 1, FUNALL_SUBLIST_LEAVES);
    }
}

// Whether the values of a level count: by their level from the top, or by
// the depth of the list that holds them.
static int minmax_level_active(const t_llll* holder, long level, int mindepth)
{
    return (mindepth > 0 && level >= mindepth) || (mindepth < 0 && (long long)holder->depth + mindepth <= 0);
}

static void minmax_set_address(t_llll* dst, t_llll* address)
{
    // The copy needs an empty target, and an address found earlier may still be in it.
    llll_clear(dst);
    llll_clone_upon(address, dst);
}

// Hands back pointers to values inside ll, which hold as long as their elements do. When no number
// is found, min and max are left as they were, so a caller presets them to notice that.
void llll_minmax(t_llll* ll, t_hatom** min, t_hatom** max, t_llll* minaddress, t_llll* maxaddress, int mindepth,
                 int maxdepth)
{
    if (!ll)
        return;
    if (mindepth == 0)
        mindepth = 1;
    if (maxdepth == 0)
        maxdepth = -1;
    if (mindepth > ll->depth || maxdepth < -ll->depth)
        return;
    // Addresses are recorded when both lists are given; with one of them missing neither is filled
    // and no address is kept.
    t_llll* address = nullptr;
    if (minaddress && maxaddress) {
        address = llll_get();
        llll_appendlong(address, 1);
    }
    t_llll_stack* st = llll_stack_new();
    t_hatom* found_min = nullptr;
    t_hatom* found_max = nullptr;
    long level = 1;
    int active = minmax_level_active(ll, level, mindepth);
    t_llllelem* e = ll->head;
    while (true) {
        // The end of a list is handled in the same loop: an empty stack means that the root is
        // done, otherwise the walk goes on behind the holder, which was pushed instead of its
        // successor because its parent is needed here.
        if (!e) {
            if (!st || st->count == 0)
                break;
            t_llllelem* holder = (t_llllelem*)llll_stack_pop(st);
            level--;
            active = minmax_level_active(holder->parent, level, mindepth);
            if (address) {
                llll_destroyelem(address->tail);
                address->tail->value.h_w.w_long++;
            }
            e = holder->next;
            continue;
        }
        t_llll* sub = hatom_getllll(&e->value);
        if (sub && sub->size > 0
            && ((maxdepth > 0 && level < maxdepth) || (maxdepth < 0 && (long long)sub->depth + maxdepth >= 0))
            && st && llll_stack_push(st, e) == 0) {
            level++;
            active = minmax_level_active(sub, level, mindepth);
            if (address)
                llll_appendlong(address, 1);
            e = sub->head;
            continue;
        }
        t_hatom* v = &e->value;
        // The first number serves as both extremes. Later ones must be strictly smaller or
        // greater, so among equals the first in order is reported. A new minimum cannot be a new
        // maximum, which is why the second test may be skipped.
        if (active && !sub && hatom_is_number(v)) {
            if (!found_min) {
                found_min = found_max = v;
                if (address) {
                    minmax_set_address(minaddress, address);
                    minmax_set_address(maxaddress, address);
                }
            } else if (llll_lt_hatom(v, found_min)) {
                found_min = v;
                if (address)
                    minmax_set_address(minaddress, address);
            } else if (llll_gt_hatom(v, found_max)) {
                found_max = v;
                if (address)
                    minmax_set_address(maxaddress, address);
            }
        }
        if (address)
            address->tail->value.h_w.w_long++;
        e = e->next;
    }
    llll_stack_destroy(st);
    llll_free(address);
    if (found_min) {
        if (min)
            *min = found_min;
        if (max)
            *max = found_max;
    }
}

// Added as unsigned values, where passing the range wraps around; in signed arithmetic an overflow
// would be undefined behaviour.
static long long sum_wrap_add(long long a, long long b)
{
    return (long long)((unsigned long long)a + (unsigned long long)b);
}

static long long sum_wrap_mul(long long a, long long b)
{
    return (long long)((unsigned long long)a * (unsigned long long)b);
}

// Adds (or multiplies) one value into the accumulator, which widens from
// long to rational to double as the values require.
static void sum_accumulate(t_hatom* acc, const t_hatom* v, int product)
{
    uint32_t tv = v->type;
    if (!hatom_type_is_number(tv))
        return;
    // The kind of the accumulator changes upwards and not back: 2 plus 1/2 gives the rational 5/2,
    // and 5/2 plus 0.5 gives the double 3. From then on further values are added as doubles.
    // Values that are no numbers are passed over.
    switch (acc->type) {
    case H_LONG: {
        long long a = acc->h_w.w_long;
        if (tv == H_LONG)
            hatom_setlong(acc, product ? sum_wrap_mul(a, v->h_w.w_long) : sum_wrap_add(a, v->h_w.w_long));
        else if (tv == H_RAT)
            hatom_setrational(acc, product ? rat_long_prod(v->h_w.w_rat, a) : rat_long_sum(v->h_w.w_rat, a));
        else if (tv == H_DOUBLE)
            hatom_setdouble(acc, product ? (double)a * v->h_w.w_double : (double)a + v->h_w.w_double);
        else {
            // An integer accumulator takes the pitch as an integer, cut by the cast, and stays an
            // integer. In a rational one the value goes in without that cast.
            long long mc = (long long)v->h_w.w_pitch.toMC();
            hatom_setlong(acc, product ? sum_wrap_mul(a, mc) : sum_wrap_add(a, mc));
        }
        break;
    }
    case H_RAT: {
        t_rat<long long>& a = acc->h_w.w_rat;
        if (tv == H_LONG)
            a = product ? rat_long_prod(a, v->h_w.w_long) : rat_long_sum(a, v->h_w.w_long);
        else if (tv == H_RAT)
            product ? (void)(a *= v->h_w.w_rat) : (void)(a += v->h_w.w_rat);
        else if (tv == H_DOUBLE)
            hatom_setdouble(acc, product ? hatom_getdouble(acc) * v->h_w.w_double
                                         : hatom_getdouble(acc) + v->h_w.w_double);
        else
            product ? (void)(a *= v->h_w.w_pitch.toMC()) : (void)(a += v->h_w.w_pitch.toMC());
        break;
    }
    case H_DOUBLE:
        acc->h_w.w_double = product ? acc->h_w.w_double * hatom_getdouble(v) : acc->h_w.w_double + hatom_getdouble(v);
        break;
    default:
        break;
    }
}

// Always returns 0, so the walk is not cut short. The accumulator must hold a number before the
// first call, which sum_fold sees to.
long llll_sum_one(void* accumulator, t_hatom* value, const t_llll*)
{
    sum_accumulate((t_hatom*)accumulator, value, 0);
    return 0;
}

long llll_prod_one(void* accumulator, t_hatom* value, const t_llll*)
{
    sum_accumulate((t_hatom*)accumulator, value, 1);
    return 0;
}

// Folds every atom within the depths into result, starting from seed.
static long sum_fold(t_llll* ll, t_hatom* result, long seed, llll_funall_fn one, long mindepth, long maxdepth)
{
    if (!ll || !result)
        return -1;
    // The seed is what an empty list or an empty depth range gives: 0 for a sum and 1 for a
    // product. It is an integer, so the result stays one as long as the values allow.
    hatom_setlong(result, seed);
    llll_funall(ll, one, result, mindepth, maxdepth, FUNALL_ATOMS);
    return 0;
}

long llll_sum(t_llll* ll, t_hatom* result, long mindepth, long maxdepth)
{
    return sum_fold(ll, result, 0, llll_sum_one, mindepth, maxdepth);
}

long llll_prod(t_llll* ll, t_hatom* result, long mindepth, long maxdepth)
{
    return sum_fold(ll, result, 1, llll_prod_one, mindepth, maxdepth);
}

// ---------------------------------------------------------------------------
// Multi-address substitution and insertion
// ---------------------------------------------------------------------------

// The path of the last walk: the element taken at each level.
typedef struct _multi_path {
    t_llllelem** items;
    long count;
    long capacity;
} t_multi_path;

static int multi_path_set(t_multi_path* path, long level, t_llllelem* e)
{
    // Levels are set from the top down, one after the other, so one more block is enough whenever
    // the end is reached.
    if (level >= path->capacity) {
        long capacity = path->capacity + 64;
        t_llllelem** items = (t_llllelem**)sysmem_resizeptr(path->items, capacity * (long)sizeof(t_llllelem*));
        if (!items)
            return -1;
        path->items = items;
        path->capacity = capacity;
    }
    path->items[level] = e;
    // Entries further down belonged to the previous address. They stay in memory but no longer
    // count as part of the path.
    path->count = level + 1;
    return 0;
}

// An index of an address: 0 stands for 1.
static long long multi_index(const t_llllelem* e)
{
    long long idx = hatom_getlong(&e->value);
    return idx == 0 ? 1 : idx;
}

typedef struct _multi_walk {
    t_llll* root;
    t_multi_path path;
    unsigned char create;
    unsigned char wrap;
    int created;  // some level was created during this call
} t_multi_walk;

// Extends ll by count elements holding new empty sublists, at the end or at
// the start; 0, or -1 when the pools ran dry.
static int multi_extend(t_multi_walk* w, t_llll* ll, long long count, int at_end)
{
    // Set before the first element is added, so that an extension that breaks off halfway is noted
    // as well.
    w->created = 1;
    for (long long i = 0; i < count; i++) {
        t_llll* sub = llll_get();
        if (!sub)
            return -1;
        if (!(at_end ? llll_appendllll(ll, sub) : llll_prependllll(ll, sub))) {
            llll_free(sub);
            return -1;
        }
    }
    return 0;
}

// The element at index idx of ll, creating the missing ones when allowed.
// When from is given it is the element at position from_pos (an index of
// either sign), and the walk moves from there instead of from an end.
static t_llllelem* multi_locate(t_multi_walk* w, t_llll* ll, long long idx, t_llllelem* from, long long from_pos)
{
    long long size = ll->size;
    // The list is extended towards the side the index counts from. With 2 elements, index 5
    // appends three and takes the last; index -4 prepends two and takes the first.
    if (idx > size || idx < -size) {
        if (!w->create)
            return nullptr;
        int at_end = idx > 0;
        // Compared before negating, as idx may be the most negative value.
        if (at_end ? idx - size > LLLL_EXPANSION_MAX : idx + size < -LLLL_EXPANSION_MAX)
            return nullptr;
        if (multi_extend(w, ll, at_end ? idx - size : -(idx + size), at_end))
            return nullptr;
        return at_end ? ll->tail : ll->head;
    }
    long long pos;
    t_llllelem* e;
    if (idx > 0) {
        if (from) {
            // The known position is restated with the sign of the index, so that the two can be
            // compared. In a list of 5, position -2 is 4, and index 5 is then one step away.
            pos = from_pos > 0 ? from_pos : from_pos + size + 1;
            e = from;
        } else {
            pos = 1;
            e = ll->head;
        }
    } else {
        if (from) {
            pos = from_pos < 0 ? from_pos : from_pos - (size + 1);
            e = from;
        } else {
            pos = -1;
            e = ll->tail;
        }
    }
    // One of the two loops runs. The index was found to be within the list above, so neither can
    // step past an end.
    for (; pos < idx; pos++)
        e = e->next;
    for (; pos > idx; pos--)
        e = e->prev;
    return e;
}

// The list below the path's element at level (0-based), wrapping a value
// into a new list when allowed; an empty list gets one empty sublist under
// create. Null when the walk cannot go down.
static t_llll* multi_go_down(t_multi_walk* w, long level, long long idx)
{
    t_llllelem* e = w->path.items[level];
    t_llll* sub = hatom_getllll(&e->value);
    if (!sub) {
        if (!w->wrap)
            return nullptr;
        sub = llll_get();
        if (!sub)
            return nullptr;
        // The new sublist is linked beside the value, before it for an index counted from the
        // start and after it for one from the end, and so takes over the position idx. The path is
        // changed to the new element, as later addresses continue from there.
        t_llllelem* wrapper = idx > 0 ? llll_insertllll_before(sub, e) : llll_insertllll_after(sub, e);
        if (!wrapper) {
            llll_free(sub);
            return nullptr;
        }
        w->path.items[level] = wrapper;
    }
    // Gives the next index something to find, even when it is 1 and the list has just been made.
    if (sub->size == 0 && w->create && multi_extend(w, sub, 1, 1))
        return nullptr;
    return sub;
}

// Resolves the indices from ie on, starting at the list ll of level (0-based).
static t_llllelem* multi_walk_down(t_multi_walk* w, t_llll* ll, long level, t_llllelem* ie, t_llllelem* from,
                                   long long from_pos)
{
    while (true) {
        long long idx = multi_index(ie);
        t_llllelem* e = multi_locate(w, ll, idx, from, from_pos);
        if (!e || multi_path_set(&w->path, level, e))
            return nullptr;
        ie = ie->next;
        if (!ie)
            return e;
        ll = multi_go_down(w, level, idx);
        if (!ll)
            return nullptr;
        level++;
        // The remembered element belongs to the list where the two addresses part. Further down a
        // search has to begin at an end again.
        from = nullptr;
    }
}

// Resolves one address, reusing as much of the previous walk as it shares.
static t_llllelem* multi_resolve(t_multi_walk* w, t_llll* addr, t_llll* prev, t_llllelem* prev_result)
{
    if (!prev || !prev_result)
        return multi_walk_down(w, w->root, 0, addr->head, nullptr, 0);
    long shared = 0;
    t_llllelem* a = addr->head;
    t_llllelem* p = prev->head;
    // Counts the leading indices the two addresses have in common; the path holds the elements for
    // that part. Sorted addresses share much, which is what makes this worthwhile.
    while (a && p && hatom_getlong(&a->value) == hatom_getlong(&p->value)) {
        shared++;
        a = a->next;
        p = p->next;
    }
    if (!a && !p)
        return prev_result;
    // The address is a beginning of the previous one, so its element was already passed and is
    // read from the path.
    if (!a) {
        w->path.count = shared;
        return w->path.items[shared - 1];
    }
    // The address continues the previous one: the walk goes down from the element found last and
    // resolves the remaining indices.
    if (!p) {
        t_llll* below = multi_go_down(w, shared - 1, multi_index(prev->tail));
        if (!below)
            return nullptr;
        return multi_walk_down(w, below, shared, a, nullptr, 0);
    }
    // The addresses part at this level, so the search moves sideways from the element used last
    // time. After 2 5, the address 2 7 goes two elements on instead of counting seven from the
    // start.
    t_llllelem* from = w->path.items[shared];
    w->path.count = shared;
    return multi_walk_down(w, from->parent, shared, a, from, multi_index(p));
}

// Gives one entry per address in the same order, null where nothing was found. The array comes
// from the host allocator and is the caller's to free. Null instead of an array means that ll was
// null or memory ran out.
t_llllelem** llll_find_multiple_elems(t_llll* ll, t_llll* addresses, unsigned char create, unsigned char wrap,
                                      unsigned char mark)
{
    if (!ll)
        return nullptr;
    long count = addresses ? (long)addresses->size : 0;
    t_llllelem** found = (t_llllelem**)sysmem_newptrclear((count > 0 ? count : 1) * (long)sizeof(t_llllelem*));
    if (!found)
        return nullptr;
    t_multi_walk w = {ll, {nullptr, 0, 0}, create, wrap, 0};
    w.path.items = (t_llllelem**)sysmem_newptr(64 * (long)sizeof(t_llllelem*));
    if (!w.path.items) {
        sysmem_freeptr(found);
        return nullptr;
    }
    w.path.capacity = 64;
    // An empty root offers nothing to step onto, so it gets a first element before the addresses
    // are resolved.
    if (create && ll->size == 0)
        multi_extend(&w, ll, 1, 1);

    t_llll* prev = nullptr;
    t_llll* prev_temp = nullptr;
    t_llllelem* prev_result = nullptr;
    long i = 0;
    for (t_llllelem* item = addresses ? addresses->head : nullptr; item; item = item->next, i++) {
        t_llll* addr = nullptr;
        t_llll* temp = nullptr;
        // A bare number is an address of one index and is put into a temporary list, so that the
        // resolution sees one form.
        if (item->value.type == H_LONG) {
            temp = llll_get();
            llll_appendlong(temp, item->value.h_w.w_long);
            addr = temp;
        } else if (item->value.type == H_LLLL) {
            addr = item->value.h_w.w_llll;
        }
        t_llllelem* r = nullptr;
        if (addr && addr->size > 0)
            r = multi_resolve(&w, addr, prev, prev_result);
        // Marks an element found once something had been created in this call. llll_multiinsert_b
        // reads the mark to remove a placeholder after use.
        if (r && mark && w.created)
            r->thing = (void*)1;
        found[i] = r;
        // Freed one round late, because the temporary address was still needed as the previous one
        // while this address was resolved.
        llll_free(prev_temp);
        prev_temp = temp;
        // After a failure the path may be incomplete, so the next address starts from the root.
        prev = r ? addr : nullptr;
        prev_result = r;
    }
    llll_free(prev_temp);
    sysmem_freeptr(w.path.items);
    return found;
}

// ---------------------------------------------------------------------------
// Address orders and sort adapters
// ---------------------------------------------------------------------------

// -1 when index x goes first, 1 when y does, 0 when equal: negatives before
// positives, negatives from -1 down, positives ascending.
static int multi_index_order(long long x, long long y)
{
    if (x == y)
        return 0;
    if (x < 0 && y < 0)
        return x > y ? -1 : 1;
    return x < y ? -1 : 1;
}

// The order of the first differing index, or 0 when one address is a
// prefix of the other.
static int multi_address_order(t_llll* a, t_llll* b)
{
    t_llllelem* ea = a->head;
    t_llllelem* eb = b->head;
    for (; ea && eb; ea = ea->next, eb = eb->next) {
        int o = multi_index_order(hatom_getlong(&ea->value), hatom_getlong(&eb->value));
        if (o)
            return o;
    }
    return 0;
}

// Longer addresses come first, so the elements deep in the tree are dealt with before those that
// may contain them. Equal lengths go by index, and equal addresses count as being in order.
long llll_sort_addresses(void*, t_llllelem* a, t_llllelem* b)
{
    t_llll* la = hatom_getllll(&a->value);
    t_llll* lb = hatom_getllll(&b->value);
    if (!la || !lb)
        return 1;
    if (la->size != lb->size)
        return la->size > lb->size;
    return multi_address_order(la, lb) <= 0;
}

// Here a list comes before what lies inside it: where one address is the beginning of the other
// the shorter goes first. This suits insertions that are resolved one after the other.
long llll_sort_addresses_for_insert_b(void*, t_llllelem* a, t_llllelem* b)
{
    t_llll* la = hatom_getllll(&a->value);
    t_llll* lb = hatom_getllll(&b->value);
    if (!la || !lb)
        return 1;
    int o = multi_address_order(la, lb);
    if (o)
        return o < 0;
    if (la->size == lb->size)
        return 0;
    return la->size < lb->size;
}

// Compares two tuples by their first elements, which come from the first of the lists sorted
// together; the others just follow. A tuple that is no list is passed on as null.
long llll_multisort_fn(void* comparator, t_llllelem* a, t_llllelem* b)
{
    t_llll* la = hatom_getllll(&a->value);
    t_llll* lb = hatom_getllll(&b->value);
    return ((sort_fn)comparator)(nullptr, la ? la->head : nullptr, lb ? lb->head : nullptr);
}

// For lists whose values are pointers to elements: the comparator sees the elements pointed to,
// not the ones that carry the pointers.
long llll_objcmpfn(void* comparator, t_llllelem* a, t_llllelem* b)
{
    t_llllelem* x = (t_llllelem*)hatom_getobj(&a->value);
    t_llllelem* y = (t_llllelem*)hatom_getobj(&b->value);
    return ((sort_fn)comparator)(nullptr, x, y);
}

// Comparison for qsort over an array of element pointers. Missing elements go to the end, the
// others are ordered by their thing taken as a signed number.
int llll_compare_elems_by_thing(const void* pa, const void* pb)
{
    const t_llllelem* a = *(t_llllelem* const*)pa;
    const t_llllelem* b = *(t_llllelem* const*)pb;
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    intptr_t x = (intptr_t)a->thing, y = (intptr_t)b->thing;
    return x < y ? -1 : x > y ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Parallel lists
// ---------------------------------------------------------------------------

void llll_tailpad_with_last(t_llll* ll, long long n)
{
    // Without a last element there is nothing to repeat, so an empty list stays empty. Padding 5
    // to a length of 3 gives 5 5 5.
    if (!ll || ll->size == 0)
        return;
    // A sublist is cloned and a clone that cannot be linked is freed.
    while ((long long)ll->size < n) {
        if (!llll_appendhatom_clone(ll, &ll->tail->value))
            return;
    }
}

// Removes elements from the end down to n. A length below 1 is ignored rather than emptying the
// list.
void llll_tailtrim(t_llll* ll, long long n)
{
    if (!ll || n < 1)
        return;
    while ((long long)ll->size > n)
        llll_destroyelem(ll->tail);
}

void llll_fatten(t_llll* ll)
{
    if (!ll)
        return;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        if (e->value.type == H_LLLL)
            continue;
        t_llll* inner = llll_get();
        if (!inner)
            return;
        // The value moves into the new list: its reference goes with it.
        t_llllelem* moved = llllelem_get();
        if (!moved) {
            llll_free(inner);
            return;
        }
        // The element of ll stays in its place and gets the new list as its value, so 1 (2 3)
        // becomes (1) (2 3). Both records are taken beforehand, so a failure leaves this value as
        // it was.
        moved->value = e->value;
        llll_append(inner, moved);
        hatom_change_to_llll(&e->value, inner);
    }
}

// Sorts several lists by the order of the first. They are taken as columns, turned into tuples,
// sorted and turned back, so they should have the same length, as the shortest sets the number of
// tuples. The lists are used up, and out may be the same array.
void llll_multisort(t_llll** lists, t_llll** out, long n, sort_fn comparator)
{
    if (n < 1)
        return;
    if (!lists[0] || lists[0]->size < 2) {
        for (long i = 0; i < n; i++)
            out[i] = lists[i];
        return;
    }
    t_llll* container = llll_get();
    for (long i = 0; i < n; i++)
        llll_appendllll(container, lists[i]);
    t_llll* tuples = llll_trans(container, 0);
    t_llll* sorted = tuples;
    llll_mergesort(tuples, &sorted, llll_multisort_fn, (void*)comparator);
    t_llll* rows = llll_trans(sorted, 0);
    long i = 0;
    for (t_llllelem* e = rows->head; e && i < n; e = e->next, i++) {
        t_llll* row = e->value.h_w.w_llll;
        // The row is taken away from its container: the element no longer owns it and it no longer
        // names an owner, so freeing the container leaves it to the caller.
        e->flags |= FLAG_NOT_OWNER;
        row->owner = nullptr;
        out[i] = row;
    }
    // If fewer rows came back than lists went in, the remaining places get empty lists, so the
    // callers need not test for null there.
    for (; i < n; i++)
        out[i] = llll_get();
    llll_free(rows);
}

// ---------------------------------------------------------------------------
// Substitution
// ---------------------------------------------------------------------------

// The found elements of one call, indexed by address, with a copy sorted by
// element to find the entry of an element that a change is about to free.
typedef struct _multi_target {
    t_llllelem* elem;
    long index;
} t_multi_target;

typedef struct _multi_targets {
    t_llllelem** found;
    t_multi_target* sorted;
    long count;
} t_multi_targets;

static int multi_target_cmp(const void* pa, const void* pb)
{
    const t_multi_target* a = (const t_multi_target*)pa;
    const t_multi_target* b = (const t_multi_target*)pb;
    uintptr_t x = (uintptr_t)a->elem, y = (uintptr_t)b->elem;
    // Equal elements end up side by side, which the search in multi_targets_forget depends on; the
    // index then fixes their order. The pointers are compared as integers because they belong to
    // separate records.
    if (x != y)
        return x < y ? -1 : 1;
    return a->index < b->index ? -1 : a->index > b->index ? 1 : 0;
}

// An element reached by several addresses keeps every entry: a change that
// leaves it alive lets the later ones apply too, and one that frees it
// forgets all its entries at once (multi_targets_forget).
static int multi_targets_init(t_multi_targets* t, t_llllelem** found, long count)
{
    t->found = found;
    t->count = count;
    t->sorted = (t_multi_target*)sysmem_newptr((count > 0 ? count : 1) * (long)sizeof(t_multi_target));
    if (!t->sorted)
        return -1;
    // The index is kept with the element, since sorting loses the position the entry has in found.
    for (long i = 0; i < count; i++)
        t->sorted[i] = {found[i], i};
    qsort(t->sorted, (size_t)count, sizeof(t_multi_target), multi_target_cmp);
    return 0;
}

// Forgets e as a target before it is freed: its record may be handed out
// again at once, and a later change must not touch it.
static void multi_targets_forget(t_multi_targets* t, t_llllelem* e)
{
    long lo = 0, hi = t->count;
    // Finds the first entry that is not below e; entries equal to it follow without a gap. If e is
    // no target, the loop after this one does nothing.
    while (lo < hi) {
        long mid = lo + (hi - lo) / 2;
        if ((uintptr_t)t->sorted[mid].elem < (uintptr_t)e)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < t->count && t->sorted[lo].elem == e; lo++)
        t->found[t->sorted[lo].index] = nullptr;
}

// Forgetting comes first: it searches by the address of the element, and found must not name it
// once it has been freed.
static void multi_free_target(t_multi_targets* t, t_llllelem* e)
{
    multi_targets_forget(t, e);
    llll_destroyelem(e);
}

// Frees up to count elements from e on, as far as its list goes; returns
// the element after the last one freed.
static t_llllelem* multi_free_run(t_multi_targets* t, t_llllelem* e, long long count)
{
    for (long long i = 0; i < count && e; i++) {
        t_llllelem* next = e->next;
        multi_free_target(t, e);
        e = next;
    }
    return e;
}

// Hands the elements from first to the end of their list over to dst;
// returns the deepest sublist among them and counts them in moved.
static t_llll* llll_run_adopt(t_llll* dst, t_llllelem* first, uint32_t* moved)
{
    t_llll* deepest = nullptr;
    for (t_llllelem* e = first; e; e = e->next) {
        e->parent = dst;
        (*moved)++;
        t_llll* sub = hatom_getllll(&e->value);
        // The deepest sublist alone is enough to raise the depth of the new list and its
        // ancestors, so one climb does for the whole run.
        if (sub && (!deepest || sub->depth > deepest->depth))
            deepest = sub;
    }
    return deepest;
}

// Links the run first..last into dst just after `after`.
static void llll_run_link_after(t_llll* dst, t_llllelem* after, t_llllelem* first, t_llllelem* last)
{
    first->prev = after;
    // The old successor of after is read and linked to the end of the run before after is pointed
    // at the run's start, otherwise the rest of dst would be lost.
    last->next = after->next;
    llll_link_before_or_tail(dst, after->next, last);
    after->next = first;
}

// Moves the elements of src from first to its tail into the list of after,
// just after it.
static void multi_move_rest(t_llll* src, t_llllelem* first, t_llllelem* after)
{
    t_llll* dst = after->parent;
    t_llllelem* last = src->tail;
    uint32_t moved = 0;
    t_llll* deepest = llll_run_adopt(dst, first, &moved);
    // Detach the run from src.
    llll_link_after_or_head(src, first->prev, nullptr);
    src->tail = first->prev;
    src->size -= moved;
    llll_run_link_after(dst, after, first, last);
    dst->size += moved;
    if (deepest)
        llll_upgrade_depth(deepest);
}

static void multi_subs_one(t_multi_targets* t, t_llllelem* target, t_hatom* repl, long long count)
{
    t_llll* r = hatom_getllll(repl);
    // A single value takes the place of the target and the count - 1 elements after it are freed.
    // The target element itself survives, so a later address that leads to it still applies.
    if (!r) {
        hatom_change_to_hatom_and_free(&target->value, repl);
        multi_free_run(t, target->next, count - 1);
        return;
    }
    // An empty replacement removes elements. A count of 0 removes one, because otherwise the
    // substitution would do nothing.
    if (r->size == 0) {
        multi_free_run(t, target, count > 1 ? count : 1);
        return;
    }
    // A count of 0 means as many elements as the replacement has. For 1 2 3 4 with the target 2,
    // the replacement a b and a count of 3 give 1 a b; a b c and a count of 1 give 1 a b c 3 4.
    long long n = count ? count : (long long)r->size;
    long long done = 0;
    t_llllelem* last = nullptr;
    t_llllelem* re = r->head;
    while (target && re && done < n) {
        hatom_change_to_hatom_clone_and_free(&target->value, &re->value);
        last = target;
        target = target->next;
        re = re->next;
        done++;
    }
    // What remains of the replacement goes in after the last overwritten element; otherwise
    // targets left within the count are freed. The first case also covers a list that ended before
    // the replacement did.
    if (re)
        multi_move_rest(r, re, last);
    else if (n > done)
        multi_free_run(t, target, n - done);
}

// Takes over addresses, replacements and counts, but not ll. The addresses are resolved together
// before the first change, so they speak of the list as it was when the call began, apart from
// elements created for them.
void llll_multisubs(t_llll* ll, t_llll* addresses, t_llll* replacements, t_llll* counts)
{
    if (!ll)
        return;
    if (!addresses || addresses->size == 0) {
        llll_free(addresses);
        llll_free(replacements);
        llll_free(counts);
        return;
    }
    // Missing replacements stand for one empty list, which removes what the addresses name.
    // Missing counts stand for 1.
    if (!replacements)
        replacements = llll_get();
    if (replacements->size == 0)
        llll_appendllll(replacements, llll_get());
    if (!counts)
        counts = llll_get();
    if (counts->size == 0)
        llll_appendlong(counts, 1);
    long long n = addresses->size;
    // The lists are brought to one length, with the last replacement and the last count repeated.
    // Sorting them as columns would otherwise drop the addresses beyond the shortest.
    llll_tailpad_with_last(replacements, n);
    llll_tailtrim(replacements, n);
    llll_tailpad_with_last(counts, n);
    llll_tailtrim(counts, n);
    llll_fatten(addresses);

    t_llll* lists[3] = {addresses, replacements, counts};
    llll_multisort(lists, lists, 3, llll_sort_addresses);
    addresses = lists[0];
    replacements = lists[1];
    counts = lists[2];

    t_llllelem** found = llll_find_multiple_elems(ll, addresses, 1, 0, 0);
    t_multi_targets targets;
    if (found && multi_targets_init(&targets, found, (long)addresses->size) == 0) {
        t_llllelem* re = replacements->head;
        t_llllelem* ce = counts->head;
        for (long i = 0; i < targets.count && re && ce; i++, re = re->next, ce = ce->next) {
            // An entry is null when its address led nowhere or when an earlier substitution freed
            // the element.
            if (!found[i])
                continue;
            long long c = hatom_getlong(&ce->value);
            multi_subs_one(&targets, found[i], &re->value, c < 0 ? 0 : c);
        }
        sysmem_freeptr(targets.sorted);
    }
    sysmem_freeptr(found);
    llll_free(addresses);
    llll_free(replacements);
    llll_free(counts);
}

// ---------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------

void llll_insert_one(t_llllelem* element, t_llll* insertion, long long index)
{
    // Puts the elements of insertion before the element for an index of 0 or more and behind it
    // for a negative one. The insertion is emptied and its record stays with the caller.
    if (!element || !insertion || insertion->size == 0)
        return;
    t_llll* dst = element->parent;
    t_llllelem* first = insertion->head;
    t_llllelem* last = insertion->tail;
    uint32_t moved = 0;
    t_llll* deepest = llll_run_adopt(dst, first, &moved);
    if (index < 0) {
        llll_run_link_after(dst, element, first, last);
    } else {
        last->next = element;
        first->prev = element->prev;
        llll_link_after_or_head(dst, element->prev, first);
        element->prev = last;
    }
    dst->size += insertion->size;
    insertion->head = insertion->tail = nullptr;
    insertion->size = 0;
    insertion->depth = 1;
    // A climb is needed just when a new sublist reaches deeper than the list did before.
    if (deepest && deepest->depth > dst->depth - 1)
        llll_upgrade_depth(deepest);
}

// Shared preparation of the two insertions: both lists brought to one length,
// fattened and sorted together. False when there is nothing to insert.
static int multi_prepare_insert(t_llll** addresses, t_llll** insertions, sort_fn order)
{
    // The checks come before any change, so on a refusal both lists are as the caller gave them
    // and are still his to free.
    if (!*addresses || (*addresses)->size == 0 || !*insertions || (*insertions)->size == 0)
        return 0;
    long long n = (*addresses)->size;
    llll_tailpad_with_last(*insertions, n);
    llll_tailtrim(*insertions, n);
    llll_fatten(*addresses);
    llll_fatten(*insertions);
    t_llll* lists[2] = {*addresses, *insertions};
    llll_multisort(lists, lists, 2, order);
    *addresses = lists[0];
    *insertions = lists[1];
    return 1;
}

static void multi_insert_at(t_llllelem* target, t_llllelem* addr_elem, t_llllelem* ins_elem)
{
    t_llll* ins = hatom_getllll(&ins_elem->value);
    t_llll* addr = hatom_getllll(&addr_elem->value);
    if (!ins || !addr || addr->size == 0)
        return;
    // An empty insertion stands for inserting one empty sublist, since inserting no elements would
    // leave no trace.
    if (ins->size == 0)
        llll_appendllll(ins, llll_get());
    // The sign of the last index chooses the side, so an address that ends in -1 puts the
    // insertion behind the last element.
    llll_insert_one(target, ins, hatom_getlong(&addr->tail->value));
}

void llll_multiinsert_a(t_llll* ll, t_llll* addresses, t_llll* insertions)
{
    if (!ll)
        return;
    // Addresses are resolved together against the unchanged list and nothing is created: one that
    // leads nowhere drops its insertion. The elements found stay alive, as insertions only link
    // others beside them.
    if (multi_prepare_insert(&addresses, &insertions, llll_sort_addresses)) {
        t_llllelem** found = llll_find_multiple_elems(ll, addresses, 0, 0, 0);
        if (found) {
            long i = 0;
            t_llllelem* ie = insertions->head;
            for (t_llllelem* ae = addresses->head; ae && ie; ae = ae->next, ie = ie->next, i++)
                if (found[i])
                    multi_insert_at(found[i], ae, ie);
            sysmem_freeptr(found);
        }
    }
    llll_free(addresses);
    llll_free(insertions);
}

// A one-element list that holds addr without owning it, and without
// touching addr's owner, so that addr stays where it is.
static t_llll* multi_borrow(t_llll* addr)
{
    t_llll* box = llll_get();
    t_llllelem* e = llllelem_get();
    if (!box || !e) {
        llll_free(box);
        if (e)
            llllelem_dispose(e);
        return nullptr;
    }
    hatom_setllll(&e->value, addr);
    // The flag keeps the release of the box from taking addr along. The depth is set by hand,
    // because the element is not linked through the append functions.
    e->flags = FLAG_NOT_OWNER;
    e->parent = box;
    box->head = box->tail = e;
    box->size = 1;
    box->depth = addr->depth + 1;
    return box;
}

void llll_multiinsert_b(t_llll* ll, t_llll* addresses, t_llll* insertions)
{
    if (!ll)
        return;
    if (multi_prepare_insert(&addresses, &insertions, llll_sort_addresses_for_insert_b)) {
        t_llllelem* ie = insertions->head;
        // Each address is resolved after the insertions before it, so it can refer to what they
        // have brought in. Missing levels are created on the way.
        for (t_llllelem* ae = addresses->head; ae && ie; ae = ae->next, ie = ie->next) {
            t_llll* box = multi_borrow(ae->value.h_w.w_llll);
            if (!box)
                break;
            t_llllelem** found = llll_find_multiple_elems(ll, box, 1, 1, 1);
            llll_free(box);
            if (!found)
                break;
            t_llllelem* target = found[0];
            sysmem_freeptr(found);
            if (!target)
                continue;
            multi_insert_at(target, ae, ie);
            // The element was a placeholder made to have something to insert beside. It goes after
            // the insertion, which needed it as its neighbour.
            if (target->thing)
                llll_destroyelem(target);
        }
    }
    llll_free(addresses);
    llll_free(insertions);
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

// buf points to the caller's pointer, as growing may move the text. For the same reason the
// writing place is kept as an offset and not as an address.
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
    // Rounded up to whole steps: with 100000 characters free and the usual headroom wanted, 162144
    // are missing and one step of 262144 is added.
    long long steps = (target - (w->capacity - w->pos) + TEXTBUF_STEP - 1) / TEXTBUF_STEP;
    long long size = w->capacity + steps * TEXTBUF_STEP;
    if (size > LONG_MAX)
        return false;
    char* bigger = (char*)sysmem_resizeptr(*w->buf, (long)size);
    if (!bigger)
        return false;
    *w->buf = bigger;
    w->capacity = sysmem_ptrsize(bigger);
    // Judged by the real size of the new block and by what is needed now; missing headroom alone
    // is no failure.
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
    // The text comes from the caller's function and is freed here, whether or not it could be
    // written, so callers must not touch it again.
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
    // Measuring uses up the argument list, so the second pass needs a copy taken beforehand. The
    // zero that is written along is not counted, and the next text starts on top of it.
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
    // Written as the readers read it, whatever numeric locale the host set.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    // The locale is changed for this thread and for this one number, then set back. Another locale
    // could write a comma where the readers expect a point.
    locale_t host_locale = c_locale ? uselocale(c_locale) : (locale_t)0;
    bool ok = textwriter_printf(w, "%.*f", (int)decimals, d);
    if (host_locale)
        uselocale(host_locale);
    if (!ok)
        return false;
    char* text = *w->buf + start;
    // Zeros are cut after a decimal point and the point itself stays: 0.500000 becomes 0.5 and
    // 2.000000 becomes 2., which still reads as a double. Without decimals there is no point, and
    // a text such as 100 keeps its zeros.
    if (std::memchr(text, '.', (size_t)(w->pos - start))) {
        while (w->pos > start && (*w->buf)[w->pos - 1] == '0')
            w->pos--;
    }
    return textwriter_puts(w, " ", 1);
}

// One value followed by one blank; a sublist writes nothing for itself.
// Pointers are written in angle brackets where the pretty writer asks.
bool textwriter_value(textwriter* w, const t_hatom* h, bool angle_pointers = false)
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
        return textwriter_printf(w, angle_pointers ? "<object:%p> " : "[object:%p] ", hatom_getobj(h));
    case H_FUNC:
        return textwriter_printf(w, angle_pointers ? "<function:%p> " : "[function:%p] ", (void*)hatom_getfunc(h));
    default:
        return textwriter_puts(w, "###UNKNOWN### ", 14);
    }
}

bool textwriter_element(textwriter* w, t_hatom* h)
{
    // The caller's function comes first; when it gives null for a value, the built-in form is
    // written. For a sublist its text precedes the bracket, and the contents follow all the same.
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
    // Counts the brackets still open. The popped element is null after a last sublist, so it
    // cannot tell the end of a list from the end of the walk.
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
    // A buffer handed in is reused and its real size asked for, so text before the offset is kept.
    // If none is given one is allocated, and it then belongs to the caller.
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

// An empty or missing list writes at most "null"; true when that is all.
bool textwriter_empty(textwriter* w, const t_llll* ll)
{
    if (ll && ll->head)
        return false;
    if (ll && (w->flags & LLLL_TEXT_NULL_IF_EMPTY))
        textwriter_puts(w, "null", 4);
    (*w->buf)[w->pos] = 0;
    return true;
}

// What the caller's function makes of the whole list, if anything.
char* textwriter_whole_text(textwriter* w, t_llll* ll)
{
    t_hatom whole;
    std::memset(&whole, 0, sizeof(whole));
    whole.type = H_LLLL;
    whole.h_w.w_llll = ll;
    return w->fn(&whole, w->maxdecimals);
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

// Returns the position behind the text, counted from the start of the buffer, or 0 when there is
// no buffer. The outermost list gets no brackets: 1 (2 3) is written as 1 [ 2 3 ].
long long llll_to_text_buf(t_llll* ll, char** buf, long long offset, long long maxdecimals, long flags,
                           long quote, long escape, text_buf_fn fn)
{
    t_chkParser classifier;
    textwriter w = {buf, 0, 0, maxdecimals, flags, quote, escape, fn, &classifier};
    if (!textwriter_start(&w, buf, offset))
        return 0;
    if (textwriter_empty(&w, ll))
        return w.pos;
    if (fn) {
        // The function may give a text for the list as a whole. It stands in front, followed by a
        // colon, and the elements are written after it.
        char* text = textwriter_whole_text(&w, ll);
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

// Puts esc in front of a character found in set and returns the length written. The output ends
// once 4096 characters are out. out must have room for the doubled text and its zero.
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

// Writes the symbol with the delimiters and escapes the modes ask for, a blank and a zero, and
// returns the length without the zero. The caller must have reserved twice the length of the text
// and a few characters more.
long prepare_string_for_text_buf(t_symbol* sym, char* out, long quote, long escape, t_chkParser* classifier)
{
    const char* text = sym->s_name;
    long c = 0;
    // The text is classified when the delimiter depends on it. In the other modes c stays 0, which
    // makes backtick_due true, but those modes do not look at it.
    if (quote >= LLLL_QUOTE_BACKTICK && quote <= LLLL_QUOTE_AUTO)
        c = classifier->parse(text);
    bool not_plain = (c & 0xFFFF) != H_SYM;
    bool backtick_due = not_plain || (c & CHK_LEADING_BACKTICK) || (c & CHK_HAS_PARENS);
    // The empty symbol writes no characters and would read back as nothing:
    // the modes that read back delimit it as they delimit a text with
    // separators, and mode 1, which never quotes, with a lone backtick
    // (which the reader takes as the empty symbol).
    bool empty = text[0] == 0;
    bool separated = (c & CHK_HAS_SEPARATORS) || empty;
    char open = 0;
    switch (quote) {
    case LLLL_QUOTE_BACKTICK:
        open = backtick_due || empty ? '`' : 0;
        break;
    case LLLL_QUOTE_DOUBLE:
        open = backtick_due || separated ? '"' : 0;
        break;
    case LLLL_QUOTE_AUTO:
        open = backtick_due ? '`' : separated ? '"' : 0;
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
    // The automatic escape follows the delimiter chosen above: with a backtick or a double quote
    // it becomes the matching mode, without one the text is copied as it is.
    if (escape == LLLL_ESCAPE_AUTO)
        escape = open == '`' ? LLLL_ESCAPE_FOR_BACKTICK : open == '"' ? LLLL_ESCAPE_FOR_DOUBLE_QUOTES : LLLL_ESCAPE_AUTO;
    // The escape tests need the classification too, and in the modes that quote always or not at
    // all it has not been done yet.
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
    // A double or single quote is closed again, whereas a backtick stands at the front alone.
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

// --- Pretty text writer ---

void manage_indent(char** cur, long long* column, long long* length, long long level, const char* indent)
{
    // The outermost level is 1 and is not indented; level 3 with an indent of two blanks writes
    // four. At most 255 characters of the indent are used, as in pretty_indent_size.
    if (indent) {
        size_t len = strnlen(indent, 255);
        for (long long i = 1; i < level; i++) {
            std::memcpy(*cur, indent, len);
            *cur += len;
            *length += (long long)len;
        }
    }
    *column = 0;
}

void manage_wrap_and_indent(long long n, char** cur, long long* column, long long* length, long long level,
                            long long width, const char* indent, long pending)
{
    // The character before the item is the blank that ended the previous one, and it becomes the
    // newline. So there must be an earlier item, which the callers check against the offset.
    if ((width > 0 && *column + n > width) || pending) {
        (*cur)[-1] = '\n';
        manage_indent(cur, column, length, level, indent);
    }
}

namespace {

// column counts the characters on the present line without its indentation. pending means that a
// closed sublist ended its line and the next item has to start a new one.
struct prettywriter {
    textwriter w;
    long long offset;
    long long width;
    long long maxdepth;
    const char* indent;
    long long level;
    long long column;
    bool pending;
};

// Must give just the number of characters that manage_indent will write, since the item is moved
// by this much to make room.
long long pretty_indent_size(const prettywriter* p)
{
    return p->indent && p->level > 1 ? (p->level - 1) * (long long)strnlen(p->indent, 255) : 0;
}

// The line-break check for the item written from start to the writing
// position, whose length for the check is n: when it breaks, the item moves
// right to make room for the newline's indentation.
bool pretty_wrap(prettywriter* p, long long start, long long n, bool pending)
{
    if (!((p->width > 0 && p->column + n > p->width) || pending))
        return true;
    textwriter* w = &p->w;
    long long room = pretty_indent_size(p);
    if (!textwriter_reserve(w, room))
        return false;
    // The item is moved first and the indentation then written into the gap. cur is taken after
    // the reservation, as that may have moved the buffer.
    long long item = w->pos - start;
    char* cur = *w->buf + start;
    std::memmove(cur + room, cur, (size_t)item);
    long long length = 0;
    manage_wrap_and_indent(n, &cur, &p->column, &length, p->level, p->width, p->indent, pending);
    w->pos = start + length + item;
    return true;
}

// A printer's text in place of an element: checked against the width only;
// a pending break waits for the next item that is not printed.
bool pretty_printed(prettywriter* p, char* text)
{
    textwriter* w = &p->w;
    long long start = w->pos;
    if (!textwriter_printed(w, text, " "))
        return false;
    long long written = w->pos - start;
    // The first item of the text is left alone because nothing stands before it that could become
    // a newline. The blank behind the item does not count towards the width.
    if (p->width > 0 && start > p->offset && !pretty_wrap(p, start, written - 1, false))
        return false;
    p->column += written;
    return true;
}

bool pretty_value(prettywriter* p, t_hatom* h)
{
    textwriter* w = &p->w;
    char* text = w->fn ? w->fn(h, w->maxdecimals) : nullptr;
    if (text)
        return pretty_printed(p, text);
    long long start = w->pos;
    // A check is due for a width limit or a waiting break, and again not for the very first item.
    bool check = (p->width > 0 || p->pending) && start > p->offset;
    if (!textwriter_value(w, h, !check))
        return false;
    long long written = w->pos - start;
    if (check) {
        // A symbol's length for the check includes its blank.
        if (!pretty_wrap(p, start, h->type == H_SYM ? written : written - 1, p->pending))
            return false;
        p->pending = false;
    }
    p->column += written;
    return true;
}

bool pretty_own_line(const prettywriter* p, const t_llll* sub)
{
    // With a maxdepth of 2, sublists opened from level 1 or 2 get their own line. A negative one
    // goes by the sublist's depth: -2 gives own lines to those at least 2 deep.
    return (p->level <= p->maxdepth) || (p->maxdepth < 0 && sub->depth + p->maxdepth >= 0);
}

bool pretty_open(prettywriter* p, const t_llll* sub, bool* raised, const char* bracket)
{
    textwriter* w = &p->w;
    *raised = false;
    // Without an indent the sublist stays on the line. With one, a sublist that qualifies raises
    // the level first, so that its bracket is already indented by the new level.
    if (p->indent) {
        if (pretty_own_line(p, sub)) {
            p->level++;
            *raised = true;
            if (!textwriter_reserve(w, pretty_indent_size(p)))
                return false;
            if (w->pos > p->offset)
                (*w->buf)[w->pos - 1] = '\n';
            char* cur = *w->buf + w->pos;
            manage_indent(&cur, &p->column, &w->pos, p->level, p->indent);
        }
        p->pending = false;
    }
    p->column += 2;
    return textwriter_puts(w, bracket, 2);
}

bool pretty_close(prettywriter* p, const t_llll* sub, bool raised, char bracket)
{
    textwriter* w = &p->w;
    if (raised && pretty_own_line(p, sub)) {
        if (w->pos > p->offset && !pretty_wrap(p, w->pos, 1, p->pending))
            return false;
        p->level--;
        // The newline stands where an item would have its blank. The next wrap overwrites it with
        // its own newline and adds the indentation, so no empty line arises.
        char text[2] = {bracket, '\n'};
        if (!textwriter_puts(w, text, 2))
            return false;
        p->column = 0;
        p->pending = true;
    } else {
        // A sublist that raised the level lowers it again, even when its
        // closing bracket stays on the line, so that its later siblings
        // start on lines of their own as it did.
        if (raised)
            p->level--;
        char text[2] = {bracket, ' '};
        if (!textwriter_puts(w, text, 2))
            return false;
        p->column += 2;
    }
    return textwriter_reserve(w, 0);
}

void pretty_walk(prettywriter* p, t_llllelem* first)
{
    t_llll_stack* stack = llll_stack_new();
    if (!stack)
        return;
    bool parens = (p->w.flags & LLLL_TEXT_PARENTHESES) != 0;
    const char* open_text = parens ? "( " : "[ ";
    char close_char = parens ? ')' : ']';
    t_llllelem* e = first;
    long long open = 0;
    while (true) {
        while (e) {
            if (!textwriter_reserve(&p->w, 0))
                goto done;
            t_llll* sub = e->value.type == H_LLLL ? hatom_getllll(&e->value) : nullptr;
            if (sub) {
                // A printed sublist is replaced by its text, contents and all.
                char* text = p->w.fn ? p->w.fn(&e->value, p->w.maxdecimals) : nullptr;
                if (text) {
                    if (!pretty_printed(p, text))
                        goto done;
                    e = e->next;
                    continue;
                }
                bool raised;
                // Three entries for one sublist: where to go on, the list itself and whether it
                // raised the level. They are popped in the opposite order below. The flag is
                // stored, as the level may have changed by the time the bracket closes.
                if (!pretty_open(p, sub, &raised, open_text) || llll_stack_push(stack, e->next) ||
                    llll_stack_push(stack, sub) || llll_stack_push(stack, (void*)(uintptr_t)raised))
                    goto done;
                open++;
                e = sub->head;
            } else {
                if (!pretty_value(p, &e->value))
                    goto done;
                e = e->next;
            }
        }
        if (!open)
            break;
        bool raised = (uintptr_t)llll_stack_pop(stack) != 0;
        t_llll* sub = (t_llll*)llll_stack_pop(stack);
        e = (t_llllelem*)llll_stack_pop(stack);
        open--;
        if (!pretty_close(p, sub, raised, close_char))
            break;
    }
done:
    llll_stack_destroy(stack);
}

} // namespace

long long llll_to_text_buf_pretty(t_llll* ll, char** buf, long long offset, long long maxdecimals, long long width,
                                  const char* indent, long long maxdepth, long flags, long quote, long escape,
                                  text_buf_fn fn)
{
    t_chkParser classifier;
    prettywriter p = {{buf, 0, 0, maxdecimals, flags, quote, escape, fn, &classifier}, 0, width, maxdepth, indent, 1, 0, false};
    if (!textwriter_start(&p.w, buf, offset))
        return 0;
    p.offset = p.w.pos;
    if (textwriter_empty(&p.w, ll))
        return p.w.pos;
    // As in the plain writer, a text for the whole list goes in front. Its length is added to the
    // column, so the first line wraps where it should.
    if (fn) {
        char* text = textwriter_whole_text(&p.w, ll);
        long long start = p.w.pos;
        if (text && !textwriter_printed(&p.w, text, " : "))
            return textwriter_finish(&p.w, p.w.pos);
        p.column += p.w.pos - start;
    }
    pretty_walk(&p, ll->head);
    // The last blank or newline gives way to the terminating zero.
    if (p.w.pos > p.offset)
        p.w.pos--;
    (*buf)[p.w.pos] = 0;
    return p.w.pos;
}

// --- Max-atom writer ---

namespace {

// av points to the caller's pointer, which changes when the array grows. index is also the number
// of atoms written so far, including those before the offset.
struct atomwriter {
    t_atom** av;
    long long capacity;
    long long index;
    bool failed;  // the array could not be enlarged: the atoms stop short
};

// Keeps five atoms of room ahead of the index; false when the host cannot
// enlarge the array.
bool atomwriter_reserve(atomwriter* w)
{
    while (w->index >= w->capacity - 5) {
        // The size in bytes is tested before it is multiplied out, as the host takes it as a long.
        long long atoms = w->capacity + ATOMBUF_STEP;
        t_atom* bigger = atoms > LONG_MAX / (long long)sizeof(t_atom)
                             ? nullptr
                             : (t_atom*)sysmem_resizeptr(*w->av, (long)(atoms * (long long)sizeof(t_atom)));
        if (!bigger) {
            w->failed = true;
            return false;
        }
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
// The text is cut at 255 characters and then becomes a symbol; the pieces written with it are
// pairs of numbers and pointers, which are far shorter.
bool atomwriter_symf(atomwriter* w, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return atomwriter_sym(w, gensym(text));
}

// A missing table means that no symbol is reserved.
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
        // The 64 bits of the double travel as a marker and two integers, first the low half, then
        // the high one. This keeps the number exact where a float atom or a text might not;
        // parse_64bit_float puts it together again.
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
        // A reserved symbol matters at the very first place, where a message has its selector.
        // With an offset above 0 the index does not start at 0 and the test does not apply.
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

namespace {

// llll_deparse, telling through complete whether every atom was written.
long long deparse_atoms(t_llll* ll, t_atom** av, long long offset, long flags, bool* complete)
{
    *complete = false;
    t_chkParser classifier;
    if (!*av)
        *av = (t_atom*)sysmem_newptr((long)(ATOMBUF_STEP * (long long)sizeof(t_atom)));
    if (!*av)
        return 0;
    if (offset < 0)
        offset = 0;
    atomwriter w = {av, sysmem_ptrsize(*av) / (long long)sizeof(t_atom), offset, false};
    // A null list writes no atoms and counts as complete, in contrast to an empty one, which is
    // written as the null symbol.
    if (!ll) {
        *complete = true;
        return offset;
    }
    if (!ll->head) {
        *complete = atomwriter_sym(&w, _llllobj_common_symbols->sym_null);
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
        // A closing bracket that could not be written leaves the loop by the same way as the
        // regular end, so the result is taken from the writer's failed flag afterwards.
        if (!open || !atomwriter_sym(&w, close_sym))
            break;
        open--;
        e = (t_llllelem*)llll_stack_pop(stack);
    }
    *complete = !w.failed;
done:
    llll_stack_destroy(stack);
    return w.index;
}

} // namespace

long long llll_deparse(t_llll* ll, t_atom** av, long long offset, long flags)
{
    bool complete;
    return deparse_atoms(ll, av, offset, flags, &complete);
}

// The array is an intermediate one: it is handed to atomarray_new and freed here right after.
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
    // Stops after about 85 characters, or before the first piece that would not fit, so a piece is
    // not cut by the end of out. Result for a size below 1: nothing is written, not even the zero.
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

// ===========================================================================
// Addresses and search
// ===========================================================================

namespace {

// Empty sublists appended (n > 0) or prepended (n < 0) until the list has
// |n| elements; the last appended or the first prepended is taken.
t_llllelem* address_create(t_llll* L, long long n) {
    // Called after a search for n has failed, so n lies outside the list. With 2 elements, 4
    // appends two and gives the last; -3 prepends one and gives the first. An index of 0 has no
    // place to create.
    if (n == 0) return nullptr;
    long long size = L->size;
    // Compared before negating, as n may be the most negative value.
    if (n > 0 ? n - size > LLLL_EXPANSION_MAX : n + size < -LLLL_EXPANSION_MAX) return nullptr;
    for (long long missing = n > 0 ? n - size : -(n + size); missing > 0; missing--) {
        t_llll* empty = llll_get();
        if (!empty) return nullptr;
        if (!(n > 0 ? llll_appendllll(L, empty) : llll_prependllll(L, empty))) {
            llll_free(empty);
            return nullptr;
        }
    }
    t_llllelem* e = n > 0 ? L->tail : L->head;
    llll_upgrade_depth(hatom_getllll(&e->value));
    return e;
}

// The two lists grow together, so that the n-th direction belongs to the n-th element. A null
// element is recorded as well and keeps the place of a position where nothing was found.
bool address_report(t_llll* found, t_llll* directions, t_llllelem* e, long direction) {
    if (!llll_appendobj(found, e)) return false;
    if (directions && !llll_appendlong(directions, direction)) return false;
    return true;
}

// The positions of a range, from p1 to q1 in its direction (0 jumped over
// unless the range starts there), each designating the element at that
// position of H, or nothing outside 1..l. Without H the element of the last
// step, if any, stands alone at position 1. A range never creates, and it
// stops when the call has designated LLLL_EXPANSION_MAX positions.
void address_range(t_llll* H, t_llllelem* last_found, long long p1, long long q1, long direction, t_llll* found,
                   t_llll* directions, long long* designated) {
    long long l = H ? (long long)H->size : 1;
    bool ascending = p1 <= q1;
    long long step = ascending ? 1 : -1;
    auto inside = [l](long long v) { return v >= 1 && v <= l; };
    // The element met first when the range comes in from outside: the head going up, the tail
    // going down. In a list of 3, the range 5 to 2 gives nothing for 5 and 4, then enters at the
    // tail for 3.
    t_llllelem* entry = H ? (ascending ? H->head : H->tail) : last_found;
    t_llllelem* cur = inside(p1) ? (H ? llll_getindex(H, p1, INDEX_MODE_NO_NEGATIVE) : last_found) : nullptr;
    long long v = p1;
    while (*designated < LLLL_EXPANSION_MAX) {
        if (!address_report(found, directions, inside(v) ? cur : nullptr, direction)) return;
        ++*designated;
        if (v == q1) return;
        // v lies strictly before q1, so neither step can pass the end of
        // the long range; the second may pass q1 = 0, which ends the range.
        long long next = v + step;
        if (next == 0) next += step;
        if (ascending ? next > q1 : next < q1) return;
        if (inside(v))
            cur = H ? (ascending ? cur->next : cur->prev) : nullptr;
        else if (inside(next))
            cur = entry;
        v = next;
    }
}

// The elements of the sublist of specifiers that ends an address, applied
// to H (null when the current value is no list; then the element of the
// last step, if any, is position 1 of a one-element list).
void address_specifiers(t_llll* specifiers, t_llll* H, t_llllelem* last_found, long create, t_llll* found,
                        t_llll* directions) {
    long long l = H ? (long long)H->size : 0;
    long long designated = 0;
    for (t_llllelem* s = specifiers->head; s; s = s->next) {
        t_llll* range = hatom_getllll(&s->value);
        if (!range) {
            long long n = hatom_getlong(&s->value);
            // A value that is no list is treated as a list of one: index 1 names it, another index
            // names nothing.
            if (!H) {
                address_report(found, directions, n == 1 ? last_found : nullptr, 1);
                continue;
            }
            t_llllelem* e = llll_getindex(H, n, INDEX_MODE_PLAIN);
            // The direction 0 tells the caller that the element is a placeholder made for this
            // call.
            if (!e && create) {
                address_report(found, directions, address_create(H, n), 0);
                continue;
            }
            address_report(found, directions, e, n < 0 ? -1 : 1);
            continue;
        }
        if (!range->head) continue;  // designates nothing
        long long p = hatom_getlong(&range->head->value);
        long long q = range->head->next ? hatom_getlong(&range->head->next->value) : p;
        // l + p + 1 cannot overflow: l is a list size, p negative.
        long long p1 = p < 0 ? l + p + 1 : p;
        // With 5 elements the range 2 to -2 becomes 2 to 4. A range of one entry has its start as
        // its end and designates one position.
        long long q1 = q < 0 ? l + q + 1 : q;
        address_range(H, last_found, p1, q1, p < 0 ? -1 : 1, found, directions, &designated);
    }
}

}  // namespace

// Adds to found a pointer to the element at the address, or several when the address ends in a
// sublist of indices and ranges. directions receives 1 or -1 for the side an index counts from and
// 0 for an element created here. Without an address, 1 is used.
void llll_findchildren(t_llll* ll, t_llll* address, long create, t_llll* found, t_llll* directions) {
    if (!ll || !found) return;
    t_llll* made = nullptr;
    if (!address || !address->head) address = made = get_long_ll(1);
    if (!address) return;

    // The current value: the list L (when it is a sublist), whether the
    // last step found something, and the element it found.
    t_llll* L = ll;
    bool have = true;
    t_llllelem* last_found = nullptr;
    long direction = 1;
    t_llllelem* item = address->head;
    for (; item; item = item->next) {
        // A sublist has this special meaning just at the end of the address; further up it is read
        // as a number.
        if (!item->next && hatom_gettype(&item->value) == H_LLLL) break;
        long long n = hatom_getlong(&item->value);
        direction = n < 0 ? -1 : 1;
        // Once a step has failed, the remaining ones find nothing either, but the loop goes on so
        // that the direction is that of the last index.
        t_llllelem* e = (have && L) ? llll_getindex(L, n, INDEX_MODE_PLAIN) : nullptr;
        if (!e && have && L && create) {
            if (n == 0) {
                llll_free(made);
                return;
            }
            e = address_create(L, n);
            direction = 0;
        }
        have = e != nullptr;
        last_found = e;
        L = e ? hatom_getllll(&e->value) : nullptr;
    }
    if (!item)
        address_report(found, directions, last_found, direction);
    else
        address_specifiers(hatom_getllll(&item->value), have ? L : nullptr, have ? last_found : nullptr, create,
                           found, directions);
    llll_free(made);
}

t_llll* llll_get_address(t_llllelem* e, t_llll* ancestor) {
    t_llll* address = llll_get();
    if (!address) return nullptr;
    // The climb ends at the element that holds the ancestor, so the address is counted from inside
    // it. Without an ancestor, or with one that has no owner, it runs up to the root.
    t_llllelem* stop = ancestor ? ancestor->owner : nullptr;
    while (e && e != stop) {
        long long pos = 1;
        t_llllelem* walk = e->parent ? e->parent->head : nullptr;
        while (walk && walk != e) {
            walk = walk->next;
            pos++;
        }
        // The element is not among those of its list, or has no list: no address can be given, and
        // the part found so far is dropped.
        if (!walk) {
            llll_free(address);
            return nullptr;
        }
        // The walk goes from the inside outwards, so each index is put in front of the ones found
        // before.
        llll_prependlong(address, pos);
        e = e->parent->owner;
    }
    return address;
}

// The result holds pointers to the elements of ll and not their values. They are good until one of
// those elements is freed.
t_llll* llll_nth_as_objs(t_llll* ll, t_llll* address) {
    t_llll* found = llll_get();
    llll_findchildren(ll, address, 0, found, nullptr);
    return found;
}

// Of an address that names several elements the first entry counts, and it may be null. found is
// freed without touching the element, as it just points to it.
t_llllelem* llll_nth_one(t_llll* ll, t_llll* address) {
    t_llll* found = llll_nth_as_objs(ll, address);
    t_llllelem* e = found && found->head ? (t_llllelem*)hatom_getobj(&found->head->value) : nullptr;
    llll_free(found);
    return e;
}

// Returns copies in a new list and leaves ll as it is. Where an address finds nothing, the
// elements of the fallback are put in its place, if there are any.
t_llll* llll_nth(t_llll* ll, t_llll* address, t_llll* fallback) {
    t_llll* found = llll_nth_as_objs(ll, address);
    t_llll* result = llll_get();
    if (!found || !result) {
        llll_free(found);
        return result;
    }
    for (t_llllelem* f = found->head; f; f = f->next) {
        t_llllelem* e = (t_llllelem*)hatom_getobj(&f->value);
        if (e)
            llll_appendhatom_clone(result, &e->value);
        else if (fallback && fallback->head)
            llll_chain(result, llll_clone(fallback));
    }
    llll_free(found);
    return result;
}

namespace {

// Whether the element of this found entry appeared in an earlier entry.
bool address_seen_before(t_llllelem* entry) {
    void* e = hatom_getobj(&entry->value);
    for (t_llllelem* f = entry->prev; f; f = f->prev)
        if (hatom_getobj(&f->value) == e) return true;
    return false;
}

// Links the elements of copy (whose parent is already C) into C before,
// after or in place of where, and returns copy's header to the pool.
enum address_link_mode { LINK_BEFORE, LINK_AFTER, LINK_REPLACE };

void address_link_copy(t_llll* copy, t_llllelem* where, address_link_mode mode) {
    t_llll* C = where->parent;
    t_llllelem* first = copy->head;
    t_llllelem* last = copy->tail;
    // The copy goes between two neighbours that depend on the mode: for a replacement they are
    // those on both sides of where, otherwise where itself is one of them.
    t_llllelem* prev = mode == LINK_AFTER ? where : where->prev;
    t_llllelem* next = mode == LINK_BEFORE ? where : where->next;
    first->prev = prev;
    last->next = next;
    if (prev)
        prev->next = first;
    else
        C->head = first;
    if (next)
        next->prev = last;
    else
        C->tail = last;
    C->size += copy->size;
    if (mode == LINK_REPLACE) {
        C->size--;
        where->prev = where->next = nullptr;
        // Freed after the new links are in place. Its own links are cleared and the size corrected
        // beforehand, so the list no longer knows it.
        llllelem_free(where);
    }
    copy->head = copy->tail = nullptr;
    copy->size = 0;
    llll_chuck(copy);
}

// After a copy took an element's place, the list may have become shallower.
void address_fix_depth(t_llll* C, t_llll* copied) {
    if (copied->depth < C->depth) llll_downgrade_depth(C);
}

}  // namespace

void llll_subs(t_llll* ll, t_llll* address, t_llll* replacement) {
    t_llll* found = llll_nth_as_objs(ll, address);
    if (!found) return;
    bool removing = !replacement || !replacement->head;
    for (t_llllelem* f = found->head; f; f = f->next) {
        t_llllelem* e = (t_llllelem*)hatom_getobj(&f->value);
        // The address may name an element twice. The first entry has freed or replaced it, so the
        // second is recognised by its pointer and not followed.
        if (!e || address_seen_before(f)) continue;
        if (removing) {
            llll_destroyelem(e);
            continue;
        }
        t_llll* C = e->parent;
        // Each place needs a copy of its own, made with the receiving list as the parent of its
        // elements. If it cannot be made, the old element stays.
        t_llll* copy = llll_clone_extended(replacement, C, 0, nullptr);
        if (!copy) continue;
        address_link_copy(copy, e, LINK_REPLACE);
        address_fix_depth(C, replacement);
    }
    llll_free(found);
}

void llll_insert_llll_at_address(t_llll* ll, t_llll* address, t_llll* insertion) {
    if (!ll || !insertion || !insertion->head) return;
    t_llll* found = llll_get();
    t_llll* directions = llll_get();
    // With create on, missing places are filled with empty sublists first, so an insertion beyond
    // the end finds something to replace.
    if (found && directions) llll_findchildren(ll, address, 1, found, directions);
    t_llllelem* d = directions ? directions->head : nullptr;
    for (t_llllelem* f = found ? found->head : nullptr; f && d; f = f->next, d = d->next) {
        t_llllelem* e = (t_llllelem*)hatom_getobj(&f->value);
        if (!e) continue;
        // A placeholder replaced earlier is gone; its record may serve anew.
        bool replaced_before = false;
        for (t_llllelem *g = found->head, *h = directions->head; g != f; g = g->next, h = h->next)
            if (hatom_getobj(&g->value) == e && hatom_getlong(&h->value) == 0) replaced_before = true;
        if (replaced_before) continue;
        long direction = (long)hatom_getlong(&d->value);
        t_llll* C = e->parent;
        t_llll* copy = llll_clone_extended(insertion, C, 0, nullptr);
        if (!copy) continue;
        // A created element is replaced, an index from the end inserts behind the element and one
        // from the start before it, the same rule as in llll_insert_one.
        address_link_copy(copy, e, direction == 0 ? LINK_REPLACE : direction < 0 ? LINK_AFTER : LINK_BEFORE);
        if (direction == 0) address_fix_depth(C, insertion);
    }
    llll_free(found);
    llll_free(directions);
}

// Treats ll as a list of entries that begin with a key. For (a 1 2) (b 3), the key a and the
// replacement 9, the entry becomes (a 9). The key stays, and just the first entry with that key is
// changed.
void llll_keysubs(t_llll* ll, t_llll* keys, t_llll* replacement) {
    if (!ll || !keys) return;
    for (t_llllelem* k = keys->head; k; k = k->next) {
        for (t_llllelem* e = ll->head; e; e = e->next) {
            t_llll* sub = hatom_getllll(&e->value);
            if (!sub || !sub->head || !hatom_eq(&sub->head->value, &k->value)) continue;
            while (sub->head->next) llll_destroyelem(sub->tail);
            llll_chain(sub, llll_clone(replacement));
            break;
        }
    }
}

namespace {

// The arguments of llll_find with their defaults filled in. The two outside flags turn the
// position and the depth condition round.
struct find_options {
    long size, mindepth, maxdepth, from, to;
    bool outside_positions, outside_depths;
    long limit_depth, depth_limit;
};

// The candidate positions of one level.
struct find_level {
    long long first, last;
};

find_level find_level_of(const find_options& o, const t_llll* L) {
    long long s = L->size;
    long long first = o.from < 0 ? o.from + s + 1 : o.from;
    // The last place where a group of the wanted size still fits. In 5 elements with groups of 2,
    // up to the end, starts from 1 to 4 are allowed. A group longer than the list leaves 0 and
    // thus no start.
    long long last = (o.to > 0 ? o.to : o.to + s + 1) - (o.size - 1);
    if (last < 0) last = 0;
    return {first, last};
}

bool find_level_in_depth_range(const find_options& o, long j, const t_llll* L) {
    long d = L->depth;
    bool above = (o.mindepth > 0 && j >= o.mindepth) || (o.mindepth < 0 && d + o.mindepth <= 0);
    bool below = j <= o.maxdepth || (o.maxdepth < 0 && d + o.maxdepth >= 0);
    return above && below;
}

t_llll* find_make_run(t_llllelem* e, long size, long flatten) {
    t_llll* run = llll_get();
    if (!run) return nullptr;
    // Near the end of the list the group can be shorter than asked, which happens when positions
    // outside the range are wanted.
    for (long k = 0; k < size && e; k++, e = e->next) llll_appendhatom_clone(run, &e->value);
    if (flatten) llll_flatten(run, 1, 0);
    return run;
}

}  // namespace

// Hands fn groups of size neighbouring elements and gathers copies of the accepted ones.
// addresses, if given, receives the position of the first element of each. Null is returned for a
// null list or a size below 1, otherwise a list that may be empty.
t_llll* llll_find(t_llll* ll, t_llll* addresses, long size, long mindepth, long maxdepth, long from, long to,
                  long outside_positions, long outside_depths, long maxcount, long enter_matches, long flatten,
                  long limit_depth, long depth_limit, llll_find_fn fn, void* data) {
    if (!ll || size <= 0) return nullptr;
    find_options o = {size, mindepth ? mindepth : 1, maxdepth ? maxdepth : -1, from ? from : 1, to ? to : -1,
                      outside_positions != 0, outside_depths != 0, limit_depth, depth_limit};
    t_llll* result = llll_get();
    t_llll_stack* st = llll_stack_new();
    t_llll* path = llll_get();
    if (!result || !st || !path || !llll_appendlong(path, 0)) {
        llll_stack_destroy(st);
        llll_free(path);
        return result;
    }
    long accepted_count = 0;
    long j = 1;
    long long u = 1;
    t_llll* L = ll;
    t_llllelem* E = ll->head;
    find_level level = find_level_of(o, L);
    bool in_depth = find_level_in_depth_range(o, j, L);
    for (;;) {
        while (E) {
            path->tail->value.h_w.w_long = u;
            bool accepted = false;
            bool in_positions = u >= level.first && u <= level.last;
            // With an outside flag set, the comparison asks for the opposite, so the same line
            // serves groups inside and outside the range.
            if (in_positions != o.outside_positions && in_depth != o.outside_depths) {
                t_llll* run = find_make_run(E, size, flatten);
                // The depth limit is tested before fn, so a comparison that may be costly is
                // spared. fn sees a copy and cannot disturb the walk.
                if (run && (!limit_depth || run->depth <= depth_limit) && fn(data, run)) {
                    accepted = true;
                    llll_appendllll(result, llll_clone(run));
                    if (addresses) llll_appendllll(addresses, llll_clone(path));
                    accepted_count++;
                }
                llll_free(run);
                if (accepted && maxcount > 0 && accepted_count >= maxcount) goto done;
            }
            t_llll* sub = hatom_getllll(&E->value);
            // Pushes the holder itself, as the way back needs both its list and its successor. An
            // accepted sublist is searched further only on request.
            if (sub && sub->head && (!accepted || enter_matches) && llll_stack_push(st, E) == 0) {
                llll_appendlong(path, 0);
                L = sub;
                E = sub->head;
                u = 1;
                j++;
                level = find_level_of(o, L);
                in_depth = find_level_in_depth_range(o, j, L);
                continue;
            }
            E = E->next;
            u++;
        }
        if (st->count == 0) break;
        E = (t_llllelem*)llll_stack_pop(st);
        llll_destroyelem(path->tail);
        L = E->parent;
        j--;
        // The position in the outer list was left in the path, so it needs no stack of its own.
        // The limits of the level are computed again from the list.
        u = path->tail->value.h_w.w_long;
        level = find_level_of(o, L);
        in_depth = find_level_in_depth_range(o, j, L);
        E = E->next;
        u++;
    }
done:
    llll_stack_destroy(st);
    llll_free(path);
    return result;
}

// ===========================================================================
// Native and dictionary forms
// ===========================================================================

#include <cctype>

namespace {

const long long NATIVE_STEP = 16384;
const long long NATIVE_HEADROOM = 512;
const char native_header[6] = {'\n', 'l', 'u', 'm', 'o', 0};
const long long DICT_CHUNK = 4096;

// The tags stand where a value would have its type. The list 1 (2) is written as the header, the
// type and value of 1, a sublist tag, the type and value of 2, the closing tag and the end tag.
enum e_native_tags {
    NATIVE_END = 0,
    NATIVE_SUBLIST = 32,
    NATIVE_SUBLIST_END = 128
};

struct nativewriter {
    char** buf;
    long long capacity;
    long long pos;
};

// Room for need more bytes, never less than the usual headroom.
bool native_reserve(nativewriter* w, long long need)
{
    // More than what is needed is kept free, so small writes rarely have to enlarge the buffer.
    // The loop goes on until the real size is enough.
    long long target = need > NATIVE_HEADROOM ? need : NATIVE_HEADROOM;
    while (w->capacity - w->pos < target) {
        if (w->capacity > LONG_MAX - NATIVE_STEP)
            return false;
        char* bigger = (char*)sysmem_resizeptr(*w->buf, (long)(w->capacity + NATIVE_STEP));
        if (!bigger)
            return false;
        *w->buf = bigger;
        w->capacity = sysmem_ptrsize(bigger);
    }
    return true;
}

bool native_put(nativewriter* w, const void* bytes, long long n)
{
    if (!native_reserve(w, n))
        return false;
    std::memcpy(*w->buf + w->pos, bytes, (size_t)n);
    w->pos += n;
    return true;
}

bool native_tag(nativewriter* w, int32_t tag) { return native_put(w, &tag, 4); }

bool native_value(nativewriter* w, const t_hatom* h)
{
    // A symbol is stored by its text and its zero, since the pointer would mean nothing to a later
    // reader. Other values take 20 bytes: 4 for the type and the 16 of the value word as it is in
    // memory.
    if (h->type == H_SYM) {
        const char* name = h->h_w.w_sym->s_name;
        return native_tag(w, H_SYM) && native_put(w, name, (long long)std::strlen(name) + 1);
    }
    // A value with no type would write the end mark: it goes as a null.
    int32_t tag = h->type == H_NOTHING ? H_NULL : (int32_t)h->type;
    return native_tag(w, tag) && native_put(w, &h->h_w, 16);
}

// A bounded reader over an image: every read checks what is left.
struct nativereader {
    const char* buf;
    long long size;
    long long pos;

    // Compares with what is left instead of adding to pos, so a large n cannot overflow. A failed
    // read changes neither out nor the position.
    bool read(void* out, long long n) {
        if (n > size - pos)
            return false;
        std::memcpy(out, buf + pos, (size_t)n);
        pos += n;
        return true;
    }
};

} // namespace

// Gives the number of bytes and a buffer the caller has to free. Objects and functions go in as
// plain addresses, so an image with such values has a meaning just as long as these exist in this
// process.
long long llll_to_native_buf(t_llll* ll, char** buf)
{
    if (!ll || !buf)
        return 0;
    *buf = (char*)sysmem_newptr(NATIVE_STEP);
    if (!*buf)
        return 0;
    nativewriter w = {buf, sysmem_ptrsize(*buf), 0};
    bool ok = native_put(&w, native_header, sizeof(native_header));
    t_llll_stack* stack = ok ? llll_stack_new() : nullptr;
    ok = ok && stack;
    t_llllelem* e = ll->head;
    long long open = 0;
    while (ok) {
        while (ok && e) {
            if (e->value.type == H_LLLL) {
                // The successor is noted before going down, so the matching closing tag is written
                // when the contents are done.
                ok = native_tag(&w, NATIVE_SUBLIST) && !llll_stack_push(stack, e->next);
                open++;
                e = hatom_getllll(&e->value)->head;
            } else {
                ok = native_value(&w, &e->value);
                e = e->next;
            }
        }
        if (!ok || !open)
            break;
        ok = native_tag(&w, NATIVE_SUBLIST_END);
        open--;
        e = (t_llllelem*)llll_stack_pop(stack);
    }
    llll_stack_destroy(stack);
    ok = ok && native_tag(&w, NATIVE_END);
    if (!ok) {
        // A cut image would read back as a shorter list: give none.
        sysmem_freeptr(*buf);
        *buf = nullptr;
        return 0;
    }
    return w.pos;
}

t_llll* llll_from_native_buf(const char* buf, long long size)
{
    if (!buf)
        return nullptr;
    t_llll* ll = llll_get();
    if (!ll)
        return nullptr;
    t_llll_stack* stack = llll_stack_new();
    nativereader r = {buf, size, (long long)sizeof(native_header)};
    t_llll* current = ll;
    long long depth = 0;
    bool ok = stack != nullptr;
    // Reading starts behind the header and ends at the end tag or with the last byte. The sublists
    // opened until then must be closed, which is tested after the loop.
    while (ok && r.pos < r.size) {
        int32_t tag;
        if (!r.read(&tag, 4)) {
            ok = false;
            break;
        }
        if (tag == NATIVE_END)
            break;
        t_hatom h;
        std::memset(&h, 0, sizeof(h));
        switch (tag) {
        case NATIVE_SUBLIST: {
            t_llll* sub = llll_get();
            ok = sub && llll_appendllll(current, sub) && !llll_stack_push(stack, current);
            // Freed here just when it was not linked: with an owner it already belongs to the tree
            // and goes when ll is freed.
            if (sub && !ok && !sub->owner)
                llll_free(sub);
            depth++;
            current = sub;
            continue;
        }
        case NATIVE_SUBLIST_END:
            // A closing tag without an open sublist makes the image malformed. Tested before the
            // pop, since the root must not be left.
            if (--depth < 0) {
                ok = false;
                break;
            }
            current = (t_llll*)llll_stack_pop(stack);
            continue;
        case H_SYM: {
            const char* name = buf + r.pos;
            // The zero has to lie within the image, otherwise reading the name would run past its
            // end.
            const void* zero = std::memchr(name, 0, (size_t)(r.size - r.pos));
            if (!zero) {
                ok = false;
                break;
            }
            r.pos += (const char*)zero - name + 1;
            ok = llll_appendsym(current, gensym(name)) != nullptr;
            continue;
        }
        case H_NULL:
        case H_LONG:
        case H_RAT:
        case H_DOUBLE:
        case H_PITCH:
        case H_OBJ:
        case H_FUNC:
            if (!r.read(&h.h_w, 16)) {
                ok = false;
                break;
            }
            break;
        default:
            error("unknown atom type in native buffer");
            ok = false;
            break;
        }
        if (!ok)
            break;
        switch (tag) {
        case H_RAT:
            // Goes through the rational constructor with the stored numerator and denominator
            // instead of copying the word into the list.
            ok = llll_appendrat_from_elems(current, h.h_w.w_rat.r_num, h.h_w.w_rat.r_den) != nullptr;
            break;
        case H_FUNC:
            // The new element takes its own reference to the function.
            ok = llll_appendfunc(current, h.h_w.w_func) != nullptr;
            break;
        default:
            h.type = (uint32_t)tag;
            ok = llll_appendhatom(current, &h) != nullptr;
            break;
        }
    }
    llll_stack_destroy(stack);
    // An image with a sublist left open counts as damaged as much as a failed read, and the
    // partial list is dropped.
    if (!ok || depth != 0) {
        llll_free(ll);
        return nullptr;
    }
    return ll;
}

namespace {

// Symbols that the level-type reader would not bring back as themselves get
// a backtick: braces open and close its sublists, a leading double quote
// starts a quoted text.
void dict_backtick_for_leveltypes(t_atom* av, long long ac)
{
    for (long long i = 0; i < ac; i++) {
        if (av[i].a_type != A_SYM)
            continue;
        const char* s = av[i].a_w.w_sym->s_name;
        if (s[0] == '`')
            continue;
        if (s[0] == '"' || std::strpbrk(s, "{}"))
            atom_setsym(av + i, sym_addquote(s));
    }
}

// The stored atoms of a list in one new array of count × 4096 atoms, or null
// when the count entry or a chunk is missing or malformed.
t_atom* dict_gather(t_dictionary* dict, const char* name, long long* total)
{
    *total = 0;
    // Room for the name, the longest ending with its number, and the zero.
    size_t keylen = std::strlen(name) + 32;
    char* key = (char*)sysmem_newptr((long)keylen);
    if (!key)
        return nullptr;
    snprintf(key, keylen, "%s_count", name);
    long count_ac = 0;
    t_atom* count_av = nullptr;
    t_atom* atoms = nullptr;
    if (dictionary_getatoms(dict, gensym(key), &count_ac, &count_av) == MAX_ERR_NONE && count_ac == 1 &&
        count_av[0].a_type == A_LONG) {
        long long count = count_av[0].a_w.w_long;
        // Bounded so that count × 4096 atoms is a size the host can express.
        long long max_count = LONG_MAX / (DICT_CHUNK * (long long)sizeof(t_atom)) - 1;
        if (count >= 0 && count <= max_count)
            atoms = (t_atom*)sysmem_newptr((long)((count > 0 ? count : 1) * DICT_CHUNK * (long long)sizeof(t_atom)));
        for (long long i = 0; atoms && i < count; i++) {
            snprintf(key, keylen, "%s_%010lld", name, i);
            long ac = 0;
            t_atom* av = nullptr;
            // A chunk may be shorter but not longer than 4096 atoms: the array was sized by that,
            // and a longer one would be written past its end.
            if (dictionary_getatoms(dict, gensym(key), &ac, &av) != MAX_ERR_NONE || ac > DICT_CHUNK) {
                sysmem_freeptr(atoms);
                atoms = nullptr;
                break;
            }
            if (ac > 0)
                std::memcpy(atoms + *total, av, (size_t)ac * sizeof(t_atom));
            *total += ac;
        }
    }
    sysmem_freeptr(key);
    return atoms;
}

} // namespace

// Stores the list under numbered keys of up to 4096 atoms and one key for their count. A null list
// stores a count of 0. Returns 0, or -1 with the dictionary untouched when memory runs out.
long llll_store_in_dictionary(t_llll* ll, t_dictionary* dict, const char* name, int* lock)
{
    size_t keylen = std::strlen(name) + 32;
    char* key = (char*)sysmem_newptr((long)keylen);
    if (!key)
        return -1;
    t_atom* av = nullptr;
    long long ac = 0;
    if (ll) {
        // Held while the list is read and not longer; the dictionary is filled from the atoms
        // after it has been released.
        if (lock)
            lumo_atomic_lock(lock);
        bool complete = false;
        ac = deparse_atoms(ll, &av, 0, LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_FLOAT64, &complete);
        if (lock)
            lumo_atomic_unlock(lock);
        // A list that could not be deparsed whole is not stored at all.
        if (!av || !complete) {
            sysmem_freeptr(av);
            sysmem_freeptr(key);
            return -1;
        }
        dict_backtick_for_leveltypes(av, ac);
    }
    // Rounded up: 5000 atoms make 2 chunks, one of 4096 and one of 904. Without atoms no chunk is
    // written and the count is 0.
    long long chunks = (ac + DICT_CHUNK - 1) / DICT_CHUNK;
    for (long long i = 0; i < chunks; i++) {
        long long n = ac - i * DICT_CHUNK < DICT_CHUNK ? ac - i * DICT_CHUNK : DICT_CHUNK;
        snprintf(key, keylen, "%s_%010lld", name, i);
        dictionary_appendatoms(dict, gensym(key), (long)n, av + i * DICT_CHUNK);
    }
    snprintf(key, keylen, "%s_count", name);
    dictionary_appendlong(dict, gensym(key), (t_atom_long)chunks);
    sysmem_freeptr(av);
    sysmem_freeptr(key);
    return 0;
}

// Null says that nothing usable is stored under the name. The gathered atoms are freed once the
// parser has made its list from them.
t_llll* llll_retrieve_from_dictionary(t_dictionary* dict, const char* name)
{
    long long total;
    t_atom* atoms = dict_gather(dict, name, &total);
    if (!atoms)
        return nullptr;
    t_llll* ll = llll_parse(total, atoms, 0);
    sysmem_freeptr(atoms);
    return ll;
}

t_llll* llll_retrieve_from_dictionary_with_leveltypes(t_dictionary* dict, const char* name)
{
    long long total;
    t_atom* atoms = dict_gather(dict, name, &total);
    if (!atoms)
        return nullptr;
    t_llll* ll = llll_parse_with_leveltypes(total, atoms);
    sysmem_freeptr(atoms);
    return ll;
}

// Recognises the form of a number without converting it: 12 and -3 are integers, 3/4 a rational,
// 1.5, 1. and 1e3 doubles. A lone sign or point, a second point or 1.5/2 make it a symbol.
long llll_typecheck(const char* text)
{
    const char* c = text;
    long points = 0;
    bool digits = false;
    if (!parser_is_digit(*c)) {
        if (!((*c == '.' || *c == '+' || *c == '-') && c[1]))
            return H_SYM;
        if (*c == '.')
            points = 1;
        c++;
    } else {
        digits = true;
        c++;
    }
    for (; *c; c++) {
        if (parser_is_digit(*c)) {
            digits = true;
        } else if (*c == '.') {
            if (++points > 1)
                return H_SYM;
        } else if (*c == 'e' || *c == 'E' || (*c == '/' && !points)) {
            // A number needs a digit before its exponent or slash.
            if (!digits)
                return H_SYM;
            bool exponent = *c != '/';
            const char* rest = c + 1;
            // One sign is accepted after the exponent letter or the slash, and at least one digit
            // has to follow. Nothing may come after those digits.
            if (*rest == '+' || *rest == '-')
                rest++;
            if (!*rest)
                return H_SYM;
            for (; *rest; rest++)
                if (!parser_is_digit(*rest))
                    return H_SYM;
            return exponent ? H_DOUBLE : H_RAT;
        } else {
            return H_SYM;
        }
    }
    if (!digits)
        return H_SYM;
    return points ? H_DOUBLE : H_LONG;
}

const char* llll_next_thing(const char* text)
{
    // The cast matters for characters beyond ASCII: a negative value handed to isspace is
    // undefined behaviour.
    while (*text && std::isspace((unsigned char)*text))
        text++;
    return text;
}

long llll_contains_separators(const char* text)
{
    for (const char* c = text; *c; c++)
        if (*c == ',' || *c == ';' || *c == '$' || std::isspace((unsigned char)*c))
            return 1;
    return 0;
}

namespace {

const char _open_parentheses[] = "([{";
const char _closed_parentheses[] = ")]}";

// Kept across the pieces of one input, so a bracket opened in one atom can be closed in a later
// one. text_mode turns on backticks and backslashes, which the atom reader leaves alone.
struct leveltype_reader {
    t_llll* current;
    t_llll_stack* stack;
    long long open;
    bool text_mode;
};

// The zero at the end has to be excluded by hand, as strchr would find it in the string too.
bool leveltype_is_bracket(char c) { return c && std::strchr("()[]{}", c); }

// A zero-terminated copy of len characters from the host allocator.
char* leveltype_copy(const char* start, size_t len)
{
    char* copy = (char*)sysmem_newptr((long)len + 1);
    if (copy) {
        std::memcpy(copy, start, len);
        copy[len] = 0;
    }
    return copy;
}

bool leveltype_append_word(leveltype_reader* r, char* word, size_t len, bool marked)
{
    // A word behind a backtick is a symbol even if it looks like a number, and the words nil and
    // null lose their meaning as well.
    long type = marked ? (long)H_SYM : llll_typecheck(word);
    switch (type) {
    case H_LONG:
        return llll_appendlong(r->current, parser_read_long(word, nullptr)) != nullptr;
    case H_RAT: {
        const char* slash;
        long long n = parser_read_long(word, &slash);
        return llll_appendrat_from_elems(r->current, n, parser_read_long(slash + 1, nullptr)) != nullptr;
    }
    case H_DOUBLE:
        return llll_appenddouble(r->current, parser_read_double(word, len)) != nullptr;
    default:
        break;
    }
    // nil adds an empty sublist, while null is accepted and adds nothing.
    if (!marked && !std::strcmp(word, "nil")) {
        t_llll* sub = llll_get();
        if (!sub || !llll_appendllll(r->current, sub)) {
            llll_free(sub);
            return false;
        }
        return true;
    }
    if (!marked && !std::strcmp(word, "null"))
        return true;
    if (r->text_mode) {
        // Every backslash goes; the character after it stays.
        size_t n = 0;
        // Done in place, as the result cannot be longer. A backslash at the very end has no
        // character to protect and is dropped.
        for (size_t i = 0; i < len; i++) {
            if (word[i] == '\\' && ++i >= len)
                break;
            word[n++] = word[i];
        }
        word[n] = 0;
    }
    return llll_appendsym(r->current, gensym(word)) != nullptr;
}

bool leveltype_word(leveltype_reader* r, const char* start, size_t len, bool marked)
{
    char* word = leveltype_copy(start, len);
    if (!word)
        return false;
    bool ok = leveltype_append_word(r, word, len, marked);
    sysmem_freeptr(word);
    return ok;
}

// Reads one text character by character; false on a malformed text.
bool leveltype_chars(leveltype_reader* r, const char* text)
{
    const char* c = llll_next_thing(text);
    while (*c) {
        if (*c == '"') {
            // The text runs to the next double quote, whatever lies between; there is no way to
            // write a quote inside it here.
            const char* end = std::strchr(c + 1, '"');
            if (!end)
                return false;
            char* quoted = leveltype_copy(c + 1, (size_t)(end - c - 1));
            bool ok = quoted && llll_appendsym(r->current, gensym(quoted));
            sysmem_freeptr(quoted);
            if (!ok)
                return false;
            c = end + 1;
        } else if (const char* o = std::strchr(_open_parentheses, *c)) {
            t_llll* sub = llll_get();
            if (!sub || !llll_appendllll(r->current, sub)) {
                llll_free(sub);
                return false;
            }
            // A failure here loses nothing: the sublist is already linked and goes with the whole
            // list when the reader gives up.
            if (llll_stack_push(r->stack, r->current))
                return false;
            // The kind of bracket is kept as a number, 0 for round, 1 for square and 2 for curly.
            // The closing bracket is checked against it, and it stays with the list as its level
            // type.
            sub->thing = (void*)(uintptr_t)(o - _open_parentheses);
            r->current = sub;
            r->open++;
            c++;
        } else if (const char* k = std::strchr(_closed_parentheses, *c)) {
            if (!r->open || (uintptr_t)r->current->thing != (uintptr_t)(k - _closed_parentheses))
                return false;
            t_llll* parent = (t_llll*)llll_stack_pop(r->stack);
            // The sublist was linked while empty, so what was nested in it later has to be passed
            // on to the outer list when it closes.
            if (parent->depth < r->current->depth + 1)
                parent->depth = r->current->depth + 1;
            r->current = parent;
            r->open--;
            c++;
        } else {
            bool marked = false;
            if (r->text_mode && *c == '`') {
                marked = true;
                c++;
            }
            const char* start = c;
            while (*c) {
                // The pair is skipped as a whole, so an escaped blank or bracket does not end the
                // word. The backslash is removed later.
                if (r->text_mode && *c == '\\' && c[1]) {
                    c += 2;
                    continue;
                }
                // Behind a backtick brackets belong to the word and a blank alone ends it.
                if (std::isspace((unsigned char)*c) || (!marked && leveltype_is_bracket(*c)))
                    break;
                c++;
            }
            if (!leveltype_word(r, start, (size_t)(c - start), marked))
                return false;
        }
        c = llll_next_thing(c);
    }
    return true;
}

t_llll* leveltype_finish(leveltype_reader* r, t_llll* ll, bool ok)
{
    llll_stack_destroy(r->stack);
    // A bracket left open makes the whole input invalid, so null is returned and not a shorter
    // list.
    if (!ok || r->open) {
        llll_free(ll);
        return nullptr;
    }
    return ll;
}

} // namespace

t_llll* llll_parse_with_leveltypes(long long ac, const t_atom* av)
{
    t_llll* ll = llll_get();
    if (!ll || ac == 0)
        return ll;
    leveltype_reader r = {ll, llll_stack_new(), 0, false};
    bool ok = r.stack != nullptr;
    // A negative count is read as a single atom.
    long long count = ac < 0 ? 1 : ac;
    t_symbol* marker = _llllobj_common_symbols->sym_lumo_float64_marker;
    for (long long i = 0; ok && i < count; i++) {
        const t_atom* a = av + i;
        char dollar[64];
        switch (a->a_type) {
        case A_LONG:
            ok = llll_appendlong(r.current, a->a_w.w_long) != nullptr;
            break;
        case A_FLOAT:
            ok = llll_appenddouble(r.current, a->a_w.w_float) != nullptr;
            break;
        case A_SYM: {
            t_symbol* s = a->a_w.w_sym;
            // The marker and the two integers after it make one double, so two atoms are skipped.
            // If the integers are missing, it is read like another symbol.
            if (s == marker && i + 2 < count && av[i + 1].a_type == A_LONG && av[i + 2].a_type == A_LONG) {
                ok = llll_appenddouble(r.current, parse_64bit_float(a)) != nullptr;
                i += 2;
            } else if (s->s_name[0] == '`' && s->s_name[1]) {
                ok = llll_appendsym(r.current, gensym(s->s_name + 1)) != nullptr;
            } else if (llll_contains_separators(s->s_name)) {
                ok = llll_appendsym(r.current, s) != nullptr;
            } else {
                ok = leveltype_chars(&r, s->s_name);
            }
            break;
        }
        case A_SEMI:
            ok = llll_appendsym(r.current, gensym(";")) != nullptr;
            break;
        case A_COMMA:
            ok = llll_appendsym(r.current, gensym(",")) != nullptr;
            break;
        case A_DOLLAR:
            snprintf_zero(dollar, sizeof(dollar), "$%lld", (long long)a->a_w.w_long);
            ok = llll_appendsym(r.current, gensym(dollar)) != nullptr;
            break;
        case A_DOLLSYM:
            ok = llll_appendsym(r.current, gensym("$")) != nullptr;
            break;
        default:
            break;
        }
    }
    return leveltype_finish(&r, ll, ok);
}

// Reads one text with the same rules for brackets and numbers as the atom form, plus backticks and
// escapes. A null text gives an empty list, a malformed one null.
t_llll* llll_parse_with_leveltypes_text(const char* text)
{
    t_llll* ll = llll_get();
    if (!ll || !text)
        return ll;
    leveltype_reader r = {ll, llll_stack_new(), 0, true};
    bool ok = r.stack != nullptr && leveltype_chars(&r, text);
    return leveltype_finish(&r, ll, ok);
}
