// The atom scanner's token rules and the grammar's actions.
#include "parsers/symparser/symparser.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commonsyms.h"

#include <cstring>

namespace {

struct symparser_state {
    long long start_condition;
    uint64_t tokens;
};
static_assert(sizeof(symparser_state) <= SYMPARSER_STATE_SIZE, "the state record fits its reservation");

bool symparser_is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';';
}

enum {
    RULE_PUSH = 1,
    RULE_POP = 2,
    RULE_BACKTICK = 11,
    RULE_EMPTY = 12,
    RULE_NULL = 13,
    RULE_NIL = 14,
    RULE_WORD = 15,
    RULE_SEPARATED = 16,
    RULE_LINE = 17,
    RULE_NEWLINE = 18
};

// The first separator at or after s, kept between tokens: every token starts
// further on, so the search never goes over the same characters twice.
const char* symparser_next_separator(const char* s, const char** cache) {
    if (!*cache || *cache < s) {
        const char* c = s;
        while (*c && !symparser_is_separator(*c)) c++;
        *cache = c;
    }
    return *cache;
}

t_parser_match symparser_longest(const char* s, long long sc, const char** separator) {
    t_parser_match m = {0, 0};
    bool parens = !(sc & PARSER_NO_PARENS);
    if (parens && (s[0] == '(' || s[0] == '[')) m.offer(1, RULE_PUSH);
    if (parens && (s[0] == ')' || s[0] == ']')) m.offer(1, RULE_POP);
    parser_offer_numbers(&m, s, sc, true);
    if (!(sc & PARSER_NO_BACKTICK) && s[0] == '`') m.offer(1 + std::strcspn(s + 1, "\n"), RULE_BACKTICK);
    if (s[0] == '"' && s[1] == '"') m.offer(2, RULE_EMPTY);
    if (!(sc & PARSER_NO_NULLNIL)) {
        if (!std::strncmp(s, "null", 4)) m.offer(4, RULE_NULL);
        if (!std::strncmp(s, "nil", 3)) m.offer(3, RULE_NIL);
    }
    if (sc & (PARSER_NO_PARENS | PARSER_LONE_PARENS)) {
        m.offer(std::strcspn(s, "\n"), RULE_LINE);
    } else {
        m.offer(std::strcspn(s, "()[]"), RULE_WORD);
        // A run of non-separators (possibly empty), one separator, the rest
        // of the line: an atom holding a bracket and a separator is whole.
        size_t i = (size_t)(symparser_next_separator(s, separator) - s);
        if (s[i]) m.offer(i + 1 + std::strcspn(s + i + 1, "\n"), RULE_SEPARATED);
    }
    if (s[0] == '\n') m.offer(1, RULE_NEWLINE);
    return m;
}

}  // namespace

t_symParser::t_symParser(long long sc) : start_condition(sc) {
    setPtr(SYMPARSER_STATE_SIZE);
    setBasePtr();
    reset();
}

void t_symParser::reset() {
    t_parser::reset();
    std::memset(arena, 0, SYMPARSER_STATE_SIZE);
}

long long t_symParser::getStartCondition() const {
    return start_condition;
}

