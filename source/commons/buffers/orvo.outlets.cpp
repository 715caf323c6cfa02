// Sending from the object's outlets: lists, bangs, and the names of the
// buffers an output store holds.
#include "buffers/orvo.object_internal.h"

#include "framework/llll_maxinterface.h"

using namespace orvobufobj_internal;

// --- output ---

void orvobufobj_outlet_anything(t_orvobufobj* x, long outlet, t_symbol* s, long ac, t_atom* av) {
    llllobj_outlet_anything((t_object*)x, LLLLOBJ_VANILLA, outlet, s, ac, av);
}

// A single symbol goes out as the message itself, several as a list; an empty set sends nothing.
void orvobufobj_outlet_symbol_list(t_orvobufobj* x, long outlet, long count, t_symbol** symbols) {
    if (count <= 0) return;
    if (count == 1) {
        orvobufobj_outlet_anything(x, outlet, symbols[0], 0, nullptr);
        return;
    }
    // Names past the limit are dropped, so the atom count still fits the 16 bits the host gives
    // it.
    if (count > ORVOBUFOBJ_MAX_OUT_ATOMS) count = ORVOBUFOBJ_MAX_OUT_ATOMS;
    t_atom* av = (t_atom*)sysmem_newptr(count * (long)sizeof(t_atom));
    if (!av) return;
    for (long k = 0; k < count; k++) atom_setsym(av + k, symbols[k]);
    orvobufobj_outlet_anything(x, outlet, gensym("list"), count, av);
    // The atoms are freed only after the send has returned, since the outlet call reads them.
    sysmem_freeptr(av);
}

void orvobufobj_outlet_llll(t_orvobufobj* x, long outlet, t_llll* ll) {
    llllobj_outlet_llll((t_object*)x, LLLLOBJ_VANILLA, outlet, ll);
}

void orvobufobj_outlet_bang(t_orvobufobj* x, long outlet) {
    llllobj_outlet_bang((t_object*)x, LLLLOBJ_VANILLA, outlet);
}

void orvobufobj_outlet_buffer(t_orvobufobj* x, long outlet) {
    if (outlet < 0 || outlet >= x->header.numouts) return;
    // The index among all outlets is turned into one among buffer stores; a result out of range
    // gives null and nothing is sent.
    t_orvobufobj_store* st = store_of(x, ORVOBUFOBJ_OUTLET, orvobufobj_outlet_to_bufoutlet(x, outlet));
    if (!st || st->count < 1 || !st->slots) return;
    t_symbol** names = (t_symbol**)sysmem_newptr((long)(st->count * (t_atom_long)sizeof(t_symbol*)));
    if (!names) return;
    long n = 0;
    // Unnamed slots are skipped and the rest closed up: a, none, c gives n = 2 and sends "list a
    // c".
    for (long j = 0; j < st->count; j++)
        if (st->slots[j].name) names[n++] = st->slots[j].name;
    orvobufobj_outlet_symbol_list(x, outlet, n, names);
    sysmem_freeptr(names);
}
