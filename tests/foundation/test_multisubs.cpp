// Resolution of many addresses in one walk, substitution and insertion at
// many places, and the helpers that bring parallel lists to one length.
#include "fixture.h"
#include "llll_check.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "foundation/llll_comparisons.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs llll_multisubs on the list; null texts stand for null lists.
std::string subs(const char* list, const char* addresses, const char* replacements, const char* counts) {
    t_llll* ll = support_llll_build(list);
    llll_multisubs(ll, addresses ? support_llll_build(addresses) : nullptr,
                   replacements ? support_llll_build(replacements) : nullptr,
                   counts ? support_llll_build(counts) : nullptr);
    std::string fault = support_llll_check(ll);
    std::string text = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return text;
}

// One substitution: the list, its addresses, replacements and counts (null
// texts for null lists), and the list it must become.
struct subs_case {
    const char* list;
    const char* addresses;
    const char* replacements;
    const char* counts;
    const char* out;
};

template <size_t N>
void expect_subs(const subs_case (&cases)[N]) {
    for (const subs_case& c : cases)
        EXPECT_EQ(c.out, subs(c.list, c.addresses, c.replacements, c.counts))
            << c.list << " " << c.addresses << " " << (c.replacements ? c.replacements : "null");
}

std::string text_of_list(t_llll* ll) {
    std::string fault = support_llll_check(ll);
    std::string text = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return text;
}

}  // namespace

TEST(MultiSubs, ReplacesAtOneAddress) {
    const subs_case cases[] = {
        {"[a b c d]", "[[2]]", "[[x y]]", "[1]", "[a x y c d]"},
        {"[a b c d]", "[[2]]", "[[x y]]", "[0]", "[a x y d]"},
        {"[a b c d]", "[[2]]", "[[x]]", "[3]", "[a x]"},
        {"[a b c d]", "[[2]]", "[[]]", "[1]", "[a c d]"},
        {"[a b c d]", "[[2]]", "[[]]", "[2]", "[a d]"},
        {"[a b c d]", "[[2]]", "[z]", "[1]", "[a z c d]"},
        {"[a b c d]", "[[2]]", "[z]", "[2]", "[a z d]"},
        {"[a b c d]", "[[2]]", "[[x]]", "[-4]", "[a x c d]"},
        {"[a b c d]", "[[6]]", "[[x]]", "[1]", "[a b c d [] x]"},
        {"[a b c d]", "[[-6]]", "[[x]]", "[1]", "[x [] a b c d]"},
        {"[a b c d]", "[[4]]", "[[x y z]]", "[2]", "[a b c x y z]"},
        {"[a b c d]", "[[0]]", "[z]", "[1]", "[z b c d]"},
        // Defaults: no replacements delete, no counts count 1.
        {"[a b c]", "[[2]]", nullptr, nullptr, "[a c]"},
        {"[a b c]", "[[2]]", "[]", "[]", "[a c]"},
        // Short replacement and count lists repeat their last element.
        {"[a b c]", "[[1] [3]]", "[[x]]", nullptr, "[x b x]"},
        {"[a b c d e]", "[[1] [4]]", "[[x y] q]", "[1 2]", "[x y b c q]"},
        // Bare longs stand for one-level addresses.
        {"[a b c d]", "[[2] 4]", "[x y]", nullptr, "[a x c y]"},
        {"[a b c d]", "[2 4]", "[x y]", nullptr, "[a x c y]"},
        {"[a [b c d] e]", "[[1 2 3] [1 2] [1 3]]", "[[X] [Y] [Z]]", nullptr, "[a [b c d] e]"},
        {"[[a [b c d] e]]", "[[1 2 3] [1 2] [1 3]]", "[[X] [Y] [Z]]", nullptr, "[[a Y Z]]"},
        // Depths follow what went out and what came in.
        {"[[[1]] 2]", "[[1]]", "[z]", nullptr, "[z 2]"},
        {"[a b]", "[[2]]", "[[[[q]]]]", nullptr, "[a [[q]]]"},
        {"[a [b [c]]]", "[[2 2]]", "[[x y]]", nullptr, "[a [b x y]]"},
        // Addresses that lead nowhere are skipped; deep ones create levels.
        {"[a b]", "[[1 1] [2]]", "[[q] [r]]", nullptr, "[a r]"},
        {"[a b]", "[[3 2]]", "[[q]]", nullptr, "[a b [[] q]]"},
    };
    expect_subs(cases);
}

