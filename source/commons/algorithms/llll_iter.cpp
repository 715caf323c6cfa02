// The lock-step iteration engine. Each level keeps, per list, the list
// walked there and its current element; the levels above wait on stacks.
// A list that has no sublist to enter where the others descend goes on as a
// placeholder: a one-element list holding its scalar, or an empty list.
#include "algorithms/llll_iter.h"

#include "algorithms/llll_algo_limits.h"

#include "foundation/llll_append.h"

#include <climits>

// Walks several lists in lock-step without recursion: each round of the loop in llll_iter goes up
// a level, goes down a level, or passes one set of elements to the callbacks. Going down parks the
// level's elements, lists and step count on three stacks, and going up takes them back. A scan
// after moving sets the kinds, sizes and depths on which the next round decides. Whatever must
// survive a pause lives in the cache; the rest is set up again on resuming. The inputs are read in
// place, so they must stay alive and unchanged until the walk ends.
enum { ITER_ENDED = 1, ITER_SUBLIST = 2, ITER_SCALAR = 4 };
enum { ITER_STEP = 0, ITER_ENTRY = 1, ITER_DEPARTURE = -1 };

typedef struct _iter_walk {
    long n;
    long long depth_limit, singleton, mixed, length_mode, boundary, unwrap;
    t_llll_itercache* c;
    t_llllelem** elems;
    t_llll** lists;
    // Steps used at this level; compared with max_size, it ends the level even where a repeated
    // element does not run out.
    long step;
    long depth;
    long kinds;
    long long max_sub_depth;
    long max_size;
    // Set once something was passed in this call: a walk with a cache pauses on it, and
    // iter_finish turns it into 0 or -1.
    bool output;
    llll_iter_value_fn value_fn;
    void* value_data;
    llll_iter_value_fn address_fn;
    void* address_data;
    llll_iter_step_fn step_fn;
    void* step_data;
    llll_iter_descent_fn descent_fn;
    void* descent_data;
} t_iter_walk;

// A value as passed: wrapped in a list, then unwrapped as asked.
static t_llll* iter_unwrap(t_llll* wrapped, long long unwrap) {
    if (unwrap == 0) return wrapped;
    // With 1, a value that is itself a list loses the wrapper: ((a b)) becomes (a b), while (a)
    // stays as it is.
    if (unwrap == 1) {
        if (wrapped->size == 1 && wrapped->head->value.type == H_LLLL) {
            t_llll* inner = llll_clone(wrapped->head->value.h_w.w_llll);
            llll_free(wrapped);
            return inner;
        }
        return wrapped;
    }
    llll_flat(wrapped, 1, (long)unwrap, 0, FREETHING_NONE);
    return wrapped;
}

static t_llll* iter_value_list(const t_hatom* v, long long unwrap) {
    t_llll* w = llll_get();
    llll_appendhatom_clone(w, v);
    return iter_unwrap(w, unwrap);
}

// Takes over ll and frees it even when fn is null, so a callback that keeps the value must copy
// it.
static long iter_call(llll_iter_value_fn fn, void* data, long list, t_llll* ll, long kind) {
    long r = fn ? fn(data, list, ll, kind) : 0;
    llll_free(ll);
    return r;
}

// placeholders_scalar is false only after a plain step. At the other times an empty placeholder,
// which has no element, would wrongly read as an ended list.
static void iter_scan(t_iter_walk* w, bool placeholders_scalar) {
    w->kinds = 0;
    w->max_sub_depth = 0;
    w->max_size = 0;
    for (long i = 0; i < w->n; i++) {
        w->c->sizes[i] = w->lists[i]->size;
        if (w->c->sizes[i] > w->max_size) w->max_size = w->c->sizes[i];
        t_llllelem* e = w->elems[i];
        if (placeholders_scalar && w->c->placeholders[i] > 0)
            w->kinds |= ITER_SCALAR;
        else if (!e)
            w->kinds |= ITER_ENDED;
        else if (e->value.type == H_LLLL) {
            w->kinds |= ITER_SUBLIST;
            if (e->value.h_w.w_llll->depth > w->max_sub_depth) w->max_sub_depth = e->value.h_w.w_llll->depth;
        } else
            w->kinds |= ITER_SCALAR;
    }
}

