// Destinations of buffer operations: a destination that is also one of the
// sources gives what a separate destination gets, and a destination that
// does not get the size asked for is refused with nothing written.
#include "buffers/orvo.channels.h"
#include "buffers/orvo.editing.h"
#include "buffers/orvo.fades.h"
#include "buffers/orvo.files.h"
#include "buffers/orvo.filters.h"
#include "buffers/orvo.mix.h"
#include "buffers/orvo.pan.h"
#include "buffers/orvo.resample.h"
#include "buffer_test_util.h"

#include "foundation/llll_append.h"
#include "math/llll_expr_commons.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What a buffer holds, to compare two runs.
struct snapshot {
    long frames;
    long channels;
    double sr;
    std::vector<float> samples;
    // The samples are compared without a tolerance, since both runs should do the same arithmetic
    // on the same input. A NaN differs from itself, so a NaN in the result fails the comparison
    // even if both runs have it.
    bool operator==(const snapshot& o) const {
        return frames == o.frames && channels == o.channels && sr == o.sr && samples == o.samples;
    }
};

// The samples are copied out, so a snapshot stays good after its buffer is resized, overwritten or
// freed.
snapshot snap(t_buffer_obj* b) {
    return {static_cast<long>(buffer_getframecount(b)), static_cast<long>(buffer_getchannelcount(b)),
            buffer_getsamplerate(b), buffer_contents(b)};
}

// Lets a failed comparison print the two snapshots. Twelve samples are enough for one channel of a
// stereo buffer to show where it departs, and keep the message short.
std::ostream& operator<<(std::ostream& os, const snapshot& s) {
    os << s.frames << "x" << s.channels << " @" << s.sr << ":";
    for (size_t i = 0; i < s.samples.size() && i < 12; i++) os << " " << s.samples[i];
    return os;
}

struct shape {
    long frames;
    long channels;
    double sr;
};

// A buffer of the shape whose samples tell its role apart from the others.
t_buffer_obj* make_role(const shape& sh, int role) {
    // The role sets both the height and the phase of the sine: role 0 peaks near 0.1, role 3 near
    // 0.4. An operation that reads the wrong buffer, or reads a source after overwriting it,
    // therefore gives other samples.
    std::vector<float> v;
    for (long f = 0; f < sh.frames; f++)
        for (long c = 0; c < sh.channels; c++)
            v.push_back(static_cast<float>(0.1 * (role + 1) * std::sin(0.7 * f + 1.3 * c + role)));
    // The caller owns the buffer. Its name is new each time, so a buffer of an earlier run can't
    // be taken for it.
    return platform_buffer_new_with(unique_buffer_name("dst_role").c_str(), sh.frames, sh.channels, sh.sr, v.data());
}

t_lexpr* expression(std::vector<const char*> words) {
    std::vector<t_atom> av(words.size());
    for (size_t i = 0; i < words.size(); i++) {
        char* end = nullptr;
        double d = std::strtod(words[i], &end);
        // A word is a number only if strtod used it up to its end. "0.5" becomes a float atom; for
        // "$x1" or "*" nothing is read, end stays on the first character, and the word becomes a
        // symbol.
        if (end && *end == 0)
            atom_setfloat(&av[i], d);
        else
            atom_setsym(&av[i], gensym(words[i]));
    }
    // The caller frees the expression with lexpr_free.
    return lexpr_new(static_cast<long>(av.size()), av.data(), 0, nullptr, nullptr);
}

typedef std::vector<t_buffer_obj*> roles;

// An operation over buffers in fixed roles (its sources and destinations),
// and the ways its destination may be one of its sources: in each, the first
// role is the destination and the others the sources it is.
struct aliasing_case {
    const char* name;
    // One shape for each role. A role that stands in for a source is made in the shape of that
    // source and not in its own.
    std::vector<shape> shapes;
    // {2, 0, 1} reads: role 2 is the destination, and it is the buffer of both role 0 and role 1.
    std::vector<std::vector<int>> aliases;
    std::function<t_orvo_err(roles&)> run;
};

struct outcome {
    t_orvo_err err;
    std::vector<std::string> posts;
    // In the order of the roles; with a shared buffer the same content appears under each of its
    // roles.
    std::vector<snapshot> after;
};

