// Polygons, closed splines and point sets: records, measures, membership,
// offsets, crossings and the convex hull.
#include "graphics/lumo_polygons.h"

#include "graphics/lumo_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

t_pt* polygons_new_pts(long n) {
    return n > 0 ? static_cast<t_pt*>(sysmem_newptr(n * static_cast<long>(sizeof(t_pt)))) : nullptr;
}

t_pt* polygons_copy_pts(long n, const t_pt* src) {
    t_pt* p = polygons_new_pts(n);
    if (p && src) std::memcpy(p, src, static_cast<size_t>(n) * sizeof(t_pt));
    return p;
}

// Index of the first point that wins the comparison against all before it.
template <typename better_fn>
long polygons_find_extreme(long n, const t_pt* pts, better_fn better) {
    long best = 0;
    for (long i = 1; i < n; i++)
        if (better(pts[i], pts[best])) best = i;
    return best;
}

}  // namespace

t_polygon* polygon_build(long n, const t_pt* pts) {
    auto* p = static_cast<t_polygon*>(sysmem_newptr(sizeof(t_polygon)));
    p->num_vertices = n > 0 ? n : 0;
    p->vertex = polygons_copy_pts(n, pts);
    return p;
}

t_polygon* polygon_clone(const t_polygon* p) {
    return polygon_build(p->num_vertices, p->vertex);
}

void polygon_free(t_polygon* p) {
    if (!p) return;
    sysmem_freeptr(p->vertex);
    sysmem_freeptr(p);
}

t_polygon* pts_to_triangle(t_pt a, t_pt b, t_pt c) {
    const t_pt pts[3] = {a, b, c};
    return polygon_build(3, pts);
}

t_beziercs* beziercs_build(long n, const t_pt* start, const t_pt* ctrl1, const t_pt* ctrl2) {
    auto* cs = static_cast<t_beziercs*>(sysmem_newptr(sizeof(t_beziercs)));
    cs->num_segments = n > 0 ? n : 0;
    cs->start = polygons_copy_pts(n, start);
    cs->ctrl1 = polygons_copy_pts(n, ctrl1);
    cs->ctrl2 = polygons_copy_pts(n, ctrl2);
    return cs;
}

void beziercs_free(t_beziercs* cs) {
    if (!cs) return;
    sysmem_freeptr(cs->start);
    sysmem_freeptr(cs->ctrl1);
    sysmem_freeptr(cs->ctrl2);
    sysmem_freeptr(cs);
}

t_beziercs* polygon_to_bezier_closed_spline(const t_polygon* p) {
    long n = p->num_vertices;
    t_beziercs* cs = beziercs_build(n, p->vertex, nullptr, nullptr);
    for (long i = 0; i < n; i++) {
        t_pt next = p->vertex[(i + 1) % n];
        cs->ctrl1[i] = pt_pt_linear_comb(p->vertex[i], next, 0.333);
        cs->ctrl2[i] = pt_pt_linear_comb(p->vertex[i], next, 0.666);
    }
    return cs;
}

t_polygon* polygon_switch_orientation(const t_polygon* p) {
    long n = p->num_vertices;
    t_polygon* out = polygon_build(n, nullptr);
    for (long k = 0; k < n; k++) out->vertex[k] = p->vertex[k == 0 ? 0 : n - k];
    return out;
}

void polygon_switch_orientation_inplace(t_polygon** p) {
    t_polygon* switched = polygon_switch_orientation(*p);
    polygon_free(*p);
    *p = switched;
}

t_polygon* polygon_loop(const t_polygon* p, long k) {
    long n = p->num_vertices;
    long total = n > 0 && k > 0 ? k * n : 0;
    t_polygon* out = polygon_build(total, nullptr);
    for (long i = 0; i < total; i++) out->vertex[i] = p->vertex[i % n];
    return out;
}

t_polygon* polygon_prune_vertex(const t_polygon* p, long index) {
    long n = p->num_vertices;
    t_polygon* out = polygon_build(n - 1, nullptr);
    long j = 0;
    for (long i = 0; i < n; i++)
        if (i != index && j < n - 1) out->vertex[j++] = p->vertex[i];
    return out;
}

