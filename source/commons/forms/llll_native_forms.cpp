// Lists stored away and brought back: the native byte image, the
// dictionary form in chunks of atoms, the reader of atoms and texts that
// keeps each sublist's bracket, and small classifiers of texts.
#include "forms/llll_native_forms.h"

#include "parsers/chkparser/chkparser.h"
#include "parsers/parser.h"
#include "foundation/llll_append.h"
#include "forms/llll_atom_reader.h"
#include "forms/llll_atom_writer.h"
#include "foundation/llll_commonsyms.h"
#include "forms/llll_forms_internal.h"
#include "foundation/llll_lifetime.h"
#include "foundation/lumo_threads.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Writes lists as a byte image or as dictionary entries, reads both back, and reads atoms and
// texts while noting on each sublist which bracket opened it. The image is a header, then tagged
// values with marks around sublists, then an end mark. The dictionary form is the deparsed atoms
// cut into numbered chunks with a count entry, which dict_gather joins before a parser runs. The
// image walks and the bracket readers keep the enclosing levels on an explicit stack. Unbalanced
// marks or brackets make a reader give null instead of a partial list.
const long long NATIVE_STEP = 16384;
const long long NATIVE_HEADROOM = 512;
// The reader starts right after these six bytes, so changing their number would shift the tags in
// images already stored.
const char native_header[6] = {'\n', 'l', 'u', 'm', 'o', 0};
// dict_gather refuses a chunk longer than this, so lowering the value would make lists stored with
// longer chunks unreadable.
const long long DICT_CHUNK = 4096;

// These marks share one number space with the value types written through native_tag, so no type
// that is written may have one of these numbers.
enum e_native_tags { NATIVE_END = 0, NATIVE_SUBLIST = 32, NATIVE_SUBLIST_END = 128 };

struct nativewriter {
    char** buf;
    long long capacity;
    long long pos;
};

// Room for need more bytes, never less than the usual headroom.
bool native_reserve(nativewriter* w, long long need) {
    // Growth goes by steps until the request fits: at position 10 of 16384, a need of 40001 bytes
    // grows to 32768 and then 49152, which leaves 49142.
    long long target = need > NATIVE_HEADROOM ? need : NATIVE_HEADROOM;
    while (w->capacity - w->pos < target) {
        if (w->capacity > LONG_MAX - NATIVE_STEP) return false;
        char* bigger = (char*)sysmem_resizeptr(*w->buf, (long)(w->capacity + NATIVE_STEP));
        if (!bigger) return false;
        *w->buf = bigger;
        w->capacity = sysmem_ptrsize(bigger);
    }
    return true;
}

bool native_put(nativewriter* w, const void* bytes, long long n) {
    if (!native_reserve(w, n)) return false;
    std::memcpy(*w->buf + w->pos, bytes, (size_t)n);
    w->pos += n;
    return true;
}

bool native_tag(nativewriter* w, int32_t tag) {
    return native_put(w, &tag, 4);
}

bool native_value(nativewriter* w, const t_hatom* h) {
    if (h->type == H_SYM) {
        const char* name = h->h_w.w_sym->s_name;
        // The name is stored as text with its closing zero, since a symbol's address means nothing
        // in another session: abc takes 4 bytes of tag and 4 of text.
        return native_tag(w, H_SYM) && native_put(w, name, (long long)std::strlen(name) + 1);
    }
    // A value with no type would write the end mark: it goes as a null.
    int32_t tag = h->type == H_NOTHING ? H_NULL : (int32_t)h->type;
    // Sixteen bytes are written whatever the type, so each value takes 20 with its tag, and a
    // rational fits with both parts. Objects and functions go as pointers, which mean something
    // only within the running process.
    return native_tag(w, tag) && native_put(w, &h->h_w, 16);
}

// A bounded reader over an image: every read checks what is left.
struct nativereader {
    const char* buf;
    long long size;
    long long pos;

    bool read(void* out, long long n) {
        if (n > size - pos) return false;
        std::memcpy(out, buf + pos, (size_t)n);
        pos += n;
        return true;
    }
};

}  // namespace

