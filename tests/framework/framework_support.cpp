// Test classes of the four object kinds built on the list-object framework,
// a plain recording object, the program's start hook and list helpers.
#include "framework_support.h"
#include "foundation/llll_commonsyms.h"
#include "parsers/strparser/strparser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

template <typename T>
t_llllobj_object* header_of(T* x) {
    return reinterpret_cast<t_llllobj_object*>(x);
}

// Parses whatever arrived and hands the list to store 0 without freeing it here. A null from the
// parser leaves the store as it was, yet received still goes up, so it counts messages, not lists
// stored. The casts need ob to stay the first member of T.
template <typename T>
void lltest_store(T* x, long kind, t_symbol* s, long ac, t_atom* av) {
    t_llll* ll = llllobj_parse_llll(reinterpret_cast<t_object*>(x), kind, s, ac, av, x->parse_flags);
    if (ll) llllobj_store_llll(reinterpret_cast<t_object*>(x), kind, ll, 0);
    x->received++;
}

// T and K must belong together: make and destroy cast x to the header type of kind K, which is
// right only if T starts with that header.
template <typename T, long K>
struct lltest_methods {
    static void* make(t_symbol* s, long ac, t_atom* av) {
        // Looked up by the name the object was made under, so one instantiation serves both
        // lltest.0 and lltest.notified.
        T* x = static_cast<T*>(object_alloc(class_findbyname(CLASS_BOX, s)));
        if (!x) return nullptr;
        // Counts the plain arguments before the first attribute. For 4b4 2 @out nt it is 2, giving
        // the outlet string 4b4 and two stores. With no plain arguments the outlet string is 4 and
        // there is one store.
        long head = attr_args_offset((short)ac, av);
        const char* outlets = head > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "4";
        long stores = head > 1 ? (long)atom_getlong(av + 1) : 1;
        // The default goes in before the attributes are read, and the setup comes after them, so
        // that it finds their values already in the object.
        x->parse_flags = LLLLOBJ_PARSE_RETAIN;
        attr_args_process(x, (short)ac, av);
        switch (K) {
            case LLLLOBJ_VANILLA: llllobj_obj_setup((t_llllobj_object*)x, stores, outlets, "text_a", "text_b"); break;
            case LLLLOBJ_MSP: llllobj_pxobj_setup((t_llllobj_pxobject*)x, stores, outlets, "text_a", "text_b"); break;
            case LLLLOBJ_UI: llllobj_jbox_setup((t_llllobj_jbox*)x, stores, outlets, "text_a", "text_b"); break;
            default: llllobj_pxjbox_setup((t_llllobj_pxjbox*)x, stores, outlets, "text_a", "text_b"); break;
        }
        return x;
    }
    // Has to pick the same kind as make did, since each header type has its own setup and free
    // functions.
    static void destroy(T* x) {
        switch (K) {
            case LLLLOBJ_VANILLA: llllobj_obj_free((t_llllobj_object*)x); break;
            case LLLLOBJ_MSP: llllobj_pxobj_free((t_llllobj_pxobject*)x); break;
            case LLLLOBJ_UI: llllobj_jbox_free((t_llllobj_jbox*)x); break;
            default: llllobj_pxjbox_free((t_llllobj_pxjbox*)x); break;
        }
    }
    static void anything(T* x, t_symbol* s, long ac, t_atom* av) { lltest_store(x, K, s, ac, av); }
    // Wraps the number in one atom under its own selector, so that it takes the same parsing path
    // as a list.
    static void in_int(T* x, t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        lltest_store(x, K, _sym_int, 1, &a);
    }
    static void in_float(T* x, double f) {
        t_atom a;
        atom_setfloat(&a, f);
        lltest_store(x, K, _sym_float, 1, &a);
    }
    static void dsp64(T* x, t_object* dsp, short* count, double sr, long n, long flags) {
        (void)x, (void)dsp, (void)count, (void)sr, (void)n, (void)flags;
    }
    static void lumonotify(T* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
        (void)s, (void)msg, (void)sender, (void)data;
        x->lumonotified++;
    }
};

