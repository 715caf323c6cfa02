// Reading lists from text: tokens, quoting, escapes, brackets, option bits.
#include "fixture.h"
#include "list_describe.h"
#include "parsers/strparser/strparser.h"

#include <cstring>
#include <string>

namespace {

// Parses text and gives the result in the notation of describe, freeing the list before it
// returns. A refused text and an empty one stay apart: "[1 2" gives "NULL", while "null" and a
// null pointer give "". Note that sc comes before big here, the reverse of llll_from_text_buf.
std::string read_text(const char* text, long long sc = 0, unsigned char big = 0) {
    t_llll* ll = llll_from_text_buf(text, big, sc);
    std::string d = describe(ll);
    // describe accepts a null list, but the depth check and the free are kept for a real one.
    if (ll) {
        EXPECT_TRUE(depths_consistent(ll)) << text;
        llll_free(ll);
    }
    return d;
}

// In the expected text, r marks a rational, d a double, single quotes a symbol, brackets a sublist
// and p(degree,alteration,octave) a pitch; "NULL" means that no list came back.
struct text_case {
    const char* text;
    const char* expected;
};

// Runs every row with the same option bits. A failing row is printed with its text and the loop
// goes on, so one run shows all the rows that differ.
void check_cases(const text_case* cases, size_t n, long long sc = 0) {
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(read_text(cases[i].text, sc), cases[i].expected) << "text: " << cases[i].text;
}

}  // namespace

// Integers stop at the ends of the 64-bit range instead of wrapping. Rationals are reduced with
// the sign on top, so 1/-2 gives -1/2r, and 4/2 becomes the plain integer 2; a zero denominator
// stays a rational, 3/0 giving 1/0r. A token that is a number only in part, such as 1/2t or 1.5.5,
// becomes one symbol, not a number and a rest.
TEST(TextReader, Numbers) {
    const text_case cases[] = {
        {"1 2 3", "1 2 3"},
        {"-3 +5 --5", "-3 5 '--5'"},
        {"007", "7"},
        {"99999999999999999999", "9223372036854775807"},
        {"-99999999999999999999", "-9223372036854775808"},
        {"1/2 -1/2 1/-2 +1/+2 01/02", "1/2r -1/2r -1/2r 1/2r 1/2r"},
        {"4/2 3/0 0/0", "2 1/0r 0/0r"},
        {"1/2/3 1/ /2 1//2 1/2t", "'1/2/3' '1/' '/2' '1//2' '1/2t'"},
        {"1.5 1. .5 -.5", "1.5d 1d 0.5d -0.5d"},
        {"1e5 1E5 1e+5 1.e3 +.5e3", "100000d 100000d 100000d 1000d 500d"},
        {"1e 1.e 1.5e 1.5.5 . .. 0x10", "'1e' '1.e' '1.5e' '1.5.5' '.' '..' '0x10'"},
        {"inf nan", "'inf' 'nan'"},
    };
    check_cases(cases, sizeof(cases) / sizeof(*cases));
}

// Degrees count from C = 0 to B = 6 in either case of letter, and alterations are in whole tones.
// In bb5 the first b is the note and the second the flat, hence -1/2. Signs add up before or after
// the octave: # and q give 1/2 + 1/4 = 3/4. A tail in t adds to them, so C#4-1/2t comes back to 0.
// Without an octave the token is a symbol.
TEST(TextReader, Pitches) {
    const text_case cases[] = {
        {"b4", "p(6,0/1,4)"},
        {"bb5", "p(6,-1/2,5)"},
        {"e5 E5", "p(2,0/1,5) p(2,0/1,5)"},
        {"a12", "p(5,0/1,12)"},
        {"C-1", "p(0,0/1,-1)"},
        {"C#+5", "p(0,1/2,5)"},
        {"Cq#5 C#q5 C5#q", "p(0,3/4,5) p(0,3/4,5) p(0,3/4,5)"},
        {"C4+1t", "p(0,1/1,4)"},
        {"C#4-1/2t", "p(0,0/1,4)"},
        {"C bx H5 C4t C4b+1t C#5b C5.5", "'C' 'bx' 'H5' 'C4t' 'C4b+1t' 'C#5b' 'C5.5'"},
    };
    check_cases(cases, sizeof(cases) / sizeof(*cases));
}

// The word null adds nothing and nil adds an empty sublist, but only in lower case, as whole words
// and unquoted. A bracket ends the token beside it, so a[b] needs no blank. Any unbalanced bracket
// refuses the whole text, even after a valid part as in "[] ]".
TEST(TextReader, NullNilAndBrackets) {
    const text_case cases[] = {
        {"", ""},
        {"   \t\r\n ", ""},
        {"null", ""},
        {"nil", "[]"},
        {"nil nil", "[] []"},
        {"NULL Nil nullx xnil", "'NULL' 'Nil' 'nullx' 'xnil'"},
        {"`null \"null\"", "'null' 'null'"},
        {"[1 [2 3]]", "[1 [2 3]]"},
        {"[a b]c", "['a' 'b'] 'c'"},
        {"a[b]", "'a' ['b']"},
        {"(a) [a]", "['a'] ['a']"},
        {"{a} a{b}", "'{a}' 'a{b}'"},
        {"[ ]", "[]"},
        {"[1 2", "NULL"},
        {"1 2]", "NULL"},
        {"]", "NULL"},
        {"[[]", "NULL"},
        {"[] ]", "NULL"},
    };
    check_cases(cases, sizeof(cases) / sizeof(*cases));
    t_llll* ll = llll_from_text_buf("[1 [2 3]]", 0, 0);
    ASSERT_NE(ll, nullptr);
    // Depth counts the outer list too: the list itself, [1 ...] and [2 3] make 3.
    EXPECT_EQ(ll->depth, 3);
    llll_free(ll);
}

