// Depth-ranged restructuring (flattening, reversal, rotation, type census)
// and the depth walks built on the same ranges (funall, its extended form,
// reduce).
#include "forms/llll_commons.h"
#include "fixture.h"
#include "llll_check.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Flattening

TEST(LlllFlat, RangesOfTheReferenceCases) {
    struct {
        const char* before;
        // A positive bound is a level, with the root's elements at 1; a negative one measures a
        // sublist's own depth. 0 leaves that end open. With min 1 and max -2, [1 [2 [3]]] loses [2
        // [3]], whose depth is 2, but keeps [3], whose depth is 1.
        long min, max;
        const char* after;
        int depth;
    } cases[] = {
        {"[1 [2 [3 4]] 5]", 0, 0, "[1 2 3 4 5]", 1},
        {"[1 [2 [3 4]] 5]", 0, 1, "[1 2 [3 4] 5]", 2},
        {"[1 [2 [3 4]] 5]", 2, 0, "[1 [2 3 4] 5]", 2},
        {"[1 [2 [3]]]", 1, -2, "[1 2 [3]]", 2},
        {"[1 [] 2]", 0, 0, "[1 2]", 1},
        {"[[[1]] [2]]", 0, 0, "[1 2]", 1},
        {"[1 2 3]", 0, 0, "[1 2 3]", 1},
        {"[[[[1]]] [[2]] 3]", 0, 2, "[[1] 2 3]", 2},
        {"[[[[1]]] [[2]] 3]", -1, 0, "[[[1]] [2] 3]", 3},
        {"[[[[1]]] [[2]] 3]", -2, 0, "[[1] 2 3]", 2},
        {"[[a [b [c]]] [d]]", 3, 0, "[[a [b c]] [d]]", 3},
        {"[[a [b [c]]] [d]]", 2, 2, "[[a b [c]] [d]]", 3},
        {"[[a [b [c]]] [d]]", 4, 0, "[[a [b [c]]] [d]]", 4},
        {"[[a [b [c]]] [d]]", 1, -5, "[[a [b [c]]] [d]]", 4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + std::to_string(c.min) + " " + std::to_string(c.max));
        support_llll_ptr ll = support_build(c.before);
        llll_flat(ll.get(), c.min, c.max, 0, FREETHING_NONE);
        EXPECT_TREE(ll.get(), c.after);
        // depth is a stored field, so it has to shrink along with the tree. A list without
        // sublists has depth 1, and each nested level that survives adds one.
        EXPECT_EQ(ll->depth, c.depth);
    }
    // A null list must be accepted; the call only has to return.
    llll_flatten(nullptr, 0, 0);
}

