// Small list utilities: edits at the ends of a list, positions and relatives
// of elements, top-level searches, key/value arguments, comparators for
// lists of sublists, builders, conversions and index preparation.
#include "llll_commons_ext.h"

#include "llll_append.h"
#include "llll_commonsyms.h"
#include "llll_comparisons.h"
#include "llll_hatom_change.h"
#include "math/lumo_math_utilities.h"

#include <cctype>
#include <cstdarg>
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
    // The old list becomes the single element of a fresh one, so 1 2 turns into (1 2). The
    // caller's pointer is moved to the outer list, which holds the old one from then on; freeing
    // the old pointer separately would free it twice.
    t_llll* outer = llll_get();
    llll_appendllll(outer, *ll);
    *ll = outer;
}

// Edits the list itself and returns the same pointer, so the result is not a second list to free.
// A null or empty list passes through unchanged.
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

// Removes from the tail until at most n elements are left. The test on the tail ends the loop once
// the list is empty, so an n of 0 or below empties it instead of looping.
void llll_trim(t_llll* ll, long long n)
{
    if (!ll)
        return;
    while (ll->tail && (long long)ll->size > n)
        llll_destroyelem(ll->tail);
}

// Clones the run from one element to the other, both included, and leaves the source list as it
// was. With b and d in a b c d e the result is b c d. The result is an empty list, not null, when
// an end is missing or the two sit in different lists.
t_llll* llll_subllll(t_llllelem* from, t_llllelem* to)
{
    t_llll* out = llll_get();
    if (!from || !to || !from->parent || from->parent != to->parent)
        return out;
    // The walk goes forward and stops at the second element, so that one must not come before the
    // first: otherwise it is not met and the copy runs on to the tail.
    for (t_llllelem* e = from; e; e = e->next) {
        llll_appendhatom_clone(out, &e->value);
        if (e == to)
            break;
    }
    return out;
}

// The clone is made from the value alone, so the two thing pointers that hang on the element are
// carried over by hand. They are copied as pointers: afterwards both elements refer to the same
// objects.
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
    // Lists without elements are left alone, and the caller's pointer keeps its value.
    if (!*ll || (*ll)->size == 0)
        return;
    // The result comes back through the second argument, so it is collected in a local variable
    // and stored in the caller's pointer at the end. Code that keeps its own copy of the old
    // pointer must read it again after this call.
    t_llll* sorted = *ll;
    llll_mergesort(*ll, &sorted, cmp, data);
    *ll = sorted;
}

// Builds (()), a list whose single element is an empty list. It has size 1, so tests for an empty
// list do not match it.
t_llll* get_nilnil(void)
{
    t_llll* ll = llll_get();
    llll_appendllll(ll, llll_get());
    return ll;
}

// Counts backwards along the prev links, so no list is needed and the cost grows with the
// position. Positions start at 1, and a null element gives -1, unlike llllelem_retrieve_index,
// which reports failure as 0.
long llllelem_getpos(t_llllelem* elem)
{
    if (!elem)
        return -1;
    long pos = 1;
    for (t_llllelem* e = elem->prev; e; e = e->prev)
        pos++;
    return pos;
}

// Looks for the element itself by address, not for an equal value, and only among the list's
// direct elements. An element inside a sublist therefore gives 0, as does one from another list.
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

// Counts the lists around the element by climbing from a list to the element that owns it and on
// to that element's parent. In 1 (2 (3)) the element 1 has depth 1, 2 has depth 2 and 3 has depth
// 3.
long llllelem_get_depth(t_llllelem* elem)
{
    if (!elem)
        return 0;
    long depth = 1;
    for (t_llll* ll = elem->parent; ll && ll->owner; ll = ll->owner->parent)
        depth++;
    return depth;
}

// Climbs the same owner and parent links up to the list that no element owns. There is no null
// test: the element must exist and must sit in a list.
t_llll* llllelem_root(t_llllelem* elem)
{
    t_llll* ll = elem->parent;
    while (ll->owner)
        ll = ll->owner->parent;
    return ll;
}

// Finds the innermost list that contains both elements, directly or deeper. The deeper side climbs
// first until both are on the same level, then the two climb together until they meet. The depths
// are written as soon as both elements are known to exist, but common is written only when a
// shared list is found.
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
    // Both sides are on the same level here, so one step on each keeps them level and they reach a
    // shared list at the same moment. For a and b in ((a) b), a climbs once and they meet at the
    // root with da at 1, which makes common 0: it counts the levels between the root and the
    // shared list.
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

// Follows the head of each sublist down until something other than a list is found: ((1 2) 3)
// gives 1. An empty sublist on this path ends the search with null; its later neighbours are not
// looked at.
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

