// The keyed pointer table, the small sorted lists, the load-time test and
// the posting helpers that stop at the debugger hook.
#include "fixture.h"
#include "foundation/lumo_mem.h"
#include "foundation/lumo_threads.h"

#include <thread>
#include <vector>

namespace {

// Only the addresses are stored in the tables, and they tell entries apart; the contents don't
// matter.
int things[8];

// Walks the chain from its head, so the result shows the order inside a bucket and any repeated
// keys.
std::vector<unsigned long long> bucket_keys(const t_simpll* b) {
    std::vector<unsigned long long> keys;
    for (const t_simpll_node* n = b->head; n; n = n->next) keys.push_back(n->key);
    return keys;
}

std::vector<unsigned long long> tiny_keys(const t_tinyll* l) {
    std::vector<unsigned long long> keys;
    for (const t_tinyllelem* n = l->head; n; n = n->next) keys.push_back(n->key);
    return keys;
}

TEST(KeyedTable, KeysCountFromOne) {
    t_shashtable* t = shashtable_new(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(shashtable_insert(t, &things[0]), 1u);
    EXPECT_EQ(shashtable_insert(t, &things[1]), 2u);
    EXPECT_EQ(shashtable_insert(t, &things[2]), 3u);
    EXPECT_EQ(shashtable_retrieve(t, 2), &things[1]);
    // Only the counter goes back; the entries stay. The next insert therefore hands out key 1 a
    // second time, beside the old entry.
    shashtable_reset_keys(t);
    EXPECT_EQ(shashtable_insert(t, &things[3]), 1u);
    // Both entries under key 1 stay; the newer one sits first.
    EXPECT_EQ(bucket_keys(t->buckets[1]), (std::vector<unsigned long long>{1, 1}));
    EXPECT_EQ(shashtable_retrieve(t, 1), &things[3]);
    // Removal takes one node per call, the first with that key, so the older entry under key 1
    // comes back into view.
    shashtable_chuck_thing(t, 1);
    EXPECT_EQ(shashtable_retrieve(t, 1), &things[0]);
    EXPECT_EQ(shashtable_retrieve(t, 99), nullptr);
    shashtable_chuck_thing(t, 99);  // absent: nothing happens
    shashtable_free(t);
}

TEST(KeyedTable, ChosenKeys) {
    t_shashtable* t = shashtable_new(0);
    EXPECT_EQ(shashtable_insert_with_key(t, &things[0], 5, 0), nullptr);
    // 1029 is 5 + 1024 and lands in the same bucket as 5, so the lookups below must compare full
    // keys. Null here means that the key was free.
    EXPECT_EQ(shashtable_insert_with_key(t, &things[1], 1029, 0), nullptr);
    EXPECT_EQ(shashtable_insert_with_key(t, &things[2], 1, 0), nullptr);
    EXPECT_EQ(bucket_keys(t->buckets[5]), (std::vector<unsigned long long>{5, 1029}));
    EXPECT_EQ(shashtable_retrieve(t, 5), &things[0]);
    EXPECT_EQ(shashtable_retrieve(t, 1029), &things[1]);
    // For a key in use the call returns the pointer already stored. A last argument of 0 keeps
    // that entry; 1 puts the new pointer in its place.
    EXPECT_EQ(shashtable_insert_with_key(t, &things[3], 5, 0), &things[0]);
    EXPECT_EQ(shashtable_retrieve(t, 5), &things[0]);
    EXPECT_EQ(shashtable_insert_with_key(t, &things[3], 5, 1), &things[0]);
    EXPECT_EQ(shashtable_retrieve(t, 5), &things[3]);
    shashtable_chuck_thing(t, 5);
    EXPECT_EQ(shashtable_retrieve(t, 5), nullptr);
    EXPECT_EQ(shashtable_retrieve(t, 1029), &things[1]);
    shashtable_free(t);  // frees the remaining nodes (the sanitizer run checks)
}

TEST(KeyedTable, BucketsKeepAscendingOrder) {
    t_simpll bucket = {nullptr, 0};
    for (unsigned long long k : {7ull, 3ull, 9ull, 3ull}) simpll_insert_sorted(&bucket, &things[k % 8], k);
    EXPECT_EQ(bucket_keys(&bucket), (std::vector<unsigned long long>{3, 3, 7, 9}));
    // The two entries under 3 need two calls. By the time 4 is asked for the bucket is empty, and
    // the lock must be back at 0 after that miss too.
    for (unsigned long long k : {3ull, 9ull, 3ull, 7ull, 4ull}) simpll_chuck_key(&bucket, k);
    EXPECT_EQ(bucket.head, nullptr);
    EXPECT_EQ(bucket.lock, 0);
}

TEST(KeyedTable, OutOfMemory) {
    platform_fail_allocation(7);  // a bucket
    EXPECT_EQ(shashtable_new(0), nullptr);
    platform_fail_allocation(0);
    t_shashtable* t = shashtable_new(0);
    platform_fail_allocation(1);
    // 0 can signal failure because keys count from 1.
    EXPECT_EQ(shashtable_insert(t, &things[0]), 0u);
    platform_fail_allocation(1);
    EXPECT_EQ(shashtable_insert_with_key(t, &things[0], 4, 0), nullptr);
    platform_fail_allocation(0);
    // Null from the insert above would also mean success with a free key, so only this lookup
    // shows that nothing was stored.
    EXPECT_EQ(shashtable_retrieve(t, 4), nullptr);
    shashtable_free(t);
}

TEST(KeyedTable, ManyThreadsInsertAndRemove) {
    t_shashtable* t = shashtable_new(0);
    const int per_thread = 2000;
    std::vector<std::thread> threads;
    // Sized before the threads start, so the outer vector never moves and each thread appends only
    // to its own keys[i].
    std::vector<std::vector<unsigned long long>> keys(4);
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&, i] {
            for (int j = 0; j < per_thread; j++) keys[i].push_back(shashtable_insert(t, &things[i]));
            // Each thread removes its entries at even positions while others may still be
            // inserting, so both operations meet in the same buckets.
            for (int j = 0; j < per_thread; j += 2) shashtable_chuck_thing(t, keys[i][j]);
        });
    for (auto& th : threads) th.join();
    long present = 0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < per_thread; j++) {
            void* found = shashtable_retrieve(t, keys[i][j]);
            if (j % 2) {
                // A key handed to two threads could bring back the other thread's pointer here.
                EXPECT_EQ(found, &things[i]);
                present++;
            } else {
                EXPECT_EQ(found, nullptr);
            }
        }
    // Of 8000 inserts, half remain. The counter reaching 8000 shows that no increment was lost
    // between threads.
    EXPECT_EQ(present, 4 * per_thread / 2);
    EXPECT_EQ(t->key_counter, 4 * per_thread);
    shashtable_free(t);
}

