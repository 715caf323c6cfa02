// The buffer-object framework: stores of buffer slots, linking a slot to the
// buffer~ of a name, output naming by policy, the registry of generated
// buffers, storing and parsing incoming names, and the object's lifecycle,
// outname attribute, notifications and common methods.
#include "orvo.object.h"

#include "llll_append.h"
#include "llll_commons.h"
#include "llll_commons_ext.h"
#include "llll_maxinterface.h"
#include "lumo_mem.h"

#include <mpg123.h>

#include <cstdio>
#include <cstring>

namespace {

const long ORVOBUFOBJ_MAX_VIEWS = 10;
// The host takes the atom count of an outgoing message as a 16-bit value.
const long ORVOBUFOBJ_MAX_OUT_ATOMS = 32767;
const long ORVOBUFOBJ_MAX_TYPES = 256;

t_orvobufobj_store* store_of(t_orvobufobj* x, e_orvobufobj_in_out side, long store)
{
    if (side == ORVOBUFOBJ_INLET)
        return (store >= 0 && store < x->num_in_stores) ? x->in_stores + store : nullptr;
    if (side == ORVOBUFOBJ_OUTLET)
        return (store >= 0 && store < x->num_out_stores) ? x->out_stores + store : nullptr;
    return nullptr;
}

void slot_free_ref(t_orvobufobj_stored_buffer* sl)
{
    if (sl->ref)
        object_free(sl->ref);
    sl->ref = nullptr;
}

}  // namespace

static void orvobufobj_remember_dropped(t_orvobufobj* x, t_symbol* name, bool own);

// --- registry ---

namespace {

// The registry once made or found; it is never freed, so it stays valid
// whatever is bound to the public symbol later.
t_hashtab* the_registry = nullptr;

t_hashtab* registry_on_symbol(void)
{
    // Anything else bound to the public symbol "orvo" (a named receive, say)
    // is not used as the registry.
    t_object* thing = gensym("orvo")->s_thing;
    if (!thing || !object_isvalid(thing) || object_classname(thing) != gensym("hashtab"))
        return nullptr;
    return (t_hashtab*)thing;
}

}  // namespace

t_hashtab* orvo_hashtab_get(void)
{
    return the_registry ? the_registry : registry_on_symbol();
}

t_hashtab* orvo_hashtab_setup(void)
{
    if (the_registry)
        return the_registry;
    t_symbol* s = gensym("orvo");
    the_registry = registry_on_symbol();
    if (!the_registry) {
        // When the name is taken by something else the registry is kept
        // privately, so that generated buffers are still counted and freed.
        the_registry = hashtab_new(0);
        if (!s->s_thing)
            s->s_thing = (t_object*)the_registry;
    }
    return the_registry;
}

void orvo_hashtab_store(t_symbol* name)
{
    t_hashtab* h = orvo_hashtab_get();
    if (h && name)
        hashtab_storelong(h, name, 0);
}

namespace {

bool registry_lookup(t_symbol* name, t_atom_long* count)
{
    t_hashtab* h = orvo_hashtab_get();
    return h && name && hashtab_lookuplong(h, name, count) == MAX_ERR_NONE;
}

}  // namespace

void orvo_hashtab_inccount(t_symbol* name)
{
    t_atom_long n;
    if (registry_lookup(name, &n))
        hashtab_storelong(orvo_hashtab_get(), name, n + 1);
}

void orvo_hashtab_clipcount(t_symbol* name)
{
    t_atom_long n;
    if (registry_lookup(name, &n) && n != 0)
        hashtab_storelong(orvo_hashtab_get(), name, 1);
}

t_atom_long orvo_hashtab_getcount(t_symbol* name)
{
    t_atom_long n;
    return registry_lookup(name, &n) ? n : 0;
}

void orvobufobj_buffer_release_raw(t_orvobufobj*, t_buffer_obj* buf, t_symbol* name, char free)
{
    t_atom_long n;
    if (!name || !buf || !registry_lookup(name, &n))
        return;
    if (n < 2) {
        hashtab_chuckkey(orvo_hashtab_get(), name);
        if (free)
            object_free(buf);
    } else {
        hashtab_storelong(orvo_hashtab_get(), name, n - 1);
    }
}

void orvobufobj_buffer_release(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, bool keep)
{
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    // Only a registration that this slot took is given back.
    if (!sl || !sl->counted)
        return;
    sl->counted = 0;
    orvobufobj_buffer_release_raw(x, sl->buf, sl->name, !keep && sl->status == ORVO_BUFSTATUS_GENERATED);
}

// --- slot access ---

t_orvobufobj_store* orvobufobj_get_store(t_orvobufobj* x, e_orvobufobj_in_out side, long store)
{
    return store_of(x, side, store);
}

t_orvobufobj_stored_buffer* orvobufobj_get_slot(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot)
{
    t_orvobufobj_store* st = store_of(x, side, store);
    if (!st || !st->slots || slot < 0 || slot >= st->count)
        return nullptr;
    return st->slots + slot;
}

t_buffer_obj* orvobufobj_get_stored_buffer_obj(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot)
{
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    return sl ? sl->buf : nullptr;
}

t_symbol* orvobufobj_get_stored_buffer_name(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot)
{
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    return sl ? sl->name : nullptr;
}

t_buffer_ref* orvobufobj_get_stored_buffer_ref(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot)
{
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    return sl ? sl->ref : nullptr;
}

