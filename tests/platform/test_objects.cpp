// Classes, typed and variable-argument dispatch, attributes and notification.
#include "fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The t_object must stay the first member: the tests pass &x->ob or x itself for the same object.
// The other fields are a record that the methods fill and the tests read.
struct probe_obj {
    t_object ob;
    long last_long;
    double last_double;
    t_symbol* last_sym;
    t_symbol* last_sel;
    // This has two uses: after creation it is the number of arguments before the first attribute,
    // and later the atom count of the last message that reached probe_anything.
    long last_ac;
    t_atom last_av[4];
    long mixed_l;
    double mixed_d;
    t_symbol* mixed_s;
    long calls;
    // attributes
    t_symbol* out;
    // One byte wide, so a value outside -128 to 127 has to be held at that range on the way in.
    char naming;
    double winsize;
    t_atom_long versionnumber;
    // The capacity of 3 is repeated in the registration of "outname", so the two must change
    // together. names_count tells how many entries are in use.
    t_atom names[3];
    long names_count;
    long setter_calls;
    long notified;
    t_symbol* notified_attr;
    long freed_marker;
};

t_class* probe_class = nullptr;
// Kept outside the object, because an instance can't be read after it has been freed.
long probe_frees = 0;

// Runs when a box is created by name. It allocates from probe_class, so the class must have been
// set up before.
void* probe_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<probe_obj*>(object_alloc(probe_class));
    if (!x) return nullptr;
    // This is the index of the first "@" argument, or ac if there is none. For "out1 4 @winsize 3"
    // it is 2.
    long n = attr_args_offset(static_cast<short>(ac), av);
    x->last_ac = n;
    // The attributes go through their setters, which write into x, so the object has to exist by
    // now.
    attr_args_process(x, static_cast<short>(ac), av);
    return x;
}

// The memory belongs to object_free, so this method counts and releases nothing.
void probe_free(probe_obj*) {
    probe_frees++;
}

void probe_int(probe_obj* x, long n) {
    x->last_long = n;
    x->last_sel = gensym("int");
    x->calls++;
}

void probe_float(probe_obj* x, double f) {
    x->last_double = f;
    x->last_sel = gensym("float");
    x->calls++;
}

// The parameter order has to match the types A_FLOAT, A_SYM, A_DEFLONG given at registration. The
// cast to method hides a mismatch from the compiler.
void probe_mixed(probe_obj* x, double d, t_symbol* s, long l) {
    x->mixed_d = d;
    x->mixed_s = s;
    x->mixed_l = l;
    x->calls++;
}

// Registered for both "anything" and "list", so the selector is what tells the two apart.
void probe_anything(probe_obj* x, t_symbol* s, long ac, t_atom* av) {
    x->last_sel = s;
    x->last_ac = ac;
    // At most four atoms are copied, the size of last_av, although last_ac keeps the full count. A
    // reader must not go past the smaller of the two.
    for (long i = 0; i < ac && i < 4; i++) x->last_av[i] = av[i];
    x->calls++;
}

void probe_bang(probe_obj* x) {
    x->last_sel = gensym("bang");
    x->calls++;
}

// The reply travels through rv, while the return value is just the error code. Two arguments give
// 20.
t_max_err probe_gimmeback(probe_obj* x, t_symbol*, long ac, t_atom*, t_atom* rv) {
    x->calls++;
    atom_setlong(rv, ac * 10);
    return MAX_ERR_NONE;
}

long probe_assist_like(probe_obj* x, void* box, long m, long a, char* s) {
    (void)box;
    // The bound is fixed at 64, so the caller's buffer must hold at least that many bytes.
    snprintf_zero(s, 64, "inlet %ld of %ld", a, m);
    // Returning a field lets a test choose the value beforehand and see that it comes back through
    // the dispatch.
    return x->calls;
}