// Changes are made only after every address has been resolved, deepest
// first; an element that one change removed is not touched by another, and
// an element found twice, still alive, takes every change in turn.
TEST(MultiSubs, OverlappingAndDuplicateTargets) {
    const subs_case cases[] = {
        {"[a b c d]", "[[2] [3]]", "[[x] [y]]", "[3 1]", "[a x]"},
        {"[a b c d]", "[[2] [3]]", "[[] [y]]", "[2 1]", "[a d]"},
        // c is freed by the first change; its own replacement must not land.
        {"[a b c d]", "[[2] [3]]", "[[x] [[q r]]]", "[3 1]", "[a x]"},
        {"[a b c d]", "[[3] [2]]", "[[y] [x y z]]", "[1 2]", "[a x y z d]"},
        {"[a b c d]", "[[2] [2]]", "[[] []]", nullptr, "[a c d]"},
        {"[a b c d]", "[[2] [2]]", "[[x] [y]]", nullptr, "[a y c d]"},
        {"[a b c d]", "[[1] [0]]", "[[] []]", nullptr, "[b c d]"},
        {"[a b c d]", "[[4] [-1]]", "[[] []]", nullptr, "[a b c]"},
        {"[a [b c] d]", "[[2 1] [2]]", "[[x] []]", nullptr, "[a d]"},
        {"[a [b c] d]", "[[2] [2 1]]", "[[] [x]]", nullptr, "[a d]"},
        {"[a b c d]", "[[1] [2] [3] [4]]", "[[] [] [] []]", nullptr, "[]"},
        {"[a b c d]", "[[1] [2] [3] [4]]", "[[w x y z] [] [] []]", "[4 1 1 1]", "[w]"},
    };
    expect_subs(cases);
}

// Every address reaching one element is applied in sorted order, so the last
// replacement stays; a change that frees the element ends the run, and the
// addresses after it are skipped without freeing anything a second time.
TEST(MultiSubs, SharedAddressesApplyInSortedOrder) {
    const subs_case cases[] = {
        // Equal addresses keep their order.
        {"[1 2]", "[[1] [1]]", "[10 20]", nullptr, "[20 2]"},
        // [-2] sorts before [1].
        {"[1 2]", "[[1] [-2]]", "[10 20]", nullptr, "[10 2]"},
        {"[1 2 3]", "[[-3] [1] [3]]", "[10 20 30]", nullptr, "[20 2 30]"},
        {"[[1 2] 3]", "[[1 2] [-2 -1]]", "[10 20]", nullptr, "[[1 10] 3]"},
        {"[1 2 3]", "[[2] [2] [-2]]", "[10 20 30]", nullptr, "[1 20 3]"},
        // A list replacement leaves the element alive: the next one lands on it.
        {"[1 2 3]", "[[1] [1]]", "[[10 11] [20]]", nullptr, "[20 11 2 3]"},
        {"[1 2 3]", "[[1] [1]]", "[[10 11] 20]", nullptr, "[20 11 2 3]"},
        {"[1 [2 3] 4]", "[[2] [2]]", "[[[5]] 6]", nullptr, "[1 6 4]"},
        // Deletions at a repeated address free once; later ones are skipped.
        {"[1 2 3]", "[[2] [2] [2]]", "[[] [] []]", nullptr, "[1 3]"},
        {"[1 2 3]", "[[2] [-2]]", "[[] []]", nullptr, "[1 3]"},
        {"[1 2 3]", "[[2] [2]]", "[[] 20]", nullptr, "[1 3]"},
        {"[1 2 3]", "[[2] [2]]", "[20 []]", nullptr, "[1 3]"},
        {"[1 2 3 4]", "[[2] [2] [3]]", "[[] [] x]", "[2 1 1]", "[1 4]"},
        {"[[1 2] 3]", "[[1 1] [-2 -2] [1]]", "[[] [] []]", nullptr, "[3]"},
        // A value replacement that frees its neighbours frees a repeated target once.
        {"[1 2 3]", "[[1] [2] [2]]", "[x y z]", "[2 1 1]", "[x 3]"},
    };
    expect_subs(cases);
}

