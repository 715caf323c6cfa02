// Rationals: the normal form, template arithmetic and comparisons, and the
// function interface with its messages and its guarded corner cases.
#include "fixture.h"
#include "values/rational.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace {

// Tests rationals through two interfaces, the operators of the template and the free functions,
// and then the approximation functions. Results pass mostly through expect_rat, which compares the
// terms, so a right value in the wrong form fails too. The two interfaces differ at the edges: the
// operators turn a zero divisor into an infinity or 0/0, while several functions post a message
// and return 0/1. Message checks read what has been posted so far, so tests that expect several
// messages clear the list in between.
typedef t_rat<long long> R;

struct pair_case {
    long long num, den, want_num, want_den;
};

// Comparing terms and not values tells 2/4 from 1/2, which matters because some functions below
// return unreduced results on purpose. It also gives 0/0 and the infinities a plain check.
void expect_rat(R r, long long num, long long den) {
    EXPECT_EQ(r.num(), num);
    EXPECT_EQ(r.den(), den);
}

TEST(Rational, ConstructorReduces) {
    const pair_case cases[] = {
        {6, -4, -3, 2}, {-6, -4, 3, 2}, {0, -5, 0, 1},  {-7, 0, -1, 0}, {7, 0, 1, 0},
        {0, 0, 0, 0},   {1, -3, -1, 3}, {12, 18, 2, 3}, {5, 1, 5, 1},   {-1, -7, 1, 7},
    };
    // The same table goes through the constructor, genrat, the reduction in place and the int
    // version, which must agree. The normal form has lowest terms and the sign on top, so 6/-4
    // becomes -3/2; zero is 0/1 and the infinities are 1/0 and -1/0.
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
        expect_rat(R(c.num, c.den), c.want_num, c.want_den);
        expect_rat(genrat(c.num, c.den), c.want_num, c.want_den);
        long long n = c.num, d = c.den;
        long_long_reduce(&n, &d);
        EXPECT_EQ(n, c.want_num);
        EXPECT_EQ(d, c.want_den);
        t_rat<int> small((int)c.num, (int)c.den);
        EXPECT_EQ(small.num(), c.want_num);
        EXPECT_EQ(small.den(), c.want_den);
    }
    int n = 6, d = -4;
    // The returned divisor carries the sign of the denominator: 6 / -2 = -3 and -4 / -2 = 2, so
    // dividing both terms by it also moves the sign to the top.
    EXPECT_EQ(long_long_reduce_int32(&n, &d), -2);
    EXPECT_EQ(n, -3);
    EXPECT_EQ(d, 2);
    long long a = 0, b = 5;
    EXPECT_EQ(long_long_reduce(&a, &b), 0);  // special forms report no gcd
}

// LLONG_MIN has no positive counterpart in 64 bits, so negating it or dividing it by -1 overflows,
// and the division traps on some processors. These calls all come close to that, or, for lcm(0,
// 0), to a division by a zero gcd.
TEST(Rational, MostNegativeTermsDoNotTrap) {
    expect_rat(R(LLONG_MIN, -1), LLONG_MIN, 1);  // wraps, as the terms do
    expect_rat(R(LLONG_MIN, LLONG_MIN), 1, 1);
    t_rat<long> wide(t_urrat<long long>(LLONG_MIN, -1));
    // Only the denominator is checked, because long has 32 bits on some platforms and LLONG_MIN
    // does not fit there.
    EXPECT_EQ(wide.den(), 1);
    EXPECT_EQ(gcd(LLONG_MIN, -1), -1);
    EXPECT_EQ(lcm(0, 0), 0);
    t_urrat<long long> stored(LLONG_MIN, -1);
    EXPECT_EQ((long long)stored, LLONG_MIN);
}