// Values under 16 are raised to 16: 3 becomes 16, while 300.5 stays. The call is counted first, so
// an empty one counts too but leaves winsize alone.
t_max_err probe_winsize_set(probe_obj* x, void*, long ac, t_atom* av) {
    x->setter_calls++;
    if (ac && av) x->winsize = atom_getfloat(av) < 16 ? 16 : atom_getfloat(av);
    return MAX_ERR_NONE;
}

t_max_err probe_notify(probe_obj* x, t_symbol*, t_symbol* msg, void*, void* data) {
    // Other messages may arrive from an attached object, and they leave the counters unchanged.
    if (msg == _sym_attr_modified) {
        x->notified++;
        // For this message data is the attribute object, not the new value, so its name has to be
        // asked from it.
        x->notified_attr = static_cast<t_symbol*>(object_method(data, _sym_getname));
    }
    return MAX_ERR_NONE;
}

// Methods and attributes are added before the class is registered, and probe_class is set last,
// when the class is complete.
void probe_class_setup() {
    t_class* c = class_new("platform.probe", reinterpret_cast<method>(probe_new), reinterpret_cast<method>(probe_free),
                           sizeof(probe_obj), nullptr, A_GIMME, 0);
    // A list of argument types carries no count, so the closing 0 is what ends it. Without it the
    // call would read on past its arguments.
    class_addmethod(c, reinterpret_cast<method>(probe_int), "int", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(probe_float), "float", A_FLOAT, 0);
    // A_DEFLONG makes the last argument optional, with 0 in its place, while the float and the
    // symbol before it are required.
    class_addmethod(c, reinterpret_cast<method>(probe_mixed), "mixed", A_FLOAT, A_SYM, A_DEFLONG, 0);
    class_addmethod(c, reinterpret_cast<method>(probe_anything), "anything", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(probe_anything), "list", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(probe_bang), "bang", 0);
    class_addmethod(c, reinterpret_cast<method>(probe_gimmeback), "ask", A_GIMMEBACK, 0);
    // A_CANT marks a method that is called with plain C arguments. A typed message can't reach it,
    // since there is no list of types to convert atoms by.
    class_addmethod(c, reinterpret_cast<method>(probe_assist_like), "assist", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(probe_notify), "notify", A_CANT, 0);

    // With no accessors given, the value is read and written straight at this byte offset, so the
    // type named here must match the field.
    class_addattr(c, attr_offset_new("out", _sym_symbol, 0, nullptr, nullptr, offsetof(probe_obj, out)));
    CLASS_ATTR_STYLE_LABEL(c, "out", 0, "text", "Outlet Types");
    CLASS_ATTR_CATEGORY(c, "out", 0, "Behavior");
    CLASS_ATTR_BASIC(c, "out", 0);
    class_addattr(c, attr_offset_new("naming", _sym_char, 0, nullptr, nullptr, offsetof(probe_obj, naming)));
    CLASS_ATTR_ENUMVALS(c, "naming", 0, "Copy Static Dynamic");
    // Only the setter is replaced; the null getter leaves reading to the default access by offset.
    class_addattr(c, attr_offset_new("winsize", _sym_float64, 0, nullptr, reinterpret_cast<method>(probe_winsize_set),
                                     offsetof(probe_obj, winsize)));
    class_addattr(
        c, attr_offset_new("versionnumber", _sym_atom_long, 0, nullptr, nullptr, offsetof(probe_obj, versionnumber)));
    // The default is given as text, but it is kept as a number: it reads back as an A_LONG atom.
    CLASS_ATTR_DEFAULT(c, "versionnumber", 0, "0");
    CLASS_ATTR_SAVE(c, "versionnumber", 0);
    // The 3 is the macro's flags argument. The setting itself reads back as 1.
    CLASS_ATTR_INVISIBLE(c, "versionnumber", 3);
    // An array attribute needs two offsets: the first for the count in use, the second for the
    // values. The 3 is the capacity and must not exceed the size of names.
    class_addattr(c, attr_offset_array_new("outname", _sym_atom, 3, 0, nullptr, nullptr,
                                           offsetof(probe_obj, names_count), offsetof(probe_obj, names)));
    class_register(CLASS_BOX, c);
    probe_class = c;
}

