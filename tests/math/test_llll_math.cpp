// Value arithmetic: type promotion of the operators, division and remainder
// rules, powers, logic with null, comparisons, bit operations, the functions
// of the expression language and the symbol variants.
#include "math/llll_math.h"

#include "fixture.h"
#include "forms/llll_commons.h"
#include "llll_check.h"
#include "parsers/parser.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <set>
#include <string>

namespace {

// A value from a short text: "null", a pitch name (capital letter), or what
// the list builder reads (longs, n/d, doubles, symbols).
t_hatom V(const char* text) {
    // Neither branch clears h beforehand: the null branch sets the type alone, so the payload of a
    // null operand means nothing.
    t_hatom h;
    std::string s = text;
    if (s == "null") {
        h.type = H_NULL;
    } else if (s[0] >= 'A' && s[0] <= 'G') {
        // The capital letter alone picks this branch, so a symbol operand in the tables has to
        // start with something other than A to G, such as "x" or "ab".
        hatom_setpitch(&h, t_parser::eatPitchAsNameAccInt(text));
    } else {
        // The brackets turn the text into a one-element list. The text must yield at least one
        // element, because head is dereferenced directly; later elements would be ignored.
        t_llll* ll = support_llll_build(("[" + s + "]").c_str());
        h = ll->head->value;
        // The value is copied out before this call because head belongs to ll and goes away with
        // it.
        llll_free(ll);
    }
    return h;
}

// Builds a long without going through text, which suits computed operands and limits such as (1LL
// << 32) + 1 or LLONG_MIN.
t_hatom L(long long n) {
    t_hatom h;
    hatom_setlong(&h, n);
    return h;
}

// Prints a value by wrapping it in a list and cutting the first and last characters, the brackets,
// off the list's text: "[7/2]" becomes "7/2". Comparing text also checks the type, since a double
// prints as "1." where a long prints as "1", and a pitch as "C5" where a long prints as "6000".
std::string T(const t_hatom& h) {
    t_llll* ll = llll_get();
    llll_appendhatom(ll, &h);
    std::string t = support_llll_text(ll);
    llll_free(ll);
    return t.substr(1, t.size() - 2);
}

// The result pointer comes last and is not const, so a caller may pass the address of an operand
// there.
typedef void (*binary)(const t_hatom*, const t_hatom*, t_hatom*);
typedef void (*unary)(const t_hatom*, t_hatom*);

// One table row. name serves the failure message only; want is the result as T prints it, so it
// fixes both value and type.
struct binary_case {
    const char* name;
    binary op;
    t_hatom a, b;
    const char* want;
};

// Runs each row twice, first into a fresh result and then over a copy of the first operand. The
// checks are EXPECT, so one bad row does not hide the rows after it.
void run_binary(const std::vector<binary_case>& cases) {
    for (const binary_case& c : cases) {
        SCOPED_TRACE(T(c.a) + " " + c.name + " " + T(c.b));
        t_hatom r;
        // Starting from H_NOTHING means an operator that fails to set the type cannot pass by
        // chance on leftover memory.
        r.type = H_NOTHING;
        c.op(&c.a, &c.b, &r);
        EXPECT_EQ(T(r), c.want);
        // The result may land on the first operand, as the evaluator does it.
        t_hatom in_place = c.a;
        // An operator that writes part of its result before it has finished reading the first
        // operand passes the call above and fails here.
        c.op(&in_place, &c.b, &in_place);
        EXPECT_EQ(T(in_place), c.want);
    }
}

// A pitch counts as its midicents when mixed with numbers: C5 is 6000, so C5 + 1 is the long 6001
// and C5 * C5 is 36000000. Two pitches add up to a pitch, a pitch times or over a long stays a
// pitch, and a symbol operand comes back unchanged.
TEST(LlllMath, ArithmeticPromotesByTheTables) {
    // Long overflow wraps, so LLONG_MAX + 1 gives LLONG_MIN. The operator // truncates toward zero
    // for two longs (-7 // 2 is -3) but leaves 7/2 // 2 at 7/4. LLONG_MIN // -1 needs its own
    // care, because the true quotient 2^63 does not fit a long and the plain C++ division is
    // undefined.
    run_binary({
        {"+", hatom_op_plus, V("1/2"), V("1/2"), "1"},
        {"+", hatom_op_plus, V("1/3"), V("2"), "7/3"},
        {"+", hatom_op_plus, V("2"), V("0.5"), "2.5"},
        {"+", hatom_op_plus, V("C5"), V("E0"), "E5"},
        {"+", hatom_op_plus, V("C5"), V("1"), "6001"},
        {"+", hatom_op_plus, V("1/2"), V("C0"), "1/2"},
        {"+", hatom_op_plus, V("x"), V("1"), "x"},
        {"+", hatom_op_plus, V("1"), V("y"), "y"},
        {"+", hatom_op_plus, L(LLONG_MAX), V("1"), "-9223372036854775808"},
        {"-", hatom_op_minus, V("1"), V("1/3"), "2/3"},
        {"-", hatom_op_minus, V("E5"), V("E0"), "C5"},
        {"-", hatom_op_minus, L(LLONG_MIN), V("1"), "9223372036854775807"},
        {"*", hatom_op_times, V("C5"), V("2"), "C10"},
        {"*", hatom_op_times, V("2"), V("C5"), "C10"},
        {"*", hatom_op_times, V("C5"), V("C5"), "36000000"},
        {"*", hatom_op_times, V("2/3"), V("3"), "2"},
        {"*", hatom_op_times, V("1.5"), V("C0"), "0."},
        {"/", hatom_op_div, V("7"), V("2"), "7/2"},
        {"/", hatom_op_div, V("1"), V("0"), "1/0"},
        {"/", hatom_op_div, V("-1"), V("0"), "-1/0"},
        {"/", hatom_op_div, V("0"), V("0"), "0/0"},
        {"/", hatom_op_div, V("7."), V("2"), "3.5"},
        {"/", hatom_op_div, V("C5"), V("2"), "F#2"},
        {"/", hatom_op_div, V("C5"), V("0"), "NaP"},
        {"/", hatom_op_div, V("3000"), V("C5"), "1/2"},
        {"/", hatom_op_div, V("C5"), V("C5"), "1"},
        {"//", hatom_op_divdiv, V("7"), V("2"), "3"},
        {"//", hatom_op_divdiv, V("-7"), V("2"), "-3"},
        {"//", hatom_op_divdiv, V("7."), V("2"), "3.5"},
        {"//", hatom_op_divdiv, V("7/2"), V("2"), "7/4"},
        {"//", hatom_op_divdiv, V("C5"), V("D0"), "30"},
        {"//", hatom_op_divdiv, V("5"), V("0"), "1/0"},
        {"//", hatom_op_divdiv, L(LLONG_MIN), V("-1"), "-9223372036854775808"},
    });
}

// Exact quotients by zero are the rational infinities, whatever the types
// of the exact operands, and nothing is posted.
TEST(LlllMath, ExactDivisionByZero) {
    // Posts left by earlier tests would otherwise make the last check of this test fail.
    platform_clear_posts();
    // The type of the divisor matters: C5 over the pitch C0 is a ratio of midicents and gives 1/0,
    // while C5 over the long 0 would have to be a pitch and gives NaP. A double zero leaves exact
    // arithmetic and gives inf.
    run_binary({
        {"/", hatom_op_div, V("1/2"), V("0"), "1/0"},
        {"/", hatom_op_div, V("-1/2"), V("0"), "-1/0"},
        {"//", hatom_op_divdiv, V("1/2"), V("0"), "1/0"},
        {"//", hatom_op_divdiv, V("-7/3"), V("0"), "-1/0"},
        {"/", hatom_op_div, V("C5"), V("C0"), "1/0"},
        {"/", hatom_op_div, V("-3"), V("C0"), "-1/0"},
        {"/", hatom_op_div, V("1/2"), V("C0"), "1/0"},
        {"/", hatom_op_div, V("0"), V("C0"), "0/0"},
        {"/", hatom_op_div, V("C5"), V("0"), "NaP"},
        {"/", hatom_op_div, V("1/2"), V("0."), "inf"},
    });
    EXPECT_TRUE(support_post_texts().empty());
}

// The remainder takes the sign of the dividend, so -7 % 3 is -1. The modulo is never negative in
// these rows, even for a negative modulus: -7 mod 3 and -7 mod -3 both give -1 + 3 = 2.
TEST(LlllMath, RemaindersAndModulo) {
    // A zero divisor gives zero, except for a pitch by C0, which gives NaP. With LLONG_MIN as
    // modulus, -1 becomes 2^63 - 1 although 2^63 itself fits no long. LLONG_MIN by -1 must avoid
    // the plain C++ remainder, which is undefined there.
    run_binary({
        {"%", hatom_fn_remainder, V("7"), V("-3"), "1"},
        {"%", hatom_fn_remainder, V("-7"), V("3"), "-1"},
        {"%", hatom_fn_remainder, V("7"), V("0"), "0"},
        {"%", hatom_fn_remainder, V("7.5"), V("2"), "1.5"},
        {"%", hatom_fn_remainder, V("7.5"), V("0."), "0."},
        {"%", hatom_fn_remainder, V("7/2"), V("1"), "1/2"},
        {"%", hatom_fn_remainder, V("7/2"), V("0"), "0"},
        {"%", hatom_fn_remainder, V("D1"), V("C0"), "NaP"},
        {"%", hatom_fn_remainder, L(LLONG_MIN), V("-1"), "0"},
        {"mod", hatom_fn_mod, V("-7"), V("3"), "2"},
        {"mod", hatom_fn_mod, V("-7"), V("-3"), "2"},
        {"mod", hatom_fn_mod, V("7"), V("0"), "0"},
        {"mod", hatom_fn_mod, V("-7.5"), V("2."), "0.5"},
        {"mod", hatom_fn_mod, V("-1/2"), V("1"), "1/2"},
        {"mod", hatom_fn_mod, V("-1"), L(LLONG_MIN), "9223372036854775807"},
        {"mod", hatom_fn_mod, L(LLONG_MIN), V("-1"), "0"},
        {"mod", hatom_fn_mod, V("x"), V("2"), "x"},
    });
}

// The operator and the function differ on a zero base with a negative exponent: 0 ** -1 is 0, but
// pow gives 1/0.
TEST(LlllMath, Powers) {
    // The huge exponents catch an exponent cut to 32 bits: 2 ** 2^32 wraps to 0, whereas the cut
    // exponent 0 would give 1. They also rule out one multiplication per unit of the exponent,
    // since LLONG_MAX steps would not finish.
    run_binary({
        {"**", hatom_op_pow, V("2"), V("10"), "1024"},
        {"**", hatom_op_pow, V("2"), V("-1"), "1/2"},
        {"**", hatom_op_pow, V("0"), V("-1"), "0"},
        {"**", hatom_op_pow, V("1/2"), V("2"), "1/4"},
        {"**", hatom_op_pow, V("2"), V("0.5"), "1.4142135623731"},
        {"**", hatom_op_pow, V("4."), V("2"), "16."},
        {"**", hatom_op_pow, V("2"), L(1LL << 32), "0"},
        {"**", hatom_op_pow, V("-1"), L((1LL << 32) + 1), "-1"},
        {"**", hatom_op_pow, V("1"), L(LLONG_MAX), "1"},
        {"**", hatom_op_pow, V("-1"), L(LLONG_MIN), "1"},
        {"**", hatom_op_pow, V("1/2"), L(-(1LL << 40)), "0"},
        {"pow", hatom_fn_pow, V("0"), V("-1"), "1/0"},
        {"pow", hatom_fn_pow, V("2"), V("-2"), "1/4"},
        {"pow", hatom_fn_pow, V("2/3"), V("-3"), "27/8"},
        {"pow", hatom_fn_pow, V("2"), V("0"), "1"},
        {"pow", hatom_fn_pow, V("3"), V("3"), "27"},
        {"pow", hatom_fn_pow, V("9"), V("0.5"), "3."},
        {"pow", hatom_fn_pow, V("-1"), L(LLONG_MAX), "-1"},
    });
}

// A plain zero settles && even beside null, so null && 0 is 0. A pitch does not settle it: null &&
// C0 stays null. The || operator is not symmetric with null, as null || 5 is 1 but D0 || null is
// null. A symbol wins over null in both.
TEST(LlllMath, LogicWithNullAndPassThrough) {
    // The == operator compares values across types and === also wants equal types, so 1 and 1. are
    // equal for the first only. In the ordering a number comes before a symbol, and symbols
    // compare alphabetically.
    run_binary({
        {"&&", hatom_op_logand, V("null"), V("0"), "0"},
        {"&&", hatom_op_logand, V("0"), V("null"), "0"},
        {"&&", hatom_op_logand, V("null"), V("0."), "0"},
        {"&&", hatom_op_logand, V("null"), V("5"), "null"},
        {"&&", hatom_op_logand, V("null"), V("C0"), "null"},
        {"&&", hatom_op_logand, V("null"), V("x"), "x"},
        {"&&", hatom_op_logand, V("null"), V("null"), "null"},
        {"&&", hatom_op_logand, V("1"), V("2."), "1"},
        {"&&", hatom_op_logand, V("1"), V("0/1"), "0"},
        {"&&", hatom_op_logand, V("x"), V("1"), "x"},
        {"||", hatom_op_logor, V("null"), V("5"), "1"},
        {"||", hatom_op_logor, V("null"), V("0"), "null"},
        {"||", hatom_op_logor, V("D0"), V("null"), "null"},
        {"||", hatom_op_logor, V("null"), V("y"), "y"},
        {"||", hatom_op_logor, V("0"), V("0."), "0"},
        {"||", hatom_op_logor, V("0"), V("C1"), "1"},
        {"^^", hatom_op_logxor, V("1"), V("0"), "1"},
        {"^^", hatom_op_logxor, V("1"), V("2"), "0"},
        {"^^", hatom_op_logxor, V("null"), V("1"), "null"},
        {"==", hatom_op_eq, V("null"), V("3"), "null"},
        {"==", hatom_op_eq, V("1"), V("1."), "1"},
        {"===", hatom_op_eqmatch, V("1"), V("1."), "0"},
        {"!=", hatom_op_neq, V("1/2"), V("0.5"), "0"},
        {"!==", hatom_op_neqmatch, V("1/2"), V("0.5"), "1"},
        {">", hatom_op_gt, V("2"), V("1/2"), "1"},
        {">=", hatom_op_ge, V("2"), V("2."), "1"},
        {"<", hatom_op_lt, V("1"), V("x"), "1"},
        {"<=", hatom_op_le, V("y"), V("x"), "0"},
    });
    struct {
        unary op;
        t_hatom a;
        const char* want;
    } unaries[] = {
        {hatom_op_lognot, V("0"), "1"},      {hatom_op_lognot, V("5"), "0"},
        {hatom_op_lognot, V("x"), "x"},      {hatom_op_lognot, V("0."), "1"},
        {hatom_op_uminus, V("3"), "-3"},     {hatom_op_uminus, V("1/2"), "-1/2"},
        {hatom_op_uminus, V("2.5"), "-2.5"}, {hatom_op_uminus, L(LLONG_MIN), "-9223372036854775808"},
        {hatom_op_uminus, V("x"), "x"},      {hatom_op_bitnot, V("0"), "-1"},
        {hatom_op_bitnot, V("x"), "x"},
    };
    // These calls write to a fresh result only; unlike run_binary, the loop does not try the
    // operand as destination.
    for (auto& c : unaries) {
        t_hatom r;
        c.op(&c.a, &r);
        EXPECT_EQ(T(r), c.want) << T(c.a);
    }
}

// The shift count is taken modulo 64: 64 becomes 0 and leaves 1 as it is, and -63 becomes 1, so 8
// >> -63 is 4. Right shifts keep the sign. Fractions are dropped before the bits combine: 4 | 7/2
// is 4 | 3, which is 7.
TEST(LlllMath, BitOperationsTruncateAndShiftModulo64) {
    run_binary({
        {"<<", hatom_op_lshift, V("1"), V("64"), "1"},
        {"<<", hatom_op_lshift, V("1"), V("63"), "-9223372036854775808"},
        {"<<", hatom_op_lshift, V("-1"), V("1"), "-2"},
        {">>", hatom_op_rshift, V("-8"), V("1"), "-4"},
        {">>", hatom_op_rshift, V("8"), V("-63"), "4"},
        {"&", hatom_op_bitand, V("6.7"), V("3"), "2"},
        {"|", hatom_op_bitor, V("4"), V("7/2"), "7"},
        {"^", hatom_op_bitxor, V("5"), V("1"), "4"},
        {"&", hatom_op_bitand, V("5"), V("z"), "z"},
    });
}

TEST(LlllMath, FunctionsOnValues) {
    // The rat rows fix its tolerance from both sides: 0.999999999 snaps to 1, while 0.9991 has to
    // stay 9991/10000. A value too large for a long, such as 1e30, comes back as a double. Degrees
    // count from 0 at C, so 6200, which is D5, has degree 1 and octave 5.
    struct {
        const char* name;
        unary fn;
        t_hatom a;
        const char* want;
    } cases[] = {
        {"float", hatom_fn_float, V("1/2"), "0.5"},
        {"int", hatom_fn_int, V("2.7"), "2"},
        {"int", hatom_fn_int, V("-7/2"), "-3"},
        {"num", hatom_fn_num, V("3/4"), "3"},
        {"den", hatom_fn_den, V("3/4"), "4"},
        {"den", hatom_fn_den, V("5"), "1"},
        {"rat", hatom_fn_rat, V("5"), "5"},
        {"rat", hatom_fn_rat, V("0.5"), "1/2"},
        {"rat", hatom_fn_rat, V("-0.25"), "-1/4"},
        {"rat", hatom_fn_rat, V("0.999999999"), "1"},
        {"rat", hatom_fn_rat, V("1.00000001"), "1"},
        {"rat", hatom_fn_rat, V("0.1"), "1/10"},
        {"rat", hatom_fn_rat, V("-0.3"), "-3/10"},
        {"rat", hatom_fn_rat, V("2.5e12"), "2500000000000"},
        {"rat", hatom_fn_rat, V("0.10001"), "10001/100000"},
        {"rat", hatom_fn_rat, V("1.0001"), "10001/10000"},
        {"rat", hatom_fn_rat, V("0.9991"), "9991/10000"},
        {"rat", hatom_fn_rat, V("0."), "0"},
        {"rat", hatom_fn_rat, V("1e30"), "1e+30"},
        {"rat", hatom_fn_rat, V("C5"), "6000"},
        {"abs", hatom_fn_abs, V("-3"), "3"},
        {"abs", hatom_fn_abs, L(LLONG_MIN), "-9223372036854775808"},
        {"abs", hatom_fn_abs, V("-1/2"), "1/2"},
        {"abs", hatom_fn_abs, V("-2.5"), "2.5"},
        {"sgn", hatom_fn_sgn, V("-2"), "-1"},
        {"sgn", hatom_fn_sgn, V("0."), "0"},
        {"sgn", hatom_fn_sgn, V("3/4"), "1"},
        {"pitch", hatom_fn_pitch, V("6000"), "C5"},
        {"pitch", hatom_fn_pitch, V("C5"), "C5"},
        {"degree", hatom_fn_degree, V("6200"), "1"},
        {"octave", hatom_fn_octave, V("6200"), "5"},
        {"degree", hatom_fn_degree, V("E5"), "2"},
        {"alter", hatom_fn_alter, V("C5"), "0"},
        {"cents", hatom_fn_cents, V("C5"), "6000"},
        {"cents", hatom_fn_cents, V("3"), "3"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + T(c.a));
        t_hatom r;
        c.fn(&c.a, &r);
        EXPECT_EQ(T(r), c.want);
    }
}

TEST(LlllMath, NonFiniteValuesNeverReachIntegerConversions) {
    // Converting an infinity or NaN to an integer type is undefined in C++, so these functions
    // have to test for them before they compute steps or octaves.
    t_hatom inf, nan, r;
    hatom_setdouble(&inf, INFINITY);
    hatom_setdouble(&nan, NAN);
    for (unary fn : {hatom_fn_degree, hatom_fn_octave, hatom_fn_alter}) {
        fn(&inf, &r);
        EXPECT_EQ(T(r), "inf");
        fn(&nan, &r);
        // For NaN only the type is checked: the result must still be a double, not a long made
        // from it.
        EXPECT_EQ(r.type, (uint32_t)H_DOUBLE);
    }
    hatom_fn_pitch(&inf, &r);
    EXPECT_EQ(T(r), "NaP");
    hatom_fn_rat(&inf, &r);
    EXPECT_EQ(T(r), "inf");
    hatom_fn_rat(&nan, &r);
    EXPECT_EQ(r.type, (uint32_t)H_DOUBLE);
    hatom_fn_sgn(&nan, &r);
    // NaN is neither above, below nor equal to zero; callers get -1 for it.
    EXPECT_EQ(T(r), "-1");
    // A rational with a zero denominator counts as its numerator.
    t_hatom inf_rat = V("1/0");
    hatom_fn_pitch(&inf_rat, &r);
    EXPECT_EQ(r.type, (uint32_t)H_PITCH);
}

TEST(LlllMath, MinMaxApproxAndPitchBuilders) {
    // On a tie both min and max return the first operand with its type, hence "1" for 1 against 1.
    // and "1." the other way round. A second argument of 0 or below makes approx return its input.
    run_binary({
        {"min", hatom_fn_min, V("1"), V("2"), "1"},
        {"min", hatom_fn_min, V("1"), V("1."), "1"},
        {"max", hatom_fn_max, V("1"), V("2.5"), "2.5"},
        {"max", hatom_fn_max, V("1."), V("1"), "1."},
        {"max", hatom_fn_max, V("1"), V("x"), "x"},
        {"approx", hatom_fn_approx, V("6030."), V("2"), "6000."},
        {"approx", hatom_fn_approx, V("6030"), V("0"), "6030"},
        {"approx", hatom_fn_approx, V("6030"), V("-1"), "6030"},
    });
    t_hatom r;
    t_hatom d = V("-2"), zero = V("0");
    hatom_fn_makepitch(&d, &zero, &zero, &r);
    EXPECT_EQ(r.type, (uint32_t)H_PITCH);
    EXPECT_EQ(hatom_getdouble(&r), -400.0);
    // The arguments are degree, alteration and octave. Degree 9 is one octave of 7 steps plus 2,
    // so octave 4 becomes 5 and the result is E5.
    t_hatom nine = V("9"), four = V("4");
    hatom_fn_makepitch(&nine, &zero, &four, &r);
    EXPECT_EQ(T(r), "E5");
    // Takes D#4 apart and builds it again. The midicents travel as numerator and denominator, so
    // no rounding can creep in between the two halves.
    t_pitch::_stepsAndMC smc = t_pitch(1, t_pitch::sharp, 4).toStepsAndMC();
    t_hatom steps = L(smc.steps), mc;
    hatom_setrational_from_elems(&mc, smc.mc.r_num, smc.mc.r_den);
    hatom_fn_makepitchsc(&steps, &mc, &r);
    EXPECT_EQ(T(r), "D#4");
}

TEST(LlllMath, RandomCoversItsWholeRange) {
    // The bounds are passed in falling order on purpose of the check below: results must still lie
    // from 1 to 5, both ends included.
    t_hatom a = V("5"), b = V("1"), r;
    std::set<long long> seen;
    for (int i = 0; i < 500; i++) {
        hatom_fn_random(&a, &b, &r);
        // ASSERT stops at the first wrong type, because w_long has meaning only when the result is
        // a long.
        ASSERT_EQ(r.type, (uint32_t)H_LONG);
        ASSERT_GE(r.h_w.w_long, 1);
        ASSERT_LE(r.h_w.w_long, 5);
        seen.insert(r.h_w.w_long);
    }
    // With even draws, the chance that 500 of them miss one of the five values is about 5 *
    // 0.8^500, far too small to make this check flaky.
    EXPECT_EQ(seen.size(), 5u);
    // The full range holds 2^64 values, a count that wraps to 0 in 64 bits, so a draw that reduces
    // modulo the count would divide by zero. Any long is in range here, which leaves only the type
    // to check, and that is done once after the loop.
    t_hatom lo = L(LLONG_MIN), hi = L(LLONG_MAX);
    for (int i = 0; i < 50; i++) hatom_fn_random(&lo, &hi, &r);
    EXPECT_EQ(r.type, (uint32_t)H_LONG);
}

TEST(LlllMath, SymbolVariants) {
    // Joining needs two symbols; a symbol with a number gives the symbol alone. For repetition the
    // count may stand on either side and is truncated, so 2.9 gives two copies and 0 gives the
    // empty symbol. Without symbols the ordinary arithmetic applies.
    run_binary({
        {"+s", hatom_op_plus_with_symbols, V("ab"), V("cd"), "abcd"},
        {"+s", hatom_op_plus_with_symbols, V("ab"), V("1"), "ab"},
        {"+s", hatom_op_plus_with_symbols, V("1"), V("ab"), "ab"},
        {"+s", hatom_op_plus_with_symbols, V("1"), V("2"), "3"},
        {"*s", hatom_op_times_with_symbols, V("ab"), V("3"), "ababab"},
        {"*s", hatom_op_times_with_symbols, V("2.9"), V("ab"), "abab"},
        {"*s", hatom_op_times_with_symbols, V("ab"), V("0"), ""},
        {"*s", hatom_op_times_with_symbols, V("2"), V("3"), "6"},
    });
    t_hatom r;
    // Repeating an empty text adds no length, so a length limit alone would not end a loop over
    // LLONG_MAX copies.
    hatom_op_times_symbolsonly("", LLONG_MAX, &r);
    EXPECT_STREQ(r.h_w.w_sym->s_name, "");
    hatom_op_times_symbolsonly("abc", LLONG_MAX, &r);
    // The result is capped at 32767 characters, not at whole copies: 10922 copies of "abc" make
    // 32766, and one more character follows.
    EXPECT_EQ(strlen(r.h_w.w_sym->s_name), 32767u);
    EXPECT_EQ(std::string(r.h_w.w_sym->s_name, 6), "abcabc");
}

}  // namespace