TEST(Rational, TemplateArithmetic) {
    expect_rat(R(1, 6) + R(1, 4), 5, 12);
    expect_rat(R(1, 2) + R(1, 2), 1, 1);
    // Infinities and 0/0 follow floating-point habits: opposite infinities cancel to 0/0, 0/0
    // spreads, and a zero divisor gives an infinity with the sign of the numerator, or 0/0 for a
    // zero numerator.
    expect_rat(R(1, 0) + R(1, 2), 1, 0);
    expect_rat(R(1, 0) + R(-1, 0), 0, 0);
    expect_rat(R(0, 0) + R(3, 4), 0, 0);
    expect_rat(R(1, 2) - R(1, 3), 1, 6);
    expect_rat(R(2, 3) * 9LL, 6, 1);
    expect_rat(R(2, 3) / 0LL, 1, 0);
    expect_rat(R(-2, 3) / 0LL, -1, 0);
    expect_rat(R(0, 1) / 0LL, 0, 0);
    expect_rat(R(2, 3) * R(9, 4), 3, 2);
    expect_rat(R(2, 3) / R(4, 9), 3, 2);
    expect_rat(R(3, 4) / R(0, 1), 1, 0);
    expect_rat(R(3, 5) * 0LL, 0, 1);
    expect_rat(R(1, 0) * -3LL, -1, 0);
    expect_rat(R(1, 0) * 0LL, 0, 0);
    expect_rat(R(1, 3) + 2LL, 7, 3);
    expect_rat(R(1, 3) - 1LL, -2, 3);
    expect_rat(2LL - R(1, 3), 5, 3);
    expect_rat(3LL * R(1, 6), 1, 2);
    expect_rat(2LL / R(4, 3), 3, 2);
    expect_rat(R(5, 7).inv(), 7, 5);
    expect_rat(R(0, 1).inv(), 1, 0);
    expect_rat(R(1, 0).inv(), 0, 1);
    expect_rat(-R(5, 7), -5, 7);
    t_rat<int> alt(1, 2);
    alt += t_rat<int>(1, 4);
    EXPECT_EQ(alt, t_rat<int>(3, 4));
}

TEST(Rational, Comparisons) {
    EXPECT_TRUE(R(1, 3) < R(1, 2));
    // An infinity and a finite rational are unordered, so < is false both ways round, yet an
    // infinity does compare with a plain integer below. 0/0 equals itself but is not <= itself; do
    // not derive one operator from another without these cases.
    EXPECT_FALSE(R(1, 0) < R(1, 2));
    EXPECT_FALSE(R(1, 2) < R(1, 0));
    EXPECT_FALSE(R(0, 0) <= R(0, 0));
    EXPECT_TRUE(R(0, 0) == R(0, 0));
    EXPECT_TRUE(R(1, 0) == R(1, 0));
    EXPECT_TRUE(R(1, 0) > 5);
    EXPECT_TRUE(R(-1, 0) < 5);
    EXPECT_TRUE(R(3, 1) == 3);
    EXPECT_FALSE(R(6, 2) != 3);
    EXPECT_TRUE(R(7, 2) >= 3LL);
    EXPECT_TRUE(3LL <= R(7, 2));
    // Cross products beyond 64 bits stay exact.
    EXPECT_TRUE(R(LLONG_MAX - 1, LLONG_MAX) < R(LLONG_MAX, LLONG_MAX - 1));
    EXPECT_TRUE(R(4, 1).isInteger());
    EXPECT_FALSE(R(0, 0).isInteger());
}

