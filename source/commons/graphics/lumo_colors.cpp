// Colour values: blends, HSL conversions, the wheel, the palette, contrast
// corrections and velocity scalings.
#include "graphics/lumo_colors.h"

#include "values/lumo_math_utilities.h"

#include <cmath>

namespace {

const double colors_two_pi = 6.283185307179586;
const double colors_pi = 3.141592653589793;

// Rows hold red, green and blue. long_to_color takes a row as n % 10, so the number of rows and
// that modulus must change together.
const double colors_palette[10][3] = {
    {0.77, 0.11, 0}, {0.57, 0.41, 0}, {0, 0.53, 0.03}, {0.88, 0.42, 0.04}, {0.05, 0.62, 0.87},
    {0, 0, 0.81},    {0, 0.61, 0.42}, {0.68, 0.77, 0}, {0.53, 0, 0.59},    {0.84, 0.69, 0},
};

// A channel pushed out of range comes back into 0..1; anything not above 0, NaN included, is 0.
double colors_clip_channel(double c) {
    if (!(c > 0)) return 0;
    return c > 1 ? 1 : c;
}

// fmax and fmin pass over a NaN when the other argument is a number, so one NaN channel does not
// spoil the extremes.
double colors_max3(double a, double b, double c) {
    return fmax(a, fmax(b, c));
}

double colors_min3(double a, double b, double c) {
    return fmin(a, fmin(b, c));
}

}  // namespace

t_jrgba build_jrgba(double red, double green, double blue, double alpha) {
    t_jrgba c;
    c.red = red;
    c.green = green;
    c.blue = blue;
    c.alpha = alpha;
    return c;
}

void set_jrgba(t_jrgba* color, double red, double green, double blue, double alpha) {
    *color = build_jrgba(red, green, blue, alpha);
}

t_jrgba get_grey(double level) {
    return build_jrgba(level, level, level, 1);
}

t_jrgba change_alpha(t_jrgba color, double alpha) {
    color.alpha = alpha;
    return color;
}

// Each channel is clipped on its own, so a strong factor can shift the hue: (0.3, 0.6, 0) times 2
// gives (0.6, 1, 0), not the original ratio.
t_jrgba change_luminosity(t_jrgba color, double factor) {
    return build_jrgba(colors_clip_channel(color.red * factor), colors_clip_channel(color.green * factor),
                       colors_clip_channel(color.blue * factor), color.alpha);
}

t_jrgba add_luminosity(t_jrgba color, double amount) {
    return build_jrgba(colors_clip_channel(color.red + amount), colors_clip_channel(color.green + amount),
                       colors_clip_channel(color.blue + amount), color.alpha);
}

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate, possibly
// beyond 0..1.
t_jrgba color_interp(t_jrgba a, t_jrgba b, double t) {
    return build_jrgba((1 - t) * a.red + t * b.red, (1 - t) * a.green + t * b.green, (1 - t) * a.blue + t * b.blue,
                       (1 - t) * a.alpha + t * b.alpha);
}

// a lies in front of b. The resulting channels are already weighted by coverage: half-transparent
// red over opaque white gives (1, 0.5, 0.5) with alpha 1.
t_jrgba color_alphablend(t_jrgba a, t_jrgba b) {
    double back = (1 - a.alpha) * b.alpha;
    return build_jrgba(a.red * a.alpha + back * b.red, a.green * a.alpha + back * b.green,
                       a.blue * a.alpha + back * b.blue, 1 - (1 - a.alpha) * (1 - b.alpha));
}

// A difference exactly equal to the tolerance still counts as equal, so a tolerance of 0 asks for
// identical channels.
char are_colors_equal(t_jrgba a, t_jrgba b, double tolerance) {
    return !(fabs(a.red - b.red) > tolerance || fabs(a.green - b.green) > tolerance ||
             fabs(a.blue - b.blue) > tolerance || fabs(a.alpha - b.alpha) > tolerance);
}

t_jhsla rgba_to_hsla(t_jrgba c) {
    double mx = colors_max3(c.red, c.green, c.blue);
    double mn = colors_min3(c.red, c.green, c.blue);
    double chroma = mx - mn;
    double h = 0;
    // For a grey there is no chroma to divide by, so the hue stays 0.
    if (chroma != 0) {
        if (c.red == mx)
            h = fmod((c.green - c.blue) / chroma, 6);
        else if (c.green == mx)
            h = (c.blue - c.red) / chroma + 2;
        else
            h = (c.red - c.green) / chroma + 4;
    }
    t_jhsla out;
    // h counts sixths of a turn and is negative when red leads and blue exceeds green. For (1, 0,
    // 0.5) it is -0.5, which wraps from -pi/6 to 11*pi/6.
    out.hue = positive_fmod(colors_pi * h / 3, colors_two_pi);
    out.lightness = (mx + mn) / 2;
    // Testing chroma first also covers black and white, where the divisor would be 0.
    out.saturation = chroma == 0 ? 0 : chroma / (1 - fabs(2 * out.lightness - 1));
    out.alpha = c.alpha;
    return out;
}

