// Small list utilities that the buffer objects, the breakpoint functions and
// the numeric helpers share: edits at the ends of a list, positions and
// relatives of elements, searches over a list's top level, key/value
// arguments, comparators for lists of sublists, builders of short lists,
// conversions between lists, values, atoms, symbols, points and rectangles,
// and the preparation of index lists.
#pragma once

#include "platform/object.h"
#include "platform/jgraphics.h"
#include "hatom.h"
#include "llll_commons.h"
#include "llll_sort.h"

// ===========================================================================
// Structure, search, argument keys, builders
// ===========================================================================

// Edits and elements.
void llll_wrap_once(t_llll** ll);
t_llll* llll_behead(t_llll* ll);
t_llll* llll_betail(t_llll* ll);
void llll_trim(t_llll* ll, long long n);
t_llll* llll_subllll(t_llllelem* from, t_llllelem* to);
t_llllelem* llll_appendelem_clone_preserve_lthing(t_llll* ll, t_llllelem* elem, long flags = 0,
                                                  t_llll* adopter = LLLL_SELF_PARENT);
void llll_mergesort_inplace(t_llll** ll, sort_fn cmp, void* data);
t_llll* get_nilnil(void);
long llllelem_getpos(t_llllelem* elem);
long llllelem_retrieve_index(t_llll* ll, t_llllelem* elem);
long llllelem_get_depth(t_llllelem* elem);
t_llll* llllelem_root(t_llllelem* elem);
// The innermost list holding both elements; *common is its elements' level
// minus 1. Null, and *common untouched, when they lie in different trees.
t_llll* llllelem_find_first_common_relative(t_llllelem* a, t_llllelem* b, long* depth_a, long* depth_b,
                                            long* common);
t_llllelem* get_first_non_llll_elem(t_llll* ll);
t_llllelem* get_last_non_llll_elem(t_llll* ll);
t_llllelem* llllelem_get_prev_non_llll_elem(t_llllelem* elem);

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

// Comparators for lists of sublists; a pair they cannot read stays in order.
long llll_sort_by_first(void* data, t_llllelem* a, t_llllelem* b);
long llll_sort_by_second(void* data, t_llllelem* a, t_llllelem* b);
long llll_sort_by_last(void* data, t_llllelem* a, t_llllelem* b);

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
t_llll* repeat_long(long long n, long long count);
t_llll* repeat_long_for_llllelem_len(long long n, t_llllelem* elem);
t_llll* repeat_hatom(const t_hatom* h, long long count);
// start, start + step, ... up to end; empty for a step of 0 or less.
t_llll* get_arithmser(long long start, long long end, long long step);
t_llll* repeat_rat_until_tot_duration(t_rat<long long> d, t_rat<long long> total);
void force_plain_rat_llll_to_have_a_given_abs_sum(t_llll* ll, t_rat<long long> total);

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

// ===========================================================================
// Numeric lists, arrays, conversions
// ===========================================================================

// Plain lists hold numbers at their top level; values that are not numbers
// read as 0 (0/0 as rationals). Pairwise operations stop with the shorter
// list. Arrays and strings that these functions allocate come from the host
// allocator and are the caller's to free with sysmem_freeptr.

// Vectors, filters and statistics.
t_llll* llll_abs_diff_of_plain_lllls_as_double(t_llll* a, t_llll* b);
double llll_euclidean_distance_of_plain_rat_lllls(t_llll* a, t_llll* b);
long is_double_in_llll_first_level_with_tolerance(t_llll* ll, double x, double tolerance);
long is_long_in_llll_first_level(t_llll* ll, long long n);
void llll_chain_clone(t_llll* target, t_llll* source);
void llll_chain_clone_some_indices(t_llll* target, t_llll* source, t_llll* indices);
t_llll* llll_meanfilter(t_llll* ll, long window);
t_llll* llll_medianfilter(t_llll* ll, long window);
// The value at the lower middle of the list as it stands (sorted by the
// caller); a sublist is shared, not copied. Nothing for an empty list.
void llll_median(t_llll* ll, t_hatom* result);
double llll_average_of_plain_double_llll(t_llll* ll);
double llll_stdev_of_plain_double_llll(t_llll* ll, double* mean);
t_llll* llll_get_period(t_llll* ll);
long llll_is_subset_of(t_llll* a, t_llll* b);
// Cuts or pads the top level to rows elements, then every top-level sublist
// to columns, padding with copies of fill (the long 0 when fill is null).
void llll_force_matrix_size(t_llll* ll, long rows, long columns, const t_hatom* fill);