// A backtick or a double quote is special only at the start of a token; inside one it is an
// ordinary character. The longer reading wins: "a"b has no blank and is taken whole as a symbol,
// quotes included, while "a b"c ends at the closing quote and c starts a new token. A backslash
// goes away and keeps the character after it; at the very end of the text it is just dropped.
TEST(TextReader, BackticksQuotesAndEscapes) {
    const text_case cases[] = {
        {"`abc", "'abc'"},
        {"`[ `(a)", "'[' '(a)'"},
        {"`a b", "'a' 'b'"},
        {"a`b", "'a`b'"},
        {"`", "''"},
        {"\"a b\"", "'a b'"},
        {"\"[a]\"", "'[a]'"},
        {"\"\"", "''"},
        {"\"a b\"c", "'a b' 'c'"},
        {"\"a\"b", "'\"a\"b'"},
        {"a\"b c\"", "'a\"b' 'c\"'"},
        {"a\\ b", "'a b'"},
        {"a\\\\ b", "'a\\ b'"},
        {"\"a\\\"b\"", "'a\"b'"},
        {"`a\\ b", "'a b'"},
        {"a\\", "'a'"},
        {"a,b a;b $1 'a \xC3\xA9t\xC3\xA9 a|b", "'a,b' 'a;b' '$1' ''a' '\xC3\xA9t\xC3\xA9' 'a|b'"},
    };
    check_cases(cases, sizeof(cases) / sizeof(*cases));
    // A backslash does not escape a bracket: a, then a sublist left open.
    EXPECT_EQ(read_text("a\\[b]"), "'a' ['b']");
    EXPECT_EQ(read_text("a\\[b"), "NULL");
}

// Each bit turns one piece of syntax back into plain symbols, and bits can be combined with |.
// With PARSER_LONE_PARENS a bracket counts only when blanks stand around it, so even [] is a
// symbol. PARSER_NO_SCIENTIFIC also refuses a leading plus: +1.5 becomes a symbol, but -1.5 stays
// a double.
TEST(TextReader, OptionBits) {
    struct {
        const char* text;
        long long sc;
        const char* expected;
    } cases[] = {
        {"[ a ] [a] []", PARSER_LONE_PARENS, "['a'] '[a]' '[]'"},
        {"[a] (b", PARSER_NO_PARENS, "'[a]' '(b'"},
        {"`a", PARSER_NO_BACKTICK, "'`a'"},
        {"1e5 +1.5 -1.5 1.5", PARSER_NO_SCIENTIFIC, "'1e5' '+1.5' -1.5d 1.5d"},
        {"C4 1/2", PARSER_NO_PITCHES | PARSER_NO_RATIONALS, "'C4' '1/2'"},
        {"null nil", PARSER_NO_NULLNIL, "'null' 'nil'"},
    };
    for (auto& c : cases) EXPECT_EQ(read_text(c.text, c.sc), c.expected) << c.text;
}

TEST(TextReader, NullTextAndLongTexts) {
    EXPECT_EQ(read_text(nullptr), "");
    // Too long for the arena: read from the heap, whichever mode was asked.
    std::string text;
    for (int i = 0; i < 8000; i++) text += "[ab 1] ";
    // 8000 copies of 7 characters make 56000, well past the length this test needs.
    ASSERT_GT(text.size(), 40000u);
    for (unsigned char big : {0, 1}) {
        t_llll* ll = llll_from_text_buf(text.c_str(), big, 0);
        ASSERT_NE(ll, nullptr);
        // Size counts top-level items only: 8000 sublists, not the 16000 values inside them.
        EXPECT_EQ(ll->size, 8000u);
        EXPECT_EQ(ll->depth, 2);
        EXPECT_EQ(describe(ll).substr(0, 16), "['ab' 1] ['ab' 1");
        llll_free(ll);
    }
    EXPECT_EQ(read_text("1 [a] 2", 0, 1), "1 ['a'] 2");
}

TEST(TextReader, AllocationFailuresGiveNullOrTheList) {
    std::string text(40000, 'x');
    bool fatal_posted = false;
    // Each round fails a later allocation, to reach different steps of the read. Both outcomes are
    // allowed, but a list that does come back must be complete: one symbol, since the text has no
    // blank.
    for (long n = 1; n <= 6; n++) {
        // Without this, a post from an earlier round would demand a null list in a later one that
        // succeeded.
        platform_clear_posts();
        platform_fail_allocation(n);
        t_llll* ll = llll_from_text_buf(text.c_str(), 0, 0);
        platform_fail_allocation(0);
        if (ll) {
            EXPECT_EQ(ll->size, 1u);
            llll_free(ll);
        }
        for (auto& t : support_post_texts(post_kind::error))
            if (t == "out of dynamic memory in yy_scan_bytes()") {
                fatal_posted = true;
                EXPECT_EQ(ll, nullptr);
            }
    }
    // Proves that some round did hit the scanner's own allocation; otherwise the loop could pass
    // without testing it.
    EXPECT_TRUE(fatal_posted);
}

TEST(TextReader, Unescape) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a\\\\b", "a\\b"}, {"a\\\"b", "a\"b"}, {"ab\\", "ab"}, {"\\ a", " a"}, {"", ""},
    };
    for (auto& c : cases) EXPECT_STREQ(gensym_unescape(c.text)->s_name, c.expected) << c.text;
    std::string long_text(40000, 'y');
    // The result is cut at 32767 characters, so 40000 do not come back whole.
    EXPECT_EQ(std::strlen(gensym_unescape(long_text.c_str())->s_name), 32767u);
}
