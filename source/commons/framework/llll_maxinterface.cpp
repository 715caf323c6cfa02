// Lists on patch cords: parsing incoming messages into lists, the outlet
// caches in native, text and max form, sending them and sending lists at
// once, the `out` attribute, and the notifications of user-interface
// objects. Spin locks of caches and stores are held only for swaps, added
// references and atom copies, never across a call into an outlet or the
// pools.
#include "framework/llll_maxinterface.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/llll_append.h"
#include "parsers/strparser/strparser.h"

#include <cstring>

namespace {

// Turns incoming atoms into lists and sends lists out through one record per outlet, either at
// once or in two steps, where a gunload fills the record's cache and a shoot sends it. A native
// message is a single number that stands for a list in memory, while text and max messages carry
// the list written out as atoms. A gunload takes over the reference it is given, whereas
// llllobj_outlet_llll leaves the list with its caller. Caches are swapped whole under the record's
// lock and the old contents freed after it, since a shoot may read the same record meanwhile. A
// global switch turns native sends into text.
bool llllobj_force_text(void) {
    return lumo && lumo->force_text;
}

// The host takes atom counts as a short. Without the cap, 40000 atoms would typically wrap to
// -25536 in the cast.
long llllobj_cap_count(long ac) {
    return ac > LLLLOBJ_MAX_ATOMS ? LLLLOBJ_MAX_ATOMS : ac;
}

// These types keep a list in their cache. The disabled type and types used for other kinds of
// outlet are left out, so callers test for disabled separately.
bool llllobj_is_list_type(long type) {
    return type == LLLLOBJ_OUT_NATIVE || type == LLLLOBJ_OUT_TEXT || type == LLLLOBJ_OUT_MAX;
}

// Holds the one number of a native message. It is freed as a plain block, which is why a native
// cache leaves its aa null.
t_atom* llllobj_new_atom_block(void) {
    return (t_atom*)sysmem_newptrclear(sizeof(t_atom));
}

// The written form of a list, always led by a number or a symbol: an
// empty result (a failed write) stands for the empty list, "null".
t_atomarray* llllobj_write_for_message(t_llll* ll, long flags) {
    t_atomarray* aa = llll_deparse_to_aa(ll, flags);
    long ac = 0;
    t_atom* av = nullptr;
    if (aa) atomarray_getatoms(aa, &ac, &av);
    if (ac > 0) {
        // These are the leading types that llllobj_send_written and llllobj_cache_text can turn
        // into a message; a result led by something else is replaced as well.
        long t = atom_gettype(av);
        if (t == A_LONG || t == A_FLOAT || t == A_SYM) return aa;
    }
    if (aa) object_free(aa);
    t_atom null_atom;
    atom_setsym(&null_atom, _llllobj_common_symbols->sym_null);
    // The array makes its own copy of the atom, so the local variable may go out of scope.
    return atomarray_new(1, &null_atom);
}

// A written list goes out as "int", "float", "list" or a message led by its
// first symbol; at most 32767 atoms reach the host.
void llllobj_send_written(void* o, long ac, t_atom* av) {
    if (!o || ac <= 0) return;
    // Capped before the split below, so a message led by a symbol has at most 32767 atoms with its
    // selector counted.
    ac = llllobj_cap_count(ac);
    switch (atom_gettype(av)) {
        case A_LONG:
            if (ac == 1)
                outlet_int(o, atom_getlong(av));
            else
                outlet_list(o, _sym_list, (short)ac, av);
            break;
        case A_FLOAT:
            if (ac == 1)
                outlet_float(o, atom_getfloat(av));
            else
                outlet_list(o, _sym_list, (short)ac, av);
            break;
        // The first atom becomes the selector and is not repeated among the arguments: foo 1 2
        // goes out as foo with two atoms, a lone foo with none.
        case A_SYM: outlet_anything(o, atom_getsym(av), (short)(ac - 1), av + 1); break;
        default: break;
    }
}

// What a swap left behind, freed once the record's lock is released.
struct llllobj_leftovers {
    t_llll* ll = nullptr;
    // Set just when there is no atom array: a block the record owned by itself.
    t_atom* av = nullptr;
    t_atomarray* aa = nullptr;
};

// Takes the record's cached list and atoms out (under its lock).
void llllobj_take_cache(t_llllobj_out* rec, llllobj_leftovers* left) {
    // Moves ownership out without freeing anything, so the lock is held for a few stores only.
    // Afterwards sel is null, which a shoot reads as nothing to send.
    left->ll = rec->ll;
    // With an array present, av points into its atoms, perhaps past the first one, and must not be
    // freed by itself.
    if (rec->aa)
        left->aa = rec->aa;
    else
        left->av = rec->av;
    rec->ll = nullptr;
    rec->aa = nullptr;
    rec->av = nullptr;
    rec->ac = 0;
    rec->sel = nullptr;
}

void llllobj_free_leftovers(llllobj_leftovers* left) {
    llll_free(left->ll);
    sysmem_freeptr(left->av);
    if (left->aa) object_free(left->aa);
}

// The text or max load, with the writer's flags of that form.
void llllobj_gunload_written(t_llllobj_out* rec, t_llll* ll, long flags) {
    if (!rec || !ll) return;
    // Writing the list may take long and allocates, so it happens before the lock is taken.
    t_atomarray* aa = llllobj_write_for_message(ll, flags);
    if (!aa) {
        llll_free(ll);
        return;
    }
    llllobj_leftovers left;
    lumo_atomic_lock(&rec->lock);
    llllobj_take_cache(rec, &left);
    rec->ll = ll;
    // The array has at least one atom of a known type by now, so the record surely takes it over.
    llllobj_cache_text(rec, aa);
    lumo_atomic_unlock(&rec->lock);
    llllobj_free_leftovers(&left);
}

}  // namespace

