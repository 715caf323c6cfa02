// Point-set enclosures: the chained, detoured, pruned and bulged outline of
// the inside points, and the polygon reductions that keep points in place.
#include "graphics/lumo_enclosures.h"

#include "graphics/lumo_colors.h"
#include "graphics/lumo_geometry.h"
#include "graphics/lumo_graphics.h"
#include "values/lumo_math_utilities.h"
#include "graphics/lumo_polygon_ops.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

t_pt* enclosure_new_pts(long n) {
    return static_cast<t_pt*>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(t_pt))));
}

// The smallest distance of an outside point from segment a-b, and which point it is (-1 for none).
double enclosure_clearance(t_pt a, t_pt b, long n, const t_pt* pts, long* nearest) {
    *nearest = -1;
    return get_min_segment_distance(a, b, n, pts, nearest);
}

// The foot of the perpendicular from o onto the line a-b, as a fraction of a-b.
bool enclosure_foot_fraction(t_pt a, t_pt b, t_pt o, double* fraction) {
    t_pt foot;
    if (!line_line_intersection(a, b, o, pt_pt_sum(o, get_perp_vect_cw(pt_pt_diff(b, a), 10)), &foot, 0)) return false;
    *fraction = pt_pt_distance(foot, a) / pt_pt_distance(b, a);
    return true;
}

bool enclosure_pts_equal(t_pt a, t_pt b) {
    return pt_pt_cmp(a, b) == 0;
}

// Greedy chain of the inside points: each next is the nearest by a distance
// that grows near outside points. A link through an outside point weighs
// +inf (or NaN for coincident points); such links rank last but are still
// taken, so every inside point joins the chain.
long enclosure_chain(long n_in, const t_pt* inside, long n_out, const t_pt* outside, long* order) {
    auto* taken = static_cast<char*>(sysmem_newptrclear(n_in));
    order[0] = 0;
    taken[0] = 1;
    long count = 1;
    while (count < n_in) {
        t_pt q = inside[order[count - 1]];
        long best = -1;
        double best_w = 0;
        for (long i = 0; i < n_in; i++) {
            if (taken[i]) continue;
            double d = get_min_segment_distance(q, inside[i], n_out, outside, nullptr);
            double w = pt_pt_distance(q, inside[i]) / fmin(1, d / 20);
            if (std::isnan(w)) w = INFINITY;
            if (best < 0 || w < best_w) {
                best = i;
                best_w = w;
            }
        }
        taken[best] = 1;
        order[count++] = best;
    }
    sysmem_freeptr(taken);
    return count;
}

// The chain with a detour point wherever a link passes close to the middle of an outside point.
long enclosure_detours(long n_chain, const long* order, const t_pt* inside, long n_out, const t_pt* outside,
                       t_pt* path) {
    long len = 0;
    for (long k = 0; k + 1 < n_chain; k++) {
        t_pt a = inside[order[k]], b = inside[order[k + 1]];
        path[len++] = a;
        long oi;
        double d = enclosure_clearance(a, b, n_out, outside, &oi);
        double f;
        if (oi < 0 || !enclosure_foot_fraction(a, b, outside[oi], &f) || f < 0.05 || f > 0.95) continue;
        t_pt o = outside[oi];
        for (double r = 10; d < r; r *= 0.6) {
            t_pt c = pt_pt_sum(o, get_perp_vect_cw(pt_pt_diff(b, a), r));
            long unused;
            d = fmin(enclosure_clearance(a, c, n_out, outside, &unused),
                     enclosure_clearance(c, b, n_out, outside, &unused));
            if (d < r) {
                path[len++] = c;
                break;
            }
        }
    }
    path[len++] = inside[order[n_chain - 1]];
    return len;
}

// Reverses the stretch between two crossing segments of the path, up to ten times.
void enclosure_untangle(t_pt* path, long len) {
    for (int pass = 0; pass < 10; pass++) {
        bool crossed = false;
        for (long a = 0; a + 3 < len && !crossed; a++)
            for (long b = a + 2; b + 1 < len && !crossed; b++) {
                t_pt x;
                if (!segment_segment_intersection(path[a], path[a + 1], path[b], path[b + 1], &x)) continue;
                for (long i = a + 1, j = b; i < j; i++, j--) {
                    t_pt t = path[i];
                    path[i] = path[j];
                    path[j] = t;
                }
                crossed = true;
            }
        if (!crossed) return;
    }
}

