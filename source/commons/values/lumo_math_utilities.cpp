// Numeric toolbox of the list library: slope curves, rescaling, the uniform
// random draw, scalar helpers, plain-array searches and extrema, and the
// midicents/frequency conversions.
#include "values/lumo_math_utilities.h"

#include "platform/object.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>

namespace {

const double MATH_PI = 3.141592653589793;

}  // namespace

// --- slope curves and rescaling ---

double rescale(double x, double from_min, double from_max, double to_min, double to_max) {
    // Points outside the source range are extrapolated, not clamped: rescale(15, 0, 10, 100, 200)
    // gives 250. The two source bounds must differ, since their difference is the divisor.
    return to_min + ((to_max - to_min) * (x - from_min)) / (from_max - from_min);
}

// Maps x to a position t in 0..1, bends it with a power curve and spreads the result over y0..y1.
// The sign of rule picks which slopes are drawn mirrored: negative ones for a negative rule,
// positive ones for a positive rule. That choice lets the inverse reuse this body with the slope
// negated and the rule flipped.
double rescale_with_slope_and_get_derivative_do(double x, double x0, double x1, double y0, double y1, double s,
                                                double* derivative, signed char rule) {
    if (derivative) *derivative = 0.;
    // These exits are the limits of the curve, flat at one end value, and they keep both 1 - s and
    // 1 + s above zero for the exponent below. The derivative stays at the 0 set above.
    if (s >= 1.) return y0;
    if (s <= -1.) return y1;
    if (x0 == x1) return y0;

    double t = (x - x0) / (x1 - x0);
    bool reflected = false;
    if ((rule < 0 && s < 0.) || (rule > 0 && s > 0.)) {
        // Mirroring both the position and, at the end, the result turns the curve by half a turn.
        // With rule -1, s = -0.5 and t = 0.5, the power curve gives 0.125 and the answer is 0.875.
        // The two sign changes cancel in the derivative, so it needs no correction.
        s = -s;
        t = 1. - t;
        reflected = true;
    }

    double u;
    double scale = (y1 - y0) / (x1 - x0);
    if (s == 0.) {
        // The straight line is not clamped: it extends beyond the source range.
        u = t;
        if (derivative) *derivative = scale;
    } else {
        // Unlike the straight line, the curves hold their end values outside the source range,
        // which also keeps pow away from negative bases.
        if (!(t > 0.))
            t = 0.;  // also catches a NaN position
        else if (t >= 1.)
            t = 1.;
        // The exponent runs over all positive values as s goes from -1 to 1: s = 0.5 gives 3 and s
        // = -0.5 gives 1/3. Opposite slopes give reciprocal exponents, so one curve undoes the
        // other.
        double e = (1. + s) / (1. - s);
        u = pow(t, e);
        if (derivative) {
            // The slope of t^e is e * t^(e-1), written as e * u / t to reuse the power. It must be
            // taken before u is mirrored back.
            if (t > 0.)
                *derivative = scale * e * u / t;
            else
                // At the start of the power curve e*u/t has no value: take its limit,
                // flat for the steep-ending curves, vertical for the others.
                *derivative = (e > 1. || scale == 0.) ? 0. : scale * HUGE_VAL;
        }
    }
    if (reflected) u = 1. - u;
    return y0 + (y1 - y0) * u;
}

double rescale_with_slope(double x, double from_min, double from_max, double to_min, double to_max, double slope) {
    return rescale_with_slope_and_get_derivative_do(x, from_min, from_max, to_min, to_max, slope, nullptr, -1);
}

double rescale_with_slope_inv(double x, double from_min, double from_max, double to_min, double to_max, double slope) {
    // The from range here is the to range of the forward call. With both ranges 0..1 and slope
    // 0.5, the forward call takes 0.5 to 0.125, and this one takes 0.125 to 0.5 through the
    // exponent 1/3.
    return rescale_with_slope_and_get_derivative_do(x, from_min, from_max, to_min, to_max, -slope, nullptr, 1);
}

double rescale_same_boundaries_with_slope(double x, double min, double max, double slope) {
    return rescale_with_slope(x, min, max, min, max, slope);
}

