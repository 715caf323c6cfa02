// The host's vector graphics API as the system compiles against it: points,
// rectangles and colours, the graphics context with its current path, fonts
// and text layouts. Below the host calls, the controls that only hosts and
// tests use: image contexts that can be written as PNG, the recording of every
// call, and the switch to a deterministic text metric.
#pragma once

#include "platform/object.h"

typedef struct _pt {
    double x;
    double y;
} t_pt;

// x, y is the corner with the smallest coordinates.
typedef struct _rect {
    double x;
    double y;
    double width;
    double height;
} t_rect;

typedef struct _jrgba {
    double red;
    double green;
    double blue;
    double alpha;
} t_jrgba;

// The hue is in radians in this system, 0 <= hue < 2 pi.
typedef struct _jhsla {
    double hue;
    double saturation;
    double lightness;
    double alpha;
} t_jhsla;

struct _jgraphics;
struct _jfont;
struct _jtextlayout;
typedef struct _jgraphics t_jgraphics;
typedef struct _jfont t_jfont;
typedef struct _jtextlayout t_jtextlayout;

typedef enum {
    JGRAPHICS_TEXT_JUSTIFICATION_LEFT = 1,
    JGRAPHICS_TEXT_JUSTIFICATION_RIGHT = 2,
    JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED = 4,
    JGRAPHICS_TEXT_JUSTIFICATION_TOP = 8,
    JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM = 16,
    JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED = 32,
    JGRAPHICS_TEXT_JUSTIFICATION_HJUSTIFIED = 64,
    JGRAPHICS_TEXT_JUSTIFICATION_CENTERED = 36
} t_jgraphics_text_justification;

typedef enum { JGRAPHICS_TEXTLAYOUT_NOWRAP = 1, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS = 3 } t_jgraphics_textlayout_flags;

typedef enum { JGRAPHICS_FONT_SLANT_NORMAL = 0, JGRAPHICS_FONT_SLANT_ITALIC = 1 } t_jgraphics_font_slant;
typedef enum { JGRAPHICS_FONT_WEIGHT_NORMAL = 0, JGRAPHICS_FONT_WEIGHT_BOLD = 1 } t_jgraphics_font_weight;

// Source colour and line width persist between calls. Path-building calls
// append to the current path; fill and stroke paint and then clear it, the
// _preserve forms keep it. The fill rule is non-zero winding.
PLATFORM_API void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* rgba);
PLATFORM_API void jgraphics_set_source_rgba(t_jgraphics* g, double red, double green, double blue, double alpha);
PLATFORM_API void jgraphics_set_line_width(t_jgraphics* g, double width);
PLATFORM_API double jgraphics_get_line_width(t_jgraphics* g);
PLATFORM_API void jgraphics_move_to(t_jgraphics* g, double x, double y);
PLATFORM_API void jgraphics_line_to(t_jgraphics* g, double x, double y);
PLATFORM_API void jgraphics_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3);
PLATFORM_API void jgraphics_close_path(t_jgraphics* g);
PLATFORM_API void jgraphics_new_path(t_jgraphics* g);
PLATFORM_API void jgraphics_rectangle(t_jgraphics* g, double x, double y, double width, double height);
// The oval arguments are the full width and height of the corner ellipse.
PLATFORM_API void jgraphics_rectangle_rounded(t_jgraphics* g, double x, double y, double width, double height,
                                              double ovalwidth, double ovalheight);
// Angles in radians, increasing: clockwise on the y-down surface.
PLATFORM_API void jgraphics_arc(t_jgraphics* g, double cx, double cy, double radius, double angle1, double angle2);
PLATFORM_API void jgraphics_ovalarc(t_jgraphics* g, double cx, double cy, double radiusx, double radiusy, double angle1,
                                    double angle2);
