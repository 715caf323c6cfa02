// Double-precision FFT over the packaged C++ transform template. The plan
// lives in host memory so that allocation failures reach the callers, and the
// template's own containers report theirs by exception, caught here.
#include "math/lumo_fft.h"

#include "platform/object.h"

#include <kissfft.hh>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <complex>
#include <new>

struct lumo_fft_state {
    kissfft<double> plan;
};

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<double>), "complex layouts agree");

lumo_fft_cfg lumo_fft_alloc(int nfft, int inverse) {
    if (nfft < 1) return nullptr;
    void* mem = sysmem_newptr((long)sizeof(lumo_fft_state));
    if (!mem) return nullptr;
    try {
        return new (mem) lumo_fft_state{kissfft<double>((size_t)nfft, inverse != 0)};
    } catch (const std::bad_alloc&) {
        sysmem_freeptr(mem);
        return nullptr;
    }
}

void lumo_fft_free(lumo_fft_cfg cfg) {
    if (!cfg) return;
    cfg->~lumo_fft_state();
    sysmem_freeptr(cfg);
}

void lumo_fft_run(lumo_fft_cfg cfg, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    // std::complex<double> is laid out as two doubles, real part first.
    cfg->plan.transform(reinterpret_cast<const std::complex<double>*>(in),
                        reinterpret_cast<std::complex<double>*>(out));
}

void lumo_fft_kiss(lumo_fft_cfg cfg, int n, char inverse_scaling, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    lumo_fft_run(cfg, in, out);
    if (inverse_scaling) {
        for (int k = 0; k < n; k++) {
            out[k].r /= n;
            out[k].i /= n;
        }
    }
}

