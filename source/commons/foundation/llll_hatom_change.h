// Replacing the value of an element in place, with depth upkeep. Each
// operation returns the sublist the value held before, now detached (owner
// null) and the caller's to free, or null when it held none; the _and_free
// forms free it themselves.
#pragma once

#include "values/hatom.h"
#include "foundation/lumo_mem.h"

t_llll* hatom_change_to_llll(t_hatom* h, t_llll* sub);
t_llll* hatom_change_to_long(t_hatom* h, long long n);
t_llll* hatom_change_to_rat(t_hatom* h, t_rat<long long> r);
t_llll* hatom_change_to_double(t_hatom* h, double x);
t_llll* hatom_change_to_sym(t_hatom* h, t_symbol* s);
t_llll* hatom_change_to_obj(t_hatom* h, void* p);
t_llll* hatom_change_to_func(t_hatom* h, t_function* f);
t_llll* hatom_change_to_hatom(t_hatom* h, const t_hatom* src);
t_llll* hatom_change_to_hatom_clone(t_hatom* h, const t_hatom* src);

void hatom_change_to_llll_and_free(t_hatom* h, t_llll* sub);
void hatom_change_to_long_and_free(t_hatom* h, long long n);
void hatom_change_to_rat_and_free(t_hatom* h, t_rat<long long> r);
void hatom_change_to_double_and_free(t_hatom* h, double x);
void hatom_change_to_sym_and_free(t_hatom* h, t_symbol* s);
void hatom_change_to_obj_and_free(t_hatom* h, void* p);
void hatom_change_to_func_and_free(t_hatom* h, t_function* f);
void hatom_change_to_hatom_and_free(t_hatom* h, const t_hatom* src);
void hatom_change_to_hatom_clone_and_free(t_hatom* h, const t_hatom* src);