t_symbol* orvobufobj_get_inlet_buffer_name(t_orvobufobj* x, long store, long slot)
{
    return orvobufobj_get_stored_buffer_name(x, ORVOBUFOBJ_INLET, store, slot);
}

t_symbol* orvobufobj_get_outlet_buffer_name(t_orvobufobj* x, long store, long slot)
{
    return orvobufobj_get_stored_buffer_name(x, ORVOBUFOBJ_OUTLET, store, slot);
}

t_buffer_ref* orvobufobj_get_inlet_buffer_ref(t_orvobufobj* x, long store, long slot)
{
    return orvobufobj_get_stored_buffer_ref(x, ORVOBUFOBJ_INLET, store, slot);
}

t_buffer_obj* orvobufobj_get_inlet_buffer_obj(t_orvobufobj* x, long store, long slot)
{
    return orvobufobj_get_stored_buffer_obj(x, ORVOBUFOBJ_INLET, store, slot);
}

t_buffer_ref* orvobufobj_get_outlet_buffer_ref(t_orvobufobj* x, long store, long slot)
{
    return orvobufobj_get_stored_buffer_ref(x, ORVOBUFOBJ_OUTLET, store, slot);
}

t_buffer_obj* orvobufobj_get_outlet_buffer_obj(t_orvobufobj* x, long store, long slot)
{
    return orvobufobj_get_stored_buffer_obj(x, ORVOBUFOBJ_OUTLET, store, slot);
}

void orvobufobj_release_generated_outnames(t_orvobufobj* x)
{
    if (!x->generated_outnames)
        return;
    t_llll* flat = llll_clone(x->generated_outnames);
    llll_flatten(flat, 0, 0);
    for (t_llllelem* el = flat->head; el; el = el->next) {
        if (hatom_gettype(&el->value) != H_SYM)
            continue;
        t_symbol* name = hatom_getsym(&el->value);
        t_buffer_obj* buf = orvo_buffer_getobject(name);
        if (!buf)
            continue;
        orvo_hashtab_clipcount(name);
        orvobufobj_buffer_release_raw(x, buf, name, 1);
    }
    llll_clear(x->generated_outnames);
    llll_free(flat);
}

char orvobufobj_is_buf_autoassigned(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot)
{
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    return sl && sl->status == ORVO_BUFSTATUS_GENERATED;
}

long orvobufobj_outlet_to_bufoutlet(t_orvobufobj*, long outlet)
{
    return outlet;
}

// --- linking ---

namespace {

// Points a slot at the buffer~ of name; the earlier buffer is released under
// the slot's old status, and the new status is set before a created buffer
// is registered, so that a replaced generated buffer is freed, not leaked.
void slot_link(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name, int32_t status)
{
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    if (!sl) {
        object_error((t_object*)x, "Can't reference to buffer.");
        return;
    }
    if (!name) {
        // Nothing to link to (an output named after a missing input): the slot
        // is left empty and skipped.
        if (x->naming != ORVOBUFOBJ_NAMING_DYNAMIC)
            orvobufobj_buffer_release(x, side, store, slot, false);
        if (sl->ref)
            buffer_ref_set(sl->ref, nullptr);
        sl->name = nullptr;
        sl->buf = nullptr;
        sl->counted = 0;
        sl->status = ORVO_BUFSTATUS_BORROWED;
        return;
    }
    if (sl->ref) {
        buffer_ref_set(sl->ref, name);
        if (sl->name && sl->buf && x->naming != ORVOBUFOBJ_NAMING_DYNAMIC)
            orvobufobj_buffer_release(x, side, store, slot, false);
    } else {
        sl->ref = buffer_ref_new((t_object*)x, name);
    }
    sl->status = status;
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
        if (registry_lookup(name, &n)) {
            orvo_hashtab_inccount(name);
            sl->counted = 1;
        }
        return;
    }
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
    buffer_ref_set(sl->ref, name);
    sl->buf = buf;
    sl->name = buf ? name : nullptr;
    if (buf && sl->status == ORVO_BUFSTATUS_GENERATED) {
        orvo_hashtab_store(name);
        orvo_hashtab_inccount(name);
        sl->counted = orvo_hashtab_get() ? 1 : 0;
    }
}

}  // namespace

void orvobufobj_buffer_link(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name)
{
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    slot_link(x, side, store, slot, name, sl ? sl->status : ORVO_BUFSTATUS_NONE);
}

