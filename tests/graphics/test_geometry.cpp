// Points, segments, lines and rectangles: distances, membership,
// intersections and collisions.
#include "fixture.h"

#include "graphics/lumo_geometry.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {
const double nan_value = std::numeric_limits<double>::quiet_NaN();
}

TEST(Geometry, VectorsNormsAndPerpendiculars) {
    t_pt v = build_pt(3, 4);
    EXPECT_DOUBLE_EQ(pt_norm(v), 5);
    t_pt n = get_norm_vector(v, 10);
    EXPECT_DOUBLE_EQ(n.x, 6);
    EXPECT_DOUBLE_EQ(n.y, 8);
    // On the y-down surface the ccw perpendicular of a rightward vector points up.
    t_pt ccw = get_perp_vect_ccw(build_pt(2, 0), 1);
    t_pt cw = get_perp_vect_cw(build_pt(2, 0), 1);
    EXPECT_DOUBLE_EQ(ccw.x, 0);
    EXPECT_DOUBLE_EQ(ccw.y, -1);
    EXPECT_DOUBLE_EQ(cw.y, 1);
    // A zero vector has no direction: (0, 0), never NaN.
    for (t_pt r : {get_norm_vector(build_pt(0, 0), 5), get_perp_vect_ccw(build_pt(0, 0), 5),
                   get_perp_vect_cw(build_pt(0, 0), 5)}) {
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
    }
    t_pt mid = pt_pt_linear_comb(build_pt(0, 0), build_pt(10, 20), 0.25);
    EXPECT_DOUBLE_EQ(mid.x, 2.5);
    EXPECT_DOUBLE_EQ(mid.y, 5);
    EXPECT_DOUBLE_EQ(pt_pt_cross(build_pt(1, 0), build_pt(0, 1)), 1);
    EXPECT_DOUBLE_EQ(pt_pt_dot(build_pt(1, 2), build_pt(3, 4)), 11);
}

TEST(Geometry, PointComparisonOrdersByXThenY) {
    struct {
        t_pt a, b;
        double expected;
    } cases[] = {
        {{0, 5}, {1, 0}, -1}, {{2, 0}, {1, 9}, 1}, {{1, 1}, {1, 2}, -1},
        {{1, 2}, {1, 2}, 0},  {{1, 3}, {1, 2}, 1}, {{nan_value, 0}, {1, 0}, 1},
    };
    for (auto& c : cases) EXPECT_EQ(pt_pt_cmp(c.a, c.b), c.expected) << c.a.x << "," << c.a.y;
}

