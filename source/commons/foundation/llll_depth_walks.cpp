// Walks over a range of depths: reversal, rotation and the census of
// types, flattening, and the callbacks run on every value (llll_funall and
// its replacing form) or folded over the values (llll_reduce).
#include "foundation/llll_depth_walks.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_internal.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/llll_lifetime.h"
#include "foundation/llll_structure.h"

#include <cstdint>

namespace {

// Swaps only the ends of the list; the links between its elements are swapped one by one by the
// element callback of llll_rev.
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
void llll_range_walk(t_llll* ll, const llll_depth_range& r, bool enter_empty, OnList on_list, OnElem on_elem) {
    t_llll_stack* st = llll_stack_new();
    if (!st) return;
    long level = 1;
    bool selected = llll_depth_range_selects(r, 1, ll);
    t_llllelem* e = on_list(ll, selected);
    while (true) {
        while (e) {
            t_llllelem* next = e->next;  // read before on_elem can relink e
            on_elem(e, selected);
            t_llll* sub = llll_sublist_of(e);
            // If the push fails, the sublist is skipped and the walk goes on with its next
            // sibling, so running out of memory leaves deeper levels unprocessed but the walk
            // intact.
            if (sub && (enter_empty || sub->head) && llll_depth_range_enters(r, level, sub) &&
                llll_stack_push(st, next) == 0) {
                level++;
                selected = llll_depth_range_selects(r, level, sub);
                e = on_list(sub, selected);
                continue;
            }
            e = next;
        }
        if (level == 1) break;
        e = (t_llllelem*)llll_stack_pop(st);
        level--;
        // A null here means the entered sublist was the last of its list. There is no element to
        // read the parent from, and selected is not used before the next pop.
        if (e) selected = llll_depth_range_selects(r, level, e->parent);
    }
    llll_stack_destroy(st);
}

// Depth of a list of depth d once its sublists within a to b are dissolved. Positive bounds count
// levels from the root, the others count depths from the leaves. With d = 5, a = 2 and b = 3, two
// levels go and 3 remain; with a = 2 and b = -2 the result is 2 + 2 - 1 = 3, whatever d is.
long long llll_flat_expected_depth(long long d, long long a, long long b) {
    if ((a > 0 && b > 0) || (a <= 0 && b <= 0)) return d - b + a - 1;
    if (a > 0) return a - b - 1;
    return 2 * d - b + a - 1;
}

}  // namespace