// ===========================================================================
// Receiving
// ===========================================================================

t_llll* llllobj_get_retained_native_llll_from_args(long ac, t_atom* av) {
    // A native message has exactly one integer atom. The list found gains a reference, which the
    // caller has to release with llll_free.
    if (ac != 1 || !av || atom_gettype(av) != A_LONG) return nullptr;
    return llll_retrieve_from_phonenumber_and_retain(atom_getlong(av));
}

// Takes a native message, a plain list or number, or a message with another selector. Whichever
// way the list came about, the caller owns one reference and frees it once. Without
// LLLLOBJ_PARSE_CLONE a native list is still shared with its sender and must not be changed.
t_llll* llllobj_parse_llll(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long flags, long options) {
    (void)kind;
    // A negative count or a missing array is treated as no atoms, so the branches below can rely
    // on both.
    if (ac < 0 || !av) ac = 0;
    t_symbol* native_sel = _llllobj_common_symbols->sym_lumo_llll;
    bool native = false;
    long nac = 0;
    t_atom* nav = nullptr;
    if (s == native_sel) {
        native = true;
        nac = ac;
        nav = av;
    } else if (!s && ac == 2 && atom_gettype(av) == A_SYM && atom_getsym(av) == native_sel) {
        // a native message that reached the object as a plain atom list
        native = true;
        nac = 1;
        nav = av + 1;
    }

    t_llll* ll = nullptr;
    if (native) {
        ll = llllobj_get_retained_native_llll_from_args(nac, nav);
        // The clone gives the caller a list of its own, and the reference gained by the lookup is
        // dropped at once. If cloning fails, the null result reaches the error below.
        if (ll && (flags & LLLLOBJ_PARSE_CLONE)) {
            t_llll* copy = llll_clone(ll);
            llll_free(ll);
            ll = copy;
        }
    } else if (!s || s == _sym_list || s == _sym_int || s == _sym_float) {
        ll = llll_parse(ac, av, 0);
    } else {
        // The host splits off the selector, so it is put back as the first atom before parsing:
        // foo with 1 2 becomes a block of three atoms.
        t_atom* block = (t_atom*)sysmem_newptr((ac + 1) * (long)sizeof(t_atom));
        if (block) {
            atom_setsym(block, s);
            if (ac) memcpy(block + 1, av, ac * sizeof(t_atom));
            ll = llll_parse(ac + 1, block, options);
            sysmem_freeptr(block);
        }
    }
    if (!ll) object_error(x, "Bad input llll");
    return ll;
}

// A single symbol is parsed as the text of a whole list. Other input takes the usual road with
// cloning, so later changes to the attribute do not reach the list of a sender.
t_llll* llllobj_parse_llllattr_llll(t_object* x, long kind, long ac, t_atom* av) {
    if (ac == 1 && av && atom_gettype(av) == A_SYM && atom_getsym(av))
        return llll_from_text_buf(atom_getsym(av)->s_name, 0, 0);
    return llllobj_parse_llll(x, kind, nullptr, ac, av, LLLLOBJ_PARSE_CLONE, 0);
}

namespace {

// What the caller gets back: the stored list without a reference of its own, the same list with
// one, or a separate copy.
enum llllobj_store_result { STORE_RETURN_STORED, STORE_RETURN_RETAINED, STORE_RETURN_CLONE };

// The common road of the parse-and-store family.
t_llll* llllobj_parse_store_common(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n, long levels,
                                   llllobj_store_result what) {
    t_llll* ll = llllobj_parse_llll(x, kind, s, ac, av, LLLLOBJ_PARSE_RETAIN, 0);
    if (!ll) return nullptr;
    // Checked before anything is wrapped or stored: without a store record the parsed list is
    // released and the caller gets null.
    if (!llllobj_get_store_record(x, kind, n)) {
        llll_free(ll);
        return nullptr;
    }
    if (levels > 0) {
        // a native list may be shared with its sender, so the wrapping goes on a copy
        t_llll* copy = llll_clone(ll);
        llll_free(ll);
        if (!copy) return nullptr;
        llll_wrap(&copy, levels);
        ll = copy;
    }
    // The retained reference or the clone is made before storing. Once the list is in the store
    // another thread may replace it, and ll would no longer be sure to exist.
    t_llll* result = ll;
    if (what == STORE_RETURN_RETAINED)
        llll_retain(ll);
    else if (what == STORE_RETURN_CLONE)
        result = llll_clone(ll);
    llllobj_store_llll(x, kind, ll, n);
    return result;
}

}  // namespace

