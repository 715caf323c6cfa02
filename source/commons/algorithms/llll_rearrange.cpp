// Rearranging elements by relinking them. Walks over nested lists keep an
// explicit stack of the elements to continue with.
#include "algorithms/llll_rearrange.h"

#include "algorithms/llll_algo_limits.h"
#include "algorithms/llll_sets.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_internal.h"

#include <cstdlib>

// Detaches e from its list, keeping size right; depths are the caller's.
static void rearr_unlink(t_llllelem* e) {
    t_llll* ll = e->parent;
    if (e->prev)
        e->prev->next = e->next;
    else
        ll->head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        ll->tail = e->prev;
    // parent still names the old list until e is appended to another.
    e->prev = e->next = nullptr;
    ll->size--;
}

// ---------------------------------------------------------------------------
// Scrambling
// ---------------------------------------------------------------------------

static void rearr_shuffle_level(t_llll* ll, t_hatom** scratch, long* capacity) {
    // Moves the values and leaves the elements linked as they are, so the elements on
    // llll_scramble's stack keep their places. The scratch buffer is shared by all levels and
    // grows when a longer one comes.
    long n = ll->size;
    if (n > *capacity) {
        t_hatom* grown = (t_hatom*)sysmem_resizeptr(*scratch, n * (long)sizeof(t_hatom));
        // The level then keeps its order, and the old buffer stays in use.
        if (!grown) return;
        *scratch = grown;
        *capacity = n;
    }
    t_hatom* values = *scratch;
    long i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) values[i++] = e->value;
    // A Fisher-Yates shuffle from the end: position i swaps with one of 0 to i, and once filled is
    // not touched again. The order depends on the state of rand().
    for (i = n - 1; i >= 1; i--) {
        long j = rand() % (i + 1);
        if (j != i) {
            t_hatom t = values[i];
            values[i] = values[j];
            values[j] = t;
        }
    }
    i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        e->value = values[i++];
        // A sublist points back to the element that holds it, and that element may now be another
        // one.
        if (e->value.type == H_LLLL) e->value.h_w.w_llll->owner = e;
    }
}

void llll_scramble(t_llll* ll, int mindepth, int maxdepth) {
    if (!ll || ll->size == 0 || (ll->size == 1 && ll->depth == 1)) return;
    const llll_depth_range r = llll_depth_range_zero_all(mindepth, maxdepth);
    if (llll_depth_range_misses(r, ll->depth)) return;
    t_hatom* scratch = (t_hatom*)sysmem_newptr((long)sizeof(t_hatom) * 16);
    long capacity = scratch ? 16 : 0;
    t_llll_stack* st = llll_stack_new();
    long level = 1;
    t_llll* cur = ll;
    t_llllelem* e = nullptr;
    bool entering = true;
    while (true) {
        if (entering) {
            // The level is shuffled before its head is read, so the walk then meets the sublists
            // in their new order.
            if (cur->size > 1 && llll_depth_range_selects(r, level, cur)) rearr_shuffle_level(cur, &scratch, &capacity);
            e = cur->head;
            entering = false;
        }
        if (!e) {
            if (!st || st->count == 0) break;
            // The stacked element is the whole way back: its parent is the list to return to, its
            // next the place to go on.
            t_llllelem* holder = (t_llllelem*)llll_stack_pop(st);
            level--;
            cur = holder->parent;
            e = holder->next;
            continue;
        }
        t_llll* sub = hatom_getllll(&e->value);
        if (sub && sub->size > 0 && llll_depth_range_enters(r, level, sub) && st && llll_stack_push(st, e) == 0) {
            level++;
            cur = sub;
            entering = true;
            continue;
        }
        e = e->next;
    }
    llll_stack_destroy(st);
    sysmem_freeptr(scratch);
}

// ---------------------------------------------------------------------------
// Dealing and lacing
// ---------------------------------------------------------------------------

// Links e at the end of ll, which becomes its parent; depths are the caller's.
static void rearr_link_at_end(t_llll* ll, t_llllelem* e) {
    e->parent = ll;
    e->next = nullptr;
    e->prev = ll->tail;
    if (ll->tail)
        ll->tail->next = e;
    else
        ll->head = e;
    ll->tail = e;
    ll->size++;
}

