// Expressions: the scanner's lexemes and states, the compiler's ordering,
// operand checks, folding and messages, and evaluation with variables.
#include "math/llll_expr_commons.h"

#include "math/exprparser/exprparser.h"
#include "fixture.h"
#include "forms/llll_commons.h"
#include "llll_check.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks expressions stage by stage, turning each stage's output into text that tables can
// compare. scan drives the scanner alone and prints its lexemes, compiled holds the result of
// lexpr_new and prints its tokens in evaluation order, and the evaluation tests pass variable
// values to lexpr_eval and print the first result. The printers build on each other: lexeme_text
// uses token_text, which uses value_text. Posted messages are state shared between tests, so tests
// that compare exact messages clear them first.
std::string value_text(const t_hatom& h) {
    t_llll* ll = llll_get();
    llll_appendhatom(ll, &h);
    std::string t = support_llll_text(ll);
    llll_free(ll);
    return t.substr(1, t.size() - 2);
}

// The value that a one-value list text holds (numbers and symbols only).
t_hatom value_of(const char* text) {
    // The brackets make a bare value such as 1/2 a list of one element. The value is copied out
    // before the list is freed, so it must not refer to anything the list owns, and the text must
    // not be empty.
    t_llll* ll = support_llll_build(("[" + std::string(text) + "]").c_str());
    t_hatom v = ll->head->value;
    llll_free(ll);
    return v;
}

// Indexed directly by o_op, so the order has to follow the operator codes. An operator added in
// the middle of the codes needs its text at the same place here, or each later one prints wrongly.
const char* const op_texts[] = {"u-", "+",  "-", "*",  "/",   "//", "%",   "**", "&&", "&", "||", "|",  "!",
                                "~",  "^^", "^", "==", "===", "!=", "!==", ">",  ">=", "<", "<=", "<<", ">>"};

// A variable prints as its index from zero and its type code: $x1 is "$0:-1" and $i3 is "$2:2". A
// user's name prints the same way, with its position in the list of names as the index.
std::string token_text(const t_lexpr_token& t) {
    switch (t.t_type) {
        case TT_VALUE: return value_text(t.t_contents);
        case TT_VAR: return "$" + std::to_string(t.t_var.v_index) + ":" + std::to_string(t.t_var.v_type);
        case TT_OP: return op_texts[t.t_operator.o_op];
        // A token may carry no name, which prints as "?()" instead of building a string from null.
        case TT_FUNC: return std::string(t.t_function.f_name ? t.t_function.f_name : "?") + "()";
        default: return "?";
    }
}

std::string lexeme_text(const t_lexpr_lexeme& l) {
    switch (l.l_type) {
        case LEXEME_OPEN: return "(";
        case LEXEME_CLOSED: return ")";
        case LEXEME_COMMA: return ",";
        case LEXEME_TOKEN: return token_text(l.l_token);
        default: return "?";
    }
}

// The lexemes of one text, and "|r" when the scan ends with result r != 0.
std::string scan(const char* text, std::vector<const char*> names = {}, long sc = EXPRPARSER_OPERAND,
                 std::string* offending_text = nullptr) {
    // Writing starts at element 1, so there is an element before the cursor even for the first
    // lexeme. That leaves room for 255 lexemes, which the texts given to this helper must not
    // exceed.
    std::vector<t_lexpr_lexeme> lexemes(256);
    int16_t numvars = 0;
    char* offending = nullptr;
    t_exprparser_data data = {&lexemes[1], &numvars, (int64_t)names.size(), names.empty() ? nullptr : names.data(),
                              &offending};
    t_exprParser p(&data);
    p.setBuffer(text);
    p.setStartCondition(sc);
    // The scanner fills the lexeme at the cursor, and this loop moves the cursor on after each
    // success. A scan that stops early therefore leaves the lexemes before the failure in place,
    // and they are printed ahead of the result code.
    long r;
    while ((r = p.lex()) == EXPRPARSER_LEXEME) data.cursor++;
    std::string out;
    for (t_lexpr_lexeme* l = &lexemes[1]; l < data.cursor; l++) out += (out.empty() ? "" : " ") + lexeme_text(*l);
    if (r != EXPRPARSER_END) out += "|" + std::to_string(r);
    // Copied before the buffer is freed; a scan that reports no text leaves the pointer null,
    // which becomes an empty string.
    if (offending_text) *offending_text = offending ? offending : "";
    sysmem_freeptr(offending);
    return out;
}

