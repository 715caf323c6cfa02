// Classes, objects and messages: class records and the name spaces, object
// allocation with the host header, method lookup and typed dispatch,
// registration and notification, the obex entries and patchers, and the
// table of common symbols.
#include "objects_private.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>

// Keeps the tables that tie names to classes, names to registered objects and addresses to live
// objects, and turns messages made of atoms into C calls of the right signature. A class is built
// by class_new, given methods and registered; object_new_typed then finds it by name and runs its
// creation function, which gets its memory from object_alloc. Messages enter through
// object_method_typed or message_deliver, and message_dispatch picks the method that
// method_call_typed calls. One mutex guards the shared tables; it is not recursive, so the code
// releases it before running methods, free functions or other functions that lock it.
t_common_symbols_table* _common_symbols = nullptr;

namespace {

std::mutex& objects_mutex() {
    static std::mutex m;
    return m;
}

// Addresses of objects between object_alloc and object_free. The set is allocated once and never
// deleted, so it can still be used while static objects are destroyed at exit.
std::unordered_set<void*>& objects_live() {
    static auto* live = new std::unordered_set<void*>;
    return *live;
}

// Keyed by name space and class name. Symbols are compared by address, which works because gensym
// returns the same symbol for equal text.
std::map<std::pair<t_symbol*, t_symbol*>, t_class*>& classes_by_name() {
    static auto* table = new std::map<std::pair<t_symbol*, t_symbol*>, t_class*>;
    return *table;
}

std::map<std::pair<t_symbol*, t_symbol*>, t_object*>& registered_objects() {
    static auto* table = new std::map<std::pair<t_symbol*, t_symbol*>, t_object*>;
    return *table;
}

// Reads type codes until A_NOTHING, so a caller that leaves out the terminator makes it read past
// its arguments. Codes are fetched as int because narrower integers are promoted when passed
// through an ellipsis.
std::vector<short> types_from_varargs(va_list args) {
    std::vector<short> types;
    for (;;) {
        int t = va_arg(args, int);
        if (t == A_NOTHING) break;
        types.push_back(static_cast<short>(t));
    }
    return types;
}

// One argument of a typed call, already converted from its atom.
struct typed_arg {
    short kind;  // A_LONG, A_FLOAT, A_SYM or A_OBJ
    long l;
    double d;
    t_symbol* s;
    void* o;
};

const int typed_max_args = 5;  // the object (when there is one) and four more

// Builds the exact parameter list of the callee one argument at a time, so
// that each method is called through its own function type.
template <int Left, typename... Done>
void* typed_invoke(method m, const typed_arg* v, int n, Done... done) {
    if (n == 0) return reinterpret_cast<void* (*)(Done...)>(m)(done...);
    if constexpr (Left > 0) {
        switch (v->kind) {
            case A_LONG: return typed_invoke<Left - 1, Done..., long>(m, v + 1, n - 1, done..., v->l);
            case A_FLOAT: return typed_invoke<Left - 1, Done..., double>(m, v + 1, n - 1, done..., v->d);
            case A_SYM: return typed_invoke<Left - 1, Done..., t_symbol*>(m, v + 1, n - 1, done..., v->s);
            default: return typed_invoke<Left - 1, Done..., void*>(m, v + 1, n - 1, done..., v->o);
        }
    }
    // Reached when arguments remain but Left is used up. The callers here pass at most Left
    // arguments, so they end in the n == 0 call instead.
    return nullptr;
}

// Folds the optional types into their plain ones, so typed_invoke has just four kinds to tell
// apart. A null atom stands for a missing argument and gives 0, 0.0, the empty symbol or a null
// pointer.
typed_arg typed_arg_from(short type, const t_atom* a) {
    typed_arg t{};
    switch (type) {
        case A_LONG:
        case A_DEFLONG:
            t.kind = A_LONG;
            t.l = a ? atom_getlong(a) : 0;
            break;
        case A_FLOAT:
        case A_DEFFLOAT:
            t.kind = A_FLOAT;
            t.d = a ? atom_getfloat(a) : 0.0;
            break;
        case A_SYM:
        case A_DEFSYM:
            t.kind = A_SYM;
            t.s = a ? atom_getsym(a) : gensym("");
            break;
        default:
            t.kind = A_OBJ;
            t.o = a ? atom_getobj(a) : nullptr;
            break;
    }
    return t;
}

// Converts atoms to the declared types; missing ones take zero values.
int typed_args_build(const std::vector<short>& types, long ac, const t_atom* av, typed_arg* out) {
    int n = 0;
    // Stops after four declared types, which leaves room for the object in a method call. With
    // types {A_LONG, A_SYM} and the single atom 7, i = 0 gives 7, i = 1 is past ac and gives the
    // empty symbol, and n is 2. Atoms beyond the declared types are ignored.
    for (size_t i = 0; i < types.size() && n < typed_max_args - 1; i++, n++)
        out[n] = typed_arg_from(types[i], static_cast<long>(i) < ac ? av + i : nullptr);
    return n;
}

// An A_GIMME creation function gets the class name and the raw atoms; others get converted
// arguments with no object in front, hence the limit of typed_max_args - 1. A class without a
// creation function gives null.
void* object_new_call(t_class* c, t_symbol* classname, long ac, t_atom* av) {
    if (!c->c_new) return nullptr;
    if (c->c_type == A_GIMME) return reinterpret_cast<void* (*)(t_symbol*, long, t_atom*)>(c->c_new)(classname, ac, av);
    typed_arg args[typed_max_args];
    int n = typed_args_build(c->c_impl->new_types, ac, av, args);
    return typed_invoke<typed_max_args - 1>(c->c_new, args, n);
}

void class_record_free(t_class* c) {
    // Must come before c_impl is deleted, since the class's list of attribute objects lives there.
    attrs_class_free(c);
    delete c->c_impl;
    delete c;
}

// Removes x from the other side of every attachment, in both directions. The links are bare
// pointers, so any left behind would point at freed memory once object_free finishes.
void objects_detach_all(t_object* x, object_extra* e) {
    for (t_object* client : e->clients) {
        object_extra* ce = object_extra_of(client);
        if (ce)
            ce->attached_to.erase(std::remove(ce->attached_to.begin(), ce->attached_to.end(), x),
                                  ce->attached_to.end());
    }
    for (t_object* server : e->attached_to) {
        object_extra* se = object_extra_of(server);
        if (se) se->clients.erase(std::remove(se->clients.begin(), se->clients.end(), x), se->clients.end());
    }
    e->clients.clear();
    e->attached_to.clear();
}

// The class of a patcher, for the "#P" walk of tests.
struct patcher_rec {
    t_object ob;
    t_object* parent;
    t_symbol* filename;
};

// Created on first use and then shared, so comparing an object's class with this pointer is enough
// to recognise a patcher.
t_class* patcher_class() {
    static t_class* c = class_internal("jpatcher", sizeof(patcher_rec), nullptr);
    return c;
}

}  // namespace

