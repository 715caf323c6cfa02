// The expression scanner's rules, by longest match (ties go to the rule
// listed first), written as one pass of candidate matches per lexeme.
#include "math/exprparser/exprparser.h"

#include "math/llll_math.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// The scanner's state, at the start of the arena.
struct exprparser_state {
    // Set once by the constructor and carried over by reset(), which clears the other fields. The
    // parser does not free it.
    t_exprparser_data* data;
    // Next character to read, inside the scan's own text. Null while there is no text, which lex()
    // answers with EXPRPARSER_END.
    char* pos;
    // Tells whether an operand or an operator is expected next, which settles how + and - are
    // read.
    long start_condition;
};
// The constructor sets the arena pointer just past this room, so a larger state would run into
// what is stored after it.
static_assert(sizeof(exprparser_state) <= EXPRPARSER_STATE_SIZE, "the state fits its reserved room");

// Rules in the order of precedence between matches of equal length.
enum exprparser_rule {
    // Stands for no match. It has length 0, so a candidate with any length beats it although its
    // number is the smallest.
    R_NONE,
    R_OPEN,
    R_CLOSED,
    R_COMMA,
    R_VAR,
    R_OPERATOR,
    R_MINUS,
    R_UMINUS,
    R_LONG,
    R_DOUBLE,
    R_PITCH_ACC_INT,
    R_PITCH_INT_ACC,
    R_PITCH_INT_T,
    R_PITCH_RAT_T,
    R_INT_T,
    R_RAT_T,
    R_DEC_T,
    R_T,
    R_PI,
    // Must stay before R_NAME: min matches both rules with length 3, and the tie has to give the
    // function.
    R_FUNC,
    R_NAME
};

// The best candidate so far; a length of 0 means that nothing has matched yet.
struct exprparser_match {
    exprparser_rule rule;
    size_t length;
    long which;  // the operator or function entry
};

struct exprparser_operator {
    const char* text;
    long (*build)(t_lexpr_lexeme*);
};

// Every operator but -, whose meaning depends on the state; + only where an
// operator is expected (entry 0).
const exprparser_operator exprparser_operators[] = {
    {"+", lexpr_append_lexeme_PLUS},      {"*", lexpr_append_lexeme_TIMES},   {"/", lexpr_append_lexeme_DIV},
    {"//", lexpr_append_lexeme_DIVDIV},   {"%", lexpr_append_lexeme_MOD},     {"**", lexpr_append_lexeme_POW},
    {"&&", lexpr_append_lexeme_LOGAND},   {"&", lexpr_append_lexeme_BITAND},  {"||", lexpr_append_lexeme_LOGOR},
    {"|", lexpr_append_lexeme_BITOR},     {"!", lexpr_append_lexeme_LOGNOT},  {"~", lexpr_append_lexeme_BITNOT},
    {"^^", lexpr_append_lexeme_LOGXOR},   {"^", lexpr_append_lexeme_BITXOR},  {"==", lexpr_append_lexeme_EQ},
    {"===", lexpr_append_lexeme_EQMATCH}, {"!=", lexpr_append_lexeme_NEQ},    {"!==", lexpr_append_lexeme_NEQMATCH},
    {">", lexpr_append_lexeme_GT},        {">=", lexpr_append_lexeme_GE},     {"<", lexpr_append_lexeme_LT},
    {"<=", lexpr_append_lexeme_LE},       {"<<", lexpr_append_lexeme_LSHIFT}, {">>", lexpr_append_lexeme_RSHIFT},
};

// The kind fixes the signature behind the stored pointer: D takes doubles, V takes values, and the
// digit is the number of arguments.
enum exprparser_fn_kind { FN_D1, FN_D2, FN_V1, FN_V2, FN_V2_NOFOLD, FN_V3 };

struct exprparser_function {
    const char* name;
    exprparser_fn_kind kind;
    // Held under one common pointer type. The entry's kind must agree with the real signature,
    // because exprparser_build_function casts back by kind alone.
    lexpr_generic_fn fn;
};

// A function pointer may be cast to another function pointer type and back unchanged, but it must
// not be called before it has its own type again.
template <class F>
lexpr_generic_fn generic(F f) {
    return reinterpret_cast<lexpr_generic_fn>(f);
}

