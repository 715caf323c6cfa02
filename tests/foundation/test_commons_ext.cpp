// The small list utilities: edits, positions and relatives, searches,
// argument keys, comparators of sublists, builders and conversions.
#include "fixture.h"
#include "llll_check.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_ext.h"
#include "foundation/llll_commonsyms.h"

#include <climits>
#include <cmath>
#include <string>

namespace {

// Tests compare this pointer directly, since symbols are interned. It is read from the shared
// table at each call, so that table must be set up before a test runs.
t_symbol* empty_symbol() {
    return _llllobj_common_symbols->sym_empty_symbol;
}

}  // namespace

TEST(CommonsExt, EditsAtTheEnds) {
    t_llll* ll = support_llll_build("[1 [2 [3]] 4]");
    // Wrapping puts a new list around the old one, so the call needs the address of ll and ll then
    // names the outer list. The depth rises from 3 to 4.
    llll_wrap_once(&ll);
    EXPECT_EQ("[[1 [2 [3]] 4]]", support_llll_text(ll));
    EXPECT_EQ(4, ll->depth);
    // inner still belongs to ll. Edits made through it must show up when ll is printed, which is
    // why the checks below alternate between the two pointers.
    t_llll* inner = ll->head->value.h_w.w_llll;
    EXPECT_EQ(inner, llll_betail(inner));
    EXPECT_EQ("[1 [2 [3]]]", support_llll_text(inner));
    llll_behead(inner);
    EXPECT_EQ("[[[2 [3]]]]", support_llll_text(ll));
    // Trimming to 0 elements empties the inner list but does not remove it from its parent, so the
    // outer text becomes [[]] and not [].
    llll_trim(inner, 0);
    EXPECT_EQ("", support_llll_check(ll));
    EXPECT_EQ("[[]]", text_of(ll));
    EXPECT_EQ(nullptr, llll_behead(nullptr));

    ll = support_llll_build("[a b c d e]");
    llll_trim(ll, 2);
    EXPECT_EQ("[a b]", text_of(ll));
    EXPECT_EQ("[[]]", text_of(get_nilnil()));
}

TEST(CommonsExt, SubListBetweenTwoElements) {
    support_llll_ptr ll = support_build("[a [b] c d]");
    support_llll_ptr other = support_build("[x]");
    t_llllelem* a = ll->head;
    t_llllelem* b = a->next;
    t_llllelem* c = b->next;
    // The range includes both end elements, so b to c gives two items and a to a gives one.
    EXPECT_EQ("[[b] c]", text_of(llll_subllll(b, c)));
    EXPECT_EQ("[c d]", text_of(llll_subllll(c, a)));  // to before from: up to the end
    EXPECT_EQ("[a]", text_of(llll_subllll(a, a)));
    // An end that belongs to another list gives an empty result. This differs from an end that is
    // in the same list but before the start, where the cut runs to the tail.
    EXPECT_EQ("[]", text_of(llll_subllll(a, other->head)));
    EXPECT_EQ("[]", text_of(llll_subllll(nullptr, a)));
}

