// Painting on the host's graphics context: shapes, dashed and variable-width
// lines, striped rectangles, hairpins, arrows, the playhead, colour gradients,
// the polygon and closed-spline painters, and text written into a box,
// including numbers shortened until they fit. Shape painters take the context,
// then the colour or colours (border before fill), then their arguments.
#pragma once

#include "graphics/lumo_bezier.h"
#include "graphics/lumo_polygons.h"
#include "platform/jgraphics.h"

// Rectangles and fast calls.
void paint_line_fast(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double width);
// The last two numbers are an extent, not a second corner as in paint_line_fast: the area from
// (10, 20) to (50, 80) is passed as 10, 20, 40, 60. Both calls take a run of plain doubles, so the
// compiler cannot catch a corner given in place of a size.
void paint_filledrectangle(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height);
void paint_filledrectangle_fast(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height);
void paint_filledrectangle_rounded(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height,
                                   double ovalwidth, double ovalheight);
// With a single colour argument, the stroke width is the trailing number; the filled variant has
// the same list without it.
void paint_strokenrectangle(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height,
                            double linewidth);
void paint_strokenrectangle_fast(t_jgraphics* g, t_jrgba color, double x, double y, double width, double height,
                                 double linewidth);
// Both colours are passed by value and have the same type, so a swapped pair still compiles.
// Neither can be left out here; paint_rect takes pointers instead, where null means none.
void paint_rectangle(t_jgraphics* g, t_jrgba border, t_jrgba fill, double x, double y, double width, double height,
                     double linewidth);
void paint_rectangle_rounded(t_jgraphics* g, t_jrgba border, t_jrgba fill, double x, double y, double width,
                             double height, double linewidth, double ovalwidth, double ovalheight);

// Closed shapes, filled and stroked.
void paint_rhomboid(t_jgraphics* g, t_jrgba border, t_jrgba fill, double cx, double cy, double halfwidth,
                    double halfheight, double linewidth);
void paint_quadrilater(t_jgraphics* g, t_jrgba border, t_jrgba fill, double x1, double y1, double x2, double y2,
                       double x3, double y3, double x4, double y4, double linewidth);
void paint_triangle(t_jgraphics* g, t_jrgba border, t_jrgba fill, double x1, double y1, double x2, double y2, double x3,
                    double y3, double linewidth);

// Circles, ellipses and arcs; full turns run from 0 to 6.29.
void paint_circle_filled(t_jgraphics* g, t_jrgba color, double cx, double cy, double radius);
// The 6.29 of a full turn is a little more than two pi (about 6.2832), so the end passes the start
// by about 0.007 radians instead of stopping short of it.
void paint_circle(t_jgraphics* g, t_jrgba border, t_jrgba fill, double cx, double cy, double radius, double linewidth);
void paint_ellipse_filled(t_jgraphics* g, t_jrgba color, double cx, double cy, double radiusx, double radiusy);
void paint_ellipse_stroken(t_jgraphics* g, t_jrgba color, double cx, double cy, double radiusx, double radiusy,
                           double linewidth);
// The stroke width stands before the two angles, not last as in the other stroked shapes. All
// three are doubles, so putting an angle in its place compiles without a warning.
void paint_arc_stroken(t_jgraphics* g, t_jrgba color, double cx, double cy, double radius, double linewidth,
                       double start_angle, double end_angle);
void paint_circle_stroken(t_jgraphics* g, t_jrgba color, double cx, double cy, double radius, double linewidth);

void paint_bezier_curve(t_jgraphics* g, t_jrgba color, double x0, double y0, double x1, double y1, double x2, double y2,
                        double x3, double y3, double linewidth);
// One x serves both ends, followed by the two y values; this differs from the x, y pairs of
// paint_dashed_line.
void paint_playhead_line(t_jgraphics* g, t_jrgba color, double x, double y1, double y2, double linewidth, double size);

// Dashed lines, stripes, hairpins, arrows and gradients.
void paint_dashed_y_line(t_jgraphics* g, t_jrgba color, double x, double y1, double y2, double width,
                         double dash_length);
// Both x values come before the single y, so a line from (10, 5) to (90, 5) is passed as 10, 90,
// 5. Changing a call to paint_dashed_line means reordering these numbers as well as adding the
// second y.
void paint_dashed_x_line(t_jgraphics* g, t_jrgba color, double x1, double x2, double y, double width,
                         double dash_length);
void paint_dashed_line(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double width,
                       double dash_length);
