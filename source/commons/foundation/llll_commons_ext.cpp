// Small list utilities: edits at the ends of a list, positions and relatives
// of elements, top-level searches, key/value arguments, comparators for
// lists of sublists, builders, conversions and index preparation.
#include "llll_commons_ext.h"

#include "llll_append.h"
#include "llll_commonsyms.h"
#include "llll_comparisons.h"
#include "llll_hatom_change.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

// ===========================================================================
// Structure, search, argument keys, builders
// ===========================================================================

static t_symbol* ext_empty_symbol(void)
{
    return _llllobj_common_symbols->sym_empty_symbol;
}

// ---------------------------------------------------------------------------
// Edits and elements
// ---------------------------------------------------------------------------

void llll_wrap_once(t_llll** ll)
{
    t_llll* outer = llll_get();
    llll_appendllll(outer, *ll);
    *ll = outer;
}

t_llll* llll_behead(t_llll* ll)
{
    if (ll && ll->head)
        llll_destroyelem(ll->head);
    return ll;
}

t_llll* llll_betail(t_llll* ll)
{
    if (ll && ll->tail)
        llll_destroyelem(ll->tail);
    return ll;
}

void llll_trim(t_llll* ll, long long n)
{
    if (!ll)
        return;
    while (ll->tail && (long long)ll->size > n)
        llll_destroyelem(ll->tail);
}

t_llll* llll_subllll(t_llllelem* from, t_llllelem* to)
{
    t_llll* out = llll_get();
    if (!from || !to || !from->parent || from->parent != to->parent)
        return out;
    for (t_llllelem* e = from; e; e = e->next) {
        llll_appendhatom_clone(out, &e->value);
        if (e == to)
            break;
    }
    return out;
}

t_llllelem* llll_appendelem_clone_preserve_lthing(t_llll* ll, t_llllelem* elem, long flags, t_llll* adopter)
{
    if (!elem)
        return nullptr;
    t_llllelem* made = llll_appendhatom_clone(ll, &elem->value, flags, adopter);
    if (made) {
        made->thing = elem->thing;
        made->thing2 = elem->thing2;
    }
    return made;
}

void llll_mergesort_inplace(t_llll** ll, sort_fn cmp, void* data)
{
    if (!*ll || (*ll)->size == 0)
        return;
    t_llll* sorted = *ll;
    llll_mergesort(*ll, &sorted, cmp, data);
    *ll = sorted;
}

t_llll* get_nilnil(void)
{
    t_llll* ll = llll_get();
    llll_appendllll(ll, llll_get());
    return ll;
}

long llllelem_getpos(t_llllelem* elem)
{
    if (!elem)
        return -1;
    long pos = 1;
    for (t_llllelem* e = elem->prev; e; e = e->prev)
        pos++;
    return pos;
}

long llllelem_retrieve_index(t_llll* ll, t_llllelem* elem)
{
    if (!ll)
        return 0;
    long pos = 1;
    for (t_llllelem* e = ll->head; e; e = e->next, pos++)
        if (e == elem)
            return pos;
    return 0;
}

long llllelem_get_depth(t_llllelem* elem)
{
    if (!elem)
        return 0;
    long depth = 1;
    for (t_llll* ll = elem->parent; ll && ll->owner; ll = ll->owner->parent)
        depth++;
    return depth;
}

t_llll* llllelem_root(t_llllelem* elem)
{
    t_llll* ll = elem->parent;
    while (ll->owner)
        ll = ll->owner->parent;
    return ll;
}

t_llll* llllelem_find_first_common_relative(t_llllelem* a, t_llllelem* b, long* depth_a, long* depth_b,
                                            long* common)
{
    if (!a || !b)
        return nullptr;
    long da = llllelem_get_depth(a), db = llllelem_get_depth(b);
    *depth_a = da;
    *depth_b = db;
    t_llll* la = a->parent;
    t_llll* lb = b->parent;
    while (da > db) {
        if (!la->owner)
            return nullptr;
        la = la->owner->parent;
        da--;
    }
    while (db > da) {
        if (!lb->owner)
            return nullptr;
        lb = lb->owner->parent;
        db--;
    }
    while (la != lb) {
        if (!la->owner || !lb->owner)
            return nullptr;
        la = la->owner->parent;
        lb = lb->owner->parent;
        da--;
    }
    *common = da - 1;
    return la;
}

