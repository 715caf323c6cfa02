// The function interface on t_rat<long long>: reduction in 128 bits,
// arithmetic, comparisons, clipping, powers and the overflow predicates.
#include "values/rational.h"

#include "platform/object.h"
#include "values/lumo_math_utilities.h"

#include <cmath>
#include <cstdlib>

// Works on 64-bit fractions passed by value. Arithmetic wraps its terms at 64 bits and then passes
// them to genrat, which reduces them; where the result is already in lowest terms or a raw pair is
// wanted, genrat_noreduce stores it untouched. Comparisons and overflow predicates widen to 128
// bits instead, so their own products don't wrap. A zero denominator is a legal value that stands
// for an infinity or 0/0, and the functions differ in how they treat it. The approximation half
// tries denominators one by one for a double, or walks a continued fraction for a rational that
// exceeds its bounds.
typedef t_rat<long long> t_llrat;
typedef __int128 t_i128;

namespace {

t_i128 rat_i128_abs(t_i128 x) {
    return x < 0 ? -x : x;
}

// Whether every term of both operands stays within the limit in magnitude.
bool rat_terms_within(t_llrat a, t_llrat b, t_i128 lim) {
    // Terms are widened before the absolute value is taken, so the most negative term counts as
    // 2^63 rather than overflowing on negation.
    return rat_i128_abs(a.r_num) <= lim && rat_i128_abs(a.r_den) <= lim && rat_i128_abs(b.r_num) <= lim &&
           rat_i128_abs(b.r_den) <= lim;
}

// Euclid on signed terms, larger first, in 128 bits so that no term traps.
t_i128 rat_euclid(t_i128 a, t_i128 b) {
    // With negative operands the result can be negative: -4 and -6 give -2. Callers that need a
    // magnitude take it themselves.
    t_i128 x = a > b ? a : b;
    t_i128 y = a > b ? b : a;
    while (y != 0) {
        t_i128 r = x % y;
        x = y;
        y = r;
    }
    return x;
}

// Truncating quotient of a reduced rational; the numerator for den 0.
long long rat_trunc(t_llrat q) {
    if (q.r_den == 0) return q.r_num;
    // Dividing in 128 bits keeps the most negative numerator over -1 from trapping.
    return (long long)((t_i128)q.r_num / (t_i128)q.r_den);
}

}  // namespace

long long long_long_reduce(long long* num, long long* den) {
    // A return of 0 means a zero term was met, not a gcd; rat_rat_sum relies on this to recognise
    // zero denominators.
    return rat_reduce_terms<long long>(*num, *den);
}

int long_long_reduce_int32(int* num, int* den) {
    return rat_reduce_terms<int>(*num, *den);
}

long long rat_reduce(t_llrat* r) {
    return long_long_reduce(&r->r_num, &r->r_den);
}

t_llrat genrat(long long num, long long den) {
    // The constructor reduces: 6/-4 becomes -3/2, 5/0 becomes 1/0, 0/7 becomes 0/1, and 0/0 stays
    // as it is.
    return t_llrat(num, den);
}

t_llrat genrat_noreduce(long long num, long long den) {
    t_llrat r;
    r.r_num = num;
    r.r_den = den;
    return r;
}

t_urrat<long long> genurrat(long long num, long long den) {
    return t_urrat<long long>(num, den);
}

t_llrat urrat2rat(t_urrat<long long> r) {
    // The reduction happens in genrat; the double approximations below use this to turn their raw
    // candidates into lowest terms.
    return genrat(r.r_num, r.r_den);
}

t_urrat<long long> rat2urrat(t_llrat r) {
    return t_urrat<long long>(r.r_num, r.r_den);
}

t_llrat long2rat(long long n) {
    return genrat_noreduce(n, 1);
}

long long rat_num(t_llrat r) {
    return r.r_num;
}
long long rat_den(t_llrat r) {
    return r.r_den;
}

