// What the host stand-in's modules share about objects: the class records,
// the per-object state behind the header's two private words, and the
// registry of live objects.
#pragma once

#include "platform/platform.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct outlet_rec;
struct proxy_rec;
struct attr_rec;

struct method_rec {
    method fn;
    std::vector<short> types;  // A_GIMME, A_CANT, or the typed arguments
};

struct class_impl {
    std::map<t_symbol*, method_rec> methods;
    std::vector<short> new_types;
    std::vector<t_object*> attrs;  // attribute objects, in order of addition
    std::vector<t_symbol*> registered_in;
};

struct connection_rec {
    outlet_rec* from;
    t_object* to;
    long inlet;
};

// Lives behind o_inlets of every object the stand-in allocates.
struct object_extra {
    std::vector<proxy_rec*> proxies;
    std::vector<connection_rec> incoming;  // cords that end at this object
    std::vector<t_object*> clients;        // objects attached to this one
    std::vector<t_object*> attached_to;    // objects this one is attached to
    std::map<t_symbol*, t_object*> obex;
    std::set<t_symbol*> disabled_attrs;
    t_symbol* registered_ns = nullptr;
    t_symbol* registered_name = nullptr;
    long redraws = 0;
};

// Lives behind o_outlets: index 0 is the leftmost outlet.
typedef std::vector<outlet_rec*> outlet_vec;

object_extra* object_extra_of(void* x);
outlet_vec* object_outlets_of(void* x);
long object_is_live(void* x);

// A class private to the stand-in: created, never registered by name.
t_class* class_internal(const char* name, long size, method mfree);

// Takes a class out of a name space; the class itself stays.
void class_unregister(t_symbol* name_space, t_class* c);

// Hooks the modules run when an object goes away.
void outlets_object_freed(t_object* x);
void deferred_object_freed(void* x);
void attrs_class_free(t_class* c);

// Delivers a message as typedmess does, with the atom count whole.
void* message_deliver(void* x, t_symbol* sel, long ac, t_atom* av);

// Calls a method record with atoms as a message would.
void* method_call_typed(void* x, t_symbol* sel, const method_rec& m, long ac, t_atom* av, t_atom* rv);

// The text an atom is written as in the Max window and in atom_gettext.
std::string atom_text(const t_atom* a, bool quote_symbols);
// Splits a text into atoms as readatom does.
std::vector<t_atom> atoms_from_text(const char* text);

// The name a post in x's name carries (a print object's name, else the class).
std::string object_post_name(t_object* x);

// The calling thread becomes the main thread.
void threads_mark_main(void);
