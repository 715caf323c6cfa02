// Spin locks and atomic additions on 32-bit words shared across the process,
// and the keyed pointer table and small sorted lists that they guard.
#include "foundation/lumo_threads.h"

#include "platform/object.h"

// Counts in shared int words with atomic builtins and builds busy-wait locks on them, then uses
// those locks to guard sorted, singly linked lists. A lock word of 0 is free, and whoever raises
// it to 1 holds it. The table picks a bucket by key modulo, so threads working in different
// buckets do not wait for each other. Inserts allocate before they lock, and removals unlink under
// the lock but free after it, which keeps the allocator outside the spinning sections. The locks
// are not recursive: a thread that locks a word it already holds spins forever.
int lumo_atomic_add_barrier(int* p, int v) {
    return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST);
}

int lumo_atomic_add(int* p, int v) {
    return __atomic_add_fetch(p, v, __ATOMIC_RELAXED);
}

int lumo_atomic_decrement_release(int* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_ACQ_REL);
}

// A result of at most 1 means nobody else holds the word; a failed attempt
// takes its addition back at once, so waiters never pile up on the count.
void lumo_atomic_lock(int* lock) {
    while (lumo_atomic_add_barrier(lock, 1) > 1) lumo_atomic_add_barrier(lock, -1);
}

// For the holder alone: one release too many leaves the word at -1, and the next two lockers would
// then read 0 and 1 and both get in.
void lumo_atomic_unlock(int* lock) {
    lumo_atomic_add_barrier(lock, -1);
}

long lumo_atomic_trylock(int* lock) {
    if (lumo_atomic_add_barrier(lock, 1) <= 1) return 0;
    // With the word at 1 the addition gave 2; taking it back leaves the holder's count as it was.
    lumo_atomic_add_barrier(lock, -1);
    return 1;
}

void lumo_atomic_rlock(_lumo_rwlock* lock) {
    lumo_atomic_lock(lock);
}
void lumo_atomic_runlock(_lumo_rwlock* lock) {
    lumo_atomic_unlock(lock);
}
void lumo_atomic_wlock(_lumo_rwlock* lock) {
    lumo_atomic_lock(lock);
}
void lumo_atomic_wunlock(_lumo_rwlock* lock) {
    lumo_atomic_unlock(lock);
}
long lumo_atomic_rtrylock(_lumo_rwlock* lock) {
    return lumo_atomic_trylock(lock);
}
long lumo_atomic_wtrylock(_lumo_rwlock* lock) {
    return lumo_atomic_trylock(lock);
}

// ===========================================================================
// Keyed pointer table and small sorted lists
// ===========================================================================

namespace {

// Key 1025 lands in bucket 1 beside key 1, so the full key still has to be compared inside the
// bucket.
inline t_simpll* shashtable_bucket(t_shashtable* t, unsigned long long key) {
    return t->buckets[key % SHASHTABLE_BUCKETS];
}

// The first node whose key is not less than key, and the link that leads
// to it; called with the bucket's lock held.
t_simpll_node** simpll_find(t_simpll* bucket, unsigned long long key) {
    // Returning a link instead of a node lets callers insert or unlink at the head with the same
    // assignment as in the middle. In 2, 5, 9 a search for 5 stops at the link inside 2, and a
    // search for 10 ends at the last, null link.
    t_simpll_node** link = &bucket->head;
    while (*link && (*link)->key < key) link = &(*link)->next;
    return link;
}

// The same search in a tiny list; called with the list's lock held.
t_tinyllelem** tinyll_find(t_tinyll* l, unsigned long long key) {
    t_tinyllelem** link = &l->head;
    while (*link && (*link)->key < key) link = &(*link)->next;
    return link;
}

}  // namespace

t_shashtable* shashtable_new(long) {
    t_shashtable* t = (t_shashtable*)sysmem_newptrclear(sizeof(t_shashtable));
    if (!t) return nullptr;
    for (long i = 0; i < SHASHTABLE_BUCKETS; i++) {
        t->buckets[i] = (t_simpll*)sysmem_newptrclear(sizeof(t_simpll));
        if (!t->buckets[i]) {
            // The table came zeroed, so the buckets not made yet are null and are skipped by the
            // free.
            shashtable_free(t);
            return nullptr;
        }
    }
    return t;
}

// Takes no lock, so no other thread may still be using the table. The stored things are not freed,
// just the nodes that point to them.
void shashtable_free(t_shashtable* t) {
    if (!t) return;
    for (long i = 0; i < SHASHTABLE_BUCKETS; i++) {
        t_simpll* bucket = t->buckets[i];
        if (!bucket) continue;
        t_simpll_node* n = bucket->head;
        while (n) {
            t_simpll_node* next = n->next;
            sysmem_freeptr(n);
            n = next;
        }
        sysmem_freeptr(bucket);
    }
    sysmem_freeptr(t);
}