t_llrat rat_opp(t_llrat r) {
    // Negation can't introduce a common factor, so no reduction is needed. The most negative
    // numerator wraps to itself.
    return genrat_noreduce(rat_wrap_neg(r.r_num), r.r_den);
}

t_llrat rat_abs(t_llrat r) {
    return genrat_noreduce(r.r_num < 0 ? rat_wrap_neg(r.r_num) : r.r_num,
                           r.r_den < 0 ? rat_wrap_neg(r.r_den) : r.r_den);
}

t_llrat rat_inv(t_llrat r) {
    // Reports the error and yields 0/1, so a rat_rat_div by zero gives 0 for a finite dividend
    // rather than an infinity.
    if (r.r_num == 0) {
        error("Rational division by zero detected");
        return genrat_noreduce(0, 1);
    }
    // Both terms change sign so that the denominator stays positive: -2/3 inverts to -3/2.
    if (r.r_num < 0) return genrat_noreduce(rat_wrap_neg(r.r_den), rat_wrap_neg(r.r_num));
    return genrat_noreduce(r.r_den, r.r_num);
}

t_llrat rat_rat_sum(t_llrat a, t_llrat b) {
    long long d1 = a.r_den, d2 = b.r_den;
    // d1 and d2 become the cofactors of the two denominators. For 1/4 + 1/6, g is 2 and they are 2
    // and 3, giving (1*3 + 2*1) / (2*3*2) = 5/12.
    long long g = long_long_reduce(&d1, &d2);
    long long num, den;
    // A zero denominator brings g to 0. The original denominators are used here because the
    // reduction has already overwritten d1 and d2. 1/0 + 1/2 gives 2/0, which genrat turns into
    // 1/0.
    if (g <= 0) {
        num = rat_wrap_add(rat_wrap_mul(a.r_num, b.r_den), rat_wrap_mul(a.r_den, b.r_num));
        den = rat_wrap_mul(a.r_den, b.r_den);
    } else {
        num = rat_wrap_add(rat_wrap_mul(a.r_num, d2), rat_wrap_mul(d1, b.r_num));
        den = rat_wrap_mul(rat_wrap_mul(d1, d2), g);
    }
    return genrat(num, den);
}

t_llrat rat_rat_diff(t_llrat a, t_llrat b) {
    return rat_rat_sum(a, rat_opp(b));
}

t_llrat rat_rat_prod(t_llrat a, t_llrat b) {
    // The raw products are formed before any cancelling, so they can wrap even where the reduced
    // result would fit; is_rat_rat_prod_safe tests exactly these products.
    return genrat(rat_wrap_mul(a.r_num, b.r_num), rat_wrap_mul(a.r_den, b.r_den));
}

t_llrat rat_rat_div(t_llrat a, t_llrat b) {
    return rat_rat_prod(a, rat_inv(b));
}

t_llrat rat_square(t_llrat r) {
    return genrat(rat_wrap_mul(r.r_num, r.r_num), rat_wrap_mul(r.r_den, r.r_den));
}

t_llrat rat_long_sum(t_llrat r, long long n) {
    return genrat(rat_wrap_add(r.r_num, rat_wrap_mul(r.r_den, n)), r.r_den);
}

t_llrat rat_long_diff(t_llrat r, long long n) {
    return rat_long_sum(r, rat_wrap_neg(n));
}

t_llrat long_rat_diff(long long n, t_llrat r) {
    return rat_long_sum(rat_opp(r), n);
}

t_llrat rat_long_prod(t_llrat r, long long n) {
    long long den = r.r_den;
    // Cancelling n against the denominator first keeps the product small and leaves the result in
    // lowest terms: 5/6 times 4 becomes 5*2 over 3, or 10/3.
    long_long_reduce(&n, &den);
    return genrat_noreduce(rat_wrap_mul(r.r_num, n), den);
}

