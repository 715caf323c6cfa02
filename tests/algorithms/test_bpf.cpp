// Breakpoint functions: reading points, running integral and derivative.
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_bpf.h"

#include <cmath>
#include <string>

namespace {

std::string text_of(t_llll* ll) {
    std::string fault = support_llll_check(ll);
    std::string text = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return text;
}

}  // namespace

TEST(Bpf, ReadsPoints) {
    support_llll_ptr ll = support_build("[[1 2 0.5 9] [3] [4 5 7] [6 7 -3] [] x [8 9 0]]");
    ll->tail->value.h_w.w_llll->tail->value.h_w.w_double = NAN;
    ll->tail->value.h_w.w_llll->tail->value.type = H_DOUBLE;
    struct { double x, y, slope; } expected[] = {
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