long long llll_to_native_buf(t_llll* ll, char** buf) {
    // This return comes before *buf is set, so callers go by the length, not by the pointer.
    if (!ll || !buf) return 0;
    *buf = (char*)sysmem_newptr(NATIVE_STEP);
    if (!*buf) return 0;
    nativewriter w = {buf, sysmem_ptrsize(*buf), 0};
    bool ok = native_put(&w, native_header, sizeof(native_header));
    t_llll_stack* stack = ok ? llll_stack_new() : nullptr;
    ok = ok && stack;
    t_llllelem* e = ll->head;
    long long open = 0;
    while (ok) {
        while (ok && e) {
            if (e->value.type == H_LLLL) {
                ok = native_tag(&w, NATIVE_SUBLIST) && !llll_stack_push(stack, e->next);
                open++;
                e = hatom_getllll(&e->value)->head;
            } else {
                ok = native_value(&w, &e->value);
                e = e->next;
            }
        }
        if (!ok || !open) break;
        // The list 1 (2) takes 58 bytes: 6 of header, 20 for 1, 4 for the opening mark, 20 for 2,
        // 4 for the end of the sublist and 4 for the final mark.
        ok = native_tag(&w, NATIVE_SUBLIST_END);
        open--;
        e = (t_llllelem*)llll_stack_pop(stack);
    }
    llll_stack_destroy(stack);
    ok = ok && native_tag(&w, NATIVE_END);
    if (!ok) {
        // A cut image would read back as a shorter list: give none.
        sysmem_freeptr(*buf);
        *buf = nullptr;
        return 0;
    }
    return w.pos;
}

t_llll* llll_from_native_buf(const char* buf, long long size) {
    if (!buf) return nullptr;
    t_llll* ll = llll_get();
    if (!ll) return nullptr;
    t_llll_stack* stack = llll_stack_new();
    nativereader r = {buf, size, (long long)sizeof(native_header)};
    t_llll* current = ll;
    long long depth = 0;
    bool ok = stack != nullptr;
    while (ok && r.pos < r.size) {
        int32_t tag;
        if (!r.read(&tag, 4)) {
            ok = false;
            break;
        }
        if (tag == NATIVE_END) break;
        t_hatom h;
        std::memset(&h, 0, sizeof(h));
        switch (tag) {
            case NATIVE_SUBLIST: {
                t_llll* sub = llll_get();
                ok = sub && llll_appendllll(current, sub) && !llll_stack_push(stack, current);
                // Once appended, the sublist belongs to its parent and goes when ll is freed;
                // freeing it here as well would release it twice.
                if (sub && !ok && !sub->owner) llll_free(sub);
                depth++;
                current = sub;
                continue;
            }
            case NATIVE_SUBLIST_END:
                // Checked before the pop, since an end mark with no open sublist has no parent on
                // the stack.
                if (--depth < 0) {
                    ok = false;
                    break;
                }
                current = (t_llll*)llll_stack_pop(stack);
                continue;
            case H_SYM: {
                const char* name = buf + r.pos;
                // The search is bounded by the bytes left, so a name without its closing zero
                // fails instead of running past the image.
                const void* zero = std::memchr(name, 0, (size_t)(r.size - r.pos));
                if (!zero) {
                    ok = false;
                    break;
                }
                r.pos += (const char*)zero - name + 1;
                ok = llll_appendsym(current, gensym(name)) != nullptr;
                continue;
            }
            case H_NULL:
            case H_LONG:
            case H_RAT:
            case H_DOUBLE:
            case H_PITCH:
            case H_OBJ:
            case H_FUNC:
                if (!r.read(&h.h_w, 16)) {
                    ok = false;
                    break;
                }
                break;
            default:
                error("unknown atom type in native buffer");
                ok = false;
                break;
        }
        // The breaks above leave only the switch; this one ends the loop before a half-read value
        // is appended.
        if (!ok) break;
        switch (tag) {
            case H_RAT: ok = llll_appendrat_from_elems(current, h.h_w.w_rat.r_num, h.h_w.w_rat.r_den) != nullptr; break;
            case H_FUNC:
                // The new element takes its own reference to the function.
                ok = llll_appendfunc(current, h.h_w.w_func) != nullptr;
                break;
            default:
                h.type = (uint32_t)tag;
                ok = llll_appendhatom(current, &h) != nullptr;
                break;
        }
    }
    llll_stack_destroy(stack);
    if (!ok || depth != 0) {
        llll_free(ll);
        return nullptr;
    }
    return ll;
}

