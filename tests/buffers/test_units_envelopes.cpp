// Units of buffer objects and breakpoint envelopes: conversions, the unit
// attributes' keywords, working lists and the envelope iterator.
#include "buffer_test_util.h"
#include "llll_check.h"

#include "forms/llll_commons.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/lumo_mem.h"
#include "buffers/orvo.conversions.h"
#include "buffers/orvo.utils.h"
#include "parsers/strparser/strparser.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The guard skips the set-up when the common symbols are already there, so whichever code runs
// first fills them and this hook does no second initialisation.
support_on_start units_start([] {
    if (!_llllobj_common_symbols) llllobj_common_symbols_init();
});

// Fill callback for make_buffer. The conversions below are checked against frame counts and sample
// rates, so silent content is enough.
float zero(long, long) {
    return 0.f;
}

// A bare record carrying the unit fields; the conversions read nothing else.
t_orvobufobj units(char timeunit = 0, char envtimeunit = 2, char ampunit = 0, char envampunit = 0, char pitchunit = 0) {
    t_orvobufobj x;
    // Clears the whole record first, so that fields not set below read as zero; it has to come
    // before the assignments or it would wipe them. Note that a call without arguments leaves
    // envtimeunit at 2 while the other units are 0.
    std::memset(&x, 0, sizeof(x));
    x.timeunit = timeunit;
    x.envtimeunit = envtimeunit;
    x.ampunit = ampunit;
    x.envampunit = envampunit;
    x.pitchunit = pitchunit;
    return x;
}

}  // namespace

TEST(Units, PlainConversions) {
    // 250 ms at 44100 Hz is 250 * 44.1 = 11025 samples. The fsamps form keeps the fraction, as
    // 44.1 for 1 ms shows, and the samps form gives the whole number 44.
    EXPECT_DOUBLE_EQ(orvo_ms_to_fsamps(250, 44100), 11025);
    EXPECT_EQ(orvo_ms_to_samps(250, 44100), 11025);
    EXPECT_DOUBLE_EQ(orvo_ms_to_fsamps(1, 44100), 44.1);
    EXPECT_EQ(orvo_ms_to_samps(1, 44100), 44);
    EXPECT_EQ(orvo_ms_to_samps(0.5 / 44.1, 44100), 1);  // halves away from zero
    EXPECT_EQ(orvo_ms_to_samps(-0.5 / 44.1, 44100), -1);
    // Times no long can count saturate (UBSan would report the plain cast).
    EXPECT_EQ(orvo_ms_to_samps(1e300, 44100), LONG_MAX);
    // Infinity saturates like a huge finite time, while NaN, which has no side to saturate to,
    // becomes 0.
    EXPECT_EQ(orvo_ms_to_samps(-HUGE_VAL, 44100), LONG_MIN);
    EXPECT_EQ(orvo_ms_to_samps(std::nan(""), 44100), 0);
    EXPECT_NEAR(orvo_samps_to_ms(0.5, 44100), 0.0113378, 1e-7);
    EXPECT_NEAR(orvo_db_to_linear(-6), 0.501187, 1e-6);
    // Zero amplitude has no finite decibel value. The check accepts an infinity of either sign.
    EXPECT_TRUE(std::isinf(orvo_linear_to_db(0)));
    EXPECT_DOUBLE_EQ(orvo_cents_to_ratio(1200), 2);
    // Cents are 1200 * log2(ratio): an octave gives 1200, the fifth 3/2 gives about 701.955.
    EXPECT_NEAR(orvo_ratio_to_cents(1.5), 701.955, 1e-3);
}

