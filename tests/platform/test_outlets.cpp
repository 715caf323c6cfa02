// Outlets, proxies and patch cords.
#include "fixture.h"

namespace {

// The t_object stays first so that a box_obj pointer can serve as an object pointer. Slot 0 of
// proxies stays null, because the leftmost inlet is the box itself.
struct box_obj {
    t_object ob;
    // Shared by both proxies, which were given its address. It holds the number of the inlet that
    // a message came in by.
    long inlet_word;
    void* proxies[3];
    void* outlets[3];
    long seen_inlet;
    long seen_word;
    t_symbol* seen_sel;
    long seen_ac;
    t_atom seen_av[4];
    long messages;
};

t_class* box_class = nullptr;

void* box_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<box_obj*>(object_alloc(box_class));
    if (!x) return nullptr;
    // Inlets are made from right to left, like the outlets below, so the highest number comes
    // first.
    for (long i = 2; i >= 1; i--) x->proxies[i] = proxy_new(x, i, &x->inlet_word);
    x->outlets[2] = outlet_new(x, nullptr);  // made first: ends up rightmost
    x->outlets[1] = intout(x);
    x->outlets[0] = outlet_new(x, "signal");
    return x;
}

void box_free(box_obj* x) {
    // The loop starts at 1 because slot 0 never holds a proxy. These proxies were made by the box,
    // so the box frees them.
    for (long i = 1; i <= 2; i++) object_free(x->proxies[i]);
}

void box_anything(box_obj* x, t_symbol* s, long ac, t_atom* av) {
    // The inlet is asked for while the message is being handled. It is recorded by both routes,
    // the call and the shared word, so that a test can compare them.
    x->seen_inlet = proxy_getinlet(&x->ob);
    x->seen_word = x->inlet_word;
    x->seen_sel = s;
    x->seen_ac = ac;
    for (long i = 0; i < ac && i < 4; i++) x->seen_av[i] = av[i];
    x->messages++;
}

// Wraps the number in an atom and hands it on, so that an int leaves the same kind of record as
// any other message.
void box_int(box_obj* x, long n) {
    t_atom a;
    atom_setlong(&a, n);
    box_anything(x, gensym("int"), 1, &a);
}

void box_setup() {
    box_class = class_new("platform.box", reinterpret_cast<method>(box_new), reinterpret_cast<method>(box_free),
                          sizeof(box_obj), nullptr, A_GIMME, 0);
    class_addmethod(box_class, reinterpret_cast<method>(box_anything), "anything", A_GIMME, 0);
    class_addmethod(box_class, reinterpret_cast<method>(box_anything), "list", A_GIMME, 0);
    class_addmethod(box_class, reinterpret_cast<method>(box_int), "int", A_LONG, 0);
    class_register(CLASS_BOX, box_class);
}

support_on_start setup_box(box_setup);

// Creating by name runs box_new. A bare object_alloc would give a box without proxies or outlets.
box_obj* box_make() {
    return static_cast<box_obj*>(object_new_typed(CLASS_BOX, gensym("platform.box"), 0, nullptr));
}

}  // namespace

TEST(Outlets, PlacedRightToLeft) {
    box_obj* x = box_make();
    ASSERT_EQ(platform_outlet_count(&x->ob), 3);
    EXPECT_EQ(platform_outlet(&x->ob, 0), x->outlets[0]);
    EXPECT_EQ(platform_outlet(&x->ob, 1), x->outlets[1]);
    EXPECT_EQ(platform_outlet(&x->ob, 2), x->outlets[2]);
    EXPECT_STREQ(platform_outlet_type(&x->ob, 0), "signal");
    // An outlet made with a null type reports an empty string, not null.
    EXPECT_STREQ(platform_outlet_type(&x->ob, 2), "");
    EXPECT_EQ(platform_outlet(&x->ob, 3), nullptr);
    // Two proxies and the box's own inlet make 3.
    EXPECT_EQ(platform_inlet_count(&x->ob), 3);
    object_free(x);
}

