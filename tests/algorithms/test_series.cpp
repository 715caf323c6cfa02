// Primes from the shared table, and the arithmetic and geometric series.
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_series.h"

#include <climits>
#include <string>
#include <vector>

namespace {

std::string text_of(t_llll* ll) {
    std::string fault = support_llll_check(ll);
    std::string text = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return text;
}

t_hatom none() {
    t_hatom h;
    h.type = H_NULL;
    return h;
}
t_hatom lng(long long n) {
    t_hatom h;
    hatom_setlong(&h, n);
    return h;
}
t_hatom dbl(double x) {
    t_hatom h;
    hatom_setdouble(&h, x);
    return h;
}
t_hatom rat(long long n, long long d) {
    t_hatom h;
    hatom_setrational_from_elems(&h, n, d);
    return h;
}
t_hatom pitch(int degree, int alt_num, int alt_den, int octave) {
    t_hatom h;
    hatom_setpitch_from_elems(&h, degree, t_rat<int>(alt_num, alt_den), octave);
    return h;
}

}  // namespace

TEST(Primes, PrimalityAcrossTheTableAndBeyond) {
    struct prime_case {
        long n;
        long prime;
    };
    const prime_case cases[] = {
        {-7, 1}, {2, 1}, {3, 1}, {5, 1}, {46337, 1}, {21347, 1}, {46349, 1}, {2147483647, 1},
        {1, 0}, {0, 0}, {4, 0}, {25, 0}, {46339, 0}, {2147117569, 0},  // 46337 squared
        {2148229801, 0},  // 46349 squared: no factor in the table, yet not prime
        {46349L * 46351L, 0}, {1000000007L * 998244353L, 0}, {1000000000000000003L, 1}, {LONG_MIN, 0},
    };
    for (const prime_case& c : cases) EXPECT_EQ(c.prime, llll_prime(c.n) != 0) << c.n;
}

TEST(Primes, FactorizationAndSeries) {
    EXPECT_EQ("[[2 3] [3 2] [5 1]]", text_of(llll_factorize(360)));
    EXPECT_EQ("[[2 2] [3 1]]", text_of(llll_factorize(-12)));
    EXPECT_EQ("[[2 1] [46349 1]]", text_of(llll_factorize(92698)));
    EXPECT_EQ("[]", text_of(llll_factorize(0)));
    EXPECT_EQ("[]", text_of(llll_factorize(-1)));
    EXPECT_EQ("[11 13 17 19 23 29]", text_of(llll_primeser(10, 30, 0)));
    EXPECT_EQ("[2 3]", text_of(llll_primeser(0, 10, 2)));
    EXPECT_EQ("[46337 46349 46351 46381 46399]", text_of(llll_primeser(46330, 46400, 0)));
    EXPECT_EQ("[46349 46351]", text_of(llll_primeser(46340, -1, 2)));
    EXPECT_EQ("[]", text_of(llll_primeser(30, 10, 0)));
}

TEST(ArithmeticSeries, KindsAndMissingParameters) {
    struct series_case {
        const char* what;
        t_hatom start, end, step;
        long long count;
        const char* out;
    };
    const series_case cases[] = {
        {"step, no count", lng(1), lng(10), lng(3), 0, "[1 4 7 10]"},
        {"count, no step", lng(1), lng(10), none(), 4, "[1 4 7 10]"},
        {"doubles by count", dbl(1), dbl(2), none(), 3, "[1. 1.5 2.]"},
        {"no end", lng(1), none(), rat(1, 2), 3, "[1 3/2 2]"},
        {"no start", none(), lng(10), lng(2), 3, "[6 8 10]"},
        {"start and end only, down", lng(5), lng(1), none(), 0, "[5 4 3 2 1]"},
        {"count 1 below the start", lng(5), lng(1), none(), 1, "[]"},
        {"count 1", lng(1), lng(5), none(), 1, "[1]"},
        {"two parameters", lng(1), none(), none(), 5, "[]"},
        {"doubles by step", dbl(0), dbl(1), dbl(0.25), 0, "[0. 0.25 0.5 0.75 1.]"},
        {"rational step down", rat(1, 2), lng(-1), rat(-1, 2), 0, "[1/2 0 -1/2 -1]"},
        {"no end, no zero step", lng(3), none(), lng(0), 4, "[]"},
        {"no start, rational zero step", none(), lng(3), lng(0), 4, "[]"},
    };
    for (const series_case& c : cases)
        EXPECT_EQ(c.out, text_of(llll_arithmser(c.start, c.end, c.step, c.count, nullptr))) << c.what;
    EXPECT_TRUE(support_post_texts().empty());
}