void polygon_prune_vertex_inplace(t_polygon* p, long index) {
    // An index past the vertices would make the shift run backwards.
    if (index < 0 || index >= p->num_vertices) return;
    for (long i = index; i < p->num_vertices - 1; i++) p->vertex[i] = p->vertex[i + 1];
    p->num_vertices--;
}

void polygon_insert_vertex_inplace(t_polygon* p, long index, t_pt pt) {
    long n = p->num_vertices;
    if (index < 0) index = 0;
    if (index > n) index = n;
    p->vertex = static_cast<t_pt*>(sysmem_resizeptr(p->vertex, (n + 1) * static_cast<long>(sizeof(t_pt))));
    for (long i = n; i > index; i--) p->vertex[i] = p->vertex[i - 1];
    p->vertex[index] = pt;
    p->num_vertices = n + 1;
}

t_pt polygon_get_barycenter(const t_polygon* p) {
    t_pt sum = build_pt(0, 0);
    for (long i = 0; i < p->num_vertices; i++) sum = pt_pt_sum(sum, p->vertex[i]);
    return pt_number_prod(sum, 1.0 / static_cast<double>(p->num_vertices));
}

signed char polygon_get_orientation(const t_polygon* p) {
    long n = p->num_vertices;
    double s = 0;
    for (long i = 0; i < n; i++) {
        t_pt a = p->vertex[i], b = p->vertex[(i + 1) % n];
        s += (b.x - a.x) * (b.y + a.y);
    }
    return s > 0 ? 1 : (s < 0 ? -1 : 0);
}

// Over three vertices the sum S is minus twice the signed area, whose sign
// is taken exactly: the rounded sum of a flat triangle need not come out 0.
signed char triangle_get_orientation(t_pt a, t_pt b, t_pt c) {
    return static_cast<signed char>(-exact_turn_sign(a, b, c));
}

// Any value below 1 in size counts as collinear; the double is classified as
// it stands, so that huge or non-numeric values need no integer conversion.
int orientation(t_pt a, t_pt b, t_pt c) {
    double v = (b.y - a.y) * (c.x - b.x) - (b.x - a.x) * (c.y - b.y);
    if (fabs(v) < 1) return 0;
    return v > 0 ? 1 : 2;
}

// Heron's formula in its stable arrangement: the sides sorted a >= b >= c and
// the factors grouped so that no sum of positive terms meets a subtraction
// of nearly equal ones. One factor, c - (a - b), measures how flat the
// triangle is and still subtracts: rounded side lengths can make a long flat
// triangle exactly degenerate (sides 1e9, 1e9, 2e9 for (0,0), (1e9,0),
// (2e9,1)). That factor is taken from the two sides u, v that meet opposite
// the longest one instead: c - (a - b) = 2 (u x v)^2 / ((|u||v| - u.v)(a + b + c)),
// in which nothing cancels, the angle there being at least 60 degrees.
double get_triangle_area(const t_polygon* p) {
    t_pt v[3] = {p->vertex[0], p->vertex[1], p->vertex[2]};
    // Side k lies opposite vertex k.
    double side[3] = {pt_pt_distance(v[1], v[2]), pt_pt_distance(v[0], v[2]), pt_pt_distance(v[0], v[1])};
    int longest = 0;
    for (int k = 1; k < 3; k++)
        if (side[k] > side[longest]) longest = k;
    double a = side[longest], b = side[(longest + 1) % 3], c = side[(longest + 2) % 3];
    if (b < c) std::swap(b, c);
    if (!(c > 0)) return 0;
    t_pt apex = v[longest];
    t_pt u = pt_pt_diff(v[(longest + 1) % 3], apex), w = pt_pt_diff(v[(longest + 2) % 3], apex);
    double cross = pt_pt_cross(u, w);
    double flatness = 2 * cross * cross / ((b * c - pt_pt_dot(u, w)) * (a + (b + c)));
    double prod = (a + (b + c)) * flatness * (c + (a - b)) * (a + (b - c));
    return prod > 0 ? sqrt(prod) / 4 : 0;
}

double polygon_get_upper_bound_for_diameter(const t_polygon* p) {
    if (p->num_vertices < 1) return 0;
    t_rect r = get_bounding_box_as_rect(p->num_vertices, p->vertex, build_pt(0, 0));
    return sqrt(r.width * r.width + r.height * r.height);
}

