// Slope curves as cubic Bezier curves: control points of one Bezier or of two
// joined at a refinement point, the painters of straight and curved strokes
// (constant or varying width), de Casteljau splitting and hit tests on the
// painted shapes.
#pragma once

#include "platform/jgraphics.h"

// Straight painters.
void paint_line(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double width);
void paint_doublewidth_line(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2,
                            double start_width, double end_width);

// Control points; the tangents (slopes dy/dx) may be null.
void get_bezier_control_points(double x1, double y1, double x2, double y2, double slope, double* c1x, double* c1y,
                               double* c2x, double* c2y, const double* start_tangent, const double* end_tangent);
void get_middle_refinement_point_for_curve(double x1, double y1, double x2, double y2, double* mx, double* my,
                                           double* derivative, double slope);

// The two-Bezier form S, A, B, M and M, D, E', E; the context and every output may be null.
void paint_curve_and_get_bezier_control_points(t_jgraphics* g, t_jrgba color, t_pt start, t_pt end, double slope,
                                               double width, t_pt* a, t_pt* b, t_pt* m, t_pt* d, t_pt* e_prime);
void paint_curve(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double slope, double width);
void paint_simple_curve(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double slope,
                        double width);
void paint_tuplet_slur(t_jgraphics* g, t_jrgba color, double x1, double y1, double cx, double cy, double x2, double y2,
                       double width);
void paint_doublewidth_curve(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double slope,
                             double start_width, double end_width);

// Evaluation and splitting.
void compute_bezier_point(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                          double t, double* x, double* y);
void subdivide_bezier(t_pt p0, t_pt p1, t_pt p2, t_pt p3, t_pt* l0, t_pt* l1, t_pt* l2, t_pt* l3, t_pt* r0, t_pt* r1,
                      t_pt* r2, t_pt* r3, double t);
// out has room for 2^level - 1 points; 1 and nothing written for a level below 1.
long get_bezier_subdivision_points(t_pt p0, t_pt p1, t_pt p2, t_pt p3, double t, long level, t_pt* out);
void get_bezier_subdivision_points_do(t_pt p0, t_pt p1, t_pt p2, t_pt p3, double t, long start, long end, t_pt* out);
t_pt get_single_bezier_subdivision_point(t_pt p0, t_pt p1, t_pt p2, t_pt p3, double t);

// Hit tests on the painted shapes.
char is_pt_in_line_shape(double px, double py, double x1, double y1, double x2, double y2, double width);
char is_pt_in_curve_shape(double px, double py, double x1, double y1, double x2, double y2, double slope, double width);
