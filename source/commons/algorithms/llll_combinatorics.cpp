// Permutations, combinations and Cartesian products, built from arrays of
// element pointers and index vectors; every emitted group is a new list of
// copies.
#include "algorithms/llll_combinatorics.h"

#include "algorithms/llll_algo_limits.h"

#include "foundation/llll_append.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_hatom_change.h"
#include "foundation/llll_sort.h"

long llll_cmp_elems_by_lthings(void*, t_llllelem* a, t_llllelem* b) {
    return (intptr_t)a->thing <= (intptr_t)b->thing;
}

// The top-level elements of ll in an array from the host allocator.
static t_llllelem** comb_elements(t_llll* ll) {
    t_llllelem** elems = (t_llllelem**)algo_array_new(ll->size, sizeof(t_llllelem*));
    if (!elems) return nullptr;
    long i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) elems[i++] = e;
    return elems;
}

// A new list of copies of the elements that the indices pick.
static t_llll* comb_pick(t_llllelem* const* elems, const long long* idx, long long k) {
    t_llll* out = llll_get();
    for (long long i = 0; i < k; i++) llll_appendhatom_clone(out, &elems[idx[i]]->value);
    return out;
}

static void comb_reverse(long long* a, long long from, long long to) {
    for (; from < to; from++, to--) {
        long long t = a[from];
        a[from] = a[to];
        a[to] = t;
    }
}

// The next arrangement in lexicographic order, the first after the last.
static void comb_next_permutation(long long* a, long long n) {
    long long k = n - 2;
    while (k >= 0 && !(a[k] < a[k + 1])) k--;
    if (k < 0) {
        comb_reverse(a, 0, n - 1);
        return;
    }
    long long l = n - 1;
    while (!(a[l] > a[k])) l--;
    long long t = a[k];
    a[k] = a[l];
    a[l] = t;
    comb_reverse(a, k + 1, n - 1);
}

t_llll* llll_perm(t_llll* ll, long long maxcount) {
    if (!ll) return nullptr;
    t_llll* out = llll_get();
    if (ll->size <= 1) {
        llll_appendllll(out, ll);
        return out;
    }
    long long n = ll->size;
    long long pos = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) e->thing = (void*)(intptr_t)pos++;
    t_llll* sorted = ll;
    llll_mergesort_with_lthings(ll, &sorted, llll_leq_elem_matchtype, nullptr);

    // Groups of equal values, numbered in sorted order; the arrangement of
    // the input as group numbers; the count of distinct arrangements.
    t_llllelem** reps = (t_llllelem**)algo_array_new(n, sizeof(t_llllelem*));
    long long* arrangement = (long long*)algo_array_new(n, sizeof(long long));
    if (!reps || !arrangement) {
        sysmem_freeptr(reps);
        sysmem_freeptr(arrangement);
        llll_free(sorted);
        return out;
    }
    // The count saturates at ULLONG_MAX ("more than 64 bits can hold"): past
    // 20 distinct elements it would wrap (to 0 from 66 on, emitting nothing).
    long long group = -1, in_group = 0;
    unsigned long long total = 1, i = 0;
    t_llllelem* prev = nullptr;
    for (t_llllelem* e = sorted->head; e; e = e->next) {
        i++;
        if (!prev || !llll_eq_elem_matchtype(prev, e)) {
            reps[++group] = e;
            in_group = 0;
        }
        in_group++;
        if (total != ULLONG_MAX) {
            // Each partial count is itself a multinomial, so the division is
            // exact; only the product needs more than 64 bits.
            unsigned __int128 grown = (unsigned __int128)total * i / (unsigned long long)in_group;
            total = grown > ULLONG_MAX ? ULLONG_MAX : (unsigned long long)grown;
        }
        arrangement[(intptr_t)e->thing] = group;
        prev = e;
    }
    unsigned long long count =
        maxcount < 1 || (unsigned long long)maxcount > total ? total : (unsigned long long)maxcount;
    long long values = 0;
    if (count == total && count > 0) {
        llll_appendllll(out, comb_pick(reps, arrangement, n));
        values += n;
        count--;
    }
    for (unsigned long long c = 0; c < count && llll_expansion_has_room(values); c++) {
        comb_next_permutation(arrangement, n);
        llll_appendllll(out, comb_pick(reps, arrangement, n));
        values += n;
    }
    for (t_llllelem* e = sorted->head; e; e = e->next) e->thing = nullptr;
    sysmem_freeptr(reps);
    sysmem_freeptr(arrangement);
    llll_free(sorted);
    return out;
}

