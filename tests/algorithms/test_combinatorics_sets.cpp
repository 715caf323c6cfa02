// Permutations, combinations, products; thinning, classes and set operations.
#include "bounded.h"
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_combinatorics.h"
#include "algorithms/llll_sets.h"
#include "foundation/llll_append.h"
#include "foundation/llll_comparisons.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds small lists from bracketed text, runs one permutation, combination, product, thinning,
// class or set operation on them and compares the text of the result. The comparison functions
// above the tests are handed to the operations as callbacks, and both set tests go through one
// shared table runner. The two tests whose results can grow to the expansion limit run inside
// support_run_bounded and return a text of faults, which is empty when every case held. Inputs
// that several calls share are held by support_llll_ptr, while the other lists are built inside
// the call that uses them.
long values_equal(void*, t_llllelem* a, t_llllelem* b) {
    return llll_eq_elem_ignoretype(a, b);
}

// The elements' thing lists are there while the function runs.
long boxed_values_equal(void*, t_llllelem* a, t_llllelem* b) {
    t_llll* x = (t_llll*)a->thing;
    t_llll* y = (t_llll*)b->thing;
    // A missing list counts as unequal, so an operation that forgot to set one up would lose its
    // matches and the expected texts would no longer come out.
    return x && y && llll_eq_ignoretype(x, y);
}

// Reads the integer field without looking at the element's type, so it suits lists of integers.
// The sign of the difference does not matter: 3 and 5 give -2, whose remainder by 2 is still 0.
long same_parity(void*, t_llllelem* a, t_llllelem* b) {
    return (a->value.h_w.w_long - b->value.h_w.w_long) % 2 == 0;
}

// The four operations share one signature, so a single table can mix them. The result is read from
// the first operand, which makes the order of a and b matter for a difference.
struct set_case {
    void (*op)(t_llll*, t_llll*, llll_set_eq_fn, void*);
    const char* a;
    const char* b;
    const char* out;
};

// Runs each case's operation, the first list taking the result; with a
// function, no element may keep its thing list afterwards.
void run_set_cases(const set_case* cases, size_t count, llll_set_eq_fn fn) {
    for (size_t i = 0; i < count; i++) {
        const set_case& c = cases[i];
        t_llll* a = support_llll_build(c.a);
        // The result comes back through a. No pointer to the second list is kept, so nothing here
        // can read or free it after the call.
        c.op(a, support_llll_build(c.b), fn, nullptr);
        // This also holds when fn is null. A result without elements has a null head, so the loop
        // then checks nothing and the text alone decides.
        for (t_llllelem* e = a->head; e; e = e->next) EXPECT_EQ(nullptr, e->thing);
        EXPECT_EQ(c.out, text_of(a)) << c.a << " " << c.b;
    }
}

// Appends in vector order, so that the list can be compared element by element with a permutation
// stepped in the same vector.
t_llll* long_list(const std::vector<long long>& values) {
    t_llll* ll = llll_get();
    for (long long v : values) llll_appendlong(ll, v);
    return ll;
}

// Reads head to tail and leaves the list as it is, so the caller still has to free it. It undoes
// long_list for a list of integers.
std::vector<long long> longs_of(t_llll* ll) {
    std::vector<long long> values;
    for (t_llllelem* e = ll->head; e; e = e->next) values.push_back(hatom_getlong(&e->value));
    return values;
}

// The values held by the root's sublists.
long long values_in_groups(t_llll* ll) {
    long long values = 0;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        // An element that holds no list adds 0 instead of being followed through a null pointer.
        // Sizes are taken one level down, so [[1 2] [3 [4 5]]] counts 2 + 2 = 4.
        t_llll* sub = hatom_getllll(&e->value);
        values += sub ? (long long)sub->size : 0;
    }
    return values;
}

}  // namespace

