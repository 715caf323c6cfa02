// Plane geometry under the painting functions: vector arithmetic on points,
// distances to lines and segments, membership in segments, rectangles,
// triangles and quadrilaterals, intersections and collisions. Pure functions;
// y grows downward, as on the drawing surface.
#pragma once

#include "platform/jgraphics.h"

// Construction and vector arithmetic.
t_pt build_pt(double x, double y);
t_rect build_rect(double x, double y, double width, double height);
t_pt pt_pt_sum(t_pt a, t_pt b);
t_pt pt_pt_diff(t_pt a, t_pt b);
t_pt pt_number_prod(t_pt p, double k);
double pt_pt_scalarprod(t_pt a, t_pt b);
double pt_pt_dot(t_pt a, t_pt b);
double pt_pt_cross(t_pt a, t_pt b);
double pt_pt_distance_squared(t_pt a, t_pt b);
double pt_pt_distance(t_pt a, t_pt b);
double pt_norm(t_pt v);
t_pt pt_pt_linear_comb(t_pt a, t_pt b, double t);
// A zero vector gives (0, 0) for these three.
t_pt get_norm_vector(t_pt v, double length);
t_pt get_perp_vect_ccw(t_pt v, double length);
t_pt get_perp_vect_cw(t_pt v, double length);
double pt_pt_cmp(t_pt a, t_pt b);
// The exact sign of the cross product (b - a) x (c - a), twice the signed
// area of the triangle a, b, c: +1, -1 or 0, with no rounding (exact while no
// product of two coordinates overflows or underflows). A coordinate that is
// not finite gives 0, no side: callers to which 0 means "on the line" test
// for such coordinates first.
int exact_turn_sign(t_pt a, t_pt b, t_pt c);

// Distances.
double pt_line_distance(double px, double py, double x1, double y1, double x2, double y2);
// Signed: positive when the point is higher on the surface than the line at the same x. A vertical
// line gives 0.
double pt_line_distance_vertical(double px, double py, double x1, double y1, double x2, double y2);
double pt_segment_distance(t_pt p, t_pt a, t_pt b);
// With no points the result is DBL_MAX and *index keeps its old value, so set it beforehand. index
// may be null.
double get_min_segment_distance(t_pt a, t_pt b, long n, const t_pt* pts, long* index);

// Membership tests.
char are_pts_aligned(double px, double py, double x1, double y1, double x2, double y2);
char is_pt_in_segment(double px, double py, double x1, double y1, double x2, double y2);
// Tests the line through both ends, so a point beyond the segment horizontally can still count as
// above.
char is_pt_above_segment(double px, double py, double x1, double y1, double x2, double y2);
char is_pt_in_rectangle(t_pt p, t_rect r);
char is_pt_in_rectangle_tolerance(t_pt p, t_rect r, double tolerance);
char is_pt_in_triangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3);
char is_any_pt_in_triangle(t_pt a, t_pt b, t_pt c, long n, const t_pt* pts);
// Points exactly equal to a corner are skipped, which lets a polygon's own vertices be passed in.
char is_any_pt_in_triangle_exclude_vertices(t_pt a, t_pt b, t_pt c, long n, const t_pt* pts);
char is_pt_in_quadrilater(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4);
char is_any_pt_in_quadrilater(t_pt a, t_pt b, t_pt c, t_pt d, long n, const t_pt* pts);

// Intersections and collisions.
char get_segment_intersection(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                              double* out_x, double* out_y);
// tolerance is compared with the cross product of the two directions, so it depends on lengths as
// well as on the angle. On a return of 0 the outputs are untouched; either may be null.
char get_line_intersection(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                           double* out_x, double* out_y, double tolerance);
char segment_segment_intersection(t_pt a, t_pt b, t_pt c, t_pt d, t_pt* out);
// Unlike the coordinate form above, out must point to a record.
char line_line_intersection(t_pt a, t_pt b, t_pt c, t_pt d, t_pt* out, double tolerance);
// A nonzero as_line extends the segment without end in both directions.
char line_rectangle_collision(double x1, double y1, double x2, double y2, double rx, double ry, double rwidth,
                              double rheight, char as_line);
char rectangle_rectangle_collision(double x1, double y1, double w1, double h1, double x2, double y2, double w2,
                                   double h2);