// Deals the elements out in turn: (a b c d e) with n = 2 gives (a c e) and (b d). Elements are
// relinked, not copied. ll itself becomes the first part, and the caller must free the array as
// well as the parts.
t_llll** llll_delace(t_llll* ll, long n) {
    // Every part is a list the caller gets: more than the expansion limit is
    // refused before anything changes.
    if (!ll || n < 1 || n > LLLL_EXPANSION_MAX) return nullptr;
    t_llll** parts = (t_llll**)algo_array_new(n, sizeof(t_llll*));
    if (!parts) return nullptr;
    parts[0] = ll;
    for (long i = 1; i < n; i++) parts[i] = llll_get();
    t_llllelem* e = ll->head;
    ll->head = ll->tail = nullptr;
    ll->size = 0;
    for (long k = 0; e; k++) {
        // Read before linking, which clears e->next.
        t_llllelem* next = e->next;
        rearr_link_at_end(parts[k % n], e);
        e = next;
    }
    // Linking left the depths alone; they are put right once per part.
    for (long i = 0; i < n; i++) llll_downgrade_depth(parts[i]);
    return parts;
}

t_llll* llll_mdelace(t_llll* ll, long n) {
    // The parts beyond the number of elements would stay empty and be left
    // out: with more parts than elements, each element is a part of its own.
    if (ll && n > (long)ll->size) n = ll->size > 0 ? (long)ll->size : 1;
    t_llll** parts = llll_delace(ll, n);
    if (!parts) return nullptr;
    t_llll* out = llll_get();
    // With n capped at the size, a part can be empty only when ll was. That part is ll itself,
    // which is not freed here, and the result is an empty list.
    for (long i = 0; i < n; i++) {
        if (parts[i]->size > 0)
            llll_appendllll(out, parts[i]);
        else if (i > 0)
            llll_free(parts[i]);
    }
    sysmem_freeptr(parts);
    return out;
}

// Takes one element from each list per round and frees the lists at the end. For (a b c) and (1),
// mode 0 stops with the shortest and gives (a 1), mode 1 goes on with what is left and gives (a 1
// b c), and mode 2 fills the gaps: (a 1 b () c ()).
t_llll* llll_lace(t_llll** lists, long long count, long mode) {
    t_llll* out = llll_get();
    while (true) {
        // All lists are looked at before one is touched, so mode 0 does not begin a round it
        // cannot complete. A null list counts as ended.
        bool any = false, all = true;
        for (long long i = 0; i < count; i++) {
            bool has = lists[i] && lists[i]->head;
            any = any || has;
            all = all && has;
        }
        if (!any || (mode == 0 && !all)) break;
        for (long long i = 0; i < count; i++) {
            t_llllelem* e = lists[i] ? lists[i]->head : nullptr;
            if (e) {
                rearr_unlink(e);
                llll_append(out, e);
            } else if (mode == 2) {
                llll_appendllll(out, llll_get());
            }
        }
    }
    // Elements that no pass took are freed with their lists.
    for (long long i = 0; i < count; i++) llll_free(lists[i]);
    return out;
}

// ---------------------------------------------------------------------------
// Plateaus and reshaping
// ---------------------------------------------------------------------------

// Wraps first..last when the run is long enough; returns the element that
// now stands in the run's place (or last).
static t_llllelem* rearr_close_run(t_llllelem* first, t_llllelem* last, long long length, long long minlen,
                                   t_llll* receiver) {
    if (!first || length < minlen) return last;
    t_llll* sub = llll_wrap_element_range(first, last);
    if (!sub) return last;
    if (receiver) llll_appendobj(receiver, sub->owner);
    return sub->owner;
}

