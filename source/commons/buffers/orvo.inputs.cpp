// What comes into the slots: the names an inlet receives (linked, or copied
// into the object's private buffer), the messages parsed into names with each
// polybuffer expanded to its members, and a sound file imported into a slot.
#include "buffers/orvo.object_internal.h"

#include "forms/llll_commons.h"
#include "foundation/llll_commons_ext.h"
#include "framework/llll_maxinterface.h"

#include <cstdio>

using namespace orvobufobj_internal;

// --- storing incoming names ---

void orvobufobj_store_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name) {
    if (!name) {
        object_error((t_object*)x, "Buffer has no name!");
        return;
    }
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    if (!sl) return;
    // A slot is filled in one of two ways: it refers to the named buffer itself, or the named
    // buffer's content is cloned into the slot's own. An inlet refers when the object makes no
    // inlet copies, the other side when naming is by copy.
    bool referenced = side == ORVOBUFOBJ_INLET ? (x->flags & ORVOBUFOBJ_FLAG_NO_INLET_COPIES) != 0
                                               : x->naming == ORVOBUFOBJ_NAMING_COPY;
    if (referenced) {
        sl->name = name;
        if (sl->ref)
            buffer_ref_set(sl->ref, name);
        else
            sl->ref = buffer_ref_new((t_object*)x, name);
        // The slot caches the buffer pointer, so it is fetched again each time the reference
        // changes; it is null when no buffer bears the name.
        sl->buf = sl->ref ? buffer_ref_getobject(sl->ref) : nullptr;
    } else {
        // This reference serves only to look the buffer up and is freed below. The slot's own name
        // and reference stay as they are, because only the content is taken over.
        t_buffer_ref* tmp = buffer_ref_new((t_object*)x, name);
        t_buffer_obj* src = tmp ? buffer_ref_getobject(tmp) : nullptr;
        if (src) {
            orvo_buffer_clone((t_object*)x, src, sl->buf);
        } else if (side == ORVOBUFOBJ_INLET) {
            // A private copy of a missing input would keep the previous
            // request's sound: it is emptied, and the user told.
            object_error((t_object*)x, "There is no buffer named '%s'", name->s_name);
            orvobufobj_store_empty_buffer(x, side, store, slot);
        }
        if (tmp) object_free(tmp);
    }
    // An inlet slot left without a buffer loses its reference and name too, so it does not go on
    // naming something that cannot be read.
    if (side == ORVOBUFOBJ_INLET && !sl->buf) {
        object_error((t_object*)x, "There is no buffer named '%s'", name->s_name);
        slot_free_ref(sl);
        sl->name = nullptr;
    }
}

// Element k of the list goes to slot k of the store. Slots past the end of the list are not
// touched here.
void orvobufobj_store_buffer_list(t_orvobufobj* x, t_llll* ll, long store, char format) {
    long k = 0;
    for (t_llllelem* el = ll ? ll->head : nullptr; el; el = el->next, k++) {
        if (hatom_gettype(&el->value) == H_SYM) {
            orvobufobj_store_buffer(x, ORVOBUFOBJ_INLET, store, k, hatom_getsym(&el->value));
            // The format copy is only noted here. orvobufobj_refresh_outlet_names carries it out
            // once the first output has its name for this request.
            if (k == 0 && format) x->format_pending = 1;
            continue;
        }
        // An element that is not a symbol names no buffer. With private copies the slot's buffer
        // is emptied, so the last request's sound does not remain; with references the slot is
        // unlinked, because emptying would wipe a buffer that belongs to someone else.
        if (!(x->flags & ORVOBUFOBJ_FLAG_NO_INLET_COPIES)) {
            char* text = nullptr;
            hatom_to_text_buf(&el->value, &text, 0, 6, nullptr);
            object_warn((t_object*)x, "No buffer %s found; empty buffer created.", text ? text : "");
            sysmem_freeptr(text);
            orvobufobj_store_empty_buffer(x, ORVOBUFOBJ_INLET, store, k);
        } else {
            t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, ORVOBUFOBJ_INLET, store, k);
            if (sl) {
                slot_free_ref(sl);
                sl->name = nullptr;
                sl->buf = nullptr;
            }
        }
    }
}

// Copies the format from the first slot to the second, and does nothing when either has no buffer.
void orvobufobj_store_copy_format(t_orvobufobj* x, e_orvobufobj_in_out side1, long store1, long slot1,
                                  e_orvobufobj_in_out side2, long store2, long slot2) {
    t_buffer_obj* from = orvobufobj_get_stored_buffer_obj(x, side1, store1, slot1);
    t_buffer_obj* to = orvobufobj_get_stored_buffer_obj(x, side2, store2, slot2);
    if (from && to) orvo_buffer_copy_format((t_object*)x, from, to);
}