double rescale_with_slope_and_get_derivative(double x, double from_min, double from_max, double to_min, double to_max,
                                             double slope, double* derivative) {
    return rescale_with_slope_and_get_derivative_do(x, from_min, from_max, to_min, to_max, slope, derivative, -1);
}

double rescale_with_slope_and_get_derivative_inv(double x, double from_min, double from_max, double to_min,
                                                 double to_max, double slope, double* derivative, char) {
    return rescale_with_slope_and_get_derivative_do(x, from_min, from_max, to_min, to_max, slope, derivative, 1);
}

// Gives the slope whose exponent is the product of the two exponents, so one curve stands for two
// applied in turn when the slopes share a sign. Slopes 0.5 and 0.5 have exponents 3 and 3 and give
// 0.8, whose exponent is 9. The early return also avoids 0/0 for 1 and -1.
double combine_slopes(double a, double b) {
    if (b == -a) return 0.;
    return (a + b) / (a * b + 1.);
}

// --- random numbers ---

double random_double_in_range(double a, double b) {
    // Each call advances the process-wide state of rand, so other users of rand affect the
    // sequence seen here.
    return random_double_from_draw(rand(), a, b);
}

double random_double_from_draw(int draw, double a, double b) {
    // Both ends can be reached: a draw of 0 gives a and a draw of 2147483647 gives b.
    return a + ((double)draw / 2147483647.0) * (b - a);
}

// --- scalar functions ---

char double_to_long_checked(double v, long* out) {
    // Both bounds are powers of two, so they are exact doubles; a NaN fails both tests.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return 0;
    *out = (long)v;
    // The fraction is dropped toward zero, so -2.9 gives -2. When the answer is 0, *out has not
    // been written.
    return 1;
}

long long wrap_pow(long long base, unsigned long long exponent) {
    // Unsigned arithmetic so that an overflow wraps instead of being undefined;
    // products modulo 2^64 do not depend on their grouping, so squaring gives
    // the value of exponent successive products in at most 64 steps.
    unsigned long long result = 1, b = (unsigned long long)base;
    while (exponent) {
        // For 3 to the 5th (binary 101), the low bit makes result 3, b goes through 9 to 81, and
        // the top bit makes result 243. An exponent of 0 skips the loop and gives 1, even for base
        // 0.
        if (exponent & 1) result *= b;
        b *= b;
        exponent >>= 1;
    }
    return (long long)result;
}

long iexp(long base, long exponent) {
    // Negative exponents also give 1. Without this test the cast below would turn them into huge
    // unsigned ones.
    if (exponent <= 0) return 1;
    return (long)wrap_pow(base, (unsigned long long)exponent);
}

long iexp2(long exponent) {
    return iexp(2, exponent);
}

long positive_mod(long a, long modulus) {
    // Outside the domain: no remainder exists for 0, and -1 always leaves 0
    // (answered here because LONG_MIN % -1 would trap).
    if (modulus == 0 || modulus == -1) return 0;
    if (a >= 0) return a % modulus;
    // The remainder takes the sign of a, so it is shifted up by the modulus: -7 by 3 goes -1, 2,
    // 2. The outer remainder matters for exact multiples, where -6 by 3 goes 0, 3, 0.
    return (a % modulus + modulus) % modulus;
}

double positive_fmod(double a, double modulus) {
    if (a >= 0.) return fmod(a, modulus);
    // Same shift as in positive_mod: -0.5 by 12 gives 11.5. The outer fmod brings a sum equal to
    // the modulus back to 0.
    return fmod(fmod(a, modulus) + modulus, modulus);
}

char isign(long n) {
    return n > 0 ? 1 : (n < 0 ? -1 : 0);
}

int perfect_log2(long n) {
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
    // Everything else, zero and negatives included, answers -1.
    if (n <= 0 || (n & (n - 1)) != 0) return -1;
    int k = 0;
    while (n > 1) {
        n >>= 1;
        k++;
    }
    return k;
}

long double_double_cmp_with_threshold(double a, double b, double threshold) {
    // The comparison is strict, so a caller who wants equal numbers to give 0 must pass a
    // threshold above 0.
    if (threshold > fabs(a - b)) return 0;
    return a > b ? 1 : -1;
}

