// Argument and message-attribute parsing: a table of keys built from a type
// string and the caller's variables, then one walk over the list that
// writes each value found into its variable.
#include "framework/llll_args.h"

#include "foundation/llll_hatom_change.h"

#include <cstdarg>
#include <cstring>

namespace {

// Turns a type string and the matching pairs of key and address into a hash table of items, then
// walks a list and writes the values it finds straight into the caller's variables. Both public
// parsers build the table first and return 1 without reading the list if that fails. One reads
// sublists led by a key, the other reads flat runs that start with a symbol beginning with @.
// Variables whose keys do not occur keep their contents, so callers set defaults beforehand.
long parseargs_type_of(char letter) {
    switch (letter) {
        case 'i': return PARSEARGS_LONG;
        case 'd': return PARSEARGS_DOUBLE;
        case 's': return PARSEARGS_SYM;
        case 'r': return PARSEARGS_RAT;
        case 'p': return PARSEARGS_PITCH;
        case 'h': return PARSEARGS_HATOM;
        case 'l': return PARSEARGS_LLLL;
        default: return -1;
    }
}

// The table of items by key, or null (after posting) for a bad type string.
t_hashtab* parseargs_table_new(const char* types, va_list args) {
    t_hashtab* table = hashtab_new(0);
    if (!table) return nullptr;
    // The items are blocks of the host allocator, freed with the table.
    hashtab_flags(table, OBJ_FLAG_MEMORY);
    for (const char* t = types; t && *t; t++) {
        long type = parseargs_type_of(*t);
        if (type < 0) {
            object_bug(nullptr, "llll_parseargs: bad types: %s", types);
            object_free(table);
            return nullptr;
        }
        // Arguments are consumed strictly in pairs, key before address. Nothing here can detect a
        // missing pair, so the caller must pass exactly one pair for each letter.
        t_symbol* key = va_arg(args, t_symbol*);
        void* variable = va_arg(args, void*);
        t_parseargs_item* item = parseargs_item_new(type, variable);
        if (item) hashtab_store(table, key, reinterpret_cast<t_object*>(item));
    }
    return table;
}

// The first UTF-16 unit of a symbol's name, 0 for an empty name.
long long parseargs_first_unit(t_symbol* s) {
    // The symbol A gives 65 and é gives 233. A character beyond the 16-bit range gives just the
    // first of its two surrogate units.
    if (!s || !s->s_name[0]) return 0;
    long len = 0;
    unsigned short* units = charset_utf8tounicode(s->s_name, &len);
    long long unit = units && len > 0 ? units[0] : 0;
    sysmem_freeptr(units);
    return unit;
}

// A new list of copies of the values from first up to, not including, stop.
t_llll* parseargs_copy_values(t_llllelem* first, t_llllelem* stop) {
    t_llll* ll = llll_get();
    for (t_llllelem* e = first; e && e != stop; e = e->next) llll_appendhatom_clone(ll, &e->value);
    return ll;
}

void parseargs_replace_list(t_parseargs_item* item, t_llll* ll) {
    // The variable must hold null or a list it owns, since whatever nonnull pointer is found there
    // gets freed.
    auto** var = static_cast<t_llll**>(item->variable);
    if (*var) llll_free(*var);
    *var = ll;
}

// Writes one value into the variable of a non-list item.
void parseargs_write(t_parseargs_item* item, const t_hatom* h) {
    // The item type alone decides the pointer cast, so each variable must really have the type of
    // its letter. The letter i writes a long long, which is wider than long on some platforms.
    switch (item->type) {
        case PARSEARGS_LONG:
            *static_cast<long long*>(item->variable) =
                hatom_gettype(h) == H_SYM ? parseargs_first_unit(hatom_getsym(h)) : hatom_getlong(h);
            break;
        case PARSEARGS_DOUBLE: *static_cast<double*>(item->variable) = hatom_getdouble(h); break;
        case PARSEARGS_SYM: *static_cast<t_symbol**>(item->variable) = hatom_getsym(h); break;
        case PARSEARGS_RAT: *static_cast<t_rat<long long>*>(item->variable) = hatom_getrational(h); break;
        case PARSEARGS_PITCH:
            *static_cast<t_pitch*>(item->variable) = hatom_getpitch(h, 0, static_cast<_accidentals_preferences>(0));
            break;
        case PARSEARGS_HATOM: *static_cast<t_hatom*>(item->variable) = *h; break;
        default: break;
    }
}

// Whether destroying the element would free what its value holds: a
// sublist that the element owns, or the element's reference to a function.
bool parseargs_destroy_frees_value(const t_llllelem* e) {
    if (e->parent && (e->parent->flags & FLAG_NOT_OWNER)) return false;  // the element itself survives
    if (e->value.type == H_LLLL) return !(e->flags & FLAG_NOT_OWNER);
    return e->value.type == H_FUNC;
}

// Frees what a value taken out of the list holds.
void parseargs_release_taken(t_hatom* h) {
    if (h->type == H_LLLL) llll_free(h->h_w.w_llll);
    if (h->type == H_FUNC) hatom_func_release(h->h_w.w_func);
}

// Writes the value of an 'h' item that is about to be removed with its
// element: what the value holds is taken out of the element first, so that
// it passes to the caller instead of being freed under the variable. A key
// given twice frees what its earlier occurrence handed over.
void parseargs_take_hatom(t_parseargs_item* item, t_llllelem* e) {
    auto* var = static_cast<t_hatom*>(item->variable);
    if (item->taken) parseargs_release_taken(var);
    item->taken = 0;
    *var = e->value;
    if (!parseargs_destroy_frees_value(e)) return;
    // Leaves a plain value in the element; a sublist is detached (owner
    // null) and the depths above it follow, a function keeps its reference.
    hatom_change_to_long(&e->value, 0);
    item->taken = 1;
}

// found tells an unknown key apart from a key that has a null item; llll_parseattrs reports the
// two differently.
t_parseargs_item* parseargs_find(t_hashtab* table, t_symbol* key, bool* found) {
    t_object* value = nullptr;
    *found = hashtab_lookup(table, key, &value) == MAX_ERR_NONE;
    return reinterpret_cast<t_parseargs_item*>(value);
}

// The test looks at the first character alone, so a value such as @home also ends the run of
// values before it.
bool parseargs_is_attr(const t_llllelem* e) {
    if (hatom_gettype(&e->value) != H_SYM) return false;
    t_symbol* s = hatom_getsym(&e->value);
    return s && s->s_name[0] == '@';
}

}  // namespace

