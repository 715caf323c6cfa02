// Spectral helpers: complex arithmetic, phases, windows, one-off transforms,
// unwrapping, autocorrelation and peak picking.
#include "fixture.h"
#include "bounded.h"
#include "math/spectral.h"

#include <cmath>
#include <vector>

namespace {
// Checks each spectral helper against values worked out by hand or recomputed in the test. The
// helpers that take the address of a pointer, unwrap_phase and find_peaks_for_frame, hand back
// arrays that the tests release with sysmem_freeptr. Inputs that could keep a helper looping go
// first through support_run_bounded, where a lambda returns an empty text for success; the same
// check is repeated in the test process only after that run has passed.
const double PI = 3.14159265358979323846;
}

TEST(Spectral, ComplexProductsAndPhases) {
    // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i.
    kiss_fft_cpx p = cpx_product({1, 2}, {3, 4});
    EXPECT_DOUBLE_EQ(p.r, -5);
    EXPECT_DOUBLE_EQ(p.i, 10);
    kiss_fft_cpx a{3, -4};
    // A number times its own conjugate is its squared magnitude, 9 + 16 = 25, and the imaginary
    // parts cancel.
    kiss_fft_cpx sq = cpx_product(a, cpx_conjugate(a));
    EXPECT_DOUBLE_EQ(sq.r, 25);
    EXPECT_DOUBLE_EQ(sq.i, 0);

    // Phases are expected in 0 .. 2pi, not in the -pi .. pi of atan2: (1, -1) gives 7pi/4 rather
    // than -pi/4. Zero, which has no direction, gives 0.
    struct {
        double r, i, phase;
    } cases[] = {
        {1, 1, PI / 4}, {-1, 1, 3 * PI / 4}, {-1, -1, 5 * PI / 4}, {1, -1, 7 * PI / 4}, {1, 0, 0},
        {-1, 0, PI},    {0, 1, PI / 2},      {0, -1, 3 * PI / 2},  {0, 0, 0},
    };
    for (auto& c : cases) EXPECT_NEAR(get_cpx_phase({c.r, c.i}), c.phase, 1e-12) << c.r << " " << c.i;

    // The second pair is equal and adds nothing, so the distance is that of the first, sqrt(9 +
    // 16) = 5.
    kiss_fft_cpx x[2] = {{0, 0}, {1, 1}}, y[2] = {{3, 4}, {1, 1}};
    EXPECT_DOUBLE_EQ(cpx_euclidean_dist(2, x, y), 5);
}

TEST(Spectral, WindowsOfFiveSamples) {
    // The weights span n - 1 = 4 steps, so both ends are included and sample 2 is the peak. For
    // Hamming, 0.54 - 0.46 cos(2pi k / 4) gives 0.08, 0.54 and 1 for k = 0, 1, 2. Type 0 must
    // leave the samples as they are.
    struct {
        long type;
        double w[5];
    } cases[] = {
        {WIN_TRIANGULAR, {0, 0.5, 1, 0.5, 0}},
        {WIN_HANN, {0, 0.5, 1, 0.5, 0}},
        {WIN_HAMMING, {0.08, 0.54, 1, 0.54, 0.08}},
        {WIN_SINE, {0, std::sqrt(0.5), 1, std::sqrt(0.5), 0}},
        {0, {1, 1, 1, 1, 1}},
    };
    kiss_fft_cpx in[5], out[5];
    // Different real and imaginary parts show a window that scales only one of them or swaps them.
    for (int k = 0; k < 5; k++) in[k] = {1, 2};
    for (auto& c : cases) {
        windowize(5, c.type, in, out);
        for (int k = 0; k < 5; k++) {
            EXPECT_NEAR(out[k].r, c.w[k], 1e-12) << c.type << " " << k;
            EXPECT_NEAR(out[k].i, 2 * c.w[k], 1e-12) << c.type << " " << k;
        }
    }
    // With one sample n - 1 is 0, so a weight computed over n - 1 would divide by zero; the sample
    // must come through unchanged.
    windowize(1, WIN_HANN, in, out);
    EXPECT_EQ(out[0].r, 1);
}

