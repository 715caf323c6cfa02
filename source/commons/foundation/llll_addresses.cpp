// Addresses: resolving one address (ranges and specifiers included) to
// the elements it designates, the address of an element, taking copies,
// substituting and inserting at an address, and searching runs of elements.
#include "foundation/llll_addresses.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_internal.h"
#include "foundation/llll_depth_walks.h"
#include "foundation/llll_lifetime.h"
#include "foundation/llll_structure.h"

namespace {

// Empty sublists appended (n > 0) or prepended (n < 0) until the list has
// |n| elements; the last appended or the first prepended is taken.
t_llllelem* address_create(t_llll* L, long long n) {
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
    t_llllelem* entry = H ? (ascending ? H->head : H->tail) : last_found;
    t_llllelem* cur = inside(p1) ? (H ? llll_getindex(H, p1, INDEX_MODE_NO_NEGATIVE) : last_found) : nullptr;
    long long v = p1;
    while (llll_expansion_has_room(*designated)) {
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
            if (!H) {
                address_report(found, directions, n == 1 ? last_found : nullptr, 1);
                continue;
            }
            t_llllelem* e = llll_getindex(H, n, INDEX_MODE_PLAIN);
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
        long long q1 = q < 0 ? l + q + 1 : q;
        address_range(H, last_found, p1, q1, p < 0 ? -1 : 1, found, directions, &designated);
    }
}

}  // namespace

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
        if (!item->next && hatom_gettype(&item->value) == H_LLLL) break;
        long long n = hatom_getlong(&item->value);
        direction = n < 0 ? -1 : 1;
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
        address_specifiers(hatom_getllll(&item->value), have ? L : nullptr, have ? last_found : nullptr, create, found,
                           directions);
    llll_free(made);
}

t_llll* llll_get_address(t_llllelem* e, t_llll* ancestor) {
    t_llll* address = llll_get();
    if (!address) return nullptr;
    t_llllelem* stop = ancestor ? ancestor->owner : nullptr;
    while (e && e != stop) {
        long long pos = 1;
        t_llllelem* walk = e->parent ? e->parent->head : nullptr;
        while (walk && walk != e) {
            walk = walk->next;
            pos++;
        }
        if (!walk) {
            llll_free(address);
            return nullptr;
        }
        llll_prependlong(address, pos);
        e = e->parent->owner;
    }
    return address;
}

t_llll* llll_nth_as_objs(t_llll* ll, t_llll* address) {
    t_llll* found = llll_get();
    llll_findchildren(ll, address, 0, found, nullptr);
    return found;
}

t_llllelem* llll_nth_one(t_llll* ll, t_llll* address) {
    t_llll* found = llll_nth_as_objs(ll, address);
    t_llllelem* e = found && found->head ? (t_llllelem*)hatom_getobj(&found->head->value) : nullptr;
    llll_free(found);
    return e;
}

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
    t_llllelem* prev = mode == LINK_AFTER ? where : where->prev;
    t_llllelem* next = mode == LINK_BEFORE ? where : where->next;
    first->prev = prev;
    last->next = next;
    llll_link_after_or_head(C, prev, first);
    llll_link_before_or_tail(C, next, last);
    C->size += copy->size;
    if (mode == LINK_REPLACE) {
        C->size--;
        where->prev = where->next = nullptr;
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
        if (!e || address_seen_before(f)) continue;
        if (removing) {
            llll_destroyelem(e);
            continue;
        }
        t_llll* C = e->parent;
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
        address_link_copy(copy, e, direction == 0 ? LINK_REPLACE : direction < 0 ? LINK_AFTER : LINK_BEFORE);
        if (direction == 0) address_fix_depth(C, insertion);
    }
    llll_free(found);
    llll_free(directions);
}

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

struct find_options {
    long size;
    llll_depth_range depths;
    long from, to;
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
    long long last = (o.to > 0 ? o.to : o.to + s + 1) - (o.size - 1);
    if (last < 0) last = 0;
    return {first, last};
}

bool find_level_in_depth_range(const find_options& o, long j, const t_llll* L) {
    return llll_depth_range_selects(o.depths, j, L) && llll_depth_range_reaches(o.depths, j, L);
}

t_llll* find_make_run(t_llllelem* e, long size, long flatten) {
    t_llll* run = llll_get();
    if (!run) return nullptr;
    for (long k = 0; k < size && e; k++, e = e->next) llll_appendhatom_clone(run, &e->value);
    if (flatten) llll_flatten(run, 1, 0);
    return run;
}

}  // namespace

t_llll* llll_find(t_llll* ll, t_llll* addresses, long size, long mindepth, long maxdepth, long from, long to,
                  long outside_positions, long outside_depths, long maxcount, long enter_matches, long flatten,
                  long limit_depth, long depth_limit, llll_find_fn fn, void* data) {
    if (!ll || size <= 0) return nullptr;
    find_options o = {size,
                      llll_depth_range_zero_all(mindepth, maxdepth),
                      from ? from : 1,
                      to ? to : -1,
                      outside_positions != 0,
                      outside_depths != 0,
                      limit_depth,
                      depth_limit};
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
            if (in_positions != o.outside_positions && in_depth != o.outside_depths) {
                t_llll* run = find_make_run(E, size, flatten);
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
