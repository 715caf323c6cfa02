// The records of lists and elements, the two process-wide pools they live in
// (owned by the shared lumo object, numbered by permanent phone numbers) and
// the binding of the library to that object at class set-up.
#pragma once

#include "platform/object.h"
#include "values/hatom.h"

#include <cstddef>
#include <cstdint>

// ===========================================================================
// Pools and phone numbers
// ===========================================================================

// In a list's flags: the list does not own its elements; in an element's,
// the element does not own its sublist. Tests use the mask 3.
#define FLAG_NOT_OWNER 2

#define LUMO_POOL_CHUNK_BITS 20
#define LUMO_POOL_CHUNK_SIZE (1u << LUMO_POOL_CHUNK_BITS)

struct _llllelem;

typedef struct _llll {
    struct _llllelem* head;
    struct _llllelem* tail;
    struct _llllelem* owner;  // the element whose value this list is; null for a root
    void* thing;
    void* thing2;
    uint32_t phonenumber;
    uint32_t size;
    int32_t depth;
    int32_t refcount;
    uint32_t flags;
    uint32_t l_reserved;
} t_llll;

typedef struct _llllelem {
    t_hatom value;
    struct _llllelem* prev;
    struct _llllelem* next;
    struct _llll* parent;
    void* thing;
    void* thing2;
    uint32_t flags;
    uint32_t e_reserved;
} t_llllelem;

// The element pool's record: the element, then its phone number.
typedef struct _llllelem_numbered {
    t_llllelem elem;
    uint32_t phonenumber;
    uint32_t n_reserved;
} t_llllelem_numbered;

static_assert(sizeof(t_llll) == 64, "list records are shared byte for byte");
static_assert(offsetof(t_llll, owner) == 16 && offsetof(t_llll, thing2) == 32, "list record layout");
static_assert(offsetof(t_llll, phonenumber) == 40 && offsetof(t_llll, size) == 44, "list record layout");
static_assert(offsetof(t_llll, depth) == 48 && offsetof(t_llll, refcount) == 52, "list record layout");
static_assert(offsetof(t_llll, flags) == 56, "list record layout");
static_assert(sizeof(t_llllelem) == 72, "element records are shared byte for byte");
static_assert(offsetof(t_llllelem, prev) == 24 && offsetof(t_llllelem, next) == 32, "element record layout");
static_assert(offsetof(t_llllelem, parent) == 40 && offsetof(t_llllelem, thing) == 48, "element record layout");
static_assert(offsetof(t_llllelem, thing2) == 56 && offsetof(t_llllelem, flags) == 64, "element record layout");
static_assert(sizeof(t_llllelem_numbered) == 80, "element pool records are 80 bytes");
static_assert(offsetof(t_llllelem_numbered, phonenumber) == 72, "element phone number follows the element");

// A list with one reference, in its reset state; null only when the pool
// cannot grow.
t_llll* llll_get(void);
t_llll* llll_make(void);
// An element in its reset state; its value is stale and the caller sets it.
t_llllelem* llllelem_get(void);
t_llllelem* llllelem_make(void);

// For callers that move many elements at once: up to n elements in their
// reset state into dest under one hold of the pool lock, and how many were
// had (fewer only when the pool cannot grow); and the disposal of n
// elements, as llllelem_dispose does, under as few holds as it can.
long llllelem_get_batch(t_llllelem** dest, long n);
void llllelem_dispose_batch(t_llllelem* const* elems, long n);

void llll_dispose(t_llll* ll);
void llllelem_dispose(t_llllelem* e);
void llll_init(t_llll* ll);
void llll_reset(t_llll* ll);
void llllelem_init(t_llllelem* e);
void llllelem_reset(t_llllelem* e);

uint32_t llll_phonenumber(const t_llll* ll);
uint32_t llllelem_phonenumber(const t_llllelem* e);
// The live root list of number n with one more reference, or null. The
// number is checked on its full width, as it may come from any sender.
t_llll* llll_retrieve_from_phonenumber_and_retain(long long n);
long llll_check_phonenumber(const t_llll* ll);
long llllelem_check_phonenumber(const t_llllelem* e);
long lumo_check_phonenumber_error(void);
void lumo_breakpoint(long n);
void lumo_fill_2n_array(const void* model, void* dest, long record_size, long count);

// Records handed out by each pool (the current index), for balance checks.
long llll_pool_handed_out(void);
long llllelem_pool_handed_out(void);

// ===========================================================================
// Library set-up and versions
// ===========================================================================

struct _lumo;

// Globals bound by lumo_setup, one set per loaded bundle.
extern struct _lumo* lumo;
extern void* primes;
extern void* memmap;
extern void* poolmap;
extern long memmap_lock;
extern void* reservedselectors;
extern t_llll** llll_book;
extern uint32_t** llll_phonebook;
extern uint32_t* llll_current_phonebook_idx;
extern uint32_t* llll_pool_size;
extern int* llll_pool_lock;
extern t_llll* llll_model;
extern t_llllelem_numbered** llllelem_book;
extern uint32_t** llllelem_phonebook;
extern uint32_t* llllelem_current_phonebook_idx;
extern uint32_t* llllelem_pool_size;
extern int* llllelem_pool_lock;
extern t_llllelem_numbered* llllelem_model;

void lumo_setup(struct _lumo* x);
// The object bound to "lumo" when it is a valid host object of class
// "lumo", else null.
struct _lumo* lumo_bound_object(void);
// The same, after creating the object in "nobox" when nothing is bound.
struct _lumo* lumo_find_shared_object(void);
// Version fields of the valid bound object; 0 or "" when there is none.
// The texts are at most 128 bytes: copy them with a bound.
long long lumo_get_current_version(void);
long long lumo_get_current_llll_version(void);
const char* lumo_get_current_version_string_verbose(void);
const char* lumo_get_current_version_string_verbose_with_build(void);

// ===========================================================================
// Debug helpers
// ===========================================================================

// 1 while the host is loading a patch (its loader is on the call stack, or
// was when last asked, until the host's low-priority queue runs), else 0.
long lumo_is_loadtime(void);
void loadtime_clear(void);
// Post the text as a bug in the name of the shared object, or as a warning
// in the name of obj, then stop at lumo_breakpoint.
void lumo_error_break(const char* text);
void lumo_object_warn_break(t_object* obj, const char* text);
