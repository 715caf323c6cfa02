// Nested lists: reference counts, freeing whole trees without recursion,
// freeing single elements, releasing the lists' things, the consistency
// check and the growable pointer stack beneath every walk.
#include "foundation/llll_lifetime.h"

#include "foundation/lumo_threads.h"

#include <cstdint>

namespace {

const long long stack_step = 64;

inline bool flags_not_owner(uint32_t flags) {
    return (flags & 3) != 0;
}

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

t_llll* llll_retain_nocheck(t_llll* ll) {
    return llll_retain(ll);
}

t_llll* llll_retain_unsafe(t_llll* ll) {
    if (ll) ll->refcount++;
    return ll;
}

void llll_free(t_llll* ll) {
    if (ll && lumo_atomic_decrement_release(&ll->refcount) == 0) llll_destroy(ll);
}

void llll_release(t_llll* ll) {
    llll_free(ll);
}
void llll_free_nocheck(t_llll* ll) {
    llll_free(ll);
}

void llll_release_unsafe(t_llll* ll) {
    if (!ll) return;
    if (ll->refcount-- == 1) llll_destroy(ll);
}

void llll_free_freethings(t_llll* ll, long mode) {
    if (ll && lumo_atomic_decrement_release(&ll->refcount) == 0) llll_destroy_freethings(ll, mode);
}

void llll_free_nocheck_freethings(t_llll* ll, long mode) {
    llll_free_freethings(ll, mode);
}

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
    // An empty list has nothing to walk, so it needs no stack.
    if (!root->head) {
        if (release_things && root->thing) llll_freething(root->thing, mode);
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

void llllelem_free_nocheck(t_llllelem* e) {
    llllelem_free(e);
}

void llllelem_free_freethings(t_llllelem* e, long mode) {
    if (!e) return;
    if (elem_owns_sublist(e)) {
        llll_fix_owner_for_check(e->value.h_w.w_llll);
        llll_free_freethings(e->value.h_w.w_llll, mode);
    }
    llllelem_dispose(e);
}

void llllelem_free_nocheck_freethings(t_llllelem* e, long mode) {
    llllelem_free_freethings(e, mode);
}

void llllelem_chuck(t_llllelem* e) {
    if (e) llllelem_dispose(e);
}

void llll_chuck(t_llll* ll) {
    if (ll) llll_dispose(ll);
}

void llll_chuck_nocheck(t_llll* ll) {
    llll_chuck(ll);
}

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
            L = sub;
            E = sub->head;
        }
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