TEST(Permutations, AllDistinctFromTheInputOn) {
    // The two equal 1s leave 3!/2! = 3 arrangements. They start with the input, go on to [2 1 1],
    // which is the last in order, and wrap round to the first, [1 1 2].
    EXPECT_EQ("[[1 2 1] [2 1 1] [1 1 2]]", text_of(llll_perm(support_llll_build("[1 2 1]"), 0)));
    // A maximum below the 6 arrangements that exist leaves the input itself out: the two that
    // follow it come instead.
    EXPECT_EQ("[[a c b] [b a c]]", text_of(llll_perm(support_llll_build("[a b c]"), 2)));
    // With only 2 arrangements to give, a maximum of 9 changes nothing and the input comes first
    // again.
    EXPECT_EQ("[[a b] [b a]]", text_of(llll_perm(support_llll_build("[a b]"), 9)));
    EXPECT_EQ("[[[x] 1] [1 [x]]]", text_of(llll_perm(support_llll_build("[[x] 1]"), 0)));
    EXPECT_EQ("[[7]]", text_of(llll_perm(support_llll_build("[7]"), 0)));
    // An empty list has exactly one arrangement, the empty one, so the result holds one empty
    // sublist. A null list, checked last, gives null instead.
    EXPECT_EQ("[[]]", text_of(llll_perm(llll_get(), 0)));
    // Only the number of arrangements is checked here, 4! = 24, so the result is freed by hand.
    t_llll* all = llll_perm(support_llll_build("[1 2 3 4]"), 0);
    EXPECT_EQ(24u, all->size);
    llll_free(all);
    EXPECT_EQ(nullptr, llll_perm(nullptr, 0));
}

// The count of distinct arrangements passes 64 bits from 21 distinct elements
// on (and wrapped to 0 from 66 on, 66! being a multiple of 2^64): with a
// maximum, the permutations that follow the input still come, in
// lexicographic order, as std::next_permutation steps them.
TEST(Permutations, CountPastSixtyFourBitsStillGivesTheMaximum) {
    // The fixed seed gives the same lists on every run, so a failing case can be repeated.
    std::mt19937_64 rng(16);
    struct perm_case {
        long n;
        long distinct;  // values drawn from 0..distinct-1
        long long maxcount;
    };
    // Both kinds of input are covered: lists where each value occurs once, and lists such as 200
    // elements drawn from 20 values, where equal elements must not yield the same arrangement
    // twice.
    const perm_case cases[] = {{66, 66, 3}, {100, 100, 3}, {100, 100, 1}, {70, 5, 4}, {200, 20, 7}, {21, 21, 5}};
    for (const perm_case& c : cases) {
        std::vector<long long> values((size_t)c.n);
        // When distinct equals n each value is placed once, in order, and the shuffle below mixes
        // them. Otherwise values are drawn at random and may repeat.
        for (long i = 0; i < c.n; i++) values[(size_t)i] = c.distinct == c.n ? i : (long long)(rng() % c.distinct);
        std::shuffle(values.begin(), values.end(), rng);
        t_llll* out = llll_perm(long_list(values), c.maxcount);
        // The structure is checked before the loop below follows the links and reads the sublists.
        ASSERT_EQ(support_llll_check(out), "");
        ASSERT_EQ((uint32_t)c.maxcount, out->size) << c.n << " elements, " << c.distinct << " values";
        std::vector<long long> expected = values;
        for (t_llllelem* e = out->head; e; e = e->next) {
            // The step comes before the comparison because the first permutation returned is the
            // one after the input. With a maximum of 1 that successor is the whole result.
            std::next_permutation(expected.begin(), expected.end());
            EXPECT_EQ(expected, longs_of(hatom_getllll(&e->value))) << c.n << " elements";
        }
        llll_free(out);
    }
}