// A sign is read by its position. Where an operand is expected, - is the unary minus and +
// disappears; after an operand both are operators. So "1--2" gives a subtraction followed by a
// unary minus, and "++1" is just 1.
TEST(ExprScanner, LexemesAndStates) {
    struct {
        const char* text;
        // A user's name wins over a function of the same name unless a parenthesis follows: with
        // "sin" listed, "sin + 1" reads a variable but "sin(1)" still calls the function.
        std::vector<const char*> names;
        // The scanner splits but does not judge: "pi2" gives two values in a row, which the
        // compiler later refuses. Numbers too large for a long stop at the largest one,
        // 9223372036854775807.
        const char* want;
    } cases[] = {
        {"$x1+2", {}, "$0:-1 + 2"},
        {"$f2*3.5", {}, "$1:8 * 3.5"},
        {"$i3 $r1 $p2", {}, "$2:2 $0:4 $1:256"},
        {"-$x1", {}, "u- $0:-1"},
        {"1--2", {}, "1 - u- 2"},
        {"1 -2", {}, "1 - 2"},
        {"+1", {}, "1"},
        {"++1", {}, "1"},
        {"+-1", {}, "u- 1"},
        {"2**-1", {}, "2 ** u- 1"},
        {"a-b", {"a", "b"}, "$0:-1 - $1:-1"},
        {"a-1", {"a", "b"}, "-Eb0"},  // A in octave -1, 300 cents below C0
        {"a - 1", {"a", "b"}, "$0:-1 - 1"},
        {"sin + 1", {"sin"}, "$0:-1 + 1"},
        {"sin + 1", {}, "sin() + 1"},
        {"sin(1)", {"sin"}, "sin() ( 1 )"},
        {"pi2", {}, "3.14159265358979 2"},
        {"1/2", {}, "1 / 2"},
        {"foo_bar2", {"foo_bar"}, "$0:-1 2"},
        {"sinx", {"sinx"}, "$0:-1"},
        {"E5 e5 C-1 b-2 C#4", {}, "E5 E5 -C1 -Db1 C#4"},
        {"e", {"e"}, "$0:-1"},
        {"t2", {}, "Cx0 2"},
        {"1e", {"e"}, "1 $0:-1"},
        {"1e3", {}, "1000."},
        {".5", {}, "0.5"},
        {"1===2!==3!=4==5", {}, "1 === 2 !== 3 != 4 == 5"},
        {"1<<2<=3<4>>5>=6>7", {}, "1 << 2 <= 3 < 4 >> 5 >= 6 > 7"},
        {"1//2%3**4^^5^6&&7&8||9|0", {}, "1 // 2 % 3 ** 4 ^^ 5 ^ 6 && 7 & 8 || 9 | 0"},
        {"!~1", {}, "! ~ 1"},
        {"max(1,2)", {}, "max() ( 1 , 2 )"},
        {"exp2(log10(8))", {}, "exp2() ( log10() ( 8 ) )"},
        {"$x32767", {}, "$32766:-1"},
        {"99999999999999999999", {}, "9223372036854775807"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan(c.text, c.names), c.want);
    }
}