t_llrat rat_long_div(t_llrat r, long long n) {
    // Must precede the reduction, which would otherwise accept the zero as a denominator and build
    // an infinity.
    if (n == 0) {
        error("Rational division by 0 detected");
        return genrat_noreduce(0, 1);
    }
    long long num = r.r_num;
    // Cancels the numerator against n and moves the sign of n onto the numerator: 4/3 divided by 6
    // becomes 2 over 3*3, or 2/9.
    long_long_reduce(&num, &n);
    return genrat_noreduce(num, rat_wrap_mul(r.r_den, n));
}

t_llrat long_rat_div(long long n, t_llrat r) {
    long long num = r.r_num;
    // 6 divided by 4/3 cancels 6 and 4 to 3 and 2, giving 3*3/2 = 9/2. Unlike rat_rat_div, a zero
    // r reports nothing: a nonzero n gives an infinity of its own sign, and 0 gives 0/0.
    long_long_reduce(&n, &num);
    return genrat(rat_wrap_mul(n, r.r_den), num);
}

long long rat_rat_divdiv(t_llrat a, t_llrat b, char floor_flag) {
    // The sign of b is dropped, so 7 by -2 gives 3, as 7 by 2 does.
    t_llrat absb = rat_abs(b);
    long long n = rat_trunc(rat_rat_div(a, absb));
    // Truncation rounds negative quotients up, which a negative remainder reveals. For -7/2 by 2,
    // n is -1 and the remainder -3/2, so flooring gives -2.
    if (floor_flag && rat_rat_diff(a, rat_long_prod(absb, n)).r_num < 0) n = rat_wrap_sub(n, 1LL);
    return n;
}

t_llrat rat_rat_mod(t_llrat a, t_llrat b, char positive) {
    t_llrat absb = rat_abs(b);
    // Truncation leaves a remainder with the sign of a: -7/2 mod 2 gives -3/2, and the positive
    // flag then adds 2 to reach 1/2. A zero b makes the division report an error and yield 0, so a
    // finite a comes back unchanged.
    long long n = rat_trunc(rat_rat_div(a, absb));
    t_llrat r = rat_rat_diff(a, rat_long_prod(absb, n));
    if (positive && r.r_num < 0) r = rat_rat_sum(r, absb);
    return r;
}

t_llrat rat_long_mod(t_llrat r, long long n, char positive) {
    // Scaling the modulus by the denominator lets the remainder be taken on numerators alone: 7/2
    // mod 3 is (7 % 6)/2 = 1/2. A zero denominator also makes m zero.
    long long m = rat_wrap_mul(r.r_den, n);
    // A zero modulus has no remainder; -1 would trap on the most negative term.
    if (m == 0) return genrat_noreduce(0, 0);
    long long rem = m == -1 ? 0 : r.r_num % m;
    t_llrat res = genrat(rem, r.r_den);
    if (positive && res.r_num < 0) res = rat_long_sum(res, n);
    return res;
}

char rat_is_integer(t_llrat r) {
    // -1 is accepted because pairs built by genrat_noreduce may carry a negative denominator.
    return r.r_den == 1 || r.r_den == -1;
}

t_llrat force_standard_rational(t_llrat r) {
    return r.r_den == 0 ? genrat_noreduce(0, 1) : r;
}

double rat2double(t_llrat r) {
    // A zero denominator gives an IEEE infinity or NaN here, whereas the double conversion
    // operator of the type returns the numerator.
    return (double)r.r_num / (double)r.r_den;
}

double urrat2double(t_urrat<long long> r) {
    return (double)r.r_num / (double)r.r_den;
}

float rat2float(t_llrat r) {
    return (float)r.r_num / (float)r.r_den;
}

signed char rat_rat_cmp(t_llrat a, t_llrat b) {
    // -2 marks an operand that has no order. It is negative, so a caller testing only for < 0
    // takes the same branch as for "less".
    if (a.r_den == 0 || b.r_den == 0) return -2;
    // Cross products of 64-bit terms fit in 128 bits, so the order is exact. It assumes positive
    // denominators; a negative one would reverse it.
    t_i128 x = (t_i128)a.r_num * b.r_den, y = (t_i128)b.r_num * a.r_den;
    return x > y ? 1 : (x == y ? 0 : -1);
}

