// Breakpoint functions: reading points, running integral and derivative.
#include "bounded.h"
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_bpf.h"

#include <climits>
#include <cmath>
#include <string>

TEST(Bpf, ReadsPoints) {
    support_llll_ptr ll = support_build("[[1 2 0.5 9] [3] [4 5 7] [6 7 -3] [] x [8 9 0]]");
    ll->tail->value.h_w.w_llll->tail->value.h_w.w_double = NAN;
    ll->tail->value.h_w.w_llll->tail->value.type = H_DOUBLE;
    struct {
        double x, y, slope;
    } expected[] = {
        {1, 2, 0.5}, {3, 0, 0}, {4, 5, 1}, {6, 7, -1}, {0, 0, 0}, {0, 0, 0}, {8, 9, -1},
    };
    int i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next, i++) {
        t_pts p = llllelem_to_pts(e);
        EXPECT_EQ(expected[i].x, p.x) << i;
        EXPECT_EQ(expected[i].y, p.y) << i;
        EXPECT_EQ(expected[i].slope, p.slope) << i;
    }
}

TEST(Bpf, Integral) {
    support_llll_ptr ramp = support_build("[[1. 1. 0.] [0. 0. 0.]]");  // out of order on purpose
    EXPECT_EQ("[[0. 0. 0.] [0.5 0.125 0.] [1. 0.5 0.]]", text_of(integrate_bpf(ramp.get(), 0, 1, 3, 0, 0)));
    EXPECT_EQ("[[0. 2. 0.] [1. 2.5 0.]]", text_of(integrate_bpf(ramp.get(), 5, 7, 1, 2, 1)));
    support_llll_ptr one = support_build("[[0 3 0]]");
    EXPECT_EQ("[[0. 0. 0.] [1. 3. 0.] [2. 6. 0.]]", text_of(integrate_bpf(one.get(), 0, 2, 3, 0, 0)));
    EXPECT_EQ("[[0. 1. 0.] [1. 4. 0.] [1. 4. 0.] [3. 10. 0.]]",
              text_of(integrate_bpf_with_explicit_sampling(one.get(), support_build("[0 1 1 3]").get(), 1)));
    support_llll_ptr empty = support_build("[]");
    EXPECT_EQ("[]", text_of(integrate_bpf(empty.get(), 0, 1, 5, 0, 0)));
    EXPECT_EQ("[]", text_of(integrate_bpf_with_explicit_sampling(ramp.get(), empty.get(), 0)));
}

TEST(Bpf, EvaluationFollowsTheSlopes) {
    // A slope of 1 holds the previous y over the segment, -1 jumps at once.
    support_llll_ptr hold = support_build("[[0 0 0] [1 1 1]]");
    EXPECT_EQ("[[0. 0. 0.] [0.5 0. 0.] [1. 0. 0.]]", text_of(integrate_bpf(hold.get(), 0, 1, 3, 0, 0)));
    support_llll_ptr jump = support_build("[[0 0 0] [1 1 -1]]");
    EXPECT_EQ("[[0. 0. 0.] [0.5 0.25 0.] [1. 0.75 0.]]", text_of(integrate_bpf(jump.get(), 0, 1, 3, 0, 0)));
}

// Descending samples keep the segment the cursors reached for the first
// one: below x = 1 the last segment is extended, not the first one used.
TEST(Bpf, DescendingDomainStaysOnTheFirstSegment) {
    support_llll_ptr tent = support_build("[[0 0 0] [1 1 0] [2 0 0]]");
    EXPECT_EQ("[[2. 0. 0.] [1. -0.5 0.] [0. -2. 0.]]", text_of(integrate_bpf(tent.get(), 2, 0, 3, 0, 0)));
}

