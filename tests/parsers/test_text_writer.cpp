// Writing lists as text: values, decimals, quoting and escaping, printers,
// buffer growth far beyond the usual headroom.
#include "fixture.h"
#include "list_describe.h"
#include "parsers/chkparser/chkparser.h"
#include "parsers/strparser/strparser.h"
#include "foundation/llll_append.h"

#include <cstring>
#include <locale.h>
#include <string>

namespace {

// Writes from offset 0 into a buffer that the writer allocates, since it starts null, and frees it
// here. Every call also checks that the returned end is the length of the text, terminator not
// counted.
std::string write_text(t_llll* ll, long long decimals = 6, long flags = 0, long quote = LLLL_QUOTE_AUTO,
                       long escape = LLLL_ESCAPE_AUTO, text_buf_fn fn = nullptr) {
    char* buf = nullptr;
    long long end = llll_to_text_buf(ll, &buf, 0, decimals, flags, quote, escape, fn);
    std::string out(buf);
    EXPECT_EQ((long long)out.size(), end);
    sysmem_freeptr(buf);
    return out;
}

// Appends the symbol directly instead of parsing it, so that texts such as 12, C4 or (a reach the
// writer as symbols and not as numbers, pitches or brackets.
std::string write_symbol(const char* text, long quote, long escape) {
    t_llll* ll = llll_get();
    llll_appendsym(ll, gensym(text));
    std::string out = write_text(ll, 6, 0, quote, escape);
    llll_free(ll);
    return out;
}

// Answers for lists only and gives null for other values, which are then written as usual. The
// text is a fresh sysmem block to which this function keeps no pointer, so the caller of the
// printer has to release it.
char* print_sublists(t_hatom* h, long long) {
    if (h->type != H_LLLL) return nullptr;
    char* text = (char*)sysmem_newptr(8);
    std::strcpy(text, "sub");
    return text;
}

// Declines every item, so the output must equal that of a write with no printer.
char* print_nothing(t_hatom*, long long) {
    return nullptr;
}

}  // namespace

TEST(TextWriter, ValuesAndLists) {
    t_llll* ll = llll_get();
    llll_appendlong(ll, 1);
    llll_appenddouble(ll, 2.5);
    t_llll* sub = llll_get();
    llll_appendsym(sub, gensym("a"));
    llll_appendsym(sub, gensym("b"));
    // The sublist now belongs to ll and goes with it in the one llll_free below.
    llll_appendllll(ll, sub);
    llll_appendllll(ll, llll_get());
    t_hatom null_value;
    // The element is filled by hand, so it is cleared first; otherwise the append would be given
    // indeterminate bytes beside the type.
    std::memset(&null_value, 0, sizeof(null_value));
    null_value.type = H_NULL;
    llll_appendhatom(ll, &null_value);
    llll_appendrat(ll, t_rat<long long>(-3, 4));
    llll_appendpitch(ll, t_pitch(0, t_rat<int>(1, 2), 4));
    EXPECT_EQ(write_text(ll), "1 2.5 [ a b ] [ ] null -3/4 C#4");
    llll_free(ll);

    // Trailing zeros are stripped but the point stays, so 10.0 gives "10." and is read back as a
    // double; with 0 decimals the point goes too. A negative count rounds as 0 does: 1.5 gives 2.
    // The tie -0.125 goes to the even digit, -0.12. A null expected text means that only the
    // length is checked.
    struct {
        double d;
        long long decimals;
        const char* expected;
    } doubles[] = {
        {10.0, 0, "10"},
        {10.0, 6, "10."},
        {2.5, 6, "2.5"},
        {-0.125, 2, "-0.12"},
        {1.0 / 0.0, 3, "inf"},
        {1.5, -4, "2"},
        {1e300, 1000000000000LL, nullptr},
    };
    for (auto& c : doubles) {
        ll = llll_get();
        llll_appenddouble(ll, c.d);
        std::string out = write_text(ll, c.decimals);
        if (c.expected)
            EXPECT_EQ(out, c.expected) << c.d;
        else
            EXPECT_EQ(out.size(), 302u);  // "1" + 300 digits + point, zeros stripped
        llll_free(ll);
    }
}

