// Painting primitives and text on the host's graphics context.
#include "graphics/lumo_graphics.h"

#include "graphics/lumo_colors.h"
#include "graphics/lumo_geometry.h"
#include "values/lumo_math_utilities.h"
#include "values/rational.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

// Draws shapes, curves, dashed lines, gradients and text by setting a colour and a width on the
// host's context, building a path and then filling or stroking it. The context carries colour,
// width and path from one call to the next, so that order matters: the preserving forms of fill
// and stroke keep the path for a second pass, while the plain forms use it up. Small helpers hold
// the shared patterns, and repeating painters first check that their steps are not too fine. Text
// goes through write_text, and the number writers try shorter forms until one fits the box.
const double full_turn = 6.29;  // a little more than 2 pi, so the outline closes over itself

// The colour and line width of what is painted next; before a path, it is
// also the first half of the filled-and-stroked pattern.
void graphics_pen(t_jgraphics* g, t_jrgba color, double width) {
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_set_line_width(g, width);
}

// The second half: the fill and the stroke after the path.
void graphics_end_fill_stroke(t_jgraphics* g, t_jrgba border, double linewidth, bool set_width) {
    // Filling must keep the path, since the stroke needs it again. Stroking last puts the whole
    // width of the border on top of the fill.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_jrgba(g, &border);
    if (set_width) jgraphics_set_line_width(g, linewidth);
    jgraphics_stroke(g);
}

void graphics_closed_path(t_jgraphics* g, const t_pt* pts, int n) {
    // The first point is read without a check, so n must be at least 1.
    jgraphics_move_to(g, pts[0].x, pts[0].y);
    for (int i = 1; i < n; i++) jgraphics_line_to(g, pts[i].x, pts[i].y);
    jgraphics_close_path(g);
}

void graphics_filled_stroked_shape(t_jgraphics* g, t_jrgba border, t_jrgba fill, const t_pt* pts, int n,
                                   double linewidth) {
    // The width of 0 is only a placeholder for the fill; the real one is set just before the
    // stroke, which is why true is passed below.
    graphics_pen(g, fill, 0);
    graphics_closed_path(g, pts, n);
    graphics_end_fill_stroke(g, border, linewidth, true);
}

void graphics_rect_path(t_jgraphics* g, const t_rect* r, double radius) {
    if (radius > 0)
        jgraphics_rectangle_rounded(g, r->x, r->y, r->width, r->height, radius, radius);
    else
        jgraphics_rectangle(g, r->x, r->y, r->width, r->height);
}

// Border then fill over a path already built: the fill covers the inner half
// of the border, as these two painters have always drawn it.
void graphics_stroke_then_fill(t_jgraphics* g, const t_jrgba* border, const t_jrgba* fill) {
    if (border) {
        jgraphics_set_source_jrgba(g, border);
        // A plain stroke would use up the path and leave nothing for the fill that follows.
        if (fill)
            jgraphics_stroke_preserve(g);
        else
            jgraphics_stroke(g);
    }
    if (fill) {
        jgraphics_set_source_jrgba(g, fill);
        jgraphics_fill(g);
    }
}

// r(v): nearest whole number, halves away from zero.
long graphics_round(double v) {
    return lround(v);
}

// Measures the candidate and writes it when it fits; strict asks for a width
// below the box, otherwise a width up to the box's fits too.
bool graphics_write_if_fits(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y,
                            double width, double height, int justification, bool strict) {
    double w = 0, h = 0;
    jfont_text_measure(font, text, &w, &h);
    // Written as negations so that a width that is not a number is refused as well. A text exactly
    // as wide as the box fits only when strict is false.
    if (strict ? !(w < width) : !(w <= width)) return false;
    // The height is measured but plays no part in the decision; the text is kept on one line
    // without an ellipsis, since it is known to fit.
    write_text(g, font, color, text, x, y, width, height, justification, 1, 0);
    return true;
}

}  // namespace

void paint_line_fast(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double width) {
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_line_draw_fast(g, x1, y1, x2, y2, width);
    jgraphics_stroke(g);
}

void paint_filledrectangle(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height) {
    graphics_pen(g, color, 0);
    jgraphics_rectangle(g, x, y, width, height);
    jgraphics_fill(g);
}

void paint_filledrectangle_fast(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height) {
    graphics_pen(g, color, 0);
    jgraphics_rectangle_fill_fast(g, x, y, width, height);
}

