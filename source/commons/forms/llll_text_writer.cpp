// Lists written as text: the one-line writer with its quoting and
// escaping of symbols, and the pretty writer that lays a list out over
// lines with breaks and indentation.
#include "forms/llll_text_writer.h"

#include "parsers/chkparser/chkparser.h"
#include "foundation/llll_commons_internal.h"
#include "foundation/llll_lifetime.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

const long long TEXTBUF_FIRST_SIZE = 524288;
const long long TEXTBUF_STEP = 262144;
// Beyond this "%.*f" only writes zeros that no double holds.
const long long TEXTBUF_MAX_DECIMALS = 340;

struct textwriter {
    char** buf;
    long long capacity;
    long long pos;
    long long maxdecimals;
    long flags;
    long quote;
    long escape;
    text_buf_fn fn;
    t_chkParser* classifier;
};

// Room for need characters and the terminating zero, and never less than the
// usual headroom; grows in steps, false when the host cannot enlarge.
bool textwriter_reserve(textwriter* w, long long need) {
    long long target = need + 1 > TEXTBUF_STEP ? need + 1 : TEXTBUF_STEP;
    if (w->capacity - w->pos >= target) return true;
    long long steps = (target - (w->capacity - w->pos) + TEXTBUF_STEP - 1) / TEXTBUF_STEP;
    long long size = w->capacity + steps * TEXTBUF_STEP;
    if (size > LONG_MAX) return false;
    char* bigger = (char*)sysmem_resizeptr(*w->buf, (long)size);
    if (!bigger) return false;
    *w->buf = bigger;
    w->capacity = sysmem_ptrsize(bigger);
    return w->capacity - w->pos >= need + 1;
}

bool textwriter_puts(textwriter* w, const char* text, long long len) {
    if (!textwriter_reserve(w, len)) return false;
    std::memcpy(*w->buf + w->pos, text, (size_t)len);
    w->pos += len;
    return true;
}

// A printer's text, at most 255 characters, then the separator.
bool textwriter_printed(textwriter* w, char* text, const char* separator) {
    size_t len = strnlen(text, 255);
    bool ok =
        textwriter_puts(w, text, (long long)len) && textwriter_puts(w, separator, (long long)std::strlen(separator));
    sysmem_freeptr(text);
    return ok;
}

