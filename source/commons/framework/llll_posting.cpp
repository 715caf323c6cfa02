// Posting lists: the one-line print, the tree post walked with a stack of
// opened elements, the named variants deferred to the main thread through a
// temporary print object, single values, text to atoms, the native send to a
// name, and the sort-key records.
#include "framework/llll_posting.h"

#include "foundation/llll_commons_internal.h"

#include <cstring>
#include <string>

namespace {

// The built-in text of one value in the tree post.
std::string post_value_text(const t_hatom* h, long decimals) {
    // The largest double needs 309 digits before the point, so 512 bytes also leave room for
    // nearly 200 decimals.
    char buf[512];
    switch (hatom_gettype(h)) {
        case H_LONG: snprintf_zero(buf, sizeof buf, "%lld", h->h_w.w_long); break;
        case H_RAT: snprintf_zero(buf, sizeof buf, "%lld/%lld", h->h_w.w_rat.num(), h->h_w.w_rat.den()); break;
        case H_DOUBLE: {
            snprintf_zero(buf, sizeof buf, "%.*f", static_cast<int>(decimals), h->h_w.w_double);
            // Trailing zeros after the point go; the point stays.
            if (std::strchr(buf, '.')) {
                // With 6 decimals, 2.500000 becomes 2.5 and 3.000000 becomes "3." with its point.
                // With 0 decimals there is no point, so 100 skips this step and keeps its zeros.
                size_t n = std::strlen(buf);
                while (n > 0 && buf[n - 1] == '0') buf[--n] = 0;
            }
            break;
        }
        case H_SYM: return h->h_w.w_sym ? h->h_w.w_sym->s_name : "";
        case H_PITCH: return h->h_w.w_pitch.toSym(true, false)->s_name;
        case H_OBJ: snprintf_zero(buf, sizeof buf, "<object %p>", h->h_w.w_obj); break;
        case H_FUNC: snprintf_zero(buf, sizeof buf, "<function %p>", static_cast<void*>(h->h_w.w_func)); break;
        default: return "###UNKNOWN###";
    }
    return buf;
}

// The callback's text for a value, empty when it gives none.
std::string post_callback_text(text_buf_fn fn, t_hatom* h, long decimals) {
    if (!fn) return std::string();
    char* text = fn(h, decimals);
    if (!text) return std::string();
    std::string s = text;
    // The callback hands its buffer over, so it must come from the sysmem allocator; the text is
    // copied before the buffer goes.
    sysmem_freeptr(text);
    return s;
}

void post_line(t_object* x, const std::string& line) {
    if (line.empty()) return;
    // The line goes through "%s" so that a percent sign inside a symbol is not read as a format.
    object_post(x, "%s", line.c_str());
}

// Level 2 gives "  2: " and two bullets, level 0 gives no bullet. A bullet is three bytes in
// UTF-8, hence the 3 in the loop test, which stops the prefix from growing past 255 bytes however
// deep the list is.
std::string post_prefix(long level) {
    char buf[256];
    snprintf_zero(buf, sizeof buf, "%3lld: ", static_cast<long long>(level));
    std::string s = buf;
    for (long i = 0; i < level && s.size() + 3 < sizeof buf; i++) s += "\xE2\x80\xA2";
    return s;
}

// The root is recognised by its address and not by its level, because it sits at level 1 normally
// but at level 0 when llll_post has wrapped it.
bool post_level_printed(t_llll* list, t_llll* root, long level, const llll_depth_range& r) {
    if (list == root) return llll_depth_range_selects_root_strictly(r, list);
    return llll_depth_range_selects(r, level, list);
}

std::string post_list_text(t_llll* ll, long decimals, text_buf_fn fn) {
    char* text = nullptr;
    llll_to_text_buf(ll, &text, 0, decimals, 0, 0, 0, fn);
    std::string s = text ? text : "";
    sysmem_freeptr(text);
    return s;
}

// Makes the print object of a named step: when the class cannot make it at
// first, one instance is made (loading the class), queued for freeing, and
// the object is asked for again.
t_object* post_print_object(t_symbol* name) {
    t_atom a;
    if (name) atom_setsym(&a, name);
    t_symbol* print = gensym("print");
    auto* obj = static_cast<t_object*>(object_new_typed(gensym("box"), print, name ? 1 : 0, &a));
    if (obj) return obj;
    auto* loader = static_cast<t_object*>(newinstance(print, 0, nullptr));
    // The loader is freed from the back of the main queue, so it still exists while the second
    // attempt below runs.
    if (loader) defer_low(loader, reinterpret_cast<method>(llll_printobject_free), nullptr, 0, nullptr);
    return static_cast<t_object*>(object_new_typed(gensym("box"), print, name ? 1 : 0, &a));
}

// The key's atoms in one form, with the selector, count and first argument
// by the message rule.
void sort_record_cache(t_llll* key, long flags, t_symbol** sel, long long* ac, t_atom** av, t_atom** block) {
    t_atom* written = nullptr;
    long long n = llll_deparse(key, &written, 0, flags);
    // An empty key writes no atoms and leaves the block as it was. The test further down therefore
    // needs it to be null on entry, which the cleared record guarantees.
    if (n > 0) {
        // A block sized to the written atoms.
        *block = static_cast<t_atom*>(sysmem_newptr(static_cast<long>(n * sizeof(t_atom))));
        if (*block) std::memcpy(*block, written, static_cast<size_t>(n) * sizeof(t_atom));
    }
    sysmem_freeptr(written);
    *sel = nullptr;
    *ac = 0;
    *av = nullptr;
    if (!*block) return;
    t_atom* first = *block;
    bool number = first->a_type == A_LONG || first->a_type == A_FLOAT;
    if (n == 1 && first->a_type == A_LONG)
        *sel = gensym("int");
    else if (n == 1 && first->a_type == A_FLOAT)
        *sel = gensym("float");
    else if (number)
        *sel = gensym("list");
    // A lone 5 gives "int" with one atom, 3 a b gives "list" with three, and foo 1 2 gives the
    // selector foo with two. In the last case the arguments point at the second atom of the block,
    // so only the block may be freed, not the argument pointer.
    if (*sel) {
        *ac = n;
        *av = first;
    } else if (first->a_type == A_SYM) {
        *sel = first->a_w.w_sym;
        *ac = n - 1;
        *av = n > 1 ? first + 1 : nullptr;
    }
}

// Without addresses the key is a list holding a clone of the element's value. With addresses it
// gathers clones of what they find inside the element, and an element that is not a list gets an
// empty key. The caller owns the result.
t_llll* sort_record_key(t_llllelem* e, t_llll* keyaddresses) {
    t_llll* one = llll_get();
    if (!one) return nullptr;
    llll_appendhatom_clone(one, &e->value);
    if (!keyaddresses || keyaddresses->size == 0) return one;
    llll_free(one);
    t_llll* key = llll_get();
    t_llll* sub = hatom_gettype(&e->value) == H_LLLL ? hatom_getllll(&e->value) : nullptr;
    if (!key || !sub) return key;
    t_llllelem** found = llll_find_multiple_elems(sub, keyaddresses, 0, 0, 0);
    if (!found) return key;
    // There is one slot per address. An address that finds nothing adds nothing, so the key can be
    // shorter than the address list and later values move up.
    for (uint32_t i = 0; i < keyaddresses->size; i++)
        if (found[i]) llll_appendhatom_clone(key, &found[i]->value);
    sysmem_freeptr(found);
    return key;
}

}  // namespace

