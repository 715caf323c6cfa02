// Polygon combination through point-free corridors, and extrusion of a
// polygon's edges that shrinks at each vertex until no given point is swept.
#include "graphics/lumo_polygon_ops.h"

#include "graphics/lumo_bezier.h"
#include "graphics/lumo_colors.h"
#include "graphics/lumo_geometry.h"
#include "values/lumo_math_utilities.h"

#include <algorithm>
#include <cmath>

namespace {

// One ray of a combination pass and what it meets.
struct combine_ray {
    t_pt origin;
    double angle, minus_angle, plus_angle;
    t_pt far, far_minus, far_plus;
    t_pt p1_cross;
    long p1_edge;
    t_pt p1_cross_minus;
    long p1_edge_minus;
    t_pt p1_cross_plus;
    long p1_edge_plus;
    t_pt p2_cross;
    long p2_edge;
    t_pt p2_cross_minus;
    long p2_edge_minus;
    t_pt p2_cross_plus;
    long p2_edge_plus;
    double key;
};

// A polygon filled vertex by vertex into an array of fixed room.
struct combine_builder {
    t_polygon* poly;
    void reset() { poly->num_vertices = 0; }
    void add(t_pt p) { poly->vertex[poly->num_vertices++] = p; }
};

const double two_pi = 6.283185307179586;

t_pt combine_far_point(t_pt c, double radius, double angle) {
    return build_pt(c.x + radius * cos(angle), c.y + radius * sin(angle));
}

// The nearest crossings of the segment c..far with both polygons; false when
// it misses either of them. Such a ray, or side ray, is skipped: it has no
// crossing to shape a corridor with.
bool combine_cross(const t_polygon* p1, const t_polygon* p2, t_pt c, t_pt far, t_pt* x1, long* e1, t_pt* x2, long* e2) {
    bool hits1 = polygon_line_nearest_intersection(p1, c, far, c, x1, e1);
    bool hits2 = polygon_line_nearest_intersection(p2, c, far, c, x2, e2);
    return hits1 && hits2;
}

bool combine_corridor_is_free(const t_polygon* corridor, long n, const t_pt* pts, char* flags) {
    are_pts_in_polygon(corridor, n, pts, flags);
    return are_all_chars_zero(n, flags);
}

// Everything a pass needs, kept together so the sides can be tried by one function each.
struct combine_state {
    const t_polygon* p1;
    const t_polygon* p2;
    const t_polygon* ring1;  // each ring taken twice, so index ranges may pass the end
    const t_polygon* ring2;
    long n1, n2;
    t_pt c;
    double radius;
    long npts;
    const t_pt* pts;
    char* flags;
    combine_builder corridor;
};

// The crossings of one side ray, kept apart from the ray's record until the
// side's corridor is found free.
struct combine_side {
    double angle;
    t_pt far;
    t_pt p1_cross;
    long p1_edge;
    t_pt p2_cross;
    long p2_edge;
};

bool combine_side_at(const combine_state& st, double angle, combine_side* side) {
    side->angle = angle;
    side->far = combine_far_point(st.c, st.radius, angle);
    return combine_cross(st.p1, st.p2, st.c, side->far, &side->p1_cross, &side->p1_edge, &side->p2_cross,
                         &side->p2_edge);
}

// Writes a side whose corridor was found free into the ray's record.
void combine_keep_side(const combine_side& s, double* angle, t_pt* far, t_pt* x1, long* e1, t_pt* x2, long* e2) {
    *angle = s.angle;
    *far = s.far;
    *x1 = s.p1_cross;
    *e1 = s.p1_edge;
    *x2 = s.p2_cross;
    *e2 = s.p2_edge;
}

bool combine_try_plus(combine_state& st, combine_ray& r, double step) {
    for (double d = step / 2; d > 0.01; d /= 2) {
        combine_side s;
        if (!combine_side_at(st, r.angle + d, &s)) continue;
        long e2 = r.p2_edge < s.p2_edge ? r.p2_edge + st.n2 : r.p2_edge;
        long e1 = r.p1_edge < s.p1_edge ? r.p1_edge + st.n1 : r.p1_edge;
        st.corridor.reset();
        st.corridor.add(r.p2_cross);
        for (long j = e2; j >= s.p2_edge + 1; j--) st.corridor.add(st.ring2->vertex[j]);
        st.corridor.add(s.p2_cross);
        st.corridor.add(s.p1_cross);
        for (long j = s.p1_edge + 1; j <= e1; j++) st.corridor.add(st.ring1->vertex[j]);
        st.corridor.add(r.p1_cross);
        if (!combine_corridor_is_free(st.corridor.poly, st.npts, st.pts, st.flags)) continue;
        combine_keep_side(s, &r.plus_angle, &r.far_plus, &r.p1_cross_plus, &r.p1_edge_plus, &r.p2_cross_plus,
                          &r.p2_edge_plus);
        return true;
    }
    return false;
}

bool combine_try_minus(combine_state& st, combine_ray& r, double step) {
    for (double d = step / 2; d > 0.01; d /= 2) {
        combine_side s;
        if (!combine_side_at(st, r.angle - d, &s)) continue;
        long m1 = s.p1_edge < r.p1_edge ? s.p1_edge + st.n1 : s.p1_edge;
        long m2 = s.p2_edge < r.p2_edge ? s.p2_edge + st.n2 : s.p2_edge;
        st.corridor.reset();
        st.corridor.add(r.p2_cross);
        st.corridor.add(r.p1_cross);
        for (long j = r.p1_edge + 1; j <= m1; j++) st.corridor.add(st.ring1->vertex[j]);
        st.corridor.add(s.p1_cross);
        st.corridor.add(s.p2_cross);
        for (long j = m2; j >= r.p2_edge + 1; j--) st.corridor.add(st.ring2->vertex[j]);
        if (!combine_corridor_is_free(st.corridor.poly, st.npts, st.pts, st.flags)) continue;
        combine_keep_side(s, &r.minus_angle, &r.far_minus, &r.p1_cross_minus, &r.p1_edge_minus, &r.p2_cross_minus,
                          &r.p2_edge_minus);
        return true;
    }
    return false;
}

// The outline from the sides' crossings; a side that found no free corridor
// still holds the ray's own crossings, so it adds no width. The rings are
// wound as the walks need (see polygon_combine): P1's far side runs from
// just past the minus edge up to the plus edge, P2's from the plus edge down
// to just past the minus edge. Mode 0 walks the outline that way round, any
// other mode the other way, from the plus crossing on P1.
t_polygon* combine_outline(const combine_state& st, const combine_ray& r, char mode) {
    long a = r.p1_edge_plus, b = r.p1_edge_minus, c2 = r.p2_edge_plus, d2 = r.p2_edge_minus;
    if (a <= b) a += st.n1;
    if (c2 <= d2) c2 += st.n2;
    t_polygon* out = polygon_build(2 * st.n1 + 2 * st.n2 + 10, nullptr);
    combine_builder o = {out};
    o.reset();
    if (mode == 0) {
        o.add(r.p1_cross_minus);
        for (long j = b + 1; j <= a; j++) o.add(st.ring1->vertex[j]);
        o.add(r.p1_cross_plus);
        o.add(r.p2_cross_plus);
        for (long j = c2; j >= d2 + 1; j--) o.add(st.ring2->vertex[j]);
        o.add(r.p2_cross_minus);
    } else {
        o.add(r.p1_cross_plus);
        for (long j = a; j >= b + 1; j--) o.add(st.ring1->vertex[j]);
        o.add(r.p1_cross_minus);
        o.add(r.p2_cross_minus);
        for (long j = d2 + 1; j <= c2; j++) o.add(st.ring2->vertex[j]);
        o.add(r.p2_cross_plus);
    }
    out->vertex =
        static_cast<t_pt*>(sysmem_resizeptr(out->vertex, out->num_vertices * static_cast<long>(sizeof(t_pt))));
    return out;
}

bool combine_inside_or_on(t_pt p, const t_polygon* poly) {
    return is_pt_in_polygon(p, poly) || fabs(pt_polygon_distance(p, poly)) < 1e-9;
}

// Whether the outline holds both polygons whole (every vertex in it or on
// it) and no point beyond them. The free corridors promise this for convex
// polygons; a polygon with a notch can walk a ring arc that leaves it, and
// such an outline is no join of the two.
bool combine_outline_is_sound(const combine_state& st, const t_polygon* outline) {
    for (const t_polygon* p : {st.p1, st.p2})
        for (long i = 0; i < p->num_vertices; i++)
            if (!combine_inside_or_on(p->vertex[i], outline)) return false;
    for (long i = 0; i < st.npts; i++) {
        t_pt p = st.pts[i];
        if (is_pt_in_polygon(p, outline) && !combine_inside_or_on(p, st.p1) && !combine_inside_or_on(p, st.p2))
            return false;
    }
    return true;
}

// A copy of the polygon wound the given way (a flat one as it is).
t_polygon* combine_wound(const t_polygon* p, signed char orientation) {
    signed char o = polygon_get_orientation(p);
    return o != 0 && o != orientation ? polygon_switch_orientation(p) : polygon_clone(p);
}

}  // namespace

