// Host containers: hash tables keyed by symbols or any pointer, dictionaries
// of atoms in insertion order, and atom arrays. Each is a host object so that
// object_free releases it like any other.
#include "objects_private.h"

#include <algorithm>
#include <list>
#include <unordered_map>

namespace {

enum hashtab_value_kind { VALUE_OBJECT, VALUE_LONG, VALUE_SYM };

// The kind tells which field of an item counts: number for a long, value for an object or, by a
// cast, for a symbol. It also keeps symbols and longs from being released as objects.
struct hashtab_item {
    t_symbol* key;
    t_object* value;
    t_atom_long number;
    hashtab_value_kind kind;
};

// The list keeps insertion order, and the map finds a key without walking it. List iterators stay
// valid while other items come and go, so the map can store them. Each key must be in both or in
// neither.
struct hashtab_impl {
    std::list<hashtab_item> items;
    std::unordered_map<t_symbol*, std::list<hashtab_item>::iterator> index;
    long flags = OBJ_FLAG_OBJ;
    long readonly = 0;
};

// The keys of a container's items in a new array (none when it is empty);
// the caller frees it.
template <class Items>
t_max_err containers_key_array(const Items* items, long* count, t_symbol*** keys) {
    // The outputs are cleared before anything else, so a caller sees no stale values on failure.
    // An empty container is a success with a null array, while a null container is an error.
    if (count) *count = 0;
    if (keys) *keys = nullptr;
    if (!items || !count || !keys) return MAX_ERR_INVALID_PTR;
    long n = static_cast<long>(items->size());
    if (n == 0) return MAX_ERR_NONE;
    *keys = static_cast<t_symbol**>(sysmem_newptr(n * static_cast<long>(sizeof(t_symbol*))));
    if (!*keys) return MAX_ERR_GENERIC;
    long i = 0;
    for (const auto& item : *items) (*keys)[i++] = item.key;
    *count = n;
    return MAX_ERR_NONE;
}

}  // namespace

struct _hashtab {
    t_object ob;
    hashtab_impl* impl;
};

namespace {

// The table's flags decide, as they stand at the time of release: referenced values and plain data
// stay untouched, memory is freed as a block, and anything else is freed as an object if it is
// still valid. It reads the flags through impl, which must therefore still exist.
void hashtab_release_value(t_hashtab* x, const hashtab_item& item) {
    if (item.kind != VALUE_OBJECT || !item.value) return;
    if (x->impl->flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA)) return;
    if (x->impl->flags & OBJ_FLAG_MEMORY)
        sysmem_freeptr(item.value);
    else if (object_isvalid(item.value))
        object_free(item.value);
}

void hashtab_free_method(t_hashtab* x) {
    // The values are released first, because their release needs the flags in impl.
    hashtab_clear(x);
    delete x->impl;
}

t_class* hashtab_class() {
    // The class is made on first use. The second static runs its initialiser once and so adds the
    // method a single time.
    static t_class* c = class_internal("hashtab", sizeof(_hashtab), reinterpret_cast<method>(hashtab_free_method));
    static bool methods_added = [] {
        class_addmethod(c, reinterpret_cast<method>(hashtab_readonly), "readonly", A_CANT, 0);
        return true;
    }();
    (void)methods_added;
    return c;
}

// The gate for the functions below: an object of another class gives null, which they turn into an
// error, zero or no action.
hashtab_impl* hashtab_impl_of(t_hashtab* x) {
    return object_class(x) == hashtab_class() ? x->impl : nullptr;
}

t_max_err hashtab_put(t_hashtab* x, t_symbol* key, hashtab_item item) {
    hashtab_impl* h = hashtab_impl_of(x);
    if (!h) return MAX_ERR_INVALID_PTR;
    auto it = h->index.find(key);
    if (it != h->index.end()) {
        // The old item is copied out before it is overwritten, and released once the new one is in
        // place. An overwritten key keeps its position in the order. Storing the same object again
        // must not free it, hence the comparison of values.
        hashtab_item old = *it->second;
        *it->second = item;
        if (old.kind == VALUE_OBJECT && old.value != item.value) hashtab_release_value(x, old);
        return MAX_ERR_NONE;
    }
    h->items.push_back(item);
    h->index[key] = std::prev(h->items.end());
    return MAX_ERR_NONE;
}