// A host that sets a numeric locale with a decimal comma must not change
// the text: the readers take the point. The install script makes the locale.
TEST(TextWriter, DoublesIgnoreTheNumericLocale) {
    locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", (locale_t)0);
    if (!comma) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    // uselocale changes the calling thread only, so the write has to happen on this thread to meet
    // the comma.
    locale_t before = uselocale(comma);
    t_llll* ll = llll_get();
    llll_appenddouble(ll, 2.5);
    llll_appenddouble(ll, -0.125);
    std::string out = write_text(ll);
    // The old locale comes back before the comma one is freed, because a locale still in use must
    // not be freed.
    uselocale(before);
    freelocale(comma);
    EXPECT_EQ(out, "2.5 -0.125");
    llll_free(ll);
}

TEST(TextWriter, EmptyNullAndEnds) {
    t_llll* empty = llll_get();
    EXPECT_EQ(write_text(empty, 6, LLLL_TEXT_NULL_IF_EMPTY), "null");
    EXPECT_EQ(write_text(empty, 6, 0), "");
    char* buf = nullptr;
    // The same buffer serves the next writes, each of which starts from what this one left in it.
    EXPECT_EQ(llll_to_text_buf(empty, &buf, 0, 6, LLLL_TEXT_NULL_IF_EMPTY, 3, 3, nullptr), 4);
    // A later write at an offset keeps what is before it.
    t_llll* ll = llll_from_text_buf("x [y]", 0, 0);
    // Offset 4 is where the terminator of "null" stood, so the new text joins on without a gap: 4
    // + 7 = 11 characters.
    EXPECT_EQ(llll_to_text_buf(ll, &buf, 4, 6, 0, 3, 3, nullptr), 4 + 7);
    EXPECT_STREQ(buf, "nullx [ y ]");
    // A null list writes no text but still ends the string at the offset, which cuts "nullx [ y ]"
    // to "nu".
    EXPECT_EQ(llll_to_text_buf(nullptr, &buf, 2, 6, 0, 3, 3, nullptr), 2);
    EXPECT_STREQ(buf, "nu");
    sysmem_freeptr(buf);
    llll_free(ll);
    llll_free(empty);
    empty = llll_get();
    // Armed only after the list exists, so the failure falls on the writer. It must then return
    // the offset it was given and leave the pointer null.
    platform_fail_allocation(1);
    buf = nullptr;
    EXPECT_EQ(llll_to_text_buf(empty, &buf, 0, 6, 0, 3, 3, nullptr), 0);
    platform_fail_allocation(0);
    EXPECT_EQ(buf, nullptr);
    llll_free(empty);
}

// Quote 1 puts a backtick before text that would read back as a number, a pitch, an open bracket
// or a backtick, but ignores blanks. Quote 3 uses double quotes for blanks, escaping a quote
// inside; a quote in mid-token without blanks needs nothing. Text that opens with a bracket takes
// a backtick and escaped blanks. Quotes 4 and 5 wrap even a plain a. Escape 5 doubles the single
// quote, and escape 4 covers blank, tab and backslash but not the carriage return.
TEST(TextWriter, QuoteAndEscapeModes) {
    struct {
        const char* text;
        long quote, escape;
        const char* expected;
    } cases[] = {
        {"12", 1, 0, "`12"},
        {"1/2", 1, 0, "`1/2"},
        {"C4", 1, 0, "`C4"},
        {"(a", 1, 0, "`(a"},
        {"`a", 1, 0, "``a"},
        {"a", 1, 0, "a"},
        {"a b", 1, 0, "a b"},
        {"a b", 3, 0, "\"a b\""},
        {"a\"b", 3, 3, "a\"b"},
        {"a\" b", 3, 3, "\"a\\\" b\""},
        {"[x y]", 3, 3, "`[x\\ y]"},
        {"12", 2, 0, "\"12\""},
        {"a b", 2, 0, "\"a b\""},
        {"null", 3, 3, "null"},
        {"nil", 1, 0, "nil"},
        {"", 3, 3, "\"\""},
        {"a", 4, 0, "\"a\""},
        {"a", 5, 0, "'a'"},
        {"it's", 5, 5, "'it''s'"},
        {"a b", 0, 4, "a\\ b"},
        {"a\\b\t", 0, 4, "a\\\\b\\\t"},
        {"it's", 0, 5, "it''s"},
        {"a\\b", 1, 1, "a\\b"},
        {"a,b", 0, 1, "a\\,b"},
        {"a'b\"", 0, 2, "a\\'b\\\""},
        {"a b\r", 0, 4, "a\\ b\r"},
    };
    for (auto& c : cases)
        EXPECT_EQ(write_symbol(c.text, c.quote, c.escape), c.expected)
            << "'" << c.text << "' quote " << c.quote << " escape " << c.escape;
}

