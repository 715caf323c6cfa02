// Bottom-up merge sorts over linked elements: no recursion and no auxiliary
// array. Each pass merges runs of width w, picking from the left run on a
// tie, so equal elements keep their input order.
#include "foundation/llll_sort.h"

#include "foundation/llll_append.h"
#include "foundation/llll_core.h"
#include "foundation/llll_commons_internal.h"

// Where the run of at most width elements from p ends: the element after it,
// with the run's length in size.
static t_llllelem* sort_run_after(t_llllelem* p, unsigned long width, unsigned long* size) {
    t_llllelem* q = p;
    *size = 0;
    while (*size < width && q) {
        (*size)++;
        q = q->next;
    }
    return q;
}

// Where the copying sort's new elements come from. Each pass leaves the
// elements it read spent, and the next pass takes them again in their list
// order, so every pass writes its list into memory in the order the next
// pass reads it, and no more records are out than the two lists need. The
// pool is needed for the first pass only, a batch at a time, since one hold
// of its lock per record would cost more than the merging.
const long SORT_BATCH = 256;

struct sort_records {
    t_llllelem* spare;              // spent elements of the last pass, chained by next
    t_llllelem* fresh[SORT_BATCH];  // taken from the pool, not yet used
    long fresh_count;
    long fresh_used;
    bool dry;  // the pool once could not grow: not asked again by this sort
};

// A record for a new element: a spare one, else one from the pool, taken
// with as many as the pass still needs (up to a batch); null once the pool
// is dry.
static t_llllelem* sort_record(sort_records* r, unsigned long still_needed) {
    if (r->spare) {
        t_llllelem* e = r->spare;
        r->spare = e->next;
        return e;
    }
    if (r->fresh_used == r->fresh_count) {
        if (r->dry) return nullptr;
        long want = still_needed < (unsigned long)SORT_BATCH ? (long)still_needed : SORT_BATCH;
        r->fresh_count = llllelem_get_batch(r->fresh, want);
        r->fresh_used = 0;
        r->dry = r->fresh_count < want;
        if (r->fresh_count == 0) return nullptr;
    }
    return r->fresh[r->fresh_used++];
}

// The list a pass builds, its tail and size held here while the pass runs:
// the comparator is called in between, so the compiler could not keep the
// list's own fields in registers.
struct sort_builder {
    t_llll* ll;
    t_llllelem* tail;
    unsigned long size;
};

// Appends to the built list a new element with the value of taken, an
// element of from that stays there, spent. The value changes hands, so no
// function reference is taken or dropped. With no record to be had, taken
// itself moves from from to the list: nothing is lost, and from stays a
// sound chain.
static void sort_append(sort_builder* b, t_llll* from, t_llllelem* taken, sort_records* r, unsigned long still_needed,
                        bool keep_things) {
    t_llllelem* made = sort_record(r, still_needed);
    if (made) {
        made->value = taken->value;
        made->thing = keep_things ? taken->thing : nullptr;
    } else {
        made = taken;
        if (made->prev)
            made->prev->next = made->next;
        else
            from->head = made->next;
        if (made->next)
            made->next->prev = made->prev;
        else
            from->tail = made->prev;
        if (!keep_things) made->thing = nullptr;
    }
    made->flags = 0;
    if (made->value.type == H_LLLL) made->value.h_w.w_llll->owner = made;
    made->parent = b->ll;
    made->prev = b->tail;
    made->next = nullptr;
    llll_link_after_or_head(b->ll, b->tail, made);
    b->tail = made;
    b->size++;
}

// Gives a chain of spent elements back to the pool. Their values have
// moved on, so disposing of them must not release a function.
static void sort_give_back(t_llllelem* e) {
    t_llllelem* batch[SORT_BATCH];
    while (e) {
        long n = 0;
        for (; n < SORT_BATCH && e; n++) {
            e->value.type = H_NULL;
            batch[n] = e;
            e = e->next;
        }
        llllelem_dispose_batch(batch, n);
    }
}

// A finished pass: its elements are spare for the next, and the list
// itself goes.
static void sort_end_pass(t_llll* ll, sort_records* r) {
    // Left over only after a short last block, or when a pass had to move
    // elements itself.
    sort_give_back(r->spare);
    r->spare = ll->head;
    ll->head = ll->tail = nullptr;
    ll->size = 0;
    llll_free_nocheck(ll);
}

// The comparator and its data, and whether things go along.
struct sort_order {
    sort_fn cmp;
    void* data;
    bool keep_things;
};

// One pass: merges the runs of current, of width elements each, pair by
// pair onto the end of next.
static void sort_merge_pass(t_llll* current, t_llll* next, unsigned long width, const sort_order* order,
                            sort_records* r) {
    sort_builder built = {next, next->tail, next->size};
    unsigned long left = current->size;  // values still to move
    t_llllelem* p = current->head;
    while (p) {
        unsigned long psize;
        t_llllelem* q = sort_run_after(p, width, &psize);
        unsigned long qsize = psize;
        while (psize > 0 || (qsize > 0 && q)) {
            t_llllelem* taken;
            if (psize == 0 || (qsize > 0 && q && !order->cmp(order->data, p, q))) {
                taken = q;
                q = q->next;
                qsize--;
            } else {
                taken = p;
                p = p->next;
                psize--;
            }
            sort_append(&built, current, taken, r, left--, order->keep_things);
        }
        p = q;
    }
    next->tail = built.tail;
    next->size = (uint32_t)built.size;
    // The same values, so the same depth.
    if (next->depth < current->depth) next->depth = current->depth;
}