namespace {

// Symbols that the level-type reader would not bring back as themselves get
// a backtick: braces open and close its sublists, a leading double quote
// starts a quoted text.
void dict_backtick_for_leveltypes(t_atom* av, long long ac) {
    for (long long i = 0; i < ac; i++) {
        if (av[i].a_type != A_SYM) continue;
        const char* s = av[i].a_w.w_sym->s_name;
        if (s[0] == '`') continue;
        if (s[0] == '"' || std::strpbrk(s, "{}")) atom_setsym(av + i, sym_addquote(s));
    }
}

// The stored atoms of a list in one new array of count × 4096 atoms, or null
// when the count entry or a chunk is missing or malformed.
t_atom* dict_gather(t_dictionary* dict, const char* name, long long* total) {
    *total = 0;
    size_t keylen = std::strlen(name) + 32;
    char* key = (char*)sysmem_newptr((long)keylen);
    if (!key) return nullptr;
    snprintf(key, keylen, "%s_count", name);
    long count_ac = 0;
    t_atom* count_av = nullptr;
    t_atom* atoms = nullptr;
    if (dictionary_getatoms(dict, gensym(key), &count_ac, &count_av) == MAX_ERR_NONE && count_ac == 1 &&
        count_av[0].a_type == A_LONG) {
        long long count = count_av[0].a_w.w_long;
        // Bounded so that count × 4096 atoms is a size the host can express.
        long long max_count = LONG_MAX / (DICT_CHUNK * (long long)sizeof(t_atom)) - 1;
        // With 16-byte atoms a chunk is 65536 bytes, so a 32-bit long allows 32766 chunks. A count
        // of 0 still allocates one chunk: the result is then not null, which sets a list stored
        // without atoms apart from a missing entry.
        if (count >= 0 && count <= max_count)
            atoms = (t_atom*)sysmem_newptr((long)((count > 0 ? count : 1) * DICT_CHUNK * (long long)sizeof(t_atom)));
        for (long long i = 0; atoms && i < count; i++) {
            // Ten digits with leading zeros, the same pattern llll_store_in_dictionary writes; the
            // two must stay alike.
            snprintf(key, keylen, "%s_%010lld", name, i);
            long ac = 0;
            t_atom* av = nullptr;
            if (dictionary_getatoms(dict, gensym(key), &ac, &av) != MAX_ERR_NONE || ac > DICT_CHUNK) {
                sysmem_freeptr(atoms);
                atoms = nullptr;
                break;
            }
            // Chunks are packed by what they hold, so a short one leaves no gap. The atoms still
            // belong to the dictionary and are copied, not freed.
            if (ac > 0) std::memcpy(atoms + *total, av, (size_t)ac * sizeof(t_atom));
            *total += ac;
        }
    }
    sysmem_freeptr(key);
    return atoms;
}

}  // namespace