// With no maximum, the permutations, combinations and products of lists whose
// counts no memory holds stop once the result holds the expansion limit's
// worth of values (one group more at most).
TEST(Combinatorics, GeneratorsStopAtTheExpansionLimit) {
    std::string verdict = support_run_bounded(
        [] {
            std::vector<long long> values(66);
            for (long i = 0; i < 66; i++) values[(size_t)i] = i;
            // Combinations and products borrow these lists, so the pointers go on owning them
            // through all the runs. The permutation gets a new list each time its function is
            // called.
            support_llll_ptr sixty = support_build(
                "[0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 "
                "25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 "
                "46 47 48 49 50 51 52 53 54 55 56 57 58 59]");
            support_llll_ptr ab = support_build("[a b]"), digits = support_build("[0 1 2 3 4 5 6 7 8 9]");
            t_llll* lists[8];
            // The loop variable is a reference, so the assignment fills the array. All eight
            // entries point to the same ten digits, which makes 10^8 groups of 8 values.
            for (t_llll*& l : lists) l = digits.get();
            // One at a time, so that only one result fills the pools at once.
            struct generator {
                const char* what;
                std::function<t_llll*()> make;
                bool by_size;     // combinations come in one group per size
                long long group;  // the most values one emitted group holds
            };
            // Each request is far larger than its result may become: two letters at sizes 1 to 40
            // alone make 2 + 4 + ... + 2^40 = 2^41 - 2 combinations.
            const generator generators[] = {
                {"perm of 66", [&] { return llll_perm(long_list(values), 0); }, false, 66},
                {"comb of 60 by 30", [&] { return llll_comb(sixty.get(), 30, 30, 0); }, true, 30},
                {"comb with repetitions by 1..40", [&] { return llll_comb_with_repetitions(ab.get(), 1, 40, 0); }, true,
                 40},
                {"product of 8 lists of 10", [&] { return llll_cartesianprod(lists, 8); }, false, 8},
            };
            std::string fault;
            for (const generator& g : generators) {
                t_llll* out = g.make();
                long long held = 0;
                // Combinations lie one level deeper, as root, size group, combination, value, so
                // each size group is counted separately. Permutations and products have their
                // groups directly under the root.
                if (g.by_size)
                    for (t_llllelem* e = out->head; e; e = e->next) held += values_in_groups(hatom_getllll(&e->value));
                else
                    held = values_in_groups(out);
                // The lower bound shows that the generator did not give up early, the upper one
                // that it stopped with the group that reached the limit. For products, with groups
                // of 8, at most 7 values may go past it.
                if (held < LLLL_EXPANSION_MAX || held >= LLLL_EXPANSION_MAX + g.group)
                    fault += std::string(g.what) + ": " + std::to_string(held) + " values; ";
                std::string check = support_llll_check(out);
                if (!check.empty()) fault += std::string(g.what) + ": " + check + "; ";
                llll_free(out);
            }
            return fault;
        },
        120, 1000L << 20);
    EXPECT_EQ("", verdict);
}

TEST(Permutations, OneStep) {
    struct step_case {
        const char* in;
        // A nonzero descending steps to the previous arrangement instead of the next. A nonzero
        // cycle wraps round at the end of the order, where otherwise an empty list comes back.
        long descending, cycle;
        const char* out;
    };
    // [3 2 1] is the last arrangement, so it gives [] or, with cycle, [1 2 3]. [5] has a single
    // arrangement and is at its end at once. Equal elements are not told apart: [1 1 2] steps
    // straight to [1 2 1].
    const step_case cases[] = {
        {"[1 3 2]", 0, 0, "[2 1 3]"},     {"[3 2 1]", 0, 0, "[]"},      {"[3 2 1]", 0, 1, "[1 2 3]"},
        {"[1 2 3 4]", 0, 0, "[1 2 4 3]"}, {"[2 1 3]", 1, 0, "[1 3 2]"}, {"[1 2 3]", 1, 1, "[3 2 1]"},
        {"[1 1 2]", 0, 0, "[1 2 1]"},     {"[5]", 0, 0, "[]"},          {"[5]", 0, 1, "[5]"},
    };
    for (const step_case& c : cases)
        EXPECT_EQ(c.out, text_of(llll_oneperm(support_llll_build(c.in), c.descending, c.cycle))) << c.in;
}