// The result is borrowed from the store, so the caller must not free it, and it may vanish when
// the store is next filled.
t_llll* llllobj_parse_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n) {
    return llllobj_parse_store_common(x, kind, s, ac, av, n, 0, STORE_RETURN_STORED);
}

// The caller holds a reference of its own and must free it, but the list itself is still the
// stored one and is not to be changed.
t_llll* llllobj_parse_retain_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n) {
    return llllobj_parse_store_common(x, kind, s, ac, av, n, 0, STORE_RETURN_RETAINED);
}

// The caller owns the copy and may change it without touching the store. A null result can also
// mean that the copy failed after the list was stored.
t_llll* llllobj_parse_clone_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n) {
    return llllobj_parse_store_common(x, kind, s, ac, av, n, 0, STORE_RETURN_CLONE);
}

// The wrapped list is what gets stored, and the result is borrowed from the store. With levels at
// 0 or below no wrapping takes place.
t_llll* llllobj_parse_wrap_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n, long levels) {
    return llllobj_parse_store_common(x, kind, s, ac, av, n, levels, STORE_RETURN_STORED);
}

t_llll* llllobj_parse_wrap_retain_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n,
                                            long levels) {
    return llllobj_parse_store_common(x, kind, s, ac, av, n, levels, STORE_RETURN_RETAINED);
}

// The clone is taken after the wrapping, so it has the added levels too.
t_llll* llllobj_parse_wrap_clone_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n,
                                           long levels) {
    return llllobj_parse_store_common(x, kind, s, ac, av, n, levels, STORE_RETURN_CLONE);
}

// ===========================================================================
// Outlet caches
// ===========================================================================

void llllobj_cache_text(t_llllobj_out* cache, t_atomarray* aa) {
    // Sets the selector and arguments of a record from a written list without taking the lock; for
    // a record already in use the caller must hold it. The atoms are not copied, so the array has
    // to live as long as the cache.
    long ac = 0;
    t_atom* av = nullptr;
    if (!cache || !aa) return;
    atomarray_getatoms(aa, &ac, &av);
    if (ac < 1) return;
    switch (atom_gettype(av)) {
        case A_LONG:
        case A_FLOAT:
            // A lone number goes out under its own type's selector.
            if (ac == 1)
                llllobj_cache_anything(cache, atom_gettype(av) == A_LONG ? _sym_int : _sym_float, 1, av, aa);
            else
                llllobj_cache_list(cache, _sym_list, ac, av, aa);
            break;
        // foo 1 2 is cached with foo as selector, a count of 2 and av at the second atom. A lone
        // foo gets a count of 0, which the shoot handles as a case of its own.
        case A_SYM: llllobj_cache_anything(cache, atom_getsym(av), ac - 1, av + 1, aa); break;
        default: break;
    }
}

void llllobj_cache_list(t_llllobj_out* cache, t_symbol* s, long ac, t_atom* av, t_atomarray* aa) {
    (void)s;
    llllobj_cache_anything(cache, _sym_list, ac, av, aa);
}

// Overwrites the fields without freeing what they held, so the old contents must have been taken
// out first.
void llllobj_cache_anything(t_llllobj_out* cache, t_symbol* s, long ac, t_atom* av, t_atomarray* aa) {
    if (!cache) return;
    cache->sel = s;
    cache->ac = ac;
    cache->av = av;
    cache->aa = aa;
}

void llllobj_gunload_native(t_llllobj_out* cache, t_llll* ll) {
    if (!ll) return;
    llllobj_gunload_native_with_phonenumber(cache, ll, llll_phonenumber(ll));
}

// The number sent by a shoot is the one given here, even if it differs from that of ll. The list
// is cached beside it for the text form and for later changes of type.
void llllobj_gunload_native_with_phonenumber(t_llllobj_out* cache, t_llll* ll, t_atom_long phonenumber) {
    if (!cache || !ll) return;
    // Allocated before the lock, so a failure leaves the old cache in place and costs just the new
    // list.
    t_atom* block = llllobj_new_atom_block();
    if (!block) {
        llll_free(ll);
        return;
    }
    atom_setlong(block, phonenumber);
    llllobj_leftovers left;
    lumo_atomic_lock(&cache->lock);
    llllobj_take_cache(cache, &left);
    cache->ll = ll;
    cache->sel = _llllobj_common_symbols->sym_lumo_llll;
    cache->ac = 1;
    cache->av = block;
    lumo_atomic_unlock(&cache->lock);
    // Frees the previous list and atoms after the unlock, so other threads do not spin while a
    // long list is taken apart.
    llllobj_free_leftovers(&left);
}