long llll_store_in_dictionary(t_llll* ll, t_dictionary* dict, const char* name, int* lock) {
    size_t keylen = std::strlen(name) + 32;
    char* key = (char*)sysmem_newptr((long)keylen);
    if (!key) return -1;
    t_atom* av = nullptr;
    long long ac = 0;
    // A null list stores no chunk, just a count of 0, and reads back as an empty list; an empty
    // list stores one null symbol.
    if (ll) {
        if (lock) lumo_atomic_lock(lock);
        bool complete = false;
        ac = deparse_atoms(ll, &av, 0, LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_FLOAT64, &complete);
        if (lock) lumo_atomic_unlock(lock);
        // A list that could not be deparsed whole is not stored at all.
        if (!av || !complete) {
            sysmem_freeptr(av);
            sysmem_freeptr(key);
            return -1;
        }
        dict_backtick_for_leveltypes(av, ac);
    }
    // Rounds up: 5000 atoms make 2 chunks of 4096 and 904, and 0 atoms make none.
    long long chunks = (ac + DICT_CHUNK - 1) / DICT_CHUNK;
    for (long long i = 0; i < chunks; i++) {
        long long n = ac - i * DICT_CHUNK < DICT_CHUNK ? ac - i * DICT_CHUNK : DICT_CHUNK;
        snprintf(key, keylen, "%s_%010lld", name, i);
        dictionary_appendatoms(dict, gensym(key), (long)n, av + i * DICT_CHUNK);
    }
    // The count alone decides what is read, so higher-numbered chunks left by an earlier, longer
    // list of this name are ignored.
    snprintf(key, keylen, "%s_count", name);
    dictionary_appendlong(dict, gensym(key), (t_atom_long)chunks);
    sysmem_freeptr(av);
    sysmem_freeptr(key);
    return 0;
}

t_llll* llll_retrieve_from_dictionary(t_dictionary* dict, const char* name) {
    long long total;
    t_atom* atoms = dict_gather(dict, name, &total);
    if (!atoms) return nullptr;
    t_llll* ll = llll_parse(total, atoms, 0);
    sysmem_freeptr(atoms);
    return ll;
}

t_llll* llll_retrieve_from_dictionary_with_leveltypes(t_dictionary* dict, const char* name) {
    long long total;
    t_atom* atoms = dict_gather(dict, name, &total);
    if (!atoms) return nullptr;
    t_llll* ll = llll_parse_with_leveltypes(total, atoms);
    sysmem_freeptr(atoms);
    return ll;
}

// Judges the shape of a whole word: 12 is an integer, -3/4 a rational, .5, 1. and 1e3 are doubles,
// while 1.2.3, 1.5/2 and a lone sign are symbols. Whether the number fits its type is not looked
// at.
long llll_typecheck(const char* text) {
    const char* c = text;
    long points = 0;
    bool digits = false;
    if (!parser_is_digit(*c)) {
        if (!((*c == '.' || *c == '+' || *c == '-') && c[1])) return H_SYM;
        if (*c == '.') points = 1;
        c++;
    } else {
        digits = true;
        c++;
    }
    for (; *c; c++) {
        if (parser_is_digit(*c)) {
            digits = true;
        } else if (*c == '.') {
            if (++points > 1) return H_SYM;
        } else if (*c == 'e' || *c == 'E' || (*c == '/' && !points)) {
            // A number needs a digit before its exponent or slash.
            if (!digits) return H_SYM;
            bool exponent = *c != '/';
            const char* rest = c + 1;
            if (*rest == '+' || *rest == '-') rest++;
            if (!*rest) return H_SYM;
            for (; *rest; rest++)
                if (!parser_is_digit(*rest)) return H_SYM;
            return exponent ? H_DOUBLE : H_RAT;
        } else {
            return H_SYM;
        }
    }
    if (!digits) return H_SYM;
    return points ? H_DOUBLE : H_LONG;
}

const char* llll_next_thing(const char* text) {
    while (*text && std::isspace((unsigned char)*text)) text++;
    return text;
}

long llll_contains_separators(const char* text) {
    for (const char* c = text; *c; c++)
        if (*c == ',' || *c == ';' || *c == '$' || std::isspace((unsigned char)*c)) return 1;
    return 0;
}

