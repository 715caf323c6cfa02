// The installed lumo package: the class "lumo" whose one instance holds the
// shared pools, the primes and the reserved selectors, and binds itself to
// the symbol "lumo" when it is created. Tests can also start without the
// package, or with something else bound to "lumo".
#include "objects_private.h"

#include <cstring>

namespace {

// The one instance is kept here even while the symbol is bound to something else, so its pools
// survive a change of mode.
t_lumo* lumo_instance = nullptr;
t_object* lumo_foreign = nullptr;
t_lumo* lumo_not_object = nullptr;
t_class* lumo_class = nullptr;
long lumo_ss_count = 0;

long* lumo_primes_new() {
    const long limit = 46337;
    std::vector<char> composite(static_cast<size_t>(limit + 1), 0);
    auto* primes = static_cast<long*>(sysmem_newptr(LUMO_PRIMES_COUNT * static_cast<long>(sizeof(long))));
    if (!primes) return nullptr;
    long n = 0;
    // The sieve stops at the limit or when the table is full, whichever comes first. The square of
    // 46337 is 2147117569, so i * i fits even a 32-bit long.
    for (long i = 2; i <= limit && n < LUMO_PRIMES_COUNT; i++) {
        if (composite[static_cast<size_t>(i)]) continue;
        primes[n++] = i;
        // Smaller multiples already have a smaller prime factor: for 5 the marking starts at 25,
        // as 10, 15 and 20 were marked by 2 and 3.
        for (long j = i * i; j <= limit; j += i) composite[static_cast<size_t>(j)] = 1;
    }
    return primes;
}

t_hashtab* lumo_reserved_new() {
    t_hashtab* t = hashtab_new(0);
    if (!t) return nullptr;
    // The flag is set before anything is stored and makes the table hold plain references. Freeing
    // the table must not free the symbols, which are shared.
    hashtab_flags(t, OBJ_FLAG_REF);
    for (const char* s : {"set", "bang", "int", "float", "list"})
        hashtab_store(t, gensym(s), reinterpret_cast<t_object*>(gensym(s)));
    return t;
}

// Fills a fresh instance: versions, empty pools with room for every chunk,
// the model records, the primes and the reserved selectors.
bool lumo_fill(t_lumo* x) {
    x->version = LUMO_PACKAGE_VERSION;
    x->llll_version = LUMO_LLLL_VERSION;
    snprintf_zero(x->version_string_verbose, sizeof x->version_string_verbose, "%s", "0.8.1");
    snprintf_zero(x->version_string_verbose_with_build, sizeof x->version_string_verbose_with_build, "%s",
                  "0.8.1 (build 1)");
    long book_bytes = LUMO_POOL_MAX_CHUNKS * static_cast<long>(sizeof(void*));
    // The books are cleared, so a slot without a chunk reads as null.
    x->llll_book = static_cast<void**>(sysmem_newptrclear(book_bytes));
    x->llll_phonebook = static_cast<uint32_t**>(sysmem_newptrclear(book_bytes));
    x->llllelem_book = static_cast<void**>(sysmem_newptrclear(book_bytes));
    x->llllelem_phonebook = static_cast<uint32_t**>(sysmem_newptrclear(book_bytes));
    x->primes = lumo_primes_new();
    x->reservedselectors = lumo_reserved_new();
    // A free list record is flat: depth 1 at its offset 48.
    int32_t depth = 1;
    std::memcpy(x->llll_model + 48, &depth, sizeof depth);
    // All six pointers are assigned before this one check, so lumo_free finds each of them set or
    // null even after a partial failure.
    return x->llll_book && x->llll_phonebook && x->llllelem_book && x->llllelem_phonebook && x->primes &&
           x->reservedselectors;
}

void* lumo_new(void) {
    // Creating a second object returns the first one, so everybody shares the same pools.
    if (!lumo_instance) {
        auto* x = static_cast<t_lumo*>(object_alloc(lumo_class));
        if (!x) return nullptr;
        if (!lumo_fill(x)) {
            object_free(x);
            return nullptr;
        }
        // The instance is published only once it is completely filled; a failed one is freed and
        // the next call tries again.
        lumo_instance = x;
    }
    // The binding is renewed even for an existing instance, which is how it returns after another
    // mode has replaced it.
    gensym("lumo")->s_thing = &lumo_instance->l_ob;
    return lumo_instance;
}

void lumo_free(t_lumo* x) {
    sysmem_freeptr(x->llll_book);
    sysmem_freeptr(x->llll_phonebook);
    sysmem_freeptr(x->llllelem_book);
    sysmem_freeptr(x->llllelem_phonebook);
    sysmem_freeptr(x->primes);
    if (x->reservedselectors) object_free(x->reservedselectors);
    if (x == lumo_instance) lumo_instance = nullptr;
    // The symbol is cleared only if it still points at this instance, so another object bound to
    // the name keeps its place.
    if (gensym("lumo")->s_thing == &x->l_ob) gensym("lumo")->s_thing = nullptr;
}

void lumo_ss(t_lumo*, t_symbol*, long, t_atom*) {
    lumo_ss_count++;
}

t_class* lumo_class_make() {
    t_class* c = class_new("lumo", reinterpret_cast<method>(lumo_new), reinterpret_cast<method>(lumo_free),
                           sizeof(t_lumo), nullptr, A_NOTHING, 0);
    class_addmethod(c, reinterpret_cast<method>(lumo_ss), "ss", A_GIMME, 0);
    return c;
}

t_object* lumo_foreign_object() {
    if (!lumo_foreign) {
        // The impostor is as large as the real record but has another class, so only a check of
        // the class can tell them apart.
        static t_class* c = class_internal("lumo_impostor", sizeof(t_lumo), nullptr);
        lumo_foreign = static_cast<t_object*>(object_alloc(c));
    }
    return lumo_foreign;
}

}  // namespace

