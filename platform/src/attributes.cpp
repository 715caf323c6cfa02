// Attributes: values stored at a byte offset of the instance, read and
// written through the host's own accessors or the class's, their settings
// ("label", "style", "default", ...), box arguments "@name values" and the
// notification that an attribute changed.
#include "objects_private.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Describes fields of an instance by records that belong to its class, and reads and writes the
// fields through them. class_addattr puts an attribute object, which owns its record, in the
// class's list; object_attr_setvalueof and object_attr_getvalueof find it there by name and call
// the class's own accessor or the default one, which works on the bytes at the record's offset.
// The typed getters and setters and the "@name" arguments all go through these two. Records and
// settings are thus shared by all instances of a class, while the disabled marks are kept per
// object.
struct attr_obj {
    t_object ob;
    attr_rec* rec;
};

}  // namespace

// One record serves every instance of the class, so it holds places and rules but no instance's
// value.
struct attr_rec {
    t_symbol* name;
    t_symbol* type;
    long flags;
    // A null getter or setter selects the default accessor.
    method getter;
    method setter;
    // Counted in bytes from the start of the instance, as offsetcount is.
    long offset;
    long size;         // 0 for a single value, else the array's capacity
    long offsetcount;  // the array's count field
    // One entry per key; class_attr_attr_getvalueof hands out pointers into these vectors.
    std::vector<std::pair<t_symbol*, std::vector<t_atom>>> settings;
};