// The lambda pins the call to a double argument, as a bare name like cos may stand for several
// overloads and has no single address. The static_cast turns the lambda into a plain function
// pointer, and #NAME supplies the text to match.
#define D1(NAME)                                                                                \
    {                                                                                           \
#NAME, FN_D1, generic(static_cast <lexpr_double_fn1>([](double x) { return NAME(x); })) \
    }
#define D2(NAME)                                                                                             \
    {                                                                                                        \
#NAME, FN_D2, generic(static_cast <lexpr_double_fn2>([](double x, double y) { return NAME(x, y); })) \
    }

// Entries may stand in any order even where one name begins another: for atan2 both atan and atan2
// match, and the longer one wins.
const exprparser_function exprparser_functions[] = {
    D1(cos),
    D1(sin),
    D1(tan),
    D1(exp),
    D1(log),
    D1(acos),
    D1(asin),
    D1(atan),
    D1(cosh),
    D1(sinh),
    D1(tanh),
    D1(exp2),
    D1(log2),
    D1(sqrt),
    D1(ceil),
    D1(acosh),
    D1(asinh),
    D1(atanh),
    D1(log10),
    D1(floor),
    D1(round),
    D1(trunc),
    D2(fmod),
    D2(atan2),
    D2(hypot),
    {"int", FN_V1, generic(hatom_fn_int)},
    {"rat", FN_V1, generic(hatom_fn_rat)},
    {"num", FN_V1, generic(hatom_fn_num)},
    {"den", FN_V1, generic(hatom_fn_den)},
    {"abs", FN_V1, generic(hatom_fn_abs)},
    {"sgn", FN_V1, generic(hatom_fn_sgn)},
    {"float", FN_V1, generic(hatom_fn_float)},
    {"pitch", FN_V1, generic(hatom_fn_pitch)},
    {"degree", FN_V1, generic(hatom_fn_degree)},
    {"octave", FN_V1, generic(hatom_fn_octave)},
    {"alter", FN_V1, generic(hatom_fn_alter)},
    {"cents", FN_V1, generic(hatom_fn_cents)},
    {"pow", FN_V2, generic(hatom_op_pow)},
    {"mod", FN_V2, generic(hatom_fn_mod)},
    {"min", FN_V2, generic(hatom_fn_min)},
    {"max", FN_V2, generic(hatom_fn_max)},
    {"bessel", FN_V2, generic(hatom_fn_jn)},
    {"approx", FN_V2, generic(hatom_fn_approx)},
    {"enharm", FN_V2, generic(hatom_fn_enharm)},
    {"random", FN_V2_NOFOLD, generic(hatom_fn_random)},
    {"makepitch", FN_V3, generic(hatom_fn_makepitch)},
};
#undef D1
#undef D2

bool exprparser_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Digits are not part of a name, so the name rule takes only the x of x2. Functions such as log10
// are matched through their table instead.
bool exprparser_is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

size_t exprparser_count_digits(const char* s) {
    size_t n = 0;
    while (parser_is_digit(s[n])) n++;
    return n;
}

// A decimal without a sign (digits and a point, a point and digits, or an
// exponent), or 0.
size_t exprparser_match_decimal(const char* s) {
    // Refuses a leading sign before the shared matcher sees it, so -1.5 gives a minus and then a
    // decimal.
    if (!parser_is_digit(s[0]) && s[0] != '.') return 0;
    return parser_match_double(s, true, false);
}

// Keeps the better of two candidates. Callers may pass a length of 0 for a rule that did not
// match, and the order of calls does not matter between different rules.
void exprparser_consider(exprparser_match* best, exprparser_rule rule, size_t length, long which = 0) {
    if (length == 0) return;
    if (length > best->length || (length == best->length && rule < best->rule)) *best = {rule, length, which};
}

