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
#include <mutex>
#include <new>

namespace {

// Largest prime factor that the library's own plan takes: its generic
// butterfly costs n times the factor, while the other ways cost about the
// same whatever the factor. In bench_fft_sizes (n = p times a power of two
// or of three, near 2048 and near 30000), the radix-2 steps over the chirp
// of p that an even size takes beat the library from 13 on (1.2 to 1.3 times
// at 13, 2 at 23, 3 at 37, 8 at 251), the chirp of the whole size that an
// odd size takes only from 29 to 41 on (0.5 to 0.9 times up to 37, 2 at 61,
// 6 to 8 at 251). 23 keeps both within about twice the faster way, and the
// sizes whose factors are at most 23 exactly as the library transforms them.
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

kiss_fft_cpx fft_mul(kiss_fft_cpx x, kiss_fft_cpx y) {
    return {x.r * y.r - x.i * y.i, x.r * y.i + x.i * y.r};
}

kiss_fft_cpx fft_conj(kiss_fft_cpx x) {
    return {x.r, -x.i};
}

// exp (i pi r / n) for 0 <= r < 2n. The argument is reduced exactly, in
// integers: 2r = q n + rest with q the nearest quarter turn, so the angle left,
// (pi / 2) rest / n, lies within an eighth of a turn, where it is rounded once
// (in long double) and sin and cos are accurate; the quarter turns rotate
// exactly. So each value stays within an ulp or so at any n.
kiss_fft_cpx fft_turn(uint64_t r, uint64_t n) {
    const long double half_pi = 1.570796326794896619231321691639751442L;
    uint64_t q = (4 * r + n) / (2 * n);  // 0 .. 4
    long double rest = (long double)(int64_t)(2 * r) - (long double)(q * n);
    double angle = (double)(half_pi * rest / (long double)n);
    double c = cos(angle), s = sin(angle);
    switch (q % 4) {
        case 0: return {c, s};
        case 1: return {-s, c};
        case 2: return {-c, -s};
        default: return {s, -c};
    }
}

// The forward chirp of a size, c[k] = exp (-i pi k^2 / n); k^2 is
// kept mod 2n in integers, (k + 1)^2 = k^2 + 2k + 1, so the phase stays
// within one turn at any n.
void fft_fill_chirp(kiss_fft_cpx* chirp, long n) {
    uint64_t twice = 2 * (uint64_t)n;
    uint64_t r = 0;
    for (long k = 0; k < n; k++) {
        chirp[k] = fft_conj(fft_turn(r, (uint64_t)n));
        // 2k + 1 < 2n, so one subtraction brings the sum back below 2n
        r += 2 * (uint64_t)k + 1;
        if (r >= twice) r -= twice;
    }
}

// What a plan of size n needs besides its working room, made once per size
// and shared by every plan of that size, in either direction (the inverse is
// the conjugate of the forward transform of the conjugate): for an even
// size, the twiddles of its radix-2 step; for an odd one, the chirp, the
// filter spectrum and the library plan of size m. Read only once made: the
// library plan's sizes have the factors 2, 3 and 5 only, for which its
// transform touches none of its own members but its tables, so any number of
// threads may run it at once.
struct fft_shared_tables {
    long n = 0;
    long m = 0;                        // 0 for an even size
    kiss_fft_cpx* twiddles = nullptr;  // even n: n / 2 values exp (-2 pi i k / n)
    kissfft<double>* plan = nullptr;   // odd n: forward, of size m
    kiss_fft_cpx* chirp = nullptr;     // odd n: n values c[k]
    kiss_fft_cpx* filter = nullptr;    // odd n: m values, the transform of conj (c) placed cyclically, over m
    long users = 0;
    fft_shared_tables* next = nullptr;
};

// Every size's tables in use, under the lock.
std::mutex fft_tables_lock;
fft_shared_tables* fft_tables = nullptr;

void fft_tables_free(fft_shared_tables* t) {
    delete t->plan;
    sysmem_freeptr(t->twiddles);
    sysmem_freeptr(t->chirp);
    sysmem_freeptr(t->filter);
    sysmem_freeptr(t);
}

// The chirp and the filter spectrum, made with the tables' own plan; a is
// working room of m values.
void fft_tables_fill_chirp(fft_shared_tables* t, kiss_fft_cpx* a) {
    long n = t->n, m = t->m;
    fft_fill_chirp(t->chirp, n);
    for (long k = 0; k < m; k++) a[k] = {0., 0.};
    a[0] = fft_conj(t->chirp[0]);
    for (long k = 1; k < n; k++) a[k] = a[m - k] = fft_conj(t->chirp[k]);
    t->plan->transform(fft_std(a), fft_std(t->filter));
    for (long k = 0; k < m; k++) {
        t->filter[k].r /= (double)m;
        t->filter[k].i /= (double)m;
    }
}

// New tables, or null when memory ran out.
fft_shared_tables* fft_tables_make(long n, long m, kiss_fft_cpx* a) {
    fft_shared_tables* t = static_cast<fft_shared_tables*>(sysmem_newptrclear((long)sizeof(fft_shared_tables)));
    if (!t) return nullptr;
    t->n = n;
    t->m = m;
    if (!m) {
        if (!(t->twiddles = fft_blocks(n / 2))) {
            fft_tables_free(t);
            return nullptr;
        }
        for (long k = 0; k < n / 2; k++) t->twiddles[k] = fft_conj(fft_turn(2 * (uint64_t)k, (uint64_t)n));
        return t;
    }
    t->chirp = fft_blocks(n);
    t->filter = fft_blocks(m);
    try {
        if (t->chirp && t->filter) t->plan = new kissfft<double>((size_t)m, false);
    } catch (const std::bad_alloc&) {}
    if (!t->plan) {
        fft_tables_free(t);
        return nullptr;
    }
    fft_tables_fill_chirp(t, a);
    return t;
}

// The tables of size n, counted as used once more; made when no plan has
// them. Null when memory ran out.
fft_shared_tables* fft_tables_take(long n, long m, kiss_fft_cpx* a) {
    std::lock_guard<std::mutex> guard(fft_tables_lock);
    fft_shared_tables* t = fft_tables;
    while (t && t->n != n) t = t->next;
    if (!t) {
        if (!(t = fft_tables_make(n, m, a))) return nullptr;
        t->next = fft_tables;
        fft_tables = t;
    }
    t->users++;
    return t;
}

void fft_tables_release(fft_shared_tables* t) {
    std::lock_guard<std::mutex> guard(fft_tables_lock);
    if (--t->users > 0) return;
    fft_shared_tables** at = &fft_tables;
    while (*at != t) at = &(*at)->next;
    *at = t->next;
    fft_tables_free(t);
}

}  // namespace

