// Tests and searches over a list's top level, and the key/value arguments
// found there as sublists (key value) or as a symbol @key and its value.
#pragma once

#include "foundation/lumo_mem.h"

// Tests and searches over the top level; pitches are not numbers here.
long is_hatom_number(const t_hatom* h);
long true_hatom_eq(const t_hatom* a, const t_hatom* b);
long is_hatom_in_llll_root_level(const t_hatom* h, t_llll* ll);
long how_many_doubles_in_llll_first_level(t_llll* ll, double x);
long is_double_in_llll_first_level(t_llll* ll, double x);
long locate_long_in_llll_first_level(t_llll* ll, long long n);
long is_symbol_in_llll_first_level(t_llll* ll, t_symbol* s);
long is_obj_in_llll_first_level(t_llll* ll, void* p);
long has_llll_symbols_in_first_level(t_llll* ll);
long get_num_llll_in_llll_first_level(t_llll* ll);
long get_num_llll_no_first_sym_in_llll(t_llll* ll);
t_llllelem* get_next_llll_no_first_sym_elem(t_llllelem* elem);
t_llllelem* get_nearest_llllelem_to_double(t_llll* ll, double x);
long is_sym_equal_to_the_first_sym_of_llll(t_symbol* s, t_llll* ll);
long llllelem_exists_and_is_sym(t_llllelem* elem, t_symbol* s);
t_symbol* nth_sym_of_a_plain_sym_llll(t_llll* ll, long n);

// Key/value arguments, as sublists (key value) and, where the finder knows
// it, as a symbol @key followed by the value.
long long find_long_argument_key(t_llll* ll, t_symbol* key, long long def, char remove);
long long find_long_arg_attr_key(t_llll* ll, t_symbol* key, long long def, char remove);
t_symbol* find_symbol_arg_attr_key(t_llll* ll, t_symbol* key, t_symbol* def, char remove);
double find_double_argument_key(t_llll* ll, t_symbol* key, double def, char remove);
double find_double_arg_attr_key(t_llll* ll, t_symbol* key, double def, char remove);
