// Closed outlines that enclose one point set and keep another out: a chain of
// the inside points with detours, turned into a thin polygon, pruned, bulged,
// extruded and rounded into a closed Bezier spline; and the reductions that
// keep given points where they are (vertex removal, smoothing, corner rounding).
#pragma once

#include "graphics/lumo_polygons.h"
#include "platform/jgraphics.h"

// A new spline around the inside points; an empty spline when there are none.
t_beziercs* get_venn_enclosure(long n_inside, const t_pt* inside, long n_outside, const t_pt* outside, t_jgraphics* g);
// Each corner rounded by a Bezier segment, cut as deep as the points allow;
// a shrink factor outside 0..1 gives a single try per corner.
t_beziercs* refine_poly_to_bezier_preserving_inclusion_of_pts(const t_polygon* p, long n, const t_pt* pts,
                                                              double start_fraction, double shrink_factor,
                                                              double handle_fraction, t_jgraphics* g);
// Both change the polygon in place and never take it below three vertices.
void remove_vertices_preserving_inclusion_of_pts(t_polygon* p, long n, const t_pt* pts, double threshold,
                                                 t_jgraphics* g);
void smooth_preserving_inclusion_of_pts(t_polygon* p, long n, const t_pt* pts, double threshold, t_jgraphics* g);
