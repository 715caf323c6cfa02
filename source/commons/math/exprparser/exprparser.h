// The expression scanner: cuts the text of one symbol atom into the lexemes
// of an expression (parentheses, commas, operators, numbers, pitches,
// variables, named variables and function names), one slot at a time, in
// two states: operand expected (- is unary, a leading + is dropped) and
// operator expected.
#pragma once

#include "parsers/parser.h"
#include "math/llll_expr_commons.h"

#define EXPRPARSER_STATE_SIZE 144

enum e_exprparser_start_conditions { EXPRPARSER_OPERAND = 0, EXPRPARSER_OPERATOR = 1 };

// Results of lex.
enum e_exprparser_results {
    EXPRPARSER_END = 0,
    EXPRPARSER_LEXEME = 1,
    EXPRPARSER_BAD_VARIABLE = 2,
    EXPRPARSER_BAD_NAME = 3,
    EXPRPARSER_BAD_CHARACTER = 4
};

class t_exprParser : public t_parser {
public:
    t_parser_scan* scan;  // the current scan buffer

    explicit t_exprParser(t_exprparser_data* data);
    ~t_exprParser();
    void reset();
    void setBuffer(const char* text);
    void setStartCondition(long sc);
    // Writes the next lexeme into the slot at data->cursor (the caller
    // advances the cursor on EXPRPARSER_LEXEME).
    long lex();
};
