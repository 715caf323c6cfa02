// Double-precision FFT over the packaged C++ transform template. The plan
// lives in host memory so that allocation failures reach the callers, and the
// template's own containers report theirs by exception, caught here.
#include "math/lumo_fft.h"

#include "platform/object.h"

#include <kissfft.hh>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <complex>
#include <new>

namespace {

// Largest prime factor that the library's own plan takes: its generic
// butterfly costs n times the factor, while the chirp transform costs two
// smooth transforms of about twice the size whatever the factor. In
// bench_fft_sizes (n = p times a power of two, near 2048 and near 30000) the
// library is faster up to 17, the two are even from 19 to 31, and from 29 on
// the chirp wins at both sizes (1.3 times at 29, 3.6 at 97, 8 at 251).
const long FFT_DIRECT_FACTOR_LIMIT = 23;

// 0: FFT_DIRECT_FACTOR_LIMIT; else the limit that plans made from now on use.
std::atomic<long> fft_forced_factor_limit{0};

// Whether n has a prime factor above limit: every factor up to the limit is
// divided out, and what is left is 1 or made of larger primes only.
bool fft_has_factor_above(long n, long limit) {
    for (long p = 2; p <= limit && p * p <= n; p++)
        while (n % p == 0) n /= p;
    return n > limit;
}

// The smallest number not below target whose only prime factors are 2, 3
// and 5, from every product of powers of two and three below the target
// multiplied up by fives; target is at most 2^33, so nothing overflows.
long fft_smooth_at_least(long target) {
    long best = 0;
    for (long p2 = 1;; p2 *= 2) {
        for (long p23 = p2;; p23 *= 3) {
            long v = p23;
            while (v < target) v *= 5;
            if (best == 0 || v < best) best = v;
            if (p23 >= target) break;
        }
        if (p2 >= target) break;
    }
    return best;
}

kiss_fft_cpx* fft_blocks(long count) {
    long bytes;
    if (__builtin_mul_overflow(count, (long)sizeof(kiss_fft_cpx), &bytes)) return nullptr;
    return static_cast<kiss_fft_cpx*>(sysmem_newptr(bytes));
}

std::complex<double>* fft_std(kiss_fft_cpx* c) {
    return reinterpret_cast<std::complex<double>*>(c);
}

// The chirp transform's blocks, all of the host allocator.
struct fft_chirp {
    long n = 0;
    long m = 0;                      // 0 for a plan of the library alone
    kiss_fft_cpx* chirp = nullptr;   // n values c[k]
    kiss_fft_cpx* filter = nullptr;  // m values: the transform of conj (c), placed cyclically, over m
    kiss_fft_cpx* a = nullptr;       // m values of working room
    kiss_fft_cpx* b = nullptr;       // m values of working room
};

void fft_chirp_free(fft_chirp& c) {
    sysmem_freeptr(c.chirp);
    sysmem_freeptr(c.filter);
    sysmem_freeptr(c.a);
    sysmem_freeptr(c.b);
    c = fft_chirp();
}

// False when memory ran out; fft_chirp_free then frees what was had.
bool fft_chirp_alloc(fft_chirp& c, long n, long m) {
    c.n = n;
    c.m = m;
    c.chirp = fft_blocks(n);
    c.filter = fft_blocks(m);
    c.a = fft_blocks(m);
    c.b = fft_blocks(m);
    return c.chirp && c.filter && c.a && c.b;
}

}  // namespace

// A size whose factors the library transforms quickly is one plan of the
// library. Any other size n is a chirp transform (Bluestein's): with
// c[k] = exp(s i pi k^2 / n), s the sign of the direction, bin k of the
// transform is c[k] times the cyclic convolution of x[j] c[j] with conj (c)
// at k, and that convolution is two forward library transforms of the smooth
// size m >= 2n - 1 and a product with the filter spectrum, the inverse
// through conjugation. The blocks are the plan's own, so a plan serves one
// thread at a time, as the library's plans do.
struct lumo_fft_state {
    kissfft<double> plan;  // of size n, or the forward plan of size m
    fft_chirp chirp;

    lumo_fft_state(kissfft<double>&& p, const fft_chirp& c) : plan(std::move(p)), chirp(c) {}
    ~lumo_fft_state() { fft_chirp_free(chirp); }
};

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<double>), "complex layouts agree");

