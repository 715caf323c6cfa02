// Double-precision complex FFT: the complex type of the spectral code, plans
// of a size and a direction, the transform wrapper with its inverse scaling,
// and the polar helpers.
#pragma once

typedef struct kiss_fft_cpx {
    double r;
    double i;
} kiss_fft_cpx;

// An opaque plan; made by lumo_fft_alloc, released by lumo_fft_free.
typedef struct lumo_fft_state* lumo_fft_cfg;

// A plan for transforms of size nfft (at least 1), forward when inverse is 0.
// Null when nfft is not positive or memory ran out. Every size costs about
// n log n: a size with a large prime factor is transformed as a chirp
// convolution of smooth size. A plan keeps working memory of its own, so it
// serves one thread at a time.
lumo_fft_cfg lumo_fft_alloc(int nfft, int inverse);
void lumo_fft_free(lumo_fft_cfg cfg);
// About how many bytes a plan of size nfft holds (the tables it may share
// with other plans of its size counted in full), for callers that bound the
// memory of many plans; 0 when nfft is not positive.
double lumo_fft_plan_bytes(int nfft);
// The bare transform, unscaled in both directions; in and out must not overlap.
void lumo_fft_run(lumo_fft_cfg cfg, const kiss_fft_cpx* in, kiss_fft_cpx* out);
// The transform, then, when inverse_scaling is nonzero, every output divided by n.
void lumo_fft_kiss(lumo_fft_cfg cfg, int n, char inverse_scaling, const kiss_fft_cpx* in, kiss_fft_cpx* out);

// The largest prime factor that plans made from now on transform directly;
// larger ones go through the chirp. 0 restores the measured default. For
// tests and benchmarks, which compare the two ways.
void lumo_fft_set_direct_factor_limit(long limit);

kiss_fft_cpx polar_to_cpx(double amplitude, double phase);
double get_cpx_ampli(kiss_fft_cpx c);
// Each bin becomes polar_to_cpx (get_cpx_ampli (bin), phases[k]): its
// magnitude kept, its phase replaced.
void lumo_fft_randomize_phases(kiss_fft_cpx* bins, const double* phases, long n);