void paint_filledrectangle_rounded(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height,
                                   double ovalwidth, double ovalheight) {
    graphics_pen(g, color, 0);
    jgraphics_rectangle_rounded(g, x, y, width, height, ovalwidth, ovalheight);
    jgraphics_fill(g);
}

void paint_strokenrectangle(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height,
                            double linewidth) {
    graphics_pen(g, color, linewidth);
    jgraphics_rectangle(g, x, y, width, height);
    jgraphics_stroke(g);
}

void paint_strokenrectangle_fast(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height,
                                 double linewidth) {
    graphics_pen(g, color, linewidth);
    jgraphics_rectangle_draw_fast(g, x, y, width, height, linewidth);
}

void paint_rectangle(t_jgraphics* g, t_jrgba border, t_jrgba fill, double x, double y, double width, double height,
                     double linewidth) {
    graphics_pen(g, fill, linewidth);
    jgraphics_rectangle(g, x, y, width, height);
    // The pen already carries the border's width here, so the helper is told to leave it alone.
    graphics_end_fill_stroke(g, border, linewidth, false);
}

void paint_rectangle_rounded(t_jgraphics* g, t_jrgba border, t_jrgba fill, double x, double y, double width,
                             double height, double linewidth, double ovalwidth, double ovalheight) {
    graphics_pen(g, fill, linewidth);
    jgraphics_rectangle_rounded(g, x, y, width, height, ovalwidth, ovalheight);
    graphics_end_fill_stroke(g, border, linewidth, false);
}

void paint_rhomboid(t_jgraphics* g, t_jrgba border, t_jrgba fill, double cx, double cy, double halfwidth,
                    double halfheight, double linewidth) {
    // The corners run left, top, right, bottom. The sizes are halves, so centre (50, 20) with 10
    // and 5 spans x 40..60 and y 15..25.
    const t_pt pts[4] = {{cx - halfwidth, cy}, {cx, cy - halfheight}, {cx + halfwidth, cy}, {cx, cy + halfheight}};
    graphics_filled_stroked_shape(g, border, fill, pts, 4, linewidth);
}

