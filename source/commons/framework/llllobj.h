// The list-object header that every object exchanging lists places right
// after its host header, in its four kinds: set-up of outlets and stores
// from a type string, the stores, freeing, the release pool, the worker
// thread; and the class services built on it: the `out` and `versionnumber`
// attributes, notifications, file usage, address checks and the start-up
// check of the shared lumo object.
#pragma once

#include "platform/object.h"
#include "platform/boxes.h"
#include "forms/llll_commons.h"

#include <cstdint>

// A function as the host's generic method type, for registering it.
template <typename F>
inline method llllobj_method(F* f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// ===========================================================================
// The header
// ===========================================================================

enum _llllobj_obj_types { LLLLOBJ_VANILLA = 0, LLLLOBJ_MSP = 1, LLLLOBJ_UI = 2, LLLLOBJ_UIMSP = 3 };

// 32, 128 and 256 are the three list forms; those and 0 are list outlets.
enum _llllobj_outlet_types {
    LLLLOBJ_OUT_DISABLED = 0,
    LLLLOBJ_OUT_BANG = 1,
    LLLLOBJ_OUT_INT = 2,
    LLLLOBJ_OUT_FLOAT = 4,
    LLLLOBJ_OUT_LIST = 8,
    LLLLOBJ_OUT_ANYTHING = 16,
    LLLLOBJ_OUT_NATIVE = 32,
    LLLLOBJ_OUT_TEXT = 128,
    LLLLOBJ_OUT_MAX = 256,
    LLLLOBJ_OUT_SIGNAL = 512
};

// One outlet and the message it caches; `lock` guards the seven fields
// before it.
typedef struct llllobj_out {
    int32_t type;
    void* outlet;
    t_symbol* sel;  // null: nothing cached
    long long ac;
    t_atom* av;  // native: a one-atom block; text or max: inside aa
    t_atomarray* aa;
    t_llll* ll;  // one reference held
    int32_t lock;
} t_llllobj_out;

typedef struct llllobj_store {
    t_llll* ll;  // one reference held
    int32_t lock;
} t_llllobj_store;

// The fields common to the four kinds, in this order after the host header.
#define LLLLOBJ_COMMON_FIELDS \
    int32_t numstores;        \
    t_llllobj_store* incache; \
    int32_t numouts;          \
    int32_t numllllouts;      \
    t_symbol* outtypes;       \
    t_llllobj_out* outs;      \
    uint8_t setup_done;       \
    uint8_t rebuild;          \
    t_llll* dictll;           \
    t_hashtab* release;       \
    int32_t release_lock;     \
    t_atom_long versionnumber;

typedef struct llllobj_object {
    t_object l_ob;
    LLLLOBJ_COMMON_FIELDS
} t_llllobj_object;

typedef struct llllobj_pxobject {
    t_pxobject l_ob;
    LLLLOBJ_COMMON_FIELDS
} t_llllobj_pxobject;

typedef struct llllobj_jbox {
    t_jbox l_box;
    LLLLOBJ_COMMON_FIELDS
} t_llllobj_jbox;

typedef struct llllobj_pxjbox {
    t_pxjbox l_box;
    LLLLOBJ_COMMON_FIELDS
} t_llllobj_pxjbox;

typedef t_atom_long (*lumo_thread_compute_fn)(t_object* x, t_llll* in, t_llll* out);
typedef void (*lumo_thread_done_fn)(t_object* x, t_llll* out, t_atom_long result);

// The argument block of a worker thread.
typedef struct _task_data {
    t_object* x;
    long long kind;
    t_llll* in;
    lumo_thread_compute_fn compute;
    lumo_thread_done_fn done;
} t_task_data;

// The kind of an object from its class; -1 when it has no class.
long llllobj_get_obj_type(t_object* x);

// Accessors by kind; a kind outside 0 to 3 gives null, -1 or 0.
t_llllobj_out* llllobj_get_out(t_object* x, long kind);
t_llllobj_store* llllobj_get_incache(t_object* x, long kind);
long llllobj_get_numouts(t_object* x, long kind);
long llllobj_get_numllllouts(t_object* x, long kind);
long llllobj_get_numstores(t_object* x, long kind);
t_symbol* llllobj_get_outtypes(t_object* x, long kind);
t_atom_long llllobj_get_versionnumber(t_object* x, long kind);
t_hashtab* llllobj_get_release(t_object* x, long kind);
int32_t* llllobj_get_release_lock_ptr(t_object* x, long kind);
t_llll** llllobj_get_dictll_ptr(t_object* x, long kind);
// 0 also for a record number outside the object's outlets.
long llllobj_get_outlet_type(t_object* x, long kind, long n);
// Record n, or null when n is outside the object's outlets or stores.
t_llllobj_out* llllobj_get_out_record(t_object* x, long kind, long n);
t_llllobj_store* llllobj_get_store_record(t_object* x, long kind, long n);

// Set-up: the header's fields must be zero (as a fresh object's are). The
// variable arguments are the texts of the 'A' and 'a' letters. Returns 0.
long llllobj_obj_setup(t_llllobj_object* x, long stores, const char* outlets, ...);
long llllobj_pxobj_setup(t_llllobj_pxobject* x, long stores, const char* outlets, ...);
long llllobj_jbox_setup(t_llllobj_jbox* x, long stores, const char* outlets, ...);
long llllobj_pxjbox_setup(t_llllobj_pxjbox* x, long stores, const char* outlets, ...);

// Normalises an `out` string in place of *outtypes; 1 when *outtypes is now
// a new host-allocated string that the caller frees.
long llllobj_conform_outtypes(t_object* x, long kind, char** outtypes, long force, long* err);

// Free the header's resources (not the object itself).
void llllobj_obj_free(t_llllobj_object* x);
void llllobj_pxobj_free(t_llllobj_pxobject* x);
void llllobj_jbox_free(t_llllobj_jbox* x);
void llllobj_pxjbox_free(t_llllobj_pxjbox* x);

// ===========================================================================
// Stores
// ===========================================================================

// Takes the caller's reference over; the replaced list is freed. A store
// number outside the object's stores frees the list and stores nothing.
void llllobj_store_llll(t_object* x, long kind, t_llll* ll, long n);
t_llll* llllobj_get_retained_store_contents(t_object* x, long kind, long n);
t_llll* llllobj_get_store_contents(t_object* x, long kind, long n, long clone);
void llllobj_clear_all_stores(t_object* x, long kind);

// ===========================================================================
// Release pool and worker thread
// ===========================================================================

typedef void (*llllobj_release_fn)(void* p);

void llllobj_free_release_pool(t_object* x, long kind);
// 0 when registered, -1 when the pointer already was.
long llllobj_add_to_release_pool(t_object* x, long kind, void* thing, llllobj_release_fn fn);
void llllobj_remove_from_release_pool(t_object* x, long kind, void* thing);
void hashtab_release_one(t_hashtab_entry* e, void* data);

// Computes a list on a host thread and completes on the main thread; takes
// the input list over in every case; 0 or the host's error.
t_max_err lumo_thread_start(t_object* x, long kind, t_llll* in, long priority, lumo_thread_compute_fn compute,
                            lumo_thread_done_fn done, t_systhread* thread);
void lumo_thread_end(t_object* x, t_symbol* s, long ac, t_atom* av);

// The first element as a number, or the default for an empty list.
t_atom_long llll_getlong(t_llll* ll, t_atom_long def);
double llll_getdouble(t_llll* ll, double def);

void llllobj_post_destructive_volatile(void);

// ===========================================================================
// Class services and start-up check
// ===========================================================================

// Finds (creating it when nothing is bound), validates and records the
// shared object; 1 when a valid object's list-format version differs.
long llllobj_check_version(long long version);
// Binds the library to the recorded shared object and proves its pools;
// 0 or -1.
long llllobj_test(void);

void llllobj_class_add_out_attr(t_class* c, long kind);
void llllobj_class_add_versionnumber_attr(t_class* c, long kind);
void lumoobject_class_add_fileusage_method(t_class* c);
void llllobj_class_add_default_lumo_attrs_and_methods(t_class* c, long kind);
void lumo_class_setname(const char* name, const char* filename);
t_max_err llllobj_dummy_setter(t_object* x, t_object* attr, long ac, t_atom* av);

t_max_err llllobj_obj_rebuild_notify(t_llllobj_object* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
t_max_err llllobj_pxobj_rebuild_notify(t_llllobj_pxobject* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
t_max_err llllobj_jbox_rebuild_notify(t_llllobj_jbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
t_max_err llllobj_pxjbox_rebuild_notify(t_llllobj_pxjbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data);

void lumoobject_fileusage(t_object* x, void* w);

t_atom_long llllobj_get_version_number(t_object* x, long kind);
void llllobj_set_version_number(t_object* x, long kind, t_atom_long v);
void llllobj_set_current_version_number(t_object* x, long kind);
void llllobj_ss(t_object* x);
void llllobj_set_current_version_number_and_ss(t_object* x, long kind);

long llllobj_check_llll_address(t_object* x, t_llll* ll, uint8_t allow_multiple, uint8_t allow_ranges);
long llllobj_parse_and_store_llll_address(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n,
                                          uint8_t allow_multiple, uint8_t allow_ranges);
void llllobj_manage_dict_llll(t_object* x, long kind, t_llll* ll);
