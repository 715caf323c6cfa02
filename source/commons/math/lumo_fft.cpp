// Double-precision FFT over the packaged C++ transform template. The plan
// lives in host memory so that allocation failures reach the callers, and the
// template's own containers report theirs by exception, caught here.
#include "lumo_fft.h"

#include "platform/object.h"

#include <kissfft.hh>

#include <cmath>
#include <emmintrin.h>
#include <cstdint>
#include <cstring>
#include <complex>
#include <new>

struct lumo_fft_state {
    kissfft<double> plan;
};

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<double>), "complex layouts agree");

lumo_fft_cfg lumo_fft_alloc(int nfft, int inverse)
{
    if (nfft < 1)
        return nullptr;
    void* mem = sysmem_newptr((long)sizeof(lumo_fft_state));
    if (!mem)
        return nullptr;
    try {
        return new (mem) lumo_fft_state{kissfft<double>((size_t)nfft, inverse != 0)};
    } catch (const std::bad_alloc&) {
        sysmem_freeptr(mem);
        return nullptr;
    }
}

void lumo_fft_free(lumo_fft_cfg cfg)
{
    if (!cfg)
        return;
    cfg->~lumo_fft_state();
    sysmem_freeptr(cfg);
}

void lumo_fft_run(lumo_fft_cfg cfg, const kiss_fft_cpx* in, kiss_fft_cpx* out)
{
    // std::complex<double> is laid out as two doubles, real part first.
    cfg->plan.transform(reinterpret_cast<const std::complex<double>*>(in), reinterpret_cast<std::complex<double>*>(out));
}

void lumo_fft_kiss(lumo_fft_cfg cfg, int n, char inverse_scaling, const kiss_fft_cpx* in, kiss_fft_cpx* out)
{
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

inline void fft_sincos(double x, double* s, double* c)
{
    if (!(fabs(x) < SC_LIMIT)) {
        *s = sin(x);
        *c = cos(x);
        return;
    }
    // The nearest quarter turn through an integer conversion: the library's
    // rounding calls cost more than the whole kernel.
    int qi = (int)(x * SC_TWO_OVER_PI + (x >= 0 ? 0.5 : -0.5));
    double q = (double)qi;
    double r = ((x - q * SC_PIO2_1) - q * SC_PIO2_2) - q * SC_PIO2_3;
    double z = r * r;
    double sr = r + r * z * (SC_S1 + z * (SC_S2 + z * (SC_S3 + z * (SC_S4 + z * (SC_S5 + z * SC_S6)))));
    double hz = 0.5 * z;
    double w = 1.0 - hz;
    double cr = w + (((1.0 - w) - hz) + z * z * (SC_C1 + z * (SC_C2 + z * (SC_C3 + z * (SC_C4 + z * (SC_C5 + z * SC_C6))))));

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

// The same kernel on two angles, both within the limit.
inline void fft_sincos2(__m128d x, __m128d* s, __m128d* c)
{
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d sign_bit = _mm_set1_pd(-0.0);
    // +0.5 for x >= 0, else -0.5 (x = -0 takes -0.5, which truncates to the same 0)
    __m128d nonneg = _mm_cmpge_pd(x, _mm_setzero_pd());
    __m128d bias = _mm_or_pd(_mm_andnot_pd(nonneg, sign_bit), half);
    __m128i qi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(SC_TWO_OVER_PI)), bias));
    __m128d q = _mm_cvtepi32_pd(qi);
    __m128d r = _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(q, _mm_set1_pd(SC_PIO2_1))),
                                      _mm_mul_pd(q, _mm_set1_pd(SC_PIO2_2))),
                           _mm_mul_pd(q, _mm_set1_pd(SC_PIO2_3)));
    __m128d z = _mm_mul_pd(r, r);

    __m128d ps = _mm_add_pd(_mm_set1_pd(SC_S5), _mm_mul_pd(z, _mm_set1_pd(SC_S6)));
    ps = _mm_add_pd(_mm_set1_pd(SC_S4), _mm_mul_pd(z, ps));
    ps = _mm_add_pd(_mm_set1_pd(SC_S3), _mm_mul_pd(z, ps));
    ps = _mm_add_pd(_mm_set1_pd(SC_S2), _mm_mul_pd(z, ps));
    ps = _mm_add_pd(_mm_set1_pd(SC_S1), _mm_mul_pd(z, ps));
    __m128d sr = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), ps));

    __m128d pc = _mm_add_pd(_mm_set1_pd(SC_C5), _mm_mul_pd(z, _mm_set1_pd(SC_C6)));
    pc = _mm_add_pd(_mm_set1_pd(SC_C4), _mm_mul_pd(z, pc));
    pc = _mm_add_pd(_mm_set1_pd(SC_C3), _mm_mul_pd(z, pc));
    pc = _mm_add_pd(_mm_set1_pd(SC_C2), _mm_mul_pd(z, pc));
    pc = _mm_add_pd(_mm_set1_pd(SC_C1), _mm_mul_pd(z, pc));
    __m128d hz = _mm_mul_pd(half, z);
    __m128d one = _mm_set1_pd(1.0);
    __m128d w = _mm_sub_pd(one, hz);
    __m128d cr = _mm_add_pd(w, _mm_add_pd(_mm_sub_pd(_mm_sub_pd(one, w), hz), _mm_mul_pd(_mm_mul_pd(z, z), pc)));

    // Each quadrant number spread over its 64-bit lane, then the masks.
    __m128i q64 = _mm_shuffle_epi32(qi, _MM_SHUFFLE(1, 1, 0, 0));
    __m128i one_i = _mm_set1_epi32(1), two_i = _mm_set1_epi32(2);
    __m128d swap = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q64, one_i), one_i));
    __m128d sin_neg = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q64, two_i), two_i));
    __m128d cos_neg =
        _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(q64, one_i), two_i), two_i));
    __m128d a = _mm_or_pd(_mm_and_pd(swap, cr), _mm_andnot_pd(swap, sr));
    __m128d b = _mm_or_pd(_mm_and_pd(swap, sr), _mm_andnot_pd(swap, cr));
    *s = _mm_xor_pd(a, _mm_and_pd(sin_neg, sign_bit));
    *c = _mm_xor_pd(b, _mm_and_pd(cos_neg, sign_bit));
}

}  // namespace