signed char rat_long_cmp(t_llrat r, long long n) {
    if (r.r_den == 0) return -2;
    t_i128 x = r.r_num, y = (t_i128)n * r.r_den;
    return x > y ? 1 : (x == y ? 0 : -1);
}

signed char rat_double_cmp(t_llrat r, double x, double tolerance) {
    if (r.r_den == 0) return -2;
    double v = (double)r.r_num / (double)r.r_den;
    if (std::fabs(v - x) <= tolerance) return 0;
    return v > x ? 1 : -1;
}

signed char rat_rat_cmp_integer_and_remainders(long long i1, t_llrat r1, long long i2, t_llrat r2) {
    // The integer parts decide alone when they differ, which is right only while the remainders
    // lie less than 1 apart, as fractional parts do.
    if (i1 < i2) return -1;
    if (i1 > i2) return 1;
    return rat_rat_cmp(r1, r2);
}

t_llrat rat_rat_sum_integer_and_remainders(long long i1, t_llrat r1, long long i2, t_llrat r2) {
    return rat_long_sum(rat_rat_sum(r1, r2), rat_wrap_add(i1, i2));
}

t_llrat rat_rat_diff_integer_and_remainders(long long i1, t_llrat r1, long long i2, t_llrat r2) {
    return rat_long_sum(rat_rat_diff(r1, r2), rat_wrap_sub(i1, i2));
}

signed char rat_rat_cmp_account_for_approximations(t_llrat* a, t_llrat* b, char approximate, double threshold) {
    if (!approximate) return rat_rat_cmp(*a, *b);
    double x = rat2double(*a), y = rat2double(*b);
    // On a match *b is overwritten with *a, so later exact comparisons agree with the 0 returned.
    // The test is strict: a difference equal to the threshold is no match, so the threshold must
    // be positive to get 0.
    if (threshold > std::fabs(x - y)) {
        *b = *a;
        return 0;
    }
    return x - y > 0 ? 1 : -1;
}

t_llrat rat_clip(t_llrat r, t_llrat min, t_llrat max) {
    // If min exceeds max, an r below min returns min at once; clip_rat ends on max instead, since
    // its second test sees the value already raised.
    if (rat_rat_cmp(r, min) < 0) return min;
    if (rat_rat_cmp(r, max) > 0) return max;
    return r;
}

void clip_rat(t_llrat* r, t_llrat min, t_llrat max) {
    if (rat_rat_cmp(*r, min) < 0) *r = min;
    if (rat_rat_cmp(*r, max) > 0) *r = max;
}

t_llrat rat_rescale(t_llrat x, t_llrat a, t_llrat b, t_llrat c, t_llrat d) {
    // Maps a..b linearly onto c..d: 1 in 0..4 onto 10..20 gives 10 + 10*1/4 = 25/2. When a equals
    // b the division reports an error and yields 0, so the result is c.
    t_llrat scaled = rat_rat_div(rat_rat_prod(rat_rat_diff(d, c), rat_rat_diff(x, a)), rat_rat_diff(b, a));
    return rat_rat_sum(c, scaled);
}

void rat_dx2x(long count, t_llrat* steps, t_llrat start, t_llrat** out) {
    // out holds count + 1 pointers, each to its own destination. Steps 1/2 and 1/3 from 0 write 0,
    // 1/2 and 5/6; a count of 0 writes just the start.
    t_llrat running = start;
    *out[0] = running;
    for (long i = 0; i < count; i++) {
        running = rat_rat_sum(running, steps[i]);
        *out[i + 1] = running;
    }
}

long long gcd(long long a, long long b) {
    return (long long)rat_euclid(a, b);
}

