// Double-precision FFT over the packaged C++ transform template. The plan
// lives in host memory so that allocation failures reach the callers, and the
// template's own containers report theirs by exception, caught here.
#include "lumo_fft.h"

#include "platform/object.h"

#include <kissfft.hh>

#include <cmath>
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

kiss_fft_cpx polar_to_cpx(double amplitude, double phase)
{
    kiss_fft_cpx c;
    c.r = amplitude * cos(phase);
    c.i = amplitude * sin(phase);
    return c;
}

double get_cpx_ampli(kiss_fft_cpx c)
{
    return sqrt(c.r * c.r + c.i * c.i);
}