// The path walked out and back.
t_polygon* enclosure_thin_polygon(const t_pt* path, long len) {
    if (len == 1) return polygon_build(1, path);
    t_polygon* p = polygon_build(2 * len - 2, nullptr);
    for (long i = 0; i < len; i++) p->vertex[i] = path[i];
    for (long i = len - 2, k = len; i >= 1; i--, k++) p->vertex[k] = path[i];
    return p;
}

bool enclosure_pocket_is_simple(const t_polygon* pocket) {
    long s = pocket->num_vertices;
    for (long i = 0; i < s; i++)
        for (long j = i + 1; j < s; j++)
            if (enclosure_pts_equal(pocket->vertex[i], pocket->vertex[j])) return false;
    for (long i = 0; i < s; i++)
        for (long j = i + 2; j < s; j++) {
            if (i == 0 && j == s - 1) continue;  // adjacent through the closing edge
            t_pt x;
            if (segment_segment_intersection(pocket->vertex[i], pocket->vertex[i + 1], pocket->vertex[j],
                                             pocket->vertex[(j + 1) % s], &x))
                return false;
        }
    return true;
}

// Whether the shortcut from p to q (q following the pocket) crosses the rest of the polygon.
bool enclosure_shortcut_crosses(const t_polygon* poly, long ip, long iq) {
    long c = poly->num_vertices;
    t_pt p = poly->vertex[ip], q = poly->vertex[iq];
    for (long l = iq + 1;; l++) {
        long a = positive_mod(l, c), b = positive_mod(l + 1, c);
        if (a == ip || b == ip) return false;
        t_pt ea = poly->vertex[a], eb = poly->vertex[b];
        if (enclosure_pts_equal(ea, p) || enclosure_pts_equal(eb, p) || enclosure_pts_equal(ea, q) ||
            enclosure_pts_equal(eb, q))
            continue;
        t_pt x;
        if (segment_segment_intersection(p, q, ea, eb, &x)) return true;
    }
}

bool enclosure_pocket_removable(const t_polygon* poly, t_polygon* pocket, long m, long k, long n_all, const t_pt* all) {
    long c = poly->num_vertices;
    long p = positive_mod(m - 1, c);
    pocket->num_vertices = 0;
    pocket->vertex[pocket->num_vertices++] = poly->vertex[p];
    for (long j = m; j <= k + 1; j++) pocket->vertex[pocket->num_vertices++] = poly->vertex[positive_mod(j, c)];
    // The cheap tests first: most pockets fail on orientation or on a point.
    if (polygon_get_orientation(pocket) != 1) return false;
    if (is_any_pt_in_polygon_exclude_vertices(pocket, n_all, all)) return false;
    if (enclosure_shortcut_crosses(poly, p, positive_mod(k + 1, c))) return false;
    return enclosure_pocket_is_simple(pocket);
}

// Deletes vertices m..k (cyclic), from the highest index down so the others stay put.
void enclosure_delete_range(t_polygon* poly, long m, long k) {
    long c = poly->num_vertices, count = k - m + 1;
    auto* idx = static_cast<long*>(sysmem_newptr(count * static_cast<long>(sizeof(long))));
    for (long j = 0; j < count; j++) idx[j] = positive_mod(m + j, c);
    for (long done = 0; done < count; done++) {
        long hi = 0;
        for (long j = 1; j < count; j++)
            if (idx[j] > idx[hi]) hi = j;
        polygon_prune_vertex_inplace(poly, idx[hi]);
        idx[hi] = -1;
    }
    sysmem_freeptr(idx);
}

// The winding number of the polygon about the point (positive for a ring
// wound -1, as the extrusion wants it). The sides are exact turns, so that
// rounding neither winds nor unwinds a point on an edge.
long enclosure_winding(t_pt pt, const t_polygon* poly) {
    long w = 0, c = poly->num_vertices;
    for (long i = 0; i < c; i++) {
        t_pt a = poly->vertex[i], b = poly->vertex[(i + 1) % c];
        int side = exact_turn_sign(a, b, pt);
        if (a.y <= pt.y && b.y > pt.y && side > 0) w++;
        if (a.y > pt.y && b.y <= pt.y && side < 0) w--;
    }
    return w;
}

// Whether every inside point is still wound by the polygon or lies on it.
bool enclosure_keeps_inside_pts(const t_polygon* poly, long n_in, const t_pt* inside) {
    for (long i = 0; i < n_in; i++)
        if (enclosure_winding(inside[i], poly) == 0 && !(fabs(pt_polygon_distance(inside[i], poly)) < 1e-9))
            return false;
    return true;
}

// Whether removing vertices m..k keeps every inside point in the polygon.
bool enclosure_removal_keeps_inside_pts(const t_polygon* poly, long m, long k, long n_in, const t_pt* inside) {
    t_polygon* after = polygon_clone(poly);
    enclosure_delete_range(after, m, k);
    bool kept = enclosure_keeps_inside_pts(after, n_in, inside);
    polygon_free(after);
    return kept;
}