// The setup has to have run before a test calls probe_make, because probe_class is null until
// then.
support_on_start setup_probe(probe_class_setup);

// Creation by name goes through the registered class and probe_new, so the arguments are
// processed. A bare object_alloc would skip that.
probe_obj* probe_make(long ac = 0, t_atom* av = nullptr) {
    return static_cast<probe_obj*>(object_new_typed(CLASS_BOX, gensym("platform.probe"), ac, av));
}

}  // namespace

TEST(Objects, AllocationIsZeroFilledWithTheHeaderMagic) {
    probe_obj* x = probe_make();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(reinterpret_cast<t_object*>(x)->o_magic, static_cast<t_ptr_uint>(0x68CEBD9B));
    uint64_t word;
    // Eight bytes are compared, so the upper half of the word must be zero as well. The magic must
    // lie exactly at offset 8.
    std::memcpy(&word, reinterpret_cast<char*>(x) + 8, sizeof word);
    EXPECT_EQ(word, 0x68CEBD9Bu);
    EXPECT_EQ(x->last_long, 0);
    EXPECT_EQ(x->out, nullptr);
    EXPECT_EQ(object_classname(x), gensym("platform.probe"));
    EXPECT_EQ(object_class(x), probe_class);
    EXPECT_EQ(object_class(nullptr), nullptr);
    // Other tests free probes too, so the count is compared with its value just before.
    long frees = probe_frees;
    EXPECT_EQ(object_free(x), MAX_ERR_NONE);
    EXPECT_EQ(probe_frees, frees + 1);
    EXPECT_EQ(object_new_typed(CLASS_BOX, gensym("no.such.class"), 0, nullptr), nullptr);
    // The same name is looked up in another namespace. Registration in CLASS_BOX doesn't make the
    // class visible in CLASS_NOBOX.
    EXPECT_EQ(object_new_typed(CLASS_NOBOX, gensym("platform.probe"), 0, nullptr), nullptr);
}

TEST(Objects, AllocationFailureGivesNull) {
    // A count of 1 makes the very next allocation fail.
    platform_fail_allocation(1);
    EXPECT_EQ(object_alloc(probe_class), nullptr);
    // Zero disarms the failure, so that nothing later is hit if the count wasn't used up.
    platform_fail_allocation(0);
}

TEST(Dispatch, TypedMethodsGetConvertedArguments) {
    probe_obj* x = probe_make();
    t_atom a[3];
    atom_setfloat(a, 2.75);
    typedmess(&x->ob, gensym("int"), 1, a);  // a float atom to an int method truncates
    EXPECT_EQ(x->last_long, 2);
    atom_setlong(a, 7);
    typedmess(&x->ob, gensym("float"), 1, a);
    EXPECT_DOUBLE_EQ(x->last_double, 7.0);

    atom_setlong(a, 3);
    atom_setsym(a + 1, gensym("abc"));
    atom_setlong(a + 2, -9);
    EXPECT_EQ(object_method_typed(x, gensym("mixed"), 3, a, nullptr), MAX_ERR_NONE);
    EXPECT_DOUBLE_EQ(x->mixed_d, 3.0);
    EXPECT_EQ(x->mixed_s, gensym("abc"));
    EXPECT_EQ(x->mixed_l, -9);
    // The third atom still holds -9 in memory. Getting 0 therefore shows that the count of 2
    // decides which atoms are read.
    object_method_typed(x, gensym("mixed"), 2, a, nullptr);  // the default long is 0
    EXPECT_EQ(x->mixed_l, 0);

    typedmess(&x->ob, gensym("bang"), 0, nullptr);
    EXPECT_EQ(x->last_sel, gensym("bang"));
    object_free(x);
}

