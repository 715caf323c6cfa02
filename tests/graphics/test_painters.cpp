// Painting primitives and text: the exact calls of the painters, the
// text-fitting writers under the stub metric, and a gallery of every painter.
#include "graphics_support.h"

#include "graphics/lumo_colors.h"
#include "graphics/lumo_geometry.h"
#include "graphics/lumo_graphics.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// The components are exactly 0 or 1, so recorded colour arguments can be compared without rounding
// concerns.
const t_jrgba black = {0, 0, 0, 1};
const t_jrgba red = {1, 0, 0, 1};
const t_jrgba blue = {0, 0, 1, 1};

// The stub metric for one test: digits 6 wide, other characters 5, space and '.' 3 (size 10).
struct stub_metric {
    // The stub is a process-wide switch, so it is tied to a scope: a test that leaves early
    // through a failed ASSERT still turns it off for the tests after it.
    stub_metric() { jfont_set_stub_metric(1); }
    ~stub_metric() { jfont_set_stub_metric(0); }
};

// Owns one font for a test. The default size of 10 is the one at which the stub widths are whole
// numbers such as 6, 5 and 3, which the expected widths in the tables rely on.
struct font_owner {
    t_jfont* f;
    explicit font_owner(double size = 10)
        : f(jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, size)) {}
    ~font_owner() { jfont_destroy(f); }
};

// The segments of every line the painters stroked, as (x1, y1, x2, y2).
std::vector<std::vector<double>> stroked_lines(const recorded_image& im) {
    std::vector<std::vector<double>> out;
    // Only a line_to directly after a move_to counts, so a closed outline contributes just its
    // first edge. The bound i + 1 keeps the look-ahead inside the recording, and an empty
    // recording gives an empty result.
    for (long i = 0; i + 1 < im.count(); i++)
        if (std::string(im.call(i).name) == "move_to" && std::string(im.call(i + 1).name) == "line_to")
            out.push_back({im.call(i).argv[0], im.call(i).argv[1], im.call(i + 1).argv[0], im.call(i + 1).argv[1]});
    return out;
}

// The texts the writers drew, in order.
std::vector<std::string> drawn_texts(const recorded_image& im) {
    std::vector<std::string> out;
    // Calls that draw no text have a null text pointer and are skipped. A drawn empty string is
    // not null, so it still counts as an entry.
    for (long i = 0; i < im.count(); i++)
        if (im.call(i).text) out.push_back(im.call(i).text);
    return out;
}

}  // namespace

TEST(Painters, DashedLines) {
    {
        recorded_image im;
        // Dashes and gaps are both 5 long, so dashes start at 0, 10 and 20, and the last is cut at
        // 22 instead of running on to 25. Each dash is a complete stroke with its own width and
        // colour calls.
        paint_dashed_line(im.g, black, 0, 10, 22, 10, 1, 5);  // horizontal: every dash at the line's height
        expect_calls(im, {{"move_to", {0, 10}},
                          {"line_to", {5, 10}},
                          {"set_line_width", {1}},
                          {"set_source_jrgba", {0, 0, 0, 1}},
                          {"stroke", {}},
                          {"move_to", {10, 10}},
                          {"line_to", {15, 10}},
                          {"set_line_width", {1}},
                          {"set_source_jrgba", {0, 0, 0, 1}},
                          {"stroke", {}},
                          {"move_to", {20, 10}},
                          {"line_to", {22, 10}},
                          {"set_line_width", {1}},
                          {"set_source_jrgba", {0, 0, 0, 1}},
                          {"stroke", {}}});
    }
    {
        // A 3-4-5 slope: steps of 3 along x and 4 along y, whichever end comes first.
        recorded_image a, b;
        // The line is 50 long, so dashes of 5 start every 10 along it and five fit. Dash k starts
        // at (6k, 8k) and ends 3 right and 4 down from there; the second runs from (6, 8) to (9,
        // 12).
        paint_dashed_line(a.g, black, 0, 0, 30, 40, 1, 5);
        paint_dashed_line(b.g, black, 30, 40, 0, 0, 1, 5);
        auto la = stroked_lines(a);
        ASSERT_EQ(la.size(), 5u);
        for (size_t k = 0; k < la.size(); k++) {
            EXPECT_NEAR(la[k][0], 6.0 * k, 1e-9);
            EXPECT_NEAR(la[k][1], 8.0 * k, 1e-9);
            EXPECT_NEAR(la[k][2], 6.0 * k + 3, 1e-9);
            EXPECT_NEAR(la[k][3], 8.0 * k + 4, 1e-9);
        }
        // Exact equality, not a tolerance: given its ends in the other order, the painter must
        // produce the very same numbers in the same sequence.
        EXPECT_EQ(stroked_lines(b), la);
        recorded_image falling;
        // Along a falling line x grows while y shrinks: the second dash starts 8 above the first,
        // at 40 - 8 = 32, and ends at 28.
        paint_dashed_line(falling.g, black, 0, 40, 30, 0, 1, 5);
        auto lf = stroked_lines(falling);
        ASSERT_EQ(lf.size(), 5u);
        EXPECT_NEAR(lf[1][1], 32, 1e-9);
        EXPECT_NEAR(lf[1][3], 28, 1e-9);
    }
    {
        recorded_image up, down, none, vertical;
        paint_dashed_y_line(up.g, black, 3, 0, 12, 1, 4);
        paint_dashed_y_line(down.g, black, 3, 12, 0, 1, 4);
        EXPECT_EQ(stroked_lines(up), (std::vector<std::vector<double>>{{3, 0, 3, 4}, {3, 8, 3, 12}}));
        EXPECT_EQ(stroked_lines(down), stroked_lines(up));
        // A dash length of zero or less records no call at all, not even a colour or width. Both
        // calls share one recording because neither may add to it.
        paint_dashed_x_line(none.g, black, 0, 10, 5, 1, 0);
        paint_dashed_line(none.g, black, 0, 0, 10, 10, 1, -1);
        EXPECT_EQ(none.count(), 0);
        // A vertical line has no finite slope, so it is a case of its own for the general painter.
        // It must give the same dashes as the y-only painter, here also with its ends swapped.
        paint_dashed_line(vertical.g, black, 3, 12, 3, 0, 1, 4);
        EXPECT_EQ(stroked_lines(vertical), stroked_lines(up));
        recorded_image across;
        paint_dashed_x_line(across.g, black, 9, 0, 2, 1, 3);
        EXPECT_EQ(stroked_lines(across), (std::vector<std::vector<double>>{{0, 2, 3, 2}, {6, 2, 9, 2}}));
    }
}