namespace {

// The two strings pair up by index: 0 round, 1 square, 2 curly. That index is kept in the
// sublist's thing field, so both must list the brackets in the same order.
const char _open_parentheses[] = "([{";
const char _closed_parentheses[] = ")]}";

struct leveltype_reader {
    t_llll* current;
    t_llll_stack* stack;
    long long open;
    // Set for plain text, where backticks and backslashes among the characters count; for atoms
    // the backtick is handled before.
    bool text_mode;
};

bool leveltype_is_bracket(char c) {
    return c && std::strchr("()[]{}", c);
}

// A zero-terminated copy of len characters from the host allocator.
char* leveltype_copy(const char* start, size_t len) {
    char* copy = (char*)sysmem_newptr((long)len + 1);
    if (copy) {
        std::memcpy(copy, start, len);
        copy[len] = 0;
    }
    return copy;
}

bool leveltype_append_word(leveltype_reader* r, char* word, size_t len, bool marked) {
    // A marked word is a symbol whatever it looks like, so a 12 behind a backtick does not become
    // a number.
    long type = marked ? (long)H_SYM : llll_typecheck(word);
    switch (type) {
        case H_LONG: return llll_appendlong(r->current, parser_read_long(word, nullptr)) != nullptr;
        case H_RAT: {
            const char* slash;
            // The type check has found the slash already, so for 3/4 reading 3 stops on it and the
            // second number starts one character later.
            long long n = parser_read_long(word, &slash);
            return llll_appendrat_from_elems(r->current, n, parser_read_long(slash + 1, nullptr)) != nullptr;
        }
        case H_DOUBLE: return llll_appenddouble(r->current, parser_read_double(word, len)) != nullptr;
        default: break;
    }
    // Unmarked, nil adds an empty sublist and null adds nothing; behind a backtick both are
    // symbols.
    if (!marked && !std::strcmp(word, "nil")) {
        t_llll* sub = llll_get();
        if (!sub || !llll_appendllll(r->current, sub)) {
            llll_free(sub);
            return false;
        }
        return true;
    }
    if (!marked && !std::strcmp(word, "null")) return true;
    if (r->text_mode) {
        // Every backslash goes; the character after it stays.
        size_t n = 0;
        // Done in place, as the write index cannot pass the read index. The type was settled with
        // the backslashes still in, so \12 becomes the symbol 12.
        for (size_t i = 0; i < len; i++) {
            if (word[i] == '\\' && ++i >= len) break;
            word[n++] = word[i];
        }
        word[n] = 0;
    }
    return llll_appendsym(r->current, gensym(word)) != nullptr;
}

bool leveltype_word(leveltype_reader* r, const char* start, size_t len, bool marked) {
    char* word = leveltype_copy(start, len);
    if (!word) return false;
    bool ok = leveltype_append_word(r, word, len, marked);
    sysmem_freeptr(word);
    return ok;
}

// Reads one text character by character; false on a malformed text.
bool leveltype_chars(leveltype_reader* r, const char* text) {
    const char* c = llll_next_thing(text);
    while (*c) {
        if (*c == '"') {
            // Quoted text runs to the next double quote with no escapes, and is a symbol even when
            // it looks like a number.
            const char* end = std::strchr(c + 1, '"');
            if (!end) return false;
            char* quoted = leveltype_copy(c + 1, (size_t)(end - c - 1));
            bool ok = quoted && llll_appendsym(r->current, gensym(quoted));
            sysmem_freeptr(quoted);
            if (!ok) return false;
            c = end + 1;
        } else if (const char* o = std::strchr(_open_parentheses, *c)) {
            t_llll* sub = llll_get();
            if (!sub || !llll_appendllll(r->current, sub)) {
                llll_free(sub);
                return false;
            }
            // The sublist is already appended, so it is freed along with ll if this fails.
            if (llll_stack_push(r->stack, r->current)) return false;
            sub->thing = (void*)(uintptr_t)(o - _open_parentheses);
            r->current = sub;
            r->open++;
            c++;
        } else if (const char* k = std::strchr(_closed_parentheses, *c)) {
            // A closing bracket must be of the kind that opened the level: ( is 0 and ] is 1, so
            // that pair is refused.
            if (!r->open || (uintptr_t)r->current->thing != (uintptr_t)(k - _closed_parentheses)) return false;
            t_llll* parent = (t_llll*)llll_stack_pop(r->stack);
            // The sublist was empty when appended, so its final depth is passed up as it closes:
            // for ((1)) the levels end at 1, 2 and 3 from the inside out.
            if (parent->depth < r->current->depth + 1) parent->depth = r->current->depth + 1;
            r->current = parent;
            r->open--;
            c++;
        } else {
            bool marked = false;
            if (r->text_mode && *c == '`') {
                marked = true;
                c++;
            }
            const char* start = c;
            while (*c) {
                // An escaped character cannot end the word, so a backslash before a space or
                // bracket keeps it inside.
                if (r->text_mode && *c == '\\' && c[1]) {
                    c += 2;
                    continue;
                }
                // A marked word runs on to whitespace or the end of the text; brackets become part
                // of the symbol.
                if (std::isspace((unsigned char)*c) || (!marked && leveltype_is_bracket(*c))) break;
                c++;
            }
            // A backtick with nothing behind it arrives here with length 0 and gives the empty
            // symbol.
            if (!leveltype_word(r, start, (size_t)(c - start), marked)) return false;
        }
        c = llll_next_thing(c);
    }
    return true;
}

t_llll* leveltype_finish(leveltype_reader* r, t_llll* ll, bool ok) {
    llll_stack_destroy(r->stack);
    if (!ok || r->open) {
        llll_free(ll);
        return nullptr;
    }
    return ll;
}

}  // namespace

