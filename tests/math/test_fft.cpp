// The double-precision FFT wrapper and the polar helpers.
#include "fixture.h"

#include "math/lumo_fft.h"

#include <cmath>
#include <vector>

namespace {

// Reference DFT, forward sign -1.
std::vector<kiss_fft_cpx> naive_dft(const std::vector<kiss_fft_cpx>& in, int sign) {
    size_t n = in.size();
    std::vector<kiss_fft_cpx> out(n);
    for (size_t k = 0; k < n; k++) {
        double re = 0, im = 0;
        for (size_t j = 0; j < n; j++) {
            // The product j * k is reduced modulo n while still an integer, which keeps the angle
            // within one turn and its rounding small. With n = 1000 and j = k = 999, 998001
            // becomes 1, the same angle as a thousandth of a turn.
            double a = sign * 2 * M_PI * double(j * k % n) / double(n);
            re += in[j].r * cos(a) - in[j].i * sin(a);
            im += in[j].r * sin(a) + in[j].i * cos(a);
        }
        out[k] = {re, im};
    }
    return out;
}

}  // namespace

TEST(Fft, MatchesTheDftAndInverseScalingRestoresTheInput) {
    // Besides length 1 and powers of two, the lengths include factors 3, 5 and 13, as in 45 = 3 *
    // 3 * 5 and 26 = 2 * 13.
    for (int n : {1, 2, 16, 18, 26, 30, 45, 1000}) {
        std::vector<kiss_fft_cpx> in(n), spec(n), back(n);
        for (int k = 0; k < n; k++) in[k] = {sin(0.37 * k) + 0.25 * k / n, cos(1.3 * k)};
        lumo_fft_cfg fwd = lumo_fft_alloc(n, 0);
        lumo_fft_cfg inv = lumo_fft_alloc(n, 1);
        ASSERT_NE(fwd, nullptr);
        ASSERT_NE(inv, nullptr);
        lumo_fft_kiss(fwd, n, 0, in.data(), spec.data());
        auto ref = naive_dft(in, -1);
        for (int k = 0; k < n; k++) {
            // The tolerance grows with n because each bin sums n terms, and so collects more
            // rounding.
            EXPECT_NEAR(spec[k].r, ref[k].r, 1e-9 * n) << n << " bin " << k;
            EXPECT_NEAR(spec[k].i, ref[k].i, 1e-9 * n) << n << " bin " << k;
        }
        // the forward flag is unscaled, the inverse flag divides by n
        lumo_fft_kiss(inv, n, 1, spec.data(), back.data());
        for (int k = 0; k < n; k++) {
            EXPECT_NEAR(back[k].r, in[k].r, 1e-12) << n;
            EXPECT_NEAR(back[k].i, in[k].i, 1e-12) << n;
        }
        // lumo_fft_run does not scale, even with an inverse configuration, so the last sample
        // comes back n times too large: 1000 times for n = 1000.
        lumo_fft_run(inv, spec.data(), back.data());
        EXPECT_NEAR(back[n - 1].r, n * in[n - 1].r, 1e-9 * n);
        lumo_fft_free(fwd);
        lumo_fft_free(inv);
    }
}

TEST(Fft, RefusedSizesAndAllocationFailure) {
    EXPECT_EQ(lumo_fft_alloc(0, 0), nullptr);
    EXPECT_EQ(lumo_fft_alloc(-4, 1), nullptr);
    // With the failure armed, even the valid size 64 must give null. It is reset with 0 before the
    // test goes on.
    platform_fail_allocation(1);
    EXPECT_EQ(lumo_fft_alloc(64, 0), nullptr);
    platform_fail_allocation(0);
    lumo_fft_free(nullptr);
}

TEST(Fft, PolarHelpers) {
    kiss_fft_cpx c = polar_to_cpx(2, M_PI / 2);
    // The double nearest to a quarter turn is not exact, so its cosine is a tiny non-zero number
    // and needs a tolerance.
    EXPECT_NEAR(c.r, 0, 1e-15);
    EXPECT_DOUBLE_EQ(c.i, 2);
    EXPECT_DOUBLE_EQ(get_cpx_ampli({3, -4}), 5);
    kiss_fft_cpx d = polar_to_cpx(get_cpx_ampli({3, -4}), 1.234);
    EXPECT_DOUBLE_EQ(get_cpx_ampli(d), 5);
}

TEST(Fft, PolarMatchesTheLibraryTrigonometry) {
    // the phases the engine draws lie in 0..2pi; a few turns beyond and
    // non-finite ones too
    double worst = 0;
    for (int k = 0; k <= 200000; k++) {
        double p = 6.283185307179586 * k / 200000.0;
        for (double phase : {p, -p, p + 1000.0, p * 1e6}) {
            kiss_fft_cpx c = polar_to_cpx(1.0, phase);
            // Keeping one running maximum turns some 800000 comparisons into a single assertion
            // after the loop.
            worst = std::max(worst, std::max(std::fabs(c.r - cos(phase)), std::fabs(c.i - sin(phase))));
        }
    }
    EXPECT_LT(worst, 4e-16);
    // A comparison with NaN is false, so a maximum cannot track these results; they are checked by
    // themselves.
    kiss_fft_cpx n = polar_to_cpx(1.0, NAN);
    EXPECT_TRUE(std::isnan(n.r));
    kiss_fft_cpx i = polar_to_cpx(2.0, INFINITY);
    EXPECT_TRUE(std::isnan(i.i));
}

TEST(Fft, RandomizedBinsEqualThePolarOfTheirMagnitude) {
    const long n = 1001;  // odd: the last bin takes the one-at-a-time path
    std::vector<kiss_fft_cpx> bins(n), expected(n);
    std::vector<double> phases(n);
    for (long k = 0; k < n; k++) {
        bins[k] = {std::sin(0.7 * k) * 3, std::cos(0.3 * k) - 0.5};
        phases[k] = 6.283185307179586 * ((k * 7919) % 1000) / 999.0;
        // Computed before the call, since lumo_fft_randomize_phases overwrites the bins in place
        // and their old magnitudes are needed here.
        expected[k] = polar_to_cpx(get_cpx_ampli(bins[k]), phases[k]);
    }
    phases[500] = 1e9;  // out of the kernel's reach from here on
    // The expected value has to follow the changed phase. Bins on both sides of this one must
    // still match exactly, so the bulk routine may not differ from polar_to_cpx by even one bit.
    expected[500] = polar_to_cpx(get_cpx_ampli(bins[500]), phases[500]);
    lumo_fft_randomize_phases(bins.data(), phases.data(), n);
    for (long k = 0; k < n; k++) {
        ASSERT_EQ(bins[k].r, expected[k].r) << k;
        ASSERT_EQ(bins[k].i, expected[k].i) << k;
    }
}