// Reads the object's header without checking that it is live, so x must be null or point to memory
// that is still allocated. Callers with a doubtful pointer have to ask object_is_live first.
object_extra* object_extra_of(void* x) {
    if (!x) return nullptr;
    return static_cast<object_extra*>(static_cast<t_object*>(x)->o_inlets);
}

outlet_vec* object_outlets_of(void* x) {
    if (!x) return nullptr;
    return static_cast<outlet_vec*>(static_cast<t_object*>(x)->o_outlets);
}

// Compares the address only and never reads through it, so it can be asked about an object that
// has already been freed. An address reused by a later allocation counts as live again.
long object_is_live(void* x) {
    if (!x) return 0;
    std::lock_guard<std::mutex> lock(objects_mutex());
    return objects_live().count(x) ? 1 : 0;
}

// Passes no creation function, so object_new_call gives null for such a class; its instances come
// straight from object_alloc.
t_class* class_internal(const char* name, long size, method mfree) {
    return class_new(name, nullptr, mfree, size, nullptr, 0);
}

void common_symbols_init(void) {
    static t_common_symbols_table table;
    // Later calls return here, so the table is filled once. The global pointer is set after the
    // last entry, which keeps it null until the table is complete.
    if (_common_symbols) return;
    table.s_nothing = gensym("nothing");
    table.s_bang = gensym("bang");
    table.s_int = gensym("int");
    table.s_float = gensym("float");
    table.s_list = gensym("list");
    table.s_anything = gensym("anything");
    table.s_symbol = gensym("symbol");
    table.s_set = gensym("set");
    table.s_signal = gensym("signal");
    table.s_dsp64 = gensym("dsp64");
    table.s_notify = gensym("notify");
    table.s_attr_modified = gensym("attr_modified");
    table.s_getname = gensym("getname");
    table.s_gettype = gensym("gettype");
    table.s_readonly = gensym("readonly");
    table.s_print = gensym("print");
    table.s_box = gensym("box");
    table.s_nobox = gensym("nobox");
    table.s_char = gensym("char");
    table.s_long = gensym("long");
    table.s_atom_long = gensym("atom_long");
    table.s_float32 = gensym("float32");
    table.s_float64 = gensym("float64");
    table.s_atom = gensym("atom");
    table.s_object = gensym("object");
    table.s_pointer = gensym("pointer");
    table.s_globalsymbol_binding = gensym("globalsymbol_binding");
    table.s_globalsymbol_unbinding = gensym("globalsymbol_unbinding");
    table.s_free = gensym("free");
    _common_symbols = &table;
}

