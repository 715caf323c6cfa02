// Reducing breakpoint functions to fewer points.
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_bpf_approx.h"

#include <cstring>
#include <string>

namespace {

std::string approx(const char* in, long max, double threshold, long p, char method, char curves = 0) {
    support_llll_ptr bpf = support_build(in);
    return text_of(llll_approximate_breakpoint_function(bpf.get(), max, threshold, p, method, curves, 0, nullptr));
}

const char* line = "[[0 0 0] [1 1 0] [2 2 0] [3 3 0]]";
const char* bumpy = "[[0 0 0.5] [1 1 0] [2 0 0] [3 0.1 0] [4 0 0] [5 3 0]]";

}  // namespace

TEST(Approximation, OnePointComesBackConverted) {
    for (char method : {0, 1, 2, 3}) EXPECT_EQ("[[1. 2. 0.]]", approx("[[1 2 0.7]]", 0, 0.1, 1, method)) << (int)method;
}

TEST(Approximation, StraightLinesKeepTheirEnds) {
    EXPECT_EQ("[[0. 0. 0.] [3. 3. 0.]]", approx(line, 0, 0, 1, 0));
    EXPECT_EQ("[[0. 0. 0.] [3. 3. 0.]]", approx(line, 0, 0, 1, 1));
    support_llll_ptr bpf = support_build(line);
    t_llll* out = llll_approximate_breakpoint_function(bpf.get(), 0, 0, 1, 1, 0, 1, nullptr);
    double slope;
    memcpy(&slope, &out->head->thing, sizeof(slope));
    EXPECT_EQ(1.0, slope);
    out->head->thing = nullptr;
    llll_free(out);
}

// The chord error is a mean of distances' magnitudes: a peak or a zigzag,
// whose points lie as far above the chord as below it, is not straight.
TEST(Approximation, PeaksAndZigzagsAreNotStraight) {
    struct shape_case {
        const char* in;
        double threshold;
        const char* out;
    };
    const shape_case cases[] = {
        {"[[0 0 0] [1 100 0] [2 0 0]]", 1, "[[0. 0. 0.] [1. 100. 0.] [2. 0. 0.]]"},
        {"[[0 0 0] [1 5 0] [2 -5 0] [3 0 0]]", 1, "[[0. 0. 0.] [1. 5. 0.] [2. -5. 0.] [3. 0. 0.]]"},
        {"[[0 0 0] [1 5 0] [2 -5 0] [3 0 0]]", 8, "[[0. 0. 0.] [3. 0. 0.]]"},
        {"[[0 0 0] [1 0.5 0] [2 -0.5 0] [3 0 0] [4 0.1 0]]", 1, "[[0. 0. 0.] [4. 0.1 0.]]"},
    };
    for (const shape_case& c : cases)
        for (char method : {0, 1})
            EXPECT_EQ(c.out, approx(c.in, 0, c.threshold, 1, method)) << c.in << " " << (int)method;
}

// A candidate on the x of a retained point makes the error NaN (a vertical
// chord): such a candidate never wins the insertion.
TEST(Approximation, GreedyInsertionNeverRetainsANaNError) {
    EXPECT_EQ("[[0 0 0] [2 5 0] [3 0 0]]", approx("[[0 0 0] [0 1 0] [1 0 0] [2 5 0] [3 0 0]]", 3, 0, 1, 2));
    // The first search retains (3 0); the only candidate left, (3 5), is NaN
    // and is not retained: the search ends there.
    EXPECT_EQ("[[0 0 0] [3 0 0] [4 1 0]]", approx("[[0 0 0] [3 0 0] [3 5 0] [4 1 0]]", 0, 0, 1, 2));
    // Every candidate NaN from the start: only the ends remain.
    EXPECT_EQ("[[0 0 0] [0 2 0]]", approx("[[0 0 0] [0 1 0] [0 2 0]]", 0, 0, 1, 2));
}

TEST(Approximation, GreedyInsertion) {
    EXPECT_EQ("[[0 0 0.5] [5 3 0]]", approx(bumpy, 2, 0, 1, 2));
    EXPECT_TRUE(support_post_texts().empty());
    // The worst point first: after the ends, the one that lowers the error most.
    std::string three = approx(bumpy, 3, 0, 1, 2);
    EXPECT_EQ("[[0 0 0.5] [4 0 0] [5 3 0]]", three);
    std::vector<std::string> posts = support_post_texts(post_kind::post);
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ("Searching for 3-th point", posts.front());
    EXPECT_EQ("best_i = 4, best_dist = 1.10", posts.back());
    platform_clear_posts();
    approx(bumpy, 3, 0, 0, 2);
    long max_lines = 0;
    for (auto& t : support_post_texts(post_kind::post)) max_lines += t.rfind("      - max happens at i = ", 0) == 0;
    EXPECT_EQ(5, max_lines);  // the starting error and one per candidate
}

