// The stores of buffer slots: reading a slot, linking a slot to the buffer~
// of a name (creating it when none exists), resizing a store, and counting
// the buffers stored.
#include "buffers/orvo.object_internal.h"

using namespace orvobufobj_internal;

// --- slot access ---

t_orvobufobj_store* orvobufobj_get_store(t_orvobufobj* x, e_orvobufobj_in_out side, long store) {
    return store_of(x, side, store);
}

// Slots are found again by index on each call. A missing store, a store with no slots yet and an
// index outside 0 .. count - 1 all give null, and the getters below pass that null on, so callers
// can ask for any index without checking the range first.
t_orvobufobj_stored_buffer* orvobufobj_get_slot(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot) {
    t_orvobufobj_store* st = store_of(x, side, store);
    if (!st || !st->slots || slot < 0 || slot >= st->count) return nullptr;
    return st->slots + slot;
}

// Returns the pointer cached when the slot was last linked; the reference is not asked again here.
t_buffer_obj* orvobufobj_get_stored_buffer_obj(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot) {
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    return sl ? sl->buf : nullptr;
}

t_symbol* orvobufobj_get_stored_buffer_name(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot) {
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    return sl ? sl->name : nullptr;
}

t_buffer_ref* orvobufobj_get_stored_buffer_ref(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot) {
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    return sl ? sl->ref : nullptr;
}

t_symbol* orvobufobj_get_inlet_buffer_name(t_orvobufobj* x, long store, long slot) {
    return orvobufobj_get_stored_buffer_name(x, ORVOBUFOBJ_INLET, store, slot);
}

t_symbol* orvobufobj_get_outlet_buffer_name(t_orvobufobj* x, long store, long slot) {
    return orvobufobj_get_stored_buffer_name(x, ORVOBUFOBJ_OUTLET, store, slot);
}

t_buffer_ref* orvobufobj_get_inlet_buffer_ref(t_orvobufobj* x, long store, long slot) {
    return orvobufobj_get_stored_buffer_ref(x, ORVOBUFOBJ_INLET, store, slot);
}

t_buffer_obj* orvobufobj_get_inlet_buffer_obj(t_orvobufobj* x, long store, long slot) {
    return orvobufobj_get_stored_buffer_obj(x, ORVOBUFOBJ_INLET, store, slot);
}

t_buffer_ref* orvobufobj_get_outlet_buffer_ref(t_orvobufobj* x, long store, long slot) {
    return orvobufobj_get_stored_buffer_ref(x, ORVOBUFOBJ_OUTLET, store, slot);
}

t_buffer_obj* orvobufobj_get_outlet_buffer_obj(t_orvobufobj* x, long store, long slot) {
    return orvobufobj_get_stored_buffer_obj(x, ORVOBUFOBJ_OUTLET, store, slot);
}

// An out-of-range slot answers 0, and so does one emptied by slot_link, whose status goes back to
// borrowed.
char orvobufobj_is_buf_autoassigned(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot) {
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    return sl && sl->status == ORVO_BUFSTATUS_GENERATED;
}

long orvobufobj_outlet_to_bufoutlet(t_orvobufobj*, long outlet) {
    return outlet;
}

// --- linking ---