TEST(Dispatch, VariableArgumentsAndFallbackToAnything) {
    probe_obj* x = probe_make();
    t_atom a[2];
    atom_setsym(a, gensym("foo"));
    atom_setfloat(a + 1, 0.5);
    // There is no "hello" method, so the message goes to "anything", which receives the selector
    // that was sent and not its own name.
    typedmess(&x->ob, gensym("hello"), 2, a);
    EXPECT_EQ(x->last_sel, gensym("hello"));
    ASSERT_EQ(x->last_ac, 2);
    EXPECT_EQ(atom_getsym(x->last_av), gensym("foo"));
    EXPECT_DOUBLE_EQ(atom_getfloat(x->last_av + 1), 0.5);
    typedmess(&x->ob, gensym("list"), 2, a);
    EXPECT_EQ(x->last_sel, gensym("list"));

    t_atom rv;
    // A known start value makes sure that the 20 below was written by the method: 2 atoms times
    // 10.
    atom_setlong(&rv, 0);
    EXPECT_EQ(object_method_typed(x, gensym("ask"), 2, a, &rv), MAX_ERR_NONE);
    EXPECT_EQ(atom_getlong(&rv), 20);
    object_free(x);
}

TEST(Dispatch, HostCalledMethodsTakeCArguments) {
    probe_obj* x = probe_make();
    // The method returns this field, so 5 is the value expected back from the call.
    x->calls = 5;
    char text[64] = "";
    EXPECT_NE(zgetfn(&x->ob, gensym("assist")), nullptr);
    EXPECT_EQ(zgetfn(&x->ob, gensym("dsp64")), nullptr);
    // Nothing converts these arguments to the method's parameter types, so each must already have
    // the right width: a real pointer for box, and 1L and 2L for the longs m and a.
    void* r = object_method(x, gensym("assist"), static_cast<void*>(nullptr), 1L, 2L, text);
    EXPECT_EQ(reinterpret_cast<long>(r), 5);
    EXPECT_STREQ(text, "inlet 2 of 1");
    // A host-called method is not a message.
    EXPECT_NE(object_method_typed(x, gensym("assist"), 0, nullptr, nullptr), MAX_ERR_NONE);
    object_free(x);
}

TEST(Dispatch, UnknownMessagePostsAnError) {
    // object_alloc takes the class pointer, so this class needs no registration. It has no
    // "anything" method either, which leaves the message no one to take it.
    t_class* c = class_new("platform.mute", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    auto* x = static_cast<t_object*>(object_alloc(c));
    typedmess(x, gensym("foo"), 0, nullptr);
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, post_kind::error);
    EXPECT_EQ(posts[0].text, "doesn't understand \"foo\"");
    // The object goes first, as it still refers to its class.
    object_free(x);
    class_free(c);
}

TEST(Attributes, BoxArgumentsGoThroughSetters) {
    t_atom av[8];
    atom_setsym(av, gensym("out1"));
    atom_setlong(av + 1, 4);
    atom_setsym(av + 2, gensym("@winsize"));
    atom_setlong(av + 3, 3);
    atom_setsym(av + 4, gensym("@outname"));
    atom_setsym(av + 5, gensym("a"));
    atom_setsym(av + 6, gensym("b"));
    atom_setsym(av + 7, gensym("@naming"));
    // The search stays within the count it is given. With all 8 atoms it stops at "@winsize",
    // index 2; with the first 2 it finds no "@" and returns the count itself.
    EXPECT_EQ(attr_args_offset(8, av), 2);
    EXPECT_EQ(attr_args_offset(2, av), 2);
    probe_obj* x = probe_make(8, av);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->last_ac, 2);
    EXPECT_EQ(x->setter_calls, 1);
    EXPECT_DOUBLE_EQ(x->winsize, 16.0);  // the setter's own clipping ran
    // An attribute takes the values up to the next "@" name, so "@naming" ends the list after "a"
    // and "b".
    ASSERT_EQ(x->names_count, 2);
    EXPECT_EQ(atom_getsym(x->names), gensym("a"));
    EXPECT_EQ(atom_getsym(x->names + 1), gensym("b"));
    EXPECT_EQ(x->naming, 0);  // "@naming" with no values changes nothing
    object_free(x);
}