// Inverse of rgba_to_hsla. The hue must lie in 0 up to a full turn; outside it no sector matches
// and the result is a plain grey.
t_jrgba hsla_to_rgba(t_jhsla c) {
    double chroma = (1 - fabs(2 * c.lightness - 1)) * c.saturation;
    double h = c.hue / 1.0471975511965976;
    double x = chroma * (1 - fabs(fmod(h, 2) - 1));
    double r = 0, g = 0, b = 0;
    if (h >= 0 && h < 1) {
        r = chroma;
        g = x;
    } else if (h >= 1 && h < 2) {
        r = x;
        g = chroma;
    } else if (h >= 2 && h < 3) {
        g = chroma;
        b = x;
    } else if (h >= 3 && h < 4) {
        g = x;
        b = chroma;
    } else if (h >= 4 && h < 5) {
        r = x;
        b = chroma;
    } else if (h >= 5 && (h < 6 || c.hue < colors_two_pi)) {
        // A hue just below a full turn divides out to exactly 6: it is still in the last sector.
        r = chroma;
        b = x;
    }
    // Shifting all channels by m centres the largest and smallest on the requested lightness.
    double m = c.lightness - chroma / 2;
    return build_jrgba(r + m, g + m, b + m, c.alpha);
}

t_jrgba double_to_color(double value, double minimum, double maximum, char six_sectors) {
    // An empty range would divide by zero, so the value is then read against 0..1 instead.
    if (minimum == maximum) {
        minimum = 0;
        maximum = 1;
    }
    // p is the position in wheel sectors. Velocity 64 in 1..127 with five sectors gives 5 * 63 /
    // 126 = 2.5, hence green 1 and blue 0.5 before softening.
    double p = (six_sectors ? 6 : 5) * (value - minimum) / (maximum - minimum);
    t_jrgba c = build_jrgba(0, 0, 0, 1);
    if (p >= 0 && p <= 1) {
        c.red = 1;
        c.green = p;
    } else if (p >= 1 && p <= 2) {
        c.green = 1;
        c.red = 2 - p;
    } else if (p >= 2 && p <= 3) {
        c.green = 1;
        c.blue = p - 2;
    } else if (p >= 3 && p <= 4) {
        c.blue = 1;
        c.green = 4 - p;
    } else if (p >= 4 && p <= 5) {
        c.blue = 1;
        c.red = p - 4;
    } else {
        c.red = 1;
        c.blue = 6 - p;
    }
    t_jhsla hsl = rgba_to_hsla(c);
    // Halving the saturation softens the wheel: pure red becomes (0.75, 0.25, 0.25).
    // color_to_double undoes this by normalizing before it reads the position.
    hsl.saturation /= 2;
    return hsla_to_rgba(hsl);
}

double color_to_double(t_jrgba color, double minimum, double maximum, char six_sectors) {
    // Normalizing stretches the channels to exactly 0 and 1, which the equality tests below depend
    // on. (0.75, 0.25, 0.25) becomes (1, 0, 0), so h is 0 and the result is minimum. Greys and
    // black also normalize to red.
    t_jrgba n = get_01normalized_color(color);
    double h;
    if (n.red == 1 && n.blue == 0)
        h = n.green;
    else if (n.green == 1 && n.blue == 0)
        h = 2 - n.red;
    else if (n.red == 0 && n.green == 1)
        h = 2 + n.blue;
    else if (n.red == 0 && n.blue == 1)
        h = 4 - n.green;
    else if (n.green == 0 && n.blue == 1)
        h = 4 + n.red;
    else
        h = 6 - n.blue;
    return minimum + (maximum - minimum) * h / (six_sectors ? 6 : 5);
}

t_jrgba long_to_color(long n) {
    // Negative numbers all take the first row; others repeat every ten, so 23 takes row 3.
    long row = n < 0 ? 0 : n % 10;
    return build_jrgba(colors_palette[row][0], colors_palette[row][1], colors_palette[row][2], 1);
}