TEST(Geometry, DistancesToLinesAndSegments) {
    EXPECT_DOUBLE_EQ(pt_line_distance(0, 5, -10, 0, 10, 0), 5);
    EXPECT_DOUBLE_EQ(pt_line_distance(3, 4, 0, 0, 0, 0), 5);             // the line's points coincide
    EXPECT_DOUBLE_EQ(pt_line_distance_vertical(5, 3, 0, 0, 10, 10), 2);  // the line is at 5, below the point
    EXPECT_DOUBLE_EQ(pt_line_distance_vertical(5, 3, 1, 0, 1, 10), 0);   // vertical line
    EXPECT_TRUE(is_pt_above_segment(5, 3, 0, 0, 10, 10));
    EXPECT_FALSE(is_pt_above_segment(5, 7, 0, 0, 10, 10));

    t_pt a = build_pt(0, 0), b = build_pt(10, 0);
    struct {
        t_pt p;
        double d;
    } cases[] = {
        {{5, 3}, 3},
        {{-3, 4}, 5},
        {{13, -4}, 5},
        {{10, 0}, 0},
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(pt_segment_distance(c.p, a, b), c.d);
    EXPECT_DOUBLE_EQ(pt_segment_distance(build_pt(3, 4), a, a), 5);

    long index = 77;
    EXPECT_EQ(get_min_segment_distance(a, b, 0, nullptr, &index), DBL_MAX);
    EXPECT_EQ(index, 77);
    const t_pt pts[] = {{5, 9}, {2, -3}, {8, 3}, {20, 0}};
    EXPECT_DOUBLE_EQ(get_min_segment_distance(a, b, 4, pts, &index), 3);
    EXPECT_EQ(index, 1);  // the first of the two at distance 3
    EXPECT_DOUBLE_EQ(get_min_segment_distance(a, b, 4, pts, nullptr), 3);
}

TEST(Geometry, PointsOnSegments) {
    struct {
        double px, py, x1, y1, x2, y2;
        char on;
    } cases[] = {
        {5, 0, 0, 0, 10, 0, 1},     {5, 0.0005, 0, 0, 10, 0, 1},  // cross product 0.005: within the tolerance
        {5, 0.002, 0, 0, 10, 0, 0},                               // cross product 0.02
        {-1, 0, 0, 0, 10, 0, 0},                                  // beyond the start
        {10, 0, 0, 0, 10, 0, 1},                                  // the end point
        {11, 0, 0, 0, 10, 0, 0},                                  // beyond the end
        {7, -3, 2, 2, 2, 2, 1},                                   // a zero-length segment holds every point
    };
    for (auto& c : cases) EXPECT_EQ(is_pt_in_segment(c.px, c.py, c.x1, c.y1, c.x2, c.y2), c.on) << c.px << "," << c.py;
}

TEST(Geometry, RectanglesAndCollisions) {
    t_rect r = build_rect(0, 0, 10, 5);
    EXPECT_TRUE(is_pt_in_rectangle(build_pt(10, 5), r));  // right and bottom edges count
    EXPECT_FALSE(is_pt_in_rectangle(build_pt(10.01, 2), r));
    EXPECT_TRUE(is_pt_in_rectangle_tolerance(build_pt(11, -1), r, 1));
    EXPECT_FALSE(is_pt_in_rectangle_tolerance(build_pt(11.5, 2), r, 1));

    struct {
        double x2, y2, w2, h2;
        char hit;
    } rects[] = {
        {10, 0, 3, 3, 1},    // shares the right edge
        {10, 5, 3, 3, 1},    // shares a corner only
        {2, 2, 1, 1, 1},     // inside
        {10.5, 0, 3, 3, 0},  // apart
        {0, -4, 3, 3, 0},
    };
    for (auto& c : rects)
        EXPECT_EQ(rectangle_rectangle_collision(0, 0, 10, 5, c.x2, c.y2, c.w2, c.h2), c.hit) << c.x2 << "," << c.y2;

    struct {
        double x1, y1, x2, y2;
        char as_line, hit;
    } lines[] = {
        {-5, 2, 15, 3, 0, 1},     // across
        {-5, -5, 15, 15, 0, 1},   // diagonal through
        {-5, -1, 15, -1, 0, 0},   // above the rectangle
        {-10, 20, -5, 10, 0, 0},  // beside it: its extent misses
        {-10, 20, -5, 10, 1, 1},  // the same points as an infinite line do cross it
        {20, -3, 30, -4, 1, 0},   // a line that passes above
        {5, -2, 5, 8, 0, 1},      // vertical, through top and bottom
        {5, 1, 5, 4, 0, 1},       // vertical, wholly inside
        {5, -6, 5, -1, 0, 0},     // vertical, above
        {12, -2, 12, 8, 0, 0},    // vertical, beside
    };
    for (auto& c : lines)
        EXPECT_EQ(line_rectangle_collision(c.x1, c.y1, c.x2, c.y2, 0, 0, 10, 5, c.as_line), c.hit)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " line " << int(c.as_line);
}

TEST(Geometry, PointsInTrianglesAndQuadrilaterals) {
    struct {
        double px, py;
        char in;
    } cases[] = {
        {2, 2, 1}, {0, 0, 1}, {5, 0, 1}, {5, 5, 1}, {11, 0, 0}, {-0.1, 0, 0}, {6, 5, 0},
    };
    for (auto& c : cases) EXPECT_EQ(is_pt_in_triangle(c.px, c.py, 0, 0, 10, 0, 0, 10), c.in) << c.px << "," << c.py;
    // A flat triangle answers as its longest side, the one holding the middle vertex.
    EXPECT_TRUE(is_pt_in_triangle(8, 0, 0, 0, 5, 0, 10, 0));
    EXPECT_TRUE(is_pt_in_triangle(8, 0, 5, 0, 0, 0, 10, 0));
    EXPECT_FALSE(is_pt_in_triangle(11, 0, 5, 0, 0, 0, 10, 0));
    EXPECT_FALSE(is_pt_in_triangle(3, 1, 0, 0, 5, 0, 10, 0));
    EXPECT_TRUE(is_pt_in_triangle(99, -7, 1, 1, 1, 1, 1, 1));  // all vertices equal
    EXPECT_FALSE(is_pt_in_triangle(nan_value, 1, 0, 0, 10, 0, 0, 10));

    t_pt a = build_pt(0, 0), b = build_pt(10, 0), c = build_pt(0, 10);
    const t_pt at_vertex[] = {{10, 0}, {20, 20}};
    const t_pt on_edge[] = {{20, 20}, {5, 0}};
    EXPECT_TRUE(is_any_pt_in_triangle(a, b, c, 2, at_vertex));
    EXPECT_FALSE(is_any_pt_in_triangle_exclude_vertices(a, b, c, 2, at_vertex));
    EXPECT_TRUE(is_any_pt_in_triangle_exclude_vertices(a, b, c, 2, on_edge));
    EXPECT_FALSE(is_any_pt_in_triangle(a, b, c, 0, nullptr));

    // The square's second triangle (1, 3, 4) catches what the first misses.
    EXPECT_TRUE(is_pt_in_quadrilater(1, 8, 0, 0, 10, 0, 10, 10, 0, 10));
    EXPECT_TRUE(is_pt_in_quadrilater(8, 1, 0, 0, 10, 0, 10, 10, 0, 10));
    EXPECT_FALSE(is_pt_in_quadrilater(11, 1, 0, 0, 10, 0, 10, 10, 0, 10));
    const t_pt q[] = {{30, 30}, {9, 9}};
    EXPECT_TRUE(is_any_pt_in_quadrilater(a, b, build_pt(10, 10), c, 2, q));
    EXPECT_FALSE(is_any_pt_in_quadrilater(a, b, build_pt(10, 10), c, 1, q));
}

TEST(Geometry, SegmentAndLineIntersections) {
    struct {
        double x1, y1, x2, y2, x3, y3, x4, y4;
        char hit;
        double x, y;
    } cases[] = {
        {0, 0, 10, 10, 0, 10, 10, 0, 1, 5, 5},   // an X
        {0, 0, 10, 0, 10, 0, 10, 10, 1, 10, 0},  // sharing an end point
        {0, 0, 10, 0, 5, 0, 15, 0, 0, 0, 0},     // collinear and overlapping
        {0, 0, 10, 0, 0, 1, 10, 1, 0, 0, 0},     // parallel
        {0, 0, 10, 0, 5, 1, 5, 10, 0, 0, 0},     // would cross beyond the second's end
    };
    for (auto& c : cases) {
        double x = -1, y = -1;
        EXPECT_EQ(get_segment_intersection(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, &x, &y), c.hit);
        if (c.hit) {
            EXPECT_DOUBLE_EQ(x, c.x);
            EXPECT_DOUBLE_EQ(y, c.y);
        } else {
            EXPECT_EQ(x, -1);  // nothing written
        }
    }
    EXPECT_TRUE(get_segment_intersection(0, 0, 10, 10, 0, 10, 10, 0, nullptr, nullptr));
    t_pt out = build_pt(-1, -1);
    EXPECT_TRUE(segment_segment_intersection(build_pt(0, 0), build_pt(4, 0), build_pt(2, -1), build_pt(2, 1), &out));
    EXPECT_DOUBLE_EQ(out.x, 2);

    double x = -1, y = -1;
    EXPECT_FALSE(get_line_intersection(0, 0, 10, 0, 0, 1, 10, 1, &x, &y, 0));  // parallel: den is 0
    EXPECT_EQ(x, -1);
    EXPECT_TRUE(get_line_intersection(0, 0, 1, 0, 5, 1, 5, 2, &x, &y, 0));  // lines meet beyond the segments
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 0);
    EXPECT_FALSE(get_line_intersection(0, 0, 1, 0, 0, 1, 1, 1.001, &x, &y, 0.01));  // nearly parallel
    EXPECT_TRUE(line_line_intersection(build_pt(0, 0), build_pt(1, 1), build_pt(0, 2), build_pt(1, 1), &out, 0));
    EXPECT_DOUBLE_EQ(out.x, 1);
    EXPECT_DOUBLE_EQ(out.y, 1);
}