// Fills the common symbols first, so they exist before any class does. The returned record is
// owned by the caller until class_free, and can't be found by name before class_register.
t_class* class_new(const char* name, method mnew, method mfree, long size, method, long type, ...) {
    common_symbols_init();
    auto* c = new t_class{};
    c->c_sym = gensym(name);
    // An instance is never smaller than the header, because object_alloc writes the header fields
    // whatever size was asked for.
    c->c_size = size < static_cast<long>(sizeof(t_object)) ? static_cast<long>(sizeof(t_object)) : size;
    c->c_new = mnew;
    c->c_freefun = mfree;
    c->c_type = static_cast<short>(type);
    c->c_impl = new class_impl;
    // With A_GIMME or A_NOTHING the variable arguments are not read. Otherwise type is itself the
    // first argument type and the rest follow up to A_NOTHING: A_LONG, A_FLOAT, A_NOTHING stores
    // {A_LONG, A_FLOAT}.
    if (type != A_GIMME && type != A_NOTHING) {
        c->c_impl->new_types.push_back(static_cast<short>(type));
        va_list args;
        va_start(args, type);
        std::vector<short> more = types_from_varargs(args);
        va_end(args);
        c->c_impl->new_types.insert(c->c_impl->new_types.end(), more.begin(), more.end());
    }
    return c;
}

t_max_err class_addmethod(t_class* c, method m, const char* name, ...) {
    if (!c || !name) return MAX_ERR_GENERIC;
    va_list args;
    va_start(args, name);
    std::vector<short> types = types_from_varargs(args);
    va_end(args);
    // Adding a name a second time replaces the earlier method along with its types.
    c->c_impl->methods[gensym(name)] = method_rec{m, types};
    return MAX_ERR_NONE;
}

t_max_err class_register(t_symbol* name_space, t_class* c) {
    if (!c || !name_space) return MAX_ERR_GENERIC;
    std::lock_guard<std::mutex> lock(objects_mutex());
    // A class already registered under the same name in this name space is replaced in the table,
    // but its record is neither freed nor changed.
    classes_by_name()[{name_space, c->c_sym}] = c;
    c->c_impl->registered_in.push_back(name_space);
    c->c_flags |= CLASS_FLAG_REGISTERED;
    if (name_space == gensym("box")) c->c_flags |= CLASS_FLAG_BOX;
    return MAX_ERR_NONE;
}

// The file each class was named for, as the host would show it in its
// listings; kept so that a test can read it back.
static std::map<std::string, std::string>& class_filenames() {
    static std::map<std::string, std::string> names;
    return names;
}

t_max_err class_setname(const char* classname, const char* filename) {
    if (!classname || !filename) return MAX_ERR_GENERIC;
    std::lock_guard<std::mutex> lock(objects_mutex());
    class_filenames()[classname] = filename;
    return MAX_ERR_NONE;
}