TEST(TinyList, SortedUniqueKeys) {
    t_tinyll l = {nullptr, 0};
    EXPECT_EQ(tinyll_insert_sorted(&l, &things[0], 20), 0);
    EXPECT_EQ(tinyll_insert_sorted(&l, &things[1], 10), 0);
    EXPECT_EQ(tinyll_insert_sorted(&l, &things[2], 30), 0);
    // Unlike the buckets above, this list refuses a repeated key: it returns -1 and keeps
    // things[1] under 10.
    EXPECT_EQ(tinyll_insert_sorted(&l, &things[3], 10), -1);
    EXPECT_EQ(tiny_keys(&l), (std::vector<unsigned long long>{10, 20, 30}));
    EXPECT_EQ(l.head->thing, &things[1]);
    tinyll_chuck_key(&l, 20);
    // 25 is absent but falls between 10 and 30, so the search ends inside the list and must change
    // nothing.
    tinyll_chuck_key(&l, 25);
    EXPECT_EQ(tiny_keys(&l), (std::vector<unsigned long long>{10, 30}));
    tinyll_chuck_key(&l, 10);
    tinyll_chuck_key(&l, 30);
    EXPECT_EQ(l.head, nullptr);
    t_tinyllelem* e = tinyllelem_new();
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(e->thing, nullptr);
    EXPECT_EQ(e->key, 0u);
    sysmem_freeptr(e);
}

}  // namespace

// The host's loader shows in a backtrace by this word in its name.
extern "C" __attribute__((noinline, visibility("default"))) long test_lowload_type_caller(void) {
    // Keeping the result in a local and placing an empty asm after the call stops it from becoming
    // a tail call, which would drop this function's frame from the backtrace that is searched.
    long r = lumo_is_loadtime();
    __asm__ volatile("");
    return r;
}

namespace {

TEST(LoadTime, OnlyUnderTheLoader) {
    // Runs whatever earlier tests left queued, so the pending counts below start from 0.
    platform_drain();
    EXPECT_EQ(lumo_is_loadtime(), 0);
    EXPECT_EQ(platform_deferred_pending(), 0);
    EXPECT_EQ(test_lowload_type_caller(), 1);
    EXPECT_EQ(lumo_is_loadtime(), 1);  // lasts until the low queue runs
    // Still 1 after two positive answers: the second one did not queue another clearing task.
    EXPECT_EQ(platform_deferred_pending(), 1);
    platform_drain();
    EXPECT_EQ(lumo_is_loadtime(), 0);
    EXPECT_EQ(test_lowload_type_caller(), 1);
    // Clears the state by hand while the queued task is still waiting; the final drain runs that
    // task so it can't reach into a later test.
    loadtime_clear();
    EXPECT_EQ(lumo_is_loadtime(), 0);
    platform_drain();
}

TEST(DebugHelpers, PostThenBreak) {
    lumo_error_break("pool record 12 is stale");
    lumo_object_warn_break(nullptr, "odd list at 100% load");
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].kind, post_kind::bug);
    EXPECT_EQ((void*)posts[0].object, (void*)lumo);
    EXPECT_EQ(posts[0].text, "pool record 12 is stale");
    EXPECT_EQ(posts[1].kind, post_kind::warn);
    // The percent sign must arrive unchanged, which shows that the message is not used as a format
    // string.
    EXPECT_EQ(posts[1].text, "odd list at 100% load");
}

}  // namespace