// Tries the rules at s without consuming anything. The state sc affects only + and -; the other
// rules compete in the same way in both states.
exprparser_match exprparser_longest(const char* s, long sc) {
    exprparser_match best = {R_NONE, 0, 0};
    char c = s[0];
    if (c == '(') exprparser_consider(&best, R_OPEN, 1);
    if (c == ')') exprparser_consider(&best, R_CLOSED, 1);
    if (c == ',') exprparser_consider(&best, R_COMMA, 1);
    // The test of s[1] is needed because strchr also finds the terminating null, so a $ at the end
    // of the text would pass as a variable type.
    if (c == '$' && s[1] && strchr("xfirp", s[1])) {
        size_t digits = exprparser_count_digits(s + 2);
        // The 2 covers the $ and the type letter: $x12 has length 4. Without digits there is no
        // variable.
        if (digits) exprparser_consider(&best, R_VAR, 2 + digits);
    }
    // Starting at 1 leaves out + where an operand is expected. All entries are tried, so === wins
    // over == by length.
    for (size_t i = sc == EXPRPARSER_OPERATOR ? 0 : 1; i < sizeof exprparser_operators / sizeof *exprparser_operators;
         i++) {
        size_t len = strlen(exprparser_operators[i].text);
        if (strncmp(s, exprparser_operators[i].text, len) == 0) exprparser_consider(&best, R_OPERATOR, len, (long)i);
    }
    if (c == '-') exprparser_consider(&best, sc == EXPRPARSER_OPERATOR ? R_MINUS : R_UMINUS, 1);
    size_t digits = exprparser_count_digits(s);
    exprparser_consider(&best, R_LONG, digits);
    size_t decimal = exprparser_match_decimal(s);
    exprparser_consider(&best, R_DOUBLE, decimal);
    // A note letter can also begin a function or a name, so these are candidates like the others
    // and length decides.
    if (parser_is_note_letter(c)) {
        exprparser_consider(&best, R_PITCH_ACC_INT, parser_match_pitch_acc_int(s));
        exprparser_consider(&best, R_PITCH_INT_ACC, parser_match_pitch_int_acc(s));
        exprparser_consider(&best, R_PITCH_INT_T, parser_match_pitch_int_t(s));
        exprparser_consider(&best, R_PITCH_RAT_T, parser_match_pitch_rat_t(s));
    }
    if (digits && s[digits] == 't') exprparser_consider(&best, R_INT_T, digits + 1);
    // For 3/2t the length is 1 + 1 digits plus 2 for the slash and the t, so 4. Without the t the
    // text falls apart into 3, / and 2.
    if (digits && s[digits] == '/') {
        size_t den = exprparser_count_digits(s + digits + 1);
        if (den && s[digits + 1 + den] == 't') exprparser_consider(&best, R_RAT_T, digits + den + 2);
    }
    if (decimal && s[decimal] == 't') exprparser_consider(&best, R_DEC_T, decimal + 1);
    // Ties with the one-letter name t and wins by rule order, while tan or total are longer
    // matches and win over it.
    if (c == 't') exprparser_consider(&best, R_T, 1);
    // Wins the tie with the name rule for pi alone; pitch is still the function, with length 5
    // against 2.
    if (c == 'p' && s[1] == 'i') exprparser_consider(&best, R_PI, 2);
    // This is a prefix test, so int also matches the start of integer; there the name rule wins
    // with 7 characters against 3.
    for (size_t i = 0; i < sizeof exprparser_functions / sizeof *exprparser_functions; i++) {
        size_t len = strlen(exprparser_functions[i].name);
        if (strncmp(s, exprparser_functions[i].name, len) == 0) exprparser_consider(&best, R_FUNC, len, (long)i);
    }
    size_t name = 0;
    while (exprparser_is_name_char(s[name])) name++;
    exprparser_consider(&best, R_NAME, name);
    return best;
}

// Casts the pointer back to the signature that its kind stands for and appends the matching sort
// of function lexeme.
long exprparser_build_function(t_lexpr_lexeme* lex, const exprparser_function& f) {
    switch (f.kind) {
        case FN_D1: return lexpr_append_lexeme_FUNC_unary_DOUBLE(lex, f.name, reinterpret_cast<lexpr_double_fn1>(f.fn));
        case FN_D2:
            return lexpr_append_lexeme_FUNC_binary_DOUBLE(lex, f.name, reinterpret_cast<lexpr_double_fn2>(f.fn));
        case FN_V1: return lexpr_append_lexeme_FUNC_unary_ALL(lex, f.name, reinterpret_cast<lexpr_value_fn1>(f.fn));
        case FN_V2: return lexpr_append_lexeme_FUNC_binary_ALL(lex, f.name, reinterpret_cast<lexpr_value_fn2>(f.fn));
        case FN_V2_NOFOLD:
            return lexpr_append_lexeme_FUNC_binary_ALL_dontfold(lex, f.name, reinterpret_cast<lexpr_value_fn2>(f.fn));
        case FN_V3: return lexpr_append_lexeme_FUNC_ternary_ALL(lex, f.name, reinterpret_cast<lexpr_value_fn3>(f.fn));
    }
    return 1;
}