namespace {

void* attr_getname(attr_obj* a) {
    return a->rec->name;
}

void* attr_gettype(attr_obj* a) {
    return a->rec->type;
}

void* attr_getflags(attr_obj* a, long* flags) {
    if (flags) *flags = a->rec->flags;
    return nullptr;
}

// Replaces an accessor for the whole class, since the record is shared; a name other than "get" or
// "set" is ignored.
void* attr_setmethod(attr_obj* a, t_symbol* which, method m) {
    if (which == gensym("get"))
        a->rec->getter = m;
    else if (which == gensym("set"))
        a->rec->setter = m;
    return nullptr;
}

// The record lives exactly as long as its attribute object.
void attr_obj_free(attr_obj* a) {
    delete a->rec;
}

// Built on the first call and kept; attr_rec_of compares against this one pointer to recognise
// attribute objects.
t_class* attr_class() {
    static t_class* c = [] {
        t_class* k = class_internal("attr_offset", sizeof(attr_obj), reinterpret_cast<method>(attr_obj_free));
        class_addmethod(k, reinterpret_cast<method>(attr_getname), "getname", A_CANT, 0);
        class_addmethod(k, reinterpret_cast<method>(attr_gettype), "gettype", A_CANT, 0);
        class_addmethod(k, reinterpret_cast<method>(attr_getflags), "getflags", A_CANT, 0);
        class_addmethod(k, reinterpret_cast<method>(attr_setmethod), "setmethod", A_CANT, 0);
        return k;
    }();
    return c;
}

// The class check makes the cast valid. Callers such as class_attr_addattr_parse pass attr_find's
// result straight in and test only the record they get back.
attr_rec* attr_rec_of(t_object* attr) {
    if (object_class(attr) != attr_class()) return nullptr;
    return reinterpret_cast<attr_obj*>(attr)->rec;
}

// Symbols are interned by gensym, so comparing pointers compares names. The record is used
// untested because class_addattr admits attribute objects only.
t_object* attr_find(t_class* c, t_symbol* name) {
    if (!c || !name) return nullptr;
    for (t_object* a : c->c_impl->attrs)
        if (attr_rec_of(a)->name == name) return a;
    return nullptr;
}

// This is both the width of a field and the step between array elements, so it must agree with
// what attr_store_one and attr_load_one copy. Note that "long" is a 32-bit field and "atom_long" a
// 64-bit one; a type not named here takes 8 bytes, as a pointer.
long attr_value_bytes(t_symbol* type) {
    if (type == gensym("char")) return 1;
    if (type == gensym("long") || type == gensym("float32")) return 4;
    if (type == gensym("atom")) return static_cast<long>(sizeof(t_atom));
    return 8;
}

// A number for a narrower field: held at the field's range, as the long itself is.
template <class T>
T attr_saturate(t_atom_long v) {
    // For a 32-bit field 3000000000 becomes 2147483647; a plain cast would turn it into a negative
    // number.
    if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

// Fields are reached as raw bytes, so the values are copied with memcpy rather than through a cast
// pointer. A symbol or an object is stored as its pointer, and an unknown type is treated as an
// object.
void attr_store_one(char* field, t_symbol* type, const t_atom* a) {
    if (type == gensym("char")) {
        *field = attr_saturate<char>(atom_getlong(a));
    } else if (type == gensym("long")) {
        int32_t v = attr_saturate<int32_t>(atom_getlong(a));
        std::memcpy(field, &v, sizeof v);
    } else if (type == gensym("atom_long")) {
        t_atom_long v = atom_getlong(a);
        std::memcpy(field, &v, sizeof v);
    } else if (type == gensym("float32")) {
        float v = static_cast<float>(atom_getfloat(a));
        std::memcpy(field, &v, sizeof v);
    } else if (type == gensym("float64")) {
        double v = atom_getfloat(a);
        std::memcpy(field, &v, sizeof v);
    } else if (type == gensym("symbol")) {
        t_symbol* v = atom_getsym(a);
        std::memcpy(field, &v, sizeof v);
    } else if (type == gensym("atom")) {
        std::memcpy(field, a, sizeof(t_atom));
    } else {
        void* v = atom_getobj(a);
        std::memcpy(field, &v, sizeof v);
    }
}

// The counterpart of attr_store_one; the type names and widths of the two must stay in step.
void attr_load_one(const char* field, t_symbol* type, t_atom* a) {
    if (type == gensym("char")) {
        // A char field reads as 0 to 255: the byte 0xFF gives 255.
        atom_setlong(a, static_cast<unsigned char>(*field));
    } else if (type == gensym("long")) {
        int32_t v;
        std::memcpy(&v, field, sizeof v);
        atom_setlong(a, v);
    } else if (type == gensym("atom_long")) {
        t_atom_long v;
        std::memcpy(&v, field, sizeof v);
        atom_setlong(a, v);
    } else if (type == gensym("float32")) {
        float v;
        std::memcpy(&v, field, sizeof v);
        atom_setfloat(a, v);
    } else if (type == gensym("float64")) {
        double v;
        std::memcpy(&v, field, sizeof v);
        atom_setfloat(a, v);
    } else if (type == gensym("symbol")) {
        t_symbol* v;
        std::memcpy(&v, field, sizeof v);
        // A symbol field that was never set may hold null; the reader gets the empty symbol
        // instead.
        atom_setsym(a, v ? v : gensym(""));
    } else if (type == gensym("atom")) {
        std::memcpy(a, field, sizeof(t_atom));
    } else {
        void* v;
        std::memcpy(&v, field, sizeof v);
        atom_setobj(a, v);
    }
}

// The host's own setter: the values go to the field, an array's count too.
t_max_err attr_default_set(void* x, attr_rec* r, long ac, t_atom* av) {
    char* base = static_cast<char*>(x);
    long width = attr_value_bytes(r->type);
    if (r->size > 0) {
        // Values beyond the capacity are dropped: six values for an array of four store four and a
        // count of 4. No values at all is valid and empties the array.
        long n = ac < r->size ? ac : r->size;
        if (n < 0) n = 0;
        // Element i lies i widths after the offset: with float64 at offset 40, element 2 is at 56.
        for (long i = 0; i < n; i++) attr_store_one(base + r->offset + i * width, r->type, av + i);
        // The count field in the instance must be a long, as all of its bytes are written.
        // Elements past the new count keep their old contents.
        std::memcpy(base + r->offsetcount, &n, sizeof n);
        return MAX_ERR_NONE;
    }
    // A single value needs at least one atom; further ones are ignored.
    if (ac < 1 || !av) return MAX_ERR_GENERIC;
    attr_store_one(base + r->offset, r->type, av);
    return MAX_ERR_NONE;
}

// The host's own getter: allocates when asked with 0 and null.
t_max_err attr_default_get(void* x, attr_rec* r, long* ac, t_atom** av) {
    const char* base = static_cast<const char*>(x);
    long width = attr_value_bytes(r->type);
    long count = 1;
    if (r->size > 0) {
        // The class's own code can write the count field too, so it is brought into 0 to the
        // capacity before it bounds the loop.
        std::memcpy(&count, base + r->offsetcount, sizeof count);
        if (count < 0) count = 0;
        if (count > r->size) count = r->size;
    }
    // Memory allocated here belongs to the caller. There is room for at least one atom even when
    // the array is empty, so success comes with a pointer and a count of 0.
    if (*ac == 0 || !*av) {
        *av = static_cast<t_atom*>(sysmem_newptr(static_cast<long>(sizeof(t_atom)) * (count > 0 ? count : 1)));
        if (!*av) return MAX_ERR_GENERIC;
    } else if (count > *ac) {
        // A caller's own buffer is never overrun: it gets the first *ac values.
        count = *ac;
    }
    for (long i = 0; i < count; i++) attr_load_one(base + r->offset + i * width, r->type, *av + i);
    *ac = count;
    return MAX_ERR_NONE;
}

std::vector<t_atom> attr_parse_setting(t_symbol* type, const char* text) {
    std::vector<t_atom> atoms;
    if (!text) text = "";
    if (type == gensym("symbol")) {
        // A label or a style is one symbol, quoted or not.
        std::string s = text;
        // "My Label" with its quotes and My Label without them give the same symbol;
        // atoms_from_text would split the second at the blank.
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
        t_atom a;
        atom_setsym(&a, gensym(s.c_str()));
        atoms.push_back(a);
        return atoms;
    }
    atoms = atoms_from_text(text);
    // Numbers take the setting's type, so "1 2" for a float64 gives two floats. For the integer
    // types only floats are converted, and a symbol in the text stays a symbol.
    for (t_atom& a : atoms) {
        if (type == gensym("float64") || type == gensym("float32"))
            atom_setfloat(&a, atom_getfloat(&a));
        else if ((type == gensym("long") || type == gensym("atom_long") || type == gensym("char")) &&
                 a.a_type == A_FLOAT)
            atom_setlong(&a, atom_getlong(&a));
    }
    return atoms;
}

// A null type means "long". The new attribute belongs to no class until class_addattr takes it.
t_object* attr_make(const char* name, t_symbol* type, long flags, method mget, method mset, long offset, long size,
                    long offsetcount) {
    auto* a = static_cast<attr_obj*>(object_alloc(attr_class()));
    if (!a) return nullptr;
    a->rec = new attr_rec{gensym(name), type ? type : gensym("long"), flags, mget, mset, offset, size, offsetcount, {}};
    return &a->ob;
}

}  // namespace

// Frees the attributes the class owns, then empties the list so that no freed pointer stays in it.
void attrs_class_free(t_class* c) {
    for (t_object* a : c->c_impl->attrs) object_free(a);
    c->c_impl->attrs.clear();
}

// The size of 0 marks a single value, for which the count offset is not used.
t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset, long offset) {
    return attr_make(name, type, flags, mget, mset, offset, 0, 0);
}