t_atom_long orvobufobj_resize_store(t_orvobufobj* x, e_orvobufobj_in_out side, long store, t_atom_long n,
                                    char create)
{
    t_orvobufobj_store* st = store_of(x, side, store);
    if (!st)
        return 0;
    if (n < 0)
        n = 0;
    if (st->max > 0 && n > st->max)
        n = st->max;
    long bytes = (long)(n * (t_atom_long)sizeof(t_orvobufobj_stored_buffer));
    if (!st->slots) {
        if (n < 1)
            return st->count;
        st->slots = (t_orvobufobj_stored_buffer*)sysmem_newptrclear(bytes);
        if (!st->slots)
            return st->count;
        st->count = n;
        return n;
    }
    if (n > st->count) {
        t_orvobufobj_stored_buffer* grown = (t_orvobufobj_stored_buffer*)sysmem_resizeptr(st->slots, bytes);
        if (!grown)
            return st->count;
        st->slots = grown;
        t_atom_long old = st->count;
        for (t_atom_long j = old; j < n; j++) {
            st->slots[j] = t_orvobufobj_stored_buffer{nullptr, nullptr, nullptr, ORVO_BUFSTATUS_BORROWED, 0};
        }
        st->count = n;
        bool private_inlet = side == ORVOBUFOBJ_INLET && !(x->flags & ORVOBUFOBJ_FLAG_NO_INLET_COPIES);
        if (create && (side == ORVOBUFOBJ_OUTLET || private_inlet)) {
            for (t_atom_long j = old; j < n; j++) {
                e_orvo_bufstatus status = ORVO_BUFSTATUS_GENERATED;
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
        t_atom_long keep = n > 1 ? n : 1;
        t_orvobufobj_stored_buffer* cut = (t_orvobufobj_stored_buffer*)sysmem_resizeptr(
            st->slots, (long)(keep * (t_atom_long)sizeof(t_orvobufobj_stored_buffer)));
        if (cut)
            st->slots = cut;
        st->count = n;
    }
    return st->count;
}

// --- output naming ---

t_symbol* orvobufobj_llll_getsymbol(t_llll* ll, long store, long slot, long generation)
{
    if (!ll)
        return nullptr;
    t_llllelem* a = llll_getindex(ll, store + 1, 0);
    if (!a || hatom_gettype(&a->value) != H_LLLL)
        return nullptr;
    t_llllelem* b = llll_getindex(hatom_getllll(&a->value), slot + 1, 0);
    if (!b || hatom_gettype(&b->value) != H_LLLL)
        return nullptr;
    t_llllelem* c = llll_getindex(hatom_getllll(&b->value), generation + 1, 0);
    if (!c || hatom_gettype(&c->value) != H_SYM)
        return nullptr;
    return hatom_getsym(&c->value);
}

void orvobufobj_llll_subssymbol(t_llll* ll, t_symbol* name, long store, long slot, long generation)
{
    if (!ll)
        return;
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

t_symbol* orvobufobj_output_get_symbol_unique(t_orvobufobj* x, long store, long slot, e_orvo_bufstatus* status)
{
    if (x->naming == ORVOBUFOBJ_NAMING_STATIC) {
        t_symbol* s = orvobufobj_llll_getsymbol(x->generated_outnames, store, slot, 0);
        if (s) {
            // A name whose buffer was freed meanwhile makes a buffer of the
            // object's own again, counted and freed as generated.
            *status = orvo_buffer_getobject(s) ? ORVO_BUFSTATUS_NAMED : ORVO_BUFSTATUS_GENERATED;
            return s;
        }
        s = symbol_unique();
        orvobufobj_llll_subssymbol(x->generated_outnames, s, store, slot, 0);
        *status = ORVO_BUFSTATUS_GENERATED;
        return s;
    }
    if (x->naming == ORVOBUFOBJ_NAMING_DYNAMIC) {
        long counter_index = store >= 0 && store < ORVOBUFOBJ_MAX_COUNTERS ? store : 0;
        long g = (long)x->counters[counter_index];
        t_symbol* s = orvobufobj_llll_getsymbol(x->generated_outnames, store, slot, g);
        if (!s) {
            s = symbol_unique();
            orvobufobj_llll_subssymbol(x->generated_outnames, s, store, slot, g);
        }
        *status = ORVO_BUFSTATUS_GENERATED;
        x->counters[counter_index]++;
        return s;
    }
    *status = ORVO_BUFSTATUS_BORROWED;
    return orvobufobj_get_inlet_buffer_name(x, store, slot);
}

void orvobufobj_refresh_outlet_names(t_orvobufobj* x, char force)
{
    for (long i = 0; i < x->num_out_stores; i++) {
        t_orvobufobj_store* st = x->out_stores + i;
        for (long j = 0; j < st->count; j++) {
            t_orvobufobj_stored_buffer* sl = st->slots + j;
            if (sl->status == ORVO_BUFSTATUS_NAMED)
                continue;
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
        x->format_pending = 0;
        orvobufobj_store_copy_format(x, ORVOBUFOBJ_INLET, 0, 0, ORVOBUFOBJ_OUTLET, 0, 0);
    }
}

t_max_err orvobufobj_setattr_naming(t_orvobufobj* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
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
    orvobufobj_release_generated_outnames(x);
    if (x->naming == ORVOBUFOBJ_NAMING_COPY && !(x->flags & ORVOBUFOBJ_FLAG_ALLOW_COPY_NAMING)) {
        object_warn((t_object*)x, "Object does not support 'Copy' naming mode. Switching to 'Static'.");
        x->naming = ORVOBUFOBJ_NAMING_STATIC;
    }
    object_attr_setdisabled(x, gensym("outname"), x->naming == ORVOBUFOBJ_NAMING_COPY);
    if (old == ORVOBUFOBJ_NAMING_COPY && x->naming != ORVOBUFOBJ_NAMING_COPY)
        orvobufobj_refresh_outlet_names(x, 1);
    return 0;
}

void orvobufobj_class_add_naming_attr(t_class* c)
{
    class_addattr(c, attr_offset_new("naming", gensym("char"), 0, nullptr, llllobj_method(orvobufobj_setattr_naming),
                                     (long)offsetof(t_orvobufobj, naming)));
    CLASS_ATTR_STYLE(c, "naming", 0, "enumindex");
    CLASS_ATTR_LABEL(c, "naming", 0, "Output Naming Policy");
    CLASS_ATTR_ENUMVALS(c, "naming", 0, "Copy Static Dynamic");
    CLASS_ATTR_BASIC(c, "naming", 0);
}

// --- storing incoming names ---

void orvobufobj_store_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, t_symbol* name)
{
    if (!name) {
        object_error((t_object*)x, "Buffer has no name!");
        return;
    }
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    if (!sl)
        return;
    bool referenced = side == ORVOBUFOBJ_INLET ? (x->flags & ORVOBUFOBJ_FLAG_NO_INLET_COPIES) != 0
                                               : x->naming == ORVOBUFOBJ_NAMING_COPY;
    if (referenced) {
        sl->name = name;
        if (sl->ref)
            buffer_ref_set(sl->ref, name);
        else
            sl->ref = buffer_ref_new((t_object*)x, name);
        sl->buf = sl->ref ? buffer_ref_getobject(sl->ref) : nullptr;
    } else {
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
        if (tmp)
            object_free(tmp);
    }
    if (side == ORVOBUFOBJ_INLET && !sl->buf) {
        object_error((t_object*)x, "There is no buffer named '%s'", name->s_name);
        slot_free_ref(sl);
        sl->name = nullptr;
    }
}

void orvobufobj_store_buffer_list(t_orvobufobj* x, t_llll* ll, long store, char format)
{
    long k = 0;
    for (t_llllelem* el = ll ? ll->head : nullptr; el; el = el->next, k++) {
        if (hatom_gettype(&el->value) == H_SYM) {
            orvobufobj_store_buffer(x, ORVOBUFOBJ_INLET, store, k, hatom_getsym(&el->value));
            if (k == 0 && format)
                x->format_pending = 1;
            continue;
        }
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

void orvobufobj_store_copy_format(t_orvobufobj* x, e_orvobufobj_in_out side1, long store1, long slot1,
                                  e_orvobufobj_in_out side2, long store2, long slot2)
{
    t_buffer_obj* from = orvobufobj_get_stored_buffer_obj(x, side1, store1, slot1);
    t_buffer_obj* to = orvobufobj_get_stored_buffer_obj(x, side2, store2, slot2);
    if (from && to)
        orvo_buffer_copy_format((t_object*)x, from, to);
}

void orvobufobj_store_empty_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot)
{
    t_buffer_obj* buf = orvobufobj_get_stored_buffer_obj(x, side, store, slot);
    if (!buf)
        return;
    orvo_buffer_set_size_and_numchannels((t_object*)x, buf, 0, 1);
    orvo_buffer_set_sr((t_object*)x, buf, 44100.);
}

// --- parsing and lookup ---

t_llll* orvobufobj_parse_gimme(t_orvobufobj* x, long, t_symbol* s, long ac, t_atom* av)
{
    t_llll* ll = llllobj_parse_llll((t_object*)x, LLLLOBJ_VANILLA, s, ac, av, LLLLOBJ_PARSE_CLONE);
    if (ll)
        substitute_polybuffers(ll, (t_object*)x);
    return ll;
}

void substitute_polybuffers(t_llll* ll, t_object* x)
{
    if (!ll)
        return;
    t_llll_stack* stack = llll_stack_new();
    t_llllelem* el = ll->head;
    while (true) {
        while (el) {
            t_llllelem* next = el->next;
            if (hatom_gettype(&el->value) == H_LLLL) {
                llll_stack_push(stack, next);
                el = hatom_getllll(&el->value)->head;
                continue;
            }
            t_object* pb = hatom_gettype(&el->value) == H_SYM ? orvo_polybuffer_getobject(hatom_getsym(&el->value))
                                                               : nullptr;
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
                llll_destroyelem(el);
            }
            el = next;
        }
        if (stack->count == 0)
            break;
        el = (t_llllelem*)llll_stack_pop(stack);
    }
    llll_stack_destroy(stack);
}

long llll_contains_only_symbols_and_at_least_one(t_llll* ll)
{
    if (!ll || !ll->head)
        return 0;
    for (t_llllelem* el = ll->head; el; el = el->next)
        if (hatom_gettype(&el->value) != H_SYM)
            return 0;
    return 1;
}

t_llll* orvobufobj_extract_names_from_args(t_orvobufobj*, t_llll* args)
{
    if (!args || !args->head)
        return nullptr;
    t_hatom* first = &args->head->value;
    t_llll* names = nullptr;
    if (hatom_gettype(first) == H_LLLL && llll_contains_only_symbols_and_at_least_one(hatom_getllll(first))) {
        names = llll_get();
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

namespace {

t_object* thing_of_class(t_symbol* s, const char* classname)
{
    if (!s || !s->s_thing || !object_isvalid(s->s_thing) || object_classname(s->s_thing) != gensym(classname))
        return nullptr;
    return s->s_thing;
}

}  // namespace

long orvo_buffer_symbol_is_buffer(t_symbol* s)
{
    return thing_of_class(s, "buffer~") ? 1 : 0;
}

t_buffer_obj* orvo_buffer_getobject(t_symbol* s)
{
    return thing_of_class(s, "buffer~");
}

long orvo_polybuffer_symbol_is_polybuffer(t_symbol* s)
{
    return thing_of_class(s, "polybuffer") ? 1 : 0;
}

t_object* orvo_polybuffer_getobject(t_symbol* s)
{
    return thing_of_class(s, "polybuffer");
}

t_symbol* orvo_bufferref_to_name(t_buffer_ref* ref)
{
    t_buffer_obj* buf = ref ? buffer_ref_getobject(ref) : nullptr;
    if (!buf)
        return nullptr;
    t_buffer_info info;
    if (buffer_getinfo(buf, &info) != MAX_ERR_NONE)
        return nullptr;
    return info.b_name;
}

// --- lifecycle ---

t_orvobufobj* orvobufobj_init(t_orvobufobj* x, long flags)
{
    orvo_hashtab_setup();
    x->timeunit = 0;
    x->ampunit = 0;
    x->envtimeunit = 2;
    x->envampunit = 0;
    x->pitchunit = 0;
    x->naming = ORVOBUFOBJ_NAMING_STATIC;
    systhread_mutex_new(&x->mutex, 0);
    x->outnames = llll_get();
    x->generated_outnames = llll_get();
    x->flags = flags;
    x->num_inlets = 0;
    x->num_in_stores = 0;
    x->num_out_stores = 0;
    return x;
}

namespace {

long count_store_chars(const char* types, long limit)
{
    long n = 0;
    for (long k = 0; types && types[k] && k < limit; k++)
        if (types[k] == 'e' || types[k] == 'E')
            n++;
    return n;
}

}  // namespace

void orvobufobj_setup(t_orvobufobj* x, const char* intypes, const char* outtypes, t_llll* names)
{
    long n = intypes ? (long)strlen(intypes) : 0;
    x->proxies = (void**)sysmem_newptrclear((n + 1) * (long)sizeof(void*));
    if (x->proxies)
        for (long i = n - 1; i >= 1; i--)
            x->proxies[i] = proxy_new(x, i, &x->proxy_inlet_number);
    x->num_inlets = (int32_t)n;

    long num_in = count_store_chars(intypes, n);
    x->in_stores = num_in ? (t_orvobufobj_store*)sysmem_newptrclear(num_in * (long)sizeof(t_orvobufobj_store)) : nullptr;
    x->num_in_stores = x->in_stores ? (int32_t)num_in : 0;
    long k = 0;
    for (long c = 0; c < n && k < x->num_in_stores; c++) {
        if (intypes[c] != 'e' && intypes[c] != 'E')
            continue;
        x->in_stores[k].max = intypes[c] == 'e' ? 1 : 0;
        orvobufobj_resize_store(x, ORVOBUFOBJ_INLET, k, 1, 0);
        t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, ORVOBUFOBJ_INLET, k, 0);
        if (sl) {
            sl->status = ORVO_BUFSTATUS_BORROWED;
            if (!(x->flags & ORVOBUFOBJ_FLAG_NO_INLET_COPIES))
                slot_link(x, ORVOBUFOBJ_INLET, k, 0, symbol_unique(), ORVO_BUFSTATUS_GENERATED);
        }
        k++;
    }

    long lists = 0;
    for (long c = 0; c < n; c++)
        if (intypes[c] == '4')
            lists++;
    long outlen = outtypes ? (long)strlen(outtypes) : 0;
    char* outcopy = (char*)sysmem_newptr(outlen + 1);
    if (outcopy) {
        for (long c = 0; c <= outlen; c++)
            outcopy[c] = (c < ORVOBUFOBJ_MAX_TYPES && (outtypes[c] == 'e' || outtypes[c] == 'E')) ? 'z' : outtypes[c];
        llllobj_obj_setup(&x->header, lists, outcopy);
        sysmem_freeptr(outcopy);
    }

    long num_out = count_store_chars(outtypes, ORVOBUFOBJ_MAX_TYPES);
    x->out_stores =
        num_out ? (t_orvobufobj_store*)sysmem_newptrclear(num_out * (long)sizeof(t_orvobufobj_store)) : nullptr;
    x->num_out_stores = x->out_stores ? (int32_t)num_out : 0;
    t_llllelem* given = names ? names->head : nullptr;
    k = 0;
    for (long c = 0; c < outlen && c < ORVOBUFOBJ_MAX_TYPES && k < x->num_out_stores; c++) {
        if (outtypes[c] != 'e' && outtypes[c] != 'E')
            continue;
        bool many = outtypes[c] == 'E';
        t_llll* sub = given && hatom_gettype(&given->value) == H_LLLL ? hatom_getllll(&given->value) : nullptr;
        t_orvobufobj_store* st = x->out_stores + k;
        st->max = many ? 0 : 1;
        t_atom_long count = (many && sub && sub->size > 0) ? (t_atom_long)sub->size : 1;
        orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, k, count, 0);
        t_llll* store_names = many ? llll_get() : nullptr;
        t_llllelem* sub_el = sub ? sub->head : nullptr;
        for (long j = 0; j < st->count; j++, sub_el = sub_el ? sub_el->next : nullptr) {
            t_symbol* name = nullptr;
            e_orvo_bufstatus status = ORVO_BUFSTATUS_BORROWED;
            if (sub_el && hatom_gettype(&sub_el->value) == H_SYM) {
                name = hatom_getsym(&sub_el->value);
                status = ORVO_BUFSTATUS_NAMED;
            } else if (st->count == 1 && given && hatom_gettype(&given->value) == H_SYM) {
                name = hatom_getsym(&given->value);
                status = ORVO_BUFSTATUS_NAMED;
            } else if (x->naming != ORVOBUFOBJ_NAMING_COPY) {
                name = orvobufobj_output_get_symbol_unique(x, k, j, &status);
            }
            st->slots[j].status = status;
            if (name)
                slot_link(x, ORVOBUFOBJ_OUTLET, k, j, name, status);
            t_symbol* linked = st->slots[j].name;
            if (many) {
                if (linked)
                    llll_appendsym(store_names, linked);
            } else if (linked) {
                llll_appendsym(x->outnames, linked);
            } else {
                t_hatom none;
                std::memset(&none, 0, sizeof(none));
                none.type = H_NULL;
                llll_appendhatom(x->outnames, &none);
            }
        }
        if (many)
            llll_appendllll(x->outnames, store_names);
        given = given ? given->next : nullptr;
        k++;
    }
}

t_orvobufobj* orvobufobj_init_and_setup(t_orvobufobj* x, const char* intypes, const char* outtypes, t_llll* names,
                                        long flags)
{
    orvobufobj_init(x, flags);
    orvobufobj_setup(x, intypes, outtypes, names);
    return x;
}

namespace {

bool orvobufobj_generated_here(t_orvobufobj* x, t_symbol* name)
{
    if (!name)
        return false;
    // A private copy of an input is the object's own too, also when an
    // output slot holds it under copy naming.
    for (long i = 0; i < x->num_in_stores; i++)
        for (long j = 0; j < x->in_stores[i].count; j++)
            if (x->in_stores[i].slots[j].status == ORVO_BUFSTATUS_GENERATED && x->in_stores[i].slots[j].name == name)
                return true;
    if (!x->generated_outnames)
        return false;
    t_llll* flat = llll_clone(x->generated_outnames);
    llll_flatten(flat, 0, 0);
    bool found = false;
    for (t_llllelem* el = flat->head; el && !found; el = el->next)
        found = hatom_gettype(&el->value) == H_SYM && hatom_getsym(&el->value) == name;
    llll_free(flat);
    return found;
}

// Gives back one registration held by a slot being freed. A buffer that this
// object generated goes with its last registration, whatever status the
// slot had when it took it again (a reused static name).
void orvobufobj_release_on_free(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot)
{
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    if (!sl || !sl->counted || !sl->name || !sl->buf)
        return;
    sl->counted = 0;
    bool own = sl->status == ORVO_BUFSTATUS_GENERATED || orvobufobj_generated_here(x, sl->name);
    orvobufobj_buffer_release_raw(x, sl->buf, sl->name, own);
}

// The registrations that slots dropped by a shrink still hold.
void orvobufobj_release_dropped(t_orvobufobj* x)
{
    if (!x->dropped)
        return;
    for (t_llllelem* el = x->dropped->head; el; el = el->next) {
        t_llll* entry = hatom_getllll(&el->value);
        t_symbol* name = hatom_getsym(&entry->head->value);
        bool own = hatom_getlong(&entry->tail->value) || orvobufobj_generated_here(x, name);
        orvobufobj_buffer_release_raw(x, orvo_buffer_getobject(name), name, own);
    }
    llll_free(x->dropped);
    x->dropped = nullptr;
}

}  // namespace

static void orvobufobj_remember_dropped(t_orvobufobj* x, t_symbol* name, bool own)
{
    if (!x->dropped)
        x->dropped = llll_get();
    t_llll* entry = llll_get();
    llll_appendsym(entry, name);
    llll_appendlong(entry, own ? 1 : 0);
    llll_appendllll(x->dropped, entry);
}

void orvobufobj_free(t_orvobufobj* x)
{
    x->freeing = 1;
    if (x->proxies) {
        for (long i = x->num_inlets - 1; i >= 1; i--)
            if (x->proxies[i])
                object_free(x->proxies[i]);
        sysmem_freeptr(x->proxies);
        x->proxies = nullptr;
    }
    for (long i = 0; i < x->num_in_stores; i++) {
        t_orvobufobj_store* st = x->in_stores + i;
        for (long j = 0; j < st->count; j++) {
            slot_free_ref(st->slots + j);
            orvobufobj_release_on_free(x, ORVOBUFOBJ_INLET, i, j);
        }
    }
    for (long i = 0; i < x->num_out_stores; i++) {
        t_orvobufobj_store* st = x->out_stores + i;
        for (long j = 0; j < st->count; j++) {
            slot_free_ref(st->slots + j);
            if (x->naming == ORVOBUFOBJ_NAMING_DYNAMIC)
                orvobufobj_release_generated_outnames(x);
            // Under dynamic naming too: a registered name that the slot took
            // from another object is given back, or that buffer would never go.
            orvobufobj_release_on_free(x, ORVOBUFOBJ_OUTLET, i, j);
        }
        sysmem_freeptr(st->slots);
    }
    sysmem_freeptr(x->out_stores);
    x->out_stores = nullptr;
    x->num_out_stores = 0;
    orvobufobj_release_dropped(x);
    // The inlet slots are kept until now so that the outlet releases can
    // tell the object's private copies.
    for (long i = 0; i < x->num_in_stores; i++)
        sysmem_freeptr(x->in_stores[i].slots);
    sysmem_freeptr(x->in_stores);
    x->in_stores = nullptr;
    x->num_in_stores = 0;
    if (x->outnames)
        llll_free(x->outnames);
    if (x->generated_outnames)
        llll_free(x->generated_outnames);
    x->outnames = x->generated_outnames = nullptr;
    if (x->mutex)
        systhread_mutex_free(x->mutex);
    x->mutex = nullptr;
    llllobj_obj_free(&x->header);
}

// --- the outname attribute ---

t_max_err orvobufobj_getattr_outname(t_orvobufobj* x, t_object*, long* ac, t_atom** av)
{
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
t_symbol* outname_for(t_llllelem* e, bool allow_sublist, e_orvo_bufstatus* status)
{
    if (e && hatom_gettype(&e->value) == H_SYM) {
        *status = ORVO_BUFSTATUS_NAMED;
        return hatom_getsym(&e->value);
    }
    if (allow_sublist && e && hatom_gettype(&e->value) == H_LLLL) {
        t_llll* sub = hatom_getllll(&e->value);
        if (sub->head && hatom_gettype(&sub->head->value) == H_SYM) {
            *status = ORVO_BUFSTATUS_NAMED;
            return hatom_getsym(&sub->head->value);
        }
    }
    *status = ORVO_BUFSTATUS_GENERATED;
    return symbol_unique();
}

}  // namespace

t_max_err orvobufobj_setattr_outname(t_orvobufobj* x, t_object*, long ac, t_atom* av)
{
    t_llll* parsed = llll_parse(ac, av);
    if (!parsed)
        return 0;
    llll_clear(x->outnames);
    t_llllelem* e = parsed->head;
    for (long i = 0; i < x->num_out_stores; i++, e = e ? e->next : nullptr) {
        t_orvobufobj_store* st = x->out_stores + i;
        e_orvo_bufstatus status;
        if (st->max == 1) {
            t_symbol* name = outname_for(e, true, &status);
            slot_link(x, ORVOBUFOBJ_OUTLET, i, 0, name, status);
            llll_appendsym(x->outnames, name);
            continue;
        }
        t_llll* sub = e && hatom_gettype(&e->value) == H_LLLL ? hatom_getllll(&e->value) : nullptr;
        orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, i, sub && sub->size > 0 ? (t_atom_long)sub->size : 1, 0);
        t_llll* names = llll_get();
        if (!sub || sub->size == 0) {
            t_symbol* name = outname_for(sub ? nullptr : e, false, &status);
            slot_link(x, ORVOBUFOBJ_OUTLET, i, 0, name, status);
            llll_appendsym(names, name);
        } else {
            long j = 0;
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

void orvobufobj_class_add_outname_attr(t_class* c)
{
    class_addattr(c, attr_offset_array_new("outname", gensym("atom"), 32767, 0,
                                           llllobj_method(orvobufobj_getattr_outname),
                                           llllobj_method(orvobufobj_setattr_outname), 0,
                                           (long)offsetof(t_orvobufobj, outnames)));
    CLASS_ATTR_STYLE(c, "outname", 0, "text");
    CLASS_ATTR_LABEL(c, "outname", 0, "Output Buffer Names");
    CLASS_ATTR_BASIC(c, "outname", 0);
}

// --- notifications and common methods ---

t_max_err orvobufobj_notify(t_orvobufobj* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    if (x->freeing)
        return 0;
    t_max_err res = 0;
    for (int side = ORVOBUFOBJ_OUTLET; side >= ORVOBUFOBJ_INLET; side--) {
        long stores = side == ORVOBUFOBJ_OUTLET ? x->num_out_stores : x->num_in_stores;
        for (long i = 0; i < stores; i++) {
            t_orvobufobj_store* st = store_of(x, (e_orvobufobj_in_out)side, i);
            for (long j = 0; j < st->count; j++) {
                t_orvobufobj_stored_buffer* sl = st->slots + j;
                if (!sl->ref)
                    continue;
                if (buffer_ref_notify(sl->ref, s, msg, sender, data) != 0)
                    res = -1;
                if (msg != gensym("globalsymbol_unbinding") || data != sl->buf)
                    continue;
                t_buffer_obj* again = buffer_ref_getobject(sl->ref);
                if (again) {
                    sl->buf = again;
                } else {
                    orvobufobj_buffer_release(x, (e_orvobufobj_in_out)side, i, j, true);
                    slot_free_ref(sl);
                    sl->buf = nullptr;
                    sl->name = nullptr;
                    // An emptied slot must be named again by the next refresh.
                    sl->status = ORVO_BUFSTATUS_BORROWED;
                }
            }
        }
    }
    return res;
}

void orvobufobj_open(t_orvobufobj* x)
{
    t_atom_long total = orvobufobj_get_num_stored_buffers(x, ORVOBUFOBJ_OUTLET);
    if (total > ORVOBUFOBJ_MAX_VIEWS)
        object_warn((t_object*)x, "More than %ld buffers stored as output. Only first %ld buffers shown",
                    ORVOBUFOBJ_MAX_VIEWS, ORVOBUFOBJ_MAX_VIEWS);
    long shown = 0;
    for (long i = 0; i < x->num_out_stores && shown < ORVOBUFOBJ_MAX_VIEWS; i++) {
        t_orvobufobj_store* st = x->out_stores + i;
        for (long j = 0; j < st->count && shown < ORVOBUFOBJ_MAX_VIEWS; j++, shown++)
            if (st->slots[j].buf)
                buffer_view(st->slots[j].buf);
    }
}

void orvobufobj_dblclick(t_orvobufobj* x)
{
    orvobufobj_open(x);
}

void orvobufobj_writegeneral(t_orvobufobj* x, t_symbol* s, long ac, t_atom* av)
{
    long slot = 0;
    if (ac > 0 && atom_gettype(av) == A_LONG) {
        slot = (long)atom_getlong(av) - 1;
        ac--;
        av++;
    }
    t_buffer_obj* buf = orvobufobj_get_outlet_buffer_obj(x, 0, slot);
    if (buf)
        typedmess(buf, s, (short)ac, av);
}

void orvobufobj_reset(t_orvobufobj* x)
{
    for (long i = 0; i < ORVOBUFOBJ_MAX_COUNTERS; i++)
        x->counters[i] = 0;
}

void orvobufobj_add_common_methods(t_class* c)
{
    class_addmethod(c, llllobj_method(orvobufobj_notify), "notify", A_CANT, 0);
    class_addmethod(c, llllobj_method(orvobufobj_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(c, llllobj_method(orvobufobj_reset), "reset", 0);
    const char* writes[] = {"write", "writeaiff", "writewave", "writeau", "writeflac"};
    for (const char* w : writes)
        class_addmethod(c, llllobj_method(orvobufobj_writegeneral), w, A_GIMME, 0);
    class_addmethod(c, llllobj_method(orvobufobj_open), "open", 0);
    if (mpg123_init() != MPG123_OK)
        object_error(nullptr, "Error while loading mpg123 library.");
}

t_atom_long orvobufobj_get_num_stored_buffers(t_orvobufobj* x, e_orvobufobj_in_out side)
{
    long stores = side == ORVOBUFOBJ_OUTLET ? x->num_out_stores : side == ORVOBUFOBJ_INLET ? x->num_in_stores : 0;
    t_atom_long total = 0;
    for (long i = 0; i < stores; i++)
        total += store_of(x, side, i)->count;
    return total;
}

namespace {

t_atom_long stored_count(t_orvobufobj* x, e_orvobufobj_in_out side, long store, char skip_empty)
{
    t_orvobufobj_store* st = store_of(x, side, store);
    if (!st)
        return 0;
    t_atom_long n = st->count;
    while (skip_empty && n > 0) {
        t_buffer_obj* b = st->slots[n - 1].buf;
        if (b && buffer_getframecount(b) > 0)
            break;
        n--;
    }
    return n;
}

}  // namespace

t_atom_long orvobufobj_get_num_inlet_stored_buffers(t_orvobufobj* x, long store, char skip_empty)
{
    return stored_count(x, ORVOBUFOBJ_INLET, store, skip_empty);
}

t_atom_long orvobufobj_get_num_outlet_stored_buffers(t_orvobufobj* x, long store, char skip_empty)
{
    return stored_count(x, ORVOBUFOBJ_OUTLET, store, skip_empty);
}

// --- output ---

void orvobufobj_outlet_anything(t_orvobufobj* x, long outlet, t_symbol* s, long ac, t_atom* av)
{
    llllobj_outlet_anything((t_object*)x, LLLLOBJ_VANILLA, outlet, s, ac, av);
}

void orvobufobj_outlet_symbol_list(t_orvobufobj* x, long outlet, long count, t_symbol** symbols)
{
    if (count <= 0)
        return;
    if (count == 1) {
        orvobufobj_outlet_anything(x, outlet, symbols[0], 0, nullptr);
        return;
    }
    if (count > ORVOBUFOBJ_MAX_OUT_ATOMS)
        count = ORVOBUFOBJ_MAX_OUT_ATOMS;
    t_atom* av = (t_atom*)sysmem_newptr(count * (long)sizeof(t_atom));
    if (!av)
        return;
    for (long k = 0; k < count; k++)
        atom_setsym(av + k, symbols[k]);
    orvobufobj_outlet_anything(x, outlet, gensym("list"), count, av);
    sysmem_freeptr(av);
}

void orvobufobj_outlet_llll(t_orvobufobj* x, long outlet, t_llll* ll)
{
    llllobj_outlet_llll((t_object*)x, LLLLOBJ_VANILLA, outlet, ll);
}

void orvobufobj_outlet_bang(t_orvobufobj* x, long outlet)
{
    llllobj_outlet_bang((t_object*)x, LLLLOBJ_VANILLA, outlet);
}

void orvobufobj_outlet_buffer(t_orvobufobj* x, long outlet)
{
    if (outlet < 0 || outlet >= x->header.numouts)
        return;
    t_orvobufobj_store* st = store_of(x, ORVOBUFOBJ_OUTLET, orvobufobj_outlet_to_bufoutlet(x, outlet));
    if (!st || st->count < 1 || !st->slots)
        return;
    t_symbol** names = (t_symbol**)sysmem_newptr((long)(st->count * (t_atom_long)sizeof(t_symbol*)));
    if (!names)
        return;
    long n = 0;
    for (long j = 0; j < st->count; j++)
        if (st->slots[j].name)
            names[n++] = st->slots[j].name;
    orvobufobj_outlet_symbol_list(x, outlet, n, names);
    sysmem_freeptr(names);
}

void orvobufobj_importreplace_buffer(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot,
                                     t_symbol* filename)
{
    t_buffer_obj* buf = orvobufobj_get_stored_buffer_obj(x, side, store, slot);
    if (!buf)
        return;
    t_atom a;
    atom_setsym(&a, filename);
    typedmess(buf, gensym("importreplace"), 1, &a);
}

void orvobufobj_mutex_lock(t_orvobufobj* x)
{
    systhread_mutex_lock(x->mutex);
}

void orvobufobj_mutex_unlock(t_orvobufobj* x)
{
    systhread_mutex_unlock(x->mutex);
}