TEST(MultiSubs, NullListLeavesTheOtherListsToTheCaller) {
    t_llll* addresses = support_llll_build("[[1]]");
    t_llll* replacements = support_llll_build("[x]");
    llll_multisubs(nullptr, addresses, replacements, nullptr);
    EXPECT_EQ("[[1]]", support_llll_text(addresses));
    llll_free(addresses);
    llll_free(replacements);
    // Without addresses the others are consumed and nothing changes.
    EXPECT_EQ("[a b]", subs("[a b]", nullptr, "[x]", "[1]"));
    EXPECT_EQ("[a b]", subs("[a b]", "[]", "[x]", "[1]"));
}

TEST(FindMultiple, WrapAndCreate) {
    t_llll* ll = support_llll_build("[a b]");
    t_llll* addresses = support_llll_build("[[2 1]]");
    t_llllelem** found = llll_find_multiple_elems(ll, addresses, 1, 1, 0);
    EXPECT_EQ("", support_llll_check(ll));
    EXPECT_EQ("[a [[]] b]", support_llll_text(ll));
    ASSERT_NE(nullptr, found[0]);
    EXPECT_EQ(ll->head->next->value.h_w.w_llll, found[0]->parent);
    sysmem_freeptr(found);
    llll_free(ll);

    ll = support_llll_build("[a b]");
    found = llll_find_multiple_elems(ll, addresses, 1, 0, 0);
    EXPECT_EQ(nullptr, found[0]);
    EXPECT_EQ("[a b]", support_llll_text(ll));
    sysmem_freeptr(found);
    llll_free(ll);
    llll_free(addresses);
    EXPECT_EQ(nullptr, llll_find_multiple_elems(nullptr, nullptr, 0, 0, 0));
}

TEST(FindMultiple, MarksResultsFromTheFirstCreationOn) {
    t_llll* ll = support_llll_build("[a b]");
    t_llll* addresses = support_llll_build("[[1] [4] [2] [1 1]]");
    t_llllelem** found = llll_find_multiple_elems(ll, addresses, 1, 0, 1);
    EXPECT_EQ("[a b [] []]", support_llll_text(ll));
    ASSERT_TRUE(found[0] && found[1] && found[2]);
    EXPECT_EQ(nullptr, found[0]->thing);
    EXPECT_EQ((void*)1, found[1]->thing);
    EXPECT_EQ((void*)1, found[2]->thing);
    EXPECT_EQ(nullptr, found[3]);  // a is no list and nothing wraps it
    sysmem_freeptr(found);
    llll_free(ll);
    llll_free(addresses);
}

// Resolving many addresses in one walk, with the reuse of shared prefixes
// and the changes of sign between neighbours, finds what resolving each
// address alone finds.
TEST(FindMultiple, OneWalkAgreesWithSeparateWalks) {
    srand(11);
    t_llll* ll = support_llll_build("[[a b c] [d [e f g h] i] j [k [l [m n]]] [] o]");
    for (int round = 0; round < 200; round++) {
        t_llll* addresses = llll_get();
        int count = 1 + rand() % 8;
        for (int i = 0; i < count; i++) {
            t_llll* addr = llll_get();
            int len = 1 + rand() % 4;
            for (int k = 0; k < len; k++) llll_appendlong(addr, rand() % 11 - 5);
            llll_appendllll(addresses, addr);
        }
        t_llllelem** together = llll_find_multiple_elems(ll, addresses, 0, 0, 0);
        long i = 0;
        for (t_llllelem* a = addresses->head; a; a = a->next, i++) {
            t_llll* one = llll_get();
            llll_appendhatom_clone(one, &a->value);
            t_llllelem** alone = llll_find_multiple_elems(ll, one, 0, 0, 0);
            EXPECT_EQ(alone[0], together[i]) << "round " << round << " address " << i;
            sysmem_freeptr(alone);
            llll_free(one);
        }
        sysmem_freeptr(together);
        llll_free(addresses);
    }
    EXPECT_EQ("[[a b c] [d [e f g h] i] j [k [l [m n]]] [] o]", support_llll_text(ll));
    llll_free(ll);
}

