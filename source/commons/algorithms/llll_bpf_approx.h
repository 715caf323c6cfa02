// Reduction of a breakpoint function to fewer points within a tolerance, by
// longest straight ranges (method 0), a greedy sweep (1), greedy insertion by
// error norm (2) or neighbour-deviation ranking (any other value).
#pragma once

#include "algorithms/llll_bpf.h"

t_llll* llll_approximate_breakpoint_function(t_llll* bpf, long max_points, double threshold, long p, char method,
                                             char curves_to_lines, char user_words, t_object* culprit);
// The first three entries as doubles (0 for a non-number); an empty list
// gives three zeros, a missing second or third entry leaves its variable.
void unpack_llll_to_double_triplet(t_llll* ll, double* a, double* b, double* c);
// The integral over x of y^p (no root taken), or for p = 0 the largest |y|.
double get_p_norm_for_point_sequence(const t_pts* pts, long n, long p);
// The error of the retained points joined by straight lines against all.
double get_integral_distance_with_original(const t_pts* pts, const char* retained, long n, long p);
long llll_sort_by_decreasing_length_and_then_by_increasing_sum(void* data, t_llllelem* a, t_llllelem* b);