// Dashes finer than any surface shows, or steps lost far from the origin,
// would loop for ever: the span is painted whole, the stripes left out.
TEST(Painters, RepeatsTooFineToShowEnd) {
    // Two ways for a repeat to run away. Dashes of 1e-9 over a length of 100 would need about 5e10
    // strokes. Near 1e17 neighbouring doubles are 16 apart, so adding a step of 1 gives the same
    // number back and the position would never advance.
    struct {
        const char* name;
        std::function<void(t_jgraphics*)> paint;
        std::vector<std::vector<double>> lines;
    } cases[] = {
        {"tiny y dashes", [](t_jgraphics* g) { paint_dashed_y_line(g, black, 3, 0, 100, 1, 1e-9); }, {{3, 0, 3, 100}}},
        {"far y dashes",
         [](t_jgraphics* g) { paint_dashed_y_line(g, black, 3, 1e17, 1e17 + 64, 1, 1); },
         {{3, 1e17, 3, 1e17 + 64}}},
        {"tiny x dashes", [](t_jgraphics* g) { paint_dashed_x_line(g, black, 100, 0, 2, 1, 1e-9); }, {{0, 2, 100, 2}}},
        {"far slanted dashes",
         [](t_jgraphics* g) { paint_dashed_line(g, black, 1e17, 0, 1e17 + 64, 64, 1, 1); },
         {{1e17, 0, 1e17 + 64, 64}}},
    };
    for (auto& c : cases) {
        recorded_image im;
        c.paint(im.g);
        // Exact comparison works even at 1e17, since both 1e17 and 1e17 + 64 are representable as
        // doubles. The expected result is one stroke from end to end.
        EXPECT_EQ(stroked_lines(im), c.lines) << c.name;
    }
    recorded_image striped;
    paint_stripedrectangle(striped.g, black, red, 1e17, 0, 64, 5, 1, 1);
    long rects = 0;
    // Adding the comparison's result counts the rectangles. The background is the one that
    // remains, as stripes of width 1 could not advance at this distance either.
    for (auto& n : striped.names()) rects += n == "rectangle";
    EXPECT_EQ(rects, 1);
}

TEST(Painters, ArrowsPointAlongTheShaft) {
    {
        recorded_image im;
        // The head is 4 long and 2 wide: its tip is at the shaft's end (10, 0), and its base lies
        // at x 10 - 4 = 6 with a corner 1 to either side. The head is filled only, with the line
        // width set to 0.
        paint_arrow(im.g, red, 0, 0, 10, 0, 1, 4, 2);
        expect_calls(im, {{"move_to", {0, 0}},
                          {"line_to", {10, 0}},
                          {"set_line_width", {1}},
                          {"set_source_jrgba", {1, 0, 0, 1}},
                          {"stroke", {}},
                          {"set_source_jrgba", {1, 0, 0, 1}},
                          {"set_line_width", {0}},
                          {"move_to", {10, 0}},
                          {"line_to", {6, -1}},
                          {"line_to", {6, 1}},
                          {"close_path", {}},
                          {"fill", {}}});
    }
    // Here p and q are the two base corners in the order they are drawn. That order turns with the
    // arrow: p is on the counterclockwise side as seen on the y-down surface, so it is on the left
    // for an upward arrow and on the right for a downward one.
    struct {
        double x1, y1, x2, y2, px, py, qx, qy;
    } cases[] = {
        {0, 10, 0, 0, -1, 4, 1, 4},  // straight up (y2 < y1): direction pi/2
        {0, 0, 0, 10, 1, 6, -1, 6},  // straight down: 3 pi/2
        {10, 0, 0, 0, 4, 1, 4, -1},  // leftward: plus pi
    };
    for (auto& c : cases) {
        recorded_image im;
        paint_arrow(im.g, red, c.x1, c.y1, c.x2, c.y2, 1, 4, 2);
        // The shaft takes calls 0 to 4, and the head sets its colour and width in 5 and 6 and
        // moves to the tip in 7. Calls 8 and 9 are therefore the base corners, provided that the
        // total is 12.
        ASSERT_EQ(im.count(), 12);
        EXPECT_NEAR(im.call(8).argv[0], c.px, 1e-9) << c.x1 << "," << c.y1;
        EXPECT_NEAR(im.call(8).argv[1], c.py, 1e-9);
        EXPECT_NEAR(im.call(9).argv[0], c.qx, 1e-9);
        EXPECT_NEAR(im.call(9).argv[1], c.qy, 1e-9);
    }
}