TEST(CommonsExt, PositionsDepthsAndRelatives) {
    support_llll_ptr ll = support_build("[a [b [c d]] e]");
    t_llllelem* a = ll->head;
    t_llllelem* sub = a->next;
    t_llllelem* b = sub->value.h_w.w_llll->head;
    t_llllelem* cd = b->next;
    t_llllelem* d = cd->value.h_w.w_llll->tail;
    t_llllelem* e = ll->tail;
    // Positions count from 1 within the element's own list: e is third at the top level, while d
    // is second inside [c d]. A null element gives -1.
    EXPECT_EQ(3, llllelem_getpos(e));
    EXPECT_EQ(2, llllelem_getpos(d));
    EXPECT_EQ(-1, llllelem_getpos(nullptr));
    EXPECT_EQ(2, llllelem_retrieve_index(ll.get(), sub));
    // The index is looked up only among the direct elements of the given list. d lies two levels
    // further down, so the answer is 0, meaning not found.
    EXPECT_EQ(0, llllelem_retrieve_index(ll.get(), d));
    EXPECT_EQ(1, llllelem_get_depth(a));
    // Top-level elements have depth 1 and each enclosing sublist adds one, so d in [a [b [c d]] e]
    // has depth 3. Depth 0 is left for a null element.
    EXPECT_EQ(3, llllelem_get_depth(d));
    EXPECT_EQ(0, llllelem_get_depth(nullptr));
    EXPECT_EQ(ll.get(), llllelem_root(d));

    // The start value -7 is one that the function does not produce in these cases, so a later
    // check can tell a written result from an untouched one.
    long da = 0, db = 0, common = -7;
    // d and b meet in the list [b [c d]]. The outputs are the depths of the two elements, 3 and 2,
    // and the depth of the shared list, which is 1 because the root counts as 0.
    EXPECT_EQ(sub->value.h_w.w_llll, llllelem_find_first_common_relative(d, b, &da, &db, &common));
    EXPECT_EQ(3, da);
    EXPECT_EQ(2, db);
    EXPECT_EQ(1, common);
    EXPECT_EQ(ll.get(), llllelem_find_first_common_relative(d, e, &da, &db, &common));
    EXPECT_EQ(0, common);
    support_llll_ptr other = support_build("[[z]]");
    // Reset to the marker, because the call above wrote 0. With no common list the result is null
    // and this output must stay as it was.
    common = -7;
    EXPECT_EQ(nullptr, llllelem_find_first_common_relative(d, other->head->value.h_w.w_llll->head, &da, &db, &common));
    EXPECT_EQ(-7, common);
}

TEST(CommonsExt, LeavesAndThePreviousLeaf) {
    support_llll_ptr ll = support_build("[[[x] y] a [[]] b [c [d]] [[] e]]");
    // The search goes down through the first element of each list in turn, from [[x] y] to [x] to
    // x. The last leaf is found the same way through the tails.
    EXPECT_EQ(gensym("x"), get_first_non_llll_elem(ll.get())->value.h_w.w_sym);
    EXPECT_EQ(gensym("e"), get_last_non_llll_elem(ll.get())->value.h_w.w_sym);
    support_llll_ptr empty_first = support_build("[[] a]");
    // The descent does not step sideways: the first element is an empty list, so the answer is
    // null even though the leaf a follows it.
    EXPECT_EQ(nullptr, get_first_non_llll_elem(empty_first.get()));
    EXPECT_EQ(nullptr, get_last_non_llll_elem(nullptr));

    t_llllelem* x = get_first_non_llll_elem(ll.get());
    EXPECT_EQ(nullptr, llllelem_get_prev_non_llll_elem(x));
    t_llllelem* b = ll->head->next->next->next;
    EXPECT_EQ(gensym("a"), llllelem_get_prev_non_llll_elem(b)->value.h_w.w_sym);  // over [[]]
    t_llllelem* a = ll->head->next;
    // The element before a is the list [[x] y], and the step back enters it from its end, so it
    // lands on y and not on x.
    EXPECT_EQ(gensym("y"), llllelem_get_prev_non_llll_elem(a)->value.h_w.w_sym);
    t_llllelem* e = get_last_non_llll_elem(ll.get());
    // The empty list before e holds no leaf, so the walk climbs to [[] e], steps back to [c [d]]
    // and takes its last leaf.
    EXPECT_EQ(gensym("d"), llllelem_get_prev_non_llll_elem(e)->value.h_w.w_sym);  // up, then the last leaf
}