TEST(Rational, Conversions) {
    // The cast truncates towards zero, and with a zero denominator it yields the numerator, so 1/0
    // becomes 1 and 0/0 becomes 0. The cast to double does the same; rat2double is the one that
    // gives a real infinity or NaN.
    EXPECT_EQ((long long)R(-7, 2), -3);
    EXPECT_EQ((long long)R(1, 0), 1);
    EXPECT_EQ((long long)R(0, 0), 0);
    EXPECT_DOUBLE_EQ((double)R(1, 4), 0.25);
    EXPECT_DOUBLE_EQ((double)R(-1, 0), -1.);
    EXPECT_TRUE(std::isinf(rat2double(R(1, 0))));
    EXPECT_TRUE(std::isnan(rat2double(R(0, 0))));
    // A double is put over 1000 and cut towards zero before reducing: 0.3333 gives 333/1000 and
    // -0.0019 gives -1/1000, not -2/1000. Values too big for int stop at INT_MAX, and NaN becomes
    // 0.
    struct {
        double x;
        int num, den;
    } from_double[] = {{0.3333, 333, 1000},    {0.5, 1, 2}, {-0.0019, -1, 1000}, {-0.0009, 0, 1},
                       {1e300, INT_MAX, 1000}, {NAN, 0, 1}};
    for (auto& c : from_double) {
        SCOPED_TRACE(c.x);
        t_rat<int> r(c.x);
        EXPECT_EQ(r.num(), c.num);
        EXPECT_EQ(r.den(), c.den);
    }
    t_rat<int> narrowed(R(3, 6));
    EXPECT_EQ(narrowed, t_rat<int>(1, 2));
}

TEST(Rational, FunctionInterfaceArithmetic) {
    expect_rat(rat_rat_sum(genrat(1, 6), genrat(1, 4)), 5, 12);
    expect_rat(rat_rat_diff(genrat(1, 2), genrat(1, 3)), 1, 6);
    expect_rat(rat_rat_prod(genrat(2, 3), genrat(9, 4)), 3, 2);
    expect_rat(rat_rat_div(genrat(2, 3), genrat(4, 9)), 3, 2);
    expect_rat(rat_square(genrat(-2, 3)), 4, 9);
    expect_rat(rat_long_sum(genrat(1, 3), 2), 7, 3);
    expect_rat(rat_long_diff(genrat(1, 3), 1), -2, 3);
    expect_rat(long_rat_diff(1, genrat(1, 3)), 2, 3);
    expect_rat(rat_long_prod(genrat(2, 3), 9), 6, 1);
    expect_rat(rat_long_div(genrat(3, 4), 6), 1, 8);
    expect_rat(rat_long_div(genrat(3, 4), -6), -1, 8);
    expect_rat(long_rat_div(3, genrat(3, 4)), 4, 1);
    // An integer over a zero rational gives an infinity or 0/0 without a message, unlike the
    // divisions in the next test; the empty list at the end confirms it.
    expect_rat(long_rat_div(3, genrat(0, 1)), 1, 0);
    expect_rat(long_rat_div(-3, genrat(0, 1)), -1, 0);
    expect_rat(long_rat_div(0, genrat(0, 1)), 0, 0);
    expect_rat(rat_inv(genrat(-2, 3)), -3, 2);
    expect_rat(rat_opp(genrat(2, 3)), -2, 3);
    expect_rat(rat_abs(genrat(-2, 3)), 2, 3);
    // The gcd of two fractions is the largest one that goes into both a whole number of times: 2/3
    // is 3 times 2/9, and 4/9 is 2 times 2/9.
    expect_rat(rat_gcd(genrat(2, 3), genrat(4, 9)), 2, 9);
    EXPECT_TRUE(support_post_texts().empty());
}

TEST(Rational, DivisionByZeroPostsAndGivesZero) {
    // The rows hold functions and not results, so that each division runs inside the loop, after
    // the messages of the row before are cleared.
    struct {
        R (*fn)();
        const char* text;
    } cases[] = {
        {[] { return rat_long_div(genrat(3, 4), 0); }, "Rational division by 0 detected"},
        {[] { return rat_inv(genrat(0, 1)); }, "Rational division by zero detected"},
        {[] { return rat_rat_div(genrat(3, 4), genrat(0, 1)); }, "Rational division by zero detected"},
    };
    for (auto& c : cases) {
        platform_clear_posts();
        expect_rat(c.fn(), 0, 1);
        EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{c.text});
    }
}