// The returned text belongs to the map, so a later class_setname for the same class may invalidate
// the pointer. An unknown class gives null.
const char* platform_class_filename(const char* classname) {
    if (!classname) return nullptr;
    std::lock_guard<std::mutex> lock(objects_mutex());
    auto it = class_filenames().find(classname);
    return it == class_filenames().end() ? nullptr : it->second.c_str();
}

t_class* class_findbyname(t_symbol* name_space, t_symbol* classname) {
    std::lock_guard<std::mutex> lock(objects_mutex());
    auto it = classes_by_name().find({name_space, classname});
    return it == classes_by_name().end() ? nullptr : it->second;
}

void class_unregister(t_symbol* name_space, t_class* c) {
    std::lock_guard<std::mutex> lock(objects_mutex());
    auto it = classes_by_name().find({name_space, c->c_sym});
    // The entry is erased only if it still refers to this class, so removing an old class leaves a
    // newer one of the same name findable.
    if (it != classes_by_name().end() && it->second == c) classes_by_name().erase(it);
    auto& in = c->c_impl->registered_in;
    in.erase(std::remove(in.begin(), in.end(), name_space), in.end());
}

t_max_err class_free(t_class* c) {
    if (!c) return MAX_ERR_GENERIC;
    // Works on a copy because class_unregister erases from registered_in while the loop runs.
    std::vector<t_symbol*> spaces = c->c_impl->registered_in;
    for (t_symbol* ns : spaces) class_unregister(ns, c);
    class_record_free(c);
    return MAX_ERR_NONE;
}

// The memory is cleared, so the fields a class adds after the header start at zero. The object
// enters the live set last, once its header and private state are in place.
void* object_alloc(t_class* c) {
    if (!c) return nullptr;
    auto* x = static_cast<t_object*>(sysmem_newptrclear(c->c_size));
    if (!x) return nullptr;
    x->o_class = c;
    x->o_magic = MAGIC;
    x->o_inlets = new object_extra;
    x->o_outlets = new outlet_vec;
    std::lock_guard<std::mutex> lock(objects_mutex());
    objects_live().insert(x);
    return x;
}

// The order matters. The class's free function runs first, while the object is still live and has
// its outlets, attachments and registered name. Next the links from elsewhere are undone, then the
// address leaves the live set, and only then is memory released. A pointer that is not live, such
// as one already freed, is turned away before it is read.
t_max_err object_free(void* xv) {
    if (!object_is_live(xv)) return MAX_ERR_INVALID_PTR;
    auto* x = static_cast<t_object*>(xv);
    t_class* c = x->o_class;
    if (c->c_freefun) reinterpret_cast<void (*)(void*)>(c->c_freefun)(x);
    object_extra* e = object_extra_of(x);
    objects_detach_all(x, e);
    object_unregister(x);
    // Deletes the outlet records and empties their list, using the private state of x, so it has
    // to run before the deletes below. Those then free only the containers.
    outlets_object_freed(x);
    deferred_object_freed(x);
    {
        // The lock covers just this erase, since object_unregister above takes the same mutex
        // itself.
        std::lock_guard<std::mutex> lock(objects_mutex());
        objects_live().erase(x);
    }
    delete e;
    delete object_outlets_of(x);
    x->o_magic = 0;
    x->o_inlets = nullptr;
    x->o_outlets = nullptr;
    sysmem_freeptr(x);
    return MAX_ERR_NONE;
}

long platform_objects_alive(void) {
    std::lock_guard<std::mutex> lock(objects_mutex());
    return static_cast<long>(objects_live().size());
}

// The table lock is released before the creation function runs, so that function may itself
// create, find or register objects.
void* object_new_typed(t_symbol* name_space, t_symbol* classname, long ac, t_atom* av) {
    t_class* c = class_findbyname(name_space, classname);
    if (!c) return nullptr;
    return object_new_call(c, classname, ac, av);
}

void* newinstance(t_symbol* s, short argc, t_atom* argv) {
    return object_new_typed(gensym("box"), s, argc, argv);
}

// Reads the magic word, so x must be null or readable memory. Anything whose header does not hold
// MAGIC gives null, which callers such as zgetfn treat as no class.
t_class* object_class(void* x) {
    if (!x || static_cast<t_object*>(x)->o_magic != MAGIC) return nullptr;
    return static_cast<t_object*>(x)->o_class;
}

