// Numeric list utilities: vectors, filters, statistics, running sums, sums
// over every depth, zeros, absolute values, midicents and frequencies,
// snapping, arrays and their texts, and host atoms.
#include "fixture.h"
#include "llll_check.h"
#include "foundation/llll_commons_ext.h"
#include "foundation/llll_commonsyms.h"
#include "values/lumo_math_utilities.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the numeric list helpers against small lists written as text, with expected values that
// can be worked out by hand. A case builds its input, calls one helper, then compares the
// resulting text, an exact rational or a double; where a helper must leave its input alone, the
// input is compared again afterwards. Helpers that return a C string pass through take_string,
// which also frees it. Two pieces of state outlive a single call: the common symbol table, which
// is set up on demand, and the limit on host allocations, which has to be lifted again in the same
// loop pass.
typedef t_rat<long long> R;

// Declaring one of these at the top of a test is enough to have the table. The null check keeps a
// second instance from initialising it again, and as there is no destructor the table stays in
// place for tests that run later.
struct commonsyms_ready {
    commonsyms_ready() {
        if (!_llllobj_common_symbols) llllobj_common_symbols_init();
    }
};

// Takes ownership: the text is copied before the buffer is freed, so the pointer must not be used
// afterwards. A null result becomes "<null>" because building a std::string from null is
// undefined; a failed conversion then shows up as a plain mismatch.
std::string take_string(char* s) {
    std::string out = s ? s : "<null>";
    sysmem_freeptr(s);
    return out;
}

TEST(NumericLists, VectorsAndMembership) {
    support_llll_ptr a = support_build("[1 2.5 x 4]"), b = support_build("[3 1 1]");
    // The result is as long as the shorter list, so the 4 has no partner and is dropped. The
    // symbol counts as 0: |1-3|, |2.5-1| and |0-1| give 2, 1.5 and 1.
    EXPECT_EQ(text_of(llll_abs_diff_of_plain_lllls_as_double(a.get(), b.get())), "[2. 1.5 1.]");
    support_llll_ptr p = support_build("[1/2 0 3]"), q = support_build("[0 1/2 -1]");
    // The differences are 1/2, -1/2 and 4, so the squares add up to 1/4 + 1/4 + 16 = 16.5.
    EXPECT_DOUBLE_EQ(llll_euclidean_distance_of_plain_rat_lllls(p.get(), q.get()), std::sqrt(16.5));
    EXPECT_EQ(is_double_in_llll_first_level_with_tolerance(a.get(), 2.6, 0.2), 1);
    // In doubles 2.6 - 2.5 comes out slightly above 0.1, so this case does not settle whether a
    // distance equal to the tolerance counts as a match.
    EXPECT_EQ(is_double_in_llll_first_level_with_tolerance(a.get(), 2.6, 0.1), 0);
    EXPECT_EQ(is_double_in_llll_first_level_with_tolerance(a.get(), 0.05, 0.1), 1);  // the symbol reads as 0
    EXPECT_EQ(is_double_in_llll_first_level_with_tolerance(nullptr, 0., 1.), 0);
    support_llll_ptr n = support_build("[2.0 7/2 5 [4]]");
    EXPECT_EQ(is_long_in_llll_first_level(n.get(), 5), 1);
    EXPECT_EQ(is_long_in_llll_first_level(n.get(), 3), 1);  // 7/2 reads as 3
    EXPECT_EQ(is_long_in_llll_first_level(n.get(), 2), 0);  // doubles do not count
    EXPECT_EQ(is_long_in_llll_first_level(n.get(), 4), 0);

    support_llll_ptr target = support_build("[0]"), source = support_build("[a [b] c d]");
    support_llll_ptr indices = support_build("[4 2 9]");
    // Indices are 1-based and act as a set: the clones follow the order of the source, so [4 2 9]
    // gives [b] before d, and 9, past the end, is ignored.
    llll_chain_clone_some_indices(target.get(), source.get(), indices.get());
    EXPECT_TREE(target.get(), "[0 [b] d]");
    llll_chain_clone(target.get(), source.get());
    EXPECT_TREE(target.get(), "[0 [b] d a [b] c d]");
    // A null index list selects the whole source, unlike a list with no valid index: 7 elements
    // plus 4 make 11.
    llll_chain_clone_some_indices(target.get(), source.get(), nullptr);
    EXPECT_EQ(target->size, 11u);
    llll_chain_clone(target.get(), nullptr);
    EXPECT_TREE(source.get(), "[a [b] c d]");
}

