// Slope curves as Bezier curves: control points, the two-Bezier form against
// the slope curve itself, splitting, hit tests, the exact calls of the curve
// painters, and a gallery of curves rendered to PNG.
#include "graphics_support.h"

#include "graphics/lumo_bezier.h"
#include "graphics/lumo_geometry.h"
#include "values/lumo_math_utilities.h"

#include <cmath>
#include <cstdio>

namespace {

const t_jrgba black = {0, 0, 0, 1};
const t_jrgba teal = {0, 0.5, 0.5, 1};

struct two_bezier {
    t_pt s, a, b, m, d, e_prime, e;
};

two_bezier form_of(t_pt s, t_pt e, double slope) {
    two_bezier f;
    f.s = s;
    f.e = e;
    paint_curve_and_get_bezier_control_points(nullptr, black, s, e, slope, 1, &f.a, &f.b, &f.m, &f.d, &f.e_prime);
    return f;
}

// Largest vertical gap between the two-Bezier form and the slope curve.
double max_deviation(const two_bezier& f, double slope) {
    double worst = 0;
    for (int half = 0; half < 2; half++)
        for (int k = 0; k <= 200; k++) {
            double x, y, t = k / 200.0;
            if (half == 0)
                compute_bezier_point(f.s.x, f.s.y, f.a.x, f.a.y, f.b.x, f.b.y, f.m.x, f.m.y, t, &x, &y);
            else
                compute_bezier_point(f.m.x, f.m.y, f.d.x, f.d.y, f.e_prime.x, f.e_prime.y, f.e.x, f.e.y, t, &x, &y);
            worst = fmax(worst, fabs(y - rescale_with_slope(x, f.s.x, f.e.x, f.s.y, f.e.y, slope)));
        }
    return worst;
}

void expect_pt(t_pt p, double x, double y, double tol = 1e-9) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

}  // namespace

TEST(Bezier, StraightCasesSitOnTheChord) {
    struct {
        t_pt s, e;
        double slope;
    } cases[] = {
        {{0, 0}, {60, 30}, 0},
        {{10, 0}, {10, 60}, 0.7},
        {{0, 20}, {60, 20}, -0.4},
    };
    for (auto& c : cases) {
        two_bezier f = form_of(c.s, c.e, c.slope);
        const t_pt got[5] = {f.a, f.b, f.m, f.d, f.e_prime};
        for (int k = 0; k < 5; k++) {
            double frac = (k + 1) / 6.0;
            expect_pt(got[k], c.s.x + frac * (c.e.x - c.s.x), c.s.y + frac * (c.e.y - c.s.y));
        }
    }
}

TEST(Bezier, TwoBezierFormFollowsTheSlopeCurve) {
    struct {
        double slope, tolerance;
    } cases[] = {
        {-0.5, 1}, {-0.2, 1}, {0.2, 1}, {0.3, 1}, {0.5, 1}, {0.7, 1}, {0.9, 5}, {-0.9, 5},
    };
    for (auto& c : cases) {
        two_bezier f = form_of(build_pt(0, 0), build_pt(100, 100), c.slope);
        // The joint is on the curve itself.
        EXPECT_NEAR(f.m.y, rescale_with_slope(f.m.x, 0, 100, 0, 100, c.slope), 1e-9) << c.slope;
        EXPECT_LT(max_deviation(f, c.slope), c.tolerance) << c.slope;
    }
}

TEST(Bezier, NegativeSlopeIsThePositiveFormTurnedWithHalvesExchanged) {
    t_pt s = build_pt(10, 70), e = build_pt(90, 10);
    two_bezier p = form_of(s, e, 0.6), n = form_of(s, e, -0.6);
    auto turned = [&](t_pt q) { return build_pt(s.x + e.x - q.x, s.y + e.y - q.y); };
    const t_pt pos[5] = {p.a, p.b, p.m, p.d, p.e_prime};
    const t_pt neg[5] = {n.a, n.b, n.m, n.d, n.e_prime};
    for (int k = 0; k < 5; k++) {
        t_pt t = turned(pos[4 - k]);
        expect_pt(neg[k], t.x, t.y);
    }
}