TEST(Attributes, MessagesGettersAndNotification) {
    probe_obj* x = probe_make();
    // The probe is attached to itself, so changes to its own attributes arrive in its own
    // probe_notify.
    EXPECT_NE(object_attach_byptr_register(x, x, CLASS_BOX), nullptr);
    t_atom a;
    atom_setfloat(&a, 300.5);
    // An attribute's name works as a message. It takes precedence over "anything", and the value
    // passes through the custom setter.
    typedmess(&x->ob, gensym("winsize"), 1, &a);
    EXPECT_EQ(x->setter_calls, 1);
    EXPECT_DOUBLE_EQ(x->winsize, 300.5);
    EXPECT_EQ(x->notified, 1);
    EXPECT_EQ(x->notified_attr, gensym("winsize"));

    EXPECT_EQ(object_attr_setlong(x, gensym("naming"), 2), MAX_ERR_NONE);
    EXPECT_EQ(x->naming, 2);
    EXPECT_EQ(object_attr_getlong(x, gensym("naming")), 2);
    // An attribute without a setter of its own sends the notification too.
    EXPECT_EQ(x->notified_attr, gensym("naming"));
    object_attr_setsym(x, gensym("out"), gensym("nt"));
    EXPECT_EQ(object_attr_getsym(x, gensym("out")), gensym("nt"));
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, gensym("winsize")), 300.5);

    // The host's getter allocates when asked with 0 and null.
    t_atom names[2];
    atom_setsym(names, gensym("p"));
    atom_setsym(names + 1, gensym("q"));
    object_attr_setvalueof(x, gensym("outname"), 2, names);
    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, gensym("outname"), &ac, &av), MAX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av + 1), gensym("q"));
    // The getter allocated this array for the caller, who has to free it.
    sysmem_freeptr(av);

    EXPECT_EQ(object_attr_setdisabled(x, gensym("outname"), 1), MAX_ERR_NONE);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("outname")), 1);
    object_attr_setdisabled(x, gensym("outname"), 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("outname")), 0);
    // Setting an unknown attribute is reported through the return value.
    EXPECT_NE(object_attr_setlong(x, gensym("nosuch"), 1), MAX_ERR_NONE);
    object_free(x);
}

TEST(Attributes, SettingsAreKeptWithTheirTypes) {
    struct setting_case {
        const char* attr;
        const char* setting;
        std::vector<std::string> texts;
        short type;
    };
    // The label "Outlet Types" stays one symbol despite its space, while the enumvals text "Copy
    // Static Dynamic" is split into three. The type column guards against numbers being kept as
    // symbols, which the text comparison alone wouldn't show.
    const setting_case cases[] = {
        {"out", "label", {"Outlet Types"}, A_SYM},
        {"out", "style", {"text"}, A_SYM},
        {"out", "category", {"Behavior"}, A_SYM},
        {"out", "basic", {"1"}, A_LONG},
        {"naming", "enumvals", {"Copy", "Static", "Dynamic"}, A_SYM},
        {"versionnumber", "default", {"0"}, A_LONG},
        {"versionnumber", "save", {"1"}, A_LONG},
        {"versionnumber", "invisible", {"1"}, A_LONG},
    };
    for (const auto& k : cases) {
        // Count and pointer are cleared for each case, since what they hold on entry tells the
        // getter whether the caller brings a buffer.
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(class_attr_attr_getvalueof(probe_class, gensym(k.attr), gensym(k.setting), &ac, &av), MAX_ERR_NONE)
            << k.attr << " " << k.setting;
        // An ASSERT, because the loop below uses ac to index both the atoms and the expected
        // texts.
        ASSERT_EQ(ac, static_cast<long>(k.texts.size())) << k.setting;
        for (long i = 0; i < ac; i++) {
            EXPECT_EQ(av[i].a_type, k.type) << k.setting;
            char buf[64] = "";
            if (av[i].a_type == A_SYM)
                snprintf_zero(buf, sizeof buf, "%s", av[i].a_w.w_sym->s_name);
            else
                snprintf_zero(buf, sizeof buf, "%ld", atom_getlong(av + i));
            EXPECT_EQ(buf, k.texts[static_cast<size_t>(i)]) << k.setting;
        }
    }
    t_object* attr = class_attr_get(probe_class, gensym("winsize"));
    ASSERT_NE(attr, nullptr);
    // An attribute is an object in its own right and answers methods. The symbol comes back as a
    // plain pointer and can be compared directly.
    EXPECT_EQ(object_method(attr, _sym_getname), gensym("winsize"));
    EXPECT_EQ(object_method(attr, _sym_gettype), gensym("float64"));
}