TEST(Spectral, NormalizeScalesToTheLargestMagnitude) {
    // The largest magnitude belongs to the negative value, so everything is halved and the signs
    // stay.
    double a[3] = {0.5, -2, 1};
    normalize(3, a, 1);
    EXPECT_DOUBLE_EQ(a[0], 0.25);
    EXPECT_DOUBLE_EQ(a[1], -1);
    EXPECT_DOUBLE_EQ(a[2], 0.5);
    // All zeros offer no magnitude to divide by; the result must stay 0 and not become NaN.
    double z[2] = {0, 0};
    normalize(2, z, 1);
    EXPECT_EQ(z[0], 0);
}

TEST(Spectral, RealTransformRoundTripAndImpulse) {
    // A length of 12 is not a power of two, so the round trip also covers a factor of 3.
    const int n = 12;
    double in[n], amp[n], ph[n], back[n];
    for (int k = 0; k < n; k++) in[k] = std::sin(0.7 * k) + 0.25 * k;
    ASSERT_EQ(lumo_rfft(n, in, amp, ph), 0);
    ASSERT_EQ(lumo_irfft(n, amp, ph, back), 0);
    for (int k = 0; k < n; k++) EXPECT_NEAR(back[k], in[k], 1e-12);

    // A unit impulse has a flat spectrum of amplitude 1.
    double imp[n] = {1};
    lumo_rfft(n, imp, amp, ph);
    for (int k = 0; k < n; k++) EXPECT_NEAR(amp[k], 1, 1e-12);
}

TEST(Spectral, AutocorrelationOfAConstantIsReadAtBinLags) {
    // The circular autocorrelation of n ones is n at every lag.
    const int n = 8;
    kiss_fft_cpx in[n];
    for (auto& c : in) c = {1, 0};
    double out[n];
    ASSERT_EQ(lumo_fm_acf(n, in, 1.0, out, 0, 0), 0);
    for (int k = 0; k < n; k++) EXPECT_NEAR(out[k], n, 1e-9) << k;
    // All eight values are positive, so the run that the last argument clears takes in the whole
    // output.
    lumo_fm_acf(n, in, 1.0, out, 0, 1);
    for (int k = 0; k < n; k++) EXPECT_EQ(out[k], 0) << k;  // one positive run, cleared from the tail
}