void llll_print(t_llll* ll, t_object* x, long level, long decimals, text_buf_fn fn) {
    if (!ll) return;
    char* text = nullptr;
    llll_to_text_buf(ll, &text, 0, decimals, 1, 0, 0, fn);
    const char* s = text ? text : "";
    // The level only matters when there is an object: 1 posts an error, 2 a warning, and other
    // values a plain line.
    if (!x)
        object_post(nullptr, "%s", s);
    else if (level == 1)
        object_error(x, "%s", s);
    else if (level == 2)
        object_warn(x, "%s", s);
    else
        object_post(x, "%s", s);
    sysmem_freeptr(text);
}

// Walks the tree without recursion: the stack holds the element that opened each sublist, while
// list, level, prefix and printed describe the list being read. If both levels are selected and
// entered, 1 [2 3] posts 1 and an opening bracket under level 1, then 2, 3 and the closing bracket
// under level 2. Sublists that the range does not enter are written on one line.
void llll_post(t_llll* ll, long mindepth, long maxdepth, long decimals, t_object* x, text_buf_fn fn) {
    if (!ll) return;
    const llll_depth_range r = llll_depth_range_zero_all(mindepth, maxdepth);
    long depth = ll->depth;
    if (llll_depth_range_misses_wrapped(r, depth)) return;

    t_llll* root = ll;
    t_llll* wrapper = nullptr;
    t_llllelem* saved_owner = ll->owner;
    long level = 1;
    // For a list of depth 2 this is a maximum of -3, one step beyond its own depth.
    if (r.max == -depth - 1) {
        // The whole list becomes one sublist, posted at level 0 on one line.
        wrapper = llll_get();
        if (!wrapper) return;
        llll_appendllll(wrapper, ll, FLAG_NOT_OWNER);
        root = wrapper;
        level = 0;
    }
    // The callback is offered the root as one value before its elements; an empty answer posts no
    // line.
    if (fn) {
        t_hatom whole;
        hatom_setllll(&whole, root);
        std::string text = post_callback_text(fn, &whole, decimals);
        if (!text.empty()) object_post(x, "  0: [ %s", text.c_str());
    }

    t_llll_stack* opened = llll_stack_new();
    t_llll* list = root;
    bool printed = post_level_printed(list, root, level, r);
    std::string prefix = post_prefix(level);
    t_llllelem* e = list->head;
    while (opened) {
        // At the end of a sublist the closing bracket must be posted before the level drops, as it
        // uses the inner prefix and visibility. The popped element then gives both the list to
        // return to and the place to resume. An empty sublist comes straight here after being
        // opened.
        if (!e) {
            if (list == root) break;
            if (printed) post_line(x, prefix + " ]");
            level--;
            t_llllelem* opener = static_cast<t_llllelem*>(llll_stack_pop(opened));
            list = opener->parent;
            printed = post_level_printed(list, root, level, r);
            prefix = post_prefix(level);
            e = opener->next;
            continue;
        }
        if (hatom_gettype(&e->value) != H_LLLL) {
            if (printed) {
                std::string text = post_callback_text(fn, &e->value, decimals);
                // An empty callback answer means "no opinion", so the built-in text is used
                // instead.
                if (text.empty()) text = post_value_text(&e->value, decimals);
                post_line(x, prefix + " " + text);
            }
            e = e->next;
            continue;
        }
        t_llll* sub = hatom_getllll(&e->value);
        if (!sub) {
            if (printed) post_line(x, prefix + " ###NULL###");
            e = e->next;
            continue;
        }
        // Level 0 exists only for the wrapper, and refusing to open there is what keeps the whole
        // list on one line.
        bool open = level > 0 && llll_depth_range_enters(r, level, sub);
        if (!open) {
            if (printed) post_line(x, prefix + " [ " + post_list_text(sub, decimals, fn) + " ]");
            e = e->next;
            continue;
        }
        // The opening line is built with the outer prefix before the level changes, but posted
        // only if the inner level is printed. The closing bracket follows the same test, so the
        // two appear or stay away together.
        std::string line = prefix + " [ " + post_callback_text(fn, &e->value, decimals);
        llll_stack_push(opened, e);
        level++;
        list = sub;
        printed = post_level_printed(list, root, level, r);
        prefix = post_prefix(level);
        if (printed) post_line(x, line);
        e = sub->head;
    }
    if (opened) llll_stack_destroy(opened);
    if (wrapper) {
        // The owner goes back before the wrapper is freed, so the caller's list is not left
        // pointing into it.
        ll->owner = saved_owner;
        llll_free(wrapper);
    }
}

