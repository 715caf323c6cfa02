// The host's object API as the system compiles against it: basic types,
// symbols, atoms, the allocator and posting. Classes, objects, messages,
// attributes, inlets, outlets, tables, threads and paths join this header as
// the stand-in grows; everything here is C-callable and exported.
#pragma once

#include <cstddef>
#include <cstdint>

#define PLATFORM_API extern "C" __attribute__((visibility("default")))

typedef long t_atom_long;          // 64-bit on this host
typedef unsigned long t_atom_ulong;
typedef double t_atom_float;
typedef long t_ptr_int;
typedef unsigned long t_ptr_uint;
typedef unsigned long t_ptr_size;
typedef long t_max_err;
typedef void* t_ptr;
typedef void* (*method)(void*, ...);

enum { MAX_ERR_NONE = 0, MAX_ERR_GENERIC = -1, MAX_ERR_INVALID_PTR = -2 };

// Every valid host object carries this word at its second 8-byte slot.
#define MAGIC 0x68CEBD9B

struct t_class;
struct t_symbol;

// The host's 32-byte object header.
typedef struct t_object {
    struct t_class* o_class;
    t_ptr_uint o_magic;
    void* o_inlets;
    void* o_outlets;
} t_object;
static_assert(sizeof(t_object) == 32, "the host object header is 32 bytes");

typedef struct t_symbol {
    char* s_name;
    t_object* s_thing;
} t_symbol;

enum e_atomtypes {
    A_NOTHING = 0, A_LONG = 1, A_FLOAT = 2, A_SYM = 3, A_OBJ = 4,
    A_DEFLONG = 5, A_DEFFLOAT = 6, A_DEFSYM = 7, A_GIMME = 8, A_CANT = 9,
    A_SEMI = 10, A_COMMA = 11, A_DOLLAR = 12, A_DOLLSYM = 13, A_GIMMEBACK = 14
};

typedef union word {
    t_atom_long w_long;
    t_atom_float w_float;
    t_symbol* w_sym;
    t_object* w_obj;
} word;

typedef struct t_atom {
    short a_type;
    word a_w;
} t_atom;
static_assert(sizeof(t_atom) == 16, "atoms are 16 bytes");

// Symbols: interned, thread-safe, never freed.
PLATFORM_API t_symbol* gensym(const char* s);
PLATFORM_API t_symbol* symbol_unique(void);

// Atoms.
PLATFORM_API t_max_err atom_setlong(t_atom* a, t_atom_long b);
PLATFORM_API t_max_err atom_setfloat(t_atom* a, double b);
PLATFORM_API t_max_err atom_setsym(t_atom* a, t_symbol* b);
PLATFORM_API t_max_err atom_setobj(t_atom* a, void* b);
PLATFORM_API t_atom_long atom_getlong(const t_atom* a);
PLATFORM_API t_atom_float atom_getfloat(const t_atom* a);
PLATFORM_API t_symbol* atom_getsym(const t_atom* a);
PLATFORM_API void* atom_getobj(const t_atom* a);
PLATFORM_API long atom_gettype(const t_atom* a);

// The host allocator. Works before any main runs.
PLATFORM_API t_ptr sysmem_newptr(long size);
PLATFORM_API t_ptr sysmem_newptrclear(long size);
PLATFORM_API t_ptr sysmem_resizeptr(void* ptr, long newsize);
PLATFORM_API t_ptr sysmem_resizeptrclear(void* ptr, long newsize);
PLATFORM_API long sysmem_ptrsize(void* ptr);
PLATFORM_API void sysmem_freeptr(void* ptr);
PLATFORM_API void sysmem_copyptr(const void* src, void* dst, long bytes);

// Posting to the Max window. A null object posts without an object.
PLATFORM_API void post(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
PLATFORM_API void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
PLATFORM_API void cpost(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
PLATFORM_API void object_post(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
PLATFORM_API void object_warn(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
PLATFORM_API void object_error(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
PLATFORM_API void object_bug(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Always terminates; returns what snprintf returns.
PLATFORM_API int snprintf_zero(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));
PLATFORM_API char* strncpy_zero(char* dst, const char* src, long size);
