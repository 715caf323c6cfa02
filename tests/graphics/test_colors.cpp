// Colours: HSL with the hue in radians, the wheel and its inverse, the
// palette, contrast corrections, velocity scalings and normalisations.
#include "fixture.h"

#include "graphics/lumo_colors.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double pi = 3.141592653589793;

void expect_color(t_jrgba c, double r, double g, double b, double a, double tol = 1e-9) {
    EXPECT_NEAR(c.red, r, tol);
    EXPECT_NEAR(c.green, g, tol);
    EXPECT_NEAR(c.blue, b, tol);
    EXPECT_NEAR(c.alpha, a, tol);
}

}  // namespace

TEST(Colors, RgbToHslAndBack) {
    struct {
        t_jrgba c;
        double hue, sat, light;
    } cases[] = {
        {{1, 0, 0, 1}, 0, 1, 0.5},
        {{1, 1, 0, 1}, pi / 3, 1, 0.5},
        {{0, 0.5, 0, 0.4}, 2 * pi / 3, 1, 0.25},
        {{0, 1, 1, 1}, pi, 1, 0.5},
        {{0.2, 0.2, 0.8, 1}, 4 * pi / 3, 0.6, 0.5},
        {{1, 0, 1, 1}, 5 * pi / 3, 1, 0.5},
        {{1, 0, 0.5, 1}, 11 * pi / 6, 1, 0.5},  // a negative position wraps into 0..2 pi
        {{0.3, 0.3, 0.3, 1}, 0, 0, 0.3},        // greys: hue and saturation 0
        {{0.9, 0.6, 0.7, 1}, 2 * pi - pi / 9, 0.6, 0.75},
    };
    for (auto& c : cases) {
        t_jhsla h = rgba_to_hsla(c.c);
        EXPECT_NEAR(h.hue, c.hue, 1e-9) << c.c.red << "," << c.c.green << "," << c.c.blue;
        EXPECT_NEAR(h.saturation, c.sat, 1e-9);
        EXPECT_NEAR(h.lightness, c.light, 1e-9);
        EXPECT_EQ(h.alpha, c.c.alpha);
        expect_color(hsla_to_rgba(h), c.c.red, c.c.green, c.c.blue, c.c.alpha);
    }
    // A hue of 2 pi is outside the sectors: only the lightness part is left.
    t_jhsla outside = {2 * pi, 1, 0.4, 1};
    expect_color(hsla_to_rgba(outside), 0, 0, 0, 1);
    t_jhsla grey_outside = {7, 0.5, 0.6, 1};
    expect_color(hsla_to_rgba(grey_outside), 0.4, 0.4, 0.4, 1);  // L - C/2 with C = 0.4
}

TEST(Colors, WheelAndItsInverse) {
    // Position 2.5 of five sectors: green 1, blue 0.5, then saturation halved.
    expect_color(double_to_color(0.5, 0, 1, 0), 0.25, 0.75, 0.5, 1);
    expect_color(double_to_color(0.5, 3, 3, 0), 0.25, 0.75, 0.5, 1);  // equal bounds: 0..1
    expect_color(double_to_color(0, 0, 1, 0), 0.75, 0.25, 0.25, 1);   // red at half saturation
    // Beyond the five sectors, unclipped: the last case, red with blue 6 - p (p = 5.5).
    expect_color(double_to_color(1.1, 0, 1, 0), 0.75, 0.25, 0.5, 1);
    for (char six : {char(0), char(1)}) {
        for (double v : {0.0, 1.0, 2.5, 4.0, 5.5, 7.0, 9.0}) {
            t_jrgba c = double_to_color(v, 0, 10, six);
            EXPECT_NEAR(color_to_double(c, 0, 10, six), v, 1e-9) << v << " six " << int(six);
        }
    }
    // With six sectors the wheel closes: the maximum comes back as the minimum.
    EXPECT_NEAR(color_to_double(double_to_color(10, 0, 10, 1), 0, 10, 1), 0, 1e-9);
    EXPECT_NEAR(color_to_double(double_to_color(10, 0, 10, 0), 0, 10, 0), 10, 1e-9);
}

namespace {

// The standard HSL conversion (hue in degrees, every channel from one
// continuous ramp), which has no sector edges to fall between.
t_jrgba standard_hsl_to_rgb(double hue_radians, double s, double l) {
    double degrees = hue_radians * 180 / pi;
    double a = s * fmin(l, 1 - l);
    auto channel = [&](double n) {
        double k = fmod(n + degrees / 30, 12);
        return l - a * fmax(-1, fmin(fmin(k - 3, 9 - k), 1));
    };
    return t_jrgba{channel(0), channel(8), channel(4), 1};
}

}  // namespace

