// Primes and number series. The table of primes comes from the shared lumo
// object; above its last entry, primality is decided by trial division by
// the whole table and, past the square of the next prime, by a
// deterministic Miller-Rabin test, so that every long gets a true answer.
#include "algorithms/llll_series.h"

#include "algorithms/llll_algo_limits.h"

#include "foundation/llll_append.h"
#include "foundation/lumo_mem.h"

#include <cfloat>
#include <climits>
#include <cmath>

// ===========================================================================
// Primes
// ===========================================================================

static const long SERIES_PRIMES_COUNT = 4792;
// Must equal the last of the SERIES_PRIMES_COUNT table entries: series_is_prime and llll_primeser
// use it to decide whether an index from the binary search can be read.
static const long SERIES_LAST_PRIME = 46337;
// The square of the next prime after the table: below it, a number that no
// table prime divides is prime.
static const unsigned long long SERIES_EXACT_LIMIT = 46349ULL * 46349ULL;

// The table has to be in ascending order, since series_table_lower_bound bisects it and
// llll_factorize emits its factors in table order.
static const long* series_primes(void) {
    return (const long*)primes;
}

// The negation is done in unsigned arithmetic, so LONG_MIN gives its true magnitude where a signed
// -n would overflow.
static unsigned long long series_abs(long n) {
    return n < 0 ? 0ULL - (unsigned long long)n : (unsigned long long)n;
}

