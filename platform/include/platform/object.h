// The host's object API as the system compiles against it: basic types,
// symbols, atoms, the allocator, posting, classes, objects, messages,
// attributes, inlets and outlets. Tables, threads, paths, function objects
// and the shared lumo object live in the headers included at the end, so
// this one header is all the library needs to include.
#pragma once

#include <cstddef>
#include <cstdint>

#define PLATFORM_API extern "C" __attribute__((visibility("default")))

typedef long t_atom_long;  // 64-bit on this host
typedef unsigned long t_atom_ulong;
typedef double t_atom_float;
typedef long t_ptr_int;
typedef unsigned long t_ptr_uint;
typedef unsigned long t_ptr_size;
typedef long t_max_err;
typedef void* t_ptr;
typedef void* (*method)(void*, ...);
typedef unsigned int t_fourcc;
typedef short t_filepath;

enum { MAX_ERR_NONE = 0, MAX_ERR_GENERIC = -1, MAX_ERR_INVALID_PTR = -2 };

// Every valid host object carries this word at its second 8-byte slot.
#define MAGIC 0x68CEBD9B

struct t_class;
struct t_symbol;
struct t_object;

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
    A_NOTHING = 0,
    A_LONG = 1,
    A_FLOAT = 2,
    A_SYM = 3,
    A_OBJ = 4,
    A_DEFLONG = 5,
    A_DEFFLOAT = 6,
    A_DEFSYM = 7,
    A_GIMME = 8,
    A_CANT = 9,
    A_SEMI = 10,
    A_COMMA = 11,
    A_DOLLAR = 12,
    A_DOLLSYM = 13,
    A_GIMMEBACK = 14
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
PLATFORM_API int snprintf_zero(char* buffer, size_t count, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
PLATFORM_API char* strncpy_zero(char* dst, const char* src, long size);

PLATFORM_API t_max_err atom_gettext(long ac, t_atom* av, long* textsize, char** text, long flags);
// Reads the atom that starts at text[*n] (e is the text's length) into ap and
// advances *n; 0 when no atom is left. outstr receives a symbol's text.
PLATFORM_API short readatom(char* outstr, char** text, long* n, long e, t_atom* ap);
// Posts the text of one atom.
PLATFORM_API void postatom(t_atom* ap);
// UTF-16 units of a UTF-8 text, from the host allocator; *outlen is the count.
PLATFORM_API unsigned short* charset_utf8tounicode(const char* s, long* outlen);

// The host's table of common symbols (a few entries; fill it first in main).
typedef struct t_common_symbols_table {
    t_symbol* s_nothing;
    t_symbol* s_bang;
    t_symbol* s_int;
    t_symbol* s_float;
    t_symbol* s_list;
    t_symbol* s_anything;
    t_symbol* s_symbol;
    t_symbol* s_set;
    t_symbol* s_signal;
    t_symbol* s_dsp64;
    t_symbol* s_notify;
    t_symbol* s_attr_modified;
    t_symbol* s_getname;
    t_symbol* s_gettype;
    t_symbol* s_readonly;
    t_symbol* s_print;
    t_symbol* s_box;
    t_symbol* s_nobox;
    t_symbol* s_char;
    t_symbol* s_long;
    t_symbol* s_atom_long;
    t_symbol* s_float32;
    t_symbol* s_float64;
    t_symbol* s_atom;
    t_symbol* s_object;
    t_symbol* s_pointer;
    t_symbol* s_globalsymbol_binding;
    t_symbol* s_globalsymbol_unbinding;
    t_symbol* s_free;
} t_common_symbols_table;
PLATFORM_API t_common_symbols_table* _common_symbols;
PLATFORM_API void common_symbols_init(void);
#define _sym_nothing (_common_symbols->s_nothing)
#define _sym_bang (_common_symbols->s_bang)
#define _sym_int (_common_symbols->s_int)
#define _sym_float (_common_symbols->s_float)
#define _sym_list (_common_symbols->s_list)
#define _sym_anything (_common_symbols->s_anything)
#define _sym_symbol (_common_symbols->s_symbol)
#define _sym_set (_common_symbols->s_set)
#define _sym_signal (_common_symbols->s_signal)
#define _sym_dsp64 (_common_symbols->s_dsp64)
#define _sym_notify (_common_symbols->s_notify)
#define _sym_attr_modified (_common_symbols->s_attr_modified)
#define _sym_getname (_common_symbols->s_getname)
#define _sym_gettype (_common_symbols->s_gettype)
#define _sym_readonly (_common_symbols->s_readonly)
#define _sym_print (_common_symbols->s_print)
#define _sym_box (_common_symbols->s_box)
#define _sym_nobox (_common_symbols->s_nobox)
#define _sym_char (_common_symbols->s_char)
#define _sym_long (_common_symbols->s_long)
#define _sym_atom_long (_common_symbols->s_atom_long)
#define _sym_float32 (_common_symbols->s_float32)
#define _sym_float64 (_common_symbols->s_float64)
#define _sym_atom (_common_symbols->s_atom)
#define _sym_object (_common_symbols->s_object)
#define _sym_pointer (_common_symbols->s_pointer)
#define _sym_globalsymbol_binding (_common_symbols->s_globalsymbol_binding)
#define _sym_globalsymbol_unbinding (_common_symbols->s_globalsymbol_unbinding)
#define _sym_free (_common_symbols->s_free)

// ---------------------------------------------------------------------------
// Classes and objects

#define CLASS_BOX gensym("box")
#define CLASS_NOBOX gensym("nobox")

enum e_class_flags {
    CLASS_FLAG_BOX = 0x1,
    CLASS_FLAG_POLYGLOT = 0x2,
    CLASS_FLAG_NEWDICTIONARY = 0x4,
    CLASS_FLAG_REGISTERED = 0x8,
    CLASS_FLAG_UIOBJ = 0x10,
    CLASS_FLAG_ALIAS = 0x20,
    CLASS_FLAG_DO_NOT_PARSE_ATTR_ARGS = 0x80,
    CLASS_FLAG_DO_NOT_ZERO = 0x100,
    CLASS_FLAG_NOATTRIBUTES = 0x10000,
    CLASS_FLAG_OWNATTRIBUTES = 0x20000
};

struct class_impl;

typedef struct t_class {
    t_symbol* c_sym;  // the class name
    long c_flags;     // e_class_flags
    long c_size;      // bytes of an instance
    method c_new;
    method c_freefun;
    short c_type;               // argument type of the constructor (A_GIMME, ...)
    struct class_impl* c_impl;  // methods, attributes (the stand-in's own)
} t_class;

// A class whose constructor takes the argument types given after type (a
// zero-terminated list, as for class_addmethod); with A_GIMME it gets
// (t_symbol* name, short ac, t_atom* av).
PLATFORM_API t_class* class_new(const char* name, method mnew, method mfree, long size, method mmenu, long type, ...);
// Adds a method; the argument types follow, zero-terminated: A_LONG,
// A_FLOAT (a double), A_SYM, A_OBJ, A_DEFLONG, A_DEFFLOAT, A_DEFSYM (up to 4
// typed arguments), or A_GIMME (selector, count, atoms), A_GIMMEBACK (also
// the result atom), or A_CANT (called directly through object_method).
PLATFORM_API t_max_err class_addmethod(t_class* c, method m, const char* name, ...);
// Makes the class creatable by name in the "box" or "nobox" name space.
PLATFORM_API t_max_err class_register(t_symbol* name_space, t_class* c);
PLATFORM_API t_max_err class_setname(const char* classname, const char* filename);
PLATFORM_API t_class* class_findbyname(t_symbol* name_space, t_symbol* classname);
// Frees a class that was never registered, or unregisters and frees one.
PLATFORM_API t_max_err class_free(t_class* c);

PLATFORM_API void* object_alloc(t_class* c);
// Calls the class's free method, frees the inlets, outlets and attached
// state, then the memory. Any host object, including tables and arrays.
PLATFORM_API t_max_err object_free(void* x);
PLATFORM_API void* object_new_typed(t_symbol* name_space, t_symbol* classname, long ac, t_atom* av);
// Makes one instance of a "box" class by name.
PLATFORM_API void* newinstance(t_symbol* s, short argc, t_atom* argv);
// Null for a null pointer or memory without the object magic.
PLATFORM_API t_class* object_class(void* x);
PLATFORM_API t_symbol* object_classname(void* x);
// Nonzero when x carries the magic of a live host object.
PLATFORM_API long object_isvalid(void* x);

// The method of a selector, null when the class has none.
PLATFORM_API method zgetfn(t_object* op, t_symbol* msg);
PLATFORM_API method object_getmethod(void* x, t_symbol* s);
// Sends a message with atoms; typed methods get their arguments converted,
// variable-argument ones the atoms. rv, when not null, receives a result
// atom from A_GIMMEBACK methods.
PLATFORM_API t_max_err object_method_typed(void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);
PLATFORM_API void* typedmess(t_object* op, t_symbol* msg, short argc, t_atom* argp);
// Calls a method directly with up to eight pointer-sized arguments.
PLATFORM_API void* object_method_imp(void* x, void* sym, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                                     void* p7, void* p8);

#ifdef __cplusplus
// Calls a method directly with the caller's own argument types, which must
// be those that the method was written with.
template <typename... Args>
inline void* object_method(void* x, t_symbol* s, Args... args) {
    method m = object_getmethod(x, s);
    if (!m) return nullptr;
    return reinterpret_cast<void* (*)(void*, Args...)>(m)(x, args...);
}
#endif

// Registration and notification: an attached object receives the "notify"
// method (x, name, message, sender, data) when object_notify is called on
// the object it is attached to.
PLATFORM_API void* object_register(t_symbol* name_space, t_symbol* s, void* x);
PLATFORM_API t_max_err object_unregister(void* x);
PLATFORM_API void* object_findregistered(t_symbol* name_space, t_symbol* s);
PLATFORM_API void* object_attach_byptr_register(void* x, void* object_to_attach, t_symbol* name_space);
PLATFORM_API t_max_err object_attach_byptr(void* x, void* registeredobject);
PLATFORM_API t_max_err object_detach_byptr(void* x, void* registeredobject);
PLATFORM_API t_max_err object_notify(void* x, t_symbol* s, void* data);

// The object's own named entries ("#P": its patcher).
PLATFORM_API t_max_err object_obex_lookup(void* x, t_symbol* key, t_object** val);
PLATFORM_API t_max_err object_obex_store(void* x, t_symbol* key, t_object* val);
PLATFORM_API t_object* jpatcher_get_parentpatcher(t_object* p);
PLATFORM_API t_symbol* jpatcher_get_filename(t_object* p);
// Asks a user-interface box to redraw.
PLATFORM_API void jbox_redraw(void* b);

// ---------------------------------------------------------------------------
// Attributes

enum e_attr_flags {
    ATTR_FLAGS_NONE = 0,
    ATTR_GET_OPAQUE = 0x1,
    ATTR_SET_OPAQUE = 0x2,
    ATTR_GET_OPAQUE_USER = 0x100,
    ATTR_SET_OPAQUE_USER = 0x200
};

// Getter: (x, attr, long* ac, t_atom** av); when *ac is 0 and *av null it
// allocates the atoms (sysmem), else it writes at most *ac atoms into *av.
// Setter: (x, attr, long ac, t_atom* av), returns 0.
typedef t_max_err (*attr_getter)(void* x, void* attr, long* ac, t_atom** av);
typedef t_max_err (*attr_setter)(void* x, void* attr, long ac, t_atom* av);

// An attribute stored at a byte offset of the instance. Types: "char",
// "long" (32-bit), "atom_long", "float32", "float64", "symbol", "atom",
// "object", "pointer". Null getter or setter: the host's own.
PLATFORM_API t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset,
                                       long offset);
