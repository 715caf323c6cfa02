// Transposition of lists of sublists, the extremum search with addresses,
// and the sums and products of numbers within depth ranges.
#include "fixture.h"
#include "llll_check.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"

#include <climits>
#include <string>
#include <vector>

namespace {

// One example used by both transposition tests below. The new-list form and the in-place form must
// give the same text, so a row added here is checked against each.
struct trans_case {
    const char* in;
    // Decides what happens to columns of unequal length. From [[1 2] [3]], mode 0 stops at the
    // shortest column and gives [[1 3]], mode 1 goes on and leaves the gap out, [[1 3] [2]], and
    // mode 2 puts an empty sublist in the gap, [[1 3] [2 []]].
    long mode;
    const char* out;
};

// An entry that is not a sublist, like the 3 in [[1 2] 3], makes the whole result empty. An empty
// sublist is a column of length zero instead: it empties the result in mode 0 and is passed over
// in mode 1.
const trans_case trans_cases[] = {
    {"[[1 2 3] [4 5 6]]", 0, "[[1 4] [2 5] [3 6]]"},
    {"[[1 2] [3]]", 0, "[[1 3]]"},
    {"[[1 2] [3]]", 1, "[[1 3] [2]]"},
    {"[[1 2] [3]]", 2, "[[1 3] [2 []]]"},
    {"[[1] [2 3] [4 5 6]]", 2, "[[1 2 4] [[] 3 5] [[] [] 6]]"},
    {"[[[a] 1] [2 [b [c]]]]", 0, "[[[a] 2] [1 [b [c]]]]"},
    {"[[1 2] 3]", 0, "[]"},
    {"[[1 2] 3]", 1, "[]"},
    {"[[1 2] []]", 0, "[]"},
    {"[[1 2] []]", 1, "[[1] [2]]"},
    // A leading empty column is taken like any other.
    {"[[] [1 2]]", 1, "[[1] [2]]"},
    {"[[] [1 2]]", 2, "[[[] 1] [[] 2]]"},
    {"[[] []]", 1, "[]"},
};

}  // namespace

TEST(Transposition, IntoANewList) {
    for (const trans_case& c : trans_cases) {
        // No pointer to the built input is kept, so the call has to take it over; only the result
        // is freed here.
        t_llll* out = llll_trans(support_llll_build(c.in), c.mode);
        EXPECT_EQ("", support_llll_check(out)) << c.in;
        EXPECT_EQ(c.out, support_llll_text(out)) << c.in << " mode " << c.mode;
        llll_free(out);
    }
    t_llll* empty = llll_get();
    EXPECT_EQ(empty, llll_trans(empty, 0));
    llll_free(empty);
    EXPECT_EQ(nullptr, llll_trans(nullptr, 0));
}

TEST(Transposition, InPlaceKeepsTheListAndItsEntries) {
    for (const trans_case& c : trans_cases) {
        t_llll* ll = support_llll_build(c.in);
        // Collected before the call, because afterwards the old columns are gone and there would
        // be no addresses to compare with.
        std::vector<t_llllelem*> entries;
        for (t_llllelem* col = ll->head; col; col = col->next)
            if (col->value.type == H_LLLL)
                for (t_llllelem* e = col->value.h_w.w_llll->head; e; e = e->next) entries.push_back(e);
        llll_trans_inplace(ll, c.mode);
        EXPECT_EQ("", support_llll_check(ll)) << c.in;
        EXPECT_EQ(c.out, support_llll_text(ll)) << c.in << " mode " << c.mode;
        // Every entry that made it into a row is one of the original records.
        for (t_llllelem* row = ll->head; row; row = row->next)
            for (t_llllelem* e = row->value.h_w.w_llll->head; e; e = e->next) {
                bool original = false;
                for (t_llllelem* o : entries) original = original || o == e;
                // Mode 2 fills gaps with new empty sublists, which cannot be among the collected
                // addresses. The type is tested first because w_llll is meaningful only for a
                // sublist.
                bool filler = e->value.type == H_LLLL && e->value.h_w.w_llll->size == 0 && c.mode == 2;
                EXPECT_TRUE(original || filler) << c.in;
            }
        llll_free(ll);
    }
}

// A refused sublist is emptied; the lists above it must lose the depth it
// gave them.
TEST(Transposition, RefusedSublistLowersItsAncestorsDepths) {
    t_llll* root = support_llll_build("[[[[[x]] 3]] 1]");
    ASSERT_EQ(5, root->depth);
    // Picks [[[x]] 3], two levels below the root; its 3 is not a sublist, so it is refused. From
    // here up the depths are 3, 4 and 5 before the call; once this list is emptied they must be 1,
    // 2 and 3.
    t_llll* refused = root->head->value.h_w.w_llll->head->value.h_w.w_llll;
    llll_trans_inplace(refused, 0);
    EXPECT_EQ("", support_llll_check(root));
    EXPECT_EQ("[[[]] 1]", support_llll_text(root));
    EXPECT_EQ(3, root->depth);
    llll_free(root);
}