// A size below 1 becomes 1, because 0 would turn the array into a single value. Here offsetcount
// comes before offset, the reverse of attr_make.
t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget, method mset,
                                long offsetcount, long offset) {
    return attr_make(name, type, flags, mget, mset, offset, size > 0 ? size : 1, offsetcount);
}

// On success the class owns attr and frees it in attrs_class_free; on failure it stays with the
// caller.
t_max_err class_addattr(t_class* c, t_object* attr) {
    attr_rec* r = attr_rec_of(attr);
    if (!c || !r) return MAX_ERR_GENERIC;
    t_object* old = attr_find(c, r->name);
    // A second attribute of the same name replaces the first, settings included. Pointers to the
    // old one, as from class_attr_get, are then no longer valid.
    if (old) {
        auto& v = c->c_impl->attrs;
        v.erase(std::remove(v.begin(), v.end(), old), v.end());
        object_free(old);
    }
    c->c_impl->attrs.push_back(attr);
    return MAX_ERR_NONE;
}

t_object* class_attr_get(t_class* c, t_symbol* attrname) {
    return attr_find(c, attrname);
}

// The attribute must have been added to the class before its settings. The atoms are copied, and
// the type and flags are not used.
t_max_err class_attr_addattr_atoms(t_class* c, const char* attrname, const char* attrname2, t_symbol*, long, long ac,
                                   t_atom* av) {
    attr_rec* r = attr_rec_of(attr_find(c, gensym(attrname)));
    if (!r || !attrname2) return MAX_ERR_GENERIC;
    t_symbol* key = gensym(attrname2);
    std::vector<t_atom> atoms(av, av + (ac > 0 ? ac : 0));
    // An existing key has its values replaced as a whole, which keeps one entry per key.
    for (auto& s : r->settings)
        if (s.first == key) {
            s.second = atoms;
            return MAX_ERR_NONE;
        }
    r->settings.emplace_back(key, atoms);
    return MAX_ERR_NONE;
}

