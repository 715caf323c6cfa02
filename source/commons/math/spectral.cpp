// Spectral utilities: complex helpers, windows, one-off transforms,
// autocorrelation, phase unwrapping and peak picking.
#include "math/spectral.h"

#include "platform/object.h"

#include <cmath>

namespace {

const double SPECTRAL_PI = 3.14159265358979323846;
const double SPECTRAL_TWOPI = 2 * SPECTRAL_PI;

// The factor for sample k of n, with k from 0 to n - 1. The window is symmetric and reaches its
// far end at k = n - 1, hence the division by n - 1: n must be at least 2, which windowize
// ensures. With n = 5 and k = 2, t is pi and the Hann factor is 1; at k = 0 and k = 4 it is 0, up
// to rounding.
double spectral_window_factor(long k, long n, long win_type) {
    double m = static_cast<double>(n - 1);
    double t = SPECTRAL_TWOPI * k / m;
    switch (win_type) {
        case WIN_HANN: return 0.5 * (1 - std::cos(t));
        case WIN_HAMMING: return 0.54 - 0.46 * std::cos(t);
        case WIN_SINE: return std::cos((k / m - 0.5) * SPECTRAL_PI);
        // A straight rise from 0 to the middle and back: for n = 5, m is 4 and the factors are 0,
        // 0.5, 1, 0.5, 0.
        case WIN_TRIANGULAR: return (2 / m) * (m / 2 - std::fabs(k - m / 2));
        // A type not listed above leaves the samples unweighted.
        default: return 1;
    }
}

// The phase of p brought into 0 .. 2pi by a remainder, so that a phase of
// any size takes the same time; a value that is not finite stays as it is.
double spectral_wrap_phase(double p) {
    // fmod of an infinity gives NaN, so infinities have to leave before it.
    if (!std::isfinite(p)) return p;
    // fmod keeps the sign of p: -5pi/2 becomes -pi/2 here, and the next line lifts it to 3pi/2.
    p = std::fmod(p, SPECTRAL_TWOPI);
    if (p < 0) p += SPECTRAL_TWOPI;
    // A tiny negative remainder rounds up to 2pi itself.
    if (p >= SPECTRAL_TWOPI) p -= SPECTRAL_TWOPI;
    return p;
}

// The whole turns of 2pi that bring a step d between neighbouring phases
// into -pi .. pi: what subtracting 2pi while d > pi, and adding it while
// d < -pi, would count, computed at once. One last turn mends rounding.
double spectral_unwrap_turns(double d) {
    // For d = 4pi the excess over pi is 3pi, or 1.5 turns, rounded up to 2: the result is -2 and
    // the step becomes 0. A step of exactly pi or -pi needs no turn.
    double turns = 0;
    if (d > SPECTRAL_PI)
        turns = -std::ceil((d - SPECTRAL_PI) / SPECTRAL_TWOPI);
    else if (d < -SPECTRAL_PI)
        turns = std::ceil((-SPECTRAL_PI - d) / SPECTRAL_TWOPI);
    double rest = d + turns * SPECTRAL_TWOPI;
    if (rest > SPECTRAL_PI)
        turns -= 1;
    else if (rest < -SPECTRAL_PI)
        turns += 1;
    return turns;
}

}  // namespace

// Adds up the distances bin by bin; it is not the root of a sum of squares. Two bins that each
// differ by (3, 4) give 5 + 5 = 10, not the square root of 50.
double cpx_euclidean_dist(long n, const kiss_fft_cpx* a, const kiss_fft_cpx* b) {
    double sum = 0;
    for (long k = 0; k < n; k++) sum += std::hypot(a[k].r - b[k].r, a[k].i - b[k].i);
    return sum;
}

kiss_fft_cpx cpx_product(kiss_fft_cpx a, kiss_fft_cpx b) {
    kiss_fft_cpx c;
    c.r = a.r * b.r - a.i * b.i;
    c.i = a.r * b.i + a.i * b.r;
    return c;
}

kiss_fft_cpx cpx_conjugate(kiss_fft_cpx a) {
    a.i = -a.i;
    return a;
}