TEST(Rational, ModAndIntegerDivision) {
    // The last argument picks the rounding of the quotient. -7/2 by 3/2 is -2.33: with 0 it is cut
    // to -2 and leaves -7/2 + 3 = -1/2, with 1 it is floored to -3 and leaves -7/2 + 9/2 = 1.
    expect_rat(rat_rat_mod(genrat(-7, 2), genrat(3, 2), 0), -1, 2);
    expect_rat(rat_rat_mod(genrat(-7, 2), genrat(3, 2), 1), 1, 1);
    expect_rat(rat_rat_mod(genrat(-7, 2), genrat(-3, 2), 0), -1, 2);
    EXPECT_EQ(rat_rat_divdiv(genrat(-7, 2), genrat(3, 2), 0), -2);
    EXPECT_EQ(rat_rat_divdiv(genrat(-7, 2), genrat(3, 2), 1), -3);
    // The divisor -3/2 gives the same -3 as 3/2 above, so its sign does not count here.
    EXPECT_EQ(rat_rat_divdiv(genrat(-7, 2), genrat(-3, 2), 1), -3);
    EXPECT_EQ(rat_rat_divdiv(genrat(7, 2), genrat(3, 2), 1), 2);
    expect_rat(rat_long_mod(genrat(7, 2), 3, 0), 1, 2);
    expect_rat(rat_long_mod(genrat(-7, 2), 3, 0), -1, 2);
    expect_rat(rat_long_mod(genrat(-7, 2), 3, 1), 5, 2);
    // A zero modulus would trap; it gives the undefined value instead.
    expect_rat(rat_long_mod(genrat(7, 2), 0, 0), 0, 0);
    expect_rat(rat_long_mod(genrat(1, 0), 3, 0), 0, 0);
    EXPECT_EQ(rat_rat_divdiv(genrat(1, 0), genrat(1, 2), 0), 1);
}

TEST(Rational, ComparisonFunctions) {
    EXPECT_EQ(rat_rat_cmp(genrat(1, 2), genrat(1, 3)), 1);
    EXPECT_EQ(rat_rat_cmp(genrat(1, 3), genrat(2, 6)), 0);
    EXPECT_EQ(rat_rat_cmp(genrat(-1, 3), genrat(1, 3)), -1);
    // -2 means that the two cannot be compared, and an infinity is enough for it. Callers that
    // test only for a negative result take it for "less".
    EXPECT_EQ(rat_rat_cmp(genrat(1, 0), genrat(1, 2)), -2);
    EXPECT_EQ(rat_long_cmp(genrat(7, 2), 3), 1);
    EXPECT_EQ(rat_long_cmp(genrat(6, 2), 3), 0);
    EXPECT_EQ(rat_long_cmp(genrat(1, 0), 3), -2);
    EXPECT_EQ(rat_double_cmp(genrat(1, 2), 0.4, 0), 1);
    EXPECT_EQ(rat_double_cmp(genrat(1, 2), 0.4, 0.1), 0);
    EXPECT_EQ(rat_double_cmp(genrat(1, 2), 0.6, 0), -1);
    EXPECT_EQ(rat_double_cmp(genrat(0, 0), 0.6, 1), -2);
    // Each number is an integer plus a remainder: 1 + 3/4 is below 2 + 0, and with equal integers
    // the remainders decide.
    EXPECT_EQ(rat_rat_cmp_integer_and_remainders(1, genrat(3, 4), 2, genrat(0, 1)), -1);
    EXPECT_EQ(rat_rat_cmp_integer_and_remainders(2, genrat(1, 4), 2, genrat(1, 8)), 1);
    expect_rat(rat_rat_sum_integer_and_remainders(1, genrat(1, 2), 2, genrat(1, 3)), 23, 6);
    expect_rat(rat_rat_diff_integer_and_remainders(3, genrat(1, 2), 1, genrat(1, 3)), 13, 6);

    R a = genrat(1, 3), b = genrat(333333, 1000000);
    // This call must come first: with the flag set, the next one finds the two within 0.01,
    // returns 0 and overwrites b, after which they no longer differ.
    EXPECT_EQ(rat_rat_cmp_account_for_approximations(&a, &b, 0, 0.01), 1);
    EXPECT_EQ(rat_rat_cmp_account_for_approximations(&a, &b, 1, 0.01), 0);
    expect_rat(b, 1, 3);  // overwritten with a
    R c = genrat(1, 2);
    EXPECT_EQ(rat_rat_cmp_account_for_approximations(&a, &c, 1, 0.01), -1);
}