// Unpacks the five atoms in the order llll_post_named packs them: list, minimum depth, maximum
// depth, decimals, callback. Both functions must change together.
void llll_post_named_do(t_object*, t_symbol* name, long ac, t_atom* av) {
    if (ac < 5) return;
    t_object* obj = post_print_object(name);
    llll_post(static_cast<t_llll*>(atom_getobj(av)), atom_getlong(av + 1), atom_getlong(av + 2), atom_getlong(av + 3),
              obj, reinterpret_cast<text_buf_fn>(atom_getobj(av + 4)));
    // defer_low queues even on the main thread, so the print object outlives this call. When no
    // object could be made, the list has still been posted, without one.
    if (obj) defer_low(obj, reinterpret_cast<method>(llll_printobject_free), nullptr, 0, nullptr);
}

// The atoms here are list, level, decimals, callback, matching llll_print_named.
void llll_print_named_do(t_object*, t_symbol* name, long ac, t_atom* av) {
    if (ac < 4) return;
    t_object* obj = post_print_object(name);
    llll_print(static_cast<t_llll*>(atom_getobj(av)), obj, atom_getlong(av + 1), atom_getlong(av + 2),
               reinterpret_cast<text_buf_fn>(atom_getobj(av + 3)));
    if (obj) defer_low(obj, reinterpret_cast<method>(llll_printobject_free), nullptr, 0, nullptr);
}