TEST(Painters, FilledAndStrokedShapes) {
    {
        recorded_image im;
        // The border colour comes before the fill colour in the arguments, but the fill is painted
        // first. The border then goes on top, and fill_preserve keeps the path for it.
        paint_rectangle(im.g, red, blue, 1, 2, 30, 40, 3);
        expect_calls(im, {{"set_source_jrgba", {0, 0, 1, 1}},
                          {"set_line_width", {3}},
                          {"rectangle", {1, 2, 30, 40}},
                          {"fill_preserve", {}},
                          {"set_source_jrgba", {1, 0, 0, 1}},
                          {"stroke", {}}});
    }
    {
        recorded_image im;
        // The line width is 0 while the inside is filled and becomes 2 only for the border. The
        // path is built once and serves both.
        paint_triangle(im.g, red, blue, 0, 0, 10, 0, 5, 8, 2);
        expect_calls(im, {{"set_source_jrgba", {0, 0, 1, 1}},
                          {"set_line_width", {0}},
                          {"move_to", {0, 0}},
                          {"line_to", {10, 0}},
                          {"line_to", {5, 8}},
                          {"close_path", {}},
                          {"fill_preserve", {}},
                          {"set_source_jrgba", {1, 0, 0, 1}},
                          {"set_line_width", {2}},
                          {"stroke", {}}});
    }
    {
        recorded_image im;
        // The sizes are distances from the centre, not full extents: the first point has x 10 - 4
        // = 6 and the second y 10 - 6 = 4.
        paint_rhomboid(im.g, red, blue, 10, 10, 4, 6, 1);
        EXPECT_EQ(im.call(2).argv[0], 6);
        EXPECT_EQ(im.call(3).argv[1], 4);
        recorded_image c;
        // The end angle 6.29 is slightly more than two pi, about 6.2832, so the arc overlaps its
        // start and leaves no gap in the circle.
        paint_circle(c.g, red, blue, 5, 6, 7, 2);
        expect_calls(c, {{"set_source_jrgba", {}},
                         {"set_line_width", {0}},
                         {"arc", {5, 6, 7, 0, 6.29}},
                         {"fill_preserve", {}},
                         {"set_source_jrgba", {}},
                         {"set_line_width", {2}},
                         {"stroke", {}}});
    }
    {
        recorded_image im;
        // The head is a triangle standing on the line's upper end: the tip is (10, 5), and the
        // base is 3 higher and reaches 3 to each side, from (7, 2) to (13, 2).
        paint_playhead_line(im.g, red, 10, 5, 50, 2, 3);
        expect_calls(im, {{"move_to", {10, 5}},
                          {"line_to", {10, 50}},
                          {"set_line_width", {2}},
                          {"set_source_jrgba", {}},
                          {"stroke", {}},
                          {"move_to", {10, 5}},
                          {"line_to", {7, 2}},
                          {"line_to", {13, 2}},
                          {"close_path", {}},
                          {"set_source_jrgba", {}},
                          {"fill_preserve", {}},
                          {"stroke", {}}});
        EXPECT_DOUBLE_EQ(jgraphics_get_line_width(im.g), 2);  // the head's border keeps the line's width
    }
    {
        recorded_image im;
        paint_line_fast(im.g, red, 0, 0, 10, 10, 2);
        paint_filledrectangle_fast(im.g, red, 0, 0, 5, 5);
        paint_strokenrectangle_fast(im.g, red, 0, 0, 5, 5, 3);
        // Each fast painter sets its source before its drawing call. The fast line is followed by
        // a plain stroke, which finds no path to paint because the fast call adds nothing to it.
        EXPECT_EQ(im.names(), (std::vector<std::string>{"set_source_jrgba", "line_draw_fast", "stroke",
                                                        "set_source_jrgba", "set_line_width", "rectangle_fill_fast",
                                                        "set_source_jrgba", "set_line_width", "rectangle_draw_fast"}));
        EXPECT_EQ(jgraphics_path_element_count(im.g), 0);
    }
}

TEST(Painters, RecordsAndRectangles) {
    // Shared by the blocks below and released at the end of the test. The blocks only read it, so
    // each one sees the same four corners.
    t_polygon* square = nullptr;
    {
        const t_pt pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        square = polygon_build(4, pts);
    }
    {
        recorded_image im;
        // The polygon painter strokes first and fills second, the reverse of the rectangle
        // painter, so the fill covers the inner half of the border. Colours come as pointers, and
        // a null one leaves out that step.
        paint_polygon(im.g, &red, &blue, 2, square);
        expect_calls(im, {{"set_line_width", {2}},
                          {"move_to", {0, 0}},
                          {"line_to", {10, 0}},
                          {"line_to", {10, 10}},
                          {"line_to", {0, 10}},
                          {"close_path", {}},
                          {"set_source_jrgba", {1, 0, 0, 1}},
                          {"stroke_preserve", {}},
                          {"set_source_jrgba", {0, 0, 1, 1}},
                          {"fill", {}}});
        recorded_image border_only;
        paint_polygon(border_only.g, &red, nullptr, 1, square);
        EXPECT_EQ(border_only.names().back(), "stroke");
        // One width, one move_to, three line_to, close_path, the colour and the stroke make 8.
        // With no fill to follow, the last call is a plain stroke, which also clears the path.
        EXPECT_EQ(border_only.count(), 8);
    }
    {
        // Empty records are ordinary results of the shape operations; they paint nothing.
        recorded_image im;
        t_polygon* empty = polygon_build(0, nullptr);
        t_beziercs* none = beziercs_build(0, nullptr, nullptr, nullptr);
        paint_polygon(im.g, &red, &blue, 2, empty);
        paint_beziercs(im.g, &red, &blue, 2, none);
        paint_polygon_debug(im.g, &red, &blue, 2, empty, 1);
        paint_polygon_debug_new(empty, im.g, 1, 1);
        // Each of the four painters sets its line width before it finds that there is nothing to
        // draw, so that one call per painter is all that is recorded. Empty records are still
        // allocated and must be freed.
        EXPECT_EQ(im.names(),
                  (std::vector<std::string>{"set_line_width", "set_line_width", "set_line_width", "set_line_width"}));
        polygon_free(empty);
        beziercs_free(none);
    }
    {
        recorded_image im;
        // Four vertices give four curve segments, recorded as calls 2 to 5 after the width and the
        // move_to. The spline is a record separate from the square and has its own free call.
        t_beziercs* cs = polygon_to_bezier_closed_spline(square);
        paint_beziercs(im.g, nullptr, &blue, 1, cs);
        EXPECT_EQ(im.names(), (std::vector<std::string>{"set_line_width", "move_to", "curve_to", "curve_to", "curve_to",
                                                        "curve_to", "close_path", "set_source_jrgba", "fill"}));
        EXPECT_EQ(im.call(5).argv[4], 0);  // the last segment closes on start[0]
        EXPECT_EQ(im.call(5).argv[5], 0);
        beziercs_free(cs);
    }
    {
        recorded_image im;
        t_rect r = build_rect(0, 0, 50, 20);
        paint_rect(im.g, &r, &red, &blue, 2, 4);
        expect_calls(im, {{"set_source_jrgba", {0, 0, 1, 1}},
                          {"set_line_width", {2}},
                          {"rectangle_rounded", {0, 0, 50, 20, 4, 4}},
                          {"fill_preserve", {}},
                          {"set_source_jrgba", {1, 0, 0, 1}},
                          {"stroke", {}}});
        // Clearing the recording lets the next check start from zero: with neither border nor fill
        // colour, paint_rect makes no call at all, not even for the width.
        jgraphics_recording_clear(im.g);
        paint_rect(im.g, &r, nullptr, nullptr, 2, 0);
        EXPECT_EQ(im.count(), 0);
        // The box lies at (30, 30), yet both painters draw from (0, 0): only its size is used. The
        // border is inset by half its width, so a stroke of 1 around a 49 x 19 rectangle at 0.5
        // stays within 50 x 20. Both painters leave the source opaque black.
        t_rect box = build_rect(30, 30, 50, 20);
        paint_background(nullptr, im.g, &box, &blue, 0);
        paint_border(nullptr, im.g, &box, &red, 1, 0);
        expect_calls(im, {{"set_source_jrgba", {0, 0, 1, 1}},
                          {"rectangle", {0, 0, 50, 20}},
                          {"fill", {}},
                          {"set_source_rgba", {0, 0, 0, 1}},
                          {"set_source_jrgba", {1, 0, 0, 1}},
                          {"set_line_width", {1}},
                          {"rectangle", {0.5, 0.5, 49, 19}},
                          {"stroke", {}},
                          {"set_source_rgba", {0, 0, 0, 1}}});
    }
    {
        recorded_image im;
        // The pointer is advanced to the second vertex, (10, 0), and the count is one, so the
        // recorded x is 10 + 31 = 41.
        paint_points_debug(1, square->vertex + 1, &red, im.g);
        EXPECT_EQ(im.call(2).argv[0], 41);  // drawn 31 to the right
        EXPECT_EQ(im.call(2).argv[2], 2);
    }
    polygon_free(square);
}

