// The shared record pools: growth, phone numbers, LIFO reuse, retrieval by
// number, failure paths, the spin locks and records taken from many threads.
#include "fixture.h"
#include "pool_helpers.h"

#include "platform/function.h"

#include <atomic>
#include <sys/mman.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

// The first take on an empty pool grows it by 1 << 20 records and hands out number 0. The
// phone-book index counts the records that are out, so it reads 1 after one take and must be back
// at 0 once everything has been disposed.
TEST(Pools, FirstTakeGrowsAnEmptyPool) {
    scratch_pools scratch;
    EXPECT_EQ(scratch.x->llll_pool_size, 0u);
    t_llll* ll = llll_get();
    ASSERT_NE(ll, nullptr);
    EXPECT_EQ(llll_phonenumber(ll), 0u);
    EXPECT_EQ(scratch.x->llll_pool_size, 1u << 20);
    EXPECT_EQ(scratch.x->llll_current_phonebook_idx, 1u);
    EXPECT_EQ(ll->refcount, 1);
    EXPECT_EQ(ll->depth, 1);
    EXPECT_EQ(ll->head, nullptr);
    EXPECT_EQ(ll->size, 0u);
    EXPECT_EQ(ll->flags, 0u);

    t_llllelem* e = llllelem_get();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(llllelem_phonenumber(e), 0u);
    EXPECT_EQ(scratch.x->llllelem_pool_size, 1u << 20);

    // Untouched since growth: consecutive numbers.
    t_llll* second = llll_get();
    t_llllelem* e2 = llllelem_get();
    EXPECT_EQ(llll_phonenumber(second), 1u);
    EXPECT_EQ(llllelem_phonenumber(e2), 1u);
    EXPECT_EQ(llll_check_phonenumber(second), 0);
    EXPECT_EQ(llllelem_check_phonenumber(e2), 0);

    // The last record of the chunk carries the last number.
    t_llll* last = (t_llll*)scratch.x->llll_book[0] + ((1 << 20) - 1);
    EXPECT_EQ(last->phonenumber, (1u << 20) - 1);
    EXPECT_EQ(last->depth, 1);

    llllelem_dispose(e2);
    llllelem_dispose(e);
    llll_dispose(second);
    llll_dispose(ll);
    EXPECT_EQ(scratch.x->llll_current_phonebook_idx, 0u);
    EXPECT_EQ(scratch.x->llllelem_current_phonebook_idx, 0u);
}

// Disposal and the next take work as a stack: a goes back while b stays out, so the next list must
// be a again, with the same address and number. Flags and depth return to 0 and 1 on the way, but
// thing2 keeps its old content, so a new holder must not expect it to be null.
TEST(Pools, ReturnedRecordIsHandedOutFirst) {
    t_llll* a = llll_get();
    t_llll* b = llll_get();
    uint32_t na = llll_phonenumber(a);
    a->thing2 = a;  // not part of the reset state
    a->flags = 3;
    a->depth = 4;
    llll_dispose(a);
    t_llll* c = llll_get();
    EXPECT_EQ(c, a);
    EXPECT_EQ(llll_phonenumber(c), na);
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->depth, 1);
    EXPECT_EQ(c->thing2, (void*)a);
    llll_dispose(c);
    llll_dispose(b);

    t_llllelem* e = llllelem_get();
    uint32_t ne = llllelem_phonenumber(e);
    // A plain number holds no reference, so disposal has nothing to release, and the 77 can still
    // be read after the record comes round again.
    hatom_setlong(&e->value, 77);
    e->flags = FLAG_NOT_OWNER;
    llllelem_dispose(e);
    t_llllelem* f = llllelem_get();
    EXPECT_EQ(llllelem_phonenumber(f), ne);
    EXPECT_EQ(f->flags, 0u);
    EXPECT_EQ(hatom_getlong(&f->value), 77);  // the stale value is the caller's to set
    llllelem_dispose(f);
}