TEST(TextWriter, EscapeStringCut) {
    std::string blanks(5000, ' ');
    // 5000 blanks would need 10000 characters escaped, more than this buffer holds, so the cut is
    // what keeps the write inside it.
    std::string out(8200, 'z');
    EXPECT_EQ(escape_string(blanks.c_str(), &out[0], "\"\\ \t\n", '\\'), 4096);
    EXPECT_EQ(std::strlen(out.c_str()), 4096u);
    EXPECT_EQ(out.substr(0, 4), "\\ \\ ");
    // An escaped pair may end one past the limit.
    std::string mixed = "a" + std::string(3000, ' ');
    // After a and 2047 pairs, 4095 characters are written, still under 4096, so one more pair goes
    // in whole and the length is 4097. A caller's buffer needs room for that and the terminator.
    EXPECT_EQ(escape_string(mixed.c_str(), &out[0], " ", '\\'), 4097);
}

// A printer's text goes in front of the list's own text and does not replace it. The outer list,
// which has no brackets, gets "sub : " and the inner one "sub ".
TEST(TextWriter, Printers) {
    t_llll* ll = llll_from_text_buf("1 [2 3] 4", 0, 0);
    EXPECT_EQ(write_text(ll, 6, 0, 3, 3, print_nothing), "1 [ 2 3 ] 4");
    EXPECT_EQ(write_text(ll, 6, 0, 3, 3, print_sublists), "sub : 1 sub [ 2 3 ] 4");
    llll_free(ll);
}

TEST(TextWriter, HatomToTextLeavesTheSublistAlone) {
    t_llll* ll = llll_from_text_buf("a [b c]", 0, 0);
    t_llll* sub = ll->tail->value.h_w.w_llll;
    char* buf = nullptr;
    EXPECT_EQ(hatom_to_text_buf(&ll->tail->value, &buf, 0, 6, nullptr), 7);
    EXPECT_STREQ(buf, "[ b c ]");
    // Writing one element must not take its sublist over: owner and depths have to be as they were
    // before.
    EXPECT_EQ(sub->owner, ll->tail);
    EXPECT_TRUE(depths_consistent(ll));
    t_hatom h;
    hatom_setsym(&h, gensym("a b"));
    EXPECT_EQ(hatom_to_text_buf(&h, &buf, 0, 6, nullptr), 3);  // quote 0: as it stands
    EXPECT_STREQ(buf, "a b");
    sysmem_freeptr(buf);
    llll_free(ll);
}

TEST(TextWriter, ItemsLongerThanTheHeadroom) {
    // A 600 KB symbol, written whole, in a buffer that began at 16 bytes.
    std::string big(600000, 's');
    t_llll* ll = llll_get();
    llll_appendsym(ll, gensym(big.c_str()));
    llll_appendlong(ll, 7);
    char* buf = (char*)sysmem_newptr(16);
    long long end = llll_to_text_buf(ll, &buf, 0, 6, 0, 0, 0, nullptr);
    EXPECT_EQ(end, 600002);
    // The buffer may have moved while it grew, so the size is asked of the updated pointer; it
    // must also cover the terminator.
    EXPECT_LE(end + 1, sysmem_ptrsize(buf));
    EXPECT_EQ(std::string(buf + 599998), "ss 7");
    sysmem_freeptr(buf);
    llll_free(ll);
}

TEST(TextWriter, ConsolePost) {
    t_llll* ll = llll_from_text_buf("a [1 2.5] \"b c\"", 0, 0);
    llll_cpost(ll);
    auto posts = support_post_texts(post_kind::console);
    // The whole list goes out as one post, not one for each item.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], "a [ 1 2.5 ] \"b c\"");
    llll_free(ll);
}

TEST(TextWriter, PitchTextIsCutAtItsLimit) {
    // A billion whole tones of alteration: the spelling stops at the limit.
    t_llll* ll = llll_get();
    llll_appendpitch(ll, t_pitch(0, t_rat<int>(1 << 30, 1), 4));
    llll_appendlong(ll, 1);
    // At one x for each whole tone the full spelling would take about a billion characters.
    std::string out = write_text(ll);
    EXPECT_EQ(out.substr(0, 3), "Cxx");
    // Leaves at most 256 characters for the pitch once the final " 1" is taken off; that item must
    // still follow the cut.
    EXPECT_LE(out.size(), 258u);
    EXPECT_EQ(out.substr(out.size() - 2), " 1");
    llll_free(ll);
}