// The result points into the list, so it holds until that item is removed, and an overwrite shows
// through it.
const hashtab_item* hashtab_find(t_hashtab* x, t_symbol* key) {
    hashtab_impl* h = hashtab_impl_of(x);
    if (!h) return nullptr;
    auto it = h->index.find(key);
    return it == h->index.end() ? nullptr : &*it->second;
}

t_max_err hashtab_remove(t_hashtab* x, t_symbol* key, bool release) {
    hashtab_impl* h = hashtab_impl_of(x);
    if (!h) return MAX_ERR_INVALID_PTR;
    auto it = h->index.find(key);
    if (it == h->index.end()) return MAX_ERR_GENERIC;
    // Copied because erasing destroys the original. The list item is erased through the map's
    // iterator, so the map entry has to go second. The value is released when the table no longer
    // lists it.
    hashtab_item item = *it->second;
    h->items.erase(it->second);
    h->index.erase(it);
    if (release) hashtab_release_value(x, item);
    return MAX_ERR_NONE;
}

}  // namespace

t_hashtab* hashtab_new(long) {
    auto* x = static_cast<t_hashtab*>(object_alloc(hashtab_class()));
    if (x) x->impl = new hashtab_impl;
    return x;
}

t_max_err hashtab_store(t_hashtab* x, t_symbol* key, t_object* val) {
    return hashtab_put(x, key, {key, val, 0, VALUE_OBJECT});
}

t_max_err hashtab_storelong(t_hashtab* x, t_symbol* key, t_atom_long val) {
    return hashtab_put(x, key, {key, nullptr, val, VALUE_LONG});
}

t_max_err hashtab_storesym(t_hashtab* x, t_symbol* key, t_symbol* val) {
    // The symbol travels in the object field, and its kind keeps hashtab_release_value from
    // freeing it.
    return hashtab_put(x, key, {key, reinterpret_cast<t_object*>(val), 0, VALUE_SYM});
}

// A stored long comes back as its number cast to a pointer, so the caller must know what was
// stored. A missing key gives null and an error; a stored null gives null and no error.
t_max_err hashtab_lookup(t_hashtab* x, t_symbol* key, t_object** val) {
    const hashtab_item* item = hashtab_find(x, key);
    if (val) *val = item ? item->value : nullptr;
    if (!item) return MAX_ERR_GENERIC;
    if (item->kind == VALUE_LONG && val) *val = reinterpret_cast<t_object*>(item->number);
    return MAX_ERR_NONE;
}

// The mirror of hashtab_lookup: for an object or symbol the pointer is returned as a number.
t_max_err hashtab_lookuplong(t_hashtab* x, t_symbol* key, t_atom_long* val) {
    const hashtab_item* item = hashtab_find(x, key);
    if (val) *val = 0;
    if (!item) return MAX_ERR_GENERIC;
    if (val) *val = item->kind == VALUE_LONG ? item->number : reinterpret_cast<t_atom_long>(item->value);
    return MAX_ERR_NONE;
}

// Stricter than the two lookups above: a value of another kind counts as not found.
t_max_err hashtab_lookupsym(t_hashtab* x, t_symbol* key, t_symbol** val) {
    const hashtab_item* item = hashtab_find(x, key);
    if (val) *val = nullptr;
    if (!item || item->kind != VALUE_SYM) return MAX_ERR_GENERIC;
    if (val) *val = reinterpret_cast<t_symbol*>(item->value);
    return MAX_ERR_NONE;
}

t_max_err hashtab_delete(t_hashtab* x, t_symbol* key) {
    return hashtab_remove(x, key, true);
}

// Removes the key but leaves the value alone, so an owned object becomes the caller's to free.
// hashtab_delete releases it.
t_max_err hashtab_chuckkey(t_hashtab* x, t_symbol* key) {
    return hashtab_remove(x, key, false);
}

t_max_err hashtab_clear(t_hashtab* x) {
    hashtab_impl* h = hashtab_impl_of(x);
    if (!h) return MAX_ERR_INVALID_PTR;
    std::list<hashtab_item> items;
    // The items are moved out first, so a value whose release looks at the table finds it empty
    // and cannot upset the loop.
    items.swap(h->items);
    h->index.clear();
    for (const hashtab_item& item : items) hashtab_release_value(x, item);
    return MAX_ERR_NONE;
}

