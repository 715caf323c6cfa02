// The buffer-object framework: the record at the head of every buffer
// object, its inlet and outlet stores of buffer slots, output naming by
// policy, the package-wide registry of generated buffers, and the object's
// lifecycle and common methods.
#pragma once

#include "framework/llllobj.h"
#include "buffers/orvo.commons.h"

#include "platform/buffer.h"
#include "platform/object.h"

typedef enum _orvobufobj_in_out { ORVOBUFOBJ_INLET = 0, ORVOBUFOBJ_OUTLET = 1 } e_orvobufobj_in_out;

typedef enum _orvo_bufstatus {
    ORVO_BUFSTATUS_NONE = 0,      // nothing linked yet
    ORVO_BUFSTATUS_BORROWED = 1,  // a buffer the slot does not own
    ORVO_BUFSTATUS_NAMED = 2,     // fixed name: kept by refreshes, never freed on release
    ORVO_BUFSTATUS_GENERATED = 3  // generated name, owned and counted in the registry
} e_orvo_bufstatus;

enum { ORVOBUFOBJ_FLAG_NO_INLET_COPIES = 1, ORVOBUFOBJ_FLAG_ALLOW_COPY_NAMING = 2 };

enum { ORVOBUFOBJ_NAMING_COPY = 0, ORVOBUFOBJ_NAMING_STATIC = 1, ORVOBUFOBJ_NAMING_DYNAMIC = 2 };

typedef struct _orvobufobj_stored_buffer {
    t_buffer_ref* ref;
    t_symbol* name;
    t_buffer_obj* buf;
    int32_t status;   // e_orvo_bufstatus
    int32_t counted;  // this slot's link counted the name up in the registry
} t_orvobufobj_stored_buffer;

typedef struct _orvobufobj_store {
    t_atom_long count;
    t_orvobufobj_stored_buffer* slots;
    t_atom_long max;  // 1: one buffer; 0: no limit
} t_orvobufobj_store;

#define ORVOBUFOBJ_MAX_COUNTERS 256

typedef struct _orvobufobj {
    t_llllobj_object header;
    int32_t num_inlets;
    void** proxies;
    t_atom_long proxy_inlet_number;
    int32_t num_in_stores;
    t_orvobufobj_store* in_stores;
    int32_t num_out_stores;
    t_orvobufobj_store* out_stores;
    t_llll* outnames;
    char naming;  // a char, as its attribute is
    t_llll* generated_outnames;
    t_atom_long counters[ORVOBUFOBJ_MAX_COUNTERS];
    char timeunit;
    char ampunit;
    char envtimeunit;
    char envampunit;
    char pitchunit;
    t_systhread_mutex mutex;
    t_atom_long flags;
    char freeing;
    char format_pending;  // the first input's format goes to output 0 at the next refresh
    t_llll* dropped;      // [name own] of registrations still held by slots a shrink dropped
} t_orvobufobj;

// --- registry of generated buffers, on the thing of the symbol "orvo" (kept
// privately when that symbol is bound to something else) ---
t_hashtab* orvo_hashtab_setup(void);
t_hashtab* orvo_hashtab_get(void);
void orvo_hashtab_store(t_symbol* name);
void orvo_hashtab_inccount(t_symbol* name);
void orvo_hashtab_clipcount(t_symbol* name);
t_atom_long orvo_hashtab_getcount(t_symbol* name);

void orvobufobj_buffer_release_raw(t_orvobufobj* x, t_buffer_obj* buf, t_symbol* name, char free);
void orvobufobj_buffer_release(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, bool keep);

// --- slot access; out of range gives null ---
t_orvobufobj_store* orvobufobj_get_store(t_orvobufobj* x, e_orvobufobj_in_out side, long store);
t_orvobufobj_stored_buffer* orvobufobj_get_slot(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot);
t_buffer_obj* orvobufobj_get_stored_buffer_obj(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot);
t_symbol* orvobufobj_get_stored_buffer_name(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot);
t_buffer_ref* orvobufobj_get_stored_buffer_ref(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot);
t_symbol* orvobufobj_get_inlet_buffer_name(t_orvobufobj* x, long store, long slot);
t_symbol* orvobufobj_get_outlet_buffer_name(t_orvobufobj* x, long store, long slot);
t_buffer_ref* orvobufobj_get_inlet_buffer_ref(t_orvobufobj* x, long store, long slot);
t_buffer_obj* orvobufobj_get_inlet_buffer_obj(t_orvobufobj* x, long store, long slot);
t_buffer_ref* orvobufobj_get_outlet_buffer_ref(t_orvobufobj* x, long store, long slot);
t_buffer_obj* orvobufobj_get_outlet_buffer_obj(t_orvobufobj* x, long store, long slot);

