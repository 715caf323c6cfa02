// Polygons, closed splines and point sets: records and edits, measures,
// membership, offsets, crossings and the convex hull on small fixtures.
#include "graphics_support.h"

#include "graphics/lumo_geometry.h"
#include "graphics/lumo_polygons.h"

#include <cfloat>
#include <cmath>
#include <vector>

// Raw pointers handed to poly get an owner, while empty, cs and none are released by hand. The
// free functions must accept null as well as a record whose arrays are null, so callers can
// release without checking first.
TEST(Polygons, RecordsAndEdits) {
    t_polygon* empty = polygon_build(0, nullptr);
    EXPECT_EQ(empty->num_vertices, 0);
    EXPECT_EQ(empty->vertex, nullptr);
    polygon_free(empty);
    polygon_free(nullptr);
    beziercs_free(nullptr);

    poly sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    poly clone(polygon_clone(sq.p));
    expect_vertices(clone, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    poly switched(polygon_switch_orientation(sq.p));
    expect_vertices(switched, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});  // (a, d, c, b)
    // The call takes the address of the pointer, so it may put a different polygon behind it. The
    // owner is therefore built only afterwards, from whatever inplace then holds.
    t_polygon* inplace = polygon_clone(sq.p);
    polygon_switch_orientation_inplace(&inplace);
    poly inplace_owner(inplace);
    expect_vertices(inplace_owner, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});

    poly tri(pts_to_triangle(build_pt(0, 0), build_pt(4, 0), build_pt(0, 3)));
    // The count is the total number of rounds, not the extra ones: 3 vertices looped 2 times give
    // 6.
    poly looped(polygon_loop(tri.p, 2));
    expect_vertices(looped, {{0, 0}, {4, 0}, {0, 3}, {0, 0}, {4, 0}, {0, 3}});
    poly pruned(polygon_prune_vertex(sq.p, 1));
    expect_vertices(pruned, {{0, 0}, {1, 1}, {0, 1}});

    poly edit{{0, 0}, {1, 0}, {1, 1}};
    polygon_insert_vertex_inplace(edit.p, 1, build_pt(0.5, -1));
    expect_vertices(edit, {{0, 0}, {0.5, -1}, {1, 0}, {1, 1}});
    // An index equal to the vertex count appends. With 4 vertices, index 4 puts (0, 1) after the
    // last one.
    polygon_insert_vertex_inplace(edit.p, 4, build_pt(0, 1));
    expect_vertices(edit, {{0, 0}, {0.5, -1}, {1, 0}, {1, 1}, {0, 1}});
    polygon_prune_vertex_inplace(edit.p, 0);
    // Indices refer to the polygon as it stands after the previous edit. Once vertex 0 is gone,
    // index 3 is (0, 1), which was vertex 4 before.
    polygon_prune_vertex_inplace(edit.p, 3);
    polygon_prune_vertex_inplace(edit.p, 7);  // past the end: nothing moves
    expect_vertices(edit, {{0.5, -1}, {1, 0}, {1, 1}});
    // An empty polygon can grow from no array at all.
    poly grow(polygon_build(0, nullptr));
    // Index 0 equals the count of 0, so this is the append case again, but the vertex array has to
    // be created first.
    polygon_insert_vertex_inplace(grow.p, 0, build_pt(3, 4));
    expect_vertices(grow, {{3, 4}});

    // Three vertices give three segments, because the last vertex is joined back to the first. The
    // control points use the rounded weights 0.667 and 0.666: segment 2 starts at y = 3 and ends
    // at 0, so its first control point is at 2.001. An exact 2/3 would give 2 and miss the 1e-12
    // tolerance.
    t_beziercs* cs = polygon_to_bezier_closed_spline(tri.p);
    ASSERT_EQ(cs->num_segments, 3);
    EXPECT_NEAR(cs->ctrl1[2].y, 3 * 0.667, 1e-12);  // the closing edge from (0, 3) back to (0, 0)
    EXPECT_NEAR(cs->ctrl2[0].x, 4 * 0.666, 1e-12);
    beziercs_free(cs);
    t_beziercs* none = beziercs_build(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(none->start, nullptr);
    beziercs_free(none);
}