t_max_err hashtab_funall(t_hashtab* x, method fun, void* arg) {
    hashtab_impl* h = hashtab_impl_of(x);
    if (!h || !fun) return MAX_ERR_INVALID_PTR;
    // The function may change the table: it walks a copy.
    std::vector<hashtab_item> items(h->items.begin(), h->items.end());
    // An item that the function removes is still visited later from the copy, and one that it adds
    // is not. The table itself must survive the walk, since its flags are read for each entry.
    for (const hashtab_item& item : items) {
        t_hashtab_entry e{};
        e.key = item.key;
        e.value = item.kind == VALUE_LONG ? reinterpret_cast<t_object*>(item.number) : item.value;
        e.flags = h->flags;
        e.parent = x;
        reinterpret_cast<void (*)(t_hashtab_entry*, void*)>(fun)(&e, arg);
    }
    return MAX_ERR_NONE;
}

t_max_err hashtab_getkeys(t_hashtab* x, long* kc, t_symbol*** kv) {
    hashtab_impl* h = hashtab_impl_of(x);
    return containers_key_array(h ? &h->items : nullptr, kc, kv);
}

t_atom_long hashtab_getsize(t_hashtab* x) {
    hashtab_impl* h = hashtab_impl_of(x);
    return h ? static_cast<t_atom_long>(h->items.size()) : 0;
}

// Also applies to values already stored, because the flags are consulted when a value is released.
void hashtab_flags(t_hashtab* x, long flags) {
    hashtab_impl* h = hashtab_impl_of(x);
    if (h) h->flags = flags;
}

t_atom_long hashtab_getflags(t_hashtab* x) {
    hashtab_impl* h = hashtab_impl_of(x);
    return h ? h->flags : 0;
}

t_max_err hashtab_readonly(t_hashtab* x, long readonly) {
    hashtab_impl* h = hashtab_impl_of(x);
    if (!h) return MAX_ERR_INVALID_PTR;
    h->readonly = readonly;
    return MAX_ERR_NONE;
}

// ---------------------------------------------------------------------------

namespace {

// A sub-dictionary appears twice: as an object atom for reading and in owned for freeing. Plain
// atoms have a null owned.
struct dict_entry {
    t_symbol* key;
    std::vector<t_atom> atoms;
    t_object* owned;  // a sub-dictionary the entry owns, or null
};

struct dict_impl {
    std::vector<dict_entry> entries;
};

}  // namespace

struct _dictionary {
    t_object ob;
    dict_impl* impl;
};

namespace {

void dictionary_free_method(t_dictionary* d) {
    // Owned sub-dictionaries are freed first, and each frees its own in the same way, so a whole
    // tree goes with its root.
    for (dict_entry& e : d->impl->entries)
        if (e.owned) object_free(e.owned);
    delete d->impl;
}

t_class* dictionary_class() {
    static t_class* c =
        class_internal("dictionary", sizeof(_dictionary), reinterpret_cast<method>(dictionary_free_method));
    return c;
}

dict_impl* dict_impl_of(t_dictionary* d) {
    return object_class(d) == dictionary_class() ? d->impl : nullptr;
}

// A linear search that compares symbol pointers, not text. The result points into the vector, so
// adding or deleting an entry can invalidate it.
dict_entry* dict_find(t_dictionary* d, t_symbol* key) {
    dict_impl* impl = dict_impl_of(d);
    if (!impl) return nullptr;
    for (dict_entry& e : impl->entries)
        if (e.key == key) return &e;
    return nullptr;
}

t_max_err dict_put(t_dictionary* d, t_symbol* key, std::vector<t_atom> atoms, t_object* owned) {
    dict_impl* impl = dict_impl_of(d);
    if (!impl || !key) return MAX_ERR_INVALID_PTR;
    dict_entry* e = dict_find(d, key);
    if (e) {
        // Replacing an entry frees its former sub-dictionary, unless the same object is being
        // stored again. The key keeps its place in the order.
        if (e->owned && e->owned != owned) object_free(e->owned);
        e->atoms = std::move(atoms);
        e->owned = owned;
        return MAX_ERR_NONE;
    }
    impl->entries.push_back({key, std::move(atoms), owned});
    return MAX_ERR_NONE;
}

// An entry with no atoms fails just like a missing key, and the output is left unset.
t_max_err dict_first_atom(t_dictionary* d, t_symbol* key, t_atom* out) {
    dict_entry* e = dict_find(d, key);
    if (!e || e->atoms.empty()) return MAX_ERR_GENERIC;
    *out = e->atoms[0];
    return MAX_ERR_NONE;
}

}  // namespace