TEST(Attributes, SetmethodReplacesTheAccessors) {
    // The size has to be that of probe_obj, though this is another class: the offset of winsize
    // and the shared setter both reach into that struct.
    t_class* c = class_new("platform.accessors", nullptr, nullptr, sizeof(probe_obj), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("winsize", _sym_float64, 0, nullptr, nullptr, offsetof(probe_obj, winsize)));
    auto getter = [](void*, void*, long* ac, t_atom** av) -> t_max_err {
        // Memory is allocated only when the caller brought none, the same protocol that the
        // default getters follow.
        if (*ac == 0 || !*av) *av = static_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        *ac = 1;
        // A fixed 99 can't be confused with the stored 16, so reading it proves that the getter
        // was used and not the field.
        atom_setlong(*av, 99);
        return MAX_ERR_NONE;
    };
    // A lambda without captures converts to a plain function pointer, and it is this pointer that
    // can be handed on as a method.
    t_max_err (*g)(void*, void*, long*, t_atom**) = getter;
    CLASS_ATTR_ACCESSORS(c, "winsize", g, probe_winsize_set);
    auto* x = static_cast<probe_obj*>(object_alloc(c));
    object_attr_setfloat(x, gensym("winsize"), 1.0);
    EXPECT_EQ(x->setter_calls, 1);
    // The value 1.0 was raised to 16 by the setter, which shows that the write didn't go straight
    // to the field.
    EXPECT_DOUBLE_EQ(x->winsize, 16.0);
    EXPECT_EQ(object_attr_getlong(x, gensym("winsize")), 99);
    object_free(x);
    class_free(c);
}

TEST(Objects, SymbolsBindAndAttachedClientsAreNotified) {
    probe_obj* x = probe_make();
    probe_obj* y = probe_make();
    t_symbol* s = symbol_unique();
    s->s_thing = &x->ob;
    EXPECT_EQ(s->s_thing, &x->ob);
    s->s_thing = nullptr;
    // The client comes first and the object it listens to second; the call returns the latter.
    EXPECT_EQ(object_attach_byptr_register(y, x, CLASS_BOX), x);
    t_object* attr = object_attr_get(x, gensym("winsize"));
    object_notify(x, _sym_attr_modified, attr);
    EXPECT_EQ(y->notified, 1);
    // Notifying goes to the attached clients. x isn't attached to itself here, so it hears
    // nothing.
    EXPECT_EQ(x->notified, 0);
    object_detach_byptr(y, x);
    object_notify(x, _sym_attr_modified, attr);
    EXPECT_EQ(y->notified, 1);
    object_attach_byptr_register(y, x, CLASS_BOX);
    object_free(y);  // a freed client is not notified
    // Nothing can be asserted on y any more. What is tested is that this call doesn't touch its
    // freed memory.
    object_notify(x, _sym_attr_modified, attr);
    object_free(x);
}

