// The list-object header in its four kinds: set-up of outlets and stores
// from a type string, stores, freeing, the release pool and the worker
// thread; then the class services and the start-up check of the shared
// lumo object.
#include "framework/llllobj.h"
#include "framework/llll_maxinterface.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/llll_append.h"

#include <cstring>

// ===========================================================================
// Access by kind
// ===========================================================================

namespace {

// Runs f on the header of the object's kind; fallback for an unknown kind.
template <typename R, typename F>
R llllobj_by_kind(t_object* x, long kind, R fallback, F f) {
    // The casts below are unchecked, so kind must match what x really is. A wrong kind would read
    // the fields at another struct's offsets. f is a generic lambda, compiled once for each of the
    // four header types, so those types must share the field names used in it.
    if (!x) return fallback;
    switch (kind) {
        case LLLLOBJ_VANILLA: return f(reinterpret_cast<t_llllobj_object*>(x));
        case LLLLOBJ_MSP: return f(reinterpret_cast<t_llllobj_pxobject*>(x));
        case LLLLOBJ_UI: return f(reinterpret_cast<t_llllobj_jbox*>(x));
        case LLLLOBJ_UIMSP: return f(reinterpret_cast<t_llllobj_pxjbox*>(x));
        default: return fallback;
    }
}

}  // namespace

// Works out the kind from the class alone: the UI flag marks a box with its own drawing, and a
// dsp64 method marks an audio object. The combined case is tested first, because either single
// test would also match it. An object without a class gives -1, which llllobj_by_kind treats as
// unknown.
long llllobj_get_obj_type(t_object* x) {
    t_class* c = object_class(x);
    if (!c) return -1;
    bool ui = (c->c_flags & CLASS_FLAG_UIOBJ) != 0;
    bool dsp = zgetfn(x, _sym_dsp64) != nullptr;
    if (ui && dsp) return LLLLOBJ_UIMSP;
    if (ui) return LLLLOBJ_UI;
    if (dsp) return LLLLOBJ_MSP;
    return LLLLOBJ_VANILLA;
}

// The result is the object's own array, not a copy. It is null when there are no outlets and after
// the object's free function has run.
t_llllobj_out* llllobj_get_out(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, (t_llllobj_out*)nullptr, [](auto* o) { return o->outs; });
}

t_llllobj_store* llllobj_get_incache(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, (t_llllobj_store*)nullptr, [](auto* o) { return o->incache; });
}

// The count getters answer -1 for a null object or unknown kind, which keeps that case apart from
// an object that really has 0.
long llllobj_get_numouts(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, -1L, [](auto* o) { return (long)o->numouts; });
}

long llllobj_get_numllllouts(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, -1L, [](auto* o) { return (long)o->numllllouts; });
}

long llllobj_get_numstores(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, -1L, [](auto* o) { return (long)o->numstores; });
}

t_symbol* llllobj_get_outtypes(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, (t_symbol*)nullptr, [](auto* o) { return o->outtypes; });
}

t_atom_long llllobj_get_versionnumber(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, (t_atom_long)0, [](auto* o) { return o->versionnumber; });
}

t_hashtab* llllobj_get_release(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, (t_hashtab*)nullptr, [](auto* o) { return o->release; });
}

// Gives the address of the field, not its value, since callers must lock the very word inside the
// object.
int32_t* llllobj_get_release_lock_ptr(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, (int32_t*)nullptr, [](auto* o) { return &o->release_lock; });
}

// Gives the address of the field so that the caller can replace the list it holds. For a null
// object or unknown kind the address itself is null.
t_llll** llllobj_get_dictll_ptr(t_object* x, long kind) {
    return llllobj_by_kind(x, kind, (t_llll**)nullptr, [](auto* o) { return &o->dictll; });
}

// n counts from 0 at the leftmost outlet. It is checked against numouts here, so callers can pass
// an unchecked index and need only test for null.
t_llllobj_out* llllobj_get_out_record(t_object* x, long kind, long n) {
    t_llllobj_out* outs = llllobj_get_out(x, kind);
    if (!outs || n < 0 || n >= llllobj_get_numouts(x, kind)) return nullptr;
    return outs + n;
}

t_llllobj_store* llllobj_get_store_record(t_object* x, long kind, long n) {
    t_llllobj_store* stores = llllobj_get_incache(x, kind);
    if (!stores || n < 0 || n >= llllobj_get_numstores(x, kind)) return nullptr;
    return stores + n;
}

// 0 means that there is no such record, or that the record was never given a type, as happens for
// a letter that set-up does not know.
long llllobj_get_outlet_type(t_object* x, long kind, long n) {
    t_llllobj_out* rec = llllobj_get_out_record(x, kind, n);
    return rec ? rec->type : 0;
}

// ===========================================================================
// Normalising the `out` string
// ===========================================================================