// Leaves the slot's buffer in place with no frames, one channel and a rate of 44100. It resizes
// whatever buffer the slot holds, so callers here use it only for private copies.
void orvobufobj_store_empty_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot) {
    t_buffer_obj* buf = orvobufobj_get_stored_buffer_obj(x, side, store, slot);
    if (!buf) return;
    orvo_buffer_set_size_and_numchannels((t_object*)x, buf, 0, 1);
    orvo_buffer_set_sr((t_object*)x, buf, 44100.);
}

// --- parsing and lookup ---

t_llll* orvobufobj_parse_gimme(t_orvobufobj* x, long, t_symbol* s, long ac, t_atom* av) {
    // A clone is asked for because substitute_polybuffers edits the list in place.
    t_llll* ll = llllobj_parse_llll((t_object*)x, LLLLOBJ_VANILLA, s, ac, av, LLLLOBJ_PARSE_CLONE);
    if (ll) substitute_polybuffers(ll, (t_object*)x);
    return ll;
}

// Replaces each symbol that names a polybuffer by its members, at any depth, and keeps the order:
// a polybuffer drums with a count of 3 becomes drums.1 drums.2 drums.3. One with a count of 0 just
// disappears from the list.
void substitute_polybuffers(t_llll* ll, t_object* x) {
    if (!ll) return;
    t_llll_stack* stack = llll_stack_new();
    t_llllelem* el = ll->head;
    while (true) {
        while (el) {
            // Taken before any change, since el may be destroyed below. It also steps over the
            // members just inserted, which are not looked up again.
            t_llllelem* next = el->next;
            if (hatom_gettype(&el->value) == H_LLLL) {
                // The place to resume after the sublist is kept on a stack instead of by
                // recursion. It may be null when the sublist comes last.
                llll_stack_push(stack, next);
                el = hatom_getllll(&el->value)->head;
                continue;
            }
            t_object* pb =
                hatom_gettype(&el->value) == H_SYM ? orvo_polybuffer_getobject(hatom_getsym(&el->value)) : nullptr;
            if (pb) {
                const char* pbname = hatom_getsym(&el->value)->s_name;
                t_atom_long n = object_attr_getlong(pb, gensym("count"));
                for (t_atom_long m = 1; m <= n; m++) {
                    char member[32768];
                    int len = snprintf(member, sizeof(member), "%s.%ld", pbname, (long)m);
                    // A member name that does not fit is left out, never cut into another name.
                    if (len < 0 || len >= (int)sizeof(member)) {
                        object_error(x, "Buffer name too long");
                        continue;
                    }
                    llll_insertsym_before(gensym(member), el);
                }
                // The polybuffer's own element goes only after its members are in, as they are
                // inserted in front of it.
                llll_destroyelem(el);
            }
            el = next;
        }
        if (stack->count == 0) break;
        // A null popped here skips the inner loop, and the next outer level is popped in turn
        // until the stack is empty.
        el = (t_llllelem*)llll_stack_pop(stack);
    }
    llll_stack_destroy(stack);
}

long llll_contains_only_symbols_and_at_least_one(t_llll* ll) {
    if (!ll || !ll->head) return 0;
    for (t_llllelem* el = ll->head; el; el = el->next)
        if (hatom_gettype(&el->value) != H_SYM) return 0;
    return 1;
}

// Takes the names off the front of args. From ((a b) 3) it returns ((a b)) and leaves (3); from (a
// b 3) it returns (a) and leaves (b 3). When the first element is neither form, it returns null
// and args is unchanged.
t_llll* orvobufobj_extract_names_from_args(t_orvobufobj*, t_llll* args) {
    if (!args || !args->head) return nullptr;
    t_hatom* first = &args->head->value;
    t_llll* names = nullptr;
    if (hatom_gettype(first) == H_LLLL && llll_contains_only_symbols_and_at_least_one(hatom_getllll(first))) {
        names = llll_get();
        // The sublist is cloned because the original goes away with the first element of args
        // below.
        llll_appendllll(names, llll_clone(hatom_getllll(first)));
    } else if (hatom_gettype(first) == H_SYM) {
        names = llll_get();
        llll_appendsym(names, hatom_getsym(first));
    } else {
        return nullptr;
    }
    llll_behead(args);
    return names;
}

// --- importing ---

void orvobufobj_importreplace_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot,
                                     t_symbol* filename) {
    // The slot's own buffer is told to import the file, so the slot keeps its buffer and name.
    // Without a buffer nothing happens.
    t_buffer_obj* buf = orvobufobj_get_stored_buffer_obj(x, side, store, slot);
    if (!buf) return;
    t_atom a;
    atom_setsym(&a, filename);
    typedmess(buf, gensym("importreplace"), 1, &a);
}