TEST(Objects, PatchersAndTheCreationDictionary) {
    probe_obj* x = probe_make();
    t_object* top = platform_patcher_new(nullptr, "song.maxpat");
    t_object* sub = platform_patcher_new(top, nullptr);
    object_obex_store(x, gensym("#P"), sub);
    t_object* p = nullptr;
    EXPECT_EQ(object_obex_lookup(x, gensym("#P"), &p), MAX_ERR_NONE);
    EXPECT_EQ(p, sub);
    // A patcher made without a name has a null filename, not an empty symbol.
    EXPECT_EQ(jpatcher_get_filename(sub), nullptr);
    EXPECT_EQ(jpatcher_get_parentpatcher(sub), top);
    EXPECT_EQ(jpatcher_get_filename(top), gensym("song.maxpat"));
    EXPECT_EQ(jpatcher_get_parentpatcher(top), nullptr);
    // A key that was never stored gives an error, so the return value has to be checked before p
    // is used.
    EXPECT_NE(object_obex_lookup(x, gensym("#B"), &p), MAX_ERR_NONE);

    t_dictionary* d = dictionary_new();
    platform_set_creation_dictionary(d);
    EXPECT_EQ(gensym("#D")->s_thing, reinterpret_cast<t_object*>(d));
    // Null removes the binding. This comes before d is freed, so "#D" never points to a dead
    // dictionary.
    platform_set_creation_dictionary(nullptr);
    EXPECT_EQ(gensym("#D")->s_thing, nullptr);

    jbox_redraw(x);
    jbox_redraw(x);
    // Two requests in a row count as two; they aren't merged into one.
    EXPECT_EQ(platform_redraw_count(x), 2);
    object_free(d);
    // The inner patcher is freed before the one that it names as its parent.
    object_free(sub);
    object_free(top);
    object_free(x);
}

TEST(Objects, ClassFlagsAndDoubleFree) {
    probe_obj* x = probe_make();
    t_class* c = object_class(x);
    EXPECT_TRUE(c->c_flags & CLASS_FLAG_BOX);
    EXPECT_FALSE(c->c_flags & CLASS_FLAG_UIOBJ);
    long alive = platform_objects_alive();
    object_free(x);
    EXPECT_EQ(platform_objects_alive(), alive - 1);
    // Both a second free and a free of null are answered with an error code. The pointer is just
    // passed on here, since its memory may no longer be read.
    EXPECT_EQ(object_free(x), MAX_ERR_INVALID_PTR);
    EXPECT_EQ(object_free(nullptr), MAX_ERR_INVALID_PTR);
}

namespace {

// Objects start zero-filled, so a null via means that no method took the message, and fields that
// a method leaves alone read as 0.
struct fallback_obj {
    t_object ob;
    t_symbol* via;  // which method took the last message
    t_symbol* sel;
    double value;
    long guarded;
};

// A float method is given no selector, so sel stays as it was.
void fallback_float(fallback_obj* x, double f) {
    x->via = gensym("float");
    x->value = f;
}

void fallback_list(fallback_obj* x, t_symbol* s, long ac, t_atom* av) {
    x->via = gensym("list");
    x->sel = s;
    // A list without atoms gives 0, and av isn't read then.
    x->value = ac ? atom_getfloat(av) : 0;
}

// The value isn't touched here, which is why the cases that end in "anything" expect 0.0 even when
// an atom was sent.
void fallback_anything(fallback_obj* x, t_symbol* s, long, t_atom*) {
    x->via = gensym("anything");
    x->sel = s;
}

}  // namespace

