// Compiled arithmetic expressions over typed values: the lexemes and tokens
// that the expression scanner produces, their builders, the compiler that
// orders them into postfix and folds constant parts, and the evaluator.
#pragma once

#include "values/hatom.h"
#include "platform/object.h"

#include <cstdint>

// Buffers of one compilation: tokens, lexemes (after the sentinel slot 0)
// and the operator stack; also the size of an evaluation stack.
#define LEXPR_MAX_LEXEMES 4096
// Variables run from $x1 to $x32767 (indices 0 to 32766).
#define LEXPR_MAX_VARIABLE 32767

enum e_lexpr_lexeme_kinds { LEXEME_NONE = 0, LEXEME_OPEN = 1, LEXEME_CLOSED = 2, LEXEME_COMMA = 3, LEXEME_TOKEN = 4 };

enum e_lexpr_token_kinds { TT_VALUE = 1, TT_VAR = 2, TT_OP = 3, TT_FUNC = 4 };

enum e_lexpr_op_flags { OP_COMMUTATIVE = 1, OP_ASSOCIATIVE = 2, OP_INVERTIBLE = 4 };

enum e_lexpr_opcodes {
    O_UMINUS = 0,
    O_PLUS,
    O_MINUS,
    O_TIMES,
    O_DIV,
    O_DIVDIV,
    O_REMAINDER,
    O_POW,
    O_LOGAND,
    O_BITAND,
    O_LOGOR,
    O_BITOR,
    O_LOGNOT,
    O_BITNOT,
    O_LOGXOR,
    O_BITXOR,
    O_EQ,
    O_EQMATCH,
    O_NEQ,
    O_NEQMATCH,
    O_GT,
    O_GE,
    O_LT,
    O_LE,
    O_LSHIFT,
    O_RSHIFT
};

// Function kinds: a mathematics function on doubles, or one on values.
enum e_lexpr_function_kinds { LEXPR_FN_DOUBLE = 8, LEXPR_FN_VALUES = -1 };

// Wanted types of variables: the type codes, or unconverted.
#define LEXPR_VAR_UNCONVERTED -1

// Any function pointer; called back through its own type, by kind and arity.
typedef void (*lexpr_generic_fn)(void);

typedef struct _lexpr_token {
    int32_t t_type;
    int16_t t_arity;
    union {
        t_hatom t_contents;
        struct {
            int64_t v_index;
            int64_t v_type;
        } t_var;
        struct {
            int32_t o_op;
            int32_t o_inverse;
            int64_t o_properties;
        } t_operator;
        struct {
            int64_t f_type;
            int64_t f_dontfold;
            const char* f_name;
            lexpr_generic_fn f_ptr;
        } t_function;
        unsigned char t_payload[32];
    };
} t_lexpr_token;

typedef struct _lexpr_lexeme {
    int32_t l_type;
    int16_t l_precedence;
    int16_t l_unary;
    t_lexpr_token l_token;
} t_lexpr_lexeme;

// What the scanner shares with the compiler during one compilation.
typedef struct _exprparser_data {
    t_lexpr_lexeme* cursor;  // the slot the next lexeme goes into
    int16_t* numvars;
    int64_t numnames;
    const char* const* names;
    char** offending;  // a host copy of a bad variable's or name's text
} t_exprparser_data;

typedef struct _lexpr {
    int32_t l_count;
    int64_t l_size;
    int16_t l_numvars;
    t_lexpr_token* l_tokens;
} t_lexpr;

// ---------------------------------------------------------------------------
// Lexeme builders: each fills the slot it is given and returns 1, or the
// scanner's error result (2 bad variable, 3 bad name).