void llllobj_gunload_bttext(t_llllobj_out* cache, t_llll* ll) {
    llllobj_gunload_written(cache, ll, LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_BACKTICK_SELECTOR);
}

void llllobj_gunload_max(t_llllobj_out* cache, t_llll* ll) {
    llllobj_gunload_written(cache, ll, LLLL_DEPARSE_BACKTICK_SELECTOR);
}

// Takes over the reference to ll on each path: it ends up in the cache or is freed when the outlet
// is missing, disabled or not meant for lists.
void llllobj_gunload_llll(t_object* x, long kind, t_llll* ll, long n) {
    if (!ll) return;
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    switch (rec ? rec->type : LLLLOBJ_OUT_DISABLED) {
        case LLLLOBJ_OUT_NATIVE: llllobj_gunload_native(rec, ll); break;
        case LLLLOBJ_OUT_TEXT: llllobj_gunload_bttext(rec, ll); break;
        case LLLLOBJ_OUT_MAX: llllobj_gunload_max(rec, ll); break;
        default: llll_free(ll); break;
    }
}

// The number matters to native outlets alone. Text and max outlets write out ll itself.
void llllobj_gunload_llll_with_phonenumber(t_object* x, long kind, t_llll* ll, t_atom_long phonenumber, long n) {
    if (!ll) return;
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (rec && rec->type == LLLLOBJ_OUT_NATIVE)
        llllobj_gunload_native_with_phonenumber(rec, ll, phonenumber);
    else
        llllobj_gunload_llll(x, kind, ll, n);
}

namespace {

// The lists a wrapper atom carries; null when it carries none.
t_atomarray* llllobj_wrap_open(t_atom* a, long* ac, t_atom** av) {
    // The count and the atoms are set just when an array is returned, so callers must test the
    // result before reading them.
    t_atomarray* aa = a ? (t_atomarray*)atom_getobj(a) : nullptr;
    if (!aa) return nullptr;
    *ac = 0;
    *av = nullptr;
    atomarray_getatoms(aa, ac, av);
    return aa;
}

// The lists from count on, which no outlet took, are freed with the wrapper.
void llllobj_wrap_close(t_atomarray* aa, long count, long ac, t_atom* av) {
    for (long i = count; i < ac; i++) llll_free((t_llll*)atom_getobj(av + i));
    object_free(aa);
}

}  // namespace

// After the wrapper comes one outlet number for each list in it, and each must be passed as a
// long, since a plain int would be read with the wrong size on some platforms.
void llllobj_gunload_wrap(t_object* x, long kind, t_atom* a, ...) {
    long ac;
    t_atom* av;
    t_atomarray* aa = llllobj_wrap_open(a, &ac, &av);
    if (!aa) return;
    // Bounded by the fixed array below.
    long count = ac > 256 ? 256 : ac;
    long outlets[256];
    va_list args;
    va_start(args, a);
    for (long i = 0; i < count; i++) outlets[i] = va_arg(args, long);
    va_end(args);
    // Loaded from the last list to the first: with three lists, the third goes first to the third
    // outlet number given.
    for (long i = count - 1; i >= 0; i--) llllobj_gunload_llll(x, kind, (t_llll*)atom_getobj(av + i), outlets[i]);
    // lists past the 256 that can be loaded are not lost
    llllobj_wrap_close(aa, count, ac, av);
}

// lists[0] belongs to outlet lo. With lo 2 and hi 4, lists[2] is loaded into outlet 4 first and
// lists[0] into outlet 2 last. The references pass to the outlets, but the array stays the
// caller's.
void llllobj_gunload_array_range(t_object* x, long kind, t_llll** lists, long lo, long hi) {
    if (!lists) return;
    for (long i = hi; i >= lo; i--) llllobj_gunload_llll(x, kind, lists[i - lo], i);
}

void llllobj_gunload_wrap_range(t_object* x, long kind, t_atom* a, long lo, long hi) {
    long ac;
    t_atom* av;
    t_atomarray* aa = llllobj_wrap_open(a, &ac, &av);
    if (!aa) return;
    // Outlets 1 to 3 with two lists give a count of 2, so outlets 2 and 1 are loaded and outlet 3
    // keeps its cache. With five lists the last two are freed on closing. A reversed range counts
    // as 0.
    long count = hi - lo + 1;
    if (count > ac) count = ac;
    if (count < 0) count = 0;
    for (long i = count - 1; i >= 0; i--) llllobj_gunload_llll(x, kind, (t_llll*)atom_getobj(av + i), lo + i);
    llllobj_wrap_close(aa, count, ac, av);
}

void llllobj_clear_all_outs(t_object* x, long kind) {
    long count = llllobj_get_numouts(x, kind);
    t_llllobj_out* outs = llllobj_get_out(x, kind);
    if (!outs || count <= 0) return;
    // One empty list serves all outlets. Each load gets its own retained reference, and the final
    // free drops the one held here.
    t_llll* empty = llll_get();
    if (!empty) return;
    for (long i = 0; i < count; i++)
        if (llllobj_is_list_type(outs[i].type)) llllobj_gunload_llll(x, kind, llll_retain(empty), i);
    llll_free(empty);
}