t_rect get_bounding_box_as_rect(long n, const t_pt* pts, t_pt margin) {
    if (n < 1) return build_rect(0, 0, 0, 0);
    double minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
    for (long i = 1; i < n; i++) {
        minx = fmin(minx, pts[i].x);
        maxx = fmax(maxx, pts[i].x);
        miny = fmin(miny, pts[i].y);
        maxy = fmax(maxy, pts[i].y);
    }
    return build_rect(minx - margin.x, miny - margin.y, maxx - minx + 2 * margin.x, maxy - miny + 2 * margin.y);
}

t_polygon* get_bounding_box(long n, const t_pt* pts, t_pt margin) {
    if (n < 1) return polygon_build(0, nullptr);
    t_rect r = get_bounding_box_as_rect(n, pts, margin);
    const t_pt corners[4] = {build_pt(r.x, r.y), build_pt(r.x, r.y + r.height), build_pt(r.x + r.width, r.y + r.height),
                             build_pt(r.x + r.width, r.y)};
    return polygon_build(4, corners);
}

t_pt pts_mean(long n, const t_pt* pts) {
    if (n < 1) return build_pt(0, 0);
    t_pt sum = build_pt(0, 0);
    for (long i = 0; i < n; i++) sum = pt_pt_sum(sum, pts[i]);
    return pt_number_prod(sum, 1.0 / static_cast<double>(n));
}

t_pt pts_find_leftmost_pt(long n, const t_pt* pts) {
    if (n < 1) return build_pt(0, 0);
    return pts[polygons_find_extreme(n, pts, [](t_pt a, t_pt b) { return a.x < b.x; })];
}

t_pt pts_find_rightmost_pt(long n, const t_pt* pts) {
    if (n < 1) return build_pt(0, 0);
    return pts[polygons_find_extreme(n, pts, [](t_pt a, t_pt b) { return a.x > b.x; })];
}

t_pt pts_find_topmost_pt(long n, const t_pt* pts) {
    if (n < 1) return build_pt(0, 0);
    return pts[polygons_find_extreme(n, pts, [](t_pt a, t_pt b) { return a.y < b.y; })];
}

t_pt pts_find_bottommost_pt(long n, const t_pt* pts) {
    if (n < 1) return build_pt(0, 0);
    return pts[polygons_find_extreme(n, pts, [](t_pt a, t_pt b) { return a.y > b.y; })];
}

namespace {

// The sums of squared and crossed deviations from the mean point.
struct pts_spread {
    t_pt m;
    double sxx, syy, sxy;
};

pts_spread pts_spread_of(long n, const t_pt* pts) {
    pts_spread d = {pts_mean(n, pts), 0, 0, 0};
    for (long i = 0; i < n; i++) {
        d.sxx += (pts[i].x - d.m.x) * (pts[i].x - d.m.x);
        d.syy += (pts[i].y - d.m.y) * (pts[i].y - d.m.y);
        d.sxy += (pts[i].x - d.m.x) * (pts[i].y - d.m.y);
    }
    return d;
}

}  // namespace

void pts_linear_regression_x(long n, const t_pt* pts, double* slope, double* intercept) {
    pts_spread d = pts_spread_of(n, pts);
    *slope = d.sxy / d.sxx;
    *intercept = d.m.y - *slope * d.m.x;
}

void pts_linear_regression_y(long n, const t_pt* pts, double* slope, double* intercept) {
    pts_spread d = pts_spread_of(n, pts);
    *slope = d.sxy / d.syy;
    *intercept = d.m.x - *slope * d.m.y;
}

void pts_approximate_with_segment(long n, const t_pt* pts, t_pt* start, t_pt* end) {
    if (n < 1) return;
    pts_spread d = pts_spread_of(n, pts);
    // Points that all coincide stand for themselves.
    if (d.sxx == 0 && d.syy == 0) {
        *start = *end = d.m;
        return;
    }
    double ax, bx, ay, by;
    pts_linear_regression_x(n, pts, &ax, &bx);
    pts_linear_regression_y(n, pts, &ay, &by);
    double fx = 0, fy = 0;
    for (long i = 0; i < n; i++) {
        fx += fabs(ax * pts[i].x + bx - pts[i].y);
        fy += fabs(ay * pts[i].y + by - pts[i].x);
    }
    // Points on one ordinate have no x-on-y line (it divides by zero): the
    // exact horizontal line stands for them.
    if (fx < fy || d.syy == 0) {
        double l = pts_find_leftmost_pt(n, pts).x, r = pts_find_rightmost_pt(n, pts).x;
        *start = build_pt(l, ax * l + bx);
        *end = build_pt(r, ax * r + bx);
    } else {
        double t = pts_find_topmost_pt(n, pts).y, b = pts_find_bottommost_pt(n, pts).y;
        *start = build_pt(ay * t + by, t);
        *end = build_pt(ay * b + by, b);
    }
}