TEST(ExprScanner, IntervalsArePitchesAboveC0) {
    struct {
        const char* text;
        // The alteration counts whole tones, so "1.5t" is C0 raised by 3/2 of a tone. The parts of
        // the pitch are compared instead of its text because printing may respell it: "t2" in the
        // table above shows a one-tone interval as Cx0.
        t_rat<int> alter;
    } cases[] = {
        {"t", t_rat<int>(1, 1)}, {"3t", t_rat<int>(3, 1)}, {"1/2t", t_rat<int>(1, 2)}, {"1.5t", t_rat<int>(3, 2)}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<t_lexpr_lexeme> lexemes(4);
        int16_t numvars = 0;
        char* offending = nullptr;
        t_exprparser_data data = {&lexemes[1], &numvars, 0, nullptr, &offending};
        t_exprParser p(&data);
        p.setBuffer(c.text);
        ASSERT_EQ(p.lex(), EXPRPARSER_LEXEME);
        const t_hatom& v = lexemes[1].l_token.t_contents;
        // Has to hold before the pitch is read from the union.
        ASSERT_EQ(v.type, (uint32_t)H_PITCH);
        EXPECT_EQ(v.h_w.w_pitch.degree(), 0);
        EXPECT_EQ(v.h_w.w_pitch.octave(), 0);
        EXPECT_TRUE(v.h_w.w_pitch.alter() == c.alter);
        // The end must follow at once, which proves that the number and its t formed a single
        // lexeme. In "1/2t" the slash is part of the interval, not a division.
        EXPECT_EQ(p.lex(), EXPRPARSER_END);
    }
}