// One run of the case. Separate: every role is its own buffer, those of the
// alias starting as copies of its first source (so that an operation that
// keeps part of its destination sees the same samples). Together: the roles
// of the alias are that source itself.
outcome run_case(const aliasing_case& c, const std::vector<int>& alias, bool together) {
    auto in_alias = [&](int i) { return std::find(alias.begin(), alias.end(), i) != alias.end(); };
    // The first source decides what the shared buffer holds, so in {2, 0, 1} roles 1 and 2 both
    // take the content of role 0.
    int model = alias[1];
    roles r(c.shapes.size(), nullptr);
    for (size_t i = 0; i < r.size(); i++) {
        bool aliased = in_alias(static_cast<int>(i));
        // The slot stays null for now and gets the pointer of the model below, once that buffer
        // surely exists: the destination can come before its source in the list, as in {0, 1}.
        if (aliased && together && static_cast<int>(i) != model) continue;
        // Even in the separate run the aliased roles are copies of the model. The two runs then
        // start from the same samples, and the only difference left is whether the buffers are one
        // or several.
        r[i] = aliased ? make_role(c.shapes[model], model) : make_role(c.shapes[i], static_cast<int>(i));
    }
    if (together)
        for (int i : alias) r[i] = r[model];
    // Cleared after the buffers are made, so that what is counted below comes from the operation
    // alone.
    platform_clear_posts();
    platform_buffer_clear_faults();
    outcome o;
    o.err = c.run(r);
    // The messages are kept with the error, because an operation must also warn alike whether or
    // not its destination is a source.
    o.posts = support_post_texts();
    for (auto* b : r) o.after.push_back(snap(b));
    EXPECT_EQ(platform_buffer_fault_count(), 0) << c.name;
    for (size_t i = 0; i < r.size(); i++) {
        EXPECT_EQ(platform_buffer_lockcount(r[i]), 0) << c.name << " role " << i;
        if (!(together && in_alias(static_cast<int>(i)) && static_cast<int>(i) != model)) object_free(r[i]);
    }
    return o;
}

// The shapes differ in frames and channels, and two also in sample rate. A destination that keeps
// its own format, or takes that of the wrong source, therefore doesn't match.
const shape STEREO = {12, 2, 44100};
const shape MONO = {9, 1, 44100};
const shape TRIPLE = {7, 3, 48000};
const shape SHORT_MONO = {5, 1, 22050};

}  // namespace

