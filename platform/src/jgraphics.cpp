// The graphics context of the stand-in, over cairo: image contexts, the path
// calls, painting, the fast calls and the recording of every call.
#include "jgraphics_private.h"

#include <cmath>
#include <cstring>

namespace {

// Cairo puts a context into a permanent error state on some non-finite input,
// so such coordinates are recorded but never handed on.
bool jg_finite(std::initializer_list<double> values) {
    // One NaN or infinity rejects the whole set, so a call is either carried out with all its
    // values or not at all.
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Keeps the current path aside while a call paints a path of its own.
struct jg_path_keeper {
    cairo_t* cr;
    cairo_path_t* path;
    // The initialiser list copies the path before the body clears it. The reverse order would save
    // an empty path.
    explicit jg_path_keeper(cairo_t* c) : cr(c), path(cairo_copy_path(c)) { cairo_new_path(cr); }
    ~jg_path_keeper() {
        // Whatever the painting left behind is dropped first, so the caller's path is not joined
        // to it. A copy that failed is not appended, but it still has to be destroyed.
        cairo_new_path(cr);
        if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
        cairo_path_destroy(path);
    }
    jg_path_keeper(const jg_path_keeper&) = delete;
    jg_path_keeper& operator=(const jg_path_keeper&) = delete;
};

// One quarter (or any part) of an ellipse, appended to the path.
void jg_elliptic_arc(cairo_t* cr, double cx, double cy, double rx, double ry, double a1, double a2) {
    // The arc is a unit circle under a scaled matrix: with rx 10 and ry 5, angle 0 lands at cx +
    // 10 and angle pi/2 at cy + 5. Restoring the matrix keeps the path, which cairo does not save
    // with the state, and stops a later stroke from being stretched. Both radii must be non-zero.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a1, a2);
    cairo_restore(cr);
}

}  // namespace

void jgraphics_record(t_jgraphics* g, const char* name, std::initializer_list<double> args, const char* text) {
    if (!g->recording) return;
    // The record is built in place at the end of the deque, which does not move the older ones, so
    // pointers given out by jgraphics_recorded_call survive later calls.
    g->calls.emplace_back();
    jgraphics_recorded& r = g->calls.back();
    r.call.name = name;
    r.call.argc = 0;
    // Arguments beyond the fixed array are dropped, and the slots left over are zeroed, so records
    // can be compared whole.
    for (double a : args)
        if (r.call.argc < JGRAPHICS_CALL_MAX_ARGS) r.call.argv[r.call.argc++] = a;
    for (long i = r.call.argc; i < JGRAPHICS_CALL_MAX_ARGS; i++) r.call.argv[i] = 0;
    if (text) r.text = text;
    // The pointer is taken after the copy because it points into this record's own string. A call
    // without text keeps null, which differs from a call with empty text.
    r.call.text = text ? r.text.c_str() : nullptr;
}

t_jgraphics* jgraphics_image_create(long width, long height) {
    // A size below 1 is raised to 1, so 0 by -5 gives an image of one pixel.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    auto* g = new _jgraphics();
    g->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    g->cr = cairo_create(g->surface);
    // The host's contexts start with an opaque black source and a width of 1.
    cairo_set_source_rgba(g->cr, 0, 0, 0, 1);
    cairo_set_fill_rule(g->cr, CAIRO_FILL_RULE_WINDING);
    // The width is held twice, here and in cairo, and jgraphics_get_line_width reads only this
    // field. Both must change together.
    g->line_width = 1;
    cairo_set_line_width(g->cr, 1);
    g->recording = false;
    return g;
}

void jgraphics_destroy(t_jgraphics* g) {
    if (!g) return;
    // The context holds its own reference to the surface, so the pixels go only when both
    // references are dropped.
    cairo_destroy(g->cr);
    cairo_surface_destroy(g->surface);
    delete g;
}

long jgraphics_image_write_png(t_jgraphics* g, const char* path) {
    // The flush makes cairo finish pending drawing before the image is written. The result is 0 on
    // success and 1 on failure.
    cairo_surface_flush(g->surface);
    return cairo_surface_write_to_png(g->surface, path) == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

t_jrgba jgraphics_image_get_pixel(t_jgraphics* g, long x, long y) {
    t_jrgba c = {0, 0, 0, 0};
    cairo_surface_flush(g->surface);
    int w = cairo_image_surface_get_width(g->surface);
    int h = cairo_image_surface_get_height(g->surface);
    // A point outside the image reads as transparent black, the same as a pixel never painted.
    if (x < 0 || y < 0 || x >= w || y >= h) return c;
    const unsigned char* row =
        cairo_image_surface_get_data(g->surface) + y * cairo_image_surface_get_stride(g->surface);
    uint32_t px;
    // The pixel is one 32-bit word in native byte order with alpha in the top byte, so copying the
    // whole word and shifting works on either byte order.
    std::memcpy(&px, row + 4 * x, 4);
    double a = ((px >> 24) & 0xff) / 255.0;
    c.alpha = a;
    if (a > 0) {
        // The image holds premultiplied channels.
        c.red = ((px >> 16) & 0xff) / 255.0 / a;
        // Dividing by alpha undoes the premultiplication: a stored green of 64 under an alpha of
        // 128 gives 0.5. Alpha 0 skips this, as it would divide by zero.
        c.green = ((px >> 8) & 0xff) / 255.0 / a;
        c.blue = (px & 0xff) / 255.0 / a;
    }
    return c;
}

long jgraphics_path_element_count(t_jgraphics* g) {
    cairo_path_t* path = cairo_copy_path(g->cr);
    long n = 0;
    // An element's length counts its header and its points, so the step goes from header to
    // header. A move, a line and a curve take 2, 2 and 4 entries, which makes 8 entries but a
    // count of 3.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) n++;
    cairo_path_destroy(path);
    return n;
}

void jgraphics_set_recording(t_jgraphics* g, long on) {
    // Switching off only stops new records; those already made stay until they are cleared.
    g->recording = on != 0;
}

long jgraphics_recorded_count(t_jgraphics* g) {
    return static_cast<long>(g->calls.size());
}

const t_jgraphics_call* jgraphics_recorded_call(t_jgraphics* g, long index) {
    // An index out of range gives null. A valid pointer lasts until the recording is cleared or
    // the context destroyed.
    if (index < 0 || index >= static_cast<long>(g->calls.size())) return nullptr;
    return &g->calls[static_cast<size_t>(index)].call;
}

void jgraphics_recording_clear(t_jgraphics* g) {
    g->calls.clear();
}

void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* c) {
    jgraphics_record(g, "set_source_jrgba", {c->red, c->green, c->blue, c->alpha});
    if (jg_finite({c->red, c->green, c->blue, c->alpha}))
        cairo_set_source_rgba(g->cr, c->red, c->green, c->blue, c->alpha);
}

void jgraphics_set_source_rgba(t_jgraphics* g, double r, double gr, double b, double a) {
    jgraphics_record(g, "set_source_rgba", {r, gr, b, a});
    if (jg_finite({r, gr, b, a})) cairo_set_source_rgba(g->cr, r, gr, b, a);
}

void jgraphics_set_line_width(t_jgraphics* g, double width) {
    jgraphics_record(g, "set_line_width", {width});
    // A refused width changes neither copy, so the getter still tells what the next stroke will
    // use.
    if (jg_finite({width}) && width >= 0) {
        g->line_width = width;
        cairo_set_line_width(g->cr, width);
    }
}

double jgraphics_get_line_width(t_jgraphics* g) {
    return g->line_width;
}

void jgraphics_move_to(t_jgraphics* g, double x, double y) {
    jgraphics_record(g, "move_to", {x, y});
    if (jg_finite({x, y})) cairo_move_to(g->cr, x, y);
}

void jgraphics_line_to(t_jgraphics* g, double x, double y) {
    jgraphics_record(g, "line_to", {x, y});
    if (jg_finite({x, y})) cairo_line_to(g->cr, x, y);
}

void jgraphics_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3) {
    jgraphics_record(g, "curve_to", {x1, y1, x2, y2, x3, y3});
    if (jg_finite({x1, y1, x2, y2, x3, y3})) cairo_curve_to(g->cr, x1, y1, x2, y2, x3, y3);
}