// Moves list i on unless its element is to be repeated: a placeholder (counter above 0) stays, and
// so does a one-element list when singleton is set, so that in (x y z) beside (1) the 1 meets x, y
// and z. When no list is longer than one element, nothing is repeated. The counter is a parameter
// because iter_descend has by then changed the stored one.
static bool iter_advance(t_iter_walk* w, long i, long counter_before) {
    t_llllelem* e = w->elems[i];
    if (!e) return false;
    if (w->max_size <= 1 || (counter_before == 0 && !(w->singleton && w->c->sizes[i] == 1))) {
        w->elems[i] = e->next;
        return true;
    }
    return false;
}

static void iter_address_bump(t_llll* address, long long by) {
    if (address->tail) address->tail->value.h_w.w_long += by;
}

// With x beside (y z), mixed 0 passes the two as they stand; mixed 1 goes down and pairs x with y,
// then x with z.
static bool iter_sublists_lead(const t_iter_walk* w) {
    return (w->kinds & ITER_SUBLIST) && (w->kinds == ITER_SUBLIST || w->mixed);
}

static bool iter_alloc_level(t_iter_walk* w) {
    w->elems = (t_llllelem**)algo_array_new(w->n, sizeof(t_llllelem*));
    w->lists = (t_llll**)algo_array_new(w->n, sizeof(t_llll*));
    return w->elems && w->lists;
}

// An information list for the descent callback: per list, from the last,
// (value-or-list address).
static t_llll* iter_info(t_iter_walk* w, bool at_start, t_llll** inputs) {
    t_llll* info = llll_get();
    for (long i = w->n - 1; i >= 0; i--) {
        t_llll* entry = llll_get();
        // At the start the level arrays do not exist yet, so the whole inputs stand in for the
        // elements, with empty addresses.
        if (at_start) {
            llll_appendllll(entry, llll_clone(inputs[i]));
            llll_appendllll(entry, llll_get());
        } else {
            if (w->elems[i])
                llll_appendhatom_clone(entry, &w->elems[i]->value);
            else
                llll_appendllll(entry, llll_get());
            llll_appendllll(entry, llll_clone(w->c->addresses[i]));
        }
        llll_appendllll(info, entry);
    }
    return info;
}

static void iter_descend(t_iter_walk* w) {
    // iter_advance works on the struct's own elems, so the upper level needs a copy once w holds
    // the new arrays.
    t_iter_walk before = *w;
    t_llllelem** old_elems = w->elems;
    t_llll** old_lists = w->lists;
    long* counters_before = (long*)algo_array_new(w->n, sizeof(long));
    if (!counters_before || !iter_alloc_level(w)) {
        sysmem_freeptr(counters_before);
        sysmem_freeptr(w->elems);
        sysmem_freeptr(w->lists);
        w->elems = old_elems;
        w->lists = old_lists;
        return;
    }
    w->c->depth_change += 1;
    for (long i = 0; i < w->n; i++) {
        long* ph = &w->c->placeholders[i];
        counters_before[i] = *ph;
        t_llllelem* e = old_elems[i];
        if (*ph > 0) {
            // The same list serves one more level; the counter says how many levels share it, so
            // that iter_leave knows when to free it.
            w->lists[i] = old_lists[i];
            (*ph)++;
        } else if (!e) {
            w->lists[i] = llll_get();
            *ph = 1;
        } else if (e->value.type != H_LLLL) {
            w->lists[i] = llll_get();
            llll_appendhatom_clone(w->lists[i], &e->value);
            *ph = 1;
        } else {
            w->lists[i] = e->value.h_w.w_llll;
        }
    }
    // The level above steps on now, judged as it stood.
    before.elems = old_elems;
    // This must come before the scan below, which overwrites the cached sizes that iter_advance
    // still needs from the upper level.
    for (long i = 0; i < w->n; i++) iter_advance(&before, i, counters_before[i]);
    llll_stack_push(w->c->saved_elems, old_elems);
    llll_stack_push(w->c->saved_lists, old_lists);
    llll_stack_push(w->c->saved_steps, (void*)(intptr_t)(w->step + 1));
    w->c->last_move = ITER_ENTRY;
    w->depth++;
    w->step = 0;
    for (long i = 0; i < w->n; i++) {
        w->elems[i] = w->lists[i]->head;
        // A placeholder gets no address component: its address stays that of the scalar it
        // repeats.
        if (w->c->placeholders[i] == 0) llll_appendlong(w->c->addresses[i], 1);
    }
    sysmem_freeptr(counters_before);
    iter_scan(w, true);
}