// The results are not compared with written values but with each other: each case runs once with
// separate buffers and once with shared ones. A row therefore says nothing about the sound being
// right, only that sharing doesn't change it.
TEST(DestinationIsASource, GivesWhatASeparateDestinationGets) {
    platform_buffer_set_fill(0.125f);  // frames a resize adds and nothing writes must agree too
    const std::vector<aliasing_case> cases = {
        {"clone", {STEREO, MONO}, {{1, 0}}, [](roles& b) { return orvo_buffer_clone(nullptr, b[0], b[1]); }},
        {"copy_format",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_copy_format(nullptr, b[0], b[1]); }},
        {"copychannel",
         {STEREO, STEREO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_copychannel(nullptr, b[0], 0, b[1], 1); }},
        {"extractchannels",
         {TRIPLE, MONO},
         {{1, 0}},
         [](roles& b) {
             // Channel 2 is asked for twice and 7 lies outside the three channels of the source.
             // In place, the second read of 2 must still find the original samples after the first
             // output channels are written.
             long ch[4] = {2, 0, 2, 7};
             return orvo_buffer_extractchannels(nullptr, b[0], b[1], 4, ch);
         }},
        {"extractchannels_from_llll",
         {TRIPLE, MONO},
         {{1, 0}},
         [](roles& b) {
             // A negative channel number goes through the list form here; what it gives only has
             // to be the same in both runs.
             t_llll* ch = llll_get();
             llll_appendlong(ch, -1);
             llll_appendlong(ch, 1);
             t_orvo_err err = orvo_buffer_extractchannels_from_llll(nullptr, b[0], b[1], ch);
             llll_free(ch);
             return err;
         }},
        {"pack",
         {STEREO, MONO, TRIPLE, SHORT_MONO},
         {{3, 0}, {3, 1}, {3, 2}},
         [](roles& b) {
             // The destination is set equal to each of the three sources in turn, so a source that
             // is read late, after others were written, is tested too.
             t_buffer_obj* s[3] = {b[0], b[1], b[2]};
             return orvo_buffer_pack(nullptr, 3, s, b[3]);
         }},
        {"pack_from_llll",
         {STEREO, MONO, SHORT_MONO},
         {{2, 0}, {2, 1}},
         [](roles& b) {
             t_llll* s = list_of_buffers({b[0], b[1]});
             t_orvo_err err = orvo_buffer_pack_from_llll(nullptr, s, b[2]);
             llll_free(s);
             return err;
         }},
        {"lace",
         {TRIPLE, STEREO, SHORT_MONO},
         {{2, 0}, {2, 1}},
         [](roles& b) { return orvo_buffer_lace(nullptr, b[0], b[1], b[2]); }},
        {"gain", {STEREO, MONO}, {{1, 0}}, [](roles& b) { return orvo_buffer_gain(nullptr, b[0], b[1], -6, 1); }},
        {"multiply_inplace",
         {STEREO, MONO},
         {{0, 1}},
         [](roles& b) { return orvo_buffer_multiply_inplace(nullptr, b[0], b[1]); }},
        {"sum_inplace",
         {STEREO, MONO},
         {{0, 1}},
         [](roles& b) { return orvo_buffer_sum_inplace(nullptr, b[0], b[1]); }},
        {"convert_format",
         {TRIPLE, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_convert_format(nullptr, b[0], b[1], ORVO_CHANNEL_CONVERT_CYCLE); }},
        {"pan1d",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) {
             return orvo_buffer_pan1d(nullptr, b[0], b[1], 3, 0.3, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 1, 1);
         }},
        {"pan1d_envelope",
         {TRIPLE, MONO},
         {{1, 0}},
         [](roles& b) {
             // The points reach x = 6, the last of the seven frames of the source. Four output
             // channels from three also make the shared buffer change its size while it is still
             // needed as input.
             t_llll* env = envelope({{0, 0}, {6, 1}});
             t_orvo_err err = orvo_buffer_pan1d_envelope(nullptr, b[0], b[1], 4, env, ORVO_PAN_MODE_CIRCULAR,
                                                         ORVO_PAN_LAW_COSINE, 0.5, 0);
             llll_free(env);
             return err;
         }},
        // source, control, destination; the control may be the source too
        {"pan1d_buffer",
         {MONO, SHORT_MONO, STEREO},
         {{2, 0}, {2, 1}, {2, 0, 1}},
         [](roles& b) {
             return orvo_buffer_pan1d_buffer(nullptr, b[0], b[2], 2, b[1], ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 0,
                                             0);
         }},
        {"gain_envelope",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) {
             // The x of the last point, 11, is the last of the twelve frames, so the gain moves
             // over the whole source.
             t_llll* env = envelope({{0, 1}, {11, 0.25}});
             t_orvo_err err = orvo_buffer_gain_envelope(nullptr, b[0], b[1], env, 0);
             llll_free(env);
             return err;
         }},
        {"normalize",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_normalize(nullptr, b[0], b[1], 0.9, 0.5); }},
        {"normalize_rms",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_normalize_rms(nullptr, b[0], b[1], 0.5, 1); }},
        {"fade",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_fade(nullptr, b[0], b[1], 4, 5, ORVO_FADE_SINE, ORVO_FADE_CURVE, 0, 0.5); }},
        {"fade_ms",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) {
             return orvo_buffer_fade_ms(nullptr, b[0], b[1], 1, 1, ORVO_FADE_LINEAR, ORVO_FADE_LINEAR, 0, 0);
         }},
        {"mix",
         {STEREO, MONO, SHORT_MONO},
         {{2, 0}, {2, 1}},
         [](roles& b) {
             t_buffer_obj* s[2] = {b[0], b[1]};
             // The second source enters at frame 5 and ends at 5 + 9 = 14, past the twelve frames
             // of the first, so the mix is longer than either source and a shared buffer has to
             // grow.
             long offsets[2] = {0, 5};
             t_llll* gains = llll_get();
             llll_appenddouble(gains, 0.5);
             // The second gain is an envelope inside the list, next to a plain number for the
             // first source. It belongs to gains from here on and is freed with it.
             llll_appendllll(gains, envelope({{0, 1}, {8, 0}}));
             t_orvo_err err = orvo_buffer_mix(nullptr, s, 2, b[2], gains, offsets, ORVO_NORMALIZATION_ALWAYS);
             llll_free(gains);
             return err;
         }},
        {"mix_from_llll",
         {MONO, STEREO, SHORT_MONO},
         {{2, 0}, {2, 1}},
         [](roles& b) {
             t_llll* s = list_of_buffers({b[0], b[1]});
             t_llll* offsets = llll_get();
             // One offset for two sources and no gains at all: the list form has to cope with a
             // list shorter than its sources.
             llll_appendlong(offsets, 3);
             t_orvo_err err = orvo_buffer_mix_from_llll(nullptr, s, b[2], nullptr, offsets, ORVO_NORMALIZATION_NEVER);
             llll_free(s);
             llll_free(offsets);
             return err;
         }},
        {"concat",
         {STEREO, MONO, TRIPLE, SHORT_MONO},
         {{3, 0}, {3, 1}, {3, 2}},
         [](roles& b) {
             t_buffer_obj* s[3] = {b[0], b[1], b[2]};
             // The middle source has nine frames but fades of 6 in and 4 out, so its two fades
             // meet inside it. The three sources also differ in channels and rate.
             long fade_out[3] = {6, 4, 2}, fade_in[3] = {2, 6, 4};
             return orvo_buffer_concat(nullptr, s, 3, b[3], fade_out, fade_in, 1, ORVO_FADE_SCURVE, 0.3);
         }},
        {"concat of one",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) {
             // A single source has no neighbour to cross-fade with, and fades are given all the
             // same.
             long fade_out[1] = {6}, fade_in[1] = {3};
             return orvo_buffer_concat(nullptr, &b[0], 1, b[1], fade_out, fade_in, 1, ORVO_FADE_LINEAR, 0);
         }},
        {"onepole",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_onepole(nullptr, b[0], b[1], 2000, 1); }},
        {"biquad",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_biquad(nullptr, b[0], b[1], 0.5, 0.25, 0.125, -0.3, 0.1); }},
        {"expr",
         {STEREO, TRIPLE, MONO, SHORT_MONO},
         {{3, 0}, {3, 1}, {3, 2}},
         [](roles& b) {
             // $x1, $x2 and $x3 stand for the three sources in the order of the array below, which
             // have different lengths and channel counts.
             t_lexpr* e = expression({"$x1", "*", "$x2", "+", "$x3"});
             t_buffer_obj* s[3] = {b[0], b[1], b[2]};
             t_orvo_err err = orvo_buffer_expr(nullptr, e, s, 3, b[3], ORVO_NORMALIZATION_OVERLOAD_ONLY);
             lexpr_free(e);
             return err;
         }},
        {"crop", {STEREO, MONO}, {{1, 0}}, [](roles& b) { return orvo_buffer_crop(nullptr, b[0], b[1], 2, 9); }},
        {"crop from the end",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_crop(nullptr, b[0], b[1], -8, -1); }},
        {"crop_ms",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_crop_ms(nullptr, b[0], b[1], 0.05, 0.2); }},
        {"slice",
         {STEREO, MONO, SHORT_MONO},
         {{1, 0}, {2, 0}},
         [](roles& b) { return orvo_buffer_slice(nullptr, b[0], b[1], b[2], 5); }},
        {"slice at the start",
         {STEREO, MONO, SHORT_MONO},
         {{1, 0}, {2, 0}},
         [](roles& b) { return orvo_buffer_slice(nullptr, b[0], b[1], b[2], 0); }},
        {"split",
         {STEREO, MONO, SHORT_MONO, MONO},
         {{1, 0}, {2, 0}, {3, 0}},
         [](roles& b) {
             t_buffer_obj* outs[3] = {b[1], b[2], b[3]};
             // The second range is reversed, 9 to 3, and the third is given by negative positions.
             // Three outputs are written one after the other, so a source that is also the first
             // output must still be there for the later ranges.
             long starts[3] = {0, 9, -4}, ends[3] = {4, 3, -1};
             return orvo_buffer_split(nullptr, b[0], outs, starts, ends, 3);
         }},
        {"repeat", {STEREO, MONO}, {{1, 0}}, [](roles& b) { return orvo_buffer_repeat(nullptr, b[0], b[1], 29); }},
        {"repeat_times",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_repeat_times(nullptr, b[0], b[1], 0.75); }},
        {"shift", {STEREO, MONO}, {{1, 0}}, [](roles& b) { return orvo_buffer_shift(nullptr, b[0], b[1], 3); }},
        {"shift back", {STEREO, MONO}, {{1, 0}}, [](roles& b) { return orvo_buffer_shift(nullptr, b[0], b[1], -3); }},
        {"trim", {STEREO, MONO}, {{1, 0}}, [](roles& b) { return orvo_buffer_trim(nullptr, b[0], b[1], 0.12, 1, 1); }},
        {"paulstretch",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) { return orvo_buffer_paulstretch(nullptr, b[0], b[1], 2.5, 16, 0); }},
        {"paulstretch_envelope",
         {STEREO, MONO},
         {{1, 0}},
         [](roles& b) {
             // The stretch factor rises from 1 to 3 over the twelve frames, so the length of the
             // result depends on the envelope.
             t_llll* env = envelope({{0, 1}, {11, 3}});
             t_orvo_err err = orvo_buffer_paulstretch_envelope(nullptr, b[0], b[1], env, 16, 0);
             llll_free(env);
             return err;
         }},
    };
    for (const auto& c : cases) {
        for (const auto& alias : c.aliases) {
            std::string what = std::string(c.name) + ", destination " + std::to_string(alias[0]) + " = source";
            for (size_t k = 1; k < alias.size(); k++) what += " " + std::to_string(alias[k]);
            // Both runs build their buffers afresh, so nothing the first one wrote reaches the
            // second.
            outcome separate = run_case(c, alias, false);
            outcome together = run_case(c, alias, true);
            EXPECT_EQ(together.err, separate.err) << what;
            EXPECT_EQ(together.posts, separate.posts) << what;
            for (size_t i = 0; i < c.shapes.size(); i++) {
                // A source inside the alias is skipped: shared, it has been overwritten by the
                // result; separate, it still has its old content. The destination and the roles
                // outside the alias must agree.
                bool source_of_alias = std::find(alias.begin() + 1, alias.end(), static_cast<int>(i)) != alias.end();
                if (source_of_alias) continue;
                EXPECT_EQ(together.after[i], separate.after[i]) << what << ", role " << i;
            }
        }
    }
    // The fill is a setting of the whole process, so it is put back for the tests that follow.
    platform_buffer_set_fill(0);
}