t_llllelem* get_first_non_llll_elem(t_llll* ll)
{
    t_llllelem* e = ll ? ll->head : nullptr;
    while (e && e->value.type == H_LLLL)
        e = e->value.h_w.w_llll->head;
    return e;
}

t_llllelem* get_last_non_llll_elem(t_llll* ll)
{
    t_llllelem* e = ll ? ll->tail : nullptr;
    while (e && e->value.type == H_LLLL)
        e = e->value.h_w.w_llll->tail;
    return e;
}

t_llllelem* llllelem_get_prev_non_llll_elem(t_llllelem* elem)
{
    t_llllelem* cur = elem;
    while (cur) {
        t_llllelem* p = cur->prev;
        if (!p) {
            t_llll* ll = cur->parent;
            cur = ll ? ll->owner : nullptr;
            continue;
        }
        if (p->value.type != H_LLLL)
            return p;
        t_llllelem* leaf = get_last_non_llll_elem(p->value.h_w.w_llll);
        if (leaf)
            return leaf;
        cur = p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Tests and searches over the top level
// ---------------------------------------------------------------------------

long is_hatom_number(const t_hatom* h)
{
    uint32_t t = hatom_gettype(h);
    return t == H_LONG || t == H_RAT || t == H_DOUBLE;
}

long true_hatom_eq(const t_hatom* a, const t_hatom* b)
{
    if (a->type != b->type)
        return 0;
    if (a->type == H_LLLL)
        return llll_eq_ignoretype(a->h_w.w_llll, b->h_w.w_llll);
    return hatom_eq(a, b);
}

long is_hatom_in_llll_root_level(const t_hatom* h, t_llll* ll)
{
    if (!ll || !h)
        return 0;
    for (t_llllelem* e = ll->head; e; e = e->next)
        if (true_hatom_eq(h, &e->value))
            return 1;
    return 0;
}

long how_many_doubles_in_llll_first_level(t_llll* ll, double x)
{
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (is_hatom_number(&e->value) && hatom_getdouble(&e->value) == x)
            count++;
    return count;
}

long is_double_in_llll_first_level(t_llll* ll, double x)
{
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (is_hatom_number(&e->value) && hatom_getdouble(&e->value) == x)
            return 1;
    return 0;
}

long locate_long_in_llll_first_level(t_llll* ll, long long n)
{
    long pos = 1;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, pos++)
        if ((e->value.type == H_LONG || e->value.type == H_RAT) && hatom_getlong(&e->value) == n)
            return pos;
    return 0;
}

long is_symbol_in_llll_first_level(t_llll* ll, t_symbol* s)
{
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (e->value.type == H_SYM && e->value.h_w.w_sym == s)
            return 1;
    return 0;
}

long is_obj_in_llll_first_level(t_llll* ll, void* p)
{
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (e->value.type == H_OBJ && e->value.h_w.w_obj == p)
            return 1;
    return 0;
}

long has_llll_symbols_in_first_level(t_llll* ll)
{
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (e->value.type == H_SYM)
            return 1;
    return 0;
}

long get_num_llll_in_llll_first_level(t_llll* ll)
{
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (e->value.type == H_LLLL)
            count++;
    return count;
}

// A sublist that is empty or does not begin with a symbol.
static int ext_is_llll_no_first_sym(const t_llllelem* e)
{
    if (e->value.type != H_LLLL)
        return 0;
    t_llll* sub = e->value.h_w.w_llll;
    return !sub->head || sub->head->value.type != H_SYM;
}

long get_num_llll_no_first_sym_in_llll(t_llll* ll)
{
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (ext_is_llll_no_first_sym(e) && e->value.h_w.w_llll->size > 0)
            count++;
    return count;
}

t_llllelem* get_next_llll_no_first_sym_elem(t_llllelem* elem)
{
    for (t_llllelem* e = elem ? elem->next : nullptr; e; e = e->next)
        if (ext_is_llll_no_first_sym(e))
            return e;
    return nullptr;
}

t_llllelem* get_nearest_llllelem_to_double(t_llll* ll, double x)
{
    t_llllelem* best = nullptr;
    double best_distance = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        // One level down: the numbers of a top-level sublist count too.
        t_llllelem* inner = e->value.type == H_LLLL ? e->value.h_w.w_llll->head : e;
        t_llllelem* stop = e->value.type == H_LLLL ? nullptr : e->next;
        for (t_llllelem* c = inner; c != stop; c = c->next) {
            if (!is_hatom_number(&c->value))
                continue;
            double distance = fabs(hatom_getdouble(&c->value) - x);
            if (!best || distance < best_distance) {
                best = c;
                best_distance = distance;
            }
        }
    }
    return best;
}

