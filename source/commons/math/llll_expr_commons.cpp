// Expressions: the lexeme builders, the compiler (scanning atom by atom,
// ordering by precedence into postfix, checking operand counts, folding
// constant parts) and the evaluator on a stack of values.
#include "math/llll_expr_commons.h"

#include "math/exprparser/exprparser.h"
#include "math/llll_math.h"
#include "foundation/lumo_threads.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Turns a list of atoms into a postfix token array and runs that array against a table of variable
// values. Numeric atoms become value lexemes directly, while symbol atoms go through the scanner,
// which fills slots by way of the lexeme builders. lexpr_init then orders the lexemes with an
// operator stack, runs folding passes until nothing changes, and hands the shrunk array to the
// reference-counted t_lexpr. The evaluator does no checks of its own on operand counts or stack
// space, so it depends on the compiler having rejected malformed and overlong input. Folding and
// evaluation both go through lexpr_eval_one, so a folded constant is computed by the same code as
// a live one.
typedef t_rat<long long> t_llrat;

// Clears the whole lexeme first, so fields a builder leaves alone, such as precedence and the
// prefix flag of a value, read as zero even when the slot held another lexeme before.
void lexeme_token(t_lexpr_lexeme* lex, int32_t kind, int16_t arity) {
    std::memset(lex, 0, sizeof *lex);
    lex->l_type = LEXEME_TOKEN;
    lex->l_token.t_type = kind;
    lex->l_token.t_arity = arity;
}

long lexeme_value(t_lexpr_lexeme* lex, const t_hatom& v) {
    lexeme_token(lex, TT_VALUE, 0);
    lex->l_token.t_contents = v;
    return 1;
}

// Precedence and the prefix flag stay in the lexeme and serve only the ordering step; the token
// part alone is copied to the compiled expression. An inverse of 0 stands for none.
long lexeme_operator(t_lexpr_lexeme* lex, int32_t opcode, int16_t precedence, int16_t arity, int16_t unary,
                     int64_t flags, int32_t inverse) {
    lexeme_token(lex, TT_OP, arity);
    lex->l_precedence = precedence;
    lex->l_unary = unary;
    lex->l_token.t_operator.o_op = opcode;
    lex->l_token.t_operator.o_inverse = inverse;
    lex->l_token.t_operator.o_properties = flags;
    return 1;
}

// The name is stored as a pointer, not copied, so the string must outlive the lexeme and any token
// copied from it.
long lexeme_function(t_lexpr_lexeme* lex, const char* name, lexpr_generic_fn fn, int16_t arity, int64_t kind,
                     int64_t dontfold) {
    lexeme_token(lex, TT_FUNC, arity);
    lex->l_token.t_function.f_type = kind;
    lex->l_token.t_function.f_dontfold = dontfold;
    lex->l_token.t_function.f_name = name;
    lex->l_token.t_function.f_ptr = fn;
    return 1;
}

// Keeps at most one complaint: the earlier text is freed before the new one is copied. The copy
// belongs to whoever owns the pointer behind data->offending, here lexpr_scan_atoms. Passing null
// just clears it, and a failed allocation leaves it null.
void set_offending(t_exprparser_data* data, const char* text) {
    if (!data->offending) return;
    sysmem_freeptr(*data->offending);
    *data->offending = nullptr;
    if (!text) return;
    size_t len = strlen(text);
    char* copy = static_cast<char*>(sysmem_newptr((long)len + 1));
    if (copy) memcpy(copy, text, len + 1);
    *data->offending = copy;
}

// Raises the variable count to cover this index and never lowers it: indexes 4 then 1 give a count
// of 5, so the table passed to the evaluator must have 5 entries even if some are unused. Success
// also drops any complaint left by an earlier attempt.
long var_lexeme(t_lexpr_lexeme* lex, long long index, int64_t type, t_exprparser_data* data) {
    lexeme_token(lex, TT_VAR, 0);
    lex->l_token.t_var.v_index = index;
    lex->l_token.t_var.v_type = type;
    if (data->numvars && index + 1 > *data->numvars) *data->numvars = (int16_t)(index + 1);
    set_offending(data, nullptr);
    return 1;
}

bool is_token(const t_lexpr_lexeme* lex, int32_t kind) {
    return lex->l_type == LEXEME_TOKEN && lex->l_token.t_type == kind;
}