namespace {

// The chirp of a size and direction. The phase pi k^2 / n is reduced in
// integers (k^2 mod 2n, exact since k^2 < 2^62) so that it stays within one
// turn at any n, and evaluated in long double, so that each value is the
// double nearest the true one.
void fft_fill_chirp(kiss_fft_cpx* chirp, long n, bool inverse) {
    const long double pi = 3.141592653589793238462643383279502884L;
    uint64_t twice = 2 * (uint64_t)n;
    for (long k = 0; k < n; k++) {
        uint64_t r = (uint64_t)k * (uint64_t)k % twice;
        long double phase = pi * (long double)r / (long double)n;
        chirp[k].r = (double)cosl(phase);
        chirp[k].i = (double)(inverse ? sinl(phase) : -sinl(phase));
    }
}

// The chirp and the filter spectrum, made with the plan's own transform.
void fft_chirp_prepare(lumo_fft_state* s, bool inverse) {
    fft_chirp& c = s->chirp;
    long n = c.n, m = c.m;
    fft_fill_chirp(c.chirp, n, inverse);
    for (long k = 0; k < m; k++) c.a[k] = {0., 0.};
    c.a[0] = {c.chirp[0].r, -c.chirp[0].i};
    for (long k = 1; k < n; k++) c.a[k] = c.a[m - k] = {c.chirp[k].r, -c.chirp[k].i};
    s->plan.transform(fft_std(c.a), fft_std(c.filter));
    for (long k = 0; k < m; k++) {
        c.filter[k].r /= (double)m;
        c.filter[k].i /= (double)m;
    }
}

// The size of the chirp transform's library plan for n, or 0 when n takes
// the library's plan directly. False when the size would overflow.
bool fft_chirp_size(long n, long* m) {
    *m = 0;
    long limit = fft_forced_factor_limit.load();
    if (!fft_has_factor_above(n, limit > 0 ? limit : FFT_DIRECT_FACTOR_LIMIT)) return true;
    long twice;
    if (__builtin_mul_overflow(n, 2L, &twice)) return false;
    *m = fft_smooth_at_least(twice - 1);
    return true;
}

// The chirp's blocks are had before the library's plan, whose tables take
// as much memory again: a size that cannot be held fails before that.
lumo_fft_state* fft_make(long n, bool inverse) {
    long m;
    if (!fft_chirp_size(n, &m)) return nullptr;
    fft_chirp c;
    void* mem = nullptr;
    if ((m && !fft_chirp_alloc(c, n, m)) || !(mem = sysmem_newptr((long)sizeof(lumo_fft_state)))) {
        fft_chirp_free(c);
        return nullptr;
    }
    lumo_fft_state* s = nullptr;
    try {
        // the chirp transform runs its library plan forward only
        s = new (mem) lumo_fft_state(kissfft<double>(m ? (size_t)m : (size_t)n, m ? false : inverse), c);
    } catch (const std::bad_alloc&) {
        fft_chirp_free(c);
        sysmem_freeptr(mem);
        return nullptr;
    }
    if (m) fft_chirp_prepare(s, inverse);
    return s;
}

// conj (x y), the product with the filter and the conjugation of the
// inverse in one step.
kiss_fft_cpx fft_conj_product(kiss_fft_cpx x, kiss_fft_cpx y) {
    return {x.r * y.r - x.i * y.i, -(x.r * y.i + x.i * y.r)};
}

void fft_run_chirp(lumo_fft_state* s, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    long n = s->chirp.n, m = s->chirp.m;
    kiss_fft_cpx* a = s->chirp.a;
    kiss_fft_cpx* b = s->chirp.b;
    const kiss_fft_cpx* c = s->chirp.chirp;
    const kiss_fft_cpx* filter = s->chirp.filter;
    for (long k = 0; k < n; k++) a[k] = {in[k].r * c[k].r - in[k].i * c[k].i, in[k].r * c[k].i + in[k].i * c[k].r};
    for (long k = n; k < m; k++) a[k] = {0., 0.};
    s->plan.transform(fft_std(a), fft_std(b));
    for (long k = 0; k < m; k++) b[k] = fft_conj_product(b[k], filter[k]);
    s->plan.transform(fft_std(b), fft_std(a));
    // the convolution is conj (a): out = c conj (a)
    for (long k = 0; k < n; k++) out[k] = {c[k].r * a[k].r + c[k].i * a[k].i, c[k].i * a[k].r - c[k].r * a[k].i};
}

}  // namespace

void lumo_fft_set_direct_factor_limit(long limit) {
    fft_forced_factor_limit.store(limit > 0 ? limit : 0);
}

lumo_fft_cfg lumo_fft_alloc(int nfft, int inverse) {
    if (nfft < 1) return nullptr;
    return fft_make(nfft, inverse != 0);
}

void lumo_fft_free(lumo_fft_cfg cfg) {
    if (!cfg) return;
    cfg->~lumo_fft_state();
    sysmem_freeptr(cfg);
}

void lumo_fft_run(lumo_fft_cfg cfg, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    if (cfg->chirp.m) {
        fft_run_chirp(cfg, in, out);
        return;
    }
    // std::complex<double> is laid out as two doubles, real part first.
    cfg->plan.transform(reinterpret_cast<const std::complex<double>*>(in), fft_std(out));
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
