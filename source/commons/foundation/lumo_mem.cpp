// The two record pools of the shared lumo object: taking and returning list
// and element records under the pool locks, growth by chunks of 2^20
// records, phone numbers, and the binding of the library to the object.
#include "foundation/lumo_mem.h"

#include "foundation/lumo_threads.h"

#include <cstdlib>
#include <cstring>
#include <execinfo.h>

// ===========================================================================
// Pools and phone numbers
// ===========================================================================

struct _lumo* lumo = nullptr;
void* primes = nullptr;
void* memmap = nullptr;
void* poolmap = nullptr;
long memmap_lock = 0;
void* reservedselectors = nullptr;
t_llll** llll_book = nullptr;
uint32_t** llll_phonebook = nullptr;
uint32_t* llll_current_phonebook_idx = nullptr;
uint32_t* llll_pool_size = nullptr;
int* llll_pool_lock = nullptr;
t_llll* llll_model = nullptr;
t_llllelem_numbered** llllelem_book = nullptr;
uint32_t** llllelem_phonebook = nullptr;
uint32_t* llllelem_current_phonebook_idx = nullptr;
uint32_t* llllelem_pool_size = nullptr;
int* llllelem_pool_lock = nullptr;
t_llllelem_numbered* llllelem_model = nullptr;

