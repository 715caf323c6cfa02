// Point-set enclosures: the outline holds every inside point and no outside
// point, reductions never go below three vertices, no NaN appears, and a
// gallery shows two enclosures of interleaved point sets.
#include "graphics_support.h"

#include "graphics/lumo_bezier.h"
#include "graphics/lumo_colors.h"
#include "graphics/lumo_enclosures.h"
#include "graphics/lumo_geometry.h"
#include "graphics/lumo_graphics.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct spline {
    t_beziercs* cs;
    explicit spline(t_beziercs* s) : cs(s) {}
    ~spline() { beziercs_free(cs); }
    spline(const spline&) = delete;
    spline& operator=(const spline&) = delete;

    // The closed curve sampled finely, as a polygon.
    t_polygon* outline() const {
        const long steps = 24;
        long n = cs->num_segments;
        t_polygon* p = polygon_build(n * steps, nullptr);
        for (long i = 0; i < n; i++) {
            t_pt a = cs->start[i], b = cs->ctrl1[i], c = cs->ctrl2[i], d = cs->start[(i + 1) % n];
            for (long k = 0; k < steps; k++) {
                t_pt& q = p->vertex[i * steps + k];
                compute_bezier_point(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, static_cast<double>(k) / steps, &q.x,
                                     &q.y);
            }
        }
        return p;
    }
    bool has_nan() const {
        for (long i = 0; i < cs->num_segments; i++)
            for (const t_pt* arr : {cs->start, cs->ctrl1, cs->ctrl2})
                if (std::isnan(arr[i].x) || std::isnan(arr[i].y)) return true;
        return false;
    }
};

// Whether two edges that share no vertex cross properly (touching and
// overlapping along a line do not count: the out-and-back polygons do both).
bool crosses_itself(const t_polygon* o) {
    long n = o->num_vertices;
    auto turn = [](t_pt a, t_pt b, t_pt c) { return pt_pt_cross(pt_pt_diff(b, a), pt_pt_diff(c, a)); };
    for (long i = 0; i < n; i++)
        for (long j = i + 2; j < n; j++) {
            if (i == 0 && j == n - 1) continue;
            t_pt a = o->vertex[i], b = o->vertex[i + 1], c = o->vertex[j], d = o->vertex[(j + 1) % n];
            if (fmax(c.x, d.x) < fmin(a.x, b.x) || fmin(c.x, d.x) > fmax(a.x, b.x)) continue;
            double d1 = turn(a, b, c), d2 = turn(a, b, d), d3 = turn(c, d, a), d4 = turn(c, d, b);
            if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
        }
    return false;
}

// Every inside point is painted over and no outside point is, and the
// crossing-parity test agrees wherever the outline does not cross itself
// (the two rules differ only where parts of the outline overlap). Unless
// allowed, the outline must not cross itself. Returns whether it does.
bool expect_encloses(const spline& s, const std::vector<t_pt>& in, const std::vector<t_pt>& out,
                     bool may_cross = false) {
    poly o(s.outline());
    bool crossed = crosses_itself(o.p);
    if (!may_cross) {
        EXPECT_FALSE(crossed) << "the outline crosses itself";
    }
    for (const t_pt& p : in) {
        EXPECT_NE(winding(p, o.p), 0) << "inside point " << p.x << "," << p.y;
        if (!crossed) {
            EXPECT_TRUE(is_pt_in_polygon(p, o.p)) << "inside point " << p.x << "," << p.y;
        }
    }
    for (const t_pt& p : out) {
        EXPECT_EQ(winding(p, o.p), 0) << "outside point " << p.x << "," << p.y;
        if (!crossed) {
            EXPECT_FALSE(is_pt_in_polygon(p, o.p)) << "outside point " << p.x << "," << p.y;
        }
    }
    return crossed;
}

