// Fonts and text layouts of the stand-in, over pango with cairo, with a
// deterministic metric that tests switch on.
#include "jgraphics_private.h"

#include <pango/pangocairo.h>

#include <atomic>
#include <cstring>
#include <string>

struct _jfont {
    std::string family;
    t_jgraphics_font_slant slant;
    t_jgraphics_font_weight weight;
    double size;
};

struct _jtextlayout {
    std::string text;
    // This is a copy held by value. It is not counted in live_fonts, and it means something only
    // while has_font is true.
    _jfont font;
    bool has_font;
    double x, y, width, height;
    long justification;
    long flags;
    t_jrgba color;
};

namespace {

std::atomic<bool> stub_metric{false};
std::atomic<long> live_fonts{0};
std::atomic<long> live_layouts{0};

const char* const stub_font_names[] = {"Arial", "Courier", "Helvetica", "Times"};

// Widths are for a font of size 10 and are given per byte, not per character, so a letter of two
// UTF-8 bytes measures 10.
double jt_stub_char_width(unsigned char c) {
    if (c >= '0' && c <= '9') return 6;
    if (c == ' ' || c == '.') return 3;
    return 5;
}

// The caller owns the description and must free it. Any slant other than italic, and any weight
// other than bold, falls back to normal.
PangoFontDescription* jt_description(const _jfont& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.family.c_str());
    pango_font_description_set_style(d,
                                     f.slant == JGRAPHICS_FONT_SLANT_ITALIC ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_weight(d,
                                      f.weight == JGRAPHICS_FONT_WEIGHT_BOLD ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // The host's font sizes are in surface pixels.
    pango_font_description_set_absolute_size(d, f.size * PANGO_SCALE);
    return d;
}

// A layout of the text as one line, for measuring without a surface.
void jt_pango_measure(const _jfont& f, const char* text, double* w, double* h) {
    // The default font map belongs to pango and is not released here, unlike the context, the
    // layout and the description made below.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* ctx = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(ctx);
    PangoFontDescription* d = jt_description(f);
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, text, -1);
    PangoRectangle logical;
    // The logical extents are used rather than the ink, so spaces count towards the width and the
    // height is that of the line, not of the letters in it.
    pango_layout_get_extents(layout, nullptr, &logical);
    *w = static_cast<double>(logical.width) / PANGO_SCALE;
    *h = static_cast<double>(logical.height) / PANGO_SCALE;
    pango_font_description_free(d);
    g_object_unref(layout);
    g_object_unref(ctx);
}

}  // namespace

void jfont_set_stub_metric(long on) {
    // The switch affects measuring and the font list only. jtextlayout_draw lays out with pango in
    // either mode.
    stub_metric = on != 0;
}

long jfont_live_count(void) {
    return live_fonts.load();
}

long jtextlayout_live_count(void) {
    return live_layouts.load();
}

t_jfont* jfont_create(const char* family, t_jgraphics_font_slant slant, t_jgraphics_font_weight weight, double size) {
    // The name is copied into the font, so the caller's string may go away. Each font made here
    // must be destroyed once for the live count to return to zero.
    auto* f = new _jfont{family ? family : "", slant, weight, size};
    live_fonts++;
    return f;
}

void jfont_destroy(t_jfont* font) {
    if (!font) return;
    delete font;
    live_fonts--;
}

void jfont_text_measure(t_jfont* font, const char* utf8, double* width, double* height) {
    double w = 0, h = 0;
    const char* text = utf8 ? utf8 : "";
    // For "a 1" at size 20 the scale is 2 and the width (5 + 3 + 6) * 2 = 28, with a height of 24.
    // Empty text has width 0 but keeps the full height.
    if (stub_metric) {
        double scale = font->size / 10.0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
            w += jt_stub_char_width(*p) * scale;
        h = 1.2 * font->size;
    } else {
        jt_pango_measure(*font, text, &w, &h);
    }
    // Either result pointer may be null when the caller wants only the other.
    if (width) *width = w;
    if (height) *height = h;
}

t_max_err jfont_getfontlist(long* count, t_symbol*** fontnames) {
    if (stub_metric) {
        long n = sizeof(stub_font_names) / sizeof(stub_font_names[0]);
        auto** list = static_cast<t_symbol**>(sysmem_newptr(n * static_cast<long>(sizeof(t_symbol*))));
        // On failure the count and the list of the caller are left as they were. On success the
        // array passes to the caller, who has to free it.
        if (!list) return MAX_ERR_GENERIC;
        for (long i = 0; i < n; i++) list[i] = gensym(stub_font_names[i]);
        *count = n;
        *fontnames = list;
        return MAX_ERR_NONE;
    }
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &n);
    // Room for at least one entry is requested even when there are no families, so a null result
    // means that memory ran out and not that the list is empty.
    auto** list = static_cast<t_symbol**>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(t_symbol*))));
    if (!list) {
        g_free(families);
        return MAX_ERR_GENERIC;
    }
    for (int i = 0; i < n; i++) list[i] = gensym(pango_font_family_get_name(families[i]));
    // Only the array is freed; the family objects belong to the font map.
    g_free(families);
    *count = n;
    *fontnames = list;
    return MAX_ERR_NONE;
}