// Only the list's address travels in the atoms and no reference is taken here, so the list must
// stay alive until the deferred call has run. On the main thread defer runs it at once.
void llll_post_named(t_llll* ll, long mindepth, long maxdepth, long decimals, t_symbol* name, text_buf_fn fn) {
    t_atom av[5];
    atom_setobj(av, ll);
    atom_setlong(av + 1, mindepth);
    atom_setlong(av + 2, maxdepth);
    atom_setlong(av + 3, decimals);
    atom_setobj(av + 4, reinterpret_cast<void*>(fn));
    defer(lumo, reinterpret_cast<method>(llll_post_named_do), name, 5, av);
}

void llll_print_named(t_llll* ll, t_symbol* name, long level, long decimals, text_buf_fn fn) {
    t_atom av[4];
    atom_setobj(av, ll);
    atom_setlong(av + 1, level);
    atom_setlong(av + 2, decimals);
    atom_setobj(av + 3, reinterpret_cast<void*>(fn));
    defer(lumo, reinterpret_cast<method>(llll_print_named_do), name, 4, av);
}

void llll_printobject_free(t_object* x) {
    object_free(x);
}

// Rationals and pitches have no atom type of their own and go out as symbols. Lists, objects and
// functions reach postatom as an A_NOTHING atom.
void llll_posthatom(const t_hatom* h) {
    t_atom a;
    a.a_type = A_NOTHING;
    a.a_w.w_long = 0;
    char buf[256];
    switch (hatom_gettype(h)) {
        case H_LONG: atom_setlong(&a, h->h_w.w_long); break;
        case H_RAT:
            snprintf_zero(buf, sizeof buf, "%lld/%lld", h->h_w.w_rat.num(), h->h_w.w_rat.den());
            atom_setsym(&a, gensym(buf));
            break;
        case H_DOUBLE: atom_setfloat(&a, h->h_w.w_double); break;
        case H_SYM: atom_setsym(&a, h->h_w.w_sym); break;
        case H_PITCH: atom_setsym(&a, h->h_w.w_pitch.toSym(true, false)); break;
        default: break;
    }
    postatom(&a);
}

