// Breakpoint functions sampled in one forward sweep: the points are sorted
// by x once, and two cursors that only move forward find the segment of
// each ascending sample position.
#include "algorithms/llll_bpf.h"

#include "algorithms/llll_algo_limits.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_ext.h"
#include "values/lumo_math_utilities.h"

#include <cmath>

t_pts llllelem_to_pts(const t_llllelem* elem) {
    t_pts p = {0., 0., 0.};
    if (!elem || elem->value.type != H_LLLL) return p;
    t_llllelem* e = elem->value.h_w.w_llll->head;
    if (!e) return p;
    p.x = hatom_getdouble(&e->value);
    if ((e = e->next)) {
        p.y = hatom_getdouble(&e->value);
        if ((e = e->next)) {
            double s = hatom_getdouble(&e->value);
            p.slope = std::isnan(s) ? -1. : s < -1. ? -1. : s > 1. ? 1. : s;
        }
    }
    return p;
}

// The points of a function in ascending x (equal x in input order), in an
// array from the host allocator; *count is its length.
static t_pts* bpf_sorted_points(t_llll* bpf, long* count) {
    *count = 0;
    if (!bpf || bpf->size == 0) return nullptr;
    t_llll* copy = llll_clone(bpf);
    llll_inplacesort(copy, llll_sort_by_first, nullptr);
    t_pts* pts = (t_pts*)algo_array_new(copy->size, sizeof(t_pts));
    if (pts) {
        long i = 0;
        for (t_llllelem* e = copy->head; e; e = e->next) pts[i++] = llllelem_to_pts(e);
        *count = i;
    }
    llll_free(copy);
    return pts;
}

typedef struct _bpf_sweep {
    const t_pts* p;
    long n;
    long k;  // last point below the position
    long j;  // first point not below it
} t_bpf_sweep;

static double bpf_value_at(t_bpf_sweep* s, double c) {
    while (s->k + 1 < s->n && s->p[s->k + 1].x < c) s->k++;
    while (s->j + 1 < s->n && s->p[s->j].x < c) s->j++;
    const t_pts& a = s->p[s->k];
    const t_pts& b = s->p[s->j];
    return rescale_with_slope(c, a.x, b.x, a.y, b.y, b.slope);
}

static void bpf_append_point(t_llll* out, double x, double y) {
    llll_appendllll(out, double_triplet_to_llll(x, y, 0.));
}

// Sample positions and values, in two arrays of count doubles.
typedef struct _bpf_samples {
    double* x;
    double* v;
    long count;
} t_bpf_samples;

static int bpf_samples_alloc(t_bpf_samples* s, long count) {
    s->count = count;
    s->x = (double*)algo_array_new(count, sizeof(double));
    s->v = (double*)algo_array_new(count, sizeof(double));
    return s->x && s->v ? 0 : -1;
}

static void bpf_samples_free(t_bpf_samples* s) {
    sysmem_freeptr(s->x);
    sysmem_freeptr(s->v);
}

static void bpf_evaluate(const t_pts* pts, long n, t_bpf_samples* s) {
    t_bpf_sweep sweep = {pts, n, 0, 0};
    for (long l = 0; l < s->count; l++) s->v[l] = bpf_value_at(&sweep, s->x[l]);
}

// Evenly spaced positions over the domain (or over the points' x range).
// The result gives points_per_interval points of three values for each
// interval between two samples: a count whose result would hold more values
// than the expansion limit is refused.
static int bpf_even_samples(const t_pts* pts, long n, double start, double end, long count, char auto_domain,
                            long points_per_interval, t_bpf_samples* s) {
    if (count > LLLL_EXPANSION_MAX / (3 * points_per_interval)) return -1;
    if (auto_domain) {
        start = end = pts[0].x;
        for (long i = 1; i < n; i++) {
            start = pts[i].x < start ? pts[i].x : start;
            end = pts[i].x > end ? pts[i].x : end;
        }
    }
    if (count < 3) count = 2;
    if (bpf_samples_alloc(s, count)) return -1;
    for (long l = 0; l < count; l++) s->x[l] = rescale_with_slope((double)l, 0., (double)(count - 1), start, end, 0.);
    bpf_evaluate(pts, n, s);
    return 0;
}

static int bpf_listed_samples(const t_pts* pts, long n, t_llll* positions, t_bpf_samples* s) {
    if (bpf_samples_alloc(s, positions->size)) return -1;
    long l = 0;
    for (t_llllelem* e = positions->head; e; e = e->next) s->x[l++] = hatom_getdouble(&e->value);
    bpf_evaluate(pts, n, s);
    return 0;
}

