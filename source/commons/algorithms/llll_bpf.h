// Breakpoint functions: lists of point sublists (x y slope), the point
// record read from them, and their sampled running integral and derivative.
#pragma once

#include "forms/llll_commons.h"

// One breakpoint; slope is the curvature of the segment ending here (-1..1).
typedef struct _pts {
    double x;
    double y;
    double slope;
} t_pts;

// A point sublist read as doubles: missing entries are 0, the slope is
// clipped to -1..1 (NaN reads -1); a non-list or empty element is (0 0 0).
t_pts llllelem_to_pts(const t_llllelem* elem);

// Each result is a new list of points (x value 0); the arguments stay.
t_llll* integrate_bpf(t_llll* bpf, double start, double end, long num_samples, double starting_value, char auto_domain);
t_llll* integrate_bpf_with_explicit_sampling(t_llll* bpf, t_llll* samples, double starting_value);
t_llll* derive_bpf(t_llll* bpf, double start, double end, long num_samples, char auto_domain, char exact_if_straight,
                   char one_point_per_interval, char placement);
t_llll* derive_bpf_with_explicit_sampling(t_llll* bpf, t_llll* samples, char one_point_per_interval, char placement);