// The last argument of llll_flatten turns spiking on. With it, [[[1]] [2]] gets a null between 1,
// taken from two lists down, and 2, taken from one. [[1] [2]], whose contents sit equally deep,
// gets none, and neither does [[[1 2]] 3].
TEST(LlllFlat, SpikeKeepsEmptySublistsAndMarksWhereDeepContentsEnd) {
    struct {
        const char* before;
        const char* spiked;
        const char* plain;
    } cases[] = {
        {"[1 [] 2]", "[1 [] 2]", "[1 2]"},
        {"[[[1]] [2]]", "[1 null 2]", "[1 2]"},
        {"[[1] [2]]", "[1 2]", "[1 2]"},
        {"[[[1 2]] 3]", "[1 2 3]", "[1 2 3]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.before);
        support_llll_ptr spiked = support_build(c.before);
        llll_flatten(spiked.get(), 0, 1);
        EXPECT_TREE(spiked.get(), c.spiked);
        support_llll_ptr plain = support_build(c.before);
        llll_flatten(plain.get(), 0, 0);
        EXPECT_TREE(plain.get(), c.plain);
    }
    // An entered list that keeps an empty sublist keeps its depth too.
    support_llll_ptr kept = support_build("[1 [[] [y]] 2]");
    // Minimum -1 dissolves only sublists of depth 1. [[] [y]] has depth 2 and survives, while
    // inside it [y] gives up its y behind a null and the empty list stays, so the total depth
    // remains 3.
    llll_flat(kept.get(), -1, 0, 1, FREETHING_NONE);
    EXPECT_TREE(kept.get(), "[1 [[] null y] 2]");
    EXPECT_EQ(kept->depth, 3);
}

TEST(LlllFlat, DissolvedListsReleaseTheirThingsByMode) {
    support_llll_ptr ll = support_build("[1 [2 [3]] [4]]");
    ll->head->next->value.h_w.w_llll->thing = sysmem_newptr(8);
    ll->tail->value.h_w.w_llll->thing = sysmem_newptr(8);
    // Picks [3] inside [2 [3]]. The pointer has to be taken before flattening, because the list it
    // names is dissolved by the call.
    t_llll* inner = ll->head->next->value.h_w.w_llll->tail->value.h_w.w_llll;
    inner->thing = sysmem_newptr(8);
    // Each of the three blocks hangs on a list that this call dissolves, and came from
    // sysmem_newptr, so the mode has to be the matching sysmem one.
    llll_flat(ll.get(), 0, 0, 0, FREETHING_SYSMEM);
    EXPECT_TREE(ll.get(), "[1 2 3 4]");
}

// The meaning of a depth range, spelled out recursively on small trees: a
// sublist at level i (the root's elements being at 1) of depth h dissolves
// when (a > 0 ? i >= a : h <= -a) and (b > 0 ? i <= b : h >= -b).
std::string flat_reference(const t_llll* ll, long a, long b) {
    // Every sublist has a level of at least 1 and a depth of at least 1, so replacing 0 by 1 for
    // the minimum and by -1 for the maximum leaves that end without effect.
    if (a == 0) a = 1;
    if (b == 0) b = -1;
    // A named struct lets items call itself, while a and b stay fixed for the whole walk and the
    // text gathers in one string passed by reference.
    struct walker {
        long a, b;
        void items(const t_llll* l, long level, std::string& out) const {
            for (const t_llllelem* e = l->head; e; e = e->next) {
                if (e->value.type != H_LLLL) {
                    // An atom is printed by putting it in a scratch list and cutting off the outer
                    // brackets: 7 becomes "[7]", and substr(1, 1) gives back "7".
                    t_llll* one = llll_get();
                    llll_appendhatom(one, &e->value);
                    std::string t = support_llll_text(one);
                    llll_free(one);
                    // The separator depends on the last character written, not on the element's
                    // position, because a dissolved list writes straight into its parent's text.
                    // [[1] 2] thus gives "[1 2]", and a dissolved empty list adds no stray space.
                    if (!out.empty() && out.back() != '[') out += ' ';
                    out += t.substr(1, t.size() - 2);
                    continue;
                }
                const t_llll* s = e->value.h_w.w_llll;
                // Depth is read from the tree before flattening, so dissolving an inner list
                // doesn't change the verdict on the lists around it.
                long h = s->depth;
                bool dissolve = (a > 0 ? level >= a : h <= -a) && (b > 0 ? level <= b : h >= -b);
                if (dissolve) {
                    // The level goes up even though no bracket was written: levels count nesting
                    // in the source tree, not in the result.
                    items(s, level + 1, out);
                } else {
                    if (!out.empty() && out.back() != '[') out += ' ';
                    out += '[';
                    items(s, level + 1, out);
                    out += ']';
                }
            }
        }
    };
    std::string out = "[";
    walker{a, b}.items(ll, 1, out);
    return out + "]";
}

// Small trees of longs and sublists (some empty) from a fixed seed.
t_llll* random_tree(uint32_t& seed, int max_depth) {
    // The seed is captured by reference, so each tree carries on the sequence where the last one
    // stopped. Unsigned arithmetic wraps by definition, and the shift drops the low bits, which
    // repeat quickly in a generator of this kind.
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    t_llll* root = llll_get();
    std::vector<std::pair<t_llll*, int>> todo = {{root, 1}};
    long value = 0;
    while (!todo.empty()) {
        // auto copies the pair, so l and level stay valid after pop_back and the later push_back
        // calls.
        auto [l, level] = todo.back();
        todo.pop_back();
        // Gives 0 to 4 elements, so any list, the root included, can come out empty.
        int n = next() % 5;
        for (int i = 0; i < n; i++) {
            // The second draw happens only below max_depth, where about one element in three
            // becomes a sublist. Reordering the two conditions would shift the random sequence and
            // produce other trees.
            if (level < max_depth && next() % 3 == 0) {
                t_llll* sub = llll_get();
                // The sublist is linked while still empty and filled on a later turn, so the
                // appends have to carry its growing depth up to its ancestors. flat_reference
                // reads that depth.
                llll_appendllll(l, sub);
                todo.push_back({sub, level + 1});
            } else {
                // Each long in a tree gets its own number, so an element that is lost, doubled or
                // moved shows up in the text.
                llll_appendlong(l, ++value);
            }
        }
    }
    return root;
}

TEST(LlllFlat, AgreesWithTheReferenceOverManyTreesAndRanges) {
    uint32_t seed = 12345;
    int compared = 0;
    for (int t = 0; t < 300; t++) {
        support_llll_ptr tree(random_tree(seed, 5));
        std::string before = support_llll_text(tree.get());
        // With max_depth 5, sublists sit at levels 1 to 4 and have depths up to 4. Bounds from -5
        // to 5 therefore cover each possible level and depth and go one step past them.
        for (long a = -5; a <= 5; a++) {
            for (long b = -5; b <= 5; b++) {
                SCOPED_TRACE(before + " min " + std::to_string(a) + " max " + std::to_string(b));
                // Flattening works in place, so the spiked and the plain run each get a clone and
                // the source tree stays intact for the reference.
                support_llll_ptr spiked(llll_clone(tree.get()));
                llll_flat(spiked.get(), a, b, 1, FREETHING_NONE);
                ASSERT_EQ(support_llll_check(spiked.get()), "");
                support_llll_ptr ll(llll_clone(tree.get()));
                llll_flat(ll.get(), a, b, 0, FREETHING_NONE);
                ASSERT_EQ(support_llll_check(ll.get()), "");
                // A negative minimum with a positive maximum prunes by the
                // deepest branch, and spikes have no simple reading: only
                // the invariants are checked for those.
                long na = a == 0 ? 1 : a, nb = b == 0 ? -1 : b;
                if (na < 0 && nb > 0) continue;
                ASSERT_EQ(support_llll_text(ll.get()), flat_reference(tree.get(), a, b));
                compared++;
            }
        }
    }
    // Guards against a loop that skips too much. Of the 121 ranges per tree, 25 pair a negative
    // minimum with a positive maximum, which leaves 96 to compare, or 28800 over 300 trees.
    EXPECT_GT(compared, 20000);
}

long count_values(void* data, t_hatom*, const t_llll*) {
    ++*static_cast<long*>(data);
    return 0;
}

TEST(LlllFlat, ADeepListIsWalkedAndFlattenedWithoutRecursion) {
    const int levels = 100000;
    t_llll* ll = support_llll_deep(levels);
    // The results are captured by reference and checked after the small-stack run has ended.
    long values = 0, mask = 0;
    // A 256 KB stack: a walk that recursed per level would overflow it.
    support_on_small_stack([&] {
        llll_funall(ll, count_values, &values, 1, -1, FUNALL_ATOMS);
        mask = llll_contains(ll, 0, 0);
        // Two full reversals cancel out, so the checks on head and tail below can still expect 0
        // first and levels - 1 last.
        llll_rev(ll, 0, 0);
        llll_rev(ll, 0, 0);
        // Flattening has to come last: the census above expects to find sublists, and afterwards
        // there are none.
        llll_flatten(ll, 0, 0);
    });
    EXPECT_EQ(values, levels);
    EXPECT_EQ(mask, H_LONG | H_LLLL);
    EXPECT_EQ(ll->size, (uint32_t)levels);
    EXPECT_EQ(ll->depth, 1);
    EXPECT_EQ(support_llll_check(ll), "");
    EXPECT_EQ(ll->head->value.h_w.w_long, 0);
    EXPECT_EQ(ll->tail->value.h_w.w_long, levels - 1);
    // ll is a raw pointer here, not a support_llll_ptr, so it has to be freed by hand.
    llll_free(ll);
}

// ---------------------------------------------------------------------------
// Reversal, rotation, census

TEST(LlllRange, ReversalBySelectedLevels) {
    struct {
        const char* before;
        // For reversal, level 1 is the root list itself, so range 1 to 1 turns only the root
        // around. Negative bounds go by depth: with minimum -1 only lists without sublists turn,
        // such as [2 3] and [5 6] in the fourth case.
        long min, max;
        const char* after;
    } cases[] = {
        {"[1 [2 3] 4]", 0, 0, "[4 [3 2] 1]"}, {"[1 [2 3] 4]", 1, 1, "[4 [2 3] 1]"},
        {"[1 [2 3] 4]", 2, 0, "[1 [3 2] 4]"}, {"[1 [2 3] [4 [5 6]]]", -1, 0, "[1 [3 2] [4 [6 5]]]"},
        {"[1 2 3]", -1, 0, "[3 2 1]"},        {"[1 [2 [3 4]] [] 5]", 0, -2, "[5 [] [[3 4] 2] 1]"},
        {"[1 [2 3]]", 3, 0, "[1 [2 3]]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + std::to_string(c.min) + " " + std::to_string(c.max));
        support_llll_ptr ll = support_build(c.before);
        llll_rev(ll.get(), c.min, c.max);
        EXPECT_TREE(ll.get(), c.after);
    }
}

TEST(LlllRange, RotationBySelectedLevels) {
    struct {
        const char* before;
        long min, max;
        // A positive n moves elements from the head to the tail and a negative one does the
        // reverse. Each selected list rotates on its own: -1 turns [1 [2 3 4] 5] into [5 1 [4 2
        // 3]]. An empty list in the range stays as it is.
        long long n;
        const char* after;
    } cases[] = {
        {"[1 2 3]", 0, 0, 1, "[2 3 1]"},
        {"[[1 2] []]", 2, 0, 1, "[[2 1] []]"},
        {"[1 [2 3 4] 5]", 0, 0, -1, "[5 1 [4 2 3]]"},
        {"[1 [2 3 4] 5]", 0, 1, 1, "[[2 3 4] 5 1]"},
        {"[1 [2 3 4] 5]", -1, 0, 1, "[1 [3 4 2] 5]"},
        {"[1 [2 [3 4]] 5]", 0, -2, 1, "[[[3 4] 2] 5 1]"},
        {"[1 2 3]", 0, 0, 0, "[1 2 3]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + std::to_string(c.min) + " " + std::to_string(c.max));
        support_llll_ptr ll = support_build(c.before);
        llll_rot(ll.get(), c.min, c.max, c.n);
        EXPECT_TREE(ll.get(), c.after);
    }
}

TEST(LlllRange, ContainsCollectsTheTypesOfSelectedLevels) {
    struct {
        const char* list;
        long min, max;
        // The masks are plain numbers, so a change to the constants' values fails here. The cases
        // show 2 for a long, 8 for a double, 16 for a symbol and 32 for a sublist.
        long mask;
    } cases[] = {
        {"[1 [2.5 x]]", 0, 0, 2 | 8 | 16 | 32},
        {"[1 [2.5 x]]", 1, 1, 2 | 32},
        {"[1 [2.5 x]]", 2, 0, 8 | 16},
        {"[1 2.5 x]", -1, 0, 2 | 8 | 16},
        {"[1 [2.5 [x]]]", -1, 0, 16},
        {"[1 [[]] 1/2]", 2, 0, 32},
        {"[1 [2]]", 3, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.min) + " " + std::to_string(c.max));
        support_llll_ptr ll = support_build(c.list);
        EXPECT_EQ(llll_contains(ll.get(), c.min, c.max), c.mask);
    }
    // A null list holds no types and gives 0, the same as a range that lies below the deepest
    // level.
    EXPECT_EQ(llll_contains(nullptr, 0, 0), 0);
}

TEST(LlllRange, TypeLettersInTheirFixedOrder) {
    // 58 is 2 + 8 + 16 + 32: long, double, symbol and sublist.
    support_llll_ptr some(contains_long_to_syms(58));
    EXPECT_TREE(some.get(), "[i f s l]");
    // The letters follow an order of their own and not the order of the flags in the argument: p
    // comes before s here, although H_SYM is written before H_PITCH.
    support_llll_ptr all(
        contains_long_to_syms(H_NULL | H_LONG | H_RAT | H_DOUBLE | H_SYM | H_LLLL | H_OBJ | H_PITCH | H_FUNC));
    EXPECT_TREE(all.get(), "[n i r f p s l o F]");
    support_llll_ptr none(contains_long_to_syms(0));
    EXPECT_TREE(none.get(), "[]");
}

// ---------------------------------------------------------------------------
// Depth walks

struct visit_log {
    std::vector<std::string> calls;
    std::string stop_at;  // a value text on which the callback answers 1
};

std::string hatom_text(const t_hatom* h) {
    t_llll* one = llll_get();
    // A sublist is printed straight from its pointer and keeps its own brackets. The scratch list
    // goes unused on this path but still has to be freed.
    if (h->type == H_LLLL) {
        std::string t = support_llll_text(h->h_w.w_llll);
        llll_free(one);
        return t;
    }
    llll_appendhatom(one, h);
    std::string t = support_llll_text(one);
    llll_free(one);
    return t.substr(1, t.size() - 2);
}

// Logs value and address as one text, so 3 in [1 [2 [3]] 4] becomes "3@[2 2 1]". Taking the text
// during the call means that the log keeps no pointer into the tree or the address list.
long record_visit(void* data, t_hatom* h, const t_llll* address) {
    visit_log* log = static_cast<visit_log*>(data);
    std::string value = hatom_text(h);
    log->calls.push_back(value + "@" + support_llll_text(address));
    return value == log->stop_at ? 1 : 0;
}

TEST(LlllFunall, ModesRangesAndAddresses) {
    typedef std::vector<std::string> calls;
    // With FUNALL_ALL a list comes before its contents and the root has address []. The leaf modes
    // also offer a sublist that the maximum keeps closed, such as [2 [3]] at maximum 1. Minimum 0
    // with FUNALL_ATOMS adds the root and the sublists, and maximum 0 offers only the root.
    struct {
        long min, max, mode;
        // Answering 1 on a sublist skips its contents but not its later siblings: after [2 [3]]
        // the walk goes on to 4. Answering 1 on the root leaves nothing more to visit.
        const char* stop_at;
        calls want;
    } cases[] = {
        {1, -1, FUNALL_ATOMS, "", {"1@[1]", "2@[2 1]", "3@[2 2 1]", "4@[3]"}},
        {1,
         -1,
         FUNALL_ALL,
         "",
         {"[1 [2 [3]] 4]@[]", "1@[1]", "[2 [3]]@[2]", "2@[2 1]", "[3]@[2 2]", "3@[2 2 1]", "4@[3]"}},
        {1, -1, FUNALL_ALL, "[2 [3]]", {"[1 [2 [3]] 4]@[]", "1@[1]", "[2 [3]]@[2]", "4@[3]"}},
        {1, -1, FUNALL_ALL, "[1 [2 [3]] 4]", {"[1 [2 [3]] 4]@[]"}},
        {1, -1, FUNALL_SUBLISTS, "", {"[1 [2 [3]] 4]@[]", "[2 [3]]@[2]", "[3]@[2 2]"}},
        {1, 1, FUNALL_LEAVES, "", {"1@[1]", "[2 [3]]@[2]", "4@[3]"}},
        {1, 1, FUNALL_SUBLIST_LEAVES, "", {"[2 [3]]@[2]"}},
        {1, 1, FUNALL_ATOMS, "", {"1@[1]", "4@[3]"}},
        {1, 2, FUNALL_ALL, "", {"[1 [2 [3]] 4]@[]", "1@[1]", "[2 [3]]@[2]", "2@[2 1]", "[3]@[2 2]", "4@[3]"}},
        {0,
         -1,
         FUNALL_ATOMS,
         "",
         {"[1 [2 [3]] 4]@[]", "1@[1]", "[2 [3]]@[2]", "2@[2 1]", "[3]@[2 2]", "3@[2 2 1]", "4@[3]"}},
        {0, 1, FUNALL_LEAVES, "", {"1@[1]", "[2 [3]]@[2]", "4@[3]"}},
        {1, 0, FUNALL_ATOMS, "", {"[1 [2 [3]] 4]@[]"}},
        {1, 0, FUNALL_SUBLIST_LEAVES, "", {"[1 [2 [3]] 4]@[]"}},
        {2, -1, FUNALL_ATOMS, "", {"2@[2 1]", "3@[2 2 1]"}},
        {-1, -1, FUNALL_ATOMS, "", {"3@[2 2 1]"}},
        {-2, -1, FUNALL_ATOMS, "", {"2@[2 1]", "3@[2 2 1]"}},
        {1, -2, FUNALL_LEAVES, "", {"1@[1]", "2@[2 1]", "[3]@[2 2]", "4@[3]"}},
        {4, -1, FUNALL_ATOMS, "", {}},
        {1, -4, FUNALL_ATOMS, "", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("min " + std::to_string(c.min) + " max " + std::to_string(c.max) + " mode " +
                     std::to_string(c.mode) + " stop at " + c.stop_at);
        support_llll_ptr ll = support_build("[1 [2 [3]] 4]");
        visit_log log;
        log.stop_at = c.stop_at;
        llll_funall(ll.get(), record_visit, &log, c.min, c.max, c.mode);
        // Comparing whole vectors checks the order and number of calls as well as their contents.
        EXPECT_EQ(log.calls, c.want);
    }
}

TEST(LlllFunall, NegativeMinimumSelectsListsByTheirOwnDepth) {
    // An atom is judged by the depth of the list that holds it. In [1 [2]] the 1 sits in a list of
    // depth 2 and is passed over, while 2 sits in one of depth 1 and is visited.
    struct {
        const char* list;
        std::vector<std::string> want;
    } cases[] = {
        {"[1 2]", {"1@[1]", "2@[2]"}},
        {"[1 [2]]", {"2@[2 1]"}},
        {"[[1 [2]] [3]]", {"2@[1 2 1]", "3@[2 1]"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.list);
        support_llll_ptr ll = support_build(c.list);
        visit_log log;
        llll_funall(ll.get(), record_visit, &log, -1, -1, FUNALL_ATOMS);
        EXPECT_EQ(log.calls, c.want);
    }
}

long double_longs(void*, t_hatom* h, const t_llll*) {
    // The type has to be tested first, because the value is one of several kinds and x must come
    // through unchanged.
    if (h->type == H_LONG) h->h_w.w_long *= 2;
    return 0;
}

TEST(LlllFunall, TheCallbackChangesValuesInPlace) {
    support_llll_ptr ll = support_build("[1 [2 [3]] x]");
    llll_funall(ll.get(), double_longs, nullptr, 1, -1, FUNALL_ATOMS);
    EXPECT_TREE(ll.get(), "[2 [4 [6]] x]");
    llll_funall(nullptr, double_longs, nullptr, 1, -1, FUNALL_ATOMS);
}

struct ext_log {
    std::vector<std::string> decided;
    std::vector<std::string> replaced;
    const char* replacement_of_1 = nullptr;  // null: longs become [n n]
};

// Answering 0 lets the walk enter the sublist. The log entry joins three texts: the value, its
// address in the source and its address in the list as changed so far.
long ext_decide(void* data, const t_llll* value, const t_llll* address, const t_llll* current) {
    static_cast<ext_log*>(data)->decided.push_back(support_llll_text(value) + "@" + support_llll_text(address) + "@" +
                                                   support_llll_text(current));
    return 0;
}

t_llll* ext_replace(void* data, const t_llll* value, const t_llll* address, const t_llll* current) {
    ext_log* log = static_cast<ext_log*>(data);
    log->replaced.push_back(support_llll_text(value) + "@" + support_llll_text(address) + "@" +
                            support_llll_text(current));
    // The value arrives wrapped in a list of one element, so its head is the value itself, whether
    // atom or sublist.
    const t_hatom* h = &value->head->value;
    // Returning null keeps the value as it stands; an empty list would remove it instead.
    if (h->type != H_LONG) return nullptr;
    if (log->replacement_of_1) return h->h_w.w_long == 1 ? support_llll_build(log->replacement_of_1) : nullptr;
    t_llll* out = llll_get();
    llll_appendlong(out, h->h_w.w_long);
    llll_appendlong(out, h->h_w.w_long);
    return out;
}

TEST(LlllFunallExtended, ReplacesValuesAndTracksBothAddresses) {
    support_llll_ptr ll = support_build("[1 [2]]");
    ext_log log;
    llll_funall_extended(ll.get(), ext_decide, ext_replace, &log, 1, -1);
    EXPECT_TREE(ll.get(), "[1 1 [2 2]]");
    // Only the sublist is put to the decision callback. Replacing 1 by two elements has already
    // pushed it from position 2 to 3, hence the differing addresses.
    EXPECT_EQ(log.decided, (std::vector<std::string>{"[[2]]@[2]@[3]"}));
    // The two inserted 1s don't show up as further entries, so replacements aren't offered again.
    EXPECT_EQ(log.replaced, (std::vector<std::string>{"[1]@[1]@[1]", "[2]@[2 1]@[3 1]"}));
}

TEST(LlllFunallExtended, ReplacementsKeepDepthsRight) {
    // The replacement's outer brackets vanish and its elements take the value's place. [[[y]]]
    // puts [[y]] where 1 stood, and inside [1 2] that raises the root's depth from 2 to 4.
    struct {
        const char* before;
        const char* replacement;
        const char* after;
        int depth;
    } cases[] = {
        {"[1 2]", "[[x]]", "[[x] 2]", 2},
        {"[[1] 2]", "[]", "[[] 2]", 2},
        {"[[[1]] 2]", "[a b]", "[[[a b]] 2]", 3},
        {"[0 [1 2] 1]", "[[[y]]]", "[0 [[[y]] 2] [[y]]]", 4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.before);
        support_llll_ptr ll = support_build(c.before);
        ext_log log;
        log.replacement_of_1 = c.replacement;
        llll_funall_extended(ll.get(), nullptr, ext_replace, &log, 1, -1);
        EXPECT_TREE(ll.get(), c.after);
        EXPECT_EQ(ll->depth, c.depth);
    }
}

long decide_replace_sublists(void*, const t_llll*, const t_llll*, const t_llll*) {
    return 1;
}

TEST(LlllFunallExtended, ANonzeroDecisionReplacesTheWholeSublist) {
    support_llll_ptr ll = support_build("[[1 2] 3]");
    ext_log log;
    log.replacement_of_1 = "[z]";
    llll_funall_extended(ll.get(), decide_replace_sublists, ext_replace, &log, 1, -1);
    // The sublist is offered whole (not a long, so it stays); 3 is not 1.
    EXPECT_TREE(ll.get(), "[[1 2] 3]");
    // 1 and 2 are missing from the log: a sublist that was offered whole isn't entered, even when
    // the callback keeps it.
    EXPECT_EQ(log.replaced, (std::vector<std::string>{"[[1 2]]@[1]@[1]", "[3]@[2]@[2]"}));
}

// Reshapes by remainder: 0 removes the value, 1 puts in a deeper list and an atom, 2 puts in two
// longs and 3 keeps it. random_tree counts up from 1, so the remainder is never negative.
t_llll* reshape_longs(void*, const t_llll* value, const t_llll*, const t_llll*) {
    const t_hatom* h = &value->head->value;
    if (h->type != H_LONG) return nullptr;
    long long n = h->h_w.w_long;
    switch (n % 4) {
        case 0: return llll_get();
        case 1: return support_llll_build("[[[x]] y]");
        case 2: {
            t_llll* out = llll_get();
            // The new longs have remainder 2 again, as 1002 and 2002 do for 2, so a walk that
            // revisited its own insertions would keep on replacing them.
            llll_appendlong(out, n + 1000);
            llll_appendlong(out, n + 2000);
            return out;
        }
        default: return nullptr;
    }
}

TEST(LlllFunallExtended, KeepsTheTreeConsistentOverManyTreesAndRanges) {
    uint32_t seed = 777;
    for (int t = 0; t < 150; t++) {
        support_llll_ptr tree(random_tree(seed, 5));
        for (long a = -3; a <= 3; a++) {
            for (long b = -3; b <= 3; b++) {
                SCOPED_TRACE(support_llll_text(tree.get()) + " min " + std::to_string(a) + " max " + std::to_string(b));
                support_llll_ptr ll(llll_clone(tree.get()));
                llll_funall_extended(ll.get(), nullptr, reshape_longs, nullptr, a, b);
                // Only the tree invariants are checked, since there is no reference result for
                // these edits.
                ASSERT_EQ(support_llll_check(ll.get()), "");
            }
        }
    }
}

// Builds a new accumulator each time and leaves the old one to llll_reduce. The index is logged so
// that the test can see which elements were passed in.
t_llll* sum_into_accumulator(void* data, const t_llll* acc, const t_hatom* value, long long index) {
    static_cast<std::vector<long long>*>(data)->push_back(index);
    t_llll* out = llll_get();
    llll_appendlong(out, hatom_getlong(&acc->head->value) + hatom_getlong(value));
    return out;
}

TEST(LlllReduce, FoldsTheTopLevel) {
    struct {
        const char* list;
        const char* want;
        std::vector<long long> indices;
    } cases[] = {{"[1 2 3]", "[6]", {2, 3}}, {"[5]", "[5]", {}}, {"[[7] 1]", "[1]", {2}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.list);
        support_llll_ptr ll = support_build(c.list);
        std::vector<long long> indices;
        support_llll_ptr acc(llll_reduce(ll.get(), sum_into_accumulator, &indices));
        EXPECT_TREE(acc.get(), c.want);
        EXPECT_EQ(indices, c.indices);
    }
    std::vector<long long> indices;
    support_llll_ptr empty(llll_get());
    EXPECT_EQ(llll_reduce(empty.get(), sum_into_accumulator, &indices), nullptr);
    support_llll_ptr one = support_build("[[x [y]]]");
    support_llll_ptr copy(llll_reduce(one.get(), sum_into_accumulator, &indices));
    EXPECT_TREE(copy.get(), "[[x [y]]]");
    // The result must be a deep copy: the sublist in it is a different object, so both lists can
    // be freed independently.
    EXPECT_NE(copy->head->value.h_w.w_llll, one->head->value.h_w.w_llll);
}

}  // namespace