// One step; true when a callback asked to stop.
static bool iter_step(t_iter_walk* w) {
    // depth_change sums the moves since the last step. For ((a) (b)) with boundary 1, b reports 0,
    // one up and one down; in the other modes a stop in between reports -1 and b then reports 1.
    if (w->step_fn && w->step_fn(w->step_data, w->c->depth_change)) return true;
    long results = 0;
    bool held = false;
    // A departure straight onto another sublist makes a stop of its own unless boundary is 1. It
    // passes no elements and moves no list, but resets last_move, which lets the next round go
    // down.
    bool boundary_step = w->boundary != 1 && w->c->last_move == ITER_DEPARTURE && iter_sublists_lead(w);
    for (long i = w->n - 1; i >= 0; i--) {
        t_llllelem* e = w->elems[i];
        if (e && !boundary_step) {
            results |= iter_call(w->address_fn, w->address_data, i, llll_clone(w->c->addresses[i]), 1);
            results |= iter_call(w->value_fn, w->value_data, i, iter_value_list(&e->value, w->unwrap), 0);
            w->output = true;
            continue;
        }
        // Empty lists are passed for ended lists in length mode 2, and in boundary mode 2 for a
        // level entered with nothing in it or for the stop between sublists. Boundary mode 3
        // passes nothing here but still counts as output, so a cached walk pauses.
        if (w->length_mode == 2 || (w->c->last_move == ITER_ENTRY && w->kinds == ITER_ENDED) ||
            (w->c->last_move == ITER_DEPARTURE && (w->kinds & ITER_SUBLIST))) {
            if (w->length_mode == 2 || w->boundary == 2) {
                results |= iter_call(w->address_fn, w->address_data, i, llll_get(), 1);
                results |= iter_call(w->value_fn, w->value_data, i, llll_get(), 0);
                w->output = true;
            } else if (w->boundary == 3) {
                w->output = true;
            }
        }
        if (e) held = true;
    }
    if (results) return true;
    w->c->depth_change = 0;
    w->c->last_move = ITER_STEP;
    if (!held) {
        for (long i = 0; i < w->n; i++) {
            long counter = w->c->placeholders[i];
            if (iter_advance(w, i, counter) && counter == 0) iter_address_bump(w->c->addresses[i], 1);
        }
        w->step++;
        iter_scan(w, false);
    }
    return false;
}

// Undoes iter_descend. The counters are handled while w->lists still names the level being left:
// at 1 the placeholder was made here and is freed, above 1 an upper level still uses it, and at 0
// a real sublist gives up its address component.
static void iter_leave(t_iter_walk* w) {
    w->c->depth_change -= 1;
    w->c->last_move = ITER_DEPARTURE;
    for (long i = 0; i < w->n; i++) {
        long* ph = &w->c->placeholders[i];
        if (*ph == 1) {
            llll_free(w->lists[i]);
            *ph = 0;
        } else if (*ph == 0) {
            t_llll* address = w->c->addresses[i];
            if (address->tail) llll_destroyelem(address->tail);
        } else {
            (*ph)--;
        }
    }
    sysmem_freeptr(w->elems);
    sysmem_freeptr(w->lists);
    w->step = (long)(intptr_t)llll_stack_pop(w->c->saved_steps);
    w->lists = (t_llll**)llll_stack_pop(w->c->saved_lists);
    w->elems = (t_llllelem**)llll_stack_pop(w->c->saved_elems);
    w->depth--;
    // iter_descend moved the elements on but not the addresses; that is made up here. In (a (b c)
    // d), c has address 2 2; leaving cuts it to 2, and this makes it 3 for d.
    for (long i = 0; i < w->n; i++)
        if (w->c->placeholders[i] == 0 && w->elems[i] && w->lists[i]->size != 1)
            iter_address_bump(w->c->addresses[i], 1);
    iter_scan(w, true);
}

