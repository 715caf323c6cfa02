// Polygon combination through free corridors and extrusion on small fixtures:
// the results keep the given points out, and no vertex is ever NaN.
#include "graphics_support.h"

#include "graphics/lumo_geometry.h"
#include "graphics/lumo_polygon_ops.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

bool has_nan(const poly& q) {
    for (long i = 0; i < q.size(); i++)
        if (std::isnan(q[i].x) || std::isnan(q[i].y)) return true;
    return false;
}

}  // namespace

TEST(PolygonOps, RoughExtrudedPoint) {
    poly corner{{0, 10}, {0, 0}, {10, 0}};
    t_pt x = build_pt(-1, -1), a1, a2, b1, b2;
    EXPECT_TRUE(polygon_get_extruded_point_rough(corner.p, 0, 1, 2, 3, &x, &a1, &a2, &b1, &b2));
    EXPECT_NEAR(x.x, -3, 1e-9);
    EXPECT_NEAR(x.y, -3, 1e-9);
    EXPECT_NEAR(a1.x, -3, 1e-9);
    EXPECT_NEAR(a1.y, 10, 1e-9);
    EXPECT_NEAR(b2.y, -3, 1e-9);
    poly line{{0, 0}, {5, 0}, {10, 0}};
    x = build_pt(-1, -1);
    EXPECT_FALSE(polygon_get_extruded_point_rough(line.p, 0, 1, 2, 3, &x, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(x.x, -1);  // no crossing written
}

TEST(PolygonOps, ExtrusionOfFreeShapes) {
    // Orientation -1 on the surface: left of each edge is outward.
    poly square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    poly grown(polygon_extrude(square.p, 5, 1, 0, nullptr));
    expect_vertices(grown, {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}});

    // Two vertices out and back: the sides reach amount x factor, the caps amount.
    poly segment{{0, 0}, {40, 0}};
    poly band(polygon_extrude(segment.p, 10, 2, 0, nullptr));
    expect_vertices(band, {{-10, 20}, {-10, -20}, {50, -20}, {50, 20}});

    poly dot{{3, 4}};
    poly box(polygon_extrude(dot.p, 10, 2, 0, nullptr));
    expect_vertices(box, {{-7, -6}, {13, -6}, {13, 14}, {-7, 14}});
    const t_pt near[] = {{10, 4}};
    poly smaller(polygon_extrude(dot.p, 10, 2, 1, near));
    expect_vertices(smaller, {{-3, -2}, {9, -2}, {9, 10}, {-3, 10}});  // half size 6: the point stays out
    // A point on the vertex itself is the centre of every square (on the
    // diagonal that splits it, and on the flat triangles' longest side once
    // they are small): none is free, and the vertex alone is left.
    const t_pt on_it[] = {{3, 4}};
    poly tiny(polygon_extrude(dot.p, 10, 2, 1, on_it));
    expect_vertices(tiny, {{3, 4}});
    poly empty(polygon_build(0, nullptr));
    poly nothing(polygon_extrude(empty.p, 10, 2, 0, nullptr));
    EXPECT_EQ(nothing.size(), 0);
}

TEST(PolygonOps, ExtrusionShrinksAroundPointsAndNeverMakesNan) {
    poly square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const t_pt pts[] = {{-3, -3}, {5, 13}};
    poly grown(polygon_extrude(square.p, 5, 1, 2, pts));
    ASSERT_EQ(grown.size(), 4);
    for (const t_pt& p : pts) EXPECT_FALSE(is_pt_in_polygon(p, grown.p)) << p.x << "," << p.y;
    EXPECT_NEAR(grown[0].x, -1.8, 1e-9);  // the mitre backed off twice (x 0.6 each)
    EXPECT_NEAR(grown[2].x, 10 + 5 * 0.6 * 0.6, 1e-9);
    EXPECT_TRUE(is_pt_in_polygon(build_pt(5, 5), grown.p));

    // Repeated vertices (zero-length edges) give the same outline as without them.
    poly repeats{{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 0}};
    poly from_repeats(polygon_extrude(repeats.p, 5, 1, 0, nullptr));
    EXPECT_FALSE(has_nan(from_repeats));
    expect_vertices(from_repeats, {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}});
    poly all_same{{2, 2}, {2, 2}, {2, 2}};
    poly from_same(polygon_extrude(all_same.p, 1, 1, 0, nullptr));
    expect_vertices(from_same, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});

    // A sharp spike gets a bevel instead of a far mitre.
    poly spike{{0, 0}, {100, 5}, {0, 10}};
    poly bevelled(polygon_extrude(spike.p, 4, 1, 0, nullptr));
    EXPECT_FALSE(has_nan(bevelled));
    EXPECT_EQ(bevelled.size(), 4);
    for (long i = 0; i < bevelled.size(); i++) EXPECT_LT(bevelled[i].x, 110);
}

