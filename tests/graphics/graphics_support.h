// Helpers of the graphics tests: an image context that records, readers of
// the recorded calls, polygons released by scope, and the writing of PNG
// galleries into the build tree.
#pragma once

#include "fixture.h"

#include "graphics/lumo_polygons.h"
#include "platform/jgraphics.h"

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

struct recorded_image {
    t_jgraphics* g;
    explicit recorded_image(long w = 100, long h = 100) : g(jgraphics_image_create(w, h)) {
        jgraphics_set_recording(g, 1);
    }
    ~recorded_image() { jgraphics_destroy(g); }
    recorded_image(const recorded_image&) = delete;
    recorded_image& operator=(const recorded_image&) = delete;

    long count() const { return jgraphics_recorded_count(g); }
    const t_jgraphics_call& call(long i) const { return *jgraphics_recorded_call(g, i); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (long i = 0; i < count(); i++) out.push_back(call(i).name);
        return out;
    }
};

// One expected call: its name and, when given, its arguments.
struct expected_call {
    const char* name;
    std::vector<double> args;
};

inline void expect_calls(const recorded_image& im, std::initializer_list<expected_call> calls, double tol = 1e-9) {
    ASSERT_EQ(im.count(), static_cast<long>(calls.size())) << "recorded calls differ in number";
    long i = 0;
    for (const expected_call& e : calls) {
        const t_jgraphics_call& c = im.call(i);
        EXPECT_STREQ(c.name, e.name) << "call " << i;
        if (!e.args.empty()) {
            EXPECT_EQ(c.argc, static_cast<long>(e.args.size())) << "call " << i << " " << e.name;
            for (size_t k = 0; k < e.args.size() && static_cast<long>(k) < c.argc; k++)
                EXPECT_NEAR(c.argv[k], e.args[k], tol) << "call " << i << " " << e.name << " argument " << k;
        }
        i++;
    }
}

// A polygon released at the end of the scope.
struct poly {
    t_polygon* p;
    explicit poly(t_polygon* q) : p(q) {}
    poly(std::initializer_list<t_pt> pts) : p(polygon_build(static_cast<long>(pts.size()), pts.begin())) {}
    ~poly() { polygon_free(p); }
    poly(const poly&) = delete;
    poly& operator=(const poly&) = delete;
    t_pt operator[](long i) const { return p->vertex[i]; }
    long size() const { return p->num_vertices; }
};

// The winding number of the outline about the point. The painters fill with
// the non-zero rule, so a point is painted over when this is not 0.
inline long winding(t_pt p, const t_polygon* outline) {
    long w = 0, n = outline->num_vertices;
    for (long i = 0; i < n; i++) {
        t_pt a = outline->vertex[i], b = outline->vertex[(i + 1) % n];
        double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        if (a.y <= p.y && b.y > p.y && side > 0) w++;
        if (a.y > p.y && b.y <= p.y && side < 0) w--;
    }
    return w;
}

inline void expect_vertices(const poly& q, std::initializer_list<t_pt> expected, double tol = 1e-9) {
    ASSERT_EQ(q.size(), static_cast<long>(expected.size()));
    long i = 0;
    for (t_pt e : expected) {
        EXPECT_NEAR(q[i].x, e.x, tol) << "vertex " << i;
        EXPECT_NEAR(q[i].y, e.y, tol) << "vertex " << i;
        i++;
    }
}

// Writes the context's image as <build>/graphics_gallery/<name>.png; returns the path.
inline std::string write_gallery(t_jgraphics* g, const char* name) {
    const char* dir = std::getenv("ORVO_BINARY_DIR");
    std::string folder = std::string(dir ? dir : ".") + "/graphics_gallery";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    EXPECT_FALSE(ec) << folder;
    std::string path = folder + "/" + name + ".png";
    EXPECT_EQ(jgraphics_image_write_png(g, path.c_str()), 0) << path;
    return path;
}

// A written picture read back from its file: its size in pixels, and how many
// of its pixels are not the opaque white that the galleries are painted on,
// so that a picture with nothing drawn on it shows as blank.
struct written_picture {
    long width = 0;
    long height = 0;
    long painted = 0;
};

inline written_picture read_written_picture(const std::string& path) {
    written_picture pic;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        pic.width = cairo_image_surface_get_width(s);
        pic.height = cairo_image_surface_get_height(s);
        // An opaque picture may come back without alpha, its top byte unused.
        uint32_t mask = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24 ? 0x00ffffffu : 0xffffffffu;
        int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (long y = 0; y < pic.height; y++) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
            for (long x = 0; x < pic.width; x++)
                if ((row[x] & mask) != mask) pic.painted++;
        }
    }
    cairo_surface_destroy(s);
    return pic;
}

// The picture at path has the given size and something drawn over a fair part
// of it: at least min_share of its pixels differ from the white ground.
inline void expect_picture(const std::string& path, long width, long height, double min_share) {
    written_picture pic = read_written_picture(path);
    EXPECT_EQ(pic.width, width) << path;
    EXPECT_EQ(pic.height, height) << path;
    EXPECT_GE(static_cast<double>(pic.painted), min_share * static_cast<double>(width * height)) << path;
}
