// Spin locks on a 32-bit word and the atomic additions beneath them and
// beneath the reference counts of lists. The locks busy-wait: they guard a
// few stores at a time and are shared with other objects in the process.
#pragma once

// One lock word for readers and writers alike: readers exclude each other.
typedef int _lumo_rwlock;

void lumo_atomic_lock(int* lock);
void lumo_atomic_unlock(int* lock);
// 0 when it took the lock, 1 when the lock was busy.
long lumo_atomic_trylock(int* lock);

void lumo_atomic_rlock(_lumo_rwlock* lock);
void lumo_atomic_runlock(_lumo_rwlock* lock);
void lumo_atomic_wlock(_lumo_rwlock* lock);
void lumo_atomic_wunlock(_lumo_rwlock* lock);
long lumo_atomic_rtrylock(_lumo_rwlock* lock);
long lumo_atomic_wtrylock(_lumo_rwlock* lock);

// Adds v to *p and returns the new value: with a full barrier, and without
// one (for counters whose holders need no ordering from the addition).
int lumo_atomic_add_barrier(int* p, int v);
int lumo_atomic_add(int* p, int v);
// Subtracts 1 with acquire-release ordering, so that whoever sees the count
// reach 0 also sees every write the other holders made before letting go.
int lumo_atomic_decrement_release(int* p);

// ===========================================================================
// Keyed pointer table and small sorted lists, each guarded by spin locks
// ===========================================================================

#define SHASHTABLE_BUCKETS 1024

// One bucket: nodes in ascending key order, under the bucket's own lock.
typedef struct _simpll_node {
    void* thing;
    unsigned long long key;
    struct _simpll_node* next;
} t_simpll_node;

typedef struct _simpll {
    t_simpll_node* head;
    int lock;
} t_simpll;

// Pointers stored under integer keys; bucket i holds the keys equal to i
// modulo the number of buckets.
typedef struct _shashtable {
    t_simpll* buckets[SHASHTABLE_BUCKETS];
    int key_counter;  // the last key handed out
} t_shashtable;

typedef struct _tinyllelem {
    struct _tinyllelem* next;
    void* thing;
    unsigned long long key;
} t_tinyllelem;

// A small list of keyed pointers in ascending, unique key order.
typedef struct _tinyll {
    t_tinyllelem* head;
    int lock;
} t_tinyll;

// The size does not change the number of buckets. Null when out of memory.
t_shashtable* shashtable_new(long size);
void shashtable_free(t_shashtable* t);
// Stores p under the next key (1 for the first after creation or reset) and
// returns that key; 0 when no node could be allocated.
unsigned long long shashtable_insert(t_shashtable* t, void* p);
// The pointer already stored under the key (replaced by p when replace is
// nonzero), or null after adding p under the key.
void* shashtable_insert_with_key(t_shashtable* t, void* p, unsigned long long key, long replace);
void* shashtable_retrieve(t_shashtable* t, unsigned long long key);
void shashtable_chuck_thing(t_shashtable* t, unsigned long long key);
void shashtable_reset_keys(t_shashtable* t);
// Adds a node before the first whose key is not less than key; 0, or -1
// when no node could be allocated.
long simpll_insert_sorted(t_simpll* bucket, void* p, unsigned long long key);
void simpll_chuck_key(t_simpll* bucket, unsigned long long key);

// 0, or -1 (nothing changed) when the key is present or memory is short.
long tinyll_insert_sorted(t_tinyll* l, void* p, unsigned long long key);
void tinyll_chuck_key(t_tinyll* l, unsigned long long key);
t_tinyllelem* tinyllelem_new(void);
