// The text scanner's token rules and the text reader built on the grammar
// that the atom reader shares.
#include "parsers/strparser/strparser.h"

#include "parsers/symparser/symparser.h"
#include "foundation/llll_commonsyms.h"

#include <cstring>

namespace {

// Splits a text into tokens and feeds them one by one to the shared grammar, which builds the
// list. At each position strparser_longest offers every enabled rule, and the longest match wins,
// with ties going to the earlier offer; parse turns the winner into a token and value and moves on
// by its length. llll_from_text_buf wraps this with the setup and finish of the list. The state
// record at the start of the arena exists only for a parser not constructed as big, so code that
// touches it must first check that the scan is in the arena.
struct strparser_state {
    long long start_condition;
    uint64_t tokens;
};
static_assert(sizeof(strparser_state) <= STRPARSER_STATE_SIZE, "the state record fits its reservation");

bool strparser_is_white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// These numbers must stay clear of the shared number and pitch rules, 3 to 5 and 7 to 10, because
// parse hands each winning rule to parser_number_token first.
enum {
    RULE_PUSH = 1,
    RULE_POP = 2,
    RULE_BACKTICK = 11,
    RULE_BACKTICK_ESCAPED = 12,
    RULE_QUOTED = 13,
    RULE_QUOTED_ESCAPED = 14,
    RULE_NULL = 15,
    RULE_NIL = 16,
    RULE_WHITE = 17,
    RULE_WORD = 18,
    RULE_WORD_ESCAPED = 19
};

// A backtick and what follows: plain (no white space, no backslash), or with
// backslashes before blanks, tabs and carriage returns.
size_t strparser_backtick(const char* s, bool escaped) {
    size_t i = 1;
    while (s[i]) {
        // A newline is not in this list: a backslash before one is taken as an ordinary character,
        // and the token ends at the newline.
        if (escaped && s[i] == '\\' && (s[i + 1] == ' ' || s[i + 1] == '\t' || s[i + 1] == '\r'))
            i += 2;
        else if (!strparser_is_white(s[i]) && (escaped || s[i] != '\\'))
            i++;
        else
            break;
    }
    return i;
}

size_t strparser_quoted(const char* s) {
    size_t i = 1;
    while (s[i] && s[i] != '"' && s[i] != '\\') i++;
    // Without a closing quote, or with a backslash before it, this rule does not match.
    return s[i] == '"' ? i + 1 : 0;
}

// Between double quotes, where a backslash may carry a double quote: the
// longest closing point wins, so every escaped quote is a candidate end.
size_t strparser_quoted_escaped(const char* s) {
    size_t best = 0;
    size_t i = 1;
    while (s[i]) {
        if (s[i] == '"') return i + 1;
        // In "a\"b" with its outer quotes, the escaped quote sets best to 4, and the scan goes on
        // to the real end and returns 6. Were the last quote missing, 4 would be returned.
        if (s[i] == '\\' && s[i + 1] == '"') {
            best = i + 2;
            i += 2;
        } else {
            i++;
        }
    }
    return best;
}

// A word: no white space, no backslash, no brackets unless brackets_inside;
// escaped: a backslash may also carry a white-space character.
size_t strparser_word(const char* s, bool brackets_inside, bool escaped) {
    size_t i = 0;
    while (s[i]) {
        if (escaped && s[i] == '\\' && strparser_is_white(s[i + 1]))
            i += 2;
        else if (!strparser_is_white(s[i]) && (brackets_inside || !parser_is_paren(s[i])) && (escaped || s[i] != '\\'))
            i++;
        else
            break;
    }
    return i;
}

// The plain variant of a rule is offered before its escaped one and stops or fails at a backslash,
// so an escaped rule wins only for a token that holds one.
t_parser_match strparser_longest(const char* s, long long sc) {
    t_parser_match m = {0, 0};
    bool parens = !(sc & PARSER_NO_PARENS);
    if (parens && (s[0] == '(' || s[0] == '[')) m.offer(1, RULE_PUSH);
    if (parens && (s[0] == ')' || s[0] == ']')) m.offer(1, RULE_POP);
    // Numbers come before words, so "12" is an integer although the word rule also takes 2
    // characters, while "12abc" is a word because 5 beats 2.
    parser_offer_numbers(&m, s, sc, false);
    if (!(sc & PARSER_NO_BACKTICK) && s[0] == '`') {
        m.offer(strparser_backtick(s, false), RULE_BACKTICK);
        m.offer(strparser_backtick(s, true), RULE_BACKTICK_ESCAPED);
    }
    if (s[0] == '"') {
        m.offer(strparser_quoted(s), RULE_QUOTED);
        m.offer(strparser_quoted_escaped(s), RULE_QUOTED_ESCAPED);
    }
    if (!(sc & PARSER_NO_NULLNIL)) {
        // "null" ties with the word rule at 4 and wins by order; "nullify" goes to the word rule
        // with 7.
        if (!std::strncmp(s, "null", 4)) m.offer(4, RULE_NULL);
        if (!std::strncmp(s, "nil", 3)) m.offer(3, RULE_NIL);
    }
    if (strparser_is_white(s[0])) m.offer(1, RULE_WHITE);
    // With PARSER_LONE_PARENS a bracket is a token only when it stands alone: "(" ties at 1 and
    // stays a push, but "(a" is a word of 2.
    bool brackets_inside = (sc & (PARSER_NO_PARENS | PARSER_LONE_PARENS)) != 0;
    m.offer(strparser_word(s, brackets_inside, false), RULE_WORD);
    m.offer(strparser_word(s, brackets_inside, true), RULE_WORD_ESCAPED);
    return m;
}

}  // namespace