// printf into the buffer, measured first so that it always fits.
bool textwriter_printf(textwriter* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool textwriter_printf(textwriter* w, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int len = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    bool ok = len >= 0 && textwriter_reserve(w, len);
    if (ok) {
        vsnprintf(*w->buf + w->pos, (size_t)len + 1, format, again);
        w->pos += len;
    }
    va_end(again);
    return ok;
}

bool textwriter_double(textwriter* w, double d) {
    long long decimals = w->maxdecimals < 0 ? 0 : w->maxdecimals;
    if (decimals > TEXTBUF_MAX_DECIMALS) decimals = TEXTBUF_MAX_DECIMALS;
    long long start = w->pos;
    // Written as the readers read it, whatever numeric locale the host set.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    locale_t host_locale = c_locale ? uselocale(c_locale) : (locale_t)0;
    bool ok = textwriter_printf(w, "%.*f", (int)decimals, d);
    if (host_locale) uselocale(host_locale);
    if (!ok) return false;
    char* text = *w->buf + start;
    if (std::memchr(text, '.', (size_t)(w->pos - start))) {
        while (w->pos > start && (*w->buf)[w->pos - 1] == '0') w->pos--;
    }
    return textwriter_puts(w, " ", 1);
}

// One value followed by one blank; a sublist writes nothing for itself.
// Pointers are written in angle brackets where the pretty writer asks.
bool textwriter_value(textwriter* w, const t_hatom* h, bool angle_pointers = false) {
    switch (h->type) {
        case H_NULL: return textwriter_puts(w, "null ", 5);
        case H_LONG: return textwriter_printf(w, "%lld ", (long long)hatom_getlong(h));
        case H_RAT: {
            const t_rat<long long>& r = h->h_w.w_rat;
            return textwriter_printf(w, "%lld/%lld ", r.r_num, r.r_den);
        }
        case H_DOUBLE: return textwriter_double(w, hatom_getdouble(h));
        case H_SYM: {
            t_symbol* s = hatom_getsym(h);
            // Escaping at most doubles the text; delimiters and blank on top.
            if (!textwriter_reserve(w, 2 * (long long)std::strlen(s->s_name) + 8)) return false;
            w->pos += prepare_string_for_text_buf(s, *w->buf + w->pos, w->quote, w->escape, w->classifier);
            return true;
        }
        case H_PITCH: {
            char text[256];
            const t_pitch& p = h->h_w.w_pitch;
            long len = p.toTextBuf(text, sizeof(text), true, (w->flags & LLLL_TEXT_PLAIN_NEGATIVE_PITCH) != 0, false);
            if (len < 0) len = 0;
            return textwriter_puts(w, text, len) && textwriter_puts(w, " ", 1);
        }
        case H_LLLL: return true;
        case H_OBJ: return textwriter_printf(w, angle_pointers ? "<object:%p> " : "[object:%p] ", hatom_getobj(h));
        case H_FUNC:
            return textwriter_printf(w, angle_pointers ? "<function:%p> " : "[function:%p] ", (void*)hatom_getfunc(h));
        default: return textwriter_puts(w, "###UNKNOWN### ", 14);
    }
}

bool textwriter_element(textwriter* w, t_hatom* h) {
    if (w->fn) {
        char* text = w->fn(h, w->maxdecimals);
        if (text) return textwriter_printed(w, text, " ");
    }
    return textwriter_value(w, h);
}

// Writes a run of elements and everything under them, depth first, with a
// stack of the elements to continue with after each sublist.
void textwriter_walk(textwriter* w, t_llllelem* first) {
    t_llll_stack* stack = llll_stack_new();
    if (!stack) return;
    t_llllelem* e = first;
    long open = 0;
    while (true) {
        while (e) {
            if (!textwriter_reserve(w, 0) || !textwriter_element(w, &e->value)) goto done;
            if (e->value.type == H_LLLL) {
                if (!textwriter_puts(w, "[ ", 2) || llll_stack_push(stack, e->next)) goto done;
                open++;
                e = hatom_getllll(&e->value)->head;
            } else {
                e = e->next;
            }
        }
        if (!open) break;
        if (!textwriter_puts(w, "] ", 2) || !textwriter_reserve(w, 0)) break;
        open--;
        e = (t_llllelem*)llll_stack_pop(stack);
    }
done:
    llll_stack_destroy(stack);
}

// Sets up the buffer; false when there is none.
bool textwriter_start(textwriter* w, char** buf, long long offset) {
    if (offset < 0) offset = 0;
    if (!*buf) *buf = (char*)sysmem_newptr((long)(offset + TEXTBUF_FIRST_SIZE));
    if (!*buf) return false;
    w->buf = buf;
    w->capacity = sysmem_ptrsize(*buf);
    w->pos = offset;
    return textwriter_reserve(w, 0);
}

// An empty or missing list writes at most "null"; true when that is all.
bool textwriter_empty(textwriter* w, const t_llll* ll) {
    if (ll && ll->head) return false;
    if (ll && (w->flags & LLLL_TEXT_NULL_IF_EMPTY)) textwriter_puts(w, "null", 4);
    (*w->buf)[w->pos] = 0;
    return true;
}

// What the caller's function makes of the whole list, if anything.
char* textwriter_whole_text(textwriter* w, t_llll* ll) {
    t_hatom whole;
    std::memset(&whole, 0, sizeof(whole));
    whole.type = H_LLLL;
    whole.h_w.w_llll = ll;
    return w->fn(&whole, w->maxdecimals);
}

// The blank after the last item gives way to the terminating zero.
long long textwriter_finish(textwriter* w, long long offset) {
    if (w->pos > offset && (*w->buf)[w->pos - 1] == ' ') w->pos--;
    (*w->buf)[w->pos] = 0;
    return w->pos;
}

}  // namespace