t_llll* llll_oneperm(t_llll* ll, long descending, long cycle) {
    if (!ll) return nullptr;
    if (ll->size <= 1) {
        if (!cycle) llll_clear(ll);
        return ll;
    }
    // The pivot: the last element before a larger successor (descending:
    // before a smaller one).
    t_llllelem* pivot = nullptr;
    for (t_llllelem* e = ll->tail->prev; e && !pivot; e = e->prev) {
        bool below = !llll_geq_elem(nullptr, e, e->next);
        bool above = !llll_leq_elem(nullptr, e, e->next);
        if (descending ? above : below) pivot = e;
    }
    if (!pivot) {
        if (!cycle) {
            llll_clear(ll);
            return ll;
        }
        t_llll* sorted = ll;
        llll_mergesort(ll, &sorted, descending ? llll_geq_elem : llll_leq_elem, nullptr);
        return sorted;
    }
    t_llllelem* swap = ll->tail;
    while (descending ? !llll_lt_elem(nullptr, swap, pivot) : !llll_gt_elem(nullptr, swap, pivot)) swap = swap->prev;
    llll_swaphatoms(pivot, swap);
    t_llllelem* a = pivot->next;
    t_llllelem* b = ll->tail;
    while (a != b && a->prev != b) {
        llll_swaphatoms(a, b);
        a = a->next;
        if (a == b) break;
        b = b->prev;
    }
    return ll;
}

// What a combination generator may still emit: the caller's maximum number
// of combinations (left; 0 or less is no maximum) and the expansion limit on
// the values copied into the result (an empty combination counts one).
typedef struct _comb_quota {
    long long left;
    long long values;
} t_comb_quota;

// Counts one emitted combination of k values; false when nothing more may
// be emitted.
static bool comb_take(t_comb_quota* q, long long k) {
    q->values += k > 0 ? k : 1;
    if (!llll_expansion_has_room(q->values)) return false;
    if (q->left <= 0) return true;
    return --q->left > 0;
}

// Walks the sizes from kmin to kmax (downward when kmax < kmin), appending a
// group per size; each group is filled by `fill`, which stops when the quota
// runs out.
typedef bool (*comb_fill_fn)(t_llll* group, t_llllelem* const* elems, long long n, long long k, t_comb_quota* q);

static bool comb_fill_plain(t_llll* group, t_llllelem* const* elems, long long n, long long k, t_comb_quota* q) {
    long long* idx = (long long*)algo_array_new(k, sizeof(long long));
    if (!idx) return false;
    for (long long i = 0; i < k; i++) idx[i] = i;
    bool go_on = true;
    while (go_on) {
        llll_appendllll(group, comb_pick(elems, idx, k));
        go_on = comb_take(q, k);
        // The last index that can still grow, then the ones after it follow.
        long long i = k - 1;
        while (i >= 0 && idx[i] == n - k + i) i--;
        if (i < 0) break;
        idx[i]++;
        for (long long j = i + 1; j < k; j++) idx[j] = idx[j - 1] + 1;
    }
    sysmem_freeptr(idx);
    return go_on;
}