TEST(NumericLists, Filters) {
    support_llll_ptr ll = support_build("[1 2 3 4]");
    // At the ends the window shrinks to the neighbours that exist instead of padding with zeros:
    // (1+2)/2 = 1.5 and (3+4)/2 = 3.5.
    EXPECT_EQ(text_of(llll_meanfilter(ll.get(), 3)), "[1.5 2. 3. 3.5]");
    EXPECT_EQ(text_of(llll_meanfilter(ll.get(), 1)), "[1. 2. 3. 4.]");
    EXPECT_EQ(text_of(llll_meanfilter(ll.get(), 0)), "[1. 2. 3. 4.]");
    support_llll_ptr m = support_build("[5 1 4 2]");
    // An even window yields its lower middle value, not an average. The first window holds 5 and 1
    // and gives 1, the second holds 5, 1 and 4 and gives 4, and the last holds 4 and 2 and gives
    // 2.
    EXPECT_EQ(text_of(llll_medianfilter(m.get(), 3)), "[1. 4. 2. 2.]");
    EXPECT_EQ(text_of(llll_medianfilter(m.get(), 5)), "[4. 2. 2. 2.]");
    // Finding medians needs the values in order, but that ordering must not reach the caller's
    // list.
    EXPECT_TREE(m.get(), "[5 1 4 2]");
    support_llll_ptr empty(llll_get());
    EXPECT_EQ(text_of(llll_meanfilter(empty.get(), 3)), "[]");
}

TEST(NumericLists, Statistics) {
    support_llll_ptr ll = support_build("[1 2 3 4]");
    t_hatom h;
    // The -1 is a marker that no list here contains. The second use depends on it: the median of
    // an empty list leaves the atom as it was, so callers must preset it.
    hatom_setlong(&h, -1);
    llll_median(ll.get(), &h);
    // With four values the lower of the two middle ones is returned, 2 rather than 2.5, so the
    // result is an element of the list.
    EXPECT_EQ(hatom_getlong(&h), 2);
    support_llll_ptr empty(llll_get());
    hatom_setlong(&h, -1);
    llll_median(empty.get(), &h);
    EXPECT_EQ(hatom_getlong(&h), -1);
    support_llll_ptr odd = support_build("[1 [5] 9]");
    llll_median(odd.get(), &h);
    // The atom receives the very sublist held by the list, not a clone, so it must not be freed
    // and is valid only while the list lives.
    EXPECT_EQ(hatom_getllll(&h), hatom_getllll(&odd->head->next->value));  // shared

    support_llll_ptr v = support_build("[2 4 4 4 5 5 7 9]");
    double mean = 0;
    EXPECT_DOUBLE_EQ(llll_average_of_plain_double_llll(v.get()), 5.);
    // This divides by n, not n - 1: the squared deviations from 5 add up to 32, 32/8 = 4, and the
    // root is 2. The mean is handed back through the second argument.
    EXPECT_DOUBLE_EQ(llll_stdev_of_plain_double_llll(v.get(), &mean), 2.);
    EXPECT_DOUBLE_EQ(mean, 5.);
    // An empty list has no average and yields NaN, which compares unequal even to itself; hence
    // isnan instead of an equality check.
    EXPECT_TRUE(std::isnan(llll_average_of_plain_double_llll(empty.get())));

    // A list that does not repeat is its own period. Elements are compared by value, so 1 and 1.0
    // match, and sublists by content, so two separate [a] lists match.
    struct {
        const char* list;
        const char* period;
    } periods[] = {{"[1 2 1 2 1 2]", "[1 2]"}, {"[1 2 3]", "[1 2 3]"}, {"[7]", "[7]"}, {"[]", "[]"},
                   {"[1 1.0 1]", "[1]"},       {"[[a] [a]]", "[[a]]"}};
    for (auto& c : periods) {
        support_llll_ptr l = support_build(c.list);
        EXPECT_EQ(text_of(llll_get_period(l.get())), c.period) << c.list;
    }
    EXPECT_EQ(llll_get_period(nullptr), nullptr);

    support_llll_ptr big = support_build("[1 2 3]"), small = support_build("[3 1]");
    // The containing list comes first and the candidate subset second; order within the lists does
    // not matter.
    EXPECT_EQ(llll_is_subset_of(big.get(), small.get()), 1);
    EXPECT_EQ(llll_is_subset_of(small.get(), big.get()), 0);
    support_llll_ptr mixed = support_build("[3.0]");
    EXPECT_EQ(llll_is_subset_of(big.get(), mixed.get()), 1);  // types are ignored
}