TEST(Bezier, FullSlopesHoldThenJump) {
    double mx, my, deriv = -1;
    get_middle_refinement_point_for_curve(0, 0, 50, 80, &mx, &my, &deriv, 1);
    EXPECT_DOUBLE_EQ(mx, 50);
    EXPECT_DOUBLE_EQ(my, 0);
    EXPECT_EQ(deriv, 0);
    get_middle_refinement_point_for_curve(0, 0, 50, 80, &mx, &my, &deriv, -1);
    EXPECT_DOUBLE_EQ(mx, 0);
    EXPECT_DOUBLE_EQ(my, 80);
    // s = 1: a horizontal first half and a vertical second half.
    two_bezier f = form_of(build_pt(0, 0), build_pt(50, 80), 1);
    EXPECT_DOUBLE_EQ(f.a.y, 0);
    EXPECT_DOUBLE_EQ(f.b.y, 0);
    EXPECT_DOUBLE_EQ(f.d.x, 50);
    EXPECT_DOUBLE_EQ(f.e_prime.x, 50);
}

TEST(Bezier, ControlPointsOfOneBezier) {
    double c1x, c1y, c2x, c2y;
    // Slope 0 extrapolates the fractions below their first anchor.
    get_bezier_control_points(0, 0, 100, 50, 0, &c1x, &c1y, &c2x, &c2y, nullptr, nullptr);
    EXPECT_NEAR(c1x / 100, 0.2081, 1e-4);
    EXPECT_NEAR(c2x / 100, 0.6041, 1e-4);
    EXPECT_DOUBLE_EQ(c1y, c1x / 2);
    EXPECT_DOUBLE_EQ(c2y, c2x / 2);

    // Slope 0.5 on the unit square (times 100): fractions 0.387 and 0.6935, pulled halfway to the start.
    get_bezier_control_points(0, 0, 100, 100, 0.5, &c1x, &c1y, &c2x, &c2y, nullptr, nullptr);
    EXPECT_NEAR(c1x, 38.7, 1e-9);
    EXPECT_NEAR(c1y, 19.35, 1e-9);
    EXPECT_NEAR(c2x, 69.35, 1e-9);
    EXPECT_NEAR(c2y, 34.675, 1e-9);

    // A negative slope bulges toward the same side as its slope curve: above the chord here.
    for (double s : {0.5, -0.5}) {
        get_bezier_control_points(0, 0, 1, 1, s, &c1x, &c1y, &c2x, &c2y, nullptr, nullptr);
        double mx, my;
        compute_bezier_point(0, 0, c1x, c1y, c2x, c2y, 1, 1, 0.5, &mx, &my);
        double curve = rescale_with_slope(mx, 0, 1, 0, 1, s);
        EXPECT_EQ(my > mx, curve > mx) << "slope " << s;
        EXPECT_EQ(s<0, my> mx) << "slope " << s;
    }
    get_bezier_control_points(0, 0, 1, 1, -0.5, &c1x, &c1y, &c2x, &c2y, nullptr, nullptr);
    EXPECT_NEAR(c1x, 0.1935, 1e-9);
    EXPECT_NEAR(c1y, 0.387, 1e-9);
    EXPECT_NEAR(c2x, 0.34675, 1e-9);
    EXPECT_NEAR(c2y, 0.6935, 1e-9);

    // Only an end tangent on a vertical chord: the first control sits halfway up.
    double tangent = 2;
    get_bezier_control_points(5, 0, 5, 10, 0.5, &c1x, &c1y, &c2x, &c2y, nullptr, &tangent);
    EXPECT_DOUBLE_EQ(c1y, 5);

    // A steep end tangent would push both controls past the start: they are held on it.
    tangent = 10;
    get_bezier_control_points(0, 0, 10, 10, 0.5, &c1x, &c1y, &c2x, &c2y, nullptr, &tangent);
    EXPECT_NEAR(c1x, 3.87, 1e-9);
    EXPECT_DOUBLE_EQ(c1y, 0);
    EXPECT_DOUBLE_EQ(c2x, 9);
    EXPECT_DOUBLE_EQ(c2y, 0);

    // Only a start tangent: the second control keeps the first one's offset from the chord.
    tangent = 0;
    get_bezier_control_points(0, 0, 10, 10, 0.5, &c1x, &c1y, &c2x, &c2y, &tangent, nullptr);
    EXPECT_DOUBLE_EQ(c1y, 0);
    EXPECT_NEAR(c2y - c2x, c1y - c1x, 1e-12);
}