TEST(CommonsExt, TopLevelSearches) {
    support_llll_ptr ll = support_build("[1 2.5 1/2 a [1 2] [] [b c] 2 [3]]");
    t_hatom two;
    hatom_setlong(&two, 2);
    t_hatom twopointzero;
    hatom_setdouble(&twopointzero, 2.0);
    EXPECT_EQ(1, is_hatom_in_llll_root_level(&two, ll.get()));
    // The type counts here: the list holds the long 2, and a double 2.0 does not match it.
    EXPECT_EQ(0, is_hatom_in_llll_root_level(&twopointzero, ll.get()));
    support_llll_ptr pair = support_build("[[1. 2]]");
    // Sublists are compared less strictly than plain values. [1. 2] equals [1 2] although 1. and 1
    // differ in type, whereas the next check keeps 2 and 2.0 apart.
    EXPECT_EQ(1, true_hatom_eq(&pair->head->value, &ll->head->next->next->next->next->value));
    EXPECT_EQ(0, true_hatom_eq(&two, &twopointzero));
    support_llll_ptr same = support_build("[[1 2]]");
    EXPECT_EQ(1, is_hatom_in_llll_root_level(&same->head->value, ll.get()));
    // The double searches go by numeric value, so the rational 1/2 counts as 0.5 and the long 2 is
    // found as 2.0 on the next line.
    EXPECT_EQ(1, how_many_doubles_in_llll_first_level(ll.get(), 0.5));
    EXPECT_EQ(1, is_double_in_llll_first_level(ll.get(), 2.0));
    EXPECT_EQ(0, is_double_in_llll_first_level(ll.get(), 3.0));
    EXPECT_EQ(8, locate_long_in_llll_first_level(ll.get(), 2));
    EXPECT_EQ(3, locate_long_in_llll_first_level(ll.get(), 0));  // 1/2 reads as 0
    EXPECT_EQ(0, locate_long_in_llll_first_level(ll.get(), 3));
    EXPECT_EQ(1, is_symbol_in_llll_first_level(ll.get(), gensym("a")));
    // b appears only inside [b c], and the search does not enter sublists.
    EXPECT_EQ(0, is_symbol_in_llll_first_level(ll.get(), gensym("b")));
    EXPECT_EQ(1, has_llll_symbols_in_first_level(ll.get()));
    EXPECT_EQ(4, get_num_llll_in_llll_first_level(ll.get()));
    // Two of the four sublists are counted. [b c] starts with a symbol, and the empty list is not
    // counted together with both [1 2] and [3], although the stepping function below does stop at
    // it.
    EXPECT_EQ(2, get_num_llll_no_first_sym_in_llll(ll.get()));
    // The search starts after the element it is given, so passing each result back in moves on to
    // the next match.
    t_llllelem* found = get_next_llll_no_first_sym_elem(ll->head);
    ASSERT_NE(nullptr, found);
    // The range from head to tail gives a separate list to print, because the sublist itself still
    // belongs to ll.
    EXPECT_EQ("[1 2]", text_of(llll_subllll(found->value.h_w.w_llll->head, found->value.h_w.w_llll->tail)));
    EXPECT_EQ(0u, get_next_llll_no_first_sym_elem(found)->value.h_w.w_llll->size);  // the empty one
    // A null list and an empty list must give the same answers. Both are passed to llll_free at
    // the end, the null one included.
    for (t_llll* none : {(t_llll*)nullptr, llll_get()}) {
        EXPECT_EQ(0, has_llll_symbols_in_first_level(none));
        EXPECT_EQ(0, get_num_llll_in_llll_first_level(none));
        EXPECT_EQ(nullptr, get_nearest_llllelem_to_double(none, 1.));
        llll_free(none);
    }
    // Only the address of obj is used, so it needs no value.
    int obj;
    t_llll* objs = obj_couple_to_llll(&obj, nullptr);
    EXPECT_EQ(1, is_obj_in_llll_first_level(objs, &obj));
    EXPECT_EQ(0, is_obj_in_llll_first_level(objs, &two));
    llll_free(objs);
}

TEST(CommonsExt, NearestNumberLooksOneLevelDown) {
    support_llll_ptr ll = support_build("[1 [2.5 4] foo]");
    // The distances to 3 are 2 for 1, 0.5 for 2.5 and 1 for 4, so the winner comes from the
    // sublist. The symbol foo takes no part.
    t_llllelem* e = get_nearest_llllelem_to_double(ll.get(), 3);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(2.5, e->value.h_w.w_double);
    support_llll_ptr deep = support_build("[[[3]] 10]");
    // The exact 3 lies two levels down and is out of reach, so the only candidate is 10.
    EXPECT_EQ(10, get_nearest_llllelem_to_double(deep.get(), 3)->value.h_w.w_long);
}

