// Value arithmetic. Operands are copied before the result is written, so a
// result may land on one of its operands (the evaluator's stack does that).
// Integer arithmetic wraps, in unsigned terms where C++ would trap or leave
// the result undefined.
#include "math/llll_math.h"

#include "foundation/llll_comparisons.h"
#include "values/lumo_math_utilities.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Arithmetic here runs on rationals with 64-bit terms. Terms go down to int, through rat_narrow,
// where a pitch's alteration, midicents or rational approximation step needs it.
typedef t_rat<long long> t_llrat;

bool is_long(const t_hatom* h) {
    return h->type == H_LONG;
}
bool is_double(const t_hatom* h) {
    return h->type == H_DOUBLE;
}
bool is_pitch(const t_hatom* h) {
    return h->type == H_PITCH;
}
bool is_num(const t_hatom* h) {
    return hatom_is_number(h) != 0;
}

// Copies the payload and the type tag together, since a payload can only be read through its tag.
// Copying a value onto itself is harmless.
void copy_value(const t_hatom* src, t_hatom* res) {
    res->h_w = src->h_w;
    res->type = src->type;
}

// Only numbers combine: otherwise the first non-number is the result.
bool pass_through(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    // A return of true means res is already written and the caller must stop there. The left
    // operand is tested first, so it wins when neither side is a number.
    if (!is_num(a)) {
        copy_value(a, res);
        return true;
    }
    if (!is_num(b)) {
        copy_value(b, res);
        return true;
    }
    return false;
}

bool pass_through1(const t_hatom* a, t_hatom* res) {
    if (is_num(a)) return false;
    copy_value(a, res);
    return true;
}

// Changes the tag and leaves the old payload in place, so a reader has to check the type before
// looking at the value.
void set_null(t_hatom* res) {
    res->type = H_NULL;
}

// Signed overflow is undefined in C++, so the sum is formed in unsigned terms and cast back:
// LLONG_MAX + 1 comes out as LLONG_MIN.
long long wrap_add(long long a, long long b) {
    return (long long)((unsigned long long)a + (unsigned long long)b);
}
long long wrap_sub(long long a, long long b) {
    return (long long)((unsigned long long)a - (unsigned long long)b);
}
long long wrap_mul(long long a, long long b) {
    return (long long)((unsigned long long)a * (unsigned long long)b);
}
// LLONG_MIN has no positive counterpart and comes back as itself; callers that negate inherit
// that.
long long wrap_neg(long long a) {
    return (long long)(0 - (unsigned long long)a);
}

// A rational to a 64-bit power with wrapping terms: a negative exponent
// inverts; a zero denominator in the result gives 0.
t_llrat rat_pow_wide(t_llrat r, long long n) {
    // The lower bound leaves out INT_MIN, whose negation does not fit an int. Exponents beyond
    // either bound are handled by the wrapping powers below, with the magnitude held unsigned so
    // that even LLONG_MIN can be negated.
    if (n >= INT_MIN + 1 && n <= INT_MAX) return rat_long_pow(r, n);
    unsigned long long e = n < 0 ? 0 - (unsigned long long)n : (unsigned long long)n;
    long long num = wrap_pow(n < 0 ? r.r_den : r.r_num, e);
    long long den = wrap_pow(n < 0 ? r.r_num : r.r_den, e);
    // An even denominator wraps to exactly 0 at powers this large: 1/2 to the power 3000000000 has
    // a denominator of 2^3000000000, a multiple of 2^64.
    if (den == 0) return t_llrat(0, 1);
    return t_llrat(num, den);
}

t_llrat rat_of(const t_hatom* h) {
    return hatom_getrational(h);
}

// Goes from 64-bit to int terms by way of t_urrat, for the pitch calls that take a t_rat<int>.
t_rat<int> rat_narrow(t_llrat r) {
    return t_rat<int>(t_urrat<long long>(r.r_num, r.r_den));
}

t_pitch pitch_of(const t_hatom* h) {
    return h->h_w.w_pitch;
}

// A double spelled as a pitch, or false for a value no pitch can hold.
bool pitch_from_double(double mc, t_pitch* p) {
    // Rejects NaN as well as both infinities, and leaves *p unwritten in that case, so callers
    // must test the result before using the pitch.
    if (!std::isfinite(mc)) return false;
    *p = t_pitch::fromMC(mc);
    return true;
}

// The pitch a number stands for in the pitch helpers; false when its
// midicents are not finite.
bool pitch_of_number(const t_hatom* h, t_pitch* p) {
    // A pitch is taken as it stands, which keeps its spelling; going through midicents would have
    // it spelled anew by fromMC.
    if (is_pitch(h)) {
        *p = pitch_of(h);
        return true;
    }
    return pitch_from_double(hatom_getdouble(h), p);
}

// Nonzero in the sense of the logical operators.
bool truth(const t_hatom* h) {
    // NaN differs from 0.0 and so counts as true. For the exact types the numerator alone decides,
    // which makes 1/0 true and 0/0 false.
    if (is_double(h)) return hatom_getdouble(h) != 0.0;
    return rat_of(h).r_num != 0;
}

