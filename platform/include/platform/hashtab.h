// Host containers: hash tables (symbol or pointer keys), dictionaries of
// atoms and atom arrays. All are host objects, freed with object_free.
#pragma once

#include "platform/object.h"

// How a table treats its values when an entry is deleted or the table freed.
enum e_obj_flags {
    OBJ_FLAG_OBJ = 0x0,    // values are host objects, freed with object_free
    OBJ_FLAG_REF = 0x1,    // values are references, never freed
    OBJ_FLAG_DATA = 0x2,   // values are plain data, never freed
    OBJ_FLAG_MEMORY = 0x4  // values are sysmem blocks, freed with sysmem_freeptr
};

typedef struct _hashtab t_hashtab;

// What hashtab_funall hands its function, one per entry.
typedef struct _hashtab_entry {
    t_object ob;
    t_symbol* key;
    t_object* value;
    long flags;
    t_hashtab* parent;
} t_hashtab_entry;

// slotcount 0: the default size.
PLATFORM_API t_hashtab* hashtab_new(long slotcount);
// The key may be any pointer cast to a symbol: keys compare by address.
PLATFORM_API t_max_err hashtab_store(t_hashtab* x, t_symbol* key, t_object* val);
PLATFORM_API t_max_err hashtab_storelong(t_hashtab* x, t_symbol* key, t_atom_long val);
PLATFORM_API t_max_err hashtab_storesym(t_hashtab* x, t_symbol* key, t_symbol* val);
// MAX_ERR_GENERIC, and *val null, when the key is absent.
PLATFORM_API t_max_err hashtab_lookup(t_hashtab* x, t_symbol* key, t_object** val);
PLATFORM_API t_max_err hashtab_lookuplong(t_hashtab* x, t_symbol* key, t_atom_long* val);
PLATFORM_API t_max_err hashtab_lookupsym(t_hashtab* x, t_symbol* key, t_symbol** val);
// Removes an entry and frees its value as the table's flags say.
PLATFORM_API t_max_err hashtab_delete(t_hashtab* x, t_symbol* key);
// Removes an entry without freeing its value.
PLATFORM_API t_max_err hashtab_chuckkey(t_hashtab* x, t_symbol* key);
PLATFORM_API t_max_err hashtab_clear(t_hashtab* x);
// Calls fun(t_hashtab_entry*, arg) for every entry.
PLATFORM_API t_max_err hashtab_funall(t_hashtab* x, method fun, void* arg);
// The keys in a sysmem array that the caller frees.
PLATFORM_API t_max_err hashtab_getkeys(t_hashtab* x, long* kc, t_symbol*** kv);
PLATFORM_API t_atom_long hashtab_getsize(t_hashtab* x);
PLATFORM_API void hashtab_flags(t_hashtab* x, long flags);
PLATFORM_API t_atom_long hashtab_getflags(t_hashtab* x);
PLATFORM_API t_max_err hashtab_readonly(t_hashtab* x, long readonly);

typedef struct _dictionary t_dictionary;

PLATFORM_API t_dictionary* dictionary_new(void);
// Appending to an existing key replaces its value.
PLATFORM_API t_max_err dictionary_appendatoms(t_dictionary* d, t_symbol* key, long argc, t_atom* argv);
PLATFORM_API t_max_err dictionary_appendlong(t_dictionary* d, t_symbol* key, t_atom_long value);
PLATFORM_API t_max_err dictionary_appendfloat(t_dictionary* d, t_symbol* key, double value);
PLATFORM_API t_max_err dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value);
// The dictionary takes the sub-dictionary over and frees it with itself.
PLATFORM_API t_max_err dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_object* value);
// *argv points into the dictionary; MAX_ERR_GENERIC (and 0/null) when absent.
PLATFORM_API t_max_err dictionary_getatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv);
PLATFORM_API t_max_err dictionary_getlong(t_dictionary* d, t_symbol* key, t_atom_long* value);
PLATFORM_API t_max_err dictionary_getfloat(t_dictionary* d, t_symbol* key, double* value);
PLATFORM_API t_max_err dictionary_getsym(t_dictionary* d, t_symbol* key, t_symbol** value);
PLATFORM_API t_max_err dictionary_getdictionary(t_dictionary* d, t_symbol* key, t_object** value);
PLATFORM_API long dictionary_hasentry(t_dictionary* d, t_symbol* key);
PLATFORM_API t_atom_long dictionary_getentrycount(t_dictionary* d);
PLATFORM_API t_max_err dictionary_deleteentry(t_dictionary* d, t_symbol* key);
// The keys in insertion order, in a sysmem array freed with dictionary_freekeys.
PLATFORM_API t_max_err dictionary_getkeys(t_dictionary* d, long* numkeys, t_symbol*** keys);
PLATFORM_API void dictionary_freekeys(t_dictionary* d, long numkeys, t_symbol** keys);

typedef struct _atomarray t_atomarray;

// Owns a copy of the atoms.
PLATFORM_API t_atomarray* atomarray_new(long ac, t_atom* av);
PLATFORM_API t_max_err atomarray_setatoms(t_atomarray* x, long ac, t_atom* av);
// *av points into the array.
PLATFORM_API t_max_err atomarray_getatoms(t_atomarray* x, long* ac, t_atom** av);
PLATFORM_API t_atom_long atomarray_getsize(t_atomarray* x);
PLATFORM_API void atomarray_appendatom(t_atomarray* x, t_atom* a);
PLATFORM_API void atomarray_clear(t_atomarray* x);