t_max_err class_attr_addattr_parse(t_class* c, const char* attrname, const char* attrname2, t_symbol* type, long flags,
                                   const char* parsestr) {
    attr_rec* r = attr_rec_of(attr_find(c, gensym(attrname)));
    if (!r) return MAX_ERR_GENERIC;
    // A null type or "gettype" means that the text is read as the attribute's own type, as suits a
    // default value.
    if (!type || type == gensym("gettype")) type = r->type;
    std::vector<t_atom> atoms = attr_parse_setting(type, parsestr);
    return class_attr_addattr_atoms(c, attrname, attrname2, type, flags, static_cast<long>(atoms.size()),
                                    atoms.empty() ? nullptr : atoms.data());
}

// *av points into the record rather than at a copy: the caller must not free it, and it holds only
// until the setting changes or the attribute is freed. A setting without values succeeds with 0
// and null.
t_max_err class_attr_attr_getvalueof(t_class* c, t_symbol* attrname, t_symbol* attrname2, long* ac, t_atom** av) {
    if (ac) *ac = 0;
    if (av) *av = nullptr;
    attr_rec* r = attr_rec_of(attr_find(c, attrname));
    if (!r || !ac || !av) return MAX_ERR_GENERIC;
    for (auto& s : r->settings)
        if (s.first == attrname2) {
            *ac = static_cast<long>(s.second.size());
            *av = s.second.empty() ? nullptr : s.second.data();
            return MAX_ERR_NONE;
        }
    return MAX_ERR_GENERIC;
}

t_object* object_attr_get(void* x, t_symbol* attrname) {
    return attr_find(object_class(x), attrname);
}

t_max_err object_attr_setvalueof(void* x, t_symbol* s, long argc, t_atom* argv) {
    t_object* attr = object_attr_get(x, s);
    attr_rec* r = attr_rec_of(attr);
    if (!r) return MAX_ERR_GENERIC;
    t_max_err err;
    // The class's setter receives the attribute object, not its record, and is then wholly
    // responsible for storing the values.
    if (r->setter)
        err = reinterpret_cast<t_max_err (*)(void*, void*, long, t_atom*)>(r->setter)(x, attr, argc, argv);
    else
        err = attr_default_set(x, r, argc, argv);
    // Sent after the write, so that a listener which reads the attribute back sees the new value.
    object_notify(x, gensym("attr_modified"), attr);
    return err;
}

t_max_err object_attr_getvalueof(void* x, t_symbol* s, long* argc, t_atom** argv) {
    t_object* attr = object_attr_get(x, s);
    attr_rec* r = attr_rec_of(attr);
    if (!r || !argc || !argv) return MAX_ERR_GENERIC;
    // The class's getter gets the caller's count and pointer untouched, so it has to follow the
    // same allocation convention as attr_default_get.
    if (r->getter)
        return reinterpret_cast<t_max_err (*)(void*, void*, long*, t_atom**)>(r->getter)(x, attr, argc, argv);
    return attr_default_get(x, r, argc, argv);
}