TEST(NumericLists, MatrixSize) {
    // Surplus rows and columns are cut and short rows are filled up, with 0 when no fill atom is
    // given. An element that is not a list still counts as a row and is left alone: [[1] x] at 3
    // by 2 keeps x and gains one new row.
    struct {
        const char* list;
        long rows, columns;
        bool fill;
        const char* want;
    } cases[] = {
        {"[[1 2 3] [4] [5 6] [7]]", 3, 2, false, "[[1 2] [4 0] [5 6]]"},
        {"[[1] x]", 3, 2, true, "[[1 z] x [z z]]"},
        {"[]", 2, 1, false, "[[0] [0]]"},
        {"[[1 [2 3]] [4]]", 2, 1, false, "[[1] [4]]"},
    };
    t_hatom z;
    hatom_setsym(&z, gensym("z"));
    for (auto& c : cases) {
        support_llll_ptr ll = support_build(c.list);
        llll_force_matrix_size(ll.get(), c.rows, c.columns, c.fill ? &z : nullptr);
        EXPECT_TREE(ll.get(), c.want);
    }
    llll_force_matrix_size(nullptr, 1, 1, nullptr);
}

TEST(NumericLists, DifferencesAndRunningSums) {
    support_llll_ptr squares = support_build("[1 4 9]"), steps = support_build("[3 5]");
    // Differences are one fewer than the values, so a single value gives an empty list.
    EXPECT_EQ(text_of(llll_x2dx_of_plain_double_llll(squares.get())), "[3. 5.]");
    support_llll_ptr one = support_build("[1]");
    EXPECT_EQ(text_of(llll_x2dx_of_plain_double_llll(one.get())), "[]");
    // The start value is itself the first output, so n steps give n + 1 values; starting from 1,
    // the steps 3 and 5 restore 1, 4, 9.
    EXPECT_EQ(text_of(llll_dx2x_of_plain_double_llll(steps.get(), 1.)), "[1. 4. 9.]");
    support_llll_ptr rats = support_build("[1/2 1/3 1/6]");
    EXPECT_EQ(text_of(llll_dx2x_of_plain_rat_llll(rats.get(), genrat(0, 1))), "[0 1/2 5/6 1]");
    support_llll_ptr tree = support_build("[1/2 [1/3 a] 1/6]");
    R end = genrat(9, 9);
    // Unlike the plain version, this one does not output the start value: each rational is
    // replaced by the sum up to and including it, carried into and out of sublists. 1/2, then 1/2
    // + 1/3 = 5/6, then 5/6 + 1/6 = 1; the symbol stays where it was.
    EXPECT_EQ(text_of(llll_dx2x_of_rat_llll(tree.get(), genrat(0, 1), &end)), "[1/2 [5/6 a] 1]");
    EXPECT_EQ(end, R(1, 1));
    EXPECT_TREE(tree.get(), "[1/2 [1/3 a] 1/6]");
    support_llll_ptr with_double = support_build("[1 2.5 [2]]");
    // A double is copied unchanged and adds nothing to the sum, so the 2 in the sublist continues
    // from 3/2 and gives 7/2. The last argument may be null.
    EXPECT_EQ(text_of(llll_dx2x_of_rat_llll(with_double.get(), genrat(1, 2), nullptr)), "[3/2 2.5 [7/2]]");
}

