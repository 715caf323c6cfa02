// The scanners' base: arena bookkeeping, signs, rationals and pitch tokens.
#include "fixture.h"
#include "parsers/parser.h"

#include <climits>

namespace {

// Fields of a pitch, checked one by one so a failure shows which one.
void expect_pitch(const t_pitch& p, int degree, int alter_num, int alter_den, int octave, const char* text) {
    EXPECT_EQ(p.p_degree, degree) << text;
    EXPECT_EQ(p.p_octave, octave) << text;
    EXPECT_EQ(p.p_alter.r_num, alter_num) << text;
    EXPECT_EQ(p.p_alter.r_den, alter_den) << text;
}

// The order matters: the pointer is placed at byte 152 first, then taken as the base, so each
// later reset returns there and not to the start of the arena.
struct arena_parser : t_parser {
    arena_parser() {
        setPtr(152);
        setBasePtr();
        reset();
    }
};

}  // namespace

TEST(ParserBase, EatSign) {
    struct {
        const char* text;
        long sign;
        int moved;
    } cases[] = {
        {"x", 1, 0},
        {"-x", -1, 1},
        {"+x", 1, 1},
        {"", 1, 0},
    };
    for (auto& c : cases) {
        char* cursor = (char*)c.text;
        // The cursor is passed by address because a sign moves it one character on; with no sign,
        // or on empty text, it stays put and the sign counts as 1.
        EXPECT_EQ(t_parser::eatSign(&cursor), c.sign) << c.text;
        EXPECT_EQ(cursor - c.text, c.moved) << c.text;
    }
}

TEST(ParserBase, EatRational) {
    struct {
        const char* text;
        long long num, den;
    } cases[] = {
        {"-1/2", -1, 2}, {"1/-2", -1, 2}, {"+1/+2", 1, 2}, {"01/02", 1, 2},
        {"3/6", 1, 2},   {"-4/-2", 2, 1}, {"0/0", 0, 0},   {"5/0", 1, 0},
    };
    // Results come back reduced with the sign on the numerator: 1/-2 gives -1/2 and -4/-2 gives
    // 2/1. A zero denominator is kept, so 5/0 reduces to 1/0 while 0/0 stays as it is.
    for (auto& c : cases) {
        t_rat<long long> r = t_parser::eatRational(c.text);
        EXPECT_EQ(r.r_num, c.num) << c.text;
        EXPECT_EQ(r.r_den, c.den) << c.text;
    }
}

TEST(ParserBase, EatPitches) {
    expect_pitch(t_parser::eatPitchAsNameAccInt("C-1"), 0, 0, 1, -1, "C-1");
    expect_pitch(t_parser::eatPitchAsNameAccInt("C#+5"), 0, 1, 2, 5, "C#+5");
    // Accidentals add up: b is -1/2 and x is +1, which leaves 1/2.
    expect_pitch(t_parser::eatPitchAsNameAccInt("Cbx5"), 0, 1, 2, 5, "Cbx5");
    // The first b is the note name, degree 6; only the second is a flat.
    expect_pitch(t_parser::eatPitchAsNameAccInt("bb4"), 6, -1, 2, 4, "bb4");
    expect_pitch(t_parser::eatPitchAsNameIntAcc("C5#q"), 0, 3, 4, 5, "C5#q");
    expect_pitch(t_parser::eatPitchAsNameAccIntIntT("C4+1t"), 0, 1, 1, 4, "C4+1t");
    // The sharp's 1/2 and the -1/2 tone cancel, leaving an alteration of 0/1.
    expect_pitch(t_parser::eatPitchAsNameAccIntRatT("C#4-1/2t"), 0, 0, 1, 4, "C#4-1/2t");
    // The sign applies to the pitch before the tones are added.
    t_pitch neg = t_parser::eatPitchAsNameAccIntIntT("-C4+1t");
    t_pitch expected = -t_pitch(0, t_rat<int>(0, 1), 4);
    expected.p_alter = expected.p_alter + t_rat<int>(1, 1);
    EXPECT_TRUE(neg == expected);
    EXPECT_TRUE(t_parser::adjustPitchSign(expected, 1) == expected);
}

TEST(ParserBase, ArenaBumpAndReset) {
    arena_parser p;
    EXPECT_EQ(p.base, p.arena + 152);
    char* first = (char*)p.getPtr(10);
    EXPECT_EQ(first, p.base);
    // Blocks follow each other with no padding, even after an odd size.
    EXPECT_EQ((char*)p.getPtr(3), first + 10);
    p.reset();
    EXPECT_EQ((char*)p.getPtr(10), first);
    // Never beyond the end of the arena.
    p.reset();
    EXPECT_EQ(p.getPtr(PARSER_ARENA_SIZE), nullptr);
    // The refused request took nothing, so exactly what remains after the 152 bytes below the base
    // can still be handed out.
    EXPECT_NE(p.getPtr(PARSER_ARENA_SIZE - 152), nullptr);
    EXPECT_EQ(p.getPtr(1), nullptr);
}

TEST(ParserBase, ScanLimits) {
    // Offset and limit trade byte for byte: 152 + 33774 and 144 + 33782 both make 33926.
    EXPECT_EQ(t_parser::arenaTextLimit(152), 33774u);
    EXPECT_EQ(t_parser::arenaTextLimit(144), 33782u);
    arena_parser p;
    std::string text(33774, 'a');
    t_parser_scan* scan = p.beginScan(text.c_str(), text.size(), true);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->heap_block, nullptr);
    EXPECT_EQ(scan->text[33774], 0);
    t_parser::endScan(scan);
    // Emptying the arena again makes the one extra character the only reason for the second scan
    // to go to the heap.
    p.reset();
    text += 'a';
    scan = p.beginScan(text.c_str(), text.size(), true);
    ASSERT_NE(scan, nullptr);
    EXPECT_NE(scan->heap_block, nullptr);
    EXPECT_EQ(std::string(scan->text), text);
    t_parser::endScan(scan);
}

TEST(ParserBase, FatalErrorPostsWithoutObject) {
    // The call returns to its caller after posting, so the post can be examined here.
    t_parser::fatalError("flex scanner jammed");
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, post_kind::error);
    EXPECT_EQ(posts[0].object, nullptr);
    EXPECT_EQ(posts[0].text, "flex scanner jammed");
}

TEST(ParserBase, ReadLongSaturates) {
    struct {
        const char* text;
        long long value;
    } cases[] = {
        {"007", 7},
        {"-3", -3},
        {"+5", 5},
        {"9223372036854775807", LLONG_MAX},
        {"99999999999999999999", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"-99999999999999999999", LLONG_MIN},
    };
    // A number too large ends at the same value as the exact limit, so the result alone can't tell
    // the two apart. Leading zeros don't mean octal: 007 is 7.
    for (auto& c : cases) EXPECT_EQ(parser_read_long(c.text, nullptr), c.value) << c.text;
}