// Differences and running sums.
t_llll* llll_x2dx_of_plain_double_llll(t_llll* ll);
t_llll* llll_dx2x_of_plain_double_llll(t_llll* ll, double start);
t_llll* llll_dx2x_of_plain_rat_llll(t_llll* ll, t_rat<long long> start);
t_llll* llll_dx2x_of_rat_llll(t_llll* ll, t_rat<long long> start, t_rat<long long>* end);
long sum_elems_fn(void* accumulator, t_hatom* value, const t_llll* address);

// Sums, counts and extrema; the sums over every depth give 0 for a null list.
t_rat<long long> llll_sum_of_rat_llll(t_llll* ll);
t_rat<long long> llll_sum_abs_of_rat_llll(t_llll* ll);
t_rat<long long> llll_sum_abs_of_rat_llll_up_to_g_list(t_llll* ll);
t_rat<long long> llll_sum_abs_of_rat_llll_not_too_high_rationals(t_llll* ll, long long limit);
double llll_sum_of_doubles_llll(t_llll* ll);
double llll_sum_abs_of_double_llll(t_llll* ll);
long get_num_rationals_in_llll(t_llll* ll);
long llll_sum_of_rat_llll_fn(void* data, t_hatom* value, const t_llll* address);
long llll_sum_abs_of_rat_llll_fn(void* data, t_hatom* value, const t_llll* address);
long llll_sum_abs_of_rat_llll_up_to_g_list_fn(void* data, t_hatom* value, const t_llll* address);
long llll_sum_of_doubles_llll_fn(void* data, t_hatom* value, const t_llll* address);
long llll_sum_abs_of_double_llll_fn(void* data, t_hatom* value, const t_llll* address);
long get_num_rationals_in_llll_fn(void* data, t_hatom* value, const t_llll* address);
t_rat<long long> llll_min_of_plain_rat_llll(t_llll* ll);
t_rat<long long> llll_gcd_of_plain_rat_llll(t_llll* ll);
long llll_num_zeros_in_plain_long_llll(t_llll* ll);
long llll_first_nonzero_entry_index_in_plain_long_llll(t_llll* ll);
long get_num_zeros_in_long_array(const long* array, long count);
void llll_filter_zeros(t_llll* ll);
void llll_filter_zeros_and_negatives(t_llll* ll);
void llll_abs(t_llll* ll);
long get_abs_value(void* data, t_hatom* value, const t_llll* address);

// Midicents and frequency over lists of any shape; snapping to a list.
t_llll* llll_mc2f(t_llll* ll, double base_freq, double base_mc);
t_llll* llll_f2mc(t_llll* ll, double base_freq, double base_mc);
// The closest long, rational or double of the top level (at or above the
// value for a positive direction, at or below it for a negative one): its
// value is written into *value and its element returned; null when none.
t_llllelem* ysnap_double(double* value, t_llll* ll, long direction);

// Arrays.
t_llll* double_array_to_llll(const double* array, long count);
t_llll* rat_array_to_llll(const t_rat<long long>* array, long count);
void llll_to_fixed_double_array(t_llll* ll, long count, double* array);
void llll_to_fixed_char_array(t_llll* ll, long count, char* array);
void llll_to_fixed_unicodeChar_array(t_llll* ll, long count, unsigned short* array);
long llll_to_double_array(t_llll* ll, double** array);
long llll_to_long_array(t_llll* ll, long** array);

// Text of arrays.
char* char_array_to_string(const char* array, long count, char parentheses);
char* long_array_to_string(const long* array, long count, char parentheses);
char* rat_array_to_string(const t_rat<long long>* array, long count, char parentheses);
char* double_array_to_string(const double* array, long count, long digits);
char* double_to_string(double x, long digits);
char* double_pair_to_string(double x, double y, long digits);
t_symbol* double_to_symbol(double x, long digits);

// Host atoms.
long are_atoms_equal(const t_atom* a, const t_atom* b);
long are_atomarrays_equal(const t_atom* a, long count_a, const t_atom* b, long count_b);
long is_atom_in_atomarray(const t_atom* atom, const t_atom* array, long count);
long copy_atomarrays(const t_atom* source, t_atom* target, long count);
long copy_atomarrays_avoid_floats(const t_atom* source, t_atom* target, long count);
t_llllelem* llll_appendatom(t_llll* ll, const t_atom* a, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