double pts_get_max_distance_from_line(long n, const t_pt* pts, t_pt a, t_pt b) {
    double best = 0;
    for (long i = 0; i < n; i++) best = fmax(best, pt_line_distance(pts[i].x, pts[i].y, a.x, a.y, b.x, b.y));
    return best;
}

// Whether pt lies left of where edge a-b crosses its ordinate (which lies
// between a.y and b.y): the side of pt against the edge, taken exactly in
// place of the rounded abscissa, so that a point on an edge falls on the one
// side that the crossing rule gives it.
static bool polygons_left_of_crossing(t_pt pt, t_pt a, t_pt b) {
    // The crossing lies between the edge's abscissae: a point clear of them
    // is on its side without a turn (most edges, in a ring of many).
    if (pt.x < a.x && pt.x < b.x) return true;
    if (pt.x > a.x && pt.x > b.x) return false;
    int turn = exact_turn_sign(a, b, pt);
    return b.y > a.y ? turn > 0 : turn < 0;
}

char is_pt_in_polygon(t_pt pt, const t_polygon* p) {
    long n = p->num_vertices;
    const t_pt* v = p->vertex;
    switch (n) {
        case 0: return 0;
        case 1: return fabs(pt.x - v[0].x) < 0.01 && fabs(pt.y - v[0].y) < 0.01;
        case 2: return is_pt_in_segment(pt.x, pt.y, v[0].x, v[0].y, v[1].x, v[1].y);
        case 3: return is_pt_in_triangle(pt.x, pt.y, v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y);
        case 4: return is_pt_in_quadrilater(pt.x, pt.y, v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y, v[3].x, v[3].y);
        default: break;
    }
    if (n < 0 || !is_pt_in_rectangle(pt, get_bounding_box_as_rect(n, v, build_pt(0, 0)))) return 0;
    char inside = 0;
    for (long i = 0, j = n - 1; i < n; j = i++)
        if ((pt.y < v[i].y) != (pt.y < v[j].y) && polygons_left_of_crossing(pt, v[i], v[j])) inside = !inside;
    return inside;
}

double pt_polygon_distance(t_pt pt, const t_polygon* p) {
    long n = p->num_vertices;
    if (n < 1) return 0;
    double best = pt_segment_distance(pt, p->vertex[0], p->vertex[1 % n]);
    for (long i = 1; i < n; i++) best = fmin(best, pt_segment_distance(pt, p->vertex[i], p->vertex[(i + 1) % n]));
    return is_pt_in_polygon(pt, p) ? -best : best;
}

void pts_polygon_dist(const t_polygon* p, long n, const t_pt* pts, double* out) {
    for (long i = 0; i < n; i++) out[i] = pt_polygon_distance(pts[i], p);
}

void pts_segment_dist(t_pt a, t_pt b, long n, const t_pt* pts, double* out) {
    for (long i = 0; i < n; i++) out[i] = pt_segment_distance(pts[i], a, b);
}

void are_pts_in_polygon(const t_polygon* p, long n, const t_pt* pts, char* flags) {
    for (long i = 0; i < n; i++) flags[i] = is_pt_in_polygon(pts[i], p);
}

void are_pts_in_polygon_up_to_thresh(const t_polygon* p, long n, const t_pt* pts, char* flags, double threshold) {
    for (long i = 0; i < n; i++) flags[i] = threshold > pt_polygon_distance(pts[i], p);
}

char is_any_pt_in_polygon(const t_polygon* p, long n, const t_pt* pts) {
    for (long i = 0; i < n; i++)
        if (is_pt_in_polygon(pts[i], p)) return 1;
    return 0;
}

char is_any_pt_not_in_polygon(const t_polygon* p, long n, const t_pt* pts) {
    for (long i = 0; i < n; i++)
        if (!is_pt_in_polygon(pts[i], p)) return 1;
    return 0;
}