TEST(Rational, ClipRescaleAndRunningSums) {
    R lo = genrat(0, 1), hi = genrat(1, 1);
    expect_rat(rat_clip(genrat(3, 2), lo, hi), 1, 1);
    expect_rat(rat_clip(genrat(-1, 2), lo, hi), 0, 1);
    expect_rat(rat_clip(genrat(1, 2), lo, hi), 1, 2);
    expect_rat(rat_clip(genrat(1, 0), lo, hi), 0, 1);  // an infinity counts as below
    R v = genrat(5, 4);
    clip_rat(&v, lo, hi);
    expect_rat(v, 1, 1);
    expect_rat(rat_rescale(genrat(1, 2), lo, hi, genrat(10, 1), genrat(20, 1)), 15, 1);

    R steps[3] = {genrat(1, 2), genrat(1, 3), genrat(1, 6)};
    R out[4];
    R* outp[4] = {&out[0], &out[1], &out[2], &out[3]};
    // Three steps give four values, the start included: 1, then 3/2, 11/6 and 2. The output needs
    // one place more than the count passed in.
    rat_dx2x(3, steps, genrat(1, 1), outp);
    expect_rat(out[0], 1, 1);
    expect_rat(out[1], 3, 2);
    expect_rat(out[2], 11, 6);
    expect_rat(out[3], 2, 1);
}

TEST(Rational, PowersGcdAndSign) {
    EXPECT_EQ(ipow(3, 0), 1);
    EXPECT_EQ(ipow(1, 99), 1);
    EXPECT_EQ(ipow(0, 5), 0);
    EXPECT_EQ(ipow(-2, 5), -32);
    EXPECT_EQ(ipow(3, 13), 1594323);
    // A negative exponent inverts first, so (2/3)^-2 is (3/2)^2 = 9/4. Zero to a negative power
    // gives 0/1, not an infinity.
    expect_rat(rat_long_pow(genrat(2, 3), -2), 9, 4);
    expect_rat(rat_long_pow(genrat(2, 3), 3), 8, 27);
    expect_rat(rat_long_pow(genrat(0, 1), -1), 0, 1);
    expect_rat(rat_long_pow(genrat(-2, 3), -1), 3, -2);  // the sign stays below
    EXPECT_EQ(gcd(12, 18), 6);
    EXPECT_EQ(gcd(0, 0), 0);
    EXPECT_EQ(gcd(-12, -18), -6);
    EXPECT_EQ(lcm(4, 6), 12);
    EXPECT_EQ(rat_is_integer(genrat_noreduce(3, -1)), 1);
    EXPECT_EQ(rat_is_integer(genrat(3, 2)), 0);
    expect_rat(force_standard_rational(genrat(1, 0)), 0, 1);
    expect_rat(force_standard_rational(genrat(1, 5)), 1, 5);
    EXPECT_EQ(fsign(2.5), 1);
    EXPECT_EQ(fsign(0.), 0);
    EXPECT_EQ(fsign(-0.1), -1);
}