// A size whose factors the library transforms quickly is one plan of the
// library. An even size with a larger factor is one radix-2 step over the
// forward plan of half its size. An odd one is a chirp transform
// (Bluestein's): with c[k] = exp (-i pi k^2 / n), bin k of the forward
// transform is c[k] times the cyclic convolution of x[j] c[j] with conj (c)
// at k, and that convolution is two forward library transforms of the
// smooth size m >= 2n - 1 and a product with the filter spectrum, the
// inverse through conjugation. The working room is the plan's own, so a plan
// serves one thread at a time, as the library's plans do.
struct lumo_fft_state {
    bool inverse = false;
    kissfft<double>* direct = nullptr;  // the library's plan of size n, or null
    lumo_fft_state* half = nullptr;     // even sizes: the forward plan of size n / 2
    fft_shared_tables* tables = nullptr;
    kiss_fft_cpx* a = nullptr;  // working room: n values for an even size, m for an odd one
    kiss_fft_cpx* b = nullptr;  // the same
};

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<double>), "complex layouts agree");

namespace {

enum fft_shape { FFT_DIRECT, FFT_SPLIT, FFT_CHIRP };

// How a size is transformed, and for a chirp the size m of its library
// plan. False when that size would overflow.
bool fft_shape_of(long n, fft_shape* shape, long* m) {
    *m = 0;
    long limit = fft_forced_factor_limit.load();
    if (!fft_has_factor_above(n, limit > 0 ? limit : FFT_DIRECT_FACTOR_LIMIT)) {
        *shape = FFT_DIRECT;
        return true;
    }
    if (n % 2 == 0) {
        *shape = FFT_SPLIT;
        return true;
    }
    *shape = FFT_CHIRP;
    long twice;
    if (__builtin_mul_overflow(n, 2L, &twice)) return false;
    *m = fft_smooth_at_least(twice - 1);
    return true;
}

lumo_fft_state* fft_make(long n, bool inverse);

// A plan's working room, tables and half plan; false when memory ran out
// (the plan is then freed as it stands). The working room comes first: a
// size that cannot be held fails before the library plan's tables are made.
bool fft_prepare(lumo_fft_state* s, long n, fft_shape shape, long m) {
    if (shape == FFT_DIRECT) {
        try {
            s->direct = new kissfft<double>((size_t)n, s->inverse);
        } catch (const std::bad_alloc&) {}
        return s->direct != nullptr;
    }
    long room = shape == FFT_SPLIT ? n : m;
    s->a = fft_blocks(room);
    s->b = fft_blocks(room);
    if (!(s->a && s->b && (s->tables = fft_tables_take(n, m, s->a)))) return false;
    return shape == FFT_CHIRP || (s->half = fft_make(n / 2, false));
}

lumo_fft_state* fft_make(long n, bool inverse) {
    fft_shape shape;
    long m;
    if (!fft_shape_of(n, &shape, &m)) return nullptr;
    lumo_fft_state* s = static_cast<lumo_fft_state*>(sysmem_newptr((long)sizeof(lumo_fft_state)));
    if (!s) return nullptr;
    new (s) lumo_fft_state();
    s->inverse = inverse;
    if (!fft_prepare(s, n, shape, m)) {
        lumo_fft_free(s);
        return nullptr;
    }
    return s;
}

bool fft_is_real(const kiss_fft_cpx* in, long n) {
    for (long k = 0; k < n; k++)
        if (in[k].i != 0.) return false;
    return true;
}

// The radix-2 step: from the transforms E and O of the even and the odd
// samples, X[k] = E[k] + w^k O[k] and X[k + q] = E[k] - w^k O[k], conjugated
// for the inverse.
void fft_join_halves(const lumo_fft_state* s, long q, kiss_fft_cpx e, kiss_fft_cpx o, long k, kiss_fft_cpx* out) {
    kiss_fft_cpx t = fft_mul(s->tables->twiddles[k], o);
    kiss_fft_cpx lo = {e.r + t.r, e.i + t.i}, hi = {e.r - t.r, e.i - t.i};
    out[k] = s->inverse ? fft_conj(lo) : lo;
    out[k + q] = s->inverse ? fft_conj(hi) : hi;
}

// A complex input of even size n = 2q: the half plan transforms the even and
// the odd samples (of conj (x) for the inverse).
void fft_run_split(lumo_fft_state* s, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    long q = s->tables->n / 2;
    kiss_fft_cpx* a = s->a;
    kiss_fft_cpx* b = s->b;
    for (long j = 0; j < q; j++) {
        a[j] = s->inverse ? fft_conj(in[2 * j]) : in[2 * j];
        a[q + j] = s->inverse ? fft_conj(in[2 * j + 1]) : in[2 * j + 1];
    }
    lumo_fft_run(s->half, a, b);
    lumo_fft_run(s->half, a + q, b + q);
    for (long k = 0; k < q; k++) fft_join_halves(s, q, b[k], b[q + k], k, out);
}

// A real input of even size, as the stretch's grains are, in half the work:
// its even and odd samples are the real and imaginary parts of one complex
// input z of size q, whose transform Z holds both halves' transforms,
// E[k] = (Z[k] + conj (Z[q - k])) / 2 and O[k] = (Z[k] - conj (Z[q - k])) / 2i.
// The transform of a real input is the same in both directions but for a
// conjugation, which the join makes.
void fft_run_real(lumo_fft_state* s, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    long q = s->tables->n / 2;
    kiss_fft_cpx* z = s->a;
    kiss_fft_cpx* Z = s->b;
    for (long j = 0; j < q; j++) z[j] = {in[2 * j].r, in[2 * j + 1].r};
    lumo_fft_run(s->half, z, Z);
    for (long k = 0; k < q; k++) {
        kiss_fft_cpx zk = Z[k], zc = fft_conj(Z[k ? q - k : 0]);
        kiss_fft_cpx e = {0.5 * (zk.r + zc.r), 0.5 * (zk.i + zc.i)};
        kiss_fft_cpx o = {0.5 * (zk.i - zc.i), -0.5 * (zk.r - zc.r)};
        fft_join_halves(s, q, e, o, k, out);
    }
}

// The forward transform of x, or of conj (x) conjugated for the inverse.
void fft_run_chirp(lumo_fft_state* s, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    const fft_shared_tables* t = s->tables;
    long n = t->n, m = t->m;
    kiss_fft_cpx* a = s->a;
    kiss_fft_cpx* b = s->b;
    const kiss_fft_cpx* c = t->chirp;
    for (long k = 0; k < n; k++) a[k] = fft_mul(s->inverse ? fft_conj(in[k]) : in[k], c[k]);
    for (long k = n; k < m; k++) a[k] = {0., 0.};
    t->plan->transform(fft_std(a), fft_std(b));
    // conjugated on the way, so that a second forward transform is the inverse
    for (long k = 0; k < m; k++) b[k] = fft_conj(fft_mul(b[k], t->filter[k]));
    t->plan->transform(fft_std(b), fft_std(a));
    // the convolution is conj (a)
    for (long k = 0; k < n; k++) {
        kiss_fft_cpx y = fft_mul(c[k], fft_conj(a[k]));
        out[k] = s->inverse ? fft_conj(y) : y;
    }
}

}  // namespace

