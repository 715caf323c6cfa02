// Classification of symbol texts by the number, rational and pitch patterns
// that the readers use, and the backtick rule built on it.
#include "parsers/chkparser/chkparser.h"

#include "values/hatom.h"
#include "foundation/llll_commonsyms.h"

#include <cstring>

namespace {

// What the classifier keeps between construction and a scan.
struct chkparser_state {
    long long last_code;
    uint64_t scans;
};
static_assert(sizeof(chkparser_state) <= CHKPARSER_STATE_SIZE, "the state record fits its reservation");

long chkparser_flags(const char* s) {
    long flags = 0;
    if (s[0] == '`') flags |= CHK_LEADING_BACKTICK;
    for (const char* c = s; *c; c++) {
        switch (*c) {
            case '(':
            case ')':
            case '[':
            case ']': flags |= CHK_HAS_PARENS; break;
            case ' ':
            case '\t':
            case '\r':
            case '\n':
            case ',':
            case ';': flags |= CHK_HAS_SEPARATORS; break;
            case '"':
            case '\\': flags |= CHK_HAS_QUOTE_OR_BACKSLASH; break;
            default: break;
        }
    }
    return flags;
}

long chkparser_classify(const char* s, size_t len) {
    if (len == 0) return H_SYM;
    if (parser_match_long(s) == len) return H_LONG;
    if (parser_match_rat(s) == len) return H_RAT;
    if (parser_match_double(s, true, true) == len) return H_DOUBLE;
    if (parser_match_pitch_acc_int(s) == len || parser_match_pitch_int_acc(s) == len ||
        parser_match_pitch_int_t(s) == len || parser_match_pitch_rat_t(s) == len)
        return H_PITCH;
    return H_SYM | chkparser_flags(s);
}

}  // namespace

t_chkParser::t_chkParser() {
    setPtr(CHKPARSER_STATE_SIZE);
    setBasePtr();
    reset();
}

void t_chkParser::reset() {
    t_parser::reset();
    std::memset(arena, 0, CHKPARSER_STATE_SIZE);
}

long t_chkParser::parse(const char* text) {
    size_t len = std::strlen(text);
    long code;
    // A text too long for the arena is classified where it stands: every
    // symbol needs a classification, and classifying needs no memory.
    if (len <= arenaTextLimit(CHKPARSER_STATE_SIZE)) {
        t_parser_scan* scan = beginScan(text, len, true);
        code = chkparser_classify(scan->text, len);
    } else {
        code = chkparser_classify(text, len);
    }
    chkparser_state* state = (chkparser_state*)arena;
    state->last_code = code;
    state->scans++;
    reset();
    return code;
}

long t_chkParser::wantsBacktick(t_symbol* sym) {
    // The empty symbol writes no characters and would read back as nothing;
    // a lone backtick reads back as the empty symbol.
    if (sym == _llllobj_common_symbols->sym_null || sym == _llllobj_common_symbols->sym_nil || !sym->s_name[0])
        return 1;
    long c = parse(sym->s_name);
    if ((c & 0xFFFF) == H_SYM && !(c & CHK_LEADING_BACKTICK) && (!(c & CHK_HAS_PARENS) || (c & CHK_HAS_SEPARATORS)))
        return 0;
    return 1;
}

t_symbol* t_chkParser::addQuoteIfNeeded(t_symbol* sym) {
    return wantsBacktick(sym) ? sym_addquote(sym->s_name) : sym;
}

t_symbol* sym_addquote(const char* text) {
    char buf[32768];
    buf[0] = '`';
    strncpy_zero(buf + 1, text, sizeof(buf) - 1);
    return gensym(buf);
}