void llll_rev(t_llll* ll, long mindepth, long maxdepth) {
    const llll_depth_range r = llll_depth_range_zero_all(mindepth, maxdepth);
    if (!ll || llll_depth_range_misses(r, ll->depth)) return;
    llll_range_walk(
        ll, r, false,
        [](t_llll* l, bool selected) {
            // The old head is kept because after the swap l->head is the last element; the walk
            // has to run in the old order, along next links that are not swapped yet.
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
    const llll_depth_range r = llll_depth_range_zero_all(mindepth, maxdepth);
    if (!ll || !ll->head || n == 0 || llll_depth_range_misses(r, ll->depth)) return;
    // Both forms name the root alone: level 1 counted from the top, or the root's own depth
    // counted from the leaves.
    if (r.max == 1 || r.max == -(long)ll->depth) {
        // Nothing below the root can be entered.
        if (llll_depth_range_selects(r, 1, ll)) llll_rotatelevel(ll, n);
        return;
    }
    llll_range_walk(
        ll, r, true,
        [n](t_llll* l, bool selected) {
            // The whole rotation happens on entering a list, before its head is read, so the walk
            // starts at the new first element and the element callback has nothing to do.
            if (selected) llll_rotatelevel(l, n);
            return l->head;
        },
        [](t_llllelem*, bool) {});
}

// Types are combined as bits. The result is 0 for a null list, for a range that misses it, or when
// no selected element is met.
long llll_contains(t_llll* ll, long mindepth, long maxdepth) {
    const llll_depth_range r = llll_depth_range_zero_all(mindepth, maxdepth);
    if (!ll || llll_depth_range_misses(r, ll->depth)) return 0;
    long mask = 0;
    llll_range_walk(
        ll, r, true, [](t_llll* l, bool) { return l->head; },
        [&mask](t_llllelem* e, bool selected) {
            if (selected) mask |= (long)e->value.type;
        });
    return mask;
}

t_llll* contains_long_to_syms(long mask) {
    const t_llllobj_common_symbols_table* cs = _llllobj_common_symbols;
    const struct {
        long type;
        t_symbol* sym;
    } letters[] = {{H_NULL, cs->sym_n},   {H_LONG, cs->sym_i},  {H_RAT, cs->sym_r},
                   {H_DOUBLE, cs->sym_f}, {H_PITCH, cs->sym_p}, {H_SYM, cs->sym_s},
                   {H_LLLL, cs->sym_l},   {H_OBJ, cs->sym_o},   {H_FUNC, cs->sym_F}};
    t_llll* out = llll_get();
    // The symbols come out in the order of the table, one per type at most, whatever the order of
    // the values the mask was taken from.
    for (const auto& l : letters)
        if (mask & l.type) llll_appendsym(out, l.sym, 0, LLLL_SELF_PARENT);
    return out;
}

// ---------------------------------------------------------------------------
// Flattening

namespace {

struct llll_flat_walk {
    long long a, b;
    long spike;
    long mode;
    t_llll_stack* descent;      // where to go on after an entered sublist
    t_llll_stack* dissolution;  // where the contents of dissolved sublists end
    // First element after the innermost dissolved contents being walked. It is null when those
    // contents end their list, so it means something only while original is greater than level.
    t_llllelem* stop;
    t_llll* list;
    long long level;     // i: the level of the elements being visited
    long long original;  // k: the level they had before any dissolution
    int separator;       // g: 1 after dissolved contents, -1 where a null may go
};

// Tells whether a sublist of depth h, met at level i, is in the range or may hold something that
// is. Its deepest list sits at level i + h - 1, which must reach a positive a: with a = 2 and i =
// 1, h = 1 fails and h = 2 passes. The last two tests handle bounds of opposite sign, where level
// and depth must both fit at once.
bool llll_flat_is_candidate(const llll_flat_walk& w, long long h) {
    long long a = w.a, b = w.b, i = w.level;
    return h + i > a && !(b > 0 && i > b) && h + b >= 0 && !(a > 0 && b < 0 && a - i > h + b) &&
           !(a < 0 && b > 0 && h + a > b - i);
}

// Enters the sublist of e and gives its depth the value it will have.
t_llllelem* llll_flat_enter(llll_flat_walk& w, t_llll* sub, t_llllelem* next) {
    // Without room on the stack the sublist is stepped over and keeps its contents and depth.
    if (llll_stack_push(w.descent, next) != 0) return next;
    long long h = sub->depth, i = w.level;
    // Positive bounds are made relative to the sublist, w.level levels down. For h = 3 and i = 1,
    // the range 2 to 3 becomes 1 to 2, giving an expected depth of 3 - 2 + 1 - 1 = 1. A lower end
    // past the bottom of the sublist becomes -1, its deepest level.
    long long a1 = w.a > 0 ? (w.a - i < 1 ? 1 : w.a - i) : w.a;
    long long b1 = w.b > 0 ? (w.b - i >= h ? -1 : w.b - i) : w.b;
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
    if (w.spike && w.separator == -1) {
        t_llllelem* sep = llllelem_get();
        if (sep) {
            sep->value.type = H_NULL;
            llll_insert_before(sep, e, LLLL_SELF_PARENT);
        }
    }
    // Done first, because the sublist's own structure is gone by the end on every path but the one
    // that keeps an empty sublist.
    llll_release_thing_by_mode(sub, w.mode);
    if (!sub->head) {
        if (!w.spike) {
            llll_destroyelem_no_depth_check(e);
            w.separator = 0;
        } else {
            // The empty sublist stays in the list, so it must not keep a pointer to a thing that
            // has just been released.
            sub->thing = nullptr;
            w.separator = -1;
        }
        return next;
    }
    long long depth = sub->depth;
    // The test uses the level before any dissolution. Contents land at the level of their holder,
    // so with a = 1 and b = 2 everything would still seem to be at level 1, and w.level would let
    // the walk dissolve past the second level.
    if (depth > 1 && llll_depth_range_enters({w.a, w.b}, w.original, sub) &&
        llll_stack_push(w.dissolution, next) == 0) {
        // Its contents may hold more to dissolve: walk them where they land.
        w.stop = next;
        // The elements themselves move into the current list, so this pointer stays valid after
        // the splice. Only original grows; its lead over level is the number of dissolutions still
        // open.
        next = sub->head;
        w.original++;
    }
    llll_splice_in_place(l, e, sub);
    // One element leaves and sub->size elements arrive.
    l->size += sub->size - 1;
    // The sublist's elements now belong to l. The flag keeps the freeing of e from freeing them
    // along with it, and the emptied shell is then given back on its own.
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
    // A list with no sublists left, even an empty one, gets depth 1.
    l->depth = deepest + 1;
    w.list = l->owner->parent;
}

// Past the end of dissolved contents: drop the stops that end here.
void llll_flat_close_dissolutions(llll_flat_walk& w) {
    void* popped = llll_stack_pop(w.dissolution);
    w.original--;
    // A dissolved sublist that was the last of another dissolved one has the same stop, so both
    // end here. The null pushed at the start of llll_flat must stay at the bottom, hence the count
    // test.
    while (w.original > w.level && w.dissolution->count > 1 && *w.dissolution->top == popped) {
        llll_stack_pop(w.dissolution);
        w.original--;
    }
    w.separator = -1;
    w.stop = (t_llllelem*)*w.dissolution->top;
}

}  // namespace

void llll_flat(t_llll* ll, long mindepth, long maxdepth, long spike, long mode) {
    if (!ll || ll->depth <= 1) return;
    const llll_depth_range range = llll_depth_range_zero_all(mindepth, maxdepth);
    long long a = range.min;
    long long b = range.max;
    long long d = ll->depth;
    bool opposite = (a > 0) != (b > 0);
    // Goes on only if some sublist can be in the range. With d = 3, a = 1 and b = -3 it returns,
    // since a sublist of the root has depth 2 at most.
    if (!(b >= -d && a < d && (opposite || a <= b) && !(a > 0 && b < 0 && a > d + b) && !(a < 0 && b > 0 && d + a > b)))
        return;
    // The root itself cannot be dissolved, so the range is cut to levels up to d - 1 and depths up
    // to d - 1.
    if (b >= d) b = d - 1;
    if (a <= -d) a = 1 - d;
    ll->depth = (int32_t)llll_flat_expected_depth(d, a, b);

    llll_flat_walk w = {a, b, spike, mode, llll_stack_new(), llll_stack_new(), nullptr, ll, 1, 1, 0};
    if (!w.descent || !w.dissolution || llll_stack_push(w.dissolution, nullptr) != 0) {
        llll_stack_destroy(w.descent);
        llll_stack_destroy(w.dissolution);
        // The root's depth was overwritten above although nothing has been flattened, so it is
        // passed on for correction before giving up.
        llll_downgrade_depth(ll);
        return;
    }
    t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            t_llllelem* next = e->next;
            t_llll* sub = llll_sublist_of(e);
            if (!sub || !llll_flat_is_candidate(w, sub->depth)) {
                w.separator = 0;
            } else if (llll_depth_range_selects({a, b}, w.level, sub)) {
                next = llll_flat_dissolve(w, e, sub, next);
            } else {
                next = llll_flat_enter(w, sub, next);
            }
            // Checked after every kind of step, since a leaf, a kept sublist or a dissolved one
            // may each be the last of the dissolved contents.
            if (next == w.stop && w.original > w.level) llll_flat_close_dissolutions(w);
            e = next;
        }
        if (w.level == 1) break;
        // Must come before the pop: the popped element may be null, so the holding list is found
        // through the owner of the list being left.
        llll_flat_leave(w);
        e = (t_llllelem*)llll_stack_pop(w.descent);
        w.level--;
        w.original--;
    }
    llll_downgrade_depth(w.list);
    llll_stack_destroy(w.descent);
    llll_stack_destroy(w.dissolution);
}

