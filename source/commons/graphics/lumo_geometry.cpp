// Plane geometry: points and vectors, distances, membership tests,
// intersections and collisions of segments, lines and rectangles.
#include "graphics/lumo_geometry.h"

#include "values/lumo_math_utilities.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

// Answers small questions about points, segments, lines, triangles and rectangles, keeping no
// state between calls. Vector helpers come first, and the rest is built on them or on bare
// coordinates: distances from cross and dot products, triangle membership from determinants, the
// quadrilateral test from two triangle tests. The membership tests for shapes count the boundary
// as inside. Tolerances are absolute numbers, so how strict they are depends on the scale of the
// input.
t_pt build_pt(double x, double y) {
    t_pt p;
    p.x = x;
    p.y = y;
    return p;
}

t_rect build_rect(double x, double y, double width, double height) {
    t_rect r;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    return r;
}

t_pt pt_pt_sum(t_pt a, t_pt b) {
    return build_pt(a.x + b.x, a.y + b.y);
}

t_pt pt_pt_diff(t_pt a, t_pt b) {
    return build_pt(a.x - b.x, a.y - b.y);
}

t_pt pt_number_prod(t_pt p, double k) {
    return build_pt(k * p.x, k * p.y);
}

double pt_pt_scalarprod(t_pt a, t_pt b) {
    return a.x * b.x + a.y * b.y;
}

double pt_pt_dot(t_pt a, t_pt b) {
    return pt_pt_scalarprod(a, b);
}

double pt_pt_cross(t_pt a, t_pt b) {
    return a.x * b.y - a.y * b.x;
}