long is_sym_equal_to_the_first_sym_of_llll(t_symbol* s, t_llll* ll)
{
    return ll && ll->head && ll->head->value.type == H_SYM && ll->head->value.h_w.w_sym == s;
}

long llllelem_exists_and_is_sym(t_llllelem* elem, t_symbol* s)
{
    return elem && elem->value.type == H_SYM && elem->value.h_w.w_sym == s;
}

t_symbol* nth_sym_of_a_plain_sym_llll(t_llll* ll, long n)
{
    if (!ll || n < 1 || (unsigned long)n > ll->size)
        return ext_empty_symbol();
    t_llllelem* e = ll->head;
    for (long i = 1; i < n; i++)
        e = e->next;
    return e->value.type == H_SYM ? e->value.h_w.w_sym : ext_empty_symbol();
}

// ---------------------------------------------------------------------------
// Argument keys
// ---------------------------------------------------------------------------

enum { EXT_FORM_SUBLIST = 1, EXT_FORM_PAIR = 2 };

// Whether e is the symbol @key.
static int ext_is_attr_symbol(const t_llllelem* e, t_symbol* key)
{
    if (e->value.type != H_SYM)
        return 0;
    const char* name = e->value.h_w.w_sym->s_name;
    return name[0] == '@' && gensym(name + 1) == key;
}

// The first value given for key in one of the forms, of a type that accept
// takes, copied into *value; the matching elements are destroyed on remove.
static int ext_find_key(t_llll* ll, t_symbol* key, int forms, long (*accept)(const t_hatom*), char remove,
                        t_hatom* value)
{
    if (!ll)
        return 0;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        if ((forms & EXT_FORM_SUBLIST) && e->value.type == H_LLLL) {
            t_llll* sub = e->value.h_w.w_llll;
            if (sub->head && sub->head->value.type == H_SYM && sub->head->value.h_w.w_sym == key
                && sub->head->next && accept(&sub->head->next->value)) {
                *value = sub->head->next->value;
                if (remove)
                    llll_destroyelem(e);
                return 1;
            }
        }
        if ((forms & EXT_FORM_PAIR) && e->next && ext_is_attr_symbol(e, key) && accept(&e->next->value)) {
            *value = e->next->value;
            if (remove) {
                llll_destroyelem(e->next);
                llll_destroyelem(e);
            }
            return 1;
        }
    }
    return 0;
}

static long ext_accept_symbol(const t_hatom* h)
{
    return h->type == H_SYM;
}

long long find_long_argument_key(t_llll* ll, t_symbol* key, long long def, char remove)
{
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST, is_hatom_number, remove, &v) ? hatom_getlong(&v) : def;
}

long long find_long_arg_attr_key(t_llll* ll, t_symbol* key, long long def, char remove)
{
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST | EXT_FORM_PAIR, is_hatom_number, remove, &v) ? hatom_getlong(&v)
                                                                                                : def;
}

t_symbol* find_symbol_arg_attr_key(t_llll* ll, t_symbol* key, t_symbol* def, char remove)
{
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST | EXT_FORM_PAIR, ext_accept_symbol, remove, &v) ? v.h_w.w_sym
                                                                                                 : def;
}

double find_double_argument_key(t_llll* ll, t_symbol* key, double def, char remove)
{
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST | EXT_FORM_PAIR, is_hatom_number, remove, &v)
               ? hatom_getdouble(&v)
               : def;
}