void orvobufobj_release_generated_outnames(t_orvobufobj* x);
char orvobufobj_is_buf_autoassigned(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot);
long orvobufobj_outlet_to_bufoutlet(t_orvobufobj* x, long outlet);

// --- linking, resizing, naming ---
void orvobufobj_buffer_link(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name);
t_atom_long orvobufobj_resize_store(t_orvobufobj* x, e_orvobufobj_in_out side, long store, t_atom_long n, char create);
t_symbol* orvobufobj_output_get_symbol_unique(t_orvobufobj* x, long store, long slot, e_orvo_bufstatus* status);
t_symbol* orvobufobj_llll_getsymbol(t_llll* ll, long store, long slot, long generation);
void orvobufobj_llll_subssymbol(t_llll* ll, t_symbol* name, long store, long slot, long generation);
void orvobufobj_refresh_outlet_names(t_orvobufobj* x, char force);
void orvobufobj_class_add_naming_attr(t_class* c);
t_max_err orvobufobj_setattr_naming(t_orvobufobj* x, t_object* attr, long ac, t_atom* av);

// --- storing incoming names ---
void orvobufobj_store_buffer_list(t_orvobufobj* x, t_llll* ll, long store, char format);
void orvobufobj_store_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name);
void orvobufobj_store_copy_format(t_orvobufobj* x, e_orvobufobj_in_out side1, long store1, long slot1,
                                  e_orvobufobj_in_out side2, long store2, long slot2);
void orvobufobj_store_empty_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot);

// --- parsing and lookup ---
t_llll* orvobufobj_parse_gimme(t_orvobufobj* x, long kind, t_symbol* s, long ac, t_atom* av);
// x: the object in whose name a refused member name is posted (may be null).
void substitute_polybuffers(t_llll* ll, t_object* x = nullptr);
t_llll* orvobufobj_extract_names_from_args(t_orvobufobj* x, t_llll* args);
long llll_contains_only_symbols_and_at_least_one(t_llll* ll);
long orvo_buffer_symbol_is_buffer(t_symbol* s);
t_buffer_obj* orvo_buffer_getobject(t_symbol* s);
long orvo_polybuffer_symbol_is_polybuffer(t_symbol* s);
t_object* orvo_polybuffer_getobject(t_symbol* s);
t_symbol* orvo_bufferref_to_name(t_buffer_ref* ref);

// --- lifecycle and common methods ---
t_orvobufobj* orvobufobj_init(t_orvobufobj* x, long flags);
void orvobufobj_setup(t_orvobufobj* x, const char* intypes, const char* outtypes, t_llll* names);
t_orvobufobj* orvobufobj_init_and_setup(t_orvobufobj* x, const char* intypes, const char* outtypes, t_llll* names,
                                        long flags);
void orvobufobj_free(t_orvobufobj* x);
void orvobufobj_class_add_outname_attr(t_class* c);
t_max_err orvobufobj_getattr_outname(t_orvobufobj* x, t_object* attr, long* ac, t_atom** av);
t_max_err orvobufobj_setattr_outname(t_orvobufobj* x, t_object* attr, long ac, t_atom* av);
void orvobufobj_add_common_methods(t_class* c);
t_max_err orvobufobj_notify(t_orvobufobj* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
void orvobufobj_open(t_orvobufobj* x);
void orvobufobj_dblclick(t_orvobufobj* x);
void orvobufobj_writegeneral(t_orvobufobj* x, t_symbol* s, long ac, t_atom* av);
void orvobufobj_reset(t_orvobufobj* x);
t_atom_long orvobufobj_get_num_stored_buffers(t_orvobufobj* x, e_orvobufobj_in_out side);
t_atom_long orvobufobj_get_num_inlet_stored_buffers(t_orvobufobj* x, long store, char skip_empty);
t_atom_long orvobufobj_get_num_outlet_stored_buffers(t_orvobufobj* x, long store, char skip_empty);
void orvobufobj_outlet_anything(t_orvobufobj* x, long outlet, t_symbol* s, long ac, t_atom* av);
void orvobufobj_outlet_symbol_list(t_orvobufobj* x, long outlet, long count, t_symbol** symbols);
void orvobufobj_outlet_llll(t_orvobufobj* x, long outlet, t_llll* ll);
void orvobufobj_outlet_bang(t_orvobufobj* x, long outlet);
void orvobufobj_outlet_buffer(t_orvobufobj* x, long outlet);
void orvobufobj_importreplace_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot,
                                     t_symbol* filename);
void orvobufobj_mutex_lock(t_orvobufobj* x);
void orvobufobj_mutex_unlock(t_orvobufobj* x);