t_parseargs_item* parseargs_item_new(long type, void* variable) {
    auto* item = static_cast<t_parseargs_item*>(sysmem_newptr(sizeof(t_parseargs_item)));
    if (!item) return nullptr;
    item->type = static_cast<int32_t>(type);
    item->taken = 0;
    item->variable = variable;
    return item;
}

long llll_parseargs(t_object* x, t_llll* ll, const char* types, ...) {
    va_list args;
    va_start(args, types);
    t_hashtab* table = parseargs_table_new(types, args);
    va_end(args);
    if (!table) return 1;
    // Positions count from 1 and advance in the loop header, so skipped elements are counted too
    // and a message names the true place in the list.
    long long position = 1;
    for (t_llllelem* e = ll ? ll->head : nullptr; e; e = e->next, position++) {
        t_llll* sub = hatom_gettype(&e->value) == H_LLLL ? hatom_getllll(&e->value) : nullptr;
        if (!sub) {
            if (x) object_warn(x, "Bad argument value at position %lld", position);
            continue;
        }
        bool known = false;
        t_parseargs_item* item = nullptr;
        bool key_is_sym = sub->head && hatom_gettype(&sub->head->value) == H_SYM;
        if (key_is_sym) item = parseargs_find(table, hatom_getsym(&sub->head->value), &known);
        // A list item accepts a bare key and becomes an empty list, while the other types need at
        // least one value: (size) alone is reported.
        if (!key_is_sym || (known && item && item->type != PARSEARGS_LLLL && sub->size < 2)) {
            if (x) object_warn(x, "Bad argument at position %lld", position);
            continue;
        }
        // Unknown keys are passed over without a message here.
        if (!known || !item) continue;
        if (item->type == PARSEARGS_LLLL) {
            parseargs_replace_list(item, parseargs_copy_values(sub->head->next, nullptr));
        } else {
            // The last value wins: (size 10 20) writes 20. The attribute form keeps the first
            // value instead.
            parseargs_write(item, &sub->tail->value);
        }
    }
    object_free(table);
    return 0;
}

long llll_parseattrs(t_object* x, t_llll* ll, char remove, const char* types, ...) {
    va_list args;
    va_start(args, types);
    t_hashtab* table = parseargs_table_new(types, args);
    va_end(args);
    if (!table) return 1;
    t_llllelem* e = ll ? ll->head : nullptr;
    while (e) {
        t_llllelem* next = e->next;
        if (!parseargs_is_attr(e)) {
            e = next;
            continue;
        }
        t_symbol* key = gensym(hatom_getsym(&e->value)->s_name + 1);
        bool known = false;
        t_parseargs_item* item = parseargs_find(table, key, &known);
        if (!known) {
            object_error(x, "Bad message attribute key %s", key->s_name);
            e = next;
            continue;
        }
        if (!item) {
            object_error(x, "Something is wrong with message attribute %s", key->s_name);
            e = next;
            continue;
        }
        t_llllelem* stop = next;
        long count = 0;
        while (stop && !parseargs_is_attr(stop)) {
            stop = stop->next;
            count++;
        }
        if (item->type == PARSEARGS_LLLL) {
            parseargs_replace_list(item, parseargs_copy_values(next, stop));
        } else if (count == 0) {
            object_error(x, "Bad value for message attribute %s", key->s_name);
            e = next;
            continue;
        } else {
            if (count > 1) object_warn(x, "Multiple values for message attribute %s: only first one kept", key->s_name);
            if (remove && item->type == PARSEARGS_HATOM)
                parseargs_take_hatom(item, next);
            else
                parseargs_write(item, &next->value);
        }
        if (remove) {
            t_llllelem* victim = e;
            while (victim != stop) {
                t_llllelem* after = victim->next;
                llll_destroyelem(victim);
                victim = after;
            }
        }
        e = stop;
    }
    object_free(table);
    return 0;
}