TEST(NumericLists, SumsOverEveryDepth) {
    commonsyms_ready ready;
    support_llll_ptr ll = support_build("[1/2 [-1/3 2.5 [x -2]] 1]");
    // The rational sums skip the double 2.5 and the symbol: 1/2 - 1/3 - 2 + 1 = -5/6. The double
    // sums below do include 2.5.
    EXPECT_EQ(llll_sum_of_rat_llll(ll.get()), R(-5, 6));
    EXPECT_EQ(llll_sum_abs_of_rat_llll(ll.get()), R(23, 6));
    EXPECT_DOUBLE_EQ(llll_sum_of_doubles_llll(ll.get()), 0.5 - 1. / 3. + 2.5 - 2. + 1.);
    EXPECT_DOUBLE_EQ(llll_sum_abs_of_double_llll(ll.get()), 0.5 + 1. / 3. + 2.5 + 2. + 1.);
    // Integers count as rationals here: 1/2, -1/3, -2 and 1.
    EXPECT_EQ(get_num_rationals_in_llll(ll.get()), 4);
    support_llll_ptr g = support_build("[1 [g 5 [7]] [h -2] [[g 100]]]");
    // A sublist that starts with g is left out with everything nested in it, at deeper levels too.
    // What remains is 1 and |-2|, hence 3, against 1 + 5 + 7 + 2 + 100 = 115 for the full sum.
    EXPECT_EQ(llll_sum_abs_of_rat_llll_up_to_g_list(g.get()), R(3, 1));
    EXPECT_EQ(llll_sum_abs_of_rat_llll(g.get()), R(115, 1));
    EXPECT_EQ(llll_sum_of_rat_llll(nullptr), R(0, 1));
    EXPECT_EQ(llll_sum_of_doubles_llll(nullptr), 0.);
    EXPECT_EQ(get_num_rationals_in_llll(nullptr), 0);

    support_llll_ptr top = support_build("[1/3 -1/7]");
    // 1/3 + 1/7 = 10/21 has both terms under 100, so the sum stays exact.
    EXPECT_EQ(llll_sum_abs_of_rat_llll_not_too_high_rationals(top.get(), 100), R(10, 21));
    // 1/3 + 1/7 + 1/11 = 131/231 passes 100 in both terms: the numerator's
    // correction, 100 over 231 / 1.31 rounded up, is the one that stays.
    support_llll_ptr many = support_build("[1/3 1/7 1/11]");
    // The limited result is an approximation: 131/231 is about 0.5671 and 100/177 about 0.5650.
    EXPECT_EQ(llll_sum_abs_of_rat_llll_not_too_high_rationals(many.get(), 100), R(100, 177));
}

TEST(NumericLists, MinimaGcdAndZeros) {
    support_llll_ptr ll = support_build("[3/4 1/2 5 1/2 -1/3]");
    EXPECT_EQ(llll_min_of_plain_rat_llll(ll.get()), R(-1, 3));
    EXPECT_EQ(llll_min_of_plain_rat_llll(nullptr), R(0, 1));
    support_llll_ptr ints = support_build("[2 4]"), halves = support_build("[1/2 3/4]");
    // Both results fit a gcd that takes in 1 along with the values: gcd(1, 2, 4) is 1 and gcd(1,
    // 1/2, 3/4) is 1/4. Null gives 1 as well.
    EXPECT_EQ(llll_gcd_of_plain_rat_llll(ints.get()), R(1, 1));
    EXPECT_EQ(llll_gcd_of_plain_rat_llll(halves.get()), R(1, 4));
    EXPECT_EQ(llll_gcd_of_plain_rat_llll(nullptr), R(1, 1));

    support_llll_ptr z = support_build("[0 1 a 0.5 0/1]");
    // Values are read as longs, so the symbol and 0.5 count as zeros next to 0 and 0/1. This has
    // to run before z is filtered in place below.
    EXPECT_EQ(llll_num_zeros_in_plain_long_llll(z.get()), 4);
    EXPECT_EQ(llll_first_nonzero_entry_index_in_plain_long_llll(z.get()), 2);
    support_llll_ptr none = support_build("[0 0.2]");
    // Positions start at 1, which leaves 0 free to mean that no entry is nonzero.
    EXPECT_EQ(llll_first_nonzero_entry_index_in_plain_long_llll(none.get()), 0);
    long array[] = {0, 3, 0, 0};
    EXPECT_EQ(get_num_zeros_in_long_array(array, 4), 3);

    // The filter does not truncate as the count above does: 0.5 survives, while the symbol goes
    // out with the zeros.
    llll_filter_zeros(z.get());
    EXPECT_TREE(z.get(), "[1 0.5]");
    support_llll_ptr signs = support_build("[-1 2 0 -0.5 [1] 1/3]");
    // A sublist is removed too, even though the number inside it is positive.
    llll_filter_zeros_and_negatives(signs.get());
    EXPECT_TREE(signs.get(), "[2 1/3]");

    support_llll_ptr a = support_build("[-1 [-2.5 x [-1/3]] 4]");
    llll_abs(a.get());
    EXPECT_TREE(a.get(), "[1 [2.5 x [1/3]] 4]");
}

