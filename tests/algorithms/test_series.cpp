// Primes from the shared table, and the arithmetic and geometric series.
#include "bounded.h"
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_series.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Stands for a parameter that is not given. Only the type is set; the value is left uninitialized
// and must not be read.
t_hatom none() {
    t_hatom h;
    h.type = H_NULL;
    return h;
}
t_hatom lng(long long n) {
    t_hatom h;
    hatom_setlong(&h, n);
    return h;
}
t_hatom dbl(double x) {
    t_hatom h;
    hatom_setdouble(&h, x);
    return h;
}
// Rationals and longs go through the exact series, whose text shows 3/2, while one made with dbl
// gives doubles, shown as 1.5.
t_hatom rat(long long n, long long d) {
    t_hatom h;
    hatom_setrational_from_elems(&h, n, d);
    return h;
}
// Degree 0 is C, 1 is D and 2 is E. The alteration is a fraction of a whole tone, so pitch(0, 1,
// 2, 5) is C#5 and pitch(1, -1, 2, 5) is Db5.
t_hatom pitch(int degree, int alt_num, int alt_den, int octave) {
    t_hatom h;
    hatom_setpitch_from_elems(&h, degree, t_rat<int>(alt_num, alt_den), octave);
    return h;
}

}  // namespace

TEST(Primes, PrimalityAcrossTheTableAndBeyond) {
    struct prime_case {
        long n;
        long prime;
    };
    // The sign is ignored, so -7 counts as prime, while LONG_MIN, whose magnitude doesn't fit in a
    // long, must still give 0. 46339 is 149 times 311: small factors have to be found just above
    // 46337 too.
    const prime_case cases[] = {
        {-7, 1},
        {2, 1},
        {3, 1},
        {5, 1},
        {46337, 1},
        {21347, 1},
        {46349, 1},
        {2147483647, 1},
        {1, 0},
        {0, 0},
        {4, 0},
        {25, 0},
        {46339, 0},
        {2147117569, 0},  // 46337 squared
        {2148229801, 0},  // 46349 squared: no factor in the table, yet not prime
        {46349L * 46351L, 0},
        {1000000007L * 998244353L, 0},
        {1000000000000000003L, 1},
        {LONG_MIN, 0},
    };
    // Any nonzero answer counts as prime, so the result is reduced to 0 or 1 before the
    // comparison.
    for (const prime_case& c : cases) EXPECT_EQ(c.prime, llll_prime(c.n) != 0) << c.n;
}

TEST(Primes, FactorizationAndSeries) {
    // Each pair is a prime and its exponent: 360 is 2^3 times 3^2 times 5. The sign is dropped for
    // -12, and 0 and -1, which have no prime factors to give, yield an empty list.
    EXPECT_EQ("[[2 3] [3 2] [5 1]]", text_of(llll_factorize(360)));
    EXPECT_EQ("[[2 2] [3 1]]", text_of(llll_factorize(-12)));
    EXPECT_EQ("[[2 1] [46349 1]]", text_of(llll_factorize(92698)));
    EXPECT_EQ("[]", text_of(llll_factorize(0)));
    EXPECT_EQ("[]", text_of(llll_factorize(-1)));
    // The arguments are the lowest value, the highest and a count, where 0 means no limit on the
    // count. Below, a count of 2 stops before 5 and 7, and a highest value of -1 leaves the range
    // open.
    EXPECT_EQ("[11 13 17 19 23 29]", text_of(llll_primeser(10, 30, 0)));
    EXPECT_EQ("[2 3]", text_of(llll_primeser(0, 10, 2)));
    // This range crosses from 46337 to 46349, so the list must go on without a gap or a repeat
    // where the table ends.
    EXPECT_EQ("[46337 46349 46351 46381 46399]", text_of(llll_primeser(46330, 46400, 0)));
    EXPECT_EQ("[46349 46351]", text_of(llll_primeser(46340, -1, 2)));
    EXPECT_EQ("[]", text_of(llll_primeser(30, 10, 0)));
}