TEST(Rational, SafetyPredicatesCompareMagnitudes) {
    const long long limit = 1000;
    // The limit holds for the terms as well as for the intermediate results. 1/999 + 1/998 has
    // small terms, but their common denominator is 999 * 998 = 997002, and -900 - 200 exceeds 1000
    // only as a sum. Products are judged by the products of the terms: 30 * 30 passes, 40 * 30
    // does not.
    EXPECT_EQ(is_rat_rat_sum_safe(genrat(1, 6), genrat(1, 4), limit), 1);
    EXPECT_EQ(is_rat_rat_sum_safe(genrat(-2000, 3), genrat(1, 4), limit), 0);
    EXPECT_EQ(is_rat_rat_sum_safe(genrat(1, 999), genrat(1, 998), limit), 0);    // lcm too big
    EXPECT_EQ(is_rat_rat_sum_safe(genrat(-900, 1), genrat(-200, 1), limit), 0);  // the sum
    EXPECT_EQ(is_rat_rat_sum_safe(genrat(1, 0), genrat(1, 2), limit), 1);
    EXPECT_EQ(is_rat_rat_prod_safe(genrat(30, 7), genrat(30, 11), limit), 1);
    EXPECT_EQ(is_rat_rat_prod_safe(genrat(-40, 7), genrat(30, 11), limit), 0);
    EXPECT_EQ(is_rat_rat_prod_safe(genrat(1, 40), genrat(1, 30), limit), 0);
    EXPECT_EQ(is_rat_rat_div_safe(genrat(1, 2), genrat(3, 4), limit), 1);
    EXPECT_EQ(support_post_texts().size(), 0u);
    // The result is ignored on purpose; only the message for the zero divisor is checked.
    is_rat_rat_div_safe(genrat(1, 2), genrat(0, 1), limit);
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"Rational division by zero detected"});
}

TEST(RationalApproximation, FixedDenominator) {
    double err = 0;
    // The value is rounded to hundredths, 603330/100, and then reduced to 60333/10. The third
    // argument sets the direction: 0 is nearest, 1 up and -1 down, so 0.001 in tenths becomes 1/10
    // or 0. The error pointer may be null.
    expect_rat(approx_double_with_rat_fixed_den(6033.3, 100, 0, &err), 60333, 10);
    EXPECT_NEAR(err, 0., 1e-9);
    expect_rat(approx_double_with_rat_fixed_den(0.001, 10, 1, nullptr), 1, 10);
    expect_rat(approx_double_with_rat_fixed_den(0.001, 10, -1, nullptr), 0, 1);
    expect_rat(approx_double_with_rat_fixed_den_no_reduce(0.5, 4, 0, &err), 2, 4);
    EXPECT_EQ(err, 0.);
    expect_rat(approx_double_with_rat_fixed_den_no_reduce(-0.125, 4, 0, nullptr), -1, 4);  // half away from zero
    expect_rat(approx_rat_with_rat_fixed_den(genrat(1, 3), 12), 4, 12);
    expect_rat(ceil_rat_with_rat_fixed_den(genrat(1, 3), 10), 4, 10);
    expect_rat(approx_rat_with_rat_fixed_den(genrat(1, 3), 10), 3, 10);
    approx_double_with_rat_fixed_den(1e300, 1000, 0, nullptr);  // saturates, no undefined behaviour
}

