// Polygon combination through free corridors and extrusion on small fixtures:
// the results keep the given points out, and no vertex is ever NaN.
#include "graphics_support.h"

#include "lumo_geometry.h"
#include "lumo_polygon_ops.h"

#include <cmath>
#include <vector>

namespace {

bool has_nan(const poly& q) {
    for (long i = 0; i < q.size(); i++)
        if (std::isnan(q[i].x) || std::isnan(q[i].y)) return true;
    return false;
}

}  // namespace

TEST(polygon_ops, rough_extruded_point) {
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

TEST(polygon_ops, extrusion_of_free_shapes) {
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
    // A point on the vertex itself sits on the squares' diagonal; small squares
    // lose it (rounding, then the flat-triangle rule below about 0.05), and the
    // first of them is taken.
    const t_pt on_it[] = {{3, 4}};
    poly tiny(polygon_extrude(dot.p, 10, 2, 1, on_it));
    ASSERT_EQ(tiny.size(), 4);
    EXPECT_LT(tiny[2].x - 3, 0.1);
    EXPECT_GT(tiny[2].x - 3, 0.001);
    poly empty(polygon_build(0, nullptr));
    poly nothing(polygon_extrude(empty.p, 10, 2, 0, nullptr));
    EXPECT_EQ(nothing.size(), 0);
}

TEST(polygon_ops, extrusion_shrinks_around_points_and_never_makes_nan) {
    poly square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const t_pt pts[] = {{-3, -3}, {5, 13}};
    poly grown(polygon_extrude(square.p, 5, 1, 2, pts));
    ASSERT_EQ(grown.size(), 4);
    for (const t_pt& p : pts) EXPECT_FALSE(is_pt_in_polygon(p, grown.p)) << p.x << "," << p.y;
    EXPECT_NEAR(grown[0].x, -1.8, 1e-9);   // the mitre backed off twice (x 0.6 each)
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

// P1 wound clockwise on the surface, P2 the other way, a gap between them.
struct two_boxes {
    poly p1{{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    poly p2{{50, 10}, {50, 30}, {60, 30}, {60, 10}};
};

}  // namespace

TEST(polygon_ops, combination_through_a_free_corridor) {
    two_boxes b;
    poly joined(polygon_combine(b.p1.p, b.p2.p, 0, 0, nullptr, 0, nullptr, nullptr));
    // The first pass succeeds on the ray towards P1, widened by pi/4 on each side.
    expect_vertices(joined, {{40, 35}, {40, 40}, {0, 40}, {0, 0}, {40, 0}, {40, 5}, {50, 15}, {50, 10}, {60, 10},
                             {60, 30}, {50, 30}, {50, 25}});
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

TEST(polygon_ops, combination_fails_when_every_corridor_holds_a_point) {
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
