// The three fields of a pitch as each way of making one leaves them: stored
// unchanged, from a degree alone, from steps and midicents, and from
// midicents; and the steps-and-midicents pair read back.
#include "fixture.h"
#include "values/lumo_pitch.h"

#include <string>

namespace {

// Checks the stored degree, octave and alteration directly, where a text would hide them: an
// unknown degree, for instance, is written as NaP but stays in its field. A table runs each way of
// making a pitch through expect_fields, and a second test takes pitches to steps and midicents and
// back.
typedef t_rat<int> A;

struct fields {
    int degree, octave;
    A alter;
};

void expect_fields(const t_pitch& p, const fields& f, const std::string& what) {
    EXPECT_EQ(p.degree(), f.degree) << what;
    EXPECT_EQ(p.octave(), f.octave) << what;
    EXPECT_EQ(p.alter().num(), f.alter.num()) << what;
    EXPECT_EQ(p.alter().den(), f.alter.den()) << what;
}

}  // namespace

TEST(PitchFields, EachConstructionLeavesItsFields) {
    t_pitch set_later;
    set_later.set(4, A(1, 2), 3);
    // Octave and degree are the floored quotient and remainder of the steps by 7, so -8 is octave
    // -2, degree 6. The alteration is what the midicents add to that natural: -1250 is 50 above
    // B-2 at -1300, and 50 / 200 = 1/4.
    struct {
        const char* what;
        t_pitch p;
        fields f;
    } cases[] = {
        {"stored", t_pitch(2, A(1, 2), 4), {2, 4, A(1, 2)}},
        {"not normalised", t_pitch(9, A(3, 1), -2), {9, -2, A(3, 1)}},
        {"set", set_later, {4, 3, A(1, 2)}},
        {"degree only", t_pitch(3), {3, 0, A(0, 1)}},
        {"steps 36, 6100 mc", t_pitch(t_pitch::_stepsAndMC{36, A(6100, 1)}), {1, 5, A(-1, 2)}},
        {"steps -1, -100 mc", t_pitch(t_pitch::_stepsAndMC{-1, A(-100, 1)}), {6, -1, A(0, 1)}},
        {"steps -8, -1250 mc", t_pitch(t_pitch::_stepsAndMC{-8, A(-1250, 1)}), {6, -2, A(1, 4)}},
        {"from 6100", t_pitch::fromMC(6100), {0, 5, A(1, 2)}},
        {"from -100", t_pitch::fromMC(-100), {6, -1, A(0, 1)}},
        {"from 6100, flats", t_pitch::fromMC(6100, 2, ACCIDENTALS_FLATS), {1, 5, A(-1, 2)}},
    };
    for (auto& c : cases) expect_fields(c.p, c.f, c.what);
}

TEST(PitchFields, StepsAndMidicentsRoundTrip) {
    for (t_pitch p : {t_pitch(1, A(-1, 2), 5), t_pitch(6, A(1, 4), -2), t_pitch::middleC, t_pitch(5, A(0, 1), 0)}) {
        t_pitch::_stepsAndMC smc = p.toStepsAndMC();
        EXPECT_EQ(smc.steps, p.degree() + 7L * p.octave());
        t_pitch back(smc);
        EXPECT_TRUE(back == p) << p.degree() << " " << p.octave();
    }
}