TEST(Polygons, Measures) {
    poly sq{{0, 0}, {4, 0}, {4, 2}, {0, 2}};
    t_pt c = polygon_get_barycenter(sq.p);
    EXPECT_DOUBLE_EQ(c.x, 2);
    EXPECT_DOUBLE_EQ(c.y, 1);
    // The vertices run counterclockwise when y points up, and that is -1 here. The hull tests rely
    // on the same convention, with hulls running the other way and giving 1.
    EXPECT_EQ(polygon_get_orientation(sq.p), -1);
    poly rev(polygon_switch_orientation(sq.p));
    EXPECT_EQ(polygon_get_orientation(rev.p), 1);
    EXPECT_EQ(triangle_get_orientation(build_pt(0, 0), build_pt(1, 1), build_pt(2, 2)), 0);
    // For this axis-aligned rectangle the bound equals the real diameter, the diagonal sqrt(4 * 4
    // + 2 * 2).
    EXPECT_DOUBLE_EQ(polygon_get_upper_bound_for_diameter(sq.p), sqrt(20.0));
    poly none(polygon_build(0, nullptr));
    EXPECT_EQ(polygon_get_upper_bound_for_diameter(none.p), 0);

    // Below 1 in size is collinear; huge and non-numeric values classify without overflow.
    struct {
        t_pt a, b, c;
        // The codes are 0 for collinear, 2 for a positive cross product of b - a and c - a, and 1
        // for a negative one. The first row has 1 * 0.9 - 0 * 2 = 0.9, which is below 1 and so
        // gives 0. The rows with 1e10 reach 1e20, beyond a 64-bit integer, so the sign must be
        // taken without narrowing the product.
        int o;
    } orient[] = {
        {{0, 0}, {1, 0}, {2, 0.9}, 0},        {{0, 0}, {1, 0}, {2, 5}, 2},           {{0, 0}, {1, 0}, {2, -5}, 1},
        {{0, 0}, {1e10, 0}, {1e10, 1e10}, 2}, {{0, 0}, {1e10, 0}, {1e10, -1e10}, 1},
    };
    for (auto& o : orient) EXPECT_EQ(orientation(o.a, o.b, o.c), o.o);

    poly right{{0, 0}, {3, 0}, {0, 4}};
    EXPECT_DOUBLE_EQ(get_triangle_area(right.p), 6);
    // The area is about 1e-9 while the sides add up to almost exactly the base. A formula that
    // takes the square root of a product of side differences can see a slightly negative value
    // here through rounding, which would give NaN.
    poly flat{{0, 0}, {1, 1e-9}, {2, 0}};
    EXPECT_FALSE(std::isnan(get_triangle_area(flat.p)));
    EXPECT_GE(get_triangle_area(flat.p), 0);
    poly needle{{0.1, 0.1}, {0.3, 0.3}, {0.7, 0.7}};
    EXPECT_FALSE(std::isnan(get_triangle_area(needle.p)));

    const t_pt pts[] = {{1, 5}, {-2, 3}, {4, -1}, {-2, 9}, {4, 0}};
    // The padding is added on both sides of each axis. The points span x from -2 to 4 and y from
    // -1 to 9, so a padding of (1, 2) moves the corner to (-3, -3) and gives 6 + 2 = 8 by 10 + 4 =
    // 14.
    t_rect r = get_bounding_box_as_rect(5, pts, build_pt(1, 2));
    EXPECT_DOUBLE_EQ(r.x, -3);
    EXPECT_DOUBLE_EQ(r.y, -3);
    EXPECT_DOUBLE_EQ(r.width, 8);
    EXPECT_DOUBLE_EQ(r.height, 14);
    // With no points the rectangle is all zero and the padding is ignored.
    t_rect e = get_bounding_box_as_rect(0, nullptr, build_pt(1, 2));
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.width, 0);
    // The corner order matters: from the smallest x and y along the y axis first, which is the
    // opposite turn to sq above.
    poly box(get_bounding_box(5, pts, build_pt(0, 0)));
    expect_vertices(box, {{-2, -1}, {-2, 9}, {4, 9}, {4, -1}});
    poly nobox(get_bounding_box(0, nullptr, build_pt(0, 0)));
    EXPECT_EQ(nobox.size(), 0);

    EXPECT_DOUBLE_EQ(pts_find_leftmost_pt(5, pts).y, 3);  // the first of the two at x = -2
    // Ties go to the first point in array order, so (4, -1) wins over (4, 0).
    EXPECT_DOUBLE_EQ(pts_find_rightmost_pt(5, pts).y, -1);
    // Top means the smallest y, as on a screen: (4, -1) is topmost and (-2, 9) is bottommost.
    EXPECT_DOUBLE_EQ(pts_find_topmost_pt(5, pts).x, 4);
    EXPECT_DOUBLE_EQ(pts_find_bottommost_pt(5, pts).x, -2);
    EXPECT_EQ(pts_find_leftmost_pt(0, nullptr).x, 0);
    t_pt m = pts_mean(5, pts);
    EXPECT_DOUBLE_EQ(m.x, 1);
    EXPECT_DOUBLE_EQ(m.y, 3.2);
    EXPECT_EQ(pts_mean(0, nullptr).x, 0);
    // The line is the x axis, so the distance is the absolute y, and the largest comes from (-2,
    // 9).
    EXPECT_DOUBLE_EQ(pts_get_max_distance_from_line(5, pts, build_pt(0, 0), build_pt(1, 0)), 9);
    EXPECT_EQ(pts_get_max_distance_from_line(0, nullptr, build_pt(0, 0), build_pt(1, 0)), 0);
}