// A null operand and the other: the rules of && and ||.
enum null_outcome { NULL_ZERO, NULL_ONE, NULL_NULL, NULL_COPY_OTHER };

void set_outcome(null_outcome o, const t_hatom* other, t_hatom* res) {
    switch (o) {
        case NULL_ZERO: hatom_setlong(res, 0); break;
        case NULL_ONE: hatom_setlong(res, 1); break;
        case NULL_NULL: set_null(res); break;
        case NULL_COPY_OTHER: copy_value(other, res); break;
    }
}

// && and || beside a null: a non-number is copied through, a plain number
// whose truth is the one that decides gives that truth, anything else null.
// False when neither side is null.
bool logic_with_null(const t_hatom* x, const t_hatom* y, t_hatom* r, bool decides) {
    // The flag decides is the truth value that settles the operator alone: false for &&, true for
    // ||. So null && 0 gives 0 and null && 5 gives null, while null || 5 gives 1 and null || 0
    // gives null. A pitch beside a null gives null whatever its value.
    if (x->type != H_NULL && y->type != H_NULL) return false;
    const t_hatom* other = x->type == H_NULL ? y : x;
    null_outcome o;
    if (!is_num(other))
        o = NULL_COPY_OTHER;
    else if (!is_pitch(other) && truth(other) == decides)
        o = decides ? NULL_ONE : NULL_ZERO;
    else
        o = NULL_NULL;
    set_outcome(o, other, r);
    return true;
}

// Reads both operands before anything is written.
template <class F>
void with_copies(const t_hatom* a, const t_hatom* b, t_hatom* res, F f) {
    // The rule f sees the local copies, so it may write res early and still read its operands,
    // even when res is a or b.
    t_hatom x = *a, y = *b;
    f(&x, &y, res);
}

enum add_op { ADD, SUB };

// The order of the tests sets the result type. One double makes the result a double; two longs
// wrap as longs; two pitches are combined as pitches and keep a spelling. What remains, such as a
// pitch plus a long or 1/2 + 1, is worked out exactly as rationals, so a pitch beside a plain
// number does not give a pitch.
void plus_minus(const t_hatom* a, const t_hatom* b, t_hatom* res, add_op op) {
    if (pass_through(a, b, res)) return;
    if (is_double(a) || is_double(b)) {
        double x = hatom_getdouble(a), y = hatom_getdouble(b);
        hatom_setdouble(res, op == ADD ? x + y : x - y);
    } else if (is_long(a) && is_long(b)) {
        long long x = a->h_w.w_long, y = b->h_w.w_long;
        hatom_setlong(res, op == ADD ? wrap_add(x, y) : wrap_sub(x, y));
    } else if (is_pitch(a) && is_pitch(b)) {
        t_pitch x = pitch_of(a), y = pitch_of(b);
        hatom_setpitch(res, op == ADD ? x + y : x - y);
    } else {
        t_llrat x = rat_of(a), y = rat_of(b);
        hatom_setrational(res, op == ADD ? rat_rat_sum(x, y) : rat_rat_diff(x, y));
    }
}

// A pitch scaled by a rational: NaP for 0 and for the infinite or invalid
// rationals.
t_pitch pitch_times_rat(t_pitch p, t_llrat r) {
    if (r.r_num == 0 || r.r_den == 0) return t_pitch::NaP;
    return p * r;
}

// Unlike a sum, a product of a pitch and a long or rational stays a pitch, in either order. Two
// pitches multiply as plain rationals, and a double on either side gives a double.
void times(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    if (pass_through(a, b, res)) return;
    if (is_double(a) || is_double(b)) {
        hatom_setdouble(res, hatom_getdouble(a) * hatom_getdouble(b));
    } else if (is_long(a) && is_long(b)) {
        hatom_setlong(res, wrap_mul(a->h_w.w_long, b->h_w.w_long));
    } else if (is_pitch(a) && is_pitch(b)) {
        hatom_setrational(res, rat_rat_prod(rat_of(a), rat_of(b)));
    } else if (is_pitch(a) || is_pitch(b)) {
        // Two pitches and any double have been dealt with by now, so exactly one operand is the
        // pitch and the other is a long or a rational. That is what allows w_rat to be read below
        // once is_long has failed.
        const t_hatom* p = is_pitch(a) ? a : b;
        const t_hatom* n = is_pitch(a) ? b : a;
        if (is_long(n))
            hatom_setpitch(res, pitch_of(p) * n->h_w.w_long);
        else
            hatom_setpitch(res, pitch_times_rat(pitch_of(p), n->h_w.w_rat));
    } else {
        hatom_setrational(res, rat_rat_prod(rat_of(a), rat_of(b)));
    }
}

// A pitch divided by a long or a rational; NaP for a zero divisor.
t_pitch pitch_div_number(t_pitch p, const t_hatom* n) {
    // A zero long is caught before the pitch division sees it, and gives NaP.
    if (is_long(n)) return n->h_w.w_long == 0 ? t_pitch::NaP : p / n->h_w.w_long;
    return p / n->h_w.w_rat;
}

