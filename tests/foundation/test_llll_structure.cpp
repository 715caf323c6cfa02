// Structural operations: indexing, rotation of one level, splitting,
// joining, splattering, wrapping, removal, swapping and small helpers, each
// checked against the tree invariants.
#include "forms/llll_commons.h"
#include "fixture.h"
#include "llll_check.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The element at a path of 1-based indices, for picking targets in tests.
t_llllelem* at(t_llll* ll, std::initializer_list<int> path) {
    t_llllelem* e = nullptr;
    for (int i : path) {
        e = llll_getindex(ll, i, INDEX_MODE_PLAIN);
        if (!e) return nullptr;
        // Only a sublist moves the search down, so every index but the last has to name one; after
        // an atom the next index would look in the same list again. Path {2, 2} in [1 [2 [3]]]
        // gives the element that holds [3].
        if (e->value.type == H_LLLL) ll = e->value.h_w.w_llll;
    }
    return e;
}

TEST(LlllStructure, GetindexByMode) {
    support_llll_ptr ll = support_build("[a b c]");
    // Indices are 1-based, negative ones count from the end, and 0 finds nothing in any mode
    // tried. Wrapping goes by the size: 7 leaves remainder 1 and gives a. LLONG_MIN leaves -2 and
    // gives b, and it cannot simply be negated, as its positive counterpart doesn't fit.
    struct {
        long long index;
        long modes;
        const char* want;  // null for no element
    } cases[] = {
        {1, INDEX_MODE_PLAIN, "a"},
        {-1, INDEX_MODE_PLAIN, "c"},
        {3, INDEX_MODE_PLAIN, "c"},
        {-3, INDEX_MODE_PLAIN, "a"},
        {4, INDEX_MODE_PLAIN, nullptr},
        {-4, INDEX_MODE_PLAIN, nullptr},
        {4, INDEX_MODE_WRAP, "a"},
        {7, INDEX_MODE_WRAP, "a"},
        {-4, INDEX_MODE_WRAP, "c"},
        {-3, INDEX_MODE_WRAP, "a"},
        {-6, INDEX_MODE_WRAP, "a"},
        {5, INDEX_MODE_WRAP, "b"},
        {-1, INDEX_MODE_NO_NEGATIVE, nullptr},
        {2, INDEX_MODE_NO_NEGATIVE, "b"},
        {-3, INDEX_MODE_WRAP | INDEX_MODE_NO_NEGATIVE, "a"},
        {-1, INDEX_MODE_WRAP | INDEX_MODE_NO_NEGATIVE, nullptr},
        {LLONG_MAX, INDEX_MODE_PLAIN, nullptr},
        {LLONG_MIN, INDEX_MODE_PLAIN, nullptr},
        {LLONG_MIN, INDEX_MODE_WRAP, "b"},
        {0, INDEX_MODE_PLAIN, nullptr},
        {0, INDEX_MODE_WRAP, nullptr},
        {0, INDEX_MODE_NO_NEGATIVE, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + " modes " + std::to_string(c.modes));
        t_llllelem* e = llll_getindex(ll.get(), c.index, c.modes);
        if (!c.want) {
            EXPECT_EQ(e, nullptr);
        } else {
            // ASSERT ends the test here, because the next line would dereference a null element.
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->value.h_w.w_sym->s_name, c.want);
        }
    }
    support_llll_ptr empty(llll_get());
    // With a size of 0 there is nothing to wrap by, and a remainder by 0 would be undefined, so
    // the empty list needs its own answer.
    EXPECT_EQ(llll_getindex(empty.get(), 1, INDEX_MODE_WRAP), nullptr);
    EXPECT_EQ(llll_getindex(nullptr, 1, INDEX_MODE_PLAIN), nullptr);
}