TEST(Polygons, TriangleAreaStaysTrueOnLongFlatTriangles) {
    // Long flat triangles, whose rounded sides are exactly degenerate, keep
    // their area; so do ordinary ones, in every vertex order.
    struct {
        // In the first row the side from (0, 0) to (2e9, 1) is sqrt(4e18 + 1), which rounds to
        // 2e9, the exact sum of the other two. An area taken from those lengths would be 0, while
        // half the cross product is 1e9 * 1 / 2 = 5e8.
        t_pt a, b, c;
        double area;
    } cases[] = {
        {{0, 0}, {1e9, 0}, {2e9, 1}, 5e8},
        {{0, 0}, {2e9, 1}, {1e9, 0}, 5e8},
        {{-1e9, 3}, {1e9, 3}, {0, 2}, 1e9},
        {{0, 0}, {1e12, 1}, {2e12, 0}, 1e12},
        {{0, 0}, {3, 0}, {0, 4}, 6},
        {{1, 1}, {4, 5}, {-2, 7}, 15},
        {{0, 0}, {1, 0}, {0.5, 0.8660254037844386}, 0.4330127018922193},
        {{0, 0}, {1, 1}, {2, 2}, 0},
        {{5, 5}, {5, 5}, {9, 1}, 0},
        {{2, 2}, {2, 2}, {2, 2}, 0},
    };
    for (auto& c : cases) {
        // The three rotations let each vertex come first in turn. The tolerance is relative to the
        // area, so the degenerate rows, with area 0, must come out as exactly 0.
        for (int order = 0; order < 3; order++) {
            t_pt v[3] = {c.a, c.b, c.c};
            poly tri{v[order], v[(order + 1) % 3], v[(order + 2) % 3]};
            EXPECT_NEAR(get_triangle_area(tri.p), c.area, c.area * 1e-12)
                << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y << " " << c.c.x << "," << c.c.y;
        }
    }
    // Random small triangles: the same value as half the cross product, which
    // is exact for these coordinates.
    unsigned long state = 4242;
    // A linear congruential step with a fixed seed makes failures repeatable. The shift drops the
    // low bits, which have short periods in such generators, and the remainder gives integers from
    // -100 to 100.
    auto next = [&state]() {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<double>((state >> 33) % 201) - 100;
    };
    for (int trial = 0; trial < 2000; trial++) {
        // Braced initializers are evaluated left to right, so the six draws land in the same
        // coordinates on each run.
        poly tri{{next(), next()}, {next(), next()}, {next(), next()}};
        // Differences are at most 200 in size and products at most 40000, so doubles hold them
        // exactly and this value can serve as the reference.
        double half_cross = fabs(pt_pt_cross(pt_pt_diff(tri[1], tri[0]), pt_pt_diff(tri[2], tri[0]))) / 2;
        // The added 1 keeps some tolerance when three random points happen to be collinear and
        // half_cross is 0.
        EXPECT_NEAR(get_triangle_area(tri.p), half_cross, 1e-9 * (1 + half_cross)) << trial;
    }
}

TEST(Polygons, RegressionsAndFittedSegments) {
    const t_pt line[] = {{0, 1}, {1, 3}, {2, 5}, {3, 7}};
    double slope, intercept;
    // The points lie on y = 2x + 1. The second regression swaps the roles and fits x = 0.5y - 0.5,
    // so its slope and intercept are not those of the first.
    pts_linear_regression_x(4, line, &slope, &intercept);
    EXPECT_DOUBLE_EQ(slope, 2);
    EXPECT_DOUBLE_EQ(intercept, 1);
    pts_linear_regression_y(4, line, &slope, &intercept);
    EXPECT_DOUBLE_EQ(slope, 0.5);
    EXPECT_DOUBLE_EQ(intercept, -0.5);

    // The -9 values are markers: with no points the outputs must be left as they were.
    t_pt s = build_pt(-9, -9), e = build_pt(-9, -9);
    pts_approximate_with_segment(0, nullptr, &s, &e);
    EXPECT_EQ(s.x, -9);
    // A steep cloud runs from its top to its bottom.
    const t_pt steep[] = {{0, 0}, {0.2, 10}, {-0.1, 20}, {0.1, 30}};
    // In this cloud x and y are uncorrelated, so fitting x as a function of y gives a constant
    // 0.05, the mean of x. Fitting y as a function of x would be badly conditioned for such a
    // narrow cloud.
    pts_approximate_with_segment(4, steep, &s, &e);
    EXPECT_DOUBLE_EQ(s.y, 0);
    EXPECT_DOUBLE_EQ(e.y, 30);
    EXPECT_NEAR(s.x, 0.05, 0.1);
    // Points on one ordinate: the horizontal line from the leftmost to the rightmost.
    const t_pt level[] = {{3, 2}, {-1, 2}, {7, 2}};
    // The ends are ordered by coordinate and not by position in the array: -1 comes second in the
    // input but is the start.
    pts_approximate_with_segment(3, level, &s, &e);
    EXPECT_DOUBLE_EQ(s.x, -1);
    EXPECT_DOUBLE_EQ(s.y, 2);
    EXPECT_DOUBLE_EQ(e.x, 7);
    EXPECT_DOUBLE_EQ(e.y, 2);
    // Points on one abscissa: the vertical line.
    const t_pt column[] = {{4, 5}, {4, -3}, {4, 1}};
    pts_approximate_with_segment(3, column, &s, &e);
    EXPECT_DOUBLE_EQ(s.x, 4);
    EXPECT_DOUBLE_EQ(s.y, -3);
    EXPECT_DOUBLE_EQ(e.y, 5);
    const t_pt single[] = {{2, 3}};
    // One point has no direction, so both ends collapse onto it.
    pts_approximate_with_segment(1, single, &s, &e);
    EXPECT_DOUBLE_EQ(s.x, 2);
    EXPECT_DOUBLE_EQ(e.y, 3);
}

