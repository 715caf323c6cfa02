// Helpers shared by the files of the buffer-object framework (orvo.object,
// orvo.registry, orvo.slots, orvo.naming, orvo.inputs, orvo.outlets); not
// part of the interface that buffer objects use.
#pragma once

#include "buffers/orvo.object.h"

namespace orvobufobj_internal {

// The host takes the atom count of a message as a 16-bit value: an outgoing
// list and the outname attribute hold at most this many atoms.
const long ORVOBUFOBJ_MAX_OUT_ATOMS = 32767;

inline t_orvobufobj_store* store_of(t_orvobufobj* x, e_orvobufobj_in_out side, long store) {
    if (side == ORVOBUFOBJ_INLET) return (store >= 0 && store < x->num_in_stores) ? x->in_stores + store : nullptr;
    if (side == ORVOBUFOBJ_OUTLET) return (store >= 0 && store < x->num_out_stores) ? x->out_stores + store : nullptr;
    return nullptr;
}

inline void slot_free_ref(t_orvobufobj_stored_buffer* sl) {
    if (sl->ref) object_free(sl->ref);
    sl->ref = nullptr;
}

// The name's count in the registry, when the registry holds the name.
bool registry_lookup(t_symbol* name, t_atom_long* count);

// Points a slot at the buffer~ of name under the given status (orvo.slots).
void slot_link(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name, int32_t status);

// Keeps the registration of a slot that a shrink dropped, to be given back
// when the object is freed (orvo.object).
void orvobufobj_remember_dropped(t_orvobufobj* x, t_symbol* name, bool own);

}  // namespace orvobufobj_internal
