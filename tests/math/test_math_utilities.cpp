// Slope curves, rescaling, the random draw and the scalar and array helpers.
#include "bounded.h"
#include "fixture.h"

#include "values/lumo_math_utilities.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct slope_case {
    double x, x0, x1, y0, y1, s;
    double expected;
};

}  // namespace

TEST(SlopeCurves, RescaleWithSlopeTable) {
    const slope_case cases[] = {
        {0.5, 0, 1, 0, 1, 0.5, 0.125},                                     // exponent 3
        {0.5, 0, 1, 0, 1, -0.5, 0.875},                                    // the curve of 0.5 turned about the centre
        {0.3, 0, 1, 0, 1, 1.0, 0.0},                                       // s >= 1 collapses onto the start
        {0.3, 0, 1, 0, 1, 7.0, 0.0},       {0.3, 0, 1, 0, 1, -1.0, 1.0},   // s <= -1 onto the end
        {2.0, 0, 1, 0, 10, 0.0, 20.0},                                     // slope 0 extrapolates
        {-1.0, 0, 1, 0, 10, 0.0, -10.0},   {2.0, 0, 1, 0, 10, 0.5, 10.0},  // a curve holds its ends
        {-1.0, 0, 1, 0, 10, 0.5, 0.0},     {-1.0, 0, 1, 0, 10, -0.5, 0.0},
        {NaN, 0, 1, 0, 10, 0.5, 0.0},       // a NaN position clamps to the start
        {5.0, 3, 3, 7, 9, 0.2, 7.0},        // equal source bounds give to-min
        {15.0, 10, 20, 100, 0, 0.5, 87.5},  // falling range
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(rescale_with_slope(c.x, c.x0, c.x1, c.y0, c.y1, c.s), c.expected)
            << "x " << c.x << " slope " << c.s;
}

TEST(SlopeCurves, InverseUndoesTheCurve) {
    EXPECT_DOUBLE_EQ(rescale_with_slope_inv(0.125, 0, 1, 0, 1, 0.5), 0.5);
    // a NaN slope passes both collapse tests and poisons the curve
    EXPECT_TRUE(std::isnan(rescale_with_slope(0.3, 0, 1, 0, 1, NaN)));
    for (double s : {-0.6, -0.2, 0.3, 0.6}) {
        for (double x : {0.1, 0.45, 0.8}) {
            double y = rescale_with_slope(x, 0, 1, 2, 6, s);
            EXPECT_NEAR(rescale_with_slope_inv(y, 2, 6, 0, 1, s), x, 1e-9) << s << " " << x;
        }
    }
    EXPECT_DOUBLE_EQ(rescale_same_boundaries_with_slope(5, 0, 10, 0.5), 1.25);
}

TEST(SlopeCurves, Derivatives) {
    double d = -1;
    EXPECT_DOUBLE_EQ(rescale_with_slope_and_get_derivative(0.5, 0, 1, 0, 2, 0.5, &d), 0.25);
    EXPECT_DOUBLE_EQ(d, 1.5);
    rescale_with_slope_and_get_derivative(0.5, 0, 1, 0, 2, 0.0, &d);
    EXPECT_DOUBLE_EQ(d, 2.0);
    // after the reflection the derivative keeps its sign: the curve still rises
    rescale_with_slope_and_get_derivative(0.5, 0, 1, 0, 2, -0.5, &d);
    EXPECT_DOUBLE_EQ(d, 2.0 * 3.0 * 0.25);
    // the collapsed curves and equal bounds write 0
    rescale_with_slope_and_get_derivative(0.5, 0, 1, 0, 2, 1.0, &d);
    EXPECT_EQ(d, 0.0);
    rescale_with_slope_and_get_derivative(0.5, 1, 1, 0, 2, 0.3, &d);
    EXPECT_EQ(d, 0.0);
    // at the very start of the power curve: flat for exponents above 1
    rescale_with_slope_and_get_derivative(0.0, 0, 1, 0, 2, 0.5, &d);
    EXPECT_EQ(d, 0.0);
    // the positive rule keeps the slope: 0 < s gives 1 - (1 - t)^(1/3)
    EXPECT_NEAR(rescale_with_slope_and_get_derivative_inv(0.875, 0, 1, 0, 1, 0.5, nullptr, 0), 0.5, 1e-15);
    EXPECT_NEAR(rescale_with_slope_and_get_derivative_inv(0.125, 0, 1, 0, 1, -0.5, nullptr, 0), 0.5, 1e-15);
    // a rule of 0 never reflects
    EXPECT_DOUBLE_EQ(rescale_with_slope_and_get_derivative_do(0.5, 0, 1, 0, 1, -0.5, nullptr, 0),
                     std::pow(0.5, 1.0 / 3.0));
}

TEST(SlopeCurves, RescaleAndCombine) {
    EXPECT_DOUBLE_EQ(rescale(5, 0, 10, 100, 200), 150);
    EXPECT_TRUE(std::isinf(rescale(5, 1, 1, 0, 1)));
    EXPECT_TRUE(std::isnan(rescale(1, 1, 1, 0, 1)));
    EXPECT_DOUBLE_EQ(combine_slopes(0.5, 0.5), 0.8);
    EXPECT_EQ(combine_slopes(0.3, -0.3), 0.0);
    // exponents multiply
    double a = 0.2, b = -0.6, c = combine_slopes(a, b);
    auto e = [](double s) { return (1 + s) / (1 - s); };
    EXPECT_NEAR(e(c), e(a) * e(b), 1e-12);
}

TEST(Random, RangeAndFormula) {
    srand(12345);
    int r = rand();
    srand(12345);
    EXPECT_DOUBLE_EQ(random_double_in_range(1, 3), 1 + (r / 2147483647.0) * 2);
    for (int k = 0; k < 200; k++) {
        EXPECT_EQ(random_double_in_range(4.5, 4.5), 4.5);
        double v = random_double_in_range(3, -2);
        EXPECT_LE(v, 3);
        EXPECT_GE(v, -2);
    }
}

// Exponents far beyond what one product per unit can reach in a lifetime:
// the powers wrap modulo 2^64 as that many products would (references from
// an independent modular power), and each takes a handful of steps. The
// child stops a regression that multiplies once per unit of the exponent.
TEST(Scalars, HugeExponentsWrapInBoundedTime) {
    std::string verdict = support_run_bounded(
        [] {
            struct {
                long base, exp, expected;
            } pows[] = {
                {2, 1000000000000000000L, 0},
                {3, 1000000000000000000L, 7973533487838789633L},
                {7, 12345678901234567L, -2260321638652461833L},
                {3, LONG_MAX, -6148914691236517205L},
                {-3, LONG_MAX, 6148914691236517205L},
                {-1, LONG_MAX, -1},
                {-1, 1000000000000000000L, 1},
                {2, 63, LONG_MIN},
                {-2, 63, LONG_MIN},
                {-2, 64, 0},
                {LONG_MIN, 2, 0},
                {10, 19, -8446744073709551616L},
                {0, LONG_MAX, 0},
                {5, LONG_MIN, 1},
            };
            std::string fault;
            for (auto& p : pows) {
                long got = iexp(p.base, p.exp);
                if (got != p.expected)
                    fault += std::to_string(p.base) + "^" + std::to_string(p.exp) + " = " + std::to_string(got) + "; ";
            }
            if (iexp2(1000000000000000000L) != 0) fault += "iexp2 (10^18) is not 0; ";
            // The exponent of the shared helper goes past the long range.
            if (wrap_pow(3, ULLONG_MAX) != -6148914691236517205LL) fault += "3^(2^64 - 1) wrong; ";
            return fault;
        },
        10, 64L << 20);
    EXPECT_EQ("", verdict);
}

TEST(Scalars, IntegerHelpers) {
    struct {
        long base, exp, expected;
    } pows[] = {{3, 4, 81}, {7, 0, 1}, {7, -2, 1}, {-2, 3, -8}, {2, 64, 0}};
    for (auto& p : pows) EXPECT_EQ(iexp(p.base, p.exp), p.expected) << p.base << "^" << p.exp;
    EXPECT_EQ(iexp2(10), 1024);

    struct {
        long a, m, expected;
    } mods[] = {{-7, 3, 2}, {-3, 3, 0}, {7, 3, 1}, {0, 5, 0}, {-1, 5, 4}, {5, 0, 0}};
    for (auto& m : mods) EXPECT_EQ(positive_mod(m.a, m.m), m.expected) << m.a << " mod " << m.m;

    EXPECT_DOUBLE_EQ(positive_fmod(-0.5, 2), 1.5);
    EXPECT_DOUBLE_EQ(positive_fmod(5.5, 2), 1.5);
    EXPECT_TRUE(std::signbit(positive_fmod(-0.0, 2)));  // -0 takes the plain fmod

    EXPECT_EQ(isign(-9), -1);
    EXPECT_EQ(isign(0), 0);
    EXPECT_EQ(isign(4), 1);

    struct {
        long n;
        int expected;
    } logs[] = {{1, 0}, {64, 6}, {12, -1}, {0, -1}, {-8, -1}, {1L << 40, 40}};
    for (auto& l : logs) EXPECT_EQ(perfect_log2(l.n), l.expected) << l.n;
}

TEST(Scalars, ComparisonsAnglesClipping) {
    EXPECT_EQ(double_double_cmp_with_threshold(1.0, 1.05, 0.1), 0);
    EXPECT_EQ(double_double_cmp_with_threshold(1.0, 1.5, 0.5), -1);  // strict: a distance equal to the threshold counts
    EXPECT_EQ(double_double_cmp_with_threshold(2.0, 1.0, 0.1), 1);

    EXPECT_DOUBLE_EQ(angle_dist(350, 10, 360), 20);
    EXPECT_DOUBLE_EQ(angle_dist(0, 180, 360), 180);
    EXPECT_DOUBLE_EQ(angle_dist(-30, 30, 360), 60);
    EXPECT_DOUBLE_EQ(deg2rad(180), 3.141592653589793);
    EXPECT_DOUBLE_EQ(rad2deg(3.141592653589793 / 2), 90);

    for (double v : {-10.0, 4.0, 10.0}) {
        double x = v;
        clip_double(&x, 5, 3);
        EXPECT_EQ(x, 3);
    }
    long l = -4;
    clip_long(&l, 0, 10);
    EXPECT_EQ(l, 0);
    int i = 50;
    clip_int32(&i, 0, 1L << 40);
    EXPECT_EQ(i, 50);
    clip_int32(&i, -(1L << 33), -3);
    EXPECT_EQ(i, -3);
}

TEST(Scalars, Algebra) {
    // (x - 2)(x^2 + 1): one real root
    EXPECT_NEAR(solve_cubic(1, -2, 1, -2), 2.0, 1e-9);
    EXPECT_NEAR(solve_cubic(2, 0, 0, -16), 2.0, 1e-12);
    // three real roots: the square root has no value
    EXPECT_TRUE(std::isnan(solve_cubic(1, 0, -1, 0)));
    EXPECT_DOUBLE_EQ(compute_det_for_matrix_of_size_3(1, 2, 3, 0, 1, 4, 5, 6, 0), 1);
    EXPECT_DOUBLE_EQ(compute_det_for_matrix_of_size_3(2, 0, 1, 1, 3, 2, 1, 1, 1), 0);
    double p = 1, q = 2;
    swap_doubles(&p, &q);
    EXPECT_EQ(p, 2);
    double* pa = &p;
    double* pb = &q;
    swap_double_arrays(&pa, &pb);
    EXPECT_EQ(pa, &q);
}

TEST(Scalars, TripletReorderingAndCompanions) {
    struct triplet_case {
        double a, b, c;
        double ka, kb, kc;  // sorted keys
        double oa, ob, oc;  // companions 10, 20, 30 after the exchanges
    };
    const triplet_case cases[] = {
        {1, 2, 3, 1, 2, 3, 10, 20, 30},  // case 1
        {1, 3, 2, 1, 2, 3, 10, 30, 20},  // case 2
        {2, 1, 3, 1, 2, 3, 20, 10, 30},  // case 3
        {3, 1, 2, 1, 2, 3, 20, 30, 10},  // case 4: b, c, a
        {3, 2, 1, 1, 2, 3, 30, 20, 10},  // case 5
        {2, 3, 1, 1, 2, 3, 30, 10, 20},  // case 6: c, a, b
        {2, 2, 1, 1, 2, 2, 30, 20, 10},  // equal keys: case 5 swaps the first and third companions
        {1, 1, 1, 1, 1, 1, 10, 20, 30},
    };
    for (const auto& t : cases) {
        double a = t.a, b = t.b, c = t.c;
        reorder_triplet_of_doubles(&a, &b, &c);
        EXPECT_EQ(a, t.ka);
        EXPECT_EQ(b, t.kb);
        EXPECT_EQ(c, t.kc);

        a = t.a, b = t.b, c = t.c;
        double oa = 10, ob = 20, oc = 30;
        reorder_triplet_of_doubles_and_other_doubles_accordingly(&a, &b, &c, &oa, &ob, &oc);
        EXPECT_EQ(oa, t.oa) << t.a << t.b << t.c;
        EXPECT_EQ(ob, t.ob) << t.a << t.b << t.c;
        EXPECT_EQ(oc, t.oc) << t.a << t.b << t.c;

        a = t.a, b = t.b, c = t.c;
        oa = 10, ob = 20, oc = 30;
        double arrays[6][1] = {{10}, {20}, {30}, {10}, {20}, {30}};
        double *p1 = arrays[0], *p2 = arrays[1], *p3 = arrays[2], *q1 = arrays[3], *q2 = arrays[4], *q3 = arrays[5];
        reorder_triplet_of_doubles_and_other_doubles_and_double_arrays_accordingly(&a, &b, &c, &oa, &ob, &oc, &p1, &p2,
                                                                                   &p3, &q1, &q2, &q3);
        EXPECT_EQ(*p1, t.oa);
        EXPECT_EQ(*p3, t.oc);
        EXPECT_EQ(*q2, t.ob);
        EXPECT_EQ(arrays[0][0], 10);  // pointers move, contents stay
    }
    double a = NaN, b = 1, c = 0;
    reorder_triplet_of_doubles(&a, &b, &c);
    EXPECT_EQ(b, 1);  // case 7: nothing
    EXPECT_EQ(c, 0);
}

TEST(Arrays, FillAndSearch) {
    long la[3];
    fill_long_array(la, 3, 5L, -2L, 9L);
    EXPECT_EQ(la[2], 9);
    char ca[2];
    fill_char_array(ca, 2, 0x141, 66);
    EXPECT_EQ(ca[0], 0x41);
    EXPECT_EQ(ca[1], 66);
    double da[4];
    fill_double_array(da, 4, 1.5, 2.5, 3.5, 359.0);
    EXPECT_EQ(da[3], 359.0);

    EXPECT_EQ(longarray_findidx(3, -2, la), 1);
    EXPECT_EQ(longarray_findidx(3, 4, la), -1);
    EXPECT_EQ(is_long_in_long_array(la, 3, 9), 1);
    EXPECT_EQ(is_long_in_long_array(la, 2, 9), 0);

    EXPECT_EQ(is_double_in_double_array(da, 4, 2.0, 0.5), 1);  // both ends included
    EXPECT_EQ(is_double_in_double_array(da, 4, 2.0, 0.4), 0);
    EXPECT_EQ(is_double_in_double_array(da, 2.5, 3.5, 0.0), 1);  // a fractional count: index 2 < 2.5
    EXPECT_EQ(is_double_in_double_array(da, 2.0, 3.5, 0.0), 0);
    // 359 is one degree from 0 across the period
    EXPECT_EQ(is_number_in_double_array_with_modulo(0.0, 4, da, 1.5, 360), 1);
    EXPECT_EQ(is_number_in_double_array_with_modulo(0.0, 3, da, 1.5, 360), 0);  // 1.5 is not strictly inside
}

TEST(Arrays, ExtremaIndexRules) {
    double v[10] = {5, 1, 7, 7, 3, 9, 9, 0, 2, 4};
    struct {
        long first, last;
        double min, max;
        long max_idx;
    } cases[] = {
        {0, 9, 0, 9, 5},    {2, 3, 7, 7, 2},  // the first occurrence wins
        {4, 2, 3, 3, 4},                      // first past last: the element at first
        {-5, 1, 1, 5, 0},                     // a negative first becomes 0
        {8, 40, 2, 4, 9},                     // a last past the end becomes count - 1
        {12, 20, 0, 0, -1}, {0, -1, 0, 0, -1},
    };
    for (auto& c : cases) {
        long idx = 99;
        EXPECT_EQ(array_fmin(10, c.first, c.last, v), c.min) << c.first << ".." << c.last;
        EXPECT_EQ(array_fmax_and_idx(10, c.first, c.last, v, &idx), c.max) << c.first << ".." << c.last;
        EXPECT_EQ(idx, c.max_idx) << c.first << ".." << c.last;
        EXPECT_EQ(array_fmax(10, c.first, c.last, v), c.max);
    }
    double w[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(array_fmax_with_scalar_diff(10, 0, 9, 10, v), 10);
    EXPECT_EQ(array_fmax_with_scalar_diff(10, 0, 4, 10, v), 9);
    EXPECT_EQ(array_fmax_with_diff(10, 1, 4, v, w), 6);
}

TEST(Arrays, ModeWithModulo) {
    double v[] = {0.9, 359.1, 90.2, 89.9, 90.4, 1.1};
    // snapped to 1: 1, 359, 90, 90, 90, 1 wrapped into 360
    EXPECT_EQ(find_mode_of_double_array_with_modulo(v, 6, 1, 360), 90);
    double w[] = {10, 370, 20, 380};  // 10 and 20 twice each: the first to reach the count wins
    EXPECT_EQ(find_mode_of_double_array_with_modulo(w, 4, 1, 360), 10);
    double u[] = {-5, 3, 7};  // nothing repeats: the first snapped value
    EXPECT_EQ(find_mode_of_double_array_with_modulo(u, 3, 1, 360), 355);
    EXPECT_EQ(find_mode_of_double_array_with_modulo(u, 0, 1, 360), 0);
}

TEST(Arrays, ResampleSpreadsOverTheInput) {
    double in[5] = {0, 10, 20, 30, 40};
    double out[5] = {-1, -1, -1, -1, -1};
    resample(in, 5, 0, out, 5, 0);
    for (int k = 0; k < 5; k++) EXPECT_DOUBLE_EQ(out[k], in[k]);
    resample(in, 5, 0, out, 3, 0);
    EXPECT_DOUBLE_EQ(out[0], 0);
    EXPECT_DOUBLE_EQ(out[1], 20);
    EXPECT_DOUBLE_EQ(out[2], 40);
    resample(in, 5, 0.5, out, 2, 0);  // the first value interpolates between its neighbours
    EXPECT_DOUBLE_EQ(out[0], 5);
    EXPECT_DOUBLE_EQ(out[1], 40);
    double untouched[2] = {-1, -1};
    resample(in, 5, 0, untouched, 6, 0);  // more outputs than inputs: nothing is written
    resample(in, 5, 0, untouched, 0, 0);
    EXPECT_EQ(untouched[0], -1);
    resample(in, 5, 9, out, 2, 0);  // past the input: the last value repeats
    EXPECT_DOUBLE_EQ(out[0], 40);
    EXPECT_DOUBLE_EQ(out[1], 40);
}

TEST(Conversions, MidicentsAndFrequency) {
    EXPECT_DOUBLE_EQ(mc2f(6900, 440), 440);
    EXPECT_NEAR(mc2f(8100, 440), 880, 1e-9);
    EXPECT_NEAR(f2mc(220, 440), 5700, 1e-9);
    EXPECT_NEAR(mc2f(6000, 261.6, 6000), 261.6, 1e-12);
    EXPECT_NEAR(f2mc(523.2, 261.6, 6000), 7200, 1e-9);
    EXPECT_TRUE(std::isinf(f2mc(0, 440)));
    EXPECT_TRUE(std::isnan(f2mc(-1, 440)));
}