TEST(Polygons, PointMembershipByVertexCount) {
    poly one{{0, 0}};
    poly two{{0, 0}, {10, 0}};
    poly tri{{0, 0}, {10, 0}, {0, 10}};
    poly quad{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A concave "C": the notch (4..10, 4..6) is outside.
    poly cshape{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 6}, {10, 6}, {10, 10}, {0, 10}};
    poly none(polygon_build(0, nullptr));
    // The vertex count selects the rule. For one vertex, (0.009, -0.009) is about 0.0127 away yet
    // counts as inside, while (0.01, 0) does not, so each coordinate is compared separately
    // against a limit that is itself excluded. For two vertices the point must lie on the segment.
    // For larger polygons the boundary belongs to the inside, as (10, 5) on the quad shows.
    struct {
        const poly* p;
        t_pt pt;
        char in;
    } cases[] = {
        {&one, {0.009, -0.009}, 1}, {&one, {0.01, 0}, 0},  {&two, {5, 0}, 1},    {&two, {5, 1}, 0},
        {&tri, {2, 2}, 1},          {&tri, {6, 6}, 0},     {&quad, {9, 9}, 1},   {&quad, {10, 5}, 1},
        {&quad, {11, 5}, 0},        {&cshape, {2, 5}, 1},  {&cshape, {7, 5}, 0}, {&cshape, {7, 2}, 1},
        {&cshape, {7, 8}, 1},       {&cshape, {12, 5}, 0}, {&none, {0, 0}, 0},
    };
    for (auto& c : cases) EXPECT_EQ(is_pt_in_polygon(c.pt, c.p->p), c.in) << c.pt.x << "," << c.pt.y;

    // The distance is signed, negative inside. (2, 5) is 2 away from both the outer wall x = 0 and
    // the notch wall x = 4, and (7, 5) in the notch is 1 away from the edges y = 4 and y = 6.
    EXPECT_DOUBLE_EQ(pt_polygon_distance(build_pt(2, 5), cshape.p), -2);
    EXPECT_DOUBLE_EQ(pt_polygon_distance(build_pt(7, 5), cshape.p), 1);
    // The nearest feature is the corner (10, 10), reached by a 3-4-5 triangle.
    EXPECT_DOUBLE_EQ(pt_polygon_distance(build_pt(13, 14), quad.p), 5);
    EXPECT_EQ(pt_polygon_distance(build_pt(1, 1), none.p), 0);

    const t_pt pts[] = {{2, 5}, {7, 5}, {0, 0}, {13, 14}};
    char flags[4];
    are_pts_in_polygon(cshape.p, 4, pts, flags);
    // (0, 0) is a vertex of the shape and counts as inside. (7, 5) lies in the notch and (13, 14)
    // beyond the far corner.
    const char expected[4] = {1, 0, 1, 0};
    EXPECT_TRUE(are_char_arrays_equal(4, flags, expected));
    double dist[4];
    pts_polygon_dist(cshape.p, 4, pts, dist);
    EXPECT_DOUBLE_EQ(dist[0], -2);
    EXPECT_DOUBLE_EQ(dist[3], sqrt(9.0 + 16.0));
    // Only (7, 5) changes: it is 1 outside, under the threshold of 1.5, while (13, 14) is 5
    // outside.
    are_pts_in_polygon_up_to_thresh(cshape.p, 4, pts, flags, 1.5);  // within 1.5 outside counts too
    const char near[4] = {1, 1, 1, 0};
    EXPECT_TRUE(are_char_arrays_equal(4, flags, near));
    pts_segment_dist(build_pt(0, 0), build_pt(10, 0), 4, pts, dist);
    EXPECT_DOUBLE_EQ(dist[1], 5);

    EXPECT_TRUE(is_any_pt_in_polygon(cshape.p, 4, pts));
    // The offset leaves just (7, 5), the point in the notch.
    EXPECT_FALSE(is_any_pt_in_polygon(cshape.p, 1, pts + 1));
    EXPECT_TRUE(is_any_pt_not_in_polygon(cshape.p, 2, pts));
    EXPECT_FALSE(is_any_pt_not_in_polygon(cshape.p, 1, pts));
    // A point exactly at a vertex is skipped; one on an edge is not.
    const t_pt at_vertex[] = {{0, 0}, {7, 5}};
    const t_pt on_edge[] = {{5, 0}};
    // (0, 0) would make this true if vertices counted, and the remaining point (7, 5) is in the
    // notch.
    EXPECT_FALSE(is_any_pt_in_polygon_exclude_vertices(cshape.p, 2, at_vertex));
    EXPECT_TRUE(is_any_pt_in_polygon_exclude_vertices(quad.p, 1, on_edge));
}