TEST(MultiInsert, BeforeAndAfterTheFoundElements) {
    struct insert_case {
        bool b;
        const char* list;
        const char* addresses;
        const char* insertions;
        const char* out;
    };
    const insert_case cases[] = {
        {false, "[a b c]", "[[2] [-1]]", "[[x] [y z]]", "[a x b c y z]"},
        {false, "[[a b] c]", "[[1 2]]", "[[x]]", "[[a x b] c]"},
        {false, "[a b]", "[[1]]", "[[[[p]]]]", "[[[p]] a b]"},
        {false, "[a b]", "[[1]]", "[[]]", "[[] a b]"},
        {false, "[a b]", "[[5]]", "[[x]]", "[a b]"},
        {false, "[a b c]", "[2 -1]", "[x y]", "[a x b c y]"},
        // Overlapping addresses are all resolved before the first insertion,
        // the deeper one first; an address below a non-list finds nothing.
        {false, "[[a b] c]", "[[1] [1 2]]", "[[y] [x]]", "[y [a x b] c]"},
        {false, "[[a b] c]", "[[-2] [-2 -1]]", "[[y] [x]]", "[[a b x] y c]"},
        {false, "[a b c]", "[[2] [2 1]]", "[[x] [y]]", "[a x b c]"},
        {true, "[a b]", "[[4]]", "[[x]]", "[a b [] x]"},
        {true, "[a b]", "[[-3]]", "[[x]]", "[x a b]"},
        {true, "[a b c]", "[[2] [2 1]]", "[[x] [y]]", "[a [y] x b c]"},
        {true, "[a b]", "[[2]]", "[[x y]]", "[a x y b]"},
    };
    for (const insert_case& c : cases) {
        t_llll* ll = support_llll_build(c.list);
        (c.b ? llll_multiinsert_b : llll_multiinsert_a)(ll, support_llll_build(c.addresses),
                                                        support_llll_build(c.insertions));
        EXPECT_EQ("", support_llll_check(ll)) << c.list;
        EXPECT_EQ(c.out, support_llll_text(ll)) << c.list << " " << c.addresses << (c.b ? " (b)" : " (a)");
        llll_free(ll);
    }
}

TEST(MultiSort, SortsParallelListsByTheFirst) {
    t_llll* lists[2] = {support_llll_build("[3 1 2]"), support_llll_build("[c a b]")};
    llll_multisort(lists, lists, 2, llll_leq_elem);
    EXPECT_EQ("[1 2 3]", support_llll_text(lists[0]));
    EXPECT_EQ("[a b c]", support_llll_text(lists[1]));
    for (t_llll* ll : lists) {
        EXPECT_EQ("", support_llll_check(ll));
        EXPECT_EQ(nullptr, ll->owner);
        llll_free(ll);
    }

    t_llll* in[3] = {support_llll_build("[1 0 1 0]"), support_llll_build("[a b c d]"),
                     support_llll_build("[[1] [2] [3] [4]]")};
    t_llll* out[3];
    llll_multisort(in, out, 3, llll_leq_elem);
    EXPECT_EQ("[0 0 1 1]", support_llll_text(out[0]));
    EXPECT_EQ("[b d a c]", support_llll_text(out[1]));
    EXPECT_EQ("[[2] [4] [1] [3]]", support_llll_text(out[2]));
    for (t_llll* ll : out) llll_free(ll);

    t_llll* single[2] = {support_llll_build("[9]"), support_llll_build("[x]")};
    t_llll* same[2];
    llll_multisort(single, same, 2, llll_leq_elem);
    EXPECT_EQ(single[0], same[0]);
    EXPECT_EQ(single[1], same[1]);
    llll_free(single[0]);
    llll_free(single[1]);
}

TEST(ParallelLists, PadTrimFatten) {
    t_llll* ll = support_llll_build("[1 [2]]");
    llll_tailpad_with_last(ll, 4);
    EXPECT_EQ("", support_llll_check(ll));
    EXPECT_EQ("[1 [2] [2] [2]]", support_llll_text(ll));
    EXPECT_NE(ll->tail->value.h_w.w_llll, ll->tail->prev->value.h_w.w_llll);
    llll_tailtrim(ll, 1);
    EXPECT_EQ("", support_llll_check(ll));
    EXPECT_EQ("[1]", support_llll_text(ll));
    EXPECT_EQ(1, ll->depth);
    llll_tailtrim(ll, 0);
    EXPECT_EQ("[1]", support_llll_text(ll));
    llll_free(ll);

    ll = support_llll_build("[1 [2] a []]");
    llll_fatten(ll);
    EXPECT_EQ("", support_llll_check(ll));
    EXPECT_EQ("[[1] [2] [a] []]", support_llll_text(ll));
    llll_free(ll);
}