// Steps back through the tree in reading order. From 4 in 1 (2 (3)) 4 it gives 3, the last leaf of
// the sublist before it; from 2 it gives 1, after leaving the sublist. Null means that the start
// of the root was reached.
t_llllelem* llllelem_get_prev_non_llll_elem(t_llllelem* elem)
{
    t_llllelem* cur = elem;
    while (cur) {
        t_llllelem* p = cur->prev;
        // Nothing stands before this element in its own list, so the search goes on from the
        // element that owns the list. At the root the owner is null, which ends the loop.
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
        // That sublist gave no leaf, so it is stepped over and the search goes on with what stands
        // before it.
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

// Stricter than hatom_eq at the outer level: the stored types must match first, so the integer 1
// and the rational 1/1 differ. Inside two sublists the comparison is llll_eq_ignoretype, which
// does not ask for this.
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

// Integers and rationals count too when their value as a double equals x exactly: with x at 2, the
// list 2 2. 5/2 gives 2. The type test comes first so that symbols and sublists are not read as
// numbers. A NaN matches nothing, not even another NaN.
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

// Gives the position of the first match, counted from 1, or 0 when there is none. Doubles are
// passed over even when they hold a whole number, but they still take up a position.
long locate_long_in_llll_first_level(t_llll* ll, long long n)
{
    long pos = 1;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, pos++)
        if ((e->value.type == H_LONG || e->value.type == H_RAT) && hatom_getlong(&e->value) == n)
            return pos;
    return 0;
}

// Symbols are compared by address. This works because gensym returns the same symbol for the same
// text.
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

// Empty sublists are left out by the extra size test, although the helper accepts them: (a 1) ()
// (2 3) gives 1.
long get_num_llll_no_first_sym_in_llll(t_llll* ll)
{
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (ext_is_llll_no_first_sym(e) && e->value.h_w.w_llll->size > 0)
            count++;
    return count;
}

// The search starts after the given element, so passing back each result walks through the
// matches. Empty sublists do match here, so a caller must be ready for a result without a head.
t_llllelem* get_next_llll_no_first_sym_elem(t_llllelem* elem)
{
    for (t_llllelem* e = elem ? elem->next : nullptr; e; e = e->next)
        if (ext_is_llll_no_first_sym(e))
            return e;
    return nullptr;
}

// The strict comparison keeps the earlier element on a tie: for 62 in 60 64 the answer is 60. The
// element returned may sit inside a sublist, so its parent is not necessarily the list passed in.
// Null means that no number was found.
t_llllelem* get_nearest_llllelem_to_double(t_llll* ll, double x)
{
    t_llllelem* best = nullptr;
    double best_distance = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        // One level down: the numbers of a top-level sublist count too.
        t_llllelem* inner = e->value.type == H_LLLL ? e->value.h_w.w_llll->head : e;
        // For a plain element the inner loop ends at the element's own successor and so runs
        // exactly once; for a sublist it runs to the end. One loop body thus serves both cases,
        // and lists nested deeper fail the number test.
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
    // The lower bound is tested first, which makes the cast to unsigned valid. After this test the
    // walk below cannot run off the list.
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
    // Keys are passed without the @, so the rest of the name is turned into a symbol and compared
    // by address.
    return name[0] == '@' && gensym(name + 1) == key;
}

// The first value given for key in one of the forms, of a type that accept
// takes, copied into *value; the matching elements are destroyed on remove.
static int ext_find_key(t_llll* ll, t_symbol* key, int forms, long (*accept)(const t_hatom*), char remove,
                        t_hatom* value)
{
    if (!ll)
        return 0;
    // A key whose value has the wrong type does not end the search. When a number is wanted, @size
    // big (size 12) skips the pair because big is a symbol, and takes 12 from the sublist.
    for (t_llllelem* e = ll->head; e; e = e->next) {
        if ((forms & EXT_FORM_SUBLIST) && e->value.type == H_LLLL) {
            t_llll* sub = e->value.h_w.w_llll;
            // Only the value right after the key is read, so (size 12 30) gives 12. On removal the
            // whole sublist goes, with the 30 in it.
            if (sub->head && sub->head->value.type == H_SYM && sub->head->value.h_w.w_sym == key
                && sub->head->next && accept(&sub->head->next->value)) {
                *value = sub->head->next->value;
                // The value was copied out before this point because destroying the element frees
                // its storage. Both accept functions in use take only numbers or symbols, so the
                // copy refers to nothing that belongs to the destroyed element.
                if (remove)
                    llll_destroyelem(e);
                return 1;
            }
        }
        if ((forms & EXT_FORM_PAIR) && e->next && ext_is_attr_symbol(e, key) && accept(&e->next->value)) {
            *value = e->next->value;
            if (remove) {
                // The value goes first, while the key element can still be asked for its
                // successor. The function returns straight after, so the loop does not follow
                // links of destroyed elements.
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

// Understands only the sublist form, such as (size 12); a pair written as @size 12 is ignored. A
// double or rational is accepted as well and converted. The default is returned when no key with a
// numeric value is found.
long long find_long_argument_key(t_llll* ll, t_symbol* key, long long def, char remove)
{
    t_hatom v;
    return ext_find_key(ll, key, EXT_FORM_SUBLIST, is_hatom_number, remove, &v) ? hatom_getlong(&v) : def;
}

// Takes both (size 12) and @size 12, and the one that comes first in the list wins.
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

// Meant for the list sorts: a nonzero answer means that a may stay before b. When either element
// is not a sublist with something in it there is nothing to compare, and the pair counts as being
// in order.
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
    // Sublists with a single element have no second value and are treated like elements that
    // cannot be compared, which also protects the reads of head->next below.
    if (!la || !lb || la->size < 2 || lb->size < 2)
        return 1;
    return llll_leq_hatom(&la->head->next->value, &lb->head->next->value);
}

// For a sublist of one element the last value is also the first, so (3) is ordered by 3 here and
// in llll_sort_by_first alike.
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
    // The caller owns the list, as with the other builders here. Several of them start from this
    // one and append their second value to it.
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
    // The slope of the optional third value is fixed at 0. Points are written without it unless
    // with_slope is set; llll_to_pt reads both forms because it ignores what follows the first two
    // values.
    const double v[] = {point.x, point.y, 0.};
    return ext_doubles(v, with_slope ? 3 : 2);
}

t_llll* rect_to_llll(t_rect rect)
{
    // The order x, y, width, height is the one llll_to_rect reads back.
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
    // A plain value, an empty sublist and a null element all count as length 1, so the result has
    // at least one repetition. For the element (a b c) and n at 5 it is 5 5 5.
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

// Both ends are included when the steps land on them: 1, 10 and 4 give 1 5 9. A step of 0 or below
// gives an empty list, so falling series are not produced, and LLLL_EXPANSION_MAX limits how long
// the result can get.
t_llll* get_arithmser(long long start, long long end, long long step)
{
    t_llll* ll = llll_get();
    if (!ll || step <= 0)
        return ll;
    // Computed wide, so that a series ending near the top of the range stops.
    for (__int128 v = start; v <= end && (long long)ll->size < LLLL_EXPANSION_MAX; v += step)
        if (!llll_appendlong(ll, (long long)v))
            break;
    return ll;
}

// Works on absolute values, so signs in either argument are dropped. For 3/8 and a total of 1 the
// list is 3/8 3/8 1/4: a third unit would reach 9/8, so the remainder closes the gap.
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
    // Exact rational arithmetic makes this test reliable: when the units fill the total precisely,
    // no tiny extra element appears.
    if (sum < target)
        llll_appendrat(ll, target - sum);
    return ll;
}

// Keeps the longest start of the list whose absolute values fit in the total, drops the rest and
// appends what is missing. With a total of 1, 1/4 1/2 1/2 becomes 1/4 1/2 1/4. Elements that are
// kept retain their sign; the appended one is positive.
void force_plain_rat_llll_to_have_a_given_abs_sum(t_llll* ll, t_rat<long long> total)
{
    if (!ll)
        return;
    t_rat<long long> target = rat_abs(total);
    t_rat<long long> sum(0, 1);
    t_llllelem* e = ll->head;
    for (; e; e = e->next) {
        t_rat<long long> next = sum + rat_abs(hatom_getrational(&e->value));
        // The first element that does not fit ends the search, even if a smaller one further on
        // would. Everything from here to the tail is removed.
        if (!(next <= target))
            break;
        sum = next;
    }
    while (e) {
        // The successor is read before the element is destroyed, since its links are gone
        // afterwards.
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
    // Fewer than two values give the point 0, 0 rather than a half-filled one. A value that is not
    // a number counts as 0 on its own and leaves the other coordinate intact.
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
    // A rectangle is read only when all four values are there; a shorter list gives zeros
    // throughout. Further elements are ignored.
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
    // Large enough for "%f" of any finite double: the largest has 309 digits before the point, and
    // the sign, the point and six decimals bring it to 317 characters.
    char buf[512];
    switch (a->a_type) {
    case A_SYM: return a->a_w.w_sym;
    case A_LONG:
        snprintf_zero(buf, sizeof(buf), "%ld", (long)a->a_w.w_long);
        return gensym(buf);
    case A_FLOAT:
        snprintf_zero(buf, sizeof(buf), "%f", a->a_w.w_float);
        return gensym(buf);
    // Atoms of other kinds give null here, not the empty symbol that hatom_to_symbol returns, so
    // callers must test for it.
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

// Writes in the atom's own type, so limiting an integer atom leaves it an integer even when the
// limit has a fraction. Callers must first check that the atom is a number, because anything that
// is not A_LONG is written as a float.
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
    // The comparison is made in doubles for both kinds of atom. A NaN fails both tests below and
    // is left as it is.
    double v = ext_atom_value(a);
    if (v <= min)
        ext_atom_set(a, min);
    else if (v >= max)
        ext_atom_set(a, max);
}

// Lowers the atom to x when x is smaller, so it ends up holding the minimum of the two. Atoms that
// are not numbers stay untouched, and so do those in atom_max.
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
    // The text buffer is allocated by this call, which is why it is freed below. gensym keeps its
    // own copy of the text, so the symbol outlives the buffer.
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
    // The returned length leaves out the terminating zero. A text of 63 characters therefore still
    // fits, while one of 64 needs the allocated buffer of 65 bytes. A negative digits counts as no
    // precision given, which means six decimals.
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
    // Two 64-bit numbers take at most 20 characters each with their sign, so a rational needs 41
    // and the terminator. Doubles have no such bound and go through ext_double_symbol instead.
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

// Drops blanks, lowers the case and removes a double quote at either end, so "Times New Roman" in
// quotes becomes timesnewroman. size counts the terminator: longer results are cut, and a size
// below 1 writes nothing at all.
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
        // Only the very first and very last characters of the source qualify. A quote inside the
        // name is kept, and so is one followed by a blank, since it is no longer last.
        if (c == '"' && (i == 0 || i == len - 1))
            continue;
        // The cast matters for bytes above 127, such as those of UTF-8 text: where char is signed
        // they are negative, and tolower is not defined for such values.
        dst[out++] = (char)tolower((unsigned char)c);
    }
    dst[out] = 0;
}

// Compares the normalized names, so case, blanks and surrounding quotes make no difference. Names
// are compared by their first 2047 normalized characters, which is what the buffers hold.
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
    // The developed list is a new one, so the old list is freed and the caller's pointer replaced.
    // Other pointers to the old list are invalid after this.
    t_llll* developed = llll_develop_ranges(*ll);
    llll_free(*ll);
    *ll = developed;
}

// data points to a long with the size. With a size of 5, -1 becomes 5 and -5 becomes 1. The result
// is not checked: -6 becomes 0, which is no valid position counted from 1.
long parse_negative_indices_fn(void* data, t_hatom* value, const t_llll*)
{
    if (value->type == H_LONG && value->h_w.w_long < 0)
        value->h_w.w_long += *(long*)data + 1;
    return 0;
}

long long_minus_one_fn(void*, t_hatom* value, const t_llll*)
{
    // The subtraction is done unsigned because the lowest 64-bit value minus 1 would overflow,
    // which is undefined for signed numbers.
    if (value->type == H_LONG)
        value->h_w.w_long = (long long)((unsigned long long)value->h_w.w_long - 1);
    return 0;
}

void llll_develop_ranges_and_parse_negative_indices_inplace(t_llll** ll, long size, char zero_based)
{
    // Negative indices are resolved while positions still count from 1. In the other order an
    // index 0 would first become -1 and then, with a size of 5, turn into 5. With zero_based set,
    // -1 goes to 5 and then to 4.
    llll_funall(*ll, parse_negative_indices_fn, &size, 1, -1, FUNALL_ATOMS);
    if (zero_based)
        llll_funall(*ll, long_minus_one_fn, nullptr, 1, -1, FUNALL_ATOMS);
    // Ranges are developed last, so that their bounds are already plain positions when they are
    // expanded.
    llll_develop_ranges_inplace(ll);
}

// ===========================================================================
// Numeric lists, arrays, conversions
// ===========================================================================

namespace {

typedef t_rat<long long> t_llrat;

// A fresh list, or null; the functions below return null only when the
// pool cannot give one.
t_llll* numeric_new_list(void) { return llll_get(); }

long numeric_is_rational(const t_hatom* h) {
    uint32_t t = hatom_gettype(h);
    return t == H_LONG || t == H_RAT;
}

// The window of up to half values on each side of e, read as doubles.
template <class F> void numeric_window(t_llllelem* e, long half, F visit) {
    t_llllelem* start = e;
    for (long k = 0; k < half && start->prev; k++) start = start->prev;
    t_llllelem* stop = e;
    for (long k = 0; k < half && stop->next; k++) stop = stop->next;
    for (t_llllelem* w = start;; w = w->next) {
        visit(w);
        if (w == stop) break;
    }
}

}  // namespace

// Pairs the elements by position and stops with the shorter list, so surplus elements of the
// longer one leave no trace in the result.
t_llll* llll_abs_diff_of_plain_lllls_as_double(t_llll* a, t_llll* b) {
    t_llll* out = numeric_new_list();
    if (!out || !a || !b) return out;
    for (t_llllelem *x = a->head, *y = b->head; x && y; x = x->next, y = y->next)
        llll_appenddouble(out, std::fabs(hatom_getdouble(&x->value) - hatom_getdouble(&y->value)));
    return out;
}

double llll_euclidean_distance_of_plain_rat_lllls(t_llll* a, t_llll* b) {
    double sum = 0.;
    if (!a || !b) return 0.;
    for (t_llllelem *x = a->head, *y = b->head; x && y; x = x->next, y = y->next) {
        // The difference is taken exactly, in rationals, and only then converted. Two large values
        // that lie close together thus lose no precision before the subtraction.
        double d = rat2double(rat_rat_diff(hatom_getrational(&x->value), hatom_getrational(&y->value)));
        sum += d * d;
    }
    return std::sqrt(sum);
}

// The bound itself does not count: the distance must be strictly below the tolerance. A tolerance
// of 0 therefore matches nothing, not even an equal value.
long is_double_in_llll_first_level_with_tolerance(t_llll* ll, double x, double tolerance) {
    if (!ll) return 0;
    for (t_llllelem* e = ll->head; e; e = e->next)
        if (std::fabs(hatom_getdouble(&e->value) - x) < tolerance) return 1;
    return 0;
}

long is_long_in_llll_first_level(t_llll* ll, long long n) {
    if (!ll) return 0;
    for (t_llllelem* e = ll->head; e; e = e->next)
        if (numeric_is_rational(&e->value) && hatom_getlong(&e->value) == n) return 1;
    return 0;
}

// Appends to what the target already holds. The target must not be the source, since the loop
// would then keep meeting the elements it has just appended.
void llll_chain_clone(t_llll* target, t_llll* source) {
    if (!target || !source) return;
    for (t_llllelem* e = source->head; e; e = e->next) llll_appendhatom_clone(target, &e->value);
}

// A null index list means that everything is taken, while an empty one takes nothing. The source
// is walked once in its own order, so the order and repeats of the indices have no effect: indices
// 3 1 3 on a b c append a c.
void llll_chain_clone_some_indices(t_llll* target, t_llll* source, t_llll* indices) {
    if (!target || !source) return;
    long long pos = 1;
    for (t_llllelem* e = source->head; e; e = e->next, pos++)
        if (!indices || is_long_in_llll_first_level(indices, pos)) llll_appendhatom_clone(target, &e->value);
}

t_llll* llll_meanfilter(t_llll* ll, long window) {
    t_llll* out = numeric_new_list();
    if (!out || !ll) return out;
    // Integer division makes an even window act like the next odd one: 4 and 5 both give two
    // neighbours on each side.
    long half = window / 2;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        double sum = 0.;
        long count = 0;
        numeric_window(e, half, [&](t_llllelem* w) {
            sum += hatom_getdouble(&w->value);
            count++;
        });
        // The count is at least 1 because the window contains the element itself. Dividing by the
        // real count keeps the ends fair: 1 2 6 with a window of 3 gives 1.5 3 4.
        llll_appenddouble(out, sum / (double)count);
    }
    return out;
}

t_llll* llll_medianfilter(t_llll* ll, long window) {
    t_llll* out = numeric_new_list();
    if (!out || !ll) return out;
    long half = window / 2;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        // The values are gathered in a list of their own because they are sorted next, and the
        // input must keep its order for the following windows.
        t_llll* values = llll_get();
        if (!values) break;
        numeric_window(e, half, [&](t_llllelem* w) { llll_appenddouble(values, hatom_getdouble(&w->value)); });
        llll_inplacesort(values, llll_leq_elem, nullptr);
        // For an even number of values this picks the lower of the two middle ones, so the result
        // is a value that occurs in the window, not an average. For 1 9 2 with a window of 3 the
        // output is 1 2 2.
        t_llllelem* mid = llll_getindex(values, ((long long)values->size + 1) / 2, INDEX_MODE_NO_NEGATIVE);
        llll_appenddouble(out, mid ? hatom_getdouble(&mid->value) : 0.);
        llll_free(values);
    }
    return out;
}