void paint_quadrilater(t_jgraphics* g, t_jrgba border, t_jrgba fill, double x1, double y1, double x2, double y2,
                       double x3, double y3, double x4, double y4, double linewidth) {
    // The corners are joined in the order given, so they must go round the shape; swapping two
    // neighbours makes the outline cross itself.
    const t_pt pts[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    graphics_filled_stroked_shape(g, border, fill, pts, 4, linewidth);
}

void paint_triangle(t_jgraphics* g, t_jrgba border, t_jrgba fill, double x1, double y1, double x2, double y2, double x3,
                    double y3, double linewidth) {
    const t_pt pts[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    graphics_filled_stroked_shape(g, border, fill, pts, 3, linewidth);
}

void paint_circle_filled(t_jgraphics* g, t_jrgba color, double cx, double cy, double radius) {
    graphics_pen(g, color, 0);
    jgraphics_arc(g, cx, cy, radius, 0, full_turn);
    jgraphics_fill(g);
}

void paint_circle(t_jgraphics* g, t_jrgba border, t_jrgba fill, double cx, double cy, double radius, double linewidth) {
    graphics_pen(g, fill, 0);
    jgraphics_arc(g, cx, cy, radius, 0, full_turn);
    graphics_end_fill_stroke(g, border, linewidth, true);
}

void paint_ellipse_filled(t_jgraphics* g, t_jrgba color, double cx, double cy, double radiusx, double radiusy) {
    graphics_pen(g, color, 0);
    jgraphics_ovalarc(g, cx, cy, radiusx, radiusy, 0, full_turn);
    jgraphics_fill(g);
}

void paint_ellipse_stroken(t_jgraphics* g, t_jrgba color, double cx, double cy, double radiusx, double radiusy,
                           double linewidth) {
    graphics_pen(g, color, linewidth);
    jgraphics_ovalarc(g, cx, cy, radiusx, radiusy, 0, full_turn);
    jgraphics_stroke(g);
}

void paint_arc_stroken(t_jgraphics* g, t_jrgba color, double cx, double cy, double radius, double linewidth,
                       double start_angle, double end_angle) {
    // The angles are in radians, as the full-circle caller shows. The path is stroked without
    // being closed, so a partial arc gets no chord.
    graphics_pen(g, color, linewidth);
    jgraphics_arc(g, cx, cy, radius, start_angle, end_angle);
    jgraphics_stroke(g);
}

void paint_circle_stroken(t_jgraphics* g, t_jrgba color, double cx, double cy, double radius, double linewidth) {
    paint_arc_stroken(g, color, cx, cy, radius, linewidth, 0, full_turn);
}

void paint_bezier_curve(t_jgraphics* g, t_jrgba color, double x0, double y0, double x1, double y1, double x2, double y2,
                        double x3, double y3, double linewidth) {
    graphics_pen(g, color, linewidth);
    jgraphics_move_to(g, x0, y0);
    // The curve starts at point 0 and ends at point 3; points 1 and 2 pull it without, in general,
    // lying on it.
    jgraphics_curve_to(g, x1, y1, x2, y2, x3, y3);
    jgraphics_stroke(g);
}

// The triangle's border is stroked with the width the line left behind.
void paint_playhead_line(t_jgraphics* g, t_jrgba color, double x, double y1, double y2, double linewidth, double size) {
    paint_line(g, color, x, y1, x, y2, linewidth);
    // The tip sits on the line's y1 end and the flat side lies above it. For x = 100, y1 = 20 and
    // size 5 the corners are (100, 20), (95, 15) and (105, 15).
    const t_pt head[3] = {{x, y1}, {x - size, y1 - size}, {x + size, y1 - size}};
    graphics_closed_path(g, head, 3);
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_fill_preserve(g);
    jgraphics_stroke(g);
}

// More repeats than this over a span, or a step that no longer moves the
// coordinate (far from the origin), is finer than any surface shows and
// would loop for ever: such a span is painted as a whole instead.
const double GRAPHICS_REPEATS_MAX = 1 << 20;

static bool graphics_too_fine(double lo, double hi, double step) {
    // A span of 100 with a step of 0.00001 needs ten million repeats and is refused. Both ends are
    // tested because doubles grow coarser away from zero: near 1e17 adding 1 changes nothing, and
    // a loop would stand still there.
    return (hi - lo) / step > GRAPHICS_REPEATS_MAX || lo + step == lo || hi + step == hi;
}

// A segment from a to b along x (horizontal) or y, at `at` on the other axis.
static void paint_axis_line(t_jgraphics* g, t_jrgba color, bool horizontal, double at, double a, double b,
                            double width) {
    if (horizontal)
        paint_line(g, color, a, at, b, at, width);
    else
        paint_line(g, color, at, a, at, b, width);
}

// A dashed line from p1 to p2 along one axis, at `at` on the other; a solid
// one when the dashes would be too many or too fine to tell apart.
static void paint_dashed_axis_line(t_jgraphics* g, t_jrgba color, bool horizontal, double at, double p1, double p2,
                                   double width, double dash_length) {
    // The negated test also catches a length that is not a number; nothing is painted then.
    if (!(dash_length > 0)) return;
    // Sorting the ends lets the caller give them in either order, and the pattern starts at the
    // lower coordinate in both cases.
    double lo = fmin(p1, p2), hi = fmax(p1, p2);
    if (graphics_too_fine(lo, hi, 2 * dash_length)) {
        paint_axis_line(g, color, horizontal, at, lo, hi, width);
        return;
    }
    // A dash and the gap after it are equally long, hence the double step. From 0 to 8 with length
    // 3 the dashes are 0..3 and 6..8, the last one clipped at the end.
    for (double p = lo; p < hi; p += 2 * dash_length)
        paint_axis_line(g, color, horizontal, at, p, fmin(p + dash_length, hi), width);
}

void paint_dashed_y_line(t_jgraphics* g, t_jrgba color, double x, double y1, double y2, double width,
                         double dash_length) {
    paint_dashed_axis_line(g, color, false, x, y1, y2, width, dash_length);
}

void paint_dashed_x_line(t_jgraphics* g, t_jrgba color, double x1, double x2, double y, double width,
                         double dash_length) {
    paint_dashed_axis_line(g, color, true, y, x1, x2, width, dash_length);
}

void paint_dashed_line(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double width,
                       double dash_length) {
    if (!(dash_length > 0)) return;
    // A vertical line has no finite slope for the division below, so it goes to the axis painter.
    if (x1 == x2) {
        paint_dashed_y_line(g, color, x1, y1, y2, width, dash_length);
        return;
    }
    // The loop walks towards growing x, so the ends are swapped as whole points to keep the slope.
    if (x2 < x1) {
        swap_doubles(&x1, &x2);
        swap_doubles(&y1, &y2);
    }
    double a = atan((y2 - y1) / (x2 - x1));
    double sign = fsign(a);
    // The dash is split into its steps along x and y. From (0, 0) to (30, 40) with length 5 they
    // are 3 and 4, so the first dashes are (0, 0)-(3, 4) and (6, 8)-(9, 12).
    double dx = fabs(dash_length * cos(a));
    if (dx <= 0.0001) dx = 0.4;
    double dy = sign * fabs(dash_length * sin(a));
    if (fabs(dy) <= 0.0001) dy = sign * 0.4;
    if (graphics_too_fine(x1, x2, 2 * dx)) {
        paint_line(g, color, x1, y1, x2, y2, width);
        return;
    }
    double x = x1, y = y1;
    while (x < x2) {
        // A dash that would pass the end is finished exactly on (x2, y2), so the line does not
        // overshoot.
        bool last = x + dx > x2;
        paint_line(g, color, x, y, fmin(x + dx, x2), last ? y2 : y + dy, width);
        x += 2 * dx;
        y += 2 * dy;
    }
}

// A stripe period of zero or less would never advance, nor one too fine to
// show: only the background then.
void paint_stripedrectangle(t_jgraphics* g, t_jrgba background, t_jrgba stripe, double x, double y, double width,
                            double height, double stripe_width, double gap) {
    // The background comes before the checks, so it is painted even when the stripes are refused.
    paint_filledrectangle(g, background, x, y, width, height);
    // A negative gap is accepted as long as the period stays positive; the stripes then overlap.
    if (!(stripe_width > 0) || !(stripe_width + gap > 0)) return;
    if (graphics_too_fine(x + gap, x + width, stripe_width + gap)) return;
    jgraphics_set_line_width(g, 0);
    jgraphics_set_source_jrgba(g, &stripe);
    // The pattern opens with a gap, and the last stripe is cut at the right edge. For x = 0, width
    // 20, stripe 4 and gap 3 the stripes start at 3, 10 and 17, the last being 3 wide.
    for (double c = x + gap; c <= x + width; c += stripe_width + gap)
        paint_filledrectangle(g, stripe, c, y, fmin(stripe_width, x + width - c), height);
}

void paint_hairpin(t_jgraphics* g, t_jrgba color, long type, double x1, double x2, double y, double d, double linewidth,
                   double dash_length, double frac) {
    // Positive types 1 and 2 open towards x2, and frac sets how far apart the arms already are at
    // x1, as a share of the full half-height d. The flared type 2 needs x1 below x2 for its
    // division, so otherwise it falls back to straight arms.
    if (type == 1 || (type == 2 && x1 >= x2)) {
        paint_line(g, color, x1, y + frac * d, x2, y + d, linewidth);
        paint_line(g, color, x1, y - frac * d, x2, y - d, linewidth);
    } else if (type == 2) {
        double m = 0.6 * d;
        // The flare takes the last 1.5 * d of the length, but no more than half of it. For x1 = 0,
        // x2 = 100 and d = 10 the straight part ends at 85, where the arms are 6 from the axis.
        double l = fmax((x1 + x2) / 2, x2 - 1.5 * d);
        paint_line(g, color, x1, y + 0.6 * frac * d, l, y + m, linewidth);
        paint_line(g, color, x1, y - 0.6 * frac * d, l, y - m, linewidth);
        // Both control points share one place: halfway through the flare, at the height of a
        // straight ray from (x1, y) through the arm's end. When frac is 0 the arm is that ray, so
        // the curve leaves it without a kink. With the numbers above, a is 92.5 and b about 6.53,
        // and the curve ends 14 from the axis.
        double a = (l + x2) / 2, b = (a - x1) * m / (l - x1);
        paint_bezier_curve(g, color, l, y - m, a, y - b, a, y - b, x2, y - 1.4 * d, linewidth);
        paint_bezier_curve(g, color, l, y + m, a, y + b, a, y + b, x2, y + 1.4 * d, linewidth);
    } else if (type == -1 || (type == -2 && x1 >= x2)) {
        // Negative types -1 and -2 close to a single point at x2. Here frac is taken off the wide
        // end instead, so the arms start at d * (1 - frac).
        paint_line(g, color, x2, y, x1, y + d * (1 - frac), linewidth);
        paint_line(g, color, x2, y, x1, y - d * (1 - frac), linewidth);
    } else if (type == -2) {
        double m = 0.6 * d * (1 - frac);
        // The mirror of the opening case, with the flare on the x1 side. frac shrinks the straight
        // arms, while the flare's outer ends stay at 1.4 * d.
        double l = fmin((x1 + x2) / 2, x1 + 1.5 * d);
        paint_line(g, color, x2, y, l, y + m, linewidth);
        paint_line(g, color, x2, y, l, y - m, linewidth);
        double a = (l + x1) / 2, b = (a - x2) * m / (l - x2);
        paint_bezier_curve(g, color, l, y - m, a, y - b, a, y - b, x1, y - 1.4 * d, linewidth);
        paint_bezier_curve(g, color, l, y + m, a, y + b, a, y + b, x1, y + 1.4 * d, linewidth);
    } else if (type == 3 || type == 4 || type == -3) {
        // These types draw no wedge, just one dashed line at y + d; any type not named in this
        // chain paints nothing.
        paint_dashed_line(g, color, x1, y + d, x2, y + d, linewidth, dash_length);
    }
}

void paint_arrow(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double linewidth,
                 double head_length, double head_width) {
    paint_line(g, color, x1, y1, x2, y2, linewidth);
    double a;
    if (x1 == x2)
        a = y2 < y1 ? 1.5707963267948966 : 4.71238898038469;
    else
        a = atan((y1 - y2) / (x2 - x1)) + (x2 - x1 < 0 ? 3.141592653589793 : 0);
    double h = head_width / 2;
    // The first back corner lies head_length behind the tip and half the head's width to one side;
    // the second is a full width across from it. An arrow to (100, 0) from the left with length 10
    // and width 6 gets (90, -3) and (90, 3).
    t_pt p = build_pt(x2 - head_length * cos(a) - h * sin(a), y2 + head_length * sin(a) - h * cos(a));
    t_pt q = build_pt(p.x + 2 * h * sin(a), p.y + 2 * h * cos(a));
    graphics_pen(g, color, 0);
    const t_pt head[3] = {{x2, y2}, p, q};
    graphics_closed_path(g, head, 3);
    jgraphics_fill(g);
}

void paint_colorgradient_line(t_jgraphics* g, t_jrgba start_color, t_jrgba end_color, double x1, double y1, double x2,
                              double y2, double width, long steps, char spectrum, double start_value, double end_value,
                              double max_value) {
    // Zero steps pass this test but paint nothing, as the loop does not run.
    if (steps < 0) return;
    jgraphics_set_line_width(g, width);
    double n = static_cast<double>(steps);
    for (long k = 0; k < steps; k++) {
        t_jrgba c;
        if (spectrum) {
            // Dividing by n - 1 gives the first piece the start value and the last piece the end
            // value; with five steps the fractions are 0, 0.25, 0.5, 0.75 and 1. One step would
            // divide zero by zero, so it is handled apart.
            double v = steps == 1 ? start_value : start_value + k * (end_value - start_value) / (n - 1);
            c = double_to_color(v, 0, max_value, 0);
        } else {
            // A single plain piece takes the end colour, whereas a single spectrum piece takes the
            // start value.
            c = steps == 1 ? end_color : color_interp(start_color, end_color, k / (n - 1));
        }
        jgraphics_set_source_jrgba(g, &c);
        // Positions divide by n, not n - 1, because n pieces have n + 1 ends. Each end is computed
        // from k afresh, so neighbouring pieces meet and rounding does not pile up.
        jgraphics_move_to(g, x1 + k * (x2 - x1) / n, y1 + k * (y2 - y1) / n);
        jgraphics_line_to(g, x1 + (k + 1) * (x2 - x1) / n, y1 + (k + 1) * (y2 - y1) / n);
        jgraphics_stroke(g);
    }
}

void paint_colorgradient_curve(t_jgraphics* g, t_jrgba start_color, t_jrgba end_color, double x1, double y1, double x2,
                               double y2, double slope, double width, long steps, char spectrum, double start_value,
                               double end_value, double max_value) {
    // A zero slope or an axis-parallel span is drawn as a straight gradient. Elsewhere the curve
    // is painted as two halves, one per colour, and steps, spectrum and the values play no part.
    if (slope == 0 || x1 == x2 || y1 == y2) {
        paint_colorgradient_line(g, start_color, end_color, x1, y1, x2, y2, width, steps, spectrum, start_value,
                                 end_value, max_value);
        return;
    }
    t_pt a, b, m, d, e;
    // Called without a context, for the five points it writes: a and b control the first half, m
    // is the joint, d and e control the second half.
    paint_curve_and_get_bezier_control_points(nullptr, start_color, build_pt(x1, y1), build_pt(x2, y2), slope, width,
                                              &a, &b, &m, &d, &e);
    // The joint moves onto the line between its two neighbouring controls, so the halves meet smoothly.
    m = pt_pt_linear_comb(b, d, 0.5);
    paint_bezier_curve(g, start_color, x1, y1, a.x, a.y, b.x, b.y, m.x, m.y, width);
    paint_bezier_curve(g, end_color, m.x, m.y, d.x, d.y, e.x, e.y, x2, y2, width);
}

void paint_rect(t_jgraphics* g, const t_rect* rect, const t_jrgba* border, const t_jrgba* fill, double linewidth,
                double corner_radius) {
    // Fill first, border on top, so the border shows its full width; this is the reverse of
    // graphics_stroke_then_fill. With both colours null no path is built at all.
    if (border && fill) {
        jgraphics_set_source_jrgba(g, fill);
        jgraphics_set_line_width(g, linewidth);
        graphics_rect_path(g, rect, corner_radius);
        jgraphics_fill_preserve(g);
        jgraphics_set_source_jrgba(g, border);
        jgraphics_stroke(g);
    } else if (border) {
        jgraphics_set_source_jrgba(g, border);
        jgraphics_set_line_width(g, linewidth);
        graphics_rect_path(g, rect, corner_radius);
        jgraphics_stroke(g);
    } else if (fill) {
        jgraphics_set_source_jrgba(g, fill);
        graphics_rect_path(g, rect, corner_radius);
        jgraphics_fill(g);
    }
}

void paint_background(t_object* x, t_jgraphics* g, const t_rect* rect, const t_jrgba* color, double corner_radius) {
    (void)x;
    // Only the size of rect is used; the origin is taken as (0, 0), so its x and y have no effect
    // on where this paints.
    t_rect r = build_rect(0, 0, rect->width, rect->height);
    paint_rect(g, &r, nullptr, color, 0, corner_radius);
    // Leaves opaque black as the current colour, so later drawing that sets none does not inherit
    // the background's.
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
}

void paint_border(t_object* x, t_jgraphics* g, const t_rect* rect, const t_jrgba* color, double linewidth,
                  double corner_radius) {
    (void)x;
    // A stroke lies half on each side of its path. Moving the path in by 0.5 keeps a border of
    // width 1 inside: for a width of 100 it runs from 0.5 to 99.5 and covers 0 to 100.
    t_rect r = build_rect(0.5, 0.5, rect->width - 1, rect->height - 1);
    paint_rect(g, &r, color, nullptr, linewidth, corner_radius);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
}

// An empty record (the result of a failed combination or enclosure) paints nothing.
void paint_polygon(t_jgraphics* g, const t_jrgba* border, const t_jrgba* fill, double linewidth,
                   const t_polygon* polygon) {
    jgraphics_set_line_width(g, linewidth);
    if (polygon->num_vertices < 1) return;
    jgraphics_move_to(g, polygon->vertex[0].x, polygon->vertex[0].y);
    for (long i = 1; i < polygon->num_vertices; i++) jgraphics_line_to(g, polygon->vertex[i].x, polygon->vertex[i].y);
    jgraphics_close_path(g);
    graphics_stroke_then_fill(g, border, fill);
}

void paint_beziercs(t_jgraphics* g, const t_jrgba* border, const t_jrgba* fill, double linewidth,
                    const t_beziercs* spline) {
    jgraphics_set_line_width(g, linewidth);
    long n = spline->num_segments;
    if (n < 1) return;
    jgraphics_move_to(g, spline->start[0].x, spline->start[0].y);
    for (long i = 0; i < n; i++) {
        // A segment stores no end of its own; it ends where the next one starts, and the modulo
        // brings the last one back to start[0]. With three segments the ends are starts 1, 2 and
        // 0.
        t_pt end = spline->start[(i + 1) % n];
        jgraphics_curve_to(g, spline->ctrl1[i].x, spline->ctrl1[i].y, spline->ctrl2[i].x, spline->ctrl2[i].y, end.x,
                           end.y);
    }
    jgraphics_close_path(g);
    graphics_stroke_then_fill(g, border, fill);
}

// Labels are written before each vertex joins the path; text drawing leaves the path alone.
void paint_polygon_debug(t_jgraphics* g, const t_jrgba* border, const t_jrgba* fill, double linewidth,
                         const t_polygon* polygon, char labels) {
    jgraphics_set_line_width(g, linewidth);
    if (polygon->num_vertices < 1) return;
    // Labels borrow the border's colour, so without a border they are left out, and no font is
    // created.
    bool write = labels && border;
    t_jfont* font =
        write ? jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, 10) : nullptr;
    char label[32];
    for (long i = 0; i < polygon->num_vertices; i++) {
        t_pt v = polygon->vertex[i];
        if (write) {
            snprintf_zero(label, sizeof(label), "%ld", i);
            write_text_standard(g, font, *border, label, v.x, v.y, 200, 200);
        }
        if (i == 0)
            jgraphics_move_to(g, v.x, v.y);
        else
            jgraphics_line_to(g, v.x, v.y);
    }
    jgraphics_close_path(g);
    graphics_stroke_then_fill(g, border, fill);
    if (font) jfont_destroy(font);
}

void paint_points_debug(long count, const t_pt* points, const t_jrgba* color, t_jgraphics* g) {
    // The dots are drawn 31 to the right of the real positions, which must be allowed for when
    // comparing them with other drawing.
    for (long i = 0; i < count; i++) paint_circle(g, *color, *color, points[i].x + 31, points[i].y, 2, 1);
}

// The label of the last vertex is placed against the closing edge to vertex 0;
// the font exists only while labels are written.
void paint_polygon_debug_new(const t_polygon* polygon, t_jgraphics* g, long color_index, char labels) {
    // The shift below is applied to a copy, so the caller's polygon stays where it is; the copy is
    // freed once painted.
    t_polygon* shifted = polygon_clone(polygon);
    long n = shifted->num_vertices;
    for (long i = 0; i < n; i++) shifted->vertex[i].x += 41;
    t_jfont* font = nullptr;
    if (labels && n > 0) {
        font = jfont_create("Times", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, 7);
        t_jrgba grey = get_grey(0.5);
        char label[32];
        for (long i = 0; i < n; i++) {
            t_pt v = shifted->vertex[i];
            paint_circle_filled(g, grey, v.x, v.y, 1);
            // The label stands 10 away from its vertex, at a right angle to the edge that leaves
            // it. For a vertex at (0, 0) with the next at (20, 0) it goes to (0, 10). If both
            // coincide there is no direction, and the label sits on the vertex.
            t_pt at = pt_pt_sum(v, get_perp_vect_ccw(pt_pt_diff(v, shifted->vertex[(i + 1) % n]), 10));
            snprintf_zero(label, sizeof(label), "%ld", i);
            write_text_standard(g, font, grey, label, at.x, at.y, 200, 200);
        }
    }
    t_jrgba border = long_to_color(color_index);
    paint_polygon(g, &border, nullptr, 1, shifted);
    polygon_free(shifted);
    if (font) jfont_destroy(font);
}

void write_text(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y, double width,
                double height, int justification, char nowrap, char ellipsis) {
    long flags = 0;
    // ellipsis counts only together with nowrap; alone it is ignored and the text may wrap.
    if (nowrap) flags = ellipsis ? JGRAPHICS_TEXTLAYOUT_USEELLIPSIS : JGRAPHICS_TEXTLAYOUT_NOWRAP;
    // The layout lives for this one call: created, filled, coloured, drawn and destroyed, so
    // nothing is carried over to the next text.
    t_jtextlayout* layout = jtextlayout_create();
    jtextlayout_set(layout, text, font, x, y, width, height, static_cast<t_jgraphics_text_justification>(justification),
                    flags);
    jtextlayout_settextcolor(layout, &color);
    jtextlayout_draw(layout, g);
    jtextlayout_destroy(layout);
}

void write_text_standard(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y,
                         double width, double height) {
    write_text(g, font, color, text, x, y, width, height, 9, 0, 0);
}

void write_text_standard_singleline(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y,
                                    double width, double height) {
    // Differs from write_text_standard only in forbidding line wrapping.
    write_text(g, font, color, text, x, y, width, height, 9, 1, 0);
}

void write_text_in_vertical(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y,
                            double width, double height, int justification, double line_factor) {
    // Counts bytes, and each byte gets a line of its own, so the text is taken to hold one byte
    // per character.
    long n = static_cast<long>(strlen(text));
    double w = 0, h = 0;
    jfont_text_measure(font, text, &w, &h);
    double line = h * line_factor;
    // Negative when the stacked text is taller than the box; bottom alignment then starts above
    // the box. With height 100, five characters and a line of 12, 40 is left: the offset is 0 for
    // top, 40 for bottom and 20 for centred.
    double free_space = height - line * static_cast<double>(n);
    double offset;
    if (justification & JGRAPHICS_TEXT_JUSTIFICATION_TOP)
        offset = 0;
    else if (justification & JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM)
        offset = free_space;
    else if (justification & JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED)
        offset = free_space / 2;
    else
        return;
    char one[2] = {0, 0};
    for (long i = 0; i < n; i++) {
        one[0] = text[i];
        // Each box is 10 taller than the line spacing, so neighbouring boxes overlap while the
        // characters keep their distance.
        write_text(g, font, color, one, x, y + static_cast<double>(i) * line + offset, width, line + 10,
                   justification & 0x47, 1, 0);
    }
}

void write_long_if_there_is_space(t_jgraphics* g, t_jfont* font, t_jrgba color, long number, const char* suffix,
                                  double x, double y, double width, double height, int justification) {
    if (!suffix) suffix = "";
    char buf[100];
    double v = static_cast<double>(number);
    snprintf_zero(buf, sizeof(buf), "%ld%s", number, suffix);
    // The longest form is tried first, and the first that fits ends the search. For 12345 with
    // suffix "ms" the order is "12345ms", "12345", "12k", "0M"; if none fits, nothing is written.
    if (graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, false)) return;
    // Without a suffix this text would equal the one that has just failed.
    if (*suffix) {
        snprintf_zero(buf, sizeof(buf), "%ld", number);
        if (graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true)) return;
    }
    // Hundreds are tried for numbers below 1000, negative ones included: 850 becomes "9h", as 8.5
    // rounds away from zero.
    if (number < 1000) {
        snprintf_zero(buf, sizeof(buf), "%ldh", graphics_round(v / 100));
        if (graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true)) return;
    }
    snprintf_zero(buf, sizeof(buf), "%ldk", graphics_round(v / 1000));
    if (graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true)) return;
    snprintf_zero(buf, sizeof(buf), "%ldM", graphics_round(v / 1000000));
    graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true);
}

