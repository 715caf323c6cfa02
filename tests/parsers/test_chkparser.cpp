// The symbol classifier: what a text reads back as, and when a backtick is due.
#include "fixture.h"
#include "parsers/chkparser/chkparser.h"
#include "values/hatom.h"
#include "foundation/llll_commonsyms.h"

#include <string>

// Checks how a single text is classified and when it needs a leading backtick to stay a symbol.
// The code from parse joins a type with flag bits, and in these cases the flags occur only
// together with H_SYM. Codes are compared whole, so a surplus flag fails as much as a wrong type.
// One parser object serves a whole table of cases, which means that no text may leave state behind
// for the next.
TEST(Chkparser, ClassificationCodes) {
    struct {
        const char* text;
        long code;
    } cases[] = {
        {"12", H_LONG},
        {"-7", H_LONG},
        {"+0", H_LONG},
        {"-1/2", H_RAT},
        {"1/-2", H_RAT},
        {"1.5", H_DOUBLE},
        {".5", H_DOUBLE},
        {"1.", H_DOUBLE},
        {"1e5", H_DOUBLE},
        {"1E-5", H_DOUBLE},
        {"+.5e3", H_DOUBLE},
        {"c5", H_PITCH},
        {"Bb4", H_PITCH},
        {"C#-1", H_PITCH},
        {"C4#", H_PITCH},
        {"C4+1/2t", H_PITCH},
        {"C4+1t", H_PITCH},
        {"1e", H_SYM},
        {"12a", H_SYM},
        {"1/2/3", H_SYM},
        {"C", H_SYM},
        {"null", H_SYM},
        {"", H_SYM},
        {".", H_SYM},
        {"1/", H_SYM},
        {"bx", H_SYM},
        {"C4t", H_SYM},
        {" 12", H_SYM | CHK_HAS_SEPARATORS},
        {"12 ", H_SYM | CHK_HAS_SEPARATORS},
        {"a b", H_SYM | CHK_HAS_SEPARATORS},
        {"a,b", H_SYM | CHK_HAS_SEPARATORS},
        {"a;b", H_SYM | CHK_HAS_SEPARATORS},
        {"a\nb", H_SYM | CHK_HAS_SEPARATORS},
        {"(a", H_SYM | CHK_HAS_PARENS},
        {"a]", H_SYM | CHK_HAS_PARENS},
        {"{a}", H_SYM},
        {"a\"b", H_SYM | CHK_HAS_QUOTE_OR_BACKSLASH},
        {"a\\b", H_SYM | CHK_HAS_QUOTE_OR_BACKSLASH},
        {"`a", H_SYM | CHK_LEADING_BACKTICK},
        {"a`", H_SYM},
        {"`[a b]\"", H_SYM | CHK_LEADING_BACKTICK | CHK_HAS_PARENS | CHK_HAS_SEPARATORS | CHK_HAS_QUOTE_OR_BACKSLASH},
    };
    t_chkParser chk;
    for (auto& c : cases) EXPECT_EQ(chk.parse(c.text), c.code) << "'" << c.text << "'";
}

TEST(Chkparser, WantsBacktick) {
    struct {
        const char* text;
        long wanted;
    } cases[] = {
        {"a", 0},  {"a b", 0}, {"(a b)", 0}, {"a [", 0}, {"{a}", 0}, {"", 1},     {"1", 1},
        {"C4", 1}, {"(a)", 1}, {"[", 1},     {"`a", 1},  {"1/2", 1}, {"null", 1}, {"nil", 1},
    };
    t_chkParser chk;
    // "(a)" wants a backtick but "(a b)" does not, as the atom reader keeps a symbol with a blank
    // whole. "null" wants one although parse calls it a plain symbol.
    for (auto& c : cases) EXPECT_EQ(chk.wantsBacktick(gensym(c.text)), c.wanted) << "'" << c.text << "'";
    EXPECT_EQ(chk.addQuoteIfNeeded(gensym("12")), gensym("`12"));
    // Symbols are interned, so equal pointers show that the text came back unchanged.
    EXPECT_EQ(chk.addQuoteIfNeeded(gensym("a b")), gensym("a b"));
}

TEST(Chkparser, LongTextsAndAddquoteCut) {
    t_chkParser chk;
    // Beyond what the arena holds, still classified.
    std::string digits(40000, '7');
    EXPECT_EQ(chk.parse(digits.c_str()), H_LONG);
    std::string blanks(40000, ' ');
    EXPECT_EQ(chk.parse(blanks.c_str()), H_SYM | CHK_HAS_SEPARATORS);
    std::string long_text(40000, 'x');
    t_symbol* q = sym_addquote(long_text.c_str());
    // The result is cut to 32767 characters: the backtick and the first 32766 of the 40000.
    EXPECT_EQ(std::string(q->s_name), "`" + std::string(32766, 'x'));
}