namespace orvobufobj_internal {

// Points a slot at the buffer~ of name; the earlier buffer is released under
// the slot's old status, and the new status is set before a created buffer
// is registered, so that a replaced generated buffer is freed, not leaked.
void slot_link(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name, int32_t status) {
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    if (!sl) {
        object_error((t_object*)x, "Can't reference to buffer.");
        return;
    }
    if (!name) {
        // Nothing to link to (an output named after a missing input): the slot
        // is left empty and skipped.
        if (x->naming != ORVOBUFOBJ_NAMING_DYNAMIC) orvobufobj_buffer_release(x, side, store, slot, false);
        // The reference object itself is kept, so that a later link of this slot can point it at a
        // new name.
        if (sl->ref) buffer_ref_set(sl->ref, nullptr);
        sl->name = nullptr;
        sl->buf = nullptr;
        // Under dynamic naming the release above is skipped, so the flag is cleared here; a
        // release would already have cleared it.
        sl->counted = 0;
        sl->status = ORVO_BUFSTATUS_BORROWED;
        return;
    }
    if (sl->ref) {
        // The reference moves to the new name before the release, which may free the buffer it was
        // following.
        buffer_ref_set(sl->ref, name);
        if (sl->name && sl->buf && x->naming != ORVOBUFOBJ_NAMING_DYNAMIC)
            orvobufobj_buffer_release(x, side, store, slot, false);
    } else {
        sl->ref = buffer_ref_new((t_object*)x, name);
    }
    sl->status = status;
    // From here the flag stands for the new buffer alone, and is set again only where a
    // registration is taken below.
    sl->counted = 0;
    if (!sl->ref) {
        object_error((t_object*)x, "Can't create new buffer reference.");
        sl->name = nullptr;
        sl->buf = nullptr;
        return;
    }
    if (buffer_ref_exists(sl->ref)) {
        sl->buf = buffer_ref_getobject(sl->ref);
        sl->name = name;
        t_atom_long n;
        // Only names already in the registry are counted. A buffer~ that was never registered
        // stays uncounted, so a release never frees it. A generated one shared by a second slot
        // goes from 1 to 2, and the first release brings it back to 1 and leaves the buffer alive.
        if (registry_lookup(name, &n)) {
            orvo_hashtab_inccount(name);
            sl->counted = 1;
        }
        return;
    }
    // No buffer~ answers to the name, yet something is bound to it, so a buffer made under it
    // would clash; a fresh symbol takes its place.
    if (name->s_thing) {
        object_error((t_object*)x,
                     "The symbol %s is already in use for something different than a buffer. Using uniquely "
                     "generated symbol instead.",
                     name->s_name);
        name = symbol_unique();
    }
    t_atom a;
    atom_setsym(&a, name);
    t_buffer_obj* buf = (t_buffer_obj*)object_new_typed(gensym("box"), gensym("buffer~"), 1, &a);
    // Set again because the name may have been replaced above and the buffer exists only now.
    buffer_ref_set(sl->ref, name);
    sl->buf = buf;
    sl->name = buf ? name : nullptr;
    if (buf && sl->status == ORVO_BUFSTATUS_GENERATED) {
        // Storing puts the name in with count 0 and the increment makes it 1. The order matters,
        // since the increment ignores names that are not in the registry.
        orvo_hashtab_store(name);
        orvo_hashtab_inccount(name);
        // Without a registry both calls above do nothing, so no registration is noted.
        sl->counted = orvo_hashtab_get() ? 1 : 0;
    }
}

}  // namespace orvobufobj_internal

void orvobufobj_buffer_link(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name) {
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    // The slot keeps its present status. For a missing slot the value passed is not used, as
    // slot_link posts its error and returns first.
    slot_link(x, side, store, slot, name, sl ? sl->status : ORVO_BUFSTATUS_NONE);
}