namespace {

// The fresh-record cursor of each pool, in the shared object beside the
// pool's lock: the number of phone-book entries ever read. Entries from it
// up have never been written and stand for their own position, and records
// of those numbers have never been handed out nor set up.
uint32_t* llll_pool_fresh = nullptr;
uint32_t* llllelem_pool_fresh = nullptr;

const uint32_t pool_slot_mask = LUMO_POOL_CHUNK_SIZE - 1;
// Beyond this size a further chunk would wrap the 32-bit pool size.
const uint64_t pool_max_size = (1ull << 32) - LUMO_POOL_CHUNK_SIZE;

inline t_llll* llll_record(uint32_t n) {
    return &llll_book[n >> LUMO_POOL_CHUNK_BITS][n & pool_slot_mask];
}

inline t_llllelem_numbered* llllelem_record(uint32_t n) {
    return &llllelem_book[n >> LUMO_POOL_CHUNK_BITS][n & pool_slot_mask];
}

inline uint32_t* pool_phonebook_entry(uint32_t** phonebook, uint32_t idx) {
    return &phonebook[idx >> LUMO_POOL_CHUNK_BITS][idx & pool_slot_mask];
}

inline uint32_t pool_size_now(const uint32_t* size) {
    return __atomic_load_n(size, __ATOMIC_RELAXED);
}

// One pool as the shared object describes it.
struct pool_view {
    void** book;
    uint32_t** phonebook;
    uint32_t* idx;
    uint32_t* size;
    uint32_t* fresh;
    int* lock;
    const void* model;
    long record_size;
    long number_offset;  // where the phone number sits inside a record
};

pool_view llll_pool(void) {
    return {(void**)llll_book, llll_phonebook,       llll_current_phonebook_idx,
            llll_pool_size,    llll_pool_fresh,      llll_pool_lock,
            llll_model,        (long)sizeof(t_llll), (long)offsetof(t_llll, phonenumber)};
}

pool_view llllelem_pool(void) {
    return {(void**)llllelem_book,
            llllelem_phonebook,
            llllelem_current_phonebook_idx,
            llllelem_pool_size,
            llllelem_pool_fresh,
            llllelem_pool_lock,
            llllelem_model,
            (long)sizeof(t_llllelem_numbered),
            (long)offsetof(t_llllelem_numbered, phonenumber)};
}

char* pool_record(pool_view p, uint32_t n) {
    return (char*)p.book[n >> LUMO_POOL_CHUNK_BITS] + (long)(n & pool_slot_mask) * p.record_size;
}

// A record's reset state and its number, as a growth's fill would leave it.
void pool_set_up_record(pool_view p, uint32_t n) {
    char* r = pool_record(p, n);
    std::memcpy(r, p.model, (size_t)p.record_size);
    std::memcpy(r + p.number_offset, &n, sizeof(n));
}

// Adds one chunk of 2^20 records and its phone-book chunk. Neither is
// filled: records are set up as the fresh-record cursor reaches them, so
// that memory is touched only as records are handed out. The chunk's last
// record is set up at once, so that a chunk always ends in a record in its
// reset state, as a full fill left it. False, with the pool unchanged, when
// the memory cannot be had.
bool pool_grow_locked(pool_view p) {
    uint32_t size = *p.size;
    if ((uint64_t)size + LUMO_POOL_CHUNK_SIZE > pool_max_size) return false;
    char* chunk = (char*)sysmem_newptr((long)LUMO_POOL_CHUNK_SIZE * p.record_size);
    uint32_t* numbers = chunk ? (uint32_t*)sysmem_newptr((long)LUMO_POOL_CHUNK_SIZE * (long)sizeof(uint32_t)) : nullptr;
    if (!chunk || !numbers) {
        if (chunk) sysmem_freeptr(chunk);
        return false;
    }
    uint32_t c = size >> LUMO_POOL_CHUNK_BITS;
    p.book[c] = chunk;
    p.phonebook[c] = numbers;
    pool_set_up_record(p, size + LUMO_POOL_CHUNK_SIZE - 1);
    // Published under the lock, read without it by the phone-number checks.
    __atomic_store_n(p.size, size + LUMO_POOL_CHUNK_SIZE, __ATOMIC_RELAXED);
    return true;
}

// Takes a record with the pool's lock held; grows the pool by one chunk when
// every record is out. Returns null, with the pool unchanged, when the chunk
// cannot be had.
char* pool_take_locked(pool_view p) {
    uint32_t idx = *p.idx;
    if (idx == *p.size && !pool_grow_locked(p)) return nullptr;
    uint32_t n;
    if (idx < *p.fresh) {
        n = *pool_phonebook_entry(p.phonebook, idx);
    } else {
        // An entry never written stands for its own position: the record of
        // that number is new, and is set up now.
        n = idx;
        pool_set_up_record(p, n);
        *p.fresh = idx + 1;
    }
    *p.idx = idx + 1;
    return pool_record(p, n);
}

char* pool_take(pool_view p) {
    lumo_atomic_lock(p.lock);
    char* r = pool_take_locked(p);
    lumo_atomic_unlock(p.lock);
    return r;
}

// The phone book is a stack: the number returned last is handed out first.
void pool_give_back_locked(pool_view p, uint32_t n) {
    uint32_t idx = *p.idx - 1;
    *pool_phonebook_entry(p.phonebook, idx) = n;
    *p.idx = idx;
}

void pool_give_back(pool_view p, uint32_t n) {
    lumo_atomic_lock(p.lock);
    pool_give_back_locked(p, n);
    lumo_atomic_unlock(p.lock);
}

void llll_reset_fields(t_llll* ll) {
    ll->head = nullptr;
    ll->tail = nullptr;
    ll->owner = nullptr;
    ll->thing = nullptr;
    ll->size = 0;
    ll->depth = 1;
    ll->flags = 0;
}

void llllelem_reset_fields(t_llllelem* e) {
    e->prev = nullptr;
    e->next = nullptr;
    e->parent = nullptr;
    e->thing = nullptr;
    e->flags = 0;
}

}  // namespace

t_llll* llll_get(void) {
    t_llll* ll = (t_llll*)pool_take(llll_pool());
    if (ll) __atomic_store_n(&ll->refcount, 1, __ATOMIC_RELAXED);
    return ll;
}

t_llll* llll_make(void) {
    return llll_get();
}

t_llllelem* llllelem_get(void) {
    return (t_llllelem*)pool_take(llllelem_pool());
}

