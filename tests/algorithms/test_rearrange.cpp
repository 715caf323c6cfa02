// Scrambling, dealing, lacing, plateaus, reshaping, grouping and scanning.
#include "bounded.h"
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_rearrange.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_sort.h"

#include <climits>
#include <cstdlib>
#include <string>

// No particular order is expected. The scrambled tree is copied, flattened and sorted, so a lost,
// doubled or invented value shows against 1 to 9 whatever the draws were; the fixed seed only
// makes a failure repeatable.
TEST(Scramble, KeepsTheValuesAndTheirOwners) {
    srand(3);
    t_llll* ll = support_llll_build("[1 [2 3 [4 5]] 6 7 [8] 9]");
    llll_scramble(ll, 0, 0);
    // An empty string means no complaint. The check runs on ll before it is cloned, so it sees the
    // links the scramble rewired and not those of a fresh copy.
    EXPECT_EQ("", support_llll_check(ll));
    t_llll* flat = llll_clone(ll);
    llll_flatten(flat, 0, 0);
    t_llll* sorted = nullptr;
    llll_mergesort(flat, &sorted, llll_leq_elem, nullptr);
    EXPECT_EQ("[1 2 3 4 5 6 7 8 9]", text_of(sorted));
    llll_free(ll);
    // Only the levels the range selects move: with maximum 1 the sublists
    // keep their insides.
    ll = support_llll_build("[[1 2 3 4 5 6] [7 8 9] x]");
    llll_scramble(ll, 1, 1);
    for (t_llllelem* e = ll->head; e; e = e->next) {
        if (e->value.type != H_LLLL) continue;
        std::string inner = support_llll_text(e->value.h_w.w_llll);
        // The top level did move, so either sublist may come first: each one is compared with both
        // texts, and x is skipped above because it has no inside.
        EXPECT_TRUE(inner == "[1 2 3 4 5 6]" || inner == "[7 8 9]") << inner;
    }
    llll_free(ll);
}

TEST(Scramble, TwoElementsSwapOnAnEvenDraw) {
    srand(1);
    // The draw is taken from rand itself and not written down as a number, because the sequence
    // that follows a seed differs between C libraries.
    int draw = rand();
    // Seeding again rewinds the generator, so the first draw inside the scramble is the value just
    // kept in draw.
    srand(1);
    t_llll* ll = support_llll_build("[a b]");
    llll_scramble(ll, 0, 0);
    // The tests don't free a list after text_of, so ll can simply be built anew below;
    // support_llll_text is used where the list is still needed.
    EXPECT_EQ(draw % 2 == 0 ? "[b a]" : "[a b]", text_of(ll));
    ll = support_llll_build("[a]");
    llll_scramble(ll, 0, 0);
    EXPECT_EQ("[a]", text_of(ll));
}

TEST(Delace, DealsOutAndInterleaves) {
    t_llll* ll = support_llll_build("[1 2 [3] 4 5]");
    t_llll** parts = llll_delace(ll, 2);
    ASSERT_NE(nullptr, parts);
    // The first part is the input list itself, reused, so ll must not be freed in addition to
    // parts[0].
    EXPECT_EQ(ll, parts[0]);
    EXPECT_EQ("[2 4]", text_of(parts[1]));
    EXPECT_EQ("[1 [3] 5]", text_of(parts[0]));
    // Only the array is left to release here: both lists went through text_of.
    sysmem_freeptr(parts);
    // Dealing goes round the parts: 1 to the first, 2 to the second, 3 to the first again, which
    // gives [1 3 5] and [2 4].
    EXPECT_EQ("[[1 3 5] [2 4]]", text_of(llll_mdelace(support_llll_build("[1 2 3 4 5]"), 2)));
    EXPECT_EQ("[[1] [2]]", text_of(llll_mdelace(support_llll_build("[1 2]"), 3)));

    struct lace_case {
        long mode;
        const char* out;
    };
    // The second list runs out first. Mode 0 then stops and drops the 3, mode 1 goes on with what
    // the longer list has, and mode 2 also puts an empty list in the place of the missing element.
    const lace_case cases[] = {{0, "[1 a 2 b]"}, {1, "[1 a 2 b 3]"}, {2, "[1 a 2 b 3 []]"}};
    for (const lace_case& c : cases) {
        t_llll* lists[] = {support_llll_build("[1 2 3]"), support_llll_build("[a b]")};
        EXPECT_EQ(c.out, text_of(llll_lace(lists, 2, c.mode))) << c.mode;
    }
}

