// Builders of short lists: symbols with a number, couples, triplets and
// quadruplets, points and rectangles, repetitions and arithmetic series.
#pragma once

#include "platform/jgraphics.h"
#include "foundation/lumo_mem.h"

// Builders.
t_llll* symbol2llll(t_symbol* s);
t_llll* build_sym_long_llll(t_symbol* s, long long n);
t_llll* symbol_and_long_to_llll(t_symbol* s, long long n);
t_llll* symbol_and_double_to_llll(t_symbol* s, double x);
t_llll* symbol_and_symbol_to_llll(t_symbol* s, t_symbol* t);
t_llll* long_couple_to_llll(long long a, long long b);
t_llll* obj_couple_to_llll(void* p, void* q);
t_llll* double_couple_to_llll(double a, double b);
t_llll* double_triplet_to_llll(double a, double b, double c);
t_llll* double_quadruplet_to_llll(double a, double b, double c, double d);
t_llll* double_triplet_and_long_to_llll(double a, double b, double c, long long n);
t_llll* pt_to_llll(t_pt point, char with_slope);
t_llll* rect_to_llll(t_rect rect);
// The generators below stop at LLLL_EXPANSION_MAX values, whatever the
// count or the totals asked for, and when the pools can give no more.
// count copies of n (count clones of h); none for a count of 0 or less.
t_llll* repeat_long(long long n, long long count);
t_llll* repeat_long_for_llllelem_len(long long n, t_llllelem* elem);
t_llll* repeat_hatom(const t_hatom* h, long long count);
// start, start + step, ... up to end; empty for a step of 0 or less.
t_llll* get_arithmser(long long start, long long end, long long step);
// |d| as often as it fits in |total|, then what is left of |total|; cut at
// the limit, the list leaves the remainder out and falls short of |total|.
t_llll* repeat_rat_until_tot_duration(t_rat<long long> d, t_rat<long long> total);
void force_plain_rat_llll_to_have_a_given_abs_sum(t_llll* ll, t_rat<long long> total);