TEST(NumericLists, MidicentsAndFrequencies) {
    support_llll_ptr ll = support_build("[6900 [8100 [] x] 5700]");
    // 1200 midicents make an octave, so 8100 doubles 440 to 880 and 5700 halves it to 220. The
    // nesting is kept, including the empty sublist, and the symbol is converted as 0 midicents.
    support_llll_ptr f(llll_mc2f(ll.get(), 440., 6900.));
    ASSERT_EQ(support_llll_check(f.get()), "");
    EXPECT_DOUBLE_EQ(hatom_getdouble(&f->head->value), 440.);
    t_llll* inner = hatom_getllll(&f->head->next->value);
    EXPECT_DOUBLE_EQ(hatom_getdouble(&inner->head->value), 880.);
    EXPECT_EQ(hatom_getllll(&inner->head->next->value)->size, 0u);
    EXPECT_DOUBLE_EQ(hatom_getdouble(&inner->tail->value), mc2f(0., 440., 6900.));
    EXPECT_DOUBLE_EQ(hatom_getdouble(&f->tail->value), 220.);
    support_llll_ptr back(llll_f2mc(f.get(), 440., 6900.));
    EXPECT_NEAR(hatom_getdouble(&back->head->value), 6900., 1e-9);
    EXPECT_NEAR(hatom_getdouble(&back->tail->value), 5700., 1e-9);
    support_llll_ptr empty(llll_get());
    EXPECT_EQ(text_of(llll_mc2f(empty.get(), 440., 6900.)), "[]");
    // A very deeply nested list must come back with its nesting intact; the depth is the one thing
    // compared.
    support_llll_ptr deep(support_llll_deep(2000));
    support_llll_ptr deep_f(llll_mc2f(deep.get(), 440., 6900.));
    EXPECT_EQ(deep_f->depth, deep->depth);
}

TEST(NumericLists, Snapping) {
    support_llll_ptr ll = support_build("[1 x 5/2 4.0 [3]]");
    // Direction 0 picks the nearest value, -1 looks below and 1 above. 1.75 lies 0.75 from both 1
    // and 5/2, and the earlier element wins. 3.3 goes to 4 because the 3 sits in a sublist and is
    // not considered. With no candidate the value stays and null is returned.
    struct {
        double value;
        long direction;
        double want;
        int index;  // 1-based position of the winner, 0 for none
    } cases[] = {
        {2.2, 0, 2.5, 3}, {2.2, -1, 1., 1},  {2.2, 1, 2.5, 3}, {3.3, 0, 4., 4},
        {9., 1, 9., 0},   {-1., -1, -1., 0}, {1.75, 0, 1., 1},
    };
    for (auto& c : cases) {
        // The snapped value is written back through the pointer, so a copy is passed.
        double v = c.value;
        t_llllelem* e = ysnap_double(&v, ll.get(), c.direction);
        EXPECT_DOUBLE_EQ(v, c.want);
        EXPECT_EQ(e, c.index ? llll_getindex(ll.get(), c.index, INDEX_MODE_PLAIN) : nullptr);
    }
}