// What the table leaves used to be reported whole, composite or not: now
// every factor is prime.
TEST(Primes, FactorsBeyondTheTableArePrime) {
    struct factor_case {
        long n;
        const char* out;
    };
    // 46349 to the fourth power is about 4.6e18 and still fits in 63 bits, so what the table
    // leaves may hold four primes and has to be split more than once. The equal ones must then be
    // counted together as one pair.
    const factor_case cases[] = {
        {2148229801L, "[[46349 2]]"},  // 46349 squared
        {LONG_MAX, "[[7 2] [73 1] [127 1] [337 1] [92737 1] [649657 1]]"},
        {LONG_MIN, "[[2 63]]"},
        {46349L * 46351L, "[[46349 1] [46351 1]]"},
        {1000000007L * 998244353L, "[[998244353 1] [1000000007 1]]"},
        {46349L * 46349L * 46349L * 46349L, "[[46349 4]]"},
        {46399L * 46381L * 46351L * 46349L, "[[46349 1] [46351 1] [46381 1] [46399 1]]"},
        {-2L * 3L * 46349L * 46349L * 46351L, "[[2 1] [3 1] [46349 2] [46351 1]]"},
        {3037000493L * 3037000453L, "[[3037000453 1] [3037000493 1]]"},  // two primes near the root of 2^63
        {1000000000000000003L, "[[1000000000000000003 1]]"},
    };
    for (const factor_case& c : cases) EXPECT_EQ(c.out, text_of(llll_factorize(c.n))) << c.n;
}

// Over random longs: the factors are primes that llll_prime accepts, in
// ascending order, and they multiply back to |n|.
TEST(Primes, RandomFactorizationsMultiplyBackFromPrimes) {
    // A fixed seed, so that a failing number comes back on the next run.
    std::mt19937_64 rng(46349);
    for (int i = 0; i < 3000; i++) {
        // Random magnitudes from small to the full 63 bits, and products of
        // two primes above the table, where the cofactor is composite.
        long n = (long)(rng() >> (1 + rng() % 62));
        // A count of 1 gives the first prime from the random start on. The products stay near
        // 6.1e15 at most (about 3e9 times 2.05e6), so they don't overflow a long.
        if (i % 3 == 0) {
            t_llll* two = llll_primeser(46340 + (long)(rng() % 3000000000L), -1, 1);
            t_llll* three = llll_primeser(46340 + (long)(rng() % 2000000L), -1, 1);
            n = two->head->value.h_w.w_long * three->head->value.h_w.w_long;
            llll_free(two);
            llll_free(three);
        }
        t_llll* f = llll_factorize(n);
        // Unsigned, because wrong factors could carry the product past 64 bits: there it wraps and
        // fails the comparison, where a signed overflow would be undefined.
        unsigned long long product = 1;
        // Starting from 1 makes the first factor at least 2, and the strict comparison below also
        // rejects a prime listed twice when it should have a higher exponent.
        long long previous = 1;
        for (t_llllelem* e = f->head; e; e = e->next) {
            t_llll* pair = e->value.h_w.w_llll;
            long long p = pair->head->value.h_w.w_long, k = pair->tail->value.h_w.w_long;
            EXPECT_TRUE(llll_prime(p)) << p << " in the factors of " << n;
            EXPECT_LT(previous, p) << n;
            previous = p;
            for (long long j = 0; j < k; j++) product *= (unsigned long long)p;
        }
        // Zero has no factors, which leaves the product at 1. The magnitude of a negative is taken
        // as -(n + 1) + 1, for -5 that is 4 + 1, because -n overflows for LONG_MIN.
        EXPECT_EQ(n == 0 ? 1ULL : (unsigned long long)(n < 0 ? -(n + 1) + 1ULL : n), product) << n;
        llll_free(f);
    }
}