// Frees the levels from the innermost outward and resets the cache, so that the next call begins a
// new walk.
static long iter_finish(t_iter_walk* w) {
    t_llll_itercache* c = w->c;
    while (true) {
        for (long i = 0; i < w->n; i++)
            if (c->placeholders[i] > 0) {
                // A placeholder is shared by the levels it spans: free it once.
                if (c->placeholders[i] == 1) llll_free(w->lists[i]);
                c->placeholders[i]--;
            }
        sysmem_freeptr(w->elems);
        sysmem_freeptr(w->lists);
        if (!c->saved_elems || c->saved_elems->count == 0) break;
        w->elems = (t_llllelem**)llll_stack_pop(c->saved_elems);
        w->lists = (t_llll**)llll_stack_pop(c->saved_lists);
        llll_stack_pop(c->saved_steps);
    }
    for (long i = 0; c->addresses && i < w->n; i++) llll_free(c->addresses[i]);
    sysmem_freeptr(c->addresses);
    sysmem_freeptr(c->sizes);
    sysmem_freeptr(c->placeholders);
    llll_stack_destroy(c->saved_elems);
    llll_stack_destroy(c->saved_lists);
    llll_stack_destroy(c->saved_steps);
    *c = t_llll_itercache();
    return w->output ? 0 : -1;
}

// Passes each input as one value with an empty address. Callback results are ignored, and the
// cache stays inactive.
static long iter_whole(t_iter_walk* w, t_llll** lists, llll_iter_whole_fn whole_fn, void* whole_data) {
    if (whole_fn) whole_fn(whole_data);
    for (long i = w->n - 1; i >= 0; i--) {
        iter_call(w->address_fn, w->address_data, i, llll_get(), 1);
        t_llll* wrapped = llll_get();
        llll_appendllll(wrapped, llll_clone(lists[i]));
        iter_call(w->value_fn, w->value_data, i, iter_unwrap(wrapped, w->unwrap), 0);
    }
    return 0;
}