// Copying passes from runs of width elements, each building the next list
// from the values of the previous one, up to the pass of at most one merge;
// consumes current. That last pass appends to into when one is given.
// Returns the last pass's list, or the list as the passes left it when no
// list can be had.
static t_llll* sort_passes(t_llll* current, unsigned long width, t_llll* into, const sort_order* order,
                           sort_records* r) {
    while (true) {
        bool last = current->size <= 2 * width;
        t_llll* next = last && into ? into : llll_get();
        if (!next) return current;
        sort_merge_pass(current, next, width, order, r);
        sort_end_pass(current, r);
        if (last) return next;
        current = next;
        width *= 2;
    }
}

// Moves every element of from to the end of to, and frees from.
static void sort_splice(t_llll* to, t_llll* from) {
    for (t_llllelem* e = from->head; e; e = e->next) e->parent = to;
    if (from->head) {
        from->head->prev = to->tail;
        if (to->tail)
            to->tail->next = from->head;
        else
            to->head = from->head;
        to->tail = from->tail;
        to->size += from->size;
        if (to->depth < from->depth) to->depth = from->depth;
    }
    from->head = from->tail = nullptr;
    from->size = 0;
    llll_free_nocheck(from);
}

// The first count elements of from, moved into a list of their own; null
// when no list can be had.
static t_llll* sort_cut(t_llll* from, unsigned long count) {
    t_llll* block = llll_get();
    if (!block) return nullptr;
    t_llllelem* last = from->head;
    for (unsigned long i = 1; i < count; i++) last = last->next;
    block->head = from->head;
    block->tail = last;
    block->size = (uint32_t)count;
    block->depth = from->depth;
    from->head = last->next;
    if (from->head)
        from->head->prev = nullptr;
    else
        from->tail = nullptr;
    last->next = nullptr;
    from->size -= (uint32_t)count;
    return block;
}

// Runs up to this long are merged a block at a time, while the block is in
// the cache. No run of these widths crosses a block's bounds, so the merges
// are the ones that passes over the whole list would make.
const unsigned long SORT_BLOCK = 4096;

// The passes up to runs of SORT_BLOCK elements, block by block; consumes in
// and returns the list of sorted blocks, or null, with in as it was, when
// no list can be had.
static t_llll* sort_blocks(t_llll* in, const sort_order* order, sort_records* r) {
    t_llll* joined = llll_get();
    if (!joined) return nullptr;
    while (in->head) {
        t_llll* block = sort_cut(in, in->size < SORT_BLOCK ? in->size : SORT_BLOCK);
        if (!block) break;  // the rest goes on unsorted by blocks, but whole
        t_llll* done = sort_passes(block, 1, joined, order, r);
        if (done != joined) sort_splice(joined, done);
    }
    sort_splice(joined, in);
    return joined;
}

// The values move from pass to pass, so the sublists are never owned twice
// and need no marks.
static void sort_copying(t_llll* in, t_llll** out, sort_fn cmp, void* data, bool keep_things) {
    if (!in) return;
    if (in->size <= 1) {
        *out = in;
        return;
    }
    sort_order order = {cmp, data, keep_things};
    sort_records records;
    records.spare = nullptr;
    records.fresh_count = records.fresh_used = 0;
    records.dry = false;
    t_llll* blocks = in->size > SORT_BLOCK ? sort_blocks(in, &order, &records) : nullptr;
    if (blocks)
        *out = sort_passes(blocks, SORT_BLOCK, nullptr, &order, &records);
    else
        *out = sort_passes(in, 1, nullptr, &order, &records);
    sort_give_back(records.spare);
}

void llll_mergesort(t_llll* in, t_llll** out, sort_fn cmp, void* data) {
    sort_copying(in, out, cmp, data, false);
}

void llll_mergesort_with_lthings(t_llll* in, t_llll** out, sort_fn cmp, void* data) {
    sort_copying(in, out, cmp, data, true);
}

void llll_inplacesort_move_elem(t_llll* ll, t_llllelem* target, t_llllelem* e) {
    // Unlink e; it lies after target, so it has a previous element.
    e->prev->next = e->next;
    llll_link_before_or_tail(ll, e->next, e->prev);
    // Link it again in front of target.
    e->prev = target->prev;
    e->next = target;
    llll_link_after_or_head(ll, target->prev, e);
    target->prev = e;
}

void llll_inplacesort(t_llll* ll, sort_fn cmp, void* data) {
    if (!ll || ll->size <= 1) return;
    unsigned long width = 1;
    long merges;
    do {
        merges = 0;
        t_llllelem* p = ll->head;
        while (p) {
            merges++;
            unsigned long psize;
            t_llllelem* q = sort_run_after(p, width, &psize);
            unsigned long qsize = psize;
            while (psize > 0 && qsize > 0 && q) {
                if (cmp(data, p, q)) {
                    p = p->next;
                    psize--;
                } else {
                    t_llllelem* after = q->next;
                    llll_inplacesort_move_elem(ll, p, q);
                    q = after;
                    qsize--;
                }
            }
            // Whatever is left of either run is already in place.
            while (qsize > 0 && q) {
                q = q->next;
                qsize--;
            }
            p = q;
        }
        width *= 2;
    } while (merges > 1);
}

long llll_sort_longer_first(t_llllelem* a, t_llllelem* b, long (*tie)(t_llll* la, t_llll* lb)) {
    t_llll* la = hatom_getllll(&a->value);
    t_llll* lb = hatom_getllll(&b->value);
    if (!la || !lb) return 1;
    if (la->size != lb->size) return la->size > lb->size;
    return tie(la, lb);
}
