// Slope curves as Bezier curves: control points, refinement point, the curve
// and straight painters, de Casteljau splitting and hit tests.
#include "graphics/lumo_bezier.h"

#include "graphics/lumo_geometry.h"
#include "values/lumo_math_utilities.h"

#include <cmath>

namespace {

// The turn by 180 degrees about the centre of the chord s-e.
t_pt bezier_turn(t_pt p, t_pt s, t_pt e) {
    // Adds both ends and takes p away, so s and e change places, the middle stays put, and a
    // second turn restores the point.
    return build_pt(s.x + e.x - p.x, s.y + e.y - p.y);
}

// Holds an ordinate on Y1 when it went past Y1 on the side away from Y2.
bool bezier_beyond_start(double y, double y1, double y2) {
    // Only tests; the callers do the holding. With y1 = 0 and y2 = 10, -2 is beyond and 12 is not.
    // When y1 equals y2, every other ordinate counts as beyond.
    return (y1 <= y2 && y < y1) || (y1 >= y2 && y > y1);
}

// Abscissa fractions of the two control points, linear through fixed anchors.
void bezier_fractions(double h, double* f1, double* f2) {
    // Both pieces give the same fractions at h = 0.8, so control points don't jump as the slope
    // crosses it. At h = 0.35 they are exactly 1/3 and 2/3; from 0.8 up only the first still
    // moves, reaching 0.5 at h = 1.
    if (h <= 0.8) {
        *f1 = 0.3333333333333333 + (h - 0.35) * (0.4943333333333333 - 0.3333333333333333) / 0.45;
        *f2 = 0.6666666666666666 + (h - 0.35) * (0.7471666666666666 - 0.6666666666666666) / 0.45;
    } else {
        *f1 = 0.4943333333333333 + (h - 0.8) * (0.5 - 0.4943333333333333) / 0.2;
        *f2 = 0.7471666666666666;
    }
}

// The two-Bezier form for a positive slope.
void bezier_two_halves(t_pt s, t_pt e, double slope, t_pt* a, t_pt* b, t_pt* m, t_pt* d, t_pt* e_prime) {
    double deriv = 0;
    // This call must come first: it fills both m and deriv. The first half then takes deriv as its
    // end tangent and the second as its start tangent, which makes the join at m smooth.
    get_middle_refinement_point_for_curve(s.x, s.y, e.x, e.y, &m->x, &m->y, &deriv, slope);
    get_bezier_control_points(s.x, s.y, m->x, m->y, slope, &a->x, &a->y, &b->x, &b->y, nullptr, &deriv);
    get_bezier_control_points(m->x, m->y, e.x, e.y, slope, &d->x, &d->y, &e_prime->x, &e_prime->y, &deriv, nullptr);
}

void bezier_stroke_one(t_jgraphics* g, t_jrgba color, double width, double x0, double y0, double x1, double y1,
                       double x2, double y2, double x3, double y3) {
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_set_line_width(g, width);
    jgraphics_move_to(g, x0, y0);
    jgraphics_curve_to(g, x1, y1, x2, y2, x3, y3);
    jgraphics_stroke(g);
}

}  // namespace

void paint_line(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double width) {
    jgraphics_move_to(g, x1, y1);
    jgraphics_line_to(g, x2, y2);
    jgraphics_set_line_width(g, width);
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_stroke(g);
}

