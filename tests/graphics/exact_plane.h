// An exact model of the plane predicates for the random comparisons: points
// on a grid of a power-of-two step with at most 48-bit multiples, so that
// every turn of three such points is held exactly by a 128-bit integer, and
// a seeded generator of grid points, exact edge points and near misses.
#pragma once

#include "graphics/lumo_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace exact_plane {

typedef __int128 wide;

// A grid point: its coordinates are m * step for the integers m.
struct gpt {
    int64_t x, y;
};

inline gpt operator+(gpt a, gpt b) {
    return {a.x + b.x, a.y + b.y};
}
inline gpt operator-(gpt a, gpt b) {
    return {a.x - b.x, a.y - b.y};
}
inline gpt operator*(int64_t k, gpt a) {
    return {k * a.x, k * a.y};
}
inline bool operator==(gpt a, gpt b) {
    return a.x == b.x && a.y == b.y;
}

// Twice the signed area of a, b, c, exactly.
inline wide turn_value(gpt a, gpt b, gpt c) {
    return static_cast<wide>(b.x - a.x) * (c.y - a.y) - static_cast<wide>(b.y - a.y) * (c.x - a.x);
}

inline int turn(gpt a, gpt b, gpt c) {
    wide v = turn_value(a, b, c);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// p on the closed segment a-b.
inline bool on_segment(gpt p, gpt a, gpt b) {
    if (turn(a, b, p) != 0) return false;
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// p in the closed triangle a, b, c of nonzero area.
inline bool in_triangle(gpt p, gpt a, gpt b, gpt c) {
    int o = turn(a, b, c);
    return o * turn(p, b, c) >= 0 && o * turn(a, p, c) >= 0 && o * turn(a, b, p) >= 0;
}

// The closed segments a-b and c-d share a point, and do not lie on one line.
inline bool segments_cross(gpt a, gpt b, gpt c, gpt d) {
    int ta = turn(c, d, a), tb = turn(c, d, b), tc = turn(a, b, c), td = turn(a, b, d);
    if (tc == 0 && td == 0) return false;
    return ta * tb <= 0 && tc * td <= 0;
}

// The closed segments share a point, on one line or not.
inline bool segments_touch(gpt a, gpt b, gpt c, gpt d) {
    if (turn(a, b, c) == 0 && turn(a, b, d) == 0)
        return on_segment(a, c, d) || on_segment(b, c, d) || on_segment(c, a, b) || on_segment(d, a, b);
    return segments_cross(a, b, c, d);
}

// Whether the ray from p towards growing x crosses the ring v[0..n) an odd
// number of times, an edge counting where p.y lies in [low end, high end).
inline bool crossings_odd(gpt p, int n, const gpt* v) {
    bool odd = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        if ((p.y < v[i].y) == (p.y < v[j].y)) continue;
        wide lhs = static_cast<wide>(p.x - v[i].x) * (v[j].y - v[i].y);
        wide rhs = static_cast<wide>(v[j].x - v[i].x) * (p.y - v[i].y);
        if (v[j].y > v[i].y ? lhs < rhs : lhs > rhs) odd = !odd;
    }
    return odd;
}

// p in the closed simple polygon v[0..n): on an edge, or inside by crossings.
inline bool in_simple_polygon(gpt p, int n, const gpt* v) {
    for (int i = 0, j = n - 1; i < n; j = i++)
        if (on_segment(p, v[i], v[j])) return true;
    return crossings_odd(p, n, v);
}

// The grid of one magnitude: multiples of step up to 2^46 in size reach it.
// Each case draws its points from a box of its own, somewhere in the grid
// and from 1 to the magnitude wide, so that small shapes far from the
// origin are tried as well as large ones.
struct grid {
    double step;
    std::mt19937_64 rng;
    int64_t cx = 0, cy = 0;
    int spread_log = 46;

    grid(double magnitude, uint64_t seed)
        : step(std::ldexp(1.0, std::ilogb(magnitude) + 1 - 47)), rng(seed + std::ilogb(magnitude)) {}

    // The power of two at or below the magnitude, the size of the widest box.
    double magnitude() const { return std::ldexp(step, 46); }
    t_pt at(gpt g) const { return build_pt(static_cast<double>(g.x) * step, static_cast<double>(g.y) * step); }
    double area_of(wide twice_area) const { return static_cast<double>(twice_area) * step * step; }

    int64_t uniform(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
    int pick(int n) { return static_cast<int>(uniform(0, n - 1)); }

    void new_box() {
        int widest = 46, narrowest = std::max(4, std::ilogb(1 / step));
        spread_log = static_cast<int>(uniform(std::min(narrowest, widest), widest));
        int64_t r = int64_t(1) << 42;
        cx = uniform(-r, r) * 16;
        cy = uniform(-r, r) * 16;
    }

    // A point of the current box, a multiple of 2^shift, so that the points
    // between two of them at 1/2^shift steps are on the grid.
    gpt point(int shift = 0) {
        int64_t r = int64_t(1) << (spread_log - shift);
        int64_t unit = int64_t(1) << shift;
        return {cx + uniform(-r, r) * unit, cy + uniform(-r, r) * unit};
    }
    // A point one step away from p in a random direction of the eight.
    gpt nudge(gpt p) {
        int64_t dx = uniform(-1, 1), dy = uniform(-1, 1);
        if (dx == 0 && dy == 0) dx = 1;
        return {p.x + dx, p.y + dy};
    }
};

// The point k/16 of the way from a to b, exactly on the grid when both ends
// are multiples of 16 (from point(4)); k outside 0..16 runs on beyond an end.
inline gpt edge_point(gpt a, gpt b, int64_t k) {
    gpt d = b - a;
    return a + k * gpt{d.x / 16, d.y / 16};
}

const double magnitudes[] = {1, 1e3, 1e6};

// Runs count cases at each magnitude, each drawing from a box of its own;
// a case counts the checks it made and those that went wrong.
template <typename case_fn>
inline void expect_none_wrong(uint64_t seed, int count, case_fn one_case) {
    for (double mag : magnitudes) {
        grid g(mag, seed);
        long wrong = 0, tried = 0;
        for (int c = 0; c < count; c++) {
            g.new_box();
            one_case(g, c, &wrong, &tried);
        }
        EXPECT_EQ(wrong, 0) << "of " << tried << " at magnitude " << mag;
    }
}

}  // namespace exact_plane
