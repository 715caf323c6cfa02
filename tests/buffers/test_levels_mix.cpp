// Channels and levels, gains and fades, mixing and concatenation, filters
// and silence splitting of buffer contents.
#include "buffers/orvo.channels.h"
#include "buffers/orvo.fades.h"
#include "buffers/orvo.mix.h"
#include "buffer_test_util.h"

#include "foundation/llll_append.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Channel c of a buffer, frame by frame.
std::vector<float> channel_of(t_buffer_obj* b, long c) {
    std::vector<float> v;
    const float* s = platform_buffer_samples(b);
    long C = buffer_getchannelcount(b);
    // Samples are interleaved, so channel c of frame f lies at f * C + c.
    for (long f = 0; f < buffer_getframecount(b); f++) v.push_back(s[f * C + c]);
    return v;
}

}  // namespace

TEST(Channels, LacePackAndExtract) {
    owned_buffers bs;
    auto* three = bs.make(2, 3, {1, 2, 3, 4, 5, 6});
    auto* one = bs.make(2, 1, {10, 20});
    auto* dst = bs.make(1, 1);
    EXPECT_EQ(orvo_buffer_lace(nullptr, three, one, dst), 0);
    EXPECT_EQ(buffer_getchannelcount(dst), 4);
    // Lacing takes one channel from each source in turn. When the smaller source runs out, the
    // remaining channels of the other follow: 1, 10, 2, 3 for the first frame.
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{1, 10, 2, 3, 4, 20, 5, 6}));

    auto* a = bs.make(100, 2);
    auto* b = bs.make(150, 1);
    t_buffer_obj* sources[2] = {a, b};
    EXPECT_EQ(orvo_buffer_pack(nullptr, 2, sources, dst), 0);
    EXPECT_EQ(buffer_getchannelcount(dst), 3);
    EXPECT_EQ(buffer_getframecount(dst), 150);
    // Channel 2 of the result is b, filled by make with its own sample indices. Frame 149 lies
    // beyond the end of a, so the longer source must not be cut.
    EXPECT_EQ(channel_of(dst, 2)[149], 149);

    auto* four = bs.make(2, 4, {0, 1, 2, 3, 4, 5, 6, 7});
    t_llll* chans = llll_get();
    // Channel numbers in this list count from 1, and negative ones count from the end. For the
    // first frame 0, 1, 2, 3, the list (-1, 1) picks 3 and then 0, in the order of the list.
    llll_appendlong(chans, -1);
    llll_appendlong(chans, 1);
    EXPECT_EQ(orvo_buffer_extractchannels_from_llll(nullptr, four, dst, chans), 0);
    llll_free(chans);
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{3, 0, 7, 4}));
}

TEST(Channels, Levels) {
    owned_buffers bs;
    auto* b = bs.make(4, 1, {-0.8f, 0.5f, 0.1f, 0});
    double lo = 0, hi = 0, peak = 0, rms = 0;
    EXPECT_EQ(orvo_buffer_get_minmax(nullptr, b, &lo, &hi), 0);
    // The minimum and maximum keep their signs, while the peak below is the largest absolute
    // value, 0.8 from the sample -0.8.
    EXPECT_FLOAT_EQ(lo, -0.8f);
    EXPECT_FLOAT_EQ(hi, 0.5f);
    orvo_buffer_get_maxabs(nullptr, b, &peak);
    EXPECT_FLOAT_EQ(peak, 0.8f);
    auto* alt = bs.make(4, 1, {1, -1, 1, -1});
    EXPECT_EQ(orvo_buffer_get_rms(nullptr, alt, &rms), 0);
    EXPECT_DOUBLE_EQ(rms, 1);
    auto* empty = bs.make(0, 1, {0});
    EXPECT_EQ(orvo_buffer_get_rms(nullptr, empty, &rms), -8);
    // rms still held 1 from the call before, so this shows that a failed measurement sets it to 0.
    EXPECT_EQ(rms, 0);
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Empty buffer"}));
}