TEST(ArithmeticSeries, KindsAndMissingParameters) {
    struct series_case {
        const char* what;
        t_hatom start, end, step;
        long long count;
        const char* out;
    };
    // A count of 0 and none() both mean not given. From 1 to 10 in 4 values the step is 9 / 3 = 3;
    // with no start, 3 values by 2 up to 10 begin at 10 - 2 * 2 = 6. Start and end alone give a
    // step of 1 or -1, but start and count alone leave the step open and yield nothing.
    const series_case cases[] = {
        {"step, no count", lng(1), lng(10), lng(3), 0, "[1 4 7 10]"},
        {"count, no step", lng(1), lng(10), none(), 4, "[1 4 7 10]"},
        {"doubles by count", dbl(1), dbl(2), none(), 3, "[1. 1.5 2.]"},
        {"no end", lng(1), none(), rat(1, 2), 3, "[1 3/2 2]"},
        {"no start", none(), lng(10), lng(2), 3, "[6 8 10]"},
        {"start and end only, down", lng(5), lng(1), none(), 0, "[5 4 3 2 1]"},
        {"count 1 below the start", lng(5), lng(1), none(), 1, "[]"},
        {"count 1", lng(1), lng(5), none(), 1, "[1]"},
        {"two parameters", lng(1), none(), none(), 5, "[]"},
        {"doubles by step", dbl(0), dbl(1), dbl(0.25), 0, "[0. 0.25 0.5 0.75 1.]"},
        {"rational step down", rat(1, 2), lng(-1), rat(-1, 2), 0, "[1/2 0 -1/2 -1]"},
        {"no end, no zero step", lng(3), none(), lng(0), 4, "[]"},
        {"no start, rational zero step", none(), lng(3), lng(0), 4, "[]"},
    };
    for (const series_case& c : cases)
        EXPECT_EQ(c.out, text_of(llll_arithmser(c.start, c.end, c.step, c.count, nullptr))) << c.what;
    // The rows with an empty result are silent as well: a zero step gets its warning only in the
    // cases of the next test, where start and end are both given.
    EXPECT_TRUE(support_post_texts().empty());
}

TEST(ArithmeticSeries, ZeroStepIsRepairedWithAWarning) {
    EXPECT_EQ("[1 2 3 4 5]", text_of(llll_arithmser(lng(1), lng(5), lng(0), 0, nullptr)));
    // The warning prints the repaired step in the type of the series: 1/1 for rationals, 1.000000
    // for doubles.
    EXPECT_EQ(std::vector<std::string>{"Step is 0, setting to 1/1"}, support_post_texts(post_kind::warn));
    // Each comparison expects exactly one message, so the one already checked has to go before the
    // next series.
    platform_clear_posts();
    EXPECT_EQ("[1. 2. 3.]", text_of(llll_arithmser(dbl(1), dbl(3), dbl(0), 0, nullptr)));
    EXPECT_EQ(std::vector<std::string>{"Step is 0, setting to 1.000000"}, support_post_texts(post_kind::warn));
    platform_clear_posts();
    EXPECT_EQ("[1 2 3]", text_of(llll_arithmser(lng(1), lng(3), lng(0), 3, nullptr)));
    EXPECT_EQ(std::vector<std::string>{"Step is 0, setting to 1/1"}, support_post_texts(post_kind::warn));
    platform_clear_posts();
    // Start and end equal: the rational series repairs the step silently.
    EXPECT_EQ("[2]", text_of(llll_arithmser(lng(2), lng(2), lng(0), 0, nullptr)));
    EXPECT_TRUE(support_post_texts().empty());
    // Equal ends with a count make a step of (2 - 2) / 2 = 0, which is right here: three equal
    // values. The next line does the same going back from the end, where the rational series gives
    // nothing.
    EXPECT_EQ("[2. 2. 2.]", text_of(llll_arithmser(dbl(2), dbl(2), none(), 3, nullptr)));
    EXPECT_EQ("[4. 4.]", text_of(llll_arithmser(none(), dbl(4), dbl(0), 2, nullptr)));
}