TEST(Polygons, FlagArraysAndPointArrays) {
    const char zeros[3] = {0, 0, 0}, ones[3] = {1, 1, 1}, mixed[3] = {1, 0, 1};
    EXPECT_TRUE(are_all_chars_zero(3, zeros));
    EXPECT_FALSE(are_all_chars_zero(3, mixed));
    EXPECT_TRUE(are_all_chars_one(3, ones));
    EXPECT_FALSE(are_all_chars_one(3, mixed));
    // An empty array satisfies both predicates, so a caller that must tell zeros from ones has to
    // check the count itself.
    EXPECT_TRUE(are_all_chars_zero(0, nullptr));
    EXPECT_TRUE(are_all_chars_one(0, nullptr));
    EXPECT_FALSE(are_char_arrays_equal(3, zeros, mixed));

    const t_pt pts[] = {{1, 1}, {2, 2}, {3, 3}};
    t_pt* out = nullptr;
    EXPECT_EQ(extract_pts_having_given_corresponding_value(3, pts, mixed, 1, &out), 2);
    EXPECT_DOUBLE_EQ(out[1].x, 3);
    sysmem_freeptr(out);
    // out still holds the address released above, so the call has to overwrite it even when
    // nothing matches; otherwise the next release would free the same block twice.
    EXPECT_EQ(extract_pts_having_given_corresponding_value(3, pts, zeros, 1, &out), 0);
    sysmem_freeptr(out);

    // The address 0x1 is a marker that is compared but not dereferenced. It shows that a total of
    // zero points leaves the output pointer alone.
    t_pt* joined = reinterpret_cast<t_pt*>(0x1);
    EXPECT_EQ(pts_juxtapose(0, nullptr, 0, nullptr, &joined), 0);
    EXPECT_EQ(joined, reinterpret_cast<t_pt*>(0x1));  // untouched
    // A negative count makes the whole result empty, even though the second array has points.
    EXPECT_EQ(pts_juxtapose(-1, pts, 2, pts, &joined), 0);
    // The first array is copied ahead of the second, so index 2 is the first point of the second
    // array, and index 4 its last.
    EXPECT_EQ(pts_juxtapose(2, pts, 3, pts, &joined), 5);
    EXPECT_DOUBLE_EQ(joined[1].x, 2);
    EXPECT_DOUBLE_EQ(joined[2].x, 1);
    EXPECT_DOUBLE_EQ(joined[4].x, 3);
    sysmem_freeptr(joined);
    EXPECT_EQ(pts_juxtapose(0, nullptr, 1, pts + 2, &joined), 1);
    EXPECT_DOUBLE_EQ(joined[0].y, 3);
    sysmem_freeptr(joined);
}