t_dictionary* dictionary_new(void) {
    auto* d = static_cast<t_dictionary*>(object_alloc(dictionary_class()));
    if (d) d->impl = new dict_impl;
    return d;
}

t_max_err dictionary_appendatoms(t_dictionary* d, t_symbol* key, long argc, t_atom* argv) {
    // A null array or a count of zero or less stores an entry with no atoms: dictionary_hasentry
    // then gives 1, but dictionary_getlong fails.
    return dict_put(d, key, std::vector<t_atom>(argv, argv + (argc > 0 && argv ? argc : 0)), nullptr);
}

t_max_err dictionary_appendlong(t_dictionary* d, t_symbol* key, t_atom_long value) {
    t_atom a;
    atom_setlong(&a, value);
    return dictionary_appendatoms(d, key, 1, &a);
}

t_max_err dictionary_appendfloat(t_dictionary* d, t_symbol* key, double value) {
    t_atom a;
    atom_setfloat(&a, value);
    return dictionary_appendatoms(d, key, 1, &a);
}

t_max_err dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value) {
    t_atom a;
    atom_setsym(&a, value);
    return dictionary_appendatoms(d, key, 1, &a);
}

// On success the dictionary owns the value and frees it when the entry is replaced or deleted, or
// with the dictionary itself. On an error the caller still owns it.
t_max_err dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_object* value) {
    t_atom a;
    atom_setobj(&a, value);
    return dict_put(d, key, std::vector<t_atom>(1, a), value);
}

// Hands out the entry's own storage, not a copy: the caller must not free it, and it is good until
// that entry is replaced or deleted.
t_max_err dictionary_getatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv) {
    if (argc) *argc = 0;
    if (argv) *argv = nullptr;
    dict_entry* e = dict_find(d, key);
    if (!e || !argc || !argv) return MAX_ERR_GENERIC;
    *argc = static_cast<long>(e->atoms.size());
    *argv = e->atoms.empty() ? nullptr : e->atoms.data();
    return MAX_ERR_NONE;
}

t_max_err dictionary_getlong(t_dictionary* d, t_symbol* key, t_atom_long* value) {
    t_atom a;
    // Both number types are accepted and converted by the atom call below; a symbol is an error.
    // On failure the caller's value is left as it was.
    if (dict_first_atom(d, key, &a) != MAX_ERR_NONE || (a.a_type != A_LONG && a.a_type != A_FLOAT))
        return MAX_ERR_GENERIC;
    if (value) *value = atom_getlong(&a);
    return MAX_ERR_NONE;
}

t_max_err dictionary_getfloat(t_dictionary* d, t_symbol* key, double* value) {
    t_atom a;
    if (dict_first_atom(d, key, &a) != MAX_ERR_NONE || (a.a_type != A_LONG && a.a_type != A_FLOAT))
        return MAX_ERR_GENERIC;
    if (value) *value = atom_getfloat(&a);
    return MAX_ERR_NONE;
}

t_max_err dictionary_getsym(t_dictionary* d, t_symbol* key, t_symbol** value) {
    t_atom a;
    if (dict_first_atom(d, key, &a) != MAX_ERR_NONE || a.a_type != A_SYM) return MAX_ERR_GENERIC;
    if (value) *value = a.a_w.w_sym;
    return MAX_ERR_NONE;
}

t_max_err dictionary_getdictionary(t_dictionary* d, t_symbol* key, t_object** value) {
    if (value) *value = nullptr;
    t_atom a;
    if (dict_first_atom(d, key, &a) != MAX_ERR_NONE || a.a_type != A_OBJ) return MAX_ERR_GENERIC;
    // The atom may hold some other kind of object, so its class is checked as well. The dictionary
    // keeps ownership of what it returns.
    if (object_class(a.a_w.w_obj) != dictionary_class()) return MAX_ERR_GENERIC;
    if (value) *value = a.a_w.w_obj;
    return MAX_ERR_NONE;
}