double get_cpx_phase(kiss_fft_cpx a) {
    // The arctangent formula adds pi on the imaginary axis too, which would
    // turn pi/2 into 3pi/2; the axis and the origin are answered directly.
    if (a.r == 0) {
        if (a.i > 0) return SPECTRAL_PI / 2;
        if (a.i < 0) return 3 * SPECTRAL_PI / 2;
        return 0;
    }
    // atan sees only the ratio, so opposite quadrants look alike. The sign of the real part
    // separates them: (-1, -1) gives pi/4 and then 5pi/4, while (1, -1) gives -pi/4 and then
    // 7pi/4.
    double phase = std::atan(a.i / a.r);
    if (!(a.r > 0)) phase += SPECTRAL_PI;
    if (phase < 0) phase += SPECTRAL_TWOPI;
    return phase;
}

// Each sample is read before the same index is written, so input and output may be the same array.
void windowize(long n, long win_type, const kiss_fft_cpx* input, kiss_fft_cpx* output) {
    if (n == 1) {
        // A one-sample window has no shape: the sample passes unchanged.
        output[0] = input[0];
        return;
    }
    for (long k = 0; k < n; k++) {
        double w = spectral_window_factor(k, n, win_type);
        output[k].r = input[k].r * w;
        output[k].i = input[k].i * w;
    }
}

void normalize(long n, double* array, double target) {
    double peak = 0;
    for (long k = 0; k < n; k++)
        if (std::fabs(array[k]) > peak) peak = std::fabs(array[k]);
    // An empty or all-zero array has no peak to scale by and is left as it is; this also avoids a
    // division by zero.
    if (!(peak > 0)) return;
    // The peak is an absolute value, so signs survive: 1, -4, 2 with target 1 become 0.25, -1,
    // 0.5.
    double factor = target / peak;
    for (long k = 0; k < n; k++) array[k] *= factor;
}

// Builds and frees a plan on each call, so code with many transforms of one size does better to
// hold its own plan. The inverse flag picks the direction and also turns on the division by n. On
// failure it returns -1 with output untouched; input and output must not overlap.
long lumo_fft_cartesian_complex(int n, char inverse, const kiss_fft_cpx* input, kiss_fft_cpx* output) {
    lumo_fft_cfg plan = lumo_fft_alloc(n, inverse ? 1 : 0);
    if (!plan) return -1;
    lumo_fft_kiss(plan, n, inverse, input, output);
    lumo_fft_free(plan);
    return 0;
}

// The complex result goes to a scratch buffer and is split into magnitude and phase only after
// success, so a failed call leaves both output arrays unchanged.
long lumo_fft(int n, char inverse, const kiss_fft_cpx* input, double* amplitudes, double* phases) {
    if (n <= 0) return -1;
    auto* out = static_cast<kiss_fft_cpx*>(sysmem_newptr(static_cast<long>(sizeof(kiss_fft_cpx)) * n));
    if (!out) return -1;
    long err = lumo_fft_cartesian_complex(n, inverse, input, out);
    if (!err) {
        for (int k = 0; k < n; k++) {
            amplitudes[k] = get_cpx_ampli(out[k]);
            phases[k] = get_cpx_phase(out[k]);
        }
    }
    sysmem_freeptr(out);
    return err;
}

// Fills all n bins, the mirrored upper half included, so both output arrays need room for n
// values. The input is copied before anything is written, so it may share an array with an output.
long lumo_rfft(int n, const double* input, double* amplitudes, double* phases) {
    if (n <= 0) return -1;
    auto* in = static_cast<kiss_fft_cpx*>(sysmem_newptr(static_cast<long>(sizeof(kiss_fft_cpx)) * n));
    if (!in) return -1;
    for (int k = 0; k < n; k++) {
        in[k].r = input[k];
        in[k].i = 0;
    }
    long err = lumo_fft(n, 0, in, amplitudes, phases);
    sysmem_freeptr(in);
    return err;
}