TEST(NumericLists, Arrays) {
    double d[] = {1.5, -2.};
    EXPECT_EQ(text_of(double_array_to_llll(d, 2)), "[1.5 -2.]");
    R r[] = {genrat(1, 2), genrat(4, 2), genrat(0, 3)};
    EXPECT_EQ(text_of(rat_array_to_llll(r, 3)), "[1/2 2 0]");
    support_llll_ptr ll = support_build("[1 2.5 x 300]");
    // The 9s tell a written zero from an untouched slot: the symbol must store 0. The list has
    // four elements for three slots, so filling has to stop at the given size.
    double fixed[3] = {9, 9, 9};
    llll_to_fixed_double_array(ll.get(), 3, fixed);
    EXPECT_EQ(fixed[0], 1.);
    EXPECT_EQ(fixed[1], 2.5);
    EXPECT_EQ(fixed[2], 0.);
    char chars[5] = {9, 9, 9, 9, 9};
    // Here there are more slots than elements, and the spare one keeps its 9. Values are
    // truncated, 2.5 to 2, and 300 is narrowed to what fits in a char.
    llll_to_fixed_char_array(ll.get(), 5, chars);
    EXPECT_EQ(chars[0], 1);
    EXPECT_EQ(chars[1], 2);
    EXPECT_EQ(chars[3], (char)300);
    EXPECT_EQ(chars[4], 9);
    double* all = nullptr;
    // The array is allocated by the call and belongs to the caller, who frees it; the return value
    // is its length.
    EXPECT_EQ(llll_to_double_array(ll.get(), &all), 4);
    EXPECT_EQ(all[3], 300.);
    sysmem_freeptr(all);
    long* longs = nullptr;
    EXPECT_EQ(llll_to_long_array(ll.get(), &longs), 4);
    EXPECT_EQ(longs[1], 2);
    sysmem_freeptr(longs);
    support_llll_ptr empty(llll_get());
    // Pointing at a local array first shows that an empty list sets the pointer to null instead of
    // leaving the old one, which a caller might then free.
    all = d;
    EXPECT_EQ(llll_to_double_array(empty.get(), &all), 0);
    EXPECT_EQ(all, nullptr);

    support_llll_ptr text = support_build("[A \xc3\xa9t\xc3\xa9 66 1.5 [x]]");
    unsigned short units[5] = {7, 7, 7, 7, 7};
    // A symbol gives its first character, decoded from UTF-8: the bytes c3 a9 become the single
    // unit 0xe9. Numbers are stored as codes, with 1.5 cut to 1.
    llll_to_fixed_unicodeChar_array(text.get(), 5, units);
    EXPECT_EQ(units[0], 'A');
    EXPECT_EQ(units[1], 0xe9);
    EXPECT_EQ(units[2], 66);
    EXPECT_EQ(units[3], 1);
    EXPECT_EQ(units[4], 7);  // a sublist leaves its slot alone
}