TEST(Bezier, EvaluationAndSplitting) {
    t_pt p0 = build_pt(0, 0), p1 = build_pt(10, 40), p2 = build_pt(50, 40), p3 = build_pt(60, 0);
    double x, y;
    compute_bezier_point(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, 0.5, &x, &y);
    EXPECT_DOUBLE_EQ(x, (0 + 30 + 150 + 60) / 8.0);
    EXPECT_DOUBLE_EQ(y, (0 + 120 + 120 + 0) / 8.0);

    t_pt l0, l1, l2, l3, r0, r1, r2, r3;
    subdivide_bezier(build_pt(0, 0), build_pt(1, 1), build_pt(2, 2), build_pt(4, 4), &l0, &l1, &l2, &l3, &r0, &r1, &r2,
                     &r3, 0.5);
    compute_bezier_point(0, 0, 1, 1, 2, 2, 4, 4, 0.5, &x, &y);
    expect_pt(l3, x, y);
    expect_pt(r0, l3.x, l3.y);
    expect_pt(l0, 0, 0);
    expect_pt(r3, 4, 4);

    t_pt out[7];
    for (auto& o : out) o = build_pt(-1, -1);
    EXPECT_EQ(get_bezier_subdivision_points(p0, p1, p2, p3, 0.5, 0, out), 1);
    EXPECT_EQ(get_bezier_subdivision_points(p0, p1, p2, p3, 0.5, -2, out), 1);
    expect_pt(out[0], -1, -1);
    // Level 3 at t = 0.5: the seven points at k/8, in order.
    EXPECT_EQ(get_bezier_subdivision_points(p0, p1, p2, p3, 0.5, 3, out), 0);
    for (int k = 0; k < 7; k++) {
        compute_bezier_point(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, (k + 1) / 8.0, &x, &y);
        expect_pt(out[k], x, y, 1e-9);
    }
    t_pt single = get_single_bezier_subdivision_point(p0, p1, p2, p3, 0.3);
    compute_bezier_point(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, 0.3, &x, &y);
    expect_pt(single, x, y);
}

TEST(Bezier, HitTestsOnLinesAndCurves) {
    struct {
        double px, py, x1, y1, x2, y2, width;
        char hit;
    } lines[] = {
        {5, 0.9, 0, 0, 10, 0, 2, 1},  {5, 1, 0, 0, 10, 0, 2, 0},     // exactly half the width: strict
        {5, -1, 0, 0, 10, 0, 2, 0},   {10.5, 0, 0, 0, 10, 0, 2, 0},  // beyond the end in x
        {5, 5.5, 0, 0, 10, 10, 2, 1}, {0.5, 5, 0, 0, 0, 10, 2, 1},   // a vertical segment is hit across its width
        {1.5, 5, 0, 0, 0, 10, 2, 0},  {0, 11, 0, 0, 0, 10, 2, 0},
    };
    for (auto& c : lines)
        EXPECT_EQ(is_pt_in_line_shape(c.px, c.py, c.x1, c.y1, c.x2, c.y2, c.width), c.hit) << c.px << "," << c.py;

    // The shape is a chain of straight pieces (one, two or four by the slope's
    // size), so points of the curve are found within a few units of it.
    for (double s : {0.05, 0.3, 0.6, -0.6}) {
        for (double x : {10.0, 50.0, 90.0}) {
            double y = rescale_with_slope(x, 0, 100, 0, 100, s);
            EXPECT_TRUE(is_pt_in_curve_shape(x, y, 0, 0, 100, 100, s, 14)) << s << " at " << x;
            EXPECT_FALSE(is_pt_in_curve_shape(x, y + 20, 0, 0, 100, 100, s, 14)) << s << " at " << x;
        }
    }
    // Slope 1 holds and jumps: its vertical half is found too.
    EXPECT_TRUE(is_pt_in_curve_shape(100, 60, 0, 0, 100, 100, 1, 4));
    EXPECT_TRUE(is_pt_in_curve_shape(40, 0, 0, 0, 100, 100, 1, 4));
    EXPECT_TRUE(is_pt_in_curve_shape(0, 40, 0, 0, 100, 100, -1, 4));
}

