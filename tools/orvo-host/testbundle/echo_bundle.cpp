// A small bundle for the command-line host's own tests: the class
// "host.echo" sends back what reaches it, with the number of the inlet
// that took it, so that scripts can be checked without the real bundle.
#include "platform/object.h"

namespace {

// Sends each message back out of the left outlet after giving its inlet number on the right one; a
// bang instead reports the gain attribute. main registers the class and sets echo_class, which
// echo_new needs to allocate an object.
struct echo_obj {
    t_object ob;
    long inlet_word;
    void* proxy;
    void* out_message;
    void* out_inlet;
    double gain;
};

t_class* echo_class = nullptr;

void* echo_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<echo_obj*>(object_alloc(echo_class));
    if (!x) return nullptr;
    // Set before the attribute arguments are read, so that "@gain 2" replaces the default.
    x->gain = 1.0;
    attr_args_process(x, static_cast<short>(ac), av);
    // Adds inlet 1 beside the object's own inlet 0.
    x->proxy = proxy_new(x, 1, &x->inlet_word);
    // Outlets are made from right to left, so this is outlet 1 and the one made next is outlet 0.
    x->out_inlet = intout(x);
    x->out_message = outlet_new(x, nullptr);
    return x;
}

void echo_free(echo_obj* x) {
    // The proxy must be freed by hand; the outlets go with the object.
    object_free(x->proxy);
}

void echo_anything(echo_obj* x, t_symbol* s, long ac, t_atom* av) {
    long inlet = proxy_getinlet(&x->ob);
    // The number goes first, so a receiver knows the inlet before the message arrives.
    outlet_int(x->out_inlet, inlet);
    outlet_anything(x->out_message, s, static_cast<short>(ac), av);
}

void echo_int(echo_obj* x, long n) {
    outlet_int(x->out_inlet, proxy_getinlet(&x->ob));
    outlet_int(x->out_message, n);
}

void echo_float(echo_obj* x, double f) {
    outlet_int(x->out_inlet, proxy_getinlet(&x->ob));
    outlet_float(x->out_message, f);
}

void echo_bang(echo_obj* x) {
    t_atom a;
    atom_setfloat(&a, x->gain);
    outlet_anything(x->out_message, gensym("gain"), 1, &a);
}

void echo_complain(echo_obj* x, t_symbol*, long ac, t_atom*) {
    object_error(&x->ob, "complaint with %ld arguments", ac);
}

}  // namespace

// Default visibility lets the host find main with dlsym even when other symbols are hidden.
__attribute__((visibility("default"))) int main(void) {
    common_symbols_init();
    t_class* c = class_new("host.echo", reinterpret_cast<method>(echo_new), reinterpret_cast<method>(echo_free),
                           sizeof(echo_obj), nullptr, A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(echo_anything), "anything", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(echo_anything), "list", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(echo_int), "int", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(echo_float), "float", A_FLOAT, 0);
    class_addmethod(c, reinterpret_cast<method>(echo_bang), "bang", 0);
    class_addmethod(c, reinterpret_cast<method>(echo_complain), "complain", A_GIMME, 0);
    // The type float64 must match the double at this offset, as the attribute reads and writes the
    // field directly.
    class_addattr(c, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(echo_obj, gain)));
    class_register(CLASS_BOX, c);
    echo_class = c;
    post("host.echo loaded");
    return 0;
}
