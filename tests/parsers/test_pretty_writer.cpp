// The pretty text writer: line breaks at a width, sublists on lines of their
// own, indentation per level, printers, and text that reads back.
#include "fixture.h"
#include "list_describe.h"
#include "foundation/llll_append.h"
#include "parsers/strparser/strparser.h"

#include <cstring>
#include <string>

namespace {

std::string pretty(const char* text, long long width, const char* indent, long long maxdepth, long flags = 0,
                   long long decimals = 6, text_buf_fn fn = nullptr) {
    t_llll* ll = llll_from_text_buf(text, 0, 0);
    char* buf = nullptr;
    long long end = llll_to_text_buf_pretty(ll, &buf, 0, decimals, width, indent, maxdepth, flags, LLLL_QUOTE_AUTO,
                                            LLLL_ESCAPE_AUTO, fn);
    std::string out(buf);
    EXPECT_EQ((long long)out.size(), end);
    // Laid out with white space alone, the text reads back as the list.
    if (!fn && (!indent || std::strspn(indent, " \t") == std::strlen(indent))) {
        t_llll* back = llll_from_text_buf(buf, 0, 0);
        EXPECT_TRUE(lists_identical(ll, back)) << out;
        llll_free(back);
    }
    sysmem_freeptr(buf);
    llll_free(ll);
    return out;
}

char* print_sublists(t_hatom* h, long long) {
    if (h->type != H_LLLL) return nullptr;
    char* text = (char*)sysmem_newptr(8);
    std::strcpy(text, "sub");
    return text;
}

}  // namespace

TEST(PrettyWriter, Layouts) {
    struct {
        const char* text;
        long long width;
        const char* indent;
        long long maxdepth;
        long flags;
        const char* expected;
    } cases[] = {
        {"1 2.5 [a b] [] null", 0, nullptr, 0, 0, "1 2.5 [ a b ] [ ]"},
        {"[a [b]] c", 0, "\t", 3, 0, "\t[ a\n\t\t[ b ]\n\t]\nc"},
        {"[a] [b]", 0, "  ", 2, 0, "  [ a ]\n  [ b ]"},
        {"1 2 3 4 5 6 7 8 9 10 11 12", 10, nullptr, 0, 0, "1 2 3 4 5\n6 7 8 9 10\n11 12"},
        {"1 [2 [3 4]] 5", 0, "- ", -2, 0, "1\n- [ 2 [ 3 4 ] ]\n5"},
        {"[a b] c", 0, nullptr, 0, LLLL_TEXT_PARENTHESES, "( a b ) c"},
        // Closing brackets that stay on the line keep the column counting.
        {"[1 2] 3 4 5 6", 9, nullptr, 0, 0, "[ 1 2 ] 3\n4 5 6"},
        // The indentation text is copied as it stands.
        {"a [b]", 0, "%d", 5, 0, "a\n%d[ b ]"},
        // A sublist that opened a line at the deepest level lowers it again,
        // so its siblings open lines too.
        {"[[x] [y]] [z]", 0, ".", 1, 0, ".[ [ x ] [ y ] ]\n.[ z ]"},
    };
    for (auto& c : cases) EXPECT_EQ(pretty(c.text, c.width, c.indent, c.maxdepth, c.flags), c.expected) << c.text;
}

TEST(PrettyWriter, DecimalsAndNullsWhetherOrNotBreaking) {
    t_llll* ll = llll_get();
    llll_appenddouble(ll, 10.0);
    t_hatom null_value;
    std::memset(&null_value, 0, sizeof(null_value));
    null_value.type = H_NULL;
    llll_appendhatom(ll, &null_value);
    llll_appendsym(ll, gensym("x"));
    for (long long width : {0LL, 3LL}) {
        char* buf = nullptr;
        llll_to_text_buf_pretty(ll, &buf, 0, 0, width, nullptr, 0, 0, 3, 3, nullptr);
        EXPECT_STREQ(buf, width ? "10\nnull\nx" : "10 null x");
        llll_to_text_buf_pretty(ll, &buf, 0, 6, width, nullptr, 0, 0, 3, 3, nullptr);
        EXPECT_STREQ(buf, width ? "10.\nnull\nx" : "10. null x");
        sysmem_freeptr(buf);
    }
    llll_free(ll);
}

TEST(PrettyWriter, PrinterReplacesTheWholeSublist) {
    EXPECT_EQ(pretty("1 [2 [3]] 4", 0, "\t", 5, 0, 6, print_sublists), "sub : 1 sub 4");
}

TEST(PrettyWriter, DeepIndentationGrowsTheBuffer) {
    // Two hundred levels of indentation, each copy cut at 255 characters.
    const int levels = 200;
    std::string text = std::string(levels, '[') + "x" + std::string(levels, ']');
    std::string indent(300, ' ');
    t_llll* ll = llll_from_text_buf(text.c_str(), 0, 0);
    char* buf = nullptr;
    long long end = llll_to_text_buf_pretty(ll, &buf, 0, 6, 0, indent.c_str(), levels, 0, 3, 3, nullptr);
    EXPECT_GT(end, 255LL * levels * (levels + 1) / 2);
    EXPECT_EQ(std::string(buf).find('['), 255u);  // one copy, cut at 255
    EXPECT_LE(end + 1, sysmem_ptrsize(buf));
    t_llll* back = llll_from_text_buf(buf, 0, 0);
    EXPECT_TRUE(lists_identical(ll, back));
    llll_free(back);
    sysmem_freeptr(buf);
    llll_free(ll);
}

TEST(PrettyWriter, EmptyAndNullLists) {
    char* buf = nullptr;
    t_llll* empty = llll_get();
    EXPECT_EQ(llll_to_text_buf_pretty(empty, &buf, 0, 6, 10, "\t", 2, LLLL_TEXT_NULL_IF_EMPTY, 3, 3, nullptr), 4);
    EXPECT_STREQ(buf, "null");
    EXPECT_EQ(llll_to_text_buf_pretty(nullptr, &buf, 0, 6, 10, "\t", 2, 0, 3, 3, nullptr), 0);
    EXPECT_STREQ(buf, "");
    sysmem_freeptr(buf);
    llll_free(empty);
}