double find_double_arg_attr_key(t_llll* ll, t_symbol* key, double def, char remove)
{
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST, is_hatom_number, remove, &v) ? hatom_getdouble(&v) : def;
}

// ---------------------------------------------------------------------------
// Comparators for lists of sublists
// ---------------------------------------------------------------------------

static t_llll* ext_nonempty_sublist(const t_llllelem* e)
{
    if (!e || e->value.type != H_LLLL || e->value.h_w.w_llll->size == 0)
        return nullptr;
    return e->value.h_w.w_llll;
}

long llll_sort_by_first(void*, t_llllelem* a, t_llllelem* b)
{
    t_llll* la = ext_nonempty_sublist(a);
    t_llll* lb = ext_nonempty_sublist(b);
    if (!la || !lb)
        return 1;
    return llll_leq_hatom(&la->head->value, &lb->head->value);
}

long llll_sort_by_second(void*, t_llllelem* a, t_llllelem* b)
{
    t_llll* la = ext_nonempty_sublist(a);
    t_llll* lb = ext_nonempty_sublist(b);
    if (!la || !lb || la->size < 2 || lb->size < 2)
        return 1;
    return llll_leq_hatom(&la->head->next->value, &lb->head->next->value);
}

long llll_sort_by_last(void*, t_llllelem* a, t_llllelem* b)
{
    t_llll* la = ext_nonempty_sublist(a);
    t_llll* lb = ext_nonempty_sublist(b);
    if (!la || !lb)
        return 1;
    return llll_leq_hatom(&la->tail->value, &lb->tail->value);
}

// ---------------------------------------------------------------------------
// Builders
// ---------------------------------------------------------------------------

t_llll* symbol2llll(t_symbol* s)
{
    t_llll* ll = llll_get();
    llll_appendsym(ll, s);
    return ll;
}

t_llll* build_sym_long_llll(t_symbol* s, long long n)
{
    t_llll* ll = symbol2llll(s);
    llll_appendlong(ll, n);
    return ll;
}

t_llll* symbol_and_long_to_llll(t_symbol* s, long long n)
{
    return build_sym_long_llll(s, n);
}

t_llll* symbol_and_double_to_llll(t_symbol* s, double x)
{
    t_llll* ll = symbol2llll(s);
    llll_appenddouble(ll, x);
    return ll;
}

t_llll* symbol_and_symbol_to_llll(t_symbol* s, t_symbol* t)
{
    t_llll* ll = symbol2llll(s);
    llll_appendsym(ll, t);
    return ll;
}

t_llll* long_couple_to_llll(long long a, long long b)
{
    t_llll* ll = llll_get();
    llll_appendlong(ll, a);
    llll_appendlong(ll, b);
    return ll;
}

t_llll* obj_couple_to_llll(void* p, void* q)
{
    t_llll* ll = llll_get();
    llll_appendobj(ll, p);
    llll_appendobj(ll, q);
    return ll;
}

// A list of count doubles.
static t_llll* ext_doubles(const double* values, int count)
{
    t_llll* ll = llll_get();
    for (int i = 0; i < count; i++)
        llll_appenddouble(ll, values[i]);
    return ll;
}

t_llll* double_couple_to_llll(double a, double b)
{
    const double v[] = {a, b};
    return ext_doubles(v, 2);
}

t_llll* double_triplet_to_llll(double a, double b, double c)
{
    const double v[] = {a, b, c};
    return ext_doubles(v, 3);
}

t_llll* double_quadruplet_to_llll(double a, double b, double c, double d)
{
    const double v[] = {a, b, c, d};
    return ext_doubles(v, 4);
}

t_llll* double_triplet_and_long_to_llll(double a, double b, double c, long long n)
{
    t_llll* ll = double_triplet_to_llll(a, b, c);
    llll_appendlong(ll, n);
    return ll;
}

t_llll* pt_to_llll(t_pt point, char with_slope)
{
    const double v[] = {point.x, point.y, 0.};
    return ext_doubles(v, with_slope ? 3 : 2);
}

t_llll* rect_to_llll(t_rect rect)
{
    return double_quadruplet_to_llll(rect.x, rect.y, rect.width, rect.height);
}