TEST(NumericLists, TextOfArrays) {
    long l3[] = {1, 2, 3}, l1[] = {5};
    EXPECT_EQ(take_string(long_array_to_string(l3, 3, 0)), "1 2 3");
    EXPECT_EQ(take_string(long_array_to_string(l3, 3, 1)), "( 1 2 3 )");
    EXPECT_EQ(take_string(long_array_to_string(l1, 1, 1)), "( 5 )");
    EXPECT_EQ(take_string(long_array_to_string(l1, 1, 0)), "5");
    EXPECT_EQ(take_string(long_array_to_string(l1, 0, 0)), "");
    long big[] = {1234567890123L, 7};
    EXPECT_EQ(take_string(long_array_to_string(big, 2, 0)), "1234567890123 7");
    char c3[] = {1, 2, 3}, neg[] = {-5};
    EXPECT_EQ(take_string(char_array_to_string(c3, 3, 0)), "1 2 3");
    EXPECT_EQ(take_string(char_array_to_string(c3, 3, 1)), "( 1 2 3 )");
    EXPECT_EQ(take_string(char_array_to_string(neg, 1, 1)), "( -5 )");
    R r2[] = {genrat(1, 2), genrat(-3, 4)};
    EXPECT_EQ(take_string(rat_array_to_string(r2, 2, 1)), "( 1/2 -3/4 )");
    double d2[] = {2.5, 3.};
    // The last argument is the number of decimals. Trailing zeros are trimmed but the point stays,
    // and a blank follows each value, the last one included, unlike in the long, char and rational
    // texts.
    EXPECT_EQ(take_string(double_array_to_string(d2, 2, 3)), "2.5 3. ");
    EXPECT_EQ(take_string(double_array_to_string(d2, 2, 0)), "2 3 ");
    // A negative count gives the six decimals of the default format, with nothing trimmed.
    EXPECT_EQ(take_string(double_array_to_string(d2, 2, -1)), "2.500000 3.000000 ");
    // 0.125 is exact in binary, so this is a true tie and rounds to the even digit, 0.12.
    EXPECT_EQ(take_string(double_to_string(0.125, 2)), "0.12 ");
    EXPECT_EQ(take_string(double_pair_to_string(1., -1.25, 4)), "1. -1.25 ");
    std::string huge = take_string(double_to_string(1e300, 2));
    EXPECT_EQ(huge.size(), 303u);  // 301 digits, the point and the blank
    EXPECT_EQ(huge.substr(301), ". ");
    EXPECT_EQ(double_to_symbol(0.5, 3), gensym("0.5 "));
}

// Every value is written whole, with its blanks and brackets, however wide.
TEST(NumericLists, TextOfArraysKeepsEveryValueWhole) {
    long wide[] = {123456789, 2}, extremes[] = {LONG_MAX, -1, LONG_MIN}, spread[] = {1, 23456789};
    // The wide value comes first here and last in the bracketed case below, so room must be made
    // for each value's own width, not estimated from a neighbour.
    EXPECT_EQ(take_string(long_array_to_string(wide, 2, 0)), "123456789 2");
    EXPECT_EQ(take_string(long_array_to_string(extremes, 3, 0)), "9223372036854775807 -1 -9223372036854775808");
    EXPECT_EQ(take_string(long_array_to_string(spread, 2, 1)), "( 1 23456789 )");
    EXPECT_EQ(take_string(long_array_to_string(extremes, 1, 1)), "( 9223372036854775807 )");
    R rats[] = {genrat(12345, 6781), genrat(1, 2), genrat(-9223372036854775807LL, 2)};
    EXPECT_EQ(take_string(rat_array_to_string(rats, 2, 0)), "12345/6781 1/2");
    EXPECT_EQ(take_string(rat_array_to_string(rats, 3, 1)), "( 12345/6781 1/2 -9223372036854775807/2 )");
    char chars[] = {-128, 127, 0};
    EXPECT_EQ(take_string(char_array_to_string(chars, 3, 1)), "( -128 127 0 )");
    double doubles[] = {1e15, -0.5, 1e300};
    EXPECT_EQ(take_string(double_array_to_string(doubles, 1, -1)), "1000000000000000.000000 ");
    // Rounding -0.5 to no decimals gives zero but keeps the sign, hence "-0".
    EXPECT_EQ(take_string(double_array_to_string(doubles, 2, 0)), "1000000000000000 -0 ");
    EXPECT_EQ(take_string(double_array_to_string(doubles + 1, 1, 400)), "-0.5 ");
    std::string many = take_string(double_array_to_string(doubles + 2, 1, 20));
    EXPECT_EQ(many.size(), 303u);
    EXPECT_EQ(many.substr(0, 2), "10");
    EXPECT_EQ(many.substr(301), ". ");
    // With no values the brackets are dropped as well, leaving an empty text.
    EXPECT_EQ(take_string(long_array_to_string(extremes, 0, 1)), "");
}