// Corners and exact edge points at real coordinates, where the determinants
// round: each of these came out outside before the turns were taken exactly.
TEST(Geometry, TriangleCornersAndEdgePointsAreInside) {
    const t_pt a = {2.8, 2.1}, b = {1.1, 0}, c = {3.0, 1.4};
    const t_pt p = {-0.35199860897441448, 0.8394942248246442}, q = {-0.57361552684189832, -0.40240580343320753},
               r = {0.69982762060578918, 0.53695718232391987};
    const t_pt mid_ab = {1.95, 1.05};  // exactly halfway from a to b
    struct {
        t_pt pt, v1, v2, v3;
    } cases[] = {
        {mid_ab, a, b, c}, {p, p, q, r}, {q, p, q, r}, {r, p, q, r}, {p, q, r, p},
    };
    for (auto& k : cases) {
        EXPECT_TRUE(is_pt_in_triangle(k.pt.x, k.pt.y, k.v1.x, k.v1.y, k.v2.x, k.v2.y, k.v3.x, k.v3.y))
            << k.pt.x << "," << k.pt.y;
        EXPECT_TRUE(is_any_pt_in_triangle(k.v1, k.v2, k.v3, 1, &k.pt));
    }
    // An edge point is no vertex: it is still found.
    EXPECT_TRUE(is_any_pt_in_triangle_exclude_vertices(a, b, c, 1, &mid_ab));
    // The same corners and edge point in a quadrilateral, convex about them.
    const t_pt s = {0.9, -0.8};
    EXPECT_TRUE(is_pt_in_quadrilater(p.x, p.y, p.x, p.y, q.x, q.y, s.x, s.y, r.x, r.y));
    EXPECT_TRUE(is_pt_in_quadrilater(mid_ab.x, mid_ab.y, a.x, a.y, b.x, b.y, 3.1, 0.2, c.x, c.y));
}

