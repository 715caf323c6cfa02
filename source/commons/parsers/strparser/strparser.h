// The text reader: builds a nested list from one text in the text form
// (values separated by white space, sublists in brackets, numbers,
// rationals, pitch names, backticked, double-quoted or escaped symbols, null
// and nil), with a scanner that runs in its arena or, for long texts, on the
// host's heap.
#pragma once

#include "parsers/parser.h"
#include "foundation/llll_core.h"

#define STRPARSER_STATE_SIZE 152

class t_strParser : public t_parser {
public:
    unsigned char big;
    long long start_condition;

    t_strParser(unsigned char big, long long start_condition);
    void reset();
    // Reads the whole text into *current; a closing bracket with nothing
    // open, or a failure to get memory, stops with *depth at 0.
    void parse(const char* text, t_llll** current, t_llll_stack* stack, long* depth);
    void makeBig();
    unsigned char isBig() const;
    void setStartCondition(long long sc);
    long long getStartCondition() const;
};

// A new list read from the text; an empty list for a null text; null when
// the brackets do not balance.
t_llll* llll_from_text_buf(const char* text, unsigned char big = 0, long long start_condition = 0);

// The symbol of the text with its backslash escapes removed.
t_symbol* gensym_unescape(const char* text);