// An array attribute: up to size values at offset, their count (a long) at
// offsetcount.
PLATFORM_API t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget,
                                             method mset, long offsetcount, long offset);
PLATFORM_API t_max_err class_addattr(t_class* c, t_object* attr);
// The attribute object of a class, null when absent. Attribute objects
// answer the A_CANT methods "getname" (t_symbol*), "gettype" (t_symbol*)
// and "setmethod" (attr, t_symbol* get or set, method).
PLATFORM_API t_object* class_attr_get(t_class* c, t_symbol* attrname);
// Settings of an attribute ("default", "save", "invisible", "style",
// "label", "enumvals", "basic", "category", ...), parsed from text; a type of
// "gettype" takes the attribute's own type.
PLATFORM_API t_max_err class_attr_addattr_parse(t_class* c, const char* attrname, const char* attrname2, t_symbol* type,
                                                long flags, const char* parsestr);
PLATFORM_API t_max_err class_attr_addattr_atoms(t_class* c, const char* attrname, const char* attrname2, t_symbol* type,
                                                long flags, long ac, t_atom* av);
// Reads a setting back: the atoms stay the class's.
PLATFORM_API t_max_err class_attr_attr_getvalueof(t_class* c, t_symbol* attrname, t_symbol* attrname2, long* ac,
                                                  t_atom** av);