// A number leads to a list only if it is in range and names a live list without an owner. A
// successful lookup also takes a reference, which the caller has to give back.
TEST(Pools, RetrievalByPhoneNumber) {
    t_llll* root = llll_get();
    t_llll* sub = llll_get();
    t_llll* dead = llll_get();
    uint32_t dead_number = llll_phonenumber(dead);
    sub->owner = (t_llllelem*)root;  // any non-null owner marks a sublist
    // Freeing the one reference leaves the count at 0, but the number is still below the pool
    // size, so a range check alone would not turn it away.
    llll_free(dead);
    ASSERT_EQ(dead->refcount, 0);

    long long size = *llll_pool_size;
    struct {
        // Wide and signed, so that -1 and values beyond 32 bits reach the call unchanged. Cut to
        // 32 bits, (1LL << 32) + n would become n again and wrongly find root.
        long long n;
        t_llll* want;
    } cases[] = {
        {size, nullptr},
        {-1, nullptr},
        {(1LL << 32) + llll_phonenumber(root), nullptr},  // no aliasing through narrowing
        {llll_phonenumber(sub), nullptr},
        {dead_number, nullptr},
        {llll_phonenumber(root), root},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(llll_retrieve_from_phonenumber_and_retain(c.n), c.want);
    }
    // The counts show the side effects: the one successful lookup takes root from 1 to 2, while
    // the refused ones leave sub at 1 and dead at 0.
    EXPECT_EQ(dead->refcount, 0);
    EXPECT_EQ(root->refcount, 2);
    EXPECT_EQ(sub->refcount, 1);
    // Freed twice: once for the reference the lookup added, once for the one from llll_get.
    llll_free(root);
    llll_free(root);
    // The made-up owner is removed first, so that sub is freed as an ordinary top-level list.
    sub->owner = nullptr;
    llll_free(sub);
}

// A record passes only if it is the very one its number stands for. A copy carries a valid number
// at the wrong address and has to fail.
TEST(Pools, PhoneNumberChecks) {
    t_llll* ll = llll_get();
    t_llll copy = *ll;  // same number, another address
    EXPECT_EQ(llll_check_phonenumber(ll), 0);
    EXPECT_EQ(llll_check_phonenumber(&copy), -1);
    // Valid numbers run from 0 to size - 1, so the pool size itself is the first one out of range.
    copy.phonenumber = *llll_pool_size;
    EXPECT_EQ(llll_check_phonenumber(&copy), -1);
    t_llllelem* e = llllelem_get();
    // The number lies in the numbered wrapper and not in t_llllelem, so the whole wrapper is
    // copied; a copy of the bare element would leave the number behind.
    t_llllelem_numbered ecopy = *(t_llllelem_numbered*)e;
    EXPECT_EQ(llllelem_check_phonenumber(e), 0);
    EXPECT_EQ(llllelem_check_phonenumber(&ecopy.elem), -1);
    EXPECT_EQ(lumo_check_phonenumber_error(), -1);
    llllelem_dispose(e);
    llll_dispose(ll);
}

// Growth needs two allocations, and each is made to fail in turn. When the second one fails the
// chunk already exists, so the null book entry shows that growth is undone as a whole and not left
// half recorded. The lock must be free as well, or the next take would spin forever.
TEST(Pools, FailedGrowthLeavesThePoolUnchanged) {
    scratch_pools scratch;
    for (long failing : {1L, 2L}) {  // the chunk, then the phone-book chunk
        SCOPED_TRACE(failing);
        platform_fail_allocation(failing);
        EXPECT_EQ(llll_get(), nullptr);
        platform_fail_allocation(0);
        EXPECT_EQ(scratch.x->llll_pool_size, 0u);
        EXPECT_EQ(scratch.x->llll_current_phonebook_idx, 0u);
        EXPECT_EQ(scratch.x->llll_book[0], nullptr);
        EXPECT_EQ(scratch.x->llll_phonebook[0], nullptr);
        EXPECT_EQ(scratch.x->llll_pool_lock, 0);
    }
    platform_fail_allocation(1);
    EXPECT_EQ(llllelem_get(), nullptr);
    platform_fail_allocation(0);
    EXPECT_EQ(scratch.x->llllelem_pool_size, 0u);
    // After the failed attempts the pool still grows normally, and number 0 shows that none of
    // them used up a number.
    t_llll* ll = llll_get();
    ASSERT_NE(ll, nullptr);
    EXPECT_EQ(llll_phonenumber(ll), 0u);
    llll_dispose(ll);
}

// Bytes of [p, p + bytes) that the process has in memory, by whole pages.
long resident_bytes(const void* p, long bytes) {
    long page = sysconf(_SC_PAGESIZE);
    // mincore wants a start on a page boundary. The page size is a power of two, so masking the
    // low bits rounds the address down.
    uintptr_t start = (uintptr_t)p & ~(uintptr_t)(page - 1);
    // Counts from the rounded start and rounds up, so a partly covered last page is included. With
    // 4096-byte pages, p = 0x1010 and 8192 bytes, the start is 0x1000 and (16 + 8192 + 4095) /
    // 4096 gives 3 pages.
    long pages = (long)(((uintptr_t)p + (uintptr_t)bytes - start + (uintptr_t)page - 1) / (uintptr_t)page);
    std::vector<unsigned char> in(pages);
    if (mincore((void*)start, (size_t)pages * (size_t)page, in.data())) return -1;
    long n = 0;
    // Only the lowest bit of each byte says whether the page is resident; the other bits carry no
    // defined meaning and are masked off.
    for (unsigned char c : in) n += c & 1;
    return n * page;
}