namespace {

// Twenty frames against the twelve of STEREO: an operation over both in place must grow its first
// source and so meets the refusal.
const shape OTHER = {20, 1, 44100};

// A writer run by the table of refused resizes: the caller, its source, a
// second source for the operations that take several, and the destination
// (the source itself for a row that works in place).
typedef std::function<t_orvo_err(t_object* x, t_buffer_obj* src, t_buffer_obj* other, t_buffer_obj* dst)> writer;

// Where a row writes: into another buffer, into its source, or both in turn.
enum places { INTO_ANOTHER = 1, IN_PLACE = 2, BOTH = 3 };

struct refused_case {
    const char* name;
    places where;
    writer run;
};

// The first kind turns down the resize of the destination alone; the second lets the resize be
// tried and makes large allocations fail, which can also hit the working memory of the operation.
enum refusal { REFUSED_BY_HOST, TOO_LARGE };

// Runs the writer while its destination can't get a new size and checks that
// it says so and writes nothing: the write error, "Can't write to buffer"
// once in the caller's name, the destination's samples as they were (all of it, rate
// included, in place), every buffer let go.
void expect_refused(const refused_case& c, bool in_place, refusal how) {
    // Frees the buffers at the end of the function, the caller object included.
    owned_buffers bs;
    // A small buffer serves as the calling object, only so that messages can be checked for
    // carrying this pointer.
    auto* x =
        reinterpret_cast<t_object*>(bs.add(platform_buffer_new(unique_buffer_name("caller").c_str(), 1, 1, 44100)));
    t_buffer_obj* src = bs.add(make_role(STEREO, 0));
    t_buffer_obj* other = bs.add(make_role(OTHER, 1));
    // In place the destination is the source itself and isn't added a second time, since the list
    // frees each entry. Otherwise it is a buffer of 3 frames, shorter than the results of the
    // table, so that the writer has to ask for another size.
    t_buffer_obj* dst = in_place ? src : bs.add(make_role({3, 1, 22050}, 2));
    snapshot src_before = snap(src), other_before = snap(other), dst_before = snap(dst);
    // Taken as a starting point, since making the buffer may already have counted as a change.
    long dirty = platform_buffer_dirtycount(dst);
    platform_clear_posts();
    platform_buffer_clear_faults();
    if (how == TOO_LARGE)
        platform_fail_allocations_from(1 << 20);
    else
        platform_buffer_refuse_resize(dst, 1);
    // The writer alone runs under the failure; the checks come after it is lifted, because they
    // allocate memory too.
    t_orvo_err err = c.run(x, src, other, dst);
    // Both settings are undone whichever was made, so no later case inherits one.
    platform_fail_allocations_from(0);
    platform_buffer_refuse_resize(dst, 0);

    std::string what = std::string(c.name) + (in_place ? " in place" : " into another buffer") +
                       (how == TOO_LARGE ? ", too large" : ", refused");
    EXPECT_EQ(err, ORVO_ERR_CANT_WRITE) << what;
    long errors = 0;
    for (const auto& p : platform_posts()) {
        // Warnings and other messages are let through; only errors are counted, and there must be
        // exactly one.
        if (p.kind != post_kind::error) continue;
        errors++;
        EXPECT_EQ(p.text, "Can't write to buffer") << what;
        EXPECT_EQ(p.object, x) << what;
    }
    EXPECT_EQ(errors, 1) << what;
    snapshot dst_after = snap(dst);
    if (in_place) {
        EXPECT_EQ(dst_after, dst_before) << what;
    } else if (how == REFUSED_BY_HOST) {
        // (A request too large may still have changed the channel count on
        // its way, as the format copy does; only the refusal keeps all.)
        EXPECT_EQ(dst_after.frames, dst_before.frames) << what;
        EXPECT_EQ(dst_after.channels, dst_before.channels) << what;
        EXPECT_EQ(dst_after.samples, dst_before.samples) << what;
    }
    // In place the source is the destination, which is already compared above.
    if (!in_place) {
        EXPECT_EQ(snap(src), src_before) << what;
    }
    // An unchanged count means the operation didn't announce a change it never made.
    EXPECT_EQ(platform_buffer_dirtycount(dst), dirty) << what;
    EXPECT_EQ(snap(other), other_before) << what;
    // Goes over the caller and both sources as well as the destination: a return on the refusal
    // must not skip an unlock.
    for (auto* b : bs.list) EXPECT_EQ(platform_buffer_lockcount(b), 0) << what;
    EXPECT_EQ(platform_buffer_fault_count(), 0) << what;
}

void expect_refused_everywhere(const refused_case& c, refusal how) {
    // The places are bits: BOTH is 1 + 2, so both lines run, each with new buffers.
    if (c.where & INTO_ANOTHER) expect_refused(c, false, how);
    if (c.where & IN_PLACE) expect_refused(c, true, how);
}

t_orvo_err slice_into(t_object* x, t_buffer_obj* src, t_buffer_obj* left) {
    // Only the left part is refused a size. The right one is a buffer that could be resized, owned
    // here and freed whatever the outcome.
    t_buffer_obj* right = make_role(MONO, 3);
    t_orvo_err err = orvo_buffer_slice(x, src, left, right, 5);
    object_free(right);
    return err;
}

t_orvo_err split_into(t_object* x, t_buffer_obj* src, t_buffer_obj* first) {
    // The refused buffer comes first, with a second output behind it that could be written.
    t_buffer_obj* outs[2] = {first, make_role(MONO, 3)};
    // The ranges are shorter than the twelve frames of the source, so in place the split has to
    // shrink the buffer.
    long starts[2] = {1, 0}, ends[2] = {8, 4};
    t_orvo_err err = orvo_buffer_split(x, src, outs, starts, ends, 2);
    object_free(outs[1]);
    return err;
}

t_orvo_err mix_into(t_object* x, t_buffer_obj* src, t_buffer_obj* other, t_buffer_obj* dst) {
    t_buffer_obj* s[2] = {src, other};
    // No gains and no offsets: the two sources start together, and the longer one, 20 frames, sets
    // the length asked for.
    return orvo_buffer_mix(x, s, 2, dst, nullptr, nullptr, ORVO_NORMALIZATION_NEVER);
}

t_orvo_err concat_into(t_object* x, t_buffer_obj* src, t_buffer_obj* other, t_buffer_obj* dst) {
    t_buffer_obj* s[2] = {src, other};
    // The same array serves as the fades out and the fades in.
    long fades[2] = {4, 4};
    return orvo_buffer_concat(x, s, 2, dst, fades, fades, 0, ORVO_FADE_LINEAR, 0);
}

t_orvo_err expr_into(t_object* x, t_buffer_obj* src, t_buffer_obj* other, t_buffer_obj* dst) {
    t_lexpr* e = expression({"$x1", "-", "$x2"});
    t_buffer_obj* s[2] = {src, other};
    t_orvo_err err = orvo_buffer_expr(x, e, s, 2, dst, ORVO_NORMALIZATION_NEVER);
    // The expression is freed here after a refusal too; the operation doesn't take it over.
    lexpr_free(e);
    return err;
}

// 2^22 output channels: more than the host gives under the test's memory limit.
t_orvo_err pan_wide(t_object* x, t_buffer_obj* src, t_buffer_obj*, t_buffer_obj* dst) {
    // Twelve frames of 2^22 channels are about 50 million samples, or 201 million bytes as floats.
    // Here the size comes from the channels and not from the length.
    return orvo_buffer_pan1d(x, src, dst, 1L << 22, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 0, 0);
}

std::string mp3_path() {
    // The process number keeps two runs of the tests at the same time from writing and removing
    // each other's file.
    return "/tmp/orvo_destinations_test_" + std::to_string(getpid()) + ".mp3";
}

}  // namespace