bool is_value(const t_lexpr_token* t) {
    return t->t_type == TT_VALUE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lexeme builders

long lexpr_append_lexeme_OPEN(t_lexpr_lexeme* lex) {
    std::memset(lex, 0, sizeof *lex);
    lex->l_type = LEXEME_OPEN;
    return 1;
}

long lexpr_append_lexeme_CLOSED(t_lexpr_lexeme* lex) {
    std::memset(lex, 0, sizeof *lex);
    lex->l_type = LEXEME_CLOSED;
    return 1;
}

long lexpr_append_lexeme_COMMA(t_lexpr_lexeme* lex) {
    std::memset(lex, 0, sizeof *lex);
    lex->l_type = LEXEME_COMMA;
    return 1;
}

long lexpr_append_lexeme_LONG(t_lexpr_lexeme* lex, long long v) {
    t_hatom h;
    hatom_setlong(&h, v);
    return lexeme_value(lex, h);
}

long lexpr_append_lexeme_FLOAT(t_lexpr_lexeme* lex, double v) {
    t_hatom h;
    hatom_setdouble(&h, v);
    return lexeme_value(lex, h);
}

long lexpr_append_lexeme_RATIONAL(t_lexpr_lexeme* lex, t_llrat r) {
    t_hatom h;
    hatom_setrational(&h, r);
    return lexeme_value(lex, h);
}

long lexpr_append_lexeme_PITCH(t_lexpr_lexeme* lex, t_pitch p) {
    t_hatom h;
    hatom_setpitch(&h, p);
    return lexeme_value(lex, h);
}

// The letter picks the conversion applied when the variable is read during evaluation, with x
// leaving the value in its own type. A type of 0 marks an unknown letter. The index counts from
// zero and must be below LEXPR_MAX_VARIABLE; otherwise the text is recorded and the result is 2,
// which the scanner's callers know as EXPRPARSER_BAD_VARIABLE.
long lexpr_append_lexeme_VAR(t_lexpr_lexeme* lex, char letter, long long index, t_exprparser_data* data,
                             const char* text) {
    int64_t type;
    switch (letter) {
        case 'f': type = H_DOUBLE; break;
        case 'i': type = H_LONG; break;
        case 'p': type = H_PITCH; break;
        case 'r': type = H_RAT; break;
        case 'x': type = LEXPR_VAR_UNCONVERTED; break;
        default: type = 0; break;
    }
    if (type == 0 || index < 0 || index >= LEXPR_MAX_VARIABLE) {
        set_offending(data, text);
        return 2;
    }
    return var_lexeme(lex, index, type, data);
}

// The position of the name in the table becomes the variable index, so the values given at
// evaluation must follow the order of the names. Null entries are skipped but still take up an
// index, and with duplicate names the first one wins. No match, or no table at all, gives 3, the
// same value as EXPRPARSER_BAD_NAME.
long lexpr_append_lexeme_VAR_substitution(t_lexpr_lexeme* lex, const char* name, t_exprparser_data* data) {
    for (int64_t i = 0; data->names && i < data->numnames; i++)
        if (data->names[i] && strcmp(data->names[i], name) == 0) return var_lexeme(lex, i, LEXPR_VAR_UNCONVERTED, data);
    set_offending(data, name);
    return 3;
}

// Rewrites a function lexeme in place as a named variable. With no names, or when the lexeme is
// not a function, it changes nothing and reports success.
long lexpr_try_substitute_lexeme_FUNC_with_VAR_substitution(t_lexpr_lexeme* previous, t_exprparser_data* data) {
    if (!data->names || data->numnames <= 0 || !is_token(previous, TT_FUNC)) return 1;
    // The name is taken out before the call because building the variable clears this same lexeme,
    // f_name included.
    const char* name = previous->l_token.t_function.f_name;
    return lexpr_append_lexeme_VAR_substitution(previous, name, data);
}

// Columns after the opcode are precedence (higher binds tighter), operand count, prefix flag,
// folding properties and inverse opcode. POW at 14 stands above the prefix operators at 13, so
// minus x POW 2 is ordered as minus (x POW 2).
#define LEXPR_OPERATOR_BUILDER(NAME, OPCODE, PRECEDENCE, ARITY, UNARY, FLAGS, INVERSE) \
    long lexpr_append_lexeme_##NAME(t_lexpr_lexeme* lex) {                             \
        return lexeme_operator(lex, OPCODE, PRECEDENCE, ARITY, UNARY, FLAGS, INVERSE); \
    }
LEXPR_OPERATOR_BUILDER(UMINUS, O_UMINUS, 13, 1, 1, 0, 0)
LEXPR_OPERATOR_BUILDER(PLUS, O_PLUS, 11, 2, 0, 3, 0)
LEXPR_OPERATOR_BUILDER(MINUS, O_MINUS, 11, 2, 0, 4, O_PLUS)
LEXPR_OPERATOR_BUILDER(TIMES, O_TIMES, 12, 2, 0, 3, 0)
LEXPR_OPERATOR_BUILDER(DIV, O_DIV, 12, 2, 0, 4, O_TIMES)
LEXPR_OPERATOR_BUILDER(DIVDIV, O_DIVDIV, 12, 2, 0, 0, 0)
LEXPR_OPERATOR_BUILDER(MOD, O_REMAINDER, 12, 2, 0, 0, 0)
LEXPR_OPERATOR_BUILDER(POW, O_POW, 14, 2, 0, 0, 0)
LEXPR_OPERATOR_BUILDER(LOGAND, O_LOGAND, 4, 2, 0, 3, 0)
LEXPR_OPERATOR_BUILDER(BITAND, O_BITAND, 7, 2, 0, 3, 0)
LEXPR_OPERATOR_BUILDER(LOGOR, O_LOGOR, 2, 2, 0, 3, 0)
LEXPR_OPERATOR_BUILDER(BITOR, O_BITOR, 5, 2, 0, 3, 0)
LEXPR_OPERATOR_BUILDER(LOGNOT, O_LOGNOT, 13, 1, 1, 0, 0)
LEXPR_OPERATOR_BUILDER(BITNOT, O_BITNOT, 13, 1, 1, 0, 0)
LEXPR_OPERATOR_BUILDER(LOGXOR, O_LOGXOR, 3, 2, 0, 3, 0)
LEXPR_OPERATOR_BUILDER(BITXOR, O_BITXOR, 6, 2, 0, 3, 0)
LEXPR_OPERATOR_BUILDER(EQ, O_EQ, 8, 2, 0, 1, 0)
LEXPR_OPERATOR_BUILDER(EQMATCH, O_EQMATCH, 8, 2, 0, 1, 0)
LEXPR_OPERATOR_BUILDER(NEQ, O_NEQ, 8, 2, 0, 1, 0)
LEXPR_OPERATOR_BUILDER(NEQMATCH, O_NEQMATCH, 8, 2, 0, 1, 0)
LEXPR_OPERATOR_BUILDER(GT, O_GT, 9, 2, 0, 0, 0)
LEXPR_OPERATOR_BUILDER(GE, O_GE, 9, 2, 0, 0, 0)
LEXPR_OPERATOR_BUILDER(LT, O_LT, 9, 2, 0, 0, 0)
LEXPR_OPERATOR_BUILDER(LE, O_LE, 9, 2, 0, 0, 0)
LEXPR_OPERATOR_BUILDER(LSHIFT, O_LSHIFT, 10, 2, 0, 0, 0)
LEXPR_OPERATOR_BUILDER(RSHIFT, O_RSHIFT, 10, 2, 0, 0, 0)
#undef LEXPR_OPERATOR_BUILDER

