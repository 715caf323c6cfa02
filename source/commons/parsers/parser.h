// The base of the scanners: a fixed arena inside the parser object from which
// one scan takes all its memory, the readers that turn matched number and
// pitch tokens into values, the fatal-error hook, and the token patterns that
// every scanner shares.
#pragma once

#include "values/rational.h"
#include "values/lumo_pitch.h"
#include "values/hatom.h"

#include <cstddef>
#include <cstdint>

#define PARSER_ARENA_SIZE 34000

// Scanner option bits, shared by the text and the atom readers.
enum e_parser_start_conditions {
    PARSER_NO_PARENS = 1,
    PARSER_NO_BACKTICK = 2,
    PARSER_NO_SCIENTIFIC = 4,
    PARSER_LONE_PARENS = 8,
    PARSER_NO_PITCHES = 16,
    PARSER_NO_RATIONALS = 32,
    PARSER_NO_NULLNIL = 64
};

// Tokens of the grammar that the text and atom readers share.
enum e_lumo_tokens {
    LUMO_LONG = 258,
    LUMO_DOUBLE = 259,
    LUMO_RAT = 260,
    LUMO_PITCH = 261,
    LUMO_SYMBOL = 262,
    LUMO_PUSH = 263,
    LUMO_POP = 264,
    LUMO_NULL = 265,
    LUMO_NIL = 266
};

// The rules of numbers and pitches, numbered alike in both readers.
enum e_parser_number_rules {
    PARSER_RULE_LONG = 3,
    PARSER_RULE_RAT = 4,
    PARSER_RULE_DOUBLE = 5,
    PARSER_RULE_PITCH_ACC_INT = 7,
    PARSER_RULE_PITCH_INT_ACC = 8,
    PARSER_RULE_PITCH_INT_T = 9,
    PARSER_RULE_PITCH_RAT_T = 10
};

// The longest match at a point of the text; between equal lengths the rule
// offered first.
struct t_parser_match {
    size_t length;
    int rule;
    void offer(size_t len, int r) {
        if (len > length) {
            length = len;
            rule = r;
        }
    }
};

// Bookkeeping of one scan, taken from the arena before the text's copy.
struct t_parser_scan {
    char* text;        // the copy, ended by two zero bytes
    char* heap_block;  // the copy's block when it came from the host allocator
    uint64_t length;
    uint64_t reserved[5];
};

class t_parser {
public:
    alignas(8) char arena[PARSER_ARENA_SIZE];
    char* base;
    char* cursor;

    t_parser();
    t_parser(const t_parser&) = delete;
    t_parser& operator=(const t_parser&) = delete;

    void setPtr(uint64_t n);
    void setBasePtr();
    // Bump allocation; null when n bytes no longer fit in the arena.
    void* getPtr(uint64_t n);
    void reset();

    // Copies a text for scanning: into the arena when it fits, else into a
    // block of the host allocator (recorded in the scan). Null when neither
    // has room; the fatal-error hook has then been called.
    t_parser_scan* beginScan(const char* text, uint64_t length, bool arena_allowed);
    // Returns a heap copy to the host; arena memory goes back with reset.
    static void endScan(t_parser_scan* scan);
    // Longest text that one scan can take from an arena whose state record
    // takes state_size bytes.
    static uint64_t arenaTextLimit(uint64_t state_size);

    static void fatalError(const char* text);
    static long eatSign(char** cursor);
    static t_pitch adjustPitchSign(t_pitch pitch, long sign);
    static t_rat<long long> eatRational(const char* text);
    static t_pitch eatPitchAsNameAccInt(const char* text);
    static t_pitch eatPitchAsNameIntAcc(const char* text);
    static t_pitch eatPitchAsNameAccIntIntT(const char* text);
    static t_pitch eatPitchAsNameAccIntRatT(const char* text);
};

// Token patterns. Each returns the length of the longest prefix of the
// zero-terminated text that matches, 0 when none does.
size_t parser_match_long(const char* s);
size_t parser_match_rat(const char* s);
// scientific: exponents allowed; plus_sign: a leading + allowed.
size_t parser_match_double(const char* s, bool scientific, bool plus_sign);
size_t parser_match_pitch_acc_int(const char* s);
size_t parser_match_pitch_int_acc(const char* s);
size_t parser_match_pitch_int_t(const char* s);
size_t parser_match_pitch_rat_t(const char* s);

// Offers the number and pitch rules at s under the option bits; with
// PARSER_NO_SCIENTIFIC, plain_plus says whether a decimal may carry a plus.
void parser_offer_numbers(t_parser_match* m, const char* s, long long sc, bool plain_plus);
// The token and value of a number or pitch rule matched over len characters
// at s (a scan's own copy); 0 for any other rule, with the value cleared
// for the scanner's own rules to fill.
long parser_number_token(int rule, char* s, size_t len, t_hatom* value);
// The symbol of len characters at s (a scan's own copy), made by make.
t_symbol* parser_gensym(char* s, size_t len, t_symbol* (*make)(const char*));

// Base-10 signed 64-bit integer with an optional sign, saturating at the
// limits; *end (when given) is set after the digits.
long long parser_read_long(const char* s, const char** end);
// The first len characters of s as a C double, whatever the locale; s is a
// scan's own copy, whose character at len is lifted for the read.
double parser_read_double(char* s, size_t len);

// Character classes the scanners share.
inline bool parser_is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool parser_is_sign(char c) {
    return c == '+' || c == '-';
}
inline bool parser_is_paren(char c) {
    return c == '(' || c == ')' || c == '[' || c == ']';
}
inline bool parser_is_note_letter(char c) {
    return (c >= 'a' && c <= 'g') || (c >= 'A' && c <= 'G');
}
inline bool parser_is_accidental(char c) {
    return c == '#' || c == 'b' || c == 'x' || c == 'q' || c == 'd' || c == '^' || c == 'v';
}