// Builds a class and registers it under CLASS_BOX, where make and object_new_typed find it by
// name. The callers keep the result in a static, so a name is registered once. Registration comes
// last, when the methods and attributes are complete.
template <typename T, long K>
t_class* lltest_make_class(const char* name, bool with_lumonotify) {
    typedef lltest_methods<T, K> M;
    t_class* c = class_new(name, llllobj_method(M::make), llllobj_method(M::destroy), sizeof(T), nullptr, A_GIMME, 0);
    class_addmethod(c, llllobj_method(M::anything), "anything", A_GIMME, 0);
    class_addmethod(c, llllobj_method(M::anything), "list", A_GIMME, 0);
    class_addmethod(c, llllobj_method(M::in_int), "int", A_LONG, 0);
    class_addmethod(c, llllobj_method(M::in_float), "float", A_FLOAT, 0);
    if (K == LLLLOBJ_MSP || K == LLLLOBJ_UIMSP) class_addmethod(c, llllobj_method(M::dsp64), "dsp64", A_CANT, 0);
    if (K == LLLLOBJ_UI || K == LLLLOBJ_UIMSP) c->c_flags |= CLASS_FLAG_UIOBJ;
    if (with_lumonotify) class_addmethod(c, llllobj_method(M::lumonotify), "lumonotify", A_CANT, 0);
    // The offset is taken from T because a different header type precedes the field in each kind.
    class_addattr(c, attr_offset_new("other", gensym("atom_long"), 0, nullptr, nullptr, offsetof(T, other)));
    llllobj_class_add_default_lumo_attrs_and_methods(c, K);
    class_register(CLASS_BOX, c);
    return c;
}

// ---------------------------------------------------------------------------
// The plain object

struct t_plain {
    t_object ob;
};

// Messages are kept outside the objects, keyed by address. The local static is built at first use,
// so it does not depend on the order in which static objects of different files are set up.
std::map<t_object*, std::vector<plain_message>>& plain_log() {
    static std::map<t_object*, std::vector<plain_message>> log;
    return log;
}

void plain_record(t_plain* x, t_symbol* s, long ac, t_atom* av) {
    // The atoms are copied because the caller's array may not outlive the call: plain_int and
    // plain_float pass a local one.
    plain_log()[&x->ob].push_back({s ? s->s_name : "", std::vector<t_atom>(av, av + ac)});
}

void plain_int(t_plain* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    plain_record(x, _sym_int, 1, &a);
}

void plain_float(t_plain* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    plain_record(x, _sym_float, 1, &a);
}

// Without this, a new object at the same address would start with the old one's messages.
void plain_free(t_plain* x) {
    plain_log().erase(&x->ob);
}

// Declared ahead because plain_class needs its address while its body calls plain_class.
void* plain_make(t_symbol*, long, t_atom*);

t_class* plain_class() {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("lltest.plain", llllobj_method(plain_make), llllobj_method(plain_free), sizeof(t_plain), nullptr,
                      A_GIMME, 0);
        class_addmethod(c, llllobj_method(plain_record), "anything", A_GIMME, 0);
        class_addmethod(c, llllobj_method(plain_record), "list", A_GIMME, 0);
        class_addmethod(c, llllobj_method(plain_int), "int", A_LONG, 0);
        class_addmethod(c, llllobj_method(plain_float), "float", A_FLOAT, 0);
        class_register(CLASS_BOX, c);
    }
    return c;
}

void* plain_make(t_symbol*, long, t_atom*) {
    t_plain* x = static_cast<t_plain*>(object_alloc(plain_class()));
    if (x) plain_log()[&x->ob];
    return x;
}

// ---------------------------------------------------------------------------
// The program's start: the common symbols and the start-up check, which
// records the shared object that the fixture installed.