TEST(Colors, HuesAtAndNextToTheSectorEdges) {
    // Every sector edge k pi / 3, and the doubles on either side of it; the
    // one just below a full turn divides out to a position of exactly 6.
    std::vector<double> hues;
    for (int k = 0; k <= 6; k++) {
        double edge = k * pi / 3;
        if (k < 6) hues.push_back(edge);
        if (k > 0) hues.push_back(std::nextafter(edge, 0.0));
        if (k < 6) hues.push_back(std::nextafter(edge, 7.0));
    }
    hues.push_back(std::nextafter(2 * pi, 0.0));
    ASSERT_EQ(hues.back() / 1.0471975511965976, 6.0);
    for (double hue : hues) {
        for (double light : {0.5, 0.3}) {
            t_jrgba want = standard_hsl_to_rgb(hue, 1, light);
            expect_color(hsla_to_rgba(t_jhsla{hue, 1, light, 1}), want.red, want.green, want.blue, 1, 1e-12);
        }
    }
    // A full turn or more, and any negative hue, keep the lightness part only.
    for (double hue : {2 * pi, std::nextafter(2 * pi, 7.0), 7.0, -1e-300, -1.0})
        expect_color(hsla_to_rgba(t_jhsla{hue, 1, 0.5, 1}), 0, 0, 0, 1);
}

TEST(Colors, WheelValuesAtAndNextToTheSectorEdges) {
    // The wheel colour of position p is the standard conversion of the hue
    // p x 60 degrees at half saturation and lightness 0.5.
    struct range {
        double lo, hi;
    };
    for (range r : {range{0, 1}, range{0, 10}, range{-3, 7}, range{1, 127}}) {
        for (char six : {char(0), char(1)}) {
            int sectors = six ? 6 : 5;
            std::vector<double> values;
            for (int k = 0; k <= sectors; k++) {
                double v = r.lo + (r.hi - r.lo) * k / sectors;
                values.push_back(v);
                if (k > 0) values.push_back(std::nextafter(v, r.lo));
                if (k < sectors) values.push_back(std::nextafter(v, r.hi));
            }
            for (double v : values) {
                double p = sectors * (v - r.lo) / (r.hi - r.lo);
                t_jrgba want = standard_hsl_to_rgb(p * pi / 3, 0.5, 0.5);
                t_jrgba got = double_to_color(v, r.lo, r.hi, six);
                SCOPED_TRACE(testing::Message()
                             << "value " << v << " of " << r.lo << ".." << r.hi << " six " << int(six));
                expect_color(got, want.red, want.green, want.blue, 1, 1e-9);
            }
        }
    }
    // Just below the top of 0..1 on the six-sector wheel: red, not grey.
    expect_color(double_to_color(std::nextafter(1.0, 0.0), 0, 1, 1), 0.75, 0.25, 0.25, 1, 1e-12);
}

TEST(Colors, PaletteRows) {
    expect_color(long_to_color(0), 0.77, 0.11, 0, 1);
    expect_color(long_to_color(13), 0.88, 0.42, 0.04, 1);
    expect_color(long_to_color(-4), 0.77, 0.11, 0, 1);
    expect_color(long_to_color(9), 0.84, 0.69, 0, 1);
    expect_color(long_to_color(25), 0, 0, 0.81, 1);
}

TEST(Colors, BlendsAndLuminosity) {
    t_jrgba a = {0.8, 0.4, 0.2, 0.5}, b = {0.2, 0.6, 1, 1};
    expect_color(color_interp(a, b, 0.25), 0.65, 0.45, 0.4, 0.625);
    expect_color(color_alphablend(a, b), 0.5, 0.5, 0.6, 1);
    expect_color(color_alphablend(a, change_alpha(b, 0)), 0.4, 0.2, 0.1, 0.5);
    expect_color(change_luminosity(a, 2), 1, 0.8, 0.4, 0.5);
    expect_color(change_luminosity(a, -1), 0, 0, 0, 0.5);
    expect_color(change_luminosity(a, std::numeric_limits<double>::quiet_NaN()), 0, 0, 0, 0.5);
    expect_color(add_luminosity(a, 0.3), 1, 0.7, 0.5, 0.5);
    expect_color(get_grey(0.3), 0.3, 0.3, 0.3, 1);
    EXPECT_TRUE(are_colors_equal(a, t_jrgba{0.81, 0.39, 0.2, 0.5}, 0.011));
    EXPECT_FALSE(are_colors_equal(a, t_jrgba{0.8, 0.4, 0.2, 0.52}, 0.011));
    t_jrgba s;
    set_jrgba(&s, 0.1, 0.2, 0.3, 0.4);
    expect_color(s, 0.1, 0.2, 0.3, 0.4);
}