TEST(ArithmeticSeries, EndsEvenWhenTheStepVanishesInTheValue) {
    // 1 added to 1e17 changes nothing: the series stops instead of spinning.
    t_llll* ll = llll_arithmser(dbl(1e17), dbl(1e18), dbl(1), 0, nullptr);
    // Near 1e17 neighbouring doubles are 16 apart, so 1e17 + 1 rounds back to 1e17 and only the
    // start is given.
    EXPECT_EQ(1u, ll->size);
    llll_free(ll);
    // Rationals stop where their terms would leave 64 bits.
    ll = llll_arithmser(lng(LLONG_MAX - 3), none(), lng(2), 10, nullptr);
    // The terms are LLONG_MAX - 3 and LLONG_MAX - 1; the next would be LLONG_MAX + 1, so the
    // series ends at two of the ten asked for.
    EXPECT_EQ(2u, ll->size);
    llll_free(ll);
}

TEST(ArithmeticSeries, Pitches) {
    // A step of one degree walks C5, D5, E5, and here the end belongs to the series.
    t_llll* ll = llll_arithmser(pitch(0, 0, 1, 5), pitch(2, 0, 1, 5), pitch(1, 0, 1, 0), 0, nullptr);
    ASSERT_EQ(3u, ll->size);  // C5 D5 E5
    EXPECT_EQ(2, ll->tail->value.h_w.w_pitch.p_degree);
    EXPECT_EQ(5, ll->tail->value.h_w.w_pitch.p_octave);
    llll_free(ll);
    // A pure alteration as the step: counted by midicents too, end left out.
    ll = llll_arithmser(pitch(0, 0, 1, 5), pitch(0, 1, 1, 5), pitch(0, 1, 2, 0), 0, nullptr);
    EXPECT_EQ(2u, ll->size);  // C5 C#5, not C##5
    // The switch to midicents is announced, once for the whole series.
    EXPECT_EQ(std::vector<std::string>{"Also considering midicents"}, support_post_texts(post_kind::warn));
    llll_free(ll);
}

// A pure alteration never changes the degree: the descending series gets the
// same stop by midicents as the ascending one, the end left out.
TEST(ArithmeticSeries, DescendingPitchesByAPureAlterationEnd) {
    std::string verdict = support_run_bounded(
        [] {
            struct pitch_case {
                t_hatom start, end, step;
                const char* out;
            };
            // From D5 the terms are D5 and Db5; the next, Dbb5, sounds like C5, the end, and is
            // left out although its degree is still D. With a step of a whole tone the very first
            // addition gets there, so D5 stands alone.
            const pitch_case cases[] = {
                {pitch(1, 0, 1, 5), pitch(0, 0, 1, 5), pitch(0, -1, 2, 0), "[D5 Db5]"},
                {pitch(2, 0, 1, 5), pitch(1, 0, 1, 5), pitch(0, -1, 2, 0), "[E5 Eb5]"},
                {pitch(1, 0, 1, 5), pitch(0, 0, 1, 5), pitch(0, -1, 1, 0), "[D5]"},
                {pitch(0, 1, 2, 5), pitch(0, 0, 1, 5), pitch(0, -1, 2, 0), "[C#5]"},
                {pitch(0, 0, 1, 5), pitch(0, 1, 1, 5), pitch(0, 1, 2, 0), "[C5 C#5]"},
            };
            std::string fault;
            for (const pitch_case& c : cases) {
                std::string got = text_of(llll_arithmser(c.start, c.end, c.step, 0, nullptr));
                if (got != c.out) fault += got + " instead of " + c.out + "; ";
            }
            return fault;
        },
        10, 100L << 20);
    EXPECT_EQ("", verdict);
}