long long lcm(long long a, long long b) {
    t_i128 g = rat_euclid(a, b);
    // lcm (0, 0) would divide by a zero gcd.
    if (g == 0) return 0;
    // The product is taken in 128 bits before dividing, so only the final quotient has to fit: 4
    // and 6 give 24/2 = 12.
    return (long long)((t_i128)a * b / g);
}

t_llrat rat_gcd(t_llrat a, t_llrat b) {
    // The largest rational that divides both a whole number of times: 3/4 and 9/10 give 3/20,
    // which goes into them 5 and 6 times.
    return genrat(gcd(a.r_num, b.r_num), lcm(a.r_den, b.r_den));
}

long long ipow(long long base, int exponent) {
    // The exponent is reread as unsigned 32 bits, which lets rat_long_pow pass 2^31 through an
    // int; a plain negative exponent becomes a huge power, not an inverse.
    return wrap_pow(base, (unsigned int)exponent);
}

t_llrat rat_long_pow(t_llrat r, long long n) {
    long long num, den;
    if (n > 0) {
        num = ipow(r.r_num, (int)n);
        den = ipow(r.r_den, (int)n);
    } else {
        // A negative power swaps the terms and uses the magnitude, negated in unsigned arithmetic
        // so that no value of n overflows: 2/3 to the -2 gives 9/4.
        int e = (int)(unsigned int)(0 - (unsigned long long)n);
        num = ipow(r.r_den, e);
        den = ipow(r.r_num, e);
    }
    // Catches zero raised to a negative power, and a denominator whose power wrapped to 0.
    if (den == 0) return genrat_noreduce(0, 1);
    return genrat_noreduce(num, den);
}

// The predicates compare magnitudes, so a large negative term is not "safe".
char is_rat_rat_sum_safe(t_llrat a, t_llrat b, long long limit) {
    t_i128 lim = limit;
    if (!rat_terms_within(a, b, lim)) return 0;
    // Infinities add without scaling by a common denominator.
    if (a.r_den == 0 || b.r_den == 0) return 1;
    t_i128 g = rat_euclid(a.r_den, b.r_den);
    t_i128 L = rat_i128_abs((t_i128)a.r_den * b.r_den / g);
    // Must come before the scaling below: with L bounded by a 64-bit limit, each numerator times L
    // still fits in 128 bits.
    if (L > lim) return 0;
    // These are the scaled numerators that rat_rat_sum adds. For 5/6 + 3/4, L is 12 and they are
    // 10 and 9; with a limit of 12 the sum 19 fails.
    t_i128 x = (t_i128)a.r_num * L / a.r_den, y = (t_i128)b.r_num * L / b.r_den;
    if (rat_i128_abs(x) > lim || rat_i128_abs(y) > lim || rat_i128_abs(x + y) > lim) return 0;
    return 1;
}

char is_rat_rat_prod_safe(t_llrat a, t_llrat b, long long limit) {
    t_i128 lim = limit;
    if (!rat_terms_within(a, b, lim)) return 0;
    // Tests the uncancelled products: 2/3 times 3/2 fails a limit of 5 because it passes through
    // 6/6.
    if (rat_i128_abs((t_i128)a.r_den * b.r_den) > lim || rat_i128_abs((t_i128)a.r_num * b.r_num) > lim) return 0;
    return 1;
}

char is_rat_rat_div_safe(t_llrat a, t_llrat b, long long limit) {
    return is_rat_rat_prod_safe(a, rat_inv(b), limit);
}

signed char fsign(double x) {
    if (x > 0) return 1;
    if (x == 0) return 0;
    return -1;
}

// ---------------------------------------------------------------------------
// Rational approximation