void platform_install_lumo(int mode) {
    common_symbols_init();
    if (!lumo_class) lumo_class = lumo_class_make();
    t_symbol* name = gensym("lumo");
    t_class* registered = class_findbyname(gensym("nobox"), name);
    switch (mode) {
        case PLATFORM_LUMO_NORMAL:
            // Registering only when the name is free lets this mode be installed repeatedly.
            if (!registered) class_register(gensym("nobox"), lumo_class);
            lumo_new();
            break;
        case PLATFORM_LUMO_NONE:
            // The class leaves the name space, so nothing can create it.
            if (registered == lumo_class) class_unregister(gensym("nobox"), lumo_class);
            // Only the binding goes. The instance stays alive, and a later normal install binds
            // the same one again.
            name->s_thing = nullptr;
            break;
        case PLATFORM_LUMO_FOREIGN: name->s_thing = lumo_foreign_object(); break;
        case PLATFORM_LUMO_NOT_OBJECT:
            // This is zeroed memory without an object header, made once and reused, for code that
            // must notice that the binding is no object.
            if (!lumo_not_object) lumo_not_object = static_cast<t_lumo*>(sysmem_newptrclear(sizeof(t_lumo)));
            name->s_thing = reinterpret_cast<t_object*>(lumo_not_object);
            break;
        default: break;
    }
}

t_lumo* platform_lumo(void) {
    if (!lumo_instance) {
        if (!lumo_class) lumo_class = lumo_class_make();
        t_symbol* name = gensym("lumo");
        // lumo_new binds the symbol as a side effect, so the old binding is kept and put back.
        // Tests can reach the instance without changing the installed mode.
        t_object* bound = name->s_thing;
        lumo_new();
        name->s_thing = bound;
    }
    // The result is null if the instance could not be created.
    return lumo_instance;
}

long platform_lumo_ss_received(void) {
    return lumo_ss_count;
}