TEST(Approximation, RankingKeepsTheEndsFirst) {
    EXPECT_EQ("[[0 0 0.5] [5 3 0]]", approx(bumpy, 2, 0, 1, 3));
    EXPECT_EQ("[[0 0 0.5] [2 0 0] [5 3 0]]", approx(bumpy, 3, 0, 1, 3));
}

TEST(Approximation, NonListPointsAreDroppedWithAWarning) {
    EXPECT_EQ("[[0. 0. 0.] [3. 3. 0.]]", approx("[[0 0 0] x [1 1 0] [2 2 0] [3 3 0]]", 0, 0, 1, 1));
    EXPECT_EQ(
        std::vector<std::string>{"Warning: all function points must be lllls. A non-llll element has been dropped."},
        support_post_texts(post_kind::warn));
    platform_clear_posts();
    EXPECT_EQ("[]", approx("[x y]", 0, 0, 1, 1));
    EXPECT_EQ(std::vector<std::string>{"Error: wrong function syntax found (three floats expected)!"},
              support_post_texts(post_kind::error));
}

TEST(Approximation, CurvesBecomeLines) {
    struct curve_case {
        double slope;
        size_t points;
        int marked;
    };
    const curve_case cases[] = {{0.4, 5, 2}, {0.1, 3, 0}, {0.05, 2, 0}, {-0.7, 5, 2}};
    for (const curve_case& c : cases) {
        t_llll* bpf = support_llll_build("[[0 0 0] [1 1 0]]");
        bpf->tail->value.h_w.w_llll->tail->value.h_w.w_double = c.slope;
        bpf->tail->value.h_w.w_llll->tail->value.type = H_DOUBLE;
        t_llll* out = llll_approximate_breakpoint_function(bpf, 0, 1e9, 1, 3, 1, 0, nullptr);
        llll_free(out);
        // Method 3 discards the conversion; read it through method 0 with a
        // threshold that keeps every point.
        out = llll_approximate_breakpoint_function(bpf, 0, -1, 1, 0, 1, 0, nullptr);
        EXPECT_EQ(c.points, out->size) << c.slope;
        int marked = 0;
        for (t_llllelem* e = out->head; e; e = e->next) {
            marked += e->thing == (void*)(intptr_t)-1;
            e->thing = nullptr;
        }
        EXPECT_EQ(c.marked, marked) << c.slope;
        EXPECT_EQ("[1. 1. 0.]", support_llll_text(out->tail->value.h_w.w_llll));
        llll_free(out);
        llll_free(bpf);
    }
}

TEST(Approximation, Helpers) {
    double a = 7, b = 8, c = 9;
    support_llll_ptr two = support_build("[1 x]");
    unpack_llll_to_double_triplet(two.get(), &a, &b, &c);
    EXPECT_EQ(1., a);
    EXPECT_EQ(0., b);
    EXPECT_EQ(9., c);
    support_llll_ptr empty = support_build("[]");
    unpack_llll_to_double_triplet(empty.get(), &a, &b, &c);
    EXPECT_EQ(0., c);
    const t_pts pts[] = {{0, 1, 0}, {1, -3, 0}, {3, 2, 0}};
    EXPECT_EQ((1. + -3.) / 2. + (-3. + 2.) * 2. / 2., get_p_norm_for_point_sequence(pts, 3, 1));
    EXPECT_EQ(3., get_p_norm_for_point_sequence(pts, 3, 0));
    const char retained[] = {1, 0, 1};
    // The middle point lies 4 below the line from (0 1) to (3 2) at x 1.
    double err = get_integral_distance_with_original(pts, retained, 3, 1);
    double mid = 1. + (2. - 1.) / 3. + 3.;
    EXPECT_DOUBLE_EQ(mid / 2. + mid * 2. / 2., err);
    support_llll_ptr pair = support_build("[[1 2] [5] [0 0 0]]");
    EXPECT_EQ(0, llll_sort_by_decreasing_length_and_then_by_increasing_sum(nullptr, pair->head, pair->tail));
    EXPECT_EQ(1, llll_sort_by_decreasing_length_and_then_by_increasing_sum(nullptr, pair->head, pair->head->next));
}
