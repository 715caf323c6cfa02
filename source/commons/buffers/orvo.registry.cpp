// Buffers known by name: the package-wide registry that counts every
// generated buffer~ by its name and frees it with its last registration, and
// the lookups that find the buffer~ or polybuffer a symbol is bound to.
#include "buffers/orvo.object_internal.h"

using namespace orvobufobj_internal;

// --- registry ---

namespace {

// The registry once made or found; it is never freed, so it stays valid
// whatever is bound to the public symbol later.
t_hashtab* the_registry = nullptr;

t_hashtab* registry_on_symbol(void) {
    // Anything else bound to the public symbol "orvo" (a named receive, say)
    // is not used as the registry.
    t_object* thing = gensym("orvo")->s_thing;
    if (!thing || !object_isvalid(thing) || object_classname(thing) != gensym("hashtab")) return nullptr;
    return (t_hashtab*)thing;
}

}  // namespace

t_hashtab* orvo_hashtab_get(void) {
    return the_registry ? the_registry : registry_on_symbol();
}

t_hashtab* orvo_hashtab_setup(void) {
    if (the_registry) return the_registry;
    t_symbol* s = gensym("orvo");
    the_registry = registry_on_symbol();
    if (!the_registry) {
        // When the name is taken by something else the registry is kept
        // privately, so that generated buffers are still counted and freed.
        the_registry = hashtab_new(0);
        if (!s->s_thing) s->s_thing = (t_object*)the_registry;
    }
    return the_registry;
}

void orvo_hashtab_store(t_symbol* name) {
    t_hashtab* h = orvo_hashtab_get();
    if (h && name) hashtab_storelong(h, name, 0);
}

namespace orvobufobj_internal {

bool registry_lookup(t_symbol* name, t_atom_long* count) {
    t_hashtab* h = orvo_hashtab_get();
    return h && name && hashtab_lookuplong(h, name, count) == MAX_ERR_NONE;
}

}  // namespace orvobufobj_internal

void orvo_hashtab_inccount(t_symbol* name) {
    t_atom_long n;
    if (registry_lookup(name, &n)) hashtab_storelong(orvo_hashtab_get(), name, n + 1);
}

void orvo_hashtab_clipcount(t_symbol* name) {
    t_atom_long n;
    if (registry_lookup(name, &n) && n != 0) hashtab_storelong(orvo_hashtab_get(), name, 1);
}

t_atom_long orvo_hashtab_getcount(t_symbol* name) {
    t_atom_long n;
    return registry_lookup(name, &n) ? n : 0;
}

void orvobufobj_buffer_release_raw(t_orvobufobj*, t_buffer_obj* buf, t_symbol* name, char free) {
    t_atom_long n;
    if (!name || !buf || !registry_lookup(name, &n)) return;
    if (n < 2) {
        hashtab_chuckkey(orvo_hashtab_get(), name);
        if (free) object_free(buf);
    } else {
        hashtab_storelong(orvo_hashtab_get(), name, n - 1);
    }
}

void orvobufobj_buffer_release(t_orvobufobj* x, e_orvobufobj_in_out side, long store, long slot, bool keep) {
    t_orvobufobj_stored_buffer* sl = orvobufobj_get_slot(x, side, store, slot);
    // Only a registration that this slot took is given back.
    if (!sl || !sl->counted) return;
    sl->counted = 0;
    orvobufobj_buffer_release_raw(x, sl->buf, sl->name, !keep && sl->status == ORVO_BUFSTATUS_GENERATED);
}

// --- lookup by name ---

namespace {

t_object* thing_of_class(t_symbol* s, const char* classname) {
    if (!s || !s->s_thing || !object_isvalid(s->s_thing) || object_classname(s->s_thing) != gensym(classname))
        return nullptr;
    return s->s_thing;
}

}  // namespace

long orvo_buffer_symbol_is_buffer(t_symbol* s) {
    return thing_of_class(s, "buffer~") ? 1 : 0;
}

t_buffer_obj* orvo_buffer_getobject(t_symbol* s) {
    return thing_of_class(s, "buffer~");
}

long orvo_polybuffer_symbol_is_polybuffer(t_symbol* s) {
    return thing_of_class(s, "polybuffer") ? 1 : 0;
}

t_object* orvo_polybuffer_getobject(t_symbol* s) {
    return thing_of_class(s, "polybuffer");
}

t_symbol* orvo_bufferref_to_name(t_buffer_ref* ref) {
    t_buffer_obj* buf = ref ? buffer_ref_getobject(ref) : nullptr;
    if (!buf) return nullptr;
    t_buffer_info info;
    if (buffer_getinfo(buf, &info) != MAX_ERR_NONE) return nullptr;
    return info.b_name;
}
