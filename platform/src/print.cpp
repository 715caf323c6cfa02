// The host's print class: posts made in a print object's name carry that
// name ("print" when it was made without one).
#include "objects_private.h"

namespace {

struct print_obj {
    t_object ob;
    t_symbol* name;
};

void* print_new(t_symbol*, long ac, t_atom* av);

t_class* print_class() {
    static t_class* c = [] {
        t_class* k =
            class_new("print", reinterpret_cast<method>(print_new), nullptr, sizeof(print_obj), nullptr, A_GIMME, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

void* print_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<print_obj*>(object_alloc(print_class()));
    if (!x) return nullptr;
    x->name = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : gensym("print");
    return x;
}

// Registered at load time, as the host's own classes are.
const bool print_registered = (print_class(), true);

}  // namespace

std::string object_post_name(t_object* x) {
    if (!x || !object_is_live(x)) return std::string();
    if (object_class(x) == print_class()) return reinterpret_cast<print_obj*>(x)->name->s_name;
    t_symbol* c = object_classname(x);
    return c ? c->s_name : std::string();
}
