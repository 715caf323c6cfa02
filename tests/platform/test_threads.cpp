// Deferred calls, threads, mutexes and atomic additions.
#include "fixture.h"

#include <thread>

namespace {

// Checks when, in what order and on which thread deferred calls run, then the thread, mutex and
// atomic functions. The deferred tests pass defer_record, or defer_chain which calls it, to the
// platform and read the results from the shared dlog, which they reset first. The log has no lock:
// it relies on the calls running on the main thread, inside platform_drain or directly in defer.
struct defer_log {
    std::vector<std::string> calls;
    std::vector<bool> on_main;
};

defer_log dlog;

// Writes one call as its symbol, then a space and a number per atom, then " obj" when an object
// was given: symbol low with the atom 10 gives "low 10". It also notes whether it ran on the main
// thread.
void defer_record(void* ob, t_symbol* s, long ac, t_atom* av) {
    std::string text = s ? s->s_name : "";
    for (long i = 0; i < ac; i++) text += " " + std::to_string(atom_getlong(av + i));
    if (ob) text += " obj";
    dlog.calls.push_back(text);
    dlog.on_main.push_back(systhread_ismainthread() != 0);
}

method defer_fn() {
    return reinterpret_cast<method>(defer_record);
}

}  // namespace

TEST(Defer, RunsAtOnceOnTheMainThreadAndLowIsAlwaysQueued) {
    dlog = {};
    t_atom a;
    atom_setlong(&a, 1);
    // On the main thread defer runs the function before it returns, so the log already holds the
    // call without a drain.
    defer(nullptr, defer_fn(), gensym("now"), 1, &a);
    ASSERT_EQ(dlog.calls.size(), 1u);
    EXPECT_EQ(dlog.calls[0], "now 1");
    // Even on the main thread defer_low only queues, so the log stays at one entry until the
    // drain.
    defer_low(nullptr, defer_fn(), gensym("later"), 1, &a);
    EXPECT_EQ(dlog.calls.size(), 1u);
    EXPECT_EQ(platform_deferred_pending(), 1);
    EXPECT_EQ(platform_drain(), 1);
    ASSERT_EQ(dlog.calls.size(), 2u);
    EXPECT_EQ(dlog.calls[1], "later 1");
}

TEST(Defer, FromAnotherThreadIsQueuedWithACopyOfTheAtoms) {
    dlog = {};
    std::thread t([] {
        t_atom atoms[2];
        atom_setlong(atoms, 10);
        atom_setlong(atoms + 1, 20);
        // Queued before the high-priority call, so that the order seen after the drain comes from
        // priority and not from arrival. The count of 1 leaves the second atom out.
        defer_low(nullptr, defer_fn(), gensym("low"), 1, atoms);
        defer(nullptr, defer_fn(), gensym("high"), 2, atoms);
        EXPECT_FALSE(systhread_ismainthread());
        // The atoms die with this frame: the queue holds its own copy.
        atom_setlong(atoms, -1);
        atom_setlong(atoms + 1, -1);
    });
    // Joining first means both calls are queued, and the thread's atoms are gone, before the log
    // is read.
    t.join();
    EXPECT_TRUE(dlog.calls.empty());
    EXPECT_EQ(platform_drain(), 2);
    ASSERT_EQ(dlog.calls.size(), 2u);
    EXPECT_EQ(dlog.calls[0], "high 10 20");  // the high-priority queue first
    EXPECT_EQ(dlog.calls[1], "low 10");
    EXPECT_TRUE(dlog.on_main[0] && dlog.on_main[1]);
    EXPECT_EQ(platform_drain(), 0);
}