namespace {

const double approx_relative_floor = 0.000000238418579;  // 2^-22

double approx_round(double x, signed char mode) {
    if (mode == 1) return std::ceil(x);
    if (mode == -1) return std::floor(x);
    return std::round(x);
}

double approx_threshold(double tolerance, long long den, char relative) {
    // A relative tolerance shrinks with the denominator, 0.01 over 5 being 0.002, but not below
    // the floor, so large denominators aren't held to an ever tinier error.
    if (!relative) return tolerance;
    double t = tolerance / (double)den;
    return t > approx_relative_floor ? t : approx_relative_floor;
}

// A candidate for one denominator with its signed error.
struct approx_candidate {
    // Kept unreduced, so its denominator is the one that was tried.
    t_llrat r;
    // x minus the value of r, positive when r lies below x.
    double error;
};

approx_candidate approx_fixed_den(double x, long long den, signed char mode) {
    // The conversion saturates, so a huge x yields a clamped numerator and an error that shows how
    // far off it is.
    long long num = lumo_double_to_llong(approx_round(x * (double)den, mode));
    return {genrat_noreduce(num, den), x - (double)num / (double)den};
}

// Rounds the value of r times den by the mode, over den.
t_llrat approx_rat_fixed_den(t_llrat r, long long den, signed char mode) {
    // Goes through doubles, so terms beyond 2^53 may lose their low bits.
    double v = (double)r.r_num / (double)r.r_den * (double)den;
    return genrat_noreduce(lumo_double_to_llong(approx_round(v, mode)), den);
}

// The distance from n/d to p/q, times d q, in 128 bits.
unsigned __int128 approx_scaled_distance(t_i128 n, t_i128 d, t_i128 p, t_i128 q) {
    t_i128 diff = n * q - p * d;
    return (unsigned __int128)(diff < 0 ? -diff : diff);
}

// The rational p/q closest to the positive r with 0 <= p <= max_num and
// 1 <= q <= max_den: the last convergent of r's continued fraction within
// both bounds, or the semiconvergent after it, whichever is closer (on a
// tie the convergent, whose terms are smaller).
t_llrat approx_closest_within(t_llrat r, long long max_num, long long max_den) {
    t_i128 n = r.r_num, d = r.r_den;
    // The conventional seeds 0/1 and 1/0 of the convergent recurrence; q1 stays 0 until a first
    // convergent is accepted.
    t_i128 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    while (d != 0) {
        t_i128 a = n / d;
        t_i128 p2 = p0 + a * p1, q2 = q0 + a * q1;
        // Leaves p1/q1 as the last convergent within bounds. For 355/113 with both bounds 50, 3/1
        // and 22/7 are accepted and 355/113 stops the loop.
        if (p2 > max_num || q2 > max_den) break;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        t_i128 rest = n - a * d;
        n = d;
        d = rest;
    }
    if (d == 0) return genrat_noreduce((long long)p1, (long long)q1);  // r itself
    // The most times the last convergent can be added to the one before it.
    t_i128 t = (t_i128)max_num + max_den;
    // The guards avoid dividing by a zero term. In the 355/113 case t is min(47/22, 49/7) = 2, so
    // the semiconvergent is (3 + 2*22)/(1 + 2*7) = 47/15.
    if (p1 > 0 && (max_num - p0) / p1 < t) t = (max_num - p0) / p1;
    if (q1 > 0 && (max_den - q0) / q1 < t) t = (max_den - q0) / q1;
    t_i128 pb = p0 + t * p1, qb = q0 + t * q1;
    bool b_fits = t >= 0 && pb <= max_num && qb >= 1 && qb <= max_den;
    // Not even the integer part fitted, so the semiconvergent is max_num/1, the largest value
    // allowed: 100/7 with a numerator bound of 10 gives 10/1.
    if (q1 == 0) return b_fits ? genrat_noreduce((long long)pb, (long long)qb) : genrat_noreduce(0, 1);
    if (!b_fits) return genrat_noreduce((long long)p1, (long long)q1);
    // Both distances are below r's denominator over the other's, so the
    // cross products stay within 128 bits.
    unsigned __int128 to_b = approx_scaled_distance(r.r_num, r.r_den, pb, qb) * (unsigned __int128)q1;
    // Each distance is multiplied by the other's denominator to compare without dividing. For
    // 47/15 against 22/7 the values are 14*7 = 98 and 1*15 = 15, so 22/7 wins.
    unsigned __int128 to_c = approx_scaled_distance(r.r_num, r.r_den, p1, q1) * (unsigned __int128)qb;
    if (to_b < to_c) return genrat_noreduce((long long)pb, (long long)qb);
    return genrat_noreduce((long long)p1, (long long)q1);
}

// Brings terms above their maxima back within them; only those terms are
// corrected, and the recomputed term is not compared again. Rounding to
// nearest, a recomputed term that leaves its bounds (a denominator that
// rounds to 0, or one above its maximum) gives way to the closest rational
// the bounds allow.
t_llrat approx_bound_terms(t_llrat r, long long max_num, long long max_den, signed char mode, char* changed) {
    if (changed) *changed = 0;
    if (r.r_den <= max_den && r.r_num <= max_num) return r;
    t_llrat cand = r;
    if (r.r_den > max_den) cand = approx_rat_fixed_den(r, max_den, mode);
    // Tests the original numerator, so when both terms are too large this candidate replaces the
    // one above. The denominator shrinks by the same factor: 1000/7 with max_num 100 gives 100
    // over 0.7, rounded to 1.
    if (r.r_num > max_num) {
        double f = (double)r.r_num / (double)max_num;
        cand = genrat_noreduce(max_num, lumo_double_to_llong(approx_round((double)r.r_den / f, mode)));
    }
    if (changed) *changed = 1;
    bool outside = cand.r_den < 1 || cand.r_den > max_den || cand.r_num > max_num;
    // 1000/3 with max_num 100 rounds its denominator 0.3 to 0 and ends up here, returning 100/1.
    // Directed rounding skips this fallback, so its callers may get a term outside the bounds.
    if (mode == 0 && outside && r.r_num > 0 && max_num >= 0 && max_den >= 1)
        return approx_closest_within(r, max_num, max_den);
    return cand;
}

}  // namespace

