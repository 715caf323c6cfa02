// Lists written as text: the one-line writer with its quoting and
// escaping of symbols, and the pretty writer that lays a list out over
// lines with breaks and indentation.
#pragma once

#include "foundation/lumo_mem.h"

class t_chkParser;

// Flags of llll_to_text_buf.
enum e_llll_text_flags {
    LLLL_TEXT_NULL_IF_EMPTY = 1,
    LLLL_TEXT_PLAIN_NEGATIVE_PITCH = 2,
    LLLL_TEXT_PARENTHESES = 4  // pretty writer: sublists between ( and )
};

// How a symbol is delimited in text.
enum e_llll_quote_modes {
    LLLL_QUOTE_NONE = 0,
    LLLL_QUOTE_BACKTICK = 1,
    LLLL_QUOTE_DOUBLE = 2,
    LLLL_QUOTE_AUTO = 3,
    LLLL_QUOTE_ALWAYS_DOUBLE = 4,
    LLLL_QUOTE_ALWAYS_SINGLE = 5
};

// Which characters of a symbol get an escape before them.
enum e_llll_escape_modes {
    LLLL_ESCAPE_NONE = 0,
    LLLL_ESCAPE_FOR_BACKTICK = 1,
    LLLL_ESCAPE_FOR_DOUBLE_QUOTES = 2,
    LLLL_ESCAPE_AUTO = 3,
    LLLL_ESCAPE_ALWAYS = 4,
    LLLL_ESCAPE_DOUBLE_APOSTROPHE = 5
};

// A per-value printer: a text from the host allocator (the writer frees it),
// or null to let the writer write the value itself.
typedef char* (*text_buf_fn)(t_hatom* value, long long maxdecimals);

// Writes the list as one line into *buf (allocated when null, enlarged as
// needed) from offset on; returns the end offset.
long long llll_to_text_buf(t_llll* ll, char** buf, long long offset, long long maxdecimals, long flags, long quote,
                           long escape, text_buf_fn fn);
long long hatom_to_text_buf(const t_hatom* h, char** buf, long long offset, long long maxdecimals, text_buf_fn fn);
// The delimited, escaped text of the symbol and one blank; the count written.
long prepare_string_for_text_buf(t_symbol* sym, char* out, long quote, long escape, t_chkParser* classifier);
// Copies text, putting esc before each character of set; stops after about
// 4096 characters; the count written.
long escape_string(const char* text, char* out, const char* set, char esc);
void llll_cpost(t_llll* ll);

// As llll_to_text_buf, laid out over lines: broken at width (0 or less: no
// breaking), sublists up to maxdepth (negative -m: sublists of depth at least
// m) on lines of their own, indent repeated once per level.
long long llll_to_text_buf_pretty(t_llll* ll, char** buf, long long offset, long long maxdecimals, long long width,
                                  const char* indent, long long maxdepth, long flags, long quote, long escape,
                                  text_buf_fn fn);
// Writes indent level - 1 times at *cur (each copy at most 255 characters).
void manage_indent(char** cur, long long* column, long long* length, long long level, const char* indent);
// Breaks the line before an item of length n when it passes width, or when a
// break is pending: the character before *cur becomes a newline.
void manage_wrap_and_indent(long long n, char** cur, long long* column, long long* length, long long level,
                            long long width, const char* indent, long pending);