// The caller frees the block, which is allocated even when the text is null and the count stays 0.
void llll_text2atoms(const char* text, long* ac, t_atom** av) {
    const long step = 262144;
    *ac = 0;
    *av = static_cast<t_atom*>(sysmem_newptr(step * static_cast<long>(sizeof(t_atom))));
    if (!*av || !text) return;
    char* cursor = const_cast<char*>(text);
    long position = 0;
    long end = static_cast<long>(std::strlen(text));
    char word[256];
    long count = 0;
    while (readatom(word, &cursor, &position, end, *av + count)) {
        count++;
        // readatom writes straight into the slot after the last atom, so the block must grow
        // before the next read: at 262144 atoms it is resized to hold 524288.
        if (count % step == 0) {
            auto* bigger =
                static_cast<t_atom*>(sysmem_resizeptr(*av, (count + step) * static_cast<long>(sizeof(t_atom))));
            // The atoms read so far stay the caller's when the block cannot grow.
            if (!bigger) break;
            *av = bigger;
        }
    }
    *ac = count;
}

// Sends the phone number and not the list, so the list must still exist when the receiver looks it
// up. A name with no object bound to it sends nothing.
void dev_llll_send(t_llll* ll, t_symbol* name) {
    if (!ll || !name || !name->s_thing) return;
    t_atom a;
    atom_setlong(&a, ll->phonenumber);
    object_method_typed(name->s_thing, gensym("lumo.llll"), 1, &a, nullptr);
}

// Swaps each element's value for a record holding its sort key, the key's message forms and the
// original value. llll_retrieve_sort_data must follow, as it puts the values back and frees the
// records.
void llll_prepare_sort_data(t_object*, t_llll* ll, t_llll* keyaddresses, long forms) {
    if (!ll) return;
    long long index = 1;
    for (t_llllelem* e = ll->head; e; e = e->next, index++) {
        auto* r = static_cast<t_llll_sort_record*>(sysmem_newptrclear(sizeof(t_llll_sort_record)));
        if (!r) continue;
        r->key = sort_record_key(e, keyaddresses);
        if ((forms & SORT_FORM_NATIVE) && r->key) {
            r->native_sel = gensym("lumo.llll");
            r->native_av = static_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
            if (r->native_av) atom_setlong(r->native_av, r->key->phonenumber);
        }
        if ((forms & SORT_FORM_TEXT) && r->key)
            sort_record_cache(r->key, 3, &r->text_sel, &r->text_ac, &r->text_av, &r->text_block);
        if ((forms & SORT_FORM_MAX) && r->key)
            sort_record_cache(r->key, 2, &r->max_sel, &r->max_ac, &r->max_av, &r->max_block);
        // Positions count from 1 in the order before sorting. If 30 10 20 is sorted upwards,
        // retrieval reads the indices 2 3 1.
        r->index = index;
        // This is a plain copy of the value, so a sublist moves into the record without being
        // cloned.
        r->saved = e->value;
        hatom_setobj(&e->value, r);
    }
}

// The values always come back, with or without an object or an index list:
// the records are the only place they are kept.
void llll_retrieve_sort_data(t_object*, t_llll* ll, t_llll* indices, long depth) {
    if (!ll) return;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        auto* r = static_cast<t_llll_sort_record*>(hatom_getobj(&e->value));
        if (!r) continue;
        if (indices) llll_appendlong(indices, r->index);
        if (r->key) llll_free(r->key);
        // The text and max argument pointers lie inside their blocks and are not freed separately.
        sysmem_freeptr(r->native_av);
        sysmem_freeptr(r->text_block);
        sysmem_freeptr(r->max_block);
        e->value = r->saved;
        // Sorting may have moved the record to another element, so a sublist is told which element
        // holds it now.
        if (hatom_gettype(&e->value) == H_LLLL && hatom_getllll(&e->value)) hatom_getllll(&e->value)->owner = e;
        sysmem_freeptr(r);
    }
    // The depth is not recomputed from the restored values; the caller must pass the one the list
    // had before.
    ll->depth = static_cast<int32_t>(depth);
}