void llllobj_clear_all_stores_and_outs(t_object* x, long kind) {
    llllobj_clear_all_stores(x, kind);
    llllobj_clear_all_outs(x, kind);
}

// The kind has to fit the struct that x really is, in the same pairing as the setters of the out
// attribute further down.
void llllobj_cleanup_vanilla(t_object* x) {
    llllobj_clear_all_stores_and_outs(x, LLLLOBJ_VANILLA);
}

void llllobj_cleanup_msp(t_object* x) {
    llllobj_clear_all_stores_and_outs(x, LLLLOBJ_MSP);
}

void llllobj_cleanup_ui(t_object* x) {
    llllobj_clear_all_stores_and_outs(x, LLLLOBJ_UI);
}

void llllobj_cleanup_uimsp(t_object* x) {
    llllobj_clear_all_stores_and_outs(x, LLLLOBJ_UIMSP);
}

// ===========================================================================
// Sending
// ===========================================================================

void llllobj_shoot_llll(t_object* x, long kind, long n) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (!rec) return;
    // All that the send needs is copied or retained under the lock, which is released before the
    // outlet is called. Objects behind the outlet may load this same record again, and with the
    // lock still held they would spin forever.
    lumo_atomic_lock(&rec->lock);
    t_symbol* sel = rec->sel;
    void* o = rec->outlet;
    // Nothing has been loaded since the record was created or last emptied.
    if (!sel) {
        lumo_atomic_unlock(&rec->lock);
        return;
    }
    switch (rec->type) {
        case LLLLOBJ_OUT_NATIVE: {
            // retained so that a concurrent reload cannot free the list while
            // its phone number is on its way
            t_llll* ll = llll_retain(rec->ll);
            // The cache of a native outlet holds just a number, so the forced text form is written
            // afresh from the retained list.
            if (llllobj_force_text()) {
                lumo_atomic_unlock(&rec->lock);
                llllobj_outlet_llll(x, kind, n, ll, 0);
            } else {
                t_atom a;
                bool have = rec->av != nullptr;
                // A copy of the atom, because a reload would free the block it sits in.
                if (have) a = *rec->av;
                lumo_atomic_unlock(&rec->lock);
                if (have && o) outlet_anything(o, sel, 1, &a);
            }
            // Released after the outlet call returns, when the receivers have had their chance to
            // look up the number and retain the list.
            llll_free(ll);
            break;
        }
        case LLLLOBJ_OUT_TEXT:
        case LLLLOBJ_OUT_MAX: {
            long ac = (long)rec->ac;
            // The whole message is a selector, as for a lone symbol.
            if (ac == 0) {
                lumo_atomic_unlock(&rec->lock);
                if (o) outlet_anything(o, sel, 0, nullptr);
            } else if (sel == _sym_int) {
                // Read while the lock is held, since the atoms may be freed right after it is
                // released.
                t_atom_long v = atom_getlong(rec->av);
                lumo_atomic_unlock(&rec->lock);
                if (o) outlet_int(o, v);
            } else if (sel == _sym_float) {
                double v = atom_getfloat(rec->av);
                lumo_atomic_unlock(&rec->lock);
                if (o) outlet_float(o, v);
            } else {
                // The arguments are copied for the same reason; if the copy cannot be made,
                // nothing is sent.
                t_atom* copy = (t_atom*)sysmem_newptr(ac * (long)sizeof(t_atom));
                if (copy) memcpy(copy, rec->av, ac * sizeof(t_atom));
                lumo_atomic_unlock(&rec->lock);
                if (copy && o) {
                    short count = (short)llllobj_cap_count(ac);
                    if (sel == _sym_list)
                        outlet_list(o, _sym_list, count, copy);
                    else
                        outlet_anything(o, sel, count, copy);
                }
                sysmem_freeptr(copy);
            }
            break;
        }
        default: lumo_atomic_unlock(&rec->lock); break;
    }
}

// Sends ll at once, past the cache: the record supplies the outlet and the form, and what was
// loaded before stays there for the next shoot. The caller keeps its reference and must hold it
// until this returns.
void llllobj_outlet_llll(t_object* x, long kind, long n, t_llll* ll, long flags) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (!rec || !ll || !rec->outlet) return;
    long type = llllobj_force_text() ? LLLLOBJ_OUT_TEXT : rec->type;
    switch (type) {
        case LLLLOBJ_OUT_NATIVE: {
            // The number is useful only while the list exists, so receivers that want to keep the
            // list must retain it during this call.
            t_atom a;
            atom_setlong(&a, llll_phonenumber(ll));
            outlet_anything(rec->outlet, _llllobj_common_symbols->sym_lumo_llll, 1, &a);
            break;
        }
        case LLLLOBJ_OUT_TEXT:
        case LLLLOBJ_OUT_MAX: {
            long form = type == LLLLOBJ_OUT_MAX ? LLLL_DEPARSE_BACKTICK_SELECTOR
                                                : (LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_BACKTICK_SELECTOR);
            t_atomarray* aa = llllobj_write_for_message(ll, flags | form);
            if (!aa) return;
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(aa, &ac, &av);
            // The atoms belong to the array, which is therefore freed after the outlet call.
            llllobj_send_written(rec->outlet, ac, av);
            object_free(aa);
            break;
        }
        default: break;
    }
}