TEST(Transposition, InPlaceSublistUpdatesAncestors) {
    t_llll* root = support_llll_build("[a [[1 [2 [3]]] [4 5]]]");
    llll_trans_inplace(root->tail->value.h_w.w_llll, 0);
    EXPECT_EQ("", support_llll_check(root));
    EXPECT_EQ("[a [[1 4] [[2 [3]] 5]]]", support_llll_text(root));
    llll_free(root);
}

TEST(Transposition, ExtendedByLevels) {
    struct ext_case {
        const char* in;
        // Levels are applied in order, 1 being the outermost. An empty list acts like [1], a
        // symbol is skipped, and [2 2] transposes the inner pairs twice, which restores them: [[1
        // 2] [3 4]] becomes [[1 3] [2 4]] and then [[1 2] [3 4]] again.
        const char* levels;
        const char* out;
    };
    const ext_case cases[] = {
        {"[[[1 2] [3 4]] [[5 6] [7 8]]]", "[2]", "[[[1 3] [2 4]] [[5 7] [6 8]]]"},
        {"[[[1 2] [3 4]] [[5 6] [7 8]]]", "[1]", "[[[1 2] [5 6]] [[3 4] [7 8]]]"},
        {"[[[1 2] [3 4]] [[5 6] [7 8]]]", "[]", "[[[1 2] [5 6]] [[3 4] [7 8]]]"},
        {"[[[1 2] [3 4]] [[5 6] [7 8]]]", "[x 2]", "[[[1 3] [2 4]] [[5 7] [6 8]]]"},
        {"[[[1 2] [3 4]] [[5 6] [7 8]]]", "[2 2]", "[[[1 2] [3 4]] [[5 6] [7 8]]]"},
    };
    for (const ext_case& c : cases) {
        support_llll_ptr ll = support_build(c.in), levels = support_build(c.levels);
        llll_trans_extended(ll.get(), levels.get(), 0);
        EXPECT_EQ("", support_llll_check(ll.get()));
        EXPECT_EQ(c.out, support_llll_text(ll.get())) << c.in << " levels " << c.levels;
    }
}

TEST(Extrema, FindsFirstOccurrencesWithAddresses) {
    struct minmax_case {
        const char* in;
        // Zero sets no bound, and a positive number counts levels from the root, which is 1. A
        // negative one goes by the depth of the sublist itself: with maxdepth -2 in [5 [1 [0]]
        // [7]], the 7 sits in a list of depth 1 and is left out, while the 1 sits in one of depth
        // 2 and counts, so the maximum is 5.
        int mindepth, maxdepth;
        const char* min;
        // Positions from the root down, counted from 1. Of equal values the first in reading order
        // wins: in [3 [1 5] 1 5] the minimum is at [2 1], not [3]. Symbols are not compared but
        // still take up a position.
        const char* minaddress;
        const char* max;
        const char* maxaddress;
    };
    const minmax_case cases[] = {
        {"[3 [1 5] 1 5]", 0, 0, "1", "[2 1]", "5", "[2 2]"},
        {"[3 [2 4] 1 5]", 0, 0, "1", "[3]", "5", "[4]"},
        {"[3 [2 4] 1 5]", 2, 0, "2", "[2 1]", "4", "[2 2]"},
        {"[3 [1 5] 1 5]", 1, 1, "1", "[3]", "5", "[4]"},
        {"[9 [2 4] 0]", -1, 0, "2", "[2 1]", "4", "[2 2]"},
        {"[5 [1 [0]] [7]]", 1, -2, "1", "[2 1]", "5", "[1]"},
        {"[1/2 [0.25 [x 7]] 3]", 0, 0, "0.25", "[2 1]", "7", "[2 2 2]"},
        {"[[[]] [] 2]", 0, 0, "2", "[3]", "2", "[3]"},
    };
    for (const minmax_case& c : cases) {
        support_llll_ptr ll = support_build(c.in);
        t_hatom* min = nullptr;
        t_hatom* max = nullptr;
        support_llll_ptr minaddress(llll_get()), maxaddress(llll_get());
        llll_minmax(ll.get(), &min, &max, minaddress.get(), maxaddress.get(), c.mindepth, c.maxdepth);
        ASSERT_TRUE(min && max) << c.in;
        t_llll* shown = llll_get();
        llll_appendhatom_clone(shown, min);
        llll_appendhatom_clone(shown, max);
        std::string got = support_llll_text(shown);
        llll_free(shown);
        EXPECT_EQ(std::string("[") + c.min + " " + c.max + "]", got) << c.in;
        EXPECT_EQ(c.minaddress, support_llll_text(minaddress.get())) << c.in;
        EXPECT_EQ(c.maxaddress, support_llll_text(maxaddress.get())) << c.in;
    }
}