// A count of parts from the user: 2^61 parts overflowed the byte count of
// the array of parts, and 10^9 parts filled the memory with empty lists.
// delace, whose result is an array with every part, refuses more parts than
// the expansion limit and leaves the list as it was; mdelace, which leaves
// empty parts out, deals one element to each part when there are more parts
// than elements, without making the empty ones.
TEST(Delace, CountsOfPartsFromTheUserStayBounded) {
    // Faults are gathered as text and returned, so one bad count doesn't hide the others, and the
    // verdict is compared once outside the bounded run.
    std::string verdict = support_run_bounded(
        [] {
            std::string fault;
            // With pointers of 8 bytes, 2^61 entries need 2^64 bytes, which wraps to 0 in 64 bits.
            // The third count is the first one past the limit; zero and the negatives test the
            // other end.
            const long refused[] = {1L << 61, LONG_MAX, (long)LLLL_EXPANSION_MAX + 1, 0, -1, LONG_MIN};
            for (long n : refused) {
                t_llll* ll = support_llll_build("[1 2 [3] 4 5]");
                t_llll** parts = llll_delace(ll, n);
                if (parts) {
                    fault += "delace into " + std::to_string(n) + " parts was not refused; ";
                    // Starts at 1 because parts[0] is ll, which is still read below, and stops at
                    // 8 so that a huge count granted by mistake isn't walked.
                    for (long i = 1; i < n && i < 8; i++) llll_free(parts[i]);
                    sysmem_freeptr(parts);
                }
                std::string text = text_of(ll);
                if (text != "[1 2 [3] 4 5]") fault += "delace into " + std::to_string(n) + " left " + text + "; ";
            }
            struct mdelace_case {
                const char* in;
                long n;
                const char* out;  // null: refused
            };
            // The counts 4, 5 and 6 surround the five elements: with 4 the deal wraps once and 5
            // joins 1, with 5 and 6 each element stands alone. A sublist is dealt as one element,
            // so [2] ends up as [[2]].
            const mdelace_case cases[] = {
                {"[1 2 3 4 5]", 1000000000L, "[[1] [2] [3] [4] [5]]"},
                {"[1 2 3 4 5]", 1L << 61, "[[1] [2] [3] [4] [5]]"},
                {"[1 2 3 4 5]", LONG_MAX, "[[1] [2] [3] [4] [5]]"},
                {"[1 2 3 4 5]", 5, "[[1] [2] [3] [4] [5]]"},
                {"[1 2 3 4 5]", 6, "[[1] [2] [3] [4] [5]]"},
                {"[1 2 3 4 5]", 4, "[[1 5] [2] [3] [4]]"},
                {"[1 [2] 3]", 2, "[[1 3] [[2]]]"},
                {"[]", 1000000000L, "[]"},
                {"[1 2]", 0, nullptr},
                {"[1 2]", LONG_MIN, nullptr},
            };
            for (const mdelace_case& c : cases) {
                t_llll* ll = support_llll_build(c.in);
                // A non-empty list becomes the first part; an empty one stays the caller's.
                bool caller_keeps = ll->size == 0;
                t_llll* out = llll_mdelace(ll, c.n);
                std::string got = out ? text_of(out) : "refused";
                // After a successful deal of a non-empty list, ll is part of out and went with it
                // through text_of; freeing it here as well would free it twice.
                if (!out || caller_keeps) llll_free(ll);
                if (got != (c.out ? c.out : "refused"))
                    fault += std::string("mdelace ") + c.in + " into " + std::to_string(c.n) + ": " + got + "; ";
            }
            return fault;
        },
        20, 200L << 20);
    EXPECT_EQ("", verdict);
}

TEST(Plateaus, WrapRunsOfValues) {
    struct plateau_case {
        const char* in;
        long long minlen;
        int maxdepth;
        const char* out;
    };
    // With a minimum of 2 the lone 3 stays bare. Depth 0 sets no limit, so the inner w w is
    // wrapped too, while depth 1 stops at the top level. A list that is one single run, like [1 2
    // 3] or [y z], gets no extra pair of brackets.
    const plateau_case cases[] = {
        {"[1 2 [a b] 3]", 1, 0, "[[1 2] [a b] [3]]"},
        {"[1 2 [a b] 3]", 2, 0, "[[1 2] [a b] 3]"},
        {"[1 [x [y z] w w] 2 3]", 2, 0, "[1 [x [y z] [w w]] [2 3]]"},
        {"[1 [x [y z] w w] 2 3]", 2, 1, "[1 [x [y z] w w] [2 3]]"},
        {"[1 2 3]", 1, 0, "[1 2 3]"},
    };
    for (const plateau_case& c : cases) {
        t_llll* ll = support_llll_build(c.in);
        llll_plateaus(ll, c.minlen, c.maxdepth, nullptr);
        EXPECT_EQ(c.out, text_of(ll)) << c.in << " " << c.minlen;
    }
    t_llll* ll = support_llll_build("[1 2 [a b] 3]");
    t_llll* made = llll_get();
    // The last argument collects pointers to the wrapper elements made inside ll: here the head,
    // which holds [1 2], and the tail, which holds [3]. They are good only as long as ll lives.
    llll_plateaus(ll, 1, 0, made);
    ASSERT_EQ(2u, made->size);
    EXPECT_EQ(ll->head, made->head->value.h_w.w_obj);
    EXPECT_EQ(ll->tail, made->tail->value.h_w.w_obj);
    llll_free(made);
    llll_free(ll);
}