// Picks the middle element by position and does not sort, so the list must be in order beforehand.
// With an even size the lower middle is taken. For an empty list the result is left as the caller
// set it.
void llll_median(t_llll* ll, t_hatom* result) {
    if (!ll || !ll->head || !result) return;
    t_llllelem* mid = llll_getindex(ll, ((long long)ll->size + 1) / 2, INDEX_MODE_NO_NEGATIVE);
    if (mid) *result = mid->value;
}

double llll_average_of_plain_double_llll(t_llll* ll) {
    double sum = 0.;
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, count++) sum += hatom_getdouble(&e->value);
    // An empty or null list divides 0 by 0 and gives NaN, which callers that may have no values
    // must expect.
    return sum / (double)count;
}

double llll_stdev_of_plain_double_llll(t_llll* ll, double* mean) {
    double m = llll_average_of_plain_double_llll(ll);
    if (mean) *mean = m;
    double sum = 0.;
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, count++) {
        double d = hatom_getdouble(&e->value) - m;
        sum += d * d;
    }
    // Divides by the number of values, not by one less, so this is the deviation of the whole
    // population: 2 and 4 have mean 3 and deviation 1. An empty list gives NaN here as well.
    return std::sqrt(sum / (double)count);
}

// Returns the shortest start of the list that yields the whole list when repeated. For 1 2 1 2
// that is 1 2. A list such as 1 2 1 has no shorter period and comes back complete as a clone.
t_llll* llll_get_period(t_llll* ll) {
    if (!ll) return nullptr;
    long long size = ll->size;
    long long period = size;
    t_llll* rotated = llll_clone(ll);
    // The copy is turned by one more step on each pass, so after p passes it is rotated by p. If
    // it then equals the original, the list repeats every p elements, and the first such p is the
    // smallest.
    for (long long p = 1; rotated && p < size; p++) {
        llll_rotatelevel(rotated, -1);
        if (llll_eq_ignoretype(rotated, ll)) {
            period = p;
            break;
        }
    }
    llll_free(rotated);
    t_llll* out = numeric_new_list();
    if (!out) return nullptr;
    long long k = 0;
    for (t_llllelem* e = ll->head; e && k < period; e = e->next, k++) llll_appendhatom_clone(out, &e->value);
    return out;
}