// The two colours are background and then stripe, not border and then fill, and there is no stroke
// width: the last two numbers are the stripe and the gap.
void paint_stripedrectangle(t_jgraphics* g, t_jrgba background, t_jrgba stripe, double x, double y, double width,
                            double height, double stripe_width, double gap);
void paint_hairpin(t_jgraphics* g, t_jrgba color, long type, double x1, double x2, double y, double half_opening,
                   double linewidth, double dash_length, double fraction);
void paint_arrow(t_jgraphics* g, t_jrgba color, double x1, double y1, double x2, double y2, double linewidth,
                 double head_length, double head_width);
void paint_colorgradient_line(t_jgraphics* g, t_jrgba start_color, t_jrgba end_color, double x1, double y1, double x2,
                              double y2, double width, long steps, char spectrum, double start_value, double end_value,
                              double max_value);
// The arguments match paint_colorgradient_line except for the slope, which sits between y2 and the
// width. A call moved from one to the other must add or drop it at that place, not at the end.
void paint_colorgradient_curve(t_jgraphics* g, t_jrgba start_color, t_jrgba end_color, double x1, double y1, double x2,
                               double y2, double slope, double width, long steps, char spectrum, double start_value,
                               double end_value, double max_value);

// Rectangles, polygons and splines from records; colours by pointer, null for none.
void paint_rect(t_jgraphics* g, const t_rect* rect, const t_jrgba* border, const t_jrgba* fill, double linewidth,
                double corner_radius);
// The object comes before the context here and in paint_border, unlike the other painters of this
// group.
void paint_background(t_object* x, t_jgraphics* g, const t_rect* rect, const t_jrgba* color, double corner_radius);
void paint_border(t_object* x, t_jgraphics* g, const t_rect* rect, const t_jrgba* color, double linewidth,
                  double corner_radius);
// The polygon is const, so ownership stays with the caller, who still frees it after painting. It
// may have very few vertices: polygon_combine returns one with none when it finds no sound
// outline, and polygon_extrude can return a single vertex when no square around it is free of
// points.
void paint_polygon(t_jgraphics* g, const t_jrgba* border, const t_jrgba* fill, double linewidth,
                   const t_polygon* polygon);
void paint_beziercs(t_jgraphics* g, const t_jrgba* border, const t_jrgba* fill, double linewidth,
                    const t_beziercs* spline);
void paint_polygon_debug(t_jgraphics* g, const t_jrgba* border, const t_jrgba* fill, double linewidth,
                         const t_polygon* polygon, char labels);
// The order is reversed here: count and points first, then the colour, with the context last.
void paint_points_debug(long count, const t_pt* points, const t_jrgba* color, t_jgraphics* g);
// Takes a colour index instead of border and fill pointers, and the polygon comes before the
// context, so calls to paint_polygon_debug cannot be switched over by name alone.
void paint_polygon_debug_new(const t_polygon* polygon, t_jgraphics* g, long color_index, char labels);

// Text.
void write_text(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y, double width,
                double height, int justification, char nowrap, char ellipsis);
// Has no justification, wrapping or ellipsis arguments; a caller who must control those uses
// write_text. The single-line variant below takes the same arguments, so the two can be exchanged
// by name.
void write_text_standard(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y,
                         double width, double height);
void write_text_standard_singleline(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y,
                                    double width, double height);
void write_text_in_vertical(t_jgraphics* g, t_jfont* font, t_jrgba color, const char* text, double x, double y,
                            double width, double height, int justification, double line_factor);
// A null suffix is taken as "".
void write_long_if_there_is_space(t_jgraphics* g, t_jfont* font, t_jrgba color, long number, const char* suffix,
                                  double x, double y, double width, double height, int justification);
// The justification is an int and the decimal limit a long, side by side at the end. They convert
// to each other implicitly, so a swapped pair compiles.
void write_double_account_for_fixed_width(t_jgraphics* g, t_jfont* font, t_jrgba color, double number,
                                          const char* suffix, double x, double y, double width, double height,
                                          int justification, long max_decimals);
// Expects a symbol, not a C string; a plain name has to go through gensym first.
char is_font_installed(t_symbol* font_name);
// The variable arguments carry no count or type of their own, so n must not exceed the number of
// characters passed. Each one arrives promoted to int, even when the caller passes an unsigned
// short, and dest needs room for n elements.
void fill_unicodeChar_array(unsigned short* dest, long n, ...);