TEST(RationalApproximation, BestMatchAndTolerance) {
    double err = 0;
    expect_rat(approx_double_with_rat_best_match(0.333, 10, 0, &err), 1, 3);
    // The error is signed, the value minus the rational, so it is negative here.
    EXPECT_DOUBLE_EQ(err, 0.333 - 1. / 3.);
    expect_rat(approx_double_with_rat_best_match(3.7, 1, 0, nullptr), 4, 1);
    expect_rat(approx_double_with_rat_best_match(0.5, 10, 0, nullptr), 1, 2);
    expect_rat(approx_double_with_rat_best_match(5.5, 0, 0, &err), 1, 1);  // nothing tried
    EXPECT_EQ(err, 1.);

    char within = 0;
    // Denominators are tried upwards until the error is within the tolerance: 1/9 is off by 0.011,
    // just over 0.01, and 1/10 is exact. A maximum of 0 sets no limit. With a maximum of 5, 1/5 is
    // only as close as 0/1, so the earlier one stays.
    expect_rat(approx_double_with_rat_up_to_tolerance(0.1, 0.01, 0, 0, 0, &err, &within), 1, 10);
    EXPECT_EQ(within, 1);
    // Stopping one denominator short shows the path taken: 1/9 is the best then.
    expect_rat(approx_double_with_rat_up_to_tolerance(0.1, 0.01, 9, 0, 0, &err, &within), 1, 9);
    EXPECT_EQ(within, 0);
    expect_rat(approx_double_with_rat_up_to_tolerance(0.1, 0.01, 5, 0, 0, &err, &within), 0, 1);
    // Relative: the threshold shrinks with the denominator.
    expect_rat(approx_double_with_rat_up_to_tolerance(0.3334, 0.01, 0, 0, 1, &err, &within), 1, 3);
    EXPECT_EQ(within, 1);
}

TEST(RationalApproximation, SmartPermanence) {
    char within = 0;
    double err = 0;
    // 1/1 is within the tolerance and stays best until 2/3 at d = 3: an
    // infinite weight, chosen at once, without the closing posts.
    expect_rat(approx_double_with_rat_smart_permanence(0.8, 0.25, 20, 0, 0, &err, &within), 1, 1);
    EXPECT_EQ(within, 1);
    EXPECT_TRUE(support_post_texts().empty());

    // Nothing within the tolerance: 0/1, and the last best is posted.
    platform_clear_posts();
    expect_rat(approx_double_with_rat_smart_permanence(0.3, 1e-9, 4, 0, 0, &err, &within), 0, 1);
    EXPECT_EQ(within, 0);
    // The message names 1/3, the best candidate found, although the call returns 0/1 because it is
    // outside the tolerance.
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Approximation 1/3, with error -0.03333"});

    // The last best within the tolerance gets the second post.
    platform_clear_posts();
    expect_rat(approx_double_with_rat_smart_permanence(0.5, 0.01, 3, 0, 0, &err, &within), 1, 2);
    EXPECT_EQ(within, 1);
    // 1/2 is found at denominator 2 and is still best at 3, the last one tried, hence a permanence
    // of 2. The second text begins with three no-break spaces, written as UTF-8 bytes.
    EXPECT_EQ(
        support_post_texts(),
        (std::vector<std::string>{"Approximation 1/2, with error 0.00000",
                                  "\xc2\xa0\xc2\xa0\xc2\xa0Within tolerance! With permanence 2 and weight 1.0000"}));
}

TEST(RationalApproximation, BoundedTerms) {
    char changed = 0;
    // A term over its bound is set to the bound and the other is recomputed to keep the value: 997
    // becomes 10, and 3001 / 99.7 = 30.1 becomes 30. The result is not reduced, and the flag tells
    // whether anything changed.
    expect_rat(approx_rat_with_rat_notify(genrat(997, 3001), 10, 100, &changed), 10, 30);
    EXPECT_EQ(changed, 1);
    expect_rat(approx_rat_with_rat_notify(genrat(7, 3), 10, 100, &changed), 7, 3);
    EXPECT_EQ(changed, 0);
    expect_rat(approx_rat_with_rat_notify(genrat(997, 30001), 10, 100, &changed), 1, 30);  // 10/301 is out of bounds
    expect_rat(approx_rat_with_rat_notify(genrat(1, 300), 10, 100, &changed), 0, 100);
    EXPECT_EQ(changed, 1);
    expect_rat(approx_rat_with_rat_notify(genrat(-997, 3), 10, 100, &changed), -997, 3);  // negative never exceeds
    expect_rat(approx_rat_with_rat(genrat(997, 3001), 10, 100), 10, 30);
    // The ceil version rounds the recomputed term up, whichever it is: the denominator 30.1
    // becomes 31, and below the numerator 100 / 300 becomes 1.
    expect_rat(ceil_approx_rat_with_rat(genrat(997, 3001), 10, 100), 10, 31);
    expect_rat(ceil_approx_rat_with_rat(genrat(1, 300), 10, 100), 1, 100);
}