double lumo_fft_plan_bytes(int nfft) {
    const double cpx = (double)sizeof(kiss_fft_cpx);
    fft_shape shape;
    long m;
    if (nfft < 1 || !fft_shape_of(nfft, &shape, &m)) return 0.;
    switch (shape) {
        case FFT_DIRECT:
            return cpx * (double)nfft;  // the library's twiddles
        // working room, twiddles and the half plan
        case FFT_SPLIT: return cpx * 2.5 * (double)nfft + lumo_fft_plan_bytes(nfft / 2);
        // working room, library plan, filter and chirp
        default: return cpx * (4. * (double)m + (double)nfft);
    }
}

void lumo_fft_set_direct_factor_limit(long limit) {
    fft_forced_factor_limit.store(limit > 0 ? limit : 0);
}

lumo_fft_cfg lumo_fft_alloc(int nfft, int inverse) {
    if (nfft < 1) return nullptr;
    return fft_make(nfft, inverse != 0);
}

void lumo_fft_free(lumo_fft_cfg cfg) {
    if (!cfg) return;
    lumo_fft_free(cfg->half);
    delete cfg->direct;
    if (cfg->tables) fft_tables_release(cfg->tables);
    sysmem_freeptr(cfg->a);
    sysmem_freeptr(cfg->b);
    cfg->~lumo_fft_state();
    sysmem_freeptr(cfg);
}

void lumo_fft_run(lumo_fft_cfg cfg, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    if (cfg->direct) {
        // std::complex<double> is laid out as two doubles, real part first.
        cfg->direct->transform(reinterpret_cast<const std::complex<double>*>(in), fft_std(out));
    } else if (!cfg->half) {
        fft_run_chirp(cfg, in, out);
    } else if (fft_is_real(in, cfg->tables->n)) {
        fft_run_real(cfg, in, out);
    } else {
        fft_run_split(cfg, in, out);
    }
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
