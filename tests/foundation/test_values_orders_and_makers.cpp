// Value replacement in place (the forms that free the detached
// sublist), the strict list orders with missing lists, the comparator
// adapter over object values, and the plain list makers.
#include "fixture.h"
#include "llll_check.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_hatom_change.h"
#include "foundation/llll_sort.h"
#include "platform/function.h"

#include <functional>

TEST(ValueReplacementMore, FreeingFormsDropTheSublistAndWriteTheValue) {
    int obj = 0;
    t_counted_function* fn = new t_counted_function();
    struct change {
        const char* name;
        std::function<void(t_hatom*)> apply;
        uint32_t type;
    };
    const std::vector<change> changes = {
        {"rat", [](t_hatom* h) { hatom_change_to_rat_and_free(h, genrat_noreduce(3, 1)); }, H_RAT},
        {"double", [](t_hatom* h) { hatom_change_to_double_and_free(h, 2.5); }, H_DOUBLE},
        {"obj", [&obj](t_hatom* h) { hatom_change_to_obj_and_free(h, &obj); }, H_OBJ},
        {"func", [fn](t_hatom* h) { hatom_change_to_func_and_free(h, fn); }, H_FUNC},
    };
    for (const change& c : changes) {
        // over the only sublist, then over a plain value
        for (int over_sublist = 1; over_sublist >= 0; over_sublist--) {
            support_llll_ptr ll = support_build("[1 [2 [3]]]");
            t_hatom* h = over_sublist ? &ll->tail->value : &ll->head->value;
            c.apply(h);
            EXPECT_EQ(support_llll_check(ll.get()), "") << c.name;
            EXPECT_EQ(hatom_gettype(h), c.type) << c.name;
            EXPECT_EQ(ll->size, 2u) << c.name;
            EXPECT_EQ(ll->depth, over_sublist ? 1u : 3u) << c.name;
        }
    }
    // the values written, from a fresh tree
    support_llll_ptr ll = support_build("[[a] [b] [c] [d]]");
    t_llllelem* el = ll->head;
    for (const change& c : changes) {
        c.apply(&el->value);
        el = el->next;
    }
    t_rat<long long> r = hatom_getrational(&ll->head->value);
    EXPECT_EQ(r.num(), 3);  // not reduced to a long
    EXPECT_EQ(r.den(), 1);
    EXPECT_EQ(hatom_getdouble(&ll->head->next->value), 2.5);
    EXPECT_EQ(hatom_getobj(&ll->head->next->next->value), &obj);
    EXPECT_EQ(hatom_getfunc(&ll->tail->value), fn);
    EXPECT_EQ(ll->depth, 1u);
    // the function was retained by each element that took it and let go with the lists
    EXPECT_EQ(fn->refcount(), 2);
    ll.reset();
    EXPECT_EQ(fn->refcount(), 1);
    fn->release();
}

TEST(ListOrderMore, StrictFormsAndMissingLists) {
    struct lt_case {
        const char* a;
        const char* b;
        long lt, gt;
    };
    const lt_case cases[] = {
        {"[1 2]", "[1 2]", 0, 0}, {"[1]", "[1 2]", 1, 0}, {"[1 2]", "[1]", 0, 1}, {"[1 3]", "[1 2 9]", 0, 1},
        {"[]", "[1]", 1, 0},      {"[]", "[]", 0, 0},     {"[1]", "[1.]", 0, 0},  {"[a]", "[[a]]", 1, 0},
    };
    for (const lt_case& c : cases) {
        support_llll_ptr a = support_build(c.a), b = support_build(c.b);
        EXPECT_EQ(c.lt, llll_lt(a.get(), b.get())) << c.a << " < " << c.b;
        EXPECT_EQ(c.gt, llll_gt(a.get(), b.get())) << c.a << " > " << c.b;
        EXPECT_EQ(c.lt, llll_gt(b.get(), a.get())) << c.b << " > " << c.a;
    }
    // a missing list is ordered with nothing; only the inequalities answer true
    support_llll_ptr a = support_build("[1]");
    for (t_llll* x : {a.get(), (t_llll*)nullptr}) {
        EXPECT_EQ(0, llll_lt(x, nullptr));
        EXPECT_EQ(0, llll_lt(nullptr, x));
        EXPECT_EQ(0, llll_gt(x, nullptr));
        EXPECT_EQ(0, llll_gt(nullptr, x));
        EXPECT_EQ(0, llll_geq(nullptr, x));
        EXPECT_EQ(1, llll_neq_ignoretype(x, nullptr));
        EXPECT_EQ(1, llll_neq_matchtype(nullptr, x));
    }
}

TEST(ComparatorAdapters, ObjectValuesCompareTheElementsTheyPointTo) {
    support_llll_ptr values = support_build("[3 1 x [2]]");
    // elements whose values point at the elements of `values`
    t_llll* refs = llll_get();
    for (t_llllelem* el = values->head; el; el = el->next) llll_appendobj(refs, el);
    t_llllelem* r[4];
    long k = 0;
    for (t_llllelem* el = refs->head; el; el = el->next) r[k++] = el;
    struct {
        int a, b;
        long leq;
    } cases[] = {
        {0, 1, 0}, {1, 0, 1}, {0, 0, 1}, {1, 2, 1}, {2, 1, 0}, {2, 3, 1}, {3, 2, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.leq, llll_objcmpfn((void*)llll_leq_elem, r[c.a], r[c.b])) << c.a << " " << c.b;
        EXPECT_EQ(c.leq, llll_objcmpfn((void*)llll_geq_elem, r[c.b], r[c.a])) << c.a << " " << c.b;
    }
    // as a sort comparator: the pointers are ordered by what they point at
    t_llll* sorted = nullptr;
    llll_mergesort(refs, &sorted, llll_objcmpfn, (void*)llll_leq_elem);
    std::vector<t_llllelem*> order;
    for (t_llllelem* el = sorted->head; el; el = el->next) order.push_back((t_llllelem*)hatom_getobj(&el->value));
    EXPECT_EQ(order,
              (std::vector<t_llllelem*>{values->head->next, values->head, values->head->next->next, values->tail}));
    llll_free(sorted);
}

TEST(ListMakers, SafeCloneAndLegalNew) {
    support_llll_ptr src = support_build("[1 [2 [x]] 3/4]");
    t_llll* copy = llll_clone_safe(src.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src.get());
    EXPECT_TREE(copy, "[1 [2 [x]] 3/4]");
    EXPECT_NE(hatom_getllll(&copy->head->next->value), hatom_getllll(&src->head->next->value));
    llll_free(copy);
    EXPECT_EQ(llll_clone_safe(nullptr), nullptr);
    t_llll* fresh = llll_legalnew();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TREE(fresh, "[]");
    EXPECT_EQ(fresh->depth, 1u);
    llll_free(fresh);
}