t_symbol* object_classname(void* x) {
    t_class* c = object_class(x);
    return c ? c->c_sym : nullptr;
}

long object_isvalid(void* x) {
    // Liveness is tested first, so the magic word is read only from an address known to be
    // allocated.
    return object_is_live(x) && static_cast<t_object*>(x)->o_magic == MAGIC;
}

// Looks for an exact match of the name, without the fallbacks message_dispatch applies, and
// returns the bare function without its declared types.
method zgetfn(t_object* op, t_symbol* msg) {
    t_class* c = object_class(op);
    if (!c || !msg) return nullptr;
    auto it = c->c_impl->methods.find(msg);
    return it == c->c_impl->methods.end() ? nullptr : it->second.fn;
}

method object_getmethod(void* x, t_symbol* s) {
    return zgetfn(static_cast<t_object*>(x), s);
}

// The first declared type selects the convention. A_GIMME passes the selector and raw atoms, and
// A_GIMMEBACK also passes rv for the method to write to. Anything else becomes a typed call with
// the object in front and up to four converted atoms; the selector is not passed and rv is left
// untouched.
void* method_call_typed(void* x, t_symbol* sel, const method_rec& m, long ac, t_atom* av, t_atom* rv) {
    if (!m.types.empty() && m.types[0] == A_GIMME)
        return reinterpret_cast<void* (*)(void*, t_symbol*, long, t_atom*)>(m.fn)(x, sel, ac, av);
    if (!m.types.empty() && m.types[0] == A_GIMMEBACK)
        return reinterpret_cast<void* (*)(void*, t_symbol*, long, t_atom*, t_atom*)>(m.fn)(x, sel, ac, av, rv);
    typed_arg args[typed_max_args];
    args[0].kind = A_OBJ;
    args[0].o = x;
    // Conversion starts at args + 1 because slot 0 holds the object, and n + 1 counts it in. A
    // method without declared types has n = 0 and is called with the object alone.
    int n = typed_args_build(m.types, ac, av, args + 1);
    return typed_invoke<typed_max_args>(m.fn, args, n + 1);
}

namespace {

// The method that takes a message: its own, a number method in place of the
// other, an attribute of that name, or "anything".
t_max_err message_dispatch(void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv, void** result) {
    t_class* c = object_class(x);
    if (!c || !s) return MAX_ERR_INVALID_PTR;
    auto& methods = c->c_impl->methods;
    auto found = methods.find(s);
    if (found != methods.end()) {
        // An A_CANT method is for C callers with their own signature, so atoms can't be matched to
        // it. The message is refused here without trying the fallbacks.
        if (!found->second.types.empty() && found->second.types[0] == A_CANT) return MAX_ERR_GENERIC;
        *result = method_call_typed(x, s, found->second, ac, av, rv);
        return MAX_ERR_NONE;
    }
    // Lets an object with only one number method take both kinds. An int 3 sent to an object with
    // just a float method declared A_FLOAT arrives as 3.0, and a method that receives its selector
    // sees "float".
    t_symbol* other = s == gensym("int") ? gensym("float") : s == gensym("float") ? gensym("int") : nullptr;
    if (other && (found = methods.find(other)) != methods.end()) {
        *result = method_call_typed(x, other, found->second, ac, av, rv);
        return MAX_ERR_NONE;
    }
    t_object* attr = object_attr_get(x, s);
    // Starts at 0 so that an attribute whose getflags writes nothing counts as one the user may
    // set.
    long attr_flags = 0;
    if (attr) object_method(attr, gensym("getflags"), &attr_flags);
    // An attribute the user may not set is no message of its own.
    if (attr && !(attr_flags & ATTR_SET_OPAQUE_USER)) return object_attr_setvalueof(x, s, ac, av);
    // Tried after attributes, so a number reaches the list method as a list of one atom under the
    // selector "list". The "anything" fallback below keeps the original selector instead, so that
    // method can tell what was sent.
    if ((s == gensym("int") || s == gensym("float")) && (found = methods.find(gensym("list"))) != methods.end()) {
        *result = method_call_typed(x, gensym("list"), found->second, ac, av, rv);
        return MAX_ERR_NONE;
    }
    if ((found = methods.find(gensym("anything"))) != methods.end()) {
        *result = method_call_typed(x, s, found->second, ac, av, rv);
        return MAX_ERR_NONE;
    }
    return MAX_ERR_GENERIC;
}

}  // namespace

