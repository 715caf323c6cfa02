// Double-precision FFT over the packaged C++ transform template. The plan
// lives in host memory so that allocation failures reach the callers, and the
// template's own containers report theirs by exception, caught here.
#include "lumo_fft.h"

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
// one unit in the last place). Anything else goes to the library.
inline void fft_sincos(double x, double* s, double* c)
{
    if (!(fabs(x) < 1e5)) {
        *s = sin(x);
        *c = cos(x);
        return;
    }
    const double two_over_pi = 6.36619772367581382433e-01;
    const double pio2_1 = 1.57079632673412561417e+00;
    const double pio2_2 = 6.07710050650619224932e-11;
    const double pio2_3 = 2.02226624879595063154e-21;
    // The nearest quarter turn through an integer conversion: the library's
    // rounding calls cost more than the whole kernel.
    long qi = (long)(x * two_over_pi + (x >= 0 ? 0.5 : -0.5));
    double q = (double)qi;
    double r = ((x - q * pio2_1) - q * pio2_2) - q * pio2_3;
    double z = r * r;

    const double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                 S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                 S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    double sr = r + r * z * (S1 + z * (S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)))));

    const double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                 C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                 C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    double hz = 0.5 * z;
    double w = 1.0 - hz;
    double cr = w + (((1.0 - w) - hz) + z * z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6))))));

    // The quadrant picks and signs the two kernels with bit operations: random
    // phases would mispredict any branch on it half of the time.
    uint64_t swap = 0 - (uint64_t)(qi & 1);
    uint64_t sin_sign = (uint64_t)((qi >> 1) & 1) << 63;
    uint64_t cos_sign = (uint64_t)(((qi + 1) >> 1) & 1) << 63;
    uint64_t sbits, cbits;
    std::memcpy(&sbits, &sr, sizeof(double));
    std::memcpy(&cbits, &cr, sizeof(double));
    uint64_t a = ((cbits & swap) | (sbits & ~swap)) ^ sin_sign;
    uint64_t b = ((sbits & swap) | (cbits & ~swap)) ^ cos_sign;
    std::memcpy(s, &a, sizeof(double));
    std::memcpy(c, &b, sizeof(double));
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
    // One loop with the kernel inlined, so that the bins overlap in the pipeline.
    for (long k = 0; k < n; k++) {
        double a = sqrt(bins[k].r * bins[k].r + bins[k].i * bins[k].i);
        double s, c;
        fft_sincos(phases[k], &s, &c);
        bins[k].r = a * c;
        bins[k].i = a * s;
    }
}