void framework_start(void) {
    llllobj_common_symbols_init();
    // classes and the stand-in's own objects are made once, before counting
    for (long kind = 0; kind < 4; kind++) lltest_class(kind);
    object_free(lltest_new_with_lumonotify("z"));
    object_free(plain_new());
    platform_install_lumo(PLATFORM_LUMO_FOREIGN);
    platform_install_lumo(PLATFORM_LUMO_NOT_OBJECT);
    // Has to be the last of the three installs, as it is the one in place when the version check
    // runs.
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    llllobj_check_version(lumo_get_current_llll_version());
    llllobj_test();
    support_add_balance_counter("host objects alive", platform_objects_alive);
}

support_on_start framework_start_hook(framework_start);

}  // namespace

t_class* lltest_class(long kind) {
    static t_class* classes[4] = {};
    if (kind < 0 || kind > 3) return nullptr;
    if (!classes[kind]) {
        // Template arguments must be compile-time constants, so the run-time kind is mapped by
        // hand. The numbers must keep matching the LLLLOBJ_ constants that make and destroy switch
        // on.
        switch (kind) {
            case 0: classes[0] = lltest_make_class<t_lltest_vanilla, 0>("lltest.0", false); break;
            case 1: classes[1] = lltest_make_class<t_lltest_msp, 1>("lltest.1", false); break;
            case 2: classes[2] = lltest_make_class<t_lltest_ui, 2>("lltest.2", false); break;
            default: classes[3] = lltest_make_class<t_lltest_uimsp, 3>("lltest.3", false); break;
        }
    }
    return classes[kind];
}

t_object* lltest_new(long kind, const char* outlets, long stores, const char* attrs) {
    // The class must be registered before it is looked up by name below.
    lltest_class(kind);
    std::vector<t_atom> av(2);
    atom_setsym(&av[0], gensym(outlets));
    atom_setlong(&av[1], stores);
    if (attrs) {
        std::vector<t_atom> more = atoms_of(attrs);
        av.insert(av.end(), more.begin(), more.end());
    }
    char name[16];
    snprintf(name, sizeof name, "lltest.%ld", kind);
    return static_cast<t_object*>(object_new_typed(CLASS_BOX, gensym(name), (long)av.size(), av.data()));
}

t_object* lltest_new_with_lumonotify(const char* outlets) {
    static t_class* c = lltest_make_class<t_lltest_vanilla, 0>("lltest.notified", true);
    (void)c;
    t_atom av[2];
    atom_setsym(av, gensym(outlets));
    atom_setlong(av + 1, 1);
    return static_cast<t_object*>(object_new_typed(CLASS_BOX, gensym("lltest.notified"), 2, av));
}

t_object* plain_new(void) {
    plain_class();
    return static_cast<t_object*>(object_new_typed(CLASS_BOX, gensym("lltest.plain"), 0, nullptr));
}

std::vector<plain_message>& plain_messages(t_object* x) {
    // An address not yet in the log gets an empty entry. The reference is good only while the
    // object lives, because plain_free erases the entry.
    return plain_log()[x];
}

t_llll* list_of(const char* text) {
    return llll_from_text_buf(text, 0, 0);
}

std::string text_of(t_llll* ll) {
    t_atomarray* aa = llll_deparse_to_aa(ll, 0);
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(aa, &ac, &av);
    // The atoms belong to aa, so the text is made before aa is freed; ll stays with the caller.
    std::string out = text_of_atoms(ac, av);
    object_free(aa);
    return out;
}

std::string text_of_message(const platform_message& m) {
    std::string out = m.selector ? m.selector->s_name : "";
    // A selector without atoms gets no trailing space, so such a message reads just null, for
    // example.
    if (!m.atoms.empty()) out += " " + text_of_atoms((long)m.atoms.size(), m.atoms.data());
    return out;
}

std::string text_of_message(const plain_message& m) {
    std::string out = m.selector;
    if (!m.atoms.empty()) out += " " + text_of_atoms((long)m.atoms.size(), m.atoms.data());
    return out;
}