TEST(ArithmeticSeries, ZeroStepIsRepairedWithAWarning) {
    EXPECT_EQ("[1 2 3 4 5]", text_of(llll_arithmser(lng(1), lng(5), lng(0), 0, nullptr)));
    EXPECT_EQ(std::vector<std::string>{"Step is 0, setting to 1/1"}, support_post_texts(post_kind::warn));
    platform_clear_posts();
    EXPECT_EQ("[1. 2. 3.]", text_of(llll_arithmser(dbl(1), dbl(3), dbl(0), 0, nullptr)));
    EXPECT_EQ(std::vector<std::string>{"Step is 0, setting to 1.000000"}, support_post_texts(post_kind::warn));
    platform_clear_posts();
    EXPECT_EQ("[1 2 3]", text_of(llll_arithmser(lng(1), lng(3), lng(0), 3, nullptr)));
    EXPECT_EQ(std::vector<std::string>{"Step is 0, setting to 1/1"}, support_post_texts(post_kind::warn));
    platform_clear_posts();
    // Start and end equal: the rational series repairs the step silently.
    EXPECT_EQ("[2]", text_of(llll_arithmser(lng(2), lng(2), lng(0), 0, nullptr)));
    EXPECT_TRUE(support_post_texts().empty());
    EXPECT_EQ("[2. 2. 2.]", text_of(llll_arithmser(dbl(2), dbl(2), none(), 3, nullptr)));
    EXPECT_EQ("[4. 4.]", text_of(llll_arithmser(none(), dbl(4), dbl(0), 2, nullptr)));
}

TEST(ArithmeticSeries, EndsEvenWhenTheStepVanishesInTheValue) {
    // 1 added to 1e17 changes nothing: the series stops instead of spinning.
    t_llll* ll = llll_arithmser(dbl(1e17), dbl(1e18), dbl(1), 0, nullptr);
    EXPECT_EQ(1u, ll->size);
    llll_free(ll);
    // Rationals stop where their terms would leave 64 bits.
    ll = llll_arithmser(lng(LLONG_MAX - 3), none(), lng(2), 10, nullptr);
    EXPECT_EQ(2u, ll->size);
    llll_free(ll);
}

TEST(ArithmeticSeries, Pitches) {
    t_llll* ll = llll_arithmser(pitch(0, 0, 1, 5), pitch(2, 0, 1, 5), pitch(1, 0, 1, 0), 0, nullptr);
    ASSERT_EQ(3u, ll->size);  // C5 D5 E5
    EXPECT_EQ(2, ll->tail->value.h_w.w_pitch.p_degree);
    EXPECT_EQ(5, ll->tail->value.h_w.w_pitch.p_octave);
    llll_free(ll);
    // A pure alteration as the step: counted by midicents too, end left out.
    ll = llll_arithmser(pitch(0, 0, 1, 5), pitch(0, 1, 1, 5), pitch(0, 1, 2, 0), 0, nullptr);
    EXPECT_EQ(2u, ll->size);  // C5 C#5, not C##5
    EXPECT_EQ(std::vector<std::string>{"Also considering midicents"}, support_post_texts(post_kind::warn));
    llll_free(ll);
}

TEST(GeometricSeries, RationalAndDouble) {
    struct geom_case {
        const char* what;
        t_hatom start, end, factor;
        long long count;
        const char* out;
    };
    const geom_case cases[] = {
        {"doubling to 100", lng(1), lng(100), lng(2), 0, "[1 2 4 8 16 32 64]"},
        {"halving by count", lng(1), none(), rat(1, 2), 4, "[1 1/2 1/4 1/8]"},
        {"no factor", lng(1), lng(81), none(), 0, "[1 2 4 8 16 32 64]"},
        {"alternating", lng(1), rat(1, 10), rat(-1, 2), 0, "[1 -1/2 1/4 -1/8]"},
        {"factor 1 by count", lng(2), lng(5), lng(1), 3, "[2 2 2]"},
        {"factor 1 by count, doubles", dbl(2), lng(5), lng(1), 3, "[2. 2. 2.]"},
        {"doubles", dbl(1), dbl(10), dbl(3), 0, "[1. 3. 9.]"},
        {"negative start", lng(-1), lng(-20), lng(3), 0, "[-1 -3 -9]"},
        {"no end, growing", lng(1), none(), lng(1000000), 0, "[1 1000000 1000000000000 1000000000000000000]"},
    };
    for (const geom_case& c : cases) {
        long error = -1;
        EXPECT_EQ(c.out, text_of(llll_geomser(nullptr, c.start, c.end, c.factor, c.count, &error))) << c.what;
        EXPECT_EQ(0, error) << c.what;
    }
    EXPECT_TRUE(support_post_texts().empty());
}

TEST(GeometricSeries, Errors) {
    struct error_case {
        t_hatom start, end, factor;
        long long count;
        const char* text;
    };
    const error_case cases[] = {
        {lng(0), lng(5), lng(2), 0, "Start can't be 0"},
        {none(), lng(5), lng(2), 0, "Start can't be 0"},
        {lng(1), lng(5), lng(-1), 0, "Factor can't be -1 if the maximum number of elements is not set"},
        {dbl(1), lng(5), lng(1), 0, "Factor can't be 1 if the maximum number of elements is not set"},
        {lng(1), none(), none(), 4, "Insufficient data"},
    };
    for (const error_case& c : cases) {
        platform_clear_posts();
        long error = 0;
        EXPECT_EQ("[]", text_of(llll_geomser(nullptr, c.start, c.end, c.factor, c.count, &error))) << c.text;
        EXPECT_EQ(1, error) << c.text;
        EXPECT_EQ(std::vector<std::string>{c.text}, support_post_texts(post_kind::error));
    }
}
