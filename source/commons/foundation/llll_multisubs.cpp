// Many addresses at once: resolving them in one walk, the orders and sort
// adapters that line addresses up, parallel lists sorted together, and the
// substitution and insertion at every address.
#include "foundation/llll_multisubs.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_internal.h"
#include "foundation/llll_hatom_change.h"
#include "foundation/llll_lifetime.h"
#include "foundation/llll_sort.h"
#include "foundation/llll_structure.h"
#include "foundation/llll_transpose.h"

#include <cstdint>
#include <cstdlib>

// The path of the last walk: the element taken at each level.
typedef struct _multi_path {
    t_llllelem** items;
    long count;
    long capacity;
} t_multi_path;

static int multi_path_set(t_multi_path* path, long level, t_llllelem* e) {
    if (level >= path->capacity) {
        long capacity = path->capacity + 64;
        t_llllelem** items = (t_llllelem**)sysmem_resizeptr(path->items, capacity * (long)sizeof(t_llllelem*));
        if (!items) return -1;
        path->items = items;
        path->capacity = capacity;
    }
    path->items[level] = e;
    path->count = level + 1;
    return 0;
}

// An index of an address: 0 stands for 1.
static long long multi_index(const t_llllelem* e) {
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
static int multi_extend(t_multi_walk* w, t_llll* ll, long long count, int at_end) {
    w->created = 1;
    for (long long i = 0; i < count; i++) {
        t_llll* sub = llll_get();
        if (!sub) return -1;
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
static t_llllelem* multi_locate(t_multi_walk* w, t_llll* ll, long long idx, t_llllelem* from, long long from_pos) {
    long long size = ll->size;
    if (idx > size || idx < -size) {
        if (!w->create) return nullptr;
        int at_end = idx > 0;
        // Compared before negating, as idx may be the most negative value.
        if (at_end ? idx - size > LLLL_EXPANSION_MAX : idx + size < -LLLL_EXPANSION_MAX) return nullptr;
        if (multi_extend(w, ll, at_end ? idx - size : -(idx + size), at_end)) return nullptr;
        return at_end ? ll->tail : ll->head;
    }
    long long pos;
    t_llllelem* e;
    if (idx > 0) {
        if (from) {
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
    for (; pos < idx; pos++) e = e->next;
    for (; pos > idx; pos--) e = e->prev;
    return e;
}

// The list below the path's element at level (0-based), wrapping a value
// into a new list when allowed; an empty list gets one empty sublist under
// create. Null when the walk cannot go down.
static t_llll* multi_go_down(t_multi_walk* w, long level, long long idx) {
    t_llllelem* e = w->path.items[level];
    t_llll* sub = hatom_getllll(&e->value);
    if (!sub) {
        if (!w->wrap) return nullptr;
        sub = llll_get();
        if (!sub) return nullptr;
        t_llllelem* wrapper = idx > 0 ? llll_insertllll_before(sub, e) : llll_insertllll_after(sub, e);
        if (!wrapper) {
            llll_free(sub);
            return nullptr;
        }
        w->path.items[level] = wrapper;
    }
    if (sub->size == 0 && w->create && multi_extend(w, sub, 1, 1)) return nullptr;
    return sub;
}

// Resolves the indices from ie on, starting at the list ll of level (0-based).
static t_llllelem* multi_walk_down(t_multi_walk* w, t_llll* ll, long level, t_llllelem* ie, t_llllelem* from,
                                   long long from_pos) {
    while (true) {
        long long idx = multi_index(ie);
        t_llllelem* e = multi_locate(w, ll, idx, from, from_pos);
        if (!e || multi_path_set(&w->path, level, e)) return nullptr;
        ie = ie->next;
        if (!ie) return e;
        ll = multi_go_down(w, level, idx);
        if (!ll) return nullptr;
        level++;
        from = nullptr;
    }
}

// Resolves one address, reusing as much of the previous walk as it shares.
static t_llllelem* multi_resolve(t_multi_walk* w, t_llll* addr, t_llll* prev, t_llllelem* prev_result) {
    if (!prev || !prev_result) return multi_walk_down(w, w->root, 0, addr->head, nullptr, 0);
    long shared = 0;
    t_llllelem* a = addr->head;
    t_llllelem* p = prev->head;
    while (a && p && hatom_getlong(&a->value) == hatom_getlong(&p->value)) {
        shared++;
        a = a->next;
        p = p->next;
    }
    if (!a && !p) return prev_result;
    if (!a) {
        w->path.count = shared;
        return w->path.items[shared - 1];
    }
    if (!p) {
        t_llll* below = multi_go_down(w, shared - 1, multi_index(prev->tail));
        if (!below) return nullptr;
        return multi_walk_down(w, below, shared, a, nullptr, 0);
    }
    t_llllelem* from = w->path.items[shared];
    w->path.count = shared;
    return multi_walk_down(w, from->parent, shared, a, from, multi_index(p));
}

t_llllelem** llll_find_multiple_elems(t_llll* ll, t_llll* addresses, unsigned char create, unsigned char wrap,
                                      unsigned char mark) {
    if (!ll) return nullptr;
    long count = addresses ? (long)addresses->size : 0;
    t_llllelem** found = (t_llllelem**)sysmem_newptrclear((count > 0 ? count : 1) * (long)sizeof(t_llllelem*));
    if (!found) return nullptr;
    t_multi_walk w = {ll, {nullptr, 0, 0}, create, wrap, 0};
    w.path.items = (t_llllelem**)sysmem_newptr(64 * (long)sizeof(t_llllelem*));
    if (!w.path.items) {
        sysmem_freeptr(found);
        return nullptr;
    }
    w.path.capacity = 64;
    if (create && ll->size == 0) multi_extend(&w, ll, 1, 1);

    t_llll* prev = nullptr;
    t_llll* prev_temp = nullptr;
    t_llllelem* prev_result = nullptr;
    long i = 0;
    for (t_llllelem* item = addresses ? addresses->head : nullptr; item; item = item->next, i++) {
        t_llll* addr = nullptr;
        t_llll* temp = nullptr;
        if (item->value.type == H_LONG) {
            temp = llll_get();
            llll_appendlong(temp, item->value.h_w.w_long);
            addr = temp;
        } else if (item->value.type == H_LLLL) {
            addr = item->value.h_w.w_llll;
        }
        t_llllelem* r = nullptr;
        if (addr && addr->size > 0) r = multi_resolve(&w, addr, prev, prev_result);
        if (r && mark && w.created) r->thing = (void*)1;
        found[i] = r;
        llll_free(prev_temp);
        prev_temp = temp;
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
static int multi_index_order(long long x, long long y) {
    if (x == y) return 0;
    if (x < 0 && y < 0) return x > y ? -1 : 1;
    return x < y ? -1 : 1;
}

// The order of the first differing index, or 0 when one address is a
// prefix of the other.
static int multi_address_order(t_llll* a, t_llll* b) {
    t_llllelem* ea = a->head;
    t_llllelem* eb = b->head;
    for (; ea && eb; ea = ea->next, eb = eb->next) {
        int o = multi_index_order(hatom_getlong(&ea->value), hatom_getlong(&eb->value));
        if (o) return o;
    }
    return 0;
}

static long multi_address_first(t_llll* la, t_llll* lb) {
    return multi_address_order(la, lb) <= 0;
}

long llll_sort_addresses(void*, t_llllelem* a, t_llllelem* b) {
    return llll_sort_longer_first(a, b, multi_address_first);
}

long llll_sort_addresses_for_insert_b(void*, t_llllelem* a, t_llllelem* b) {
    t_llll* la = hatom_getllll(&a->value);
    t_llll* lb = hatom_getllll(&b->value);
    if (!la || !lb) return 1;
    int o = multi_address_order(la, lb);
    if (o) return o < 0;
    if (la->size == lb->size) return 0;
    return la->size < lb->size;
}

long llll_multisort_fn(void* comparator, t_llllelem* a, t_llllelem* b) {
    t_llll* la = hatom_getllll(&a->value);
    t_llll* lb = hatom_getllll(&b->value);
    return ((sort_fn)comparator)(nullptr, la ? la->head : nullptr, lb ? lb->head : nullptr);
}

long llll_objcmpfn(void* comparator, t_llllelem* a, t_llllelem* b) {
    t_llllelem* x = (t_llllelem*)hatom_getobj(&a->value);
    t_llllelem* y = (t_llllelem*)hatom_getobj(&b->value);
    return ((sort_fn)comparator)(nullptr, x, y);
}

int llll_compare_elems_by_thing(const void* pa, const void* pb) {
    const t_llllelem* a = *(t_llllelem* const*)pa;
    const t_llllelem* b = *(t_llllelem* const*)pb;
    if (!a && !b) return 0;
    if (!a) return 1;
    if (!b) return -1;
    intptr_t x = (intptr_t)a->thing, y = (intptr_t)b->thing;
    return x < y ? -1 : x > y ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Parallel lists
// ---------------------------------------------------------------------------

void llll_tailpad_with_last(t_llll* ll, long long n) {
    if (!ll || ll->size == 0) return;
    // A sublist is cloned and a clone that cannot be linked is freed.
    while ((long long)ll->size < n) {
        if (!llll_appendhatom_clone(ll, &ll->tail->value)) return;
    }
}

void llll_tailtrim(t_llll* ll, long long n) {
    if (!ll || n < 1) return;
    while ((long long)ll->size > n) llll_destroyelem(ll->tail);
}

void llll_fatten(t_llll* ll) {
    if (!ll) return;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        if (e->value.type == H_LLLL) continue;
        t_llll* inner = llll_get();
        if (!inner) return;
        // The value moves into the new list: its reference goes with it.
        t_llllelem* moved = llllelem_get();
        if (!moved) {
            llll_free(inner);
            return;
        }
        moved->value = e->value;
        llll_append(inner, moved);
        hatom_change_to_llll(&e->value, inner);
    }
}

void llll_multisort(t_llll** lists, t_llll** out, long n, sort_fn comparator) {
    if (n < 1) return;
    if (!lists[0] || lists[0]->size < 2) {
        for (long i = 0; i < n; i++) out[i] = lists[i];
        return;
    }
    t_llll* container = llll_get();
    for (long i = 0; i < n; i++) llll_appendllll(container, lists[i]);
    t_llll* tuples = llll_trans(container, 0);
    t_llll* sorted = tuples;
    llll_mergesort(tuples, &sorted, llll_multisort_fn, (void*)comparator);
    t_llll* rows = llll_trans(sorted, 0);
    long i = 0;
    for (t_llllelem* e = rows->head; e && i < n; e = e->next, i++) {
        t_llll* row = e->value.h_w.w_llll;
        e->flags |= FLAG_NOT_OWNER;
        row->owner = nullptr;
        out[i] = row;
    }
    for (; i < n; i++) out[i] = llll_get();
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

static int multi_target_cmp(const void* pa, const void* pb) {
    const t_multi_target* a = (const t_multi_target*)pa;
    const t_multi_target* b = (const t_multi_target*)pb;
    uintptr_t x = (uintptr_t)a->elem, y = (uintptr_t)b->elem;
    if (x != y) return x < y ? -1 : 1;
    return a->index < b->index ? -1 : a->index > b->index ? 1 : 0;
}

// An element reached by several addresses keeps every entry: a change that
// leaves it alive lets the later ones apply too, and one that frees it
// forgets all its entries at once (multi_targets_forget).
static int multi_targets_init(t_multi_targets* t, t_llllelem** found, long count) {
    t->found = found;
    t->count = count;
    t->sorted = (t_multi_target*)sysmem_newptr((count > 0 ? count : 1) * (long)sizeof(t_multi_target));
    if (!t->sorted) return -1;
    for (long i = 0; i < count; i++) t->sorted[i] = {found[i], i};
    qsort(t->sorted, (size_t)count, sizeof(t_multi_target), multi_target_cmp);
    return 0;
}

// Forgets e as a target before it is freed: its record may be handed out
// again at once, and a later change must not touch it.
static void multi_targets_forget(t_multi_targets* t, t_llllelem* e) {
    long lo = 0, hi = t->count;
    while (lo < hi) {
        long mid = lo + (hi - lo) / 2;
        if ((uintptr_t)t->sorted[mid].elem < (uintptr_t)e)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < t->count && t->sorted[lo].elem == e; lo++) t->found[t->sorted[lo].index] = nullptr;
}

static void multi_free_target(t_multi_targets* t, t_llllelem* e) {
    multi_targets_forget(t, e);
    llll_destroyelem(e);
}

// Frees up to count elements from e on, as far as its list goes; returns
// the element after the last one freed.
static t_llllelem* multi_free_run(t_multi_targets* t, t_llllelem* e, long long count) {
    for (long long i = 0; i < count && e; i++) {
        t_llllelem* next = e->next;
        multi_free_target(t, e);
        e = next;
    }
    return e;
}

// Hands the elements from first to the end of their list over to dst;
// returns the deepest sublist among them and counts them in moved.
static t_llll* llll_run_adopt(t_llll* dst, t_llllelem* first, uint32_t* moved) {
    t_llll* deepest = nullptr;
    for (t_llllelem* e = first; e; e = e->next) {
        e->parent = dst;
        (*moved)++;
        t_llll* sub = hatom_getllll(&e->value);
        if (sub && (!deepest || sub->depth > deepest->depth)) deepest = sub;
    }
    return deepest;
}

// Links the run first..last into dst just after `after`.
static void llll_run_link_after(t_llll* dst, t_llllelem* after, t_llllelem* first, t_llllelem* last) {
    first->prev = after;
    last->next = after->next;
    llll_link_before_or_tail(dst, after->next, last);
    after->next = first;
}

// Moves the elements of src from first to its tail into the list of after,
// just after it.
static void multi_move_rest(t_llll* src, t_llllelem* first, t_llllelem* after) {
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
    if (deepest) llll_upgrade_depth(deepest);
}

static void multi_subs_one(t_multi_targets* t, t_llllelem* target, t_hatom* repl, long long count) {
    t_llll* r = hatom_getllll(repl);
    if (!r) {
        hatom_change_to_hatom_and_free(&target->value, repl);
        multi_free_run(t, target->next, count - 1);
        return;
    }
    if (r->size == 0) {
        multi_free_run(t, target, count > 1 ? count : 1);
        return;
    }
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
    if (re)
        multi_move_rest(r, re, last);
    else if (n > done)
        multi_free_run(t, target, n - done);
}

void llll_multisubs(t_llll* ll, t_llll* addresses, t_llll* replacements, t_llll* counts) {
    if (!ll) return;
    if (!addresses || addresses->size == 0) {
        llll_free(addresses);
        llll_free(replacements);
        llll_free(counts);
        return;
    }
    if (!replacements) replacements = llll_get();
    if (replacements->size == 0) llll_appendllll(replacements, llll_get());
    if (!counts) counts = llll_get();
    if (counts->size == 0) llll_appendlong(counts, 1);
    long long n = addresses->size;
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
            if (!found[i]) continue;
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

void llll_insert_one(t_llllelem* element, t_llll* insertion, long long index) {
    if (!element || !insertion || insertion->size == 0) return;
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
    if (deepest && deepest->depth > dst->depth - 1) llll_upgrade_depth(deepest);
}

// Shared preparation of the two insertions: both lists brought to one length,
// fattened and sorted together. False when there is nothing to insert.
static int multi_prepare_insert(t_llll** addresses, t_llll** insertions, sort_fn order) {
    if (!*addresses || (*addresses)->size == 0 || !*insertions || (*insertions)->size == 0) return 0;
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

static void multi_insert_at(t_llllelem* target, t_llllelem* addr_elem, t_llllelem* ins_elem) {
    t_llll* ins = hatom_getllll(&ins_elem->value);
    t_llll* addr = hatom_getllll(&addr_elem->value);
    if (!ins || !addr || addr->size == 0) return;
    if (ins->size == 0) llll_appendllll(ins, llll_get());
    llll_insert_one(target, ins, hatom_getlong(&addr->tail->value));
}

void llll_multiinsert_a(t_llll* ll, t_llll* addresses, t_llll* insertions) {
    if (!ll) return;
    if (multi_prepare_insert(&addresses, &insertions, llll_sort_addresses)) {
        t_llllelem** found = llll_find_multiple_elems(ll, addresses, 0, 0, 0);
        if (found) {
            long i = 0;
            t_llllelem* ie = insertions->head;
            for (t_llllelem* ae = addresses->head; ae && ie; ae = ae->next, ie = ie->next, i++)
                if (found[i]) multi_insert_at(found[i], ae, ie);
            sysmem_freeptr(found);
        }
    }
    llll_free(addresses);
    llll_free(insertions);
}

// A one-element list that holds addr without owning it, and without
// touching addr's owner, so that addr stays where it is.
static t_llll* multi_borrow(t_llll* addr) {
    t_llll* box = llll_get();
    t_llllelem* e = llllelem_get();
    if (!box || !e) {
        llll_free(box);
        if (e) llllelem_dispose(e);
        return nullptr;
    }
    hatom_setllll(&e->value, addr);
    e->flags = FLAG_NOT_OWNER;
    e->parent = box;
    box->head = box->tail = e;
    box->size = 1;
    box->depth = addr->depth + 1;
    return box;
}

void llll_multiinsert_b(t_llll* ll, t_llll* addresses, t_llll* insertions) {
    if (!ll) return;
    if (multi_prepare_insert(&addresses, &insertions, llll_sort_addresses_for_insert_b)) {
        t_llllelem* ie = insertions->head;
        for (t_llllelem* ae = addresses->head; ae && ie; ae = ae->next, ie = ie->next) {
            t_llll* box = multi_borrow(ae->value.h_w.w_llll);
            if (!box) break;
            t_llllelem** found = llll_find_multiple_elems(ll, box, 1, 1, 1);
            llll_free(box);
            if (!found) break;
            t_llllelem* target = found[0];
            sysmem_freeptr(found);
            if (!target) continue;
            multi_insert_at(target, ae, ie);
            if (target->thing) llll_destroyelem(target);
        }
    }
    llll_free(addresses);
    llll_free(insertions);
}