// Returns the count in effect afterwards, which can differ from the request: with max 10, asking
// for 12 gives 10, and a failed allocation leaves the old count.
t_atom_long orvobufobj_resize_store(t_orvobufobj* x, e_orvobufobj_in_out side, long store, t_atom_long n, char create) {
    t_orvobufobj_store* st = store_of(x, side, store);
    if (!st) return 0;
    if (n < 0) n = 0;
    // A max of 0 or less means no limit.
    if (st->max > 0 && n > st->max) n = st->max;
    long bytes = (long)(n * (t_atom_long)sizeof(t_orvobufobj_stored_buffer));
    if (!st->slots) {
        if (n < 1) return st->count;
        // The first allocation gives cleared slots and returns without linking any, whatever
        // create says.
        st->slots = (t_orvobufobj_stored_buffer*)sysmem_newptrclear(bytes);
        if (!st->slots) return st->count;
        st->count = n;
        return n;
    }
    if (n > st->count) {
        // The array may move here, so slot pointers obtained before a resize must not be used
        // after it.
        t_orvobufobj_stored_buffer* grown = (t_orvobufobj_stored_buffer*)sysmem_resizeptr(st->slots, bytes);
        if (!grown) return st->count;
        st->slots = grown;
        t_atom_long old = st->count;
        // The added memory is not cleared by the resize, and slot_link reads the old reference and
        // name of a slot, so each new one is set to empty first.
        for (t_atom_long j = old; j < n; j++) {
            st->slots[j] = t_orvobufobj_stored_buffer{nullptr, nullptr, nullptr, ORVO_BUFSTATUS_BORROWED, 0};
        }
        // Raised before the linking below, because orvobufobj_get_slot refuses an index at or past
        // count.
        st->count = n;
        bool private_inlet = side == ORVOBUFOBJ_INLET && !(x->flags & ORVOBUFOBJ_FLAG_NO_INLET_COPIES);
        if (create && (side == ORVOBUFOBJ_OUTLET || private_inlet)) {
            for (t_atom_long j = old; j < n; j++) {
                e_orvo_bufstatus status = ORVO_BUFSTATUS_GENERATED;
                // For outputs the naming call can change the status through its last argument;
                // inlets get a unique name and stay generated.
                t_symbol* name = side == ORVOBUFOBJ_OUTLET
                                     ? orvobufobj_output_get_symbol_unique(x, store, (long)j, &status)
                                     : symbol_unique();
                st->slots[j].status = ORVO_BUFSTATUS_GENERATED;
                slot_link(x, side, store, (long)j, name, status);
            }
        }
    } else if (n < st->count) {
        // A dropped slot keeps its registration, so that its buffer stays for a
        // regrown slot; the object remembers it and gives it back when freed.
        for (t_atom_long j = n; j < st->count; j++) {
            t_orvobufobj_stored_buffer* sl = st->slots + j;
            if (sl->counted && sl->name)
                orvobufobj_remember_dropped(x, sl->name,
                                            side == ORVOBUFOBJ_INLET || sl->status == ORVO_BUFSTATUS_GENERATED);
            slot_free_ref(sl);
        }
        // Room for one slot is kept even at n = 0, so slots stays non-null and a later growth
        // takes the branch above, which honours create.
        t_atom_long keep = n > 1 ? n : 1;
        t_orvobufobj_stored_buffer* cut = (t_orvobufobj_stored_buffer*)sysmem_resizeptr(
            st->slots, (long)(keep * (t_atom_long)sizeof(t_orvobufobj_stored_buffer)));
        // If the cut fails the larger block stays in use and only count shrinks.
        if (cut) st->slots = cut;
        st->count = n;
    }
    return st->count;
}

// --- counts ---

t_atom_long orvobufobj_get_num_stored_buffers(t_orvobufobj* x, e_orvobufobj_in_out side) {
    // Any other side has no stores and totals 0.
    long stores = side == ORVOBUFOBJ_OUTLET ? x->num_out_stores : side == ORVOBUFOBJ_INLET ? x->num_in_stores : 0;
    t_atom_long total = 0;
    // Slots count whether or not they hold a buffer: stores of 3 and 2 slots give 5.
    for (long i = 0; i < stores; i++) total += store_of(x, side, i)->count;
    return total;
}

namespace {

t_atom_long stored_count(t_orvobufobj* x, e_orvobufobj_in_out side, long store, char skip_empty) {
    t_orvobufobj_store* st = store_of(x, side, store);
    if (!st) return 0;
    t_atom_long n = st->count;
    // Only the empty tail is dropped. Frame counts 100, 0, 50, 0 give 3, since the gap at index 1
    // lies before a filled slot. The test on n also keeps a store without slots from being read.
    while (skip_empty && n > 0) {
        t_buffer_obj* b = st->slots[n - 1].buf;
        // A slot with no buffer and one whose buffer has no frames are both empty.
        if (b && buffer_getframecount(b) > 0) break;
        n--;
    }
    return n;
}

}  // namespace

t_atom_long orvobufobj_get_num_inlet_stored_buffers(t_orvobufobj* x, long store, char skip_empty) {
    return stored_count(x, ORVOBUFOBJ_INLET, store, skip_empty);
}

t_atom_long orvobufobj_get_num_outlet_stored_buffers(t_orvobufobj* x, long store, char skip_empty) {
    return stored_count(x, ORVOBUFOBJ_OUTLET, store, skip_empty);
}