long lexpr_append_lexeme_FUNC_unary_DOUBLE(t_lexpr_lexeme* lex, const char* name, lexpr_double_fn1 fn) {
    return lexeme_function(lex, name, reinterpret_cast<lexpr_generic_fn>(fn), 1, LEXPR_FN_DOUBLE, 0);
}
long lexpr_append_lexeme_FUNC_binary_DOUBLE(t_lexpr_lexeme* lex, const char* name, lexpr_double_fn2 fn) {
    return lexeme_function(lex, name, reinterpret_cast<lexpr_generic_fn>(fn), 2, LEXPR_FN_DOUBLE, 0);
}
long lexpr_append_lexeme_FUNC_unary_ALL(t_lexpr_lexeme* lex, const char* name, lexpr_value_fn1 fn) {
    return lexeme_function(lex, name, reinterpret_cast<lexpr_generic_fn>(fn), 1, LEXPR_FN_VALUES, 0);
}
long lexpr_append_lexeme_FUNC_binary_ALL(t_lexpr_lexeme* lex, const char* name, lexpr_value_fn2 fn) {
    return lexeme_function(lex, name, reinterpret_cast<lexpr_generic_fn>(fn), 2, LEXPR_FN_VALUES, 0);
}
// Sets the flag that keeps lexpr_fold_pass away, so the function is still called at each
// evaluation even when both arguments are constants.
long lexpr_append_lexeme_FUNC_binary_ALL_dontfold(t_lexpr_lexeme* lex, const char* name, lexpr_value_fn2 fn) {
    return lexeme_function(lex, name, reinterpret_cast<lexpr_generic_fn>(fn), 2, LEXPR_FN_VALUES, 1);
}
long lexpr_append_lexeme_FUNC_ternary_ALL(t_lexpr_lexeme* lex, const char* name, lexpr_value_fn3 fn) {
    return lexeme_function(lex, name, reinterpret_cast<lexpr_generic_fn>(fn), 3, LEXPR_FN_VALUES, 0);
}

// ---------------------------------------------------------------------------
// Evaluation of one token

long lexpr_eval_one(const t_lexpr_token* token, const t_hatom* a, const t_hatom* b, const t_hatom* c, t_hatom* out) {
    if (token->t_type == TT_OP) {
        switch (token->t_operator.o_op) {
            case O_UMINUS: hatom_op_uminus(a, out); break;
            case O_PLUS: hatom_op_plus(a, b, out); break;
            case O_MINUS: hatom_op_minus(a, b, out); break;
            case O_TIMES: hatom_op_times(a, b, out); break;
            case O_DIV: hatom_op_div(a, b, out); break;
            case O_DIVDIV: hatom_op_divdiv(a, b, out); break;
            case O_REMAINDER: hatom_fn_remainder(a, b, out); break;
            case O_POW: hatom_op_pow(a, b, out); break;
            case O_LOGAND: hatom_op_logand(a, b, out); break;
            case O_BITAND: hatom_op_bitand(a, b, out); break;
            case O_LOGOR: hatom_op_logor(a, b, out); break;
            case O_BITOR: hatom_op_bitor(a, b, out); break;
            case O_LOGNOT: hatom_op_lognot(a, out); break;
            case O_BITNOT: hatom_op_bitnot(a, out); break;
            case O_LOGXOR: hatom_op_logxor(a, b, out); break;
            case O_BITXOR: hatom_op_bitxor(a, b, out); break;
            case O_EQ: hatom_op_eq(a, b, out); break;
            case O_EQMATCH: hatom_op_eqmatch(a, b, out); break;
            case O_NEQ: hatom_op_neq(a, b, out); break;
            case O_NEQMATCH: hatom_op_neqmatch(a, b, out); break;
            case O_GT: hatom_op_gt(a, b, out); break;
            case O_GE: hatom_op_ge(a, b, out); break;
            case O_LT: hatom_op_lt(a, b, out); break;
            case O_LE: hatom_op_le(a, b, out); break;
            case O_LSHIFT: hatom_op_lshift(a, b, out); break;
            case O_RSHIFT: hatom_op_rshift(a, b, out); break;
            default: break;
        }
        return 0;
    }
    // A function is not called when an operand is not a number: the leftmost such operand becomes
    // the result, so it passes through the rest of the expression as a value rather than as an
    // error.
    const t_hatom* operands[3] = {a, b, c};
    int arity = token->t_arity;
    for (int i = 0; i < arity; i++) {
        if (!hatom_is_number(operands[i])) {
            *out = *operands[i];
            return 0;
        }
    }
    lexpr_generic_fn fn = token->t_function.f_ptr;
    // Library functions set errno on some failures but do not clear it on success, so an old value
    // would otherwise be reported as this call's error.
    errno = 0;
    // The stored pointer is generic, so kind and operand count together must name the exact type
    // it had when it was built; calling it through another type is undefined behaviour. Double
    // functions exist here with one or two operands, value functions with one to three.
    if (token->t_function.f_type == LEXPR_FN_DOUBLE) {
        double r = arity == 1 ? reinterpret_cast<lexpr_double_fn1>(fn)(hatom_getdouble(a))
                              : reinterpret_cast<lexpr_double_fn2>(fn)(hatom_getdouble(a), hatom_getdouble(b));
        hatom_setdouble(out, r);
    } else if (arity == 1) {
        reinterpret_cast<lexpr_value_fn1>(fn)(a, out);
    } else if (arity == 2) {
        reinterpret_cast<lexpr_value_fn2>(fn)(a, b, out);
    } else {
        reinterpret_cast<lexpr_value_fn3>(fn)(a, b, c, out);
    }
    return errno;
}

