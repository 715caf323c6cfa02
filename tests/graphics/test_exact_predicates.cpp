// The boundary predicates against an exact model, on random grid points at
// three magnitudes: corners, exact edge points and the points one grid step
// beside them, where only exact turns tell inside from outside.
#include "fixture.h"

#include "exact_plane.h"
#include "graphics/lumo_geometry.h"
#include "graphics/lumo_polygons.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace exact_plane;

namespace {

const int cases_per_magnitude = 1500;

bool tri_inside(const grid& g, gpt p, const gpt* v) {
    t_pt q = g.at(p), a = g.at(v[0]), b = g.at(v[1]), c = g.at(v[2]);
    return is_pt_in_triangle(q.x, q.y, a.x, a.y, b.x, b.y, c.x, c.y);
}

bool quad_inside(const grid& g, gpt p, const gpt* v) {
    t_pt q = g.at(p), a = g.at(v[0]), b = g.at(v[1]), c = g.at(v[2]), d = g.at(v[3]);
    return is_pt_in_quadrilater(q.x, q.y, a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
}

// The probes of a polygon: its corners, an exact point on every edge, its
// diagonals' midpoints (in the notch of a dart), each of these one step
// aside, and a point anywhere near.
std::vector<gpt> boundary_probes(grid& g, int n, const gpt* v) {
    std::vector<gpt> probes;
    for (int i = 0; i < n; i++) {
        probes.push_back(v[i]);
        probes.push_back(edge_point(v[i], v[(i + 1) % n], g.uniform(1, 15)));
        for (int j = i + 2; j < n; j++) probes.push_back(edge_point(v[i], v[j], 8));
    }
    for (size_t k = 0, m = probes.size(); k < m; k++) probes.push_back(g.nudge(probes[k]));
    probes.push_back(g.point());
    return probes;
}

}  // namespace

TEST(ExactPredicates, TriangleMatchesExactModel) {
    expect_none_wrong(2501, cases_per_magnitude, [](grid& g, int, long* wrong, long* tried) {
        gpt v[3] = {g.point(4), g.point(4), g.point(4)};
        // Flat triangles take the segment path, with its own tolerance.
        if (std::fabs(g.area_of(turn_value(v[0], v[1], v[2]))) <= 0.02) return;
        for (gpt p : boundary_probes(g, 3, v)) {
            ++*tried;
            if (tri_inside(g, p, v) != in_triangle(p, v[0], v[1], v[2])) ++*wrong;
        }
    });
}

// Four random corners in random order give convex, dart-shaped and
// self-crossing quadrilaterals; darts are also built on purpose, from a
// triangle and a point inside it. A simple one is the closed polygon; a
// self-crossing one is the two triangles split along corners 1 and 3.
TEST(ExactPredicates, QuadrilateralMatchesExactModel) {
    long darts = 0;
    expect_none_wrong(2502, cases_per_magnitude, [&darts](grid& g, int c, long* wrong, long* tried) {
        gpt v[4] = {g.point(4), g.point(4), g.point(4), g.point(4)};
        if (c % 2) {
            // The dent three quarters of the way from corner 1 to the middle of 0-2.
            v[3] = edge_point(v[1], edge_point(v[0], v[2], 8), 12);
            v[3] = {v[3].x & ~int64_t(15), v[3].y & ~int64_t(15)};
            std::rotate(v, v + g.pick(4), v + 4);
        }
        for (int k = 0; k < 4; k++)
            if (std::fabs(g.area_of(turn_value(v[k], v[(k + 1) % 4], v[(k + 2) % 4]))) <= 0.02) return;
        bool simple = !segments_touch(v[0], v[1], v[2], v[3]) && !segments_touch(v[1], v[2], v[3], v[0]);
        if (simple && turn(v[0], v[2], v[1]) == turn(v[0], v[2], v[3])) darts++;
        for (gpt p : boundary_probes(g, 4, v)) {
            bool expected = simple ? in_simple_polygon(p, 4, v)
                                   : in_triangle(p, v[0], v[1], v[2]) || in_triangle(p, v[0], v[2], v[3]);
            ++*tried;
            if (quad_inside(g, p, v) != expected) ++*wrong;
        }
    });
    // Darts whose notch the diagonal 0-2 crosses, at the three magnitudes.
    EXPECT_GT(darts, 3 * cases_per_magnitude / 8);
}

// Rings of five to eight corners, simple or not: within the corners'
// bounding box the crossing rule decides, exactly, so that of two rings
// that share an edge a point on it belongs to one.
TEST(ExactPredicates, CrossingRuleMatchesExactModel) {
    expect_none_wrong(2505, cases_per_magnitude, [](grid& g, int, long* wrong, long* tried) {
        int n = 5 + g.pick(4);
        gpt v[8] = {};
        std::vector<t_pt> vs;
        for (int i = 0; i < n; i++) {
            v[i] = g.point(4);
            vs.push_back(g.at(v[i]));
        }
        t_polygon ring = {n, vs.data()};
        int64_t lo_x = v[0].x, hi_x = v[0].x, lo_y = v[0].y, hi_y = v[0].y;
        for (int i = 1; i < n; i++) {
            lo_x = std::min(lo_x, v[i].x), hi_x = std::max(hi_x, v[i].x);
            lo_y = std::min(lo_y, v[i].y), hi_y = std::max(hi_y, v[i].y);
        }
        for (gpt p : boundary_probes(g, n, v)) {
            bool in_box = lo_x <= p.x && p.x <= hi_x && lo_y <= p.y && p.y <= hi_y;
            ++*tried;
            if (is_pt_in_polygon(g.at(p), &ring) != (in_box && crossings_odd(p, n, v))) ++*wrong;
        }
    });
}

namespace {

// The pair of segments of one random case, of six kinds: a shared end, an
// end on the other segment, that end one step aside, two crossing at
// random, one line, and parallel.
void segment_case(grid& g, int kind, gpt* s) {
    gpt a = g.point(4), b = g.point(4), c = g.point(4), d = g.point(4);
    switch (kind) {
        case 0: c = a; break;
        case 1: c = edge_point(a, b, g.uniform(1, 15)); break;
        case 2: c = g.nudge(edge_point(a, b, g.uniform(0, 16))); break;
        case 3: break;
        case 4:
            c = edge_point(a, b, g.uniform(-8, 24));
            d = edge_point(a, b, g.uniform(-8, 24));
            break;
        default: d = c + (b - a); break;
    }
    s[0] = a;
    s[1] = b;
    s[2] = c;
    s[3] = d;
    // Either end first, and either segment first.
    if (g.pick(2)) std::swap(s[0], s[1]);
    if (g.pick(2)) std::swap(s[2], s[3]);
    if (g.pick(2)) {
        std::swap(s[0], s[2]);
        std::swap(s[1], s[3]);
    }
}

// The end point where the segments meet at one, if they do.
bool meeting_end(const gpt* s, gpt* end) {
    for (int k = 0; k < 4; k++) {
        const gpt* other = k < 2 ? s + 2 : s;
        if (on_segment(s[k], other[0], other[1])) {
            *end = s[k];
            return true;
        }
    }
    return false;
}

// Whether a crossing written for segments s is right: exactly the end point
// where they meet at one, else near the true crossing.
bool crossing_point_right(const grid& g, const gpt* s, t_pt got) {
    gpt end;
    if (meeting_end(s, &end)) {
        t_pt e = g.at(end);
        return got.x == e.x && got.y == e.y;
    }
    long double ta = static_cast<long double>(turn_value(s[2], s[3], s[0]));
    long double tb = static_cast<long double>(turn_value(s[2], s[3], s[1]));
    long double t = ta / (ta - tb);
    long double x = (s[0].x + t * (s[1].x - s[0].x)) * g.step, y = (s[0].y + t * (s[1].y - s[0].y)) * g.step;
    double tol = 1e-9 * g.magnitude();
    return std::fabs(got.x - static_cast<double>(x)) <= tol && std::fabs(got.y - static_cast<double>(y)) <= tol;
}

}  // namespace

TEST(ExactPredicates, SegmentIntersectionMatchesExactModel) {
    expect_none_wrong(2503, 6 * cases_per_magnitude, [](grid& g, int c, long* wrong, long* tried) {
        gpt s[4];
        segment_case(g, c % 6, s);
        t_pt a = g.at(s[0]), b = g.at(s[1]), p = g.at(s[2]), q = g.at(s[3]);
        double x = NAN, y = NAN;
        bool got = get_segment_intersection(a.x, a.y, b.x, b.y, p.x, p.y, q.x, q.y, &x, &y);
        bool expected = segments_cross(s[0], s[1], s[2], s[3]);
        ++*tried;
        if (got != expected || (got && !crossing_point_right(g, s, build_pt(x, y)))) ++*wrong;
    });
}

// Segments through a vertex, ending at one, along an edge and at random,
// against polygons of three to six random corners: every edge the segment
// meets is reported, with the meeting point exact at a vertex.
TEST(ExactPredicates, PolygonCrossingsMatchExactModel) {
    expect_none_wrong(2504, cases_per_magnitude, [](grid& g, int c, long* wrong, long* tried) {
        int n = 3 + g.pick(4);
        gpt v[6];
        for (int i = 0; i < n; i++) v[i] = g.point(4);
        int k = g.pick(n);
        gpt vk = v[k], vn = v[(k + 1) % n];
        gpt a = g.point(4), b;
        switch (c % 4) {
            case 0: b = vk + (vk - a); break;
            case 1: b = vk; break;
            case 2:
                a = edge_point(vk, vn, -g.uniform(0, 8));
                b = edge_point(vk, vn, 16 + g.uniform(0, 8));
                break;
            default: b = g.point(4); break;
        }
        if (g.pick(2)) std::swap(a, b);

        std::vector<t_pt> vs;
        for (int i = 0; i < n; i++) vs.push_back(g.at(v[i]));
        t_polygon polygon = {n, vs.data()};
        t_pt* pts = nullptr;
        long* edges = nullptr;
        long got = polygon_segment_intersection(&polygon, g.at(a), g.at(b), &pts, &edges);
        std::vector<long> expected;
        for (int i = 0; i < n; i++)
            if (segments_cross(a, b, v[i], v[(i + 1) % n])) expected.push_back(i);
        bool right = got == static_cast<long>(expected.size());
        for (long j = 0; right && j < got; j++) {
            gpt s[4] = {a, b, v[expected[j]], v[(expected[j] + 1) % n]};
            right = edges[j] == expected[j] && crossing_point_right(g, s, pts[j]);
        }
        sysmem_freeptr(pts);
        sysmem_freeptr(edges);
        ++*tried;
        if (!right) ++*wrong;
    });
}
