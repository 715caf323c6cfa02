// The named functions of expressions evaluated through the whole path (text,
// scanner, compiler, evaluator): with a variable operand, so that the
// function token is kept, and with constants, so that it is folded.
#include "math/llll_expr_commons.h"
#include "math/llll_math.h"

#include "fixture.h"
#include "forms/llll_commons.h"
#include "llll_check.h"
#include "parsers/strparser/strparser.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Takes expression texts through compilation and evaluation and compares each result by its
// printed form. compile turns a text into an expression, eval_with feeds it one variable read from
// text and copies the first result out, and text_of_value prints a value by wrapping it in a list
// and cutting off the brackets. Comparing text checks the type along with the number, since a
// double prints as "5." and a long as "5". The constant cases skip evaluation and read the single
// token that folding leaves, and the builder cases fill lexemes directly, without any text.
std::string text_of_value(const t_hatom& h) {
    t_llll* ll = llll_get();
    llll_appendhatom(ll, &h);
    std::string t = support_llll_text(ll);
    llll_free(ll);
    return t.substr(1, t.size() - 2);
}

// The whole text goes in as one symbol atom, with no names given, so variables must be written in
// the $ form. The caller owns the result and must release it with lexpr_free; a text that fails to
// compile gives null.
t_lexpr* compile(const char* text) {
    t_atom a;
    atom_setsym(&a, gensym(text));
    return lexpr_new(1, &a, 0, nullptr, nullptr);
}

// The value of the expression with $x1 = the value read from its text form.
t_hatom eval_with(const char* text, const char* x1) {
    t_lexpr* e = compile(text);
    t_hatom out;
    // Set before anything can fail, so that a failed compilation or evaluation returns a typed
    // value that the caller can print and compare.
    out.type = H_NULL;
    if (!e) return out;
    t_llll* ll = llll_from_text_buf(x1);
    // Reads the first element without a check, so x1 must hold at least one value. The list is
    // kept until after the evaluation.
    t_hatom var = ll->head->value;
    t_hatom* result = lexpr_eval(e, &var);
    // The first result is copied out before its array is freed.
    if (result) out = result[0];
    sysmem_freeptr(result);
    llll_free(ll);
    lexpr_free(e);
    return out;
}

}  // namespace

TEST(ExprFunctions, EachFunctionThroughTheWholePath) {
    struct {
        const char* text;
        const char* x1;
        const char* want;
    } cases[] = {
        // two-argument functions on doubles
        {"fmod($x1, 3)", "7.5", "1.5"},
        {"fmod(7.5, $x1)", "2", "1.5"},
        {"atan2($x1, 1)", "0", "0."},
        {"hypot($x1, 4)", "3", "5."},
        // one-argument functions on values
        {"int($x1)", "2.7", "2"},
        {"abs($x1)", "-3", "3"},
        {"abs($x1)", "-1/2", "1/2"},
        {"sgn($x1)", "-1/2", "-1"},
        {"float($x1)", "1/4", "0.25"},
        {"rat($x1)", "0.5", "1/2"},
        {"num($x1)", "3/4", "3"},
        {"den($x1)", "3/4", "4"},
        {"pitch($x1)", "6000", "C5"},
        {"degree($x1)", "E5", "2"},
        {"octave($x1)", "E5", "5"},
        {"alter($x1)", "C#5", "1/2"},
        {"alter($x1)", "C5", "0"},
        {"cents($x1)", "C#5", "6100"},
        {"int($x1)", "foo", "foo"},  // not a number: passed through
        // two-argument functions on values
        {"bessel(0, $x1)", "0", "1."},
        {"bessel($x1, 0)", "1", "0."},
        {"enharm($x1, 1)", "C#5", "Db5"},
        {"enharm($x1, -1)", "Db5", "C#5"},
        {"cents(enharm($x1, 1))", "C#5", "6100"},
        {"enharm($x1, 1)", "6100", "Db5"},
        {"mod($x1, 3)", "-1", "2"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + c.x1);
        // mod and fmod are separate functions: mod of -1 and 3 must print "2", a long with the
        // sign of the divisor, while fmod works on doubles.
        EXPECT_EQ(text_of_value(eval_with(c.text, c.x1)), c.want);
    }
    // bessel is the library's jn: order from the first operand, truncated
    t_hatom j = eval_with("bessel($x1, 2.5)", "1.9");
    // The type is checked before the double is read. The operand 1.9 must become order 1, not 2,
    // to match jn(1, 2.5).
    ASSERT_EQ(hatom_gettype(&j), H_DOUBLE);
    EXPECT_DOUBLE_EQ(hatom_getdouble(&j), ::jn(1, 2.5));
    j = eval_with("bessel(3, $x1)", "7");
    EXPECT_DOUBLE_EQ(hatom_getdouble(&j), ::jn(3, 7.));
    EXPECT_TRUE(support_post_texts().empty());
}

