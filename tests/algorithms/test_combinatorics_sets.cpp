// Permutations, combinations, products; thinning, classes and set operations.
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_combinatorics.h"
#include "algorithms/llll_sets.h"
#include "foundation/llll_comparisons.h"

#include <string>

namespace {

std::string text_of(t_llll* ll) {
    std::string fault = support_llll_check(ll);
    std::string text = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return text;
}

long values_equal(void*, t_llllelem* a, t_llllelem* b) { return llll_eq_elem_ignoretype(a, b); }

// The elements' thing lists are there while the function runs.
long boxed_values_equal(void*, t_llllelem* a, t_llllelem* b) {
    t_llll* x = (t_llll*)a->thing;
    t_llll* y = (t_llll*)b->thing;
    return x && y && llll_eq_ignoretype(x, y);
}

long same_parity(void*, t_llllelem* a, t_llllelem* b) {
    return (a->value.h_w.w_long - b->value.h_w.w_long) % 2 == 0;
}

struct set_case {
    void (*op)(t_llll*, t_llll*, llll_set_eq_fn, void*);
    const char* a;
    const char* b;
    const char* out;
};

// Runs each case's operation, the first list taking the result; with a
// function, no element may keep its thing list afterwards.
void run_set_cases(const set_case* cases, size_t count, llll_set_eq_fn fn) {
    for (size_t i = 0; i < count; i++) {
        const set_case& c = cases[i];
        t_llll* a = support_llll_build(c.a);
        c.op(a, support_llll_build(c.b), fn, nullptr);
        for (t_llllelem* e = a->head; e; e = e->next) EXPECT_EQ(nullptr, e->thing);
        EXPECT_EQ(c.out, text_of(a)) << c.a << " " << c.b;
    }
}

}  // namespace

TEST(Permutations, AllDistinctFromTheInputOn) {
    EXPECT_EQ("[[1 2 1] [2 1 1] [1 1 2]]", text_of(llll_perm(support_llll_build("[1 2 1]"), 0)));
    EXPECT_EQ("[[a c b] [b a c]]", text_of(llll_perm(support_llll_build("[a b c]"), 2)));
    EXPECT_EQ("[[a b] [b a]]", text_of(llll_perm(support_llll_build("[a b]"), 9)));
    EXPECT_EQ("[[[x] 1] [1 [x]]]", text_of(llll_perm(support_llll_build("[[x] 1]"), 0)));
    EXPECT_EQ("[[7]]", text_of(llll_perm(support_llll_build("[7]"), 0)));
    EXPECT_EQ("[[]]", text_of(llll_perm(llll_get(), 0)));
    t_llll* all = llll_perm(support_llll_build("[1 2 3 4]"), 0);
    EXPECT_EQ(24u, all->size);
    llll_free(all);
    EXPECT_EQ(nullptr, llll_perm(nullptr, 0));
}

TEST(Permutations, OneStep) {
    struct step_case {
        const char* in;
        long descending, cycle;
        const char* out;
    };
    const step_case cases[] = {
        {"[1 3 2]", 0, 0, "[2 1 3]"}, {"[3 2 1]", 0, 0, "[]"},       {"[3 2 1]", 0, 1, "[1 2 3]"},
        {"[1 2 3 4]", 0, 0, "[1 2 4 3]"}, {"[2 1 3]", 1, 0, "[1 3 2]"}, {"[1 2 3]", 1, 1, "[3 2 1]"},
        {"[1 1 2]", 0, 0, "[1 2 1]"}, {"[5]", 0, 0, "[]"},          {"[5]", 0, 1, "[5]"},
    };
    for (const step_case& c : cases)
        EXPECT_EQ(c.out, text_of(llll_oneperm(support_llll_build(c.in), c.descending, c.cycle))) << c.in;
}

TEST(Combinations, BySizeWithAndWithoutRepetition) {
    support_llll_ptr abc = support_build("[a b c]");
    EXPECT_EQ("[[[a b] [a c] [b c]]]", text_of(llll_comb(abc.get(), 2, 2, 0)));
    EXPECT_EQ("[[[]] [[a] [b] [c]] [[a b] [a c] [b c]] [[a b c]]]", text_of(llll_comb(abc.get(), 0, -1, 0)));
    EXPECT_EQ("[[[a b c]] [[a b] [a c] [b c]] [[a] [b] [c]]]", text_of(llll_comb(abc.get(), 3, 1, 0)));
    EXPECT_EQ("[[[a] [b] [c]] [[a b]]]", text_of(llll_comb(abc.get(), 1, 2, 4)));
    EXPECT_EQ("[]", text_of(llll_comb(support_build("[]").get(), 0, 2, 0)));
    support_llll_ptr ab = support_build("[a b]");
    EXPECT_EQ("[[[a a] [a b] [b a] [b b]]]", text_of(llll_comb_with_repetitions(ab.get(), 2, 2, 0)));
    EXPECT_EQ("[[[a] [b]] [[a a] [a b] [b a]]]", text_of(llll_comb_with_repetitions(ab.get(), 1, 2, 5)));
    EXPECT_EQ(nullptr, llll_comb(nullptr, 1, 2, 0));
}

