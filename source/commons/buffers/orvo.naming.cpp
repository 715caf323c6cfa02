// Naming the output buffers: the policies (copy, static, dynamic) that choose
// an output's name, the generated names kept per store, slot and generation,
// and the "naming" and "outname" attributes.
#include "buffers/orvo.object_internal.h"

#include "forms/llll_commons.h"
#include "foundation/llll_commons_ext.h"
#include "framework/llll_maxinterface.h"

using namespace orvobufobj_internal;

// --- output naming ---

t_symbol* orvobufobj_llll_getsymbol(t_llll* ll, long store, long slot, long generation) {
    // Names are kept three levels deep: store, slot, generation. The arguments count from 0 and
    // the list from 1, so store 0, slot 2, generation 1 is element 2 of element 3 of element 1. A
    // missing level or an element of another type gives null.
    if (!ll) return nullptr;
    t_llllelem* a = llll_getindex(ll, store + 1, 0);
    if (!a || hatom_gettype(&a->value) != H_LLLL) return nullptr;
    t_llllelem* b = llll_getindex(hatom_getllll(&a->value), slot + 1, 0);
    if (!b || hatom_gettype(&b->value) != H_LLLL) return nullptr;
    t_llllelem* c = llll_getindex(hatom_getllll(&b->value), generation + 1, 0);
    if (!c || hatom_gettype(&c->value) != H_SYM) return nullptr;
    return hatom_getsym(&c->value);
}

// Stores a name at the address that orvobufobj_llll_getsymbol reads. The arguments are wrapped as
// lists for a substitution at a single address: store 0, slot 2, generation 1 becomes ((1 3 2)),
// and the name becomes ((name)).
void orvobufobj_llll_subssymbol(t_llll* ll, t_symbol* name, long store, long slot, long generation) {
    if (!ll) return;
    t_llll* addresses = llll_get();
    t_llll* address = llll_get();
    llll_appendlong(address, store + 1);
    llll_appendlong(address, slot + 1);
    llll_appendlong(address, generation + 1);
    llll_appendllll(addresses, address);
    t_llll* replacements = llll_get();
    t_llll* replacement = llll_get();
    llll_appendsym(replacement, name);
    llll_appendllll(replacements, replacement);
    t_llll* counts = llll_get();
    llll_appendlong(counts, 1);
    llll_multisubs(ll, addresses, replacements, counts);
}

// Chooses an output's name by the policy. Static keeps one name per slot, under generation 0;
// dynamic takes the name of the current generation; copy borrows the name at the same store and
// slot of the inlets. Generated names are stored, so the same address gives the same name again.
t_symbol* orvobufobj_output_get_symbol_unique(t_orvobufobj* x, long store, long slot, e_orvo_bufstatus* status) {
    if (x->naming == ORVOBUFOBJ_NAMING_STATIC) {
        t_symbol* s = orvobufobj_llll_getsymbol(x->generated_outnames, store, slot, 0);
        if (s) {
            // A name whose buffer was freed meanwhile makes a buffer of the
            // object's own again, counted and freed as generated.
            *status = orvo_buffer_getobject(s) ? ORVO_BUFSTATUS_NAMED : ORVO_BUFSTATUS_GENERATED;
            return s;
        }
        // The first request for this slot: the new name is stored at once, so that later calls
        // find it and orvobufobj_release_generated_outnames can release its buffer.
        s = symbol_unique();
        orvobufobj_llll_subssymbol(x->generated_outnames, s, store, slot, 0);
        *status = ORVO_BUFSTATUS_GENERATED;
        return s;
    }
    if (x->naming == ORVOBUFOBJ_NAMING_DYNAMIC) {
        // A store outside the counter array shares counter 0, which keeps the index within bounds.
        long counter_index = store >= 0 && store < ORVOBUFOBJ_MAX_COUNTERS ? store : 0;
        long g = (long)x->counters[counter_index];
        t_symbol* s = orvobufobj_llll_getsymbol(x->generated_outnames, store, slot, g);
        if (!s) {
            s = symbol_unique();
            orvobufobj_llll_subssymbol(x->generated_outnames, s, store, slot, g);
        }
        *status = ORVO_BUFSTATUS_GENERATED;
        // The counter belongs to the store and moves on with each call, so a repeated call for the
        // same slot gives another generation. Call it only when a name is really going to be used.
        x->counters[counter_index]++;
        return s;
    }
    *status = ORVO_BUFSTATUS_BORROWED;
    // This is the copy policy. The result is null when the inlet has no name there.
    return orvobufobj_get_inlet_buffer_name(x, store, slot);
}