// Exact comparison of the keys, with not-a-number keys last: a consistent
// order whatever the distances, where a truncated difference is not.
int polygon_combine_cmpfunc(const void* a, const void* b) {
    double ka = static_cast<const combine_ray*>(a)->key, kb = static_cast<const combine_ray*>(b)->key;
    bool na = std::isnan(ka), nb = std::isnan(kb);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// The walks along the two rings (which vertices lie between two crossings)
// follow the vertex order, and are right for P1 wound -1 and P2 wound +1. The
// search runs on copies wound that way, so either vertex order of either
// polygon gives an outline that holds both whole.
t_polygon* polygon_combine(const t_polygon* p1, const t_polygon* p2, char mode, long n1, const t_pt* pts1, long n2,
                           const t_pt* pts2, t_jgraphics* g) {
    t_pt* all = nullptr;
    long npts = pts_juxtapose(n1, pts1, n2, pts2, &all);
    auto* flags = static_cast<char*>(sysmem_newptr(npts > 0 ? npts : 1));
    t_polygon* q1 = combine_wound(p1, -1);
    t_polygon* q2 = combine_wound(p2, 1);
    t_polygon* ring1 = polygon_loop(q1, 2);
    t_polygon* ring2 = polygon_loop(q2, 2);
    t_polygon* corridor = polygon_build(q1->num_vertices + q2->num_vertices + 4, nullptr);
    t_polygon* result = nullptr;
    combine_state st = {q1,
                        q2,
                        ring1,
                        ring2,
                        q1->num_vertices,
                        q2->num_vertices,
                        polygon_get_barycenter(q2),
                        polygon_get_upper_bound_for_diameter(q1),
                        npts,
                        all,
                        flags,
                        {corridor}};
    t_jrgba debug = change_alpha(get_grey(0.2), 0.3);

    for (long k_rays = 4; k_rays < 512 && !result; k_rays *= 2) {
        auto* rays = static_cast<combine_ray*>(sysmem_newptrclear(k_rays * static_cast<long>(sizeof(combine_ray))));
        // Only the rays that meet both polygons are kept, at the front.
        long kept = 0;
        for (long k = 0; k < k_rays; k++) {
            combine_ray& r = rays[kept];
            r.origin = st.c;
            r.angle = two_pi * static_cast<double>(k) / static_cast<double>(k_rays);
            r.far = combine_far_point(st.c, st.radius, r.angle);
            if (!combine_cross(q1, q2, st.c, r.far, &r.p1_cross, &r.p1_edge, &r.p2_cross, &r.p2_edge)) continue;
            r.key = pt_pt_distance_squared(r.p1_cross, r.p2_cross);
            kept++;
        }
        std::stable_sort(rays, rays + kept, [](const combine_ray& a, const combine_ray& b) {
            return polygon_combine_cmpfunc(&a, &b) < 0;
        });
        double step = two_pi / static_cast<double>(k_rays);
        for (long k = 0; k < kept && !result; k++) {
            combine_ray& r = rays[k];
            r.plus_angle = r.minus_angle = r.angle;
            r.far_plus = r.far_minus = r.far;
            r.p1_cross_minus = r.p1_cross_plus = r.p1_cross;
            r.p1_edge_minus = r.p1_edge_plus = r.p1_edge;
            r.p2_cross_minus = r.p2_cross_plus = r.p2_cross;
            r.p2_edge_minus = r.p2_edge_plus = r.p2_edge;
            if (g) paint_line(g, debug, st.c.x, st.c.y, r.far.x, r.far.y, 1);
            bool plus = combine_try_plus(st, r, step);
            bool minus = combine_try_minus(st, r, step);
            if (!plus && !minus) continue;
            result = combine_outline(st, r, mode);
            if (combine_outline_is_sound(st, result)) break;
            polygon_free(result);
            result = nullptr;
        }
        sysmem_freeptr(rays);
    }
    polygon_free(corridor);
    sysmem_freeptr(flags);
    sysmem_freeptr(all);
    polygon_free(ring1);
    polygon_free(ring2);
    polygon_free(q1);
    polygon_free(q2);
    return result ? result : polygon_build(0, nullptr);
}

t_polygon* polygon_combine_inplace(t_polygon** p1, const t_polygon* p2, char mode, long n1, const t_pt* pts1, long n2,
                                   const t_pt* pts2, t_jgraphics* g) {
    t_polygon* result = polygon_combine(*p1, p2, mode, n1, pts1, n2, pts2, g);
    polygon_free(*p1);
    *p1 = result;
    return result;
}

char polygon_get_extruded_point_rough(const t_polygon* p, long prev, long index, long next, double distance,
                                      t_pt* crossing, t_pt* a1, t_pt* a2, t_pt* b1, t_pt* b2) {
    t_pt vp = p->vertex[prev], vi = p->vertex[index], vn = p->vertex[next];
    t_pt off_a = get_perp_vect_ccw(pt_pt_diff(vi, vp), distance);
    t_pt off_b = get_perp_vect_ccw(pt_pt_diff(vn, vi), distance);
    t_pt pa1 = pt_pt_sum(vp, off_a), pa2 = pt_pt_sum(vi, off_a);
    t_pt pb1 = pt_pt_sum(vi, off_b), pb2 = pt_pt_sum(vn, off_b);
    if (a1) *a1 = pa1;
    if (a2) *a2 = pa2;
    if (b1) *b1 = pb1;
    if (b2) *b2 = pb2;
    return line_line_intersection(pa1, pa2, pb1, pb2, crossing, 0.01);
}

namespace {

// The polygon without consecutive repeated vertices (the last and the first
// count as consecutive): a zero-length edge has no direction to move along.
t_polygon* extrude_without_repeats(const t_polygon* p) {
    long n = p->num_vertices;
    t_polygon* out = polygon_build(n, nullptr);
    out->num_vertices = 0;
    for (long i = 0; i < n; i++) {
        t_pt v = p->vertex[i];
        if (out->num_vertices > 0 && pt_pt_cmp(v, out->vertex[out->num_vertices - 1]) == 0) continue;
        out->vertex[out->num_vertices++] = v;
    }
    while (out->num_vertices > 1 && pt_pt_cmp(out->vertex[0], out->vertex[out->num_vertices - 1]) == 0)
        out->num_vertices--;
    return out;
}

t_polygon* extrude_single_vertex(t_pt v, double amount, long n, const t_pt* pts) {
    for (double d = amount; d >= 0.001; d *= 0.6) {
        const t_pt sq[4] = {{v.x - d, v.y - d}, {v.x + d, v.y - d}, {v.x + d, v.y + d}, {v.x - d, v.y + d}};
        if (!is_any_pt_in_quadrilater(sq[0], sq[1], sq[2], sq[3], n, pts)) return polygon_build(4, sq);
    }
    // No square is free: the vertex alone stands for the shape.
    return polygon_build(1, &v);
}

bool extrude_quad_free(t_pt a, t_pt b, t_pt c, t_pt d, long n, const t_pt* pts) {
    return !is_any_pt_in_quadrilater(a, b, c, d, n, pts);
}

// The two points that close a corner the mitre may not reach: the ends of
// the offset edges (a2 of the incoming, b1 of the outgoing one) carried on
// by reach, each in its direction.
void extrude_cap_points(t_pt a2, t_pt b1, t_pt dir_a, t_pt dir_b, double reach, t_pt* c1, t_pt* c2) {
    *c1 = pt_pt_sum(a2, get_norm_vector(dir_a, reach));
    *c2 = pt_pt_sum(b1, get_norm_vector(dir_b, reach));
}

// Whether the crossing of the offset lines lies on both offset edges.
bool extrude_on_both_edges(t_pt x, t_pt a1, t_pt a2, t_pt b1, t_pt b2) {
    t_pt ea = pt_pt_diff(a2, a1), eb = pt_pt_diff(b2, b1);
    double ta = pt_pt_dot(pt_pt_diff(x, a1), ea), tb = pt_pt_dot(pt_pt_diff(x, b1), eb);
    return ta >= 0 && ta <= pt_pt_dot(ea, ea) && tb >= 0 && tb <= pt_pt_dot(eb, eb);
}

// The one or two points of vertex i, written to out; returns how many.
//
// No point lies farther from its vertex than the bevel of a sharp corner
// reaches. The mitre stands while the offset lines cross within 2a of the
// vertex (turns of up to 120 degrees, either way). Farther, a sharp corner
// (the crossing ahead of the vertex) is bevelled, and so is a turn the other
// way whose crossing lies beyond an edge's far end: there the lines cross
// past what the edges can reach, as where an out-and-back path turns by a
// little over 180 degrees and a mitre far behind the vertex would sweep over
// the path itself. The bevel carries each offset edge on past the vertex in
// its own direction: towards the crossing at a sharp corner, and at a turn
// back the cap of parallel offset lines. A deep notch whose crossing lies on
// both edges keeps its mitre's direction, drawn in to the bound; a bevel
// there would loop the outline over itself.
long extrude_vertex(const t_polygon* p, long i, double amount, double factor, long n, const t_pt* pts, t_pt* out) {
    long count = p->num_vertices;
    long prev = positive_mod(i - 1, count), next = positive_mod(i + 1, count);
    t_pt vp = p->vertex[prev], vi = p->vertex[i], vn = p->vertex[next];
    t_pt dir_a = pt_pt_diff(vi, vp), dir_b = pt_pt_diff(vi, vn);
    for (double a = amount * factor; a >= 0.001; a *= 0.6) {
        t_pt x, a1, a2, b1, b2, c1, c2;
        bool crossed = polygon_get_extruded_point_rough(p, prev, i, next, a, &x, &a1, &a2, &b1, &b2);
        bool side_a_free = extrude_quad_free(a1, a2, vi, vp, n, pts);
        bool side_b_free = extrude_quad_free(b1, b2, vn, vi, n, pts);
        if (!crossed) {
            if (pt_pt_dot(pt_pt_diff(b2, b1), pt_pt_diff(a2, a1)) > 0) {
                // Straight on: the vertex moved sideways by the final distance.
                if (side_a_free && side_b_free) {
                    out[0] = pt_pt_sum(vi, get_perp_vect_ccw(dir_a, a / factor));
                    return 1;
                }
            } else {
                // The path turns back: a square cap beyond the vertex.
                extrude_cap_points(a2, b1, dir_a, dir_b, a, &c1, &c2);
                if (side_a_free && side_b_free && extrude_quad_free(a2, c1, c2, b1, n, pts)) {
                    extrude_cap_points(a2, b1, dir_a, dir_b, a / factor, &out[0], &out[1]);
                    return 2;
                }
            }
            continue;
        }
        bool far = pt_pt_distance(x, vi) > 2 * a;
        bool ahead = pt_pt_cross(pt_pt_diff(b1, x), pt_pt_diff(x, a2)) < 0;
        if (far && (ahead || !extrude_on_both_edges(x, a1, a2, b1, b2))) {
            extrude_cap_points(a2, b1, dir_a, dir_b, a, &c1, &c2);
            if (side_a_free && side_b_free && extrude_quad_free(a2, c1, c2, b1, n, pts) &&
                !is_any_pt_in_triangle(a2, b1, vi, n, pts)) {
                extrude_cap_points(a2, b1, dir_a, dir_b, a / factor, &out[0], &out[1]);
                return 2;
            }
            continue;
        }
        if (side_a_free && side_b_free && extrude_quad_free(a2, x, b1, vi, n, pts)) {
            t_pt mitre;
            if (polygon_get_extruded_point_rough(p, prev, i, next, a / factor, &mitre, nullptr, nullptr, nullptr,
                                                 nullptr)) {
                if (far) mitre = pt_pt_sum(vi, get_norm_vector(pt_pt_diff(mitre, vi), 2 * a / factor));
                out[0] = mitre;
                return 1;
            }
        }
    }
    out[0] = vi;
    return 1;
}

}  // namespace

t_polygon* polygon_extrude(const t_polygon* p, double amount, double factor, long n, const t_pt* pts) {
    if (p->num_vertices < 1) return polygon_build(0, nullptr);
    t_polygon* clean = extrude_without_repeats(p);
    t_polygon* result;
    if (clean->num_vertices == 1) {
        result = extrude_single_vertex(clean->vertex[0], amount, n, pts);
    } else {
        long count = clean->num_vertices, k = 0;
        t_pt* gathered = static_cast<t_pt*>(sysmem_newptr(2 * count * static_cast<long>(sizeof(t_pt))));
        for (long i = 0; i < count; i++) k += extrude_vertex(clean, i, amount, factor, n, pts, gathered + k);
        result = polygon_build(k, gathered);
        sysmem_freeptr(gathered);
    }
    polygon_free(clean);
    return result;
}