TEST(Bezier, CurvePaintersMakeTheseCalls) {
    {
        recorded_image im;
        paint_curve(im.g, teal, 0, 0, 100, 50, 0, 3);  // straight: the line painter
        expect_calls(im, {{"move_to", {0, 0}},
                          {"line_to", {100, 50}},
                          {"set_line_width", {3}},
                          {"set_source_jrgba", {0, 0.5, 0.5, 1}},
                          {"stroke", {}}});
    }
    {
        recorded_image im;
        t_pt s = build_pt(0, 0), e = build_pt(100, 100);
        two_bezier f = form_of(s, e, 0.5);
        paint_curve(im.g, teal, 0, 0, 100, 100, 0.5, 2);
        expect_calls(im, {{"set_source_jrgba", {0, 0.5, 0.5, 1}},
                          {"set_line_width", {2}},
                          {"move_to", {0, 0}},
                          {"curve_to", {f.a.x, f.a.y, f.b.x, f.b.y, f.m.x, f.m.y}},
                          {"curve_to", {f.d.x, f.d.y, f.e_prime.x, f.e_prime.y, 100, 100}},
                          {"stroke", {}}});
    }
    {
        recorded_image im;
        paint_simple_curve(im.g, black, 0, 0, 100, 100, -0.5, 1);
        expect_calls(im, {{"set_source_jrgba", {0, 0, 0, 1}},
                          {"set_line_width", {1}},
                          {"move_to", {0, 0}},
                          {"curve_to", {19.35, 38.7, 34.675, 69.35, 100, 100}},
                          {"stroke", {}}});
    }
    {
        recorded_image im;
        paint_simple_curve(im.g, black, 5, 0, 5.0001, 100, 0.5, 1);  // vertical within 0.0005
        EXPECT_EQ(im.names(),
                  (std::vector<std::string>{"move_to", "line_to", "set_line_width", "set_source_jrgba", "stroke"}));
    }
    {
        recorded_image im;
        paint_tuplet_slur(im.g, black, 0, 10, 50, -10, 100, 10, 1.5);
        expect_calls(im, {{"set_source_jrgba", {}},
                          {"set_line_width", {1.5}},
                          {"move_to", {0, 10}},
                          {"curve_to", {50, -10, 50, -10, 100, 10}},
                          {"stroke", {}}});
    }
}