TEST(Outlets, ProbeRecordsEveryMessage) {
    box_obj* x = box_make();
    platform_probe* p = platform_probe_new(&x->ob, 2);
    t_atom a[2];
    atom_setsym(a, gensym("b1"));
    atom_setlong(a + 1, 3);
    outlet_anything(x->outlets[2], gensym("b0"), 2, a);
    // A null selector is allowed here, and the message is recorded as "list".
    outlet_list(x->outlets[2], nullptr, 2, a);
    outlet_int(x->outlets[2], -4);
    outlet_float(x->outlets[2], 0.25);
    outlet_bang(x->outlets[2]);
    outlet_int(x->outlets[1], 5);  // another outlet: not recorded
    auto m = platform_probe_messages(p);
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].selector, gensym("b0"));
    ASSERT_EQ(m[0].atoms.size(), 2u);
    EXPECT_EQ(atom_getsym(&m[0].atoms[0]), gensym("b1"));
    EXPECT_EQ(m[1].selector, gensym("list"));
    EXPECT_EQ(m[2].selector, gensym("int"));
    EXPECT_EQ(atom_getlong(&m[2].atoms[0]), -4);
    EXPECT_EQ(m[3].selector, gensym("float"));
    // The atom keeps its type, so 0.25 isn't turned into an integer on the way.
    EXPECT_EQ(m[3].atoms[0].a_type, A_FLOAT);
    EXPECT_EQ(m[4].selector, gensym("bang"));
    EXPECT_TRUE(m[4].atoms.empty());
    object_free(x);  // the probe outlives its outlet
    EXPECT_EQ(platform_probe_messages(p).size(), 5u);
    // The probe isn't freed along with the box, so the test has to do it.
    platform_probe_free(p);
}

TEST(Outlets, CordsReachProxyInletsWithTheirNumber) {
    box_obj* src = box_make();
    box_obj* dst = box_make();
    // The arguments are source, outlet, receiver, inlet, with both numbers counted from the left
    // starting at 0.
    ASSERT_EQ(platform_connect(&src->ob, 2, &dst->ob, 2), MAX_ERR_NONE);
    ASSERT_EQ(platform_connect(&src->ob, 1, &dst->ob, 0), MAX_ERR_NONE);
    // The receiver's inlets are 0 to 2, so a cord to inlet 3 is refused.
    EXPECT_NE(platform_connect(&src->ob, 1, &dst->ob, 3), MAX_ERR_NONE);
    t_atom a;
    atom_setsym(&a, gensym("x"));
    outlet_anything(src->outlets[2], gensym("names"), 1, &a);
    // The cord ends at a proxy, but the method runs on dst itself and learns the inlet from these
    // two values.
    EXPECT_EQ(dst->seen_inlet, 2);
    EXPECT_EQ(dst->seen_word, 2);
    EXPECT_EQ(dst->seen_sel, gensym("names"));
    outlet_int(src->outlets[1], 12);
    EXPECT_EQ(dst->seen_inlet, 0);
    EXPECT_EQ(dst->seen_sel, gensym("int"));
    EXPECT_EQ(atom_getlong(dst->seen_av), 12);
    // Inlet 1 through the host's own delivery.
    platform_send(&dst->ob, 1, gensym("list"), 1, &a);
    EXPECT_EQ(dst->seen_inlet, 1);
    EXPECT_EQ(dst->seen_word, 1);

    // Freeing the receiver cuts its cords: sending on reaches nothing freed.
    object_free(dst);
    // There is no result to check: the call must simply find no receiver.
    outlet_int(src->outlets[1], 1);
    // The cord went with its receiver, so there is nothing left to disconnect. The pointer in dst
    // is dead and serves here just to identify the cord.
    EXPECT_EQ(platform_disconnect(&src->ob, 1, &dst->ob, 0), MAX_ERR_GENERIC);
    object_free(src);
}
