// The stand-in's "polybuffer": a named set of "buffer~" members named
// "<name>.1", "<name>.2", ... with its member count in the attribute "count".
#include "buffer_internal.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Whole, however long: a cut name could be another member's.
std::string polybuffer_member_name(const char* name, long index) {
    return std::string(name) + "." + std::to_string(index);
}

// The vector is held by pointer because object_alloc knows the class but not the C++ type, so it
// constructs no member. The count is kept beside it because the attribute reads that field
// directly; update it whenever the members change.
struct t_polybuffer {
    t_object ob;
    t_symbol* name;
    t_atom_long count;
    std::vector<t_buffer_obj*>* members;
};

t_class* polybuffer_class = nullptr;

void polybuffer_clear(t_polybuffer* x) {
    // Members go from the last, so that the names free up in reverse order of making.
    while (!x->members->empty()) {
        t_buffer_obj* b = x->members->back();
        // Taken off the list before it is freed, so code that reacts to the unbinding does not
        // find a dying buffer among the members.
        x->members->pop_back();
        object_free(b);
    }
    x->count = 0;
}

void* polybuffer_new(t_symbol*, long ac, t_atom* av) {
    t_polybuffer* x = (t_polybuffer*)object_alloc(polybuffer_class);
    if (!x) return nullptr;
    x->members = new std::vector<t_buffer_obj*>;
    x->count = 0;
    x->name = (ac > 0 && atom_gettype(av) == A_SYM) ? atom_getsym(av) : nullptr;
    // Binds the name only if it is free. A buffer reference set to this name still finds nothing,
    // since the object is not a "buffer~".
    if (x->name && !x->name->s_thing) x->name->s_thing = &x->ob;
    return x;
}

// The members go while the vector still exists. The name is released only if it is bound to this
// object, so another holder keeps it.
void polybuffer_free(t_polybuffer* x) {
    if (!x->members) return;
    polybuffer_clear(x);
    delete x->members;
    x->members = nullptr;
    if (x->name && x->name->s_thing == &x->ob) x->name->s_thing = nullptr;
}

// "appendempty" duration-ms [channels]: a new member of that many frames at
// the default rate.
void polybuffer_appendempty(t_polybuffer* x, t_symbol*, long ac, t_atom* av) {
    if (!x->name) return;
    double ms = ac > 0 ? atom_getfloat(av) : 0.;
    long channels = ac > 1 ? (long)atom_getlong(av + 1) : 1;
    // Numbering continues after the existing members: with three of them the new one ends in ".4".
    std::string name = polybuffer_member_name(x->name->s_name, (long)x->count + 1);
    // At 44.1 frames per millisecond, 1000 ms gives 44100 frames.
    t_buffer_obj* b = platform_buffer_new(name.c_str(), (long)std::lround(ms * 44.1), channels, 44100.);
    // The count has not moved, so the next attempt uses the same number again.
    if (!b) return;
    x->members->push_back(b);
    x->count = (t_atom_long)x->members->size();
}

void polybuffer_clear_message(t_polybuffer* x) {
    polybuffer_clear(x);
}

}  // namespace

// Called at the end of platform_buffer_setup, whose guard keeps it to a single run.
void polybuffer_setup(void) {
    t_class* c = class_new("polybuffer", buffer_method(polybuffer_new), buffer_method(polybuffer_free),
                           sizeof(t_polybuffer), nullptr, A_GIMME, 0);
    class_addmethod(c, buffer_method(polybuffer_appendempty), "appendempty", A_GIMME, 0);
    class_addmethod(c, buffer_method(polybuffer_clear_message), "clear", 0);
    // Ties the attribute to the count field by its offset, so reading it needs no getter.
    class_addattr(c, attr_offset_new("count", gensym("atom_long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     (long)offsetof(t_polybuffer, count)));
    class_register(gensym("box"), c);
    polybuffer_class = c;
}

t_object* platform_polybuffer_new(const char* name, long count, long frames, long channels, double sr) {
    platform_buffer_setup();
    t_atom a;
    atom_setsym(&a, gensym(name));
    t_polybuffer* x = (t_polybuffer*)object_new_typed(gensym("box"), gensym("polybuffer"), 1, &a);
    if (!x) return nullptr;
    for (long m = 1; m <= count; m++) {
        std::string member = polybuffer_member_name(name, m);
        t_buffer_obj* b = platform_buffer_new(member.c_str(), frames, channels, sr);
        // Stops at the first failure, so that position and number in the name stay in step. The
        // object is returned with the members made so far, which can be fewer than asked for.
        if (!b) break;
        x->members->push_back(b);
    }
    x->count = (t_atom_long)x->members->size();
    return &x->ob;
}

// Numbers start at 1, as in the member names; an index out of range or an object of another class
// gives null.
t_buffer_obj* platform_polybuffer_member(t_object* polybuffer, long index) {
    if (!polybuffer || object_class(polybuffer) != polybuffer_class) return nullptr;
    t_polybuffer* x = (t_polybuffer*)polybuffer;
    if (index < 1 || index > (long)x->members->size()) return nullptr;
    return (*x->members)[(size_t)index - 1];
}