void llll_flatten(t_llll* ll, long maxdepth, long spike) {
    llll_flat(ll, 0, maxdepth, spike, FREETHING_NONE);
}

// ---------------------------------------------------------------------------
// Depth walks

namespace {

// The running address: one 1-based index per level of the current path.
void llll_address_step(t_llll* address) {
    address->tail->value.h_w.w_long++;
}

void llll_address_enter(t_llll* address) {
    llll_appendlong(address, 1, 0, LLLL_SELF_PARENT);
}

// Drops the index of the finished list and moves its holder's index on, which was left on the
// entered element. After the contents of the second element, (2 4) becomes (3).
void llll_address_leave(t_llll* address) {
    llll_destroyelem(address->tail);
    if (address->tail) llll_address_step(address);
}

}  // namespace

void llll_funall(t_llll* ll, llll_funall_fn fn, void* data, long mindepth, long maxdepth, long mode) {
    if (!ll) return;
    // A range that starts at 0 includes the root as a value, so modes other than the two leaf
    // modes become FUNALL_ALL, which visits lists before their contents.
    if (mindepth == 0 && mode != FUNALL_LEAVES && mode != FUNALL_SUBLIST_LEAVES) mode = FUNALL_ALL;
    const llll_depth_range r = llll_depth_range_zero_max_none(mindepth, maxdepth);
    if (llll_depth_range_misses(r, ll->depth)) return;
    bool selected = llll_depth_range_selects(r, 1, ll);
    bool lists_first = mode == FUNALL_ALL || mode == FUNALL_SUBLISTS;

    t_llll* address = llll_get();
    if (!address) return;
    // The root is presented with an empty address. A nonzero answer ends the whole walk, as does a
    // maximum of 0, which asks for the root only.
    if (lists_first || r.max == 0) {
        long stop = 0;
        if (selected) {
            t_hatom root;
            hatom_setllll(&root, ll);
            stop = fn(data, &root, address);
        }
        if (r.max == 0 || stop) {
            llll_free(address);
            return;
        }
    }
    t_llll_stack* st = llll_stack_new();
    if (!st) {
        llll_free(address);
        return;
    }
    llll_address_enter(address);
    long level = 1;
    t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            t_llll* sub = llll_sublist_of(e);
            bool enters = sub && llll_depth_range_enters(r, level, sub);
            if (enters) {
                long skip = 0;
                if (lists_first && selected) {
                    // The address is the walk's own and changes at every step, so a callback that
                    // wants to keep it needs a copy. A nonzero answer skips the contents of this
                    // sublist.
                    skip = fn(data, &e->value, address);
                    sub = llll_sublist_of(e);  // the callback may have changed the value
                }
                // The successor is read after the callback, so a callback may change the value of
                // e but must not free e. The stacked successor must also outlive the visit to the
                // contents.
                if (!skip && sub && llll_stack_push(st, e->next) == 0) {
                    level++;
                    llll_address_enter(address);
                    selected = llll_depth_range_selects(r, level, sub);
                    e = sub->head;
                    continue;
                }
            } else if (selected) {
                // A sublist that is not entered counts as a leaf for every mode but FUNALL_ATOMS.
                // Other values go to FUNALL_ATOMS, FUNALL_ALL and FUNALL_LEAVES. The callback's
                // answer is ignored here, as there is nothing to skip.
                bool call =
                    sub ? mode != FUNALL_ATOMS : (mode == FUNALL_ATOMS || mode == FUNALL_ALL || mode == FUNALL_LEAVES);
                if (call) fn(data, &e->value, address);
            }
            e = e->next;
            llll_address_step(address);
        }
        if (level == 1) break;
        e = (t_llllelem*)llll_stack_pop(st);
        llll_address_leave(address);
        level--;
        selected = e && llll_depth_range_selects(r, level, e->parent);
    }
    llll_stack_destroy(st);
    llll_free(address);
}