// Expects all n bins, not half a spectrum. Only the real part is kept: bins without the mirror
// symmetry of a real signal lose their imaginary result silently.
long lumo_irfft(int n, const double* amplitudes, const double* phases, double* output) {
    if (n <= 0) return -1;
    long bytes = static_cast<long>(sizeof(kiss_fft_cpx)) * n;
    auto* in = static_cast<kiss_fft_cpx*>(sysmem_newptr(bytes));
    auto* out = static_cast<kiss_fft_cpx*>(sysmem_newptr(bytes));
    long err = -1;
    if (in && out) {
        for (int k = 0; k < n; k++) in[k] = polar_to_cpx(amplitudes[k], phases[k]);
        err = lumo_fft_cartesian_complex(n, 1, in, out);
        if (!err)
            for (int k = 0; k < n; k++) output[k] = out[k].r;
    }
    sysmem_freeptr(in);
    sysmem_freeptr(out);
    return err;
}

// Autocorrelation by way of the power spectrum, then resampled so that bin k shows the lag (n - 1)
// / k. Without zero padding the correlation is circular: lags wrap around the end of the n
// samples.
long lumo_fm_acf(int n, const kiss_fft_cpx* input, double /*x*/, double* output, char clip_negatives, char clip_tail) {
    if (n <= 0) return -1;
    long bytes = static_cast<long>(sizeof(kiss_fft_cpx)) * n;
    auto* spectrum = static_cast<kiss_fft_cpx*>(sysmem_newptr(bytes));
    auto* r = static_cast<double*>(sysmem_newptr(static_cast<long>(sizeof(double)) * n));
    auto* phases = static_cast<double*>(sysmem_newptr(static_cast<long>(sizeof(double)) * n));
    long err = -1;
    if (spectrum && r && phases && !lumo_fft_cartesian_complex(n, 0, input, spectrum)) {
        // A value times its conjugate is its squared magnitude with no imaginary part: 3 + 4i
        // becomes 25.
        for (int k = 0; k < n; k++) spectrum[k] = cpx_product(spectrum[k], cpx_conjugate(spectrum[k]));
        // The inverse comes back as magnitudes and phases, so r has lost its signs at this point;
        // the phases are kept to restore them.
        err = lumo_fft(n, 1, spectrum, r, phases);
    }
    if (!err) {
        // A phase near pi means the real component is negative: the amplitude
        // carries the sign of the autocorrelation.
        for (int k = 0; k < n; k++)
            if (phases[k] > SPECTRAL_PI / 2 && phases[k] < 3 * SPECTRAL_PI / 2) r[k] = -std::fabs(r[k]);
        // Bin k reads lag x / (k x / (n - 1)), that is (n - 1) / k whatever x
        // is: computed without x, so that x = 0 does not make it 0 / 0. Bin 0
        // (an infinite lag) reads the last lag.
        double last = n - 1;
        for (int k = 0; k < n; k++) {
            double d = k == 0 ? last : last / k;
            if (d > last) d = last;
            double fl = std::floor(d);
            // The strict bounds keep r[i + 1] inside the array. With n = 9 and k = 3, d is 2.667,
            // so the output is about a third of r[2] plus two thirds of r[3].
            if (d > 0 && d < last && d != fl) {
                long i = static_cast<long>(fl);
                output[k] = (fl + 1 - d) * r[i] + (d - fl) * r[i + 1];
            } else {
                // Whole lags need no interpolation: bins 0 and 1 both read the last lag, and n = 1
                // reads r[0].
                output[k] = r[static_cast<long>(std::round(d))];
            }
        }
        if (clip_negatives)
            for (int k = 0; k < n; k++)
                if (output[k] < 0) output[k] = 0;
        // High bins hold the shortest lags, so this walk down from the top clears the positive
        // slope next to lag 0 and stops at the first value that is not above zero.
        if (clip_tail)
            for (int k = n - 1; k >= 0 && output[k] > 0; k--) output[k] = 0;
    }
    sysmem_freeptr(spectrum);
    sysmem_freeptr(r);
    sysmem_freeptr(phases);
    return err;
}

