// Spelled pitches: interval arithmetic, midicents both ways, spelling
// choices, rounding and the pitch text.
#include "fixture.h"
#include "values/lumo_pitch.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

// Tests the spelled pitch type, mostly through tables whose expected results are texts made by
// name(). A pitch holds a degree, an alteration in whole tones and an octave, so a result can have
// the right sound and the wrong spelling, and comparing texts catches both. The tests go from
// midicents and arithmetic to ordering, the way back from midicents, rounding, writing and reading
// text, and the constants. Some also read the posted messages, so an operation that starts to post
// makes them fail.
typedef t_rat<long long> R;

// Pitches written as text, so that a failure shows the spelling.
std::string name(t_pitch const& p) {
    char buf[64];
    p.toTextBuf(buf, sizeof(buf), true, false, false);
    return buf;
}

t_pitch P(int degree, t_rat<int> alter, int octave) {
    return t_pitch(degree, alter, octave);
}

// An octave is 1200 midicents and an alteration of 1 is 200, so 1/8 adds 25 and a sharp, 1/2, adds
// 100. B#4 is 4800 + 1100 + 100 = 6000, the same sound as C5.
TEST(Pitch, Midicents) {
    EXPECT_EQ(t_pitch::middleC.toMC(), R(6000, 1));
    EXPECT_EQ(P(0, t_pitch::sharp, 5).toMC(), R(6100, 1));
    EXPECT_EQ(P(6, t_pitch::sharp, 4).toMC(), R(6000, 1));
    EXPECT_EQ(P(0, t_rat<int>(1, 8), 5).toMC(), R(6025, 1));
    EXPECT_EQ(t_pitch::NaP.toMC(), R(0, 0));
    EXPECT_EQ(P(9, t_pitch::natural, 1).toMC(), R(1200, 1));  // unknown degree counts as C
}

TEST(Pitch, IntervalArithmetic) {
    // Staff steps and midicents are combined side by side, and the letter follows from the steps.
    // E4 + E0 is 30 + 2 = 32 steps, a G4, and 5200 + 400 = 5600 midicents, 100 above G4, hence
    // G#4. E5 % 2 leaves 1 step and 0 midicents, a D lowered by 200, hence Dbb0. A zero factor
    // depends on its type: the integer 0 gives C0, the rational 0/1 gives NaP.
    struct {
        t_pitch got;
        const char* want;
    } cases[] = {
        {P(2, t_pitch::natural, 4) + P(2, t_pitch::natural, 0), "G#4"},
        {P(0, t_pitch::natural, 5) - P(1, t_pitch::natural, 0), "Bb4"},
        {-P(6, t_pitch::natural, -1), "Db0"},
        {P(1, t_pitch::natural, 1) * 2LL, "E2"},
        {2LL * P(1, t_pitch::natural, 1), "E2"},
        {t_pitch::middleC * 0LL, "C0"},
        {t_pitch::middleC / 0LL, "NaP"},
        {t_pitch::middleC / R(0, 1), "NaP"},
        {t_pitch::middleC * R(0, 1), "NaP"},
        {t_pitch::middleC * R(1, 0), "NaP"},
        {t_pitch::middleC * R(0, 0), "NaP"},
        {P(1, t_pitch::natural, 1) * R(2, 1), "E2"},
        {P(2, t_pitch::natural, 2) / 2LL, "D1"},
        {P(2, t_pitch::natural, 2) / R(2, 1), "D1"},
        {P(0, t_pitch::sharp, 5).enharm(1), "Db5"},
        {P(1, t_pitch::flat, 5).enharm(-1), "C#5"},
        {P(2, t_pitch::natural, 5) % P(0, t_pitch::natural, 1), "E0"},
        {P(2, t_pitch::natural, 5) % 2LL, "Dbb0"},
        {t_pitch::middleC % t_pitch::C0, "NaP"},
        {t_pitch::middleC % 0LL, "NaP"},
        {P(6, t_pitch::natural, -1).abs(), "Db0"},
        {P(6, t_pitch::natural, -1).mod(P(0, t_pitch::natural, 1)), "Db0"},
        // A degree outside C..B is no pitch at all for the tables.
        {P(9, t_pitch::natural, 4) + P(2, t_pitch::natural, 0), "NaP"},
        {P(-3, t_pitch::natural, 4) - P(2, t_pitch::natural, 0), "NaP"},
    };
    for (auto& c : cases) EXPECT_EQ(name(c.got), c.want);
    EXPECT_TRUE(support_post_texts().empty());
}