TEST(CommonsExt, SymbolTests) {
    support_llll_ptr ll = support_build("[a 2 c]");
    EXPECT_EQ(gensym("a"), nth_sym_of_a_plain_sym_llll(ll.get(), 1));
    // Positions start at 1. A number at the position, a position past the end and position 0 all
    // give the empty symbol and not null, so callers can use the result without a null check.
    EXPECT_EQ(empty_symbol(), nth_sym_of_a_plain_sym_llll(ll.get(), 2));
    EXPECT_EQ(gensym("c"), nth_sym_of_a_plain_sym_llll(ll.get(), 3));
    EXPECT_EQ(empty_symbol(), nth_sym_of_a_plain_sym_llll(ll.get(), 4));
    EXPECT_EQ(empty_symbol(), nth_sym_of_a_plain_sym_llll(ll.get(), 0));
    EXPECT_EQ(1, is_sym_equal_to_the_first_sym_of_llll(gensym("a"), ll.get()));
    EXPECT_EQ(0, is_sym_equal_to_the_first_sym_of_llll(gensym("c"), ll.get()));
    EXPECT_EQ(1, llllelem_exists_and_is_sym(ll->tail, gensym("c")));
    EXPECT_EQ(0, llllelem_exists_and_is_sym(nullptr, gensym("c")));
}

TEST(CommonsExt, ArgumentKeys) {
    t_symbol* size = gensym("size");
    {
        support_llll_ptr ll = support_build("[foo @size 3 [size 5]]");
        // A key can be written as @size 3 or as [size 5]. The final argument says whether a found
        // key is removed together with its value; 0 leaves the list as it is.
        EXPECT_EQ(3, find_long_arg_attr_key(ll.get(), size, -1, 0));
        EXPECT_EQ(5, find_long_argument_key(ll.get(), size, -1, 0));
        // The double versions answer the other way round from the long ones: here the arg_attr
        // call returns 5 from the sublist, and the argument call below returns 3 from the @ form.
        // Don't infer one pair from the other.
        EXPECT_EQ(5., find_double_arg_attr_key(ll.get(), size, -1., 0));
        EXPECT_EQ(3., find_double_argument_key(ll.get(), size, -1., 0));
        // Removal takes out both @size and the 3 after it, which is why the remaining text has no
        // stray number.
        EXPECT_EQ(3, find_long_arg_attr_key(ll.get(), size, -1, 1));
        EXPECT_EQ("[foo [size 5]]", support_llll_text(ll.get()));
        EXPECT_EQ(5, find_long_argument_key(ll.get(), size, -1, 1));
        EXPECT_EQ("[foo]", support_llll_text(ll.get()));
        EXPECT_EQ(-1, find_long_arg_attr_key(ll.get(), size, -1, 1));
    }
    {
        // A key followed by a value of the wrong type is skipped.
        support_llll_ptr ll = support_build("[@size big [size x] [size 2.7] @size 9]");
        // The search accepts both forms in list order. It passes over @size big and [size x], then
        // reads [size 2.7] truncated to 2 and never gets to @size 9.
        EXPECT_EQ(2, find_long_arg_attr_key(ll.get(), size, -1, 0));
        EXPECT_EQ(gensym("big"), find_symbol_arg_attr_key(ll.get(), size, nullptr, 0));
    }
    support_llll_ptr mode = support_build("[[mode fast]]");
    EXPECT_EQ(gensym("fast"), find_symbol_arg_attr_key(mode.get(), gensym("mode"), gensym("d"), 0));
    support_llll_ptr mode1 = support_build("[[mode 1]]");
    EXPECT_EQ(gensym("d"), find_symbol_arg_attr_key(mode1.get(), gensym("mode"), gensym("d"), 0));
    // A null list gives the default back, even when removal is requested.
    EXPECT_EQ(7, find_long_argument_key(nullptr, size, 7, 1));
}