TEST(Reshape, PoursIntoTheModelsShape) {
    struct reshape_case {
        const char* in;
        const char* model;
        const char* out;
    };
    // Too many values: 5 finds no place and is dropped. Too few: the places of c and d are left
    // out. A sublist of the input fills one place whole, and an empty list in the model is kept
    // without using up a value.
    const reshape_case cases[] = {
        {"[1 2 3 4 5]", "[a [b c] d]", "[1 [2 3] 4]"},
        {"[1 [2] 3]", "[[a [b]] c]", "[[1 [[2]]] 3]"},
        {"[1 2]", "[a [b c] d]", "[1 [2]]"},
        {"[1 2]", "[[] a b]", "[[] 1 2]"},
    };
    for (const reshape_case& c : cases) {
        t_llll* ll = support_llll_build(c.in);
        support_llll_ptr model = support_build(c.model);
        llll_reshape(ll, model.get(), nullptr);
        EXPECT_EQ(c.out, text_of(ll)) << c.in << " into " << c.model;
    }
}

TEST(Groups, FixedAndChangingSizes) {
    struct group_case {
        const char* in;
        long long size, overlap;
        long result;
        const char* out;
    };
    // Each group starts size minus overlap after the one before: 3 and 1 step by 2. An overlap of
    // 5 acts like 2, so that groups still advance by one, and size 0 acts like 1; both of these
    // return -1 although the list is grouped.
    const group_case cases[] = {
        {"[1 2 3 4 5]", 2, 0, 0, "[[1 2] [3 4] [5]]"},
        {"[1 2 3 4 5]", 3, 1, 0, "[[1 2 3] [3 4 5]]"},
        {"[1 2 3 4 5]", 3, 5, -1, "[[1 2 3] [2 3 4] [3 4 5]]"},
        {"[1 2 3]", 0, -1, -1, "[[1] [2] [3]]"},
        {"[[a] 2 3]", 2, 1, 0, "[[[a] 2] [2 3]]"},
    };
    for (const group_case& c : cases) {
        t_llll* ll = support_llll_build(c.in);
        EXPECT_EQ(c.result, llll_groupllll(ll, c.size, c.overlap)) << c.in;
        EXPECT_EQ(c.out, text_of(ll)) << c.in << " size " << c.size << " overlap " << c.overlap;
    }
    struct multi_case {
        const char* sizes;
        long cycle;
        const char* out;
    };
    // Without cycling the last size repeats: 1, 2, 2, and the rest. With cycling the sizes start
    // over: 1, 2, 1, 2. An empty size list and the symbol x both act as size 1.
    const multi_case multi[] = {
        {"[1 2]", 0, "[[1] [2 3] [4 5] [6]]"},  {"[1 2]", 1, "[[1] [2 3] [4] [5 6]]"},
        {"[]", 0, "[[1] [2] [3] [4] [5] [6]]"}, {"[4]", 0, "[[1 2 3 4] [5 6]]"},
        {"[x 3]", 0, "[[1] [2 3 4] [5 6]]"},
    };
    for (const multi_case& c : multi) {
        t_llll* ll = support_llll_build("[1 2 3 4 5 6]");
        support_llll_ptr sizes = support_build(c.sizes);
        EXPECT_EQ(0, llll_multigroupllll(ll, sizes.get(), 0, c.cycle));
        EXPECT_EQ(c.out, text_of(ll)) << c.sizes << " cycle " << c.cycle;
    }
}

TEST(Scan, ElementsByDepth) {
    support_llll_ptr ll = support_build("[1 [2 [3]] 4]");
    // The result has one list for each depth. With 0 only the values are listed, so the first
    // level gives 1 and 4; with 1 the sublists are listed too, and the same level gives 3.
    t_llll* scan = llll_scan(ll.get(), 0);
    ASSERT_EQ(3u, scan->size);
    t_llll* top = scan->head->value.h_w.w_llll;
    ASSERT_EQ(2u, top->size);
    // The entries are pointers to the elements of ll and not copies, hence the comparison of
    // addresses here and the cast below.
    EXPECT_EQ(ll->head, top->head->value.h_w.w_obj);
    EXPECT_EQ(ll->tail, top->tail->value.h_w.w_obj);
    t_llll* third = scan->tail->value.h_w.w_llll;
    ASSERT_EQ(1u, third->size);
    EXPECT_EQ(3, ((t_llllelem*)third->head->value.h_w.w_obj)->value.h_w.w_long);
    llll_free(scan);
    scan = llll_scan(ll.get(), 1);
    EXPECT_EQ(3u, scan->head->value.h_w.w_llll->size);
    EXPECT_EQ(2u, scan->head->next->value.h_w.w_llll->size);
    llll_free(scan);
    // An empty list still has its first level, so the scan gives one empty list and not an empty
    // result.
    support_llll_ptr empty = support_build("[]");
    EXPECT_EQ("[[]]", text_of(llll_scan(empty.get(), 0)));
}