t_llll* repeat_long(long long n, long long count)
{
    t_llll* ll = llll_get();
    for (long long i = 0; i < count; i++)
        llll_appendlong(ll, n);
    return ll;
}

t_llll* repeat_long_for_llllelem_len(long long n, t_llllelem* elem)
{
    long long count = 1;
    if (elem && elem->value.type == H_LLLL && elem->value.h_w.w_llll->size > 0)
        count = elem->value.h_w.w_llll->size;
    return repeat_long(n, count);
}

t_llll* repeat_hatom(const t_hatom* h, long long count)
{
    t_llll* ll = llll_get();
    for (long long i = 0; i < count; i++)
        llll_appendhatom_clone(ll, h);
    return ll;
}

t_llll* get_arithmser(long long start, long long end, long long step)
{
    t_llll* ll = llll_get();
    if (step <= 0)
        return ll;
    // Computed wide, so that a series ending near the top of the range stops.
    for (__int128 v = start; v <= end; v += step)
        llll_appendlong(ll, (long long)v);
    return ll;
}

t_llll* repeat_rat_until_tot_duration(t_rat<long long> d, t_rat<long long> total)
{
    t_llll* ll = llll_get();
    t_rat<long long> unit = rat_abs(d);
    t_rat<long long> target = rat_abs(total);
    t_rat<long long> sum(0, 1);
    // A unit of 0 would repeat for ever; only the remainder is given then.
    if (unit.num() != 0) {
        while (sum + unit <= target) {
            llll_appendrat(ll, unit);
            sum += unit;
        }
    }
    if (sum < target)
        llll_appendrat(ll, target - sum);
    return ll;
}