// The exact quotient of two rationals; a zero divisor gives the rational
// infinities 1/0 and -1/0 by the dividend's sign (0/0 for a zero or an
// undefined dividend, or an undefined divisor) instead of a complaint.
t_llrat exact_quotient(t_llrat x, t_llrat y) {
    if (y.r_num != 0) return rat_rat_div(x, y);
    // Tells the undefined divisor 0/0 from an ordinary zero such as 0/1. For the ordinary zero the
    // dividend's numerator is set over 0, so its sign picks the infinity and a zero numerator
    // gives 0/0.
    if (y.r_den == 0) return t_llrat(0, 0);
    return t_llrat(x.r_num, 0);
}

enum div_op { DIV, DIVDIV };

// The two operators part ways for two longs and for two pitches; for the other pairs op is not
// consulted. So 7 / 2 is 7/2 and 7 // 2 is 3, but 7.0 // 2 is 3.5.
void divide(const t_hatom* a, const t_hatom* b, t_hatom* res, div_op op) {
    if (pass_through(a, b, res)) return;
    if (is_double(a) || is_double(b)) {
        hatom_setdouble(res, hatom_getdouble(a) / hatom_getdouble(b));
    } else if (is_long(a) && is_long(b)) {
        long long x = a->h_w.w_long, y = b->h_w.w_long;
        // Integer division by zero would trap, so // with a zero divisor takes the same route as
        // /. With any other divisor it drops the fraction: -7 // 2 is -3, not -4.
        if (op == DIV || y == 0) {
            // The exact quotient; a zero divisor gives the rational infinities.
            hatom_setrational_from_elems(res, x, y);
        } else {
            // Truncated toward zero; LLONG_MIN // -1 wraps instead of trapping.
            hatom_setlong(res, y == -1 ? wrap_neg(x) : x / y);
        }
    } else if (is_pitch(a) && is_pitch(b)) {
        if (op == DIV)
            hatom_setrational(res, exact_quotient(rat_of(a), rat_of(b)));
        else
            hatom_setlong(res, pitch_of(a).divdiv(pitch_of(b)));
    } else if (is_pitch(a)) {
        hatom_setpitch(res, pitch_div_number(pitch_of(a), b));
    } else {
        hatom_setrational(res, exact_quotient(rat_of(a), rat_of(b)));
    }
}

// With positive false the result takes the sign of the dividend, as C's % does; with positive true
// a negative remainder is moved up by the size of the divisor. For -7 and 3 that gives -1 and 2. A
// pitch keeps its type against a pitch or a long, but against a rational it is handled as a
// rational.
void remainder_or_mod(const t_hatom* a, const t_hatom* b, t_hatom* res, bool positive) {
    if (pass_through(a, b, res)) return;
    if (is_pitch(a) && (is_pitch(b) || is_long(b))) {
        t_pitch p = pitch_of(a);
        if (is_pitch(b))
            hatom_setpitch(res, positive ? p.mod(pitch_of(b)) : p % pitch_of(b));
        else
            hatom_setpitch(res, positive ? p.mod(b->h_w.w_long) : p % b->h_w.w_long);
    } else if (is_double(a) || is_double(b)) {
        double y = hatom_getdouble(b);
        // fmod would give NaN for a zero divisor; the answer here is 0.0, in line with the long
        // and rational branches, which give 0.
        if (y == 0.0) {
            hatom_setdouble(res, 0.0);
            return;
        }
        double r = fmod(hatom_getdouble(a), y);
        if (positive && r < 0) r += fabs(y);
        hatom_setdouble(res, r);
    } else if (is_long(a) && is_long(b)) {
        long long x = a->h_w.w_long, y = b->h_w.w_long;
        if (y == 0 || y == -1) {
            // Every integer is a multiple of -1; LLONG_MIN % -1 would trap.
            hatom_setlong(res, 0);
            return;
        }
        long long r = x % y;
        if (positive && r < 0) {
            // The size of y is taken unsigned so that LLONG_MIN works as a divisor: -5 mod
            // LLONG_MIN is 2^63 - 5, which still fits a long long. Since r is negative, r + m is
            // below m and the cast back loses nothing.
            unsigned long long m = y < 0 ? 0 - (unsigned long long)y : (unsigned long long)y;
            r = (long long)((unsigned long long)r + m);
        }
        hatom_setlong(res, r);
    } else {
        t_llrat y = rat_of(b);
        // Tests the numerator, so both 0/1 and 0/0 as divisors give 0 and rat_rat_mod is not
        // reached.
        if (y.r_num == 0) {
            hatom_setlong(res, 0);
            return;
        }
        hatom_setrational(res, rat_rat_mod(rat_of(a), y, positive ? 1 : 0));
    }
}

