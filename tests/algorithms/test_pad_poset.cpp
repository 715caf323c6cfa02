// Padding and trimming to a length; covering relations of partial orders.
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_pad_poset.h"

#include <string>

namespace {

// Pads or trims small lists to a given length and finds the covering pairs of partial orders,
// comparing the text of each result with a table. Padding changes the list in place, while
// llll_poset hands its results back through pointers. The two relations here are the orders given
// to llll_poset, and the path search runs on a graph of the same shape as the one it builds.
long less_than(void*, t_llllelem* a, t_llllelem* b) {
    return a->value.h_w.w_long < b->value.h_w.w_long;
}

// An element does not count as dividing itself, which keeps the relation strict. x must not be 0,
// since y is divided by it, and the lists used here start at 2.
long divides(void*, t_llllelem* a, t_llllelem* b) {
    long long x = a->value.h_w.w_long, y = b->value.h_w.w_long;
    return x != y && y % x == 0;
}

}  // namespace

// A palindrome with a loop of 1 turns at every element: at the material's
// end it turns back inside instead of walking on over its own copies.
TEST(Padding, PalindromesWithALoopOfOneTurnBackInside) {
    struct pad_case {
        const char* in;
        long length;
        char align;
        _pad_mode mode;
        const char* padding;
        const char* out;
    };
    // For [a b c] to 8 the five added values are c c b b c: each end is repeated as the walk
    // turns, and it never leaves the material. With [x y z] the same pattern starts from the
    // padding's end and gives z z y y z. Align 2 pads in front, as the mirror image.
    const pad_case cases[] = {
        {"[a b c]", 8, 0, PAD_MODE_PALINDROME, nullptr, "[a b c c c b b c]"},
        {"[a b c]", 8, 2, PAD_MODE_PALINDROME, nullptr, "[a b b a a a b c]"},
        {"[a b c]", 11, 1, PAD_MODE_PALINDROME, nullptr, "[b b a a a b c c c b b]"},
        {"[a b c]", 8, 0, PAD_MODE_PALINDROME_NO_REPEAT, nullptr, "[a b c c b c b c]"},
        {"[a b c]", 8, 2, PAD_MODE_PALINDROME_NO_REPEAT, nullptr, "[a b a b a a b c]"},
        {"[a b c]", 8, 0, PAD_MODE_PALINDROME, "[x y z]", "[a b c z z y y z]"},
        {"[a]", 4, 0, PAD_MODE_PALINDROME, nullptr, "[a a a a]"},
        {"[a b]", 6, 0, PAD_MODE_PALINDROME, nullptr, "[a b b b a a]"},
    };
    for (const pad_case& c : cases) {
        t_llll* ll = support_llll_build(c.in);
        // No padding is given here as an empty list and in the next test as a null pointer. In
        // both forms the list's own elements are the material.
        support_llll_ptr padding = support_build(c.padding ? c.padding : "[]");
        llll_pad(ll, c.length, c.align, c.mode, 1, padding.get(), 0, 0);
        // align is printed as a number, because a char would be written as an unprintable
        // character.
        EXPECT_EQ(c.out, text_of(ll)) << c.in << " to " << c.length << " mode " << c.mode << " align " << (int)c.align;
    }
}