// The convex hull of the inside points in place of the polygon, wound the
// way the extrusion grows outward.
void enclosure_become_hull(t_polygon* poly, long n_in, const t_pt* inside) {
    t_polygon* hull = get_convex_hull(n_in, inside);
    polygon_switch_orientation_inplace(&hull);
    std::swap(poly->num_vertices, hull->num_vertices);
    std::swap(poly->vertex, hull->vertex);
    polygon_free(hull);
}

// Removes pockets (notches between a vertex and a later one) that hold no
// point. After a removal the scan goes on with the current count, never with
// indices of the count it started from. A removal that would leave an inside
// point out of the polygon is refused.
//
// With no outside points no pocket has anything to keep out, so all of them
// go and the hull of the inside points is what is left; it is taken at once.
// Pocket by pocket the thin polygon need not get there: inside points on one
// line chained out of order give edges that overlap along it, which no
// crossing test sees and which no pocket of positive orientation removes,
// and the extrusion then winds the points there twice (and, where such a
// spike runs along an edge, leaves a point beside it out).
void enclosure_prune(t_polygon* poly, long n_in, const t_pt* inside, long n_all, const t_pt* all) {
    if (n_all == n_in) {
        enclosure_become_hull(poly, n_in, inside);
        return;
    }
    t_polygon* pocket = polygon_build(poly->num_vertices > 0 ? poly->num_vertices : 1, nullptr);
    bool removed = true;
    while (poly->num_vertices >= 3 && removed) {
        removed = false;
        for (long m = 0; m < poly->num_vertices && poly->num_vertices >= 3; m++) {
            long c = poly->num_vertices;
            for (long k = m + c - 4; k >= m; k--) {
                if (!enclosure_pocket_removable(poly, pocket, m, k, n_all, all)) continue;
                if (!enclosure_removal_keeps_inside_pts(poly, m, k, n_in, inside)) continue;
                enclosure_delete_range(poly, m, k);
                removed = true;
                break;
            }
        }
    }
    polygon_free(pocket);
}

bool enclosure_segment_crosses_edges(const t_polygon* poly, t_pt a, t_pt b, long skip_edge, const t_pt* skip_a,
                                     const t_pt* skip_b) {
    long c = poly->num_vertices;
    for (long i = 0; i < c; i++) {
        if (i == skip_edge) continue;
        t_pt ea = poly->vertex[i], eb = poly->vertex[(i + 1) % c];
        if (skip_a && (enclosure_pts_equal(ea, *skip_a) || enclosure_pts_equal(eb, *skip_a))) continue;
        if (skip_b && (enclosure_pts_equal(ea, *skip_b) || enclosure_pts_equal(eb, *skip_b))) continue;
        t_pt x;
        if (segment_segment_intersection(a, b, ea, eb, &x)) return true;
    }
    return false;
}

bool enclosure_bulge_allowed(const t_polygon* poly, long m, t_pt a, t_pt b, t_pt pf, t_pt g, double r, double d0,
                             long n_all, const t_pt* all, long n_out, const t_pt* outside) {
    long c = poly->num_vertices;
    for (long i = 0; i < n_all; i++)
        if (enclosure_pts_equal(all[i], g)) return false;
    for (long i = 0; i < c; i++)
        if (enclosure_pts_equal(poly->vertex[i], b) && enclosure_pts_equal(poly->vertex[(i + 1) % c], a)) return false;
    if (enclosure_segment_crosses_edges(poly, a, g, -1, &a, &b)) return false;
    if (enclosure_segment_crosses_edges(poly, pf, g, m, nullptr, nullptr)) return false;
    for (long i = 0; i < c; i++)
        if (i != m && pt_segment_distance(g, poly->vertex[i], poly->vertex[(i + 1) % c]) < r) return false;
    if (is_any_pt_in_triangle_exclude_vertices(a, g, b, n_all, all)) return false;
    long unused;
    double d =
        fmin(enclosure_clearance(a, g, n_out, outside, &unused), enclosure_clearance(g, b, n_out, outside, &unused));
    return d > d0;
}

