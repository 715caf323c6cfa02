// The merge sorts: order, stability, what they keep of the elements.
#include "fixture.h"
#include "llll_check.h"

#include "foundation/llll_append.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_commons_ext.h"
#include "foundation/llll_sort.h"
#include "platform/function.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The sort takes over the input list, so only the result is freed. A structural fault is returned
// in place of the text, so the comparison fails and shows the reason.
std::string sorted_copying(const char* text, sort_fn cmp) {
    t_llll* in = support_llll_build(text);
    t_llll* out = nullptr;
    llll_mergesort(in, &out, cmp, nullptr);
    std::string fault = support_llll_check(out);
    std::string result = fault.empty() ? support_llll_text(out) : "fault: " + fault;
    llll_free(out);
    return result;
}

// Same check for the in-place sort, where the one list is input and result at once.
std::string sorted_in_place(const char* text, sort_fn cmp) {
    t_llll* ll = support_llll_build(text);
    llll_inplacesort(ll, cmp, nullptr);
    std::string fault = support_llll_check(ll);
    std::string result = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return result;
}

// Both sorts, copying and in place, must turn in into out under cmp.
struct sort_case {
    const char* in;
    sort_fn cmp;
    const char* out;
};

// With llll_leq_elem, numbers compare by value whatever their type, so 1/2 comes before 2.5 and 3.
// With llll_leq_elem_matchtype the type decides first, so 1 comes before 1/2. Stability shows
// where values tie: 1. and 1 stay in the order they came in, also when llll_geq_elem sorts
// downwards.
const sort_case sort_cases[] = {
    {"[b 3 [1 2] 1/2 a 2.5]", llll_leq_elem, "[1/2 2.5 3 a b [1 2]]"},
    {"[2.5 1 a 1/2 [1]]", llll_leq_elem_matchtype, "[1 1/2 2.5 a [1]]"},
    // Equal keys keep their input order.
    {"[2 1. 1 1/2]", llll_leq_elem, "[1/2 1. 1 2]"},
    {"[2 1 1. 1/2]", llll_leq_elem, "[1/2 1 1. 2]"},
    {"[1 2 1. 3 2.]", llll_geq_elem, "[3 2 2. 1 1.]"},
    {"[[b 1] [a 2] [b 3] [a 4]]", llll_sort_by_first, "[[a 2] [a 4] [b 1] [b 3]]"},
    {"[[3 [x]] [1 [y [z]]] [2]]", llll_leq_elem, "[[1 [y [z]]] [2] [3 [x]]]"},
    {"[]", llll_leq_elem, "[]"},
    {"[5]", llll_leq_elem, "[5]"},
};

}  // namespace

TEST(MergeSort, SortsAndKeepsEqualElementsInOrder) {
    for (const sort_case& c : sort_cases) {
        EXPECT_EQ(c.out, sorted_copying(c.in, c.cmp)) << c.in;
        EXPECT_EQ(c.out, sorted_in_place(c.in, c.cmp)) << c.in;
    }
}