long long llll_to_text_buf(t_llll* ll, char** buf, long long offset, long long maxdecimals, long flags, long quote,
                           long escape, text_buf_fn fn) {
    t_chkParser classifier;
    textwriter w = {buf, 0, 0, maxdecimals, flags, quote, escape, fn, &classifier};
    if (!textwriter_start(&w, buf, offset)) return 0;
    if (textwriter_empty(&w, ll)) return w.pos;
    if (fn) {
        char* text = textwriter_whole_text(&w, ll);
        if (text && !textwriter_printed(&w, text, " : ")) return textwriter_finish(&w, w.pos);
    }
    textwriter_walk(&w, ll->head);
    return textwriter_finish(&w, offset);
}

long long hatom_to_text_buf(const t_hatom* h, char** buf, long long offset, long long maxdecimals, text_buf_fn fn) {
    t_chkParser classifier;
    textwriter w = {buf, 0, 0, maxdecimals, 0, LLLL_QUOTE_NONE, LLLL_ESCAPE_NONE, fn, &classifier};
    if (!textwriter_start(&w, buf, offset)) return 0;
    // The value is walked as a one-element run without being linked into a
    // list, so that a sublist value keeps its owner.
    t_llllelem view;
    std::memset(&view, 0, sizeof(view));
    view.value = *h;
    textwriter_walk(&w, &view);
    return textwriter_finish(&w, offset);
}

long escape_string(const char* text, char* out, const char* set, char esc) {
    long n = 0;
    for (const char* c = text; *c && n < 4096; c++) {
        if (std::strchr(set, *c)) out[n++] = esc;
        out[n++] = *c;
    }
    out[n] = 0;
    return n;
}

long prepare_string_for_text_buf(t_symbol* sym, char* out, long quote, long escape, t_chkParser* classifier) {
    const char* text = sym->s_name;
    long c = 0;
    if (quote >= LLLL_QUOTE_BACKTICK && quote <= LLLL_QUOTE_AUTO) c = classifier->parse(text);
    bool not_plain = (c & 0xFFFF) != H_SYM;
    bool backtick_due = not_plain || (c & CHK_LEADING_BACKTICK) || (c & CHK_HAS_PARENS);
    // The empty symbol writes no characters and would read back as nothing:
    // the modes that read back delimit it as they delimit a text with
    // separators, and mode 1, which never quotes, with a lone backtick
    // (which the reader takes as the empty symbol).
    bool empty = text[0] == 0;
    bool separated = (c & CHK_HAS_SEPARATORS) || empty;
    char open = 0;
    switch (quote) {
        case LLLL_QUOTE_BACKTICK: open = backtick_due || empty ? '`' : 0; break;
        case LLLL_QUOTE_DOUBLE: open = backtick_due || separated ? '"' : 0; break;
        case LLLL_QUOTE_AUTO: open = backtick_due ? '`' : separated ? '"' : 0; break;
        case LLLL_QUOTE_ALWAYS_DOUBLE: open = '"'; break;
        case LLLL_QUOTE_ALWAYS_SINGLE: open = '\''; break;
        default: break;
    }
    long n = 0;
    if (open) out[n++] = open;
    if (escape == LLLL_ESCAPE_AUTO)
        escape = open == '`'   ? LLLL_ESCAPE_FOR_BACKTICK
                 : open == '"' ? LLLL_ESCAPE_FOR_DOUBLE_QUOTES
                               : LLLL_ESCAPE_AUTO;
    if ((escape == LLLL_ESCAPE_FOR_BACKTICK || escape == LLLL_ESCAPE_FOR_DOUBLE_QUOTES) && c == 0)
        c = classifier->parse(text);
    if (escape == LLLL_ESCAPE_FOR_BACKTICK && (c & (CHK_HAS_SEPARATORS | CHK_HAS_QUOTE_OR_BACKSLASH)))
        n += escape_string(text, out + n, ",; \n\t\"'", '\\');
    else if (escape == LLLL_ESCAPE_FOR_DOUBLE_QUOTES && (c & CHK_HAS_QUOTE_OR_BACKSLASH))
        n += escape_string(text, out + n, "\"'", '\\');
    else if (escape == LLLL_ESCAPE_ALWAYS)
        n += escape_string(text, out + n, "\"\\ \t\n", '\\');
    else if (escape == LLLL_ESCAPE_DOUBLE_APOSTROPHE)
        n += escape_string(text, out + n, "'", '\'');
    else {
        size_t len = std::strlen(text);
        std::memcpy(out + n, text, len);
        n += (long)len;
    }
    if (open == '"' && quote >= LLLL_QUOTE_DOUBLE && quote <= LLLL_QUOTE_ALWAYS_DOUBLE)
        out[n++] = '"';
    else if (open == '\'')
        out[n++] = '\'';
    out[n++] = ' ';
    out[n] = 0;
    return n;
}