TEST(Combinations, BySizeWithAndWithoutRepetition) {
    support_llll_ptr abc = support_build("[a b c]");
    EXPECT_EQ("[[[a b] [a c] [b c]]]", text_of(llll_comb(abc.get(), 2, 2, 0)));
    // A largest size of -1 stands for the length of the list, so sizes 0 to 3 appear. Size 0
    // contributes one group holding one empty combination.
    EXPECT_EQ("[[[]] [[a] [b] [c]] [[a b] [a c] [b c]] [[a b c]]]", text_of(llll_comb(abc.get(), 0, -1, 0)));
    // A first size above the second walks the sizes downwards, and the groups come out in that
    // order.
    EXPECT_EQ("[[[a b c]] [[a b] [a c] [b c]] [[a] [b] [c]]]", text_of(llll_comb(abc.get(), 3, 1, 0)));
    // The maximum counts combinations over all sizes together: three of size 1 use up 3 of the 4,
    // which leaves one of size 2.
    EXPECT_EQ("[[[a] [b] [c]] [[a b]]]", text_of(llll_comb(abc.get(), 1, 2, 4)));
    // An empty list gives an empty result even though size 0 is in the range, unlike the empty
    // permutation above.
    EXPECT_EQ("[]", text_of(llll_comb(support_build("[]").get(), 0, 2, 0)));
    support_llll_ptr ab = support_build("[a b]");
    // With repetition the order of the elements counts as well: [a b] and [b a] are both listed,
    // which makes 2^2 = 4 results of size 2.
    EXPECT_EQ("[[[a a] [a b] [b a] [b b]]]", text_of(llll_comb_with_repetitions(ab.get(), 2, 2, 0)));
    EXPECT_EQ("[[[a] [b]] [[a a] [a b] [b a]]]", text_of(llll_comb_with_repetitions(ab.get(), 1, 2, 5)));
    EXPECT_EQ(nullptr, llll_comb(nullptr, 1, 2, 0));
}

// A size of 2^61 used to wrap the byte count of the index vector and write
// 2^61 indices into a small block; a size that no result could hold is now
// refused, and the sizes around it behave as before.
TEST(Combinations, SizesBeyondTheExpansionLimitAreRefused) {
    std::string verdict = support_run_bounded(
        [] {
            support_llll_ptr ab = support_build("[a b]");
            struct size_case {
                long long kmin, kmax, maxcount;
                const char* out;  // null: refused
            };
            // Either end of the range can cause a refusal, and a small maximum does not prevent
            // it: 0 to 2^61 with a maximum of 2 is refused although the first sizes would have
            // supplied both. The limit itself is still accepted, and one above it is not. A range
            // of 0 to -5 gives just the empty combination.
            const size_case cases[] = {
                {1LL << 61, 1LL << 61, 0, nullptr},
                {1LL << 61, 1LL << 61, 3, nullptr},
                {0, 1LL << 61, 2, nullptr},
                {1LL << 61, 1, 0, nullptr},
                {LLONG_MAX, LLONG_MAX, 1, nullptr},
                {LLLL_EXPANSION_MAX + 1, 1, 1, nullptr},
                {LLLL_EXPANSION_MAX, LLLL_EXPANSION_MAX, 1, "one group of one combination"},
                {2, 2, 0, "[[[a a] [a b] [b a] [b b]]]"},
                {0, -5, 0, "[[[]]]"},
            };
            std::string fault;
            for (const size_case& c : cases) {
                t_llll* out = llll_comb_with_repetitions(ab.get(), c.kmin, c.kmax, c.maxcount);
                std::string got;
                // Null has to be tested first, since the next branch follows out->head. That
                // branch recognises the huge result by its sizes alone, so that it need not be
                // written out as text with LLLL_EXPANSION_MAX values.
                if (!out)
                    got = "refused";
                else if (out->size == 1 && hatom_getllll(&out->head->value)->size == 1 &&
                         hatom_getllll(&hatom_getllll(&out->head->value)->head->value)->size ==
                             (uint32_t)LLLL_EXPANSION_MAX)
                    got = "one group of one combination";
                else
                    got = support_llll_text(out);
                llll_free(out);
                std::string want = c.out ? c.out : "refused";
                // The case is named by its sizes and what came back, because this text is all that
                // is returned to the test.
                if (got != want) fault += std::to_string(c.kmin) + ".." + std::to_string(c.kmax) + ": " + got + "; ";
            }
            return fault;
        },
        60, 1000L << 20);
    EXPECT_EQ("", verdict);
}