// Returns the error code and drops the method's own return value; a result in atom form comes back
// only through rv.
t_max_err object_method_typed(void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    void* result = nullptr;
    return message_dispatch(x, s, ac, av, rv, &result);
}

void* message_deliver(void* x, t_symbol* sel, long ac, t_atom* av) {
    void* result = nullptr;
    t_max_err err = message_dispatch(x, sel, ac, av, nullptr, &result);
    // Only MAX_ERR_GENERIC is posted as a message not understood. An invalid object or null
    // selector gives MAX_ERR_INVALID_PTR and stays silent, as there may be no object to post for.
    if (err == MAX_ERR_GENERIC)
        object_error(static_cast<t_object*>(x), "doesn't understand \"%s\"", sel ? sel->s_name : "");
    return result;
}

void* typedmess(t_object* op, t_symbol* msg, short argc, t_atom* argp) {
    return message_deliver(op, msg, argc, argp);
}

// Passes all eight words on as they are, with no conversion and no look at the declared types, so
// the caller must know the method's real signature. A missing method gives null, which can't be
// told from a method that returned null.
void* object_method_imp(void* x, void* sym, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, void* p7,
                        void* p8) {
    method m = object_getmethod(x, static_cast<t_symbol*>(sym));
    if (!m) return nullptr;
    return reinterpret_cast<void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*)>(m)(
        x, p1, p2, p3, p4, p5, p6, p7, p8);
}

void* object_register(t_symbol* name_space, t_symbol* s, void* x) {
    object_extra* e = object_extra_of(x);
    if (!e || !name_space || !s) return nullptr;
    std::lock_guard<std::mutex> lock(objects_mutex());
    auto key = std::make_pair(name_space, s);
    auto it = registered_objects().find(key);
    // A name held by another object is refused rather than taken over; registering the same object
    // again under its name succeeds.
    if (it != registered_objects().end() && it->second != x) return nullptr;
    registered_objects()[key] = static_cast<t_object*>(x);
    e->registered_ns = name_space;
    e->registered_name = s;
    return x;
}

t_max_err object_unregister(void* x) {
    object_extra* e = object_extra_of(x);
    if (!e || !e->registered_name) return MAX_ERR_GENERIC;
    std::lock_guard<std::mutex> lock(objects_mutex());
    // The key is rebuilt from the names kept in the object, so the table need not be searched by
    // value. The names are then cleared, and a second call reports an error.
    registered_objects().erase({e->registered_ns, e->registered_name});
    e->registered_ns = nullptr;
    e->registered_name = nullptr;
    return MAX_ERR_NONE;
}

void* object_findregistered(t_symbol* name_space, t_symbol* s) {
    std::lock_guard<std::mutex> lock(objects_mutex());
    auto it = registered_objects().find({name_space, s});
    return it == registered_objects().end() ? nullptr : it->second;
}

t_max_err object_attach_byptr(void* x, void* registeredobject) {
    object_extra* client = object_extra_of(x);
    object_extra* server = object_extra_of(registeredobject);
    if (!client || !server || !object_is_live(x) || !object_is_live(registeredobject)) return MAX_ERR_INVALID_PTR;
    auto* xo = static_cast<t_object*>(x);
    auto* ro = static_cast<t_object*>(registeredobject);
    // Attaching twice leaves one link. Looking in the server's list is enough, because attaching
    // and detaching change both lists together.
    if (std::find(server->clients.begin(), server->clients.end(), xo) == server->clients.end()) {
        server->clients.push_back(xo);
        client->attached_to.push_back(ro);
    }
    return MAX_ERR_NONE;
}

void* object_attach_byptr_register(void* x, void* object_to_attach, t_symbol* name_space) {
    object_extra* e = object_extra_of(object_to_attach);
    if (!e) return nullptr;
    // An object that already has a name keeps it, and name_space is then ignored. A nameless one
    // gets a unique symbol, so its notifications can carry a name.
    if (!e->registered_name) object_register(name_space, symbol_unique(), object_to_attach);
    if (object_attach_byptr(x, object_to_attach) != MAX_ERR_NONE) return nullptr;
    return object_to_attach;
}