// Fills a four-sided shape instead of stroking, since one stroke has a single width. Corners 0 and
// 1 lie across the start, 2 and 3 across the end in opposite order, so the outline doesn't cross
// itself.
void paint_doublewidth_line(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2,
                            double start_width, double end_width) {
    double h1 = start_width / 2, h2 = end_width / 2;
    t_pt c[4];
    // Nearly level lines are widened straight up and down. Coinciding ends also land here, before
    // the division by x2 - x1 below can be reached.
    if (fabs(y1 - y2) < 0.05) {
        c[0] = build_pt(x1, y1 - h1);
        c[1] = build_pt(x1, y1 + h1);
        c[2] = build_pt(x2, y2 + h2);
        c[3] = build_pt(x2, y2 - h2);
    } else if (fabs(x1 - x2) < 0.05) {
        c[0] = build_pt(x1 - h1, y1);
        c[1] = build_pt(x1 + h1, y1);
        c[2] = build_pt(x2 + h2, y2);
        c[3] = build_pt(x2 - h2, y2);
    } else {
        // The swapped y difference makes (s, co) the unit normal of the line. From (0,0) to
        // (10,10) the angle is -45 degrees and the normal (-0.71, 0.71).
        double a = atan((y1 - y2) / (x2 - x1)), s = sin(a), co = cos(a);
        c[0] = build_pt(x1 - s * h1, y1 - co * h1);
        c[1] = build_pt(x1 + s * h1, y1 + co * h1);
        c[2] = build_pt(x2 + s * h2, y2 + co * h2);
        c[3] = build_pt(x2 - s * h2, y2 - co * h2);
    }
    jgraphics_move_to(g, c[0].x, c[0].y);
    for (int i = 1; i < 4; i++) jgraphics_line_to(g, c[i].x, c[i].y);
    jgraphics_close_path(g);
    jgraphics_set_line_width(g, 0);
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_fill(g);
}

void get_bezier_control_points(double x1, double y1, double x2, double y2, double slope, double* c1x, double* c1y,
                               double* c2x, double* c2y, const double* start_tangent, const double* end_tangent) {
    // The 1 is only a filler that keeps the reciprocals below defined; a tangent enters the result
    // only where its pointer is set.
    double t1 = start_tangent ? *start_tangent : 1;
    double t2 = end_tangent ? *end_tangent : 1;
    double X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;
    // A negative slope works in the frame reflected on the diagonal.
    if (slope < 0) {
        // Reflection swaps x and y, so a tangent dy/dx turns into its reciprocal. A tangent passed
        // with a negative slope must therefore not be zero.
        X1 = y1;
        Y1 = x1;
        X2 = y2;
        Y2 = x2;
        t1 = 1 / t1;
        t2 = 1 / t2;
    }
    double h = fabs(slope);
    double f1, f2;
    bezier_fractions(h, &f1, &f2);
    double C1X = X1 + f1 * (X2 - X1), C2X = X1 + f2 * (X2 - X1);
    double C1Y, C2Y;
    // Without tangents the controls start on the chord and sink toward Y1 as h grows. For (0,0) to
    // (10,10), slope 0.35 gives (3.33, 2.17) and (6.67, 4.33); slope -0.35 gives the same pairs
    // with x and y swapped.
    if (!start_tangent && !end_tangent) {
        // In the reflected frame the curve bends like a positive one, so both
        // signs pull toward Y1; pulling toward Y2 would bulge to the wrong side.
        C1Y = (1 - h) * (Y1 + (Y2 - Y1) * f1) + h * Y1;
        C2Y = (1 - h) * (Y1 + (Y2 - Y1) * f2) + h * Y1;
    } else {
        // Divides by X2 - X1, so its uses below first handle X1 == X2 with the middle ordinate.
        auto chord = [&](double x) { return Y1 + (Y2 - Y1) * (x - X1) / (X2 - X1); };
        C1Y = Y1;
        C2Y = Y2;
        // Placing a control on the tangent line through its end point is what gives the curve that
        // slope there.
        if (start_tangent) C1Y = Y1 + t1 * (C1X - X1);
        if (end_tangent) {
            C2Y = Y2 - t2 * (X2 - C2X);
            // A steep end tangent can carry the control past Y1. It then slides along the same
            // tangent to where that meets Y1, so the end slope is kept: from (0,0) to (10,10) with
            // t2 = 5, (6.67, -6.67) becomes (8, 0). A zero t2 leaves C2Y at Y2 and never reaches
            // the division.
            if (bezier_beyond_start(C2Y, Y1, Y2)) {
                C2Y = Y1;
                C2X = X2 - (Y2 - Y1) / t2;
            }
        }
        // With one tangent known, the free control takes its offset from the chord from the
        // control already fixed. With both known, neither branch runs.
        if (end_tangent && !start_tangent) {
            double v = pt_line_distance_vertical(C2X, C2Y, X1, Y1, X2, Y2);
            C1Y = X1 == X2 ? (Y1 + Y2) / 2 : chord(C1X) - v;
            if (bezier_beyond_start(C1Y, Y1, Y2)) C1Y = Y1;
        } else if (start_tangent && !end_tangent) {
            double v = pt_line_distance_vertical(C1X, C1Y, X1, Y1, X2, Y2);
            C2Y = X1 == X2 ? (Y1 + Y2) / 2 : chord(C2X) - v;
        }
    }
    if (slope < 0) {
        *c1x = C1Y;
        *c1y = C1X;
        *c2x = C2Y;
        *c2y = C2X;
    } else {
        *c1x = C1X;
        *c1y = C1Y;
        *c2x = C2X;
        *c2y = C2Y;
    }
}