// In native form ll is not looked at and just the given number goes out. The caller makes sure
// that it stands for a living list.
void llllobj_outlet_llll_with_phonenumber(t_object* x, long kind, t_llll* ll, t_atom_long phonenumber, long n) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (!rec) return;
    // A number means nothing in written text, so the list itself is sent.
    if (llllobj_force_text()) {
        llllobj_outlet_llll(x, kind, n, ll, 0);
        return;
    }
    switch (rec->type) {
        case LLLLOBJ_OUT_NATIVE: {
            if (!rec->outlet) return;
            t_atom a;
            atom_setlong(&a, phonenumber);
            outlet_anything(rec->outlet, _llllobj_common_symbols->sym_lumo_llll, 1, &a);
            break;
        }
        case LLLLOBJ_OUT_TEXT:
        case LLLLOBJ_OUT_MAX: llllobj_outlet_llll(x, kind, n, ll, 0); break;
        default: break;
    }
}

// The atoms are, in order, the kind, the outlet index, the list and the writer's flags. The
// reference in the third atom belongs to this call, so whoever schedules it must hand over one
// that nobody else frees.
void llllobj_outlet_llll_defer_do(t_object* x, t_symbol* s, long ac, t_atom* av) {
    (void)s;
    if (ac < 4 || !av) return;
    t_llll* ll = (t_llll*)atom_getobj(av + 2);
    llllobj_outlet_llll(x, (long)atom_getlong(av), (long)atom_getlong(av + 1), ll, (long)atom_getlong(av + 3));
    llll_free(ll);
}

void llllobj_outlet_bang(t_object* x, long kind, long n) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (rec && rec->outlet) outlet_bang(rec->outlet);
}

void llllobj_outlet_int(t_object* x, long kind, long n, t_atom_long v) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (rec && rec->outlet) outlet_int(rec->outlet, v);
}

void llllobj_outlet_float(t_object* x, long kind, long n, double v) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (rec && rec->outlet) outlet_float(rec->outlet, v);
}

// A negative count is sent as no arguments. Counts above the limit lose their last atoms.
void llllobj_outlet_anything(t_object* x, long kind, long n, t_symbol* s, long ac, t_atom* av) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (rec && rec->outlet) outlet_anything(rec->outlet, s, (short)llllobj_cap_count(ac < 0 ? 0 : ac), av);
}

void llllobj_outlet_anything_prudent(t_object* x, long kind, long n, t_symbol* s, long ac, t_atom* av) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (rec && rec->outlet) outlet_anything_prudent(rec->outlet, s, ac, av);
}

// Works on a bare outlet, without a record, and applies the same limits to the count.
void* outlet_anything_prudent(void* o, t_symbol* s, long ac, t_atom* av) {
    return outlet_anything(o, s, (short)llllobj_cap_count(ac < 0 ? 0 : ac), av);
}

// The temporary list lives for the length of the send, so a native receiver has to retain it to
// keep it.
void llllobj_outlet_symbol_as_llll(t_object* x, long kind, long n, t_symbol* s) {
    t_llll* ll = llll_get();
    if (!ll) return;
    llll_appendsym(ll, s);
    llllobj_outlet_llll(x, kind, n, ll, 0);
    llll_free(ll);
}

void llllobj_outlet_symbol_couple_as_llll(t_object* x, long kind, long n, t_symbol* s1, t_symbol* s2) {
    t_llll* ll = llll_get();
    if (!ll) return;
    llll_appendsym(ll, s1);
    llll_appendsym(ll, s2);
    llllobj_outlet_llll(x, kind, n, ll, 0);
    llll_free(ll);
}

namespace {

// The value is cloned, so the list that e belongs to stays untouched. A null element gives an
// empty list, which is still sent.
t_llll* llllobj_llll_of_value(t_llllelem* e) {
    t_llll* ll = llll_get();
    if (ll && e) llll_appendhatom_clone(ll, &e->value);
    return ll;
}

}  // namespace

void llllobj_test_lambda_loop_one_out(t_object* x, long kind, t_llllelem* e, long n) {
    t_llll* ll = llllobj_llll_of_value(e);
    llllobj_outlet_llll(x, kind, n, ll, 0);
    llll_free(ll);
}