// Gives the operand count after an operator or function takes its operands and leaves one result:
// depth 3 with two operands gives 2. Values and variables return the depth unchanged, so the
// caller must count those itself, as lexpr_order does.
long lexpr_check(const t_lexpr_token* token, long depth) {
    if (token->t_type == TT_VALUE || token->t_type == TT_VAR) return depth;
    return depth - token->t_arity + 1;
}

// Rewrites "minus constant" as "plus its negative", and otherwise "divided by constant" as "times
// its reciprocal", changing both tokens in place. An operator other than O_MINUS is taken to be a
// division, so the caller must not pass anything else.
long lexpr_invert(t_lexpr_token* token, t_lexpr_token* constant) {
    t_hatom* c = &constant->t_contents;
    if (token->t_operator.o_op == O_MINUS) {
        token->t_operator.o_op = O_PLUS;
        token->t_operator.o_properties = OP_COMMUTATIVE | OP_ASSOCIATIVE;
        // Pitches are negated by scaling with -1 so that they stay pitches; other constants use
        // the ordinary unary minus.
        if (c->type == H_PITCH)
            hatom_setpitch(c, c->h_w.w_pitch * -1LL);
        else
            hatom_op_uminus(c, c);
        return 0;
    }
    token->t_operator.o_op = O_TIMES;
    token->t_operator.o_properties = OP_COMMUTATIVE | OP_ASSOCIATIVE;
    switch (c->type) {
        case H_LONG: {
            long long n = c->h_w.w_long;
            // Negating through unsigned avoids the signed overflow that -n would cause for the
            // most negative value.
            long long magnitude = n < 0 ? (long long)(0 - (unsigned long long)n) : n;
            // A long becomes a rational with the sign on top: 4 turns into 1/4 and -4 into -1/4. 1
            // and -1 are their own reciprocals and keep their type.
            if (n >= 2 || n <= -2) hatom_setrational_from_elems(c, n < 0 ? -1 : 1, magnitude);
            break;
        }
        case H_RAT: hatom_setrational_from_elems(c, c->h_w.w_rat.r_den, c->h_w.w_rat.r_num); break;
        case H_DOUBLE: hatom_setdouble(c, 1.0 / c->h_w.w_double); break;
        case H_PITCH: hatom_setrational(c, rat_inv(hatom_getrational(c))); break;
        default: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Compiling

namespace {

// Working state of the ordering step. None of the arrays is bounds-checked; they are large enough
// because the scanner accepts fewer than LEXPR_MAX_LEXEMES lexemes, and a lexeme adds at most one
// entry to the output and one to the stack.
struct lexpr_compilation {
    t_lexpr_token* out;
    long long out_count;
    long depth;  // operands available to the next operator
    t_lexpr_lexeme** stack;
    long long stack_count;
    // For each opening parenthesis on the stack, by its position there: the
    // operand count where its current argument began, and its commas so far.
    long* argument_start;
    long* commas;
};

// Moves a stack entry to the output; false when it lacks operands.
bool lexpr_emit(lexpr_compilation& c, const t_lexpr_lexeme* lex) {
    c.depth = lexpr_check(&lex->l_token, c.depth);
    // A depth below 1 afterwards means there were fewer operands than the token takes: one operand
    // and a binary operator give 1 - 2 + 1 = 0.
    if (c.depth < 1) return false;
    c.out[c.out_count++] = lex->l_token;
    return true;
}

// Moves entries to the output down to the nearest opening parenthesis,
// which stays; false when there is none, an entry lacks operands, or the
// argument that ends here is not exactly one operand.
bool lexpr_unwind_to_open(lexpr_compilation& c) {
    while (c.stack_count > 0 && c.stack[c.stack_count - 1]->l_type != LEXEME_OPEN) {
        if (!lexpr_emit(c, c.stack[--c.stack_count])) return false;
    }
    // This comparison rejects empty arguments, where the depth has not moved, and arguments with
    // two operands side by side, where it moved by two.
    return c.stack_count > 0 && c.depth == c.argument_start[c.stack_count - 1] + 1;
}

// A closing parenthesis: its arguments, counted for this call alone, must
// be as many as its function takes (one for a plain parenthesis).
bool lexpr_close(lexpr_compilation& c) {
    if (!lexpr_unwind_to_open(c)) return false;
    long arguments = c.commas[c.stack_count - 1] + 1;
    c.stack_count--;
    // The parenthesis has just been popped, so a function directly beneath it is the one being
    // called. It goes out right after its arguments and never waits for an operator's precedence.
    if (c.stack_count > 0 && is_token(c.stack[c.stack_count - 1], TT_FUNC)) {
        t_lexpr_lexeme* fn = c.stack[--c.stack_count];
        return arguments == fn->l_token.t_arity && lexpr_emit(c, fn);
    }
    return arguments == 1;
}

// Reorders infix lexemes into postfix: operands go straight to the output, while functions,
// operators and opening parentheses wait on the stack. False means malformed input; the output is
// then partly written and must be dropped.
bool lexpr_order(lexpr_compilation& c, t_lexpr_lexeme* lexemes, long long count) {
    for (long long i = 0; i < count; i++) {
        t_lexpr_lexeme* lex = &lexemes[i];
        switch (lex->l_type) {
            case LEXEME_TOKEN: {
                int32_t kind = lex->l_token.t_type;
                if (kind == TT_VALUE || kind == TT_VAR) {
                    c.out[c.out_count++] = lex->l_token;
                    c.depth++;
                } else if (kind == TT_FUNC) {
                    c.stack[c.stack_count++] = lex;
                } else {
                    // Operators group from the left; a prefix operator moves
                    // only what binds tighter than itself.
                    while (c.stack_count > 0) {
                        t_lexpr_lexeme* top = c.stack[c.stack_count - 1];
                        // Parentheses and functions stop the unwinding, so an operator cannot pull
                        // out anything that belongs to an enclosing group.
                        if (!is_token(top, TT_OP)) break;
                        // With equal precedence a binary operator releases the earlier one: 10 - 4
                        // - 3 becomes 10 4 - 3 -, which is 3 and not 9. A prefix operator must
                        // leave its equal in place: in - - x the first minus has no operand yet,
                        // and emitting it would fail.
                        bool moves = lex->l_unary ? top->l_precedence > lex->l_precedence
                                                  : top->l_precedence >= lex->l_precedence;
                        if (!moves) break;
                        c.stack_count--;
                        if (!lexpr_emit(c, top)) return false;
                    }
                    c.stack[c.stack_count++] = lex;
                }
                break;
            }
            case LEXEME_OPEN:
                // Recorded at the position the parenthesis is about to take, so these two lines
                // must come before the push.
                c.argument_start[c.stack_count] = c.depth;
                c.commas[c.stack_count] = 0;
                c.stack[c.stack_count++] = lex;
                break;
            case LEXEME_COMMA:
                if (!lexpr_unwind_to_open(c)) return false;
                // After the unwinding the opening parenthesis is on top, so its entries are at
                // stack_count - 1; the next argument starts counting from the present depth.
                c.argument_start[c.stack_count - 1] = c.depth;
                c.commas[c.stack_count - 1]++;
                break;
            case LEXEME_CLOSED:
                if (!lexpr_close(c)) return false;
                break;
            default: break;
        }
    }
    while (c.stack_count > 0) {
        t_lexpr_lexeme* top = c.stack[--c.stack_count];
        // A parenthesis still waiting at the end was never closed.
        if (top->l_type == LEXEME_OPEN) return false;
        c.depth = lexpr_check(&top->l_token, c.depth);
        // A shortage that leaves the depth at 0 gets past this test but not the last one: values
        // are no longer added here and operators take at least one operand, so the depth cannot
        // climb back to 1.
        if (c.depth < 0) return false;
        c.out[c.out_count++] = top->l_token;
    }
    // Exactly one value must remain. This also refuses an empty expression, with depth 0, and
    // operands with no operator between them.
    return c.depth == 1;
}

void lexpr_remove_tokens(t_lexpr_token* t, long long* count, long long from, long long n) {
    memmove(t + from, t + from + n, (size_t)(*count - from - n) * sizeof *t);
    *count -= n;
}

// Replaces the n tokens from `from` by the value of T applied to them.
void lexpr_fold_into(t_lexpr_token* t, long long* count, long long from, long long n) {
    const t_lexpr_token* op = &t[from + n - 1];
    t_hatom r;
    std::memset(&r, 0, sizeof r);
    const t_hatom* b = n > 2 ? &t[from + 1].t_contents : nullptr;
    const t_hatom* c3 = n > 3 ? &t[from + 2].t_contents : nullptr;
    lexpr_eval_one(op, &t[from].t_contents, b, c3, &r);
    std::memset(&t[from], 0, sizeof t[from]);
    t[from].t_type = TT_VALUE;
    t[from].t_contents = r;
    lexpr_remove_tokens(t, count, from + 1, n - 1);
}

bool lexpr_is_op(const t_lexpr_token* t, int32_t opcode) {
    return t->t_type == TT_OP && t->t_operator.o_op == opcode;
}

// Whether the subtree that ends at token `end` always gives a long: a long
// constant, an integer variable, or +, -, * and unary minus of such
// subtrees (which wrap). Read by running the tokens up to it on a stack of
// flags.
bool lexpr_always_long(const t_lexpr_token* t, long long end) {
    long long top = 0;  // flags in use
    // Each token adds at most one flag, so LEXPR_MAX_LEXEMES entries are enough for a compiled
    // expression.
    bool flags[LEXPR_MAX_LEXEMES];
    for (long long i = 0; i <= end; i++) {
        const t_lexpr_token* k = &t[i];
        if (k->t_type == TT_VALUE) {
            flags[top++] = k->t_contents.type == H_LONG;
        } else if (k->t_type == TT_VAR) {
            flags[top++] = k->t_var.v_type == H_LONG;
        } else {
            bool all = true;
            // Popping stops at the first false flag, so some operands may stay below the result.
            // The answer is still right: the result is then false, and a later operator looks past
            // a flag only when it is true, which means its subtree left nothing behind.
            for (int j = 0; j < k->t_arity; j++) all = all && flags[--top];
            // Division and functions are left out, so a subtree containing them counts as not
            // always long.
            bool wraps = k->t_type == TT_OP && (k->t_operator.o_op == O_PLUS || k->t_operator.o_op == O_MINUS ||
                                                k->t_operator.o_op == O_TIMES || k->t_operator.o_op == O_UMINUS);
            flags[top++] = wraps && all;
        }
    }
    return top > 0 && flags[top - 1];
}

// Whether `op` (the later of two equal operators in y c1 op c2 op, or - in
// y c1 + c2 -) may be regrouped as y (c1 op c2) op without changing any
// value: the bitwise operators always (they read their operands as longs),
// + and * only in wrapping long arithmetic, where y and the constants are
// all longs. Doubles, signed zeros, rationals and mixed types depend on the
// order of the operations and are left as written.
bool lexpr_regroups_exactly(const t_lexpr_token* t, long long y_end, const t_lexpr_token* c1, const t_lexpr_token* c2,
                            int32_t opcode) {
    if (opcode == O_BITAND || opcode == O_BITOR || opcode == O_BITXOR) return true;
    if (opcode != O_PLUS && opcode != O_TIMES && opcode != O_MINUS) return false;
    return c1->t_contents.type == H_LONG && c2->t_contents.type == H_LONG && lexpr_always_long(t, y_end);
}

// One folding pass from the end; true when it changed something. A fold
// evaluates a subtree whose operands are all constants, in the order the
// evaluator would; the other rewrites regroup a chain only where that gives
// the same value for every value of its variables.
bool lexpr_fold_pass(t_lexpr_token* t, long long* count) {
    bool changed = false;
    for (long long i = *count - 1; i >= 1; i--) {
        t_lexpr_token* op = &t[i];
        // Functions marked dontfold are skipped here and so remain in the compiled expression.
        bool foldable = op->t_type == TT_OP || (op->t_type == TT_FUNC && !op->t_function.f_dontfold);
        if (!foldable) continue;
        t_lexpr_token* p1 = &t[i - 1];
        int arity = op->t_arity;
        if (arity == 1 && is_value(p1)) {
            lexpr_fold_into(t, count, i - 1, 2);
            changed = true;
            continue;
        }
        if (arity == 2 && is_value(p1) && i >= 2) {
            // The right operand is a single constant token, so the token at i - 2 is the last one
            // of the left operand, whatever its length.
            t_lexpr_token* p2 = &t[i - 2];
            if (is_value(p2)) {
                lexpr_fold_into(t, count, i - 2, 3);
                changed = true;
                // The result now sits at i - 2. This step and the loop's own decrement land on it,
                // so tokens that have moved are not read at stale positions.
                i--;
                continue;
            }
            int64_t flags = op->t_type == TT_OP ? op->t_operator.o_properties : 0;
            if (op->t_type == TT_OP && lexpr_is_op(p2, op->t_operator.o_op) && (flags & OP_ASSOCIATIVE) && i >= 3) {
                t_lexpr_token* q = &t[i - 3];
                // Example with an integer variable n: n + 2 + 3 is n 2 + 3 +. Swapping the two
                // middle tokens gives n 2 3 + +, and the next step of this same pass folds it to n
                // 5 +.
                if (is_value(q) && i >= 4 && lexpr_regroups_exactly(t, i - 4, q, p1, op->t_operator.o_op)) {
                    // y c1 op c2 op: group the constants, y (c1 c2 op) op.
                    t_lexpr_token tmp = *p1;
                    *p1 = *p2;
                    *p2 = tmp;
                    changed = true;
                    continue;
                }
                // Example: 2 * n * 3 is 2 n * 3 *, which becomes n 2 * 3 * here. The next pass
                // regroups it through the case above and ends with n 6 *. Only a lone variable is
                // moved, since exchanging single tokens would not work for a longer operand.
                if (q->t_type == TT_VAR && i >= 4 && is_value(&t[i - 4]) && (flags & OP_COMMUTATIVE) &&
                    lexpr_regroups_exactly(t, i - 3, &t[i - 4], p1, op->t_operator.o_op)) {
                    // c1 y op c2 op: the constant goes next to the other one.
                    t_lexpr_token tmp = *q;
                    *q = t[i - 4];
                    t[i - 4] = tmp;
                    changed = true;
                    continue;
                }
            }
            // y c1 + c2 - becomes y c1 + (-c2) +, only where the chain then
            // regroups exactly; a division is never turned into a product,
            // which rounds and wraps differently.
            if (op->t_type == TT_OP && flags == OP_INVERTIBLE && op->t_operator.o_op == O_MINUS &&
                lexpr_is_op(p2, op->t_operator.o_inverse) && i >= 4 && is_value(&t[i - 3]) &&
                lexpr_regroups_exactly(t, i - 4, &t[i - 3], p1, O_MINUS)) {
                lexpr_invert(op, p1);
                changed = true;
                continue;
            }
        }
        if (arity == 3 && i >= 3 && is_value(p1) && is_value(&t[i - 2]) && is_value(&t[i - 3])) {
            lexpr_fold_into(t, count, i - 3, 4);
            changed = true;
            // The value is now at i - 3, and the loop's decrement supplies the third step back.
            i -= 2;
        }
    }
    return changed;
}

// Posts the scanner's complaint; false for any result but a lexeme.
bool lexpr_scanner_result(long result, char** offending, t_object* owner) {
    if (result == EXPRPARSER_LEXEME || result == EXPRPARSER_END) return true;
    const char* text = *offending ? *offending : "";
    if (result == EXPRPARSER_BAD_VARIABLE)
        object_error(owner, "Bad variable: %s", text);
    else if (result == EXPRPARSER_BAD_NAME)
        object_error(owner, "Bad name: %s", text);
    else
        object_error(owner, "Bad expression");
    // The text is freed and the pointer cleared together, because lexpr_scan_atoms frees the same
    // pointer again before it returns.
    sysmem_freeptr(*offending);
    *offending = nullptr;
    return false;
}

// Tells the scanner how to read the start of a new atom, since a minus sign is a prefix after
// nothing, an opening parenthesis, a comma or an operator, and a subtraction after anything else.
bool lexpr_is_operand_position(const t_lexpr_lexeme* last) {
    return last->l_type == LEXEME_NONE || last->l_type == LEXEME_OPEN || last->l_type == LEXEME_COMMA ||
           is_token(last, TT_OP);
}

// Scans the atoms into lexemes after the sentinel slot; the count, or -1.
long long lexpr_scan_atoms(t_lexpr* lexpr, short ac, t_atom* av, long long nnames, const char* const* names,
                           t_object* owner, t_lexpr_lexeme* lexemes) {
    char* offending = nullptr;
    t_exprparser_data data = {lexemes + 1, &lexpr->l_numvars, nnames, names, &offending};
    t_exprParser scanner(&data);
    // There is one slot more than LEXPR_MAX_LEXEMES because of the sentinel. Filling the last slot
    // already counts as too long, so an accepted expression has at most LEXPR_MAX_LEXEMES - 1
    // lexemes.
    const t_lexpr_lexeme* limit = lexemes + 1 + LEXPR_MAX_LEXEMES;
    bool ok = true;
    for (short a = 0; ok && a < ac; a++) {
        if (data.cursor >= limit) break;
        switch (av[a].a_type) {
            case A_LONG: lexpr_append_lexeme_LONG(data.cursor++, av[a].a_w.w_long); break;
            case A_FLOAT: lexpr_append_lexeme_FLOAT(data.cursor++, av[a].a_w.w_float); break;
            case A_SYM: {
                scanner.setBuffer(av[a].a_w.w_sym->s_name);
                // The slot before the cursor can be read even for the first atom, because the
                // zeroed sentinel stands there.
                scanner.setStartCondition(lexpr_is_operand_position(data.cursor - 1) ? EXPRPARSER_OPERAND
                                                                                     : EXPRPARSER_OPERATOR);
                long r = EXPRPARSER_END;
                while (data.cursor < limit && (r = scanner.lex()) == EXPRPARSER_LEXEME) data.cursor++;
                // When the slots run out, r still holds the result of the last good lexeme, so it
                // is not examined and the length error below is posted instead.
                if (data.cursor < limit) ok = lexpr_scanner_result(r, &offending, owner);
                scanner.reset();
                break;
            }
            default: break;
        }
    }
    if (ok && data.cursor >= limit) {
        object_error(owner, "Expression is too long");
        ok = false;
    }
    // A function name in the last slot has nothing after it that could be its argument list, so
    // with a table of names it is looked up as a named variable, and an unknown name is an error.
    if (ok && data.cursor > lexemes + 1)
        ok = lexpr_scanner_result(lexpr_try_substitute_lexeme_FUNC_with_VAR_substitution(data.cursor - 1, &data),
                                  &offending, owner);
    sysmem_freeptr(offending);
    return ok ? data.cursor - (lexemes + 1) : -1;
}

}  // namespace

// The new expression is zeroed, with no tokens and no variables, and its count of 1 belongs to the
// caller.
t_lexpr* lexpr_alloc(void) {
    t_lexpr* x = static_cast<t_lexpr*>(sysmem_newptrclear(sizeof(t_lexpr)));
    if (x) x->l_count = 1;
    return x;
}

// Compiles into an expression that holds no tokens yet, since l_tokens is overwritten without
// being freed. Returns 0 on success and -1 on failure. On failure the tokens and size are left as
// they were, though l_numvars may already have been raised by the scanning.
long lexpr_init(t_lexpr* lexpr, short ac, t_atom* av, long long nnames, const char* const* names, t_object* owner) {
    t_lexpr_token* tokens = static_cast<t_lexpr_token*>(sysmem_newptrclear(LEXPR_MAX_LEXEMES * sizeof(t_lexpr_token)));
    t_lexpr_lexeme* lexemes =
        static_cast<t_lexpr_lexeme*>(sysmem_newptrclear((LEXPR_MAX_LEXEMES + 1) * sizeof(t_lexpr_lexeme)));
    t_lexpr_lexeme** stack =
        static_cast<t_lexpr_lexeme**>(sysmem_newptrclear(LEXPR_MAX_LEXEMES * sizeof(t_lexpr_lexeme*)));
    // One block serves two arrays: the first half holds the argument starts, the second the comma
    // counts.
    long* arguments = static_cast<long*>(sysmem_newptrclear(2 * LEXPR_MAX_LEXEMES * sizeof(long)));
    long err = -1;
    long long count = -1;
    if (tokens && lexemes && stack && arguments) count = lexpr_scan_atoms(lexpr, ac, av, nnames, names, owner, lexemes);
    if (count >= 0) {
        lexpr_compilation c = {tokens, 0, 0, stack, 0, arguments, arguments + LEXPR_MAX_LEXEMES};
        if (lexpr_order(c, lexemes + 1, count)) {
            long long n = c.out_count;
            while (lexpr_fold_pass(tokens, &n)) {}
            t_lexpr_token* shrunk = static_cast<t_lexpr_token*>(sysmem_resizeptr(tokens, n * (long)sizeof *tokens));
            if (shrunk || n == 0) {
                lexpr->l_tokens = shrunk;
                lexpr->l_size = n;
                // The array now belongs to the expression; clearing the local pointer keeps the
                // cleanup below from freeing it.
                tokens = nullptr;
                err = 0;
            }
        }
    }
    sysmem_freeptr(tokens);
    sysmem_freeptr(lexemes);
    sysmem_freeptr(stack);
    sysmem_freeptr(arguments);
    return err;
}

t_lexpr* lexpr_new(short ac, t_atom* av, long long nnames, const char* const* names, t_object* owner) {
    t_lexpr* x = lexpr_alloc();
    if (!x) return nullptr;
    if (lexpr_init(x, ac, av, nnames, names, owner) != 0) {
        // Freeing the bare structure is enough, because a failed lexpr_init has not stored any
        // tokens in it.
        sysmem_freeptr(x);
        return nullptr;
    }
    return x;
}

long lexpr_retain(t_lexpr* lexpr) {
    return lumo_atomic_add(&lexpr->l_count, 1);
}

// Drops one reference and destroys the expression when the count reaches zero. This relies on
// lumo_atomic_add returning the updated count. Null is accepted.
void lexpr_free(t_lexpr* lexpr) {
    if (!lexpr) return;
    if (lumo_atomic_add(&lexpr->l_count, -1) != 0) return;
    sysmem_freeptr(lexpr->l_tokens);
    sysmem_freeptr(lexpr);
}

void lexpr_release(t_lexpr* lexpr) {
    lexpr_free(lexpr);
}

// ---------------------------------------------------------------------------
// Evaluating

bool lexpr_eval_upon(const t_lexpr* lexpr, const t_hatom* vars, t_hatom* stack) {
    t_hatom* sp = stack;
    for (long long i = 0; i < lexpr->l_size; i++) {
        const t_lexpr_token* t = &lexpr->l_tokens[i];
        switch (t->t_type) {
            case TT_VALUE: *sp++ = t->t_contents; break;
            case TT_VAR: {
                const t_hatom* v = &vars[t->t_var.v_index];
                if (v->type == H_NOTHING) return true;
                switch (t->t_var.v_type) {
                    case H_LONG: hatom_setlong(sp, hatom_getlong(v)); break;
                    case H_RAT: hatom_setrational(sp, hatom_getrational(v)); break;
                    case H_DOUBLE: hatom_setdouble(sp, hatom_getdouble(v)); break;
                    case H_PITCH: hatom_setpitch(sp, hatom_getpitch(v, 0, ACCIDENTALS_AUTO)); break;
                    default: *sp = *v; break;
                }
                sp++;
                break;
            }
            default: {
                int k = t->t_arity;
                // The operands are the top k slots, leftmost lowest, and the result replaces the
                // first of them. For 7 2 - the 5 lands where the 7 was, and the top moves down by
                // k - 1 = 1.
                t_hatom* first = sp - k;
                lexpr_eval_one(t, first, k > 1 ? first + 1 : nullptr, k > 2 ? first + 2 : nullptr, first);
                sp -= k - 1;
                break;
            }
        }
    }
    return false;
}

// The caller gets the whole stack, with the result in its first element, and must free it with
// sysmem_freeptr. Null means either that memory ran out or that a needed variable had no value.
t_hatom* lexpr_eval(const t_lexpr* lexpr, const t_hatom* vars) {
    t_hatom* stack = static_cast<t_hatom*>(sysmem_newptr(LEXPR_MAX_LEXEMES * (long)sizeof(t_hatom)));
    if (!stack) return nullptr;
    if (lexpr_eval_upon(lexpr, vars, stack)) {
        sysmem_freeptr(stack);
        return nullptr;
    }
    return stack;
}

// ---------------------------------------------------------------------------
// Ready-made tokens

namespace {

// Fills in a token directly, without a lexeme and so without precedence. Fields not named here
// keep their earlier contents. The property values passed below are separate from those in the
// operator builders, so changing one set does not change the other.
void ready_operator(t_lexpr_token* t, int32_t opcode, int32_t inverse, int64_t flags) {
    t->t_type = TT_OP;
    t->t_arity = 2;
    t->t_operator.o_op = opcode;
    t->t_operator.o_inverse = inverse;
    t->t_operator.o_properties = flags;
}

// sqrt is overloaded in <cmath>; this wrapper has a single signature, so its address can be taken
// without choosing an overload, and it matches the lexpr_double_fn1 type that lexpr_eval_one casts
// back to.
double lexpr_sqrt(double x) {
    return sqrt(x);
}

}  // namespace

void get_plus_operator(t_lexpr_token* token) {
    ready_operator(token, O_PLUS, O_MINUS, 7);
}
void get_minus_operator(t_lexpr_token* token) {
    ready_operator(token, O_MINUS, O_PLUS, 6);
}
void get_times_operator(t_lexpr_token* token) {
    ready_operator(token, O_TIMES, O_DIV, 1);
}
void get_div_operator(t_lexpr_token* token) {
    ready_operator(token, O_DIV, O_TIMES, 4);
}
// Sets what evaluation needs; f_name and f_dontfold are not written, so they hold whatever the
// caller's token had.
void get_sqrt_function(t_lexpr_token* token) {
    token->t_type = TT_FUNC;
    token->t_arity = 1;
    token->t_function.f_type = LEXPR_FN_DOUBLE;
    token->t_function.f_ptr = reinterpret_cast<lexpr_generic_fn>(lexpr_sqrt);
}
