// Releasing single elements together with the things of the lists they
// hold, and the second names of the pool's record getters.
#include "fixture.h"
#include "pool_helpers.h"

namespace {

// An element holding [1 [2]], each list's thing a list [9] of its own.
t_llllelem* element_with_things(t_llll** sub_out, t_llll** inner_out) {
    // The two lists are built apart and then nested, so the tree has four lists: sub, inner and
    // one [9] under each.
    t_llll* inner = test_list({2});
    t_llll* sub = test_list({1});
    test_append_sub(sub, inner);
    sub->thing = test_list({9});
    inner->thing = test_list({9});
    t_llllelem* e = llllelem_get();
    // The element is wired by hand and stands in no list. With flags at 0 it counts as the owner
    // of sub, and sub->owner points back to it; the second test turns ownership off by changing
    // flags alone.
    e->prev = e->next = nullptr;
    e->parent = nullptr;
    e->flags = 0;
    hatom_setllll(&e->value, sub);
    sub->owner = e;
    *sub_out = sub;
    *inner_out = inner;
    return e;
}

// Compares with counts taken before the build, so a record left behind or given back twice shows
// as a difference.
void expect_pools_at(const pool_counts& before) {
    EXPECT_EQ(pool_counts::now().lists, before.lists);
    EXPECT_EQ(pool_counts::now().elems, before.elems);
}

}  // namespace

TEST(ElementRelease, FreethingsFormsReleaseTheThingsOfTheHeldTree) {
    for (auto release : {llllelem_free_freethings, llllelem_free_nocheck_freethings}) {
        pool_counts before = pool_counts::now();
        t_llll *sub, *inner;
        t_llllelem* e = element_with_things(&sub, &inner);
        release(e, FREETHING_LLLL);
        // the element, both lists and both things are back
        expect_pools_at(before);
    }
}

TEST(ElementRelease, ASublistKeptElsewhereKeepsItsThings) {
    // another reference to the sublist, or an element that does not own it
    for (bool not_owner : {false, true}) {
        SCOPED_TRACE(not_owner ? "not owner" : "retained");
        pool_counts before = pool_counts::now();
        t_llll *sub, *inner;
        t_llllelem* e = element_with_things(&sub, &inner);
        // Two ways to make sub outlive the element: the element never owned it, or the extra
        // retain leaves a reference after the element drops its own.
        if (not_owner)
            e->flags = FLAG_NOT_OWNER;
        else
            llll_retain(sub);
        (not_owner ? llllelem_free_nocheck_freethings : llllelem_free_freethings)(e, FREETHING_LLLL);
        // Retained, the count goes from 1 to 2 and back to 1; not owned, it stays at 1 throughout.
        EXPECT_EQ(sub->refcount, 1);
        ASSERT_NE(sub->thing, nullptr);
        EXPECT_EQ(hatom_getlong(&static_cast<t_llll*>(sub->thing)->head->value), 9);
        EXPECT_EQ(hatom_getlong(&static_cast<t_llll*>(inner->thing)->head->value), 9);
        EXPECT_EQ(llll_check(sub), 0);
        // The helper pointed sub->owner at e, which has been released by now, so the link is
        // cleared before sub itself is freed.
        sub->owner = nullptr;
        llll_free_freethings(sub, FREETHING_LLLL);
        expect_pools_at(before);
    }
}

TEST(ElementRelease, MakeIsGetAndInitResetsTheLinks) {
    t_llll* ll = llll_make();
    ASSERT_NE(ll, nullptr);
    EXPECT_EQ(ll->refcount, 1);
    EXPECT_EQ(ll->size, 0u);
    EXPECT_EQ(ll->head, nullptr);
    EXPECT_EQ(ll->tail, nullptr);
    EXPECT_EQ(ll->thing, nullptr);
    EXPECT_EQ(ll->depth, 1);

    t_llllelem* e = llllelem_make();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->prev, nullptr);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(e->parent, nullptr);
    EXPECT_EQ(e->thing, nullptr);
    EXPECT_EQ(e->flags, 0);

    int mark;
    // Each field gets a value other than its default, so a reset that init skips would show. Only
    // the address of mark is used.
    e->prev = e->next = e;
    e->parent = ll;
    e->thing = &mark;
    e->flags = FLAG_NOT_OWNER;
    llllelem_init(e);
    EXPECT_EQ(e->prev, nullptr);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(e->parent, nullptr);
    EXPECT_EQ(e->thing, nullptr);
    EXPECT_EQ(e->flags, 0);

    hatom_setlong(&e->value, 3);
    llllelem_free(e);
    llll_free(ll);
}
