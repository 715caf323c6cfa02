// Breakpoint-function approximation. Every method starts from a conversion
// that keeps only point sublists, optionally turning curved segments into
// straight pieces through points of their Bezier form.
#include "algorithms/llll_bpf_approx.h"

#include "algorithms/llll_algo_limits.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_ext.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_sort.h"
#include "graphics/lumo_bezier.h"
#include "graphics/lumo_colors.h"
#include "graphics/lumo_geometry.h"
#include "values/lumo_math_utilities.h"

#include <cmath>
#include <cstring>

void unpack_llll_to_double_triplet(t_llll* ll, double* a, double* b, double* c) {
    if (!ll || ll->size == 0) {
        *a = *b = *c = 0.;
        return;
    }
    double* out[] = {a, b, c};
    int i = 0;
    for (t_llllelem* e = ll->head; e && i < 3; e = e->next, i++)
        *out[i] = hatom_is_number(&e->value) ? hatom_getdouble(&e->value) : 0.;
}

// For p other than 0 the integral is a sum of trapezoids over the powered y values. With p = 2 the
// points (0 0), (2 3), (4 0) give (9 + 0) * 2 / 2 + (0 + 9) * 2 / 2 = 18. An odd p keeps the sign
// of y, so callers that want magnitudes must pass them, as the distance function below does.
double get_p_norm_for_point_sequence(const t_pts* pts, long n, long p) {
    if (p == 0) {
        double best = 0.;
        // Stays -1 when no y differs from 0; of equal maxima the first is reported.
        long at = -1;
        for (long i = 0; i < n; i++)
            if (fabs(pts[i].y) > best) {
                best = fabs(pts[i].y);
                at = i;
            }
        post("      - max happens at i = %ld", at);
        return best;
    }
    double sum = 0.;
    for (long i = 1; i < n; i++)
        sum += (pow(pts[i].y, (double)p) + pow(pts[i - 1].y, (double)p)) * (pts[i].x - pts[i - 1].x) / 2.;
    return sum;
}

// Each pair of successive retained points spans a chord, and every point up to the later one gets
// its vertical distance from that chord as y. For (0 0), (1 3), (2 2) with the ends retained, the
// chord is 1 at x = 1, so the error there is 2 and the integral for p = 1 is 1 + 1 = 2.
double get_integral_distance_with_original(const t_pts* pts, const char* retained, long n, long p) {
    t_pts* errors = (t_pts*)algo_array_new(n, sizeof(t_pts));
    if (!errors) return 0.;
    // Index of the latest retained point, -1 until one is met; points before the first retained
    // one therefore keep error 0.
    long c = -1;
    for (long i = 0; i < n; i++) {
        errors[i] = {pts[i].x, 0., 0.};
        if (!retained[i]) continue;
        if (c >= 0)
            for (long j = c + 1; j <= i; j++)
                errors[j].y = fabs(pts[j].y - rescale(pts[j].x, pts[c].x, pts[i].x, pts[c].y, pts[i].y));
        c = i;
    }
    // Points after the last retained one count 0.
    double norm = get_p_norm_for_point_sequence(errors, n, p);
    sysmem_freeptr(errors);
    return norm;
}

static long bpf_smaller_sum_first(t_llll* la, t_llll* lb) {
    return llll_sum_of_doubles_llll(la) <= llll_sum_of_doubles_llll(lb);
}