// Result 2 stands for a variable number outside 1 to 32767, 3 for an unknown name and 4 for text
// that fits no rule. Results 2 and 3 leave the offending text for the message; 4 leaves none.
TEST(ExprScanner, BadInputAndWhatItLeavesForTheMessage) {
    struct {
        const char* text;
        // Once names are given, a function name that is not among them and has no parenthesis
        // after it is a bad name. Its function lexeme has already been delivered by then, so
        // "sin)" prints as "sin()|3".
        std::vector<const char*> names;
        const char* want;
        const char* offending;
    } cases[] = {
        {"+ 1", {}, "|4", ""},
        {"+", {}, "|4", ""},
        {"1 + #", {}, "1 +|4", ""},
        {"$y1", {}, "|4", ""},
        {"$1", {}, "|4", ""},
        {"$x", {}, "|4", ""},
        {"$x0", {}, "|2", "$x0"},
        {"$x32768", {}, "|2", "$x32768"},
        {"foo", {}, "|3", "foo"},
        {"foo", {"bar"}, "|3", "foo"},
        {"sin)", {"x"}, "sin()|3", "sin"},
        {"e", {}, "|3", "e"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string offending;
        EXPECT_EQ(scan(c.text, c.names, EXPRPARSER_OPERAND, &offending), c.want);
        EXPECT_EQ(offending, c.offending);
    }
    // In the operator state + and - are the two-operand operators.
    EXPECT_EQ(scan("+1", {}, EXPRPARSER_OPERATOR), "+ 1");
    // The start state alone makes the difference: in the operand state the same text would begin
    // with the unary "u-".
    EXPECT_EQ(scan("-1", {}, EXPRPARSER_OPERATOR), "- 1");
}

// A compiled expression from one symbol atom holding the whole text.
struct compiled {
    // Null when compilation failed. The object owns the expression and its destructor frees it, so
    // it should be passed by reference, not copied.
    t_lexpr* x;
    explicit compiled(const char* text, std::vector<const char*> names = {}) {
        t_atom a;
        atom_setsym(&a, gensym(text));
        x = lexpr_new(1, &a, (long long)names.size(), names.empty() ? nullptr : names.data(), nullptr);
    }
    // Passes the atoms separately, as when an expression arrives already split into numbers and
    // symbols.
    compiled(std::vector<t_atom> atoms) { x = lexpr_new((short)atoms.size(), atoms.data(), 0, nullptr, nullptr); }
    ~compiled() { lexpr_free(x); }
    std::string tokens() const {
        // Returns a marker for a failed compilation, so that a table test reports a readable
        // mismatch instead of reading through null.
        if (!x) return "<failed>";
        std::string out;
        for (long long i = 0; i < x->l_size; i++) out += (i ? " " : "") + token_text(x->l_tokens[i]);
        return out;
    }
};

// Powers group from the left, so 2 ** 3 ** 2 is 8 ** 2 = 64 and not 512, and they bind tighter
// than the unary minus, so -2 ** 2 is -4. In makepitch(9, 0, 4) degree 9 is one octave of 7 plus
// 2, which turns octave 4 into E5.
TEST(LexprCompile, OrderingAndFolding) {
    struct {
        const char* text;
        // Tokens appear in evaluation order, operands before their operator. In "$i1 + 2 - 3" the
        // subtraction becomes an addition of -3, which joins the 2 to give -1. A call to random is
        // kept, though its constant arguments are folded: 1+1 becomes 2.
        const char* want;
    } cases[] = {
        {"1 + 2 * 3", "7"},
        {"2 ** 3 ** 2", "64"},
        {"-2 ** 2", "-4"},
        {"(1 + 2) * 3", "9"},
        // A variable of any type may be a double, whose sums depend on their
        // order: its chains stay as written. Integer variables wrap, and
        // regroup exactly.
        {"$x1 + 2 + 3", "$0:-1 2 + 3 +"},
        {"2 + $x1 + 3", "2 $0:-1 + 3 +"},
        {"$x1 + 2 - 3", "$0:-1 2 + 3 -"},
        {"$i1 + 2 + 3", "$0:2 5 +"},
        {"2 + $i1 + 3", "$0:2 5 +"},
        {"$i1 + 2 - 3", "$0:2 -1 +"},
        {"$i1 * 2 * -3", "$0:2 -6 *"},
        {"$i1 + 2 + 3.5", "$0:2 2 + 3.5 +"},
        {"($i1 + $i2) * 2 * 3", "$0:2 $1:2 + 6 *"},
        {"$f1 & 6 & 3", "$0:8 2 &"},
        {"$x1 - 2 - 3", "$0:-1 2 - 3 -"},
        {"$i1 - 2 - 3", "$0:2 2 - 3 -"},
        // A division stays a division: a product by the reciprocal rounds
        // and wraps differently.
        {"$x1 * 2 / 4", "$0:-1 2 * 4 /"},
        {"$x1 * 2 / 0", "$0:-1 2 * 0 /"},
        {"$x1 * 2 / C5", "$0:-1 2 * C5 /"},
        {"$i1 * 3 / -4", "$0:2 3 * -4 /"},
        {"random(1, 6)", "1 6 random()"},
        {"random(1+1, 6)", "2 6 random()"},
        {"sin(0)", "0."},
        {"cos(pi)", "-1."},
        {"max(2, 7/2) + min(1, 0.5)", "4."},
        {"makepitch(9, 0, 4)", "E5"},
        {"sin($x1) * 2", "$0:-1 sin() 2 *"},
        {"$x1 && 1 || 0", "$0:-1 1 && 0 ||"},
        {"-$x1", "$0:-1 u-"},
        {"!0", "1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        compiled e(c.text);
        EXPECT_EQ(e.tokens(), c.want);
    }
    // Folding a valid expression must not post anything.
    EXPECT_TRUE(support_post_texts().empty());
}

// Structural errors give null without a message, unlike the scanner failures tested further down.
// Several of these texts scan well: "2 ** -1" yields four good lexemes, but the ordering refuses a
// unary minus after a power.
TEST(LexprCompile, SilentFailures) {
    for (const char* text :
         {"2 ** -1", "max(1)", "sin(1, 2)", "1 2", "(1", "1)", "1 +", "", ",", "pi2", "(1, 2)",
          // Each call's own count: a surplus here does not make up for a lack there.
          "sin(1, 2) + max(3)", "max(1, 2, 3) * max(4)", "max(3) + sin(1, 2)", "makepitch(1, 2) + sin(3, 4)",
          "max((1, 2))", "max(1, 2) + (3, 4)", "sin()", "max(, 1)", "max(1 2, 3)", "random(1, 2, 3) + max(4)"}) {
        SCOPED_TRACE(text);
        compiled e(text);
        EXPECT_EQ(e.x, nullptr);
    }
    EXPECT_TRUE(support_post_texts().empty());
}

TEST(LexprCompile, EachCallGetsItsOwnArguments) {
    struct {
        const char* text;
        // In max(min(1, 2), sin(0)) the inner calls give the long 1 and the double 0., and max
        // returns the winner with its own type, so the result is "1" without a point. Adding 0 to
        // the pitch D4 turns it into its cents, 5000.
        const char* want;
    } cases[] = {
        {"max(1, 2) + sin(0)", "2."},
        {"max(min(1, 2), sin(0))", "1"},
        {"makepitch(1, 0, 4) + 0", "5000"},
        {"max((1), (2 + 3))", "5"},
        {"max(1, 2) * max(3, $x1)", "2 3 $0:-1 max() *"},
        {"random(1 + 1, 6)", "2 6 random()"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        compiled e(c.text);
        EXPECT_EQ(e.tokens(), c.want);
    }
}

// Rationals divided by zero are the rational infinities, without a post,
// whether the division is folded or evaluated.
TEST(LexprEval, RationalDivisionByZeroGivesTheInfinities) {
    // Starts from an empty list of messages, so that the check at the end sees just what these
    // cases post.
    platform_clear_posts();
    struct {
        const char* text;
        // Constant expressions get a value here too; it is simply not used.
        const char* var;
        // The sign of the dividend decides the sign of the infinity, and a zero dividend gives
        // 0/0. Pitches count as cents in a division and C0 is worth zero, so C5 / C0 is 6000 / 0
        // and prints "1/0".
        const char* want;
    } cases[] = {
        {"(1/2) / 0", "0", "1/0"},        {"(-1/2) / 0", "0", "-1/0"},
        {"$x1 // 0", "1/3", "1/0"},       {"$x1 // 0", "-1/3", "-1/0"},
        {"$x1 / 0", "2/3", "1/0"},        {"C5 / C0", "0", "1/0"},
        {"3 / C0", "0", "1/0"},           {"(0 / 1) / C0", "0", "0/0"},
        {"(1/2) / $x1", "0", "1/0"},      {"$x1 / (2 - 2)", "-7/2", "-1/0"},
        {"(2/3) // (1 - 1)", "0", "1/0"}, {"1 / 0", "0", "1/0"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        compiled e(c.text);
        ASSERT_NE(e.x, nullptr);
        t_hatom var = value_of(c.var);
        t_hatom* result = lexpr_eval(e.x, &var);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(value_text(result[0]), c.want);
        sysmem_freeptr(result);
    }
    EXPECT_TRUE(support_post_texts().empty());
}

// A folded expression has exactly the value that evaluating it as written
// gives: constants are combined in the user's grouping, and chains whose
// value depends on the order (doubles, signed zeros, wrapping longs beside
// doubles) are not regrouped.
TEST(LexprCompile, FoldingGivesTheValueOfTheExpressionAsWritten) {
    volatile double zero = 0.0;  // kept from being folded by the compiler of this test
    struct {
        const char* text;
        // In the first case 0 * -10 is the integer 0, which has no sign, so the product with 7.5
        // is +0 and its power -9 is plus infinity. Multiplying -10 by 7.5 first would give 0 * -75
        // = -0 and then minus infinity.
        double want;
    } cases[] = {
        {"((0 * -10) * 7.5) ** (-9)", std::pow((double)(0 * -10) * 7.5, -9.0)},
        {"(0 * -10) * 7.5", zero * 7.5},
        {"0 * -10 * 7.5", zero * 7.5},
        {"(0.1 + 0.2) + 0.3", (0.1 + 0.2) + 0.3},
        {"0.1 + 0.2 + 0.3", (0.1 + 0.2) + 0.3},
        {"0.1 + (0.2 + 0.3)", 0.1 + (0.2 + 0.3)},
        {"(9223372036854775807 + 1) + 0.5", (double)LLONG_MIN + 0.5},
        {"9223372036854775807 + 1 + 0.5", (double)LLONG_MIN + 0.5},
        {"1e308 * 10 * 0.1", 1e308 * 10 * 0.1},
        {"1e308 * 10 / 10", 1e308 * 10 / 10},
        {"0.1 * 3 - 0.3 - 0.0", 0.1 * 3 - 0.3 - 0.0},
        {"-0.0 - 0 - 0", -0.0 - 0.0 - 0.0},
        {"0.7 / 3 * 3", 0.7 / 3 * 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        compiled e(c.text);
        ASSERT_NE(e.x, nullptr);
        ASSERT_EQ(e.x->l_size, 1);  // all constant: folded to one value
        const t_hatom& v = e.x->l_tokens[0].t_contents;
        // The value is read as a double from here on, so the type has to be settled first.
        ASSERT_EQ(v.type, H_DOUBLE);
        // Zero and minus zero compare equal, so the sign bit is compared separately.
        EXPECT_EQ(std::signbit(v.h_w.w_double), std::signbit(c.want));
        // A NaN is not equal even to itself and needs its own check.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(v.h_w.w_double));
        else
            EXPECT_EQ(v.h_w.w_double, c.want);
    }
    // With a variable, the chain is evaluated in the written order.
    struct {
        const char* text;
        // With 0.1, adding 0.2 and then 0.3 gives 0.6000000000000001, while adding a ready-made
        // 0.5 would give 0.6. In the last row 0.0 * -10 is minus zero and keeps its sign through
        // the final product; combining -10 * 0 first would lose it.
        double var, want;
    } with_var[] = {
        {"$x1 + 0.2 + 0.3", 0.1, (0.1 + 0.2) + 0.3}, {"0.2 + $x1 + 0.3", 0.1, (0.2 + 0.1) + 0.3},
        {"$x1 + 2 + 3", 0.1, (0.1 + 2) + 3},         {"$x1 - 2 - 3", 0.1, (0.1 - 2) - 3},
        {"$x1 + 2 - 3", 0.1, (0.1 + 2) - 3},         {"$x1 * 3 / 7", 0.1, 0.1 * 3 / 7},
        {"$x1 * -10 * 0", 0.0, 0.0 * -10 * 0},
    };
    for (auto& c : with_var) {
        SCOPED_TRACE(c.text);
        compiled e(c.text);
        ASSERT_NE(e.x, nullptr);
        t_hatom var;
        // Set as a double directly, so that no trip through text can disturb the bits being
        // compared.
        hatom_setdouble(&var, c.var);
        t_hatom* result = lexpr_eval(e.x, &var);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result[0].type, H_DOUBLE);
        EXPECT_EQ(result[0].h_w.w_double, c.want);
        EXPECT_EQ(std::signbit(result[0].h_w.w_double), std::signbit(c.want));
        sysmem_freeptr(result);
    }
}

TEST(LexprCompile, ScannerFailuresArePosted) {
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"$x0 + 1", "Bad variable: $x0"}, {"$x40000", "Bad variable: $x40000"},
        {"foo + 1", "Bad name: foo"},     {"1 + #", "Bad expression"},
        {"sin", "Bad name: sin"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared on each pass because the whole list of messages is compared: exactly one is
        // expected per failure.
        platform_clear_posts();
        std::vector<const char*> names;
        // Without names, "sin" would be accepted as a function. Supplying any other name makes it
        // a bad one.
        if (std::string(c.text) == "sin") names = {"x"};
        compiled e(c.text, names);
        EXPECT_EQ(e.x, nullptr);
        EXPECT_EQ(support_post_texts(), std::vector<std::string>{c.message});
    }
    // 4096 lexemes are too many; 4095 compile as far as the ordering.
    std::vector<t_atom> atoms(4096);
    // A row of 4096 ones is no valid expression either, so the posted message shows that the
    // length is checked before the structure.
    for (auto& a : atoms) atom_setlong(&a, 1);
    platform_clear_posts();
    compiled too_long(atoms);
    EXPECT_EQ(too_long.x, nullptr);
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Expression is too long"});
    std::vector<t_atom> sum;
    // Gives 2047 pairs of "1 +", and with the last 1 that makes 4095 lexemes, the longest accepted
    // length. The 2048 ones fold to a single value.
    for (int i = 0; i < 2047; i++) {
        t_atom a;
        atom_setlong(&a, 1);
        sum.push_back(a);
        atom_setsym(&a, gensym("+"));
        sum.push_back(a);
    }
    t_atom last;
    atom_setlong(&last, 1);
    sum.push_back(last);
    platform_clear_posts();
    compiled longest(sum);
    EXPECT_EQ(longest.tokens(), "2048");
    EXPECT_TRUE(support_post_texts().empty());
}

TEST(LexprCompile, AtomsAndVariables) {
    t_atom a[3];
    atom_setsym(&a[0], gensym("$x1"));
    atom_setsym(&a[1], gensym("+"));
    atom_setlong(&a[2], 2);
    compiled split(std::vector<t_atom>(a, a + 3));
    compiled whole("$x1+2");
    EXPECT_EQ(split.tokens(), "$0:-1 2 +");
    EXPECT_EQ(whole.tokens(), split.tokens());

    t_atom b[2];
    atom_setlong(&b[0], 2);
    // The scanner's state carries over from one atom to the next: after the operand 2, the symbol
    // "-1" is read as a minus and a 1, so the result is 2 - 1 = 1.
    atom_setsym(&b[1], gensym("-1"));
    compiled minus(std::vector<t_atom>(b, b + 2));
    EXPECT_EQ(minus.tokens(), "1");

    compiled named("a + b * 2", {"a", "b"});
    EXPECT_EQ(named.tokens(), "$0:-1 $1:-1 2 * +");
    EXPECT_EQ(named.x->l_numvars, 2);
    compiled third("$x3 * 2");
    // l_numvars is the highest variable number in use, not how many variables occur: $x3 alone
    // gives 3. The array handed to the evaluation needs that many values.
    EXPECT_EQ(third.x->l_numvars, 3);
    compiled none("1 + 1");
    EXPECT_EQ(none.x->l_numvars, 0);
}

// The letter of a variable converts its value as it is read: 2.7 through $i1 becomes 2, and 6000
// through $p1 becomes C5. Plain $x keeps the type, so 3 * 2 / 4 is the rational 3/2, and a symbol
// passes through sin unchanged.
TEST(LexprEval, VariablesAreConvertedAndMissingOnesStop) {
    struct {
        const char* text;
        std::vector<const char*> vars;  // values as texts
        const char* want;
    } cases[] = {
        {"$i1", {"2.7"}, "2"},
        {"$f1 + 1", {"1"}, "2."},
        {"$r1", {"0.25"}, "1/4"},
        {"$p1", {"6000"}, "C5"},
        {"$x1 * 2 / 4", {"3"}, "3/2"},
        {"$x1 + 2 - 3", {"10"}, "9"},
        {"$x1 - 2 - 3", {"10"}, "5"},
        {"sin($x1)", {"x"}, "x"},
        {"$x2 // $x1", {"2", "7"}, "3"},
        {"$x1 ** $x2 ** 2", {"2", "3"}, "64"},
        {"max($x1, $x2) + 1", {"1/2", "0.25"}, "3/2"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        compiled e(c.text);
        ASSERT_NE(e.x, nullptr);
        std::vector<t_hatom> vars;
        // The position in this array is the variable's number less one, whatever the order in the
        // text: "$x2 // $x1" with 2 and 7 is 7 // 2 = 3.
        for (const char* v : c.vars) vars.push_back(value_of(v));
        t_hatom* result = lexpr_eval(e.x, vars.data());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(value_text(result[0]), c.want);
        sysmem_freeptr(result);
    }
    compiled e("$x1 + 1");
    t_hatom missing;
    // This type marks a variable without a value. lexpr_eval then returns null, leaving nothing to
    // free, and lexpr_eval_upon reports the same failure by a non-zero return.
    missing.type = H_NOTHING;
    EXPECT_EQ(lexpr_eval(e.x, &missing), nullptr);
    // lexpr_eval_upon works in memory supplied by the caller; room for the largest number of
    // lexemes is enough for any expression that compiles.
    std::vector<t_hatom> stack(LEXPR_MAX_LEXEMES);
    EXPECT_TRUE(lexpr_eval_upon(e.x, &missing, stack.data()));
}

// A new expression starts with one owner, and lexpr_retain returns the raised count. Each retain
// needs its own release, so the count is back to one before e is destroyed. Freeing null is
// allowed.
TEST(LexprEval, SharedByReferenceCount) {
    compiled e("$x1 + 1");
    EXPECT_EQ(e.x->l_count, 1);
    EXPECT_EQ(lexpr_retain(e.x), 2);
    lexpr_release(e.x);
    EXPECT_EQ(e.x->l_count, 1);
    lexpr_free(nullptr);
}

// Taking away a constant becomes adding its negative, and dividing by one becomes multiplying by
// its reciprocal. Exact constants stay exact: 4 turns into the rational 1/4, -4 into -1/4 with the
// sign on top, while the double 0.5 turns into 2.
TEST(LexprInvert, SubtractionAndDivisionByConstants) {
    struct {
        bool divide;
        const char* constant;
        const char* want;
    } cases[] = {
        {false, "3", "-3"}, {false, "1/2", "-1/2"}, {false, "2.5", "-2.5"}, {true, "4", "1/4"},  {true, "-4", "-1/4"},
        {true, "1", "1"},   {true, "-1", "-1"},     {true, "2/3", "3/2"},   {true, "0.5", "2."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.constant);
        t_lexpr_lexeme op;
        if (c.divide)
            lexpr_append_lexeme_DIV(&op);
        else
            lexpr_append_lexeme_MINUS(&op);
        t_lexpr_token k;
        k.t_type = TT_VALUE;
        t_llll* ll = support_llll_build(("[" + std::string(c.constant) + "]").c_str());
        k.t_contents = ll->head->value;
        llll_free(ll);
        // Both tokens are changed in place, and 0 reports success. Operator and constant have to
        // change together, or the expression would take another value.
        EXPECT_EQ(lexpr_invert(&op.l_token, &k), 0);
        EXPECT_EQ(op.l_token.t_operator.o_op, c.divide ? O_TIMES : O_PLUS);
        // Both rewritten operators carry 3 here, unlike the ready-made plus and times in the next
        // test, which carry 7 and 1.
        EXPECT_EQ(op.l_token.t_operator.o_properties, 3);
        EXPECT_EQ(value_text(k.t_contents), c.want);
    }
}

TEST(LexprTokens, ReadyMadeOperatorsAndFunctions) {
    struct {
        void (*get)(t_lexpr_token*);
        // The inverses go in pairs, plus with minus and times with division, and each operator of
        // a pair names the other.
        int32_t op, inverse;
        int64_t flags;
    } ops[] = {{get_plus_operator, O_PLUS, O_MINUS, 7},
               {get_minus_operator, O_MINUS, O_PLUS, 6},
               {get_times_operator, O_TIMES, O_DIV, 1},
               {get_div_operator, O_DIV, O_TIMES, 4}};
    for (auto& o : ops) {
        t_lexpr_token t;
        o.get(&t);
        EXPECT_EQ(t.t_type, TT_OP);
        EXPECT_EQ(t.t_arity, 2);
        EXPECT_EQ(t.t_operator.o_op, o.op);
        EXPECT_EQ(t.t_operator.o_inverse, o.inverse);
        EXPECT_EQ(t.t_operator.o_properties, o.flags);
    }
    t_lexpr_token s;
    // Filled in beforehand to show that get_sqrt_function leaves the name and the folding flag
    // alone. A caller that relies on either must set it.
    s.t_function.f_name = "kept";
    s.t_function.f_dontfold = 5;
    get_sqrt_function(&s);
    t_hatom nine, r;
    hatom_setlong(&nine, 9);
    // A function of one operand takes null for the other two. The root of the long 9 comes out as
    // the double "3.".
    lexpr_eval_one(&s, &nine, nullptr, nullptr, &r);
    EXPECT_EQ(value_text(r), "3.");
    EXPECT_STREQ(s.t_function.f_name, "kept");
    EXPECT_EQ(s.t_function.f_dontfold, 5);
}

}  // namespace
