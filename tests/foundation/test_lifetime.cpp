// List lifetime: reference counts, whole-tree destruction without
// recursion, ownership flags, things released by mode, the consistency
// check and the traversal stack.
#include "fixture.h"
#include "llll_check.h"
#include "pool_helpers.h"
#include "platform/hashtab.h"

namespace {

// [[1 2] [3 [4]] 5]: three sublists, depth 3.
t_llll* sample_tree() {
    t_llll* a = test_list({1, 2});
    t_llll* inner = test_list({4});
    t_llll* b = test_list({3});
    // inner goes into b before b goes into root, so the tree is put together from the innermost
    // list outwards.
    test_append_sub(b, inner);
    t_llll* root = llll_get();
    test_append_sub(root, a);
    test_append_sub(root, b);
    test_append_long(root, 5);
    return root;
}

TEST(Lifetime, LastReferenceReturnsTheTree) {
    pool_counts before = pool_counts::now();
    t_llll* ll = sample_tree();
    pool_counts built = pool_counts::now();
    // Four lists: the root, [1 2], [3 [4]] and [4]. Eight elements: three in the root, two in [1
    // 2], two in [3 [4]] and one in [4]. An element that holds a sublist counts as an element too.
    EXPECT_EQ(built.lists - before.lists, 4);
    EXPECT_EQ(built.elems - before.elems, 8);
    EXPECT_EQ(llll_retain(ll), ll);
    EXPECT_EQ(ll->refcount, 2);
    // The count goes from 2 to 1, so nothing returns to the pools; the second free below is the
    // one that takes the tree apart.
    llll_free(ll);
    EXPECT_EQ(pool_counts::now().lists, built.lists);
    EXPECT_EQ(llll_check(ll), 0);  // still intact
    llll_free(ll);
    pool_counts after = pool_counts::now();
    EXPECT_EQ(after.lists, before.lists);
    EXPECT_EQ(after.elems, before.elems);
    EXPECT_EQ(ll->refcount, 0);
}

TEST(Lifetime, VariantsOfTheCounts) {
    pool_counts before = pool_counts::now();
    t_llll* ll = test_list({1, 2, 3});
    // The inner call hands the list back, so the two retains chain and take the count from 1 to 3.
    // The release and the free below bring it down to 1, and the last release returns the list.
    llll_retain_unsafe(llll_retain_nocheck(ll));
    EXPECT_EQ(ll->refcount, 3);
    llll_release(ll);
    llll_free_nocheck(ll);
    EXPECT_EQ(ll->refcount, 1);
    llll_release_unsafe(ll);
    EXPECT_EQ(pool_counts::now().elems, before.elems);
    // Null lists are ignored everywhere.
    EXPECT_EQ(llll_retain(nullptr), nullptr);
    llll_free(nullptr);
    llll_release_unsafe(nullptr);
    llll_free_freethings(nullptr, FREETHING_SYSMEM);
    llll_destroy(nullptr);
    llllelem_free(nullptr);
    llll_freethings(nullptr, FREETHING_LLLL);
}

TEST(Lifetime, RootThatDoesNotOwnItsElements) {
    t_llll* ll = test_list({1, 2});
    // Both pointers are taken before the free, since the header that leads to them is gone
    // afterwards.
    t_llllelem* first = ll->head;
    t_llllelem* second = ll->tail;
    pool_counts before = pool_counts::now();
    // On a root the flag limits the free to the header: one list returns, no element does, and the
    // links and values stay readable. Whoever holds the elements must then free each of them, as
    // the end of the test does.
    ll->flags = FLAG_NOT_OWNER;
    llll_free(ll);
    pool_counts after = pool_counts::now();
    EXPECT_EQ(after.lists, before.lists - 1);
    EXPECT_EQ(after.elems, before.elems);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(hatom_getlong(&second->value), 2);
    llllelem_free(first);
    llllelem_free(second);
}

TEST(Lifetime, ElementThatDoesNotOwnItsSublist) {
    t_llll* shared = test_list({7, 8});
    t_llll* root = llll_get();
    t_llllelem* holder = test_append_sub(root, shared);
    // Here the flag sits on the element, not on a list. Freeing the root returns the root and this
    // holder, one list and one element, and stops short of the sublist.
    holder->flags = FLAG_NOT_OWNER;
    pool_counts before = pool_counts::now();
    llll_free(root);
    pool_counts after = pool_counts::now();
    EXPECT_EQ(after.lists, before.lists - 1);
    EXPECT_EQ(after.elems, before.elems - 1);
    EXPECT_EQ(hatom_getlong(&shared->head->value), 7);
    // owner still points at the holder, which has gone back to the pool, so the link is cleared
    // before the list is freed as a root of its own.
    shared->owner = nullptr;
    llll_free(shared);
}

TEST(Lifetime, SingleElements) {
    pool_counts before = pool_counts::now();
    t_llll* root = llll_get();
    t_llllelem* e = test_append_sub(root, test_list({1, 2}));
    llllelem_free(e);  // frees the sublist too, leaves root's links alone
    // Only the root is left of what was built: the sublist, its two elements and the holder are
    // all back.
    EXPECT_EQ(pool_counts::now().lists, before.lists + 1);
    EXPECT_EQ(pool_counts::now().elems, before.elems);
    // The freed element is still linked from the root. Without this reset the root would lead to
    // an element that is back in the pool.
    root->head = root->tail = nullptr;
    root->size = 0;

    t_llll* kept = test_list({3});
    t_llllelem* c = test_append_sub(root, kept);
    llllelem_chuck(c);  // the sublist stays
    EXPECT_EQ(hatom_getlong(&kept->head->value), 3);
    // The holder named by owner was returned on its own, so the surviving sublist drops the link
    // and becomes a root.
    kept->owner = nullptr;
    llll_free(kept);

    t_llll* moved = test_list({4, 5});
    t_llllelem* h = moved->head;
    llll_chuck(moved);  // header only
    EXPECT_EQ(hatom_getlong(&h->next->value), 5);
    // The second element goes first because it is reached through h, which must still be intact
    // when the link is read.
    llllelem_free(h->next);
    llllelem_free(h);

    // The chucked holder c is still linked here, so the root is emptied by hand before it is
    // freed.
    root->head = root->tail = nullptr;
    llll_free(root);
    EXPECT_EQ(pool_counts::now().lists, before.lists);
    EXPECT_EQ(pool_counts::now().elems, before.elems);
}

// A function object that only counts its references.
class counting_function : public t_function {
public:
    // Starts at 1 for the test's own reference. release() only counts down and deletes nothing, so
    // the object can live on the test's stack.
    long refs = 1;
    const char* name() const override { return "counting"; }
    long arity() const override { return 0; }
    void retain() override { refs++; }
    void release() override { refs--; }
};

TEST(Lifetime, FunctionValuesAreReleasedWithTheirElements) {
    counting_function f;
    t_llll* ll = llll_get();
    hatom_setfunc(&test_append(ll)->value, &f);
    t_llll* sub = llll_get();
    hatom_setfunc(&test_append(sub)->value, &f);
    test_append_sub(ll, sub);
    // The initial 1 plus one for each element that holds the function. One of them sits in the
    // sublist, so the count returns to 1 only if the free goes down into it.
    EXPECT_EQ(f.refs, 3);
    llll_free(ll);
    EXPECT_EQ(f.refs, 1);
}

// Things made of pool records show by the counts that they were released.
TEST(Lifetime, ThingsReleasedByMode) {
    pool_counts before = pool_counts::now();
    for (long mode : {(long)FREETHING_LLLL, (long)FREETHING_LLLLELEM}) {
        SCOPED_TRACE(mode);
        t_llll* a = test_list({1});
        t_llll* b = test_list({2});
        t_llll* root = llll_get();
        test_append_sub(root, a);
        test_append_sub(root, b);
        // Nested lists get a thing as well as the root; if only the root's were released, the
        // counts after the free would stay too high.
        for (t_llll* l : {root, a, b}) {
            // A thing is a bare pointer, so the mode passed to the free has to match what was
            // stored: a list for one mode, a single element for the other.
            if (mode == FREETHING_LLLL)
                l->thing = test_list({9, 9});
            else {
                t_llllelem* e = llllelem_get();
                hatom_setlong(&e->value, 9);
                l->thing = e;
            }
        }
        llll_free_freethings(root, mode);
        EXPECT_EQ(pool_counts::now().lists, before.lists);
        EXPECT_EQ(pool_counts::now().elems, before.elems);
    }
    // Memory things go back to the host allocator; the sanitizer run sees leaks.
    t_llll* a = test_list({1});
    t_llll* b = test_list({2});
    t_llll* root = llll_get();
    test_append_sub(root, a);
    test_append_sub(root, b);
    for (t_llll* l : {root, a, b}) l->thing = sysmem_newptr(16);
    // The extra reference turns the next free into a mere decrement from 2 to 1. Only the one
    // after it reaches zero and releases the three blocks.
    llll_retain(root);
    llll_free_nocheck_freethings(root, FREETHING_SYSMEM);
    EXPECT_NE(root->thing, nullptr);  // one reference left: nothing happened
    llll_free_freethings(root, FREETHING_SYSMEM);
    EXPECT_EQ(pool_counts::now().lists, before.lists);

    // Host objects are freed as objects; again the sanitizer run sees leaks.
    t_llll* holder = test_list({6});
    holder->thing = hashtab_new(0);
    llll_free_freethings(holder, FREETHING_OBJECT);

    // A root that does not own its elements keeps its thing.
    t_llll* loose = test_list({3});
    t_llllelem* e = loose->head;
    t_llll* thing = test_list({4});
    loose->thing = thing;
    loose->flags = FLAG_NOT_OWNER;
    llll_free_freethings(loose, FREETHING_LLLL);
    EXPECT_EQ(hatom_getlong(&thing->head->value), 4);
    // The thing and the element have both outlived their list, so each is returned by hand to
    // bring the counts level.
    llll_free(thing);
    llllelem_free(e);
    EXPECT_EQ(pool_counts::now().elems, before.elems);
}

TEST(Lifetime, FreethingsClearsEveryListKeepingThemAlive) {
    t_llll* shared = test_list({1});
    t_llll* owned = test_list({2});
    t_llll* root = llll_get();
    test_append_sub(root, owned);
    t_llllelem* holder = test_append_sub(root, shared);
    holder->flags = FLAG_NOT_OWNER;  // still visited
    // FREETHING_NONE clears the pointers and releases nothing, so the things may even be addresses
    // inside a local array.
    int marks[3];
    root->thing = &marks[0];
    owned->thing = &marks[1];
    shared->thing = &marks[2];
    llll_freethings(root, FREETHING_NONE);
    EXPECT_EQ(root->thing, nullptr);
    EXPECT_EQ(owned->thing, nullptr);
    EXPECT_EQ(shared->thing, nullptr);
    EXPECT_EQ(llll_check(root), 0);

    pool_counts before = pool_counts::now();
    // The snapshot above was taken with the tree already built, so equal counts afterwards show
    // that the three things went back and the tree itself stayed.
    for (t_llll* l : {root, owned, shared}) l->thing = test_list({5});
    llll_freethings(root, FREETHING_LLLL);
    EXPECT_EQ(pool_counts::now().lists, before.lists);
    EXPECT_EQ(pool_counts::now().elems, before.elems);
    llll_free(root);
    // The holder did not own this list, so it survived the root and is freed separately once its
    // owner link is cleared.
    shared->owner = nullptr;
    llll_free(shared);
}

TEST(Lifetime, CheckFindsInconsistencies) {
    EXPECT_EQ(llll_check(nullptr), 0);
    // Each case breaks one rule of the tree [[1 2] [3 [4]] 5] and gives the expected result, 0 for
    // consistent and -1 for not. In spoil, r->head is the element that holds [1 2] and r->tail is
    // the element with 5.
    struct {
        const char* what;
        long want;
        void (*spoil)(t_llll* root);
    } cases[] = {
        {"well built", 0, [](t_llll*) {}},
        {"null element", -1, [](t_llll* r) { r->tail->value.type = H_NULL; }},
        {"nothing element", -1, [](t_llll* r) { r->tail->value.type = H_NOTHING; }},
        {"unknown type", -1, [](t_llll* r) { r->tail->value.type = 12345; }},
        {"null symbol", -1, [](t_llll* r) { hatom_setsym(&r->tail->value, nullptr); }},
        {"depth one less", -1, [](t_llll* r) { r->depth--; }},
        {"depth one more", -1, [](t_llll* r) { r->depth++; }},
        {"sublist depth", -1, [](t_llll* r) { hatom_getllll(&r->head->value)->depth = 2; }},
        {"size", -1, [](t_llll* r) { r->size++; }},
        {"sublist size", -1, [](t_llll* r) { hatom_getllll(&r->head->value)->size = 1; }},
        {"parent", -1, [](t_llll* r) { r->tail->parent = hatom_getllll(&r->head->value); }},
        {"prev link", -1, [](t_llll* r) { r->tail->prev = r->head; }},
        {"head", -1, [](t_llll* r) { r->head = r->tail; }},
        {"tail", -1, [](t_llll* r) { r->tail = r->head; }},
        {"owner", -1, [](t_llll* r) { hatom_getllll(&r->head->value)->owner = r->tail; }},
        {"dead root", -1, [](t_llll* r) { r->refcount = 0; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        t_llll* root = sample_tree();
        // The cases change only the root's header, the first sublist's header and the last
        // element, so copies of these three are enough to mend the tree before it is freed. A new
        // case that touches anything else needs its own copy.
        t_llll saved = *root;
        // head and tail are read before spoil runs, because two of the cases overwrite them in the
        // root.
        t_llllelem* head = root->head;
        t_llllelem* tail = root->tail;
        t_llll* first = hatom_getllll(&head->value);
        t_llll first_saved = *first;
        t_llllelem tail_saved = *tail;
        c.spoil(root);
        EXPECT_EQ(llll_check(root), c.want);
        *root = saved;
        *first = first_saved;
        *tail = tail_saved;
        llll_free(root);
    }
}

TEST(Lifetime, CheckReportsItsOwnAllocationFailure) {
    t_llll* root = sample_tree();
    // The number picks which of the coming allocations fails, and 0 turns failing off. A check
    // that runs out of memory gives -1, the same as for a broken tree, so a caller cannot tell the
    // two apart.
    for (long failing : {1L, 2L, 3L}) {
        platform_fail_allocation(failing);
        EXPECT_EQ(llll_check(root), -1);
    }
    platform_fail_allocation(0);
    EXPECT_EQ(llll_check(root), 0);
    llll_free(root);
}

// Built bottom-up and freed without recursion, whatever the depth.
TEST(Lifetime, DeepTreesAreWalkedWithoutRecursion) {
    pool_counts before = pool_counts::now();
    const int levels = 100000;
    t_llll* ll = test_list({0});
    // Each pass puts the finished list into a fresh root, so there is no chain of ancestors above
    // it whose depth must be raised. The depth grows by one a pass, from 1 to 100000.
    for (int i = 1; i < levels; i++) {
        t_llll* outer = test_list({i});
        test_append_sub(outer, ll);
        ll = outer;
    }
    EXPECT_EQ(ll->depth, levels);
    ll->thing = test_list({1});
    // On a stack that a recursive walk over this depth would overflow.
    support_on_small_stack([&] {
        EXPECT_EQ(llll_check(ll), 0);
        llll_freethings(ll, FREETHING_LLLL);
        llll_free(ll);
    });
    EXPECT_EQ(pool_counts::now().lists, before.lists);
    EXPECT_EQ(pool_counts::now().elems, before.elems);
}

// When the walk's stack cannot grow, the tree is still returned whole.
TEST(Lifetime, DestroyWithoutRoomForItsStack) {
    pool_counts before = pool_counts::now();
    for (long failing : {1L, 3L}) {  // no stack at all; no growth past 64
        t_llll* ll = test_list({0});
        // A hundred levels are more than the 64 entries a new stack has room for, so the walk has
        // to ask for growth.
        for (int i = 1; i < 100; i++) {
            t_llll* outer = test_list({i, i});
            test_append_sub(outer, ll);
            ll = outer;
        }
        platform_fail_allocation(failing);
        llll_free(ll);
        // Failing is turned off straight after the free, so that building the next round's tree is
        // not affected.
        platform_fail_allocation(0);
        EXPECT_EQ(pool_counts::now().lists, before.lists);
        EXPECT_EQ(pool_counts::now().elems, before.elems);
    }
}

TEST(Stack, GrowsAndShrinksBySixtyFour) {
    t_llll_stack* st = llll_stack_new();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->capacity, 64);
    EXPECT_EQ(st->count, 0);
    EXPECT_EQ(llll_stack_pop(st), nullptr);
    static int items[200];
    // The first 64 entries fill the starting capacity; the 65th makes it grow to 128.
    for (int i = 0; i < 65; i++) llll_stack_push(st, &items[i]);
    EXPECT_EQ(st->capacity, 128);
    // top points at the slot of the last entry, not one past it.
    EXPECT_EQ(*st->top, &items[64]);
    EXPECT_EQ(llll_stack_pop(st), &items[64]);
    EXPECT_EQ(st->count, 64);
    // The stack shrinks as soon as the count is back to 64, but an empty stack still keeps its 64
    // slots, as the loop below shows.
    EXPECT_EQ(st->capacity, 64);
    for (int i = 63; i >= 0; i--) ASSERT_EQ(llll_stack_pop(st), &items[i]);
    EXPECT_EQ(st->count, 0);
    EXPECT_EQ(st->capacity, 64);
    llll_stack_push(st, nullptr);  // a null entry is told apart by the count
    EXPECT_EQ(st->count, 1);
    EXPECT_EQ(llll_stack_pop(st), nullptr);
    EXPECT_EQ(st->count, 0);
    llll_stack_destroy(st);
    EXPECT_EQ(llll_stack_pop(nullptr), nullptr);
    EXPECT_EQ(llll_stack_push(nullptr, items), -1);
    llll_stack_destroy(nullptr);
}

TEST(Stack, FailedGrowthKeepsTheEntries) {
    t_llll_stack* st = llll_stack_new();
    static int items[70];
    for (int i = 0; i < 64; i++) llll_stack_push(st, &items[i]);
    // The stack is exactly full, so the next push needs an allocation and is refused with -1,
    // leaving count, capacity and entries as they were.
    platform_fail_allocation(1);
    EXPECT_EQ(llll_stack_push(st, &items[64]), -1);
    platform_fail_allocation(0);
    EXPECT_EQ(st->count, 64);
    EXPECT_EQ(st->capacity, 64);
    EXPECT_EQ(llll_stack_pop(st), &items[63]);
    llll_stack_destroy(st);
    platform_fail_allocation(1);
    EXPECT_EQ(llll_stack_new(), nullptr);
    // A new stack takes two allocations. Either one failing gives null, which is why the walks
    // above are failed at the third to hit the growth.
    platform_fail_allocation(2);
    EXPECT_EQ(llll_stack_new(), nullptr);
    platform_fail_allocation(0);
}

}  // namespace