namespace {

struct llll_funall_ext_walk {
    llll_funall_decide_fn decide;
    llll_funall_replace_fn replace;
    void* data;
    // Position in the list as it was before the walk, whereas current follows the replacements
    // made so far.
    t_llll* address;
    t_llll* current;
};

// A callback sees a deep copy of the value in a list of its own.
template <class F>
auto llll_funall_ext_call(const llll_funall_ext_walk& w, const t_hatom* value, F fn) {
    t_llll* tmp = llll_get();
    llll_appendhatom_clone(tmp, value, 0, LLLL_SELF_PARENT);
    auto result = fn(w.data, tmp, w.address, w.current);
    // The copy is freed before the result is used, so a callback must neither free it nor return
    // it as its replacement.
    llll_free(tmp);
    return result;
}

// Replaces e by the elements of the list the callback gives, if any.
void llll_funall_ext_replace(llll_funall_ext_walk& w, t_llllelem* e) {
    t_llll* g = llll_funall_ext_call(w, &e->value, w.replace);
    if (!g) return;
    t_llll* l = e->parent;
    if (!g->head) {
        llll_destroyelem(e);
        // Cancels the step the caller takes next: the following element moves into the place of
        // the removed one.
        w.current->tail->value.h_w.w_long--;
        llll_free(g);
        return;
    }
    // Both neighbours are read before e is destroyed, and either may be null at the ends of the
    // list.
    t_llllelem* prev = e->prev;
    t_llllelem* next = e->next;
    llll_destroyelem(e);
    for (t_llllelem* x = g->head; x; x = x->next) x->parent = l;
    g->head->prev = prev;
    g->tail->next = next;
    llll_link_after_or_head(l, prev, g->head);
    llll_link_before_or_tail(l, next, g->tail);
    l->size += g->size;
    // With current at 3 and four new elements, this gives 6; the caller's step then gives 7, the
    // place of the next old element.
    w.current->tail->value.h_w.w_long += (long long)g->size - 1;
    // The new elements are already linked into l, so the loop ends at next rather than at null.
    for (t_llllelem* x = g->head; x != next; x = x->next)
        if (t_llll* sub = llll_sublist_of(x)) llll_upgrade_depth(sub);
    // Emptied first, so that giving back g does not take along the elements that now belong to l.
    g->head = g->tail = nullptr;
    llll_chuck(g);
}

}  // namespace