// Tests whether each element of b has an equal in a; a may hold more. Repeats are not counted, so
// b as 2 2 passes with a as 1 2. A null or empty b passes with any a.
long llll_is_subset_of(t_llll* a, t_llll* b) {
    if (!b) return 1;
    for (t_llllelem* y = b->head; y; y = y->next) {
        bool found = false;
        for (t_llllelem* x = a ? a->head : nullptr; x && !found; x = x->next)
            found = llll_eq_elem_ignoretype(x, y) != 0;
        if (!found) return 0;
    }
    return 1;
}

namespace {

// Without a fill value the padding is the integer 0. A list that is already long enough is left
// alone.
void numeric_pad(t_llll* ll, long count, const t_hatom* fill) {
    while ((long)ll->size < count) {
        if (fill)
            llll_appendhatom_clone(ll, fill);
        else
            llll_appendlong(ll, 0);
    }
}

}  // namespace

// Makes the list exactly rows by columns in place. With 2 rows and 3 columns, (1 2 3 4) becomes (1
// 2 3) (0 0 0) when no fill is given.
void llll_force_matrix_size(t_llll* ll, long rows, long columns, const t_hatom* fill) {
    if (!ll) return;
    // llll_slice cuts the list after the given number of elements and hands back the part cut off,
    // which nobody else holds and which must be freed here.
    if ((long)ll->size > rows) llll_free(llll_slice(ll, rows));
    while ((long)ll->size < rows) {
        t_llll* empty = llll_get();
        if (!empty) break;
        // New rows are appended empty on purpose: the loop below treats them like short rows and
        // pads them to the full width.
        llll_appendllll(ll, empty);
    }
    for (t_llllelem* e = ll->head; e; e = e->next) {
        t_llll* row = hatom_getllll(&e->value);
        // Elements that are not lists cannot be given columns, so they keep their place as they
        // are.
        if (!row) continue;
        if ((long)row->size > columns) llll_free(llll_slice(row, columns));
        numeric_pad(row, columns, fill);
    }
}