TEST(Units, ObjectConversionsFollowTheUnitFields) {
    owned_buffers bs;
    // The odd length matters: half of 1001 frames is 500.5, a value on which rounding (501) and
    // truncation (500) differ. An even length would hide the difference between the two
    // conversions to whole samples.
    t_buffer_obj* b = bs.add(make_buffer("units_b", 1001, 1, 44100, zero));
    struct {
        char unit;
        double value, ms, fsamps;
        long samps;
    } cases[] = {
        {0, 250, 250, 11025, 11025},  {1, 441, 10, 441, 441}, {2, 0.5, 1001 / 44.1 * 0.5, 500.5, 501},
        {7, 250, 250, 11025, 11025},  // a unit outside the keywords reads as ms
        {-1, 250, 250, 11025, 11025},
    };
    for (auto& c : cases) {
        t_orvobufobj x = units(c.unit);
        // The unit is streamed as an int because a char would print as a raw character in the
        // failure message.
        EXPECT_NEAR(orvobufobj_input_to_ms(&x, c.value, b), c.ms, 1e-9) << int(c.unit);
        EXPECT_NEAR(orvobufobj_input_to_fsamps(&x, c.value, b), c.fsamps, 1e-9) << int(c.unit);
        EXPECT_EQ(orvobufobj_input_to_samps(&x, c.value, b), c.samps) << int(c.unit);
    }
    t_atom a;
    t_orvobufobj rel = units(2);
    atom_setfloat(&a, 0.5);
    EXPECT_EQ(orvobufobj_atom_to_samps(&rel, &a, b), 500);  // truncated, unlike the rounding above
    orvobufobj_samps_to_atom(&rel, 500, b, &a);
    EXPECT_EQ(atom_gettype(&a), A_FLOAT);
    // The expected quotient is formed from float operands and only then widened. Dividing as
    // doubles would give a value too far from the single-precision one for this comparison.
    EXPECT_DOUBLE_EQ(atom_getfloat(&a), (double)(500.f / 1001.f));  // single precision
    t_orvobufobj samps = units(1);
    orvobufobj_samps_to_atom(&samps, 12, b, &a);
    // With the unit in samples the position is written as an integer atom, whereas the ratio above
    // needs a float atom.
    EXPECT_EQ(atom_gettype(&a), A_LONG);

    // Amplitude in decibels, pitch as a ratio. So -6 becomes 10^(-6/20) = 0.501187, linear 0.5
    // goes back out as 20 * log10(0.5) = -6.0206, and ratio 2 is 1200 cents.
    t_orvobufobj db = units(0, 2, 1, 0, 2);
    EXPECT_NEAR(orvobufobj_input_to_linear(&db, -6), 0.501187, 1e-6);
    EXPECT_DOUBLE_EQ(orvobufobj_input_to_db(&db, -6), -6);
    EXPECT_NEAR(orvobufobj_linear_to_output(&db, 0.5), -6.0206, 1e-4);
    EXPECT_NEAR(orvobufobj_input_to_cents(&db, 2), 1200, 1e-9);
    // Pitch unit 1 counts in semitones of 100 cents, hence 60 gives 6000. Amplitude unit 0 is
    // linear already, so -6 comes back unchanged.
    t_orvobufobj midi = units(0, 2, 0, 0, 1);
    EXPECT_DOUBLE_EQ(orvobufobj_input_to_cents(&midi, 60), 6000);
    EXPECT_DOUBLE_EQ(orvobufobj_input_to_linear(&midi, -6), -6);
    // amplitude and pitch units outside the keywords pass the value on
    t_orvobufobj other = units(0, 2, 7, 0, 7);
    EXPECT_DOUBLE_EQ(orvobufobj_input_to_linear(&other, -6), -6);
    EXPECT_DOUBLE_EQ(orvobufobj_input_to_db(&other, -6), -6);
    EXPECT_DOUBLE_EQ(orvobufobj_input_to_cents(&other, 2), 2);
}