namespace {

// Whether the extruded points split, in order, into groups of one or two per
// source vertex, each point within reach of its vertex.
bool each_point_near_its_vertex(const t_polygon* source, const t_polygon* extruded, double reach) {
    long n = source->num_vertices, m = extruded->num_vertices;
    // can[j]: the first j points are taken by the vertices seen so far.
    std::vector<char> can(static_cast<size_t>(m + 1), 0), next(static_cast<size_t>(m + 1));
    can[0] = 1;
    for (long i = 0; i < n; i++) {
        std::fill(next.begin(), next.end(), 0);
        auto near = [&](long j) { return pt_pt_distance(extruded->vertex[j], source->vertex[i]) <= reach; };
        for (long j = 1; j <= m; j++) {
            bool one = can[j - 1] && near(j - 1);
            bool two = j >= 2 && can[j - 2] && near(j - 2) && near(j - 1);
            next[j] = one || two;
        }
        can.swap(next);
    }
    return can[m];
}

}  // namespace

TEST(PolygonOps, ATurnBackJustPast180DegreesIsCappedBeyondTheVertex) {
    // The path turns back at (100, 0) by a little less or a little more than
    // 180 degrees; the offset lines cross far ahead of the vertex or far
    // behind it. Either way the tip gets the cap that an exact turn back gets.
    for (double dy : {0.35, -0.35}) {
        SCOPED_TRACE(dy);
        poly thin{{0, 0}, {100, 0}, {0, dy}};
        poly grown(polygon_extrude(thin.p, 5, 2, 0, nullptr));
        EXPECT_FALSE(has_nan(grown));
        t_rect box = get_bounding_box_as_rect(grown.size(), grown.p->vertex, build_pt(0, 0));
        EXPECT_NEAR(box.x + box.width, 105, 0.1);
        EXPECT_NE(winding(build_pt(100, 0), grown.p), 0);
        EXPECT_NE(winding(build_pt(50, 0.1), grown.p), 0);
    }
}

TEST(PolygonOps, ADeepNotchKeepsItsMitreDrawnInToTheBound) {
    // The notch's offset lines cross 31.9 above its apex (50, 20), on both of
    // its sides: the mitre keeps its direction, 2 x amount from the apex, and
    // the outline runs down into the notch and out again without a loop.
    poly notched{{0, 0}, {100, 0}, {100, 100}, {55, 100}, {50, 20}, {45, 100}, {0, 100}};
    poly grown(polygon_extrude(notched.p, 2, 1, 0, nullptr));
    ASSERT_EQ(grown.size(), 7);
    EXPECT_NEAR(grown[4].x, 50, 1e-9);
    EXPECT_NEAR(grown[4].y, 24, 1e-9);
    EXPECT_NE(winding(build_pt(50, 22), grown.p), 0);
    EXPECT_EQ(winding(build_pt(50, 26), grown.p), 0);
}

TEST(PolygonOps, NoExtrudedPointLiesBeyondTheBevelsReach) {
    // Random rings, some of them paths walked out and back with a jitter so
    // that they turn by nearly 180 degrees either way, with points to keep
    // out. A bevel point lies hypot(a, a / factor) from its vertex and a
    // mitre within 2a / factor, a = amount x factor at most.
    unsigned long state = 99991;
    auto next = [&state](double range) {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        return range * static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int trial = 0; trial < 3000; trial++) {
        SCOPED_TRACE(trial);
        long k = 3 + static_cast<long>(next(8));
        std::vector<t_pt> ring;
        if (trial % 2) {
            std::vector<t_pt> path;
            for (long i = 0; i < k; i++) path.push_back(build_pt(next(100), next(100)));
            ring = path;
            for (long i = k - 2; i >= 1; i--) ring.push_back(build_pt(path[i].x + next(1) - 0.5, path[i].y));
        } else {
            for (long i = 0; i < k; i++) ring.push_back(build_pt(next(100), next(100)));
        }
        std::vector<t_pt> keep_out;
        long n_pts = static_cast<long>(next(12));
        for (long i = 0; i < n_pts; i++) keep_out.push_back(build_pt(next(120) - 10, next(120) - 10));
        double amount = 1 + next(9), factor = 1 + next(2);
        poly source(polygon_build(static_cast<long>(ring.size()), ring.data()));
        poly grown(polygon_extrude(source.p, amount, factor, n_pts, keep_out.data()));
        double reach = amount * std::max(2.0, std::hypot(factor, 1.0)) * (1 + 1e-9);
        EXPECT_TRUE(each_point_near_its_vertex(source.p, grown.p, reach));
    }
}