// The result is one element shorter than the input: 1 4 6 gives 3 2, and lists with fewer than two
// elements give an empty one. llll_dx2x_of_plain_double_llll with 1 as start restores the
// original.
t_llll* llll_x2dx_of_plain_double_llll(t_llll* ll) {
    t_llll* out = numeric_new_list();
    if (!out || !ll) return out;
    for (t_llllelem* e = ll->head; e && e->next; e = e->next)
        llll_appenddouble(out, hatom_getdouble(&e->next->value) - hatom_getdouble(&e->value));
    return out;
}

t_llll* llll_dx2x_of_plain_double_llll(t_llll* ll, double start) {
    t_llll* out = numeric_new_list();
    if (!out) return nullptr;
    // The start value is itself the first output, so the result has one element more than the
    // input, and an empty input still gives one value.
    llll_appenddouble(out, start);
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        start += hatom_getdouble(&e->value);
        llll_appenddouble(out, start);
    }
    return out;
}

t_llll* llll_dx2x_of_plain_rat_llll(t_llll* ll, t_llrat start) {
    t_llll* out = numeric_new_list();
    if (!out) return nullptr;
    llll_appendrat(out, start);
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        start = rat_rat_sum(start, hatom_getrational(&e->value));
        llll_appendrat(out, start);
    }
    return out;
}

// Replaces each value with the running total up to and including it. The total lives behind the
// accumulator pointer and so carries on across sublists. Doubles, symbols and other values are
// passed over unchanged.
long sum_elems_fn(void* accumulator, t_hatom* value, const t_llll*) {
    if (!numeric_is_rational(value)) return 0;
    t_llrat* sum = (t_llrat*)accumulator;
    *sum = rat_rat_sum(*sum, hatom_getrational(value));
    hatom_setrational(value, *sum);
    return 0;
}

t_llll* llll_dx2x_of_rat_llll(t_llll* ll, t_llrat start, t_llrat* end) {
    // The callback overwrites values, so it works on a clone. Unlike the plain versions, the start
    // is not output and the shape is kept: from 0, 1/4 (1/4) 1/2 becomes 1/4 (1/2) 1, and end
    // receives 1.
    t_llll* out = llll_clone(ll);
    t_llrat sum = start;
    llll_funall(out, sum_elems_fn, &sum, 1, -1, FUNALL_ATOMS);
    if (end) *end = sum;
    return out;
}

long llll_sum_of_rat_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (numeric_is_rational(value)) *(t_llrat*)data = rat_rat_sum(*(t_llrat*)data, hatom_getrational(value));
    return 0;
}

long llll_sum_abs_of_rat_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (numeric_is_rational(value))
        *(t_llrat*)data = rat_rat_sum(*(t_llrat*)data, rat_abs(hatom_getrational(value)));
    return 0;
}

// Sublists that start with the symbol "g" are not entered.
long llll_sum_abs_of_rat_llll_up_to_g_list_fn(void* data, t_hatom* value, const t_llll* address) {
    t_llll* sub = hatom_getllll(value);
    // A nonzero return tells the walk not to go into this sublist. The address of the symbol is
    // compared, and an empty sublist returns 0.
    if (sub) return sub->head && hatom_getsym(&sub->head->value) == _llllobj_common_symbols->sym_g;
    return llll_sum_abs_of_rat_llll_fn(data, value, address);
}

long llll_sum_of_doubles_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (hatom_is_number(value)) *(double*)data += hatom_getdouble(value);
    return 0;
}

long llll_sum_abs_of_double_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (hatom_is_number(value)) *(double*)data += std::fabs(hatom_getdouble(value));
    return 0;
}

long get_num_rationals_in_llll_fn(void* data, t_hatom* value, const t_llll*) {
    if (numeric_is_rational(value)) (*(long*)data)++;
    return 0;
}

namespace {

t_llrat numeric_rat_walk(t_llll* ll, llll_funall_fn fn, long mode) {
    // The callbacks add to what they find behind the pointer, so the sum must start as a proper
    // 0/1. This is also the result for a null or empty list.
    t_llrat sum = genrat_noreduce(0, 1);
    if (ll) llll_funall(ll, fn, &sum, 1, -1, mode);
    return sum;
}

double numeric_double_walk(t_llll* ll, llll_funall_fn fn) {
    double sum = 0.;
    if (ll) llll_funall(ll, fn, &sum, 1, -1, FUNALL_ATOMS);
    return sum;
}

}  // namespace

