// Conversions between lists, values, atoms, symbols, points and
// rectangles, and the preparation of index lists (ranges developed,
// negative indices read from the end).
#include "foundation/llll_conversions.h"

#include "foundation/llll_commonsyms.h"
#include "foundation/llll_depth_walks.h"
#include "foundation/llll_lifetime.h"
#include "foundation/llll_structure.h"
#include "foundation/llll_top_level.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// A null list or one with fewer than two elements gives the origin. A coordinate that is not a
// number counts as 0 while the other is still used, and elements past the second are ignored.
t_pt llll_to_pt(t_llll* ll) {
    t_pt p = {0., 0.};
    if (!ll || ll->size < 2) return p;
    const t_hatom* x = &ll->head->value;
    const t_hatom* y = &ll->head->next->value;
    p.x = is_hatom_number(x) ? hatom_getdouble(x) : 0.;
    p.y = is_hatom_number(y) ? hatom_getdouble(y) : 0.;
    return p;
}

// Unlike llll_to_pt, this does not test for numbers first, so what a non-number yields is up to
// hatom_getdouble.
t_rect llll_to_rect(t_llll* ll) {
    t_rect r = {0., 0., 0., 0.};
    if (!ll || ll->size < 4) return r;
    t_llllelem* e = ll->head;
    r.x = hatom_getdouble(&e->value);
    e = e->next;
    r.y = hatom_getdouble(&e->value);
    e = e->next;
    r.width = hatom_getdouble(&e->value);
    e = e->next;
    r.height = hatom_getdouble(&e->value);
    return r;
}

t_symbol* atom_to_symbol(const t_atom* a) {
    // Large enough for "%f" of the largest double: 309 digits, a point and 6 decimals.
    char buf[512];
    switch (a->a_type) {
        case A_SYM: return a->a_w.w_sym;
        case A_LONG: snprintf_zero(buf, sizeof(buf), "%ld", (long)a->a_w.w_long); return gensym(buf);
        case A_FLOAT: snprintf_zero(buf, sizeof(buf), "%f", a->a_w.w_float); return gensym(buf);
        default: return nullptr;
    }
}

long is_atom_number(const t_atom* a) {
    return a->a_type == A_LONG || a->a_type == A_FLOAT;
}

static double ext_atom_value(const t_atom* a) {
    return a->a_type == A_LONG ? (double)a->a_w.w_long : a->a_w.w_float;
}

// Keeps the atom's own type: clipping a long converts the bound rather than turning the atom into
// a float.
static void ext_atom_set(t_atom* a, double x) {
    if (a->a_type == A_LONG)
        a->a_w.w_long = lumo_double_to_llong(x);
    else
        a->a_w.w_float = x;
}

void clip_atom(t_atom* a, double min, double max) {
    if (!is_atom_number(a)) return;
    double v = ext_atom_value(a);
    if (v <= min)
        ext_atom_set(a, min);
    else if (v >= max)
        ext_atom_set(a, max);
}

// Here x is an upper bound: the atom ends up with the smaller of the two values.
void atom_min(t_atom* a, double x) {
    if (is_atom_number(a) && x < ext_atom_value(a)) ext_atom_set(a, x);
}

void atom_max(t_atom* a, double x) {
    if (is_atom_number(a) && x > ext_atom_value(a)) ext_atom_set(a, x);
}

t_symbol* ac_av_to_single_symbol(long ac, t_atom* av) {
    char* text = nullptr;
    long size = 0;
    // Given a null text and a zero size, atom_gettext allocates the buffer itself, hence the free
    // below once the symbol is made.
    atom_gettext(ac, av, &size, &text, 0);
    if (!text) return _llllobj_common_symbols->sym_empty_symbol;
    t_symbol* s = gensym(text);
    sysmem_freeptr(text);
    return s;
}