TEST(Painters, DebugPolygonsLabelTheirVertices) {
    const t_pt pts[] = {{0, 0}, {10, 0}, {0, 10}};
    t_polygon* tri = polygon_build(3, pts);
    {
        recorded_image im;
        // Each label is drawn while the outline is still being built, between one path step and
        // the next. That works only because drawing a text layout leaves the current path alone.
        paint_polygon_debug(im.g, &red, nullptr, 1, tri, 1);
        EXPECT_EQ(im.names(), (std::vector<std::string>{"set_line_width", "textlayout_draw", "move_to",
                                                        "textlayout_draw", "line_to", "textlayout_draw", "line_to",
                                                        "close_path", "set_source_jrgba", "stroke"}));
        EXPECT_EQ(drawn_texts(im), (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(im.call(3).argv[0], 10);  // label 1 at its vertex, in a 200 x 200 box
        EXPECT_EQ(im.call(3).argv[2], 200);
    }
    {
        recorded_image im;
        paint_polygon_debug_new(tri, im.g, 2, 1);
        EXPECT_EQ(drawn_texts(im), (std::vector<std::string>{"0", "1", "2"}));
        // Label 2 sits 10 off the closing edge from vertex 2 to vertex 0 (shifted 41 right).
        long label2 = -1;
        // The label is looked up by its text, not by a fixed position, so the check does not
        // depend on how many calls come before it. The ASSERT below guards the index in case no
        // label matches.
        for (long i = 0; i < im.count(); i++)
            if (im.call(i).text && std::string(im.call(i).text) == "2") label2 = i;
        ASSERT_GE(label2, 0);
        // Turning the downward vector (0, 10) counterclockwise on the y-down surface gives one
        // that points right, here 10 long, so the label belongs at (41 + 10, 10) = (51, 10).
        t_pt expected = pt_pt_sum(build_pt(41, 10), get_perp_vect_ccw(build_pt(0, 10), 10));
        EXPECT_NEAR(im.call(label2).argv[0], expected.x, 1e-9);
        EXPECT_NEAR(im.call(label2).argv[1], expected.y, 1e-9);
        // The outline is drawn last, in palette colour 2, width 1, on the shifted vertices.
        const t_jgraphics_call& border = im.call(im.count() - 2);
        EXPECT_STREQ(border.name, "set_source_jrgba");
        EXPECT_DOUBLE_EQ(border.argv[1], 0.53);
        // Counting from the end is possible because a triangle's border is seven calls: width,
        // move_to, two line_to, close_path, colour and stroke. The width is thus seventh from last
        // and the move_to sixth, with x 0 + 41.
        EXPECT_EQ(im.call(im.count() - 7).argv[0], 1);
        EXPECT_EQ(im.call(im.count() - 6).argv[0], 41);
        recorded_image plain;
        paint_polygon_debug_new(tri, plain.g, 0, 0);
        // With the last argument 0, the outline is drawn without labels.
        EXPECT_TRUE(drawn_texts(plain).empty());
    }
    polygon_free(tri);
}

TEST(Painters, StripesHairpinsAndGradients) {
    {
        recorded_image im;
        paint_stripedrectangle(im.g, black, red, 0, 0, 20, 5, 4, 3);
        std::vector<std::vector<double>> rects;
        for (long i = 0; i < im.count(); i++)
            if (std::string(im.call(i).name) == "rectangle") rects.push_back({im.call(i).argv[0], im.call(i).argv[2]});
        // The first rectangle is the background. The pattern begins with a gap and repeats every 4
        // + 3 = 7, so stripes start at 3, 10 and 17. The last would reach 21 and is cut to a width
        // of 3 to stay inside 20.
        EXPECT_EQ(rects, (std::vector<std::vector<double>>{{0, 20}, {3, 4}, {10, 4}, {17, 3}}));
    }
    // Cases where only the background may appear. A gap of 30 puts the first stripe beyond the
    // width of 20. The other pairs add up to 0, -1 and 0, so a loop that steps by stripe plus gap
    // would stand still or walk backwards.
    for (auto stripe_gap : {std::vector<double>{4, 30}, std::vector<double>{0, 0}, std::vector<double>{-2, 1},
                            std::vector<double>{3, -3}}) {
        recorded_image im;
        paint_stripedrectangle(im.g, black, red, 0, 0, 20, 5, stripe_gap[0], stripe_gap[1]);
        long rects = 0;
        for (auto& n : im.names()) rects += n == "rectangle";
        EXPECT_EQ(rects, 1) << stripe_gap[0] << " " << stripe_gap[1];
    }
    {
        recorded_image type1, type2back, five, dashed;
        paint_hairpin(type1.g, black, 1, 0, 50, 20, 8, 1, 3, 0.25);
        paint_hairpin(type2back.g, black, 2, 0, 50, 20, 8, 1, 3, 0.25);
        paint_hairpin(type2back.g, black, 2, 50, 0, 20, 8, 1, 3, 0.25);
        // The narrow end is 8 x 0.25 = 2 from the axis at y 20, giving 22 and 18. The wide end is
        // the full 8 away, giving 28 and 12.
        EXPECT_EQ(stroked_lines(type1), (std::vector<std::vector<double>>{{0, 22, 50, 28}, {0, 18, 50, 12}}));
        auto lines = stroked_lines(type2back);
        ASSERT_EQ(lines.size(), 4u);  // two straight starts then, reversed, the type-1 figure
        // Both type 2 hairpins went into one recording: entries 0 and 1 are the straight starts of
        // the first, so entry 2 opens the reversed one. That one runs from x 50 to 0 with straight
        // lines only, which is why just two curves are counted.
        EXPECT_EQ(lines[2], (std::vector<double>{50, 22, 0, 28}));
        long curves = 0;
        for (auto& n : type2back.names()) curves += n == "curve_to";
        EXPECT_EQ(curves, 2);
        paint_hairpin(five.g, black, 5, 0, 50, 20, 8, 1, 3, 0.25);
        // A type the painter does not know records nothing at all.
        EXPECT_EQ(five.count(), 0);
        paint_hairpin(dashed.g, black, -3, 0, 20, 20, 8, 1, 3, 0.25);
        // A length of 20 in dashes of 3 gives starts at 0, 6, 12 and 18, hence four strokes. The
        // first lies at y 20 + 8 = 28.
        EXPECT_EQ(stroked_lines(dashed).size(), 4u);
        EXPECT_EQ(stroked_lines(dashed)[0][1], 28);
    }
    {
        recorded_image one, spectrum_one, four;
        // With a single piece the whole line takes the end colour, blue, and not the start colour
        // or a mixture.
        paint_colorgradient_line(one.g, red, blue, 0, 0, 10, 0, 2, 1, 0, 0, 0, 0);
        expect_calls(one, {{"set_line_width", {2}},
                           {"set_source_jrgba", {0, 0, 1, 1}},
                           {"move_to", {0, 0}},
                           {"line_to", {10, 0}},
                           {"stroke", {}}});
        paint_colorgradient_line(spectrum_one.g, red, blue, 0, 0, 10, 0, 2, 1, 1, 30, 60, 100);
        // With the spectrum flag set, red and blue are not used. The expected colour comes from
        // 30, the first of the three trailing numbers, on a scale from 0 to 100.
        t_jrgba wheel = double_to_color(30, 0, 100, 0);
        EXPECT_DOUBLE_EQ(spectrum_one.call(1).argv[1], wheel.green);
        paint_colorgradient_line(four.g, red, blue, 0, 0, 12, 0, 1, 4, 0, 0, 0, 0);
        // One width call, then four calls for each piece: colour, move_to, line_to and stroke.
        // Piece k therefore has its colour at index 1 + 4k and its start at 2 + 4k.
        ASSERT_EQ(four.count(), 1 + 4 * 4);
        // Colour and position advance differently. Piece k starts at k/4 of the length but takes
        // the colour at k/3 of the way, so that the last piece reaches the end colour exactly. For
        // piece 1 that is x 3 and red 1 - 1/3. With a single piece the divisor would be 0, the
        // case checked first.
        EXPECT_NEAR(four.call(5).argv[0], 2.0 / 3, 1e-12);  // the second piece, a third of the way
        EXPECT_NEAR(four.call(6).argv[0], 3, 1e-12);
        EXPECT_NEAR(four.call(13).argv[2], 1, 1e-12);  // the last piece in the end colour
        recorded_image nothing;
        paint_colorgradient_line(nothing.g, red, blue, 0, 0, 12, 0, 1, -1, 0, 0, 0, 0);
        // A negative number of pieces leaves the recording empty, without even the line width
        // call.
        EXPECT_EQ(nothing.count(), 0);
    }
    {
        recorded_image im;
        paint_colorgradient_curve(im.g, red, blue, 0, 0, 100, 100, 0.5, 2, 10, 0, 0, 0, 0);
        // The curve is two Bezier halves of five calls each, whatever the 10 passed for the
        // pieces. Within a half, the colour is the first call, the move_to the third and the
        // curve_to the fourth, so the second half's are at 5, 7 and 8.
        ASSERT_EQ(im.count(), 10);
        EXPECT_EQ(im.call(0).argv[0], 1);  // first half in the start colour
        EXPECT_EQ(im.call(5).argv[2], 1);  // second half in the end colour
        // Both halves meet at the middle of the two controls around the joint.
        EXPECT_EQ(im.call(3).argv[4], im.call(7).argv[0]);
        EXPECT_EQ(im.call(3).argv[5], im.call(7).argv[1]);
        // A joint halfway between the last control of one half and the first control of the next
        // lies on the straight line between them. The two halves thus share a tangent there, and
        // the curve has no kink.
        EXPECT_NEAR(im.call(3).argv[4], (im.call(3).argv[2] + im.call(8).argv[0]) / 2, 1e-12);
        EXPECT_NEAR(im.call(3).argv[5], (im.call(3).argv[3] + im.call(8).argv[1]) / 2, 1e-12);
        recorded_image straight;
        paint_colorgradient_curve(straight.g, red, blue, 0, 0, 100, 100, 0, 2, 3, 0, 0, 0, 0);
        // A slope of 0 makes the curve a straight line, so the number of pieces counts again: one
        // width call and four calls for each of the 3 pieces.
        EXPECT_EQ(straight.count(), 1 + 3 * 4);
    }
}

TEST(Painters, TextWriters) {
    // The stub is declared before the font, so the font is destroyed first and the metric is
    // switched back last.
    stub_metric stub;
    font_owner font;
    {
        recorded_image im;
        write_text(im.g, font.f, red, "wrap", 1, 2, 30, 40, 4, 0, 0);
        write_text(im.g, font.f, red, "line", 1, 2, 30, 40, 4, 1, 0);
        write_text(im.g, font.f, red, "cut", 1, 2, 30, 40, 4, 1, 1);
        write_text_standard(im.g, font.f, red, "std", 1, 2, 30, 40);
        write_text_standard_singleline(im.g, font.f, red, "single", 1, 2, 30, 40);
        ASSERT_EQ(im.count(), 5);
        // Recorded argument 5 holds the layout flags: 1 keeps the text on one line, 2 adds the
        // ellipsis, and asking for both gives 3. Argument 4 is the justification, and the two
        // standard writers supply 9, which is 8 | 1, themselves.
        const double flags[] = {0, 1, 3, 0, 1};
        const double just[] = {4, 4, 4, 9, 9};
        for (long i = 0; i < 5; i++) {
            EXPECT_EQ(im.call(i).argv[4], just[i]) << i;
            EXPECT_EQ(im.call(i).argv[5], flags[i]) << i;
        }
        // After the position, size, justification and flags, the record ends with the text colour,
        // here red as 1, 0, 0.
        expect_calls(im, {{"textlayout_draw", {1, 2, 30, 40, 4, 0, 1, 0, 0}},
                          {"textlayout_draw", {}},
                          {"textlayout_draw", {}},
                          {"textlayout_draw", {}},
                          {"textlayout_draw", {}}});
    }
    // The steps go from the number with suffix to the bare number, then to rounded short forms. In
    // a width of 20, 1234 becomes "1k", although "12h" would be 17 wide: the hundreds form is not
    // used for it, while 950 does become "10h". Rounding shows too, as 1500000 becomes "2M".
    struct {
        long number;
        const char* suffix;
        double width;
        const char* written;
    } longs[] = {
        {1234, "ms", 40, "1234ms"},  // 34 wide: up to the width fits at the first step
        {1234, "ms", 34, "1234ms"}, {1234, "ms", 30, "1234"}, {1234, "ms", 20, "1k"},
        {950, "ms", 18, "10h"},                           // 950 is 18: from the second step on the fit is strict
        {950, nullptr, 18, "950"},  {950, "", 17, "1k"},  // 10h is 17, not below 17
        {-1234, "", 20, "-1k"},     {1500000, "", 12, "2M"},  {1500000, "", 10, nullptr},  // nothing fits
        {7, "ms", 5, nullptr},
    };
    for (auto& c : longs) {
        recorded_image im;
        write_long_if_there_is_space(im.g, font.f, black, c.number, c.suffix, 0, 0, c.width, 20, 1);
        auto texts = drawn_texts(im);
        if (c.written) {
            // Exactly one text may be drawn: the steps that fail to fit are only measured. When
            // even the shortest form is too wide, as with the 6 wide digit 7 in a width of 5,
            // nothing is drawn.
            ASSERT_EQ(texts.size(), 1u) << c.number;
            EXPECT_EQ(texts[0], c.written) << c.number << " in " << c.width;
            EXPECT_EQ(im.call(0).argv[5], 1);  // one line, no ellipsis
        } else {
            EXPECT_TRUE(texts.empty()) << c.number << " in " << c.width;
        }
    }
    // In a width of 40, "3.1416s" fits at 6 + 3 + 24 + 5 = 38. In 30 it gives way to "3.14s" at
    // 26. In 20, "3.1s" would fill the width exactly and is not taken, which leaves "3.1" at 15.
    // The half in 2500000 rounds up to "3M", where rounding half to even would give 2.
    struct {
        double number;
        const char* suffix;
        long decimals;
        double width;
        const char* written;
    } doubles[] = {
        {3.14159, "s", 4, 40, "3.1416s"},
        {3.14159, "s", 4, 30, "3.14s"},
        {3.14159, "s", 4, 20, "3.1"},
        {3.14159, nullptr, 4, 20, "3.1"},
        {3.14159, "s", 1, 40, "3"},  // one decimal at most: straight to the whole number
        {0.4, "s", 1, 40, ""},       // precision 0 prints a rounded 0 as nothing
        {12345.678, "", 2, 20, "12k"},
        {2500000, "", 2, 20, "3M"},
    };
    for (auto& c : doubles) {
        recorded_image im;
        // The number of decimals is the last argument of the writer, behind the justification,
        // although the table lists it before the width.
        write_double_account_for_fixed_width(im.g, font.f, black, c.number, c.suffix, 0, 0, c.width, 20, 1, c.decimals);
        auto texts = drawn_texts(im);
        // One text is drawn in every case, including 0.4, whose text is empty: an empty string is
        // still a drawn text and is counted.
        ASSERT_EQ(texts.size(), 1u) << c.number;
        EXPECT_EQ(texts[0], c.written) << c.number << " in " << c.width;
    }
}

TEST(Painters, VerticalTextAndFonts) {
    stub_metric stub;
    font_owner font;
    // Height 12 per line, three lines in a 60 high box: 24 to spare.
    struct {
        int justification;
        double offset;
    } cases[] = {{8 | 1, 0}, {16 | 2, 24}, {32 | 4, 12}};
    for (auto& c : cases) {
        recorded_image im;
        write_text_in_vertical(im.g, font.f, blue, "abc", 5, 100, 20, 60, c.justification, 1);
        ASSERT_EQ(drawn_texts(im), (std::vector<std::string>{"a", "b", "c"}));
        for (long i = 0; i < 3; i++) {
            // With the vertical bit 16 the letters start at 124, 136 and 148, so the last line
            // ends at 160, which is the lower edge of the box at 100 + 60.
            EXPECT_DOUBLE_EQ(im.call(i).argv[1], 100 + 12 * i + c.offset);
            EXPECT_DOUBLE_EQ(im.call(i).argv[3], 22);
            // The mask 0x47 removes the bits 8, 16 and 32, because the vertical placement is
            // already part of y. Of 16 | 2 only the 2 remains for the layout.
            EXPECT_EQ(im.call(i).argv[4], c.justification & 0x47);
            EXPECT_EQ(im.call(i).argv[5], 1);
        }
    }
    recorded_image none;
    // A justification of 1 has no vertical bit, so no starting height is defined and no letter is
    // drawn.
    write_text_in_vertical(none.g, font.f, blue, "abc", 5, 100, 20, 60, 1, 1);
    EXPECT_EQ(none.count(), 0);

    // The stub is still active here, so the answer comes from its fixed list of names, not from
    // the fonts installed on the machine.
    EXPECT_TRUE(is_font_installed(gensym("Times")));
    EXPECT_FALSE(is_font_installed(gensym("No Such Font")));
    // The fourth element is a sentinel: with a count of 3 the function must leave the 9 alone.
    unsigned short units[4] = {0, 0, 0, 9};
    fill_unicodeChar_array(units, 3, 0x48, 0x263A, 0x10041);
    EXPECT_EQ(units[0], 0x48);
    EXPECT_EQ(units[1], 0x263A);
    // The value 0x10041 does not fit in an unsigned short; its low 16 bits are 0x0041.
    EXPECT_EQ(units[2], 0x41);  // kept to 16 bits
    EXPECT_EQ(units[3], 9);
}

// Rendered for a person to look at: <build>/graphics_gallery/painters.png.
TEST(PicturesToLookAt, EveryPainter) {
    // One picture of the gallery: a caption and a function that draws near the given top left
    // corner. The plain function pointer accepts only lambdas without captures, so each gets the
    // context, position and font as arguments and uses the shared colours from namespace scope.
    struct cell {
        const char* name;
        void (*paint)(t_jgraphics* g, double x, double y, t_jfont* font);
    };
    static const cell cells[] = {
        {"line / fast line",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             // The two lines run along opposite diagonals, so the ordinary and the fast painter
             // can be told apart where they cross.
             paint_line(g, red, x, y, x + 90, y + 50, 2);
             paint_line_fast(g, blue, x, y + 50, x + 90, y, 3);
         }},
        {"double-width line", [](t_jgraphics* g, double x, double y,
                                 t_jfont*) { paint_doublewidth_line(g, blue, x, y + 50, x + 90, y + 10, 2, 14); }},
        {"dashed lines",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             paint_dashed_line(g, black, x, y + 55, x + 90, y, 1.5, 5);
             paint_dashed_x_line(g, red, x, x + 90, y + 5, 1, 3);
             paint_dashed_y_line(g, blue, x + 5, y, y + 55, 1, 3);
         }},
        {"rectangles",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             paint_filledrectangle(g, t_jrgba{1, 0.6, 0, 1}, x, y, 25, 25);
             paint_filledrectangle_fast(g, blue, x + 30, y, 25, 25);
             paint_filledrectangle_rounded(g, red, x + 60, y, 30, 25, 12, 12);
             paint_strokenrectangle(g, black, x, y + 32, 25, 25, 2);
             paint_strokenrectangle_fast(g, red, x + 30, y + 32, 25, 25, 1);
             paint_rectangle_rounded(g, black, t_jrgba{0.6, 0.8, 1, 1}, x + 60, y + 32, 30, 25, 2, 10, 10);
         }},
        {"rhomboid, quad, tri",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             paint_rhomboid(g, black, t_jrgba{1, 0.8, 0.3, 1}, x + 15, y + 28, 14, 26, 1.5);
             paint_quadrilater(g, blue, t_jrgba{0.7, 0.9, 0.7, 1}, x + 35, y + 5, x + 60, y + 10, x + 55, y + 55,
                               x + 33, y + 45, 2);
             paint_triangle(g, red, t_jrgba{1, 0.8, 0.8, 1}, x + 65, y + 55, x + 90, y + 55, x + 78, y + 5, 2);
         }},
        {"circles, ellipses, arcs",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             paint_circle_filled(g, red, x + 12, y + 12, 10);
             paint_circle(g, black, t_jrgba{0.6, 0.8, 1, 1}, x + 40, y + 12, 10, 2);
             paint_circle_stroken(g, blue, x + 70, y + 12, 10, 1.5);
             paint_ellipse_filled(g, t_jrgba{0, 0.6, 0, 1}, x + 20, y + 42, 18, 9);
             paint_ellipse_stroken(g, black, x + 55, y + 42, 12, 14, 1);
             paint_arc_stroken(g, red, x + 80, y + 42, 10, 3, 0, 3.14159 / 2);
         }},
        {"bezier, slur, playhead",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             paint_bezier_curve(g, blue, x, y + 50, x + 20, y - 10, x + 40, y + 70, x + 55, y + 10, 2);
             paint_tuplet_slur(g, black, x, y + 20, x + 30, y - 5, x + 60, y + 20, 1);
             paint_playhead_line(g, red, x + 80, y + 10, y + 55, 1.5, 5);
         }},
        {"rectangle records",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             t_rect both = build_rect(x, y, 40, 25), border = build_rect(x + 50, y, 40, 25);
             t_rect fill = build_rect(x, y + 32, 40, 25), rounded = build_rect(x + 50, y + 32, 40, 25);
             t_jrgba light = {0.7, 0.9, 0.7, 1};
             // The four combinations in turn: border and fill, border only, fill only, and both
             // with rounded corners. A null colour pointer switches its part off.
             paint_rect(g, &both, &black, &light, 2, 0);
             paint_rect(g, &border, &red, nullptr, 1.5, 0);
             paint_rect(g, &fill, nullptr, &blue, 0, 0);
             paint_rect(g, &rounded, &black, &light, 1, 8);
         }},
        {"striped rectangle",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             // The pattern repeats every 6 + 5 = 11, so the stripes start at x + 5, x + 16 and so
             // on up to x + 82, eight in all. The last ends at x + 88, inside the width of 90.
             paint_stripedrectangle(g, t_jrgba{0.9, 0.9, 0.9, 1}, t_jrgba{0.2, 0.4, 0.9, 1}, x, y, 90, 55, 6, 5);
         }},
        {"hairpins 1, 2, -1, -2, 3",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             // The negative types are drawn below their positive counterparts, so the dashed form
             // can be compared with the solid one.
             paint_hairpin(g, black, 1, x, x + 40, y + 8, 6, 1, 3, 0);
             paint_hairpin(g, red, 2, x + 50, x + 90, y + 8, 6, 1, 3, 0.2);
             paint_hairpin(g, black, -1, x, x + 40, y + 32, 6, 1, 3, 0);
             paint_hairpin(g, red, -2, x + 50, x + 90, y + 32, 6, 1, 3, 0.2);
             paint_hairpin(g, blue, 3, x, x + 90, y + 42, 6, 1, 3, 0);
         }},
        {"arrows",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             paint_arrow(g, black, x + 5, y + 28, x + 45, y + 28, 1.5, 8, 8);
             paint_arrow(g, red, x + 90, y + 28, x + 55, y + 28, 1.5, 8, 8);
             paint_arrow(g, blue, x + 50, y + 55, x + 50, y + 5, 1.5, 8, 8);
             paint_arrow(g, blue, x + 10, y + 5, x + 40, y + 50, 1.5, 8, 6);
         }},
        {"colour gradients",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             paint_colorgradient_line(g, red, blue, x, y + 5, x + 90, y + 5, 4, 12, 0, 0, 0, 0);
             // With the spectrum flag on, the 90 wide line is cut into 30 pieces of 3, which is
             // fine enough for the colours to look continuous.
             paint_colorgradient_line(g, red, blue, x, y + 15, x + 90, y + 15, 4, 30, 1, 0, 100, 100);
             paint_colorgradient_curve(g, red, blue, x, y + 55, x + 90, y + 22, 0.6, 3, 10, 0, 0, 0, 0);
         }},
        {"polygon and spline",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             const t_pt star[] = {{x + 25, y},      {x + 32, y + 20}, {x + 50, y + 22}, {x + 35, y + 35},
                                  {x + 40, y + 55}, {x + 25, y + 43}, {x + 10, y + 55}, {x + 15, y + 35},
                                  {x, y + 22},      {x + 18, y + 20}};
             t_polygon* p = polygon_build(10, star);
             t_jrgba fill = {1, 0.9, 0.3, 1};
             paint_polygon(g, &black, &fill, 2, p);
             // The polygon has already been painted, so moving its vertices now does not change
             // the first star. The spline is built afterwards and therefore appears 45 to its
             // right.
             for (long i = 0; i < p->num_vertices; i++) p->vertex[i].x += 45;
             t_beziercs* cs = polygon_to_bezier_closed_spline(p);
             for (long i = 0; i < cs->num_segments; i++) {
                 // Pulling the first control up and the second down by 6 bends each segment into
                 // an S, which makes the curves easy to tell from the polygon's straight edges.
                 cs->ctrl1[i].y -= 6;
                 cs->ctrl2[i].y += 6;
             }
             t_jrgba light = {0.7, 0.8, 1, 1};
             paint_beziercs(g, &blue, &light, 1, cs);
             beziercs_free(cs);
             polygon_free(p);
         }},
        {"debug painters",
         [](t_jgraphics* g, double x, double y, t_jfont*) {
             const t_pt tri[] = {{x + 5, y + 10}, {x + 40, y + 5}, {x + 20, y + 50}};
             t_polygon* p = polygon_build(3, tri);
             paint_polygon_debug(g, &red, nullptr, 1, p, 1);
             // Only the polygon's own vertices move; tri is const and keeps its values, so the
             // points painter below still gets the starting positions. The extra 5 comes on top of
             // the shift that the new debug painter adds itself.
             for (long i = 0; i < 3; i++) p->vertex[i].x += 5;
             paint_polygon_debug_new(p, g, 4, 1);
             paint_points_debug(3, tri, &blue, g);
             polygon_free(p);
         }},
        {"text in a box",
         [](t_jgraphics* g, double x, double y, t_jfont* font) {
             // The grey frame is the same rectangle that the writers receive, so text that is
             // misplaced or runs over its box is visible at once.
             paint_strokenrectangle(g, get_grey(0.7), x, y, 90, 55, 1);
             write_text_standard(g, font, black, "wrapped text in a narrow box", x, y, 90, 55);
             write_text(g, font, red, "centred", x, y, 90, 55, 16 | 4, 1, 0);
         }},
        {"vertical text",
         [](t_jgraphics* g, double x, double y, t_jfont* font) {
             paint_strokenrectangle(g, get_grey(0.7), x, y, 90, 55, 1);
             write_text_in_vertical(g, font, blue, "TOP", x, y, 20, 55, 8 | 1, 1);
             write_text_in_vertical(g, font, red, "MID", x + 35, y, 20, 55, 32 | 4, 1);
             write_text_in_vertical(g, font, black, "BOT", x + 70, y, 20, 55, 16 | 2, 1);
         }},
        {"numbers in widths",
         [](t_jgraphics* g, double x, double y, t_jfont* font) {
             // The same number is written into ever narrower frames, so that its shorter forms can
             // be seen. The stub is off here, so which form appears depends on the real font's
             // widths. Rows are 14 apart and 13 high, which keeps the frames from touching.
             const double widths[] = {90, 40, 28, 18};
             for (int i = 0; i < 4; i++) {
                 paint_strokenrectangle(g, get_grey(0.7), x, y + 14 * i, widths[i], 13, 1);
                 write_long_if_there_is_space(g, font, black, 123456, "ms", x, y + 14 * i, widths[i], 13, 1);
             }
             write_double_account_for_fixed_width(g, font, red, 3.14159, "s", x + 50, y + 28, 40, 13, 2, 4);
         }},
    };
    const int n = sizeof(cells) / sizeof(cells[0]);
    const int columns = 4;
    const double w = 120, h = 90;
    // Rounds up, so that an incomplete last row still gets its space: 17 pictures in 4 columns
    // need (17 + 3) / 4 = 5 rows, and the image becomes 480 x 450.
    const int rows = (n + columns - 1) / columns;
    t_jgraphics* g = jgraphics_image_create(static_cast<long>(columns * w), static_cast<long>(rows * h));
    // The whole image stands for a box: its background, and at the end its border.
    t_rect box = build_rect(0, 0, columns * w, rows * h);
    t_jrgba white = {1, 1, 1, 1};
    // The background has to come first, since it covers the whole image and would hide anything
    // painted before it.
    paint_background(nullptr, g, &box, &white, 0);
    t_jfont* font = jfont_create("DejaVu Sans", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 9);
    for (int i = 0; i < n; i++) {
        // The division i / columns is between integers on purpose and drops the fraction before
        // the multiplication by h. Picture 5 lands in column 1 and row 1, at (120, 90).
        double x = (i % columns) * w, y = (i / columns) * h;
        cells[i].paint(g, x + 15, y + 6, font);
        // The caption starts 16 above the cell's lower edge and is 14 high, so it ends 2 before
        // the next row. The pictures start 6 below the cell's top and must stay above y + 74 to
        // keep clear of it.
        write_text_standard_singleline(g, font, get_grey(0.3), cells[i].name, x + 4, y + h - 16, w - 8, 14);
    }
    jfont_destroy(font);
    t_jrgba frame = get_grey(0.5);
    paint_border(nullptr, g, &box, &frame, 2, 10);
    // The picture is written while the context still exists. What is kept is the path as a string,
    // so the context can be destroyed before the file is checked.
    std::string path = write_gallery(g, "painters");
    jgraphics_destroy(g);
    // The painters cover about 17% of the picture, the frame alone under 2%.
    expect_picture(path, static_cast<long>(columns * w), static_cast<long>(rows * h), 0.08);
}