void get_middle_refinement_point_for_curve(double x1, double y1, double x2, double y2, double* mx, double* my,
                                           double* derivative, double slope) {
    double f = fabs(slope);
    // Starts from the chord's middle and shifts by the signed square of the slope: over 0 to 10,
    // slope 0.5 gives 6.25 and -0.5 gives 3.75. At slope 1 this is x2 itself.
    double x = (x1 + x2) / 2 + slope * f * (x2 - x1) / 2;
    // The upper bound keeps 1 - f away from zero. Above 0.25 the abscissa blends toward the
    // sharpest bend and reaches it at 0.5, so there is no jump at either limit. Over 0 to 10,
    // slope 0.5 gives h = 3, l = (1/45)^(1/4) = 0.386 and x = 3.86; slope -0.5 mirrors it to 6.14.
    if (f > 0.25 && f < 1) {
        double h = (1 + f) / (1 - f);
        // Where t^h bends most in the unit square.
        double l = pow(fabs((h - 2) / (2 * h * h * h - h * h)), 1 / (2 * h - 2));
        double m = slope >= 0 ? x1 + (x2 - x1) * l : x1 + (x2 - x1) * (1 - l);
        x = f > 0.5 ? m : x + (m - x) * (f - 0.25) / 0.25;
    }
    *mx = x;
    *my = rescale_with_slope_and_get_derivative(x, x1, x2, y1, y2, slope, derivative);
}