// Index of the first table prime not below a (a <= the last prime).
static long series_table_lower_bound(unsigned long long a) {
    const long* p = series_primes();
    // Bisects the half-open range [lo, hi). For a = 8 it returns 4, the index of 11 in 2 3 5 7 11.
    // For a past the last prime it would return SERIES_PRIMES_COUNT, which is not a readable
    // index.
    long lo = 0, hi = SERIES_PRIMES_COUNT;
    while (lo < hi) {
        long mid = lo + (hi - lo) / 2;
        if ((unsigned long long)p[mid] < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The product is formed in 128 bits, because two 64-bit residues can overflow 64 bits before the
// reduction. m must not be 0.
static unsigned long long series_mulmod(unsigned long long a, unsigned long long b, unsigned long long m) {
    return (unsigned long long)((unsigned __int128)a * b % m);
}

// Square and multiply over the bits of e, lowest first. For 3^5 mod 7, e is binary 101: r becomes
// 3, b goes 3, 2, 4, and r ends as 3 * 4 mod 7 = 5.
static unsigned long long series_powmod(unsigned long long b, unsigned long long e, unsigned long long m) {
    unsigned long long r = 1;
    b %= m;
    while (e) {
        if (e & 1) r = series_mulmod(r, b, m);
        b = series_mulmod(b, b, m);
        e >>= 1;
    }
    return r;
}

// Deterministic for every 64-bit odd a > 37 with these bases.
static int series_miller_rabin(unsigned long long a) {
    static const unsigned long long bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    // Writes a - 1 as d * 2^s with d odd; for a = 41 that is 5 * 2^3. An even a would make d odd
    // at once and leave s at 0, so callers must rule it out.
    unsigned long long d = a - 1;
    int s = 0;
    while (!(d & 1)) {
        d >>= 1;
        s++;
    }
    for (unsigned long long b : bases) {
        unsigned long long x = series_powmod(b, d, a);
        // A residue of 1 or a - 1 means this base does not expose a as composite, so the next base
        // is tried.
        if (x == 1 || x == a - 1) continue;
        int composite = 1;
        // Squares at most s - 1 times, looking for a - 1. If it does not turn up, this base proves
        // a composite and no further base is needed.
        for (int r = 1; r < s && composite; r++) {
            x = series_mulmod(x, x, a);
            if (x == a - 1) composite = 0;
        }
        if (composite) return 0;
    }
    return 1;
}

static int series_is_prime(unsigned long long a) {
    // Settles 0, 1 and 4 here so that the next test can accept whatever else is below 6, namely 2,
    // 3 and 5.
    if (a <= 1 || a == 4) return 0;
    if (a < 6) return 1;
    // From 6 on, a prime leaves 1 or 5 when divided by 6; other remainders mean a factor of 2 or
    // 3.
    if (a % 6 != 1 && a % 6 != 5) return 0;
    const long* p = series_primes();
    if (a <= (unsigned long long)SERIES_LAST_PRIME) {
        long i = series_table_lower_bound(a);
        return i < SERIES_PRIMES_COUNT && (unsigned long long)p[i] == a;
    }
    // Here a is larger than the whole table, so a zero remainder is a proper divisor and not a
    // itself.
    for (long i = 0; i < SERIES_PRIMES_COUNT; i++)
        if (a % (unsigned long long)p[i] == 0) return 0;
    // The cheap comparison goes first, so the Miller-Rabin test runs just for numbers from 46349^2
    // on, which may still have two large prime factors.
    return a < SERIES_EXACT_LIMIT || series_miller_rabin(a);
}

long llll_prime(long n) {
    return series_is_prime(series_abs(n));
}

// Euclid's algorithm. With a = 0 it returns b, which series_split relies on: a product that has
// collapsed to 0 yields the whole number as gcd.
static unsigned long long series_gcd(unsigned long long a, unsigned long long b) {
    while (b) {
        unsigned long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// A proper divisor of a composite a with no factor in the table (Pollard's
// rho in Brent's form, the walk x -> x^2 + c; a walk that closes on a itself
// is tried again with the next c).
static unsigned long long series_split(unsigned long long a) {
    // The argument must be composite: for a prime the gcd could only be 1 or a itself, and this
    // loop would not end.
    for (unsigned long long c = 1;; c++) {
        unsigned long long y = 2, x = 2, g = 1, q = 1, ys = 2;
        const unsigned long long batch = 128;
        // x stays fixed while y runs on, and the distance r doubles each round, so a cycle of any
        // length is eventually spanned.
        for (unsigned long long r = 1; g == 1; r <<= 1) {
            x = y;
            // The sum cannot wrap: a is at most 2^63, the residue is below a and c stays small.
            for (unsigned long long i = 0; i < r; i++) y = (series_mulmod(y, y, a) + c) % a;
            for (unsigned long long k = 0; k < r && g == 1; k += batch) {
                // Remembers where the batch begins, so that it can be replayed if its product
                // swallows all the factors at once.
                ys = y;
                for (unsigned long long i = 0; i < batch && i < r - k; i++) {
                    y = (series_mulmod(y, y, a) + c) % a;
                    // Differences are multiplied together modulo a, so one gcd serves up to 128
                    // steps; a factor shared with a survives the reduction. The larger value comes
                    // first because the subtraction is unsigned.
                    q = series_mulmod(q, x > y ? x - y : y - x, a);
                }
                g = series_gcd(q, a);
            }
        }
        if (g == a) {
            // The batch overshot: step again one at a time from its start.
            do {
                ys = (series_mulmod(ys, ys, a) + c) % a;
                g = series_gcd(x > ys ? x - ys : ys - x, a);
            } while (g == 1);
        }
        // If the single steps also end on a, the whole walk has closed at once and the outer loop
        // starts again with the next c.
        if (g != a) return g;
    }
}

// The prime factors of a cofactor that no table prime divides, in ascending
// order into factors[] (at most four: each is above 46337, and 46349^5 is
// past 64 bits); returns how many.
static int series_big_prime_factors(unsigned long long a, unsigned long long factors[4]) {
    // Used as a stack of parts still to be split. Their product together with the factors found
    // stays a, so four slots suffice for both arrays. The argument must be above 1, as 1 is
    // neither prime nor splittable.
    unsigned long long pending[4] = {a};
    int npending = 1, nfactors = 0;
    while (npending > 0) {
        unsigned long long b = pending[--npending];
        if (series_is_prime(b)) {
            factors[nfactors++] = b;
            continue;
        }
        unsigned long long d = series_split(b);
        pending[npending++] = d;
        pending[npending++] = b / d;
    }
    // Insertion sort, enough for four values. It also puts equal primes side by side, which
    // llll_factorize needs to count exponents.
    for (int i = 1; i < nfactors; i++)
        for (int j = i; j > 0 && factors[j - 1] > factors[j]; j--) {
            unsigned long long t = factors[j];
            factors[j] = factors[j - 1];
            factors[j - 1] = t;
        }
    return nfactors;
}

static void series_append_factor(t_llll* out, unsigned long long prime, long long exponent) {
    t_llll* pair = llll_get();
    llll_appendlong(pair, (long long)prime);
    llll_appendlong(pair, exponent);
    llll_appendllll(out, pair);
}

t_llll* llll_factorize(long n) {
    t_llll* out = llll_get();
    unsigned long long b = series_abs(n);
    const long* p = series_primes();
    // The b > 1 condition ends the work once everything is divided out, and it keeps 0 away from
    // the inner loop, where 0 % q == 0 would hold forever. For 360 the result is ((2 3) (3 2) (5
    // 1)).
    for (long i = 0; i < SERIES_PRIMES_COUNT && b > 1; i++) {
        unsigned long long q = (unsigned long long)p[i];
        long long e = 0;
        while (b % q == 0) {
            b /= q;
            e++;
        }
        if (e) series_append_factor(out, q, e);
    }
    if (b > 1) {
        // What the table leaves can still be composite from 46349^2 on.
        unsigned long long factors[4];
        int count = series_big_prime_factors(b, factors);
        for (int i = 0; i < count;) {
            int j = i;
            while (j < count && factors[j] == factors[i]) j++;
            // The run from i to j holds equal primes, so its length is the exponent.
            series_append_factor(out, factors[i], j - i);
            i = j;
        }
    }
    return out;
}

// The next number after c of the form 6k+1 or 6k+5 that is prime; 0 when
// none is left below LLONG_MAX.
static unsigned long long series_next_big_prime(unsigned long long c) {
    while (true) {
        // Requires c to be 6k+1 or 6k+5 already. Adding 4 to the first or 2 to the second reaches
        // the next candidate: 46349 is 6k+5, so 46351 follows.
        c += c % 6 == 1 ? 4 : 2;
        if (c > (unsigned long long)LLONG_MAX) return 0;
        if (series_is_prime(c)) return c;
    }
}

t_llll* llll_primeser(long min, long max, long maxcount) {
    t_llll* out = llll_get();
    // A negative max means no upper bound. A max of 0 or 1 falls below low and gives the empty
    // list.
    unsigned long long top = max < 0 ? (unsigned long long)LLONG_MAX : (unsigned long long)max;
    unsigned long long low = min <= 2 ? 2 : (unsigned long long)min;
    if (top < low) return out;
    const long* p = series_primes();
    long index = -1;
    unsigned long long c;
    if (low <= (unsigned long long)SERIES_LAST_PRIME) {
        index = series_table_lower_bound(low);
        c = (unsigned long long)p[index];
    } else {
        unsigned long long r = low % 6;
        // Rounds low up to the nearest 6k+1 or 6k+5, as series_next_big_prime expects. For low =
        // 46340 the remainder is 2, so c = 46340 + 3 = 46343.
        c = r == 0 ? low + 1 : r == 1 || r == 5 ? low : low + (5 - r);
        if (!series_is_prime(c)) c = series_next_big_prime(c);
    }
    long count = maxcount;
    // c is 0 when series_next_big_prime has run out of range, and the room check bounds the list
    // even without max or maxcount.
    while (c && c <= top && llll_expansion_has_room(out->size)) {
        llll_appendlong(out, (long long)c);
        // Tested after the append, so a maxcount of 1 yields one prime. A count that starts at 0
        // or below moves away from 0 and sets no limit.
        if (--count == 0) break;
        if (index >= 0 && index + 1 < SERIES_PRIMES_COUNT) {
            c = (unsigned long long)p[++index];
        } else {
            // The table is used up. An index of -1 keeps the loop on the searching branch; the
            // last table prime, 46337, is 6k+5 and so a valid starting point.
            index = -1;
            c = series_next_big_prime(c);
        }
    }
    return out;
}

// ===========================================================================
// Arithmetic series
// ===========================================================================

typedef struct _series_params {
    // Flags for the parameters really given. Where has_count is 0, count holds LLONG_MAX, so the
    // loops can compare against it without a special case.
    int has_start, has_end, has_step, has_count;
    long long count;
    t_object* culprit;
} t_series_params;

// Which of the four table rows applies.
enum { SERIES_ALL, SERIES_NO_COUNT, SERIES_NO_STEP, SERIES_NO_END, SERIES_NO_START };

// The order of the tests is harmless because llll_arithmser lets at most one parameter be missing.
static int series_row(const t_series_params* s) {
    if (!s->has_start) return SERIES_NO_START;
    if (!s->has_end) return SERIES_NO_END;
    if (!s->has_step) return SERIES_NO_STEP;
    return s->has_count ? SERIES_ALL : SERIES_NO_COUNT;
}

static t_llll* series_double(t_series_params* s, double start, double end, double step) {
    t_llll* out = llll_get();
    long long count = s->count;
    int row = series_row(s);
    // Handled apart because the formulas below divide by count - 1. The step of 1 merely gives the
    // loop a direction, and a missing start becomes the end.
    if (count == 1) {
        step = 1.;
        if (!s->has_start) start = end;
        if (!s->has_end) end = DBL_MAX;
    } else {
        if (row == SERIES_NO_STEP || (row == SERIES_ALL && step == 0.)) {
            // Both bounds belong to the series, so there are count - 1 gaps: 0 to 10 in 5 elements
            // gives a step of 2.5.
            step = (end - start) / (double)(count - 1);
            if (row == SERIES_ALL) object_warn(s->culprit, "Step is 0, setting to %lf", step);
        } else if (row == SERIES_NO_COUNT && step == 0.) {
            step = end < start ? -1. : 1.;
            object_warn(s->culprit, "Step is 0, setting to %lf", step);
        } else if (row == SERIES_NO_END) {
            if (step == 0.) return out;
            // The end is set out of reach in the direction of the step, which leaves the count to
            // stop the series.
            end = step > 0 ? DBL_MAX : -DBL_MAX;
        } else if (row == SERIES_NO_START) {
            if (step == 0.) {
                object_warn(s->culprit, "Step is 0, setting to %lf", step);
                for (long long i = 0; i < count && llll_expansion_has_room(i); i++) llll_appenddouble(out, end);
                return out;
            }
            // Counts back from the end: end 10, step 2 and 4 elements give a start of 4, hence 4 6
            // 8 10.
            start = end - step * (double)(count - 1);
        }
        if (step == 0.) {
            // Start and end coincide: count copies, the last one the end.
            if (s->has_step) object_warn(s->culprit, "Step is 0, setting to %lf", step);
            for (long long i = 0; i < count && llll_expansion_has_room(i); i++)
                llll_appenddouble(out, i == count - 1 ? end : start);
            return out;
        }
    }
    double v = start;
    // The sign of the step picks the comparison, so a step pointing away from the end gives
    // nothing beyond the start.
    for (long long i = 0; i < count && llll_expansion_has_room(i) && (step > 0 ? v <= end : v >= end); i++) {
        llll_appenddouble(out, v);
        double next = v + step;
        if (next == v) break;  // the step is lost below the value's precision: it would never end
        v = next;
    }
    return out;
}

static int series_rat_sign(t_rat<long long> r) {
    return r.num() > 0 ? 1 : r.num() < 0 ? -1 : 0;
}

static void series_warn_rat(t_series_params* s, t_rat<long long> step) {
    object_warn(s->culprit, "Step is 0, setting to %ld/%ld", (long)step.num(), (long)step.den());
}

static t_llll* series_rational(t_series_params* s, t_rat<long long> start, t_rat<long long> end,
                               t_rat<long long> step) {
    t_llll* out = llll_get();
    long long count = s->count;
    int row = series_row(s);
    bool same = rat_rat_cmp(start, end) == 0;
    // A unit step from start toward end, 1 when they are equal. It replaces a zero step and gives
    // the tiny step below its sign.
    t_rat<long long> toward(rat_rat_cmp(end, start) < 0 ? -1 : 1, 1);
    if (count == 1) {
        step = t_rat<long long>(1, 1);
        if (!s->has_start) start = end;
        if (!s->has_end) end = t_rat<long long>(LLONG_MAX, 1);
    } else {
        bool computed = false;
        if (row == SERIES_NO_STEP || (row == SERIES_ALL && step.num() == 0)) {
            // The division is exact: 0 to 1 in 4 elements gives 1/3, and the series 0 1/3 2/3 1
            // meets its end precisely.
            step = rat_long_div(rat_rat_diff(end, start), count - 1);
            computed = true;
            if (row == SERIES_ALL && !same) series_warn_rat(s, step);
        } else if (row == SERIES_NO_COUNT && step.num() == 0) {
            step = toward;
            if (!same) series_warn_rat(s, step);
        } else if (row == SERIES_NO_END) {
            if (step.num() == 0) return out;
            end = step.num() > 0 ? t_rat<long long>(LLONG_MAX, 1) : t_rat<long long>(LLONG_MIN, 1);
        } else if (row == SERIES_NO_START) {
            // Unlike series_double, which repeats the end here, a zero step gives the empty list.
            if (step.num() == 0) return out;
            start = rat_rat_diff(end, rat_long_prod(step, count - 1));
        }
        // Start and end coincide. The smallest positive step takes the second term past the end,
        // so 5 to 5 in 4 elements gives a single 5, where series_double gives four copies.
        if (computed && step.num() == 0) step = rat_rat_prod(toward, t_rat<long long>(1, LLONG_MAX));
    }
    int sign = series_rat_sign(step);
    t_rat<long long> v = start;
    for (long long i = 0; i < count && llll_expansion_has_room(i); i++) {
        signed char c = rat_rat_cmp(v, end);
        // A comparison result of -2 ends the series whichever way the step points; without its own
        // test it would pass for "smaller" and let an ascending series go on.
        if (c == -2 || (sign > 0 ? c > 0 : c < 0)) break;
        llll_appendrat(out, v);
        // Past the range of 64-bit terms the series cannot go on exactly.
        if (!is_rat_rat_sum_safe(v, step, LLONG_MAX)) break;
        v = rat_rat_sum(v, step);
    }
    return out;
}

static t_pitch series_pitch_unit_toward(bool down) {
    t_pitch semitone(1, t_rat<int>(-1, 2), 0);  // D flat above C0: 100 midicents
    return down ? -semitone : semitone;
}

static void series_warn_pitch(t_series_params* s, const t_pitch& step) {
    char text[256];
    step.toTextBuf(text, sizeof(text), true, false, false);
    object_warn(s->culprit, "Step is 0, setting to %s", text);
}

static t_llll* series_pitch(t_series_params* s, t_pitch start, t_pitch end, t_pitch step) {
    t_llll* out = llll_get();
    long long count = s->count;
    int row = series_row(s);
    // Extreme pitches that stand in for an end that was not given.
    const t_pitch top(6, t_rat<int>(INT_MAX, 1), INT_MAX);
    const t_pitch bottom(0, t_rat<int>(INT_MIN, 1), INT_MIN);
    bool same = start == end;
    bool down = end < start;
    if (count == 1) {
        step = t_pitch(1, t_rat<int>(0, 1), 0);
        if (!s->has_start) start = end;
        if (!s->has_end) end = top;
    } else {
        bool computed = false;
        // C0 doubles as the zero interval, so a step equal to it does not move.
        bool zero = step == t_pitch::C0;
        if (row == SERIES_NO_STEP || (row == SERIES_ALL && zero)) {
            step = (end - start) / (long long)(count - 1);
            computed = true;
            if (row == SERIES_ALL && !same) series_warn_pitch(s, step);
        } else if (row == SERIES_NO_COUNT && zero) {
            step = series_pitch_unit_toward(down);
            if (!same) series_warn_pitch(s, step);
        } else if (row == SERIES_NO_END) {
            if (zero) return out;
            end = step > t_pitch::C0 ? top : bottom;
        } else if (row == SERIES_NO_START) {
            if (zero) return out;
            start = end - step * (long long)(count - 1);
        }
        if (computed && step == t_pitch::C0) step = series_pitch_unit_toward(down);
    }
    bool ascending = step > t_pitch::C0;
    // Evaluated after the missing values are filled in, so a computed start or step counts too. It
    // holds when the step has no degree or octave part, or when both bounds share degree and
    // octave.
    bool by_midicents = (step.p_degree == 0 && step.p_octave == 0) ||
                        (start.p_degree == end.p_degree && start.p_octave == end.p_octave);
    if (by_midicents) object_warn(s->culprit, "Also considering midicents");
    t_rat<long long> end_mc = end.toMC();
    t_pitch v = start;
    for (long long i = 0; i < count && llll_expansion_has_room(i); i++) {
        if (ascending ? !(v <= end) : !(v >= end)) break;
        // A pure alteration never changes the degree, so the pitch order
        // alone would never end the series: the midicents end it, the end
        // itself left out, in either direction.
        if (by_midicents && (ascending ? !(v.toMC() < end_mc) : !(v.toMC() > end_mc))) break;
        llll_appendpitch(out, v);
        v += step;
    }
    return out;
}

t_llll* llll_arithmser(t_hatom start, t_hatom end, t_hatom step, long long maxcount, t_object* culprit) {
    t_series_params s = {(int)hatom_is_number(&start),        (int)hatom_is_number(&end),
                         (int)hatom_is_number(&step),         maxcount > 0,
                         maxcount > 0 ? maxcount : LLONG_MAX, culprit};
    // With just the two bounds, a step of 1 or -1 is supplied. Being an integer, it also makes two
    // pitches run as a rational series.
    if (s.has_start && s.has_end && !s.has_step && !s.has_count) {
        hatom_setlong(&step, hatom_getdouble(&end) > hatom_getdouble(&start) ? 1 : -1);
        s.has_step = 1;
    }
    // Three of the four parameters determine the series; the row logic depends on this check.
    if (s.has_start + s.has_end + s.has_step + s.has_count < 3) return llll_get();
    // Missing parameters are entered as type 0, so leftover contents cannot influence the kind of
    // series.
    uint32_t types[] = {s.has_start ? start.type : 0u, s.has_end ? end.type : 0u, s.has_step ? step.type : 0u};
    bool any_double = false, any_rational = false;
    for (uint32_t t : types) {
        any_double = any_double || t == H_DOUBLE;
        any_rational = any_rational || t == H_LONG || t == H_RAT;
    }
    // One double is enough to make the whole series doubles; failing that, one integer or rational
    // makes it rational. Pitches remain when neither occurs.
    if (any_double)
        return series_double(&s, s.has_start ? hatom_getdouble(&start) : 0., s.has_end ? hatom_getdouble(&end) : 0.,
                             s.has_step ? hatom_getdouble(&step) : 0.);
    if (any_rational) {
        t_rat<long long> zero(0, 1);
        return series_rational(&s, s.has_start ? hatom_getrational(&start) : zero,
                               s.has_end ? hatom_getrational(&end) : zero,
                               s.has_step ? hatom_getrational(&step) : zero);
    }
    return series_pitch(&s, s.has_start ? hatom_getpitch(&start, 0, ACCIDENTALS_AUTO) : t_pitch::C0,
                        s.has_end ? hatom_getpitch(&end, 0, ACCIDENTALS_AUTO) : t_pitch::C0,
                        s.has_step ? hatom_getpitch(&step, 0, ACCIDENTALS_AUTO) : t_pitch::C0);
}

// ===========================================================================
// Geometric series
// ===========================================================================

// Whether v is still within the end, by the signs of start and factor.
static bool series_geom_continues(int start_sign, double factor, double v, double end) {
    // With a negative factor the signs alternate, so magnitudes are compared. Start 1, factor -2
    // and end 10 give 1 -2 4 -8, and 16 is out.
    if (factor <= -1.) return fabs(v) <= fabs(end);
    if (factor < 0.) return fabs(v) >= fabs(end);
    // Values rise when a positive start grows or a negative start shrinks toward 0: -8 with factor
    // 0.5 goes -8 -4 -2, so the test is v <= end.
    bool up = (start_sign > 0) == (factor >= 1.);
    return up ? v <= end : v >= end;
}

static bool series_geom_continues_rat(int start_sign, t_rat<long long> factor, t_rat<long long> v,
                                      t_rat<long long> end) {
    if (rat_long_cmp(factor, -1) <= 0) return rat_rat_cmp(rat_abs(v), rat_abs(end)) <= 0;
    if (factor.num() < 0) return rat_rat_cmp(rat_abs(v), rat_abs(end)) >= 0;
    bool up = (start_sign > 0) == (rat_long_cmp(factor, 1) >= 0);
    signed char c = rat_rat_cmp(v, end);
    // A comparison result of -2 counts as past the end, so the series stops.
    return c != -2 && (up ? c <= 0 : c >= 0);
}

// *error is set to 1 before the checks and cleared once they have passed, so an early return
// reports failure with the empty list.
t_llll* llll_geomser(t_object* culprit, t_hatom start, t_hatom end, t_hatom factor, long long maxcount, long* error) {
    t_llll* out = llll_get();
    *error = 1;
    bool has_end = hatom_is_number(&end), has_factor = hatom_is_number(&factor);
    bool is_double =
        start.type == H_DOUBLE || (has_end && end.type == H_DOUBLE) || (has_factor && factor.type == H_DOUBLE);
    long long count = maxcount > 0 ? maxcount : LLONG_MAX;
    if (is_double) {
        double a = hatom_is_number(&start) ? hatom_getdouble(&start) : 0.;
        double f = has_factor ? hatom_getdouble(&factor) : 0.;
        double e = has_end ? hatom_getdouble(&end) : 0.;
        if (a == 0.) {
            object_error(culprit, "Start can't be 0");
            return out;
        }
        // Such a factor keeps the magnitude constant, so the end might never be passed and a count
        // has to stop the series.
        if ((f == 1. || f == -1.) && maxcount <= 0) {
            object_error(culprit, "Factor can't be %ld if the maximum number of elements is not set", (long)f);
            return out;
        }
        if (!has_end) {
            if (f == 0.) {
                object_error(culprit, "Insufficient data");
                return out;
            }
            // Growing series run toward the largest double, shrinking ones toward the smallest
            // normal one, with the sign of the start.
            double limit = fabs(f) >= 1. ? DBL_MAX : DBL_MIN;
            e = a > 0 ? limit : -limit;
        } else if (f == 0.) {
            // A factor that is missing or 0 becomes 2 or -2 when an end is given: 1 to 20 yields 1
            // 2 4 8 16.
            f = a <= e ? 2. : -2.;
        }
        *error = 0;
        int sign = a > 0 ? 1 : -1;
        double v = a;
        // The test comes before the append, so a start already past the end gives an empty list
        // without an error.
        for (long long i = 0; i < count && llll_expansion_has_room(i) && series_geom_continues(sign, f, v, e); i++) {
            llll_appenddouble(out, v);
            double next = v * f;
            // Rounded to 0, to the smallest subnormal or to an infinity, the
            // value stops moving toward the end while "within the end" may
            // stay true; a factor of 1 or -1 repeats on purpose, by count.
            if (fabs(f) != 1. && fabs(next) == fabs(v)) break;
            v = next;
        }
        return out;
    }
    t_rat<long long> a = hatom_is_number(&start) ? hatom_getrational(&start) : t_rat<long long>(0, 1);
    t_rat<long long> f = has_factor ? hatom_getrational(&factor) : t_rat<long long>(0, 1);
    t_rat<long long> e = has_end ? hatom_getrational(&end) : t_rat<long long>(0, 1);
    if (a.num() == 0) {
        object_error(culprit, "Start can't be 0");
        return out;
    }
    if (f.den() == 1 && (f.num() == 1 || f.num() == -1) && maxcount <= 0) {
        object_error(culprit, "Factor can't be %lld if the maximum number of elements is not set", f.num());
        return out;
    }
    int sign = a.num() > 0 ? 1 : -1;
    if (!has_end) {
        if (f.num() == 0) {
            object_error(culprit, "Insufficient data");
            return out;
        }
        // Decides the substitute end: the 64-bit extreme for a growing series, or 1/LLONG_MAX,
        // next to 0, for a shrinking one, each with the sign of the start.
        bool grows = rat_rat_cmp(rat_abs(f), t_rat<long long>(1, 1)) >= 0;
        if (grows)
            e = sign > 0 ? t_rat<long long>(LLONG_MAX, 1) : t_rat<long long>(LLONG_MIN, 1);
        else
            e = sign > 0 ? t_rat<long long>(1, LLONG_MAX) : t_rat<long long>(-1, LLONG_MAX);
    } else if (f.num() == 0) {
        f = t_rat<long long>(rat_rat_cmp(a, e) <= 0 ? 2 : -2, 1);
    }
    *error = 0;
    t_rat<long long> v = a;
    for (long long i = 0; i < count && llll_expansion_has_room(i) && series_geom_continues_rat(sign, f, v, e); i++) {
        llll_appendrat(out, v);
        // Past the range of 64-bit terms the series cannot go on exactly.
        if (!is_rat_rat_prod_safe(v, f, LLONG_MAX)) break;
        v = rat_rat_prod(v, f);
    }
    return out;
}