// Succeeds even if the two were not attached, since removing an absent entry changes nothing.
t_max_err object_detach_byptr(void* x, void* registeredobject) {
    object_extra* client = object_extra_of(x);
    object_extra* server = object_extra_of(registeredobject);
    if (!client || !server) return MAX_ERR_INVALID_PTR;
    auto* xo = static_cast<t_object*>(x);
    auto* ro = static_cast<t_object*>(registeredobject);
    server->clients.erase(std::remove(server->clients.begin(), server->clients.end(), xo), server->clients.end());
    client->attached_to.erase(std::remove(client->attached_to.begin(), client->attached_to.end(), ro),
                              client->attached_to.end());
    return MAX_ERR_NONE;
}

t_max_err object_notify(void* x, t_symbol* s, void* data) {
    object_extra* e = object_extra_of(x);
    if (!e) return MAX_ERR_INVALID_PTR;
    // A client may detach (or be freed) while it is notified.
    std::vector<t_object*> clients = e->clients;
    for (t_object* client : clients) {
        // A client freed by an earlier one's notify method is still in the copied list, so
        // liveness is checked before zgetfn reads its header.
        if (!object_is_live(client)) continue;
        method m = zgetfn(client, gensym("notify"));
        if (!m) continue;
        // The client gets the sender's registered name, which is null if it has none, then the
        // message, the sender and the data. Return values are ignored.
        reinterpret_cast<void* (*)(void*, t_symbol*, t_symbol*, void*, void*)>(m)(client, e->registered_name, s, x,
                                                                                  data);
    }
    return MAX_ERR_NONE;
}

// Clears val before any check that can fail, so a caller never sees a stale pointer there. A key
// stored with a null object still counts as found.
t_max_err object_obex_lookup(void* x, t_symbol* key, t_object** val) {
    object_extra* e = object_extra_of(x);
    if (val) *val = nullptr;
    if (!e || !val) return MAX_ERR_INVALID_PTR;
    auto it = e->obex.find(key);
    if (it == e->obex.end()) return MAX_ERR_GENERIC;
    *val = it->second;
    return MAX_ERR_NONE;
}

t_max_err object_obex_store(void* x, t_symbol* key, t_object* val) {
    object_extra* e = object_extra_of(x);
    if (!e) return MAX_ERR_INVALID_PTR;
    // Replaces any object stored under this key without freeing it; the map holds bare pointers.
    e->obex[key] = val;
    return MAX_ERR_NONE;
}

// A null parent makes a top-level patcher and a null filename leaves it without one. The result is
// released with object_free like any other object.
t_object* platform_patcher_new(t_object* parent, const char* filename) {
    auto* p = static_cast<patcher_rec*>(object_alloc(patcher_class()));
    if (!p) return nullptr;
    p->parent = parent;
    p->filename = filename ? gensym(filename) : nullptr;
    return &p->ob;
}

t_object* jpatcher_get_parentpatcher(t_object* p) {
    // The class check protects the cast below: a null pointer or an object of another class gives
    // null instead of being read as a patcher.
    if (object_class(p) != patcher_class()) return nullptr;
    return reinterpret_cast<patcher_rec*>(p)->parent;
}

t_symbol* jpatcher_get_filename(t_object* p) {
    if (object_class(p) != patcher_class()) return nullptr;
    return reinterpret_cast<patcher_rec*>(p)->filename;
}

void platform_set_creation_dictionary(t_dictionary* d) {
    // The dictionary is handed over through the symbol's s_thing, where code looking up "#D" can
    // find it. It stays bound until the next call, and passing null clears it.
    gensym("#D")->s_thing = reinterpret_cast<t_object*>(d);
}

// Draws nothing; it only counts the requests, which platform_redraw_count reads back.
void jbox_redraw(void* b) {
    object_extra* e = object_extra_of(b);
    if (e) e->redraws++;
}

long platform_redraw_count(void* box) {
    object_extra* e = object_extra_of(box);
    return e ? e->redraws : 0;
}