long llllobj_conform_outtypes(t_object* x, long kind, char** outtypes, long force, long* err) {
    // Brings the string to exactly one lower-case letter per list outlet. With 1 as result,
    // *outtypes points to a new sysmem string that the caller must free. With 0 it is untouched,
    // either because nothing had to change or because memory ran out.
    if (err) *err = 0;
    if (!outtypes) return 0;
    long n = llllobj_get_numllllouts(x, kind);
    if (n < 0) n = 0;
    const char* src = *outtypes ? *outtypes : "";
    long len = (long)strlen(src);
    // Letters beyond the number of list outlets are dropped. With two list outlets, "nnt" keeps
    // "nn".
    long kept = len < n ? len : n;
    char* copy = nullptr;
    // The caller's string is never written: every change goes to a copy.
    auto make_copy = [&]() {
        if (!copy) {
            // The block is cleared and one byte longer than n, so the string is terminated even
            // when fewer than n letters are copied in.
            copy = (char*)sysmem_newptrclear(n + 1);
            if (copy) memcpy(copy, src, kept);
        }
        return copy != nullptr;
    };
    // With force the caller gets a copy even if the text is already in order, so a result of 1 is
    // then certain unless memory fails.
    if (force && !make_copy()) return 0;
    for (long i = 0; i < kept; i++) {
        // Once a copy exists it is the one being read and written. Positions not yet visited still
        // hold the source letters, so switching over in the middle of the loop is harmless.
        char c = copy ? copy[i] : src[i];
        char to;
        switch (c) {
            // A dash survives only under force. Otherwise it becomes 'n', and unlike an unknown
            // letter it does not set err.
            case '-': to = force ? '-' : 'n'; break;
            case 'T':
            case 't': to = 't'; break;
            case 'X':
            case 'x': to = 'x'; break;
            case 'M':
            case 'm': to = 'm'; break;
            case 'n':
            case 'N': to = 'n'; break;
            default:
                // An unknown letter falls back to 'n' and is reported through err, but the loop
                // goes on, so the result is still usable.
                to = 'n';
                if (err) *err = -1;
                break;
        }
        if (to != c) {
            if (!make_copy()) return 0;
            copy[i] = to;
        }
    }
    if (len != n) {
        if (!make_copy()) return 0;
        // A short string is filled up with its last letter, after that letter has been normalised.
        // For three list outlets "Tx" becomes "tx" and then "txx", while an empty string becomes
        // "nnn".
        char pad = kept > 0 ? copy[kept - 1] : 'n';
        for (long i = kept; i < n; i++) copy[i] = pad;
        copy[n] = 0;
    }
    if (!copy) return 0;
    *outtypes = copy;
    return 1;
}

// ===========================================================================
// Set-up and freeing
// ===========================================================================

