// The graphics stand-in: its path model, the fast calls, text layouts that
// leave the path alone, the stub metric and the recording.
#include "fixture.h"

#include "platform/jgraphics.h"

#include <cstring>
#include <limits>
#include <string>

// Fontconfig keeps its caches for the life of the process by design.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its unmangled name, hence extern "C". A "leak:" entry drops
    // reports whose stack has a matching module, function or source file, so other leaks in these
    // tests are still reported.
    return "leak:libfontconfig.so\n";
}

namespace {

// A namespace-scope object, so its constructor receives the lambda during static initialisation,
// ahead of the test bodies. The two counters are passed as functions, not values, so they can be
// read again later.
support_on_start graphics_counters([] {
    support_add_balance_counter("fonts", jfont_live_count);
    support_add_balance_counter("text layouts", jtextlayout_live_count);
});

// Owns one drawing context for the length of a test. The destructor frees it even when a failed
// ASSERT returns early. Pass it by reference: a copy would hold the same pointer and destroy it a
// second time.
struct image {
    t_jgraphics* g;
    explicit image(long w = 40, long h = 40) : g(jgraphics_image_create(w, h)) {}
    ~image() { jgraphics_destroy(g); }
};

const t_jrgba red = {1, 0, 0, 1};

}  // namespace

TEST(Jgraphics, FillAndStrokeClearThePathAndPreserveKeepsIt) {
    image im;
    jgraphics_set_source_jrgba(im.g, &red);
    jgraphics_rectangle(im.g, 5, 5, 10, 10);
    EXPECT_GT(jgraphics_path_element_count(im.g), 0);
    // The order matters: both preserve calls run on the same path, and only then does the plain
    // fill clear it. A clearing call any earlier would leave the later checks with nothing to see.
    jgraphics_fill_preserve(im.g);
    EXPECT_GT(jgraphics_path_element_count(im.g), 0);
    jgraphics_stroke_preserve(im.g);
    EXPECT_GT(jgraphics_path_element_count(im.g), 0);
    jgraphics_fill(im.g);
    EXPECT_EQ(jgraphics_path_element_count(im.g), 0);
    jgraphics_move_to(im.g, 0, 30);
    jgraphics_line_to(im.g, 40, 30);
    jgraphics_stroke(im.g);
    EXPECT_EQ(jgraphics_path_element_count(im.g), 0);

    t_jrgba inside = jgraphics_image_get_pixel(im.g, 10, 10);
    EXPECT_NEAR(inside.red, 1, 1e-9);
    EXPECT_NEAR(inside.alpha, 1, 1e-9);
    // Column 30 lies right of the square, which spans 5 to 15, and row 10 lies far above the line
    // stroked at y 30, so the pixel is untouched and its alpha is exactly 0.
    EXPECT_EQ(jgraphics_image_get_pixel(im.g, 30, 10).alpha, 0);
}

TEST(Jgraphics, SourceAndWidthPersistAndTheFillRuleIsNonzero) {
    image im;
    jgraphics_set_line_width(im.g, 3);
    jgraphics_set_source_jrgba(im.g, &red);
    // Two nested squares turning the same way: non-zero winding fills the hole too.
    jgraphics_rectangle(im.g, 2, 2, 30, 30);
    jgraphics_rectangle(im.g, 10, 10, 10, 10);
    jgraphics_fill(im.g);
    EXPECT_DOUBLE_EQ(jgraphics_get_line_width(im.g), 3);
    // Pixel (15, 15) lies inside both squares, so its winding number is 2. The non-zero rule
    // paints it, where an even-odd rule would leave a hole.
    EXPECT_NEAR(jgraphics_image_get_pixel(im.g, 15, 15).red, 1, 1e-9);
}