char is_any_pt_in_polygon_exclude_vertices(const t_polygon* p, long n, const t_pt* pts) {
    for (long i = 0; i < n; i++) {
        bool at_vertex = false;
        for (long k = 0; k < p->num_vertices && !at_vertex; k++) at_vertex = pt_pt_cmp(pts[i], p->vertex[k]) == 0;
        if (!at_vertex && is_pt_in_polygon(pts[i], p)) return 1;
    }
    return 0;
}

char are_char_arrays_equal(long n, const char* a, const char* b) {
    for (long i = 0; i < n; i++)
        if (a[i] != b[i]) return 0;
    return 1;
}

char are_all_chars_zero(long n, const char* flags) {
    for (long i = 0; i < n; i++)
        if (flags[i] != 0) return 0;
    return 1;
}

char are_all_chars_one(long n, const char* flags) {
    for (long i = 0; i < n; i++)
        if (flags[i] != 1) return 0;
    return 1;
}

long extract_pts_having_given_corresponding_value(long n, const t_pt* pts, const char* flags, char value, t_pt** out) {
    long count = 0;
    auto* res = static_cast<t_pt*>(sysmem_newptr((n > 0 ? n : 0) * static_cast<long>(sizeof(t_pt))));
    for (long i = 0; i < n; i++)
        if (flags[i] == value) res[count++] = pts[i];
    *out = static_cast<t_pt*>(sysmem_resizeptr(res, count * static_cast<long>(sizeof(t_pt))));
    return count;
}

long pts_juxtapose(long n_a, const t_pt* a, long n_b, const t_pt* b, t_pt** out) {
    if (n_a < 0 || n_b < 0 || (n_a == 0 && n_b == 0)) return 0;
    t_pt* res = polygons_new_pts(n_a + n_b);
    if (n_a > 0) std::memcpy(res, a, static_cast<size_t>(n_a) * sizeof(t_pt));
    if (n_b > 0) std::memcpy(res + n_a, b, static_cast<size_t>(n_b) * sizeof(t_pt));
    *out = res;
    return n_a + n_b;
}

double offset_amount_to_expansion_factor(const t_polygon* p, double amount) {
    if (p->num_vertices < 2) return 1;
    t_pt c = polygon_get_barycenter(p);
    double r = 0;
    for (long i = 0; i < p->num_vertices; i++) r = fmax(r, pt_pt_distance(p->vertex[i], c));
    return (r + amount) / r;
}

// Every vertex scaled about c by f.
static t_polygon* polygons_scale_about(const t_polygon* p, t_pt c, double f) {
    t_polygon* out = polygon_build(p->num_vertices, nullptr);
    for (long i = 0; i < p->num_vertices; i++)
        out->vertex[i] = pt_pt_sum(c, pt_number_prod(pt_pt_diff(p->vertex[i], c), f));
    return out;
}

t_polygon* polygon_offset_simple(const t_polygon* p, double amount) {
    if (p->num_vertices < 1) return polygon_build(0, nullptr);
    return polygons_scale_about(p, polygon_get_barycenter(p), offset_amount_to_expansion_factor(p, amount));
}

t_polygon* polygon_shrink_smart(const t_polygon* p, double amount, long n, const t_pt* pts) {
    long nflags = n > 0 ? n : 0;
    auto* before = static_cast<char*>(sysmem_newptr(nflags));
    auto* after = static_cast<char*>(sysmem_newptr(nflags));
    t_pt c = p->num_vertices > 0 ? polygon_get_barycenter(p) : build_pt(0, 0);
    t_polygon* result = polygon_build(0, nullptr);
    while (amount > 0.00001) {
        polygon_free(result);
        result = polygons_scale_about(p, c, offset_amount_to_expansion_factor(p, -amount));
        are_pts_in_polygon(p, nflags, pts, before);
        are_pts_in_polygon(result, nflags, pts, after);
        amount *= 0.8;
        if (are_char_arrays_equal(nflags, before, after)) break;
    }
    sysmem_freeptr(before);
    sysmem_freeptr(after);
    return result;
}