long llll_iter(long n, t_llll** lists, long long depth_limit, long long singleton_repeat, long long mixed_descent,
               long long length_mode, long long boundary_mode, long long unwrap, t_llll_itercache* cache,
               llll_iter_value_fn value_fn, void* value_data, llll_iter_value_fn address_fn, void* address_data,
               llll_iter_step_fn step_fn, void* step_data, llll_iter_whole_fn whole_fn, void* whole_data,
               llll_iter_descent_fn descent_fn, void* descent_data) {
    if (n < 1 || !lists) return -1;
    for (long i = 0; i < n; i++)
        if (!lists[i]) return -1;
    t_llll_itercache local = t_llll_itercache();
    t_iter_walk w = {n,
                     depth_limit,
                     singleton_repeat,
                     mixed_descent,
                     length_mode,
                     boundary_mode,
                     unwrap,
                     cache ? cache : &local,
                     nullptr,
                     nullptr,
                     0,
                     1,
                     0,
                     0,
                     0,
                     false,
                     value_fn,
                     value_data,
                     address_fn,
                     address_data,
                     step_fn,
                     step_data,
                     descent_fn,
                     descent_data};
    t_llll_itercache* c = w.c;
    if (cache && cache->active) {
        w.step = (long)(intptr_t)llll_stack_pop(c->saved_steps);
        w.lists = (t_llll**)llll_stack_pop(c->saved_lists);
        w.elems = (t_llllelem**)llll_stack_pop(c->saved_elems);
        // The paused level is off the stacks by now, so the count is that of the levels above it.
        w.depth = (long)c->saved_elems->count + 1;
        // Sizes and depths are scanned again; the kinds are the ones the walk
        // had when it paused, which a scan cannot tell apart: after a step an
        // empty placeholder counts as ended, after an entry or a departure
        // as a scalar.
        iter_scan(&w, true);
        w.kinds = c->kinds;
    } else {
        long long deepest = 1;
        for (long i = 0; i < n; i++)
            if (lists[i] && lists[i]->depth > deepest) deepest = lists[i]->depth;
        // A negative limit counts from the innermost level: -1 goes down everywhere, -2 passes
        // sublists of depth 1 whole. With -3, inputs whose greatest depth is 2 are passed whole,
        // and inputs of depth 1 have no such level and give -1.
        if (deepest < -depth_limit - 1) return -1;
        if (depth_limit == 0 || deepest == -depth_limit - 1) return iter_whole(&w, lists, whole_fn, whole_data);
        if (descent_fn) {
            t_llll* info = iter_info(&w, true, lists);
            long r = descent_fn(descent_data, info);
            llll_free(info);
            // Nothing is stored in the cache yet, so declining here needs no cleanup.
            if ((r & 0xff) != 1) return 0;
        }
        c->saved_elems = llll_stack_new();
        c->saved_lists = llll_stack_new();
        c->saved_steps = llll_stack_new();
        c->addresses = (t_llll**)algo_array_new(n, sizeof(t_llll*), true);
        c->sizes = (long*)algo_array_new(n, sizeof(long), true);
        c->placeholders = (long*)algo_array_new(n, sizeof(long), true);
        if (!iter_alloc_level(&w) || !c->saved_elems || !c->saved_lists || !c->saved_steps || !c->addresses ||
            !c->sizes || !c->placeholders)
            return iter_finish(&w);
        c->active = 1;
        for (long i = 0; i < n; i++) {
            c->addresses[i] = llll_get();
            llll_appendlong(c->addresses[i], 1);
            w.lists[i] = lists[i];
            w.elems[i] = lists[i]->head;
        }
        c->depth_change = 0;
        c->last_move = ITER_STEP;
        iter_scan(&w, true);
    }
    while (true) {
        bool ended = (w.kinds & ITER_ENDED) != 0;
        // With (a b c) and (1 2), length mode 0 takes two steps and the other modes three. The
        // second condition grants a level just entered one step although a list in it is empty.
        bool take = (w.step < w.max_size && (w.length_mode != 0 || !ended)) ||
                    (c->last_move == ITER_ENTRY && w.boundary != 1 && ended);
        // A walk with a cache stops after each call's first output.
        if (cache && w.output) {
            // The pause comes before the test for the end, so (a b) with a cache returns 1, 1 and
            // then -1.
            c->kinds = w.kinds;
            llll_stack_push(c->saved_elems, w.elems);
            llll_stack_push(c->saved_lists, w.lists);
            llll_stack_push(c->saved_steps, (void*)(intptr_t)w.step);
            return 1;
        }
        if (!take) {
            if (c->saved_elems->count == 0) return iter_finish(&w);
            iter_leave(&w);
            continue;
        }
        // A positive limit is met by the depth reached; a negative one allows going down while
        // some sublist here is deep enough.
        bool descend = iter_sublists_lead(&w) && w.depth != w.depth_limit && w.max_sub_depth >= -w.depth_limit &&
                       (w.boundary == 1 || c->last_move != ITER_DEPARTURE);
        if (descend && descent_fn) {
            t_llll* info = iter_info(&w, false, lists);
            long r = descent_fn(descent_data, info);
            llll_free(info);
            // Tested before the low byte, which for -1 is 255 and would mean going down. A low
            // byte of 0 passes the sublists whole.
            if (r == -1) return iter_finish(&w);
            descend = (r & 0xff) != 0;
        }
        if (descend) {
            iter_descend(&w);
            continue;
        }
        if (iter_step(&w)) return iter_finish(&w);
    }
}
