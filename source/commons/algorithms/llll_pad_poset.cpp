// Padding and partial orders. The padding walks a cursor over its material
// and turns at the material's ends; the order graph is searched with an
// explicit stack.
#include "algorithms/llll_pad_poset.h"

#include "algorithms/llll_sets.h"

#include "foundation/llll_append.h"

// ---------------------------------------------------------------------------
// Padding
// ---------------------------------------------------------------------------

// One side of the padding. `out` is the direction away from the content
// (next at the end, prev at the start); near and far are the material's
// element next to the content and the one at its other end.
typedef struct _pad_side {
    t_llll* ll;
    int at_end;
    t_llllelem* near_end;  // L when padding the end, F at the start
    t_llllelem* far_end;   // F when padding the end, L at the start
} t_pad_side;

// The material's end that a walk in direction dir reaches: dir 1 walks from
// far_end toward near_end, -1 back toward far_end.
static t_llllelem* pad_end_toward(const t_pad_side* s, int dir) {
    return dir > 0 ? s->near_end : s->far_end;
}

// One element on in direction dir, staying at the material's end: when the
// material is the list itself, the elements past its ends are the copies.
static t_llllelem* pad_step(const t_pad_side* s, t_llllelem* e, int dir) {
    if (e == pad_end_toward(s, dir)) return e;
    bool forward = (dir > 0) == (s->at_end != 0);
    return forward ? e->next : e->prev;
}

// Reverses the walk; a turn made by the loop length where the walk already
// stands at the end it would turn toward (a loop of 1 at the first turning
// element) turns back at once, so that the walk stays inside the material.
static void pad_turn(const t_pad_side* s, t_llllelem* cur, int* dir) {
    *dir = -*dir;
    if (cur == pad_end_toward(s, *dir)) *dir = -*dir;
}

static void pad_emit(const t_pad_side* s, t_llllelem* e) {
    if (s->at_end)
        llll_appendhatom_clone(s->ll, &e->value);
    else
        llll_prependhatom_clone(s->ll, &e->value);
}

static void pad_side(t_pad_side* s, long count, _pad_mode mode, long loop) {
    t_llllelem* cur;
    int dir;
    long n = 0;
    bool stay = false;
    switch (mode) {
        case PAD_MODE_LOOP: cur = s->far_end, dir = 1; break;
        case PAD_MODE_PALINDROME: cur = s->near_end, dir = -1; break;
        case PAD_MODE_PALINDROME_NO_REPEAT:
            cur = s->near_end, dir = -1, n = 1;
            if (s->near_end != s->far_end && loop >= 2) cur = pad_step(s, cur, -1);
            break;
        default: cur = s->near_end, dir = 0; break;
    }
    for (long i = 0; i < count; i++) {
        pad_emit(s, cur);
        switch (mode) {
            case PAD_MODE_LOOP:
                n++;
                if (n < loop && cur != s->near_end) {
                    cur = pad_step(s, cur, 1);
                } else {
                    n = 0;
                    cur = s->far_end;
                }
                break;
            case PAD_MODE_PALINDROME:
                n++;
                if (stay) {
                    stay = false;
                    pad_turn(s, cur, &dir);
                    cur = pad_step(s, cur, dir);
                } else if (n >= loop || cur == pad_end_toward(s, dir)) {
                    n = 0;
                    stay = true;
                } else {
                    cur = pad_step(s, cur, dir);
                }
                break;
            case PAD_MODE_PALINDROME_NO_REPEAT:
                n++;
                if (n >= loop || cur == pad_end_toward(s, dir)) {
                    n = 1;
                    pad_turn(s, cur, &dir);
                }
                cur = pad_step(s, cur, dir);
                break;
            default: break;
        }
    }
}

static void pad_trim(t_llll* ll, long count, int at_end) {
    for (long i = 0; i < count && ll->head; i++) llll_destroyelem(at_end ? ll->tail : ll->head);
}

void llll_pad(t_llll* ll, long length, char align, _pad_mode mode, long loop, t_llll* padding, char trim, char bias) {
    if (!ll || (long)ll->size == length) return;
    long size = ll->size;
    if (size > length) {
        if (!trim) return;
        long d = size - length;
        if (align == 2) {
            pad_trim(ll, d, 0);
        } else if (align == 1) {
            pad_trim(ll, d / 2, bias == 0);
            pad_trim(ll, d - d / 2, bias != 0);
        } else {
            pad_trim(ll, d, 1);
        }
        return;
    }
    t_llll* material = padding && padding->size > 0 ? padding : ll;
    if (material->size == 0) return;  // nothing to pad with
    t_llllelem* first = material->head;
    t_llllelem* last = material->tail;
    long d = length - size;
    if (loop == 0) loop = d + 10;
    long at_start = 0, at_end = 0;
    if (align == 2) {
        at_start = d;
    } else if (align == 1) {
        at_start = bias == 0 ? d / 2 : d - d / 2;
        at_end = d - at_start;
    } else {
        at_end = d;
    }
    t_pad_side start_side = {ll, 0, first, last};
    t_pad_side end_side = {ll, 1, last, first};
    pad_side(&start_side, at_start, mode, loop);
    pad_side(&end_side, at_end, mode, loop);
}

