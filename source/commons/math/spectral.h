// Spectral utilities beside the Paulstretch engine's transform: complex
// arithmetic, windows, normalisation, one-off transforms in Cartesian and
// polar form, a bin-matched autocorrelation, phase unwrapping and peak picking.
// Every array belongs to the caller; arrays handed back come from the host
// allocator and are freed by the caller with sysmem_freeptr.
#pragma once

#include "math/lumo_fft.h"

typedef enum _win_types {
    WIN_TRIANGULAR = 1,
    WIN_HAMMING = 2,
    WIN_HANN = 3,
    WIN_SINE = 4,
} e_win_types;

double cpx_euclidean_dist(long n, const kiss_fft_cpx* a, const kiss_fft_cpx* b);
kiss_fft_cpx cpx_product(kiss_fft_cpx a, kiss_fft_cpx b);
kiss_fft_cpx cpx_conjugate(kiss_fft_cpx a);
// The phase in [0, 2pi); a zero real component gives pi/2 or 3pi/2 by the sign of
// the imaginary one, and 0 for the origin.
double get_cpx_phase(kiss_fft_cpx a);

// output[k] = input[k] * w[k]; a single sample is left as it is.
void windowize(long n, long win_type, const kiss_fft_cpx* input, kiss_fft_cpx* output);
// Scales so that the largest magnitude becomes target; silence is left alone.
void normalize(long n, double* array, double target);

// Returns 0, or -1 when the plan could not be made (output untouched).
long lumo_fft_cartesian_complex(int n, char inverse, const kiss_fft_cpx* input, kiss_fft_cpx* output);
long lumo_fft(int n, char inverse, const kiss_fft_cpx* input, double* amplitudes, double* phases);
long lumo_rfft(int n, const double* input, double* amplitudes, double* phases);
long lumo_irfft(int n, const double* amplitudes, const double* phases, double* output);

// The signed autocorrelation of input, read back at the lag (n - 1) / k of
// each output bin k.
long lumo_fm_acf(int n, const kiss_fft_cpx* input, double x, double* output, char clip_negatives, char clip_tail);

// Allocates *out with the unwrapped phases and returns the last of them; a
// value that is not finite is kept as it is, and its neighbours are unwrapped
// against each other.
double unwrap_phase(int n, const double* input, double** out);

// Iterative peak picking with parabolic interpolation; see the source for the
// rules. The out arrays are allocated when at least one peak is found.
void find_peaks_for_frame(int n, const double* amplitudes, const double* phases, long max_num_peaks, double abs_thresh,
                          double rel_thresh, long* num_peaks, double** peak_positions, double** peak_amplitudes,
                          double** peak_phases, long** peak_widths, char half_spectrum);