t_llrat llll_sum_of_rat_llll(t_llll* ll) {
    return numeric_rat_walk(ll, llll_sum_of_rat_llll_fn, FUNALL_ATOMS);
}

t_llrat llll_sum_abs_of_rat_llll(t_llll* ll) {
    return numeric_rat_walk(ll, llll_sum_abs_of_rat_llll_fn, FUNALL_ATOMS);
}

t_llrat llll_sum_abs_of_rat_llll_up_to_g_list(t_llll* ll) {
    // This walk needs FUNALL_ALL: the callback has to be shown the sublists themselves to refuse
    // some of them, and a walk over atoms would not present them.
    return numeric_rat_walk(ll, llll_sum_abs_of_rat_llll_up_to_g_list_fn, FUNALL_ALL);
}

t_llrat llll_sum_abs_of_rat_llll_not_too_high_rationals(t_llll* ll, long long limit) {
    t_llrat sum = genrat_noreduce(0, 1);
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        sum = rat_rat_sum(sum, rat_abs(hatom_getrational(&e->value)));
        long long num = sum.r_num < 0 ? rat_wrap_neg(sum.r_num) : sum.r_num;
        // The sum is brought back under the limit inside the loop, before the next addition.
        // Waiting until the end would let numerators and denominators grow with each term and
        // overflow. The price is that the result can be an approximation.
        if (num > limit || sum.r_den > limit) sum = ceil_approx_rat_with_rat(sum, limit, limit);
    }
    return sum;
}

double llll_sum_of_doubles_llll(t_llll* ll) {
    return numeric_double_walk(ll, llll_sum_of_doubles_llll_fn);
}

double llll_sum_abs_of_double_llll(t_llll* ll) {
    return numeric_double_walk(ll, llll_sum_abs_of_double_llll_fn);
}

long get_num_rationals_in_llll(t_llll* ll) {
    long count = 0;
    if (ll) llll_funall(ll, get_num_rationals_in_llll_fn, &count, 1, -1, FUNALL_ATOMS);
    return count;
}

t_llrat llll_min_of_plain_rat_llll(t_llll* ll) {
    // An empty list gives 0, which cannot be told from a real minimum of 0; callers that care must
    // check the list first.
    if (!ll || !ll->head) return genrat_noreduce(0, 1);
    t_llrat min = hatom_getrational(&ll->head->value);
    for (t_llllelem* e = ll->head->next; e; e = e->next) {
        t_llrat r = hatom_getrational(&e->value);
        if (rat_rat_cmp(r, min) == -1) min = r;
    }
    return min;
}

t_llrat llll_gcd_of_plain_rat_llll(t_llll* ll) {
    t_llrat g = genrat_noreduce(1, 1);
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) g = rat_gcd(g, hatom_getrational(&e->value));
    return g;
}

long llll_num_zeros_in_plain_long_llll(t_llll* ll) {
    long count = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next)
        if (hatom_getlong(&e->value) == 0) count++;
    return count;
}

// Positions count from 1, which leaves 0 free to say that all entries are zero or that the list is
// empty.
long llll_first_nonzero_entry_index_in_plain_long_llll(t_llll* ll) {
    long pos = 1;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, pos++)
        if (hatom_getlong(&e->value) != 0) return pos;
    return 0;
}

long get_num_zeros_in_long_array(const long* array, long count) {
    long zeros = 0;
    for (long i = 0; i < count; i++)
        if (array[i] == 0) zeros++;
    return zeros;
}

namespace {

// The sign of a rational is carried by its numerator, so the tests look at nothing else. The
// successor is saved before the element may be destroyed, which lets the loop go on after a
// removal.
template <class P> void numeric_filter(t_llll* ll, P drop) {
    if (!ll) return;
    for (t_llllelem* e = ll->head; e;) {
        t_llllelem* next = e->next;
        if (drop(hatom_getrational(&e->value).r_num)) llll_destroyelem(e);
        e = next;
    }
}

}  // namespace

void llll_filter_zeros(t_llll* ll) {
    numeric_filter(ll, [](long long num) { return num == 0; });
}

void llll_filter_zeros_and_negatives(t_llll* ll) {
    numeric_filter(ll, [](long long num) { return num <= 0; });
}

// Changes the value in place and keeps its type. rat_wrap_neg is used for integers because the
// lowest 64-bit value has no positive counterpart and a plain minus would overflow.
long get_abs_value(void*, t_hatom* value, const t_llll*) {
    switch (hatom_gettype(value)) {
        case H_LONG:
            if (value->h_w.w_long < 0) value->h_w.w_long = rat_wrap_neg(value->h_w.w_long);
            break;
        case H_RAT:
            if (value->h_w.w_rat.r_num < 0) value->h_w.w_rat.r_num = rat_wrap_neg(value->h_w.w_rat.r_num);
            break;
        case H_DOUBLE: value->h_w.w_double = std::fabs(value->h_w.w_double); break;
        default: break;
    }
    return 0;
}

void llll_abs(t_llll* ll) {
    if (ll) llll_funall(ll, get_abs_value, nullptr, 1, -1, FUNALL_ATOMS);
}

namespace {

// A copy of the list's shape with every value converted to a double.
t_llll* numeric_convert_shape(t_llll* ll, double (*convert)(double, double, double), double base_freq,
                              double base_mc) {
    t_llll* out = llll_get();
    if (!out || !ll) return out;
    // The walk uses a stack of its own instead of recursion, so deep nesting does not use up the
    // call stack. The stack holds where to resume in the source, while the position in the copy is
    // found through its owner links.
    t_llll_stack* st = llll_stack_new();
    if (!st) return out;
    t_llll* current = out;
    t_llllelem* e = ll->head;
    for (;;) {
        while (e) {
            t_llll* sub = hatom_getllll(&e->value);
            if (!sub) {
                llll_appenddouble(current, convert(hatom_getdouble(&e->value), base_freq, base_mc));
                e = e->next;
                continue;
            }
            t_llll* fresh = llll_get();
            // The successor is pushed even when it is null. That is needed: the pop must match the
            // step down, and a null simply means that the outer list is finished too.
            if (!fresh || llll_stack_push(st, e->next) != 0) {
                // The new list is attached only after the push has worked, so the stack and the
                // depth of the copy cannot get out of step. On failure this sublist is left out
                // and the walk continues after it.
                llll_free(fresh);
                e = e->next;
                continue;
            }
            llll_appendllll(current, fresh);
            current = fresh;
            e = sub->head;
        }
        if (st->count == 0) break;
        e = (t_llllelem*)llll_stack_pop(st);
        // One pop goes with one step up in the copy. For 1 (2) 3, after 2 the source resumes at 3
        // and the copy returns to the outer list.
        current = current->owner->parent;
    }
    llll_stack_destroy(st);
    return out;
}

double numeric_mc2f(double mc, double base_freq, double base_mc) { return mc2f(mc, base_freq, base_mc); }
double numeric_f2mc(double f, double base_freq, double base_mc) { return f2mc(f, base_freq, base_mc); }

}  // namespace