TEST(DestinationWithoutItsSize, IsRefusedWithNothingWritten) {
    // A short MP3 to decode into a destination that can't take it.
    t_buffer_obj* sound = make_role({4410, 1, 44100}, 5);
    std::string path = mp3_path();
    // Written before the table runs, because the row that decodes it needs the file to be there;
    // the buffer it came from is no longer needed after that.
    orvo_writemp3(sound, gensym(path.c_str()));
    object_free(sound);

    // Rows such as gain, fade and biquad run into another buffer only: in place they keep the size
    // of the source, so there would be no resize to refuse. Those marked BOTH change the size or
    // the channels in place as well.
    const std::vector<refused_case> cases = {
        {"clone", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return orvo_buffer_clone(x, s, d); }},
        {"gain", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return orvo_buffer_gain(x, s, d, 2, 0); }},
        {"normalize", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             return orvo_buffer_normalize(x, s, d, 1, 1);
         }},
        {"normalize_rms", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             return orvo_buffer_normalize_rms(x, s, d, 1, 1);
         }},
        {"gain_envelope", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             t_llll* env = envelope({{0, 0}, {11, 1}});
             t_orvo_err err = orvo_buffer_gain_envelope(x, s, d, env, 0);
             // Freed before the error is returned, so a refused row doesn't leak its envelope.
             llll_free(env);
             return err;
         }},
        {"fade", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             return orvo_buffer_fade(x, s, d, 3, 3, ORVO_FADE_LINEAR, ORVO_FADE_LINEAR, 0, 0);
         }},
        {"onepole", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             return orvo_buffer_onepole(x, s, d, 1000, 0);
         }},
        {"biquad", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             return orvo_buffer_biquad(x, s, d, 1, 0, 0, 0, 0);
         }},
        {"crop", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return orvo_buffer_crop(x, s, d, 2, 9); }},
        {"crop_inplace", IN_PLACE,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj*) {
             // This form takes one buffer, the source; the row is in place, so that is also the
             // destination being checked.
             return orvo_buffer_crop_inplace(x, s, 2, 9);
         }},
        {"slice", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return slice_into(x, s, d); }},
        {"split", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return split_into(x, s, d); }},
        {"repeat", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return orvo_buffer_repeat(x, s, d, 29); }},
        {"repeat_times", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             // 2.5 times the twelve frames asks for 30.
             return orvo_buffer_repeat_times(x, s, d, 2.5);
         }},
        {"shift", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return orvo_buffer_shift(x, s, d, 3); }},
        {"shift back", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return orvo_buffer_shift(x, s, d, -3); }},
        {"pan1d", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             return orvo_buffer_pan1d(x, s, d, 3, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 1, 0);
         }},
        {"pan1d_envelope", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             t_llll* env = envelope({{0, 0}, {11, 1}});
             t_orvo_err err =
                 orvo_buffer_pan1d_envelope(x, s, d, 3, env, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 0, 0);
             llll_free(env);
             return err;
         }},
        {"pan1d_buffer", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj* o, t_buffer_obj* d) {
             return orvo_buffer_pan1d_buffer(x, s, d, 3, o, ORVO_PAN_MODE_CIRCULAR, ORVO_PAN_LAW_COSINE, 1, 1);
         }},
        {"extractchannels", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             // One channel out of two makes the buffer smaller: a refusal to shrink must be
             // reported just like a refusal to grow.
             long ch[1] = {1};
             return orvo_buffer_extractchannels(x, s, d, 1, ch);
         }},
        {"pack", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj* o, t_buffer_obj* d) {
             // Two channels and one make three, so in place the channel count has to change as
             // well as the length.
             t_buffer_obj* v[2] = {s, o};
             return orvo_buffer_pack(x, 2, v, d);
         }},
        {"lace", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj* o, t_buffer_obj* d) { return orvo_buffer_lace(x, s, o, d); }},
        {"mix", BOTH, mix_into},
        {"mix_from_llll", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj* o, t_buffer_obj* d) {
             t_llll* v = list_of_buffers({o, s});
             t_orvo_err err = orvo_buffer_mix_from_llll(x, v, d, nullptr, nullptr, ORVO_NORMALIZATION_NEVER);
             llll_free(v);
             return err;
         }},
        {"concat", BOTH, concat_into},
        {"expr", BOTH, expr_into},
        {"resample", IN_PLACE,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj*) { return orvo_buffer_resample(x, s, 2, 11); }},
        {"convert_sr", IN_PLACE,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj*) {
             // Twice the rate of the source needs 24 frames for its twelve.
             return orvo_buffer_convert_sr(x, s, 88200);
         }},
        {"convert_size", IN_PLACE,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj*) { return orvo_buffer_convert_size(x, s, 30); }},
        {"set_numchannels_preserve", IN_PLACE,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj*) {
             // From two channels to four: the samples that are to be preserved must survive when
             // the new channels are refused.
             return orvo_buffer_set_numchannels_preserve(x, s, 4, ORVO_CHANNEL_CONVERT_CYCLE);
         }},
        {"from_llll", IN_PLACE,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj*) {
             // A list of channels, each a list of samples: here one channel with one sample, far
             // smaller than the buffer it should replace. The inner list is freed with the outer
             // one.
             t_llll* channels = llll_get();
             t_llll* one = llll_get();
             llll_appenddouble(one, 0.5);
             llll_appendllll(channels, one);
             t_orvo_err err = orvo_buffer_from_llll(x, s, channels, 1);
             llll_free(channels);
             return err;
         }},
        {"read_handle_mp3", INTO_ANOTHER,
         [&path](t_object* x, t_buffer_obj*, t_buffer_obj*, t_buffer_obj* d) {
             // The path is captured by reference, so the string has to outlive the table, as it
             // does in this test.
             return orvo_buffer_read_handle_mp3(x, path.c_str(), -1, -1, d);
         }},
        {"paulstretch", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             return orvo_buffer_paulstretch(x, s, d, 2, 16, 0);
         }},
        {"paulstretch_envelope", INTO_ANOTHER,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             // A single point, so the stretch factor has no second value to move to.
             t_llll* env = envelope({{0, 2}});
             t_orvo_err err = orvo_buffer_paulstretch_envelope(x, s, d, env, 16, 0);
             llll_free(env);
             return err;
         }},
    };
    for (const auto& c : cases) expect_refused_everywhere(c, REFUSED_BY_HOST);
    // Removed only after the loop, when the row that reads the file has run.
    std::remove(path.c_str());
}