namespace {

// Reads an attribute into one atom; false when it has no value.
bool attr_get_first(void* x, t_symbol* s, t_atom* out) {
    // A count of 0 and a null pointer ask the getter to allocate, which is why av is freed on
    // every path below, failure included.
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, s, &ac, &av) != MAX_ERR_NONE) {
        sysmem_freeptr(av);
        return false;
    }
    bool ok = ac > 0 && av;
    // The atom is copied out before its memory is freed.
    if (ok) *out = av[0];
    sysmem_freeptr(av);
    return ok;
}

}  // namespace

// A missing attribute and an empty array both give 0, which cannot be told from a stored 0.
t_atom_long object_attr_getlong(void* x, t_symbol* s) {
    t_atom a;
    return attr_get_first(x, s, &a) ? atom_getlong(&a) : 0;
}

// Goes through object_attr_setvalueof, so a class's setter and the notification apply here as
// well.
t_max_err object_attr_setlong(void* x, t_symbol* s, t_atom_long c) {
    t_atom a;
    atom_setlong(&a, c);
    return object_attr_setvalueof(x, s, 1, &a);
}

t_atom_float object_attr_getfloat(void* x, t_symbol* s) {
    t_atom a;
    return attr_get_first(x, s, &a) ? atom_getfloat(&a) : 0.0;
}

t_max_err object_attr_setfloat(void* x, t_symbol* s, t_atom_float c) {
    t_atom a;
    atom_setfloat(&a, c);
    return object_attr_setvalueof(x, s, 1, &a);
}

// Without a value the result is the empty symbol, not null.
t_symbol* object_attr_getsym(void* x, t_symbol* s) {
    t_atom a;
    return attr_get_first(x, s, &a) ? atom_getsym(&a) : gensym("");
}

t_max_err object_attr_setsym(void* x, t_symbol* s, t_symbol* c) {
    t_atom a;
    atom_setsym(&a, c);
    return object_attr_setvalueof(x, s, 1, &a);
}

// The attribute must exist in the object's class. The mark is only recorded for this object: the
// setters here do not look at it.
t_max_err object_attr_setdisabled(void* x, t_symbol* attrname, long way) {
    object_extra* e = object_extra_of(x);
    if (!e || !object_attr_get(x, attrname)) return MAX_ERR_GENERIC;
    if (way)
        e->disabled_attrs.insert(attrname);
    else
        e->disabled_attrs.erase(attrname);
    return MAX_ERR_NONE;
}

// An unknown name or an object without extra data counts as not disabled.
long object_attr_getdisabled(void* x, t_symbol* attrname) {
    object_extra* e = object_extra_of(x);
    return e && e->disabled_attrs.count(attrname) ? 1 : 0;
}

namespace {

// A lone "@" is an ordinary value, not a name.
bool attr_is_arg_name(const t_atom* a) {
    return a->a_type == A_SYM && a->a_w.w_sym->s_name[0] == '@' && a->a_w.w_sym->s_name[1] != 0;
}

}  // namespace

// The result is also the number of ordinary arguments: for 5 foo @size 3 it is 2, and without any
// "@name" it is ac.
long attr_args_offset(short ac, t_atom* av) {
    for (long i = 0; i < ac; i++)
        if (attr_is_arg_name(av + i)) return i;
    return ac > 0 ? ac : 0;
}

void attr_args_process(void* x, short ac, t_atom* av) {
    long i = attr_args_offset(ac, av);
    while (i < ac) {
        // The name without its "@". av[i] is known to be a name here: the search above and the
        // loop below both stop only at one or at the end.
        t_symbol* name = gensym(av[i].a_w.w_sym->s_name + 1);
        // The values run from start up to the next name: in @size 3 4 @mode 1 the first pass has
        // start 1 and ends with i at 3, so two values are passed on.
        long start = ++i;
        while (i < ac && !attr_is_arg_name(av + i)) i++;
        // i is already past the unknown name's values, so only that group is skipped and the rest
        // still apply.
        if (!object_attr_get(x, name)) {
            object_error(static_cast<t_object*>(x), "doesn't understand \"@%s\"", name->s_name);
            continue;
        }
        object_attr_setvalueof(x, name, i - start, av + start);
    }
}