void llllobj_test_lambda_loop_two_outs(t_object* x, long kind, t_llllelem* e1, t_llllelem* e2, long n1, long n2) {
    // Both values are copied before the first send, so whatever the receivers behind n2 do to the
    // source lists cannot alter what goes out of n1.
    t_llll* ll1 = llllobj_llll_of_value(e1);
    t_llll* ll2 = llllobj_llll_of_value(e2);
    // The second outlet goes first, in the host's usual right-to-left order.
    llllobj_outlet_llll(x, kind, n2, ll2, 0);
    llllobj_outlet_llll(x, kind, n1, ll1, 0);
    llll_free(ll1);
    llll_free(ll2);
}

// The strings are literals and must not be freed. A type not listed leaves the caller's pointer as
// it was, so it should be set before the call.
void llllobj_get_llll_outlet_type_as_string(t_object* x, long kind, long n, const char** text) {
    if (!text) return;
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    if (!rec) {
        *text = nullptr;
        return;
    }
    switch (rec->type) {
        case LLLLOBJ_OUT_DISABLED: *text = "disabled"; break;
        case LLLLOBJ_OUT_NATIVE: *text = "native"; break;
        case LLLLOBJ_OUT_TEXT: *text = "text"; break;
        case LLLLOBJ_OUT_MAX: *text = "max"; break;
        default: break;
    }
}

// ===========================================================================
// The `out` attribute
// ===========================================================================

void llllobj_change_out_type(t_llllobj_out* cache, long type) {
    if (!cache) return;
    if (type != LLLLOBJ_OUT_DISABLED && !llllobj_is_list_type(type)) return;
    // taken before the lock, since the pools are never touched under it
    t_llll* empty = llll_get();
    t_atom* block = llllobj_new_atom_block();
    llllobj_leftovers left;

    lumo_atomic_lock(&cache->lock);
    // Read under the lock, because another thread may have changed the type since the call began.
    long from = cache->type;
    if (from != type && (from == LLLLOBJ_OUT_DISABLED || llllobj_is_list_type(from))) {
        // A disabled outlet has no list, so it starts out with the empty one. Otherwise the cached
        // list is carried over into the new form.
        t_llll* src = from == LLLLOBJ_OUT_DISABLED ? empty : cache->ll;
        if (type == LLLLOBJ_OUT_DISABLED) {
            llllobj_take_cache(cache, &left);
            cache->type = type;
        } else if (src) {
            // the one place where a list is written out under the lock
            t_atomarray* aa = nullptr;
            if (type != LLLLOBJ_OUT_NATIVE)
                aa = llllobj_write_for_message(src, type == LLLLOBJ_OUT_MAX
                                                        ? LLLL_DEPARSE_BACKTICK_SELECTOR
                                                        : (LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_BACKTICK_SELECTOR));
            // The old cache is given up only when the new form is ready. If the writing or the
            // allocation failed, type and contents stay as they were.
            if (aa || (type == LLLLOBJ_OUT_NATIVE && block)) {
                // This also moves the cached list into left, although it may be the very list that
                // is about to be cached again; the branch below then takes it back from there.
                // Going from native to max, for example, just the block with the number is freed.
                llllobj_take_cache(cache, &left);
                if (from == LLLLOBJ_OUT_DISABLED)
                    empty = nullptr;  // the new empty list is now cached
                else
                    left.ll = nullptr;  // the cached list stays, in its new form
                cache->ll = src;
                if (aa) {
                    llllobj_cache_text(cache, aa);
                } else {
                    atom_setlong(block, llll_phonenumber(src));
                    cache->sel = _llllobj_common_symbols->sym_lumo_llll;
                    cache->ac = 1;
                    cache->av = block;
                    // The cache owns the block now, so the free after the unlock must not see it.
                    block = nullptr;
                }
                // Changed in the same locked section as the contents, so a shoot cannot read
                // written atoms as a native number or the reverse.
                cache->type = type;
            }
        }
    }
    lumo_atomic_unlock(&cache->lock);

    llll_free(empty);
    sysmem_freeptr(block);
    llllobj_free_leftovers(&left);
}