long lexpr_append_lexeme_OPEN(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_CLOSED(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_COMMA(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_LONG(t_lexpr_lexeme* lex, long long v);
long lexpr_append_lexeme_FLOAT(t_lexpr_lexeme* lex, double v);
long lexpr_append_lexeme_RATIONAL(t_lexpr_lexeme* lex, t_rat<long long> r);
long lexpr_append_lexeme_PITCH(t_lexpr_lexeme* lex, t_pitch p);
// text is the variable as written ("$x1"), for the error message.
long lexpr_append_lexeme_VAR(t_lexpr_lexeme* lex, char letter, long long index, t_exprparser_data* data,
                             const char* text);
long lexpr_append_lexeme_VAR_substitution(t_lexpr_lexeme* lex, const char* name, t_exprparser_data* data);
long lexpr_try_substitute_lexeme_FUNC_with_VAR_substitution(t_lexpr_lexeme* previous, t_exprparser_data* data);

long lexpr_append_lexeme_UMINUS(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_PLUS(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_MINUS(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_TIMES(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_DIV(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_DIVDIV(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_MOD(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_POW(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_LOGAND(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_BITAND(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_LOGOR(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_BITOR(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_LOGNOT(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_BITNOT(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_LOGXOR(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_BITXOR(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_EQ(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_EQMATCH(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_NEQ(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_NEQMATCH(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_GT(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_GE(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_LT(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_LE(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_LSHIFT(t_lexpr_lexeme* lex);
long lexpr_append_lexeme_RSHIFT(t_lexpr_lexeme* lex);

typedef double (*lexpr_double_fn1)(double);
typedef double (*lexpr_double_fn2)(double, double);
typedef void (*lexpr_value_fn1)(const t_hatom*, t_hatom*);
typedef void (*lexpr_value_fn2)(const t_hatom*, const t_hatom*, t_hatom*);
typedef void (*lexpr_value_fn3)(const t_hatom*, const t_hatom*, const t_hatom*, t_hatom*);

long lexpr_append_lexeme_FUNC_unary_DOUBLE(t_lexpr_lexeme* lex, const char* name, lexpr_double_fn1 fn);
long lexpr_append_lexeme_FUNC_binary_DOUBLE(t_lexpr_lexeme* lex, const char* name, lexpr_double_fn2 fn);
long lexpr_append_lexeme_FUNC_unary_ALL(t_lexpr_lexeme* lex, const char* name, lexpr_value_fn1 fn);
long lexpr_append_lexeme_FUNC_binary_ALL(t_lexpr_lexeme* lex, const char* name, lexpr_value_fn2 fn);
long lexpr_append_lexeme_FUNC_binary_ALL_dontfold(t_lexpr_lexeme* lex, const char* name, lexpr_value_fn2 fn);
long lexpr_append_lexeme_FUNC_ternary_ALL(t_lexpr_lexeme* lex, const char* name, lexpr_value_fn3 fn);

// ---------------------------------------------------------------------------
// Compiling and evaluating

t_lexpr* lexpr_alloc(void);
t_lexpr* lexpr_new(short ac, t_atom* av, long long nnames, const char* const* names, t_object* owner);
long lexpr_init(t_lexpr* lexpr, short ac, t_atom* av, long long nnames, const char* const* names, t_object* owner);
long lexpr_retain(t_lexpr* lexpr);
void lexpr_free(t_lexpr* lexpr);
void lexpr_release(t_lexpr* lexpr);

long lexpr_check(const t_lexpr_token* token, long depth);
long lexpr_eval_one(const t_lexpr_token* token, const t_hatom* a, const t_hatom* b, const t_hatom* c, t_hatom* out);
long lexpr_invert(t_lexpr_token* token, t_lexpr_token* constant);
// True when a variable the expression needs is H_NOTHING; the caller must
// supply at least l_numvars variables and a stack of LEXPR_MAX_LEXEMES values.
bool lexpr_eval_upon(const t_lexpr* lexpr, const t_hatom* vars, t_hatom* stack);
// A block of LEXPR_MAX_LEXEMES values (the result first) for the caller to
// free with sysmem_freeptr, or null when a variable is missing.
t_hatom* lexpr_eval(const t_lexpr* lexpr, const t_hatom* vars);

// Ready-made tokens.
void get_plus_operator(t_lexpr_token* token);
void get_minus_operator(t_lexpr_token* token);
void get_times_operator(t_lexpr_token* token);
void get_div_operator(t_lexpr_token* token);
void get_sqrt_function(t_lexpr_token* token);