// Nested constant parts fold too: 6000 has octave 5 and 6200 is a D, degree 1, so the last case
// folds to 6. In den(6/4) the division folds first, to 3/2, whose denominator is 2.
TEST(ExprFunctions, ConstantCallsAreFolded) {
    struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"fmod(7.5, 2)", "1.5"},
        {"hypot(6, 8)", "10."},
        {"abs(-7/2)", "7/2"},
        {"den(6/4)", "2"},
        {"enharm(C#5, 1)", "Db5"},
        {"bessel(0, 0)", "1."},
        {"octave(6000) + degree(6200)", "6"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        t_lexpr* e = compile(c.text);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->l_size, 1);  // one value left
        EXPECT_EQ(e->l_tokens[0].t_type, TT_VALUE);
        EXPECT_EQ(text_of_value(e->l_tokens[0].t_contents), c.want);
        lexpr_free(e);
    }
}

TEST(ExprFunctions, ValueAndFunctionLexemeBuilders) {
    t_lexpr_lexeme l;
    EXPECT_EQ(lexpr_append_lexeme_RATIONAL(&l, genrat(-6, 8)), 1);
    EXPECT_EQ(l.l_type, LEXEME_TOKEN);
    EXPECT_EQ(l.l_token.t_type, TT_VALUE);
    EXPECT_EQ(hatom_gettype(&l.l_token.t_contents), H_RAT);
    EXPECT_EQ(text_of_value(l.l_token.t_contents), "-3/4");
    struct {
        // The builders take different kinds of function pointer, so lambdas without captures wrap
        // them into one signature that the table can hold.
        long (*build)(t_lexpr_lexeme*);
        int16_t arity;
        // random is marked as not to be folded, because folding would fix one draw in the compiled
        // expression for good.
        int64_t type, dontfold;
    } builders[] = {
        {[](t_lexpr_lexeme* x) { return lexpr_append_lexeme_FUNC_binary_DOUBLE(x, "hypot", ::hypot); }, 2,
         LEXPR_FN_DOUBLE, 0},
        {[](t_lexpr_lexeme* x) { return lexpr_append_lexeme_FUNC_unary_ALL(x, "abs", hatom_fn_abs); }, 1,
         LEXPR_FN_VALUES, 0},
        {[](t_lexpr_lexeme* x) { return lexpr_append_lexeme_FUNC_binary_ALL_dontfold(x, "random", hatom_fn_random); },
         2, LEXPR_FN_VALUES, 1},
    };
    for (auto& b : builders) {
        t_lexpr_lexeme f;
        EXPECT_EQ(b.build(&f), 1);
        EXPECT_EQ(f.l_type, LEXEME_TOKEN);
        EXPECT_EQ(f.l_token.t_type, TT_FUNC);
        EXPECT_EQ(f.l_token.t_arity, b.arity);
        EXPECT_EQ(f.l_token.t_function.f_type, b.type);
        EXPECT_EQ(f.l_token.t_function.f_dontfold, b.dontfold);
    }
}