double angle_dist(double a, double b, double period) {
    a = positive_fmod(a, period);
    b = positive_fmod(b, period);
    if (a > b) swap_doubles(&a, &b);
    double d = b - a;
    // Takes the shorter way round: with period 360, 350 and 10 are 340 apart one way, so the
    // answer is 20. For a positive period the result is at most half of it.
    return period / 2. > d ? d : period - d;
}

double deg2rad(double angle) {
    return MATH_PI * angle / 180.;
}

double rad2deg(double angle) {
    return 180. * angle / MATH_PI;
}

void clip_double(double* value, double min, double max) {
    // The upper bound is applied last, so it wins if min is greater than max.
    if (*value < min) *value = min;
    if (*value > max) *value = max;
}

void clip_long(long* value, long min, long max) {
    if (*value < min) *value = min;
    if (*value > max) *value = max;
}

void clip_int32(int* value, long min, long max) {
    // The comparison is done in long so that bounds outside the int range still compare correctly;
    // a bound that gets applied must itself fit an int.
    long v = *value;
    if (v < min) v = min;
    if (v > max) v = max;
    *value = (int)v;
}

void swap_doubles(double* a, double* b) {
    double t = *a;
    *a = *b;
    *b = t;
}

// Only the two pointers change places; the array contents stay where they are.
void swap_double_arrays(double** a, double** b) {
    double* t = *a;
    *a = *b;
    *b = t;
}

// Finds one real root by Cardano's formula after dividing by a, which must not be 0. For x^3 - 8,
// Q and S are both 216, and the root is cbrt(8) + cbrt(0) = 2. With three distinct real roots the
// value under the square root is negative and the result is NaN.
double solve_cubic(double a, double b, double c, double d) {
    double B = b / a, C = c / a, D = d / a;
    double Q = -2. * B * B * B + 9. * B * C - 27. * D;
    double P = -B * B + 3. * C;
    double S = sqrt(Q * Q + 4. * P * P * P);
    return -B / 3. + cbrt((Q + S) / 54.) + cbrt((Q - S) / 54.);
}

double compute_det_for_matrix_of_size_3(double a, double b, double c, double d, double e, double f, double g, double h,
                                        double i) {
    return a * e * i + b * f * g + c * d * h - c * e * g - f * h * a - i * b * d;
}

namespace {

// The three slots of a triplet sort: keys, and optional companions that
// follow every exchange of the keys.
struct triplet_slots {
    double* key[3];
    // Each optional group is filled in all three slots or in none, because triplet_exchange tests
    // slot 0 alone.
    double* other[3];
    double** arr1[3];
    double** arr2[3];
};

void triplet_exchange(triplet_slots& t, int p, int q) {
    swap_doubles(t.key[p], t.key[q]);
    if (t.other[0]) swap_doubles(t.other[p], t.other[q]);
    if (t.arr1[0]) swap_double_arrays(t.arr1[p], t.arr1[q]);
    if (t.arr2[0]) swap_double_arrays(t.arr2[p], t.arr2[q]);
}

void triplet_reorder(triplet_slots& t) {
    // The branches test these copies, so the exchanges cannot disturb the choice. Each branch
    // compares all three keys, so a NaN key matches none and leaves the slots as they were.
    double a = *t.key[0], b = *t.key[1], c = *t.key[2];
    if (a <= b && b <= c) {
        // already ordered
    } else if (a <= c && c <= b) {
        triplet_exchange(t, 1, 2);
    } else if (b <= a && a <= c) {
        triplet_exchange(t, 0, 1);
    } else if (b <= c && c <= a) {
        // Keys 3, 1, 2 become 2, 1, 3 and then 1, 2, 3; the order of the two exchanges matters.
        triplet_exchange(t, 2, 0);
        triplet_exchange(t, 1, 0);
    } else if (c <= b && b <= a) {
        triplet_exchange(t, 2, 0);
    } else if (c <= a && a <= b) {
        triplet_exchange(t, 2, 0);
        triplet_exchange(t, 2, 1);
    }
}

}  // namespace