// The ratio comes from the midicents: divdiv drops the fraction of 13200 / 6000 = 2.2. B#-1 is one
// step below C0 but has 0 midicents, so as a divisor it counts as zero and posts.
TEST(Pitch, DivisionOfPitches) {
    EXPECT_EQ(P(0, t_pitch::natural, 10) / t_pitch::middleC, R(2, 1));
    EXPECT_EQ(P(0, t_pitch::natural, 11).divdiv(t_pitch::middleC), 2);
    EXPECT_TRUE(support_post_texts().empty());
    EXPECT_EQ(t_pitch::middleC / P(6, t_pitch::sharp, -1), R(1, 0));
    EXPECT_EQ(support_post_texts(post_kind::error),
              std::vector<std::string>{"Illegal division by C0 (or one of its enharmonic pitches) detected."});
}

TEST(Pitch, Ordering) {
    // Both sound at 6000 midicents, so the staff position decides: B#4 has 34 steps, C5 has 35.
    // Equality asks for the same spelling, not the same sound.
    t_pitch bsharp4 = P(6, t_pitch::sharp, 4), c5 = t_pitch::middleC;
    EXPECT_TRUE(bsharp4 < c5);
    EXPECT_FALSE(bsharp4 == c5);
    EXPECT_TRUE(bsharp4 != c5);
    EXPECT_TRUE(P(0, t_pitch::flat, 5) > P(6, t_pitch::natural, 4));
    EXPECT_TRUE(c5 <= c5);
    EXPECT_TRUE(c5 >= bsharp4);
    EXPECT_FALSE(t_pitch::NaP < t_pitch::NaP);
    EXPECT_EQ(c5.sgn(), 1);
    EXPECT_EQ(t_pitch::C0.sgn(), 0);
    EXPECT_EQ(P(6, t_pitch::natural, -1).sgn(), -1);
}

TEST(Pitch, FromMidicents) {
    // The division is the number of parts of a whole tone to round to, and 0 keeps the value: 6150
    // with 2 goes to 6200, a D5. 6033.3 lies 33.3 / 200 = 333/2000 above C5; the text writes 1/8
    // of that as ^ and the remaining 83/2000 after the octave.
    struct {
        double mc;
        long division;
        _accidentals_preferences pref;
        const char* want;
    } cases[] = {
        {6000, 0, ACCIDENTALS_AUTO, "C5"},       {6100, 0, ACCIDENTALS_AUTO, "C#5"},
        {6300, 0, ACCIDENTALS_AUTO, "Eb5"},      {6600, 0, ACCIDENTALS_AUTO, "F#5"},
        {6800, 0, ACCIDENTALS_AUTO, "Ab5"},      {7000, 0, ACCIDENTALS_AUTO, "Bb5"},
        {6100, 0, ACCIDENTALS_FLATS, "Db5"},     {7000, 0, ACCIDENTALS_SHARPS, "A#5"},
        {6050, 4, ACCIDENTALS_AUTO, "Cq5"},      {6050, 0, ACCIDENTALS_AUTO, "Cq5"},
        {6150, 2, ACCIDENTALS_AUTO, "D5"},       {7199, 2, ACCIDENTALS_AUTO, "C6"},
        {-100, 0, ACCIDENTALS_AUTO, "-Db0"},     {6033.3, 0, ACCIDENTALS_AUTO, "C^5+83/2000t"},
        {1e300, 2, ACCIDENTALS_AUTO, nullptr},  // any result, but no undefined behaviour
        {0. / 0., 0, ACCIDENTALS_AUTO, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mc);
        t_pitch p = t_pitch::fromMC(c.mc, c.division, c.pref);
        if (c.want) {
            EXPECT_EQ(name(p), c.want);
        }
    }
    // The text -Db0 in the table is only how a negative pitch is written; the fields hold B
    // natural in octave -1.
    t_pitch b = t_pitch::fromMC(-100);
    EXPECT_EQ(b, P(6, t_pitch::natural, -1));
    t_pitch fine = t_pitch::fromMC(6033.3);
    EXPECT_EQ(fine.alter(), t_rat<int>(333, 2000));
    EXPECT_EQ(fine.octave(), 5);
}