// Returns the last unwrapped value and hands the array in *out to the caller, who releases it with
// sysmem_freeptr. A return of 0 can be a real phase, so failure has to be read from a null *out.
double unwrap_phase(int n, const double* input, double** out) {
    if (n <= 0) {
        *out = nullptr;
        return 0;
    }
    auto* u = static_cast<double*>(sysmem_newptr(static_cast<long>(sizeof(double)) * n));
    *out = u;
    if (!u) return 0;
    // Values that are not finite are kept as they are and skipped: the next
    // finite phase is unwrapped against the last finite one.
    double offset = 0;
    bool have_previous = false;
    double previous = 0;
    for (int k = 0; k < n; k++) {
        if (!std::isfinite(input[k])) {
            u[k] = input[k];
            continue;
        }
        if (have_previous) {
            // The offset found so far is applied before comparing. Phases 3.0 then -3.0 give d =
            // -6, one turn is added, and the second value becomes about 3.283.
            double d = input[k] + offset - previous;
            // The difference of two huge finite values can overflow; the offset then stays as it
            // was.
            if (std::isfinite(d)) offset += spectral_unwrap_turns(d) * SPECTRAL_TWOPI;
        }
        u[k] = input[k] + offset;
        previous = u[k];
        have_previous = true;
    }
    return u[n - 1];
}