// The function's values at the listed abscissae; nonzero when there are no
// positions or no function to read.
static int bpf_sample_listed(t_llll* bpf, t_llll* samples, t_bpf_samples* s) {
    if (!samples || samples->size == 0) return -1;
    long n;
    t_pts* pts = bpf_sorted_points(bpf, &n);
    int err = pts ? bpf_listed_samples(pts, n, samples, s) : -1;
    sysmem_freeptr(pts);
    return err;
}

static t_llll* bpf_integral(const t_bpf_samples* s, double starting_value) {
    t_llll* out = llll_get();
    double running = starting_value;
    bpf_append_point(out, s->x[0], running);
    for (long l = 1; l < s->count; l++) {
        running += (s->v[l] + s->v[l - 1]) * (s->x[l] - s->x[l - 1]) / 2.;
        bpf_append_point(out, s->x[l], running);
    }
    return out;
}

// The difference quotients of consecutive samples, as a step curve or as
// one point per interval placed by the mode.
static t_llll* bpf_derivative(const double* x, const double* v, long count, char one_point, char placement) {
    t_llll* out = llll_get();
    for (long l = 1; l < count; l++) {
        double a = x[l - 1], b = x[l];
        double q = (v[l] - v[l - 1]) / (b - a);
        if (!one_point) {
            bpf_append_point(out, a, q);
            bpf_append_point(out, b, q);
            continue;
        }
        if (l == 1 && (placement == 1 || placement == 3)) bpf_append_point(out, a, q);
        double at = placement == 1 ? b : placement == 2 ? a : (a + b) / 2.;
        bpf_append_point(out, at, q);
        if (l == count - 1 && (placement == 2 || placement == 3)) bpf_append_point(out, b, q);
    }
    return out;
}

t_llll* integrate_bpf(t_llll* bpf, double start, double end, long num_samples, double starting_value,
                      char auto_domain) {
    long n;
    t_pts* pts = bpf_sorted_points(bpf, &n);
    t_bpf_samples s = {nullptr, nullptr, 0};
    t_llll* out = nullptr;
    if (pts && bpf_even_samples(pts, n, start, end, num_samples, auto_domain, 1, &s) == 0)
        out = bpf_integral(&s, starting_value);
    bpf_samples_free(&s);
    sysmem_freeptr(pts);
    return out ? out : llll_get();
}

t_llll* integrate_bpf_with_explicit_sampling(t_llll* bpf, t_llll* samples, double starting_value) {
    t_bpf_samples s = {nullptr, nullptr, 0};
    t_llll* out = nullptr;
    if (bpf_sample_listed(bpf, samples, &s) == 0) out = bpf_integral(&s, starting_value);
    bpf_samples_free(&s);
    return out ? out : llll_get();
}

t_llll* derive_bpf(t_llll* bpf, double start, double end, long num_samples, char auto_domain, char exact_if_straight,
                   char one_point_per_interval, char placement) {
    long n;
    t_pts* pts = bpf_sorted_points(bpf, &n);
    if (!pts) return llll_get();
    t_llll* out = nullptr;
    bool straight = true;
    for (long i = 0; i < n; i++) straight = straight && fabs(pts[i].slope) <= 0.01;
    t_bpf_samples s = {nullptr, nullptr, 0};
    if (exact_if_straight && straight) {
        if (bpf_samples_alloc(&s, n) == 0) {
            for (long i = 0; i < n; i++) {
                s.x[i] = pts[i].x;
                s.v[i] = pts[i].y;
            }
            out = bpf_derivative(s.x, s.v, n, one_point_per_interval, placement);
        }
    } else if (bpf_even_samples(pts, n, start, end, num_samples, auto_domain, one_point_per_interval ? 1 : 2, &s) ==
               0) {
        out = bpf_derivative(s.x, s.v, s.count, one_point_per_interval, placement);
    }
    bpf_samples_free(&s);
    sysmem_freeptr(pts);
    return out ? out : llll_get();
}

t_llll* derive_bpf_with_explicit_sampling(t_llll* bpf, t_llll* samples, char one_point_per_interval, char placement) {
    t_bpf_samples s = {nullptr, nullptr, 0};
    t_llll* out = nullptr;
    if (bpf_sample_listed(bpf, samples, &s) == 0)
        out = bpf_derivative(s.x, s.v, s.count, one_point_per_interval, placement);
    bpf_samples_free(&s);
    return out ? out : llll_get();
}