// A big parser reserves no state record, which leaves base at the start of the arena.
t_strParser::t_strParser(unsigned char b, long long sc) : big(b), start_condition(sc) {
    if (!big) {
        setPtr(STRPARSER_STATE_SIZE);
        setBasePtr();
        reset();
    }
}

void t_strParser::reset() {
    t_parser::reset();
    std::memset(arena, 0, STRPARSER_STATE_SIZE);
}

// The state record stays reserved; only later calls of parse change, by copying their text to the
// heap.
void t_strParser::makeBig() {
    big = 1;
}

unsigned char t_strParser::isBig() const {
    return big;
}

void t_strParser::setStartCondition(long long sc) {
    start_condition = sc;
}

long long t_strParser::getStartCondition() const {
    return start_condition;
}

void t_strParser::parse(const char* text, t_llll** current, t_llll_stack* stack, long* depth) {
    size_t length = std::strlen(text);
    // base equals arena when the parser was constructed big; there is then no record to count
    // tokens in, so the heap is used.
    bool in_arena = !big && base != arena && length <= arenaTextLimit(STRPARSER_STATE_SIZE);
    t_parser_scan* scan = beginScan(text, length, in_arena);
    // A depth of 0 fails the depth == 1 test in llll_from_text_buf, so a failed copy is not
    // reported as a complete text.
    if (!scan) {
        *depth = 0;
        return;
    }
    char* s = scan->text;
    while (*s) {
        t_parser_match m = strparser_longest(s, start_condition);
        t_hatom value;
        long token = parser_number_token(m.rule, s, m.length, &value);
        // A token of 0 means that the rule was no number or pitch and that value is still cleared.
        if (!token) switch (m.rule) {
                case RULE_PUSH: token = LUMO_PUSH; break;
                case RULE_POP: token = LUMO_POP; break;
                case RULE_BACKTICK:
                case RULE_BACKTICK_ESCAPED:
                case RULE_QUOTED:
                case RULE_QUOTED_ESCAPED:
                case RULE_WORD:
                case RULE_WORD_ESCAPED: {
                    // A backtick goes, and so do the two double quotes around a text.
                    bool word = m.rule == RULE_WORD || m.rule == RULE_WORD_ESCAPED;
                    bool quoted = m.rule == RULE_QUOTED || m.rule == RULE_QUOTED_ESCAPED;
                    bool escaped =
                        m.rule == RULE_BACKTICK_ESCAPED || m.rule == RULE_QUOTED_ESCAPED || m.rule == RULE_WORD_ESCAPED;
                    size_t skip = word ? 0 : 1;
                    // A quoted "ab" has length 4, so 2 characters are kept from s + 1; `ab has
                    // length 3 and also keeps 2. A lone backtick keeps none and gives the empty
                    // symbol.
                    size_t trim = quoted ? 2 : skip;
                    token = LUMO_SYMBOL;
                    hatom_setsym(&value, parser_gensym(s + skip, m.length - trim, escaped ? gensym_unescape : gensym));
                    break;
                }
                case RULE_NULL: token = LUMO_NULL; break;
                case RULE_NIL: token = LUMO_NIL; break;
                case RULE_WHITE: break;
                default:
                    // Every character is taken by some rule; this keeps the scan moving.
                    fatalError("flex scanner jammed");
                    m.length = 1;
                    break;
            }
        s += m.length;
        if (in_arena) ((strparser_state*)arena)->tokens++;
        // A nonzero result ends the scan early; the clean-up below still runs.
        if (parser_grammar_step(token, &value, current, stack, depth)) break;
    }
    endScan(scan);
    // Gives the arena back and zeroes the state record, so the same parser can take another text.
    if (in_arena) reset();
}

t_llll* llll_from_text_buf(const char* text, unsigned char big, long long start_condition) {
    t_llll* ll;
    t_llll_stack* stack;
    if (!parser_begin(text != nullptr, &ll, &stack)) return ll;
    // The list itself counts as level 1, so a depth of 1 after the parse means that the brackets
    // balanced.
    long depth = 1;
    t_llll* current = ll;
    t_strParser parser(big, start_condition);
    parser.parse(text, &current, stack, &depth);
    return parser_finish(ll, stack, depth == 1);
}

// Drops each backslash and keeps the character after it as it is, so a doubled backslash leaves
// one. The result is cut at 32767 characters.
t_symbol* gensym_unescape(const char* text) {
    char buf[32768];
    size_t n = 0;
    for (const char* c = text; *c && n < sizeof(buf) - 1; c++) {
        if (*c == '\\') {
            c++;
            // A token can end in a backslash, as when the closing quote taken off was itself
            // escaped. Without this break the loop would step past the terminating zero.
            if (!*c) break;
        }
        buf[n++] = *c;
    }
    buf[n] = 0;
    return gensym(buf);
}