TEST(ParallelLists, CompareElemsByThingOrdersWholeWords) {
    t_llll* ll = support_llll_build("[a b c]");
    t_llllelem* a = ll->head;
    t_llllelem* b = a->next;
    t_llllelem* c = b->next;
    a->thing = (void*)((intptr_t)3 << 40);
    b->thing = (void*)(intptr_t)1;
    c->thing = (void*)((intptr_t)1 << 33);
    t_llllelem* array[] = {a, nullptr, b, c, nullptr};
    qsort(array, 5, sizeof(t_llllelem*), llll_compare_elems_by_thing);
    EXPECT_EQ(b, array[0]);
    EXPECT_EQ(c, array[1]);
    EXPECT_EQ(a, array[2]);
    EXPECT_EQ(nullptr, array[3]);
    EXPECT_EQ(nullptr, array[4]);
    for (t_llllelem* e = ll->head; e; e = e->next) e->thing = nullptr;
    llll_free(ll);
}

TEST(ParallelLists, AddressOrders) {
    struct order_case {
        const char* a;
        const char* b;
        long subs, insert_b;
    };
    const order_case cases[] = {
        {"[1 2]", "[1]", 1, 0},   {"[1]", "[1 2]", 0, 1},   {"[-1]", "[2]", 1, 1}, {"[2]", "[-1]", 0, 0},
        {"[-1]", "[-2]", 1, 1},   {"[-2]", "[-1]", 0, 0},   {"[2]", "[3]", 1, 1},  {"[3]", "[2]", 0, 0},
        {"[2 1]", "[2 1]", 1, 0}, {"[3 1]", "[2 5]", 0, 0},
    };
    for (const order_case& c : cases) {
        t_llll* pair = llll_get();
        llll_appendllll(pair, support_llll_build(c.a));
        llll_appendllll(pair, support_llll_build(c.b));
        EXPECT_EQ(c.subs, llll_sort_addresses(nullptr, pair->head, pair->tail)) << c.a << " " << c.b;
        EXPECT_EQ(c.insert_b, llll_sort_addresses_for_insert_b(nullptr, pair->head, pair->tail)) << c.a << " " << c.b;
        llll_free(pair);
    }
}

// Random batches of addresses (with repeats, overlaps and levels to create)
// and replacements of every kind leave a consistent tree, and every record
// goes back to the pools.
TEST(MultiSubs, RandomBatchesKeepTheTreeConsistent) {
    srand(5);
    const char* replacements[] = {"[]", "[z]", "[[]]", "[[x]]", "[[x y z]]", "[[[p [q]] r]]"};
    for (int round = 0; round < 300; round++) {
        t_llll* ll = support_llll_build("[a [b c [d e]] f [g] h i]");
        t_llll* addresses = llll_get();
        t_llll* repl = llll_get();
        t_llll* counts = llll_get();
        int count = 1 + rand() % 6;
        for (int i = 0; i < count; i++) {
            t_llll* addr = llll_get();
            int len = 1 + rand() % 3;
            for (int k = 0; k < len; k++) llll_appendlong(addr, rand() % 9 - 4);
            llll_appendllll(addresses, addr);
            t_llll* r = support_llll_build(replacements[rand() % 6]);
            if (r->head) {
                llll_appendhatom_clone(repl, &r->head->value);
            } else {
                llll_appendllll(repl, llll_get());
            }
            llll_free(r);
            llll_appendlong(counts, rand() % 4);
        }
        llll_multisubs(ll, addresses, repl, counts);
        ASSERT_EQ("", support_llll_check(ll)) << "round " << round;
        llll_free(ll);
    }
}

// The record of an element that an earlier change freed goes back to the
// pool with its last value; a later change at its address must leave it so.
TEST(MultiSubs, FreedTargetIsNotWrittenAgain) {
    t_llll* ll = support_llll_build("[a b c d]");
    t_llllelem* c = ll->head->next->next;
    llll_multisubs(ll, support_llll_build("[[2] [3]]"), support_llll_build("[[x] y]"), support_llll_build("[3 1]"));
    EXPECT_EQ("[a x]", text_of_list(ll));
    EXPECT_EQ((uint32_t)H_SYM, c->value.type);
    EXPECT_EQ(gensym("c"), c->value.h_w.w_sym);
}
