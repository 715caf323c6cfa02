// Conversions between lists, values, atoms, symbols, points and
// rectangles, and the preparation of index lists (ranges developed,
// negative indices read from the end).
#pragma once

#include "platform/jgraphics.h"
#include "foundation/lumo_mem.h"

// Conversions.
t_pt llll_to_pt(t_llll* ll);
t_rect llll_to_rect(t_llll* ll);
t_symbol* atom_to_symbol(const t_atom* a);
long is_atom_number(const t_atom* a);
void clip_atom(t_atom* a, double min, double max);
void atom_min(t_atom* a, double x);
void atom_max(t_atom* a, double x);
t_symbol* ac_av_to_single_symbol(long ac, t_atom* av);
t_symbol* double_to_symbol_fixed(double x, int digits);
t_symbol* hatom_to_symbol(const t_hatom* h, int digits);
void tolower_strip_spaces_doublequotes_and_regular(const char* src, char* dst, long size);
long fontnameeq(const char* a, const char* b);

// Index preparation; both replace the caller's list by a new one.
void llll_develop_ranges_inplace(t_llll** ll);
void llll_develop_ranges_and_parse_negative_indices_inplace(t_llll** ll, long size, char zero_based);
long parse_negative_indices_fn(void* data, t_hatom* value, const t_llll* address);
long long_minus_one_fn(void* data, t_hatom* value, const t_llll* address);