TEST(Padding, ModesAlignmentsAndTrimming) {
    struct pad_case {
        const char* in;
        long length;
        char align;
        _pad_mode mode;
        long loop;
        const char* padding;
        // A nonzero trim lets a longer list be cut, which otherwise stays as it is. With centre
        // alignment, bias decides which side takes the odd element.
        char trim, bias;
        const char* out;
    };
    // Centring [a b] in 5 adds three elements, one in front and two behind, or two in front with
    // bias 1. Cutting [1 2 3 4 5] to 2 leaves [3 4], or [2 3] with bias 1. A loop of 2 repeats
    // just a and b, so [a b c] goes on with a b a. The no-repeat palindrome turns without doubling
    // the end: c is followed by b.
    const pad_case cases[] = {
        {"[a b c]", 6, 0, PAD_MODE_REPEAT, 0, nullptr, 0, 0, "[a b c c c c]"},
        {"[a b c]", 6, 0, PAD_MODE_LOOP, 0, nullptr, 0, 0, "[a b c a b c]"},
        {"[a b c]", 6, 0, PAD_MODE_PALINDROME, 0, nullptr, 0, 0, "[a b c c b a]"},
        {"[a b c]", 6, 0, PAD_MODE_PALINDROME_NO_REPEAT, 0, nullptr, 0, 0, "[a b c b a b]"},
        {"[a b c]", 10, 0, PAD_MODE_PALINDROME, 0, nullptr, 0, 0, "[a b c c b a a b c c]"},
        {"[a b c]", 9, 0, PAD_MODE_PALINDROME_NO_REPEAT, 0, nullptr, 0, 0, "[a b c b a b c b a]"},
        {"[a b c]", 6, 2, PAD_MODE_REPEAT, 0, nullptr, 0, 0, "[a a a a b c]"},
        {"[a b c]", 6, 2, PAD_MODE_LOOP, 0, nullptr, 0, 0, "[a b c a b c]"},
        {"[a b c]", 6, 2, PAD_MODE_PALINDROME, 0, nullptr, 0, 0, "[c b a a b c]"},
        {"[a b c]", 6, 0, PAD_MODE_LOOP, 2, nullptr, 0, 0, "[a b c a b a]"},
        {"[x]", 4, 1, PAD_MODE_REPEAT, 0, nullptr, 0, 0, "[x x x x]"},
        {"[a b]", 5, 1, PAD_MODE_REPEAT, 0, nullptr, 0, 0, "[a a b b b]"},
        {"[a b]", 5, 1, PAD_MODE_REPEAT, 0, nullptr, 0, 1, "[a a a b b]"},
        {"[1 2]", 4, 0, PAD_MODE_REPEAT, 0, "[0]", 0, 0, "[1 2 0 0]"},
        {"[1 2]", 5, 0, PAD_MODE_LOOP, 0, "[7 [8]]", 0, 0, "[1 2 7 [8] 7]"},
        {"[1 2 3 4 5]", 3, 0, PAD_MODE_REPEAT, 0, nullptr, 0, 0, "[1 2 3 4 5]"},
        {"[1 2 3 4 5]", 3, 1, PAD_MODE_REPEAT, 0, nullptr, 1, 0, "[2 3 4]"},
        {"[1 2 3 4 5]", 2, 1, PAD_MODE_REPEAT, 0, nullptr, 1, 0, "[3 4]"},
        {"[1 2 3 4 5]", 2, 1, PAD_MODE_REPEAT, 0, nullptr, 1, 1, "[2 3]"},
        {"[1 2 3 4 5]", 3, 2, PAD_MODE_REPEAT, 0, nullptr, 1, 0, "[3 4 5]"},
        {"[1 2 3 4 5]", 3, 0, PAD_MODE_REPEAT, 0, nullptr, 1, 0, "[1 2 3]"},
    };
    for (const pad_case& c : cases) {
        t_llll* ll = support_llll_build(c.in);
        support_llll_ptr padding(c.padding ? support_llll_build(c.padding) : nullptr);
        llll_pad(ll, c.length, c.align, c.mode, c.loop, padding.get(), c.trim, c.bias);
        EXPECT_EQ(c.out, text_of(ll)) << c.in << " to " << c.length << " mode " << c.mode << " align " << (int)c.align;
    }
}

TEST(PartialOrders, CoveringRelation) {
    t_llll *edges, *graph, *nopred, *nosucc;
    llll_poset(support_llll_build("[1 2 3]"), less_than, nullptr, &edges, &graph, &nopred, &nosucc);
    // Each sublist starts with an element, and the elements that directly follow it in the order
    // come after. 1 < 3 holds too but is left out, because 2 lies between them.
    EXPECT_EQ("[[1 2] [2 3] [3]]", text_of(graph));
    EXPECT_EQ("[[1 2] [2 3]]", text_of(edges));
    EXPECT_EQ("[1]", text_of(nopred));
    EXPECT_EQ("[3]", text_of(nosucc));

    llll_poset(support_llll_build("[2 3 4 6]"), divides, nullptr, &edges, &graph, &nopred, &nosucc);
    // No listed number lies between the two of a pair, so all three divisions stay. 4 does not
    // divide 6, so both end up without a successor.
    EXPECT_EQ("[[2 4] [2 6] [3 6]]", text_of(edges));
    EXPECT_EQ("[[2 4 6] [3 6] [4] [6]]", text_of(graph));
    EXPECT_EQ("[2 3]", text_of(nopred));
    EXPECT_EQ("[4 6]", text_of(nosucc));

    t_llll* empty = llll_get();  // not consumed
    // Null may be passed for results that are not wanted. An empty input still sets the other two,
    // to empty lists.
    llll_poset(empty, divides, nullptr, &edges, &graph, nullptr, nullptr);
    llll_free(empty);
    EXPECT_EQ("[]", text_of(edges));
    EXPECT_EQ("[]", text_of(graph));
}

TEST(PartialOrders, PathSearch) {
    // Nodes are sublists here, and the search matches their leading number. Each entry lists a
    // node and then its direct successors.
    support_llll_ptr g = support_build("[[[1 a] [2 b]] [[2 b] [3 c]] [[3 c]]]");
    struct path_case {
        long from, to;
        char indirect;
        long found;
    };
    // 1 reaches 3 through 2. With indirect set, the direct edge from 1 to 2 does not count, and
    // there is no other way. Edges run one way, so 3 does not reach 1, and the numbers -1 and 9,
    // which are not in the graph, give 0.
    const path_case cases[] = {{1, 3, 0, 1}, {1, 2, 0, 1}, {1, 2, 1, 0}, {3, 1, 0, 0}, {-1, 2, 0, 0}, {9, 1, 0, 0}};
    for (const path_case& c : cases) {
        // Each query gets its own empty list, so that nothing noted during one search affects the
        // next.
        t_llll* visited = llll_get();
        EXPECT_EQ(c.found, is_there_a_path(g.get(), c.from, c.to, visited, c.indirect)) << c.from << " " << c.to;
        llll_free(visited);
    }
}