// Pushes an edge that passes close to an outside point away from it with a new vertex.
void enclosure_bulge(t_polygon* poly, long n_all, const t_pt* all, long n_out, const t_pt* outside) {
    if (poly->num_vertices <= 2) return;
    for (long m = 0; m < poly->num_vertices; m++) {
        long c = poly->num_vertices;
        t_pt a = poly->vertex[m], b = poly->vertex[(m + 1) % c];
        long oi;
        double d0 = enclosure_clearance(a, b, n_out, outside, &oi);
        double f;
        if (oi < 0 || !(d0 < 10) || !enclosure_foot_fraction(a, b, outside[oi], &f) || f < 0.05 || f > 0.95) continue;
        t_pt pf = pt_pt_sum(a, pt_number_prod(pt_pt_diff(b, a), f));
        for (double r = 10; r >= 1; r *= 0.6) {
            t_pt g = pt_pt_sum(pf, get_perp_vect_ccw(pt_pt_diff(a, b), r));
            if (!enclosure_bulge_allowed(poly, m, a, b, pf, g, r, d0, n_all, all, n_out, outside)) continue;
            polygon_insert_vertex_inplace(poly, m + 1, g);
            m++;  // the scan goes on with the edge that starts at b
            break;
        }
    }
}

// Copies the points and then the polygon's vertices other than the excluded
// indices into the test array, up to its room; returns how many it holds.
long enclosure_fill_test_array(t_pt* test, long room, long n, const t_pt* pts, const t_polygon* p, long x1, long x2,
                               long x3) {
    long len = 0;
    for (long i = 0; i < n && len < room; i++) test[len++] = pts[i];
    for (long i = 0; i < p->num_vertices && len < room; i++)
        if (i != x1 && i != x2 && i != x3) test[len++] = p->vertex[i];
    return len;
}

}  // namespace

t_beziercs* refine_poly_to_bezier_preserving_inclusion_of_pts(const t_polygon* p, long n, const t_pt* pts,
                                                              double start_fraction, double shrink_factor,
                                                              double handle_fraction, t_jgraphics* g) {
    long c = p->num_vertices > 0 ? p->num_vertices : 0;
    long room = 3 * c + 1;
    t_beziercs* cs = beziercs_build(room, nullptr, nullptr, nullptr);
    // A factor that does not shrink would try the same cut for ever.
    bool shrinks = shrink_factor > 0 && shrink_factor < 1;
    t_pt e = build_pt(0, 0);
    long written = 0;
    for (long j = 0; j < c && written < 3 * c - 1; j++) {
        t_pt vj = p->vertex[j], v = p->vertex[(j + 1) % c], w = p->vertex[(j + 2) % c];
        t_pt a = vj, b = vj;
        for (double f = start_fraction; f > 0.001; f *= shrink_factor) {
            a = pt_pt_linear_comb(vj, v, 1 - f);
            b = pt_pt_linear_comb(v, w, f);
            if (!is_any_pt_in_triangle(a, v, b, n, pts) || !shrinks) break;
        }
        if (j > 0) {
            cs->start[written] = e;
            cs->ctrl1[written] = pt_pt_linear_comb(e, a, 0.333);
            cs->ctrl2[written] = pt_pt_linear_comb(e, a, 0.666);
            written++;
        }
        cs->start[written] = a;
        cs->ctrl1[written] = pt_pt_linear_comb(v, a, handle_fraction);
        cs->ctrl2[written] = pt_pt_linear_comb(v, b, handle_fraction);
        written++;
        e = b;
    }
    if (c > 2) {
        cs->start[written] = e;
        cs->ctrl1[written] = pt_pt_linear_comb(e, cs->start[0], 0.333);
        cs->ctrl2[written] = pt_pt_linear_comb(e, cs->start[0], 0.666);
        written++;
    }
    if (g) {
        t_jrgba red = build_jrgba(1, 0, 0, 1), magenta = build_jrgba(1, 0, 1, 1), green = build_jrgba(0, 1, 0, 1);
        paint_points_debug(written, cs->start, &red, g);
        paint_points_debug(written, cs->ctrl1, &magenta, g);
        paint_points_debug(written, cs->ctrl2, &green, g);
    }
    cs->num_segments = written;
    long bytes = written * static_cast<long>(sizeof(t_pt));
    cs->start = static_cast<t_pt*>(sysmem_resizeptr(cs->start, bytes));
    cs->ctrl1 = static_cast<t_pt*>(sysmem_resizeptr(cs->ctrl1, bytes));
    cs->ctrl2 = static_cast<t_pt*>(sysmem_resizeptr(cs->ctrl2, bytes));
    return cs;
}