TEST(Extrema, NothingNumericWritesNothing) {
    support_llll_ptr ll = support_build("[a [b] []]");
    // Only its address is used. A known non-null start shows that the pointers were left alone,
    // which a null start could not tell from a null written by the call.
    t_hatom sentinel;
    t_hatom* min = &sentinel;
    t_hatom* max = &sentinel;
    support_llll_ptr minaddress(llll_get()), maxaddress(llll_get());
    llll_minmax(ll.get(), &min, &max, minaddress.get(), maxaddress.get(), 0, 0);
    EXPECT_EQ(&sentinel, min);
    EXPECT_EQ(&sentinel, max);
    EXPECT_EQ(0u, minaddress->size);
    // A minimum deeper than the list selects nothing either.
    support_llll_ptr flat = support_build("[1 2]");
    llll_minmax(flat.get(), &min, &max, nullptr, nullptr, 3, 0);
    EXPECT_EQ(&sentinel, min);
}

TEST(Extrema, AddressesOnlyWithBothListsAndEitherPointerOptional) {
    support_llll_ptr ll = support_build("[4 [2] 8]");
    t_hatom* max = nullptr;
    support_llll_ptr minaddress(llll_get());
    // One address list alone is not filled, and a null min pointer is accepted while max is still
    // found.
    llll_minmax(ll.get(), nullptr, &max, minaddress.get(), nullptr, 0, 0);
    ASSERT_NE(nullptr, max);
    EXPECT_EQ(8, max->h_w.w_long);
    EXPECT_EQ(0u, minaddress->size);
}

TEST(SumsAndProducts, WidenThroughTheTypesMet) {
    struct sum_case {
        const char* in;
        long mindepth, maxdepth;
        bool product;
        // Follows the running total, which starts as the integer 0 or 1. The product of [2 1/2]
        // goes 2, then 1, and stays an integer; that of [1/2 2] goes 1/2, then 1/1, and stays
        // rational. A double turns the total into a double: 1, 3/2, 1.75.
        uint32_t type;
        const char* value;
    };
    const sum_case cases[] = {
        {"[1 1/2 [0.25]]", 1, -1, false, H_DOUBLE, "1.75"},
        {"[1/2 1/2]", 1, -1, false, H_RAT, "1/1"},
        {"[1 2]", 1, -1, false, H_LONG, "3"},
        {"[]", 1, -1, false, H_LONG, "0"},
        {"[]", 1, -1, true, H_LONG, "1"},
        {"[1/2 1]", 1, -1, false, H_RAT, "3/2"},
        {"[1 1/2]", 1, -1, false, H_RAT, "3/2"},
        {"[2 1/2]", 1, -1, true, H_LONG, "1"},
        {"[1/2 2]", 1, -1, true, H_RAT, "1/1"},
        {"[a 3 [b 4]]", 1, -1, true, H_LONG, "12"},
        {"[1 [10 [100]]]", 1, 1, false, H_LONG, "1"},
        {"[1 [10 [100]]]", 2, -1, false, H_LONG, "110"},
        {"[9223372036854775807 1]", 1, -1, false, H_LONG, "-9223372036854775808"},
    };
    for (const sum_case& c : cases) {
        support_llll_ptr ll = support_build(c.in);
        t_hatom result;
        ASSERT_EQ(0, (c.product ? llll_prod : llll_sum)(ll.get(), &result, c.mindepth, c.maxdepth));
        EXPECT_EQ(c.type, result.type) << c.in;
        t_llll* shown = llll_get();
        llll_appendhatom(shown, &result);
        std::string text = support_llll_text(shown);
        llll_free(shown);
        EXPECT_EQ(std::string("[") + c.value + "]", text) << c.in;
    }
    t_hatom result;
    EXPECT_EQ(-1, llll_sum(nullptr, &result, 1, -1));
    support_llll_ptr ll = support_build("[1]");
    EXPECT_EQ(-1, llll_prod(ll.get(), nullptr, 1, -1));
}

TEST(SumsAndProducts, PitchesCountByTheirMidicents) {
    t_llll* ll = llll_get();
    // Octave 5 gives 5 x 1200 = 6000 midicents and the alteration of half a whole tone adds 100;
    // the integer 1 then brings the sum to 6101.
    llll_appendpitch_from_elems(ll, 0, t_rat<int>(1, 2), 5);  // 6100 midicents
    llll_appendlong(ll, 1);
    t_hatom sum;
    llll_sum(ll, &sum, 1, -1);
    EXPECT_EQ((uint32_t)H_LONG, sum.type);
    EXPECT_EQ(6101, sum.h_w.w_long);
    llll_free(ll);
}