void write_double_account_for_fixed_width(t_jgraphics* g, t_jfont* font, t_jrgba color, double number,
                                          const char* suffix, double x, double y, double width, double height,
                                          int justification, long max_decimals) {
    if (!suffix) suffix = "";
    char buf[100];
    // Decimals are given up before the suffix is: 3.14159 with suffix "s" and a maximum of 4 tries
    // "3.1416s", "3.142s" and "3.14s".
    for (long d = max_decimals; d >= 2; d--) {
        snprintf_zero(buf, sizeof(buf), "%.*f%s", static_cast<int>(d), number, suffix);
        if (graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true)) return;
    }
    // The suffix is dropped next, starting again from two decimals: "3.14", "3.1", "3". A maximum
    // of 1 or less skips both loops and goes straight to whole numbers.
    if (max_decimals > 1) {
        for (int d = 2; d >= 0; d--) {
            snprintf_zero(buf, sizeof(buf), "%.*f", d, number);
            if (graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true)) return;
        }
    }
    snprintf_zero(buf, sizeof(buf), "%.ld", graphics_round(number));
    if (graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true)) return;
    // Thousands and then millions are the last resort, without suffix or decimals: 12345.6 becomes
    // "12k". If even the last is too wide, nothing is written.
    snprintf_zero(buf, sizeof(buf), "%.ldk", graphics_round(number / 1000));
    if (graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true)) return;
    snprintf_zero(buf, sizeof(buf), "%.ldM", graphics_round(number / 1000000));
    graphics_write_if_fits(g, font, color, buf, x, y, width, height, justification, true);
}

char is_font_installed(t_symbol* font_name) {
    long count = 0;
    t_symbol** names = nullptr;
    // A list that cannot be read counts as the font not being installed.
    if (jfont_getfontlist(&count, &names) != MAX_ERR_NONE) return 0;
    char found = 0;
    for (long i = 0; i < count && !found; i++)
        found = names[i] == font_name || (names[i] && font_name && strcmp(names[i]->s_name, font_name->s_name) == 0);
    // Only the array of pointers is released; the symbols it points to are left alone.
    sysmem_freeptr(names);
    return found;
}

void fill_unicodeChar_array(unsigned short* dest, long n, ...) {
    va_list args;
    va_start(args, n);
    // Values shorter than int are widened to int when passed through the dots, so they must be
    // read as int. The cast keeps the low 16 bits, turning 0x1F600 into 0xF600. dest needs room
    // for n values, and n must not exceed the number passed.
    for (long i = 0; i < n; i++) dest[i] = static_cast<unsigned short>(va_arg(args, int));
    va_end(args);
}
