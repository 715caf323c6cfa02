// The double-precision FFT wrapper and the polar helpers.
#include "fixture.h"

#include "math/lumo_fft.h"

#include <cfloat>
#include <cmath>
#include <random>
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

// Bins of the reference DFT in long double, forward sign -1, over a table of
// the n roots of unity; only the bins asked for, since large sizes would take
// too long bin by bin.
std::vector<kiss_fft_cpx> long_double_dft(const std::vector<kiss_fft_cpx>& in, int sign,
                                          const std::vector<long>& bins) {
    long n = (long)in.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> c(n), s(n);
    for (long j = 0; j < n; j++) {
        c[j] = cosl(2 * pi * j / n);
        s[j] = sign * sinl(2 * pi * j / n);
    }
    std::vector<kiss_fft_cpx> out;
    for (long k : bins) {
        long double re = 0, im = 0;
        for (long j = 0; j < n; j++) {
            long t = (long)((unsigned long)j * (unsigned long)k % (unsigned long)n);
            re += in[j].r * c[t] - in[j].i * s[t];
            im += in[j].r * s[t] + in[j].i * c[t];
        }
        out.push_back({(double)re, (double)im});
    }
    return out;
}

// Every bin of a small size, a spread of a few hundred of a large one.
std::vector<long> bins_to_check(long n) {
    std::vector<long> bins;
    long stride = n <= 2048 ? 1 : n / 257;
    for (long k = 0; k < n; k += stride) bins.push_back(k);
    if (bins.back() != n - 1) bins.push_back(n - 1);
    return bins;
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

// Sizes with a prime factor too large for the library's butterflies go
// through the chirp convolution; the direct factor limit of 1 sends every
// size there, 2 and 7 included, and a real input of even size through half
// a transform. Each bin is compared with a long double DFT: the largest
// error is a few units in the last place times log n of the input's norm,
// in both directions, with and without the inverse scaling.
TEST(Fft, ChirpTransformsMatchALongDoubleDft) {
    std::vector<int> sizes = {2, 3, 7, 97, 1009, 1214, 6074, 30374};
    std::mt19937 gen(4242);
    for (int k = 0; k < 4; k++) sizes.push_back(2 + (int)(gen() % 5000));
    std::uniform_real_distribution<double> value(-1., 1.);
    lumo_fft_set_direct_factor_limit(1);
    double worst = 0;
    for (int n : sizes) {
        for (bool real : {false, true}) {
            std::vector<kiss_fft_cpx> in(n), out(n);
            for (kiss_fft_cpx& v : in) v = {value(gen), real ? 0. : value(gen)};
            double norm = 0;
            for (const kiss_fft_cpx& v : in) norm += v.r * v.r + v.i * v.i;
            norm = std::sqrt(norm);
            std::vector<long> bins = bins_to_check(n);
            for (int inverse : {0, 1}) {
                std::vector<kiss_fft_cpx> ref = long_double_dft(in, inverse ? 1 : -1, bins);
                lumo_fft_cfg plan = lumo_fft_alloc(n, inverse);
                ASSERT_NE(plan, nullptr) << n;
                for (char scaling : {0, 1}) {
                    lumo_fft_kiss(plan, n, scaling, in.data(), out.data());
                    double scale = scaling ? n : 1;
                    double err = 0;
                    for (size_t b = 0; b < bins.size(); b++) {
                        const kiss_fft_cpx& got = out[bins[b]];
                        err = std::max(err, std::hypot(got.r * scale - ref[b].r, got.i * scale - ref[b].i));
                    }
                    double ulps = err / (DBL_EPSILON * std::log2((double)n + 1) * norm);
                    worst = std::max(worst, ulps);
                    EXPECT_LT(ulps, 4.) << "size " << n << (real ? " real" : "") << (inverse ? " inverse" : " forward")
                                        << (scaling ? " scaled" : "");
                }
                lumo_fft_free(plan);
            }
        }
    }
    lumo_fft_set_direct_factor_limit(0);
    RecordProperty("worst_ulps_log_n", std::to_string(worst));
}

// The default sends large prime factors, and only those, through the chirp:
// a smooth size gives the library's own transform bit for bit, an awkward
// one the same transform within rounding.
TEST(Fft, OnlySizesWithLargePrimeFactorsChangeTheirPath) {
    struct {
        int n;
        bool same_bits;
    } cases[] = {{30000, true}, {11250, true}, {26, true}, {2 * 3 * 7 * 11 * 13, true}, {6074, false}, {1009, false}};
    for (auto& c : cases) {
        std::vector<kiss_fft_cpx> in(c.n), mine(c.n), library(c.n);
        for (int k = 0; k < c.n; k++) in[k] = {sin(0.37 * k), cos(1.3 * k) * 0.5};
        lumo_fft_cfg plan = lumo_fft_alloc(c.n, 1);
        lumo_fft_set_direct_factor_limit(1L << 30);
        lumo_fft_cfg direct = lumo_fft_alloc(c.n, 1);
        lumo_fft_set_direct_factor_limit(0);
        lumo_fft_kiss(plan, c.n, 1, in.data(), mine.data());
        lumo_fft_kiss(direct, c.n, 1, in.data(), library.data());
        double diff = 0;
        for (int k = 0; k < c.n; k++)
            diff = std::max(diff, std::hypot(mine[k].r - library[k].r, mine[k].i - library[k].i));
        if (c.same_bits) {
            EXPECT_EQ(diff, 0.) << c.n;
        } else {
            EXPECT_GT(diff, 0.) << c.n << " took the library's path";
            EXPECT_LT(diff, 1e-14) << c.n;
        }
        lumo_fft_free(plan);
        lumo_fft_free(direct);
    }
}

// Alone, a chirp plan takes three blocks of its own (the plan and its
// working room) and makes the tables of its size (three more); beside a
// plan of the same size, of either direction, it shares them. A failure at
// any of them gives no plan and leaves the other plan as it was.
TEST(Fft, ChirpPlansFailCleanlyAndShareTheTablesOfTheirSize) {
    const int n = 1009;
    std::vector<kiss_fft_cpx> in(n), spec(n), back(n);
    for (int k = 0; k < n; k++) in[k] = {sin(0.37 * k), cos(1.3 * k)};
    for (bool beside : {false, true}) {
        lumo_fft_cfg inverse = beside ? lumo_fft_alloc(n, 1) : nullptr;
        lumo_fft_cfg forward = nullptr;
        int failures = 0;
        for (long k = 1; k < 20 && !forward; k++) {
            platform_fail_allocation(k);
            forward = lumo_fft_alloc(n, 0);
            platform_fail_allocation(0);
            failures += !forward;
        }
        EXPECT_EQ(failures, beside ? 3 : 6);
        ASSERT_NE(forward, nullptr);
        if (!inverse) inverse = lumo_fft_alloc(n, 1);
        lumo_fft_kiss(forward, n, 0, in.data(), spec.data());
        lumo_fft_free(forward);  // the inverse keeps the tables
        lumo_fft_kiss(inverse, n, 1, spec.data(), back.data());
        for (int k = 0; k < n; k++) {
            ASSERT_NEAR(back[k].r, in[k].r, 1e-13) << k;
            ASSERT_NEAR(back[k].i, in[k].i, 1e-13) << k;
        }
        lumo_fft_free(inverse);
    }
}

TEST(Fft, ChirpPlansOfSizesThatCannotBeHeldAreRefused) {
    // the largest int is prime: its chirp plan would need 2^32 values per
    // block, refused before anything of that size is made
    platform_fail_allocations_from(1L << 34);
    EXPECT_EQ(lumo_fft_alloc(2147483647, 0), nullptr);
    platform_fail_allocations_from(0);
}