namespace {

// Gives the letter that replaces a dash in the stored attribute, so that the text names the actual
// type of each outlet.
char llllobj_letter_of_type(long type) {
    switch (type) {
        case LLLLOBJ_OUT_NATIVE: return 'n';
        case LLLLOBJ_OUT_TEXT: return 't';
        case LLLLOBJ_OUT_MAX: return 'm';
        default: return 'x';
    }
}

// Shared by the four object layouts, which have fields of the same names but are different
// structs. Input without a leading symbol is ignored, and the result is 0 in each case.
template <typename T>
t_max_err llllobj_setout_kind(T* x, long kind, long ac, t_atom* av) {
    if (ac < 1 || !av || atom_gettype(av) != A_SYM || !atom_getsym(av)) return 0;
    t_symbol* s = atom_getsym(av);
    // Before setup there are no outlets to change, so the letters are just remembered.
    if (!x->setup_done) {
        x->outtypes = s;
        return 0;
    }
    char* text = s->s_name;
    // The text is edited and freed below, so on success this call must have replaced the symbol's
    // own name with a writable block from the host allocator. The name of a symbol is shared and
    // must not be changed.
    if (!llllobj_conform_outtypes(reinterpret_cast<t_object*>(x), kind, &text, 1, nullptr)) return 0;
    // Letters and outlets are matched from the end: with nt and two list outlets, outlet 1 becomes
    // text and outlet 0 native. Outlets left over at the front keep their types.
    long cursor = (long)strlen(text) - 1;
    for (long i = x->numllllouts - 1; i >= 0 && cursor >= 0; i--) {
        if (i >= x->numouts || !x->outs) continue;
        t_llllobj_out* rec = x->outs + i;
        // An outlet of another kind uses up no letter. If the middle one of three is such an
        // outlet, nm gives max to outlet 2 and native to outlet 0.
        if (rec->type != LLLLOBJ_OUT_DISABLED && !llllobj_is_list_type(rec->type)) continue;
        switch (text[cursor]) {
            // A dash keeps the type and is written back as its letter: -t with a native first
            // outlet is stored as nt.
            case '-': text[cursor] = llllobj_letter_of_type(rec->type); break;
            case 'm': llllobj_change_out_type(rec, LLLLOBJ_OUT_MAX); break;
            case 'n': llllobj_change_out_type(rec, LLLLOBJ_OUT_NATIVE); break;
            case 't': llllobj_change_out_type(rec, LLLLOBJ_OUT_TEXT); break;
            case 'x': llllobj_change_out_type(rec, LLLLOBJ_OUT_DISABLED); break;
            default: break;
        }
        cursor--;
    }
    // The symbol has its own copy of the text, so the block can be freed next.
    x->outtypes = gensym(text);
    sysmem_freeptr(text);
    return 0;
}

}  // namespace

// This setter and the three after it differ in the struct and the kind they pass on. The two must
// agree, since the shared code reads fields through one and hands the other to the letter check.
t_max_err llllobj_obj_setout(t_llllobj_object* x, t_object* attr, long ac, t_atom* av) {
    (void)attr;
    return llllobj_setout_kind(x, LLLLOBJ_VANILLA, ac, av);
}

t_max_err llllobj_pxobj_setout(t_llllobj_pxobject* x, t_object* attr, long ac, t_atom* av) {
    (void)attr;
    return llllobj_setout_kind(x, LLLLOBJ_MSP, ac, av);
}

t_max_err llllobj_jbox_setout(t_llllobj_jbox* x, t_object* attr, long ac, t_atom* av) {
    (void)attr;
    return llllobj_setout_kind(x, LLLLOBJ_UI, ac, av);
}

t_max_err llllobj_pxjbox_setout(t_llllobj_pxjbox* x, t_object* attr, long ac, t_atom* av) {
    (void)attr;
    return llllobj_setout_kind(x, LLLLOBJ_UIMSP, ac, av);
}

// ===========================================================================
// Notifications
// ===========================================================================

void send_sym_doubles_notification(t_object* x, long n, t_symbol* s, long count, ...) {
    // Builds a list led by s and followed by the numbers, so s with 0.5 and 2.0 goes out as three
    // elements. Each extra argument must be a double, because an integer literal would be read as
    // the wrong type. The outlet is looked up with the plain user-interface kind, so x must be
    // such an object.
    t_llll* ll = llll_get();
    if (!ll) return;
    llll_appendsym(ll, s);
    va_list args;
    va_start(args, count);
    for (long i = 0; i < count; i++) llll_appenddouble(ll, va_arg(args, double));
    va_end(args);
    llllobj_outlet_llll(x, LLLLOBJ_UI, n, ll, 0);
    llll_free(ll);
}

// With take_over set, the given lists become part of the message and are freed with it, so the
// caller must not use them afterwards. Otherwise they are cloned. The va_list is used up here, but
// ending it is left to the caller.
void do_send_sym_lllls_notification(t_object* x, long n, long take_over, t_symbol* s, long count, va_list args) {
    t_llll* ll = llll_get();
    if (!ll) return;
    llll_appendsym(ll, s);
    for (long i = 0; i < count; i++) {
        t_llll* sub = va_arg(args, t_llll*);
        // A null list is left out of the message but still counts as one of the arguments.
        if (!sub) continue;
        if (take_over)
            llll_appendllll(ll, sub);
        else
            llll_appendllll_clone(ll, sub);
    }
    llllobj_outlet_llll(x, LLLLOBJ_UI, n, ll, 0);
    llll_free(ll);
}

// The caller keeps its lists, as the message holds clones of them.
void send_sym_lllls_notification(t_object* x, long n, t_symbol* s, long count, ...) {
    va_list args;
    va_start(args, count);
    do_send_sym_lllls_notification(x, n, 0, s, count, args);
    va_end(args);
}

void send_sym_lllls_notification_and_free(t_object* x, long n, t_symbol* s, long count, ...) {
    va_list args;
    va_start(args, count);
    do_send_sym_lllls_notification(x, n, 0, s, count, args);
    va_end(args);
}