// Fewer than three vertices are no polygon to reduce; removals stop at three.
void remove_vertices_preserving_inclusion_of_pts(t_polygon* p, long n, const t_pt* pts, double threshold,
                                                 t_jgraphics* g) {
    (void)g;
    long c = p->num_vertices;
    if (c < 3) return;
    t_pt* test = enclosure_new_pts(n + c - 3);
    auto* before = static_cast<double*>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(double))));
    auto* after = static_cast<double*>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(double))));
    auto* flags = static_cast<char*>(sysmem_newptr(n + c - 3 > 0 ? n + c - 3 : 1));
    for (long k = 1; k <= c && c > 3; k++) {
        long i0 = k - 1, i1 = k % c, i2 = (k + 1) % c;
        t_polygon* tri = pts_to_triangle(p->vertex[i0], p->vertex[i1], p->vertex[i2]);
        long len = enclosure_fill_test_array(test, n + c - 3, n, pts, p, i0, i1, i2);
        are_pts_in_polygon(tri, len, test, flags);
        bool blocked = !are_all_chars_zero(len, flags);
        polygon_free(tri);
        if (blocked) continue;
        t_polygon* pruned = polygon_prune_vertex(p, i1);
        pts_polygon_dist(p, n, pts, before);
        pts_polygon_dist(pruned, n, pts, after);
        polygon_free(pruned);
        bool refused = false;
        for (long i = 0; i < n && !refused; i++)
            refused = fabs(after[i]) < threshold && fabs(after[i]) < fabs(before[i]) - 0.001;
        if (refused) continue;
        polygon_prune_vertex_inplace(p, i1);
        c--;
        k = 0;  // the scan starts again from 1
    }
    sysmem_freeptr(flags);
    sysmem_freeptr(after);
    sysmem_freeptr(before);
    sysmem_freeptr(test);
}

void smooth_preserving_inclusion_of_pts(t_polygon* p, long n, const t_pt* pts, double threshold, t_jgraphics* g) {
    long c = p->num_vertices;
    if (c < 3) return;
    long room = n + c - 3;
    t_pt* test = enclosure_new_pts(room);
    auto* flags = static_cast<char*>(sysmem_newptr(room > 0 ? room : 1));
    t_polygon* work = polygon_build(4, nullptr);
    t_jrgba red = build_jrgba(1, 0, 0, 1);
    for (long k = 1; k <= c; k++) {
        long iu = k - 1, iv = k % c, iw = (k + 1) % c;
        t_pt u = p->vertex[iu], v = p->vertex[iv], w = p->vertex[iw];
        // Only the halfway move is tried.
        for (double t = 0.5; t > 0.4; t /= 2) {
            t_pt cand = pt_pt_linear_comb(v, pt_pt_linear_comb(u, w, 0.5), t);
            work->vertex[0] = u;
            work->vertex[1] = v;
            work->vertex[2] = w;
            work->vertex[3] = cand;
            if (g) paint_polygon_debug(g, &red, nullptr, 1, work, 0);
            long len = enclosure_fill_test_array(test, room, n, pts, p, iu, iv, iw);
            are_pts_in_polygon_up_to_thresh(work, len, test, flags, threshold);
            if (are_all_chars_zero(len, flags)) {
                p->vertex[iv] = cand;
                break;
            }
        }
    }
    polygon_free(work);
    sysmem_freeptr(flags);
    sysmem_freeptr(test);
}

t_beziercs* get_venn_enclosure(long n_inside, const t_pt* inside, long n_outside, const t_pt* outside, t_jgraphics* g) {
    if (n_inside < 1) return beziercs_build(0, nullptr, nullptr, nullptr);
    if (n_outside < 0) n_outside = 0;
    t_pt* all = nullptr;
    long n_all = pts_juxtapose(n_inside, inside, n_outside, outside, &all);

    auto* order = static_cast<long*>(sysmem_newptr(n_inside * static_cast<long>(sizeof(long))));
    long n_chain = enclosure_chain(n_inside, inside, n_outside, outside, order);
    t_pt* path = enclosure_new_pts(2 * n_chain);
    long len = enclosure_detours(n_chain, order, inside, n_outside, outside, path);
    enclosure_untangle(path, len);

    t_polygon* poly = enclosure_thin_polygon(path, len);
    enclosure_prune(poly, n_inside, inside, n_all, all);
    if (g) paint_polygon_debug_new(poly, g, 1, 1);
    enclosure_bulge(poly, n_all, all, n_outside, outside);

    t_polygon* extruded = polygon_extrude(poly, 10, 2, n_outside, outside);
    t_beziercs* result =
        refine_poly_to_bezier_preserving_inclusion_of_pts(extruded, n_all, all, 0.5, 0.8, 0.5, nullptr);

    polygon_free(extruded);
    polygon_free(poly);
    sysmem_freeptr(path);
    sysmem_freeptr(order);
    sysmem_freeptr(all);
    return result;
}