t_llllelem* llllelem_make(void) {
    return llllelem_get();
}

void llll_dispose(t_llll* ll) {
    llll_reset_fields(ll);
    pool_give_back(llll_pool(), ll->phonenumber);
}

void llllelem_dispose(t_llllelem* e) {
    llllelem_reset_fields(e);
    if (e->value.type == H_FUNC) hatom_func_release(e->value.h_w.w_func);
    pool_give_back(llllelem_pool(), ((t_llllelem_numbered*)e)->phonenumber);
}

long llllelem_get_batch(t_llllelem** dest, long n) {
    pool_view p = llllelem_pool();
    long got = 0;
    lumo_atomic_lock(p.lock);
    while (got < n && (dest[got] = (t_llllelem*)pool_take_locked(p))) got++;
    lumo_atomic_unlock(p.lock);
    return got;
}

void llllelem_dispose_batch(t_llllelem* const* elems, long n) {
    pool_view p = llllelem_pool();
    long i = 0;
    while (i < n) {
        // A function's release may free lists, so it runs outside the lock.
        if (elems[i]->value.type == H_FUNC) {
            llllelem_dispose(elems[i++]);
            continue;
        }
        lumo_atomic_lock(p.lock);
        for (; i < n && elems[i]->value.type != H_FUNC; i++) {
            llllelem_reset_fields(elems[i]);
            pool_give_back_locked(p, ((const t_llllelem_numbered*)elems[i])->phonenumber);
        }
        lumo_atomic_unlock(p.lock);
    }
}

void llll_init(t_llll* ll) {
    llll_reset_fields(ll);
    ll->refcount = 1;
}

void llll_reset(t_llll* ll) {
    llll_reset_fields(ll);
    ll->refcount = 0;
}

void llllelem_init(t_llllelem* e) {
    llllelem_reset_fields(e);
}
void llllelem_reset(t_llllelem* e) {
    llllelem_reset_fields(e);
}

uint32_t llll_phonenumber(const t_llll* ll) {
    return ll->phonenumber;
}

uint32_t llllelem_phonenumber(const t_llllelem* e) {
    return ((const t_llllelem_numbered*)e)->phonenumber;
}

// Shared protocol, kept as every object in the process follows it: a record
// being handed out by llll_get in another thread can be seen here as free,
// and the undo below can then leave the new list's count at 0. The owner's
// last free drives it to -1 and the list is never reclaimed; a stale number
// can also reach an unrelated new list. No lock here could prevent this,
// since other objects would not take it.
t_llll* llll_retrieve_from_phonenumber_and_retain(long long n) {
    lumo_atomic_lock(llll_pool_lock);
    uint32_t size = *llll_pool_size;
    uint32_t fresh = *llll_pool_fresh;
    lumo_atomic_unlock(llll_pool_lock);
    if (n < 0 || n >= (long long)size) return nullptr;
    // A number the cursor has not reached was never handed out, and its
    // record holds whatever the memory held.
    if (n >= (long long)fresh) return nullptr;
    t_llll* ll = llll_record((uint32_t)n);
    if (ll->owner) return nullptr;
    if (lumo_atomic_add(&ll->refcount, 1) == 1) {
        lumo_atomic_add(&ll->refcount, -1);
        return nullptr;
    }
    return ll;
}

long llll_check_phonenumber(const t_llll* ll) {
    if (ll && ll->phonenumber < pool_size_now(llll_pool_size) && llll_record(ll->phonenumber) == ll) return 0;
    return lumo_check_phonenumber_error();
}

long llllelem_check_phonenumber(const t_llllelem* e) {
    if (e) {
        uint32_t n = ((const t_llllelem_numbered*)e)->phonenumber;
        if (n < pool_size_now(llllelem_pool_size) && &llllelem_record(n)->elem == e) return 0;
    }
    return lumo_check_phonenumber_error();
}