namespace {

t_atom* llllobj_new_atom_block(void) {
    // Holds one cleared atom. llllobj_free_kind gives such blocks back for the native, int and
    // float outlet types.
    return (t_atom*)sysmem_newptrclear(sizeof(t_atom));
}

// The cache of a fresh list outlet of the form given by its letter in `out`.
void llllobj_setup_list_record(t_llllobj_out* rec, char letter, t_llll* empty) {
    // Each record takes its own reference to the shared empty list, so a fresh outlet already has
    // a list to show. A letter of 0 matches no case and leaves the record as it was.
    switch (letter) {
        case 'm':
        case 'M':
            rec->type = LLLLOBJ_OUT_MAX;
            rec->sel = _llllobj_common_symbols->sym_null;
            rec->ll = llll_retain(empty);
            break;
        case 't':
        case 'T':
            rec->type = LLLLOBJ_OUT_TEXT;
            rec->sel = _llllobj_common_symbols->sym_null;
            rec->ll = llll_retain(empty);
            break;
        case 'n':
        case 'N':
            rec->type = LLLLOBJ_OUT_NATIVE;
            rec->sel = _llllobj_common_symbols->sym_lumo_llll;
            rec->ac = 1;
            rec->av = llllobj_new_atom_block();
            // A native outlet sends a list as its phone number, so the cached atom must name the
            // same list that rec->ll keeps alive.
            if (rec->av && empty) atom_setlong(rec->av, llll_phonenumber(empty));
            rec->ll = llll_retain(empty);
            break;
        default: break;
    }
}

// Does the set-up for the four public functions, which differ only in the header type and kind.
// The outlets string is read from the rightmost outlet to the leftmost, since Max adds each new
// outlet to the left of those before it. The variable arguments belong to the 'A' and 'a' letters,
// in that same order.
template <typename T>
long llllobj_setup_kind(T* x, long kind, long stores, const char* outlets, va_list args) {
    t_object* ob = reinterpret_cast<t_object*>(x);
    // One empty list serves the stores and the list outlets alike. Each place retains it, and the
    // reference taken here is dropped at the end.
    t_llll* empty = llll_get();
    x->setup_done = 1;

    long len = outlets ? (long)strlen(outlets) : 0;
    long old_numouts = x->numouts;
    // The old count is kept from before this line, because it tells below whether an outlet array
    // that already exists is long enough.
    x->numouts = (int32_t)len;
    for (long i = 0; i < len; i++)
        if (outlets[i] == '4') x->numllllouts++;

    long cursor = -1;
    if (x->numllllouts) {
        // A value already in outtypes is kept and only conformed. The empty symbol stands in for
        // none and is then padded to 'n' for each list outlet.
        if (!x->outtypes) x->outtypes = gensym("");
        char* text = x->outtypes->s_name;
        // text starts as the symbol's own characters, which must not be written or freed. After a
        // result of 1 it is a separate string, so it is freed once gensym has made a symbol from
        // it.
        if (llllobj_conform_outtypes(ob, kind, &text, 0, nullptr)) {
            x->outtypes = gensym(text);
            sysmem_freeptr(text);
        }
        // The `out` string runs from left to right but the outlets are made from right to left, so
        // its letters are used from the end. With "4i4" and "nt", the first '4' is the right
        // outlet and takes 't', and the last '4' is the left one and takes 'n'.
        cursor = (long)strlen(x->outtypes->s_name) - 1;
    }

    if (stores > 0) {
        x->numstores = (int32_t)stores;
        x->incache = (t_llllobj_store*)sysmem_newptrclear(stores * (long)sizeof(t_llllobj_store));
        if (x->incache)
            for (long i = 0; i < stores; i++) x->incache[i].ll = llll_retain(empty);
        else
            x->numstores = 0;
    }

    if (len) {
        // An array that is already there is kept with its outlets, which the loop below then
        // reuses. Added records must be cleared, since a null outlet field is what tells the loop
        // to create one.
        if (!x->outs)
            x->outs = (t_llllobj_out*)sysmem_newptrclear(len * (long)sizeof(t_llllobj_out));
        else if (len > old_numouts)
            x->outs = (t_llllobj_out*)sysmem_resizeptrclear(x->outs, len * (long)sizeof(t_llllobj_out));
        // Without the array the count goes to 0, so the loop below and later record lookups find
        // nothing to touch.
        if (!x->outs) x->numouts = 0;
    }

    for (long i = 0; i < x->numouts; i++) {
        // Record 0 is the leftmost outlet. With three outlets, letter 0 of the string goes to
        // record 2 and letter 2 to record 0.
        t_llllobj_out* rec = x->outs + (x->numouts - 1 - i);
        switch (outlets[i]) {
            case '4': {
                // The cursor moves on only for a '4', so other outlets in between do not use up
                // letters. If conforming failed and the string is too short, the letter is 0 and
                // the record gets no list form.
                char letter = cursor >= 0 ? x->outtypes->s_name[cursor--] : 0;
                llllobj_setup_list_record(rec, letter, empty);
                if (!rec->outlet) rec->outlet = outlet_new(x, nullptr);
                break;
            }
            case 'A':
                // An argument is read only when the outlet is created here. For an outlet that
                // already exists the caller must not pass one, or later 'A' and 'a' outlets would
                // get the wrong text.
                if (!rec->outlet) {
                    const char* s = va_arg(args, const char*);
                    rec->outlet = outlet_new(x, s);
                    rec->sel = gensym(s ? s : "");
                }
                rec->type = LLLLOBJ_OUT_ANYTHING;
                break;
            case 'a':
                if (!rec->outlet) rec->outlet = outlet_new(x, va_arg(args, const char*));
                rec->type = LLLLOBJ_OUT_ANYTHING;
                break;
            case 'B':
            case 'b':
                if (!rec->outlet) rec->outlet = bangout(x);
                rec->type = LLLLOBJ_OUT_BANG;
                // The capital letters mark outlets whose last message is cached: they also fill in
                // the selector. The small letters create the same outlet with no selector set.
                if (outlets[i] == 'B') rec->sel = _sym_bang;
                break;
            case 'I':
            case 'i':
                if (!rec->outlet) rec->outlet = intout(x);
                rec->type = LLLLOBJ_OUT_INT;
                if (outlets[i] == 'I') {
                    rec->sel = _sym_int;
                    // The cached value starts as a single 0, so the record is complete before the
                    // object has sent anything. A block left from before is reused.
                    rec->ac = 1;
                    if (!rec->av) rec->av = llllobj_new_atom_block();
                    if (rec->av) atom_setlong(rec->av, 0);
                }
                break;
            case 'F':
            case 'f':
                if (!rec->outlet) rec->outlet = floatout(x);
                rec->type = LLLLOBJ_OUT_FLOAT;
                if (outlets[i] == 'F') {
                    rec->sel = _sym_float;
                    rec->ac = 1;
                    if (!rec->av) rec->av = llllobj_new_atom_block();
                    if (rec->av) atom_setfloat(rec->av, 0.);
                }
                break;
            case 'L':
            case 'l':
                if (!rec->outlet) rec->outlet = listout(x);
                rec->type = LLLLOBJ_OUT_LIST;
                if (outlets[i] == 'L') rec->sel = _sym_list;
                break;
            case 'z':
                if (!rec->outlet) rec->outlet = outlet_new(x, nullptr);
                rec->type = LLLLOBJ_OUT_ANYTHING;
                break;
            case 's':
                // Signal outlets need an audio header. For the other two kinds the letter still
                // takes up a record, but no outlet is created for it.
                if (kind == LLLLOBJ_MSP || kind == LLLLOBJ_UIMSP) {
                    outlet_new(x, "signal");
                    rec->type = LLLLOBJ_OUT_SIGNAL;
                }
                break;
            default: break;
        }
    }

    // Drops the reference taken at the top. The list lives on through the ones held by stores and
    // outlet records.
    llll_free(empty);

    // The object registers itself and attaches to itself, which is what makes its own attribute
    // changes arrive at its notify method.
    object_attach_byptr_register(x, x, CLASS_BOX);
    x->setup_done = 1;
    x->release = hashtab_new(0);
    if (x->release) {
        // The table's values are function pointers, not Max objects. The flag keeps the table from
        // treating them as objects to free.
        hashtab_flags(x->release, OBJ_FLAG_DATA);
        object_method_imp(x->release, _sym_readonly, (void*)1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    }
    return 0;
}

// Gives back what set-up and later calls stored in the header. The type of a record decides what
// it owns besides its list, so a record's type must not be changed without first dealing with its
// atoms.
template <typename T>
void llllobj_free_kind(T* x, long kind) {
    if (x->outs) {
        for (long i = 0; i < x->numouts; i++) {
            t_llllobj_out* rec = x->outs + i;
            llll_free(rec->ll);
            switch (rec->type) {
                case LLLLOBJ_OUT_NATIVE:
                case LLLLOBJ_OUT_INT:
                case LLLLOBJ_OUT_FLOAT:
                    // the one-atom blocks of native caches and of 'I' and 'F' records
                    sysmem_freeptr(rec->av);
                    break;
                case LLLLOBJ_OUT_TEXT:
                case LLLLOBJ_OUT_MAX:
                    // Text and Max outlets hold their atoms in an atom array object instead of a
                    // bare block, so they are freed as objects.
                    if (rec->aa) object_free(rec->aa);
                    break;
                default: break;
            }
        }
    }
    if (x->incache)
        for (long i = 0; i < x->numstores; i++) llll_free(x->incache[i].ll);
    sysmem_freeptr(x->outs);
    // The pointers and counts are reset together, so a lookup that comes after this finds no
    // records instead of freed memory.
    x->outs = nullptr;
    x->numouts = 0;
    sysmem_freeptr(x->incache);
    x->incache = nullptr;
    x->numstores = 0;
    llll_free(x->dictll);
    x->dictll = nullptr;
    // The pool goes last and takes with it what is still registered, such as the lists of a worker
    // task whose closing step has not run.
    llllobj_free_release_pool(reinterpret_cast<t_object*>(x), kind);
}

}  // namespace

long llllobj_obj_setup(t_llllobj_object* x, long stores, const char* outlets, ...) {
    va_list args;
    va_start(args, outlets);
    long r = llllobj_setup_kind(x, LLLLOBJ_VANILLA, stores, outlets, args);
    va_end(args);
    return r;
}

long llllobj_pxobj_setup(t_llllobj_pxobject* x, long stores, const char* outlets, ...) {
    va_list args;
    va_start(args, outlets);
    long r = llllobj_setup_kind(x, LLLLOBJ_MSP, stores, outlets, args);
    va_end(args);
    return r;
}

long llllobj_jbox_setup(t_llllobj_jbox* x, long stores, const char* outlets, ...) {
    va_list args;
    va_start(args, outlets);
    long r = llllobj_setup_kind(x, LLLLOBJ_UI, stores, outlets, args);
    va_end(args);
    return r;
}

long llllobj_pxjbox_setup(t_llllobj_pxjbox* x, long stores, const char* outlets, ...) {
    va_list args;
    va_start(args, outlets);
    long r = llllobj_setup_kind(x, LLLLOBJ_UIMSP, stores, outlets, args);
    va_end(args);
    return r;
}

void llllobj_obj_free(t_llllobj_object* x) {
    llllobj_free_kind(x, LLLLOBJ_VANILLA);
}

void llllobj_pxobj_free(t_llllobj_pxobject* x) {
    llllobj_free_kind(x, LLLLOBJ_MSP);
}

void llllobj_jbox_free(t_llllobj_jbox* x) {
    llllobj_free_kind(x, LLLLOBJ_UI);
}

void llllobj_pxjbox_free(t_llllobj_pxjbox* x) {
    llllobj_free_kind(x, LLLLOBJ_UIMSP);
}

// ===========================================================================
// Stores
// ===========================================================================

void llllobj_store_llll(t_object* x, long kind, t_llll* ll, long n) {
    // Takes over the caller's reference to ll in every case, so the caller must not free it or go
    // on using it without a reference of its own. With no store at n the list is freed at once.
    t_llllobj_store* st = llllobj_get_store_record(x, kind, n);
    if (!st) {
        llll_free(ll);
        return;
    }
    lumo_atomic_lock(&st->lock);
    t_llll* old = st->ll;
    st->ll = ll;
    lumo_atomic_unlock(&st->lock);
    // Only the pointer swap is done under the lock. Freeing can mean walking a whole list, and a
    // reader waiting on the lock should not have to wait for that.
    llll_free(old);
}

t_llll* llllobj_get_retained_store_contents(t_object* x, long kind, long n) {
    t_llllobj_store* st = llllobj_get_store_record(x, kind, n);
    if (!st) return nullptr;
    lumo_atomic_lock(&st->lock);
    // The retain must happen inside the lock. Otherwise another thread could swap the store
    // between the read and the retain, and free the list that is about to be returned.
    t_llll* ll = llll_retain(st->ll);
    lumo_atomic_unlock(&st->lock);
    return ll;
}

// Either way the caller owns one reference and must free it. Without clone the list is shared with
// the store and must not be changed; with clone it is a private copy.
t_llll* llllobj_get_store_contents(t_object* x, long kind, long n, long clone) {
    t_llll* ll = llllobj_get_retained_store_contents(x, kind, n);
    if (!clone || !ll) return ll;
    t_llll* copy = llll_clone(ll);
    // The retained original has only to last until the clone is made. Holding it this way keeps
    // the lock free during the copying.
    llll_free(ll);
    return copy;
}

void llllobj_clear_all_stores(t_object* x, long kind) {
    long count = llllobj_get_numstores(x, kind);
    t_llllobj_store* stores = llllobj_get_incache(x, kind);
    if (!stores || count <= 0) return;
    t_llll* empty = llll_get();
    for (long i = 0; i < count; i++) {
        t_llllobj_store* st = stores + i;
        lumo_atomic_lock(&st->lock);
        t_llll* old = st->ll;
        // The stores share one empty list. With three stores it is retained three times, and
        // freeing the first reference after the loop leaves exactly those three.
        st->ll = llll_retain(empty);
        lumo_atomic_unlock(&st->lock);
        llll_free(old);
    }
    llll_free(empty);
}

// ===========================================================================
// Release pool
// ===========================================================================

void hashtab_release_one(t_hashtab_entry* e, void* data) {
    (void)data;
    if (!e || !e->value) return;
    // The pool maps a thing's address to the function that releases it. The key is a plain pointer
    // stored as a symbol, so it must never be read as one.
    llllobj_release_fn fn = reinterpret_cast<llllobj_release_fn>(reinterpret_cast<void*>(e->value));
    fn(e->key);
}

void llllobj_free_release_pool(t_object* x, long kind) {
    int32_t* lock = llllobj_get_release_lock_ptr(x, kind);
    if (!lock) return;
    // The table is detached under the lock; its releases run outside it,
    // since they return lists to the pools.
    lumo_atomic_lock(lock);
    // Setting the field to null under the lock makes the detachment final: a later add finds no
    // pool and returns -1, and a second call of this function has nothing to do.
    t_hashtab* pool = llllobj_by_kind(x, kind, (t_hashtab*)nullptr, [](auto* o) {
        t_hashtab* t = o->release;
        o->release = nullptr;
        return t;
    });
    lumo_atomic_unlock(lock);
    if (!pool) return;
    hashtab_funall(pool, llllobj_method(hashtab_release_one), nullptr);
    object_free(pool);
}

// Returns 0 when the thing was registered. With -1 the pool has not taken it on: there is no pool,
// or the thing is in it already and keeps its first release function.
long llllobj_add_to_release_pool(t_object* x, long kind, void* thing, llllobj_release_fn fn) {
    int32_t* lock = llllobj_get_release_lock_ptr(x, kind);
    if (!lock) return -1;
    long res = -1;
    lumo_atomic_lock(lock);
    t_hashtab* pool = llllobj_get_release(x, kind);
    if (pool) {
        t_object* found = nullptr;
        // A thing may be in the pool once at most, so that it is released once at most.
        if (hashtab_lookup(pool, (t_symbol*)thing, &found) != MAX_ERR_NONE) {
            hashtab_store(pool, (t_symbol*)thing, reinterpret_cast<t_object*>(reinterpret_cast<void*>(fn)));
            res = 0;
        }
    }
    lumo_atomic_unlock(lock);
    return res;
}

// Takes the thing out without releasing it. The caller is then the one who must free it.
void llllobj_remove_from_release_pool(t_object* x, long kind, void* thing) {
    int32_t* lock = llllobj_get_release_lock_ptr(x, kind);
    if (!lock) return;
    lumo_atomic_lock(lock);
    t_hashtab* pool = llllobj_get_release(x, kind);
    if (pool) hashtab_delete(pool, (t_symbol*)thing);
    lumo_atomic_unlock(lock);
}

// ===========================================================================
// Worker thread
// ===========================================================================

namespace {

void llllobj_release_llll(void* p) {
    llll_free((t_llll*)p);
}

void* lumo_thread_body(t_task_data* d) {
    // The task is copied to the thread's own stack, so its block can be freed before the long
    // computation starts.
    t_task_data task = *d;
    t_llll* out = llll_get();
    sysmem_freeptr(d);
    // While the work is going on, the input and output belong to the release pool, so they are not
    // lost if the object goes away before lumo_thread_end.
    llllobj_add_to_release_pool(task.x, task.kind, task.in, llllobj_release_llll);
    llllobj_add_to_release_pool(task.x, task.kind, out, llllobj_release_llll);
    t_atom_long result = task.compute(task.x, task.in, out);
    t_atom av[5];
    // The five atoms are read by position in lumo_thread_end: done function, kind, input, output,
    // result. A change of order here must be made there too.
    atom_setobj(av, reinterpret_cast<void*>(task.done));
    atom_setlong(av + 1, task.kind);
    atom_setobj(av + 2, task.in);
    atom_setobj(av + 3, out);
    atom_setlong(av + 4, result);
    // The done function has to run on the main thread, so the worker does not call it but queues
    // the closing step.
    defer_low(task.x, llllobj_method(lumo_thread_end), nullptr, 5, av);
    systhread_exit(0);
    return nullptr;
}

}  // namespace

// Takes over the reference to in whatever the outcome: on failure it is freed here, on success by
// lumo_thread_end. A result other than 0 means that no thread runs and done will not be called.
t_max_err lumo_thread_start(t_object* x, long kind, t_llll* in, long priority, lumo_thread_compute_fn compute,
                            lumo_thread_done_fn done, t_systhread* thread) {
    t_task_data* d = (t_task_data*)sysmem_newptr(sizeof(t_task_data));
    if (!d) {
        llll_free(in);
        return MAX_ERR_GENERIC;
    }
    d->x = x;
    d->kind = kind;
    d->in = in;
    d->compute = compute;
    d->done = done;
    long err = systhread_create(llllobj_method(lumo_thread_body), d, 0, priority, 0, thread);
    if (err) {
        llll_free(in);
        // The thread would have freed the task block itself. Since it never started, that falls to
        // this function.
        sysmem_freeptr(d);
    }
    return err;
}

void lumo_thread_end(t_object* x, t_symbol* s, long ac, t_atom* av) {
    (void)s;
    if (ac < 5 || !av) return;
    lumo_thread_done_fn done = reinterpret_cast<lumo_thread_done_fn>(atom_getobj(av));
    long kind = (long)atom_getlong(av + 1);
    t_llll* in = (t_llll*)atom_getobj(av + 2);
    t_llll* out = (t_llll*)atom_getobj(av + 3);
    t_atom_long result = atom_getlong(av + 4);
    // done only borrows out, which is freed a few lines below. To keep the list, for instance in a
    // store, it must retain or clone it.
    if (done) done(x, out, result);
    // Both lists leave the pool before they are freed. If they stayed in it, freeing the object
    // would release them a second time.
    llllobj_remove_from_release_pool(x, kind, in);
    llllobj_remove_from_release_pool(x, kind, out);
    llll_free(in);
    llll_free(out);
}

t_atom_long llll_getlong(t_llll* ll, t_atom_long def) {
    // Looks at the first element alone: a list of 5 6 7 gives 5. The default covers just a null or
    // empty list, since an element of another type goes to hatom_getlong.
    if (!ll || !ll->head) return def;
    return hatom_getlong(&ll->head->value);
}

double llll_getdouble(t_llll* ll, double def) {
    if (!ll || !ll->head) return def;
    return hatom_getdouble(&ll->head->value);
}

void llllobj_post_destructive_volatile(void) {}

// ===========================================================================
// Start-up check
// ===========================================================================

namespace {

bool llllobj_is_valid_lumo(t_object* obj) {
    // Something quite different may be bound to the name, so the magic number is checked before
    // the class name is asked for.
    return obj && obj->o_magic == MAGIC && object_classname(obj) == gensym("lumo");
}

}  // namespace

long llllobj_check_version(long long version) {
    t_symbol* name = gensym("lumo");
    t_object* obj = name->s_thing;
    if (!obj) {
        object_new_typed(CLASS_NOBOX, name, 0, nullptr);
        // The object is looked up again through the symbol, so it counts only if its creation
        // bound it to the name.
        obj = name->s_thing;
    }
    if (!llllobj_is_valid_lumo(obj)) {
        // Clearing the global matters more than the result here, which is 0 as for a match.
        // llllobj_test returns -1 while the global is null.
        lumo = nullptr;
        return 0;
    }
    lumo = reinterpret_cast<t_lumo*>(obj);
    // Gives 1 when the shared object handles lists by another version than the caller's. The two
    // must be equal, so a newer one counts as different too.
    return lumo->llll_version != version ? 1 : 0;
}

long llllobj_test(void) {
    if (!lumo) return -1;
    // Must come after llllobj_check_version, which sets the global. The set-up runs before the
    // first list and element are asked for.
    lumo_setup(lumo);
    t_llll* ll = llll_get();
    t_llllelem* e = llllelem_get();
    if (ll && e) {
        // The element was never given a value, so it is marked as empty before it goes back.
        e->value.type = H_NOTHING;
        llll_free(ll);
        llllelem_free(e);
        return 0;
    }
    // whichever of the two was obtained goes back
    if (ll) llll_free(ll);
    if (e) {
        e->value.type = H_NOTHING;
        llllelem_free(e);
    }
    object_error(nullptr, "lumo extensions not correctly installed");
    return -1;
}

// ===========================================================================
// Class services
// ===========================================================================

namespace {

// Null for an unknown kind is what makes llllobj_class_add_out_attr leave the class alone.
method llllobj_notify_method_of_kind(long kind) {
    switch (kind) {
        case LLLLOBJ_VANILLA: return llllobj_method(llllobj_obj_rebuild_notify);
        case LLLLOBJ_MSP: return llllobj_method(llllobj_pxobj_rebuild_notify);
        case LLLLOBJ_UI: return llllobj_method(llllobj_jbox_rebuild_notify);
        case LLLLOBJ_UIMSP: return llllobj_method(llllobj_pxjbox_rebuild_notify);
        default: return nullptr;
    }
}

method llllobj_setout_method_of_kind(long kind) {
    switch (kind) {
        case LLLLOBJ_VANILLA: return llllobj_method(llllobj_obj_setout);
        case LLLLOBJ_MSP: return llllobj_method(llllobj_pxobj_setout);
        case LLLLOBJ_UI: return llllobj_method(llllobj_jbox_setout);
        case LLLLOBJ_UIMSP: return llllobj_method(llllobj_pxjbox_setout);
        default: return nullptr;
    }
}

// Attributes reach their field by its byte offset in the object, which differs between the four
// headers. The answer -1 marks an unknown kind and must not be used as an offset.
long llllobj_field_offset(long kind, bool outtypes) {
    switch (kind) {
        case LLLLOBJ_VANILLA:
            return outtypes ? offsetof(t_llllobj_object, outtypes) : offsetof(t_llllobj_object, versionnumber);
        case LLLLOBJ_MSP:
            return outtypes ? offsetof(t_llllobj_pxobject, outtypes) : offsetof(t_llllobj_pxobject, versionnumber);
        case LLLLOBJ_UI: return outtypes ? offsetof(t_llllobj_jbox, outtypes) : offsetof(t_llllobj_jbox, versionnumber);
        case LLLLOBJ_UIMSP:
            return outtypes ? offsetof(t_llllobj_pxjbox, outtypes) : offsetof(t_llllobj_pxjbox, versionnumber);
        default: return -1;
    }
}

}  // namespace

void llllobj_class_add_out_attr(t_class* c, long kind) {
    method notify = llllobj_notify_method_of_kind(kind);
    long offset = llllobj_field_offset(kind, true);
    if (!c || !notify) return;
    // The class has one notify method, and this call makes it the one for the kind. An object with
    // its own handling supplies a "lumonotify" method, which is called from there.
    class_addmethod(c, notify, "notify", A_CANT, 0);
    class_addattr(c, attr_offset_new("out", gensym("symbol"), 0, nullptr, nullptr, offset));
    if (kind == LLLLOBJ_UI || kind == LLLLOBJ_UIMSP) {
        CLASS_ATTR_DEFAULT(c, "out", 0, "");
        CLASS_ATTR_SAVE(c, "out", 0);
    }
    t_object* attr = class_attr_get(c, gensym("out"));
    object_method(attr, gensym("setmethod"), gensym("get"), (method) nullptr);
    // The setter is replaced so that a new `out` value passes through the kind's setout function
    // instead of being written straight into the field. Reading keeps the default getter.
    object_method(attr, gensym("setmethod"), gensym("set"), llllobj_setout_method_of_kind(kind));
    CLASS_ATTR_STYLE_LABEL(c, "out", 0, "text", "Outlet Types");
    CLASS_ATTR_CATEGORY(c, "out", 0, "Behavior");
    CLASS_ATTR_BASIC(c, "out", 0);
}

void llllobj_class_add_versionnumber_attr(t_class* c, long kind) {
    long offset = llllobj_field_offset(kind, false);
    if (!c || offset < 0) return;
    class_addattr(c, attr_offset_new("versionnumber", gensym("atom_long"), 0, nullptr, nullptr, offset));
    CLASS_ATTR_DEFAULT(c, "versionnumber", 0, "0");
    CLASS_ATTR_SAVE(c, "versionnumber", 0);
    // The number is saved with the patcher but hidden and closed to users, since it records which
    // version wrote the object.
    CLASS_ATTR_INVISIBLE(c, "versionnumber", ATTR_GET_OPAQUE | ATTR_SET_OPAQUE);
}

void lumoobject_class_add_fileusage_method(t_class* c) {
    class_addmethod(c, llllobj_method(lumoobject_fileusage), "fileusage", A_CANT, 0);
}

void llllobj_class_add_default_lumo_attrs_and_methods(t_class* c, long kind) {
    lumoobject_class_add_fileusage_method(c);
    llllobj_class_add_out_attr(c, kind);
    llllobj_class_add_versionnumber_attr(c, kind);
}

void lumo_class_setname(const char* name, const char* filename) {
    class_setname(name, filename);
}

t_max_err llllobj_dummy_setter(t_object* x, t_object* attr, long ac, t_atom* av) {
    (void)x;
    (void)attr;
    (void)ac;
    (void)av;
    // Reports success and changes nothing, so an attribute with this setter can be set without an
    // error while its value stays as it is.
    return 0;
}

namespace {

// Shared by the four notify methods. It flags the object for a rebuild when one of its attributes
// changes, then hands the message on to the class's own handler.
template <typename T>
t_max_err llllobj_rebuild_notify_kind(T* x, long kind, t_symbol* msg, void* sender, void* data) {
    // For this message data is the attribute object, which is asked for its name. Other messages
    // may carry other data, so they must not get that far.
    if (msg == _sym_attr_modified && data) {
        t_symbol* name = (t_symbol*)object_method(data, _sym_getname);
        // A change of `out` does not ask for a rebuild. The other attributes do, and for UI kinds
        // they also cause a redraw.
        if (name != gensym("out")) {
            x->rebuild = 1;
            if (kind == LLLLOBJ_UI || kind == LLLLOBJ_UIMSP) jbox_redraw(x);
        }
    }
    t_symbol* lumonotify = gensym("lumonotify");
    // The handler is looked up at each call and may be absent. It gets messages of any sort, not
    // only attribute changes, and what it returns is ignored.
    method m = zgetfn(reinterpret_cast<t_object*>(x), lumonotify);
    if (m) {
        typedef void* (*notify_fn)(T*, t_symbol*, t_symbol*, void*, void*);
        reinterpret_cast<notify_fn>(m)(x, lumonotify, msg, sender, data);
    }
    return 0;
}

}  // namespace

t_max_err llllobj_obj_rebuild_notify(t_llllobj_object* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    (void)s;
    return llllobj_rebuild_notify_kind(x, LLLLOBJ_VANILLA, msg, sender, data);
}

t_max_err llllobj_pxobj_rebuild_notify(t_llllobj_pxobject* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    (void)s;
    return llllobj_rebuild_notify_kind(x, LLLLOBJ_MSP, msg, sender, data);
}

t_max_err llllobj_jbox_rebuild_notify(t_llllobj_jbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    (void)s;
    return llllobj_rebuild_notify_kind(x, LLLLOBJ_UI, msg, sender, data);
}

t_max_err llllobj_pxjbox_rebuild_notify(t_llllobj_pxjbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    (void)s;
    return llllobj_rebuild_notify_kind(x, LLLLOBJ_UIMSP, msg, sender, data);
}

void lumoobject_fileusage(t_object* x, void* w) {
    (void)x;
    static const char* const folders[] = {"extensions", "externals", "init", "interfaces", "fonts"};
    t_atom av[5];
    for (int i = 0; i < 5; i++) atom_setsym(av + i, gensym(folders[i]));
    t_atomarray* aa = atomarray_new(5, av);
    if (!aa) return;
    fileusage_addpackage(w, "lumo", reinterpret_cast<t_object*>(aa));
    // The array was made here just for the call, so it is freed here as well.
    object_free(aa);
}

// ===========================================================================
// Version number and the "ss" message
// ===========================================================================

t_atom_long llllobj_get_version_number(t_object* x, long kind) {
    (void)x;
    // Max binds "#D" to the object's dictionary while the object is being created, so this is of
    // use only inside the new method. With nothing bound the answer is 0.
    t_dictionary* d = reinterpret_cast<t_dictionary*>(gensym("#D")->s_thing);
    if (!d) return 0;
    t_symbol* key = gensym("versionnumber");
    t_atom_long v = 0;
    // UI objects find their attributes directly in their box dictionary. Other objects have them
    // one level down, under "saved_object_attributes".
    if (kind == LLLLOBJ_UI || kind == LLLLOBJ_UIMSP) {
        if (dictionary_hasentry(d, key)) dictionary_getlong(d, key, &v);
    } else {
        t_object* saved = nullptr;
        // An object typed in fresh has no such sub-dictionary, so saved stays null and the version
        // is 0.
        dictionary_getdictionary(d, gensym("saved_object_attributes"), &saved);
        if (saved) dictionary_getlong(reinterpret_cast<t_dictionary*>(saved), key, &v);
    }
    return v;
}

void llllobj_set_version_number(t_object* x, long kind, t_atom_long v) {
    llllobj_by_kind(x, kind, 0, [v](auto* o) {
        o->versionnumber = v;
        // The value has no meaning. llllobj_by_kind needs a result of the same type as its
        // fallback.
        return 0;
    });
}

void llllobj_set_current_version_number(t_object* x, long kind) {
    // only the validated shared object is read, never whatever "lumo" names now
    if (lumo) llllobj_set_version_number(x, kind, lumo->version);
}

void llllobj_ss(t_object* x) {
    t_lumo* shared = lumo;
    if (!shared || shared->ss_sent) return;
    // Marked before anything is sent, so the message goes out once at most, even if handling it
    // leads back here. It is also marked when no_ss is set, so clearing no_ss afterwards does not
    // bring the message back.
    shared->ss_sent = -1;
    if (shared->no_ss) return;
    t_atom a;
    atom_setobj(&a, x);
    object_method_typed(shared, gensym("ss"), 1, &a, nullptr);
}

namespace {

void llllobj_ss_deferred(t_object* x, t_symbol* s, long ac, t_atom* av) {
    (void)s;
    (void)ac;
    (void)av;
    llllobj_ss(x);
}

}  // namespace

void llllobj_set_current_version_number_and_ss(t_object* x, long kind) {
    llllobj_set_current_version_number(x, kind);
    // The version number is set at once, but the message waits in the low-priority queue, so it is
    // not sent in the middle of creating the object.
    defer_low(x, llllobj_method(llllobj_ss_deferred), nullptr, 0, nullptr);
}

// ===========================================================================
// Addresses
// ===========================================================================

long llllobj_check_llll_address(t_object* x, t_llll* ll, uint8_t allow_multiple, uint8_t allow_ranges) {
    if (!ll || !ll->size) {
        object_error(x, "Address llll can't be null");
        return -1;
    }
    long depth = ll->depth;
    // The depth tells the form of address: 1 2 has depth 1 and passes, (1 2) (3 1) has depth 2 and
    // needs allow_multiple, and depth 3 needs allow_ranges. The last does not depend on
    // allow_multiple.
    bool depth_ok = depth == 1 || (depth == 2 && allow_multiple) || (depth == 3 && allow_ranges);
    if (!depth_ok) {
        if (depth == 2)
            object_error(x, "Address doesn't support multiple element syntax");
        else if (depth == 3)
            object_error(x, "Address doesn't support range");
        else
            object_error(x, "Bad address llll");
        return -1;
    }
    // Clears the bits of the permitted types, so anything left is a type that cannot be part of an
    // address. A symbol in 1 foo leaves its bit and fails. Sublists must be permitted, as the
    // deeper forms are built from them.
    if (llll_contains(ll, 0, 0) & ~(long)(H_LONG | H_DOUBLE | H_LLLL)) {
        object_error(x, "Bad address llll");
        return -1;
    }
    return 0;
}

long llllobj_parse_and_store_llll_address(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n,
                                          uint8_t allow_multiple, uint8_t allow_ranges) {
    // The parse is asked for a clone because the store takes over the list, which must not be
    // shared with the sender.
    t_llll* ll = llllobj_parse_llll(x, kind, s, ac, av, LLLLOBJ_PARSE_CLONE, 0);
    if (!ll) return -1;
    if (llllobj_check_llll_address(x, ll, allow_multiple, allow_ranges)) {
        llll_free(ll);
        return -1;
    }
    llllobj_store_llll(x, kind, ll, n);
    return 0;
}

// ===========================================================================
// The dictionary list
// ===========================================================================

namespace {

bool llllobj_is_help_file(const char* name) {
    size_t len = strlen(name);
    static const char help_prefix[] = "lumo.help.";
    static const char help_suffix[] = ".maxhelp";
    if (strncmp(name, help_prefix, sizeof(help_prefix) - 1) == 0) return true;
    // The length test keeps the pointer from starting before the name. The suffix has 8
    // characters, so for "a.maxhelp" with 9 the comparison starts at index 1.
    return len >= sizeof(help_suffix) - 1 && strcmp(name + len - (sizeof(help_suffix) - 1), help_suffix) == 0;
}

void llllobj_manage_dict_llll_do(t_object* x, t_symbol* s, long ac, t_atom* av) {
    (void)s;
    if (ac < 2 || !av) return;
    t_llll** dictll = (t_llll**)atom_getobj(av);
    t_llll* copy = (t_llll*)atom_getobj(av + 1);
    t_object* patcher = nullptr;
    object_obex_lookup(x, gensym("#P"), &patcher);
    while (patcher) {
        t_symbol* file = jpatcher_get_filename(patcher);
        if (!file || !*file->s_name || llllobj_is_help_file(file->s_name)) break;
        patcher = jpatcher_get_parentpatcher(patcher);
    }
    // the copy was held by the object while the step was queued
    llllobj_remove_from_release_pool(x, (long)atom_getlong(av + 2), copy);
    llll_free(*dictll);
    *dictll = nullptr;
    llll_free(copy);
}

}  // namespace

void llllobj_manage_dict_llll(t_object* x, long kind, t_llll* ll) {
    t_llll** dictll = llllobj_get_dictll_ptr(x, kind);
    if (!dictll) return;
    // The list belongs to the caller and may be gone by the time the queued step runs, so the step
    // is given a copy.
    t_llll* copy = llll_clone(ll);
    // Held in the release pool, so that freeing the object before the step
    // runs (its queued calls are then dropped) frees the copy too.
    if (copy) llllobj_add_to_release_pool(x, kind, copy, llllobj_release_llll);
    t_atom av[3];
    // The step gets the address of the field, not the list in it, so it acts on whatever list is
    // there when it runs.
    atom_setobj(av, dictll);
    atom_setobj(av + 1, copy);
    atom_setlong(av + 2, kind);
    defer_low(x, llllobj_method(llllobj_manage_dict_llll_do), nullptr, 3, av);
}