namespace {

// sin and cos of one angle at once. The engine asks for one pair per bin of
// every window, where the library's general routine costs as much as the
// transforms; phases within a few turns are reduced by quarter turns with a
// three-part pi/2 and evaluated with the classic kernel polynomials (about
// one unit in the last place). Anything else goes to the library. The scalar
// and the two-lane forms run the same operations in the same order, so they
// give the same bits.
const double SC_LIMIT = 1e5;
const double SC_TWO_OVER_PI = 6.36619772367581382433e-01;
const double SC_PIO2_1 = 1.57079632673412561417e+00;
const double SC_PIO2_2 = 6.07710050650619224932e-11;
const double SC_PIO2_3 = 2.02226624879595063154e-21;
const double SC_S1 = -1.66666666666666324348e-01, SC_S2 = 8.33333333332248946124e-03,
             SC_S3 = -1.98412698298579493134e-04, SC_S4 = 2.75573137070700676789e-06,
             SC_S5 = -2.50507602534068634195e-08, SC_S6 = 1.58969099521155010221e-10;
const double SC_C1 = 4.16666666666666019037e-02, SC_C2 = -1.38888888888741095749e-03,
             SC_C3 = 2.48015872894767294178e-05, SC_C4 = -2.75573143513906633035e-07,
             SC_C5 = 2.08757232129817482790e-09, SC_C6 = -1.13596475577881948265e-11;

// The angle less q quarter turns, through both kernel polynomials; written
// once so that the scalar and the vector forms cannot drift apart. The angles
// come by reference: a vector passed by value has no fixed calling convention.
template <class T>
__attribute__((always_inline)) inline void sc_kernels(const T& x, const T& q, T* sr, T* cr) {
    T r = ((x - q * SC_PIO2_1) - q * SC_PIO2_2) - q * SC_PIO2_3;
    T z = r * r;
    *sr = r + r * z * (SC_S1 + z * (SC_S2 + z * (SC_S3 + z * (SC_S4 + z * (SC_S5 + z * SC_S6)))));
    T hz = 0.5 * z;
    T w = 1.0 - hz;
    *cr = w + (((1.0 - w) - hz) + z * z * (SC_C1 + z * (SC_C2 + z * (SC_C3 + z * (SC_C4 + z * (SC_C5 + z * SC_C6))))));
}

inline void fft_sincos(double x, double* s, double* c) {
    if (!(fabs(x) < SC_LIMIT)) {
        *s = sin(x);
        *c = cos(x);
        return;
    }
    // The nearest quarter turn through an integer conversion: the library's
    // rounding calls cost more than the whole kernel.
    int qi = (int)(x * SC_TWO_OVER_PI + (x >= 0 ? 0.5 : -0.5));
    double q = (double)qi;
    double sr, cr;
    sc_kernels(x, q, &sr, &cr);

    // The quadrant picks and signs the two kernels with bit operations: random
    // phases would mispredict any branch on it half of the time.
    uint64_t swap = 0 - (uint64_t)(qi & 1);
    uint64_t sin_sign = (uint64_t)((qi & 2) != 0) << 63;
    uint64_t cos_sign = (uint64_t)(((qi + 1) & 2) != 0) << 63;
    uint64_t sbits, cbits;
    std::memcpy(&sbits, &sr, sizeof(double));
    std::memcpy(&cbits, &cr, sizeof(double));
    uint64_t a = ((cbits & swap) | (sbits & ~swap)) ^ sin_sign;
    uint64_t b = ((sbits & swap) | (cbits & ~swap)) ^ cos_sign;
    std::memcpy(s, &a, sizeof(double));
    std::memcpy(c, &b, sizeof(double));
}

// The same kernel on N angles at once, all within the limit, written on the
// compiler's vector types: two lanes in the baseline instruction set, four
// where the processor has AVX2. Lane by lane it runs the scalar kernel's
// operations in the same order, so every path gives the same bits.
template <int N>
struct sc_lanes {
    typedef double vd __attribute__((vector_size(N * sizeof(double))));
    typedef long long vl __attribute__((vector_size(N * sizeof(long long))));
    typedef int vi __attribute__((vector_size(N * sizeof(int))));
};

template <int N>
__attribute__((always_inline)) inline void fft_polar_lanes(kiss_fft_cpx* bins, const double* phases) {
    typedef typename sc_lanes<N>::vd vd;
    typedef typename sc_lanes<N>::vl vl;
    typedef typename sc_lanes<N>::vi vi;
    vd x, re, im, a;
    for (int l = 0; l < N; l++) {
        x[l] = phases[l];
        re[l] = bins[l].r;
        im[l] = bins[l].i;
    }
    vd mag2 = re * re + im * im;
    for (int l = 0; l < N; l++) a[l] = sqrt(mag2[l]);

    vd bias = x >= 0.0 ? (vd){} + 0.5 : (vd){} - 0.5;
    vi qi = __builtin_convertvector(x * SC_TWO_OVER_PI + bias, vi);
    vd q = __builtin_convertvector(qi, vd);
    vd sr, cr;
    sc_kernels(x, q, &sr, &cr);

    vl ql = __builtin_convertvector(qi, vl);
    vl swap = (ql & 1) != 0;
    vl sign_bit = (vl){} + (long long)(1ULL << 63);
    vl sin_neg = ((ql & 2) != 0) & sign_bit;
    vl cos_neg = (((ql + 1) & 2) != 0) & sign_bit;
    vl sbits = (vl)sr, cbits = (vl)cr;
    vd sv = (vd)(((cbits & swap) | (sbits & ~swap)) ^ sin_neg);
    vd cv = (vd)(((sbits & swap) | (cbits & ~swap)) ^ cos_neg);
    vd outr = a * cv, outi = a * sv;
    for (int l = 0; l < N; l++) {
        bins[l].r = outr[l];
        bins[l].i = outi[l];
    }
}

bool fft_lanes_in_reach(const double* phases, int n) {
    for (int l = 0; l < n; l++)
        if (!(fabs(phases[l]) < SC_LIMIT)) return false;
    return true;
}

// The bins from k on, N at a time while every phase of a group is in reach;
// returns where it stopped.
template <int N>
__attribute__((always_inline)) inline long fft_polar_run(kiss_fft_cpx* bins, const double* phases, long k, long n) {
    for (; k + N <= n && fft_lanes_in_reach(phases + k, N); k += N) fft_polar_lanes<N>(bins + k, phases + k);
    return k;
}

__attribute__((target("avx2"))) long fft_polar_run_avx2(kiss_fft_cpx* bins, const double* phases, long k, long n) {
    return fft_polar_run<4>(bins, phases, k, n);
}

long fft_polar_run_default(kiss_fft_cpx* bins, const double* phases, long k, long n) {
    return fft_polar_run<2>(bins, phases, k, n);
}

}  // namespace

kiss_fft_cpx polar_to_cpx(double amplitude, double phase) {
    double s, c;
    fft_sincos(phase, &s, &c);
    kiss_fft_cpx res;
    res.r = amplitude * c;
    res.i = amplitude * s;
    return res;
}

double get_cpx_ampli(kiss_fft_cpx c) {
    return sqrt(c.r * c.r + c.i * c.i);
}

void lumo_fft_randomize_phases(kiss_fft_cpx* bins, const double* phases, long n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    long k = 0;
    while (k < n) {
        k = avx2 ? fft_polar_run_avx2(bins, phases, k, n) : fft_polar_run_default(bins, phases, k, n);
        // a group out of reach, or the tail: one bin the plain way
        if (k < n) {
            bins[k] = polar_to_cpx(get_cpx_ampli(bins[k]), phases[k]);
            k++;
        }
    }
}