TEST(Jgraphics, FastCallsPaintAtOnceAndKeepTheCallersPath) {
    image im;
    jgraphics_set_source_jrgba(im.g, &red);
    jgraphics_move_to(im.g, 1, 1);
    jgraphics_line_to(im.g, 2, 2);
    // A move and a line are left pending on purpose. Comparing against this count shows that the
    // fast calls neither add to the caller's path nor clear it.
    long before = jgraphics_path_element_count(im.g);
    jgraphics_line_draw_fast(im.g, 0, 20, 40, 20, 4);
    jgraphics_rectangle_fill_fast(im.g, 5, 30, 5, 5);
    jgraphics_rectangle_draw_fast(im.g, 20, 28, 10, 10, 2);
    EXPECT_EQ(jgraphics_path_element_count(im.g), before);
    // A line of width 4 centred on y 20 covers 18 to 22, so pixel row 20 is fully covered and its
    // alpha is a whole 1, with no antialiased part.
    EXPECT_NEAR(jgraphics_image_get_pixel(im.g, 20, 20).alpha, 1, 1e-9);
    EXPECT_NEAR(jgraphics_image_get_pixel(im.g, 7, 32).alpha, 1, 1e-9);
    // The outline of width 2 straddles x 20 and covers 19 to 21, so column 20 is fully painted.
    // The inside begins at 21, which leaves column 25 clear.
    EXPECT_NEAR(jgraphics_image_get_pixel(im.g, 20, 33).alpha, 1, 1e-9);  // the outline's left side
    EXPECT_EQ(jgraphics_image_get_pixel(im.g, 25, 33).alpha, 0);          // its inside stays empty
    // An empty path after a fast line: the painters' trailing stroke paints nothing more.
    jgraphics_new_path(im.g);
    jgraphics_line_draw_fast(im.g, 0, 5, 40, 5, 1);
    jgraphics_stroke(im.g);
    EXPECT_EQ(jgraphics_path_element_count(im.g), 0);
}

TEST(Jgraphics, RoundedRectangleTakesDiametersAndDegenerateShapesAreHarmless) {
    image im;
    jgraphics_set_source_jrgba(im.g, &red);
    // Diameter 20 on a 20x20 square: a full circle of radius 10.
    jgraphics_rectangle_rounded(im.g, 10, 10, 20, 20, 20, 20);
    jgraphics_fill(im.g);
    // The circle is centred on (20, 20). The corner of pixel (11, 11) nearest to it is (12, 12),
    // about 11.3 away and beyond the radius of 10, so not even an antialiased trace lands there.
    EXPECT_EQ(jgraphics_image_get_pixel(im.g, 11, 11).alpha, 0);  // the corner is cut away
    EXPECT_NEAR(jgraphics_image_get_pixel(im.g, 20, 20).alpha, 1, 1e-9);
    EXPECT_NEAR(jgraphics_image_get_pixel(im.g, 20, 11).alpha, 1, 1e-9);
    // A flat ellipse and non-finite coordinates add nothing and leave the context usable.
    jgraphics_ovalarc(im.g, 5, 5, 0, 3, 0, 6.29);
    jgraphics_move_to(im.g, std::numeric_limits<double>::infinity(), 0);
    EXPECT_EQ(jgraphics_path_element_count(im.g), 0);
    // An ordinary fill after the bad input is the real check: a context stuck in an error state
    // would paint nothing here.
    jgraphics_rectangle(im.g, 0, 0, 3, 3);
    jgraphics_fill(im.g);
    EXPECT_NEAR(jgraphics_image_get_pixel(im.g, 1, 1).alpha, 1, 1e-9);
}

TEST(Jgraphics, TextLayoutDrawKeepsPathSourceAndWidth) {
    image im(120, 40);
    jgraphics_set_source_jrgba(im.g, &red);
    jgraphics_set_line_width(im.g, 2);
    jgraphics_move_to(im.g, 5, 35);
    jgraphics_line_to(im.g, 100, 35);
    long before = jgraphics_path_element_count(im.g);
    t_jfont* f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, 12);
    t_jtextlayout* l = jtextlayout_create();
    t_jrgba blue = {0, 0, 1, 1};
    jtextlayout_set(l, "Hello", f, 0, 0, 120, 20, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, JGRAPHICS_TEXTLAYOUT_NOWRAP);
    jtextlayout_settextcolor(l, &blue);
    // The layout is drawn while the line from (5, 35) to (100, 35) is still an unstroked path. The
    // stroke further down then has to find that path, the red source and width 2 as they were
    // left.
    jtextlayout_draw(l, im.g);
    jtextlayout_destroy(l);
    jfont_destroy(f);
    EXPECT_EQ(jgraphics_path_element_count(im.g), before);
    EXPECT_DOUBLE_EQ(jgraphics_get_line_width(im.g), 2);
    jgraphics_stroke(im.g);
    t_jrgba line = jgraphics_image_get_pixel(im.g, 50, 35);
    EXPECT_NEAR(line.red, 1, 1e-9);  // still the red source, not the text colour
    // Some text pixels were painted in blue inside the box.
    bool blue_seen = false;
    // The scan covers the left part of the text box, where left-justified text starts, and stops
    // at the first match. The thresholds accept antialiased glyph edges, and the red line at y 35
    // lies outside the scanned rows.
    for (long x = 0; x < 60 && !blue_seen; x++)
        for (long y = 0; y < 20 && !blue_seen; y++) {
            t_jrgba p = jgraphics_image_get_pixel(im.g, x, y);
            blue_seen = p.alpha > 0.5 && p.blue > 0.9 && p.red < 0.1;
        }
    EXPECT_TRUE(blue_seen);
}