// Random keys with many ties, checked against the standard stable sort;
// the long lists are sorted block by block before the passes over the whole.
TEST(MergeSort, StableOnRandomKeysOfEveryLength) {
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    srand(7);
    std::vector<int> lengths;
    // The step is 1 + n / 8, so lengths 0 to 8 are all covered and the gaps widen after that: 10,
    // 12, 14, 16, 19.
    for (int n = 0; n < 140; n += 1 + n / 8) lengths.push_back(n);
    // These lie just around 4096, and 8192 * 3 + 5 = 24581 leaves a remainder of 5 after the full
    // blocks of 8192 or 4096.
    for (int n : {4095, 4096, 4097, 8192 * 3 + 5}) lengths.push_back(n);
    for (int n : lengths) {
        std::vector<std::pair<long long, long long>> expected;
        t_llll* a = llll_get();
        for (int i = 0; i < n; i++) {
            // Five possible keys guarantee ties in any list longer than five. The index i goes in
            // as the second item, which the comparison ignores, so it reveals whether equal keys
            // kept their order.
            long long key = rand() % 5;
            expected.push_back({key, i});
            t_llll* pair = llll_get();
            llll_appendlong(pair, key);
            llll_appendlong(pair, i);
            llll_appendllll(a, pair);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const std::pair<long long, long long>& x, const std::pair<long long, long long>& y) {
                             return x.first < y.first;
                         });
        // The clone has to be made before the merge sort, which takes over a. That is also why a
        // is not freed below, only sorted and b.
        t_llll* b = llll_clone(a);
        t_llll* sorted = nullptr;
        llll_mergesort(a, &sorted, llll_sort_by_first, nullptr);
        llll_inplacesort(b, llll_sort_by_first, nullptr);
        for (t_llll* ll : {sorted, b}) {
            ASSERT_EQ("", support_llll_check(ll));
            ASSERT_EQ((uint32_t)n, ll->size);
            size_t i = 0;
            for (t_llllelem* e = ll->head; e; e = e->next, i++) {
                t_llll* pair = e->value.h_w.w_llll;
                EXPECT_EQ(expected[i].first, pair->head->value.h_w.w_long) << "n " << n << " at " << i;
                EXPECT_EQ(expected[i].second, pair->tail->value.h_w.w_long) << "n " << n << " at " << i;
            }
        }
        llll_free(sorted);
        llll_free(b);
    }
}

TEST(MergeSort, ResultOwnsItsSublistsAndClearsFlags) {
    t_llll* in = support_llll_build("[[3] 2 [1 [0]]]");
    // An arbitrary non-null mark, so that the null checks below prove the sort cleared it.
    for (t_llllelem* e = in->head; e; e = e->next) e->thing = (void*)7;
    t_llll* out = nullptr;
    llll_mergesort(in, &out, llll_leq_elem, nullptr);
    ASSERT_EQ("", support_llll_check(out));
    EXPECT_EQ("[2 [1 [0]] [3]]", support_llll_text(out));
    // The deepest branch is [1 [0]]: the outer list, the sublist and the one inside it make 3.
    EXPECT_EQ(3, out->depth);
    for (t_llllelem* e = out->head; e; e = e->next) {
        EXPECT_EQ(0u, e->flags);
        EXPECT_EQ(nullptr, e->thing);
        EXPECT_EQ(out, e->parent);
        if (e->value.type == H_LLLL) {
            // A sublist points back at the element that holds it, so this link has to follow the
            // sublist to its place in the result.
            EXPECT_EQ(e, e->value.h_w.w_llll->owner);
        }
    }
    llll_free(out);  // the pools' balance shows that the sublists went too
}

TEST(MergeSort, WithThingsKeepsEachElementsThing) {
    t_llll* in = support_llll_build("[c a b]");
    // Each thing is the name pointer of its own symbol, so after sorting every element can be
    // checked without knowing where it came from.
    for (t_llllelem* e = in->head; e; e = e->next) e->thing = (void*)e->value.h_w.w_sym->s_name;
    t_llll* out = nullptr;
    llll_mergesort_with_lthings(in, &out, llll_leq_elem, nullptr);
    EXPECT_EQ("[a b c]", support_llll_text(out));
    for (t_llllelem* e = out->head; e; e = e->next) EXPECT_EQ((void*)e->value.h_w.w_sym->s_name, e->thing);
    llll_free(out);
}

// Function values change lists in every pass; each must end with the
// references it started with.
TEST(MergeSort, FunctionValuesKeepTheirReferences) {
    t_counted_function* f = new t_counted_function();
    t_llll* in = llll_get();
    // Every third item is a function, 100 of the 300. The others get (i * 7919) % 101, a
    // repeatable scramble of numbers from 0 to 100.
    for (long i = 0; i < 300; i++) {
        if (i % 3 == 0)
            llll_appendfunc(in, f);
        else
            llll_appendlong(in, (i * 7919) % 101);
    }
    // Read after the appends, so it covers the test's own reference as well as those held by the
    // list.
    long refs = f->refcount();
    t_llll* out = nullptr;
    llll_mergesort(in, &out, llll_leq_elem, nullptr);
    ASSERT_EQ("", support_llll_check(out));
    EXPECT_EQ(refs, f->refcount());
    long funcs = 0;
    for (t_llllelem* e = out->head; e; e = e->next) funcs += e->value.type == H_FUNC;
    EXPECT_EQ(100, funcs);
    EXPECT_EQ(H_FUNC, out->tail->value.type);  // functions sort after numbers
    llll_free(out);
    // Freeing the result drops the list's references and leaves the one from creation, which the
    // test then releases.
    EXPECT_EQ(1, f->refcount());
    f->release();
}