// A pool grown for a few hundred records touches those records' memory and
// little more: a full fill would bring its 64 and 80 MB chunks in whole. The
// records are set up as they are first handed out, returned ones are reused
// before fresh ones, and the numbers run on as the fill gave them.
TEST(Pools, GrowthTouchesOnlyTheRecordsHandedOut) {
    scratch_pools scratch;
    std::vector<t_llll*> lists;
    std::vector<t_llllelem*> elems;
    // One list and one element are taken per round, so both pools must give number i in round i.
    for (uint32_t i = 0; i < 300; i++) {
        lists.push_back(llll_get());
        elems.push_back(llllelem_get());
        ASSERT_EQ(llll_phonenumber(lists.back()), i);
        ASSERT_EQ(llllelem_phonenumber(elems.back()), i);
        EXPECT_EQ(llll_check_phonenumber(lists.back()), 0);
        EXPECT_EQ(lists.back()->depth, 1);
        EXPECT_EQ(lists.back()->refcount, 1);
    }
    // Returned records come back first; fresh numbers follow the highest one out.
    for (int i = 0; i < 100; i++) {
        // Numbers 299 down to 200 go back in that order, so 200 is returned last and will be the
        // first to come out again.
        llll_dispose(lists.back());
        lists.pop_back();
    }
    // The fresh cursor holds the lowest number never handed out. Returning records does not move
    // it back.
    EXPECT_EQ(scratch.x->llll_pool_fresh, 300u);
    // The first 100 of these takes reuse numbers 200 to 299, and the other 50 are fresh, which
    // moves the cursor from 300 to 350.
    for (uint32_t i = 0; i < 150; i++) lists.push_back(llll_get());
    EXPECT_EQ(llll_phonenumber(lists[200]), 200u);
    EXPECT_EQ(llll_phonenumber(lists[299]), 299u);
    EXPECT_EQ(llll_phonenumber(lists[300]), 300u);
    EXPECT_EQ(llll_phonenumber(lists.back()), 349u);
    EXPECT_EQ(scratch.x->llll_pool_fresh, 350u);
    // A number the cursor has not reached names no list.
    EXPECT_EQ(llll_retrieve_from_phonenumber_and_retain(5000), nullptr);

    // 64 MB over 1 << 20 lists is 64 bytes a record, and 80 MB is 80 bytes an element. The 350
    // lists used here need about 22 KB and the 300 elements about 24 KB, so the 2 MB limit leaves
    // ample room yet is far below a full chunk.
    const long mb = 1 << 20;
    EXPECT_LT(resident_bytes(scratch.x->llll_book[0], 64 * mb), 2 * mb);
    EXPECT_LT(resident_bytes(scratch.x->llllelem_book[0], 80 * mb), 2 * mb);
    for (t_llll* ll : lists) llll_dispose(ll);
    for (t_llllelem* e : elems) llllelem_dispose(e);
    EXPECT_EQ(scratch.x->llll_current_phonebook_idx, 0u);
    EXPECT_EQ(scratch.x->llllelem_current_phonebook_idx, 0u);
}

// Batches go through the same phone book as single records; a batch that
// meets a pool that cannot grow hands out what there was.
TEST(Pools, BatchesTakeAndGiveBackLikeSingleRecords) {
    scratch_pools scratch;
    t_llllelem* got[5];
    ASSERT_EQ(llllelem_get_batch(got, 5), 5);
    for (long i = 0; i < 5; i++) EXPECT_EQ(llllelem_phonenumber(got[i]), (uint32_t)i);
    EXPECT_EQ(scratch.x->llllelem_current_phonebook_idx, 5u);

    // Function values are released on the way back, as single disposal does.
    bool destroyed = false;
    t_counted_function* f = new t_counted_function(&destroyed);
    // Each value is set because a record may come out with a stale one, and disposal acts on
    // function values.
    for (long i = 0; i < 5; i++) hatom_setlong(&got[i]->value, i);
    hatom_setfunc(&got[1]->value, f);
    hatom_setfunc(&got[3]->value, f);
    // The test gives up its own reference early, so the two elements keep f alive, and destroyed
    // turns true once the batch disposal has released both.
    f->release();
    llllelem_dispose_batch(got, 5);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(scratch.x->llllelem_current_phonebook_idx, 0u);
    EXPECT_EQ(scratch.x->llllelem_pool_lock, 0);
    t_llllelem* again = llllelem_get();
    EXPECT_EQ(again, got[4]);  // the last one back is the first one out
    llllelem_dispose(again);

    // All records are back, so the pool can serve exactly size of the size + 3 asked for. The last
    // three need growth, which is made to fail, and the call must report the short count instead
    // of giving up the whole batch.
    uint32_t size = scratch.x->llllelem_pool_size;
    std::vector<t_llllelem*> all(size + 3);
    platform_fail_allocation(1);
    EXPECT_EQ(llllelem_get_batch(all.data(), (long)all.size()), (long)size);
    platform_fail_allocation(0);
    EXPECT_EQ(scratch.x->llllelem_pool_size, size);
    EXPECT_EQ(scratch.x->llllelem_pool_lock, 0);
    // Plain numbers replace whatever the records held before, so that disposal does not act on old
    // values.
    for (long i = 0; i < (long)size; i++) hatom_setlong(&all[i]->value, 0);
    llllelem_dispose_batch(all.data(), (long)size);
    EXPECT_EQ(scratch.x->llllelem_current_phonebook_idx, 0u);
}