void orvobufobj_refresh_outlet_names(t_orvobufobj* x, char force) {
    for (long i = 0; i < x->num_out_stores; i++) {
        t_orvobufobj_store* st = x->out_stores + i;
        for (long j = 0; j < st->count; j++) {
            t_orvobufobj_stored_buffer* sl = st->slots + j;
            // A name fixed by the user stays whatever the policy, even with force.
            if (sl->status == ORVO_BUFSTATUS_NAMED) continue;
            // Under the static policy a slot that has a name keeps it. Under the other two the
            // name is chosen anew on each refresh, since the input names or the generation may
            // have changed.
            if (force || x->naming != ORVOBUFOBJ_NAMING_STATIC || !sl->name) {
                e_orvo_bufstatus status;
                t_symbol* name = orvobufobj_output_get_symbol_unique(x, i, j, &status);
                slot_link(x, ORVOBUFOBJ_OUTLET, i, j, name, status);
            }
        }
    }
    // The first input's format goes to the first output only now that the
    // output is the one of this request.
    if (x->format_pending) {
        // Cleared before the copy, so one request's format is applied once.
        x->format_pending = 0;
        orvobufobj_store_copy_format(x, ORVOBUFOBJ_INLET, 0, 0, ORVOBUFOBJ_OUTLET, 0, 0);
    }
}

// Accepts the policy as a number from 0 to 2 or as a symbol. A bad number or another atom type
// leaves everything as it was, while an unknown symbol is reported and sets static.
t_max_err orvobufobj_setattr_naming(t_orvobufobj* x, t_object*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    char old = x->naming;
    if (atom_gettype(av) == A_LONG) {
        t_atom_long v = atom_getlong(av);
        // The field is one char; a value outside the policies is refused.
        if (v < 0 || v > 2) {
            object_error((t_object*)x, "Bad value %ld for naming", (long)v);
            return 0;
        }
        x->naming = (char)v;
    } else if (atom_gettype(av) == A_SYM) {
        t_symbol* s = atom_getsym(av);
        if (s == gensym("copy"))
            x->naming = ORVOBUFOBJ_NAMING_COPY;
        else if (s == gensym("static"))
            x->naming = ORVOBUFOBJ_NAMING_STATIC;
        else if (s == gensym("dynamic") || s == gensym("dyn"))
            x->naming = ORVOBUFOBJ_NAMING_DYNAMIC;
        else {
            object_error((t_object*)x, "Unknown naming mode.");
            x->naming = ORVOBUFOBJ_NAMING_STATIC;
        }
    } else {
        return 0;
    }
    // The names generated so far belong to the policy being left, so their buffers are released
    // before names are chosen by the new one. Setting the same policy again releases them too.
    orvobufobj_release_generated_outnames(x);
    // Tested before the lines below, so that they see the policy really in force and not the one
    // asked for.
    if (x->naming == ORVOBUFOBJ_NAMING_COPY && !(x->flags & ORVOBUFOBJ_FLAG_ALLOW_COPY_NAMING)) {
        object_warn((t_object*)x, "Object does not support 'Copy' naming mode. Switching to 'Static'.");
        x->naming = ORVOBUFOBJ_NAMING_STATIC;
    }
    // Under the copy policy the output names come from the inputs, so there is nothing for the
    // user to set.
    object_attr_setdisabled(x, gensym("outname"), x->naming == ORVOBUFOBJ_NAMING_COPY);
    // After copy the outputs still bear the names of input buffers, and static would keep a name
    // it finds. The forced refresh replaces them, so that results are not written into the user's
    // inputs.
    if (old == ORVOBUFOBJ_NAMING_COPY && x->naming != ORVOBUFOBJ_NAMING_COPY) orvobufobj_refresh_outlet_names(x, 1);
    return 0;
}

void orvobufobj_class_add_naming_attr(t_class* c) {
    class_addattr(c, attr_offset_new("naming", gensym("char"), 0, nullptr, llllobj_method(orvobufobj_setattr_naming),
                                     (long)offsetof(t_orvobufobj, naming)));
    CLASS_ATTR_STYLE(c, "naming", 0, "enumindex");
    CLASS_ATTR_LABEL(c, "naming", 0, "Output Naming Policy");
    // The menu stores the index of the chosen word, so the order of these words must match the
    // values of the policies.
    CLASS_ATTR_ENUMVALS(c, "naming", 0, "Copy Static Dynamic");
    CLASS_ATTR_BASIC(c, "naming", 0);
}

// Releases the buffer behind each generated name and then forgets the names. It must run before
// the list is cleared by other means, or the names needed to find the buffers are gone.
void orvobufobj_release_generated_outnames(t_orvobufobj* x) {
    if (!x->generated_outnames) return;
    // A flattened copy gives all names in one pass, whatever their depth, and leaves the nested
    // list whole until every buffer is dealt with.
    t_llll* flat = llll_clone(x->generated_outnames);
    llll_flatten(flat, 0, 0);
    for (t_llllelem* el = flat->head; el; el = el->next) {
        if (hatom_gettype(&el->value) != H_SYM) continue;
        t_symbol* name = hatom_getsym(&el->value);
        t_buffer_obj* buf = orvo_buffer_getobject(name);
        // A name may have no buffer, for one because it was freed elsewhere; there is nothing to
        // release then.
        if (!buf) continue;
        orvo_hashtab_clipcount(name);
        orvobufobj_buffer_release_raw(x, buf, name, 1);
    }
    llll_clear(x->generated_outnames);
    llll_free(flat);
}