TEST(CommonsExt, SortBySublistEntries) {
    struct sort_case {
        sort_fn cmp;
        const char* in;
        const char* out;
    };
    // The first row has two sublists with the key 1, and [1 b] must stay ahead of [1 a], so ties
    // keep their input order. In the last row the keys are 3, 1 and 5, whatever the length of each
    // sublist.
    const sort_case cases[] = {
        {llll_sort_by_first, "[[3 a] [1 b] [2 c] [1 a]]", "[[1 b] [1 a] [2 c] [3 a]]"},
        {llll_sort_by_second, "[[x 3] [y 1] [z 2]]", "[[y 1] [z 2] [x 3]]"},
        {llll_sort_by_last, "[[1 9 3] [2 1] [5]]", "[[2 1] [1 9 3] [5]]"},
    };
    for (const sort_case& c : cases) {
        t_llll* ll = support_llll_build(c.in);
        llll_mergesort_inplace(&ll, c.cmp, nullptr);
        EXPECT_EQ(c.out, text_of(ll)) << c.in;
    }
    // Pairs that cannot be read keep their order.
    support_llll_ptr ll = support_build("[[5] [1 2] 7 []]");
    // A result of 1 means the first element may stay in front. [5] has no second entry, so both
    // argument orders answer 1 and the sort leaves such a pair alone.
    EXPECT_EQ(1, llll_sort_by_second(nullptr, ll->head, ll->head->next));
    EXPECT_EQ(1, llll_sort_by_second(nullptr, ll->head->next, ll->head));
    EXPECT_EQ(1, llll_sort_by_first(nullptr, ll->head, ll->head->next->next));
    EXPECT_EQ(1, llll_sort_by_last(nullptr, ll->head, ll->tail));
    // Both first entries can be read here, and 5 is not at most 1, so this is a real comparison
    // and the pair would be swapped.
    EXPECT_EQ(0, llll_sort_by_first(nullptr, ll->head, ll->head->next));
}

TEST(CommonsExt, Builders) {
    t_symbol* s = gensym("s");
    EXPECT_EQ("[s]", text_of(symbol2llll(s)));
    EXPECT_EQ("[s 4]", text_of(build_sym_long_llll(s, 4)));
    EXPECT_EQ("[s 4]", text_of(symbol_and_long_to_llll(s, 4)));
    EXPECT_EQ("[s 0.5]", text_of(symbol_and_double_to_llll(s, 0.5)));
    EXPECT_EQ("[s t]", text_of(symbol_and_symbol_to_llll(s, gensym("t"))));
    EXPECT_EQ("[1 -2]", text_of(long_couple_to_llll(1, -2)));
    // The trailing dots in the text show that whole values are stored as doubles. The mixed
    // builder further down keeps its fourth value as a long, printed as a plain 4.
    EXPECT_EQ("[1. 2.]", text_of(double_couple_to_llll(1, 2)));
    EXPECT_EQ("[1. 2. 3.]", text_of(double_triplet_to_llll(1, 2, 3)));
    EXPECT_EQ("[1. 2. 3. 4.]", text_of(double_quadruplet_to_llll(1, 2, 3, 4)));
    EXPECT_EQ("[1. 2. 3. 4]", text_of(double_triplet_and_long_to_llll(1, 2, 3, 4)));
    EXPECT_EQ("[1.5 2.]", text_of(pt_to_llll({1.5, 2}, 0)));
    // A nonzero second argument adds a third coordinate of 0.
    EXPECT_EQ("[1.5 2. 0.]", text_of(pt_to_llll({1.5, 2}, 1)));
    EXPECT_EQ("[1. 2. 3. 4.]", text_of(rect_to_llll({1, 2, 3, 4})));
    EXPECT_EQ("[7 7 7]", text_of(repeat_long(7, 3)));
    EXPECT_EQ("[]", text_of(repeat_long(7, -2)));
    t_hatom h;
    hatom_setrational_from_elems(&h, 1, 3);
    EXPECT_EQ("[1/3 1/3]", text_of(repeat_hatom(&h, 2)));
    support_llll_ptr nested = support_build("[[1 [2]]]");
    // Each repetition of a sublist has to be a clone, since nested goes on owning the original.
    // Sharing it would give one list several owners.
    t_llll* copies = repeat_hatom(&nested->head->value, 2);
    EXPECT_NE(nested->head->value.h_w.w_llll, copies->head->value.h_w.w_llll);
    EXPECT_EQ("[[1 [2]] [1 [2]]]", text_of(copies));

    // A length of 300 does not fit in one byte, so a count kept in too small a type would show up
    // here.
    t_llll* three_hundred = llll_get();
    for (int i = 0; i < 300; i++) llll_appendlong(three_hundred, i);
    t_llll* holder = llll_get();
    llll_appendllll(holder, three_hundred);
    t_llll* sevens = repeat_long_for_llllelem_len(7, holder->head);
    EXPECT_EQ(300u, sevens->size);
    EXPECT_EQ(7, sevens->tail->value.h_w.w_long);
    llll_free(sevens);
    // holder took three_hundred in as a sublist, so freeing holder covers both and the inner list
    // must not be freed on its own.
    llll_free(holder);
    // A null element counts as length 1. So does an empty sublist, checked below, which gives one
    // value and not none.
    EXPECT_EQ("[7]", text_of(repeat_long_for_llllelem_len(7, nullptr)));
    support_llll_ptr empty = support_build("[[]]");
    EXPECT_EQ("[7]", text_of(repeat_long_for_llllelem_len(7, empty->head)));
}