PLATFORM_API t_object* object_attr_get(void* x, t_symbol* attrname);

// Setting an attribute goes through its setter and then notifies the object
// (the attribute-modified notification, data = the attribute object).
PLATFORM_API t_max_err object_attr_setvalueof(void* x, t_symbol* s, long argc, t_atom* argv);
// Through the getter; *argc/*argv as for getters (pass 0/null to receive a
// sysmem block that the caller frees).
PLATFORM_API t_max_err object_attr_getvalueof(void* x, t_symbol* s, long* argc, t_atom** argv);
PLATFORM_API t_atom_long object_attr_getlong(void* x, t_symbol* s);
PLATFORM_API t_max_err object_attr_setlong(void* x, t_symbol* s, t_atom_long c);
PLATFORM_API t_atom_float object_attr_getfloat(void* x, t_symbol* s);
PLATFORM_API t_max_err object_attr_setfloat(void* x, t_symbol* s, t_atom_float c);
PLATFORM_API t_symbol* object_attr_getsym(void* x, t_symbol* s);
PLATFORM_API t_max_err object_attr_setsym(void* x, t_symbol* s, t_symbol* c);
// Greys an attribute out (way nonzero) or back in.
PLATFORM_API t_max_err object_attr_setdisabled(void* x, t_symbol* attrname, long way);
PLATFORM_API long object_attr_getdisabled(void* x, t_symbol* attrname);