TEST(Pitch, FromMidicentsWithTables) {
    // Key of F: B is flat, so 7000 reads as Bb; B natural is still B.
    R degrees[7] = {R(0, 1), R(0, 1), R(0, 1), R(0, 1), R(0, 1), R(0, 1), R(-1, 2)};
    EXPECT_EQ(name(t_pitch::fromMC(7000, 2, ACCIDENTALS_SHARPS, degrees, nullptr)), "Bb5");
    EXPECT_EQ(name(t_pitch::fromMC(7100, 2, ACCIDENTALS_AUTO, degrees, nullptr)), "B5");
    // A C flat table entry spells 7100 as Cb of the next octave.
    R cflat[7] = {R(-1, 2), R(0, 1), R(0, 1), R(0, 1), R(0, 1), R(0, 1), R(0, 1)};
    EXPECT_EQ(name(t_pitch::fromMC(7100, 2, ACCIDENTALS_AUTO, cflat, nullptr)), "Cb6");
    // Position table: C (position 0) spelled B#, one octave down.
    R positions[48];
    for (auto& r : positions) r = R(0, 1);
    // The entry is the alteration of the spelled pitch: 6000 less the 100 of a sharp is 5900, a
    // B4, so letter and octave both move down.
    positions[0] = R(1, 2);
    EXPECT_EQ(name(t_pitch::fromMC(6000, 2, ACCIDENTALS_AUTO, nullptr, positions)), "B#4");
}

// Ties go two ways. An alteration halfway between two steps goes towards zero, so 3/8 becomes 1/4
// and -3/8 becomes -1/4. Midicents go away from zero, so 6150 becomes 6200 and -50 becomes -100. A
// division of 0 turns rounding off.
TEST(Pitch, Rounding) {
    EXPECT_EQ(P(0, t_rat<int>(3, 8), 5).approx(4LL).alter(), t_rat<int>(1, 4));
    EXPECT_EQ(P(0, t_rat<int>(-3, 8), 5).approx(4LL).alter(), t_rat<int>(-1, 4));
    EXPECT_EQ(P(0, t_rat<int>(-2, 5), 5).approx(4LL).alter(), t_rat<int>(-1, 2));
    EXPECT_EQ(P(0, t_rat<int>(3, 8), 5).approx(t_rat<int>(4, 1)).alter(), t_rat<int>(1, 4));
    EXPECT_EQ(P(0, t_rat<int>(3, 8), 5).approx(0LL).alter(), t_rat<int>(3, 8));
    EXPECT_EQ(t_pitch::NaP.approx(4LL), t_pitch::NaP);
    EXPECT_DOUBLE_EQ(t_pitch::approx(6149.0, 2), 6100);
    EXPECT_DOUBLE_EQ(t_pitch::approx(6150.0, 2), 6200);
    EXPECT_DOUBLE_EQ(t_pitch::approx(-50.0, 2), -100);
    EXPECT_DOUBLE_EQ(t_pitch::approx(6149.0, 0), 6149);
    EXPECT_EQ(t_pitch::approx(R(6150, 1), R(2, 1)), R(6200, 1));
    EXPECT_EQ(t_pitch::approx(R(-50, 1), R(2, 1)), R(-100, 1));
    EXPECT_EQ(t_pitch::approx(R(12299, 2), R(2, 1)), R(6100, 1));
}

