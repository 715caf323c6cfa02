// Transposition of a list of sublists, as a new list or in place, and at
// the levels a list of depths names.
#include "foundation/llll_transpose.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_internal.h"
#include "foundation/llll_depth_walks.h"
#include "foundation/llll_lifetime.h"
#include "foundation/llll_structure.h"

#include <cstdint>

// Whether the top level can be read as columns: every element a sublist;
// with mode 0 every column non-empty, otherwise at least one. A leading
// empty column is accepted like any other under the nonzero modes.
static int trans_check(t_llll* ll, long mode) {
    int any_filled = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        t_llll* col = hatom_getllll(&e->value);
        if (!col) return 0;
        if (col->size > 0)
            any_filled = 1;
        else if (mode == 0)
            return 0;
    }
    return any_filled;
}

// Whether another row follows: mode 0 needs every cursor, the others any.
static int trans_more_rows(t_llllelem** cursors, uint32_t count, long mode) {
    for (uint32_t i = 0; i < count; i++) {
        if (mode == 0 && !cursors[i]) return 0;
        if (mode != 0 && cursors[i]) return 1;
    }
    return mode == 0;
}

t_llll* llll_trans(t_llll* ll, long mode) {
    if (!ll) return nullptr;
    if (ll->size == 0) return ll;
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
    for (t_llllelem* e = ll->head; e; e = e->next) cursors[i++] = hatom_getllll(&e->value)->head;

    t_llll* result = llll_get();
    while (trans_more_rows(cursors, count, mode)) {
        t_llll* row = llll_get();
        for (i = 0; i < count; i++) {
            t_llllelem* c = cursors[i];
            if (c) {
                // The value moves into the row; the column must not free it.
                llll_appendhatom(row, &c->value);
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
static void trans_link_at_end(t_llll* row, t_llllelem* e) {
    e->prev = row->tail;
    e->next = nullptr;
    e->parent = row;
    llll_link_after_or_head(row, row->tail, e);
    row->tail = e;
    row->size++;
    t_llll* sub = hatom_getllll(&e->value);
    if (sub && sub->depth + 1 > row->depth) row->depth = sub->depth + 1;
}

// Unlinks l's first element and hands it over; l's depth is left as it was.
static t_llllelem* trans_unlink_head(t_llll* l) {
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
static bool trans_append_empty(t_llll* l) {
    t_llll* empty = llll_get();
    if (empty && llll_appendllll(l, empty)) return true;
    llll_free(empty);
    return false;
}

void llll_trans_inplace(t_llll* ll, long mode) {
    if (!ll || ll->size == 0) return;
    if (!trans_check(ll, mode)) {
        llll_clear(ll);
        // The list is flat now; its ancestors may have been deeper because of it.
        llll_downgrade_depth(ll);
        return;
    }
    uint32_t count = ll->size;
    t_llll** columns = (t_llll**)sysmem_newptr((long)(count * sizeof(t_llll*)));
    if (!columns) return;
    uint32_t i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) columns[i++] = hatom_getllll(&e->value);

    uint32_t nrows = columns[0]->size;
    long long fillers = 0;
    for (i = 1; i < count; i++) {
        uint32_t size = columns[i]->size;
        if (mode == 0 ? size < nrows : size > nrows) nrows = size;
    }
    if (mode == 2)
        for (i = 0; i < count; i++) fillers += nrows - columns[i]->size;

    // Every record is taken before the first entry moves, so that pools
    // that cannot grow leave the list as it was.
    t_llll* rows = llll_get();
    t_llll* spare = rows && mode == 2 ? llll_get() : nullptr;
    bool taken = rows && (mode != 2 || spare);
    for (uint32_t r = 0; taken && r < nrows; r++) taken = trans_append_empty(rows);
    for (long long f = 0; taken && f < fillers; f++) taken = trans_append_empty(spare);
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
        llll_upgrade_depth(row);
    }
    llll_free(spare);
    sysmem_freeptr(columns);

    llll_clear_nocheck(ll);
    llll_transfer(rows, ll);
    llll_free(rows);
    if (ll->owner) llll_downgrade_depth(ll->owner->parent);
}

long llll_inplace_trans_fn(void* data, t_hatom* value, const t_llll*) {
    t_llll* sub = hatom_getllll(value);
    if (sub) llll_trans_inplace(sub, *(long*)data);
    return 0;
}

void llll_trans_extended(t_llll* ll, t_llll* levels, long mode) {
    if (!levels || levels->size == 0) {
        llll_trans_inplace(ll, mode);
        return;
    }
    for (t_llllelem* e = levels->head; e; e = e->next) {
        if (e->value.type != H_LONG) continue;
        long level = (long)e->value.h_w.w_long;
        if (level == 1)
            llll_trans_inplace(ll, mode);
        else
            llll_funall(ll, llll_inplace_trans_fn, &mode, level - 1, level - 1, FUNALL_SUBLIST_LEAVES);
    }
}