unsigned long long shashtable_insert(t_shashtable* t, void* p) {
    // Going through unsigned int keeps a counter that has turned negative from being sign-extended
    // into a huge 64-bit key.
    unsigned long long key = (unsigned long long)(unsigned int)lumo_atomic_add(&t->key_counter, 1);
    if (simpll_insert_sorted(shashtable_bucket(t, key), p, key) != 0) return 0;
    return key;
}

void* shashtable_insert_with_key(t_shashtable* t, void* p, unsigned long long key, long replace) {
    t_simpll* bucket = shashtable_bucket(t, key);
    t_simpll_node* fresh = (t_simpll_node*)sysmem_newptr(sizeof(t_simpll_node));
    lumo_atomic_lock(&bucket->lock);
    t_simpll_node** link = simpll_find(bucket, key);
    if (*link && (*link)->key == key) {
        void* old = (*link)->thing;
        // Without replace the table keeps its old pointer and p is not stored.
        if (replace) (*link)->thing = p;
        lumo_atomic_unlock(&bucket->lock);
        sysmem_freeptr(fresh);
        return old;
    }
    if (fresh) {
        fresh->thing = p;
        fresh->key = key;
        fresh->next = *link;
        *link = fresh;
    }
    lumo_atomic_unlock(&bucket->lock);
    return nullptr;
}

void* shashtable_retrieve(t_shashtable* t, unsigned long long key) {
    t_simpll* bucket = shashtable_bucket(t, key);
    lumo_atomic_lock(&bucket->lock);
    t_simpll_node* n = *simpll_find(bucket, key);
    void* found = n && n->key == key ? n->thing : nullptr;
    lumo_atomic_unlock(&bucket->lock);
    return found;
}

void shashtable_chuck_thing(t_shashtable* t, unsigned long long key) {
    simpll_chuck_key(shashtable_bucket(t, key), key);
}

// Entries stay in the table, so keys handed out afterwards can repeat ones still present.
void shashtable_reset_keys(t_shashtable* t) {
    __atomic_store_n(&t->key_counter, 0, __ATOMIC_RELAXED);
}

long simpll_insert_sorted(t_simpll* bucket, void* p, unsigned long long key) {
    t_simpll_node* fresh = (t_simpll_node*)sysmem_newptr(sizeof(t_simpll_node));
    if (!fresh) return -1;
    fresh->thing = p;
    fresh->key = key;
    lumo_atomic_lock(&bucket->lock);
    // Equal keys are allowed here: a new 7 goes in front of an older 7, so retrieval and removal
    // meet the newest first.
    t_simpll_node** link = simpll_find(bucket, key);
    fresh->next = *link;
    *link = fresh;
    lumo_atomic_unlock(&bucket->lock);
    return 0;
}

void simpll_chuck_key(t_simpll* bucket, unsigned long long key) {
    lumo_atomic_lock(&bucket->lock);
    t_simpll_node** link = simpll_find(bucket, key);
    t_simpll_node* gone = nullptr;
    if (*link && (*link)->key == key) {
        gone = *link;
        *link = gone->next;
    }
    lumo_atomic_unlock(&bucket->lock);
    sysmem_freeptr(gone);
}

t_tinyllelem* tinyllelem_new(void) {
    return (t_tinyllelem*)sysmem_newptrclear(sizeof(t_tinyllelem));
}

long tinyll_insert_sorted(t_tinyll* l, void* p, unsigned long long key) {
    t_tinyllelem* fresh = tinyllelem_new();
    if (!fresh) return -1;
    fresh->thing = p;
    fresh->key = key;
    lumo_atomic_lock(&l->lock);
    t_tinyllelem** link = tinyll_find(l, key);
    // Unlike the buckets, a tiny list refuses a second node with the same key.
    if (*link && (*link)->key == key) {
        lumo_atomic_unlock(&l->lock);
        sysmem_freeptr(fresh);
        return -1;
    }
    fresh->next = *link;
    *link = fresh;
    lumo_atomic_unlock(&l->lock);
    return 0;
}

void tinyll_chuck_key(t_tinyll* l, unsigned long long key) {
    lumo_atomic_lock(&l->lock);
    t_tinyllelem** link = tinyll_find(l, key);
    t_tinyllelem* gone = nullptr;
    if (*link && (*link)->key == key) {
        gone = *link;
        *link = gone->next;
    }
    lumo_atomic_unlock(&l->lock);
    sysmem_freeptr(gone);
}