void reorder_triplet_of_doubles(double* a, double* b, double* c) {
    triplet_slots t = {
        {a, b, c}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    triplet_reorder(t);
}

void reorder_triplet_of_doubles_and_other_doubles_accordingly(double* a, double* b, double* c, double* a2, double* b2,
                                                              double* c2) {
    triplet_slots t = {{a, b, c}, {a2, b2, c2}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    triplet_reorder(t);
}

void reorder_triplet_of_doubles_and_other_doubles_and_double_arrays_accordingly(double* a, double* b, double* c,
                                                                                double* a2, double* b2, double* c2,
                                                                                double** arr1_a, double** arr1_b,
                                                                                double** arr1_c, double** arr2_a,
                                                                                double** arr2_b, double** arr2_c) {
    triplet_slots t = {{a, b, c}, {a2, b2, c2}, {arr1_a, arr1_b, arr1_c}, {arr2_a, arr2_b, arr2_c}};
    triplet_reorder(t);
}

// --- array functions ---

void fill_long_array(long* array, long n, ...) {
    va_list args;
    va_start(args, n);
    // The variable arguments get no conversion to long, so callers must pass real longs, such as
    // 0L rather than 0.
    for (long k = 0; k < n; k++) array[k] = va_arg(args, long);
    va_end(args);
}

void fill_char_array(char* array, long n, ...) {
    va_list args;
    va_start(args, n);
    // A char passed through variable arguments arrives as an int, so it must be read as one.
    for (long k = 0; k < n; k++) array[k] = (char)(va_arg(args, int) & 0xFF);
    va_end(args);
}

void fill_double_array(double* array, long n, ...) {
    va_list args;
    va_start(args, n);
    // Callers must write 1. rather than 1, because an int argument would be read as a double.
    for (long k = 0; k < n; k++) array[k] = va_arg(args, double);
    va_end(args);
}

long longarray_findidx(long count, long value, const long* array) {
    for (long k = 0; k < count; k++)
        if (array[k] == value) return k;
    return -1;
}

long is_long_in_long_array(const long* array, long count, long value) {
    return longarray_findidx(count, value, array) >= 0 ? 1 : 0;
}

char is_double_in_double_array(const double* array, double count, double value, double tolerance) {
    // The count is a double, so a count of 2.5 visits three elements. Both edges of the tolerance
    // are included.
    for (long k = 0; k < count; k++)
        if (array[k] >= value - tolerance && array[k] <= value + tolerance) return 1;
    return 0;
}

char is_number_in_double_array_with_modulo(double value, double count, const double* array, double tolerance,
                                           double period) {
    for (long k = 0; k < count; k++) {
        double d = fabs(value - array[k]);
        // The second test catches neighbours across the wrap: with period 12 and tolerance 0.5,
        // 11.8 and 0.1 differ by 11.7, which exceeds 11.5. Differences are not reduced, so the
        // values should lie within one period. Both tests are strict, so equal values match only
        // with a tolerance above 0.
        if (tolerance > d || d > period - tolerance) return 1;
    }
    return 0;
}

namespace {

// The shared scan of the extrema: clamps the range, starts at its first
// element, and lets only a strictly better value replace the current one.
double array_extremum(long count, long first, long last, const double* values, long* index, bool want_max) {
    if (index) *index = -1;
    if (first < 0) first = 0;
    if (last > count - 1) last = count - 1;
    // An empty range answers 0 with the index at -1, which tells it from a real 0. If first
    // exceeds last while both are inside the array, the element at first is the answer.
    if (first > count - 1 || last < 0) return 0.;
    double best = values[first];
    if (index) *index = first;
    for (long k = first + 1; k <= last; k++) {
        if (want_max ? values[k] > best : values[k] < best) {
            best = values[k];
            if (index) *index = k;
        }
    }
    return best;
}

}  // namespace

double array_fmin(long count, long first, long last, const double* values) {
    return array_extremum(count, first, last, values, nullptr, false);
}

double array_fmax(long count, long first, long last, const double* values) {
    return array_fmax_and_idx(count, first, last, values, nullptr);
}

double array_fmax_and_idx(long count, long first, long last, const double* values, long* index) {
    return array_extremum(count, first, last, values, index, true);
}

namespace {

// Maximum over the range of a[i] - b[i], or of scalar - a[i] when b is null.
double array_fmax_of_differences(long count, long first, long last, const double* a, const double* b, double scalar) {
    if (count <= 0) return 0.;
    double* diff = (double*)sysmem_newptr(count * (long)sizeof(double));
    if (!diff) return 0.;  // no scratch memory: answered as for an empty range
    // The whole array is differenced, not just the range, so the inputs must hold count elements.
    for (long k = 0; k < count; k++) diff[k] = b ? a[k] - b[k] : scalar - a[k];
    double res = array_fmax(count, first, last, diff);
    sysmem_freeptr(diff);
    return res;
}

}  // namespace

double array_fmax_with_scalar_diff(long count, long first, long last, double scalar, const double* values) {
    return array_fmax_of_differences(count, first, last, values, nullptr, scalar);
}

double array_fmax_with_diff(long count, long first, long last, const double* a, const double* b) {
    return array_fmax_of_differences(count, first, last, a, b, 0.);
}

double find_mode_of_double_array_with_modulo(const double* values, long count, double step, double period) {
    if (count <= 0) return 0.;
    double* snapped = (double*)sysmem_newptr(count * (long)sizeof(double));
    if (!snapped) return 0.;
    // Values go to the nearest multiple of step and then into one period: with step 100 and period
    // 1200, 95 and 1310 both become 100. Snapped values are not negative, which frees -1 to mark
    // entries already counted.
    for (long k = 0; k < count; k++) snapped[k] = positive_fmod(step * round(values[k] / step), period);

    long best_count = 0, best_index = -1;
    for (long k = 0; k < count; k++) {
        if (snapped[k] < 0.) continue;
        long seen = 0;
        for (long j = k + 1; j < count; j++) {
            if (snapped[j] == snapped[k]) {
                seen++;
                snapped[j] = -1.;
            }
        }
        // seen counts repeats after the first occurrence, so values that occur once do not win,
        // and ties keep the earliest. With no repeats at all, the first snapped value is returned.
        if (seen > best_count) {
            best_count = seen;
            best_index = k;
        }
    }
    double res = snapped[best_index >= 0 ? best_index : 0];
    sysmem_freeptr(snapped);
    return res;
}

void resample(const double* input, long n, double position, double* output, double m, char) {
    // On this exit the output is left untouched. Past it n is at least 1, so input[n - 1] exists;
    // m is then truncated to a whole count.
    if (!(m > 0.) || m > (double)n) return;
    long count = (long)m;
    double last = (double)(n - 1);
    // The read positions run evenly from the given position to the last input.
    double span = (count > 1 && position < last) ? last - position : 0.;
    long written = 0;
    // The read positions do not decrease, so j only moves forward and the input is walked once.
    // Reading 0, 10, 20 from position 0.5 with m = 2 uses positions 0.5 and 2 and writes 5 and 20.
    long j = 0;
    for (; written < count; written++) {
        double pos = count > 1 ? position + span * (double)written / (double)(count - 1) : position;
        // Rounding could push the final position just past the last input, which would end the
        // loop early.
        if (pos > last && position <= last) pos = last;
        while (j < n && !((double)j >= pos)) j++;
        if (j >= n) break;
        if ((double)j == pos)
            output[written] = input[j];
        else if (j == 0)
            output[written] = input[0];
        else
            output[written] = input[j - 1] * ((double)j - pos) + input[j] * (pos - (double)(j - 1));
    }
    // Positions past the input repeat the value before them (the last input
    // when none could be read at all).
    for (; written < count; written++) output[written] = written > 0 ? output[written - 1] : input[n - 1];
}

// --- midicents and frequency ---

double mc2f(double mc, double freq_of_6900) {
    // Midicents count 100 to the semitone, so 8100 is an octave above 6900 and doubles the
    // reference frequency: 440 gives 880.
    return freq_of_6900 * pow(2., (mc / 100. - 69.) / 12.);
}

double f2mc(double freq, double freq_of_6900) {
    // Undoes the two-argument mc2f; the frequency ratio must be positive for the logarithm to be
    // finite.
    return (12. * log2(freq / freq_of_6900) + 69.) * 100.;
}

double mc2f(double mc, double base_freq, double base_mc) {
    // This overload takes its reference pitch from the caller; with base_mc at 6900 it follows the
    // same curve as the two-argument form.
    return base_freq * pow(2., (mc - base_mc) / 1200.);
}

double f2mc(double freq, double base_freq, double base_mc) {
    return base_mc + 1200. * log2(freq / base_freq);
}