// Ordering used on the error lists of the longest-range method: the list with more entries comes
// first, and between equal lengths the one with the smaller total error.
long llll_sort_by_decreasing_length_and_then_by_increasing_sum(void*, t_llllelem* a, t_llllelem* b) {
    return llll_sort_longer_first(a, b, bpf_smaller_sum_first);
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------

static t_llllelem* approx_append(t_llll* out, double x, double y, bool marked) {
    t_llllelem* e = llll_appendllll(out, double_triplet_to_llll(x, y, 0.));
    // The mark sits in the element's own thing field, not in the point sublist. The greedy sweep
    // with user_words later overwrites that field on every element it anchors at.
    if (marked) e->thing = (void*)(intptr_t)-1;
    return e;
}

// Builds a new list and only reads bpf. Every point written has slope 0, so a curved segment
// survives only as the extra points inserted for it when curves_to_lines is set. Those come before
// the segment's end point, which keeps the order of the input.
static t_llll* approx_convert(t_llll* bpf, char curves_to_lines, char user_words, t_object* culprit) {
    t_llll* out = llll_get();
    double x = 0., y = 0., slope = 0.;
    double px = 0., py = 0.;
    // True while px and py hold the point directly before the current element. A dropped element
    // clears it, so no curve is drawn across the gap.
    bool after_point = false;
    for (t_llllelem* e = bpf->head; e; e = e->next) {
        t_llll* pt = hatom_getllll(&e->value);
        if (!pt) {
            object_warn(culprit, "Warning: all function points must be lllls. A non-llll element has been dropped.");
            after_point = false;
            continue;
        }
        unpack_llll_to_double_triplet(pt, &x, &y, &slope);
        if (!curves_to_lines) {
            t_llllelem* made = approx_append(out, x, y, false);
            // The sublist's two user words are copied as plain pointers, so both lists then refer
            // to the same data. This happens only when curves stay unconverted.
            if (user_words) {
                made->value.h_w.w_llll->thing = pt->thing;
                made->value.h_w.w_llll->thing2 = pt->thing2;
            }
        } else if (!after_point || fabs(slope) < 0.1) {
            // The first point has no segment ending at it, and a slope under 0.1 in magnitude is
            // taken as straight; both add just the point itself.
            approx_append(out, x, y, false);
        } else {
            // The curve is handled as two cubic pieces that meet at m: p0, a, b, m and then m, d,
            // e_prime, p3.
            t_pt p0 = build_pt(px, py), p3 = build_pt(x, y);
            t_pt a, b, m, d, e_prime;
            paint_curve_and_get_bezier_control_points(nullptr, get_grey(0.), p0, p3, slope, 1.0, &a, &b, &m, &d,
                                                      &e_prime);
            // The number of inserted points grows with the curvature: a slope of 0.3 adds only m,
            // while 0.5 adds h1, m and h2, splitting the segment into four straight pieces.
            if (fabs(slope) < 0.4) {
                approx_append(out, m.x, m.y, false);
            } else {
                t_pt h1 = get_single_bezier_subdivision_point(p0, a, b, m, 0.5);
                t_pt h2 = get_single_bezier_subdivision_point(m, d, e_prime, p3, 0.5);
                approx_append(out, h1.x, h1.y, true);
                approx_append(out, m.x, m.y, false);
                approx_append(out, h2.x, h2.y, true);
            }
            approx_append(out, x, y, false);
        }
        px = x;
        py = y;
        after_point = true;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Methods
// ---------------------------------------------------------------------------

// The mean vertical distance of the points strictly between a and b from
// the line through them; magnitudes, so that points above and below the
// line cannot cancel into a straight-looking chord.
static double approx_chord_error(const t_pts* pts, long a, long b) {
    // Neighbouring points have nothing between them; returning here also keeps the divisor b - a -
    // 1 from being 0.
    if (b - a < 2) return 0.;
    double sum = 0.;
    for (long i = a + 1; i < b; i++)
        sum += fabs(pt_line_distance_vertical(pts[i].x, pts[i].y, pts[a].x, pts[a].y, pts[b].x, pts[b].y));
    return sum / (double)(b - a - 1);
}

// Fills two parallel arrays: pts[i] holds the numbers read from element (*elems)[i]. The numbers
// are copies, so they stay usable after the elements are destroyed. The caller frees both arrays.
static t_pts* approx_points_of(t_llll* ll, t_llllelem*** elems) {
    long n = ll->size;
    t_pts* pts = (t_pts*)algo_array_new(n, sizeof(t_pts));
    *elems = (t_llllelem**)algo_array_new(n, sizeof(t_llllelem*));
    // On failure both arrays are released and *elems is cleared, so a caller may test pts alone
    // and can still pass elems to the free call.
    if (!pts || !*elems) {
        sysmem_freeptr(pts);
        sysmem_freeptr(*elems);
        *elems = nullptr;
        return nullptr;
    }
    long i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next, i++) {
        pts[i] = llllelem_to_pts(e);
        (*elems)[i] = e;
    }
    return pts;
}

// Grows a range around every point for as long as its chord fits, then goes through the ranges
// from longest to shortest and removes their interior points from conv. Points are only flagged at
// first and destroyed at the end, because ranges overlap and refer to points by index.
static void approx_longest_ranges(t_llll* conv, double threshold) {
    t_llllelem** elems;
    t_pts* pts = approx_points_of(conv, &elems);
    if (!pts) return;
    long n = conv->size;
    t_llll* errors = llll_get();
    t_llll* indices = llll_get();
    for (long i = 0; i < n; i++) {
        t_llll* err = llll_get();
        t_llll* idx = llll_get();
        llll_appenddouble(err, 0.);
        llll_appendlong(idx, i);
        // The range is lo..hi; added counts the accepted extensions, and its parity picks the side
        // to try next.
        long lo = i, hi = i, added = 0;
        while (true) {
            bool left;
            if (added % 2 == 0 && lo > 0)
                left = true;
            else if (hi < n - 1)
                left = false;
            else
                left = true;
            // The choice above falls back to the other side when one is exhausted, so this stops
            // only when the range covers all points. With n = 5 and i = 1 the range grows to 0, 2,
            // 3, 4 and then stops.
            if (left ? lo == 0 : hi == n - 1) break;
            long nlo = left ? lo - 1 : lo, nhi = left ? hi : hi + 1;
            double chord = approx_chord_error(pts, nlo, nhi);
            // The first extension over the threshold ends the growth; the opposite side is not
            // tried.
            if (chord > threshold) break;
            lo = nlo;
            hi = nhi;
            added++;
            // Adding at the matching end keeps the indices ascending, with each chord error at the
            // same place as its index.
            if (left) {
                llll_prependdouble(err, chord);
                llll_prependlong(idx, lo);
            } else {
                llll_appenddouble(err, chord);
                llll_appendlong(idx, hi);
            }
        }
        // A range of one or two points has no interior to remove, so its lists are freed here;
        // longer ones pass to the outer lists and are freed with them.
        if (idx->size > 2) {
            llll_appendllll(errors, err);
            llll_appendllll(indices, idx);
        } else {
            llll_free(err);
            llll_free(idx);
        }
    }
    // One flag per point, read before any is set, so the array has to start zeroed.
    char* removed = (char*)algo_array_new(n, 1, true);
    if (errors->size > 0 && removed) {
        t_llll* lists[2] = {errors, indices};
        // Both lists are reordered together by the error lists, and the heads must be taken again
        // from the array afterwards.
        llll_multisort(lists, lists, 2, llll_sort_by_decreasing_length_and_then_by_increasing_sum);
        errors = lists[0];
        indices = lists[1];
        for (t_llllelem* r = indices->head; r; r = r->next) {
            // Ends already removed by a longer range are trimmed off. If 0..4 went first and
            // removed 1, 2 and 3, the range 2..6 shrinks to 4..6 and removes only 5.
            t_llll* idx = r->value.h_w.w_llll;
            while (idx->head && removed[idx->head->value.h_w.w_long]) llll_destroyelem(idx->head);
            while (idx->tail && removed[idx->tail->value.h_w.w_long]) llll_destroyelem(idx->tail);
            if (idx->size <= 2) continue;
            // A removed point still inside the trimmed range breaks it into pieces, and the whole
            // range is then skipped.
            bool clean = true;
            for (t_llllelem* e = idx->head; e && clean; e = e->next) clean = !removed[e->value.h_w.w_long];
            if (!clean) continue;
            // The two ends stay, which is why the first and last points of the function are never
            // removed.
            for (t_llllelem* e = idx->head->next; e != idx->tail; e = e->next) removed[e->value.h_w.w_long] = 1;
        }
        for (long i = 0; i < n; i++)
            if (removed[i]) llll_destroyelem(elems[i]);
    }
    sysmem_freeptr(removed);
    llll_free(errors);
    llll_free(indices);
    sysmem_freeptr(pts);
    sysmem_freeptr(elems);
}

// From each anchor, reaches for the farthest point whose chord stays within the threshold,
// destroys the points between and continues from there. For (0 0), (1 1), (2 2), (3 0) and
// threshold 0.1, the chord to the third point has error 0 but the one to the fourth has 1.5, so
// only the second point goes.
static void approx_greedy_sweep(t_llll* conv, double threshold, char user_words) {
    t_llllelem** elems;
    t_pts* pts = approx_points_of(conv, &elems);
    if (!pts) return;
    long n = conv->size;
    long anchor = 0;
    while (anchor < n - 1) {
        // The next point is accepted untested, so every pass moves the anchor forward by at least
        // one.
        long end = anchor + 1;
        for (long c = anchor + 2; c < n && approx_chord_error(pts, anchor, c) <= threshold; c++) end = c;
        for (long i = anchor + 1; i < end; i++) llll_destroyelem(elems[i]);
        if (user_words) {
            double slope = (pts[end].y - pts[anchor].y) / (pts[end].x - pts[anchor].x);
            void* bits;
            // The double's bits are stored in the pointer field itself, not an address; a reader
            // must copy them back the same way. This needs pointers as wide as a double. The last
            // point, which starts no segment, receives no slope.
            memcpy(&bits, &slope, sizeof(bits));
            elems[anchor]->thing = bits;
        }
        anchor = end;
    }
    sysmem_freeptr(pts);
    sysmem_freeptr(elems);
}

// Starts from the two end points and repeatedly retains the point that lowers the total error
// most. It reads the unconverted function and clones whole elements, so slopes survive in the
// result although the error treats segments as straight. Each step measures every remaining
// candidate over all points, so time can grow with the cube of n.
static t_llll* approx_greedy_insertion(t_llll* bpf, long max_points, double threshold, long p) {
    t_llll* out = llll_get();
    t_llllelem** elems;
    t_pts* pts = approx_points_of(bpf, &elems);
    long n = bpf->size;
    char* retained = (char*)algo_array_new(n, 1, true);
    if (!pts || !retained) {
        sysmem_freeptr(pts);
        sysmem_freeptr(elems);
        sysmem_freeptr(retained);
        return out;
    }
    // Needs at least two points, which the dispatcher ensures before calling. The ends count
    // towards max_points, so a maximum of 1 still gives two.
    retained[0] = retained[n - 1] = 1;
    long count = 2;
    double error = get_integral_distance_with_original(pts, retained, n, p);
    // A max_points or threshold of 0 or less switches that limit off; with both off, insertion
    // goes on until all points are retained or no candidate qualifies.
    while ((max_points <= 0 || count < max_points) && (threshold <= 0 || error > threshold) && count < n) {
        post("Searching for %ld-th point", count + 1);
        long best = -1;
        double best_error = 0.;
        for (long i = 0; i < n; i++) {
            if (retained[i]) continue;
            // Retained only for this measurement and reset right after, so each candidate is
            // judged against the same set. Equal errors leave the lowest index as the winner.
            retained[i] = 1;
            double e = get_integral_distance_with_original(pts, retained, n, p);
            retained[i] = 0;
            post("    \xe2\x80\xa2 i = %ld --> dist = %.2f", i, e);
            // A NaN error (a point on the x of a retained one) is no error
            // at all: it never wins.
            if (!std::isnan(e) && (best < 0 || e < best_error)) {
                best = i;
                best_error = e;
            }
        }
        if (best < 0) break;  // every candidate's error was NaN: none can be retained
        post("best_i = %ld, best_dist = %.2f", best, best_error);
        retained[best] = 1;
        count++;
        // The winning trial measured exactly the set now retained, so its error needs no second
        // computation.
        error = best_error;
    }
    for (long i = 0; i < n; i++)
        if (retained[i]) llll_appendhatom_clone(out, &elems[i]->value);
    sysmem_freeptr(pts);
    sysmem_freeptr(elems);
    sysmem_freeptr(retained);
    return out;
}

// Works on a clone, because the sorting and trimming below would otherwise change the caller's
// list.
static t_llll* approx_ranking(t_llll* bpf, long max_points, double threshold) {
    t_llll* copy = llll_clone(bpf);
    t_llllelem** elems;
    t_pts* pts = approx_points_of(copy, &elems);
    long n = copy->size;
    t_llll* scores = llll_get();
    for (long i = 0; pts && i < n; i++) {
        // End points and non-list elements keep this negative score, which sorts them ahead of any
        // score of 0 or more.
        double score = -0.1;
        if (i > 0 && i < n - 1 && elems[i]->value.type == H_LLLL) {
            score = 0.;
            // Adds the distances from the lines through the neighbours one, two and three places
            // away, weighted 1, 1/2 and 1/3: three distances of 0.6 give 0.6 + 0.3 + 0.2 = 1.1.
            // The sum stops at the first missing or non-list neighbour, so the second point uses
            // only its direct ones.
            for (long k = 1; k <= 3; k++) {
                if (i - k < 0 || i + k >= n || elems[i - k]->value.type != H_LLLL || elems[i + k]->value.type != H_LLLL)
                    break;
                score += pt_line_distance(pts[i].x, pts[i].y, pts[i - k].x, pts[i - k].y, pts[i + k].x, pts[i + k].y) /
                         (double)k;
            }
        }
        llll_appenddouble(scores, score);
    }
    sysmem_freeptr(pts);
    sysmem_freeptr(elems);
    t_llll* lists[2] = {scores, copy};
    llll_multisort(lists, lists, 2, llll_leq_elem);
    scores = lists[0];
    copy = lists[1];
    if (threshold > 0)
        while (scores->tail && hatom_getdouble(&scores->tail->value) > threshold) {
            llll_destroyelem(scores->tail);
            llll_destroyelem(copy->tail);
        }
    if (max_points > 0) llll_trim(copy, max_points);
    llll_free(scores);
    // The ranking left the points in score order; this puts them back in ascending x.
    llll_inplacesort(copy, llll_sort_by_first, nullptr);
    return copy;
}

// The conversion runs for every method, so dropped elements are reported each time, but only
// methods 0 and 1 use its result. They ignore max_points and p, while the others read bpf itself,
// which makes curves_to_lines and user_words irrelevant to their output. The caller keeps bpf and
// owns the returned list.
t_llll* llll_approximate_breakpoint_function(t_llll* bpf, long max_points, double threshold, long p, char method,
                                             char curves_to_lines, char user_words, t_object* culprit) {
    if (!bpf) return llll_get();
    t_llll* conv = approx_convert(bpf, curves_to_lines, user_words, culprit);
    if (bpf->size < 2) return conv;
    switch (method) {
        case 0: approx_longest_ranges(conv, threshold); return conv;
        case 1:
            // Can be empty even though bpf has two or more elements, when none of them was a list.
            if (conv->size == 0) {
                object_error(culprit, "Error: wrong function syntax found (three floats expected)!");
                return conv;
            }
            approx_greedy_sweep(conv, threshold, user_words);
            return conv;
        case 2: llll_free(conv); return approx_greedy_insertion(bpf, max_points, threshold, p);
        default: llll_free(conv); return approx_ranking(bpf, max_points, threshold);
    }
}
