// Lists of numbers: vectors, filters and statistics, differences and
// running sums, sums, counts and extrema, midicents and frequencies,
// snapping, and arrays of numbers and atoms to and from lists and texts.
#pragma once

#include "foundation/lumo_mem.h"
#include "foundation/llll_append.h"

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