t_llrat approx_double_with_rat_fixed_den_no_reduce(double x, long long den, signed char mode, double* error) {
    // The requested denominator survives: 0.5 over 4 comes back as 2/4, where the reducing variant
    // gives 1/2.
    approx_candidate c = approx_fixed_den(x, den, mode);
    if (error) *error = c.error;
    return c.r;
}

t_llrat approx_double_with_rat_fixed_den(double x, long long den, signed char mode, double* error) {
    return urrat2rat(approx_double_with_rat_fixed_den_no_reduce(x, den, mode, error));
}

t_llrat approx_double_with_rat_best_match(double x, long long max_den, signed char mode, double* error) {
    approx_candidate best = {genrat_noreduce(1, 1), 1.};
    double best_abs = 1.;
    for (long long d = 1; d <= max_den; d++) {
        approx_candidate c = approx_fixed_den(x, d, mode);
        // Strict, so on equal errors the smaller denominator stays. If no candidate gets below an
        // error of 1, as with NaN, the initial 1/1 is returned.
        if (std::fabs(c.error) < best_abs) {
            best = c;
            best_abs = std::fabs(c.error);
        }
    }
    if (error) *error = best.error;
    return urrat2rat(best.r);
}

// With max_den <= 0 there is no bound: the caller gives a reachable tolerance.
t_llrat approx_double_with_rat_up_to_tolerance(double x, double tolerance, long long max_den, signed char mode,
                                               char relative, double* error, char* within) {
    approx_candidate best = {genrat_noreduce(1, 1), 1.};
    double best_abs = 1.;
    char found = 0;
    for (long long d = 1; (max_den <= 0 || d <= max_den) && !found; d++) {
        approx_candidate c = approx_fixed_den(x, d, mode);
        double e = std::fabs(c.error);
        if (e < best_abs) {
            best = c;
            best_abs = e;
            // Checking only improvements is enough, because the threshold never grows with d. For
            // pi and an absolute tolerance of 0.01 the search passes 3, 13/4, 16/5 and 19/6 and
            // stops at 22/7. If nothing qualifies, the best so far is returned with *within 0.
            if (e <= approx_threshold(tolerance, d, relative)) found = 1;
        }
    }
    if (within) *within = found;
    if (error) *error = best.error;
    return urrat2rat(best.r);
}