// Wraps unbroken runs of at least minlen elements that are not lists: with minlen 2, (a b (c) d)
// becomes ((a b) (c) d). A list of depth 1 is one single run with no sublist beside it and is left
// as it is.
void llll_plateaus(t_llll* ll, long long minlen, int maxdepth, t_llll* receiver) {
    if (!ll || ll->depth == 1) return;
    const llll_depth_range r = llll_depth_range_zero_all(0, maxdepth);
    t_llll_stack* st = llll_stack_new();
    long level = 1;
    t_llllelem* e = ll->head;
    t_llllelem* run = nullptr;
    long long run_length = 0;
    t_llllelem* run_last = nullptr;
    while (true) {
        if (!e) {
            rearr_close_run(run, run_last, run_length, minlen, receiver);
            run = nullptr;
            run_length = 0;
            if (!st || st->count == 0) break;
            t_llllelem* holder = (t_llllelem*)llll_stack_pop(st);
            level--;
            e = holder->next;
            continue;
        }
        t_llll* sub = hatom_getllll(&e->value);
        if (!sub) {
            if (!run) run = e;
            run_last = e;
            run_length++;
            e = e->next;
            continue;
        }
        // Closing the run before going down means that no run is open across levels, so one set of
        // run variables is enough. e lies outside the run, so the walk goes on behind the new
        // sublist.
        rearr_close_run(run, run_last, run_length, minlen, receiver);
        run = nullptr;
        run_length = 0;
        if (sub->depth > 1 && llll_depth_range_enters(r, level, sub) && st && llll_stack_push(st, e) == 0) {
            level++;
            e = sub->head;
            continue;
        }
        e = e->next;
    }
    llll_stack_destroy(st);
}

// Refills ll with its own elements in the model's shape; the model's scalars only mark places. (1
// 2 3 4) on the model (a (b c)) gives (1 (2 3)), and the 4 is freed. (1 2) gives (1 (2)), since
// building stops with the last element.
void llll_reshape(t_llll* ll, t_llll* model, llll_thing_fn fn) {
    if (!ll || !model || ll->size == 0 || model->size == 0) return;
    if (model->thing) ll->thing = fn ? fn(model->thing) : model->thing;
    // The material: ll's elements, detached in order.
    t_llllelem* material = ll->head;
    ll->head = ll->tail = nullptr;
    ll->size = 0;
    llll_downgrade_depth(ll);
    t_llll_stack* st = llll_stack_new();
    t_llll* target = ll;
    t_llllelem* m = model->head;
    while (material) {
        if (!m) {
            if (!st || st->count == 0) break;
            t_llllelem* holder = (t_llllelem*)llll_stack_pop(st);
            // made was appended to its target before the walk went down, so its owner leads back
            // up.
            target = target->owner->parent;
            m = holder->next;
            continue;
        }
        t_llll* msub = hatom_getllll(&m->value);
        if (msub) {
            t_llll* made = llll_get();
            if (!made || !st || llll_stack_push(st, m)) {
                llll_free(made);
                break;
            }
            if (msub->thing) made->thing = fn ? fn(msub->thing) : msub->thing;
            llll_appendllll(target, made);
            target = made;
            m = msub->head;
            continue;
        }
        t_llllelem* e = material;
        // The rest of the chain is secured before e's links are cleared for the append.
        material = material->next;
        if (material) material->prev = nullptr;
        e->next = e->prev = nullptr;
        llll_append(target, e);
        m = m->next;
    }
    llll_stack_destroy(st);
    while (material) {
        t_llllelem* next = material->next;
        llllelem_free(material);
        material = next;
    }
}

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

typedef struct _rearr_sizes {
    t_llllelem* first;  // null: one fixed size
    t_llllelem* cur;
    long long fixed;
    long cycle;
} t_rearr_sizes;

// Gives the size for the next group and moves on in the list of sizes. After the last one, cycle
// starts over and otherwise the last size stays: sizes (2 3) cut nine elements into 2 3 2 2 with
// cycle and into 2 3 3 1 without. Entries that are not numbers, and sizes below 1, count as 1, so
// a group is not empty.
static long long rearr_next_size(t_rearr_sizes* s) {
    long long size = s->fixed;
    if (s->cur) {
        size = hatom_is_number(&s->cur->value) ? hatom_getlong(&s->cur->value) : 1;
        if (s->cur->next)
            s->cur = s->cur->next;
        else if (s->cycle)
            s->cur = s->first;
    }
    return size < 1 ? 1 : size;
}