TEST(Combinations, CartesianProduct) {
    support_llll_ptr a = support_build("[1 2]"), b = support_build("[a [b]]"), empty = support_build("[]");
    t_llll* two[] = {a.get(), b.get()};
    EXPECT_EQ("[[1 a] [1 [b]] [2 a] [2 [b]]]", text_of(llll_cartesianprod(two, 2)));
    t_llll* with_empty[] = {a.get(), empty.get(), b.get()};
    EXPECT_EQ("[]", text_of(llll_cartesianprod(with_empty, 3)));
    t_llll* one[] = {a.get()};
    EXPECT_EQ("[[1] [2]]", text_of(llll_cartesianprod(one, 1)));
}

TEST(Thinning, SimpleAndWithAFunction) {
    EXPECT_EQ("[3 1 2]", text_of(llll_thin_simple(support_llll_build("[3 1 3 2 1]"), 0)));
    EXPECT_EQ("[1 1.]", text_of(llll_thin_simple(support_llll_build("[1 1.]"), 1)));
    EXPECT_EQ("[1]", text_of(llll_thin_simple(support_llll_build("[1 1.]"), 0)));
    EXPECT_EQ("[[a] 1/2 x]", text_of(llll_thin_simple(support_llll_build("[[a] 1/2 [a] 0.5 x]"), 0)));
    EXPECT_EQ("[3 2]", text_of(llll_thin(support_llll_build("[3 1 2 5 4]"), same_parity, nullptr)));
    EXPECT_EQ("[1 [[x]] 2]", text_of(llll_thin(support_llll_build("[1 [[x]] 2 [[x]]]"), values_equal, nullptr)));
}

TEST(Classes, SimpleAndWithAFunction) {
    EXPECT_EQ("[[b b] [a a] [c]]", text_of(llll_classify_simple(support_llll_build("[b a b c a]"), 0)));
    EXPECT_EQ("[[1 1.] [2]]", text_of(llll_classify_simple(support_llll_build("[1 2 1.]"), 0)));
    EXPECT_EQ("[[1] [2] [1.]]", text_of(llll_classify_simple(support_llll_build("[1 2 1.]"), 1)));
    EXPECT_EQ("[[3 1 5] [2 4]]", text_of(llll_classify(support_llll_build("[3 2 1 4 5]"), same_parity, nullptr)));
    EXPECT_EQ("[]", text_of(llll_classify(support_llll_build("[]"), same_parity, nullptr)));
}

TEST(Classes, WrapElementRange) {
    t_llll* ll = support_llll_build("[a b [c] d]");
    t_llll* sub = llll_wrap_element_range(ll->head->next, ll->head->next->next);
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ("[a [b [c]] d]", text_of(ll));
    support_llll_ptr x = support_build("[x]"), y = support_build("[y]");
    EXPECT_EQ(nullptr, llll_wrap_element_range(x->head, y->head));
}

TEST(SetOperations, Simple) {
    const set_case cases[] = {
        {llll_union, "[3 1]", "[1 2 2]", "[1 3 2 2]"},
        {llll_union, "[]", "[2 1]", "[2 1]"},
        {llll_intersection, "[1 1 2]", "[1 3]", "[1 1]"},
        {llll_intersection, "[1 2]", "[]", "[]"},
        {llll_intersection, "[4 [x] 1]", "[[x] 4]", "[4 [x]]"},
        {llll_diff, "[1 1 2]", "[1]", "[2]"},
        {llll_diff, "[3 1 2]", "[]", "[1 2 3]"},
        {llll_symdiff, "[1 2]", "[2 3]", "[1 3]"},
        {llll_symdiff, "[]", "[2 3]", "[2 3]"},
    };
    run_set_cases(cases, sizeof(cases) / sizeof(cases[0]), nullptr);
}

TEST(SetOperations, WithAFunction) {
    const set_case cases[] = {
        {llll_union, "[3 1]", "[1 2 2]", "[3 1 2 2]"},
        {llll_intersection, "[1 1 2]", "[1 3]", "[1 1]"},
        {llll_intersection, "[1 2]", "[]", "[]"},
        {llll_diff, "[1 1 2]", "[1]", "[1 2]"},
        {llll_diff, "[]", "[1]", "[]"},
        {llll_symdiff, "[1 2 [a]]", "[[a] 3 2]", "[1 3]"},
    };
    run_set_cases(cases, sizeof(cases) / sizeof(cases[0]), boxed_values_equal);
    // A null list on either side leaves both alone.
    t_llll* b = support_llll_build("[1]");
    llll_union(nullptr, b, nullptr, nullptr);
    EXPECT_EQ("[1]", text_of(b));
}