namespace {

// P1 wound clockwise on the surface, P2 the other way, a gap between them.
struct two_boxes {
    poly p1{{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    poly p2{{50, 10}, {50, 30}, {60, 30}, {60, 10}};
};

}  // namespace

TEST(PolygonOps, CombinationThroughAFreeCorridor) {
    two_boxes b;
    poly joined(polygon_combine(b.p1.p, b.p2.p, 0, 0, nullptr, 0, nullptr, nullptr));
    // The first pass succeeds on the ray towards P1, widened by pi/4 on each side.
    expect_vertices(joined, {{40, 35},
                             {40, 40},
                             {0, 40},
                             {0, 0},
                             {40, 0},
                             {40, 5},
                             {50, 15},
                             {50, 10},
                             {60, 10},
                             {60, 30},
                             {50, 30},
                             {50, 25}});
    for (t_pt inside : {build_pt(20, 20), build_pt(55, 20), build_pt(45, 20), build_pt(45, 11)})
        EXPECT_TRUE(is_pt_in_polygon(inside, joined.p)) << inside.x << "," << inside.y;
    for (t_pt outside : {build_pt(45, 9), build_pt(45, 31), build_pt(65, 20)})
        EXPECT_FALSE(is_pt_in_polygon(outside, joined.p)) << outside.x << "," << outside.y;

    // A point in that corridor narrows it: the corridor keeps it out.
    const t_pt block[] = {{45, 12}};
    poly narrower(polygon_combine(b.p1.p, b.p2.p, 0, 1, block, 0, nullptr, nullptr));
    ASSERT_GT(narrower.size(), 3);
    EXPECT_FALSE(is_pt_in_polygon(block[0], narrower.p));
    EXPECT_TRUE(is_pt_in_polygon(build_pt(45, 20), narrower.p));
    EXPECT_FALSE(has_nan(narrower));

    // The same scene ten thousand times larger: keys far beyond 32 bits order the same way.
    poly big1{{0, 0}, {400000, 0}, {400000, 400000}, {0, 400000}};
    poly big2{{500000, 100000}, {500000, 300000}, {600000, 300000}, {600000, 100000}};
    poly big(polygon_combine(big1.p, big2.p, 0, 0, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(big.size(), joined.size());
    for (long i = 0; i < big.size(); i++) {
        EXPECT_NEAR(big[i].x, joined[i].x * 10000, 1e-4);
        EXPECT_NEAR(big[i].y, joined[i].y * 10000, 1e-4);
    }

    t_polygon* replaced = polygon_clone(b.p1.p);
    t_polygon* result = polygon_combine_inplace(&replaced, b.p2.p, 0, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(result, replaced);
    EXPECT_EQ(replaced->num_vertices, joined.size());
    polygon_free(replaced);
}

TEST(PolygonOps, CombinationFailsWhenEveryCorridorHoldsAPoint) {
    // Rings of points around P2's centre, closer than the narrowest corridor,
    // inside and outside P2: every corridor of every pass holds one.
    poly p1{{-60, -60}, {-20, -60}, {-20, -20}, {-60, -20}};
    poly p2{{-5, -5}, {-5, 5}, {5, 5}, {5, -5}};
    std::vector<t_pt> ring;
    for (int k = 0; k < 700; k++) {
        double a = 6.283185307179586 * k / 700;
        ring.push_back(build_pt(9 * cos(a), 9 * sin(a)));
        ring.push_back(build_pt(2 * cos(a), 2 * sin(a)));
    }
    poly none(polygon_combine(p1.p, p2.p, 0, static_cast<long>(ring.size()), ring.data(), 0, nullptr, nullptr));
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.p->vertex, nullptr);
}

namespace {

// A polygon with vertices at sorted random angles about the centre: on a
// circle (convex), or, notched, each at its own distance up to the radius.
template <typename rng>
t_polygon* random_ring(rng& next, t_pt centre, double radius, bool notched) {
    long n = (notched ? 5 : 3) + static_cast<long>(next() * 6);
    std::vector<double> angles;
    for (long i = 0; i < n; i++) angles.push_back(next() * 6.283185307179586);
    std::sort(angles.begin(), angles.end());
    t_polygon* p = polygon_build(n, nullptr);
    for (long i = 0; i < n; i++) {
        double r = notched ? radius * (0.4 + 0.6 * next()) : radius;
        p->vertex[i] = build_pt(centre.x + r * cos(angles[i]), centre.y + r * sin(angles[i]));
    }
    return p;
}

bool inside_or_on(t_pt p, const t_polygon* outline) {
    return is_pt_in_polygon(p, outline) || fabs(pt_polygon_distance(p, outline)) < 1e-9;
}

// Both polygons whole in the outline: their vertices, and the points halfway
// between each vertex and the barycentre that lie inside the polygon.
void expect_holds(const t_polygon* outline, const t_polygon* p) {
    t_pt c = polygon_get_barycenter(p);
    for (long i = 0; i < p->num_vertices; i++) {
        t_pt v = p->vertex[i];
        EXPECT_TRUE(inside_or_on(v, outline)) << "vertex " << v.x << "," << v.y;
        t_pt half = pt_pt_linear_comb(v, c, 0.5);
        if (is_pt_in_polygon(half, p)) {
            EXPECT_TRUE(is_pt_in_polygon(half, outline)) << "inner point " << half.x << "," << half.y;
        }
    }
}

// Calls fn(p1, p2, mode) on both vertex orders of each polygon, in both modes.
template <typename fn_t>
void each_order_and_mode(const t_polygon* a, const t_polygon* b, fn_t fn) {
    for (int order = 0; order < 4; order++) {
        poly p1(order & 1 ? polygon_switch_orientation(a) : polygon_clone(a));
        poly p2(order & 2 ? polygon_switch_orientation(b) : polygon_clone(b));
        for (char mode : {char(0), char(1)}) {
            SCOPED_TRACE(testing::Message() << "order " << order << " mode " << int(mode));
            fn(p1.p, p2.p, mode);
        }
    }
}

}  // namespace

TEST(PolygonOps, CombinationHoldsBothPolygonsAndNoPoint) {
    // Random pairs, convex and notched, with a gap between them (their
    // circles apart), in both vertex orders of each and both modes, with and
    // without points to keep out (points that lie in neither polygon): every
    // result that is not empty holds both polygons whole and none of the
    // points; without points, a pair whose gap the rays reach is always joined.
    unsigned long state = 8086;
    auto next = [&state]() {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    long joined = 0, empty_with_points = 0;
    for (int trial = 0; trial < 300; trial++) {
        double r1 = 3 + 7 * next(), r2 = r1 * (0.3 + 0.7 * next()), gap = r1 * (0.05 + 0.5 * next());
        double dir = 6.283185307179586 * next();
        double dist = r1 + r2 + gap;
        bool notched = trial % 2 == 1;
        poly a(random_ring(next, build_pt(0, 0), r1, notched));
        poly b(random_ring(next, build_pt(dist * cos(dir), dist * sin(dir)), r2, notched));
        std::vector<t_pt> pts;
        for (int k = 0; k < 12; k++) {
            t_pt p = build_pt((next() - 0.5) * 2.5 * dist, (next() - 0.5) * 2.5 * dist);
            p = pt_pt_sum(p, pt_number_prod(polygon_get_barycenter(b.p), 0.5));
            if (inside_or_on(p, a.p) || inside_or_on(p, b.p)) continue;
            pts.push_back(p);
        }
        // Whether some ray from P2's barycentre reaches P1 with room to spare.
        t_pt c = polygon_get_barycenter(b.p);
        bool reachable = pt_polygon_distance(c, a.p) < 0.9 * polygon_get_upper_bound_for_diameter(a.p);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        each_order_and_mode(a.p, b.p, [&](const t_polygon* p1, const t_polygon* p2, char mode) {
            for (bool with_points : {false, true}) {
                SCOPED_TRACE(testing::Message() << "points " << with_points);
                long n = with_points ? static_cast<long>(pts.size()) : 0;
                poly out(polygon_combine(p1, p2, mode, n, pts.data(), 0, nullptr, nullptr));
                if (out.size() == 0) {
                    EXPECT_TRUE(with_points || !reachable) << "no corridor without points";
                    empty_with_points += with_points;
                    continue;
                }
                joined++;
                expect_holds(out.p, a.p);
                expect_holds(out.p, b.p);
                for (long i = 0; i < n; i++)
                    EXPECT_FALSE(is_pt_in_polygon(pts[i], out.p)) << "point " << pts[i].x << "," << pts[i].y;
            }
        });
    }
    EXPECT_GT(joined, 300 * 4 * 2);
    EXPECT_GT(empty_with_points, 0);
}

TEST(PolygonOps, SimplestCombinationHoldsBothSquares) {
    // Two squares 4 apart, no points: joined in the first pass of 4 rays,
    // every vertex of both on the outline, in either vertex order; mode 0
    // winds the outline -1, mode 1 the other way.
    poly a{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    poly b{{14, 2}, {20, 2}, {20, 8}, {14, 8}};
    each_order_and_mode(a.p, b.p, [&](const t_polygon* p1, const t_polygon* p2, char mode) {
        poly out(polygon_combine(p1, p2, mode, 0, nullptr, 0, nullptr, nullptr));
        ASSERT_EQ(out.size(), 12);
        EXPECT_EQ(polygon_get_orientation(out.p), mode == 0 ? -1 : 1);
        expect_holds(out.p, a.p);
        expect_holds(out.p, b.p);
        for (t_pt gap : {build_pt(12, 5), build_pt(11, 4), build_pt(13, 6)})
            EXPECT_TRUE(is_pt_in_polygon(gap, out.p)) << gap.x << "," << gap.y;
    });
    // The first pass finds it: one ray drawn, the shortest of its four.
    recorded_image im;
    poly drawn(polygon_combine(a.p, b.p, 0, 0, nullptr, 0, nullptr, im.g));
    long strokes = 0;
    for (const std::string& name : im.names()) strokes += name == "stroke";
    EXPECT_EQ(strokes, 1);

    // A notch of P2 that juts out between the shortest ray's two side
    // crossings: the walk along P2's far side would leave its tip out, so a
    // longer ray, whose outline holds it, joins them.
    poly jut1{{-1.7, 4.8}, {-4.5, 1.4}, {-4.8, -3}, {-3.3, -6.2}, {-1.9, -7.3}, {1.4, -7.4}, {4.6, -5.2}};
    poly jut2{{4.7, -14}, {3.5, -13.4}, {4.1, -12.2}, {3, -12.6}, {1.2, -12.3}, {3.1, -16.1}, {3.8, -15.3}, {4.4, -15}};
    each_order_and_mode(jut1.p, jut2.p, [&](const t_polygon* p1, const t_polygon* p2, char mode) {
        poly out(polygon_combine(p1, p2, mode, 0, nullptr, 0, nullptr, nullptr));
        ASSERT_GT(out.size(), 0);
        expect_holds(out.p, jut1.p);
        expect_holds(out.p, jut2.p);
    });

    // Farther apart than the rays reach: no corridor, an empty polygon.
    poly far1{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    poly far2{{24, 0}, {28, 0}, {28, 4}, {24, 4}};
    for (char mode : {char(0), char(1)}) {
        poly none(polygon_combine(far1.p, far2.p, mode, 0, nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(none.size(), 0);
    }
    // A point well outside both polygons, which an outline built from rays
    // that missed P1 once held: P1 lies 27 from P2's barycentre, beyond the
    // rays' length of 19.4, so no corridor is found and nothing holds it.
    poly t1{{13.50, 14.75}, {11.64, 16.26}, {19.96, -1.25}};
    poly t2{{12.99, -23.64}, {5.79, -27.09}, {18.67, -31.41}};
    const t_pt away[] = {{10.86, 11.29}};
    for (char mode : {char(0), char(1)}) {
        poly out(polygon_combine(t1.p, t2.p, mode, 1, away, 0, nullptr, nullptr));
        EXPECT_EQ(out.size(), 0);
    }
}
