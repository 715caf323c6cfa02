// Value arithmetic: the operators and built-in functions of the expression
// language on typed values, with fixed type promotion between longs,
// rationals, doubles and pitches. Each writes its result into res (which may
// be one of the operands); none fails or allocates.
#pragma once

#include "values/hatom.h"

// Operators, in the order of their opcodes (0 to 25).
void hatom_op_uminus(const t_hatom* a, t_hatom* res);
// As res may be one of the operands, a running sum can be kept as hatom_op_plus(&acc, &x, &acc)
// with no temporary. The const on a and b therefore doesn't promise that the value stays unchanged
// when res points at the same hatom.
void hatom_op_plus(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_minus(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_times(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_div(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_divdiv(const t_hatom* a, const t_hatom* b, t_hatom* res);
// Opcode 6, counting from uminus at 0: it belongs to the operator sequence despite its fn prefix.
// hatom_fn_mod, further down, is a separate entry outside that sequence.
void hatom_fn_remainder(const t_hatom* a, const t_hatom* b, t_hatom* res);
// Opcode 7. hatom_fn_pow has the same signature but is not in the opcode sequence, so the compiler
// can't tell if the two get exchanged.
void hatom_op_pow(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_logand(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_bitand(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_logor(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_bitor(const t_hatom* a, const t_hatom* b, t_hatom* res);
// Opcode 12, and bitnot after it is 13. With uminus they take a single operand, so one function
// pointer type can't serve all 26 opcodes.
void hatom_op_lognot(const t_hatom* a, t_hatom* res);
void hatom_op_bitnot(const t_hatom* a, t_hatom* res);
void hatom_op_logxor(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_bitxor(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_eq(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_eqmatch(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_neq(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_neqmatch(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_gt(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_ge(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_lt(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_le(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_lshift(const t_hatom* a, const t_hatom* b, t_hatom* res);
// Opcode 25, the last. A new operator declared after this one leaves the numbers above it as they
// are; one inserted earlier would shift them.
void hatom_op_rshift(const t_hatom* a, const t_hatom* b, t_hatom* res);

// Functions of the language on values.
void hatom_fn_float(const t_hatom* a, t_hatom* res);
void hatom_fn_int(const t_hatom* a, t_hatom* res);
void hatom_fn_rat(const t_hatom* a, t_hatom* res);
void hatom_fn_num(const t_hatom* a, t_hatom* res);
void hatom_fn_den(const t_hatom* a, t_hatom* res);
void hatom_fn_pitch(const t_hatom* a, t_hatom* res);
void hatom_fn_degree(const t_hatom* a, t_hatom* res);
void hatom_fn_octave(const t_hatom* a, t_hatom* res);
void hatom_fn_alter(const t_hatom* a, t_hatom* res);
void hatom_fn_cents(const t_hatom* a, t_hatom* res);
void hatom_fn_abs(const t_hatom* a, t_hatom* res);
void hatom_fn_sgn(const t_hatom* a, t_hatom* res);
void hatom_fn_mod(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_fn_min(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_fn_max(const t_hatom* a, const t_hatom* b, t_hatom* res);
// The order comes first and x second. Both have the same pointer type, so swapped arguments
// compile without a warning.
void hatom_fn_jn(const t_hatom* order, const t_hatom* x, t_hatom* res);
void hatom_fn_approx(const t_hatom* x, const t_hatom* division, t_hatom* res);
void hatom_fn_enharm(const t_hatom* x, const t_hatom* steps, t_hatom* res);
void hatom_fn_random(const t_hatom* a, const t_hatom* b, t_hatom* res);
// The alteration stands between degree and octave, and all three share one type: keep this order
// at each call.
void hatom_fn_makepitch(const t_hatom* degree, const t_hatom* alter, const t_hatom* octave, t_hatom* res);

// Called directly rather than through the language.
void hatom_fn_pow(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_fn_makepitchsc(const t_hatom* steps, const t_hatom* mc, t_hatom* res);
void hatom_op_plus_with_symbols(const t_hatom* a, const t_hatom* b, t_hatom* res);
void hatom_op_times_with_symbols(const t_hatom* a, const t_hatom* b, t_hatom* res);
// Takes plain text and an integer instead of two hatoms, so unlike its two neighbours above it
// can't stand in for a binary operator.
void hatom_op_times_symbolsonly(const char* text, long long n, t_hatom* res);
