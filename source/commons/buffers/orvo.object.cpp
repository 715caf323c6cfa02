// The buffer object's lifecycle: initialising its stores from the inlet and
// outlet type strings, freeing it with every registration its slots hold,
// the notifications from its buffers, the methods every buffer object has,
// and its lock. The rest of the framework lives beside it (orvo.object.h
// includes the whole interface): the registry (orvo.registry), the slots
// (orvo.slots), output naming (orvo.naming), inputs (orvo.inputs) and
// outlets (orvo.outlets).
#include "buffers/orvo.object_internal.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "foundation/lumo_mem.h"

#include <mpg123.h>

#include <cstring>

using namespace orvobufobj_internal;

namespace {

// Cap on how many output slots one open request goes through; a larger total also draws a warning.
const long ORVOBUFOBJ_MAX_VIEWS = 10;
// Only this many leading characters of the outlet string are examined for buffer letters. Counting
// the stores, rewriting the letters and filling the stores share the limit, so a letter is
// rewritten exactly when it is counted as a store.
const long ORVOBUFOBJ_MAX_TYPES = 256;

}  // namespace

// --- lifecycle ---

t_orvobufobj* orvobufobj_init(t_orvobufobj* x, long flags) {
    // The registry is prepared first, because the setup that follows already links slots to
    // generated names.
    orvo_hashtab_setup();
    x->timeunit = 0;
    x->ampunit = 0;
    x->envtimeunit = 2;
    x->envampunit = 0;
    x->pitchunit = 0;
    // Setup reads this policy when it names the outputs, so it needs a value before then.
    x->naming = ORVOBUFOBJ_NAMING_STATIC;
    systhread_mutex_new(&x->mutex, 0);
    // Both lists must exist before setup appends output names. Fields not set here, such as
    // freeing and dropped, must already be zero in the record, since later code tests them before
    // anything has assigned them.
    x->outnames = llll_get();
    x->generated_outnames = llll_get();
    x->flags = flags;
    x->num_inlets = 0;
    x->num_in_stores = 0;
    x->num_out_stores = 0;
    return x;
}

namespace {

// Counts the letters that stand for buffer stores, lower or upper case, within the first limit
// characters. A null string gives 0; "e4E" gives 2.
long count_store_chars(const char* types, long limit) {
    long n = 0;
    for (long k = 0; types && types[k] && k < limit; k++)
        if (types[k] == 'e' || types[k] == 'E') n++;
    return n;
}

}  // namespace