TEST(Bpf, Derivative) {
    support_llll_ptr ll = support_build("[[0 0 0] [1 2 0] [3 2 0]]");
    struct deriv_case {
        char exact, one_point, mode;
        const char* out;
    };
    const deriv_case cases[] = {
        {1, 0, 0, "[[0. 2. 0.] [1. 2. 0.] [1. 0. 0.] [3. 0. 0.]]"},
        {1, 1, 0, "[[0.5 2. 0.] [2. 0. 0.]]"},
        {1, 1, 1, "[[0. 2. 0.] [1. 2. 0.] [3. 0. 0.]]"},
        {1, 1, 2, "[[0. 2. 0.] [1. 0. 0.] [3. 0. 0.]]"},
        {1, 1, 3, "[[0. 2. 0.] [0.5 2. 0.] [2. 0. 0.] [3. 0. 0.]]"},
        {0, 1, 0, "[[0.75 1.33333333333333 0.] [2.25 0. 0.]]"},
    };
    for (const deriv_case& c : cases)
        EXPECT_EQ(c.out, text_of(derive_bpf(ll.get(), 0, 3, 3, 1, c.exact, c.one_point, c.mode)))
            << (int)c.exact << (int)c.one_point << (int)c.mode;
    support_llll_ptr one = support_build("[[0 3 0]]");
    EXPECT_EQ("[]", text_of(derive_bpf(one.get(), 0, 1, 3, 0, 1, 0, 0)));
    EXPECT_EQ("[[0. 0. 0.] [0.5 0. 0.] [0.5 0. 0.] [1. 0. 0.]]", text_of(derive_bpf(one.get(), 0, 1, 3, 0, 0, 0, 0)));
    t_llll* d = derive_bpf_with_explicit_sampling(ll.get(), support_build("[1 1]").get(), 1, 0);
    ASSERT_EQ(1u, d->size);
    EXPECT_TRUE(std::isnan(d->head->value.h_w.w_llll->head->next->value.h_w.w_double));
    llll_free(d);
}

// Numbers of samples from the user: 2^61 and 2^62 samples overflowed the
// byte count of the sample arrays. A count whose result would hold more
// values than the expansion limit (three per point; the step-curve
// derivative has two points per interval) is refused with an empty list.
TEST(Bpf, SampleCountsBeyondTheExpansionLimitAreRefused) {
    std::string verdict = support_run_bounded(
        [] {
            support_llll_ptr ramp = support_build("[[0 0 0] [1 1 0]]");
            const long per_point = LLLL_EXPANSION_MAX / 3;
            struct count_case {
                const char* what;
                long samples;
                int op;           // 0 integral, 1 step-curve derivative, 2 one point per interval
                uint32_t points;  // 0: refused
            };
            const count_case cases[] = {
                {"integral of 2^61", 1L << 61, 0, 0},
                {"integral of 2^62", 1L << 62, 0, 0},
                {"integral of LONG_MAX", LONG_MAX, 0, 0},
                {"integral past the limit", per_point + 1, 0, 0},
                {"integral of 100000", 100000, 0, 100000},
                {"derivative of 2^61", 1L << 61, 1, 0},
                {"derivative of 2^62", 1L << 62, 2, 0},
                {"step derivative past the limit", per_point / 2 + 1, 1, 0},
                {"derivative point per interval past the limit", per_point + 1, 2, 0},
                {"step derivative of 50000", 50000, 1, 2 * 49999},
                {"derivative of 50000, a point per interval", 50000, 2, 49999},
            };
            std::string fault;
            for (const count_case& c : cases) {
                t_llll* out = c.op == 0 ? integrate_bpf(ramp.get(), 0, 1, c.samples, 0, 0)
                                        : derive_bpf(ramp.get(), 0, 1, c.samples, 0, 0, c.op == 2, 0);
                if (out->size != c.points)
                    fault += std::string(c.what) + ": " + std::to_string(out->size) + " points; ";
                llll_free(out);
            }
            // The exact derivative of a straight function takes no samples.
            t_llll* exact = derive_bpf(ramp.get(), 0, 1, 1L << 62, 0, 1, 0, 0);
            if (text_of(exact) != "[[0. 1. 0.] [1. 1. 0.]]") fault += "exact derivative changed; ";
            return fault;
        },
        30, 300L << 20);
    EXPECT_EQ("", verdict);
}