long lumo_check_phonenumber_error(void) {
    lumo_breakpoint(0);
    return -1;
}

// A fixed place for a debugger to stop; kept out of line on purpose.
__attribute__((noinline)) void lumo_breakpoint(long n) {
    __asm__ volatile("" : : "r"(n) : "memory");
}

// The copied span doubles at each step: one record, then 2, 4, ...
void lumo_fill_2n_array(const void* model, void* dest, long record_size, long count) {
    char* d = (char*)dest;
    long total = record_size * count;
    if (total <= 0) return;
    std::memcpy(d, model, record_size);
    for (long b = record_size; b < total; b *= 2) std::memcpy(d + b, d, b < total - b ? b : total - b);
}

long llll_pool_handed_out(void) {
    if (!llll_current_phonebook_idx) return 0;
    return __atomic_load_n(llll_current_phonebook_idx, __ATOMIC_RELAXED);
}

long llllelem_pool_handed_out(void) {
    if (!llllelem_current_phonebook_idx) return 0;
    return __atomic_load_n(llllelem_current_phonebook_idx, __ATOMIC_RELAXED);
}

// ===========================================================================
// Library set-up and versions
// ===========================================================================

namespace {

// Offsets of the fields of the shared object that this library reads; the
// layout is shared with every other object of the process.
enum lumo_field_offsets {
    LUMO_OFF_MAGIC = 8,
    LUMO_OFF_VERSION = 32,
    LUMO_OFF_VERSION_VERBOSE = 168,
    LUMO_OFF_VERSION_VERBOSE_BUILD = 296,
    LUMO_OFF_LLLL_VERSION = 424,
    LUMO_OFF_LLLL_BOOK = 568,
    LUMO_OFF_LLLL_PHONEBOOK = 576,
    LUMO_OFF_LLLL_IDX = 584,
    LUMO_OFF_LLLL_SIZE = 588,
    LUMO_OFF_LLLL_LOCK = 592,
    LUMO_OFF_LLLL_FRESH = 596,
    LUMO_OFF_LLLL_MODEL = 600,
    LUMO_OFF_ELEM_BOOK = 664,
    LUMO_OFF_ELEM_PHONEBOOK = 672,
    LUMO_OFF_ELEM_IDX = 680,
    LUMO_OFF_ELEM_SIZE = 684,
    LUMO_OFF_ELEM_LOCK = 688,
    LUMO_OFF_ELEM_FRESH = 692,
    LUMO_OFF_ELEM_MODEL = 696,
    LUMO_OFF_PRIMES = 792,
    LUMO_OFF_MEMMAP = 800,
    LUMO_OFF_POOLMAP = 808,
    LUMO_OFF_MEMMAP_LOCK = 816,
    LUMO_OFF_RESERVED_SELECTORS = 840
};

template <class T>
T lumo_read(const char* base, long offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof(T));
    return v;
}

}  // namespace