// The interval of C0 raised by an alteration.
t_pitch exprparser_interval(t_rat<int> alter) {
    return t_pitch(0, alter, 0);
}

}  // namespace

// The state's room is set apart before anything is written there. The data pointer has to be
// stored before reset(), which reads it back from the arena, and scan starts as null because
// reset() hands it to endScan.
t_exprParser::t_exprParser(t_exprparser_data* data) : scan(nullptr) {
    setPtr(EXPRPARSER_STATE_SIZE);
    setBasePtr();
    std::memset(arena, 0, EXPRPARSER_STATE_SIZE);
    reinterpret_cast<exprparser_state*>(arena)->data = data;
    reset();
}

t_exprParser::~t_exprParser() {
    endScan(scan);
}

void t_exprParser::reset() {
    endScan(scan);
    // Cleared so that the next reset(), setBuffer() or destructor does not end the same scan
    // twice.
    scan = nullptr;
    t_parser::reset();
    exprparser_state* st = reinterpret_cast<exprparser_state*>(arena);
    // Read after the base class has been reset, so t_parser::reset() must leave the state's bytes
    // alone.
    t_exprparser_data* data = st->data;
    std::memset(arena, 0, EXPRPARSER_STATE_SIZE);
    st->data = data;
}

// Replaces the text to scan, ending the previous scan first. The start condition is left as it
// was, so a text that follows another needs reset() beforehand or setStartCondition() afterwards.
void t_exprParser::setBuffer(const char* text) {
    endScan(scan);
    size_t length = strlen(text);
    // The last argument says whether the text is short enough for the arena beside the reserved
    // state.
    scan = beginScan(text, length, length <= arenaTextLimit(EXPRPARSER_STATE_SIZE));
    reinterpret_cast<exprparser_state*>(arena)->pos = scan ? scan->text : nullptr;
}

// Overrides the expectation for the next lexeme; lex() sets it again after each lexeme it accepts.
void t_exprParser::setStartCondition(long sc) {
    reinterpret_cast<exprparser_state*>(arena)->start_condition = sc;
}