// Rounding to nearest, the result is always a finite rational within both
// bounds: where the recomputed term would leave them, the closest rational
// that the bounds allow.
TEST(RationalApproximation, BoundedTermsStayFiniteAndWithinTheBounds) {
    // For 1000/1 with a top bound of 10, the recomputed denominator is 1 / 100, which rounds to 0,
    // so the closest allowed value, 10/1, is wanted. For 11/1000 it is 909, over the bound of 100,
    // and 1/91 is closest.
    const struct {
        long long num, den, max_num, max_den, want_num, want_den;
    } cases[] = {
        {1000, 1, 10, 100, 10, 1},       // once 10/0
        {999999, 7, 100, 1000, 100, 1},  // once 100/0
        {21, 1, 10, 100, 10, 1},
        {997, 30001, 10, 100, 1, 30},  // once 10/301
        {11, 1000, 10, 100, 1, 91},    // once 10/909
        {9223372036854775807LL, 1, 5, 5, 5, 1},
        {9223372036854775807LL, 9223372036854775806LL, 3, 9223372036854775807LL, 3, 3},
        {7, 1000, 0, 100, 0, 1},
        {1, 3, 10, 100, 1, 3},         // within the bounds already
        {997, 3001, 10, 100, 10, 30},  // the recomputed terms stay within them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        expect_rat(approx_rat_with_rat(genrat(c.num, c.den), c.max_num, c.max_den), c.want_num, c.want_den);
    }
    // Over a sweep of values and small bounds, against every rational the
    // bounds allow: the result is within them, and where the rounding of
    // the recomputed term left them, no allowed rational is closer.
    for (long long num = 1; num < 400; num += 7) {
        for (long long den = 1; den < 400; den += 11) {
            for (long long max_num : {1LL, 3LL, 10LL}) {
                for (long long max_den : {1LL, 4LL, 25LL}) {
                    R r = genrat(num, den);
                    R got = approx_rat_with_rat(r, max_num, max_den);
                    SCOPED_TRACE(std::to_string(num) + "/" + std::to_string(den) + " within " +
                                 std::to_string(max_num) + ", " + std::to_string(max_den));
                    // An assertion, not an expectation, because the comparison below divides by
                    // this denominator.
                    ASSERT_GE(got.den(), 1);
                    ASSERT_LE(got.den(), max_den);
                    ASSERT_LE(got.num(), max_num);
                    // Brute force over every p/q within the bounds gives the smallest possible
                    // error.
                    double best = 1e300;
                    for (long long q = 1; q <= max_den; q++)
                        for (long long p = 0; p <= max_num; p++)
                            best = std::min(best, std::fabs((double)num / den - (double)p / q));
                    // Repeats the rounding step to see which cases left the bounds; the 1 for a
                    // numerator within its bound skips the check below. 22/1 with a bound of 10
                    // gives 1 / 2.2, rounded to 0, and 8/397 with a bound of 3 gives 149, over 25.
                    // Otherwise the rounded result stands and need not be the closest one.
                    long long recomputed =
                        r.num() > max_num ? std::llround((double)r.den() / ((double)r.num() / max_num)) : 1;
                    if (recomputed < 1 || recomputed > max_den) {
                        EXPECT_DOUBLE_EQ(std::fabs((double)num / den - (double)got.num() / got.den()), best);
                    }
                }
            }
        }
    }
}

}  // namespace