TEST(Combinations, CartesianProduct) {
    support_llll_ptr a = support_build("[1 2]"), b = support_build("[a [b]]"), empty = support_build("[]");
    t_llll* two[] = {a.get(), b.get()};
    // The last list varies fastest, and the sublist [b] goes into a group as one element.
    EXPECT_EQ("[[1 a] [1 [b]] [2 a] [2 [b]]]", text_of(llll_cartesianprod(two, 2)));
    // One empty factor leaves no group at all, wherever it stands: 2 * 0 * 2 = 0.
    t_llll* with_empty[] = {a.get(), empty.get(), b.get()};
    EXPECT_EQ("[]", text_of(llll_cartesianprod(with_empty, 3)));
    t_llll* one[] = {a.get()};
    EXPECT_EQ("[[1] [2]]", text_of(llll_cartesianprod(one, 1)));
}

TEST(Thinning, SimpleAndWithAFunction) {
    // The first of several equal elements stays: 3 and 1 keep their places and the later 3 and 1
    // go.
    EXPECT_EQ("[3 1 2]", text_of(llll_thin_simple(support_llll_build("[3 1 3 2 1]"), 0)));
    // A nonzero last argument also compares types, so the integer 1 and the float 1. both stay.
    // With 0 they are equal and the first form remains.
    EXPECT_EQ("[1 1.]", text_of(llll_thin_simple(support_llll_build("[1 1.]"), 1)));
    EXPECT_EQ("[1]", text_of(llll_thin_simple(support_llll_build("[1 1.]"), 0)));
    // Sublists are compared by content, and 1/2 equals 0.5 by value, so both second occurrences
    // go.
    EXPECT_EQ("[[a] 1/2 x]", text_of(llll_thin_simple(support_llll_build("[[a] 1/2 [a] 0.5 x]"), 0)));
    // The function alone decides what is equal: 3 stands for every odd number and 2 for every even
    // one.
    EXPECT_EQ("[3 2]", text_of(llll_thin(support_llll_build("[3 1 2 5 4]"), same_parity, nullptr)));
    EXPECT_EQ("[1 [[x]] 2]", text_of(llll_thin(support_llll_build("[1 [[x]] 2 [[x]]]"), values_equal, nullptr)));
}

TEST(Classes, SimpleAndWithAFunction) {
    // Classes come in the order in which their first member appears, and members keep their order
    // within a class.
    EXPECT_EQ("[[b b] [a a] [c]]", text_of(llll_classify_simple(support_llll_build("[b a b c a]"), 0)));
    EXPECT_EQ("[[1 1.] [2]]", text_of(llll_classify_simple(support_llll_build("[1 2 1.]"), 0)));
    EXPECT_EQ("[[1] [2] [1.]]", text_of(llll_classify_simple(support_llll_build("[1 2 1.]"), 1)));
    // 3 opens the odd class and 2 the even one. The later elements join the class that fits, so 1
    // and 5 follow 3 while 4 follows 2.
    EXPECT_EQ("[[3 1 5] [2 4]]", text_of(llll_classify(support_llll_build("[3 2 1 4 5]"), same_parity, nullptr)));
    EXPECT_EQ("[]", text_of(llll_classify(support_llll_build("[]"), same_parity, nullptr)));
}

TEST(Classes, WrapElementRange) {
    t_llll* ll = support_llll_build("[a b [c] d]");
    // Both ends belong to the range, here b and [c]. The returned sublist now sits inside ll, so
    // it is not freed separately.
    t_llll* sub = llll_wrap_element_range(ll->head->next, ll->head->next->next);
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ("[a [b [c]] d]", text_of(ll));
    support_llll_ptr x = support_build("[x]"), y = support_build("[y]");
    // The two ends come from different lists, so they mark no range and the answer is null.
    EXPECT_EQ(nullptr, llll_wrap_element_range(x->head, y->head));
}