// The number of atoms before the first "@name" argument.
PLATFORM_API long attr_args_offset(short ac, t_atom* av);
// Applies every "@name values..." argument through the attributes' setters.
PLATFORM_API void attr_args_process(void* x, short ac, t_atom* av);

#define CLASS_ATTR_ATTR_PARSE(c, attrname, attrname2, type, flags, parsestr) \
    class_attr_addattr_parse(c, attrname, attrname2, type, flags, parsestr)
#define CLASS_ATTR_DEFAULT(c, attrname, flags, parsestr) \
    CLASS_ATTR_ATTR_PARSE(c, attrname, "default", gensym("gettype"), flags, parsestr)
#define CLASS_ATTR_SAVE(c, attrname, flags) CLASS_ATTR_ATTR_PARSE(c, attrname, "save", gensym("long"), flags, "1")
#define CLASS_ATTR_DEFAULT_SAVE(c, attrname, flags, parsestr) \
    do {                                                      \
        CLASS_ATTR_DEFAULT(c, attrname, flags, parsestr);     \
        CLASS_ATTR_SAVE(c, attrname, flags);                  \
    } while (0)
#define CLASS_ATTR_INVISIBLE(c, attrname, flags) \
    CLASS_ATTR_ATTR_PARSE(c, attrname, "invisible", gensym("long"), flags, "1")
#define CLASS_ATTR_STYLE(c, attrname, flags, parsestr) \
    CLASS_ATTR_ATTR_PARSE(c, attrname, "style", gensym("symbol"), flags, parsestr)
#define CLASS_ATTR_LABEL(c, attrname, flags, labelstr) \
    CLASS_ATTR_ATTR_PARSE(c, attrname, "label", gensym("symbol"), flags, labelstr)
#define CLASS_ATTR_ENUMVALS(c, attrname, flags, parsestr) \
    CLASS_ATTR_ATTR_PARSE(c, attrname, "enumvals", gensym("atom"), flags, parsestr)
#define CLASS_ATTR_BASIC(c, attrname, flags) CLASS_ATTR_ATTR_PARSE(c, attrname, "basic", gensym("long"), flags, "1")
#define CLASS_ATTR_CATEGORY(c, attrname, flags, parsestr) \
    CLASS_ATTR_ATTR_PARSE(c, attrname, "category", gensym("symbol"), flags, parsestr)
#define CLASS_ATTR_STYLE_LABEL(c, attrname, flags, stylestr, labelstr) \
    do {                                                               \
        CLASS_ATTR_STYLE(c, attrname, flags, stylestr);                \
        CLASS_ATTR_LABEL(c, attrname, flags, labelstr);                \
    } while (0)
#define CLASS_ATTR_ACCESSORS(c, attrname, getter, setter)                                           \
    do {                                                                                            \
        t_object* attr_ = class_attr_get(c, gensym(attrname));                                      \
        object_method(attr_, gensym("setmethod"), gensym("get"), reinterpret_cast<method>(getter)); \
        object_method(attr_, gensym("setmethod"), gensym("set"), reinterpret_cast<method>(setter)); \
    } while (0)

// ---------------------------------------------------------------------------
// Inlets and outlets

// A new outlet, placed to the left of the earlier ones. s: null (any
// message), a type text, or "signal".
PLATFORM_API void* outlet_new(void* x, const char* s);
PLATFORM_API void* bangout(void* x);
PLATFORM_API void* intout(void* x);
PLATFORM_API void* floatout(void* x);
PLATFORM_API void* listout(void* x);
PLATFORM_API void* outlet_bang(void* o);
PLATFORM_API void* outlet_int(void* o, t_atom_long n);
PLATFORM_API void* outlet_float(void* o, double f);
PLATFORM_API void* outlet_list(void* o, t_symbol* s, short ac, t_atom* av);
PLATFORM_API void* outlet_anything(void* o, t_symbol* s, short ac, t_atom* av);

// A proxy for inlet id: before a message that arrives there reaches the
// object's method, id is written into *stuffloc. Freed with object_free.
PLATFORM_API void* proxy_new(void* x, long id, long* stuffloc);
// The inlet of the message being handled: 0 for the object's own inlet.
PLATFORM_API long proxy_getinlet(t_object* master);

// File usage: declares a package with the atom array of its folders.
PLATFORM_API void fileusage_addpackage(void* w, const char* name, t_object* subfoldernames);

#include "platform/hashtab.h"
#include "platform/systhread.h"
#include "platform/path.h"
#include "platform/lumo_object.h"
#include "platform/function.h"