void paint_curve_and_get_bezier_control_points(t_jgraphics* g, t_jrgba color, t_pt start, t_pt end, double slope,
                                               double width, t_pt* a, t_pt* b, t_pt* m, t_pt* d, t_pt* e_prime) {
    // Results are gathered in locals because the drawing needs them even when the caller passes
    // null outputs.
    t_pt pa, pb, pm, pd, pe;
    // Straight cases still deliver five points, evenly spaced at sixths of the chord, so callers
    // can treat them as two ordinary Beziers.
    if (slope == 0 || start.x == end.x || start.y == end.y) {
        if (g) paint_line(g, color, start.x, start.y, end.x, end.y, width);
        if (a) *a = pt_pt_linear_comb(start, end, 1.0 / 6);
        if (b) *b = pt_pt_linear_comb(start, end, 1.0 / 3);
        if (m) *m = pt_pt_linear_comb(start, end, 1.0 / 2);
        if (d) *d = pt_pt_linear_comb(start, end, 2.0 / 3);
        if (e_prime) *e_prime = pt_pt_linear_comb(start, end, 5.0 / 6);
        return;
    }
    if (slope > 0) {
        bezier_two_halves(start, end, slope, &pa, &pb, &pm, &pd, &pe);
    } else {
        // The curve of -slope turned about the chord's centre, walked backwards.
        t_pt a0, b0, m0, d0, e0;
        // The turn exchanges the ends, so the order reverses: the last control becomes the first,
        // and m stays the joint.
        bezier_two_halves(start, end, -slope, &a0, &b0, &m0, &d0, &e0);
        pa = bezier_turn(e0, start, end);
        pb = bezier_turn(d0, start, end);
        pm = bezier_turn(m0, start, end);
        pd = bezier_turn(b0, start, end);
        pe = bezier_turn(a0, start, end);
    }
    if (a) *a = pa;
    if (b) *b = pb;
    if (m) *m = pm;
    if (d) *d = pd;
    if (e_prime) *e_prime = pe;
    // A null context asks for the geometry alone, as the double-width painter and the curve hit
    // test do.
    if (!g) return;
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_set_line_width(g, width);
    // Both Beziers belong to one path, so the joint at M is stroked as part of a continuous line.
    jgraphics_move_to(g, start.x, start.y);
    jgraphics_curve_to(g, pa.x, pa.y, pb.x, pb.y, pm.x, pm.y);
    jgraphics_curve_to(g, pd.x, pd.y, pe.x, pe.y, end.x, end.y);
    jgraphics_stroke(g);
}