// The meeting point of segments that share an end, or where one ends on the
// other, is decided by turns taken exactly and written as that end point.
TEST(Geometry, SegmentsMeetingAtAnEndPoint) {
    const double ax = -4.3611901913512432e-10, ay = 7.1107626066982354e-10;
    const double ex = 7.940923061342001e-10, ey = -4.7558595063692334e-10;  // the shared second end
    const double cx = 8.9650690033580282e-11, cy = 1.8217669602162291e-10;
    struct {
        double x1, y1, x2, y2, x3, y3, x4, y4;
        char hit;
        double x, y;
    } cases[] = {
        {ax, ay, ex, ey, cx, cy, ex, ey, 1, ex, ey},
        {ex, ey, ax, ay, ex, ey, cx, cy, 1, ex, ey},
        {cx, cy, ex, ey, ax, ay, ex, ey, 1, ex, ey},
        // (1.95, 1.05) lies exactly on (2.8, 2.1)-(1.1, 0): a segment ending there meets it there.
        {2.8, 2.1, 1.1, 0, 1.95, 1.05, 3.7, 0.3, 1, 1.95, 1.05},
        {0.3, 2.9, 1.95, 1.05, 2.8, 2.1, 1.1, 0, 1, 1.95, 1.05},
        // One step of rounding beside that edge point, on the far side: no meeting.
        {2.8, 2.1, 1.1, 0, 1.95, std::nextafter(1.05, 2.0), 1.95, 2.5, 0, 0, 0},
    };
    for (auto& c : cases) {
        double x = -1, y = -1;
        EXPECT_EQ(get_segment_intersection(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, &x, &y), c.hit)
            << c.x3 << "," << c.y3;
        if (c.hit) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
    }
}

// The side tests on a line take the point's turn exactly: a point on the
// line is not above it, and a rectangle whose corner the line passes
// through is met, however the rounded offsets come out.
TEST(Geometry, SidesOfALineAtRealCoordinates) {
    struct {
        double px, py, x1, y1, x2, y2;
        char above;
    } points[] = {
        {1.95, 0.7, 0, 0, 3.9, 1.4, 0},                    // exactly halfway
        {1.9000000000000001, 1.8, 1.1, 1.0, 2.7, 2.6, 0},  // exactly halfway
        {1.95, 0.6, 0, 0, 3.9, 1.4, 1},
        {1.95, 0.7, 3.9, 1.4, 0, 0, 0},  // either direction
        {1.95, 0.6, 3.9, 1.4, 0, 0, 1},
    };
    for (auto& c : points)
        EXPECT_EQ(is_pt_above_segment(c.px, c.py, c.x1, c.y1, c.x2, c.y2), c.above) << c.px << "," << c.py;

    // Each line passes exactly through one corner of its rectangle, the others on one side.
    struct {
        double x1, y1, x2, y2, rx, ry;
    } touching[] = {
        {3.8, 2.3, 3.3, 0.5, 2.55, 1.4},
        {2.1, 1.9, 0.5, 2.4, 0.30000000000000004, 1.15},
    };
    for (auto& c : touching) {
        EXPECT_TRUE(line_rectangle_collision(c.x1, c.y1, c.x2, c.y2, c.rx, c.ry, 1, 1, 1)) << c.x1 << "," << c.y1;
        // Moved a thousandth up and to the left, off the line, it misses.
        EXPECT_FALSE(line_rectangle_collision(c.x1, c.y1, c.x2, c.y2, c.rx - 0.001, c.ry - 0.001, 1, 1, 1));
    }
}