TEST(Colors, WritingOverABackground) {
    t_jrgba black = {0, 0, 0, 1}, clear_black = {0, 0, 0, 0}, white = {1, 1, 1, 1};
    EXPECT_DOUBLE_EQ(get_lightness(black), 0);
    EXPECT_DOUBLE_EQ(get_lightness(clear_black), 1);
    EXPECT_DOUBLE_EQ(get_lightness(t_jrgba{1, 0, 0, 0.5}), 0.75);
    expect_color(get_grey_to_write_over_color(black, 0.2), 0.8, 0.8, 0.8, 1);
    expect_color(get_grey_to_write_over_color(clear_black, 0.2), 0.2, 0.2, 0.2, 1);
    t_jrgba text = {0.1, 0.1, 0.1, 1};
    correct_color_to_write_over_color(&text, black);
    expect_color(text, 0.9, 0.9, 0.9, 1);
    t_jrgba white_text = white;
    correct_color_to_write_over_color(&white_text, black);
    expect_color(white_text, 1, 1, 1, 1);
}

TEST(Colors, VelocityScalings) {
    t_jrgba c = {0.5, 0, 0.25, 0.8};
    t_jrgba loud = c;
    apply_velocity_colorscale(&loud, 127);
    expect_color(loud, 0.5, 0, 0.25, 0.8);
    t_jrgba soft = c;
    apply_velocity_colorscale(&soft, 1);
    expect_color(soft, 0.9, 0.8, 0.85, 0.8);
    t_jrgba a = c;
    apply_velocity_alphascale(&a, 1);
    EXPECT_NEAR(a.alpha, 0.24, 1e-12);
    a = c;
    apply_velocity_alphascale(&a, 127);
    EXPECT_NEAR(a.alpha, 0.8, 1e-12);
    t_jrgba spectrum = c;
    apply_velocity_colorspectrum(&spectrum, 64);
    t_jrgba wheel = double_to_color(64, 1, 127, 0);
    expect_color(spectrum, wheel.red, wheel.green, wheel.blue, wheel.alpha);
}

TEST(Colors, CoordinatesAndNormalisations) {
    double x = -1, y = -1;
    EXPECT_EQ(get_color_xy_coordinates(t_jrgba{0.8, 0.4, 0.2, 1}, &x, &y), 0);
    EXPECT_DOUBLE_EQ(y, 0.8);
    EXPECT_DOUBLE_EQ(x, 0.75);
    EXPECT_EQ(get_color_xy_coordinates(t_jrgba{0, 0, 0, 1}, &x, &y), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Full chroma and value give the base itself; value 0 gives black.
    t_jrgba base = {1, 0.5, 0, 0.7};
    expect_color(xy_coordinates_to_color(1, 1, base), 1, 0.5, 0, 0.7);
    expect_color(xy_coordinates_to_color(0, 1, base), 1, 1, 1, 0.7);
    expect_color(xy_coordinates_to_color(0.5, 0, base), 0, 0, 0, 0.7);
    t_jrgba wild = {1.5, -0.2, 0.5, 2};
    assure_color_goodness(&wild);
    expect_color(wild, 1, 0, 0.5, 1);

    expect_color(get_1normalized_color(t_jrgba{0.4, 0.2, 0.1, 0.5}), 1, 0.5, 0.25, 0.5);
    expect_color(get_1normalized_color(t_jrgba{0, 0, 0, 0.5}), 0, 0, 0, 0.5);
    expect_color(get_0normalized_color(t_jrgba{0.4, 0.2, 0.3, 1}), 1, 0, 0.5, 1);
    expect_color(get_0normalized_color(t_jrgba{0.3, 0.3, 0.3, 1}), 1, 0, 0, 1);
    expect_color(get_01normalized_color(t_jrgba{0.5, 0.3, 0.1, 1}), 1, 0.5, 0, 1);
}