TEST(Bezier, VariableWidthBands) {
    {
        recorded_image im;
        paint_doublewidth_line(im.g, black, 0, 10, 100, 10, 4, 8);
        expect_calls(im, {{"move_to", {0, 8}},
                          {"line_to", {0, 12}},
                          {"line_to", {100, 14}},
                          {"line_to", {100, 6}},
                          {"close_path", {}},
                          {"set_line_width", {0}},
                          {"set_source_jrgba", {}},
                          {"fill", {}}});
    }
    {
        recorded_image im;
        // Rising on screen at 45 degrees: the ends are offset across the direction.
        paint_doublewidth_line(im.g, black, 0, 0, 10, -10, 2, 2);
        double h = sqrt(0.5);
        expect_calls(im, {{"move_to", {-h, -h}},
                          {"line_to", {h, h}},
                          {"line_to", {10 + h, -10 + h}},
                          {"line_to", {10 - h, -10 - h}},
                          {"close_path", {}},
                          {"set_line_width", {0}},
                          {"set_source_jrgba", {}},
                          {"fill", {}}});
    }
    {
        recorded_image im;
        paint_doublewidth_curve(im.g, black, 0, 0, 100, 100, 0.5, 2, 10);
        EXPECT_EQ(im.names(),
                  (std::vector<std::string>{"move_to", "curve_to", "curve_to", "line_to", "curve_to", "curve_to",
                                            "close_path", "set_line_width", "set_source_jrgba", "fill"}));
        // The band starts w1/2 and ends w2/2 from the curve's ends, on both sides.
        const t_jgraphics_call& first = im.call(0);
        const t_jgraphics_call& far_low = im.call(2);
        const t_jgraphics_call& far_high = im.call(3);
        EXPECT_NEAR(pt_pt_distance(build_pt(first.argv[0], first.argv[1]), build_pt(0, 0)), 1, 1e-9);
        EXPECT_NEAR(pt_pt_distance(build_pt(far_low.argv[4], far_low.argv[5]), build_pt(100, 100)), 5, 1e-9);
        EXPECT_NEAR(pt_pt_distance(build_pt(far_high.argv[0], far_high.argv[1]), build_pt(100, 100)), 5, 1e-9);
        EXPECT_EQ(im.call(7).argv[0], 0);
    }
    {
        recorded_image im;
        paint_doublewidth_curve(im.g, black, 0, 0, 0, 100, 0.5, 2, 10);  // vertical: the straight band
        EXPECT_EQ(im.count(), 8);
        EXPECT_STREQ(im.call(1).name, "line_to");
    }
}

// Rendered for a person to look at: <build>/graphics_gallery/slope_curves.png.
TEST(PicturesToLookAt, SlopeCurves) {
    const double slopes[] = {-1, -0.9, -0.6, -0.3, 0, 0.3, 0.6, 0.9, 1};
    const int n = sizeof(slopes) / sizeof(slopes[0]);
    const double cell = 110, pad = 12;
    t_jgraphics* g = jgraphics_image_create(static_cast<long>(n * cell), static_cast<long>(3 * cell + 20));
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    jgraphics_rectangle(g, 0, 0, n * cell, 3 * cell + 20);
    jgraphics_fill(g);
    t_jfont* font = jfont_create("DejaVu Sans", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 11);
    for (int i = 0; i < n; i++) {
        double s = slopes[i], x0 = i * cell + pad, x1 = (i + 1) * cell - pad;
        for (int row = 0; row < 3; row++) {
            double y0 = row * cell + cell - pad, y1 = row * cell + pad;  // rising upward on screen
            // The slope curve itself, sampled finely, in light grey under the painted forms.
            jgraphics_set_source_rgba(g, 0.75, 0.75, 0.75, 1);
            jgraphics_set_line_width(g, 5);
            for (int k = 0; k <= 100; k++) {
                double x = x0 + (x1 - x0) * k / 100.0;
                double y = rescale_with_slope(x, x0, x1, y0, y1, s);
                if (k == 0)
                    jgraphics_move_to(g, x, y);
                else
                    jgraphics_line_to(g, x, y);
            }
            jgraphics_stroke(g);
            if (row == 0) paint_curve(g, t_jrgba{1, 0, 0, 1}, x0, y0, x1, y1, s, 1.5);
            if (row == 1) paint_simple_curve(g, t_jrgba{0, 0, 1, 1}, x0, y0, x1, y1, s, 1.5);
            if (row == 2) paint_doublewidth_curve(g, t_jrgba{0, 0.5, 0, 0.8}, x0, y0, x1, y1, s, 1, 9);
        }
        char label[32];
        std::snprintf(label, sizeof(label), "slope %g", s);
        t_jtextlayout* l = jtextlayout_create();
        jtextlayout_set(l, label, font, i * cell, 3 * cell, cell, 20, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED,
                        JGRAPHICS_TEXTLAYOUT_NOWRAP);
        jtextlayout_draw(l, g);
        jtextlayout_destroy(l);
    }
    jfont_destroy(font);
    std::string path = write_gallery(g, "slope_curves");
    jgraphics_destroy(g);
    // The curves and labels cover about 8% of the picture; a blank one covers none.
    expect_picture(path, static_cast<long>(n * cell), static_cast<long>(3 * cell + 20), 0.04);
}