t_llll* llll_mc2f(t_llll* ll, double base_freq, double base_mc) {
    return numeric_convert_shape(ll, numeric_mc2f, base_freq, base_mc);
}

t_llll* llll_f2mc(t_llll* ll, double base_freq, double base_mc) {
    return numeric_convert_shape(ll, numeric_f2mc, base_freq, base_mc);
}

// Moves the value to the nearest number of the list. A positive direction allows only numbers at
// or above it, a negative one only those at or below, and 0 allows both: 5 in 3 6 9 goes to 6 with
// 0 and to 3 with -1. Without a candidate the value stays and null is returned.
t_llllelem* ysnap_double(double* value, t_llll* ll, long direction) {
    t_llllelem* best = nullptr;
    double best_diff = 0.;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next) {
        if (!is_hatom_number(&e->value)) continue;
        double v = hatom_getdouble(&e->value);
        if ((direction > 0 && v < *value) || (direction < 0 && v > *value)) continue;
        double diff = std::fabs(v - *value);
        if (!best || diff < best_diff) {
            best = e;
            best_diff = diff;
        }
    }
    if (best) *value = hatom_getdouble(&best->value);
    return best;
}

t_llll* double_array_to_llll(const double* array, long count) {
    t_llll* out = numeric_new_list();
    for (long i = 0; out && i < count; i++) llll_appenddouble(out, array[i]);
    return out;
}

t_llll* rat_array_to_llll(const t_llrat* array, long count) {
    t_llll* out = numeric_new_list();
    for (long i = 0; out && i < count; i++) llll_appendrat(out, array[i]);
    return out;
}

// Fills as many places as the list provides, up to count. If the list is shorter, the remaining
// places keep their contents, so the caller must set them beforehand.
void llll_to_fixed_double_array(t_llll* ll, long count, double* array) {
    long i = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e && i < count; e = e->next, i++)
        array[i] = hatom_getdouble(&e->value);
}

void llll_to_fixed_char_array(t_llll* ll, long count, char* array) {
    long i = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e && i < count; e = e->next, i++)
        array[i] = (char)hatom_getlong(&e->value);
}

void llll_to_fixed_unicodeChar_array(t_llll* ll, long count, unsigned short* array) {
    long i = 0;
    for (t_llllelem* e = ll ? ll->head : nullptr; e && i < count; e = e->next, i++) {
        t_symbol* s = hatom_getsym(&e->value);
        if (s) {
            // The loop still advances the index here, so an empty symbol uses up its place and
            // leaves the old contents in it.
            if (!s->s_name[0]) continue;
            long len = 0;
            // The converted text is a new buffer, freed below. Only its first unit is stored, so
            // longer symbols contribute just their beginning.
            unsigned short* units = charset_utf8tounicode(s->s_name, &len);
            if (units && len > 0) array[i] = units[0];
            sysmem_freeptr(units);
        } else if (hatom_is_number(&e->value)) {
            array[i] = (unsigned short)hatom_getlong(&e->value);
        }
    }
}

// The caller receives a new buffer and must release it with sysmem_freeptr. For an empty list or
// failed memory the pointer is null and the count 0, so the count alone tells whether there is
// something to read.
long llll_to_double_array(t_llll* ll, double** array) {
    long size = ll ? (long)ll->size : 0;
    *array = size ? (double*)sysmem_newptr(size * (long)sizeof(double)) : nullptr;
    if (!*array) return 0;
    llll_to_fixed_double_array(ll, size, *array);
    return size;
}

long llll_to_long_array(t_llll* ll, long** array) {
    long size = ll ? (long)ll->size : 0;
    *array = size ? (long*)sysmem_newptr(size * (long)sizeof(long)) : nullptr;
    if (!*array) return 0;
    long i = 0;
    for (t_llllelem* e = ll->head; e; e = e->next, i++) (*array)[i] = (long)hatom_getlong(&e->value);
    return size;
}

