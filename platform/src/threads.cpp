// Threads, mutexes and deferred calls. The main thread is the one that
// started the platform; calls deferred from any other thread wait in a queue
// (with their own copy of the atoms) until the host drains it.
#include "objects_private.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

// Runs threads whose end is reported through a handle, wraps pthread mutexes, and queues calls for
// the main thread. A thread is created detached, so joining waits on the handle's condition for
// done and then deletes the handle. Deferred calls go into a high or a low queue, both under one
// mutex, and draining takes from the high queue first. The main thread must be marked before other
// threads start, because its id is kept in plain variables.
struct _systhread {
    pthread_t id;
    method entry;
    void* arg;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    long status = 0;
};

struct _systhread_mutex {
    pthread_mutex_t m;
};

namespace {

std::mutex& threads_mutex() {
    static std::mutex m;
    return m;
}

std::thread::id main_thread;
bool main_thread_known = false;

// Threads that nobody joined stay listed, so their handles stay reachable.
std::vector<_systhread*>& threads_unjoined() {
    static auto* v = new std::vector<_systhread*>;
    return *v;
}

// Set at the start of thread_body, so systhread_exit can find its handle; it stays null on threads
// not created here.
thread_local _systhread* thread_current = nullptr;

std::atomic<long> thread_fail_countdown{0};

bool thread_start_should_fail() {
    long n = thread_fail_countdown.load();
    while (n > 0) {
        // A failed exchange reloads n, so simultaneous starts each take their own step. From 3,
        // two starts pass, the third sees n == 1 and fails, and later ones pass again.
        if (thread_fail_countdown.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

// Has to be the thread's last use of t, as a joiner may delete the handle once done is set.
void thread_finish(_systhread* t, long status) {
    std::lock_guard<std::mutex> lock(t->lock);
    t->done = true;
    t->status = status;
    t->ended.notify_all();
}

void* thread_body(void* p) {
    auto* t = static_cast<_systhread*>(p);
    thread_current = t;
    void* r = reinterpret_cast<void* (*)(void*)>(t->entry)(t->arg);
    // The entry's returned pointer is carried as a number and becomes the join status.
    thread_finish(t, reinterpret_cast<long>(r));
    return nullptr;
}

struct deferred_call {
    void* ob;
    method fn;
    t_symbol* sel;
    std::vector<t_atom> atoms;
};

std::mutex& deferred_mutex() {
    static std::mutex m;
    return m;
}

std::deque<deferred_call>& deferred_high() {
    static auto* q = new std::deque<deferred_call>;
    return *q;
}

std::deque<deferred_call>& deferred_low() {
    static auto* q = new std::deque<deferred_call>;
    return *q;
}

long deferred_dropped_count = 0;

void deferred_run(deferred_call& c) {
    // Handlers get a null argv when there are no atoms, and otherwise a pointer into the queued
    // copy, valid only during the call.
    reinterpret_cast<void (*)(void*, t_symbol*, long, t_atom*)>(c.fn)(c.ob, c.sel, static_cast<long>(c.atoms.size()),
                                                                      c.atoms.empty() ? nullptr : c.atoms.data());
}

void deferred_queue(std::deque<deferred_call>& q, void* ob, method fn, t_symbol* sel, short argc, t_atom* argv) {
    std::lock_guard<std::mutex> lock(deferred_mutex());
    // Copies the atoms because the caller's array may be gone by the time the call runs. A null
    // argv or an argc of 0 or less gives an empty range.
    q.push_back({ob, fn, sel, std::vector<t_atom>(argv, argv + (argc > 0 && argv ? argc : 0))});
}

// The caller holds deferred_mutex. The remaining calls keep their order, and the number removed is
// returned for the dropped count.
size_t deferred_purge(std::deque<deferred_call>& q, void* x) {
    size_t before = q.size();
    q.erase(std::remove_if(q.begin(), q.end(), [&](const deferred_call& c) { return c.ob == x; }), q.end());
    return before - q.size();
}

}  // namespace

void threads_mark_main(void) {
    main_thread = std::this_thread::get_id();
    main_thread_known = true;
}

long systhread_ismainthread(void) {
    // Until a main thread is marked, every thread counts as main, so defer runs its calls at once.
    return !main_thread_known || std::this_thread::get_id() == main_thread;
}

void platform_fail_thread_start(long n) {
    thread_fail_countdown.store(n > 0 ? n : 0);
}

// Returns 0, MAX_ERR_GENERIC for a null entry or a forced failure, or the pthread error number.
// The three unnamed long arguments have no effect.
long systhread_create(method entryproc, void* arg, long, long, long, t_systhread* thread) {
    if (!entryproc || thread_start_should_fail()) return MAX_ERR_GENERIC;
    auto* t = new _systhread;
    t->entry = entryproc;
    t->arg = arg;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nothing calls pthread_join, so a detached thread gives back its own resources when it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    {
        std::lock_guard<std::mutex> lock(threads_mutex());
        threads_unjoined().push_back(t);
    }
    int err = pthread_create(&t->id, &attr, thread_body, t);
    pthread_attr_destroy(&attr);
    if (err) {
        std::lock_guard<std::mutex> lock(threads_mutex());
        auto& v = threads_unjoined();
        // No thread was started, so nobody else uses the handle; it leaves the list before it is
        // deleted.
        v.erase(std::remove(v.begin(), v.end(), t), v.end());
        delete t;
        return err;
    }
    // The new thread may already be running here, so its entry must not rely on the caller's
    // variable being set.
    if (thread) *thread = t;
    return 0;
}

// Deletes the handle, so each one may be joined once only. A thread must not join itself, since
// done is set only when it ends.
long systhread_join(t_systhread thread, unsigned int* retval) {
    if (!thread) return MAX_ERR_GENERIC;
    {
        std::unique_lock<std::mutex> lock(thread->lock);
        // The predicate covers a thread that finished before the join began, when the notification
        // has already passed.
        thread->ended.wait(lock, [&] { return thread->done; });
        if (retval) *retval = static_cast<unsigned int>(thread->status);
    }
    // The thread may still be leaving thread_finish: wait until it let go.
    { std::lock_guard<std::mutex> lock(thread->lock); }
    {
        std::lock_guard<std::mutex> lock(threads_mutex());
        auto& v = threads_unjoined();
        v.erase(std::remove(v.begin(), v.end(), thread), v.end());
    }
    delete thread;
    return 0;
}

void systhread_exit(long status) {
    // pthread_exit does not return to thread_body, so the status has to be published first or a
    // joiner would wait for ever.
    if (thread_current) thread_finish(thread_current, status);
    pthread_exit(nullptr);
}

void systhread_sleep(long milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
}

long systhread_mutex_new(t_systhread_mutex* pmutex, long flags) {
    if (!pmutex) return MAX_ERR_GENERIC;
    auto* m = new _systhread_mutex;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Without this flag the mutex has the default type, and locking it again from the thread that
    // holds it is not allowed.
    if (flags & SYSTHREAD_MUTEX_RECURSIVE) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->m, &attr);
    pthread_mutexattr_destroy(&attr);
    *pmutex = m;
    return 0;
}

// The mutex must be unlocked and no longer in use by any thread.
long systhread_mutex_free(t_systhread_mutex pmutex) {
    if (!pmutex) return MAX_ERR_GENERIC;
    pthread_mutex_destroy(&pmutex->m);
    delete pmutex;
    return 0;
}

long systhread_mutex_lock(t_systhread_mutex pmutex) {
    return pmutex ? pthread_mutex_lock(&pmutex->m) : MAX_ERR_GENERIC;
}

long systhread_mutex_unlock(t_systhread_mutex pmutex) {
    return pmutex ? pthread_mutex_unlock(&pmutex->m) : MAX_ERR_GENERIC;
}

long systhread_mutex_trylock(t_systhread_mutex pmutex) {
    // Does not wait: a mutex that is already held gives EBUSY, and 0 means the caller now holds
    // it.
    return pmutex ? pthread_mutex_trylock(&pmutex->m) : MAX_ERR_GENERIC;
}

void* defer(void* ob, method fn, t_symbol* sel, short argc, t_atom* argv) {
    if (!fn) return nullptr;
    if (systhread_ismainthread()) {
        // On the main thread the call runs before defer returns, ahead of anything queued, and
        // with the caller's own atoms, not a copy.
        reinterpret_cast<void (*)(void*, t_symbol*, long, t_atom*)>(fn)(ob, sel, argc, argv);
        return nullptr;
    }
    deferred_queue(deferred_high(), ob, fn, sel, argc, argv);
    return nullptr;
}

void* defer_low(void* ob, method fn, t_symbol* sel, short argc, t_atom* argv) {
    // Queues even on the main thread, so the call never runs inside the caller.
    if (fn) deferred_queue(deferred_low(), ob, fn, sel, argc, argv);
    return nullptr;
}

long platform_drain(void) {
    long ran = 0;
    for (;;) {
        deferred_call c;
        {
            std::lock_guard<std::mutex> lock(deferred_mutex());
            // Chosen afresh each turn: if a high call arrives while the first of two low calls
            // runs, it goes before the second.
            auto& q = !deferred_high().empty() ? deferred_high() : deferred_low();
            if (q.empty()) break;
            c = std::move(q.front());
            q.pop_front();
        }
        // Runs without the lock, because the method may itself defer calls or free an object, and
        // both take deferred_mutex. Calls queued meanwhile are run in this same drain.
        deferred_run(c);
        ran++;
    }
    return ran;
}

long platform_deferred_pending(void) {
    std::lock_guard<std::mutex> lock(deferred_mutex());
    return static_cast<long>(deferred_high().size() + deferred_low().size());
}

long platform_deferred_dropped(void) {
    std::lock_guard<std::mutex> lock(deferred_mutex());
    return deferred_dropped_count;
}

// Calls queued for an object that is going away are dropped, not run.
void deferred_object_freed(void* x) {
    std::lock_guard<std::mutex> lock(deferred_mutex());
    // Adds to a running total over both queues that is not reset here.
    deferred_dropped_count += static_cast<long>(deferred_purge(deferred_high(), x) + deferred_purge(deferred_low(), x));
}