// Needs the lists and the naming policy from orvobufobj_init. The n-th buffer letter of each type
// string becomes store n, whatever other letters stand between: with "4eE", store 0 belongs to
// inlet 1 and store 1 to inlet 2.
void orvobufobj_setup(t_orvobufobj* x, const char* intypes, const char* outtypes, t_llll* names) {
    long n = intypes ? (long)strlen(intypes) : 0;
    // One extra entry keeps the request above zero bytes when there are no inlets.
    x->proxies = (void**)sysmem_newptrclear((n + 1) * (long)sizeof(void*));
    // Proxies are made from the highest index down because the host adds inlets from right to
    // left. Entry 0 stays null: the leftmost inlet is the object's own.
    if (x->proxies)
        for (long i = n - 1; i >= 1; i--) x->proxies[i] = proxy_new(x, i, &x->proxy_inlet_number);
    x->num_inlets = (int32_t)n;

    long num_in = count_store_chars(intypes, n);
    x->in_stores =
        num_in ? (t_orvobufobj_store*)sysmem_newptrclear(num_in * (long)sizeof(t_orvobufobj_store)) : nullptr;
    // A failed allocation leaves the count at 0, so loops over the stores skip them and do not
    // follow a null pointer.
    x->num_in_stores = x->in_stores ? (int32_t)num_in : 0;
    long k = 0;
    for (long c = 0; c < n && k < x->num_in_stores; c++) {
        if (intypes[c] != 'e' && intypes[c] != 'E') continue;
        // Lower case limits the store to one buffer, upper case sets 0 for no limit. Either kind
        // starts with a single slot.
        x->in_stores[k].max = intypes[c] == 'e' ? 1 : 0;
        orvobufobj_resize_store(x, ORVOBUFOBJ_INLET, k, 1, 0);
        t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, ORVOBUFOBJ_INLET, k, 0);
        if (sl) {
            // The slot starts as borrowed and stays so under the no-copies flag. Otherwise it is
            // linked at once to a buffer with a unique name, which counts as generated and thus as
            // the object's own.
            sl->status = ORVO_BUFSTATUS_BORROWED;
            if (!(x->flags & ORVOBUFOBJ_FLAG_NO_INLET_COPIES))
                slot_link(x, ORVOBUFOBJ_INLET, k, 0, symbol_unique(), ORVO_BUFSTATUS_GENERATED);
        }
        k++;
    }

    long lists = 0;
    for (long c = 0; c < n; c++)
        if (intypes[c] == '4') lists++;
    long outlen = outtypes ? (long)strlen(outtypes) : 0;
    // The type string is const, so the letters are changed in a copy. The loop runs up to and
    // including outlen to carry the terminator over.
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
        if (outtypes[c] != 'e' && outtypes[c] != 'E') continue;
        bool many = outtypes[c] == 'E';
        // Each output store consumes one element of names. A sublist names the slots in turn, a
        // plain symbol names a single slot. With "eE" and names a [b c], store 0 gets a, and store
        // 1 gets two slots, b and c.
        t_llll* sub = given && hatom_gettype(&given->value) == H_LLLL ? hatom_getllll(&given->value) : nullptr;
        t_orvobufobj_store* st = x->out_stores + k;
        st->max = many ? 0 : 1;
        // Only an unlimited store takes its size from the sublist; a one-buffer store given [b c]
        // keeps one slot and uses b.
        t_atom_long count = (many && sub && sub->size > 0) ? (t_atom_long)sub->size : 1;
        orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, k, count, 0);
        t_llll* store_names = many ? llll_get() : nullptr;
        t_llllelem* sub_el = sub ? sub->head : nullptr;
        // The bound is the count the store really has after the resize, not the one asked for, so
        // slots[j] exists.
        for (long j = 0; j < st->count; j++, sub_el = sub_el ? sub_el->next : nullptr) {
            t_symbol* name = nullptr;
            e_orvo_bufstatus status = ORVO_BUFSTATUS_BORROWED;
            if (sub_el && hatom_gettype(&sub_el->value) == H_SYM) {
                name = hatom_getsym(&sub_el->value);
                status = ORVO_BUFSTATUS_NAMED;
            } else if (st->count == 1 && given && hatom_gettype(&given->value) == H_SYM) {
                // A plain symbol also names an unlimited store here, since without a sublist that
                // store has one slot.
                name = hatom_getsym(&given->value);
                status = ORVO_BUFSTATUS_NAMED;
            } else if (x->naming != ORVOBUFOBJ_NAMING_COPY) {
                // With no name given, the naming policy supplies one along with its status. Under
                // copy naming the slot is left unnamed and borrowed.
                name = orvobufobj_output_get_symbol_unique(x, k, j, &status);
            }
            st->slots[j].status = status;
            if (name) slot_link(x, ORVOBUFOBJ_OUTLET, k, j, name, status);
            // The name is read back from the slot, so outnames records what was linked and not
            // what was requested.
            t_symbol* linked = st->slots[j].name;
            if (many) {
                if (linked) llll_appendsym(store_names, linked);
            } else if (linked) {
                llll_appendsym(x->outnames, linked);
            } else {
                // A null element holds the place of an unnamed single output, so that element k of
                // outnames still belongs to store k.
                t_hatom none;
                std::memset(&none, 0, sizeof(none));
                none.type = H_NULL;
                llll_appendhatom(x->outnames, &none);
            }
        }
        if (many) llll_appendllll(x->outnames, store_names);
        given = given ? given->next : nullptr;
        k++;
    }
}

t_orvobufobj* orvobufobj_init_and_setup(t_orvobufobj* x, const char* intypes, const char* outtypes, t_llll* names,
                                        long flags) {
    orvobufobj_init(x, flags);
    orvobufobj_setup(x, intypes, outtypes, names);
    return x;
}