// A series without a count from values typed by a user stops at the
// library's expansion limit instead of filling the memory.
TEST(ArithmeticSeries, UnlimitedSeriesStopAtTheExpansionLimit) {
    std::string verdict = support_run_bounded(
        [] {
            struct long_case {
                const char* what;
                t_hatom start, end, step;
                long long count;
            };
            // Each row would run far past the limit by its own parameters. The third has no end
            // and states the largest count there is, so the limit must hold for a given count too.
            const long_case cases[] = {
                {"longs", lng(0), lng(LLONG_MAX), lng(1), 0},
                {"doubles", dbl(0), dbl(1e300), dbl(1), 0},
                {"no end, the unlimited count", lng(5), none(), rat(-1, 3), LLONG_MAX},
                {"pitches", pitch(0, 0, 1, 5), pitch(0, 0, 1, 2000000), pitch(1, 0, 1, 0), 0},
            };
            std::string fault;
            for (const long_case& c : cases) {
                t_llll* ll = llll_arithmser(c.start, c.end, c.step, c.count, nullptr);
                // The series is cut at exactly the limit and not refused: it returns that many
                // values.
                if ((long long)ll->size != LLLL_EXPANSION_MAX)
                    fault += std::string(c.what) + ": " + std::to_string(ll->size) + " values; ";
                // Freed in each round, so that the long lists don't add up within the bounded run.
                llll_free(ll);
            }
            return fault;
        },
        120, 1000L << 20);
    EXPECT_EQ("", verdict);
}

TEST(GeometricSeries, RationalAndDouble) {
    struct geom_case {
        const char* what;
        t_hatom start, end, factor;
        long long count;
        const char* out;
    };
    // The end is compared by magnitude: -1/8 is still at least 1/10 away from 0, 1/16 is not. A
    // missing factor acts as 2. With factor 1 the count alone decides, and the end is ignored.
    // Without an end the rationals stop at 10^18, since 10^24 leaves 64 bits.
    const geom_case cases[] = {
        {"doubling to 100", lng(1), lng(100), lng(2), 0, "[1 2 4 8 16 32 64]"},
        {"halving by count", lng(1), none(), rat(1, 2), 4, "[1 1/2 1/4 1/8]"},
        {"no factor", lng(1), lng(81), none(), 0, "[1 2 4 8 16 32 64]"},
        {"alternating", lng(1), rat(1, 10), rat(-1, 2), 0, "[1 -1/2 1/4 -1/8]"},
        {"factor 1 by count", lng(2), lng(5), lng(1), 3, "[2 2 2]"},
        {"factor 1 by count, doubles", dbl(2), lng(5), lng(1), 3, "[2. 2. 2.]"},
        {"doubles", dbl(1), dbl(10), dbl(3), 0, "[1. 3. 9.]"},
        {"negative start", lng(-1), lng(-20), lng(3), 0, "[-1 -3 -9]"},
        {"no end, growing", lng(1), none(), lng(1000000), 0, "[1 1000000 1000000000000 1000000000000000000]"},
    };
    for (const geom_case& c : cases) {
        // Set to a value that is neither success nor failure, so that a 0 afterwards shows the
        // call wrote it.
        long error = -1;
        EXPECT_EQ(c.out, text_of(llll_geomser(nullptr, c.start, c.end, c.factor, c.count, &error))) << c.what;
        EXPECT_EQ(0, error) << c.what;
    }
    EXPECT_TRUE(support_post_texts().empty());
}