void lumo_setup(struct _lumo* x) {
    char* base = (char*)x;
    lumo = x;
    primes = lumo_read<void*>(base, LUMO_OFF_PRIMES);
    memmap = lumo_read<void*>(base, LUMO_OFF_MEMMAP);
    poolmap = lumo_read<void*>(base, LUMO_OFF_POOLMAP);
    memmap_lock = lumo_read<long>(base, LUMO_OFF_MEMMAP_LOCK);
    reservedselectors = lumo_read<void*>(base, LUMO_OFF_RESERVED_SELECTORS);
    llll_book = lumo_read<t_llll**>(base, LUMO_OFF_LLLL_BOOK);
    llll_phonebook = lumo_read<uint32_t**>(base, LUMO_OFF_LLLL_PHONEBOOK);
    llll_current_phonebook_idx = (uint32_t*)(base + LUMO_OFF_LLLL_IDX);
    llll_pool_size = (uint32_t*)(base + LUMO_OFF_LLLL_SIZE);
    llll_pool_lock = (int*)(base + LUMO_OFF_LLLL_LOCK);
    llll_pool_fresh = (uint32_t*)(base + LUMO_OFF_LLLL_FRESH);
    llll_model = (t_llll*)(base + LUMO_OFF_LLLL_MODEL);
    llllelem_book = lumo_read<t_llllelem_numbered**>(base, LUMO_OFF_ELEM_BOOK);
    llllelem_phonebook = lumo_read<uint32_t**>(base, LUMO_OFF_ELEM_PHONEBOOK);
    llllelem_current_phonebook_idx = (uint32_t*)(base + LUMO_OFF_ELEM_IDX);
    llllelem_pool_size = (uint32_t*)(base + LUMO_OFF_ELEM_SIZE);
    llllelem_pool_lock = (int*)(base + LUMO_OFF_ELEM_LOCK);
    llllelem_pool_fresh = (uint32_t*)(base + LUMO_OFF_ELEM_FRESH);
    llllelem_model = (t_llllelem_numbered*)(base + LUMO_OFF_ELEM_MODEL);
}

struct _lumo* lumo_bound_object(void) {
    t_object* x = gensym("lumo")->s_thing;
    if (!x) return nullptr;
    t_ptr_uint magic = lumo_read<t_ptr_uint>((const char*)x, LUMO_OFF_MAGIC);
    if (magic != MAGIC) return nullptr;
    if (object_classname(x) != gensym("lumo")) return nullptr;
    return (struct _lumo*)x;
}

struct _lumo* lumo_find_shared_object(void) {
    t_symbol* name = gensym("lumo");
    if (!name->s_thing) object_new_typed(gensym("nobox"), name, 0, nullptr);
    return lumo_bound_object();
}

// The version fields are read only from a valid shared object, since these
// getters also serve the error path after the object was refused.
long long lumo_get_current_version(void) {
    struct _lumo* x = lumo_bound_object();
    return x ? lumo_read<long long>((const char*)x, LUMO_OFF_VERSION) : 0;
}

long long lumo_get_current_llll_version(void) {
    struct _lumo* x = lumo_find_shared_object();
    return x ? lumo_read<long long>((const char*)x, LUMO_OFF_LLLL_VERSION) : 0;
}

const char* lumo_get_current_version_string_verbose(void) {
    struct _lumo* x = lumo_bound_object();
    return x ? (const char*)x + LUMO_OFF_VERSION_VERBOSE : "";
}

const char* lumo_get_current_version_string_verbose_with_build(void) {
    struct _lumo* x = lumo_bound_object();
    return x ? (const char*)x + LUMO_OFF_VERSION_VERBOSE_BUILD : "";
}

// ===========================================================================
// Debug helpers
// ===========================================================================

namespace {

// Read and written by the host's main thread only.
long loadtime = 0;

void loadtime_clear_deferred(void*, t_symbol*, long, t_atom*) {
    loadtime_clear();
}

}  // namespace

long lumo_is_loadtime(void) {
    if (loadtime) return 1;
    void* frames[256];
    int count = backtrace(frames, 256);
    char** texts = backtrace_symbols(frames, count);
    if (!texts) return loadtime;
    for (int i = 0; i < count && texts[i]; i++) {
        if (std::strstr(texts[i], "lowload_type")) {
            loadtime = 1;
            defer_low(nullptr, (method)loadtime_clear_deferred, nullptr, 0, nullptr);
            break;
        }
    }
    free(texts);  // allocated by the C library
    return loadtime;
}

void loadtime_clear(void) {
    loadtime = 0;
}

// The texts are posted as data, never read as format strings.
void lumo_error_break(const char* text) {
    object_bug((t_object*)lumo, "%s", text);
    lumo_breakpoint(0);
}

void lumo_object_warn_break(t_object* obj, const char* text) {
    object_warn(obj, "%s", text);
    lumo_breakpoint(0);
}