void llll_cpost(t_llll* ll) {
    char* buf = nullptr;
    llll_to_text_buf(ll, &buf, 0, 6, LLLL_TEXT_NULL_IF_EMPTY, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
    if (!buf) return;
    cpost("%s", buf);
    sysmem_freeptr(buf);
}

// --- Pretty text writer ---

void manage_indent(char** cur, long long* column, long long* length, long long level, const char* indent) {
    if (indent) {
        size_t len = strnlen(indent, 255);
        for (long long i = 1; i < level; i++) {
            std::memcpy(*cur, indent, len);
            *cur += len;
            *length += (long long)len;
        }
    }
    *column = 0;
}

void manage_wrap_and_indent(long long n, char** cur, long long* column, long long* length, long long level,
                            long long width, const char* indent, long pending) {
    if ((width > 0 && *column + n > width) || pending) {
        (*cur)[-1] = '\n';
        manage_indent(cur, column, length, level, indent);
    }
}

namespace {

struct prettywriter {
    textwriter w;
    long long offset;
    long long width;
    long long maxdepth;
    const char* indent;
    long long level;
    long long column;
    bool pending;
};

long long pretty_indent_size(const prettywriter* p) {
    return p->indent && p->level > 1 ? (p->level - 1) * (long long)strnlen(p->indent, 255) : 0;
}

// The line-break check for the item written from start to the writing
// position, whose length for the check is n: when it breaks, the item moves
// right to make room for the newline's indentation.
bool pretty_wrap(prettywriter* p, long long start, long long n, bool pending) {
    if (!((p->width > 0 && p->column + n > p->width) || pending)) return true;
    textwriter* w = &p->w;
    long long room = pretty_indent_size(p);
    if (!textwriter_reserve(w, room)) return false;
    long long item = w->pos - start;
    char* cur = *w->buf + start;
    std::memmove(cur + room, cur, (size_t)item);
    long long length = 0;
    manage_wrap_and_indent(n, &cur, &p->column, &length, p->level, p->width, p->indent, pending);
    w->pos = start + length + item;
    return true;
}

// A printer's text in place of an element: checked against the width only;
// a pending break waits for the next item that is not printed.
bool pretty_printed(prettywriter* p, char* text) {
    textwriter* w = &p->w;
    long long start = w->pos;
    if (!textwriter_printed(w, text, " ")) return false;
    long long written = w->pos - start;
    if (p->width > 0 && start > p->offset && !pretty_wrap(p, start, written - 1, false)) return false;
    p->column += written;
    return true;
}

bool pretty_value(prettywriter* p, t_hatom* h) {
    textwriter* w = &p->w;
    char* text = w->fn ? w->fn(h, w->maxdecimals) : nullptr;
    if (text) return pretty_printed(p, text);
    long long start = w->pos;
    bool check = (p->width > 0 || p->pending) && start > p->offset;
    if (!textwriter_value(w, h, !check)) return false;
    long long written = w->pos - start;
    if (check) {
        // A symbol's length for the check includes its blank.
        if (!pretty_wrap(p, start, h->type == H_SYM ? written : written - 1, p->pending)) return false;
        p->pending = false;
    }
    p->column += written;
    return true;
}

bool pretty_own_line(const prettywriter* p, const t_llll* sub) {
    return llll_depth_range_reaches(llll_depth_range_zero_max_none(1, p->maxdepth), p->level, sub);
}

bool pretty_open(prettywriter* p, const t_llll* sub, bool* raised, const char* bracket) {
    textwriter* w = &p->w;
    *raised = false;
    if (p->indent) {
        if (pretty_own_line(p, sub)) {
            p->level++;
            *raised = true;
            if (!textwriter_reserve(w, pretty_indent_size(p))) return false;
            if (w->pos > p->offset) (*w->buf)[w->pos - 1] = '\n';
            char* cur = *w->buf + w->pos;
            manage_indent(&cur, &p->column, &w->pos, p->level, p->indent);
        }
        p->pending = false;
    }
    p->column += 2;
    return textwriter_puts(w, bracket, 2);
}

bool pretty_close(prettywriter* p, const t_llll* sub, bool raised, char bracket) {
    textwriter* w = &p->w;
    if (raised && pretty_own_line(p, sub)) {
        if (w->pos > p->offset && !pretty_wrap(p, w->pos, 1, p->pending)) return false;
        p->level--;
        char text[2] = {bracket, '\n'};
        if (!textwriter_puts(w, text, 2)) return false;
        p->column = 0;
        p->pending = true;
    } else {
        // A sublist that raised the level lowers it again, even when its
        // closing bracket stays on the line, so that its later siblings
        // start on lines of their own as it did.
        if (raised) p->level--;
        char text[2] = {bracket, ' '};
        if (!textwriter_puts(w, text, 2)) return false;
        p->column += 2;
    }
    return textwriter_reserve(w, 0);
}

void pretty_walk(prettywriter* p, t_llllelem* first) {
    t_llll_stack* stack = llll_stack_new();
    if (!stack) return;
    bool parens = (p->w.flags & LLLL_TEXT_PARENTHESES) != 0;
    const char* open_text = parens ? "( " : "[ ";
    char close_char = parens ? ')' : ']';
    t_llllelem* e = first;
    long long open = 0;
    while (true) {
        while (e) {
            if (!textwriter_reserve(&p->w, 0)) goto done;
            t_llll* sub = e->value.type == H_LLLL ? hatom_getllll(&e->value) : nullptr;
            if (sub) {
                // A printed sublist is replaced by its text, contents and all.
                char* text = p->w.fn ? p->w.fn(&e->value, p->w.maxdecimals) : nullptr;
                if (text) {
                    if (!pretty_printed(p, text)) goto done;
                    e = e->next;
                    continue;
                }
                bool raised;
                if (!pretty_open(p, sub, &raised, open_text) || llll_stack_push(stack, e->next) ||
                    llll_stack_push(stack, sub) || llll_stack_push(stack, (void*)(uintptr_t)raised))
                    goto done;
                open++;
                e = sub->head;
            } else {
                if (!pretty_value(p, &e->value)) goto done;
                e = e->next;
            }
        }
        if (!open) break;
        bool raised = (uintptr_t)llll_stack_pop(stack) != 0;
        t_llll* sub = (t_llll*)llll_stack_pop(stack);
        e = (t_llllelem*)llll_stack_pop(stack);
        open--;
        if (!pretty_close(p, sub, raised, close_char)) break;
    }
done:
    llll_stack_destroy(stack);
}

}  // namespace

long long llll_to_text_buf_pretty(t_llll* ll, char** buf, long long offset, long long maxdecimals, long long width,
                                  const char* indent, long long maxdepth, long flags, long quote, long escape,
                                  text_buf_fn fn) {
    t_chkParser classifier;
    prettywriter p = {
        {buf, 0, 0, maxdecimals, flags, quote, escape, fn, &classifier}, 0, width, maxdepth, indent, 1, 0, false};
    if (!textwriter_start(&p.w, buf, offset)) return 0;
    p.offset = p.w.pos;
    if (textwriter_empty(&p.w, ll)) return p.w.pos;
    if (fn) {
        char* text = textwriter_whole_text(&p.w, ll);
        long long start = p.w.pos;
        if (text && !textwriter_printed(&p.w, text, " : ")) return textwriter_finish(&p.w, p.w.pos);
        p.column += p.w.pos - start;
    }
    pretty_walk(&p, ll->head);
    // The last blank or newline gives way to the terminating zero.
    if (p.w.pos > p.offset) p.w.pos--;
    (*buf)[p.w.pos] = 0;
    return p.w.pos;
}