void jgraphics_close_path(t_jgraphics* g) {
    jgraphics_record(g, "close_path", {});
    cairo_close_path(g->cr);
}

void jgraphics_new_path(t_jgraphics* g) {
    jgraphics_record(g, "new_path", {});
    cairo_new_path(g->cr);
}

void jgraphics_rectangle(t_jgraphics* g, double x, double y, double w, double h) {
    jgraphics_record(g, "rectangle", {x, y, w, h});
    if (jg_finite({x, y, w, h})) cairo_rectangle(g->cr, x, y, w, h);
}

void jgraphics_rectangle_rounded(t_jgraphics* g, double x, double y, double w, double h, double ovalw, double ovalh) {
    jgraphics_record(g, "rectangle_rounded", {x, y, w, h, ovalw, ovalh});
    if (!jg_finite({x, y, w, h, ovalw, ovalh})) return;
    // A negative size is turned into the same box with a positive one: x 10 and w -4 become x 6
    // and w 4. The corner arithmetic below depends on this.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    // The oval arguments are diameters; a corner never takes more than half a side.
    double rx = std::fmin(std::fabs(ovalw) / 2, w / 2);
    // With h 20, an ovalh of 8 gives a radius of 4, while 50 would give 25 and is cut to 10, where
    // the two arcs on a side meet.
    double ry = std::fmin(std::fabs(ovalh) / 2, h / 2);
    // A zero radius on either axis means square corners, and it must not reach the scaling in
    // jg_elliptic_arc.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(g->cr, x, y, w, h);
        return;
    }
    cairo_t* cr = g->cr;
    // Without a new sub-path, cairo would draw a line from the current point to the first corner.
    cairo_new_sub_path(cr);
    // The corners run top right, bottom right, bottom left, top left. Since y points down, growing
    // angles turn clockwise, and cairo joins each arc to the end of the last one, which draws the
    // straight sides. Changing the order would cross them.
    jg_elliptic_arc(cr, x + w - rx, y + ry, rx, ry, -M_PI / 2, 0);
    jg_elliptic_arc(cr, x + w - rx, y + h - ry, rx, ry, 0, M_PI / 2);
    jg_elliptic_arc(cr, x + rx, y + h - ry, rx, ry, M_PI / 2, M_PI);
    jg_elliptic_arc(cr, x + rx, y + ry, rx, ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void jgraphics_arc(t_jgraphics* g, double cx, double cy, double r, double a1, double a2) {
    jgraphics_record(g, "arc", {cx, cy, r, a1, a2});
    if (jg_finite({cx, cy, r, a1, a2})) cairo_arc(g->cr, cx, cy, std::fabs(r), a1, a2);
}

void jgraphics_ovalarc(t_jgraphics* g, double cx, double cy, double rx, double ry, double a1, double a2) {
    jgraphics_record(g, "ovalarc", {cx, cy, rx, ry, a1, a2});
    // A flat ellipse would need a singular matrix, which cairo refuses for good.
    if (!jg_finite({cx, cy, rx, ry, a1, a2}) || rx == 0 || ry == 0) return;
    // No sub-path is started here, so the arc is joined by a line to the current point if there is
    // one.
    jg_elliptic_arc(g->cr, cx, cy, std::fabs(rx), std::fabs(ry), a1, a2);
}

void jgraphics_stroke(t_jgraphics* g) {
    jgraphics_record(g, "stroke", {});
    // Painting uses up the path. To fill and outline one shape, the first of the two calls must be
    // the preserve form.
    cairo_stroke(g->cr);
}

void jgraphics_stroke_preserve(t_jgraphics* g) {
    jgraphics_record(g, "stroke_preserve", {});
    cairo_stroke_preserve(g->cr);
}

void jgraphics_fill(t_jgraphics* g) {
    jgraphics_record(g, "fill", {});
    cairo_fill(g->cr);
}

void jgraphics_fill_preserve(t_jgraphics* g) {
    jgraphics_record(g, "fill_preserve", {});
    cairo_fill_preserve(g->cr);
}

// The fast calls paint at once on a path of their own and give the caller's
// path back untouched, so a stroke that follows them paints only what the
// caller had built (nothing, in the painters that use them).
void jgraphics_line_draw_fast(t_jgraphics* g, double x1, double y1, double x2, double y2, double width) {
    jgraphics_record(g, "line_draw_fast", {x1, y1, x2, y2, width});
    if (!jg_finite({x1, y1, x2, y2, width})) return;
    // The keeper is made before cairo_save and ends after cairo_restore, so the path is copied and
    // put back under the same matrix.
    jg_path_keeper keep(g->cr);
    cairo_save(g->cr);
    // This width lasts only until the restore and is not stored in line_width, so the caller's
    // width stays in force.
    cairo_set_line_width(g->cr, std::fabs(width));
    cairo_move_to(g->cr, x1, y1);
    cairo_line_to(g->cr, x2, y2);
    cairo_stroke(g->cr);
    cairo_restore(g->cr);
}

void jgraphics_rectangle_fill_fast(t_jgraphics* g, double x, double y, double w, double h) {
    jgraphics_record(g, "rectangle_fill_fast", {x, y, w, h});
    if (!jg_finite({x, y, w, h})) return;
    // A fill with the current source changes nothing but the path, so the keeper is enough and no
    // state is saved.
    jg_path_keeper keep(g->cr);
    cairo_rectangle(g->cr, x, y, w, h);
    cairo_fill(g->cr);
}

void jgraphics_rectangle_draw_fast(t_jgraphics* g, double x, double y, double w, double h, double border) {
    jgraphics_record(g, "rectangle_draw_fast", {x, y, w, h, border});
    if (!jg_finite({x, y, w, h, border})) return;
    jg_path_keeper keep(g->cr);
    cairo_save(g->cr);
    // The stroke is centred on the edges, so a border of 2 reaches 1 outside the rectangle and 1
    // inside.
    cairo_set_line_width(g->cr, std::fabs(border));
    cairo_rectangle(g->cr, x, y, w, h);
    cairo_stroke(g->cr);
    cairo_restore(g->cr);
}
