// The depth-range rule shared by every depth-ranged walk, one table per
// question, with a column for each variant that answers it differently.
#include "foundation/llll_commons_internal.h"
#include "fixture.h"
#include "llll_check.h"

#include <climits>
#include <string>

namespace {

std::string range_text(long long min, long long max) {
    return std::to_string(min) + " " + std::to_string(max);
}

TEST(DepthRange, ZeroIsAllOrLeavesTheMaximumAtNone) {
    struct {
        long long min, max;
        llll_depth_range all, max_none;
    } cases[] = {
        {0, 0, {1, -1}, {1, 0}}, {0, 2, {1, 2}, {1, 2}},
        {3, 0, {3, -1}, {3, 0}}, {-2, -1, {-2, -1}, {-2, -1}},
        {2, 3, {2, 3}, {2, 3}},  {LLONG_MIN, LLONG_MIN, {LLONG_MIN, LLONG_MIN}, {LLONG_MIN, LLONG_MIN}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(range_text(c.min, c.max));
        llll_depth_range all = llll_depth_range_zero_all(c.min, c.max);
        llll_depth_range none = llll_depth_range_zero_max_none(c.min, c.max);
        EXPECT_EQ(all.min, c.all.min);
        EXPECT_EQ(all.max, c.all.max);
        EXPECT_EQ(none.min, c.max_none.min);
        EXPECT_EQ(none.max, c.max_none.max);
    }
}

TEST(DepthRange, MissesAListOfAGivenDepth) {
    struct {
        llll_depth_range r;
        long long depth;
        bool misses, misses_wrapped;
    } cases[] = {
        {{1, -1}, 3, false, false},      {{3, -1}, 3, false, false},
        {{4, -1}, 3, true, true},                                    // the minimum is below the deepest level
        {{1, -3}, 3, false, false},                                  // the root itself is deep enough
        {{1, -4}, 3, true, false},                                   // only the wrapped list is that deep
        {{1, -5}, 3, true, true},        {{1, 0}, 3, false, false},  // a maximum kept at 0 still walks the root
        {{-9, 2}, 1, false, false},      {{LLONG_MIN, -1}, 3, false, false},
        {{1, LLONG_MIN}, 3, true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(range_text(c.r.min, c.r.max) + " depth " + std::to_string(c.depth));
        EXPECT_EQ(llll_depth_range_misses(c.r, c.depth), c.misses);
        EXPECT_EQ(llll_depth_range_misses_wrapped(c.r, c.depth), c.misses_wrapped);
    }
}

TEST(DepthRange, LevelsSelectedReachedAndEntered) {
    // l stands at `level`: its elements are tested, and l as a sublist met
    // among the elements at `level` is tested for entering.
    struct {
        llll_depth_range r;
        long long level;
        const char* l;
        bool selects, reaches, enters;
    } cases[] = {
        {{2, -1}, 1, "[[[1]]]", false, true, true},
        {{2, -1}, 2, "[[1]]", true, true, true},
        {{-2, -1}, 1, "[[[1]]]", false, true, true},  // deeper than 2
        {{-2, -1}, 1, "[[1]]", true, true, true},
        {{-2, -1}, 3, "[1]", true, true, true},
        {{1, 2}, 1, "[1]", true, true, true},
        {{1, 2}, 2, "[1]", true, true, false},  // its elements would be at 3
        {{1, 2}, 3, "[1]", true, false, false},
        {{1, -2}, 1, "[1]", true, false, false},   // not deep enough to enter
        {{1, -2}, 4, "[[1]]", true, true, true},   // depth counts, not level
        {{1, 0}, 1, "[[1]]", true, false, false},  // a maximum of none
        {{LLONG_MIN, LLONG_MIN}, 1, "[[[1]]]", true, false, false},
        {{LLONG_MAX, LLONG_MAX}, 1, "[[[1]]]", false, true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(range_text(c.r.min, c.r.max) + " level " + std::to_string(c.level) + " " + c.l);
        support_llll_ptr l = support_build(c.l);
        EXPECT_EQ(llll_depth_range_selects(c.r, c.level, l.get()), c.selects);
        EXPECT_EQ(llll_depth_range_reaches(c.r, c.level, l.get()), c.reaches);
        EXPECT_EQ(llll_depth_range_enters(c.r, c.level, l.get()), c.enters);
    }
}

TEST(DepthRange, ThePostedRootIsSelectedStrictly) {
    // The root at level 1: where the two rules part is a root exactly as
    // deep as a negative minimum allows, and a minimum of 1 at the wrapper's
    // level 0.
    struct {
        llll_depth_range r;
        long long level;
        const char* root;
        bool selects, strictly;
    } cases[] = {
        {{1, -1}, 1, "[[[1]]]", true, true},         {{1, -1}, 0, "[[[1]]]", false, true},
        {{2, -1}, 1, "[[[1]]]", false, false},       {{-3, -1}, 1, "[[[1]]]", true, false},
        {{-4, -1}, 1, "[[[1]]]", true, true},        {{-2, -1}, 1, "[[[1]]]", false, false},
        {{LLONG_MIN, -1}, 1, "[[[1]]]", true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(range_text(c.r.min, c.r.max) + " level " + std::to_string(c.level) + " " + c.root);
        support_llll_ptr root = support_build(c.root);
        EXPECT_EQ(llll_depth_range_selects(c.r, c.level, root.get()), c.selects);
        EXPECT_EQ(llll_depth_range_selects_root_strictly(c.r, root.get()), c.strictly);
    }
}

}  // namespace
