// Points that lie on a polygon's outline: the extrusion holds the vertices
// around such a point in place, and the corner rounding cuts a corner that
// is one of the points as little as it can.
#include "graphics_support.h"

#include "exact_plane.h"
#include "graphics/lumo_enclosures.h"
#include "graphics/lumo_geometry.h"
#include "graphics/lumo_polygon_ops.h"

#include <cmath>

using namespace exact_plane;

namespace {

// Whether the result holds the vertex v, unmoved.
bool holds(const poly& q, t_pt v) {
    for (long i = 0; i < q.size(); i++)
        if (pt_pt_cmp(q[i], v) == 0) return true;
    return false;
}

// A triangle of the grid's current box, not too flat.
bool grid_triangle(grid& g, gpt* v) {
    for (int k = 0; k < 3; k++) v[k] = g.point(4);
    return std::fabs(g.area_of(turn_value(v[0], v[1], v[2]))) > 0.02;
}

}  // namespace

TEST(PointsOnOutlines, ExtrusionHoldsTheVerticesAroundAPointAtAVertex) {
    poly tri{{26.2, 8.2}, {24.6, 29.7}, {0.3, 8.5}};
    const t_pt keep_out[] = {{24.6, 29.7}};
    poly grown(polygon_extrude(tri.p, 1, 1, 1, keep_out));
    // Vertices 0, 1 and 2 are those around vertex 1: the triangle stays as it is.
    expect_vertices(grown, {{26.2, 8.2}, {24.6, 29.7}, {0.3, 8.5}}, 0);

    // Random triangles, the point at each corner in turn.
    expect_none_wrong(2511, 200, [](grid& g, int c, long* wrong, long* tried) {
        gpt v[3];
        if (!grid_triangle(g, v)) return;
        poly p{g.at(v[0]), g.at(v[1]), g.at(v[2])};
        t_pt at = p[c % 3];
        poly grown_at(polygon_extrude(p.p, 0.1 * g.magnitude(), 2, 1, &at));
        ++*tried;
        if (!holds(grown_at, p[0]) || !holds(grown_at, p[1]) || !holds(grown_at, p[2])) ++*wrong;
    });
}

TEST(PointsOnOutlines, ExtrusionHoldsTheEndsOfTheEdgeAPointIsOn) {
    expect_none_wrong(2512, 200, [](grid& g, int c, long* wrong, long* tried) {
        gpt v[3];
        if (!grid_triangle(g, v)) return;
        int k = c % 3;
        poly p{g.at(v[0]), g.at(v[1]), g.at(v[2])};
        t_pt pt = g.at(edge_point(v[k], v[(k + 1) % 3], g.uniform(1, 15)));
        poly grown(polygon_extrude(p.p, 0.1 * g.magnitude(), 2, 1, &pt));
        ++*tried;
        if (!holds(grown, p[k]) || !holds(grown, p[(k + 1) % 3])) ++*wrong;
    });
}

namespace {

// The start of the segment that rounds the corner at vertex k of a polygon
// of c vertices: corner j + 1 is written after the straight segment of j.
t_pt corner_start(const t_beziercs* cs, long k, long c) {
    long j = (k - 1 + c) % c;
    return cs->start[2 * j];
}

}  // namespace

// The smallest cut the rounding tries is 0.5 x 0.8^27, about 0.0012 of each
// edge at the corner.
TEST(PointsOnOutlines, CornerThatIsOneOfThePointsIsCutLeast) {
    poly tri{{0.8, 0.3}, {1.5, 2.4}, {1.4, 1.5}};
    const t_pt corner = {1.5, 2.4};
    t_beziercs* cs = refine_poly_to_bezier_preserving_inclusion_of_pts(tri.p, 1, &corner, 0.5, 0.8, 0.5, nullptr);
    EXPECT_LT(pt_pt_distance(corner_start(cs, 1, 3), corner), 0.003);
    beziercs_free(cs);

    expect_none_wrong(2513, 200, [](grid& g, int c, long* wrong, long* tried) {
        gpt v[3];
        if (!grid_triangle(g, v)) return;
        poly p{g.at(v[0]), g.at(v[1]), g.at(v[2])};
        long k = c % 3;
        t_pt at = p[k];
        t_beziercs* s = refine_poly_to_bezier_preserving_inclusion_of_pts(p.p, 1, &at, 0.5, 0.8, 0.5, nullptr);
        ++*tried;
        if (pt_pt_distance(corner_start(s, k, 3), at) > 0.0013 * pt_pt_distance(p[(k + 2) % 3], at)) ++*wrong;
        beziercs_free(s);
    });
}