t_jtextlayout* jtextlayout_create(void) {
    auto* l = new _jtextlayout();
    // Until jtextlayout_set supplies a font, drawing is recorded but paints nothing.
    l->has_font = false;
    l->x = l->y = l->width = l->height = 0;
    l->justification = JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP;
    l->flags = 0;
    l->color = {0, 0, 0, 1};
    live_layouts++;
    return l;
}

void jtextlayout_destroy(t_jtextlayout* layout) {
    if (!layout) return;
    delete layout;
    live_layouts--;
}

void jtextlayout_set(t_jtextlayout* l, const char* utf8, t_jfont* font, double x, double y, double width, double height,
                     t_jgraphics_text_justification justification, long flags) {
    l->text = utf8 ? utf8 : "";
    // The font is copied: the caller may destroy it before the layout is drawn.
    l->has_font = font != nullptr;
    // With a null font the old copy stays in place but is ignored, because has_font is now false.
    // The colour is not touched by this call.
    if (font) l->font = *font;
    l->x = x;
    l->y = y;
    l->width = width;
    l->height = height;
    l->justification = justification;
    l->flags = flags;
}

void jtextlayout_settextcolor(t_jtextlayout* l, const t_jrgba* color) {
    // A null colour keeps the one already set.
    if (color) l->color = *color;
}

// Placement in the box: left, right, centred or justified across the width
// (left when no horizontal bit is set), top, bottom or centred in the height
// (top when no vertical bit is set); flags 0 wrap at the box width, the
// ellipsis cuts the one line at the box width; everything is clipped to the box.
void jtextlayout_draw(t_jtextlayout* l, t_jgraphics* g) {
    // The call is recorded before the font is checked, so a layout without one still shows up. The
    // colour is recorded without its alpha.
    jgraphics_record(g, "textlayout_draw",
                     {l->x, l->y, l->width, l->height, static_cast<double>(l->justification),
                      static_cast<double>(l->flags), l->color.red, l->color.green, l->color.blue},
                     l->text.c_str());
    if (!l->has_font) return;
    cairo_t* cr = g->cr;
    // The box below must be the only path when the clip is set, so the caller's path is copied and
    // cleared first.
    cairo_path_t* kept = cairo_copy_path(cr);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, l->x, l->y, l->width, l->height);
    // The clip can only shrink, so it is undone by the cairo_restore further down. Without that,
    // later drawing would stay confined to this box.
    cairo_clip(cr);
    cairo_new_path(cr);

    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = jt_description(l->font);
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, l->text.c_str(), -1);
    bool one_line = (l->flags & JGRAPHICS_TEXTLAYOUT_NOWRAP) != 0;
    // All bits of the constant must be set, so sharing only some of them with another flag does
    // not turn the ellipsis on.
    bool ellipsis = (l->flags & JGRAPHICS_TEXTLAYOUT_USEELLIPSIS) == JGRAPHICS_TEXTLAYOUT_USEELLIPSIS;
    // Flags 0 wrap and are bounded, NOWRAP alone is unbounded, and the ellipsis is bounded because
    // pango needs a width to know where to cut.
    bool bounded = !one_line || ellipsis;
    // A width of 100 becomes 102400 pango units. With a width of zero or less no limit is set, and
    // the text is aligned by hand below.
    if (bounded && l->width > 0) pango_layout_set_width(layout, static_cast<int>(l->width * PANGO_SCALE));
    if (!one_line) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (ellipsis) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    long j = l->justification;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    // The centre test comes second, so it wins if both bits are set.
    if (j & JGRAPHICS_TEXT_JUSTIFICATION_RIGHT) align = PANGO_ALIGN_RIGHT;
    if (j & JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED) align = PANGO_ALIGN_CENTER;
    pango_layout_set_alignment(layout, align);
    if (j & JGRAPHICS_TEXT_JUSTIFICATION_HJUSTIFIED) pango_layout_set_justify(layout, TRUE);

    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double tw = static_cast<double>(logical.width) / PANGO_SCALE;
    double th = static_cast<double>(logical.height) / PANGO_SCALE;
    double x = l->x, y = l->y;
    // An unbounded line is aligned here; a bounded one was aligned by pango.
    if (!bounded || l->width <= 0) {
        // In a box at x 10 and 100 wide, a text of 40 starts at 70 when right-aligned and at 40
        // when centred. A text of 120 starts at -10 or 0, and the clip cuts what sticks out.
        if (align == PANGO_ALIGN_RIGHT) x += l->width - tw;
        if (align == PANGO_ALIGN_CENTER) x += (l->width - tw) / 2;
    }
    // With a height of 50 and a text of 20, the bottom case moves down by 30 and the centred case
    // by 15.
    if (j & JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM) y += l->height - th;
    if (j & JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED) y += (l->height - th) / 2;

    cairo_set_source_rgba(cr, l->color.red, l->color.green, l->color.blue, l->color.alpha);
    // Pango puts the layout's top left corner at the current point, which is why x and y were
    // worked out for that corner.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(d);
    g_object_unref(layout);
    cairo_restore(cr);

    // Saving the state keeps the source and width; the path needs its own copy.
    cairo_new_path(cr);
    // The path is put back after the restore, so its coordinates are read under the matrix they
    // were copied with.
    if (kept->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, kept);
    cairo_path_destroy(kept);
}