double pt_pt_distance_squared(t_pt a, t_pt b) {
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

double pt_pt_distance(t_pt a, t_pt b) {
    return sqrt(pt_pt_distance_squared(a, b));
}

double pt_norm(t_pt v) {
    return sqrt(v.x * v.x + v.y * v.y);
}

t_pt pt_pt_linear_comb(t_pt a, t_pt b, double t) {
    return pt_pt_sum(pt_number_prod(a, 1 - t), pt_number_prod(b, t));
}

// A zero vector has no direction; (0, 0) keeps NaN out of the shapes built on it.
static double geom_stretch_factor(t_pt v, double length) {
    double n = pt_norm(v);
    return n > 0 ? length / n : 0;
}

t_pt get_norm_vector(t_pt v, double length) {
    return pt_number_prod(v, geom_stretch_factor(v, length));
}

t_pt get_perp_vect_ccw(t_pt v, double length) {
    // With y downward, (v.y, -v.x) is v turned a quarter counterclockwise as seen on the surface.
    // For v = (3, 4) and length 10 the factor is 10 / 5 = 2, which gives (8, -6). A negative
    // length turns the result round.
    return pt_number_prod(build_pt(v.y, -v.x), geom_stretch_factor(v, length));
}

t_pt get_perp_vect_cw(t_pt v, double length) {
    return pt_number_prod(build_pt(-v.y, v.x), geom_stretch_factor(v, length));
}

double pt_pt_cmp(t_pt a, t_pt b) {
    // Orders by x first and by y on a tie. The comparisons are exact, so two points a rounding
    // error apart are different points here and in the callers that look for 0.
    if (a.x < b.x) return -1;
    if (!(a.x == b.x)) return 1;
    if (a.y < b.y) return -1;
    if (a.y == b.y) return 0;
    return 1;
}

namespace {

bool geom_all_finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Adds b exactly to the expansion e[0..n), whose terms do not overlap and grow
// in magnitude (zeros may lie between them); returns the new length.
int geom_expansion_grow(double* e, int n, double b) {
    double q = b;
    for (int i = 0; i < n; i++) {
        double sum = q + e[i];
        double back = sum - q;
        e[i] = (q - (sum - back)) + (e[i] - back);
        q = sum;
    }
    e[n] = q;
    return n + 1;
}

// The determinant written as six products of coordinates, each split exactly
// into two doubles, and summed without rounding; its sign is that of the
// largest term of the sum.
int geom_turn_sign_of_expansion(t_pt a, t_pt b, t_pt c) {
    const double factors[6][3] = {{b.x, c.y, 1},  {b.x, a.y, -1}, {a.x, c.y, -1},
                                  {b.y, c.x, -1}, {b.y, a.x, 1},  {a.y, c.x, 1}};
    double e[12];
    int n = 0;
    for (const auto& f : factors) {
        double hi = f[0] * f[1];
        double lo = std::fma(f[0], f[1], -hi);
        n = geom_expansion_grow(e, n, f[2] * hi);
        n = geom_expansion_grow(e, n, f[2] * lo);
    }
    // A sum that is not a number (from a coordinate that is not finite) has no sign.
    for (int i = n - 1; i >= 0; i--)
        if (e[i] != 0) return e[i] > 0 ? 1 : (e[i] < 0 ? -1 : 0);
    return 0;
}

}  // namespace

// A rounded cross product has no exact 0 where the three points are on one
// line, and can take the wrong sign near it: on an edge or at a corner that
// decides inside against outside. The rounded value is kept when it lies
// beyond its own error bound (the common case); only the others are summed
// exactly. The bound is the one of the orientation filter of the literature,
// (3 + 16 eps) eps times the sum of the two products' sizes, eps = 2^-53,
// and covers the rounding of the differences too. Not-a-number and infinite
// values fail both tests and are left to the exact sum, which gives them 0.
int exact_turn_sign(t_pt a, t_pt b, t_pt c) {
    const double eps = DBL_EPSILON / 2;
    double left = (a.x - c.x) * (b.y - c.y), right = (a.y - c.y) * (b.x - c.x);
    double det = left - right;
    double bound = (3 + 16 * eps) * eps * (fabs(left) + fabs(right));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return geom_turn_sign_of_expansion(a, b, c);
}

double pt_line_distance(double px, double py, double x1, double y1, double x2, double y2) {
    double dx = x2 - x1, dy = y2 - y1;
    double l = sqrt(dx * dx + dy * dy);
    // The cross product is the area spanned by the line's direction and the offset to the point;
    // divided by the direction's length it leaves the height. When both line points coincide there
    // is no direction, and the distance to that one point is returned below.
    if (l > 0) return fabs(dx * (y1 - py) - (x1 - px) * dy) / l;
    return pt_pt_distance(build_pt(px, py), build_pt(x1, y1));
}

double pt_line_distance_vertical(double px, double py, double x1, double y1, double x2, double y2) {
    if (x1 == x2) return 0;
    return y1 + (px - x1) * (y2 - y1) / (x2 - x1) - py;
}

double pt_segment_distance(t_pt p, t_pt a, t_pt b) {
    double s = pt_pt_distance_squared(a, b);
    if (s == 0) return pt_pt_distance(p, a);
    t_pt ab = pt_pt_diff(b, a);
    // t is where the foot of the perpendicular falls, 0 at a and 1 at b; outside that range the
    // nearer end decides. For a = (0, 0) and b = (10, 0), p = (3, 4) has t = 0.3 and distance 4,
    // while p = (13, 4) has t = 1.3 and distance 5 to b.
    double t = pt_pt_dot(pt_pt_diff(p, a), ab) / s;
    if (t < 0) return pt_pt_distance(p, a);
    if (t > 1) return pt_pt_distance(p, b);
    return pt_pt_distance(p, pt_pt_sum(a, pt_number_prod(ab, t)));
}

double get_min_segment_distance(t_pt a, t_pt b, long n, const t_pt* pts, long* index) {
    double best = DBL_MAX;
    for (long i = 0; i < n; i++) {
        double d = pt_segment_distance(pts[i], a, b);
        // The strict comparison keeps the first of several equally near points.
        if (d < best) {
            best = d;
            if (index) *index = i;
        }
    }
    return best;
}

char are_pts_aligned(double px, double py, double x1, double y1, double x2, double y2) {
    // The cross product equals the distance from the line times the segment's length, so the
    // tolerance tightens as segments grow: 0.0001 off a segment 100 long is the limit, but 0.01
    // off one of length 1.
    return fabs((py - y1) * (x2 - x1) - (px - x1) * (y2 - y1)) <= 0.01;
}

char is_pt_in_segment(double px, double py, double x1, double y1, double x2, double y2) {
    if (!are_pts_aligned(px, py, x1, y1, x2, y2)) return 0;
    // The dot product is the projection onto the segment scaled by its length, so comparing it
    // with 0 and with the squared length tests both ends without a root or a division.
    double d = (px - x1) * (x2 - x1) + (py - y1) * (y2 - y1);
    if (d < 0) return 0;
    return d <= (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
}

// The sign of the vertical offset is that of the point's turn against the
// line, taken exactly (with the line's direction in x): a point on the line
// is never above it, whatever the offset would round to.
char is_pt_above_segment(double px, double py, double x1, double y1, double x2, double y2) {
    if (!geom_all_finite({px, py, x1, y1, x2, y2})) return pt_line_distance_vertical(px, py, x1, y1, x2, y2) > 0;
    if (x1 == x2) return 0;
    int turn = exact_turn_sign(build_pt(x1, y1), build_pt(x2, y2), build_pt(px, py));
    return x2 > x1 ? turn < 0 : turn > 0;
}

char is_pt_in_rectangle(t_pt p, t_rect r) {
    return r.x <= p.x && p.x <= r.x + r.width && r.y <= p.y && p.y <= r.y + r.height;
}

char is_pt_in_rectangle_tolerance(t_pt p, t_rect r, double tolerance) {
    return r.x - tolerance <= p.x && p.x <= r.x + r.width + tolerance && r.y - tolerance <= p.y &&
           p.y <= r.y + r.height + tolerance;
}

// Each barycentric coordinate has the sign of the point's turn against the
// side opposite its corner, times the triangle's own turn; those signs are
// taken exactly, so that edges and corners, where the coordinates are 0,
// count as inside however the determinants would round. A triangle the
// rounded determinant calls large but whose exact turn is 0 is flat.
char is_pt_in_triangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3) {
    double d = compute_det_for_matrix_of_size_3(x1, x2, x3, y1, y2, y3, 1, 1, 1);
    if (fabs(d) > 0.01) {
        if (!geom_all_finite({px, py, x1, y1, x2, y2, x3, y3})) return 0;
        t_pt p = build_pt(px, py), a = build_pt(x1, y1), b = build_pt(x2, y2), c = build_pt(x3, y3);
        int o = exact_turn_sign(a, b, c);
        if (o != 0)
            return o * exact_turn_sign(p, b, c) >= 0 && o * exact_turn_sign(a, p, c) >= 0 &&
                   o * exact_turn_sign(a, b, p) >= 0;
    }
    // A flat triangle is its longest side.
    if (is_pt_in_segment(x1, y1, x2, y2, x3, y3)) return is_pt_in_segment(px, py, x2, y2, x3, y3);
    if (is_pt_in_segment(x2, y2, x1, y1, x3, y3)) return is_pt_in_segment(px, py, x1, y1, x3, y3);
    return is_pt_in_segment(px, py, x1, y1, x2, y2);
}

char is_any_pt_in_triangle(t_pt a, t_pt b, t_pt c, long n, const t_pt* pts) {
    for (long i = 0; i < n; i++)
        if (is_pt_in_triangle(pts[i].x, pts[i].y, a.x, a.y, b.x, b.y, c.x, c.y)) return 1;
    return 0;
}

char is_any_pt_in_triangle_exclude_vertices(t_pt a, t_pt b, t_pt c, long n, const t_pt* pts) {
    for (long i = 0; i < n; i++) {
        if (pt_pt_cmp(pts[i], a) == 0 || pt_pt_cmp(pts[i], b) == 0 || pt_pt_cmp(pts[i], c) == 0) continue;
        if (is_pt_in_triangle(pts[i].x, pts[i].y, a.x, a.y, b.x, b.y, c.x, c.y)) return 1;
    }
    return 0;
}

namespace {

// The exact turns of each segment's ends against the other segment's line:
// a and b against c-d, c and d against a-b.
struct geom_segment_turns {
    int a, b, c, d;
};

geom_segment_turns geom_turns_of(t_pt a, t_pt b, t_pt c, t_pt d) {
    return {exact_turn_sign(c, d, a), exact_turn_sign(c, d, b), exact_turn_sign(a, b, c), exact_turn_sign(a, b, d)};
}

// Whether the closed segments share a point, end points counting. Segments
// on one line (and a segment of no length) have no single crossing and do
// not count; parallel ones never meet.
bool geom_turns_meet(geom_segment_turns t) {
    if (t.c == 0 && t.d == 0) return false;
    return t.a * t.b <= 0 && t.c * t.d <= 0;
}

bool geom_segments_meet(t_pt a, t_pt b, t_pt c, t_pt d) {
    return geom_turns_meet(geom_turns_of(a, b, c, d));
}

}  // namespace

// The split along corners 1 and 3 holds a quadrilateral only when that
// diagonal lies inside it. Where corners 2 and 4 lie on one side of it, a
// simple quadrilateral is a dart whose notch the diagonal crosses, and the
// other diagonal, from the dart's inner corner, lies inside instead. A
// self-crossing quadrilateral (two opposite sides meet) keeps the split
// along 1 and 3.
char is_pt_in_quadrilater(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4) {
    t_pt v1 = build_pt(x1, y1), v2 = build_pt(x2, y2), v3 = build_pt(x3, y3), v4 = build_pt(x4, y4);
    if (geom_all_finite({x1, y1, x2, y2, x3, y3, x4, y4})) {
        int side2 = exact_turn_sign(v1, v3, v2), side4 = exact_turn_sign(v1, v3, v4);
        if (side2 != 0 && side2 == side4 && !geom_segments_meet(v1, v2, v3, v4) &&
            !geom_segments_meet(v2, v3, v4, v1)) {
            if (is_pt_in_triangle(px, py, x2, y2, x3, y3, x4, y4)) return 1;
            return is_pt_in_triangle(px, py, x2, y2, x4, y4, x1, y1);
        }
    }
    if (is_pt_in_triangle(px, py, x1, y1, x2, y2, x3, y3)) return 1;
    return is_pt_in_triangle(px, py, x1, y1, x3, y3, x4, y4);
}

char is_any_pt_in_quadrilater(t_pt a, t_pt b, t_pt c, t_pt d, long n, const t_pt* pts) {
    for (long i = 0; i < n; i++)
        if (is_pt_in_quadrilater(pts[i].x, pts[i].y, a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y)) return 1;
    return 0;
}

// Whether the segments meet is decided by exact turns, so that an end point
// on the other segment counts, and there the end point itself is written:
// the rounded parameters would put it a little off, or outside [0, 1].
// Elsewhere the crossing is computed from the parameter along the first
// segment; a rounded den that comes out 0 for segments that do cross
// (nearly parallel) would give no number, and t is held within the segment.
char get_segment_intersection(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                              double* out_x, double* out_y) {
    if (!geom_all_finite({x1, y1, x2, y2, x3, y3, x4, y4})) return 0;
    t_pt a = build_pt(x1, y1), b = build_pt(x2, y2), c = build_pt(x3, y3), d = build_pt(x4, y4);
    geom_segment_turns turns = geom_turns_of(a, b, c, d);
    if (!geom_turns_meet(turns)) return 0;
    t_pt x;
    if (turns.a == 0) {
        x = a;
    } else if (turns.b == 0) {
        x = b;
    } else if (turns.c == 0) {
        x = c;
    } else if (turns.d == 0) {
        x = d;
    } else {
        double s1x = x2 - x1, s1y = y2 - y1;
        double s2x = x4 - x3, s2y = y4 - y3;
        double den = -s2x * s1y + s1x * s2y;
        double t = (s2x * (y1 - y3) - s2y * (x1 - x3)) / den;
        t = t > 0 ? fmin(t, 1) : 0;
        x = build_pt(x1 + t * s1x, y1 + t * s1y);
    }
    if (out_x) *out_x = x.x;
    if (out_y) *out_y = x.y;
    return 1;
}

char get_line_intersection(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                           double* out_x, double* out_y, double tolerance) {
    double s1x = x2 - x1, s1y = y2 - y1;
    double s2x = x4 - x3, s2y = y4 - y3;
    double den = -s2x * s1y + s1x * s2y;
    if (tolerance >= fabs(den)) return 0;
    double t = (s2x * (y1 - y3) - s2y * (x1 - x3)) / den;
    if (out_x) *out_x = x1 + t * s1x;
    if (out_y) *out_y = y1 + t * s1y;
    return 1;
}

char segment_segment_intersection(t_pt a, t_pt b, t_pt c, t_pt d, t_pt* out) {
    return get_segment_intersection(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, &out->x, &out->y);
}

char line_line_intersection(t_pt a, t_pt b, t_pt c, t_pt d, t_pt* out, double tolerance) {
    return get_line_intersection(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, &out->x, &out->y, tolerance);
}

char line_rectangle_collision(double x1, double y1, double x2, double y2, double rx, double ry, double rwidth,
                              double rheight, char as_line) {
    double left = rx, right = rx + rwidth;
    if (!as_line) {
        left = fmax(rx, fmin(x1, x2));
        right = fmin(rx + rwidth, fmax(x1, x2));
    }
    double width = right - left;
    double top = ry, bottom = ry + rheight;
    if (width >= 0.0005) {
        // F is the turn of the corner against the line, whose sign is taken
        // exactly: a corner on the line is 0, and a product of two tiny
        // values cannot underflow to 0. Where a coordinate is not finite the
        // rounded F stands, and a not-a-number product fails every test.
        t_pt p1 = build_pt(x1, y1), p2 = build_pt(x2, y2);
        auto f = [&](double x, double y) -> double {
            if (geom_all_finite({x1, y1, x2, y2, x, y})) return exact_turn_sign(p1, p2, build_pt(x, y));
            return (y1 - y2) * x + (x2 - x1) * y + (x1 - x2) * y1 + (y2 - y1) * x1;
        };
        double lt = f(left, top), lb = f(left, bottom), rb = f(right, bottom), rt = f(right, top);
        if (lt * lb <= 0) return 1;
        if (rb * lb <= 0 || rb * lt <= 0) return 1;
        if (rt * rb <= 0 || rt * lb <= 0 || rt * lt <= 0) return 1;
        return 0;
    }
    // A segment whose horizontal extent misses the rectangle cannot meet it.
    if (!as_line && width < 0) return 0;
    // Too narrow to tell sides apart: the vertical ranges decide, so a segment
    // across the top or bottom edge, or lying within the rectangle's height, meets it.
    double lo = fmin(y1, y2), hi = fmax(y1, y2);
    return fmax(lo, top) <= fmin(hi, bottom);
}

char rectangle_rectangle_collision(double x1, double y1, double w1, double h1, double x2, double y2, double w2,
                                   double h2) {
    // Apart means a strict gap on some axis, so rectangles that share just an edge or a corner
    // collide.
    return !(x1 > x2 + w2 || x2 > x1 + w1 || y1 > y2 + h2 || y2 > y1 + h1);
}
