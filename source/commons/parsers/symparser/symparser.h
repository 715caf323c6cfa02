// The atom scanner: reads the text of one symbol atom (brackets, numbers
// written as symbols, rationals, pitch names, backticked symbols, null, nil)
// into the list being built, with the parse state shared across the atoms of
// a message. The grammar's actions live here too; the text reader uses them.
#pragma once

#include "parsers/parser.h"
#include "foundation/llll_core.h"

#define SYMPARSER_STATE_SIZE 152

class t_symParser : public t_parser {
public:
    long long start_condition;

    explicit t_symParser(long long start_condition);
    void reset();
    long long getStartCondition() const;
    // Reads the text into *current; a closing bracket with nothing open, or
    // a list that cannot be had, stops at once with *depth at 0. The scanner
    // is reset afterwards.
    void parse(const char* text, t_llll** current, t_llll_stack* stack, long* depth);
};

// One term of the grammar: the token's action on the list being built.
// Returns 0, or 1 when a closing bracket took the depth below 1 (the parse
// stops there), or -1 when a list or element could not be had.
long parser_grammar_term(long token, const t_hatom* value, t_llll** current, t_llll_stack* stack, long* depth);

// One scanned token fed to the grammar (token 0 is a blank and does nothing).
// Returns true when the scan stops there; when the stop is a list or element
// that could not be had, *depth is set to 0 so that the caller gives up as on
// a stray bracket.
bool parser_grammar_step(long token, const t_hatom* value, t_llll** current, t_llll_stack* stack, long* depth);

// A parse's fresh list *ll and the stack of open lists it builds it with.
// False when the parse is over before it starts: *ll is then the answer
// (an empty list when there is no input, null when memory ran out).
bool parser_begin(bool has_input, t_llll** ll, t_llll_stack** stack);

// Ends a parse: the stack goes, and the list goes with it unless the parse
// completed; returns what the caller is given.
t_llll* parser_finish(t_llll* ll, t_llll_stack* stack, bool complete);