TEST(Jgraphics, StubMetricAndFontList) {
    jfont_set_stub_metric(1);
    t_jfont* f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 10);
    struct {
        const char* text;
        double width;
    } cases[] = {
        {"", 0}, {"950", 18}, {"10h", 17}, {"1k", 11}, {"1234ms", 34}, {"1.5 s", 23},
    };
    // At size 10 a digit counts 6, a space or '.' 3 and other characters 5: "1.5 s" is 6 + 3 + 6 +
    // 3 + 5 = 23. The height is 12 even for the empty text.
    for (auto& c : cases) {
        double w = -1, h = -1;
        jfont_text_measure(f, c.text, &w, &h);
        EXPECT_DOUBLE_EQ(w, c.width) << c.text;
        EXPECT_DOUBLE_EQ(h, 12) << c.text;
    }
    jfont_destroy(f);
    t_jfont* big = jfont_create("Times", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 20);
    double w = 0;
    jfont_text_measure(big, "12", &w, nullptr);
    // Widths grow in proportion to the font size: two digits at size 20 give 2 x 6 x 2 = 24. The
    // height pointer may be null when only the width is wanted.
    EXPECT_DOUBLE_EQ(w, 24);
    jfont_destroy(big);

    long n = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(jfont_getfontlist(&n, &names), MAX_ERR_NONE);
    ASSERT_EQ(n, 4);
    // Symbols are interned, so comparing pointers compares names. The caller owns the returned
    // array and frees it, but not the symbols in it.
    EXPECT_EQ(names[0], gensym("Arial"));
    EXPECT_EQ(names[3], gensym("Times"));
    sysmem_freeptr(names);
    jfont_set_stub_metric(0);

    // The installed fonts measure something and are listed.
    t_jfont* real = jfont_create("DejaVu Sans", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 10);
    double rw = 0, rh = 0;
    jfont_text_measure(real, "Hello", &rw, &rh);
    // Only lower bounds are checked, because real measurements depend on the installed font.
    EXPECT_GT(rw, 10);
    EXPECT_GT(rh, 5);
    jfont_destroy(real);
    ASSERT_EQ(jfont_getfontlist(&n, &names), MAX_ERR_NONE);
    bool found = false;
    for (long i = 0; i < n; i++) found = found || names[i] == gensym("DejaVu Sans");
    EXPECT_TRUE(found);
    sysmem_freeptr(names);
}

TEST(Jgraphics, RecordingKeepsEachCallInOrder) {
    image im;
    jgraphics_set_recording(im.g, 1);
    jgraphics_set_source_rgba(im.g, 0.5, 0.25, 0, 1);
    jgraphics_move_to(im.g, 1, 2);
    jgraphics_curve_to(im.g, 3, 4, 5, 6, 7, 8);
    jgraphics_stroke(im.g);
    t_jtextlayout* l = jtextlayout_create();
    jtextlayout_set(l, "abc", nullptr, 1, 2, 30, 40, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
    jtextlayout_draw(l, im.g);
    jtextlayout_destroy(l);
    // Five calls are recorded: source, move_to, curve_to, stroke and the layout draw. Creating,
    // setting and destroying the layout do not involve the context. The text "abc" must still be
    // readable from the record after its layout is gone.
    ASSERT_EQ(jgraphics_recorded_count(im.g), 5);
    const t_jgraphics_call* c = jgraphics_recorded_call(im.g, 2);
    EXPECT_STREQ(c->name, "curve_to");
    ASSERT_EQ(c->argc, 6);
    EXPECT_EQ(c->argv[5], 8);
    EXPECT_STREQ(jgraphics_recorded_call(im.g, 0)->name, "set_source_rgba");
    EXPECT_EQ(jgraphics_recorded_call(im.g, 0)->argv[1], 0.25);
    EXPECT_STREQ(jgraphics_recorded_call(im.g, 4)->text, "abc");
    // Valid indices run from 0 to 4; an index equal to the count gives null.
    EXPECT_EQ(jgraphics_recorded_call(im.g, 5), nullptr);
    jgraphics_recording_clear(im.g);
    EXPECT_EQ(jgraphics_recorded_count(im.g), 0);
}