namespace {

// Tells whether the object made the buffer of this name itself, either as a private inlet copy or
// as a generated output name. It reads the inlet slots and generated_outnames, so both must
// outlive the last release in orvobufobj_free.
bool orvobufobj_generated_here(t_orvobufobj* x, t_symbol* name) {
    if (!name) return false;
    // A private copy of an input is the object's own too, also when an
    // output slot holds it under copy naming.
    for (long i = 0; i < x->num_in_stores; i++)
        for (long j = 0; j < x->in_stores[i].count; j++)
            if (x->in_stores[i].slots[j].status == ORVO_BUFSTATUS_GENERATED && x->in_stores[i].slots[j].name == name)
                return true;
    if (!x->generated_outnames) return false;
    // Flattening changes the list in place, so it is done on a clone; the nested original must
    // keep its shape by store and slot.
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
void orvobufobj_release_on_free(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot) {
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    if (!sl || !sl->counted || !sl->name || !sl->buf) return;
    // Cleared before the release, so the same registration cannot be given back twice.
    sl->counted = 0;
    bool own = sl->status == ORVO_BUFSTATUS_GENERATED || orvobufobj_generated_here(x, sl->name);
    orvobufobj_buffer_release_raw(x, sl->buf, sl->name, own);
}

// The registrations that slots dropped by a shrink still hold.
void orvobufobj_release_dropped(t_orvobufobj* x) {
    if (!x->dropped) return;
    for (t_llllelem* el = x->dropped->head; el; el = el->next) {
        // An entry is [name own]: its head is the symbol, its tail the ownership flag noted when
        // the slot was dropped. The buffer is looked up again by name because no pointer was kept.
        t_llll* entry = hatom_getllll(&el->value);
        t_symbol* name = hatom_getsym(&entry->head->value);
        bool own = hatom_getlong(&entry->tail->value) || orvobufobj_generated_here(x, name);
        orvobufobj_buffer_release_raw(x, orvo_buffer_getobject(name), name, own);
    }
    llll_free(x->dropped);
    x->dropped = nullptr;
}

}  // namespace

// The list is created on first use, so an object whose stores never shrink carries none. The
// caller says whether the slot owned the buffer, because the slot is gone by the time the entry is
// read.
void orvobufobj_internal::orvobufobj_remember_dropped(t_orvobufobj* x, t_symbol* name, bool own) {
    if (!x->dropped) x->dropped = llll_get();
    t_llll* entry = llll_get();
    llll_appendsym(entry, name);
    llll_appendlong(entry, own ? 1 : 0);
    llll_appendllll(x->dropped, entry);
}

void orvobufobj_free(t_orvobufobj* x) {
    // Set before anything is released, so that notifications arriving during the teardown return
    // at once and do not touch slots that are half gone.
    x->freeing = 1;
    if (x->proxies) {
        // Stops at 1, as entry 0 never held a proxy.
        for (long i = x->num_inlets - 1; i >= 1; i--)
            if (x->proxies[i]) object_free(x->proxies[i]);
        sysmem_freeptr(x->proxies);
        x->proxies = nullptr;
    }
    for (long i = 0; i < x->num_in_stores; i++) {
        t_orvobufobj_store* st = x->in_stores + i;
        for (long j = 0; j < st->count; j++) {
            // The reference goes first, so it no longer watches a buffer that the release may
            // free.
            slot_free_ref(st->slots + j);
            orvobufobj_release_on_free(x, ORVOBUFOBJ_INLET, i, j);
        }
    }
    for (long i = 0; i < x->num_out_stores; i++) {
        t_orvobufobj_store* st = x->out_stores + i;
        for (long j = 0; j < st->count; j++) {
            slot_free_ref(st->slots + j);
            if (x->naming == ORVOBUFOBJ_NAMING_DYNAMIC) orvobufobj_release_generated_outnames(x);
            // Under dynamic naming too: a registered name that the slot took
            // from another object is given back, or that buffer would never go.
            orvobufobj_release_on_free(x, ORVOBUFOBJ_OUTLET, i, j);
        }
        sysmem_freeptr(st->slots);
    }
    // The output stores can go before the dropped registrations are handled, as the ownership test
    // does not read them.
    sysmem_freeptr(x->out_stores);
    x->out_stores = nullptr;
    x->num_out_stores = 0;
    orvobufobj_release_dropped(x);
    // The inlet slots are kept until now so that the outlet releases can
    // tell the object's private copies.
    for (long i = 0; i < x->num_in_stores; i++) sysmem_freeptr(x->in_stores[i].slots);
    sysmem_freeptr(x->in_stores);
    x->in_stores = nullptr;
    x->num_in_stores = 0;
    // The name lists are freed only after the last release, which still searches
    // generated_outnames.
    if (x->outnames) llll_free(x->outnames);
    if (x->generated_outnames) llll_free(x->generated_outnames);
    x->outnames = x->generated_outnames = nullptr;
    if (x->mutex) systhread_mutex_free(x->mutex);
    x->mutex = nullptr;
    llllobj_obj_free(&x->header);
}

// --- notifications and common methods ---

t_max_err orvobufobj_notify(t_orvobufobj* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // During orvobufobj_free the stores are being taken apart, so nothing is forwarded.
    if (x->freeing) return 0;
    t_max_err res = 0;
    for (int side = ORVOBUFOBJ_OUTLET; side >= ORVOBUFOBJ_INLET; side--) {
        long stores = side == ORVOBUFOBJ_OUTLET ? x->num_out_stores : x->num_in_stores;
        for (long i = 0; i < stores; i++) {
            t_orvobufobj_store* st = store_of(x, (e_orvobufobj_in_out)side, i);
            for (long j = 0; j < st->count; j++) {
                t_orvobufobj_stored_buffer* sl = st->slots + j;
                if (!sl->ref) continue;
                // One failing reference makes the result -1, but the remaining slots still receive
                // the message.
                if (buffer_ref_notify(sl->ref, s, msg, sender, data) != 0) res = -1;
                // Only the slots holding the very buffer that is being unbound go on from here.
                if (msg != gensym("globalsymbol_unbinding") || data != sl->buf) continue;
                // The reference is asked again because the name may still resolve to another
                // buffer. If it does, the slot keeps its name and just takes the new pointer.
                t_buffer_obj* again = buffer_ref_getobject(sl->ref);
                if (again) {
                    sl->buf = again;
                } else {
                    // The release is given only the slot's position, so it must run before the
                    // name and pointer are cleared.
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

void orvobufobj_open(t_orvobufobj* x) {
    t_atom_long total = orvobufobj_get_num_stored_buffers(x, ORVOBUFOBJ_OUTLET);
    if (total > ORVOBUFOBJ_MAX_VIEWS)
        object_warn((t_object*)x, "More than %ld buffers stored as output. Only first %ld buffers shown",
                    ORVOBUFOBJ_MAX_VIEWS, ORVOBUFOBJ_MAX_VIEWS);
    // Counts slots passed, empty ones included, across all stores. With stores of 6 and 8 slots,
    // the second one stops after 4.
    long shown = 0;
    for (long i = 0; i < x->num_out_stores && shown < ORVOBUFOBJ_MAX_VIEWS; i++) {
        t_orvobufobj_store* st = x->out_stores + i;
        for (long j = 0; j < st->count && shown < ORVOBUFOBJ_MAX_VIEWS; j++, shown++)
            if (st->slots[j].buf) buffer_view(st->slots[j].buf);
    }
}

void orvobufobj_dblclick(t_orvobufobj* x) {
    orvobufobj_open(x);
}

// Passes a write message on to a buffer of the first output store. An optional leading integer
// picks the slot, counted from 1: "write 2 out.wav" sends "write out.wav" to slot 1. Without it
// slot 0 is used; a number out of range finds no buffer and nothing is sent.
void orvobufobj_writegeneral(t_orvobufobj* x, t_symbol* s, long ac, t_atom* av) {
    long slot = 0;
    if (ac > 0 && atom_gettype(av) == A_LONG) {
        slot = (long)atom_getlong(av) - 1;
        ac--;
        av++;
    }
    t_buffer_obj* buf = orvobufobj_get_outlet_buffer_obj(x, 0, slot);
    if (buf) typedmess(buf, s, (short)ac, av);
}

// Only the counters return to 0; linked buffers and output names stay as they are.
void orvobufobj_reset(t_orvobufobj* x) {
    for (long i = 0; i < ORVOBUFOBJ_MAX_COUNTERS; i++) x->counters[i] = 0;
}

void orvobufobj_add_common_methods(t_class* c) {
    // A_CANT keeps notify and dblclick for the host, so they cannot be called by a typed message.
    class_addmethod(c, llllobj_method(orvobufobj_notify), "notify", A_CANT, 0);
    class_addmethod(c, llllobj_method(orvobufobj_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(c, llllobj_method(orvobufobj_reset), "reset", 0);
    const char* writes[] = {"write", "writeaiff", "writewave", "writeau", "writeflac"};
    // One handler serves all five messages: it receives the selector and forwards it unchanged, so
    // the buffer itself decides on the format.
    for (const char* w : writes) class_addmethod(c, llllobj_method(orvobufobj_writegeneral), w, A_GIMME, 0);
    class_addmethod(c, llllobj_method(orvobufobj_open), "open", 0);
    // A failure here is only reported; the class keeps the methods added above.
    if (mpg123_init() != MPG123_OK) object_error(nullptr, "Error while loading mpg123 library.");
}

// --- the lock ---

void orvobufobj_mutex_lock(t_orvobufobj* x) {
    // The mutex exists from orvobufobj_init until orvobufobj_free, so the lock may be used only
    // between the two, and each lock needs its unlock on every path.
    systhread_mutex_lock(x->mutex);
}

void orvobufobj_mutex_unlock(t_orvobufobj* x) {
    systhread_mutex_unlock(x->mutex);
}