// ---------------------------------------------------------------------------
// Partial orders
// ---------------------------------------------------------------------------

static long poset_number(const t_llllelem* entry) {
    t_llll* pair = hatom_getllll(&entry->value);
    return pair && pair->head ? (long)hatom_getlong(&pair->head->value) : 0;
}

static long poset_visited(t_llll* visited, long n) {
    for (t_llllelem* e = visited->head; e; e = e->next)
        if (hatom_getlong(&e->value) == n) return 1;
    return 0;
}

static t_llll* poset_node(t_llll* graph, long n) {
    if (n < 1) return nullptr;
    t_llllelem* e = llll_getindex(graph, n, INDEX_MODE_NO_NEGATIVE);
    return e ? hatom_getllll(&e->value) : nullptr;
}

long is_there_a_path(t_llll* graph, long from, long to, t_llll* visited, char indirect_only) {
    t_llll* start = poset_node(graph, from);
    if (!start || start->size < 2) return 0;
    // Depth first: each stack entry is the next successor entry to try.
    t_llll_stack* st = llll_stack_new();
    t_llllelem* entry = start->head->next;
    bool skip_direct = indirect_only != 0;
    long found = 0;
    while (!found) {
        if (!entry) {
            if (!st || st->count == 0) break;
            entry = (t_llllelem*)llll_stack_pop(st);
            continue;
        }
        long j = poset_number(entry);
        t_llllelem* next = entry->next;
        if (j == to) {
            if (!skip_direct || (st && st->count > 0)) found = 1;
            entry = next;
            continue;
        }
        if (!poset_visited(visited, j)) {
            llll_appendlong(visited, j);
            t_llll* node = poset_node(graph, j);
            if (node && node->size >= 2 && st && llll_stack_push(st, next) == 0) {
                entry = node->head->next;
                continue;
            }
        }
        entry = next;
    }
    llll_stack_destroy(st);
    return found;
}

static t_llll* poset_entry(long n, const t_hatom* value) {
    t_llll* pair = llll_get();
    llll_appendlong(pair, n);
    llll_appendhatom_clone(pair, value);
    return pair;
}

void llll_poset(t_llll* ll, llll_poset_fn cmp, void* data, t_llll** edges, t_llll** graph, t_llll** no_predecessors,
                t_llll** no_successors) {
    *edges = llll_get();
    *graph = llll_get();
    if (no_predecessors) *no_predecessors = llll_get();
    if (no_successors) *no_successors = llll_get();
    if (!ll || ll->size == 0) return;
    llll_put_elems_in_lllls_in_lthing(ll);
    t_llll* g = *graph;
    long i = 1;
    for (t_llllelem* a = ll->head; a; a = a->next, i++) {
        t_llll* node = llll_get();
        llll_appendllll(node, poset_entry(i, &a->value));
        long j = 1;
        for (t_llllelem* b = ll->head; b; b = b->next, j++)
            if (b != a && cmp(data, a, b)) llll_appendllll(node, poset_entry(j, &b->value));
        llll_appendllll(g, node);
    }
    // Transitive reduction: drop each edge that another path already makes.
    i = 1;
    for (t_llllelem* ne = g->head; ne; ne = ne->next, i++) {
        t_llll* node = ne->value.h_w.w_llll;
        t_llllelem* entry = node->head->next;
        while (entry) {
            t_llllelem* next = entry->next;
            t_llll* visited = llll_get();
            if (is_there_a_path(g, i, poset_number(entry), visited, 1)) llll_destroyelem(entry);
            llll_free(visited);
            entry = next;
        }
    }
    i = 1;
    for (t_llllelem* ne = g->head; ne; ne = ne->next, i++) {
        t_llll* node = ne->value.h_w.w_llll;
        t_hatom* value = &node->head->value.h_w.w_llll->tail->value;
        if (no_successors && node->size == 1) llll_appendhatom_clone(*no_successors, value);
        if (no_predecessors) {
            bool has_pred = false;
            for (t_llllelem* other = g->head; other && !has_pred; other = other->next) {
                if (other == ne) continue;
                for (t_llllelem* e = other->value.h_w.w_llll->head->next; e && !has_pred; e = e->next)
                    has_pred = poset_number(e) == i;
            }
            if (!has_pred) llll_appendhatom_clone(*no_predecessors, value);
        }
    }
    // Nodes become (A B1 B2 ...): the numbers go, the entries dissolve.
    for (t_llllelem* ne = g->head; ne; ne = ne->next) {
        t_llll* node = ne->value.h_w.w_llll;
        for (t_llllelem* e = node->head; e; e = e->next) {
            t_llll* pair = e->value.h_w.w_llll;
            llll_destroyelem(pair->head);
        }
        for (t_llllelem* e = node->head; e;) {
            t_llllelem* next = e->next;
            llll_splatter(e, FREETHING_NONE);
            e = next;
        }
        for (t_llllelem* e = node->head ? node->head->next : nullptr; e; e = e->next) {
            t_llll* pair = llll_get();
            llll_appendhatom_clone(pair, &node->head->value);
            llll_appendhatom_clone(pair, &e->value);
            llll_appendllll(*edges, pair);
        }
    }
    llll_remove_lllls_from_lthing(ll);
    llll_free(ll);
}
