// Colours for the painters: construction, greys, blends, RGB and HSL with the
// hue in radians, the colour wheel and the ten-colour palette, readability
// corrections over a background and velocity scalings.
#pragma once

#include "platform/jgraphics.h"

t_jrgba build_jrgba(double red, double green, double blue, double alpha);
void set_jrgba(t_jrgba* color, double red, double green, double blue, double alpha);
t_jrgba get_grey(double level);
t_jrgba change_alpha(t_jrgba color, double alpha);
t_jrgba change_luminosity(t_jrgba color, double factor);
t_jrgba add_luminosity(t_jrgba color, double amount);
t_jrgba color_interp(t_jrgba a, t_jrgba b, double t);
t_jrgba color_alphablend(t_jrgba front, t_jrgba back);
char are_colors_equal(t_jrgba a, t_jrgba b, double tolerance);

t_jhsla rgba_to_hsla(t_jrgba color);
t_jrgba hsla_to_rgba(t_jhsla color);

// The wheel red, yellow, green, cyan, blue, magenta (and back to red with six_sectors).
t_jrgba double_to_color(double value, double minimum, double maximum, char six_sectors);
double color_to_double(t_jrgba color, double minimum, double maximum, char six_sectors);
t_jrgba long_to_color(long n);

double get_lightness(t_jrgba color);
t_jrgba get_grey_to_write_over_color(t_jrgba background, double level);
void correct_color_to_write_over_color(t_jrgba* color, t_jrgba background);

void apply_velocity_colorscale(t_jrgba* color, double velocity);
void apply_velocity_colorspectrum(t_jrgba* color, double velocity);
void apply_velocity_alphascale(t_jrgba* color, double velocity);

char get_color_xy_coordinates(t_jrgba color, double* x, double* y);
t_jrgba xy_coordinates_to_color(double x, double y, t_jrgba base);
void assure_color_goodness(t_jrgba* color);
t_jrgba get_1normalized_color(t_jrgba color);
t_jrgba get_0normalized_color(t_jrgba color);
t_jrgba get_01normalized_color(t_jrgba color);