static bool comb_fill_repeating(t_llll* group, t_llllelem* const* elems, long long n, long long k, t_comb_quota* q) {
    long long* idx = (long long*)algo_array_new(k, sizeof(long long));
    if (!idx) return false;
    for (long long i = 0; i < k; i++) idx[i] = 0;
    bool go_on = true;
    while (go_on) {
        llll_appendllll(group, comb_pick(elems, idx, k));
        go_on = comb_take(q, k);
        long long i = k - 1;
        while (i >= 0 && idx[i] == n - 1) idx[i--] = 0;
        if (i < 0) break;
        idx[i]++;
    }
    sysmem_freeptr(idx);
    return go_on;
}

static t_llll* comb_groups(t_llll* ll, long long kmin, long long kmax, long long maxcount, comb_fill_fn fill) {
    t_llll* out = llll_get();
    long long n = ll->size;
    if (n == 0) return out;
    t_llllelem** elems = comb_elements(ll);
    if (!elems) return out;
    t_comb_quota quota = {maxcount > 0 ? maxcount : 0, 0};
    long long dir = kmax < kmin ? -1 : 1;
    for (long long k = kmin;; k += dir) {
        t_llll* group = llll_get();
        bool go_on;
        if (k == 0) {
            llll_appendllll(group, llll_get());
            go_on = comb_take(&quota, 0);
        } else {
            go_on = fill(group, elems, n, k, &quota);
        }
        llll_appendllll(out, group);
        if (!go_on || k == kmax) break;
    }
    sysmem_freeptr(elems);
    return out;
}

t_llll* llll_comb(t_llll* ll, long long kmin, long long kmax, long long maxcount) {
    if (!ll) return nullptr;
    long long n = ll->size;
    kmin = kmin < 1 ? 0 : kmin > n ? n : kmin;
    kmax = kmax < 0 || kmax > n ? n : kmax;
    return comb_groups(ll, kmin, kmax, maxcount, comb_fill_plain);
}

t_llll* llll_comb_with_repetitions(t_llll* ll, long long kmin, long long kmax, long long maxcount) {
    if (!ll) return nullptr;
    kmin = kmin < 1 ? 0 : kmin;
    kmax = kmax < 1 ? 0 : kmax;
    // A size above the expansion limit could not hold one combination.
    if (kmin > LLLL_EXPANSION_MAX || kmax > LLLL_EXPANSION_MAX) return nullptr;
    return comb_groups(ll, kmin, kmax, maxcount, comb_fill_repeating);
}

t_llll* llll_cartesianprod(t_llll** lists, long count) {
    t_llll* out = llll_get();
    if (count < 1) return out;
    for (long i = 0; i < count; i++)
        if (!lists[i] || lists[i]->size == 0) return out;
    t_llllelem** cursors = (t_llllelem**)algo_array_new(count, sizeof(t_llllelem*));
    t_llllelem** slots = (t_llllelem**)algo_array_new(count, sizeof(t_llllelem*));
    if (!cursors || !slots) {
        sysmem_freeptr(cursors);
        sysmem_freeptr(slots);
        return out;
    }
    t_llll* tuple = llll_get();
    for (long i = 0; i < count; i++) {
        cursors[i] = lists[i]->head;
        slots[i] = llll_appendhatom_clone(tuple, &cursors[i]->value);
    }
    // Every tuple copies count values; the product stops at the expansion limit.
    long long values = 0;
    while (true) {
        llll_appendllll(out, llll_clone(tuple));
        values += count;
        if (!llll_expansion_has_room(values)) break;
        long i = count - 1;
        while (i >= 0) {
            cursors[i] = cursors[i]->next;
            if (cursors[i]) break;
            cursors[i] = lists[i]->head;
            hatom_change_to_hatom_clone_and_free(&slots[i]->value, &cursors[i]->value);
            i--;
        }
        if (i < 0) break;
        hatom_change_to_hatom_clone_and_free(&slots[i]->value, &cursors[i]->value);
    }
    llll_free(tuple);
    sysmem_freeptr(cursors);
    sysmem_freeptr(slots);
    return out;
}