TEST(CommonsExt, Series) {
    struct series_case {
        long long start, end, step;
        const char* out;
    };
    // The end is included only if a step lands on it: from 1 by 3, the end 10 is reached but 9
    // stops at 7. The row ending at LLONG_MAX needs the loop to stop before adding another step,
    // which would overflow.
    const series_case cases[] = {
        {1, 10, 3, "[1 4 7 10]"}, {1, 9, 3, "[1 4 7]"},
        {5, 4, 1, "[]"},          {-2, 2, 2, "[-2 0 2]"},
        {1, 10, 0, "[]"},  // a step of 0 or less would never end
        {1, 10, -1, "[]"},        {LLONG_MAX - 2, LLONG_MAX, 2, "[9223372036854775805 9223372036854775807]"},
    };
    for (const series_case& c : cases)
        EXPECT_EQ(c.out, text_of(get_arithmser(c.start, c.end, c.step))) << c.start << " " << c.step;

    // Three units of 1/4 make 3/4, and the missing 1/8 is added as a shorter last item to reach
    // 7/8.
    EXPECT_EQ("[1/4 1/4 1/4 1/8]",
              text_of(repeat_rat_until_tot_duration(t_rat<long long>(1, 4), t_rat<long long>(7, 8))));
    // Signs are dropped from both the unit and the total, so this is 1/2 repeated up to 1.
    EXPECT_EQ("[1/2 1/2]", text_of(repeat_rat_until_tot_duration(t_rat<long long>(-1, 2), t_rat<long long>(-1, 1))));
    // A unit of 0 cannot fill the total by repetition: only the remainder.
    EXPECT_EQ("[3/2]", text_of(repeat_rat_until_tot_duration(t_rat<long long>(0, 1), t_rat<long long>(3, 2))));

    t_llll* ll = support_llll_build("[1/2 -1/4 1 1/8]");
    // Absolute values are summed: 1/2 and 1/4 make 3/4, so the 1 is cut to 3/4 to reach 3/2 and
    // the 1/8 after it is dropped.
    force_plain_rat_llll_to_have_a_given_abs_sum(ll, t_rat<long long>(3, 2));
    EXPECT_EQ("[1/2 -1/4 3/4]", text_of(ll));
    ll = support_llll_build("[1/4]");
    // The target is read as 1 despite its sign. The list is too short by 3/4, so that amount is
    // appended.
    force_plain_rat_llll_to_have_a_given_abs_sum(ll, t_rat<long long>(-1, 1));
    EXPECT_EQ("[1/4 3/4]", text_of(ll));
}