// Groups the elements of ll in place, one group per round. (a b c d e) with size 3 and overlap 1
// becomes ((a b c) (c d e)): a copy of c is put in after c and opens the second group. The last
// group may be shorter.
static long rearr_group(t_llll* ll, t_rearr_sizes* sizes, long long overlap) {
    long result = 0;
    t_llllelem* start = ll ? ll->head : nullptr;
    while (start) {
        long long s = rearr_next_size(sizes);
        long long o = overlap;
        // An overlap as large as the group would repeat it whole and make no headway. It is cut to
        // s - 1 for this group, a negative one to 0, and the result of -1 tells the caller.
        if (o < 0 || o > s - 1) {
            o = o < 0 ? 0 : s - 1;
            result = -1;
        }
        t_llllelem* last = start;
        for (long long i = 1; i < s && last->next; i++) last = last->next;
        // Without a further element there is nothing to copy for, or the last group would be made
        // of copies alone.
        if (last->next && o > 0) {
            // Copies of the group's last o elements start the next group.
            t_llllelem* src = last;
            for (long long i = 1; i < o; i++) src = src->prev;
            t_llllelem* where = last;
            for (long long i = 0; i < o; i++, src = src->next) where = llll_inserthatom_after_clone(&src->value, where);
        }
        t_llll* group = llll_wrap_element_range(start, last);
        if (!group) break;
        // start now sits inside the group; the element holding the group leads on to the rest.
        start = group->owner->next;
    }
    return result;
}

long llll_groupllll(t_llll* ll, long long size, long long overlap) {
    t_rearr_sizes sizes = {nullptr, nullptr, size, 0};
    return rearr_group(ll, &sizes, overlap);
}

long llll_multigroupllll(t_llll* ll, t_llll* sizes, long long overlap, long cycle) {
    // No sizes means that each element becomes a group of its own.
    if (!sizes || sizes->size == 0) return llll_groupllll(ll, 1, 0);
    if (sizes->size == 1) return llll_groupllll(ll, hatom_getlong(&sizes->head->value), overlap);
    // cur stays set from here on, so the fixed size of 1 is not used.
    t_rearr_sizes s = {sizes->head, sizes->head, 1, cycle};
    return rearr_group(ll, &s, overlap);
}

// ---------------------------------------------------------------------------
// Scan
// ---------------------------------------------------------------------------

// The sublist of the result for depth d (1-based), made when first needed.
static t_llll* rearr_depth_list(t_llll* out, long d) {
    while ((long)out->size < d) llll_appendllll(out, llll_get());
    t_llllelem* e = out->head;
    for (long i = 1; i < d; i++) e = e->next;
    return e->value.h_w.w_llll;
}

// Sorts the elements by depth: (a (b (c)) d) gives ((a d) (b) (c)). With include_sublists a
// sublist is also entered at the depth where it stands, before its contents. ll is neither changed
// nor freed.
t_llll* llll_scan(t_llll* ll, long include_sublists) {
    t_llll* out = llll_get();
    // The list for depth 1 is there even when ll is null or empty.
    rearr_depth_list(out, 1);
    if (!ll) return out;
    t_llll_stack* st = llll_stack_new();
    long depth = 1;
    t_llll* at_depth = rearr_depth_list(out, 1);
    t_llllelem* e = ll->head;
    while (true) {
        if (!e) {
            if (!st || st->count == 0) break;
            t_llllelem* holder = (t_llllelem*)llll_stack_pop(st);
            depth--;
            at_depth = rearr_depth_list(out, depth);
            e = holder->next;
            continue;
        }
        t_llll* sub = hatom_getllll(&e->value);
        if (!sub || include_sublists) llll_appendobj(at_depth, e);
        if (sub && st && llll_stack_push(st, e) == 0) {
            depth++;
            // Set again once sub proves to have an element, so an empty sublist adds no depth: (a
            // ()) gives ((a)).
            at_depth = nullptr;
            e = sub->head;
            if (e) at_depth = rearr_depth_list(out, depth);
            continue;
        }
        e = e->next;
    }
    llll_stack_destroy(st);
    return out;
}