kiss_fft_cpx polar_to_cpx(double amplitude, double phase)
{
    double s, c;
    fft_sincos(phase, &s, &c);
    kiss_fft_cpx res;
    res.r = amplitude * c;
    res.i = amplitude * s;
    return res;
}

double get_cpx_ampli(kiss_fft_cpx c)
{
    return sqrt(c.r * c.r + c.i * c.i);
}

void lumo_fft_randomize_phases(kiss_fft_cpx* bins, const double* phases, long n)
{
    // Two bins at a time where both phases are within the kernel's reach.
    long k = 0;
    for (; k + 1 < n; k += 2) {
        if (!(fabs(phases[k]) < SC_LIMIT && fabs(phases[k + 1]) < SC_LIMIT))
            break;
        __m128d b0 = _mm_loadu_pd(&bins[k].r);
        __m128d b1 = _mm_loadu_pd(&bins[k + 1].r);
        __m128d re = _mm_unpacklo_pd(b0, b1);
        __m128d im = _mm_unpackhi_pd(b0, b1);
        __m128d a = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im)));
        __m128d s, c;
        fft_sincos2(_mm_loadu_pd(phases + k), &s, &c);
        re = _mm_mul_pd(a, c);
        im = _mm_mul_pd(a, s);
        _mm_storeu_pd(&bins[k].r, _mm_unpacklo_pd(re, im));
        _mm_storeu_pd(&bins[k + 1].r, _mm_unpackhi_pd(re, im));
    }
    for (; k < n; k++)
        bins[k] = polar_to_cpx(get_cpx_ampli(bins[k]), phases[k]);
}