TEST(Defer, CallsForAFreedObjectAreDropped) {
    dlog = {};
    t_class* c = class_new("platform.deferee", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    void* x = object_alloc(c);
    // The dropped count runs on across tests, so only its increase is checked.
    long dropped = platform_deferred_dropped();
    defer_low(x, defer_fn(), gensym("gone"), 0, nullptr);
    defer_low(nullptr, defer_fn(), gensym("kept"), 0, nullptr);
    // Freed while its call is still queued. The drain then returns 1, since a dropped call is not
    // counted as run.
    object_free(x);
    EXPECT_EQ(platform_drain(), 1);
    ASSERT_EQ(dlog.calls.size(), 1u);
    EXPECT_EQ(dlog.calls[0], "kept");
    EXPECT_EQ(platform_deferred_dropped(), dropped + 1);
    class_free(c);
}

namespace {

// Shared by the worker threads; worker_body changes counter only while it holds m.
struct worker_data {
    t_systhread_mutex m;
    long counter;
};

void* worker_body(void* p) {
    auto* d = static_cast<worker_data*>(p);
    for (int i = 0; i < 1000; i++) {
        systhread_mutex_lock(d->m);
        d->counter++;
        systhread_mutex_unlock(d->m);
    }
    // The returned pointer becomes the status that systhread_join reports, here 7.
    return reinterpret_cast<void*>(7L);
}

void* exiting_body(void* p) {
    static_cast<worker_data*>(p)->counter = 1;
    // Ends the thread with status 3; the return below only satisfies the signature.
    systhread_exit(3);
    return nullptr;
}

}  // namespace

TEST(Threads, CreateJoinExitAndMutexes) {
    worker_data d{};
    ASSERT_EQ(systhread_mutex_new(&d.m, 0), 0);
    t_systhread threads[4];
    for (auto& t : threads) ASSERT_EQ(systhread_create(reinterpret_cast<method>(worker_body), &d, 0, 0, 0, &t), 0);
    // Joining all four before reading counter makes the total final: 4 threads times 1000
    // additions. It also keeps d alive for as long as they use it.
    for (auto& t : threads) {
        unsigned int status = 0;
        EXPECT_EQ(systhread_join(t, &status), 0);
        EXPECT_EQ(status, 7u);
    }
    EXPECT_EQ(d.counter, 4000);
    // A result of 0 means the lock was taken, so it must be released before the mutex is freed.
    EXPECT_EQ(systhread_mutex_trylock(d.m), 0);
    systhread_mutex_unlock(d.m);
    systhread_mutex_free(d.m);

    worker_data e{};
    t_systhread t;
    ASSERT_EQ(systhread_create(reinterpret_cast<method>(exiting_body), &e, 0, 0, 0, &t), 0);
    unsigned int status = 0;
    systhread_join(t, &status);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(e.counter, 1);
}

TEST(Threads, AtomicAdditionsReturnTheNewValue) {
    t_int32_atomic v = 0;
    // The four calls give 1, 2, 1 and 0, leaving v at 0, so the threads below must bring it to
    // exactly 4 times 10000.
    EXPECT_EQ(ATOMIC_INCREMENT(&v), 1);
    EXPECT_EQ(ATOMIC_INCREMENT_BARRIER(&v), 2);
    EXPECT_EQ(ATOMIC_DECREMENT_BARRIER(&v), 1);
    EXPECT_EQ(ATOMIC_DECREMENT(&v), 0);
    std::vector<std::thread> ts;
    for (int k = 0; k < 4; k++)
        ts.emplace_back([&] {
            for (int i = 0; i < 10000; i++) atomic_add32(1, &v);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(v, 40000);
}

namespace {

void defer_chain(void* ob, t_symbol* s, long ac, t_atom* av) {
    defer_record(ob, s, ac, av);
    // Only "first" queues another call, and that one goes to defer_record, so the chain stops
    // after two.
    if (s == gensym("first")) defer_low(nullptr, defer_fn(), gensym("second"), 0, nullptr);
}

}  // namespace

TEST(Defer, CallsQueuedWhileDrainingRunInTheSameDrain) {
    dlog = {};
    defer_low(nullptr, reinterpret_cast<method>(defer_chain), gensym("first"), 0, nullptr);
    // The count includes the call added during the drain, which leaves nothing pending.
    EXPECT_EQ(platform_drain(), 2);
    EXPECT_EQ(dlog.calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(platform_deferred_pending(), 0);
}
