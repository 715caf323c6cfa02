// Rationals through the function interface: reducing in place, unreduced
// pairs and their conversions, terms, and conversions to floating point.
#include "fixture.h"
#include "values/rational.h"

#include <climits>
#include <cmath>

TEST(RationalFunctions, ReduceInPlaceReturnsTheDivisorUsed) {
    // the divisor carries the sign that Euclid on the signed terms gives it,
    // negated along with the terms when the denominator comes out negative
    struct {
        long long num, den, want_num, want_den, want_g;
    } cases[] = {
        {6, 4, 3, 2, 2},   {6, -4, -3, 2, -2}, {-6, 4, -3, 2, 2}, {-6, -4, 3, 2, -2},
        {7, 1, 7, 1, 1},   {1, -3, -1, 3, -1}, {0, 5, 0, 1, 0},   {5, 0, 1, 0, 0},
        {-5, 0, -1, 0, 0}, {0, 0, 0, 0, 0},    {0, -9, 0, 1, 0},  {LLONG_MIN, 2, LLONG_MIN / 2, 1, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        t_rat<long long> r = genrat_noreduce(c.num, c.den);
        EXPECT_EQ(r.num(), c.num) << "kept unreduced";
        EXPECT_EQ(r.den(), c.den);
        EXPECT_EQ(rat_reduce(&r), c.want_g);
        EXPECT_EQ(rat_num(r), c.want_num);
        EXPECT_EQ(rat_den(r), c.want_den);
        // the same pair through the unreduced type reduces the same way
        t_rat<long long> back = urrat2rat(genurrat(c.num, c.den));
        EXPECT_EQ(rat_num(back), c.want_num);
        EXPECT_EQ(rat_den(back), c.want_den);
    }
}

TEST(RationalFunctions, UnreducedPairsAndIntegers) {
    t_urrat<long long> u = genurrat(6, -4);
    EXPECT_EQ(u.num(), 6);
    EXPECT_EQ(u.den(), -4);
    EXPECT_DOUBLE_EQ(urrat2double(u), -1.5);
    // plain division: no test of a zero denominator
    EXPECT_TRUE(std::isinf(urrat2double(genurrat(1, 0))));
    EXPECT_TRUE(std::isnan(urrat2double(genurrat(0, 0))));

    t_urrat<long long> copy = rat2urrat(genrat(-9, 12));
    EXPECT_EQ(copy.num(), -3);
    EXPECT_EQ(copy.den(), 4);

    for (long long n : {0LL, -7LL, 1LL, LLONG_MAX, LLONG_MIN}) {
        t_rat<long long> r = long2rat(n);
        EXPECT_EQ(rat_num(r), n);
        EXPECT_EQ(rat_den(r), 1);
    }
}

TEST(RationalFunctions, SinglePrecision) {
    EXPECT_FLOAT_EQ(rat2float(genrat(1, 3)), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(rat2float(genrat(-7, 2)), -3.5f);
    EXPECT_EQ(rat2float(genrat(0, 5)), 0.0f);
    EXPECT_TRUE(std::isinf(rat2float(genrat(-3, 0))));
    EXPECT_LT(rat2float(genrat(-3, 0)), 0);
    EXPECT_TRUE(std::isnan(rat2float(genrat(0, 0))));
}