TEST(CommonsExt, PointsRectsAndAtoms) {
    support_llll_ptr pt = support_build("[1.5 x 9]");
    // The symbol in second place reads as 0 and the third element is ignored.
    t_pt p = llll_to_pt(pt.get());
    EXPECT_EQ(1.5, p.x);
    EXPECT_EQ(0., p.y);
    EXPECT_EQ(0., llll_to_pt(nullptr).x);
    support_llll_ptr rect = support_build("[1 2 3 1/2]");
    t_rect r = llll_to_rect(rect.get());
    EXPECT_EQ(1., r.x);
    EXPECT_EQ(0.5, r.height);
    // pt has only three elements, and the result is not a partly filled rectangle: x is 0 although
    // 1.5 stands first.
    EXPECT_EQ(0., llll_to_rect(pt.get()).x);

    t_atom a[4];
    atom_setlong(a, 7);
    atom_setfloat(a + 1, 2.5);
    atom_setsym(a + 2, gensym("z"));
    // Only the type is set, so the null result below has to come from the type alone.
    a[3].a_type = A_SEMI;
    EXPECT_STREQ("7", atom_to_symbol(a)->s_name);
    EXPECT_STREQ("2.500000", atom_to_symbol(a + 1)->s_name);
    EXPECT_EQ(gensym("z"), atom_to_symbol(a + 2));
    EXPECT_EQ(nullptr, atom_to_symbol(a + 3));
    EXPECT_EQ(1, is_atom_number(a));
    EXPECT_EQ(0, is_atom_number(a + 2));

    struct clip_case {
        bool is_long;
        double value, min, max, out;
    };
    // Bounds are doubles even for long atoms. A long 3 with maximum 2.7 becomes 2, because the
    // bound is truncated when stored, while a long already within the bounds is unchanged.
    const clip_case clips[] = {
        {true, 7, 0, 5, 5},      {true, -3, 0, 5, 0},        {true, 3, 0.5, 5, 3},        {true, 3, 0, 2.7, 2},
        {false, 7, 0, 5.5, 5.5}, {false, 0.25, 0.5, 1, 0.5}, {false, 0.75, 0.5, 1, 0.75},
    };
    for (const clip_case& c : clips) {
        t_atom x;
        if (c.is_long)
            atom_setlong(&x, (long)c.value);
        else
            atom_setfloat(&x, c.value);
        clip_atom(&x, c.min, c.max);
        // The value must be read from the union member that matches the type it was set with.
        EXPECT_EQ(c.out, c.is_long ? (double)x.a_w.w_long : x.a_w.w_float) << c.value;
    }
    t_atom x;
    atom_setlong(&x, 4);
    // atom_min lowers the value to the bound and atom_max raises it. The atom stays a long, so 2.9
    // is stored as 2.
    atom_min(&x, 2.9);
    EXPECT_EQ(2, x.a_w.w_long);
    atom_max(&x, 1e300);  // saturates instead of overflowing
    EXPECT_EQ(LLONG_MAX, x.a_w.w_long);
    atom_setfloat(&x, 4);
    atom_max(&x, 2);
    EXPECT_EQ(4., x.a_w.w_float);
    // Clipping ignores symbols. The joined text at the end of this test still relies on this atom
    // holding z.
    clip_atom(a + 2, 0, 1);
    EXPECT_EQ(gensym("z"), a[2].a_w.w_sym);

    // Numbers are written in short form here, 2.5 and not the 2.500000 that atom_to_symbol gives
    // above.
    EXPECT_EQ(gensym("7 2.5 z"), ac_av_to_single_symbol(3, a));
}

