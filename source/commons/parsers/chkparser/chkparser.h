// The symbol classifier: tells how the text of a symbol would read back (as
// an integer, a rational, a decimal, a pitch or a symbol) and which kinds of
// character a symbol text holds, so that writers know what to quote.
#pragma once

#include "parsers/parser.h"
#include "platform/object.h"

// Flag bits of a classification; set only together with the symbol type 16.
#define CHK_HAS_PARENS 65536
#define CHK_HAS_SEPARATORS 131072
#define CHK_HAS_QUOTE_OR_BACKSLASH 262144
#define CHK_LEADING_BACKTICK 1048576

#define CHKPARSER_STATE_SIZE 144

class t_chkParser : public t_parser {
public:
    t_chkParser();
    void reset();
    // The value type the whole text reads as (2, 4, 8, 256), or 16 with the
    // flags of the characters it holds.
    long parse(const char* text);
    long wantsBacktick(t_symbol* sym);
    t_symbol* addQuoteIfNeeded(t_symbol* sym);
};

// The symbol of a backtick followed by the text, cut at 32767 characters.
t_symbol* sym_addquote(const char* text);