// Two longs with an exponent of 0 or more stay a wrapped long. A negative long exponent gives an
// exact rational, so 2 to the power -3 is 1/8. A double base, or an exponent that is not a long,
// falls to the floating-point pow.
void power_op(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    if (pass_through(a, b, res)) return;
    if (is_long(a) && is_long(b) && b->h_w.w_long >= 0) {
        hatom_setlong(res, wrap_pow(a->h_w.w_long, (unsigned long long)b->h_w.w_long));
    } else if (is_double(a) || !is_long(b)) {
        hatom_setdouble(res, pow(hatom_getdouble(a), hatom_getdouble(b)));
    } else {
        hatom_setrational(res, rat_pow_wide(rat_of(a), b->h_w.w_long));
    }
}

// Differs from power_op in how exact powers are built: both terms are raised with wrap_pow at any
// exponent, and a denominator of 0 is handed on instead of being turned into 0.
void power_fn(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    if (pass_through(a, b, res)) return;
    if (is_double(a) || !is_long(b)) {
        hatom_setdouble(res, pow(hatom_getdouble(a), hatom_getdouble(b)));
        return;
    }
    long long n = b->h_w.w_long;
    // Settled before any term is raised, so every base except a double gives the long 1, zero and
    // 0/0 included.
    if (n == 0) {
        hatom_setlong(res, 1);
        return;
    }
    unsigned long long e = n < 0 ? 0 - (unsigned long long)n : (unsigned long long)n;
    if (is_long(a)) {
        long long p = wrap_pow(a->h_w.w_long, e);
        // For base 2 and n = -3, e is 3 and p is 8, giving 1/8. A p of 0 is passed on as a zero
        // denominator, just as divide does for a zero divisor.
        if (n > 0)
            hatom_setlong(res, p);
        else
            hatom_setrational_from_elems(res, 1, p);
        return;
    }
    // Numerator and denominator multiplied out apart, reduced once at the end.
    t_llrat r = rat_of(a);
    long long num = wrap_pow(r.r_num, e), den = wrap_pow(r.r_den, e);
    if (n > 0)
        hatom_setrational_from_elems(res, num, den);
    else
        hatom_setrational_from_elems(res, den, num);
}

enum bit_op { BIT_AND, BIT_OR, BIT_XOR, BIT_LSHIFT, BIT_RSHIFT };

// Both operands are converted by hatom_getlong first, so doubles, rationals and pitches take part
// with their long values and the result is a long.
void bitwise(const t_hatom* a, const t_hatom* b, t_hatom* res, bit_op op) {
    if (pass_through(a, b, res)) return;
    long long x = hatom_getlong(a), y = hatom_getlong(b);
    unsigned long long ux = (unsigned long long)x;
    long long r = 0;
    switch (op) {
        case BIT_AND: r = x & y; break;
        case BIT_OR: r = x | y; break;
        case BIT_XOR: r = x ^ y; break;
        // Shifting by 64 or more, or by a negative count, is undefined, so only the low six bits
        // of the count are used: 64 shifts by 0 and -1 shifts by 63. The left shift is done
        // unsigned because a signed one can overflow; the right shift stays signed, so -8 >> 1 is
        // -4.
        case BIT_LSHIFT: r = (long long)(ux << (y & 63)); break;
        case BIT_RSHIFT: r = x >> (y & 63); break;
    }
    hatom_setlong(res, r);
}

enum cmp_op { CMP_EQ, CMP_EQMATCH, CMP_NEQ, CMP_NEQMATCH, CMP_GT, CMP_GE, CMP_LT, CMP_LE };

// A null on either side gives null and not 0 or 1, so even null == null is null. This test has to
// come before the comparison helpers, which answer just yes or no.
void compare(const t_hatom* a, const t_hatom* b, t_hatom* res, cmp_op op) {
    if (a->type == H_NULL || b->type == H_NULL) {
        set_null(res);
        return;
    }
    long r = 0;
    switch (op) {
        case CMP_EQ: r = llll_eq_hatom_ignoretype(a, b); break;
        case CMP_EQMATCH: r = llll_eq_hatom_matchtype(a, b); break;
        case CMP_NEQ: r = !llll_eq_hatom_ignoretype(a, b); break;
        case CMP_NEQMATCH: r = !llll_eq_hatom_matchtype(a, b); break;
        case CMP_GT: r = llll_gt_hatom(a, b); break;
        case CMP_GE: r = llll_geq_hatom(a, b); break;
        case CMP_LT: r = llll_lt_hatom(a, b); break;
        case CMP_LE: r = llll_leq_hatom(a, b); break;
    }
    // The helper's answer is brought down to exactly 1 or 0.
    hatom_setlong(res, r ? 1 : 0);
}