TEST(Channels, ProductSumAndLists) {
    owned_buffers bs;
    auto* b = bs.make(10, 2, std::vector<float>(20, 1));
    // A mono factor of five frames for a stereo buffer of ten: it applies to both channels, and
    // past its end it counts as 0. The first ten samples become 2 and the other ten become 0.
    auto* f = bs.make(5, 1, {2, 2, 2, 2, 2});
    EXPECT_EQ(orvo_buffer_multiply_inplace(nullptr, b, f), 0);
    auto v = buffer_contents(b);
    for (int i = 0; i < 10; i++) EXPECT_EQ(v[i], 2) << i;
    for (int i = 10; i < 20; i++) EXPECT_EQ(v[i], 0) << i;
    EXPECT_EQ(orvo_buffer_sum_inplace(nullptr, b, f), 0);
    // 2 + 2 = 4 where f has frames; past its end 0 is added to 0.
    EXPECT_EQ(buffer_contents(b)[0], 4);
    EXPECT_EQ(buffer_contents(b)[19], 0);

    t_llll* ll = llll_get();
    t_llll* c0 = llll_get();
    llll_appenddouble(c0, 1);
    llll_appenddouble(c0, 2);
    llll_appenddouble(c0, 3);
    t_llll* c1 = llll_get();
    // Each sublist is one channel. This one has a single value against three in the other, so the
    // channel is filled up with zeros to 4, 0, 0.
    llll_appenddouble(c1, 4);
    llll_appendllll(ll, c0);
    llll_appendllll(ll, c1);
    EXPECT_EQ(orvo_buffer_from_llll(nullptr, b, ll, 1), 0);
    // Only the outer list is freed; the two channel lists were appended to it and are not freed on
    // their own.
    llll_free(ll);
    EXPECT_EQ(buffer_getchannelcount(b), 2);
    EXPECT_EQ(channel_of(b, 1), (std::vector<float>{4, 0, 0}));
    // The result is a new list with one sublist per channel, and the caller frees it.
    t_llll* back = orvo_buffer_to_llll(nullptr, b);
    ASSERT_EQ(back->size, 2u);
    EXPECT_EQ(hatom_getllll(&back->head->value)->size, 3u);
    llll_free(back);
    // As the pointer is null, the call allocates the array, which is released with sysmem_freeptr
    // below.
    double* arr = nullptr;
    EXPECT_EQ(orvo_buffer_channel_to_double_array(nullptr, b, 0, &arr), 3);
    EXPECT_EQ(arr[2], 3);
    sysmem_freeptr(arr);
}

TEST(Fades, FactorsAndBuffers) {
    // A curve of 0 makes the fade linear. At 0.5 the fade-in drops to 0.125 halfway, and the
    // fade-out is its complement there, 1 - 0.125 = 0.875.
    EXPECT_FLOAT_EQ(orvo_get_fade_in_factor(ORVO_FADE_CURVE, 0.5, 0), 0.5f);
    EXPECT_NEAR(orvo_get_fade_in_factor(ORVO_FADE_CURVE, 0.5, 0.5), 0.125, 1e-6);
    EXPECT_NEAR(orvo_get_fade_out_factor(ORVO_FADE_CURVE, 0.5, 0.5), 0.875, 1e-6);
    // The S-curve is at one half in the middle, even with a curve of 0.7.
    EXPECT_FLOAT_EQ(orvo_get_fade_in_factor(ORVO_FADE_SCURVE, 0.5, 0.7), 0.5f);
    // A type outside the enumeration gives the factor 1, so the sound is left as it is.
    EXPECT_FLOAT_EQ(orvo_get_fade_in_factor(static_cast<e_orvo_fade_types>(9), 0.2, 0), 1);

    owned_buffers bs;
    auto* b = bs.make(10, 1, std::vector<float>(10, 1));
    EXPECT_EQ(orvo_buffer_fade_inplace(nullptr, b, 4, 4, ORVO_FADE_LINEAR, ORVO_FADE_LINEAR, 0, 0), 0);
    EXPECT_EQ(buffer_contents(b), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 0.75f, 0.5f, 0.25f}));
    auto* dst = bs.make(1, 1);
    // With lengths of 0 and -3 neither side is faded, and the call amounts to a plain copy.
    EXPECT_EQ(orvo_buffer_fade(nullptr, b, dst, 0, -3, ORVO_FADE_SINE, ORVO_FADE_SINE, 0, 0), 0);
    EXPECT_EQ(buffer_contents(dst), buffer_contents(b));
}