// Greedy search: take the highest free bin, refine it with a parabola, mask its slopes, repeat.
// The result arrays belong to the caller and are allocated only when something was found, so
// *num_peaks must be checked before they are read.
void find_peaks_for_frame(int n, const double* amplitudes, const double* phases, long max_num_peaks, double abs_thresh,
                          double rel_thresh, long* num_peaks, double** peak_positions, double** peak_amplitudes,
                          double** peak_phases, long** peak_widths, char half_spectrum) {
    *num_peaks = 0;
    // With half_spectrum, n = 8 searches bins 0 to 3 and n = 9 searches bins 0 to 4.
    long size = half_spectrum ? (n + 1) / 2 : n;
    if (size <= 0) return;
    long dbytes = static_cast<long>(sizeof(double)) * size;
    auto* amp = static_cast<double*>(sysmem_newptr(dbytes));
    auto* mask = static_cast<char*>(sysmem_newptrclear(size));
    auto* pos = static_cast<double*>(sysmem_newptr(dbytes));
    auto* pamp = static_cast<double*>(sysmem_newptr(dbytes));
    auto* pph = static_cast<double*>(sysmem_newptr(dbytes));
    auto* pwid = static_cast<long*>(sysmem_newptr(static_cast<long>(sizeof(long)) * size));
    double* u = nullptr;
    bool ok = amp && mask && pos && pamp && pph && pwid;
    if (ok && phases) {
        // Phases are interpolated between neighbouring bins later, which fails across a jump: 6.2
        // and 0.1 would average 3.15, but unwrapped to 6.2 and 6.383 they average about 6.29.
        unwrap_phase(static_cast<int>(size), phases, &u);
        ok = u != nullptr;
    }
    long count = 0;
    if (ok) {
        for (long k = 0; k < size; k++) amp[k] = amplitudes[k];
        // A limit below 1 means no limit. Since each entry masks at least its own bin, count can't
        // outgrow the scratch arrays.
        if (max_num_peaks < 1) max_num_peaks = size;
        while (count < max_num_peaks) {
            long cand = -1;
            // The first and last bins are never candidates, because the parabola needs a neighbour
            // on both sides. Among equal bins the last one wins, and the test against 0 also drops
            // NaN.
            for (long k = 1; k < size - 1; k++)
                if (!mask[k] && amp[k] >= 0 && (cand < 0 || amp[k] >= amp[cand])) cand = k;
            if (cand < 0) break;
            // i counts the bins down the right slope and j down the left, each stopping at a rise,
            // a masked bin or the edge. In 0, 1, 5, 3, 4, 2, 0 the candidate is bin 2 with i = 1
            // and j = 2; bin 4 comes next, with j = 0 as bin 3 is taken.
            long i = 0, j = 0;
            while (cand + i + 1 < size && !mask[cand + i + 1] && amp[cand + i + 1] <= amp[cand + i]) i++;
            while (cand - j - 1 >= 0 && !mask[cand - j - 1] && amp[cand - j - 1] <= amp[cand - j]) j++;
            // An entry that fails the local-maximum test keeps the candidate
            // itself as its position and amplitude.
            double l = amp[cand - 1], c = amp[cand], r = amp[cand + 1];
            double delta = 0, a = c;
            // Fails, for instance, for bin 1 when bin 0 is higher, or for a candidate of amplitude
            // 0. The thresholds are applied only inside this branch.
            if (l <= c && c >= r && c > 0) {
                // The vertex of the parabola through three bins: l = 3, c = 5, r = 4 give denom =
                // -3, delta = 0.167 and a = 5.042. A flat top has denom = 0 and keeps delta at 0.
                double denom = l - 2 * c + r;
                delta = denom != 0 ? 0.5 * (l - r) / denom : 0;
                a = c - 0.25 * (l - r) * delta;
                // A peak that is too weak ends the whole search instead of being skipped, as
                // candidates are taken in falling order of their bins.
                if (abs_thresh > 0 && a < abs_thresh) break;
                // Relative to the first entry found, so the first one can't be tested against
                // itself.
                if (count > 0 && rel_thresh > 0 && a < pamp[0] * rel_thresh) break;
            }
            pos[count] = cand + delta;
            pamp[count] = a;
            // The shorter slope, in bins, serves as the width.
            pwid[count] = i < j ? i : j;
            if (u) {
                double ad = std::fabs(delta);
                double other = delta > 0 ? u[cand + 1] : u[cand - 1];
                // Linear interpolation towards the neighbour on the side of delta, then back into
                // a single turn, as unwrapping may have carried the phase far beyond it.
                pph[count] = spectral_wrap_phase(u[cand] * std::fabs(1 - ad) + ad * other);
            }
            // The candidate itself lies in this range, so each pass uses up a bin and the loop
            // ends.
            for (long k = cand - j; k <= cand + i; k++) mask[k] = 1;
            count++;
        }
    }
    if (count > 0) {
        *peak_positions = static_cast<double*>(sysmem_newptr(static_cast<long>(sizeof(double)) * count));
        *peak_amplitudes = static_cast<double*>(sysmem_newptr(static_cast<long>(sizeof(double)) * count));
        *peak_widths = static_cast<long*>(sysmem_newptr(static_cast<long>(sizeof(long)) * count));
        // Without input phases the caller's pointer is not written at all, neither here nor in the
        // cleanup below.
        if (u) *peak_phases = static_cast<double*>(sysmem_newptr(static_cast<long>(sizeof(double)) * count));
        bool got = *peak_positions && *peak_amplitudes && *peak_widths && (!u || *peak_phases);
        if (got) {
            for (long k = 0; k < count; k++) {
                (*peak_positions)[k] = pos[k];
                (*peak_amplitudes)[k] = pamp[k];
                (*peak_widths)[k] = pwid[k];
                if (u) (*peak_phases)[k] = pph[k];
            }
            *num_peaks = count;
        } else {
            // All or nothing: one failed allocation releases the others and leaves *num_peaks at
            // 0.
            sysmem_freeptr(*peak_positions);
            sysmem_freeptr(*peak_amplitudes);
            sysmem_freeptr(*peak_widths);
            if (u) sysmem_freeptr(*peak_phases);
            *peak_positions = *peak_amplitudes = nullptr;
            *peak_widths = nullptr;
            if (u) *peak_phases = nullptr;
        }
    }
    // The scratch arrays are released on success and failure alike; the caller holds only the
    // copies cut to count.
    sysmem_freeptr(amp);
    sysmem_freeptr(mask);
    sysmem_freeptr(pos);
    sysmem_freeptr(pamp);
    sysmem_freeptr(pph);
    sysmem_freeptr(pwid);
    sysmem_freeptr(u);
}