// Two interleaved sets: inside points along a wave, outside points in the troughs between them.
void interleaved(std::vector<t_pt>& in, std::vector<t_pt>& out, double x0, double y0) {
    for (int i = 0; i < 7; i++) in.push_back(build_pt(x0 + 30 * i, y0 + (i % 2 ? 25 : 0)));
    for (int i = 0; i < 6; i++) out.push_back(build_pt(x0 + 15 + 30 * i, y0 + (i % 2 ? -5 : 35)));
    out.push_back(build_pt(x0 + 90, y0 + 90));
    out.push_back(build_pt(x0 + 45, y0 + 12));
}

}  // namespace

TEST(Enclosures, TrivialSets) {
    spline none(get_venn_enclosure(0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(none.cs->num_segments, 0);
    EXPECT_EQ(none.cs->start, nullptr);

    // One point: the square of half size 10 around it, its corners rounded.
    const t_pt one[] = {{5, 5}};
    spline dot(get_venn_enclosure(1, one, 0, nullptr, nullptr));
    ASSERT_EQ(dot.cs->num_segments, 8);
    for (long i = 0; i < 8; i++) {
        EXPECT_LE(fabs(dot.cs->start[i].x - 5), 10 + 1e-9);
        EXPECT_LE(fabs(dot.cs->start[i].y - 5), 10 + 1e-9);
    }
    expect_encloses(dot, {{5, 5}, {12, 5}}, {{5, 16}, {14, 14}});

    // Two points: the band 20 to each side and 10 beyond each end, rounded.
    const t_pt two[] = {{0, 0}, {40, 0}};
    spline band(get_venn_enclosure(2, two, 0, nullptr, nullptr));
    ASSERT_EQ(band.cs->num_segments, 8);
    t_rect box = get_bounding_box_as_rect(8, band.cs->start, build_pt(0, 0));
    EXPECT_NEAR(box.x, -10, 1e-9);
    EXPECT_NEAR(box.y, -20, 1e-9);
    EXPECT_NEAR(box.width, 60, 1e-9);
    EXPECT_NEAR(box.height, 40, 1e-9);
}

TEST(Enclosures, OutsidePointsAreKeptOut) {
    // An outside point near the middle of the link gets a detour; one near a chain point does not need it.
    const t_pt in[] = {{0, 0}, {100, 0}};
    const t_pt near_middle[] = {{50, 3}};
    spline detoured(get_venn_enclosure(2, in, 1, near_middle, nullptr));
    EXPECT_FALSE(detoured.has_nan());
    expect_encloses(detoured, {{0, 0}, {100, 0}}, {{50, 3}});

    std::vector<t_pt> inside, outside;
    interleaved(inside, outside, 0, 0);
    spline wave(get_venn_enclosure(static_cast<long>(inside.size()), inside.data(), static_cast<long>(outside.size()),
                                   outside.data(), nullptr));
    EXPECT_GT(wave.cs->num_segments, 3);
    EXPECT_FALSE(wave.has_nan());
    expect_encloses(wave, inside, outside);

    // A cluster with a ring of outside points around it.
    std::vector<t_pt> cluster = {{0, 0}, {8, 3}, {-5, 6}, {3, -7}, {-4, -4}};
    std::vector<t_pt> ring;
    for (int k = 0; k < 12; k++) ring.push_back(build_pt(45 * cos(k * 0.5236), 45 * sin(k * 0.5236)));
    spline ringed(get_venn_enclosure(5, cluster.data(), 12, ring.data(), nullptr));
    expect_encloses(ringed, cluster, ring);
}

TEST(Enclosures, SeededScattersAreEnclosed) {
    // Small scatters on a 200 x 200 grid: every inside point in, every outside
    // point out unless it sits on an inside point. Three outlines cross
    // themselves (see close_parts_overlap_when_extruded); the fill is still right.
    std::vector<int> crossing;
    unsigned long state = 12345;
    auto next = [&state](long range) {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<double>((state >> 33) % static_cast<unsigned long>(range));
    };
    for (int trial = 0; trial < 60; trial++) {
        std::vector<t_pt> in, out, out_elsewhere;
        long n_in = 3 + static_cast<long>(next(8)), n_out = static_cast<long>(next(10));
        for (long i = 0; i < n_in; i++) in.push_back(build_pt(next(200), next(200)));
        for (long i = 0; i < n_out; i++) out.push_back(build_pt(next(200), next(200)));
        for (const t_pt& o : out) {
            bool on_inside = false;
            for (const t_pt& p : in) on_inside = on_inside || pt_pt_cmp(o, p) == 0;
            if (!on_inside) out_elsewhere.push_back(o);
        }
        spline s(get_venn_enclosure(n_in, in.data(), n_out, out.data(), nullptr));
        EXPECT_FALSE(s.has_nan()) << "trial " << trial;
        SCOPED_TRACE(trial);
        if (expect_encloses(s, in, out_elsewhere, true)) crossing.push_back(trial);
    }
    EXPECT_EQ(crossing, (std::vector<int>{34, 36, 47}));
}

// The polygon's edges are moved by 10 vertex by vertex, with no regard for
// other parts of the same polygon. Where pruning leaves a spike of the
// out-and-back path (an inside point at its end or bend) a few pixels from
// another edge, the two grow into each other: the outline crosses itself,
// the overlap is covered twice and holds that inside point, and parity calls
// it outside. The filled region then has a hole, closed off by the overlap,
// that holds an outside point, so no single simple outline of this shape
// could keep it out; filled as the painters fill, every point is right.
TEST(Enclosures, ClosePartsOverlapWhenExtruded) {
    struct {
        std::vector<t_pt> in, out;
        t_pt overlapped;
        long covered;  // how often the overlapped point is wound
    } cases[] = {
        // The spike (104,37)-(54,75) ends 4.6 from the shortcut (23,3)-(92,193).
        {{{54, 75}, {104, 37}, {23, 3}, {20, 196}, {135, 58}, {124, 28}, {164, 120}, {187, 120}, {92, 193}},
         {{149, 133}, {102, 81}},
         {54, 75},
         2},
        // The spike's bend (50,114) lies 2 from the bulged shortcut to (4,186).
        // The outline still crosses itself near the bend, but covers it once:
        // the notch at (4,186) no longer reaches over it with a mitre that
        // lay past the end of the notch's short edge.
        {{{136, 23}, {143, 169}, {13, 148}, {77, 70}, {174, 34}, {5, 126}, {4, 186}, {50, 114}},
         {{38, 29}, {65, 138}, {120, 80}, {173, 150}, {29, 159}, {116, 170}, {60, 104}, {75, 80}, {158, 147}},
         {50, 114},
         1},
    };
    for (auto& c : cases) {
        spline s(get_venn_enclosure(static_cast<long>(c.in.size()), c.in.data(), static_cast<long>(c.out.size()),
                                    c.out.data(), nullptr));
        poly o(s.outline());
        EXPECT_TRUE(crosses_itself(o.p));
        EXPECT_EQ(winding(c.overlapped, o.p), c.covered);
        EXPECT_EQ(is_pt_in_polygon(c.overlapped, o.p), c.covered == 1);
        for (const t_pt& p : c.in) {
            if (pt_pt_cmp(p, c.overlapped) != 0) {
                EXPECT_TRUE(is_pt_in_polygon(p, o.p)) << p.x << "," << p.y;
            }
        }
        for (const t_pt& p : c.out) {
            EXPECT_EQ(winding(p, o.p), 0) << p.x << "," << p.y;
            EXPECT_FALSE(is_pt_in_polygon(p, o.p)) << p.x << "," << p.y;
        }
    }
}

// The pruned polygon, as the enclosure paints it for debugging (shifted 41 to
// the right): the last path of the recording.
std::vector<t_pt> painted_pruned_polygon(const recorded_image& im) {
    std::vector<t_pt> v;
    for (long i = 0; i < im.count(); i++) {
        const t_jgraphics_call& c = im.call(i);
        if (std::string(c.name) == "move_to") v.clear();
        if (std::string(c.name) == "move_to" || std::string(c.name) == "line_to")
            v.push_back(build_pt(c.argv[0] - 41, c.argv[1]));
    }
    return v;
}

TEST(Enclosures, PruningWorksOnTheCurrentVertices) {
    // Each removal shortens the polygon; a scan that went on with the indices
    // of its start would delete past the end (dropping the last vertices
    // instead) and lose inside points from these polygons.
    const std::vector<t_pt> cases[][2] = {
        {{{9, 20}, {84, 76}, {61, 73}, {80, 21}, {96, 23}}, {}},
        {{{65, 70}, {31, 95}, {67, 23}, {75, 47}, {80, 85}, {4, 31}, {73, 47}}, {{5, 65}, {71, 47}}},
    };
    for (auto& c : cases) {
        const std::vector<t_pt>& in = c[0];
        const std::vector<t_pt>& out = c[1];
        recorded_image im(300, 300);
        spline s(get_venn_enclosure(static_cast<long>(in.size()), in.data(), static_cast<long>(out.size()), out.data(),
                                    im.g));
        std::vector<t_pt> pruned_pts = painted_pruned_polygon(im);
        ASSERT_GE(pruned_pts.size(), 3u);
        poly pruned(polygon_build(static_cast<long>(pruned_pts.size()), pruned_pts.data()));
        EXPECT_FALSE(crosses_itself(pruned.p));
        for (const t_pt& p : in)
            EXPECT_TRUE(is_pt_in_polygon(p, pruned.p) || pt_polygon_distance(p, pruned.p) < 1e-9) << p.x << "," << p.y;
        expect_encloses(s, in, out);
    }
}

TEST(Enclosures, SpikeAtARepeatedPointKeepsItsNeighboursIn) {
    // The chain runs out to the repeated point and back; there the path
    // turns by a little over 180 degrees and its offset lines cross far
    // behind the turn, past (443, 669). Far from the origin too. The parts
    // of the thin polygon grow into each other, as in ClosePartsOverlap.
    const std::vector<t_pt> in = {{520, 750}, {443, 669}, {635, 872}, {635, 872}, {548, 779}};
    const std::vector<t_pt> out = {{527, 772}};
    for (double shift : {0.0, 1e3, 1e6}) {
        SCOPED_TRACE(shift);
        std::vector<t_pt> in_s, out_s;
        for (const t_pt& p : in) in_s.push_back(build_pt(p.x + shift, p.y + shift));
        for (const t_pt& p : out) out_s.push_back(build_pt(p.x + shift, p.y + shift));
        spline s(get_venn_enclosure(static_cast<long>(in_s.size()), in_s.data(), static_cast<long>(out_s.size()),
                                    out_s.data(), nullptr));
        EXPECT_FALSE(s.has_nan());
        expect_encloses(s, in_s, out_s, true);
    }
}

namespace {

// Random small inside sets on a coarse grid, with repeated points and runs
// of points along lines, and as many outside points as asked.
struct scatter_maker {
    unsigned long state;
    long next(long range) {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<long>((state >> 33) % static_cast<unsigned long>(range));
    }
    t_pt grid_pt(long grid) { return build_pt(static_cast<double>(next(grid)), static_cast<double>(next(grid))); }
    std::vector<t_pt> inside(long grid) {
        std::vector<t_pt> in;
        long n = 1 + next(9);
        while (static_cast<long>(in.size()) < n) {
            long kind = next(4);
            if (kind == 0 && !in.empty()) {
                in.push_back(in[static_cast<size_t>(next(static_cast<long>(in.size())))]);
            } else if (kind == 1) {
                t_pt p = grid_pt(grid);
                double dx = static_cast<double>(3 * (next(5) - 2)), dy = static_cast<double>(3 * (next(5) - 2));
                for (long k = 0; k < 3; k++) in.push_back(build_pt(p.x + k * dx, p.y + k * dy));
            } else {
                in.push_back(grid_pt(grid));
            }
        }
        return in;
    }
};

}  // namespace

TEST(Enclosures, NoOutsidePointsWindEveryInsidePointOnce) {
    // Filled as the painters fill, every inside point is covered exactly once:
    // never left out, never covered twice by parts laid over each other.
    std::vector<std::vector<t_pt>> sets = {
        {{53, 36}, {93, 60}, {59, 19}, {60, 80}, {98, 30}, {53, 33}, {60, 47}, {53, 48}},
        {{40, 42}, {64, 0}, {5, 77}, {3, 45}, {99, 14}, {42, 40}},
        {{28, 3}, {38, 95}, {30, 73}, {99, 47}, {5, 3}, {42, 3}, {78, 40}, {21, 85}, {38, 54}},
        {{0, 0}, {10, 0}, {20, 0}, {5, 0}},
        {{7, 7}, {7, 7}, {7, 7}},
    };
    scatter_maker make = {31337};
    for (int trial = 0; trial < 1500; trial++) sets.push_back(make.inside(trial % 2 ? 40 : 100));
    for (size_t t = 0; t < sets.size(); t++) {
        const std::vector<t_pt>& in = sets[t];
        spline s(get_venn_enclosure(static_cast<long>(in.size()), in.data(), 0, nullptr, nullptr));
        ASSERT_FALSE(s.has_nan()) << "set " << t;
        poly o(s.outline());
        for (const t_pt& p : in) EXPECT_EQ(winding(p, o.p), 1) << "set " << t << ": " << p.x << "," << p.y;
    }
}

TEST(Enclosures, PruningKeepsEveryInsidePoint) {
    // With outside points the polygon after pruning (painted for debugging)
    // still holds each inside point, inside it or on it.
    scatter_maker make = {4711};
    for (int trial = 0; trial < 400; trial++) {
        std::vector<t_pt> in = make.inside(100), out;
        long n_out = 1 + make.next(8);
        for (long i = 0; i < n_out; i++) out.push_back(make.grid_pt(100));
        recorded_image im(300, 300);
        spline s(get_venn_enclosure(static_cast<long>(in.size()), in.data(), n_out, out.data(), im.g));
        std::vector<t_pt> pruned_pts = painted_pruned_polygon(im);
        ASSERT_FALSE(pruned_pts.empty());
        poly pruned(polygon_build(static_cast<long>(pruned_pts.size()), pruned_pts.data()));
        for (const t_pt& p : in)
            EXPECT_TRUE(winding(p, pruned.p) != 0 || fabs(pt_polygon_distance(p, pruned.p)) < 1e-9)
                << "trial " << trial << ": " << p.x << "," << p.y;
    }
}

TEST(Enclosures, DuplicatesAndCoincidentPointsGiveNoNan) {
    const t_pt in[] = {{0, 0}, {0, 0}, {30, 10}, {30, 10}, {60, 0}};
    const t_pt out[] = {{30, 10}, {15, -2}, {15, -2}, {45, 30}};  // one outside point on an inside one
    spline s(get_venn_enclosure(5, in, 4, out, nullptr));
    EXPECT_FALSE(s.has_nan());
    EXPECT_GT(s.cs->num_segments, 3);
    poly o(s.outline());
    EXPECT_TRUE(is_pt_in_polygon(build_pt(0, 0), o.p));
    // The outside point on the inside point (30, 10) holds that vertex and its
    // neighbours in place, (60, 0) among them. That corner is one of the
    // points, so it is rounded with the smallest cut (about a thousandth of
    // its edges), which leaves (60, 0) on the outline, a few hundredths out.
    EXPECT_LT(pt_polygon_distance(build_pt(60, 0), o.p), 0.05);
    // Every inside point, even the one an outside point sits on, joins the chain.
    const t_pt all_same[] = {{5, 5}, {5, 5}, {5, 5}};
    spline same(get_venn_enclosure(3, all_same, 1, all_same, nullptr));
    EXPECT_FALSE(same.has_nan());
}

TEST(Enclosures, CornerRounding) {
    poly square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A cut of 0.001 or less keeps the vertices as the cut points.
    spline sharp(refine_poly_to_bezier_preserving_inclusion_of_pts(square.p, 0, nullptr, 0.001, 0.8, 0.5, nullptr));
    ASSERT_EQ(sharp.cs->num_segments, 8);
    EXPECT_EQ(sharp.cs->start[0].x, 0);
    EXPECT_EQ(sharp.cs->start[1].x, 0);   // the straight segment leaves from the cut end (vertex 0)
    EXPECT_EQ(sharp.cs->start[2].x, 10);  // and reaches vertex 1

    spline round(refine_poly_to_bezier_preserving_inclusion_of_pts(square.p, 0, nullptr, 0.5, 0.8, 0.5, nullptr));
    ASSERT_EQ(round.cs->num_segments, 8);
    EXPECT_NEAR(round.cs->start[0].x, 5, 1e-12);    // the middle of edge 0
    EXPECT_NEAR(round.cs->ctrl1[0].x, 7.5, 1e-12);  // halfway to the corner
    EXPECT_NEAR(round.cs->start[7].x, 5, 1e-12);    // the closing segment, from the last cut back to the first
    EXPECT_NEAR(round.cs->start[7].y, 0, 1e-12);

    // A point near a corner makes that cut shallower, shrinking by 0.8 per try.
    const t_pt near_corner[] = {{9, 1}};
    spline kept(refine_poly_to_bezier_preserving_inclusion_of_pts(square.p, 1, near_corner, 0.5, 0.8, 0.5, nullptr));
    EXPECT_NEAR(kept.cs->start[0].x, 10 - 10 * 0.5 * pow(0.8, 5), 1e-9);
    expect_encloses(kept, {near_corner[0]}, {});

    // A factor that does not shrink gives one try per corner and returns.
    for (double factor : {1.0, 1.5, 0.0, -0.5}) {
        spline once(
            refine_poly_to_bezier_preserving_inclusion_of_pts(square.p, 1, near_corner, 0.5, factor, 0.5, nullptr));
        EXPECT_EQ(once.cs->num_segments, 8) << factor;
    }
    poly empty(polygon_build(0, nullptr));
    spline nothing(refine_poly_to_bezier_preserving_inclusion_of_pts(empty.p, 0, nullptr, 0.5, 0.8, 0.5, nullptr));
    EXPECT_EQ(nothing.cs->num_segments, 0);
}

TEST(Enclosures, VertexRemovalAndSmoothingKeepPointsAndThreeVertices) {
    // Cutting the top corner would bring the point 0.5 from the outline: kept
    // under a threshold of 1, cut under 0.3.
    struct {
        double threshold;
        bool corner_kept;
    } cases[] = {{1, true}, {0.3, false}};
    for (auto& c : cases) {
        poly pentagon{{0, 0}, {10, 0}, {10, 10}, {5, 11}, {0, 10}};
        const t_pt near_top[] = {{5, 9.5}};
        remove_vertices_preserving_inclusion_of_pts(pentagon.p, 1, near_top, c.threshold, nullptr);
        bool kept = false;
        for (long i = 0; i < pentagon.p->num_vertices; i++)
            kept = kept || (pentagon.p->vertex[i].x == 5 && pentagon.p->vertex[i].y == 11);
        EXPECT_EQ(kept, c.corner_kept) << c.threshold;
        EXPECT_GE(pentagon.p->num_vertices, 3);
        EXPECT_TRUE(is_pt_in_polygon(near_top[0], pentagon.p));
    }
    // With nothing to keep, removals stop at three vertices; fewer are left alone.
    poly square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    remove_vertices_preserving_inclusion_of_pts(square.p, 0, nullptr, 1, nullptr);
    EXPECT_EQ(square.p->num_vertices, 3);
    poly pair{{0, 0}, {1, 1}};
    remove_vertices_preserving_inclusion_of_pts(pair.p, 0, nullptr, 1, nullptr);
    smooth_preserving_inclusion_of_pts(pair.p, 0, nullptr, 1, nullptr);
    EXPECT_EQ(pair.p->num_vertices, 2);
    // A point inside the triangle a removal would cut off keeps its vertex.
    poly notch{{0, 0}, {10, 0}, {10, 10}, {5, 11}, {0, 10}};
    const t_pt in_tip[] = {{5, 10.5}};
    remove_vertices_preserving_inclusion_of_pts(notch.p, 1, in_tip, 0.01, nullptr);
    EXPECT_TRUE(is_pt_in_polygon(in_tip[0], notch.p));

    // Smoothing moves a spike halfway to its neighbours' middle, unless a point is within the threshold.
    poly spike{{0, 0}, {10, 0}, {10, 10}, {5, 30}, {0, 10}};
    smooth_preserving_inclusion_of_pts(spike.p, 0, nullptr, 1, nullptr);
    EXPECT_LT(spike.p->vertex[3].y, 30);
    poly guarded{{0, 0}, {10, 0}, {10, 10}, {5, 30}, {0, 10}};
    const t_pt by_the_tip[] = {{5, 25}};
    smooth_preserving_inclusion_of_pts(guarded.p, 1, by_the_tip, 1, nullptr);
    EXPECT_EQ(guarded.p->vertex[3].y, 30);
    EXPECT_TRUE(is_pt_in_polygon(by_the_tip[0], guarded.p));
}

TEST(Enclosures, GalleryOfTwoEnclosures) {
    t_jgraphics* g = jgraphics_image_create(280, 300);
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    jgraphics_rectangle(g, 0, 0, 280, 300);
    jgraphics_fill(g);
    std::vector<t_pt> a_in, a_out, b_in, b_out;
    interleaved(a_in, a_out, 40, 40);
    interleaved(b_in, b_out, 40, 170);
    // The second enclosure swaps the roles: the troughs are enclosed, the wave kept out.
    spline first(get_venn_enclosure(static_cast<long>(a_in.size()), a_in.data(), static_cast<long>(a_out.size()),
                                    a_out.data(), nullptr));
    spline second(get_venn_enclosure(static_cast<long>(b_out.size()), b_out.data(), static_cast<long>(b_in.size()),
                                     b_in.data(), nullptr));
    expect_encloses(first, a_in, a_out);
    expect_encloses(second, b_out, b_in);
    t_jrgba fill_a = {0.3, 0.5, 1, 0.25}, border_a = {0.1, 0.2, 0.8, 1};
    t_jrgba fill_b = {1, 0.5, 0.2, 0.25}, border_b = {0.8, 0.3, 0, 1};
    paint_beziercs(g, &border_a, &fill_a, 1.5, first.cs);
    paint_beziercs(g, &border_b, &fill_b, 1.5, second.cs);
    t_jrgba in_colour = {0.1, 0.2, 0.8, 1}, out_colour = {0.8, 0.3, 0, 1};
    for (const t_pt& p : a_in) paint_circle_filled(g, in_colour, p.x, p.y, 3);
    for (const t_pt& p : a_out) paint_circle_filled(g, out_colour, p.x, p.y, 3);
    for (const t_pt& p : b_in) paint_circle_filled(g, in_colour, p.x, p.y, 3);
    for (const t_pt& p : b_out) paint_circle_filled(g, out_colour, p.x, p.y, 3);
    write_gallery(g, "enclosures");
    jgraphics_destroy(g);
}