// When the host refuses to enlarge the text, it ends at the last whole
// value, never inside a number or with a separator left over.
TEST(NumericLists, TextOfArraysThatCannotGrowEndsAtAWholeValue) {
    std::vector<long> longs(1000, 123456789);
    std::vector<double> doubles(1000, -2.25);
    // The full texts need about 10000 and 6000 characters, so each of these limits cuts both
    // short.
    for (long refused : {65L, 100L, 1000L, 4096L}) {
        platform_fail_allocations_from(refused);
        std::string l = take_string(long_array_to_string(longs.data(), (long)longs.size(), 1));
        std::string d = take_string(double_array_to_string(doubles.data(), (long)doubles.size(), 2));
        // The limit is lifted before the assertions because a failing ASSERT returns from the test
        // at once and would leave it in force for later tests.
        platform_fail_allocations_from(0);
        SCOPED_TRACE(refused);
        // The sizes are unsigned: with a shorter text, l.size() - 10 below would wrap round and
        // substr would throw.
        ASSERT_GE(l.size(), 11u);
        EXPECT_LT((long)l.size(), refused);
        EXPECT_EQ(l.substr(0, 2), "( ");
        // After the "( ", n values of nine digits with single blanks between them take 10n - 1
        // characters, so the remainder is 9. A cut number, a trailing blank or a closing bracket
        // would change it.
        EXPECT_EQ((l.size() - 2) % 10, 9u) << l;  // whole values between single blanks
        EXPECT_EQ(l.substr(l.size() - 10), " 123456789");
        // Each double takes six characters, "-2.25" and its blank, so a whole number of values
        // gives a multiple of 6.
        EXPECT_EQ(d.size() % 6, 0u) << d;
        EXPECT_EQ(d.substr(d.size() - 6), "-2.25 ");
    }
}

TEST(NumericLists, HostAtoms) {
    t_atom a[4], b[4];
    atom_setlong(a, 3);
    atom_setfloat(a + 1, 2.7);
    atom_setsym(a + 2, gensym("s"));
    atom_setfloat(a + 3, -2.7);
    EXPECT_EQ(copy_atomarrays(a, b, 4), 4);
    EXPECT_EQ(are_atomarrays_equal(a, 4, b, 4), 1);
    EXPECT_EQ(are_atomarrays_equal(a, 4, b, 3), 0);
    EXPECT_EQ(is_atom_in_atomarray(a + 2, b, 4), 1);
    t_atom other;
    atom_setlong(&other, 2);
    EXPECT_EQ(is_atom_in_atomarray(&other, b, 4), 0);
    t_atom semi, semi2;
    // Type and payload are the same in both atoms, so the inequality can come only from this type
    // not being comparable.
    semi.a_type = semi2.a_type = A_SEMI;
    semi.a_w.w_long = semi2.a_w.w_long = 0;
    EXPECT_EQ(are_atoms_equal(&semi, &semi2), 0);
    t_atom lf;
    atom_setfloat(&lf, 3.);
    // Types must match before values are compared: the long 3 and the float 3.0 differ.
    EXPECT_EQ(are_atoms_equal(a, &lf), 0);

    t_atom c[5];
    t_atom src[5];
    copy_atomarrays(a, src, 4);
    src[4] = semi;
    // Floats become longs by truncation toward zero, so -2.7 gives -2, not -3. An atom of a type
    // with no value to copy becomes the long 0, so the output has as many entries as the input.
    EXPECT_EQ(copy_atomarrays_avoid_floats(src, c, 5), 5);
    EXPECT_EQ(atom_gettype(c + 1), A_LONG);
    EXPECT_EQ(atom_getlong(c + 1), 2);
    EXPECT_EQ(atom_getlong(c + 3), -2);
    EXPECT_EQ(atom_getsym(c + 2), gensym("s"));
    EXPECT_EQ(atom_gettype(c + 4), A_LONG);
    EXPECT_EQ(atom_getlong(c + 4), 0);

    support_llll_ptr ll(llll_get());
    for (int i = 0; i < 3; i++) EXPECT_NE(llll_appendatom(ll.get(), a + i), nullptr);
    // An atom that cannot become an element returns null and leaves the list as it was.
    EXPECT_EQ(llll_appendatom(ll.get(), &semi), nullptr);
    EXPECT_TREE(ll.get(), "[3 2.7 s]");
}

}  // namespace