// Reads one lexeme and builds it at data->cursor, which this function does not move itself.
// Returns EXPRPARSER_END, EXPRPARSER_BAD_CHARACTER or the result of the building call.
long t_exprParser::lex() {
    exprparser_state* st = reinterpret_cast<exprparser_state*>(arena);
    t_exprparser_data* data = st->data;
    char* s = st->pos;
    if (!s) return EXPRPARSER_END;
    // Blanks and dropped plus signs may alternate, hence one loop for both. In 1 + +2 the second +
    // is skipped, while 1 + + 2 ends in a bad character.
    while (true) {
        if (exprparser_is_blank(*s)) {
            s++;
        } else if (*s == '+' && st->start_condition == EXPRPARSER_OPERAND) {
            // A + before an operand is dropped, but not before a blank or the end.
            if (!s[1] || exprparser_is_blank(s[1])) {
                // The position stays on the + itself, so calling again gives the same answer.
                st->pos = s;
                return EXPRPARSER_BAD_CHARACTER;
            }
            s++;
        } else {
            break;
        }
    }
    // Saved before the checks below, so that the end or a bad character is where the position
    // rests.
    st->pos = s;
    if (!*s) return EXPRPARSER_END;
    exprparser_match m = exprparser_longest(s, st->start_condition);
    if (m.rule == R_NONE) return EXPRPARSER_BAD_CHARACTER;
    t_lexpr_lexeme* lex = data->cursor;
    char* token = s;
    // Moved on before the lexeme is built, so the position is past the token even when building
    // fails.
    st->pos = s + m.length;
    // Ends the token's text for the readers that take a whole text.
    char after = token[m.length];
    // Written into the scan's own text and undone after the switch. The cases must therefore leave
    // by break, not by return.
    token[m.length] = 0;
    long result = EXPRPARSER_LEXEME;
    // Holds after an operand or a closing parenthesis; the cases after which an operand must
    // follow override it.
    long next_sc = EXPRPARSER_OPERATOR;
    switch (m.rule) {
        case R_OPEN:
            result = lexpr_append_lexeme_OPEN(lex);
            next_sc = EXPRPARSER_OPERAND;
            break;
        case R_CLOSED:
        case R_COMMA:
        case R_OPERATOR:
        case R_MINUS:
            // The lexeme before this one is offered for substitution first, since what follows it
            // is now known not to be an opening parenthesis. If that fails, its result is returned
            // and nothing is appended.
            result = lexpr_try_substitute_lexeme_FUNC_with_VAR_substitution(lex - 1, data);
            if (result != EXPRPARSER_LEXEME) break;
            if (m.rule == R_CLOSED) {
                result = lexpr_append_lexeme_CLOSED(lex);
            } else if (m.rule == R_COMMA) {
                result = lexpr_append_lexeme_COMMA(lex);
                next_sc = EXPRPARSER_OPERAND;
            } else if (m.rule == R_MINUS) {
                result = lexpr_append_lexeme_MINUS(lex);
                next_sc = EXPRPARSER_OPERAND;
            } else {
                result = exprparser_operators[m.which].build(lex);
                next_sc = EXPRPARSER_OPERAND;
            }
            break;
        case R_UMINUS:
            result = lexpr_append_lexeme_UMINUS(lex);
            // Still expects an operand, so --3 gives two unary minuses.
            next_sc = EXPRPARSER_OPERAND;
            break;
        case R_VAR: {
            // Skips the $ and the type letter. Variables count from 1 in the text and from 0 in
            // the index: $f3 gives 2.
            long long number = parser_read_long(token + 2, nullptr);
            // $x0 and numbers past the 16-bit count are bad variables.
            long long index = (number < 1 || number > LEXPR_MAX_VARIABLE) ? -1 : number - 1;
            result = lexpr_append_lexeme_VAR(lex, token[1], index, data, token);
            break;
        }
        case R_LONG: result = lexpr_append_lexeme_LONG(lex, parser_read_long(token, nullptr)); break;
        case R_DOUBLE: result = lexpr_append_lexeme_FLOAT(lex, parser_read_double(token, m.length)); break;
        case R_PITCH_ACC_INT: result = lexpr_append_lexeme_PITCH(lex, eatPitchAsNameAccInt(token)); break;
        case R_PITCH_INT_ACC: result = lexpr_append_lexeme_PITCH(lex, eatPitchAsNameIntAcc(token)); break;
        case R_PITCH_INT_T: result = lexpr_append_lexeme_PITCH(lex, eatPitchAsNameAccIntIntT(token)); break;
        case R_PITCH_RAT_T: result = lexpr_append_lexeme_PITCH(lex, eatPitchAsNameAccIntRatT(token)); break;
        case R_INT_T: {
            long long n = parser_read_long(token, nullptr);
            result = lexpr_append_lexeme_PITCH(lex, exprparser_interval(t_rat<int>((int)n, 1)));
            break;
        }
        case R_RAT_T: {
            t_rat<long long> r = eatRational(token);
            result =
                lexpr_append_lexeme_PITCH(lex, exprparser_interval(t_rat<int>(t_urrat<long long>(r.r_num, r.r_den))));
            break;
        }
        case R_DEC_T: {
            // Leaves out the final t: for 1.5t three characters are read.
            double x = parser_read_double(token, m.length - 1);
            result = lexpr_append_lexeme_PITCH(lex, exprparser_interval(t_rat<int>(x)));
            break;
        }
        // A t without a number counts as 1t.
        case R_T: result = lexpr_append_lexeme_PITCH(lex, exprparser_interval(t_rat<int>(1, 1))); break;
        case R_PI: result = lexpr_append_lexeme_FLOAT(lex, 3.141592653589793); break;
        case R_FUNC: result = exprparser_build_function(lex, exprparser_functions[m.which]); break;
        case R_NAME: result = lexpr_append_lexeme_VAR_substitution(lex, token, data); break;
        case R_NONE: break;
    }
    // Puts back the character where the next lexeme begins, or the terminating null.
    token[m.length] = after;
    // A failed lexeme leaves the old expectation in place.
    if (result == EXPRPARSER_LEXEME) st->start_condition = next_sc;
    return result;
}