TEST(Fades, Normalisation) {
    owned_buffers bs;
    auto* b = bs.make(2, 1, {0.5f, -0.25f});
    auto* dst = bs.make(1, 1);
    // The peak is 0.5, so a target of 1 gives a gain of 2. With a mix of 0.5, the gain below is
    // 0.5 * 2 + 0.5 = 1.5.
    EXPECT_EQ(orvo_buffer_normalize(nullptr, b, dst, 1, 1), 0);
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{1, -0.5f}));
    EXPECT_EQ(orvo_buffer_normalize(nullptr, b, dst, 1, 0.5), 0);
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{0.75f, -0.375f}));
    auto* silent = bs.make(3, 1, {0, 0, 0});
    // A silent source cannot be scaled to a peak, so -9 is returned, but the destination still
    // takes its three frames.
    EXPECT_EQ(orvo_buffer_normalize(nullptr, silent, dst, 1, 1), -9);
    EXPECT_EQ(buffer_getframecount(dst), 3);
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Amplitude is zero"}));
}

TEST(Mix, OffsetsGainsAndOverload) {
    owned_buffers bs;
    auto* a = bs.make(100, 1, std::vector<float>(100, 0.4f));
    auto* b = bs.make(100, 1, std::vector<float>(100, 0.4f));
    auto* dst = bs.make(1, 1);
    t_buffer_obj* sources[2] = {a, b};
    // The sources overlap in frames 50 to 99, where they add up to 0.8. That is below 1, so
    // overload protection has nothing to do and no warning is posted.
    long offsets[2] = {0, 50};
    EXPECT_EQ(orvo_buffer_mix(nullptr, sources, 2, dst, nullptr, offsets, ORVO_NORMALIZATION_OVERLOAD_ONLY), 0);
    auto v = buffer_contents(dst);
    ASSERT_EQ(v.size(), 150u);
    EXPECT_FLOAT_EQ(v[10], 0.4f);
    EXPECT_FLOAT_EQ(v[60], 0.8f);
    EXPECT_FLOAT_EQ(v[120], 0.4f);
    EXPECT_TRUE(support_post_texts(post_kind::warn).empty());

    t_llll* gains = llll_get();
    // A single gain serves both sources, so the overlap reaches 2 * 0.4 * 5 = 4, the peak named in
    // the warning.
    llll_appendlong(gains, 5);
    EXPECT_EQ(orvo_buffer_mix(nullptr, sources, 2, dst, gains, offsets, ORVO_NORMALIZATION_OVERLOAD_ONLY), 0);
    llll_free(gains);
    EXPECT_EQ(support_post_texts(post_kind::warn),
              (std::vector<std::string>{
                  "Mixdown peak is 4.000, output buffer will be normalized due to overload protection."}));
}

TEST(Mix, ConcatenationWithCrossfades) {
    owned_buffers bs;
    auto* a = bs.make(100, 1, std::vector<float>(100, 1));
    auto* b = bs.make(60, 1, std::vector<float>(60, 1));
    auto* dst = bs.make(1, 1);
    t_buffer_obj* sources[2] = {a, b};
    // The fade-out of the first source and the fade-in of the second run over the same 40 frames,
    // so the result has 100 + 60 - 40 = 140. The overlap covers frames 60 to 99.
    long fade_out[2] = {40, 0}, fade_in[2] = {0, 40};
    EXPECT_EQ(orvo_buffer_concat(nullptr, sources, 2, dst, fade_out, fade_in, 0, ORVO_FADE_LINEAR, 0), 0);
    auto v = buffer_contents(dst);
    ASSERT_EQ(v.size(), 140u);
    EXPECT_FLOAT_EQ(v[79], 1);
    EXPECT_FLOAT_EQ(v[90], 1);  // the two linear fades sum to 1
    EXPECT_FLOAT_EQ(v[139], 1);
    long zero[2] = {0, 0};
    EXPECT_EQ(orvo_buffer_concat(nullptr, sources, 2, dst, zero, zero, 0, ORVO_FADE_LINEAR, 0), 0);
    // Without fades the sources do not overlap and the lengths simply add up: 100 + 60 = 160.
    EXPECT_EQ(buffer_getframecount(dst), 160);
}