TEST(Pitch, TextForms) {
    // Accidental signs are joined until less than 1/8 of a tone is left, which follows the octave
    // as a fraction: 3/16 is ^ plus 1/16t. Degree 7 reads NaP here, while toMC counts an unknown
    // degree as C.
    struct {
        t_pitch p;
        bool with_octave, plain_negative, add_space;
        const char* want;
    } cases[] = {
        {P(0, t_rat<int>(3, 4), 5), true, false, false, "C#q5"},
        {P(0, t_rat<int>(5, 4), 5), true, false, false, "Cxq5"},
        {P(0, t_rat<int>(-3, 4), 5), true, false, false, "Cbd5"},
        {P(0, t_rat<int>(-1, 1), 5), true, false, false, "Cbb5"},
        {P(0, t_rat<int>(3, 16), 5), true, false, false, "C^5+1/16t"},
        {P(0, t_rat<int>(-1, 16), 5), true, false, false, "C5-1/16t"},
        {P(0, t_rat<int>(-1, 16), 5), false, false, false, "C-1/16t"},
        {P(3, t_pitch::sharp, 5), false, false, false, "F#"},
        {P(6, t_pitch::natural, -1), true, false, false, "-Db0"},
        {P(6, t_pitch::natural, -1), true, true, false, "B-1"},
        {P(0, t_pitch::sharp, 5), true, false, true, "C#5 "},
        {t_pitch::NaP, true, false, false, "NaP"},
        {t_pitch::NaP, true, false, true, "NaP "},
        {P(7, t_pitch::natural, 5), true, false, false, "NaP"},
    };
    for (auto& c : cases) {
        char buf[64];
        long n = c.p.toTextBuf(buf, sizeof(buf), c.with_octave, c.plain_negative, c.add_space);
        EXPECT_EQ(std::string(buf), c.want);
        EXPECT_EQ(n, (long)std::string(c.want).size());
    }
    EXPECT_EQ(t_pitch::middleC.toSym(true, false), gensym("C5"));
    char dummy[4];
    // -1 marks a buffer without room even for the terminator; 0 is the length of an empty text.
    EXPECT_EQ(t_pitch::middleC.toTextBuf(nullptr, 10, true, false, false), -1);
    EXPECT_EQ(t_pitch::middleC.toTextBuf(dummy, 0, true, false, false), -1);
}

TEST(Pitch, TextIsCutToTheBuffer) {
    // Guard bytes after the given size must never be touched.
    struct {
        t_pitch p;
        long size;
        bool add_space;
        const char* want;
    } cases[] = {
        {P(0, t_pitch::sharp, 5), 2, false, "C"},
        {P(0, t_pitch::sharp, 5), 1, false, ""},
        {P(0, t_pitch::sharp, 5), 4, true, "C#5"},
        {P(0, t_pitch::sharp, 5), 5, true, "C#5 "},
        {P(0, t_rat<int>(3, 16), 5), 6, false, "C^5+1"},
        {P(0, t_rat<int>(3, 16), 123456), 5, true, "C^12"},
        {t_pitch::NaP, 3, true, "Na"},
        {t_pitch::NaP, 4, true, "NaP"},
    };
    for (auto& c : cases) {
        char buf[16];
        memset(buf, '@', sizeof(buf));
        long n = c.p.toTextBuf(buf, c.size, true, false, c.add_space);
        EXPECT_EQ(std::string(buf), c.want);
        // The length is that of the text that fitted, not of the full text as with snprintf. The
        // cut may fall inside the octave number, as in C^12.
        EXPECT_EQ(n, (long)strlen(c.want));
        for (long i = c.size; i < (long)sizeof(buf); i++) EXPECT_EQ(buf[i], '@') << "byte " << i;
    }
}

TEST(Pitch, ReadingLettersAndAccidentals) {
    const char* letters = "cdefgabCDEFGAB";
    for (int i = 0; i < 14; i++) EXPECT_EQ(t_pitch::text2degree(letters[i]), i % 7);
    // The accidentals add up, 1/2 + 1/4 + 1 = 7/4, and the cursor stops at the first other
    // character, so the octave can be read from there.
    char text[] = "#qx5";
    char* cursor = text;
    EXPECT_EQ(t_pitch::text2alter(&cursor), t_rat<int>(7, 4));
    EXPECT_EQ(*cursor, '5');
    char digits[] = "5";
    cursor = digits;
    EXPECT_EQ(t_pitch::text2alter(&cursor), t_rat<int>(0, 1));
    EXPECT_EQ(cursor, digits);
    char flats[] = "bdv";
    cursor = flats;
    EXPECT_EQ(t_pitch::text2alter(&cursor), t_rat<int>(-7, 8));
}

TEST(Pitch, Constants) {
    EXPECT_EQ(t_pitch::middleC, P(0, t_pitch::natural, 5));
    EXPECT_EQ(t_pitch::C0.toMC(), R(0, 1));
    EXPECT_EQ(t_pitch::illegal, t_rat<int>(0, 0));
    EXPECT_EQ(t_pitch::NaP.alter(), t_pitch::illegal);
    EXPECT_NE(t_pitch::pm, nullptr);
    // The tables take two degrees in octave 0: C minus D falls below C0, to Bb in octave -1.
    EXPECT_EQ(t_pitch::pm->getSum(2, 2), P(4, t_pitch::sharp, 0));
    EXPECT_EQ(t_pitch::pm->getDiff(0, 1), P(6, t_pitch::flat, -1));
}

}  // namespace
