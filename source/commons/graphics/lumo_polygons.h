// Polygons and closed Bezier splines: building, copying and editing, measures,
// point membership and distances, simple offsets, segment crossings and the
// convex hull, with helpers on plain point arrays and per-point flag arrays.
// Every record or array returned is new and belongs to the caller.
#pragma once

#include "platform/jgraphics.h"

// A closed polygon of either winding; edge i runs from vertex i to vertex i + 1 (mod n).
typedef struct _polygon {
    long num_vertices;
    t_pt* vertex;  // null when num_vertices is below 1
} t_polygon;

// A closed spline; segment i runs from start[i] to start[i + 1 (mod n)].
typedef struct _bezier_cs {
    long num_segments;
    t_pt* start;
    t_pt* ctrl1;
    t_pt* ctrl2;
} t_beziercs;

// Records.
t_polygon* polygon_build(long n, const t_pt* pts);
t_polygon* polygon_clone(const t_polygon* p);
void polygon_free(t_polygon* p);
t_polygon* pts_to_triangle(t_pt a, t_pt b, t_pt c);
t_beziercs* beziercs_build(long n, const t_pt* start, const t_pt* ctrl1, const t_pt* ctrl2);
void beziercs_free(t_beziercs* cs);
t_beziercs* polygon_to_bezier_closed_spline(const t_polygon* p);
t_polygon* polygon_switch_orientation(const t_polygon* p);
void polygon_switch_orientation_inplace(t_polygon** p);
t_polygon* polygon_loop(const t_polygon* p, long k);
t_polygon* polygon_prune_vertex(const t_polygon* p, long index);
void polygon_prune_vertex_inplace(t_polygon* p, long index);
void polygon_insert_vertex_inplace(t_polygon* p, long index, t_pt pt);

// Measures.
t_pt polygon_get_barycenter(const t_polygon* p);
signed char polygon_get_orientation(const t_polygon* p);
signed char triangle_get_orientation(t_pt a, t_pt b, t_pt c);
int orientation(t_pt a, t_pt b, t_pt c);
double get_triangle_area(const t_polygon* p);
double polygon_get_upper_bound_for_diameter(const t_polygon* p);
t_rect get_bounding_box_as_rect(long n, const t_pt* pts, t_pt margin);
t_polygon* get_bounding_box(long n, const t_pt* pts, t_pt margin);
t_pt pts_mean(long n, const t_pt* pts);
t_pt pts_find_leftmost_pt(long n, const t_pt* pts);
t_pt pts_find_rightmost_pt(long n, const t_pt* pts);
t_pt pts_find_topmost_pt(long n, const t_pt* pts);
t_pt pts_find_bottommost_pt(long n, const t_pt* pts);
void pts_linear_regression_x(long n, const t_pt* pts, double* slope, double* intercept);
void pts_linear_regression_y(long n, const t_pt* pts, double* slope, double* intercept);
void pts_approximate_with_segment(long n, const t_pt* pts, t_pt* start, t_pt* end);
double pts_get_max_distance_from_line(long n, const t_pt* pts, t_pt a, t_pt b);

// Membership and distances.
char is_pt_in_polygon(t_pt pt, const t_polygon* p);
double pt_polygon_distance(t_pt pt, const t_polygon* p);
void pts_polygon_dist(const t_polygon* p, long n, const t_pt* pts, double* out);
void pts_segment_dist(t_pt a, t_pt b, long n, const t_pt* pts, double* out);
void are_pts_in_polygon(const t_polygon* p, long n, const t_pt* pts, char* flags);
void are_pts_in_polygon_up_to_thresh(const t_polygon* p, long n, const t_pt* pts, char* flags, double threshold);
char is_any_pt_in_polygon(const t_polygon* p, long n, const t_pt* pts);
char is_any_pt_not_in_polygon(const t_polygon* p, long n, const t_pt* pts);
char is_any_pt_in_polygon_exclude_vertices(const t_polygon* p, long n, const t_pt* pts);
char are_char_arrays_equal(long n, const char* a, const char* b);
char are_all_chars_zero(long n, const char* flags);
char are_all_chars_one(long n, const char* flags);
long extract_pts_having_given_corresponding_value(long n, const t_pt* pts, const char* flags, char value, t_pt** out);
long pts_juxtapose(long n_a, const t_pt* a, long n_b, const t_pt* b, t_pt** out);

// Offsets and intersections.
double offset_amount_to_expansion_factor(const t_polygon* p, double amount);
t_polygon* polygon_offset_simple(const t_polygon* p, double amount);
t_polygon* polygon_shrink_smart(const t_polygon* p, double amount, long n, const t_pt* pts);
long polygon_segment_intersection(const t_polygon* p, t_pt a, t_pt b, t_pt** out_pts, long** out_edges);
char polygon_line_nearest_intersection(const t_polygon* p, t_pt a, t_pt b, t_pt reference, t_pt* out, long* edge);
t_polygon* get_convex_hull(long n, const t_pt* pts);