TEST(Units, AttributeKeywords) {
    typedef t_max_err (*setter)(t_orvobufobj*, t_object*, long, t_atom*);
    // Each row names a setter and the byte offset of the field it writes, so one loop can check
    // setters for different fields.
    struct {
        setter set;
        size_t field;
        const char* word;
        char expected;
    } cases[] = {
        {orvobufobj_setattr_timeunit, offsetof(t_orvobufobj, timeunit), "samples", 1},
        {orvobufobj_setattr_timeunit, offsetof(t_orvobufobj, timeunit), "durationratio", 2},
        {orvobufobj_setattr_timeunit, offsetof(t_orvobufobj, timeunit), "seconds", 0},  // unknown: unchanged
        {orvobufobj_setattr_envtimeunit, offsetof(t_orvobufobj, envtimeunit), "ms", 0},
        {orvobufobj_setattr_ampunit, offsetof(t_orvobufobj, ampunit), "dB", 1},
        {orvobufobj_setattr_envampunit, offsetof(t_orvobufobj, envampunit), "dB", 0},  // smaller keyword set
        {orvobufobj_setattr_envampunit, offsetof(t_orvobufobj, envampunit), "decibel", 1},
        {orvobufobj_setattr_pitchunit, offsetof(t_orvobufobj, pitchunit), "semitones", 1},
        {orvobufobj_setattr_pitchunit, offsetof(t_orvobufobj, pitchunit), "fr", 2},
    };
    for (auto& c : cases) {
        // All units start at 0, so a row with a refused keyword expects 0, the value from before
        // the call.
        t_orvobufobj x = units(0, 0, 0, 0, 0);
        t_atom a;
        atom_setsym(&a, gensym(c.word));
        // The setter returns 0 for unknown keywords too; a caller can't tell from the result that
        // the field was left alone.
        EXPECT_EQ(c.set(&x, nullptr, 1, &a), 0);
        EXPECT_EQ(reinterpret_cast<char*>(&x)[c.field], c.expected) << c.word;
    }
    // Refused keywords are dropped without a message, unlike the refused numbers below, which post
    // an error.
    EXPECT_TRUE(platform_posts().empty());

    // A long is stored, also outside the keywords' values (the conversions
    // read those as their default unit); only one that the char field cannot
    // hold is refused, and the field keeps its value.
    struct {
        setter set;
        size_t field;
        const char* name;
    } setters[] = {
        {orvobufobj_setattr_timeunit, offsetof(t_orvobufobj, timeunit), "timeunit"},
        {orvobufobj_setattr_envtimeunit, offsetof(t_orvobufobj, envtimeunit), "envtimeunit"},
        {orvobufobj_setattr_ampunit, offsetof(t_orvobufobj, ampunit), "ampunit"},
        {orvobufobj_setattr_envampunit, offsetof(t_orvobufobj, envampunit), "envampunit"},
        {orvobufobj_setattr_pitchunit, offsetof(t_orvobufobj, pitchunit), "pitchunit"},
    };
    for (auto& k : setters) {
        t_orvobufobj y = units(0, 0, 0, 0, 0);
        char* field = reinterpret_cast<char*>(&y) + k.field;
        t_atom v;
        // Both ends of the signed char range are included, and -128 comes last on purpose: it is
        // the value the refusal loop below expects to find still in the field.
        for (long stored : {2L, 7L, 3L, -1L, 127L, -128L}) {
            atom_setlong(&v, stored);
            k.set(&y, nullptr, 1, &v);
            EXPECT_EQ(*field, stored) << k.name;
        }
        EXPECT_TRUE(platform_posts().empty()) << k.name;
        for (long refused : {128L, 256L, -129L, (long)LLONG_MAX}) {
            atom_setlong(&v, refused);
            k.set(&y, nullptr, 1, &v);
            // A plain narrowing would turn 256 into 0 and -129 into 127, which this catches. It
            // would turn 128 into -128, the value already stored, so for that case only the error
            // text below shows the refusal.
            EXPECT_EQ(*field, -128) << k.name << " " << refused;
            EXPECT_EQ(support_post_texts(post_kind::error).back(),
                      "Bad value " + std::to_string(refused) + " for " + k.name);
        }
        // The posts are emptied because the next setter's accepted values are checked against an
        // empty list.
        platform_clear_posts();
    }
    t_orvobufobj x = units(2);
    t_atom a;
    atom_setfloat(&a, 1.0);  // other atom types change nothing
    orvobufobj_setattr_timeunit(&x, nullptr, 1, &a);
    orvobufobj_setattr_timeunit(&x, nullptr, 0, nullptr);
    EXPECT_EQ(x.timeunit, 2);
}

