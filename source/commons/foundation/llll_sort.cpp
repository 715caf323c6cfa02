// Bottom-up merge sorts over linked elements: no recursion and no auxiliary
// array. Each pass merges runs of width w, picking from the left run on a
// tie, so equal elements keep their input order.
#include "llll_sort.h"

#include "llll_append.h"
#include "llll_commons.h"

// Where the run of at most width elements from p ends: the element after it,
// with the run's length in size.
static t_llllelem* sort_run_after(t_llllelem* p, unsigned long width, unsigned long* size)
{
    t_llllelem* q = p;
    *size = 0;
    while (*size < width && q) {
        (*size)++;
        q = q->next;
    }
    return q;
}

// One copying pass after another; each builds the next list from the values
// of the previous one and returns the previous one's elements to the pool.
static void sort_copying(t_llll* in, t_llll** out, sort_fn cmp, void* data, bool keep_things)
{
    if (!in)
        return;
    if (in->size <= 1) {
        *out = in;
        return;
    }
    // The sublists pass from list to list, so no finished pass may free them.
    for (t_llllelem* e = in->head; e; e = e->next)
        e->flags |= FLAG_NOT_OWNER;

    t_llll* current = in;
    unsigned long width = 1;
    while (true) {
        t_llll* next = llll_get();
        *out = next;
        long merges = 0;
        t_llllelem* p = current->head;
        while (p) {
            merges++;
            unsigned long psize;
            t_llllelem* q = sort_run_after(p, width, &psize);
            unsigned long qsize = psize;
            while (psize > 0 || (qsize > 0 && q)) {
                t_llllelem* taken;
                if (psize == 0 || (qsize > 0 && q && !cmp(data, p, q))) {
                    taken = q;
                    q = q->next;
                    qsize--;
                } else {
                    taken = p;
                    p = p->next;
                    psize--;
                }
                t_llllelem* made = llll_appendhatom(next, &taken->value, FLAG_NOT_OWNER);
                if (keep_things)
                    made->thing = taken->thing;
            }
            p = q;
        }
        llll_free_nocheck(current);
        current = next;
        width *= 2;
        if (merges <= 1)
            break;
    }
    for (t_llllelem* e = current->head; e; e = e->next) {
        e->flags = 0;
        e->parent = current;
    }
}

void llll_mergesort(t_llll* in, t_llll** out, sort_fn cmp, void* data)
{
    sort_copying(in, out, cmp, data, false);
}

void llll_mergesort_with_lthings(t_llll* in, t_llll** out, sort_fn cmp, void* data)
{
    sort_copying(in, out, cmp, data, true);
}

void llll_inplacesort_move_elem(t_llll* ll, t_llllelem* target, t_llllelem* e)
{
    // Unlink e; it lies after target, so it has a previous element.
    e->prev->next = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        ll->tail = e->prev;
    // Link it again in front of target.
    e->prev = target->prev;
    e->next = target;
    if (target->prev)
        target->prev->next = e;
    else
        ll->head = e;
    target->prev = e;
}

void llll_inplacesort(t_llll* ll, sort_fn cmp, void* data)
{
    if (!ll || ll->size <= 1)
        return;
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