TEST(Polygons, OffsetsAndSmartShrinking) {
    poly sq{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    // This is the distance from the centre (2, 2) to each corner, so offsets given as multiples of
    // r lead to round scaling factors.
    double r = sqrt(8.0);
    // The factor is (r + r) / r = 2. Scaling about the centre then moves the corner (0, 0) to 2 +
    // 2 * (0 - 2) = -2 on both axes.
    EXPECT_DOUBLE_EQ(offset_amount_to_expansion_factor(sq.p, r), 2);
    poly single{{1, 1}};
    // A single vertex is its own centre, so its distance is 0 and no ratio can be formed; the
    // neutral factor 1 is expected.
    EXPECT_EQ(offset_amount_to_expansion_factor(single.p, 5), 1);
    poly grown(polygon_offset_simple(sq.p, r));
    expect_vertices(grown, {{-2, -2}, {6, -2}, {6, 6}, {-2, 6}});

    // An amount this small yields a polygon without vertices, not a copy of the input, so callers
    // must be ready for an empty result.
    poly tiny(polygon_shrink_smart(sq.p, 1e-5, 0, nullptr));
    EXPECT_EQ(tiny.size(), 0);
    // No points: the first try keeps every membership.
    poly first(polygon_shrink_smart(sq.p, r / 2, 0, nullptr));
    expect_vertices(first, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    // A point near the corner stays inside: the shrink backs off until it does.
    const t_pt keep[] = {{0.5, 0.5}};
    // The full shrink would put the corner at (1, 1) and leave (0.5, 0.5) outside. The accepted
    // corner must lie above 0, so that some shrinking took place, and at most at 0.5, so that the
    // point is still covered.
    poly backed(polygon_shrink_smart(sq.p, r / 2, 1, keep));
    ASSERT_EQ(backed.size(), 4);
    EXPECT_TRUE(is_pt_in_polygon(keep[0], backed.p));
    EXPECT_GT(backed[0].x, 0);
    EXPECT_LE(backed[0].x, 0.5);
}

TEST(Polygons, SegmentCrossings) {
    poly sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    t_pt* pts = nullptr;
    long* edges = nullptr;
    // Crossings come in edge order, not in order along the segment. Edge i starts at vertex i, so
    // edge 1 is the side x = 10 and edge 3 the side x = 0, although the segment meets x = 0 first.
    // The caller releases both arrays.
    long k = polygon_segment_intersection(sq.p, build_pt(-5, 5), build_pt(15, 5), &pts, &edges);
    ASSERT_EQ(k, 2);
    EXPECT_EQ(edges[0], 1);
    EXPECT_EQ(edges[1], 3);
    EXPECT_DOUBLE_EQ(pts[0].x, 10);
    EXPECT_DOUBLE_EQ(pts[1].x, 0);
    sysmem_freeptr(pts);
    sysmem_freeptr(edges);

    poly two{{0, 0}, {1, 1}};
    long* untouched = reinterpret_cast<long*>(0x1);
    pts = reinterpret_cast<t_pt*>(0x1);
    // The segment does cross the one joining the two vertices, at (0.5, 0.5), but fewer than three
    // vertices count as no polygon. In that case the point array is set to null and the edge array
    // is left as it was.
    EXPECT_EQ(polygon_segment_intersection(two.p, build_pt(0, 1), build_pt(1, 0), &pts, &untouched), 0);
    EXPECT_EQ(pts, nullptr);
    EXPECT_EQ(untouched, reinterpret_cast<long*>(0x1));

    t_pt nearest = build_pt(-1, -1);
    long edge = 99;
    // Of the crossings at x = 10 and x = 0, the first is 10 away from the reference point (20, 5)
    // and the second 20 away.
    EXPECT_TRUE(
        polygon_line_nearest_intersection(sq.p, build_pt(-5, 5), build_pt(15, 5), build_pt(20, 5), &nearest, &edge));
    EXPECT_EQ(edge, 1);
    EXPECT_DOUBLE_EQ(nearest.x, 10);
    // The two points bound a segment: an endless line through them would cross the square. On
    // failure the edge becomes -1, but the point keeps its old value, so the return value must be
    // checked before using it.
    EXPECT_FALSE(
        polygon_line_nearest_intersection(sq.p, build_pt(20, 5), build_pt(30, 5), build_pt(20, 5), &nearest, &edge));
    EXPECT_EQ(edge, -1);
    EXPECT_DOUBLE_EQ(nearest.x, 10);  // not written
    EXPECT_FALSE(
        polygon_line_nearest_intersection(two.p, build_pt(0, 1), build_pt(1, 0), build_pt(0, 0), &nearest, &edge));
    EXPECT_EQ(edge, -1);
}

TEST(Polygons, ConvexHulls) {
    const t_pt tri[] = {{5, 0}, {0, 0}, {2, 6}};
    // The hull starts at the smallest point, by x and then y, wherever that stands in the input.
    poly h3(get_convex_hull(3, tri));
    ASSERT_EQ(h3.size(), 3);
    EXPECT_DOUBLE_EQ(h3[0].x, 0);
    EXPECT_EQ(polygon_get_orientation(h3.p), 1);

    const t_pt square[] = {{10, 10}, {0, 0}, {5, 5}, {10, 0}, {0, 10}};
    poly hs(get_convex_hull(5, square));
    ASSERT_EQ(hs.size(), 4);
    EXPECT_EQ(polygon_get_orientation(hs.p), 1);
    // (5, 5) is inside the square and must not appear as a corner.
    for (long i = 0; i < 4; i++) EXPECT_FALSE(hs[i].x == 5 && hs[i].y == 5);
    EXPECT_DOUBLE_EQ(hs[0].x, 0);
    EXPECT_DOUBLE_EQ(hs[0].y, 0);
    for (const t_pt& p : square) EXPECT_TRUE(is_pt_in_polygon(p, hs.p));

    // A point a hair inside an edge is not a corner; a hair outside, it is.
    const t_pt near_edge[] = {{0, 0}, {10, 0}, {5, 0.05}, {5, 10}};
    poly hn(get_convex_hull(4, near_edge));
    EXPECT_EQ(hn.size(), 3);
    // The cross product against the bottom edge is only 0.5 in size, which orientation() would
    // call collinear. A hull built on that tolerance would drop (5, -0.05) and leave an input
    // point outside.
    const t_pt off_edge[] = {{0, 0}, {10, 0}, {5, -0.05}, {5, 10}};
    poly ho(get_convex_hull(4, off_edge));
    expect_vertices(ho, {{0, 0}, {5, 10}, {10, 0}, {5, -0.05}});

    const t_pt pair[] = {{1, 2}, {3, 4}};
    poly h2(get_convex_hull(2, pair));
    expect_vertices(h2, {{1, 2}, {3, 4}});

    // Three points on the leftmost vertical: the middle one lies on an edge,
    // and the hull starts at the topmost of them, a corner.
    const t_pt column[] = {{0, 5}, {0, 0}, {0, 10}, {10, 5}};
    poly hc(get_convex_hull(4, column));
    expect_vertices(hc, {{0, 0}, {0, 10}, {10, 5}});
    const t_pt same[] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    // Repeats collapse, so four equal points give a hull of one vertex. Callers cannot count on
    // three vertices even when they pass more points than that.
    poly hsame(get_convex_hull(4, same));
    expect_vertices(hsame, {{1, 1}});
    const t_pt line[] = {{3, 3}, {1, 1}, {4, 4}, {1, 1}, {2, 2}};
    // Collinear points reduce to the two extremes, without the inner points or the repeated (1,
    // 1).
    poly hline(get_convex_hull(5, line));
    expect_vertices(hline, {{1, 1}, {4, 4}});

    // Sets whose collinear or repeated points once cost a corner or folded the ring.
    struct {
        std::vector<t_pt> pts, hull;
    } cases[] = {
        {{{1, 3}, {9, 3}, {9, 4}, {0, 3}, {3, 3}}, {{0, 3}, {9, 4}, {9, 3}}},
        {{{0, 6}, {3, 4}, {8, 6}, {0, 6}, {3, 4}}, {{0, 6}, {8, 6}, {3, 4}}},
        {{{2, 9}, {2, 10}, {2, 0}, {5, 6}}, {{2, 0}, {2, 10}, {5, 6}}},
    };
    for (auto& c : cases) {
        poly h(get_convex_hull(static_cast<long>(c.pts.size()), c.pts.data()));
        ASSERT_EQ(h.size(), static_cast<long>(c.hull.size()));
        for (long i = 0; i < h.size(); i++) {
            // Hull vertices are input points and not computed ones, so exact comparison is right
            // here.
            EXPECT_EQ(h[i].x, c.hull[i].x) << i;
            EXPECT_EQ(h[i].y, c.hull[i].y) << i;
        }
    }
}

namespace {

// Positive when o, a, b turn counterclockwise with y up. The cast cuts off fractions, so a value
// such as 0.5 would read as collinear; the helpers below therefore need integer coordinates.
long long hull_cross(t_pt o, t_pt a, t_pt b) {
    return static_cast<long long>((a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x));
}

// A zero cross product only places p on the endless line through a and b; the range checks confine
// it to the stretch between them, ends included.
bool on_segment(t_pt p, t_pt a, t_pt b) {
    return hull_cross(a, b, p) == 0 && fmin(a.x, b.x) <= p.x && p.x <= fmax(a.x, b.x) && fmin(a.y, b.y) <= p.y &&
           p.y <= fmax(a.y, b.y);
}

// A closed triangle of positive area (flat ones are left to the segments).
bool in_triangle(t_pt p, t_pt a, t_pt b, t_pt c) {
    // Without this, a flat triangle would accept points far outside it: for (0, 0), (1, 0), (2, 0)
    // and p = (5, 0), all three products below are 0 and pass the sign test.
    if (hull_cross(a, b, c) == 0) return false;
    long long d1 = hull_cross(a, b, p), d2 = hull_cross(b, c, p), d3 = hull_cross(c, a, p);
    // Both signs are accepted because the corners may come in either winding. Zero counts on both
    // sides, which keeps the border in.
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// The corners of the hull of integer points by brute force: the distinct
// points that lie in no closed triangle and on no closed segment of others.
std::vector<t_pt> brute_force_corners(const std::vector<t_pt>& pts) {
    // Repeats must go first. Two copies of a corner would each lie on a segment ending at the
    // other, and the corner would be lost.
    std::vector<t_pt> distinct;
    for (const t_pt& p : pts) {
        bool seen = false;
        for (const t_pt& q : distinct) seen = seen || pt_pt_cmp(p, q) == 0;
        if (!seen) distinct.push_back(p);
    }
    std::vector<t_pt> corners;
    size_t n = distinct.size();
    for (size_t i = 0; i < n; i++) {
        bool covered = false;
        // In the plane, a point inside the hull of others lies in a triangle or on a segment of
        // them, so trying pairs and triples is enough. With one or two distinct points there is no
        // pair without i, and each stays a corner. The work grows with the fourth power of n,
        // which suits only small sets.
        for (size_t a = 0; a < n && !covered; a++)
            for (size_t b = a + 1; b < n && !covered; b++) {
                if (a == i || b == i) continue;
                covered = on_segment(distinct[i], distinct[a], distinct[b]);
                for (size_t c = b + 1; c < n && !covered; c++)
                    if (c != i) covered = in_triangle(distinct[i], distinct[a], distinct[b], distinct[c]);
            }
        if (!covered) corners.push_back(distinct[i]);
    }
    return corners;
}

}  // namespace

TEST(Polygons, ConvexHullMatchesBruteForce) {
    // Small sets on a coarse grid, with repeated points and runs of points
    // along lines: the hull holds exactly the corners, each once, from the
    // smallest point, every turn strictly one way, every point on its side.
    unsigned long state = 2024;
    auto next = [&state](long range) {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<long>((state >> 33) % static_cast<unsigned long>(range));
    };
    for (int trial = 0; trial < 5000; trial++) {
        std::vector<t_pt> pts;
        // The target is 3 to 10 points. A run adds three at once, so a set can end up with as many
        // as 12.
        long n = 3 + next(8);
        // The smaller grid makes repeats and collinear points far more frequent; the larger one
        // gives more varied hulls.
        long grid = trial % 2 ? 5 : 12;
        while (static_cast<long>(pts.size()) < n) {
            long kind = next(4);
            t_pt p = build_pt(static_cast<double>(next(grid)), static_cast<double>(next(grid)));
            if (kind == 0 && !pts.empty()) {
                pts.push_back(pts[static_cast<size_t>(next(static_cast<long>(pts.size())))]);  // a repeat
            } else if (kind == 1) {
                // A run along a line through p.
                double dx = static_cast<double>(next(3) - 1), dy = static_cast<double>(next(3) - 1);
                for (long k = 0; k < 3; k++) pts.push_back(build_pt(p.x + k * dx, p.y + k * dy));
            } else {
                pts.push_back(p);
            }
        }
        std::vector<t_pt> corners = brute_force_corners(pts);
        poly h(get_convex_hull(static_cast<long>(pts.size()), pts.data()));
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        // Equal counts, together with each hull vertex matching one corner, compare the two sets
        // without depending on their order.
        ASSERT_EQ(h.size(), static_cast<long>(corners.size()));
        for (long i = 0; i < h.size(); i++) {
            long found = 0;
            for (const t_pt& c : corners) found += pt_pt_cmp(c, h[i]) == 0;
            EXPECT_EQ(found, 1) << "vertex " << i;
            EXPECT_LE(pt_pt_cmp(h[0], h[i]), 0) << "vertex " << i;
        }
        // One or two vertices mean that all the points coincide or lie on one line, so there is no
        // orientation or turn to check.
        if (h.size() < 3) continue;
        EXPECT_EQ(polygon_get_orientation(h.p), 1);
        for (long i = 0; i < h.size(); i++) {
            t_pt a = h[i], b = h[(i + 1) % h.size()];
            // Orientation 1 goes with negative cross products. The strict comparison rejects a
            // vertex in the middle of a straight edge and a repeated neighbour, both of which give
            // 0.
            EXPECT_LT(hull_cross(a, b, h[(i + 2) % h.size()]), 0) << "turn at " << i + 1;
            // Zero is allowed here, since input points may lie along a hull edge without being
            // corners.
            for (const t_pt& p : pts) EXPECT_LE(hull_cross(a, b, p), 0) << "edge " << i;
        }
    }
}

// A quadrilateral is split along a diagonal that lies inside it: the dart's
// diagonal 0-2 runs through its notch, and (2, 5) there is outside. A
// self-crossing quadrilateral keeps the split along 0-2.
TEST(Polygons, QuadrilateralsSplitAlongAnInnerDiagonal) {
    poly dart{{0, 0}, {10, 5}, {0, 10}, {4, 5}};
    poly turned{{10, 5}, {0, 10}, {4, 5}, {0, 0}};  // the same dart, its inner corner at 2
    poly bowtie{{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    struct {
        const poly* p;
        t_pt pt;
        char in;
    } cases[] = {
        {&dart, {2, 5}, 0},   {&dart, {6, 5}, 1},   {&dart, {4, 5}, 1},   {&dart, {1, 1}, 1},   {&dart, {0, 5}, 0},
        {&turned, {2, 5}, 0}, {&turned, {6, 5}, 1}, {&bowtie, {5, 2}, 1}, {&bowtie, {8, 5}, 1}, {&bowtie, {5, 9}, 0},
    };
    for (auto& c : cases) {
        const t_pt* v = c.p->p->vertex;
        EXPECT_EQ(is_pt_in_polygon(c.pt, c.p->p), c.in) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(is_pt_in_quadrilater(c.pt.x, c.pt.y, v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y, v[3].x, v[3].y),
                  c.in);
    }
}

// A segment through a vertex, or along an edge, meets the edges at the
// vertices exactly; the nearest crossing is the near vertex.
TEST(Polygons, SegmentCrossingsAtVerticesAndAlongEdges) {
    poly tri{{0, 1.9}, {3, 0.1}, {3.5, 2}};
    t_pt* pts = nullptr;
    long* edges = nullptr;
    // (3, 0.1) is exactly halfway along the segment.
    ASSERT_EQ(polygon_segment_intersection(tri.p, build_pt(2, 0.2), build_pt(4, 0), &pts, &edges), 2);
    EXPECT_EQ(edges[0], 0);
    EXPECT_EQ(edges[1], 1);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(pts[k].x, 3);
        EXPECT_EQ(pts[k].y, 0.1);
    }
    sysmem_freeptr(pts);
    sysmem_freeptr(edges);

    // The segment runs exactly along edge 1, which it does not cross; edges 0
    // and 2 meet it at the edge's two ends.
    poly along{{1.6, 1.9}, {1.7, 1.5}, {1.5, 1.3}};
    t_pt a = build_pt(1.9, 1.7), b = build_pt(1.3, 1.1);
    ASSERT_EQ(polygon_segment_intersection(along.p, a, b, &pts, &edges), 2);
    EXPECT_EQ(edges[0], 0);
    EXPECT_EQ(edges[1], 2);
    sysmem_freeptr(pts);
    sysmem_freeptr(edges);
    t_pt nearest = build_pt(-1, -1);
    long edge = -2;
    EXPECT_TRUE(polygon_line_nearest_intersection(along.p, a, b, a, &nearest, &edge));
    EXPECT_EQ(edge, 0);
    EXPECT_EQ(nearest.x, 1.7);
    EXPECT_EQ(nearest.y, 1.5);
}

// Three vertices on one line, at coordinates whose sum S rounds away from 0.
TEST(Polygons, FlatTrianglesHaveNoOrientation) {
    struct {
        t_pt a, b, c;
        signed char o;
    } cases[] = {
        {{1.6, 1.8}, {3.9, 1.3}, {2.75, 1.55}, 0},
        {{0.4, 2.0}, {1.5, 2.0}, {0.95, 2.0}, 0},
        {{1.6, 1.8}, {3.9, 1.3}, {2.75, 1.56}, -1},
        {{1.6, 1.8}, {2.75, 1.56}, {3.9, 1.3}, 1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(triangle_get_orientation(c.a, c.b, c.c), c.o) << c.c.x << "," << c.c.y;
        // Away from a line, as the sum over the ring says.
        if (c.o != 0) {
            EXPECT_EQ(polygon_get_orientation(poly{c.a, c.b, c.c}.p), c.o);
        }
    }
}