TEST(Envelopes, WorkingListsConvertTimesAndValues) {
    owned_buffers bs;
    // A relative envelope time is scaled by the last frame index, not by the frame count: 0.5
    // gives 22050 and 1 gives 44100 for 44101 frames. Scaling by the count would give 22050.5 and
    // 44101. The plain conversions tested above do use the full count.
    t_buffer_obj* b44101 = bs.add(make_buffer("env_b1", 44101, 1, 44100, zero));
    t_buffer_obj* b48k = bs.add(make_buffer("env_b2", 10, 1, 48000, zero));
    struct {
        const char* given;
        char envtimeunit;
        t_buffer_obj* buf;
        const char* expected;
    } cases[] = {
        {"[[0.5 2] [1 2]]", 2, b44101, "[ 22050. 2 ] [ 44100. 2 ]"},
        {"[[250 2]]", 0, b48k, "[ 12000. 2 ]"},
        {"250", 0, b48k, "250"},  // bare numbers are not times
        {"[[3 1 0.5]]", 1, b48k, "[ 3 1 0.5 ]"},
        {"[2 3]", 2, b48k, "2 3"},            // a flat sublist gives the flat list
        {"[[x 1]]", 2, b48k, "[ x 1 ]"},      // a non-number time stays
        {"[[10 2]]", 7, b48k, "[ 480. 2 ]"},  // a unit outside the keywords is ms
    };
    for (auto& c : cases) {
        t_llll* given = llll_from_text_buf(c.given);
        // A failed parse ends the test here, before given->head is read.
        ASSERT_NE(given, nullptr) << c.given;
        t_orvobufobj x = units(0, c.envtimeunit);
        // The outer brackets make the whole envelope one element, which is why the head is passed.
        // The result is a list of its own, freed apart from the source.
        t_llll* env = orvobufobj_llllelem_to_env_samples(&x, given->head, c.buf);
        EXPECT_EQ(system_text_of(env), c.expected) << c.given;
        llll_free(env);
        llll_free(given);
    }
    t_orvobufobj none = units();
    // A null element yields an empty list rather than null, so the caller can read its size and
    // must still free it.
    t_llll* empty = orvobufobj_llllelem_to_env_samples(&none, nullptr, b48k);
    EXPECT_EQ(empty->size, 0u);
    llll_free(empty);

    // value conversions: decibels of bare numbers by ampunit, of points by envampunit
    t_llll* given = llll_from_text_buf("[-6 [0 -6] [1 0]]");
    // The two amplitude units differ here, so the result shows which one is applied: the bare -6
    // is converted by ampunit, while the -6 inside the point stays, as envampunit is linear.
    t_orvobufobj amp = units(0, 1, 1, 0);
    t_llll* lin = orvobufobj_llllelem_to_linear(&amp, given->head);
    EXPECT_NEAR(hatom_getdouble(&lin->head->value), 0.501187, 1e-6);
    EXPECT_EQ(hatom_getdouble(&hatom_getllll(&lin->head->next->value)->head->next->value), -6);
    llll_free(lin);
    llll_free(given);
    given = llll_from_text_buf("[[0 2] [10 4]] 1.5");
    // Ratios 2 and 4 are one and two octaves, so 1200 and 2400 cents. The times are in samples
    // already and keep their integer form.
    t_orvobufobj cents = units(0, 1, 0, 0, 2);
    t_llll* c = orvobufobj_llllelem_to_cents_and_samples(&cents, given->head, b48k);
    EXPECT_EQ(system_text_of(c), "[ 0 1200. ] [ 10 2400. ]");
    llll_free(c);
    t_orvobufobj semis = units(0, 1, 0, 0, 1);
    // The tail is the bare number 1.5, read as semitones: 1.5 * 100 = 150 cents, with no time to
    // convert.
    c = orvobufobj_llllelem_to_cents_and_samples(&semis, given->tail, b48k);
    EXPECT_EQ(system_text_of(c), "150.");
    llll_free(c);
    llll_free(given);

    // remap onto 0..1, and the empty range refused with the values kept
    t_llll* r = llll_from_text_buf("[[0 5] [10 15]]");
    t_orvobufobj rx = units(0, 1);
    // Each y becomes (y - 5) / (15 - 5), so 5 maps to 0 and 15 to 1.
    t_llll* m = orvobufobj_llllelem_remap_y_to_0_1_and_x_to_samples(&rx, r->head, b48k, 5, 15, 0);
    EXPECT_EQ(system_text_of(m), "[ 0 0. ] [ 10 1. ]");
    llll_free(m);
    // Equal bounds would mean dividing by zero. The call posts one error and still returns a list
    // that has to be freed.
    m = orvobufobj_llllelem_remap_y_to_0_1_and_x_to_samples(&rx, r->head, b48k, 5, 5, 0);
    EXPECT_EQ(system_text_of(m), "[ 0 5 ] [ 10 15 ]");
    EXPECT_EQ(support_post_texts(post_kind::error).size(), 1u);
    llll_free(m);
    // A null list gives null back, in contrast to the element version above, which gives an empty
    // list for a null element.
    EXPECT_EQ(orvobufobj_llll_remap_y_to_0_1_and_x_to_samples(&rx, nullptr, b48k, 0, 1, 0), nullptr);
    llll_free(r);
}