PLATFORM_API void jgraphics_stroke(t_jgraphics* g);
PLATFORM_API void jgraphics_stroke_preserve(t_jgraphics* g);
PLATFORM_API void jgraphics_fill(t_jgraphics* g);
PLATFORM_API void jgraphics_fill_preserve(t_jgraphics* g);
// The fast calls paint at once with the current source and leave the current
// path as it was.
PLATFORM_API void jgraphics_line_draw_fast(t_jgraphics* g, double x1, double y1, double x2, double y2, double width);
PLATFORM_API void jgraphics_rectangle_fill_fast(t_jgraphics* g, double x, double y, double width, double height);
PLATFORM_API void jgraphics_rectangle_draw_fast(t_jgraphics* g, double x, double y, double width, double height,
                                                double border);

// Fonts. Sizes are in surface pixels.
PLATFORM_API t_jfont* jfont_create(const char* family, t_jgraphics_font_slant slant, t_jgraphics_font_weight weight,
                                   double size);
PLATFORM_API void jfont_destroy(t_jfont* font);
PLATFORM_API void jfont_text_measure(t_jfont* font, const char* utf8, double* width, double* height);
// A new array of the installed font names; the caller frees it with sysmem_freeptr.
PLATFORM_API t_max_err jfont_getfontlist(long* count, t_symbol*** fontnames);

// Text layouts: the text is laid out in the box with the justification bits;
// flags 0 wrap at the box width, 1 keep one line, 3 keep one line ending in an
// ellipsis. Drawing clips to the box and leaves the context's path, current
// point, source and line width as they were.
PLATFORM_API t_jtextlayout* jtextlayout_create(void);
PLATFORM_API void jtextlayout_set(t_jtextlayout* layout, const char* utf8, t_jfont* font, double x, double y,
                                  double width, double height, t_jgraphics_text_justification justification,
                                  long flags);
PLATFORM_API void jtextlayout_settextcolor(t_jtextlayout* layout, const t_jrgba* color);
PLATFORM_API void jtextlayout_draw(t_jtextlayout* layout, t_jgraphics* g);
PLATFORM_API void jtextlayout_destroy(t_jtextlayout* layout);

// ---- Controls for hosts and tests ----

// A context painting into a transparent image of the given size in pixels.
PLATFORM_API t_jgraphics* jgraphics_image_create(long width, long height);
PLATFORM_API void jgraphics_destroy(t_jgraphics* g);
// 0 on success.
PLATFORM_API long jgraphics_image_write_png(t_jgraphics* g, const char* path);
// The colour of one pixel, channels in 0..1, not premultiplied.
PLATFORM_API t_jrgba jgraphics_image_get_pixel(t_jgraphics* g, long x, long y);
// Number of elements (move, line, curve, close) in the current path.
PLATFORM_API long jgraphics_path_element_count(t_jgraphics* g);

// The recording keeps every host call made on the context, with its
// arguments, in order; painting goes on as usual.
#define JGRAPHICS_CALL_MAX_ARGS 9
typedef struct _jgraphics_call {
    const char* name;  // the call without its family prefix: "move_to", "textlayout_draw"...
    long argc;
    double argv[JGRAPHICS_CALL_MAX_ARGS];
    const char* text;  // the text of a textlayout_draw, else null
} t_jgraphics_call;

PLATFORM_API void jgraphics_set_recording(t_jgraphics* g, long on);
PLATFORM_API long jgraphics_recorded_count(t_jgraphics* g);
PLATFORM_API const t_jgraphics_call* jgraphics_recorded_call(t_jgraphics* g, long index);
PLATFORM_API void jgraphics_recording_clear(t_jgraphics* g);

// With the stub metric on, jfont_text_measure answers from a fixed table
// (per character, scaled by size / 10: digits 6, other printable characters 5,
// space and '.' 3; height 1.2 x size) and jfont_getfontlist gives the fixed
// list "Arial", "Courier", "Helvetica", "Times". Off, both come from the
// installed fonts.
PLATFORM_API void jfont_set_stub_metric(long on);
// Fonts and text layouts alive; tests check that each call releases its own.
PLATFORM_API long jfont_live_count(void);
PLATFORM_API long jtextlayout_live_count(void);