TEST(Spectral, UnwrapPhaseRemovesJumps) {
    // 6 lies more than pi above 0, so it loses a turn and becomes about -0.283. From there 0.5 is
    // only 0.783 away and stays.
    double in[3] = {0, 6, 0.5};
    double* out = nullptr;
    double last = unwrap_phase(3, in, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_DOUBLE_EQ(out[0], 0);
    EXPECT_NEAR(out[1], 6 - 2 * PI, 1e-12);
    EXPECT_NEAR(out[2], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(last, out[2]);
    sysmem_freeptr(out);
    // A step of many turns loses all of them at once.
    double turns[3] = {0, 10 * PI + 0.25, -7 * PI};
    // 10pi + 0.25 loses five turns. For -7pi the candidates are -pi, 3.39 away from 0.25, and pi,
    // 2.89 away, so pi is the one within half a turn.
    unwrap_phase(3, turns, &out);
    EXPECT_NEAR(out[1], 0.25, 1e-9);
    EXPECT_NEAR(out[2], PI, 1e-9);
    sysmem_freeptr(out);
    // An empty input must overwrite out, which still holds the pointer just released, with null;
    // nothing is left to free.
    EXPECT_EQ(unwrap_phase(0, in, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(Spectral, PeaksArePickedLargestFirst) {
    // Both peaks have equal neighbours on either side, so their positions fall exactly on bins 2
    // and 6.
    double amp[9] = {0, 1, 3, 1, 0, 2, 5, 2, 0};
    double ph[9] = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
    long count = 0, *widths = nullptr;
    double *pos = nullptr, *amps = nullptr, *phases = nullptr;
    find_peaks_for_frame(9, amp, ph, 0, 0, 0, &count, &pos, &amps, &phases, &widths, 0);
    ASSERT_GE(count, 2);
    EXPECT_DOUBLE_EQ(pos[0], 6);
    EXPECT_DOUBLE_EQ(amps[0], 5);
    EXPECT_EQ(widths[0], 2);
    EXPECT_NEAR(phases[0], 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(pos[1], 2);
    EXPECT_DOUBLE_EQ(amps[1], 3);
    // More than two peaks are allowed, but the first and last bins, which lack a neighbour on one
    // side, must not be among them.
    for (long k = 0; k < count; k++) {
        EXPECT_NE(pos[k], 0);
        EXPECT_NE(pos[k], 8);
    }
    sysmem_freeptr(pos);
    sysmem_freeptr(amps);
    sysmem_freeptr(phases);
    sysmem_freeptr(widths);

    // A relative threshold stops at the second peak (3 < 5 * 0.8).
    find_peaks_for_frame(9, amp, nullptr, 0, 0, 0.8, &count, &pos, &amps, &phases, &widths, 0);
    EXPECT_EQ(count, 1);
    sysmem_freeptr(pos);
    sysmem_freeptr(amps);
    sysmem_freeptr(widths);
}

namespace {

// The unwrapped phases, with a non-finite value equal to the same value.
bool same_phases(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
    if (got.size() != want.size()) return false;
    for (size_t k = 0; k < got.size(); k++) {
        // Infinities are compared exactly, so their sign counts. The finite case negates "<=" so
        // that a NaN in got, for which each comparison is false, is a mismatch.
        if (std::isnan(want[k])       ? !std::isnan(got[k])
            : !std::isfinite(want[k]) ? got[k] != want[k]
                                      : !(std::fabs(got[k] - want[k]) <= tolerance))
            return false;
    }
    return true;
}

std::vector<double> unwrapped(const std::vector<double>& in) {
    double* out = nullptr;
    unwrap_phase(static_cast<int>(in.size()), in.data(), &out);
    // The values are copied before the array is released, so the caller owns nothing but the
    // vector.
    std::vector<double> v(out, out + in.size());
    sysmem_freeptr(out);
    return v;
}

// The peaks' phases, each in 0 .. 2pi or not finite where its input was not.
bool peak_phases_in_range(const std::vector<double>& amp, const std::vector<double>& phase) {
    long count = 0, *widths = nullptr;
    double *pos = nullptr, *amps = nullptr, *phases = nullptr;
    find_peaks_for_frame(static_cast<int>(amp.size()), amp.data(), phase.data(), 0, 0, 0, &count, &pos, &amps, &phases,
                         &widths, 0);
    // Without a peak the loop below would have nothing to check and would pass, so an empty result
    // counts as a failure.
    bool ok = count > 0;
    for (long k = 0; k < count; k++)
        if (std::isfinite(phases[k]) && !(phases[k] >= 0 && phases[k] < 2 * PI)) ok = false;
    sysmem_freeptr(pos);
    sysmem_freeptr(amps);
    sysmem_freeptr(phases);
    sysmem_freeptr(widths);
    return ok;
}

}  // namespace

// Phases of any size unwrap in bounded time, and values that are not finite
// pass through; each case runs in a child with a time limit first, since
// unbounded it would never return.
TEST(Spectral, UnwrappingTakesBoundedTimeAndKeepsNonFiniteValues) {
    const double inf = HUGE_VAL, nan = std::nan("");
    // Neighbouring doubles near 1e17 are 16 apart, so taking whole turns off cannot be exact,
    // hence the tolerance of 64. In the last case 6 is the first finite value and is kept; 0.5
    // lies 5.5 below it, more than pi, and gains a turn.
    struct {
        const char* what;
        std::vector<double> in, want;
        double tolerance;
    } cases[] = {
        {"a phase of 1e17 and back", {0, 1e17, 0.5}, {0, 0, 0.5}, 64},
        {"a phase of -1e17", {0, -1e17}, {0, 0}, 64},
        {"infinities are kept, the next phase unwrapped against the last finite one",
         {0, inf, 6, -inf, 0.5},
         {0, inf, 6 - 2 * PI, -inf, 0.5},
         1e-12},
        {"NaN is kept", {0, nan, 6}, {0, nan, 6 - 2 * PI}, 1e-12},
        {"a first value that is not finite", {inf, 6, 0.5}, {inf, 6, 0.5 + 2 * PI}, 1e-12},
    };
    for (auto& c : cases) {
        bool ok =
            support_run_bounded(
                [&] { return same_phases(unwrapped(c.in), c.want, c.tolerance) ? "" : "phases differ"; }, 5, 1L << 28)
                .empty();
        EXPECT_TRUE(ok) << c.what;
        if (ok) {
            EXPECT_TRUE(same_phases(unwrapped(c.in), c.want, c.tolerance)) << c.what;
        }
    }
    // Peak finding unwraps its phases and brings each peak's phase into 0 .. 2pi.
    std::vector<double> amp = {0, 1, 3, 1, 0, 2, 5, 2, 0};
    // The extreme phases sit at bins 2 and 6, the two peaks of amp, so they are the ones that
    // find_peaks_for_frame reports.
    for (auto& phase :
         {std::vector<double>{0, 0, 1e17, 0, 0, 0, -1e17, 0, 0}, std::vector<double>{0, 0, inf, 0, 0, 0, -inf, 0, 0}}) {
        bool ok = support_run_bounded([&] { return peak_phases_in_range(amp, phase) ? "" : "phases out of range"; }, 5,
                                      1L << 28)
                      .empty();
        EXPECT_TRUE(ok) << phase[2];
        if (ok) {
            EXPECT_TRUE(peak_phases_in_range(amp, phase));
        }
    }
}

// The autocorrelation reads bin k at the lag (n - 1) / k whatever x is, x = 0
// included; computed here by its definition, as a circular sum.
TEST(Spectral, AutocorrelationIsReadAtTheSameLagsForEveryX) {
    const int n = 9;
    kiss_fft_cpx in[n];
    double a[n] = {1, -2, 0.5, 3, -1, 0.25, 2, -0.5, 1.5};
    for (int t = 0; t < n; t++) in[t] = {a[t], 0};
    double r[n];
    for (int m = 0; m < n; m++) {
        r[m] = 0;
        for (int t = 0; t < n; t++) r[m] += a[t] * a[(t + m) % n];
    }
    double want[n];
    for (int k = 0; k < n; k++) {
        // Bin 0 would divide by zero and takes the longest lag, 8, as bin 1 does. A lag between
        // two whole ones is interpolated: bin 3 reads 8 / 3 = 2.667, a third of r[2] plus two
        // thirds of r[3]. The lag 8 is whole, so r is not read past its end.
        double d = k == 0 ? n - 1 : static_cast<double>(n - 1) / k;
        double fl = std::floor(d);
        want[k] = d == fl ? r[static_cast<int>(d)]
                          : (fl + 1 - d) * r[static_cast<int>(fl)] + (d - fl) * r[static_cast<int>(fl) + 1];
    }
    for (double x : {0.0, 1.0, 2.5}) {
        double out[n];
        ASSERT_EQ(lumo_fm_acf(n, in, x, out, 0, 0), 0);
        for (int k = 0; k < n; k++) EXPECT_NEAR(out[k], want[k], 1e-9) << "x " << x << " bin " << k;
    }
}