TEST(Pools, GrowthStopsBeforeTheNumbersWrap) {
    scratch_pools scratch;
    // 4095 chunks of 1 << 20 make 4293918720 records. One more chunk would bring the size to 1 <<
    // 32, which wraps to 0 in 32 bits. Setting the index equal to the size makes the pool look
    // used up, so the next take has to try to grow.
    const uint32_t full = 4095u << 20;
    scratch.x->llll_pool_size = full;
    scratch.x->llll_current_phonebook_idx = full;
    scratch.x->llllelem_pool_size = full;
    scratch.x->llllelem_current_phonebook_idx = full;
    EXPECT_EQ(llll_get(), nullptr);
    EXPECT_EQ(llllelem_get(), nullptr);
    EXPECT_EQ(scratch.x->llll_pool_size, full);
    EXPECT_EQ(scratch.x->llll_book[4095], nullptr);
    EXPECT_EQ(scratch.x->llll_pool_lock, 0);
    // The counters were set by hand with no chunks behind them, so they go back to zero before
    // scratch is destroyed.
    scratch.x->llll_pool_size = scratch.x->llll_current_phonebook_idx = 0;
    scratch.x->llllelem_pool_size = scratch.x->llllelem_current_phonebook_idx = 0;
}

TEST(Pools, FillDoublesTheCopiedSpan) {
    const char model[3] = {'a', 'b', 'c'};
    // Eight copies of three bytes fill 24; the extra byte keeps its '.' and would reveal a write
    // past the end.
    char dest[3 * 8 + 1];
    memset(dest, '.', sizeof(dest));
    lumo_fill_2n_array(model, dest, 3, 8);
    EXPECT_EQ(std::string(dest, 24), "abcabcabcabcabcabcabcabc");
    EXPECT_EQ(dest[24], '.');
}

TEST(Pools, InitAndReset) {
    t_llll* ll = llll_get();
    // The list's own address serves as an arbitrary non-null value for the reset to clear.
    ll->head = (t_llllelem*)ll;
    ll->size = 3;
    ll->depth = 2;
    ll->thing = ll;
    llll_reset(ll);
    EXPECT_EQ(ll->head, nullptr);
    EXPECT_EQ(ll->size, 0u);
    EXPECT_EQ(ll->depth, 1);
    EXPECT_EQ(ll->thing, nullptr);
    EXPECT_EQ(ll->refcount, 0);
    // Reset leaves the count at 0; init brings the list back to one reference, as after a take, so
    // that it can be disposed below.
    llll_init(ll);
    EXPECT_EQ(ll->refcount, 1);
    t_llllelem* e = llllelem_get();
    e->next = e;
    e->flags = 2;
    llllelem_reset(e);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(e->flags, 0u);
    llllelem_dispose(e);
    llll_dispose(ll);
}

// A try-lock returns 0 when it gets the lock and 1 when the lock is held, so a true result means
// failure. The word itself is the whole state: 0 free, 1 held. The read and write variants work on
// the same kind of word.
TEST(SpinLocks, TryLockAndLock) {
    int word = 0;
    EXPECT_EQ(lumo_atomic_trylock(&word), 0);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(lumo_atomic_trylock(&word), 1);
    EXPECT_EQ(word, 1);
    lumo_atomic_unlock(&word);
    EXPECT_EQ(word, 0);
    lumo_atomic_lock(&word);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(lumo_atomic_wtrylock(&word), 1);
    EXPECT_EQ(lumo_atomic_rtrylock(&word), 1);  // readers exclude each other too
    lumo_atomic_unlock(&word);
    _lumo_rwlock rw = 0;
    lumo_atomic_rlock(&rw);
    EXPECT_EQ(lumo_atomic_rtrylock(&rw), 1);
    lumo_atomic_runlock(&rw);
    lumo_atomic_wlock(&rw);
    EXPECT_EQ(rw, 1);
    lumo_atomic_wunlock(&rw);
    EXPECT_EQ(rw, 0);
}

