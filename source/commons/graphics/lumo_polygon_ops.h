// Shape operations that keep given points out of the area they add: joining
// two polygons through a corridor along a ray, and moving every edge of a
// polygon sideways (to the left of its direction on the drawing surface).
#pragma once

#include "graphics/lumo_polygons.h"
#include "platform/jgraphics.h"

// P1 and P2 joined by a corridor free of both point sets, both whole in the
// outline whatever their vertex order; an empty polygon when no corridor is
// found. Mode 0 winds the outline -1, any other mode +1. The context, when
// given, shows the rays tried.
t_polygon* polygon_combine(const t_polygon* p1, const t_polygon* p2, char mode, long n1, const t_pt* pts1, long n2,
                           const t_pt* pts2, t_jgraphics* g);
// Replaces *p1 by the combination (the old polygon is freed) and returns it.
t_polygon* polygon_combine_inplace(t_polygon** p1, const t_polygon* p2, char mode, long n1, const t_pt* pts1, long n2,
                                   const t_pt* pts2, t_jgraphics* g);
// Orders two of the combination's ray records by key: -1, 0 or 1.
int polygon_combine_cmpfunc(const void* a, const void* b);

t_polygon* polygon_extrude(const t_polygon* p, double amount, double factor, long n, const t_pt* pts);
char polygon_get_extruded_point_rough(const t_polygon* p, long prev, long index, long next, double distance,
                                      t_pt* crossing, t_pt* a1, t_pt* a2, t_pt* b1, t_pt* b2);