void force_plain_rat_llll_to_have_a_given_abs_sum(t_llll* ll, t_rat<long long> total)
{
    if (!ll)
        return;
    t_rat<long long> target = rat_abs(total);
    t_rat<long long> sum(0, 1);
    t_llllelem* e = ll->head;
    for (; e; e = e->next) {
        t_rat<long long> next = sum + rat_abs(hatom_getrational(&e->value));
        if (!(next <= target))
            break;
        sum = next;
    }
    while (e) {
        t_llllelem* after = e->next;
        llll_destroyelem(e);
        e = after;
    }
    if (sum < target)
        llll_appendrat(ll, target - sum);
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

t_pt llll_to_pt(t_llll* ll)
{
    t_pt p = {0., 0.};
    if (!ll || ll->size < 2)
        return p;
    const t_hatom* x = &ll->head->value;
    const t_hatom* y = &ll->head->next->value;
    p.x = is_hatom_number(x) ? hatom_getdouble(x) : 0.;
    p.y = is_hatom_number(y) ? hatom_getdouble(y) : 0.;
    return p;
}

t_rect llll_to_rect(t_llll* ll)
{
    t_rect r = {0., 0., 0., 0.};
    if (!ll || ll->size < 4)
        return r;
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

t_symbol* atom_to_symbol(const t_atom* a)
{
    char buf[512];
    switch (a->a_type) {
    case A_SYM: return a->a_w.w_sym;
    case A_LONG:
        snprintf_zero(buf, sizeof(buf), "%ld", (long)a->a_w.w_long);
        return gensym(buf);
    case A_FLOAT:
        snprintf_zero(buf, sizeof(buf), "%f", a->a_w.w_float);
        return gensym(buf);
    default: return nullptr;
    }
}

long is_atom_number(const t_atom* a)
{
    return a->a_type == A_LONG || a->a_type == A_FLOAT;
}

static double ext_atom_value(const t_atom* a)
{
    return a->a_type == A_LONG ? (double)a->a_w.w_long : a->a_w.w_float;
}

static void ext_atom_set(t_atom* a, double x)
{
    if (a->a_type == A_LONG)
        a->a_w.w_long = lumo_double_to_llong(x);
    else
        a->a_w.w_float = x;
}

void clip_atom(t_atom* a, double min, double max)
{
    if (!is_atom_number(a))
        return;
    double v = ext_atom_value(a);
    if (v <= min)
        ext_atom_set(a, min);
    else if (v >= max)
        ext_atom_set(a, max);
}

void atom_min(t_atom* a, double x)
{
    if (is_atom_number(a) && x < ext_atom_value(a))
        ext_atom_set(a, x);
}

void atom_max(t_atom* a, double x)
{
    if (is_atom_number(a) && x > ext_atom_value(a))
        ext_atom_set(a, x);
}

t_symbol* ac_av_to_single_symbol(long ac, t_atom* av)
{
    char* text = nullptr;
    long size = 0;
    atom_gettext(ac, av, &size, &text, 0);
    if (!text)
        return ext_empty_symbol();
    t_symbol* s = gensym(text);
    sysmem_freeptr(text);
    return s;
}

// The symbol of a formatted double, in a buffer measured for it: "%f" of a
// large double runs to hundreds of characters.
static t_symbol* ext_double_symbol(double x, int digits)
{
    char small[64];
    int needed = snprintf(small, sizeof(small), "%.*f", digits, x);
    if (needed < 0)
        return ext_empty_symbol();
    if ((size_t)needed < sizeof(small))
        return gensym(small);
    char* big = (char*)sysmem_newptr(needed + 1);
    if (!big)
        return ext_empty_symbol();
    snprintf(big, (size_t)needed + 1, "%.*f", digits, x);
    t_symbol* s = gensym(big);
    sysmem_freeptr(big);
    return s;
}

t_symbol* double_to_symbol_fixed(double x, int digits)
{
    return ext_double_symbol(x, digits);
}

t_symbol* hatom_to_symbol(const t_hatom* h, int digits)
{
    char buf[64];
    switch (hatom_gettype(h)) {
    case H_LONG:
        snprintf_zero(buf, sizeof(buf), "%lld", h->h_w.w_long);
        return gensym(buf);
    case H_RAT:
        snprintf_zero(buf, sizeof(buf), "%lld/%lld", h->h_w.w_rat.num(), h->h_w.w_rat.den());
        return gensym(buf);
    case H_DOUBLE: return ext_double_symbol(h->h_w.w_double, digits);
    case H_SYM: return h->h_w.w_sym;
    default: return ext_empty_symbol();
    }
}

void tolower_strip_spaces_doublequotes_and_regular(const char* src, char* dst, long size)
{
    if (size < 1)
        return;
    long len = (long)strlen(src);
    long out = 0;
    for (long i = 0; i < len && out < size - 1; i++) {
        char c = src[i];
        if (c == ' ')
            continue;
        if (c == '"' && (i == 0 || i == len - 1))
            continue;
        dst[out++] = (char)tolower((unsigned char)c);
    }
    dst[out] = 0;
}

long fontnameeq(const char* a, const char* b)
{
    char na[2048], nb[2048];
    tolower_strip_spaces_doublequotes_and_regular(a, na, sizeof(na));
    tolower_strip_spaces_doublequotes_and_regular(b, nb, sizeof(nb));
    return strcmp(na, nb) == 0;
}

// ---------------------------------------------------------------------------
// Index preparation
// ---------------------------------------------------------------------------

void llll_develop_ranges_inplace(t_llll** ll)
{
    t_llll* developed = llll_develop_ranges(*ll);
    llll_free(*ll);
    *ll = developed;
}

long parse_negative_indices_fn(void* data, t_hatom* value, const t_llll*)
{
    if (value->type == H_LONG && value->h_w.w_long < 0)
        value->h_w.w_long += *(long*)data + 1;
    return 0;
}

long long_minus_one_fn(void*, t_hatom* value, const t_llll*)
{
    if (value->type == H_LONG)
        value->h_w.w_long = (long long)((unsigned long long)value->h_w.w_long - 1);
    return 0;
}

void llll_develop_ranges_and_parse_negative_indices_inplace(t_llll** ll, long size, char zero_based)
{
    llll_funall(*ll, parse_negative_indices_fn, &size, 1, -1, FUNALL_ATOMS);
    if (zero_based)
        llll_funall(*ll, long_minus_one_fn, nullptr, 1, -1, FUNALL_ATOMS);
    llll_develop_ranges_inplace(ll);
}

// ===========================================================================
// Numeric lists, arrays, conversions
// ===========================================================================