// --- the outname attribute ---

t_max_err orvobufobj_getattr_outname(t_orvobufobj* x, t_object*, long* ac, t_atom** av) {
    // Expects to have the atoms allocated by the deparse. When the caller brings its own, it posts
    // an error and fills in nothing.
    if (*ac && *av) {
        object_post(nullptr, "Error in llll_Max_attr_get!");
        return 0;
    }
    *ac = (long)llll_deparse(x->outnames, av, 0, 0);
    return 0;
}

namespace {

// The name and status that one given element asks for: a symbol, or a
// sublist that begins with one, is a fixed name; anything else a fresh one.
t_symbol* outname_for(t_llllelem* e, bool allow_sublist, e_orvo_bufstatus* status) {
    if (e && hatom_gettype(&e->value) == H_SYM) {
        *status = ORVO_BUFSTATUS_NAMED;
        return hatom_getsym(&e->value);
    }
    if (allow_sublist && e && hatom_gettype(&e->value) == H_LLLL) {
        t_llll* sub = hatom_getllll(&e->value);
        // Only the first element of the sublist counts; the rest is ignored, as the store has a
        // single slot.
        if (sub->head && hatom_gettype(&sub->head->value) == H_SYM) {
            *status = ORVO_BUFSTATUS_NAMED;
            return hatom_getsym(&sub->head->value);
        }
    }
    *status = ORVO_BUFSTATUS_GENERATED;
    return symbol_unique();
}

}  // namespace

// Links each outlet store to the names given and rebuilds outnames from what was really linked,
// generated names included. With a one-slot store and a larger one, a (b c) links a to the first
// store and b and c to two slots of the second. Stores without an element get fresh names.
t_max_err orvobufobj_setattr_outname(t_orvobufobj* x, t_object*, long ac, t_atom* av) {
    t_llll* parsed = llll_parse(ac, av);
    if (!parsed) return 0;
    llll_clear(x->outnames);
    t_llllelem* e = parsed->head;
    for (long i = 0; i < x->num_out_stores; i++, e = e ? e->next : nullptr) {
        t_orvobufobj_store* st = x->out_stores + i;
        e_orvo_bufstatus status;
        // A one-slot store is written to outnames as a bare symbol, a larger one as a sublist, so
        // reading the attribute gives a value in the form that setting it takes.
        if (st->max == 1) {
            t_symbol* name = outname_for(e, true, &status);
            slot_link(x, ORVOBUFOBJ_OUTLET, i, 0, name, status);
            llll_appendsym(x->outnames, name);
            continue;
        }
        t_llll* sub = e && hatom_gettype(&e->value) == H_LLLL ? hatom_getllll(&e->value) : nullptr;
        // The store is resized before anything is linked, so that the slots exist. It keeps at
        // least one slot, even for an empty or absent sublist.
        orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, i, sub && sub->size > 0 ? (t_atom_long)sub->size : 1, 0);
        t_llll* names = llll_get();
        if (!sub || sub->size == 0) {
            // An empty sublist is passed on as null and so gets a generated name, while a bare
            // symbol given for a larger store names its first slot.
            t_symbol* name = outname_for(sub ? nullptr : e, false, &status);
            slot_link(x, ORVOBUFOBJ_OUTLET, i, 0, name, status);
            llll_appendsym(names, name);
        } else {
            long j = 0;
            // Also bounded by the store's actual count, so names for which the resize made no slot
            // are dropped.
            for (t_llllelem* s = sub->head; s && j < st->count; s = s->next, j++) {
                t_symbol* name = outname_for(s, false, &status);
                slot_link(x, ORVOBUFOBJ_OUTLET, i, j, name, status);
                llll_appendsym(names, name);
            }
        }
        llll_appendllll(x->outnames, names);
    }
    llll_free(parsed);
    return 0;
}

void orvobufobj_class_add_outname_attr(t_class* c) {
    // The field holds a pointer to a list, not an array of atoms. Access has to go through the
    // getter and setter given here, as the default ones would treat the pointer itself as atoms.
    class_addattr(
        c, attr_offset_array_new("outname", gensym("atom"), ORVOBUFOBJ_MAX_OUT_ATOMS, 0,
                                 llllobj_method(orvobufobj_getattr_outname), llllobj_method(orvobufobj_setattr_outname),
                                 0, (long)offsetof(t_orvobufobj, outnames)));
    CLASS_ATTR_STYLE(c, "outname", 0, "text");
    CLASS_ATTR_LABEL(c, "outname", 0, "Output Buffer Names");
    CLASS_ATTR_BASIC(c, "outname", 0);
}