long polygon_segment_intersection(const t_polygon* p, t_pt a, t_pt b, t_pt** out_pts, long** out_edges) {
    long n = p->num_vertices;
    if (n < 3) {
        *out_pts = nullptr;
        return 0;
    }
    t_pt* pts = polygons_new_pts(n);
    auto* edges = static_cast<long*>(sysmem_newptr(n * static_cast<long>(sizeof(long))));
    long k = 0;
    for (long i = 0; i < n; i++) {
        t_pt x;
        if (segment_segment_intersection(a, b, p->vertex[i], p->vertex[(i + 1) % n], &x)) {
            pts[k] = x;
            edges[k] = i;
            k++;
        }
    }
    *out_pts = static_cast<t_pt*>(sysmem_resizeptr(pts, k * static_cast<long>(sizeof(t_pt))));
    *out_edges = static_cast<long*>(sysmem_resizeptr(edges, k * static_cast<long>(sizeof(long))));
    return k;
}

char polygon_line_nearest_intersection(const t_polygon* p, t_pt a, t_pt b, t_pt reference, t_pt* out, long* edge) {
    t_pt* pts = nullptr;
    long* edges = nullptr;
    long k = polygon_segment_intersection(p, a, b, &pts, &edges);
    char found = 0;
    if (k > 0) {
        long best = 0;
        for (long i = 1; i < k; i++)
            if (pt_pt_distance_squared(pts[i], reference) < pt_pt_distance_squared(pts[best], reference)) best = i;
        *out = pts[best];
        *edge = edges[best];
        found = 1;
    } else {
        *edge = -1;
    }
    sysmem_freeptr(pts);
    sysmem_freeptr(edges);
    return found;
}

namespace {

// Lexicographic order by x, then y, with a coordinate that is not a number
// after every other, so that the sort sees a consistent order.
bool hull_before(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    return a < b;
}

bool hull_pt_before(t_pt a, t_pt b) {
    if (hull_before(a.x, b.x)) return true;
    if (hull_before(b.x, a.x)) return false;
    return hull_before(a.y, b.y);
}

// One chain of the monotone hull over the sorted points, taken forwards or
// backwards: each point drops the chain's last points while they fail to
// turn strictly left, so points on an edge are never corners. Returns the
// chain's length; its last point is the far end of the sweep.
long hull_chain(long n, const t_pt* sorted, bool forwards, t_pt* chain) {
    long len = 0;
    for (long k = 0; k < n; k++) {
        t_pt p = sorted[forwards ? k : n - 1 - k];
        while (len >= 2 && exact_turn_sign(chain[len - 2], chain[len - 1], p) <= 0) len--;
        chain[len++] = p;
    }
    return len;
}

}  // namespace

// Monotone chain over the points sorted by x and then y, repeated points
// taken once, with exact turns: the corners of the hull and nothing else,
// however many points are repeated or lie on one line. Vertex 0 is the
// smallest point in that order (the leftmost, the topmost of those), which is
// always a corner; points all on one line give their two ends, points all
// equal give one vertex.
t_polygon* get_convex_hull(long n, const t_pt* pts) {
    if (n < 3) return polygon_build(n, pts);
    t_pt* sorted = polygons_copy_pts(n, pts);
    std::sort(sorted, sorted + n, hull_pt_before);
    long distinct = 0;
    for (long i = 0; i < n; i++)
        if (distinct == 0 || pt_pt_cmp(sorted[i], sorted[distinct - 1]) != 0) sorted[distinct++] = sorted[i];

    t_pt* chain = polygons_new_pts(2 * distinct);
    long lower = hull_chain(distinct, sorted, true, chain);
    long upper = hull_chain(distinct, sorted, false, chain + lower);
    // Each chain ends where the other begins: those ends are counted once.
    long count = distinct == 1 ? 1 : lower + upper - 2;
    t_polygon* hull = polygon_build(count, nullptr);
    for (long k = 0; k < lower - 1 && k < count; k++) hull->vertex[k] = chain[k];
    for (long k = 0; k < upper - 1 && lower - 1 + k < count; k++) hull->vertex[lower - 1 + k] = chain[lower + k];
    if (distinct == 1) hull->vertex[0] = sorted[0];
    sysmem_freeptr(chain);
    sysmem_freeptr(sorted);

    // The chains run with the turns positive; the hull is handed out the other way round, vertex 0 kept.
    polygon_switch_orientation_inplace(&hull);
    return hull;
}