t_llll* llll_parse_with_leveltypes(long long ac, const t_atom* av) {
    t_llll* ll = llll_get();
    if (!ll || ac == 0) return ll;
    leveltype_reader r = {ll, llll_stack_new(), 0, false};
    bool ok = r.stack != nullptr;
    long long count = ac < 0 ? 1 : ac;
    t_symbol* marker = _llllobj_common_symbols->sym_lumo_float64_marker;
    for (long long i = 0; ok && i < count; i++) {
        const t_atom* a = av + i;
        char dollar[64];
        switch (a->a_type) {
            case A_LONG: ok = llll_appendlong(r.current, a->a_w.w_long) != nullptr; break;
            case A_FLOAT: ok = llll_appenddouble(r.current, a->a_w.w_float) != nullptr; break;
            case A_SYM: {
                t_symbol* s = a->a_w.w_sym;
                if (s == marker && i + 2 < count && av[i + 1].a_type == A_LONG && av[i + 2].a_type == A_LONG) {
                    ok = llll_appenddouble(r.current, parse_64bit_float(a)) != nullptr;
                    i += 2;
                } else if (s->s_name[0] == '`' && s->s_name[1]) {
                    // Takes off the mark that dict_backtick_for_leveltypes put on; the rest is not
                    // read for brackets or numbers.
                    ok = llll_appendsym(r.current, gensym(s->s_name + 1)) != nullptr;
                } else if (llll_contains_separators(s->s_name)) {
                    ok = llll_appendsym(r.current, s) != nullptr;
                } else {
                    // The reader's state lasts across atoms, so a bracket opened in one symbol can
                    // be closed in a later one.
                    ok = leveltype_chars(&r, s->s_name);
                }
                break;
            }
            case A_SEMI: ok = llll_appendsym(r.current, gensym(";")) != nullptr; break;
            case A_COMMA: ok = llll_appendsym(r.current, gensym(",")) != nullptr; break;
            case A_DOLLAR:
                snprintf_zero(dollar, sizeof(dollar), "$%lld", (long long)a->a_w.w_long);
                ok = llll_appendsym(r.current, gensym(dollar)) != nullptr;
                break;
            case A_DOLLSYM: ok = llll_appendsym(r.current, gensym("$")) != nullptr; break;
            default: break;
        }
    }
    return leveltype_finish(&r, ll, ok);
}

t_llll* llll_parse_with_leveltypes_text(const char* text) {
    t_llll* ll = llll_get();
    // A null text gives an empty list, not null.
    if (!ll || !text) return ll;
    leveltype_reader r = {ll, llll_stack_new(), 0, true};
    bool ok = r.stack != nullptr && leveltype_chars(&r, text);
    return leveltype_finish(&r, ll, ok);
}