TEST(Dispatch, FallbacksBetweenMethods) {
    t_class* only_float = class_new("platform.onlyfloat", nullptr, nullptr, sizeof(fallback_obj), nullptr, 0);
    class_addmethod(only_float, reinterpret_cast<method>(fallback_float), "float", A_FLOAT, 0);
    t_class* list_any = class_new("platform.listany", nullptr, nullptr, sizeof(fallback_obj), nullptr, 0);
    class_addmethod(list_any, reinterpret_cast<method>(fallback_list), "list", A_GIMME, 0);
    class_addmethod(list_any, reinterpret_cast<method>(fallback_anything), "anything", A_GIMME, 0);
    // This flag closes the attribute to messages from the user and leaves it open to calls from
    // code.
    class_addattr(list_any, attr_offset_new("guarded", _sym_long, ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                            offsetof(fallback_obj, guarded)));
    struct fallback_case {
        t_class* c;
        const char* sel;
        long n;
        const char* via;
        double value;
    };
    // Numbers prefer "list" to "anything" when both exist: "int" with 4 arrives in the list method
    // as 4.0. A "bang" doesn't take that path and goes to "anything".
    const fallback_case cases[] = {
        {only_float, "int", 3, "float", 3.0},  // a number method stands in for the other
        {list_any, "int", 4, "list", 4.0},     // then "list"
        {list_any, "float", 2, "list", 2.0},    {list_any, "foo", 1, "anything", 0.0},
        {list_any, "bang", 0, "anything", 0.0},
    };
    for (const auto& k : cases) {
        auto* x = static_cast<fallback_obj*>(object_alloc(k.c));
        t_atom a;
        atom_setlong(&a, k.n);
        // An n of 0 means no atoms at all, not an atom holding 0, as the "bang" case needs.
        typedmess(&x->ob, gensym(k.sel), k.n ? 1 : 0, &a);
        EXPECT_EQ(x->via, gensym(k.via)) << k.sel;
        EXPECT_DOUBLE_EQ(x->value, k.value) << k.sel;
        object_free(x);
    }
    // An attribute that the user may not set is not a message, though the
    // host's own calls still set it.
    auto* x = static_cast<fallback_obj*>(object_alloc(list_any));
    t_atom a;
    atom_setlong(&a, 9);
    typedmess(&x->ob, gensym("guarded"), 1, &a);
    EXPECT_EQ(x->guarded, 0);
    // The refused attribute isn't an error: the message goes on down the normal path and ends in
    // "anything".
    EXPECT_EQ(x->via, gensym("anything"));
    object_attr_setlong(x, gensym("guarded"), 9);
    EXPECT_EQ(x->guarded, 9);
    object_free(x);
    class_free(only_float);
    class_free(list_any);
}

TEST(Attributes, GetterIntoACallerBufferWritesWhatFits) {
    probe_obj* x = probe_make();
    t_atom names[3];
    for (int i = 0; i < 3; i++) atom_setlong(names + i, 10 + i);
    object_attr_setvalueof(x, gensym("outname"), 3, names);
    t_atom out[2];
    // On entry ac is the room in the buffer, on return the number written. Three values are
    // stored, but 2 fit: 10 and 11.
    long ac = 2;
    t_atom* av = out;
    EXPECT_EQ(object_attr_getvalueof(x, gensym("outname"), &ac, &av), MAX_ERR_NONE);
    EXPECT_EQ(ac, 2);
    // The pointer is unchanged, so nothing was allocated and there is nothing to free.
    EXPECT_EQ(av, out);
    EXPECT_EQ(atom_getlong(out + 1), 11);
    // More values than the array holds: only its capacity is kept.
    t_atom many[5];
    for (int i = 0; i < 5; i++) atom_setlong(many + i, i);
    object_attr_setvalueof(x, gensym("outname"), 5, many);
    // Five values come in and the first three are kept. Writing them all would run past names into
    // the fields behind it.
    EXPECT_EQ(x->names_count, 3);
    object_free(x);
}

// A float past a field's range reaches an integer method or attribute held at
// that range (NaN as 0), never through an undefined conversion.
TEST(Dispatch, FloatsPastTheIntegerRangeSaturate) {
    probe_obj* x = probe_make();
    const double inf = std::numeric_limits<double>::infinity();
    // One atom is sent to a long and to a char, since the limits depend on the target: 300 fits
    // the first unchanged and is held at 127 in the second.
    struct {
        double f;
        long as_long;
        char as_char;
    } cases[] = {
        {inf, std::numeric_limits<long>::max(), 127},
        {-1e300, std::numeric_limits<long>::min(), -128},
        {std::nan(""), 0, 0},
        {300., 300, 127},
        {2.5, 2, 2},
    };
    for (const auto& c : cases) {
        t_atom a;
        atom_setfloat(&a, c.f);
        typedmess(&x->ob, gensym("int"), 1, &a);
        EXPECT_EQ(x->last_long, c.as_long) << c.f;
        object_attr_setvalueof(x, gensym("naming"), 1, &a);
        EXPECT_EQ(x->naming, c.as_char) << c.f;
    }
    object_free(x);
}