// A list of one element comes back as the same list with its flags untouched, whereas longer
// results have theirs cleared. Since one and out are then the same list, it is freed just once.
TEST(MergeSort, ShortAndNullInputs) {
    t_llll* one = support_llll_build("[5]");
    one->head->flags = FLAG_NOT_OWNER;
    t_llll* out = nullptr;
    llll_mergesort(one, &out, llll_leq_elem, nullptr);
    EXPECT_EQ(one, out);
    EXPECT_EQ((uint32_t)FLAG_NOT_OWNER, one->head->flags);
    llll_free(one);

    // Any non-null address will do as a marker; it is compared but never followed. A null input
    // must leave the output pointer as it was.
    t_llll* untouched = (t_llll*)&out;
    t_llll* keep = untouched;
    llll_mergesort(nullptr, &keep, llll_leq_elem, nullptr);
    EXPECT_EQ(untouched, keep);
    llll_inplacesort(nullptr, llll_leq_elem, nullptr);
}

TEST(InPlaceSort, KeepsEveryRecordOnlyRelinks) {
    t_llll* ll = support_llll_build("[4 [x] 2 9 1 1. 7]");
    // Remembers each record with its phone number, to show afterwards that the same records were
    // relinked and none was replaced.
    std::vector<std::pair<t_llllelem*, uint32_t>> before;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        e->thing = e;
        e->flags = 8;  // a user bit, not the owner mask
        before.push_back({e, ((t_llllelem_numbered*)e)->phonenumber});
    }
    // The sublist [x] is second in the input and must end up at the tail, as lists sort after
    // numbers, with its owner link still correct.
    t_llll* sublist = ll->head->next->value.h_w.w_llll;
    llll_inplacesort(ll, llll_leq_elem, nullptr);
    EXPECT_EQ("", support_llll_check(ll));
    EXPECT_EQ("[1 1. 2 4 7 9 [x]]", support_llll_text(ll));
    std::set<t_llllelem*> after;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        after.insert(e);
        // The thing was set to the record's own address, so a mismatch would mean that contents
        // had moved between records.
        EXPECT_EQ(e, e->thing);
        EXPECT_EQ(8u, e->flags);
    }
    for (auto& p : before) {
        EXPECT_TRUE(after.count(p.first));
        EXPECT_EQ(p.second, ((t_llllelem_numbered*)p.first)->phonenumber);
    }
    EXPECT_EQ(sublist, ll->tail->value.h_w.w_llll);
    EXPECT_EQ(ll->tail, sublist->owner);
    llll_free(ll);
}

TEST(InPlaceSort, MoveElemRelinksInFrontOfTarget) {
    struct move_case {
        // Positions in [a b c d]. In every case moved lies behind target and ends up directly in
        // front of it, while the others keep their order.
        int target, moved;
        const char* out;
    };
    const move_case cases[] = {
        {0, 1, "[b a c d]"},  // neighbours: a plain exchange
        {0, 3, "[d a b c]"},  // to the head, from the tail
        {1, 3, "[a d b c]"},
        {2, 3, "[a b d c]"},
    };
    for (const move_case& c : cases) {
        t_llll* ll = support_llll_build("[a b c d]");
        t_llllelem* elems[4];
        int i = 0;
        // The pointers are gathered before the move, since relinking changes what the next links
        // lead to.
        for (t_llllelem* e = ll->head; e; e = e->next) elems[i++] = e;
        llll_inplacesort_move_elem(ll, elems[c.target], elems[c.moved]);
        // Checks the list's structure as well as its text, because a move to the head or away from
        // the tail also has to update the list's own end pointers.
        EXPECT_EQ("", support_llll_check(ll));
        EXPECT_EQ(c.out, support_llll_text(ll));
        llll_free(ll);
    }
}