// A double x >= 0 as a rational of at most nine decimals, snapped where its
// last digits show a binary rounding error. The snap reads the unreduced
// numerator, so that exact inputs such as 0.10001 keep their digits.
bool rat_of_magnitude(double x, t_llrat* r) {
    // Picks the number of decimals so that the scaled value has about ten significant digits at
    // most while x is moderate. For 1234.5, 9 - 3.09 rounds down to 5, d is 100000, and
    // 123450000/100000 reduces to 2469/2. Zero is set apart because log10(0) is minus infinity,
    // which cannot be cast to long.
    long p = x == 0.0 ? 9 : (long)floor(9.0 - log10(x));
    if (p < 0) p = 0;
    if (p > 9) p = 9;
    long long d = 1;
    for (long i = 0; i < p; i++) d *= 10;
    double scaled = x * (double)d;
    // The limit sits just under LLONG_MAX, about 9.223e18, since casting a larger double to long
    // long is undefined. Written as a negated test, it refuses NaN too.
    if (!(scaled < 9.2e18)) return false;
    long long c = (long long)scaled;
    // A value truncated to 289999999 ends in 9999 and becomes 290000000, which over 10^9 is
    // 29/100. In the other direction 500000003 has its last four digits cleared. The c > 1000 test
    // keeps tiny values alive: without it a c of 5 would be cleared to 0.
    if (c % 10000 > 9990)
        c += 1;
    else if (c > 1000 && c % 10000 < 10)
        c = c / 10000 * 10000;
    *r = t_llrat(c, d);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operators

void hatom_op_uminus(const t_hatom* a, t_hatom* res) {
    // Works from a copy because the setters may write to the very atom a points to. A value that
    // is not a number comes out unchanged.
    t_hatom x = *a;
    switch (x.type) {
        case H_LONG: hatom_setlong(res, wrap_neg(x.h_w.w_long)); break;
        case H_RAT: hatom_setrational(res, rat_opp(x.h_w.w_rat)); break;
        case H_DOUBLE: hatom_setdouble(res, -x.h_w.w_double); break;
        case H_PITCH: hatom_setpitch(res, -x.h_w.w_pitch); break;
        default: copy_value(&x, res); break;
    }
}

// The operators that are one rule applied to copies of their operands.
#define LLLL_MATH_BINARY(NAME, CALL)                                                          \
    void NAME(const t_hatom* a, const t_hatom* b, t_hatom* res) {                             \
        with_copies(a, b, res, [](const t_hatom* x, const t_hatom* y, t_hatom* r) { CALL; }); \
    }
// Each CALL is pasted into the body of the lambda, so it must use the lambda's own parameter names
// x, y and r. The commas inside its parentheses do not split the macro argument.
LLLL_MATH_BINARY(hatom_op_plus, plus_minus(x, y, r, ADD))
LLLL_MATH_BINARY(hatom_op_minus, plus_minus(x, y, r, SUB))
LLLL_MATH_BINARY(hatom_op_div, divide(x, y, r, DIV))
LLLL_MATH_BINARY(hatom_op_divdiv, divide(x, y, r, DIVDIV))
LLLL_MATH_BINARY(hatom_fn_remainder, remainder_or_mod(x, y, r, false))
LLLL_MATH_BINARY(hatom_fn_mod, remainder_or_mod(x, y, r, true))
LLLL_MATH_BINARY(hatom_op_bitand, bitwise(x, y, r, BIT_AND))
LLLL_MATH_BINARY(hatom_op_bitor, bitwise(x, y, r, BIT_OR))
LLLL_MATH_BINARY(hatom_op_bitxor, bitwise(x, y, r, BIT_XOR))
LLLL_MATH_BINARY(hatom_op_lshift, bitwise(x, y, r, BIT_LSHIFT))
LLLL_MATH_BINARY(hatom_op_rshift, bitwise(x, y, r, BIT_RSHIFT))
LLLL_MATH_BINARY(hatom_op_eq, compare(x, y, r, CMP_EQ))
LLLL_MATH_BINARY(hatom_op_eqmatch, compare(x, y, r, CMP_EQMATCH))
LLLL_MATH_BINARY(hatom_op_neq, compare(x, y, r, CMP_NEQ))
LLLL_MATH_BINARY(hatom_op_neqmatch, compare(x, y, r, CMP_NEQMATCH))
LLLL_MATH_BINARY(hatom_op_gt, compare(x, y, r, CMP_GT))
LLLL_MATH_BINARY(hatom_op_ge, compare(x, y, r, CMP_GE))
LLLL_MATH_BINARY(hatom_op_lt, compare(x, y, r, CMP_LT))
LLLL_MATH_BINARY(hatom_op_le, compare(x, y, r, CMP_LE))
#undef LLLL_MATH_BINARY

void hatom_op_times(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    with_copies(a, b, res, times);
}

void hatom_op_pow(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    with_copies(a, b, res, power_op);
}

void hatom_fn_pow(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    with_copies(a, b, res, power_fn);
}

void hatom_op_logand(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    with_copies(a, b, res, [](const t_hatom* x, const t_hatom* y, t_hatom* r) {
        // Has to run before pass_through, which knows nothing of the rule that a deciding number
        // overrides a null.
        if (logic_with_null(x, y, r, false)) return;
        // Both operands are already evaluated, so nothing is short-circuited here: 0 && a symbol
        // gives the symbol, not 0.
        if (pass_through(x, y, r)) return;
        hatom_setlong(r, truth(x) && truth(y) ? 1 : 0);
    });
}

void hatom_op_logor(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    with_copies(a, b, res, [](const t_hatom* x, const t_hatom* y, t_hatom* r) {
        // Passes true, since for || a true operand settles the answer.
        if (logic_with_null(x, y, r, true)) return;
        if (pass_through(x, y, r)) return;
        hatom_setlong(r, truth(x) || truth(y) ? 1 : 0);
    });
}

void hatom_op_logxor(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    with_copies(a, b, res, [](const t_hatom* x, const t_hatom* y, t_hatom* r) {
        // Exclusive or has no operand value that settles it alone, so it has no null rule of its
        // own.
        if (pass_through(x, y, r)) return;
        hatom_setlong(r, truth(x) != truth(y) ? 1 : 0);
    });
}

void hatom_op_lognot(const t_hatom* a, t_hatom* res) {
    t_hatom x = *a;
    if (pass_through1(&x, res)) return;
    hatom_setlong(res, truth(&x) ? 0 : 1);
}

void hatom_op_bitnot(const t_hatom* a, t_hatom* res) {
    t_hatom x = *a;
    if (pass_through1(&x, res)) return;
    hatom_setlong(res, ~hatom_getlong(&x));
}

// ---------------------------------------------------------------------------
// Functions on values

void hatom_fn_float(const t_hatom* a, t_hatom* res) {
    // No copy is needed: the getter has finished reading a before the setter writes res. The same
    // holds for the int, num and den functions. These convert whatever they are given and do not
    // pass non-numbers through.
    hatom_setdouble(res, hatom_getdouble(a));
}

void hatom_fn_int(const t_hatom* a, t_hatom* res) {
    hatom_setlong(res, hatom_getlong(a));
}

void hatom_fn_rat(const t_hatom* a, t_hatom* res) {
    t_hatom x = *a;
    if (x.type == H_RAT) {
        copy_value(&x, res);
        return;
    }
    if (x.type != H_DOUBLE) {
        hatom_setrational(res, rat_of(&x));
        return;
    }
    double v = x.h_w.w_double;
    t_llrat r;
    // Infinities, NaN and magnitudes past the integers stay doubles.
    if (!std::isfinite(v) || !rat_of_magnitude(fabs(v), &r)) {
        copy_value(&x, res);
        return;
    }
    // The magnitude is converted first and the sign put back afterwards, so v and -v give exactly
    // opposite rationals.
    hatom_setrational(res, v < 0 ? rat_opp(r) : r);
}

void hatom_fn_num(const t_hatom* a, t_hatom* res) {
    hatom_setlong(res, rat_of(a).r_num);
}

void hatom_fn_den(const t_hatom* a, t_hatom* res) {
    hatom_setlong(res, rat_of(a).r_den);
}

void hatom_fn_pitch(const t_hatom* a, t_hatom* res) {
    t_hatom x = *a;
    if (x.type == H_PITCH) {
        copy_value(&x, res);
        return;
    }
    double mc;
    // A rational with a zero denominator is spelled from its numerator alone, with no division, so
    // 1/0 is taken as 1 midicent.
    if (x.type == H_RAT && x.h_w.w_rat.r_den == 0)
        mc = (double)x.h_w.w_rat.r_num;
    else
        mc = hatom_getdouble(&x);
    t_pitch p;
    // The condition is evaluated first, so p is read only after it has been filled; midicents that
    // are not finite give NaP.
    hatom_setpitch(res, pitch_from_double(mc, &p) ? p : t_pitch::NaP);
}

// degree, octave and alter: a number is spelled first; one whose midicents
// are not finite passes through unchanged.
template <class F>
void pitch_part(const t_hatom* a, t_hatom* res, F part) {
    t_hatom x = *a;
    t_pitch p;
    if (!pitch_of_number(&x, &p)) {
        copy_value(&x, res);
        return;
    }
    part(p, res);
}

void hatom_fn_degree(const t_hatom* a, t_hatom* res) {
    pitch_part(a, res, [](t_pitch p, t_hatom* r) { hatom_setlong(r, p.degree()); });
}

void hatom_fn_octave(const t_hatom* a, t_hatom* res) {
    pitch_part(a, res, [](t_pitch p, t_hatom* r) { hatom_setlong(r, p.octave()); });
}

void hatom_fn_alter(const t_hatom* a, t_hatom* res) {
    pitch_part(a, res, [](t_pitch p, t_hatom* r) {
        // The alteration has int terms, so it is handed over term by term to be stored as the
        // atom's wide rational.
        t_rat<int> alt = p.alter();
        hatom_setrational_from_elems(r, alt.r_num, alt.r_den);
    });
}

void hatom_fn_cents(const t_hatom* a, t_hatom* res) {
    t_hatom x = *a;
    if (x.type != H_PITCH) {
        copy_value(&x, res);
        return;
    }
    t_pitch p = x.h_w.w_pitch;
    // NaP has no midicents to report and is given as 0.
    hatom_setlong(res, p == t_pitch::NaP ? 0 : hatom_getlong(&x));
}

void hatom_fn_abs(const t_hatom* a, t_hatom* res) {
    t_hatom x = *a;
    switch (x.type) {
        // The size of LLONG_MIN does not fit, so it wraps back to itself.
        case H_LONG: hatom_setlong(res, x.h_w.w_long < 0 ? wrap_neg(x.h_w.w_long) : x.h_w.w_long); break;
        case H_RAT: {
            t_llrat r = x.h_w.w_rat;
            // The sign is carried by the numerator, so changing that alone keeps the fraction in
            // lowest terms.
            if (r.r_num < 0) r.r_num = wrap_neg(r.r_num);
            hatom_setrational(res, r);
            break;
        }
        case H_DOUBLE: hatom_setdouble(res, fabs(x.h_w.w_double)); break;
        case H_PITCH: hatom_setpitch(res, x.h_w.w_pitch.abs()); break;
        default: copy_value(&x, res); break;
    }
}

void hatom_fn_sgn(const t_hatom* a, t_hatom* res) {
    t_hatom x = *a;
    switch (x.type) {
        case H_LONG:
        case H_RAT: {
            // A long is read as a rational here so that one test serves both types. With the
            // numerator deciding, 1/0 gives 1 and 0/0 gives 0.
            long long n = rat_of(&x).r_num;
            hatom_setlong(res, n > 0 ? 1 : n < 0 ? -1 : 0);
            break;
        }
        case H_DOUBLE: {
            double v = x.h_w.w_double;
            hatom_setlong(res, v > 0 ? 1 : v == 0 ? 0 : -1);
            break;
        }
        case H_PITCH: hatom_setlong(res, x.h_w.w_pitch.sgn()); break;
        default: copy_value(&x, res); break;
    }
}

void hatom_fn_min(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    // On a tie the first operand is returned, here and in hatom_fn_max, which swaps the arguments
    // of the comparison to get this. It matters when equal values differ in type, as 1 and 1.0 do.
    with_copies(a, b, res,
                [](const t_hatom* x, const t_hatom* y, t_hatom* r) { copy_value(llll_leq_hatom(x, y) ? x : y, r); });
}

void hatom_fn_max(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    with_copies(a, b, res,
                [](const t_hatom* x, const t_hatom* y, t_hatom* r) { copy_value(llll_leq_hatom(y, x) ? x : y, r); });
}

void hatom_fn_jn(const t_hatom* order, const t_hatom* x, t_hatom* res) {
    // jn is the math library's Bessel function of the first kind; its order is an int, so the
    // order is converted to one first.
    int n = (int)hatom_getlong(order);
    double v = hatom_getdouble(x);
    hatom_setdouble(res, jn(n, v));
}

void hatom_fn_approx(const t_hatom* x, const t_hatom* division, t_hatom* res) {
    with_copies(x, division, res, [](const t_hatom* v, const t_hatom* d, t_hatom* r) {
        // Written as a negated test so that NaN is caught along with zero and negative divisions;
        // in all these cases the value is returned as it was.
        if (!(hatom_getdouble(d) > 0)) {
            copy_value(v, r);
        } else if (is_double(v)) {
            hatom_setdouble(r, t_pitch::approx(v->h_w.w_double, hatom_getdouble(d)));
        } else if (is_pitch(v)) {
            t_pitch p = pitch_of(v);
            // A long division is passed as it is, while a rational or double one is first turned
            // into a rational with int terms.
            hatom_setpitch(r, is_long(d) ? p.approx(d->h_w.w_long) : p.approx(rat_narrow(rat_of(d))));
        } else if (is_num(v)) {
            hatom_setrational(r, t_pitch::approx(rat_of(v), rat_of(d)));
        } else {
            copy_value(v, r);
        }
    });
}

void hatom_fn_enharm(const t_hatom* x, const t_hatom* steps, t_hatom* res) {
    t_pitch p = hatom_getpitch(x, 0, ACCIDENTALS_AUTO);
    long n = (long)hatom_getlong(steps);
    hatom_setpitch(res, p.enharm(n));
}

void hatom_fn_random(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    // The bounds may come in either order, and both can be drawn.
    long long x = hatom_getlong(a), y = hatom_getlong(b);
    long long lo = x < y ? x : y, hi = x < y ? y : x;
    // Takes one number from the process-wide rand() sequence on each call, even when both bounds
    // are equal, so skipping it would shift what later callers draw.
    int draw = rand();
    // The distance between the bounds can exceed LLONG_MAX, so it is kept unsigned; from LLONG_MIN
    // to LLONG_MAX it is 2^64 - 1.
    unsigned long long span = (unsigned long long)hi - (unsigned long long)lo;
    unsigned long long offset;
    // The largest draw would scale to span + 1, one past the end, and is set to the upper bound
    // instead.
    if (draw >= 2147483647) {
        offset = span;
    } else {
        double t = draw / 2147483647.0 * ((double)span + 1.0);
        // For bounds 1 and 6 span is 5, and a draw of 1073741824 gives a t just over 3, so offset
        // is 3 and the result 4. The comparison also keeps a t too large for the cast from
        // reaching it.
        offset = t >= (double)span ? span : (unsigned long long)t;
    }
    hatom_setlong(res, (long long)((unsigned long long)lo + offset));
}

void hatom_fn_makepitch(const t_hatom* degree, const t_hatom* alter, const t_hatom* octave, t_hatom* res) {
    long long d = hatom_getlong(degree);
    t_rat<int> a = rat_narrow(rat_of(alter));
    long long o = hatom_getlong(octave);
    long long sign = 1;
    // A negative degree is built from its magnitude, and the finished pitch is negated at the end.
    if (d < 0) {
        sign = -1;
        d = (long long)(0 - (unsigned long long)d);
        if (d < 0) d = LLONG_MAX;  // the magnitude of LLONG_MIN
    }
    // Degrees run from 0 to 6 and the excess is carried into the octave: degree 9 in octave 5
    // becomes degree 2 in octave 6. This must come before the cast to int below, which a large
    // degree would not survive.
    if (d > 6) {
        o = wrap_add(o, d / 7);
        d %= 7;
    }
    t_pitch p((int)d, a, (int)o);
    hatom_setpitch(res, sign < 0 ? p * -1LL : p);
}

void hatom_fn_makepitchsc(const t_hatom* steps, const t_hatom* mc, t_hatom* res) {
    t_pitch::_stepsAndMC smc;
    // Steps and midicents are stored separately and the pitch is built from the pair, with the
    // midicents cut to int terms.
    smc.steps = (long)hatom_getlong(steps);
    smc.mc = rat_narrow(rat_of(mc));
    hatom_setpitch(res, t_pitch(smc));
}

// ---------------------------------------------------------------------------
// Symbol variants

void hatom_op_plus_with_symbols(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    t_hatom x = *a, y = *b;
    // The copies are passed on, so res may still be one of the original operands.
    if (is_num(&x) && is_num(&y)) {
        hatom_op_plus(&x, &y, res);
    } else if (x.type == H_SYM && y.type == H_SYM) {
        static const size_t room = 32768;
        char* buf = static_cast<char*>(sysmem_newptr((long)room));
        if (!buf) {
            copy_value(&x, res);
            return;
        }
        // n runs on across both strings, so the second starts where the first ended. The joined
        // text is cut at 32767 characters to leave a byte for the terminator.
        size_t n = 0;
        for (const char* s : {x.h_w.w_sym->s_name, y.h_w.w_sym->s_name})
            for (; *s && n < room - 1; s++) buf[n++] = *s;
        buf[n] = 0;
        // gensym keeps its own copy of the text, so the buffer can be freed straight after.
        hatom_setsym(res, gensym(buf));
        sysmem_freeptr(buf);
    } else {
        // With a single symbol, on either side, that symbol is the result. With none, the second
        // operand is returned.
        copy_value(x.type == H_SYM ? &x : &y, res);
    }
}

void hatom_op_times_with_symbols(const t_hatom* a, const t_hatom* b, t_hatom* res) {
    t_hatom x = *a, y = *b;
    if (is_num(&x) && is_num(&y)) {
        hatom_op_times(&x, &y, res);
    } else if (x.type == H_SYM && is_num(&y)) {
        // The number is converted to a long repeat count, and the order of the operands does not
        // matter: "ab" times 3 and 3 times "ab" both give "ababab".
        hatom_op_times_symbolsonly(x.h_w.w_sym->s_name, hatom_getlong(&y), res);
    } else if (y.type == H_SYM && is_num(&x)) {
        hatom_op_times_symbolsonly(y.h_w.w_sym->s_name, hatom_getlong(&x), res);
    } else if (x.type == H_SYM || y.type == H_SYM) {
        copy_value(x.type == H_SYM ? &x : &y, res);
    } else {
        // Neither numbers nor a symbol: the first operand, as elsewhere.
        copy_value(&x, res);
    }
}

void hatom_op_times_symbolsonly(const char* text, long long n, t_hatom* res) {
    size_t len = strlen(text);
    // Nothing to repeat: the loop would only count up to n.
    if (len == 0 || n <= 0) {
        hatom_setsym(res, gensym(""));
        return;
    }
    static const size_t room = 32768;
    char* buf = static_cast<char*>(sysmem_newptr((long)room));
    if (!buf) {
        hatom_setsym(res, gensym(""));
        return;
    }
    size_t used = 0;
    for (long long i = 0; i < n && used < room - 1; i++) {
        // The last copy may be partial: a text of 10 characters fits 3276 times and then adds 7
        // more, filling all 32767. The loop then stops, so a huge n costs no extra passes.
        size_t take = len < room - 1 - used ? len : room - 1 - used;
        memcpy(buf + used, text, take);
        used += take;
    }
    buf[used] = 0;
    hatom_setsym(res, gensym(buf));
    sysmem_freeptr(buf);
}