// The symbol of a formatted double, in a buffer measured for it: "%f" of a
// large double runs to hundreds of characters.
static t_symbol* ext_double_symbol(double x, int digits) {
    char small[64];
    int needed = snprintf(small, sizeof(small), "%.*f", digits, x);
    if (needed < 0) return _llllobj_common_symbols->sym_empty_symbol;
    // The count from snprintf leaves out the terminator, so the test is strict: 63 characters fit
    // in 64 bytes, 64 need the larger buffer.
    if ((size_t)needed < sizeof(small)) return gensym(small);
    char* big = (char*)sysmem_newptr(needed + 1);
    if (!big) return _llllobj_common_symbols->sym_empty_symbol;
    snprintf(big, (size_t)needed + 1, "%.*f", digits, x);
    t_symbol* s = gensym(big);
    sysmem_freeptr(big);
    return s;
}

t_symbol* double_to_symbol_fixed(double x, int digits) {
    return ext_double_symbol(x, digits);
}

t_symbol* hatom_to_symbol(const t_hatom* h, int digits) {
    char buf[64];
    switch (hatom_gettype(h)) {
        case H_LONG: snprintf_zero(buf, sizeof(buf), "%lld", h->h_w.w_long); return gensym(buf);
        case H_RAT:
            snprintf_zero(buf, sizeof(buf), "%lld/%lld", h->h_w.w_rat.num(), h->h_w.w_rat.den());
            return gensym(buf);
        case H_DOUBLE: return ext_double_symbol(h->h_w.w_double, digits);
        case H_SYM: return h->h_w.w_sym;
        default: return _llllobj_common_symbols->sym_empty_symbol;
    }
}

// With enough room, "Arial Bold" in double quotes becomes arialbold. A quote is dropped only as
// the very first or last character of src, and longer results are cut to size - 1 characters.
void tolower_strip_spaces_doublequotes_and_regular(const char* src, char* dst, long size) {
    if (size < 1) return;
    long len = (long)strlen(src);
    long out = 0;
    for (long i = 0; i < len && out < size - 1; i++) {
        char c = src[i];
        if (c == ' ') continue;
        if (c == '"' && (i == 0 || i == len - 1)) continue;
        // The cast matters because tolower is undefined for negative values other than EOF, which
        // a plain char above 127 may be.
        dst[out++] = (char)tolower((unsigned char)c);
    }
    dst[out] = 0;
}

long fontnameeq(const char* a, const char* b) {
    char na[2048], nb[2048];
    tolower_strip_spaces_doublequotes_and_regular(a, na, sizeof(na));
    tolower_strip_spaces_doublequotes_and_regular(b, nb, sizeof(nb));
    return strcmp(na, nb) == 0;
}

// ---------------------------------------------------------------------------
// Index preparation
// ---------------------------------------------------------------------------

void llll_develop_ranges_inplace(t_llll** ll) {
    // The new list is built from the old one before that is freed; other pointers to the old list
    // or its elements dangle afterwards.
    t_llll* developed = llll_develop_ranges(*ll);
    llll_free(*ll);
    *ll = developed;
}

// data points to the long holding the size. With size 5, -1 becomes 5 and -5 becomes 1, while -6
// becomes 0; zero and positive indices stay as they are.
long parse_negative_indices_fn(void* data, t_hatom* value, const t_llll*) {
    if (value->type == H_LONG && value->h_w.w_long < 0) value->h_w.w_long += *(long*)data + 1;
    return 0;
}

long long_minus_one_fn(void*, t_hatom* value, const t_llll*) {
    // Subtracting as unsigned lets the smallest long long wrap, where signed overflow would be
    // undefined.
    if (value->type == H_LONG) value->h_w.w_long = (long long)((unsigned long long)value->h_w.w_long - 1);
    return 0;
}

void llll_develop_ranges_and_parse_negative_indices_inplace(t_llll** ll, long size, char zero_based) {
    // Negative indices are resolved while still 1-based: with size 5, -1 becomes 5, then 4 if
    // zero_based. Shifting first would turn a 0 into -1, which would then be read from the end.
    // Ranges are developed last, so their bounds are already final.
    llll_funall(*ll, parse_negative_indices_fn, &size, 1, -1, FUNALL_ATOMS);
    if (zero_based) llll_funall(*ll, long_minus_one_fn, nullptr, 1, -1, FUNALL_ATOMS);
    llll_develop_ranges_inplace(ll);
}