TEST(GeometricSeries, Errors) {
    struct error_case {
        t_hatom start, end, factor;
        long long count;
        const char* text;
    };
    // A missing start is reported like a start of 0. Factors 1 and -1 never change the magnitude,
    // so without a count no end could be passed. The last row lacks both end and factor, and a
    // start with a count doesn't settle the values.
    const error_case cases[] = {
        {lng(0), lng(5), lng(2), 0, "Start can't be 0"},
        {none(), lng(5), lng(2), 0, "Start can't be 0"},
        {lng(1), lng(5), lng(-1), 0, "Factor can't be -1 if the maximum number of elements is not set"},
        {dbl(1), lng(5), lng(1), 0, "Factor can't be 1 if the maximum number of elements is not set"},
        {lng(1), none(), none(), 4, "Insufficient data"},
    };
    for (const error_case& c : cases) {
        platform_clear_posts();
        long error = 0;
        // On an error the result is an empty list and not null, so callers can read and free it as
        // usual.
        EXPECT_EQ("[]", text_of(llll_geomser(nullptr, c.start, c.end, c.factor, c.count, &error))) << c.text;
        EXPECT_EQ(1, error) << c.text;
        EXPECT_EQ(std::vector<std::string>{c.text}, support_post_texts(post_kind::error));
    }
}

// Double series whose values round to 0 (or to the smallest subnormal, or to
// an infinity) while "within the end" stays true used to run for ever: they
// end when the next value no longer moves toward the end.
TEST(GeometricSeries, DoubleSeriesEndWhenTheValuesStopMoving) {
    std::string verdict = support_run_bounded(
        [] {
            struct stall_case {
                const char* what;
                double start, end, factor;
                double last;  // the last value given
            };
            // Halving from 1 passes through the subnormals and reaches 0 at the 1075th step. By -2
            // the magnitude overflows at 2^1024, an even power, so the infinity given last is
            // positive.
            const stall_case cases[] = {
                {"halving to 0", 1., 0., 0.5, 0.},
                {"halving up to 0", -1., 0., 0.5, -0.},
                {"alternating to 0", 1., 0., -0.5, 0.},
                {"alternating from below to 0", -1., 0., -0.5, 0.},
                // 0.9 (a little above, in binary) times 5 units of the smallest
                // subnormal rounds back to 5 units.
                {"by 0.9, stuck in the subnormals", 1., 0., 0.9, 5 * DBL_TRUE_MIN},
                {"doubling to infinity", 1., INFINITY, 2., INFINITY},
                {"alternating to infinity", 1., INFINITY, -2., INFINITY},
            };
            std::string fault;
            for (const stall_case& c : cases) {
                long error = -1;
                t_llll* ll = llll_geomser(nullptr, dbl(c.start), dbl(c.end), dbl(c.factor), 0, &error);
                // Every value moves toward the end: |v| strictly shrinks or grows.
                bool shrinking = std::fabs(c.factor) < 1;
                // NAN marks that no value came before, so the first one isn't compared.
                double previous = NAN;
                bool monotone = true;
                for (t_llllelem* e = ll->head; e; e = e->next) {
                    double v = std::fabs(e->value.h_w.w_double);
                    if (!std::isnan(previous)) monotone = monotone && (shrinking ? v < previous : v > previous);
                    previous = v;
                }
                // The size is tested before the tail is read, so an empty list is reported and not
                // dereferenced. Since -0. equals 0., the sign of a final zero isn't told apart.
                if (error != 0 || ll->size < 2 || !monotone || ll->tail->value.h_w.w_double != c.last) {
                    std::string text = support_llll_text(ll);
                    fault += std::string(c.what) + ": " + std::to_string(ll->size) + " values, ending" +
                             text.substr(text.rfind(' ')) + "; ";
                }
                llll_free(ll);
            }
            long error = -1;
            // Start and end have the same magnitude: -1 is within the end, the next value 0.5 is
            // already past it.
            std::string short_one = text_of(llll_geomser(nullptr, dbl(-1), dbl(-1), dbl(-0.5), 0, &error));
            if (short_one != "[-1.]") fault += "start -1, end -1, factor -0.5: " + short_one;
            return fault;
        },
        10, 100L << 20);
    EXPECT_EQ("", verdict);
}