long dictionary_hasentry(t_dictionary* d, t_symbol* key) {
    return dict_find(d, key) ? 1 : 0;
}

t_atom_long dictionary_getentrycount(t_dictionary* d) {
    dict_impl* impl = dict_impl_of(d);
    return impl ? static_cast<t_atom_long>(impl->entries.size()) : 0;
}

t_max_err dictionary_deleteentry(t_dictionary* d, t_symbol* key) {
    dict_impl* impl = dict_impl_of(d);
    if (!impl) return MAX_ERR_INVALID_PTR;
    auto it =
        std::find_if(impl->entries.begin(), impl->entries.end(), [&](const dict_entry& e) { return e.key == key; });
    if (it == impl->entries.end()) return MAX_ERR_GENERIC;
    // Read before the entry is erased, and freed once the entry is gone from the dictionary.
    t_object* owned = it->owned;
    impl->entries.erase(it);
    if (owned) object_free(owned);
    return MAX_ERR_NONE;
}

t_max_err dictionary_getkeys(t_dictionary* d, long* numkeys, t_symbol*** keys) {
    dict_impl* impl = dict_impl_of(d);
    return containers_key_array(impl ? &impl->entries : nullptr, numkeys, keys);
}

void dictionary_freekeys(t_dictionary*, long, t_symbol** keys) {
    // Matches the sysmem allocation in containers_key_array. The symbols themselves are not freed.
    sysmem_freeptr(keys);
}

// ---------------------------------------------------------------------------

struct _atomarray {
    t_object ob;
    std::vector<t_atom>* atoms;
};

namespace {

void atomarray_free_method(t_atomarray* x) {
    delete x->atoms;
}

t_class* atomarray_class() {
    static t_class* c =
        class_internal("atomarray", sizeof(_atomarray), reinterpret_cast<method>(atomarray_free_method));
    return c;
}

std::vector<t_atom>* atomarray_atoms_of(t_atomarray* x) {
    return object_class(x) == atomarray_class() ? x->atoms : nullptr;
}

}  // namespace

t_atomarray* atomarray_new(long ac, t_atom* av) {
    auto* x = static_cast<t_atomarray*>(object_alloc(atomarray_class()));
    if (!x) return nullptr;
    // The atoms are copied, so the caller keeps its array. A null pointer or a count of zero or
    // less gives an empty array object.
    x->atoms = new std::vector<t_atom>(av, av + (ac > 0 && av ? ac : 0));
    return x;
}

t_max_err atomarray_setatoms(t_atomarray* x, long ac, t_atom* av) {
    std::vector<t_atom>* v = atomarray_atoms_of(x);
    if (!v) return MAX_ERR_INVALID_PTR;
    // Replaces the whole content. Do not pass a pointer obtained from atomarray_getatoms on the
    // same array, since assigning overwrites that storage.
    v->assign(av, av + (ac > 0 && av ? ac : 0));
    return MAX_ERR_NONE;
}

// Returns the array's own storage, which setting or appending atoms can move. An empty array
// succeeds with a count of 0 and a null pointer.
t_max_err atomarray_getatoms(t_atomarray* x, long* ac, t_atom** av) {
    std::vector<t_atom>* v = atomarray_atoms_of(x);
    if (ac) *ac = 0;
    if (av) *av = nullptr;
    if (!v || !ac || !av) return MAX_ERR_INVALID_PTR;
    *ac = static_cast<long>(v->size());
    *av = v->empty() ? nullptr : v->data();
    return MAX_ERR_NONE;
}

t_atom_long atomarray_getsize(t_atomarray* x) {
    std::vector<t_atom>* v = atomarray_atoms_of(x);
    return v ? static_cast<t_atom_long>(v->size()) : 0;
}

void atomarray_appendatom(t_atomarray* x, t_atom* a) {
    std::vector<t_atom>* v = atomarray_atoms_of(x);
    // A wrong object or a null atom is ignored without an error.
    if (v && a) v->push_back(*a);
}

void atomarray_clear(t_atomarray* x) {
    std::vector<t_atom>* v = atomarray_atoms_of(x);
    if (v) v->clear();
}