TEST(Envelopes, IteratorWalksAlongTheSlopes) {
    // Before the first point the walk holds the first y, after the last point the last y. Slope 0
    // is a straight line. Slope 0.5 halfway gives 0.125, which is 0.5 cubed, and -0.5 gives the
    // mirrored 1 - 0.125 = 0.875.
    struct {
        const char* env;
        std::vector<std::pair<long, double>> walk;
    } cases[] = {
        {"[0 1 0] [100 3 0]", {{-10, 1}, {0, 1}, {50, 2}, {100, 3}, {1000, 3}}},
        {"[0 0] [100 1 0.5]", {{50, 0.125}}},  // the right point's slope shapes the segment
        {"[0 0] [100 1 -0.5]", {{50, 0.875}}},
        {"[10 2] [20 4] [30 0]", {{5, 2}, {15, 3}, {25, 2}, {30, 0}}},
        {"", {{0, 0}, {99, 0}}},     // an empty envelope walks to 0
        {"4", {{0, 4}, {1000, 4}}},  // a single number
    };
    for (auto& c : cases) {
        t_llll* env = llll_from_text_buf(c.env);
        // The default of 9 must not show up in these rows: an empty list still counts as an
        // envelope and walks to 0. Only a null list, tested below, falls back to the default.
        t_orvo_envelope_iterator it = orvo_envelope_iterator_create(env, 9, 0);
        // The times in each row ascend, as the iterator moves along the envelope from call to
        // call.
        for (auto& w : c.walk)
            EXPECT_NEAR(orvo_envelope_iterator_walk_interp(&it, w.first, 0), w.second, 1e-12)
                << c.env << " at " << w.first;
        // rewound, the walk starts again
        orvo_envelope_iterator_reset(&it);
        EXPECT_NEAR(orvo_envelope_iterator_walk_interp(&it, c.walk[0].first, 0), c.walk[0].second, 1e-12) << c.env;
        // The list stays with the test and is freed only after the last walk over it.
        llll_free(env);
    }
    t_orvo_envelope_iterator none = orvo_envelope_iterator_create(nullptr, 9, 1);
    EXPECT_EQ(orvo_envelope_iterator_walk_interp(&none, 5, 0), 9);  // never turned from decibels
    t_llll* four = llll_from_text_buf("4");
    t_orvo_envelope_iterator db4 = orvo_envelope_iterator_create(four, 0, 1);
    // The decibel flag leaves a lone number alone, just like the default; only the y values of
    // points are converted, as the next envelope shows with -6 giving 0.501187.
    EXPECT_EQ(orvo_envelope_iterator_walk_interp(&db4, 5, 0), 4);
    llll_free(four);
    t_llll* dbenv = llll_from_text_buf("[0 -6] [10 -6]");
    t_orvo_envelope_iterator dbit = orvo_envelope_iterator_create(dbenv, 0, 1);
    EXPECT_NEAR(orvo_envelope_iterator_walk_interp(&dbit, 5, 0), 0.501187, 1e-6);
    llll_free(dbenv);

    // from an element: a sublist is an envelope, a number a constant, null the default
    t_llll* holder = llll_from_text_buf("[[0 2] [10 4]] 7");
    // The default 5 differs from both expected results, 3 halfway between the points and 7 for the
    // constant, so falling back to it by mistake would be noticed.
    t_orvo_envelope_iterator e1 = orvo_envelope_iterator_create_from_llllelem(holder->head, 5, 0);
    EXPECT_EQ(orvo_envelope_iterator_walk_interp(&e1, 5, 0), 3);
    t_orvo_envelope_iterator e2 = orvo_envelope_iterator_create_from_llllelem(holder->head->next, 5, 0);
    EXPECT_EQ(orvo_envelope_iterator_walk_interp(&e2, 5, 0), 7);
    t_orvo_envelope_iterator e3 = orvo_envelope_iterator_create_from_llllelem(nullptr, 5, 0);
    EXPECT_EQ(orvo_envelope_iterator_walk_interp(&e3, 5, 0), 5);
    llll_free(holder);
}

