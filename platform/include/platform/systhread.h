// Threads, mutexes, atomic additions and deferred calls. The main thread is
// the one that started the platform; every other thread (the scheduler, a
// worker) queues what it defers until the host drains the queues.
#pragma once

#include "platform/object.h"

#include <cstdint>

typedef struct _systhread* t_systhread;
typedef struct _systhread_mutex* t_systhread_mutex;

enum { SYSTHREAD_MUTEX_NORMAL = 0, SYSTHREAD_MUTEX_RECURSIVE = 1 };

// Starts entryproc(arg) on a new thread; 0 or an error code.
PLATFORM_API long systhread_create(method entryproc, void* arg, long stacksize, long priority, long flags,
                                   t_systhread* thread);
// Waits for the thread and frees its handle; *retval gets its exit status.
PLATFORM_API long systhread_join(t_systhread thread, unsigned int* retval);
// Ends the calling thread (one started by systhread_create).
PLATFORM_API void systhread_exit(long status);
PLATFORM_API long systhread_ismainthread(void);
PLATFORM_API void systhread_sleep(long milliseconds);

PLATFORM_API long systhread_mutex_new(t_systhread_mutex* pmutex, long flags);
PLATFORM_API long systhread_mutex_free(t_systhread_mutex pmutex);
PLATFORM_API long systhread_mutex_lock(t_systhread_mutex pmutex);
PLATFORM_API long systhread_mutex_unlock(t_systhread_mutex pmutex);
// 0 when it took the mutex.
PLATFORM_API long systhread_mutex_trylock(t_systhread_mutex pmutex);

// 32-bit atomic additions returning the new value: without a barrier (for
// reference counts) and with a full one (for spin locks).
typedef volatile int32_t t_int32_atomic;
inline int32_t atomic_add32(int32_t amount, t_int32_atomic* p) {
    return __atomic_add_fetch(p, amount, __ATOMIC_RELAXED);
}
inline int32_t atomic_add32_barrier(int32_t amount, t_int32_atomic* p) {
    return __atomic_add_fetch(p, amount, __ATOMIC_SEQ_CST);
}
#define ATOMIC_INCREMENT(p) atomic_add32(1, (t_int32_atomic*)(p))
#define ATOMIC_DECREMENT(p) atomic_add32(-1, (t_int32_atomic*)(p))
#define ATOMIC_INCREMENT_BARRIER(p) atomic_add32_barrier(1, (t_int32_atomic*)(p))
#define ATOMIC_DECREMENT_BARRIER(p) atomic_add32_barrier(-1, (t_int32_atomic*)(p))

// fn(ob, sel, argc, argv): at once on the main thread, else queued with a
// copy of the atoms for the main thread.
PLATFORM_API void* defer(void* ob, method fn, t_symbol* sel, short argc, t_atom* argv);
// Always queued (low priority), with a copy of the atoms.
PLATFORM_API void* defer_low(void* ob, method fn, t_symbol* sel, short argc, t_atom* argv);