// Chooses the candidate within the tolerance that stayed the best over the
// longest stretch of denominators, weighed against its own denominator.
t_llrat approx_double_with_rat_smart_permanence(double x, double tolerance, long long max_den, signed char mode,
                                                char relative, double* error, char* within) {
    approx_candidate current = {genrat_noreduce(0, 1), 1.};
    double current_abs = 1.;
    long long b = 0;
    approx_candidate chosen = {genrat_noreduce(0, 1), 1.};
    double best_weight = 0.;
    char found = 0;
    bool stopped = false;
    for (long long d = 1; d <= max_den; d++) {
        approx_candidate c = approx_fixed_den(x, d, mode);
        // Phrased as a negation so that a NaN error is skipped too.
        if (!(std::fabs(c.error) < current_abs)) continue;
        if (b > 0 && current_abs <= approx_threshold(tolerance, b, relative)) {
            // The stretch is weighed on the scale of the denominator b: for pi, 22/7 lasts until
            // 57, giving log 50 / log 7, about 2.01. With b = 1 the divisor is 0, so an integer
            // within tolerance that lasts at least two denominators gets an infinite weight and
            // ends the search.
            double w = std::log((double)(d - b)) / std::log((double)b);
            if (w > best_weight) {
                chosen = current;
                best_weight = w;
                found = 1;
            }
        }
        // A candidate starting at d needs a stretch longer than d to the power best_weight to win,
        // so the search ends once the remaining range is shorter. It breaks before adopting c, and
        // the previous candidate has already been weighed.
        if (std::pow((double)d, best_weight) > (double)(max_den - d)) {
            stopped = true;
            break;
        }
        current = c;
        current_abs = std::fabs(c.error);
        b = d;
    }
    // The last candidate was never displaced, so it hasn't been weighed yet; its stretch runs
    // through max_den inclusive.
    if (!stopped && b > 0) {
        post("Approximation %ld/%ld, with error %.5f", (long)current.r.r_num, (long)current.r.r_den, current.error);
        if (current_abs <= approx_threshold(tolerance, b, relative)) {
            long permanence = (long)(max_den + 1 - b);
            double w = std::log((double)permanence) / std::log((double)b);
            post("\xc2\xa0\xc2\xa0\xc2\xa0Within tolerance! With permanence %ld and weight %.4f", permanence, w);
            if (w > best_weight) {
                chosen = current;
                found = 1;
            }
        }
    }
    if (within) *within = found;
    // With nothing within tolerance this reports the initial 0/1 and its nominal error of 1, not
    // the closest candidate seen.
    if (error) *error = chosen.error;
    return urrat2rat(chosen.r);
}

t_llrat approx_rat_with_rat(t_llrat r, long long max_num, long long max_den) {
    return approx_rat_with_rat_notify(r, max_num, max_den, nullptr);
}

t_llrat approx_rat_with_rat_notify(t_llrat r, long long max_num, long long max_den, char* changed) {
    return approx_bound_terms(r, max_num, max_den, 0, changed);
}

t_llrat ceil_approx_rat_with_rat(t_llrat r, long long max_num, long long max_den) {
    return approx_bound_terms(r, max_num, max_den, 1, nullptr);
}

t_llrat approx_rat_with_rat_fixed_den(t_llrat r, long long den) {
    return approx_rat_fixed_den(r, den, 0);
}

t_llrat ceil_rat_with_rat_fixed_den(t_llrat r, long long den) {
    // The result isn't reduced, so the denominator stays as asked: 1/3 over 4 is 1.33, rounded up
    // to 2/4.
    return approx_rat_fixed_den(r, den, 1);
}
