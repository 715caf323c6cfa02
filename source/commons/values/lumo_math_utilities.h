// Numeric toolbox of the list library: slope curves and rescaling, the
// uniform random draw, small scalar helpers, searches and extrema on plain
// arrays, and midicents/frequency conversions. Stateless free functions.
#pragma once

// Slope curves and rescaling.
double rescale(double x, double from_min, double from_max, double to_min, double to_max);
double rescale_with_slope(double x, double from_min, double from_max, double to_min, double to_max, double slope);
double rescale_with_slope_inv(double x, double from_min, double from_max, double to_min, double to_max, double slope);
double rescale_same_boundaries_with_slope(double x, double min, double max, double slope);
double rescale_with_slope_and_get_derivative(double x, double from_min, double from_max, double to_min, double to_max,
                                             double slope, double* derivative);
double rescale_with_slope_and_get_derivative_inv(double x, double from_min, double from_max, double to_min,
                                                 double to_max, double slope, double* derivative, char unused);
double rescale_with_slope_and_get_derivative_do(double x, double from_min, double from_max, double to_min,
                                                double to_max, double slope, double* derivative, signed char rule);
double combine_slopes(double a, double b);

// Random numbers: one rand() draw mapped onto a..b, both ends included.
double random_double_in_range(double a, double b);
// The same mapping of a draw made earlier, to the same double.
double random_double_from_draw(int draw, double a, double b);

// Scalar functions.
// The integer part of v in *out, and 1, when a long holds it; 0, and *out
// untouched, for NaN, the infinities and everything beyond the range.
char double_to_long_checked(double v, long* out);
// base to the power exponent, wrapping modulo 2^64 as that many successive
// products would, in time bounded by the exponent's bits.
long long wrap_pow(long long base, unsigned long long exponent);
// wrap_pow for an exponent above 0, else 1.
long iexp(long base, long exponent);
long iexp2(long exponent);
long positive_mod(long a, long modulus);
double positive_fmod(double a, double modulus);
char isign(long n);
int perfect_log2(long n);
long double_double_cmp_with_threshold(double a, double b, double threshold);
double angle_dist(double a, double b, double period);
double deg2rad(double angle);
double rad2deg(double angle);
void clip_double(double* value, double min, double max);
void clip_long(long* value, long min, long max);
void clip_int32(int* value, long min, long max);
void swap_doubles(double* a, double* b);
void swap_double_arrays(double** a, double** b);
double solve_cubic(double a, double b, double c, double d);
double compute_det_for_matrix_of_size_3(double a, double b, double c, double d, double e, double f, double g, double h,
                                        double i);
void reorder_triplet_of_doubles(double* a, double* b, double* c);
void reorder_triplet_of_doubles_and_other_doubles_accordingly(double* a, double* b, double* c, double* a2, double* b2,
                                                              double* c2);
void reorder_triplet_of_doubles_and_other_doubles_and_double_arrays_accordingly(double* a, double* b, double* c,
                                                                                double* a2, double* b2, double* c2,
                                                                                double** arr1_a, double** arr1_b,
                                                                                double** arr1_c, double** arr2_a,
                                                                                double** arr2_b, double** arr2_c);

// Array functions; a range is a first and a last index, both inclusive.
void fill_long_array(long* array, long n, ...);
void fill_char_array(char* array, long n, ...);
void fill_double_array(double* array, long n, ...);
long longarray_findidx(long count, long value, const long* array);
long is_long_in_long_array(const long* array, long count, long value);
char is_double_in_double_array(const double* array, double count, double value, double tolerance);
char is_number_in_double_array_with_modulo(double value, double count, const double* array, double tolerance,
                                           double period);
double array_fmin(long count, long first, long last, const double* values);
double array_fmax(long count, long first, long last, const double* values);
double array_fmax_and_idx(long count, long first, long last, const double* values, long* index);
double array_fmax_with_scalar_diff(long count, long first, long last, double scalar, const double* values);
double array_fmax_with_diff(long count, long first, long last, const double* a, const double* b);
double find_mode_of_double_array_with_modulo(const double* values, long count, double step, double period);
void resample(const double* input, long n, double position, double* output, double m, char unused);

// Midicents and frequency.
double mc2f(double mc, double freq_of_6900);
double f2mc(double freq, double freq_of_6900);
double mc2f(double mc, double base_freq, double base_mc);
double f2mc(double freq, double base_freq, double base_mc);