TEST(Envelopes, PointsAndLastX) {
    // Slopes are clamped to -1..1, so 5 reads as 1 and -3 as -1. A slope that isn't a number, or a
    // missing y or slope, reads as 0. A bare number or an empty sublist gives a point of zeros.
    t_llll* pts = llll_from_text_buf("[10 1 5] [10 1 x] [10] [10 1 -3] 4 []");
    struct {
        double x, y, slope;
    } expected[] = {{10, 1, 1}, {10, 1, 0}, {10, 0, 0}, {10, 1, -1}, {0, 0, 0}, {0, 0, 0}};
    // k pairs each element with its expected row, so the text and the table must keep the same
    // order and length.
    long k = 0;
    for (t_llllelem* el = pts->head; el; el = el->next, k++) {
        t_pts p = elem_to_pts(el);
        EXPECT_EQ(p.x, expected[k].x) << k;
        EXPECT_EQ(p.y, expected[k].y) << k;
        EXPECT_EQ(p.slope, expected[k].slope) << k;
    }
    llll_free(pts);

    t_llll* envs = llll_from_text_buf("[[0 1] [2.5 3]] [[0 1] [7 3]] 3");
    t_atom a;
    // The atom keeps the type of the x it came from: 2.5 stays a float and 7 an integer.
    orvo_envelope_get_max_x(envs->head, &a);
    EXPECT_EQ(atom_gettype(&a), A_FLOAT);
    EXPECT_EQ(atom_getfloat(&a), 2.5);
    orvo_envelope_get_max_x(envs->head->next, &a);
    EXPECT_EQ(atom_gettype(&a), A_LONG);
    EXPECT_EQ(atom_getlong(&a), 7);
    // A bare number has no points and therefore no x; the atom is still written, as integer 0,
    // rather than keeping the 7 from the previous call.
    orvo_envelope_get_max_x(envs->tail, &a);
    EXPECT_EQ(atom_gettype(&a), A_LONG);
    EXPECT_EQ(atom_getlong(&a), 0);
    llll_free(envs);
}