// A range given back to front is refused and the list stays as it was (it
// used to come back wrapped with the list's tail lost).
TEST(Classes, WrapElementRangeRefusesAReversedRange) {
    struct range_case {
        int first, last;  // 0-based positions in [a b [c] d]
        const char* out;  // the list afterwards
        bool wrapped;
    };
    // Equal positions form a valid range of one element, so 3..3 wraps d alone. The range 0..3
    // leaves the list with a single element that holds everything.
    const range_case cases[] = {
        {2, 1, "[a b [c] d]", false},  {3, 0, "[a b [c] d]", false},  {3, 2, "[a b [c] d]", false},
        {1, 0, "[a b [c] d]", false},  {0, 3, "[[a b [c] d]]", true}, {2, 3, "[a b [[c] d]]", true},
        {3, 3, "[a b [c] [d]]", true},
    };
    for (const range_case& c : cases) {
        t_llll* ll = support_llll_build("[a b [c] d]");
        t_llllelem* at[4];
        int i = 0;
        // The elements are collected before the wrap so that a case can name its ends by position.
        // The text has exactly four elements, which fills the array.
        for (t_llllelem* e = ll->head; e; e = e->next) at[i++] = e;
        t_llll* sub = llll_wrap_element_range(at[c.first], at[c.last]);
        EXPECT_EQ(c.wrapped, sub != nullptr) << c.first << ".." << c.last;
        EXPECT_EQ(c.out, text_of(ll)) << c.first << ".." << c.last;
    }
}

TEST(SetOperations, Simple) {
    // Without a function the operands may be sorted: [3 1] and [1 2 2] unite to [1 3 2 2], and [3
    // 1 2] minus nothing gives [1 2 3]. With an empty first list the second comes back in its own
    // order. A difference removes every equal element, so [1 1 2] minus [1] is [2].
    const set_case cases[] = {
        {llll_union, "[3 1]", "[1 2 2]", "[1 3 2 2]"},
        {llll_union, "[]", "[2 1]", "[2 1]"},
        {llll_intersection, "[1 1 2]", "[1 3]", "[1 1]"},
        {llll_intersection, "[1 2]", "[]", "[]"},
        {llll_intersection, "[4 [x] 1]", "[[x] 4]", "[4 [x]]"},
        {llll_diff, "[1 1 2]", "[1]", "[2]"},
        {llll_diff, "[3 1 2]", "[]", "[1 2 3]"},
        {llll_symdiff, "[1 2]", "[2 3]", "[1 3]"},
        {llll_symdiff, "[]", "[2 3]", "[2 3]"},
    };
    run_set_cases(cases, sizeof(cases) / sizeof(cases[0]), nullptr);
}

TEST(SetOperations, WithAFunction) {
    // With a function the first list keeps its order, so the union starts with 3 1. In a
    // difference one element of the second list takes away one match: [1 1 2] minus [1] leaves [1
    // 2], where the version without a function leaves [2]. An intersection still keeps both 1s.
    const set_case cases[] = {
        {llll_union, "[3 1]", "[1 2 2]", "[3 1 2 2]"},
        {llll_intersection, "[1 1 2]", "[1 3]", "[1 1]"},
        {llll_intersection, "[1 2]", "[]", "[]"},
        {llll_diff, "[1 1 2]", "[1]", "[1 2]"},
        {llll_diff, "[]", "[1]", "[]"},
        {llll_symdiff, "[1 2 [a]]", "[[a] 3 2]", "[1 3]"},
    };
    run_set_cases(cases, sizeof(cases) / sizeof(cases[0]), boxed_values_equal);
    // A null list on either side leaves both alone.
    t_llll* b = support_llll_build("[1]");
    llll_union(nullptr, b, nullptr, nullptr);
    EXPECT_EQ("[1]", text_of(b));
}