void llll_funall_extended(t_llll* ll, llll_funall_decide_fn decide, llll_funall_replace_fn replace, void* data,
                          long mindepth, long maxdepth) {
    if (!ll) return;
    const llll_depth_range r = llll_depth_range_zero_max_none(mindepth, maxdepth);
    if (llll_depth_range_misses(r, ll->depth)) return;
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
    bool selected = llll_depth_range_selects(r, 1, ll);
    t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            // Read before any replacement can destroy e. It also means that the elements put in
            // its place are not visited themselves.
            t_llllelem* next = e->next;
            t_llll* sub = llll_sublist_of(e);
            bool enter = false;
            if (sub && !selected) {
                enter = true;
            } else if (sub && llll_depth_range_enters(r, level, sub)) {
                // Only a selected sublist is put to decide; an answer of 0, or no decide at all,
                // enters it, and any other answer leads to replace.
                enter = !decide || llll_funall_ext_call(w, &e->value, decide) == 0;
            }
            if (enter && llll_stack_push(st, next) == 0) {
                level++;
                llll_address_enter(w.address);
                llll_address_enter(w.current);
                selected = llll_depth_range_selects(r, level, sub);
                e = sub->head;
                continue;
            }
            if (!enter && replace) {
                // The parent is taken beforehand because e may be gone afterwards. The selection
                // is computed again since a replacement can change the depth of the list, on which
                // negative bounds depend.
                t_llll* l = e->parent;
                llll_funall_ext_replace(w, e);
                selected = llll_depth_range_selects(r, level, l);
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
        selected = e && llll_depth_range_selects(r, level, e->parent);
    }
    llll_stack_destroy(st);
    llll_free(w.address);
    llll_free(w.current);
}

// The list must not be null. An empty one gives null, and a single element gives a copy of its
// value without calling fn. The caller owns the result.
t_llll* llll_reduce(t_llll* ll, llll_reduce_fn fn, void* data) {
    if (!ll->head) return nullptr;
    t_llll* acc = llll_get();
    llll_appendhatom_clone(acc, &ll->head->value, 0, LLLL_SELF_PARENT);
    // Position of the element passed to fn, counted from 1; the first value is already in acc, so
    // calls begin at 2.
    long long k = 2;
    for (t_llllelem* e = ll->head->next; e; e = e->next, k++) {
        t_llll* next = fn(data, acc, &e->value, k);
        // fn has to return a list other than acc, which is freed after each call.
        llll_free(acc);
        acc = next;
    }
    return acc;
}