void t_symParser::parse(const char* text, t_llll** current, t_llll_stack* stack, long* depth) {
    size_t length = std::strlen(text);
    // A symbol too long for the arena is scanned from a block of the host.
    t_parser_scan* scan = beginScan(text, length, length <= arenaTextLimit(SYMPARSER_STATE_SIZE));
    if (!scan) {
        reset();
        return;
    }
    symparser_state* state = (symparser_state*)arena;
    state->start_condition = start_condition;
    char* s = scan->text;
    const char* separator = nullptr;
    while (*s) {
        t_parser_match m = symparser_longest(s, start_condition, &separator);
        t_hatom value;
        long token = parser_number_token(m.rule, s, m.length, &value);
        if (!token) switch (m.rule) {
                case RULE_PUSH: token = LUMO_PUSH; break;
                case RULE_POP: token = LUMO_POP; break;
                case RULE_BACKTICK:
                    token = LUMO_SYMBOL;
                    hatom_setsym(&value, parser_gensym(s + 1, m.length - 1, gensym));
                    break;
                case RULE_EMPTY:
                    token = LUMO_SYMBOL;
                    hatom_setsym(&value, _llllobj_common_symbols->sym_empty_symbol);
                    break;
                case RULE_NULL: token = LUMO_NULL; break;
                case RULE_NIL: token = LUMO_NIL; break;
                case RULE_WORD:
                case RULE_SEPARATED:
                case RULE_LINE:
                    token = LUMO_SYMBOL;
                    hatom_setsym(&value, parser_gensym(s, m.length, gensym));
                    break;
                case RULE_NEWLINE: break;
                default:
                    // Every character is taken by some rule; this keeps the scan moving.
                    fatalError("flex scanner jammed");
                    m.length = 1;
                    break;
            }
        s += m.length;
        state->tokens++;
        if (parser_grammar_step(token, &value, current, stack, depth)) break;
    }
    endScan(scan);
    reset();
}

// Links a new empty sublist at the end of the current list. The grammar
// keeps the depths itself (the current list here, the parent at each closing
// bracket) so that opening a bracket costs the same at any nesting.
static t_llll* parser_grammar_sublist(t_llll* current) {
    t_llll* sub = llll_get();
    t_llllelem* e = sub ? llllelem_get() : nullptr;
    if (!e) {
        llll_free(sub);
        return nullptr;
    }
    hatom_setllll(&e->value, sub);
    e->flags = 0;
    sub->owner = e;
    e->parent = current;
    e->next = nullptr;
    e->prev = current->tail;
    if (current->tail)
        current->tail->next = e;
    else
        current->head = e;
    current->tail = e;
    current->size++;
    if (current->depth < 2) current->depth = 2;
    return sub;
}

long parser_grammar_term(long token, const t_hatom* value, t_llll** current, t_llll_stack* stack, long* depth) {
    switch (token) {
        case LUMO_LONG:
        case LUMO_DOUBLE:
        case LUMO_RAT:
        case LUMO_PITCH:
        case LUMO_SYMBOL: return llll_appendhatom(*current, value) ? 0 : -1;
        case LUMO_NULL: return 0;
        case LUMO_NIL: return parser_grammar_sublist(*current) ? 0 : -1;
        case LUMO_PUSH: {
            t_llll* sub = parser_grammar_sublist(*current);
            if (!sub || llll_stack_push(stack, *current)) return -1;
            (*depth)++;
            *current = sub;
            return 0;
        }
        case LUMO_POP: {
            (*depth)--;
            if (*depth < 1) return 1;
            t_llll* parent = (t_llll*)llll_stack_pop(stack);
            if (parent->depth < (*current)->depth + 1) parent->depth = (*current)->depth + 1;
            *current = parent;
            return 0;
        }
        default: return 0;
    }
}

bool parser_grammar_step(long token, const t_hatom* value, t_llll** current, t_llll_stack* stack, long* depth) {
    long stop = token ? parser_grammar_term(token, value, current, stack, depth) : 0;
    if (stop < 0) *depth = 0;  // out of lists or elements: the caller gives up as on a stray bracket
    return stop != 0;
}

bool parser_begin(bool has_input, t_llll** ll, t_llll_stack** stack) {
    *stack = nullptr;
    *ll = llll_get();
    if (!*ll || !has_input) return false;
    *stack = llll_stack_new();
    if (!*stack) {
        llll_free(*ll);
        *ll = nullptr;
        return false;
    }
    return true;
}

t_llll* parser_finish(t_llll* ll, t_llll_stack* stack, bool complete) {
    llll_stack_destroy(stack);
    if (!complete) {
        llll_free(ll);
        return nullptr;
    }
    return ll;
}