TEST(CommonsExt, ValuesAsSymbols) {
    t_hatom h;
    hatom_setrational_from_elems(&h, 2, 3);
    // The second argument is a number of decimals and matters only for doubles: 0.126 is rounded
    // to 0.13, while rationals and longs are written exactly.
    EXPECT_STREQ("2/3", hatom_to_symbol(&h, 2)->s_name);
    hatom_setdouble(&h, 0.126);
    EXPECT_STREQ("0.13", hatom_to_symbol(&h, 2)->s_name);
    hatom_setlong(&h, -12);
    EXPECT_STREQ("-12", hatom_to_symbol(&h, 2)->s_name);
    hatom_setsym(&h, gensym("q"));
    EXPECT_EQ(gensym("q"), hatom_to_symbol(&h, 2));
    hatom_setpitch_from_elems(&h, 0, t_rat<int>(0, 1), 5);
    // A pitch has no text form here and gives the empty symbol, not null.
    EXPECT_EQ(empty_symbol(), hatom_to_symbol(&h, 2));
    EXPECT_STREQ("3.142", double_to_symbol_fixed(M_PI, 3)->s_name);
    // "%f" of a huge double runs past any small fixed buffer.
    t_symbol* big = double_to_symbol_fixed(1e308, 2);
    // 1e308 has 309 digits before the point; the point and two decimals bring the length to 312.
    EXPECT_EQ(312u, strlen(big->s_name));
    EXPECT_EQ('1', big->s_name[0]);
}

TEST(CommonsExt, FontNames) {
    char out[32];
    // Only the outer quotes are removed. The one before Roman is inside the name and survives,
    // while spaces go and letters become lower case.
    tolower_strip_spaces_doublequotes_and_regular("\"Times New \"Roman\"", out, sizeof(out));
    EXPECT_STREQ("timesnew\"roman", out);
    // The size includes the terminator, so 4 leaves room for three letters.
    tolower_strip_spaces_doublequotes_and_regular("Abcdef", out, 4);
    EXPECT_STREQ("abc", out);
    out[0] = 'x';
    tolower_strip_spaces_doublequotes_and_regular("Abc", out, 0);  // no room: nothing written
    EXPECT_EQ('x', out[0]);
    // Both names are normalised before they are compared in full, so case, spaces and outer quotes
    // don't matter, but a mere prefix is not a match.
    EXPECT_EQ(1, fontnameeq("Arial Black", "\"arialblack\""));
    EXPECT_EQ(0, fontnameeq("Arial", "Arial Black"));
}

TEST(CommonsExt, IndexPreparation) {
    t_llll* ll = support_llll_build("[1 -1 [2 -2] 7]");
    // With a length of 5, -1 becomes 5 and -2 becomes 4, so [2 -2] is expanded to 2 3 4. The 7 is
    // beyond the length and is kept, not clipped.
    llll_develop_ranges_and_parse_negative_indices_inplace(&ll, 5, 0);
    EXPECT_EQ("[1 5 2 3 4 7]", text_of(ll));
    ll = support_llll_build("[1 -1 [2 -2]]");
    // With the last argument 1 the results count from 0: 1 and -1 become 0 and 4, and the range 2
    // to 4 becomes 1 2 3.
    llll_develop_ranges_and_parse_negative_indices_inplace(&ll, 5, 1);
    EXPECT_EQ("[0 4 1 2 3]", text_of(ll));
    ll = support_llll_build("[[3 1] 2.5]");
    // A range may run downwards, and a double outside a range is truncated to a long.
    llll_develop_ranges_inplace(&ll);
    EXPECT_EQ("[3 2 1 2]", text_of(ll));
}

TEST(CommonsExt, ElementCopyKeepsThings) {
    support_llll_ptr src = support_build("[[a] b]");
    // These are made-up pointer values that are only compared, never followed.
    src->head->thing = (void*)3;
    src->head->thing2 = (void*)4;
    t_llll* dst = llll_get();
    t_llllelem* made = llll_appendelem_clone_preserve_lthing(dst, src->head);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ((void*)3, made->thing);
    EXPECT_EQ((void*)4, made->thing2);
    // The two pointers are carried over unchanged, but the sublist is cloned, so each list owns
    // its own value.
    EXPECT_NE(src->head->value.h_w.w_llll, made->value.h_w.w_llll);
    // The made-up pointers are cleared on both elements before the lists go away, so that no
    // cleanup can act on them.
    made->thing = made->thing2 = nullptr;
    src->head->thing = src->head->thing2 = nullptr;
    EXPECT_EQ("[[a]]", text_of(dst));
}