void paint_curve(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double slope,
                 double width) {
    paint_curve_and_get_bezier_control_points(g, color, build_pt(x1, y1), build_pt(x2, y2), slope, width, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
}

void paint_simple_curve(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double slope,
                        double width) {
    // A nearly vertical curve is drawn straight. Otherwise one Bezier without tangents is used, a
    // coarser shape than the two joined ones of paint_curve.
    if (fabs(x2 - x1) < 0.0005) {
        paint_line(g, color, x1, y1, x2, y2, width);
        return;
    }
    double c1x, c1y, c2x, c2y;
    get_bezier_control_points(x1, y1, x2, y2, slope, &c1x, &c1y, &c2x, &c2y, nullptr, nullptr);
    bezier_stroke_one(g, color, width, x1, y1, c1x, c1y, c2x, c2y, x2, y2);
}

void paint_tuplet_slur(t_jgraphics* g, t_jrgba color, double x1, double y1, double cx, double cy, double x2, double y2,
                       double width) {
    // Using the same control twice pulls the middle of the slur three quarters of the way from the
    // chord's middle to (cx, cy): ends at height 0 and a control at 8 peak at 6.
    bezier_stroke_one(g, color, width, x1, y1, cx, cy, cx, cy, x2, y2);
}

void paint_doublewidth_curve(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double slope,
                             double start_width, double end_width) {
    if (slope == 0 || x1 == x2 || y1 == y2) {
        paint_doublewidth_line(g, color, x1, y1, x2, y2, start_width, end_width);
        return;
    }
    // At slope 1 the refinement point would fall on the end point and leave the second half
    // without extent; the clip keeps it inside the chord.
    clip_double(&slope, -0.999, 0.999);
    t_pt s = build_pt(x1, y1), e = build_pt(x2, y2);
    t_pt pts[7];
    pts[0] = s;
    pts[6] = e;
    // Slots 0 to 6 hold S, A, B, M, D, E', E, so slot 3 is shared by both halves.
    paint_curve_and_get_bezier_control_points(nullptr, color, s, e, slope, 0, &pts[1], &pts[2], &pts[3], &pts[4],
                                              &pts[5]);
    auto angle = [](t_pt p, t_pt q) {
        double dx = q.x - p.x;
        // Any dx below 0.01, negative ones included, counts as vertical, which also avoids
        // dividing by zero.
        return dx < 0.01 ? -1.5707963267948966 : atan((q.y - p.y) / dx);
    };
    double a1 = angle(s, pts[3]), ac = angle(s, e), a2 = angle(pts[3], e);
    t_pt off[7];
    // Ends take their exact half widths; inner points interpolate by abscissa. With widths 2 and
    // 6, a point halfway across gets (2 + 4 * 0.5) / 2 = 2.
    for (int i = 0; i < 7; i++) {
        double h;
        if (i == 0)
            h = start_width / 2;
        else if (i == 6)
            h = end_width / 2;
        else
            h = (start_width + (end_width - start_width) * (pts[i].x - x1) / (x2 - x1)) / 2;
        // Each half is offset along the normal of its own chord, and the joint along that of the
        // whole chord, so both halves meet at one offset point.
        double a = i < 3 ? a1 : (i == 3 ? ac : a2);
        off[i] = build_pt(-h * sin(a), h * cos(a));
    }
    t_pt lo[7], hi[7];
    for (int i = 0; i < 7; i++) {
        lo[i] = pt_pt_diff(pts[i], off[i]);
        hi[i] = pt_pt_sum(pts[i], off[i]);
    }
    // The outline runs forward along lo, crosses the end, and returns along hi with the controls
    // in reverse order, which traces the same kind of curve backwards. Closing the path draws the
    // start edge.
    jgraphics_move_to(g, lo[0].x, lo[0].y);
    jgraphics_curve_to(g, lo[1].x, lo[1].y, lo[2].x, lo[2].y, lo[3].x, lo[3].y);
    jgraphics_curve_to(g, lo[4].x, lo[4].y, lo[5].x, lo[5].y, lo[6].x, lo[6].y);
    jgraphics_line_to(g, hi[6].x, hi[6].y);
    jgraphics_curve_to(g, hi[5].x, hi[5].y, hi[4].x, hi[4].y, hi[3].x, hi[3].y);
    jgraphics_curve_to(g, hi[2].x, hi[2].y, hi[1].x, hi[1].y, hi[0].x, hi[0].y);
    jgraphics_close_path(g);
    jgraphics_set_line_width(g, 0);
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_fill(g);
}

void compute_bezier_point(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                          double t, double* x, double* y) {
    // Expands the Bezier into powers of t; each coefficient needs those before it. Abscissas 0, 0,
    // 10, 10 give cx = 0, bx = 30, ax = -20, and 5 at t = 0.5.
    double cx = 3 * (x1 - x0), bx = 3 * (x2 - x1) - cx, ax = x3 - x0 - cx - bx;
    double cy = 3 * (y1 - y0), by = 3 * (y2 - y1) - cy, ay = y3 - y0 - cy - by;
    *x = ax * t * t * t + bx * t * t + cx * t + x0;
    *y = ay * t * t * t + by * t * t + cy * t + y0;
}

void subdivide_bezier(t_pt p0, t_pt p1, t_pt p2, t_pt p3, t_pt* l0, t_pt* l1, t_pt* l2, t_pt* l3, t_pt* r0, t_pt* r1,
                      t_pt* r2, t_pt* r3, double t) {
    // Three rounds of interpolation at t: four points become three, then two, then the split
    // point. The outer points of each round are the controls of the two halves, which together
    // retrace the original curve exactly.
    t_pt q0 = pt_pt_linear_comb(p0, p1, t);
    t_pt q1 = pt_pt_linear_comb(p1, p2, t);
    t_pt q2 = pt_pt_linear_comb(p2, p3, t);
    t_pt r0p = pt_pt_linear_comb(q0, q1, t);
    t_pt r1p = pt_pt_linear_comb(q1, q2, t);
    t_pt s = pt_pt_linear_comb(r0p, r1p, t);
    *l0 = p0;
    *l1 = q0;
    *l2 = r0p;
    *l3 = s;
    *r0 = s;
    *r1 = r1p;
    *r2 = q2;
    *r3 = p3;
}

long get_bezier_subdivision_points(t_pt p0, t_pt p1, t_pt p2, t_pt p3, double t, long level, t_pt* out) {
    long n = iexp2(level) - 1;
    if (n < 1) return 1;
    // The range runs to 2^level, one more than the number of points, because slot mid - 1 is
    // written and the outer limits stand for the curve's ends.
    get_bezier_subdivision_points_do(p0, p1, p2, p3, t, 0, iexp2(level), out);
    return 0;
}

// Each index range's middle slot takes the split point of its curve; the left
// half of the range goes on with the left curve, the right half with the
// right one. The depth is the level, so recursion stays shallow.
void get_bezier_subdivision_points_do(t_pt p0, t_pt p1, t_pt p2, t_pt p3, double t, long start, long end, t_pt* out) {
    // A range of width one has no interior split left. At level 2, range 0-4 fills slot 1, then
    // 0-2 fills slot 0 and 2-4 slot 2, so points lie in order along the curve.
    if (end - start < 2) return;
    t_pt l0, l1, l2, l3, r0, r1, r2, r3;
    subdivide_bezier(p0, p1, p2, p3, &l0, &l1, &l2, &l3, &r0, &r1, &r2, &r3, t);
    long mid = start + (end - start) / 2;
    out[mid - 1] = l3;
    get_bezier_subdivision_points_do(l0, l1, l2, l3, t, start, mid, out);
    get_bezier_subdivision_points_do(r0, r1, r2, r3, t, mid, end, out);
}

t_pt get_single_bezier_subdivision_point(t_pt p0, t_pt p1, t_pt p2, t_pt p3, double t) {
    t_pt out = p0;
    // Level 1 writes exactly one point, so the address of a single t_pt is room enough.
    get_bezier_subdivision_points(p0, p1, p2, p3, t, 1, &out);
    return out;
}

char is_pt_in_line_shape(double px, double py, double x1, double y1, double x2, double y2, double width) {
    // A vertical piece has no ordinate as a function of x: measure across it instead.
    if (fabs(x2 - x1) < 0.0005) return fabs(px - x1) < width / 2 && py >= fmin(y1, y2) && py <= fmax(y1, y2);
    // Thickness is measured vertically at px, not across the line: at 45 degrees, width 2 accepts
    // points up to about 0.71 away at right angles. The comparison is strict, so zero width hits
    // nothing.
    double yl = y1 + (y2 - y1) * (px - x1) / (x2 - x1);
    return fmin(x1, x2) <= px && px <= fmax(x1, x2) && fabs(yl - py) < width / 2;
}

char is_pt_in_curve_shape(double px, double py, double x1, double y1, double x2, double y2, double slope,
                          double width) {
    // The stronger the slope, the more straight pieces stand in for the curve: one below 0.1, two
    // through M below 0.4, four from there on.
    if (fabs(slope) < 0.1) return is_pt_in_line_shape(px, py, x1, y1, x2, y2, width);
    t_pt s = build_pt(x1, y1), e = build_pt(x2, y2);
    t_pt a, b, m, d, ep;
    paint_curve_and_get_bezier_control_points(nullptr, t_jrgba{0, 0, 0, 1}, s, e, slope, 0, &a, &b, &m, &d, &ep);
    if (fabs(slope) < 0.4)
        return is_pt_in_line_shape(px, py, s.x, s.y, m.x, m.y, width) ||
               is_pt_in_line_shape(px, py, m.x, m.y, e.x, e.y, width);
    // The halfway point of each Bezier, at t = 0.5, splits it into two chords, giving the four
    // pieces tested below.
    t_pt r = get_single_bezier_subdivision_point(s, a, b, m, 0.5);
    t_pt q = get_single_bezier_subdivision_point(m, d, ep, e, 0.5);
    const t_pt pieces[5] = {s, r, m, q, e};
    for (int i = 0; i < 4; i++)
        if (is_pt_in_line_shape(px, py, pieces[i].x, pieces[i].y, pieces[i + 1].x, pieces[i + 1].y, width)) return 1;
    return 0;
}