TEST(LlllStructure, RotatelevelMovesElementsAroundTheRing) {
    // Only the remainder by the size counts, and positive n moves the head to the tail. 6 acts as
    // 2, and -7 acts as 1. LLONG_MAX leaves 3, the same as one step back, and LLONG_MIN is a
    // multiple of 4 and changes nothing.
    struct {
        long long n;
        const char* want;
    } cases[] = {
        {1, "[2 3 4 1]"}, {-1, "[4 1 2 3]"}, {4, "[1 2 3 4]"},         {-4, "[1 2 3 4]"},        {0, "[1 2 3 4]"},
        {6, "[3 4 1 2]"}, {-7, "[2 3 4 1]"}, {LLONG_MAX, "[4 1 2 3]"}, {LLONG_MIN, "[1 2 3 4]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.n);
        support_llll_ptr ll = support_build("[1 2 3 4]");
        llll_rotatelevel(ll.get(), c.n);
        EXPECT_TREE(ll.get(), c.want);
    }
    support_llll_ptr one = support_build("[[x]]");
    llll_rotatelevel(one.get(), 3);
    EXPECT_TREE(one.get(), "[[x]]");
}

TEST(LlllStructure, SliceSplitsAtACountFromEitherEnd) {
    struct {
        // From 0 up, n is the number of elements kept; below 0 it is the number cut off the end.
        // Values beyond the size are clamped, so -7 cuts off all five. When nothing is cut off,
        // the result is null and not an empty list.
        long long n;
        const char* kept;
        const char* rest;  // null: nothing returned
    } cases[] = {
        {2, "[1 2]", "[3 4 5]"},
        {-1, "[1 2 3 4]", "[5]"},
        {0, "[]", "[1 2 3 4 5]"},
        {5, "[1 2 3 4 5]", nullptr},
        {-7, "[]", "[1 2 3 4 5]"},
        {4, "[1 2 3 4]", "[5]"},
        {LLONG_MAX, "[1 2 3 4 5]", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.n);
        support_llll_ptr ll = support_build("[1 2 3 4 5]");
        // The list is shortened in place and the cut part comes back as a separate list, which the
        // caller has to free.
        support_llll_ptr rest(llll_slice(ll.get(), c.n));
        EXPECT_TREE(ll.get(), c.kept);
        if (c.rest) {
            ASSERT_NE(rest, nullptr);
            EXPECT_TREE(rest.get(), c.rest);
        } else {
            EXPECT_EQ(rest, nullptr);
        }
    }
    // Depths follow the cut, in the list and its ancestors.
    support_llll_ptr nested = support_build("[0 [1 [[2]] 3]]");
    t_llll* sub = nested->tail->value.h_w.w_llll;
    // sub is still part of nested, so cutting it has to lower the root's depth as well, from 4 to
    // 2. The part cut off gets a depth of its own, 3.
    support_llll_ptr rest(llll_slice(sub, 1));
    EXPECT_TREE(nested.get(), "[0 [1]]");
    EXPECT_EQ(nested->depth, 2);
    EXPECT_TREE(rest.get(), "[[[2]] 3]");
    EXPECT_EQ(rest->depth, 3);
    EXPECT_EQ(llll_slice(nullptr, 1), nullptr);
}

TEST(LlllStructure, ChainJoinsAndConsumesTheOtherList) {
    support_llll_ptr ll = support_build("[1]");
    // The second list is passed as a raw pointer because the call consumes it; a support_llll_ptr
    // would free it a second time. Its outer brackets vanish, so [[2 [3]]] adds one element.
    llll_chain(ll.get(), support_llll_build("[[2 [3]]]"));
    EXPECT_TREE(ll.get(), "[1 [2 [3]]]");
    EXPECT_EQ(ll->depth, 3);
    llll_chain(ll.get(), support_llll_build("[]"));
    EXPECT_TREE(ll.get(), "[1 [2 [3]]]");
    // llll_rchain puts its first list in front of the second and consumes the first, so ll stays
    // the valid one.
    llll_rchain(support_llll_build("[a [[b]]]"), ll.get());
    EXPECT_TREE(ll.get(), "[a [[b]] 1 [2 [3]]]");

    // Into an empty list, and into a sublist whose ancestors must grow.
    support_llll_ptr empty(llll_get());
    llll_chain(empty.get(), support_llll_build("[x [y]]"));
    EXPECT_TREE(empty.get(), "[x [y]]");
    support_llll_ptr nested = support_build("[0 [1]]");
    // [[2]] has depth 2, which takes the inner list to depth 3 and the root from 2 to 4.
    llll_chain(nested->tail->value.h_w.w_llll, support_llll_build("[[[2]]]"));
    EXPECT_TREE(nested.get(), "[0 [1 [[2]]]]");
    EXPECT_EQ(nested->depth, 4);

    // A null list leaves the other with the caller.
    support_llll_ptr other = support_build("[z]");
    // Nothing is consumed when the receiving list is null, so here other can stay in a
    // support_llll_ptr.
    llll_chain(nullptr, other.get());
    llll_rchain(other.get(), nullptr);
    EXPECT_TREE(other.get(), "[z]");
}

TEST(LlllStructure, TransferMovesEverythingIntoAnEmptyList) {
    support_llll_ptr from = support_build("[1 [2 [3]]]");
    support_llll_ptr to(llll_get());
    llll_transfer(from.get(), to.get());
    EXPECT_TREE(to.get(), "[1 [2 [3]]]");
    EXPECT_EQ(to->depth, 3);
    // The source remains a valid empty list with depth 1, and its owner still has to free it.
    // Stale head or tail pointers would give the moved elements two owners.
    EXPECT_EQ(from->size, 0u);
    EXPECT_EQ(from->depth, 1);
    EXPECT_EQ(from->head, nullptr);
    EXPECT_EQ(from->tail, nullptr);
}

TEST(LlllStructure, SplatterPutsASublistsElementsInItsPlace) {
    struct {
        const char* before;
        int index;
        const char* after;
        int depth;
    } cases[] = {
        {"[1 [2 3] 4]", 2, "[1 2 3 4]", 1}, {"[1 [] 4]", 2, "[1 4]", 1}, {"[[2 [3]] 4]", 1, "[2 [3] 4]", 2},
        {"[1 [[[2]]]]", 2, "[1 [[2]]]", 3}, {"[[x]]", 1, "[x]", 1},      {"[1 [[2]] [3]]", 2, "[1 [2] [3]]", 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.before);
        support_llll_ptr ll = support_build(c.before);
        EXPECT_EQ(llll_splatter(at(ll.get(), {c.index}), FREETHING_NONE), 0);
        EXPECT_TREE(ll.get(), c.after);
        EXPECT_EQ(ll->depth, c.depth);
    }
    support_llll_ptr ll = support_build("[1 [2]]");
    // An atom has no contents to put in its place, so the call refuses with -1, as it does for
    // null.
    EXPECT_EQ(llll_splatter(ll->head, FREETHING_NONE), -1);
    EXPECT_EQ(llll_splatter(nullptr, FREETHING_NONE), -1);
    // The dissolved list's thing is released by the mode.
    ll->tail->value.h_w.w_llll->thing = sysmem_newptr(16);
    EXPECT_EQ(llll_splatter(ll->tail, FREETHING_SYSMEM), 0);
    EXPECT_TREE(ll.get(), "[1 2]");
}

TEST(LlllStructure, WrapEnclosesTheListInNewLevels) {
    struct {
        long long n;
        const char* want;
        int depth;
    } cases[] = {{2, "[[[1 2]]]", 3}, {1, "[[1 2]]", 2}, {0, "[1 2]", 1}, {-1, "[1 2]", 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.n);
        // A raw pointer is needed because llll_wrap changes it to the new outermost list. inner
        // keeps the address of the original.
        t_llll* ll = support_llll_build("[1 2]");
        t_llll* inner = ll;
        llll_wrap(&ll, c.n);
        EXPECT_TREE(ll, c.want);
        EXPECT_EQ(ll->depth, c.depth);
        // Climbing from the original list has to arrive at the new outermost one, which shows that
        // each added level is linked to its parent. With n at 0 or below, both are the same list.
        EXPECT_EQ(llll_root(inner), ll);
        // Freeing the outermost list takes the wrapped ones with it, so inner must not be freed
        // separately.
        llll_free(ll);
    }
}

TEST(LlllStructure, DestroyelemKeepsSizeAndDepthsOfAncestors) {
    support_llll_ptr one = support_build("[x]");
    // Removing the only element has to clear both head and tail, or one of them would point at
    // freed memory.
    llll_destroyelem(one->head);
    EXPECT_EQ(one->head, nullptr);
    EXPECT_EQ(one->tail, nullptr);
    EXPECT_EQ(one->size, 0u);

    struct {
        const char* before;
        std::initializer_list<int> path;
        const char* after;
        int depth;
    } cases[] = {
        {"[1 [2 [[3]]] [4]]", {2, 2}, "[1 [2] [4]]", 2},
        {"[1 [[[2]]] [[3]]]", {2}, "[1 [[3]]]", 3},
        {"[1 [[2]] [[3]]]", {2}, "[1 [[3]]]", 3},
        {"[1 2 3]", {1}, "[2 3]", 1},
        {"[1 2 3]", {3}, "[1 2]", 1},
        {"[1 2 3]", {2}, "[1 3]", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.before);
        support_llll_ptr ll = support_build(c.before);
        llll_destroyelem(at(ll.get(), c.path));
        EXPECT_TREE(ll.get(), c.after);
        EXPECT_EQ(ll->depth, c.depth);
    }
    llll_destroyelem(nullptr);

    // Without depth upkeep the caller recomputes.
    support_llll_ptr deep = support_build("[1 [[2]]]");
    llll_destroyelem_no_depth_check(deep->tail);
    // The stored depth is now stale: it still says 3 although only an atom is left.
    // llll_downgrade_depth brings it back to 1.
    EXPECT_EQ(deep->depth, 3);
    llll_downgrade_depth(deep.get());
    EXPECT_TREE(deep.get(), "[1]");

    // A list that does not own its elements only unlinks them.
    support_llll_ptr borrowed = support_build("[1 2]");
    borrowed->flags = FLAG_NOT_OWNER;
    t_llllelem* e = borrowed->head;
    llll_destroyelem(e);
    EXPECT_EQ(borrowed->size, 1u);
    // The element was unlinked but not freed, so the test has to release it.
    llllelem_free(e);
    // Resetting the flags makes the list own its remaining element again before support_llll_ptr
    // releases it.
    borrowed->flags = 0;
}

TEST(LlllStructure, ClearEmptiesTheListAndDestroyEverythingButHeadKeepsOne) {
    support_llll_ptr ll = support_build("[1 [2 [3]] 4]");
    llll_clear(ll.get());
    EXPECT_TREE(ll.get(), "[]");
    EXPECT_EQ(ll->depth, 1);
    support_llll_ptr nc = support_build("[[1] 2]");
    llll_clear_nocheck(nc.get());
    EXPECT_TREE(nc.get(), "[]");

    support_llll_ptr keep = support_build("[[1 [2]] 2 [[[3]]]]");
    llll_destroy_everything_but_head(keep.get());
    EXPECT_TREE(keep.get(), "[[1 [2]]]");
    // The head [1 [2]] has depth 2, so the root ends at 3, down from the 4 that [[[3]]] had given
    // it.
    EXPECT_EQ(keep->depth, 3);
    // With only the head left, a second call must change nothing.
    llll_destroy_everything_but_head(keep.get());
    EXPECT_TREE(keep.get(), "[[1 [2]]]");
    llll_clear(nullptr);
}

TEST(LlllStructure, SwapelemsExchangesPositionsAnywhere) {
    struct {
        const char* before;
        std::initializer_list<int> a, b;
        const char* after;
    } cases[] = {
        {"[1 2 3 4]", {1}, {2}, "[2 1 3 4]"},
        {"[1 2 3 4]", {2}, {1}, "[2 1 3 4]"},
        {"[1 2 3 4]", {1}, {4}, "[4 2 3 1]"},
        {"[1 2 3 4]", {2}, {4}, "[1 4 3 2]"},
        {"[1 2 3 4]", {3}, {4}, "[1 2 4 3]"},
        {"[1 [a b] 3]", {1}, {2, 2}, "[b [a 1] 3]"},
        {"[[1 [2]] [x]]", {1}, {2, 1}, "[x [[1 [2]]]]"},
        {"[1 [[2]]]", {2}, {1}, "[[[2]] 1]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.before);
        support_llll_ptr ll = support_build(c.before);
        EXPECT_EQ(llll_swapelems(at(ll.get(), c.a), at(ll.get(), c.b)), 0);
        EXPECT_TREE(ll.get(), c.after);
    }
}

TEST(LlllStructure, SwapelemsAcrossTreesAndRefusals) {
    support_llll_ptr a = support_build("[[x] 1]");
    support_llll_ptr b = support_build("[y]");
    // Each root has to follow its new contents: a drops from depth 2 to 1 and b rises from 1 to 2.
    EXPECT_EQ(llll_swapelems(a->head, b->head), 0);
    EXPECT_TREE(a.get(), "[y 1]");
    EXPECT_EQ(a->depth, 1);
    EXPECT_TREE(b.get(), "[[x]]");
    EXPECT_EQ(b->depth, 2);

    support_llll_ptr ll = support_build("[1 [2 [3]]]");
    t_llllelem* outer = ll->tail;
    t_llllelem* inner = at(ll.get(), {2, 2, 1});
    // inner lies within outer's sublist, so a swap would place a list inside itself. The call
    // refuses in both argument orders and leaves the tree as it was, whereas swapping an element
    // with itself counts as done.
    EXPECT_EQ(llll_swapelems(outer, inner), -1);
    EXPECT_EQ(llll_swapelems(inner, outer), -1);
    EXPECT_EQ(llll_swapelems(outer, outer), 0);
    EXPECT_EQ(llll_swapelems(outer, nullptr), -1);
    EXPECT_TREE(ll.get(), "[1 [2 [3]]]");
}

TEST(LlllStructure, SwaphatomsExchangesValuesInPlace) {
    support_llll_ptr ll = support_build("[1 [2 [3]] x]");
    t_llllelem* first = ll->head;
    t_llllelem* last = ll->tail;
    // The thing marks the element itself. After the swap it has to be still on first, because only
    // the values change places.
    first->thing = first;
    EXPECT_EQ(llll_swaphatoms(first, last), 0);
    EXPECT_TREE(ll.get(), "[x [2 [3]] 1]");
    EXPECT_EQ(ll->head, first);
    EXPECT_EQ(first->thing, first);

    // Moving a sublist up a level, across lists: owners and depths follow.
    t_llllelem* held = ll->head->next;
    t_llllelem* deep = at(ll.get(), {2, 2, 1});
    // held contains deep, so the swap is refused here too.
    EXPECT_EQ(llll_swaphatoms(held, deep), -1);
    support_llll_ptr other = support_build("[[[[q]]]]");
    // The value [[[q]]] moves out of other, in exchange for x. ll grows to depth 4 and other
    // shrinks to 1, while the elements stay in their lists.
    EXPECT_EQ(llll_swaphatoms(other->head, ll->head), 0);
    EXPECT_TREE(ll.get(), "[[[[q]]] [2 [3]] 1]");
    EXPECT_EQ(ll->depth, 4);
    EXPECT_TREE(other.get(), "[x]");
    EXPECT_EQ(other->depth, 1);
    EXPECT_EQ(llll_swaphatoms(nullptr, ll->head), -1);
}

// Every element of a tree, depth first.
std::vector<t_llllelem*> all_elements(t_llll* ll) {
    std::vector<t_llllelem*> out;
    // Holds the elements whose sublists are being walked, in place of recursion. At the end of a
    // list, e is null and the walk goes on with the next sibling of the last one; an empty sublist
    // gets there at once.
    std::vector<t_llllelem*> stack;
    for (t_llllelem* e = ll->head; e || !stack.empty();) {
        if (!e) {
            e = stack.back()->next;
            stack.pop_back();
            continue;
        }
        out.push_back(e);
        if (e->value.type == H_LLLL) {
            stack.push_back(e);
            e = e->value.h_w.w_llll->head;
        } else {
            e = e->next;
        }
    }
    return out;
}

TEST(LlllStructure, SwapsKeepTreesConsistent) {
    const char* trees[] = {"[1 [2 [3 [4]] 5] [[6] 7] 8]", "[[a [b]] [[c [d [e]]]] f [g]]", "[[[[x]]] [] [y [z]]]"};
    uint32_t seed = 99;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const char* text : trees) {
        // Both swaps have the same signature and have to keep the same invariants, so each gets a
        // fresh tree and the same checks.
        for (long (*swap)(t_llllelem*, t_llllelem*) : {llll_swapelems, llll_swaphatoms}) {
            support_llll_ptr ll = support_build(text);
            for (int round = 0; round < 300; round++) {
                // The elements are gathered anew in each round because the previous swap may have
                // changed their order. Swaps only exchange, so the vector never becomes empty and
                // the remainders below are defined.
                std::vector<t_llllelem*> elems = all_elements(ll.get());
                t_llllelem* a = elems[next() % elems.size()];
                t_llllelem* b = elems[next() % elems.size()];
                std::string before = support_llll_text(ll.get());
                long r = swap(a, b);
                ASSERT_EQ(support_llll_check(ll.get()), "") << before;
                // A refused swap must leave no trace. Pairs with one element inside the other come
                // up at random, and so do pairs of the same element.
                if (r != 0) {
                    EXPECT_EQ(support_llll_text(ll.get()), before);
                }
            }
        }
    }
}

TEST(LlllStructure, DevelopRangesExpandsNumbersAndPairs) {
    // A pair counts from its first number to its second, in either direction, so [9 6] gives 9 8 7
    // 6. 2.7 is cut to 2, and the symbol, the rational, the empty list and the triple add nothing.
    support_llll_ptr ll = support_build("[1 [3 5] [7] [9 6] 2.7 x 1/2 [] [1 2 3]]");
    support_llll_ptr out(llll_develop_ranges(ll.get()));
    EXPECT_TREE(out.get(), "[1 3 4 5 7 9 8 7 6 2]");
    EXPECT_TREE(ll.get(), "[1 [3 5] [7] [9 6] 2.7 x 1/2 [] [1 2 3]]");

    // Ranges that end at the extremes of the integers stop there.
    support_llll_ptr top(llll_get());
    t_llll* up = llll_get();
    // A loop that steps past the end before comparing would overflow here, since LLONG_MAX has no
    // successor. The second pair does the same downwards with LLONG_MIN.
    llll_appendlong(up, LLONG_MAX - 2);
    llll_appendlong(up, LLONG_MAX);
    llll_appendllll(top.get(), up);
    t_llll* down = llll_get();
    llll_appendlong(down, LLONG_MIN + 1);
    llll_appendlong(down, LLONG_MIN);
    llll_appendllll(top.get(), down);
    support_llll_ptr ends(llll_develop_ranges(top.get()));
    EXPECT_EQ(support_llll_text(ends.get()),
              "[9223372036854775805 9223372036854775806 9223372036854775807 "
              "-9223372036854775807 -9223372036854775808]");
    EXPECT_EQ(llll_develop_ranges(nullptr), nullptr);
}

TEST(LlllStructure, RootTruthAndOneValueLists) {
    support_llll_ptr ll = support_build("[1 [2 [3]]]");
    t_llll* inner = at(ll.get(), {2, 2})->value.h_w.w_llll;
    EXPECT_EQ(llll_root(inner), ll.get());
    EXPECT_EQ(llll_root(ll.get()), ll.get());

    struct {
        const char* list;
        long truth;
    } cases[] = {{"[]", 0}, {"[0]", 0}, {"[0.]", 0}, {"[5]", 1}, {"[x]", 1}, {"[[]]", 1}, {"[0 0]", 1}};
    for (auto& c : cases) {
        support_llll_ptr l = support_build(c.list);
        EXPECT_EQ(llll_istrue(l.get()), c.truth) << c.list;
    }
    support_llll_ptr n(get_long_ll(-3));
    EXPECT_TREE(n.get(), "[-3]");
    support_llll_ptr d(get_double_ll(0.25));
    EXPECT_TREE(d.get(), "[0.25]");
}

TEST(LlllStructure, AdoptSetsTheParentOfTopLevelElements) {
    support_llll_ptr ll = support_build("[1 [2]]");
    support_llll_ptr other(llll_get());
    // Only the parent pointers change: the elements stay linked in ll, and those inside [2] keep
    // the inner list as their parent.
    llll_adopt(ll.get(), other.get());
    EXPECT_EQ(ll->head->parent, other.get());
    EXPECT_EQ(ll->tail->parent, other.get());
    EXPECT_EQ(at(ll.get(), {2})->value.h_w.w_llll->head->parent, ll->tail->value.h_w.w_llll);
    // LLLL_SELF_PARENT leaves the parents as they are, so they still point to other.
    llll_adopt(ll.get(), LLLL_SELF_PARENT);
    EXPECT_EQ(ll->head->parent, other.get());
    // The parents have to point back to ll before the tree can pass the invariant check.
    llll_adopt(ll.get(), ll.get());
    EXPECT_EQ(support_llll_check(ll.get()), "");
}

}  // namespace