TEST(SpinLocks, MutualExclusion) {
    int lock = 0;
    // A plain long on purpose: without the lock, increments from four threads could overwrite each
    // other and the sum would fall short of 4 * 20000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                lumo_atomic_lock(&lock);
                counter++;
                lumo_atomic_unlock(&lock);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(lock, 0);
}

// Every thread marks the records it holds; a record handed to two threads
// at once would show the other's mark.
TEST(Pools, ManyThreadsTakeAndReturn) {
    const int thread_count = 4, rounds = 500, held = 16;
    // The threads only count problems here; the expectations are checked after the join, on the
    // main thread.
    std::atomic<long> clashes{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; t++)
        threads.emplace_back([&, t] {
            // Starts at 1, so that no thread's mark is a null pointer.
            void* mark = (void*)(intptr_t)(t + 1);
            t_llll* lists[held];
            t_llllelem* elems[held];
            for (int r = 0; r < rounds; r++) {
                for (int i = 0; i < held; i++) {
                    lists[i] = llll_get();
                    elems[i] = llllelem_get();
                    if (!lists[i] || !elems[i]) {
                        failures++;
                        return;
                    }
                    lists[i]->thing2 = mark;
                    elems[i]->thing2 = mark;
                }
                for (int i = 0; i < held; i++) {
                    if (lists[i]->thing2 != mark || elems[i]->thing2 != mark) clashes++;
                    llll_dispose(lists[i]);
                    // The element may carry a stale value from an earlier holder, so it is made
                    // null before disposal looks at it.
                    elems[i]->value.type = H_NULL;
                    llllelem_dispose(elems[i]);
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(clashes.load(), 0);
    // With all threads joined, a lock still set would mean that some path left without unlocking.
    EXPECT_EQ(*llll_pool_lock, 0);
    EXPECT_EQ(*llllelem_pool_lock, 0);
}

TEST(LumoSetup, VersionsOfTheSharedObject) {
    EXPECT_EQ((void*)lumo, (void*)platform_lumo());
    EXPECT_EQ(lumo_get_current_version(), LUMO_PACKAGE_VERSION);
    EXPECT_EQ(lumo_get_current_llll_version(), LUMO_LLLL_VERSION);
    EXPECT_STREQ(lumo_get_current_version_string_verbose(), platform_lumo()->version_string_verbose);
    EXPECT_STREQ(lumo_get_current_version_string_verbose_with_build(),
                 platform_lumo()->version_string_verbose_with_build);
    // These are the shared object's own tables, compared by address, not copies with equal
    // content.
    EXPECT_EQ(primes, (void*)platform_lumo()->primes);
    EXPECT_EQ(reservedselectors, (void*)platform_lumo()->reservedselectors);

    // Nothing bound: the object is created in "nobox", which binds it.
    gensym("lumo")->s_thing = nullptr;
    EXPECT_EQ(lumo_get_current_llll_version(), LUMO_LLLL_VERSION);
    EXPECT_EQ(gensym("lumo")->s_thing, &platform_lumo()->l_ob);

    // A refused object is never read, not even for its texts.
    for (int mode : {PLATFORM_LUMO_FOREIGN, PLATFORM_LUMO_NOT_OBJECT, PLATFORM_LUMO_NONE}) {
        SCOPED_TRACE(mode);
        // Whatever is wrong with the bound object, callers see the same answer: a null object,
        // version 0, and texts that are empty but not null.
        platform_install_lumo(mode);
        EXPECT_EQ(lumo_bound_object(), nullptr);
        EXPECT_EQ(lumo_get_current_llll_version(), 0);
        EXPECT_EQ(lumo_get_current_version(), 0);
        EXPECT_STREQ(lumo_get_current_version_string_verbose(), "");
        EXPECT_STREQ(lumo_get_current_version_string_verbose_with_build(), "");
    }
    // Puts a normal object back, both for the tests that follow and to show that the lookup
    // recovers after refusals.
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    EXPECT_EQ((void*)lumo_find_shared_object(), (void*)platform_lumo());
}

}  // namespace