double get_lightness(t_jrgba c) {
    double l = (colors_max3(c.red, c.green, c.blue) + colors_min3(c.red, c.green, c.blue)) / 2;
    // Transparency counts as white showing through: black with alpha 0.25 has lightness 0.75.
    return l + (1 - c.alpha) * (1 - l);
}

t_jrgba get_grey_to_write_over_color(t_jrgba background, double level) {
    // On a dark background the grey is mirrored, so level 0.1 is written as 0.9.
    return get_lightness(background) < 0.3 ? get_grey(1 - level) : get_grey(level);
}

void correct_color_to_write_over_color(t_jrgba* color, t_jrgba background) {
    // Only a color too close in lightness to the background is inverted; its alpha is kept. Opaque
    // grey 0.2 over black becomes 0.8.
    if (fabs(get_lightness(*color) - get_lightness(background)) < 0.35) {
        color->red = 1 - color->red;
        color->green = 1 - color->green;
        color->blue = 1 - color->blue;
    }
}

void apply_velocity_colorscale(t_jrgba* color, double velocity) {
    // x is the share of white: 0.8 at velocity 1, 0.4 at 64 and 0 at 127, where the color is left
    // as it was.
    double x = 0.8 * (1 - (velocity - 1) / 126);
    color->red = (1 - x) * color->red + x;
    color->green = (1 - x) * color->green + x;
    color->blue = (1 - x) * color->blue + x;
}

void apply_velocity_colorspectrum(t_jrgba* color, double velocity) {
    *color = double_to_color(velocity, 1, 127, 0);
}

void apply_velocity_alphascale(t_jrgba* color, double velocity) {
    // Scales the existing alpha, from 0.3 of it at velocity 1 to all of it at 127. Repeated calls
    // therefore accumulate.
    color->alpha *= 0.3 + 0.7 * (velocity - 1) / 126;
}

char get_color_xy_coordinates(t_jrgba color, double* x, double* y) {
    double mx = colors_max3(color.red, color.green, color.blue);
    double mn = colors_min3(color.red, color.green, color.blue);
    *y = mx;
    // Black has no defined x, so x is set to 0 and the return value 1 tells the caller so.
    if (!(mx > 0)) {
        *x = 0;
        return 1;
    }
    *x = (mx - mn) / mx;
    return 0;
}

// Rebuilds a color from the coordinates of get_color_xy_coordinates, given its pure hue as base.
// With base red and x = y = 0.5, white blends to (1, 0.5, 0.5), then black takes it to (0.5, 0.25,
// 0.25).
t_jrgba xy_coordinates_to_color(double x, double y, t_jrgba base) {
    t_jrgba c = color_interp(build_jrgba(1, 1, 1, 1), base, x);
    c = color_interp(c, build_jrgba(0, 0, 0, 1), 1 - y);
    // The blends with opaque white and black also mixed the alpha, so it is restored from base.
    c.alpha = base.alpha;
    assure_color_goodness(&c);
    return c;
}

void assure_color_goodness(t_jrgba* color) {
    clip_double(&color->red, 0, 1);
    clip_double(&color->green, 0, 1);
    clip_double(&color->blue, 0, 1);
    clip_double(&color->alpha, 0, 1);
}

t_jrgba get_1normalized_color(t_jrgba c) {
    // Black has no largest channel to scale up and would divide by zero.
    if (c.red == 0 && c.green == 0 && c.blue == 0) return c;
    double mx = colors_max3(c.red, c.green, c.blue);
    t_jrgba out = build_jrgba(c.red / mx, c.green / mx, c.blue / mx, c.alpha);
    // The largest channel is set to exactly 1: the wheel reading tests equality with 1.
    if (c.red == mx)
        out.red = 1;
    else if (c.green == mx)
        out.green = 1;
    else
        out.blue = 1;
    assure_color_goodness(&out);
    return out;
}

t_jrgba get_0normalized_color(t_jrgba c) {
    double mx = colors_max3(c.red, c.green, c.blue);
    double mn = colors_min3(c.red, c.green, c.blue);
    t_jrgba out;
    // Equal channels carry no hue and would divide by zero; red, the start of the wheel, stands
    // for them.
    if (mx == mn)
        out = build_jrgba(1, 0, 0, c.alpha);
    else
        out = build_jrgba((c.red - mn) / (mx - mn), (c.green - mn) / (mx - mn), (c.blue - mn) / (mx - mn), c.alpha);
    assure_color_goodness(&out);
    return out;
}

t_jrgba get_01normalized_color(t_jrgba c) {
    return get_0normalized_color(get_1normalized_color(c));
}