TEST(DestinationWithoutItsSize, TooLargeARequestIsRefusedWithNothingWritten) {
    // 2^28 frames of two channels are 2^31 bytes of floats, far above the size from which
    // allocations are made to fail. As a constant with a constant value it can be used in the
    // lambdas without being captured.
    const long huge = 1L << 28;
    const std::vector<refused_case> cases = {
        {"repeat", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             return orvo_buffer_repeat(x, s, d, huge);
         }},
        {"repeat_times", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             // The factor times the twelve frames of the source comes back to 2^28 frames; the 12.
             // makes it a division of doubles.
             return orvo_buffer_repeat_times(x, s, d, huge / 12.);
         }},
        {"shift", BOTH,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) { return orvo_buffer_shift(x, s, d, huge); }},
        {"shift past every count", IN_PLACE,
         [](t_object* x, t_buffer_obj* s, t_buffer_obj*, t_buffer_obj* d) {
             // Twelve frames moved by LONG_MAX end past what a long can hold, so the new length
             // can't even be computed by plain addition, and the request must still end in the
             // ordinary write error.
             return orvo_buffer_shift(x, s, d, LONG_MAX);
         }},
        {"pan1d", BOTH, pan_wide},
    };
    // The same checks as for a refusal by the host, except that the content of a separate
    // destination isn't compared.
    for (const auto& c : cases) expect_refused_everywhere(c, TOO_LARGE);
}