namespace {

// A text from the host allocator that takes whole pieces only: when a
// piece cannot be added (its size would overflow, or the host refuses the
// memory) the text ends at the last whole piece.
struct numeric_text {
    // Terminated by a zero after each completed piece, so it can be handed out at any time.
    char* buf;
    // Length without the terminator, and the offset where the next piece is written, over the old
    // terminator.
    long len;
    // Once set it stays set, and later pieces are refused even if they would fit. This keeps a gap
    // from appearing in the middle of the text.
    bool full;
};

bool numeric_text_start(numeric_text* t) {
    // The cleared block already is a valid empty text. When this fails there is no buffer, and
    // numeric_text_add must not be called.
    t->buf = (char*)sysmem_newptrclear(64);
    t->len = 0;
    t->full = false;
    return t->buf != nullptr;
}

void numeric_text_add(numeric_text* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void numeric_text_add(numeric_text* t, const char* fmt, ...) {
    if (t->full) return;
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The arguments are needed twice, once to measure and once to write, and a va_list cannot be
    // read again after use. Each way out of the function must end the copy.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    long need = 0;
    // need counts the terminator as well: with 60 characters present and a piece of 10 it is 71,
    // which makes a 64-byte buffer grow to 128.
    if (n < 0 || __builtin_add_overflow(t->len, (long)n + 1, &need)) {
        t->full = true;
        va_end(again);
        return;
    }
    if (need > sysmem_ptrsize(t->buf)) {
        long size = sysmem_ptrsize(t->buf);
        // The doubling itself happens in the condition. If it overflows, size is left with a
        // wrapped, negative value, so the comparison with need below turns it down.
        while (size < need && !__builtin_mul_overflow(size, 2L, &size)) {
        }
        char* bigger = size >= need ? (char*)sysmem_resizeptr(t->buf, size) : nullptr;
        if (!bigger) {
            t->full = true;
            va_end(again);
            return;
        }
        // The pointer is replaced only after success, so the text written so far is still there
        // when the buffer cannot grow.
        t->buf = bigger;
    }
    vsnprintf(t->buf + t->len, (size_t)(need - t->len), fmt, again);
    va_end(again);
    t->len += n;
}

// The integer writers' pattern, one value at a time: "( " opens and " )"
// closes with the parentheses flag, one blank separates the values.
// Each value goes in with the blank before it, so that a text that ends
// early ends with a whole value.
template <class F> char* numeric_integers_text(long count, char parentheses, F write_value) {
    numeric_text t;
    if (!numeric_text_start(&t)) return nullptr;
    // With no values there are no parentheses either, and the result is an empty text. Three
    // values 1 2 3 give "( 1 2 3 )". The caller frees the text with sysmem_freeptr.
    bool brackets = parentheses && count > 0;
    if (brackets) numeric_text_add(&t, "( ");
    for (long i = 0; i < count && !t.full; i++) write_value(&t, i, i ? " " : "");
    if (brackets) numeric_text_add(&t, " )");
    return t.buf;
}

}  // namespace

char* char_array_to_string(const char* array, long count, char parentheses) {
    return numeric_integers_text(count, parentheses, [array](numeric_text* t, long i, const char* blank) {
        // Plain char may be signed or unsigned depending on the platform; the cast makes a byte
        // with all bits set print as -1 everywhere.
        numeric_text_add(t, "%s%d", blank, (int)(signed char)array[i]);
    });
}

char* long_array_to_string(const long* array, long count, char parentheses) {
    return numeric_integers_text(count, parentheses, [array](numeric_text* t, long i, const char* blank) {
        numeric_text_add(t, "%s%ld", blank, array[i]);
    });
}

char* rat_array_to_string(const t_llrat* array, long count, char parentheses) {
    return numeric_integers_text(count, parentheses, [array](numeric_text* t, long i, const char* blank) {
        numeric_text_add(t, "%s%lld/%lld", blank, array[i].r_num, array[i].r_den);
    });
}

// Writes a blank after each value, including the last. With digits at -1 the six decimals of "%f"
// stay as they are; with a positive number, trailing zeros are removed: 2.5 and 3 with 3 digits
// give "2.5 3. ".
char* double_array_to_string(const double* array, long count, long digits) {
    numeric_text t;
    if (!numeric_text_start(&t)) return nullptr;
    for (long i = 0; i < count && !t.full; i++) {
        // Kept as an offset, not a pointer, because adding the value may move the buffer.
        long start = t.len;
        if (digits == -1)
            numeric_text_add(&t, "%f", array[i]);
        else
            numeric_text_add(&t, "%.*f", (int)digits, array[i]);
        if (t.full) break;
        // Zeros are cut only when the value has a decimal point, and the point itself stays. The
        // length shrinks along with the text, so the blank lands right after the last digit kept.
        // The start offset keeps the cut from reaching into earlier values.
        if (digits > 0 && std::memchr(t.buf + start, '.', (size_t)(t.len - start))) {
            while (t.len > start && t.buf[t.len - 1] == '0') t.buf[--t.len] = 0;
        }
        numeric_text_add(&t, " ");
    }
    return t.buf;
}

char* double_to_string(double x, long digits) {
    return double_array_to_string(&x, 1, digits);
}

char* double_pair_to_string(double x, double y, long digits) {
    double pair[2] = {x, y};
    return double_array_to_string(pair, 2, digits);
}

t_symbol* double_to_symbol(double x, long digits) {
    char* text = double_to_string(x, digits);
    t_symbol* s = gensym(text ? text : "");
    sysmem_freeptr(text);
    return s;
}

// The types must agree, so the integer 1 and the float 1. are different. Symbols and objects are
// compared by address. Atoms of other types are unequal even to themselves.
long are_atoms_equal(const t_atom* a, const t_atom* b) {
    if (a->a_type != b->a_type) return 0;
    switch (a->a_type) {
        case A_LONG: return a->a_w.w_long == b->a_w.w_long;
        case A_FLOAT: return a->a_w.w_float == b->a_w.w_float;
        case A_SYM: return a->a_w.w_sym == b->a_w.w_sym;
        case A_OBJ: return a->a_w.w_obj == b->a_w.w_obj;
        default: return 0;
    }
}

long are_atomarrays_equal(const t_atom* a, long count_a, const t_atom* b, long count_b) {
    if (count_a != count_b) return 0;
    for (long i = 0; i < count_a; i++)
        if (!are_atoms_equal(a + i, b + i)) return 0;
    return 1;
}

long is_atom_in_atomarray(const t_atom* atom, const t_atom* array, long count) {
    for (long i = 0; i < count; i++)
        if (are_atoms_equal(atom, array + i)) return 1;
    return 0;
}

long copy_atomarrays(const t_atom* source, t_atom* target, long count) {
    for (long i = 0; i < count; i++) target[i] = source[i];
    return count;
}

// Integers and symbols are copied as they are and floats become integers. Whatever else appears,
// such as an object, turns into 0, so the target holds nothing but integers and symbols and keeps
// the same count.
long copy_atomarrays_avoid_floats(const t_atom* source, t_atom* target, long count) {
    for (long i = 0; i < count; i++) {
        switch (source[i].a_type) {
            case A_SYM:
            case A_LONG: target[i] = source[i]; break;
            case A_FLOAT: atom_setlong(target + i, (t_atom_long)lumo_double_to_llong(source[i].a_w.w_float)); break;
            default: atom_setlong(target + i, 0); break;
        }
    }
    return count;
}

t_llllelem* llll_appendatom(t_llll* ll, const t_atom* a, long flags, t_llll* adopter) {
    switch (a->a_type) {
        case A_LONG: return llll_appendlong(ll, a->a_w.w_long, flags, adopter);
        case A_FLOAT: return llll_appenddouble(ll, a->a_w.w_float, flags, adopter);
        case A_SYM: return llll_appendsym(ll, a->a_w.w_sym, flags, adopter);
        case A_OBJ: return llll_appendobj(ll, a->a_w.w_obj, flags, adopter);
        // An atom of another type appends nothing; the null result is how the caller learns that
        // the list did not grow.
        default: return nullptr;
    }
}
