// Gains that follow an envelope, RMS normalisation, fades given in
// milliseconds, and the operations that take their sources from lists.
#include "buffers/orvo.channels.h"
#include "buffers/orvo.fades.h"
#include "buffers/orvo.mix.h"
#include "buffer_test_util.h"

#include "foundation/llll_append.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Appends the numbers in order to a fresh list, so an empty vector gives an empty list. The caller
// has to release the result with llll_free.
t_llll* list_of_longs(std::vector<long> v) {
    t_llll* ll = llll_get();
    for (long n : v) llll_appendlong(ll, n);
    return ll;
}

}  // namespace

TEST(GainEnvelope, FollowsTheEnvelopePerFrameInEveryChannel) {
    owned_buffers bs;
    auto* src = bs.make(11, 2, std::vector<float>(22, 1));
    // The destination starts with one frame, one channel and a rate of 22050, so the three format
    // checks below show that the call takes over the format of the source.
    auto* dst = bs.make(1, 1, {}, 22050);
    // The points (0, 0) and (10, 1) span the eleven frames, so frame j gets a gain of j / 10.
    // Frame 3, for example, gives 0.3 in both channels, at the interleaved positions 6 and 7.
    t_llll* env = envelope({{0, 0}, {10, 1}});
    EXPECT_EQ(orvo_buffer_gain_envelope(nullptr, src, dst, env, 0), 0);
    EXPECT_EQ(buffer_getframecount(dst), 11);
    EXPECT_EQ(buffer_getchannelcount(dst), 2);
    EXPECT_EQ(buffer_getsamplerate(dst), 44100);
    auto v = buffer_contents(dst);
    for (long j = 0; j < 11; j++)
        for (long c = 0; c < 2; c++) EXPECT_NEAR(v[j * 2 + c], j / 10.0, 1e-6) << j << " " << c;
    // Writing has to mark the destination as changed, not just fill its samples.
    EXPECT_GT(platform_buffer_dirtycount(dst), 0);
    EXPECT_EQ(buffer_contents(src), std::vector<float>(22, 1)) << "the source is left alone";
    llll_free(env);
}

TEST(GainEnvelope, DecibelsInPlaceAndMissingBuffers) {
    owned_buffers bs;
    auto* b = bs.make(4, 1, {1, -1, 0.5f, 2});
    // A gain of -20 * log10(2), about -6.02 dB, is a factor of 0.5. Both points have the same
    // value, so the envelope is flat and each sample is halved. The last argument, 1 in the call
    // below, makes the envelope values count as decibels; the test above passes 0 and uses plain
    // factors.
    t_llll* env = envelope({{0, -20 * std::log10(2.0)}, {3, -20 * std::log10(2.0)}});
    // Source and destination are the same buffer here, so the results replace the input: 2 becomes
    // 1 and -1 becomes -0.5.
    EXPECT_EQ(orvo_buffer_gain_envelope(nullptr, b, b, env, 1), 0);
    auto v = buffer_contents(b);
    std::vector<float> want = {0.5f, -0.5f, 0.25f, 1};
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < v.size(); i++) EXPECT_NEAR(v[i], want[i], 1e-6) << i;
    // A missing source and a missing destination give the same code, -7.
    EXPECT_EQ(orvo_buffer_gain_envelope(nullptr, nullptr, b, env, 0), -7);
    EXPECT_EQ(orvo_buffer_gain_envelope(nullptr, b, nullptr, env, 0), -7);
    llll_free(env);
}

TEST(GainEnvelope, LockFailuresArePosted) {
    owned_buffers bs;
    auto* src = bs.make(4, 1);
    auto* dst = bs.make(4, 1);
    // The failure asked for on the source is used up by the first call. The second call must lock
    // the source successfully to reach the destination and return -5 instead of -6.
    platform_buffer_fail_lock(src, 1);
    EXPECT_EQ(orvo_buffer_gain_envelope(nullptr, src, dst, nullptr, 0), -6);
    platform_buffer_fail_lock(dst, 1);
    EXPECT_EQ(orvo_buffer_gain_envelope(nullptr, src, dst, nullptr, 0), -5);
    // The texts come in call order, one for each failed lock. No envelope is given in either call,
    // and nothing is posted about that.
    EXPECT_EQ(support_post_texts(post_kind::error),
              (std::vector<std::string>{"Can't read from buffer", "Can't write to buffer"}));
}

TEST(NormalizeRms, ScalesByTheRmsAndBlendsByMix) {
    owned_buffers bs;
    // The RMS of these samples is 0.5, although their plain mean is 0. A target of 1 at full mix
    // therefore gives a gain of 1 / 0.5 = 2.
    auto* b = bs.make(4, 1, {0.5f, -0.5f, 0.5f, -0.5f});
    auto* dst = bs.make(1, 1);
    EXPECT_EQ(orvo_buffer_normalize_rms(nullptr, b, dst, 1, 1), 0);
    // Exact comparison works because the samples and gains used here have exact binary values.
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{1, -1, 1, -1}));
    // mix 0.5: the gain is 0.5 * 1 / 0.5 + 0.5 = 1.5
    EXPECT_EQ(orvo_buffer_normalize_rms(nullptr, b, dst, 1, 0.5), 0);
    // The source still holds 0.5 and -0.5, since the first call wrote only to dst: 0.5 * 1.5 =
    // 0.75.
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{0.75f, -0.75f, 0.75f, -0.75f}));
    EXPECT_TRUE(support_post_texts().empty());
}

TEST(NormalizeRms, SilentAndEmptyBuffers) {
    owned_buffers bs;
    auto* silent = bs.make(3, 2, std::vector<float>(6, 0));
    // The 7 and the different shape make sure that the zeros checked below come from the call and
    // were not there before.
    auto* dst = bs.make(1, 1, {7});
    // Silence has no RMS to divide by, so the call reports -9, yet the destination still takes the
    // shape and samples of the source.
    EXPECT_EQ(orvo_buffer_normalize_rms(nullptr, silent, dst, 1, 1), -9);
    EXPECT_EQ(buffer_getframecount(dst), 3);
    EXPECT_EQ(buffer_getchannelcount(dst), 2);
    EXPECT_EQ(buffer_contents(dst), std::vector<float>(6, 0)) << "the silent source is copied";
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Amplitude is zero"}));

    // Without this, the "Amplitude is zero" text from above would still be in the list compared
    // next.
    platform_clear_posts();
    auto* empty = bs.make(0, 1, {0});
    EXPECT_EQ(orvo_buffer_normalize_rms(nullptr, empty, dst, 1, 1), -8);
    // the measurement posts its own error; no warning is added
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Empty buffer"}));
    EXPECT_TRUE(support_post_texts(post_kind::warn).empty());
}

TEST(FadeMs, LengthsBecomeFramesAtTheBufferRate) {
    // 2000 Hz: 2 ms are 4 frames; 1.5 frames per ms round to the nearest frame
    struct {
        double sr;
        // Lengths of zero or less mean no fade on that side, as the 0 and -1 of the second case
        // show.
        long in_ms, out_ms;
        // A linear fade-in of n frames has the factor i / n at frame i, so four frames give 0,
        // 0.25, 0.5, 0.75 and frame 4 is back at 1. The fade-out mirrors this and ends on 0.25 in
        // the last frame. At 1500 Hz, 2 ms are 3 frames, hence the thirds.
        std::vector<float> want;
    } cases[] = {
        {2000, 2, 2, {0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 0.75f, 0.5f, 0.25f}},
        {2000, 0, -1, std::vector<float>(10, 1)},
        {1500, 2, 0, {0, 1.f / 3, 2.f / 3, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (auto& c : cases) {
        // Declared inside the loop, so each case works on buffers of its own with its own sample
        // rate.
        owned_buffers bs;
        auto* src = bs.make(10, 1, std::vector<float>(10, 1), c.sr);
        auto* dst = bs.make(1, 1);
        EXPECT_EQ(orvo_buffer_fade_ms(nullptr, src, dst, c.in_ms, c.out_ms, ORVO_FADE_LINEAR, ORVO_FADE_LINEAR, 0, 0),
                  0);
        auto v = buffer_contents(dst);
        ASSERT_EQ(v.size(), c.want.size()) << c.sr;
        for (size_t i = 0; i < v.size(); i++) EXPECT_NEAR(v[i], c.want[i], 1e-6) << c.sr << " frame " << i;
        // The source has to be all ones still, because the in-place fade below starts from it and
        // is compared with v.
        EXPECT_EQ(buffer_contents(src), std::vector<float>(10, 1));

        EXPECT_EQ(
            orvo_buffer_fade_ms_inplace(nullptr, src, c.in_ms, c.out_ms, ORVO_FADE_LINEAR, ORVO_FADE_LINEAR, 0, 0), 0);
        EXPECT_EQ(buffer_contents(src), v) << "in place gives the same samples";
    }
}

TEST(FadeMs, SameBufferAsDestinationFadesInPlace) {
    owned_buffers bs;
    // At 1000 Hz one millisecond is one frame, so the 4 ms fade covers the whole buffer. The
    // factor 1 would fall on frame 4, just past the end.
    auto* b = bs.make(4, 1, std::vector<float>(4, 1), 1000);
    EXPECT_EQ(orvo_buffer_fade_ms(nullptr, b, b, 4, 0, ORVO_FADE_LINEAR, ORVO_FADE_NONE, 0, 0), 0);
    EXPECT_EQ(buffer_contents(b), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
}

TEST(ListSources, SetemptyAndPackFromAList) {
    owned_buffers bs;
    // Frames, channels and rate all differ from what setempty must leave: no frames, the two
    // channels asked for and a rate of 44100.
    auto* dst = bs.make(5, 3, {}, 22050);
    EXPECT_EQ(orvo_buffer_setempty(nullptr, dst, 2), 0);
    EXPECT_EQ(buffer_getframecount(dst), 0);
    EXPECT_EQ(buffer_getchannelcount(dst), 2);
    EXPECT_EQ(buffer_getsamplerate(dst), 44100);

    // Without sample data, make fills the buffer with each sample's own index. Frame 99 of this
    // two-channel buffer thus holds 198 and 199, which the checks below look for.
    auto* a = bs.make(100, 2);
    auto* b = bs.make(150, 1, std::vector<float>(150, -1));
    t_llll* sources = list_of_buffers({a, b});
    EXPECT_EQ(orvo_buffer_pack_from_llll(nullptr, sources, dst), 0);
    llll_free(sources);
    // The longest source sets the length, and the channels add up: 2 + 1 = 3.
    EXPECT_EQ(buffer_getframecount(dst), 150);
    EXPECT_EQ(buffer_getchannelcount(dst), 3);
    auto v = buffer_contents(dst);
    EXPECT_EQ(v[99 * 3 + 0], 198);
    EXPECT_EQ(v[99 * 3 + 1], 199);
    // Channel 2 belongs to b, which is the only source that reaches frame 149.
    EXPECT_EQ(v[149 * 3 + 2], -1);

    // An empty list is not an error: the destination ends up with no frames and a single channel.
    t_llll* none = llll_get();
    EXPECT_EQ(orvo_buffer_pack_from_llll(nullptr, none, dst), 0);
    llll_free(none);
    EXPECT_EQ(buffer_getframecount(dst), 0);
    EXPECT_EQ(buffer_getchannelcount(dst), 1);
}

TEST(ListSources, MixFromListsOfBuffersAndOffsets) {
    owned_buffers bs;
    auto* a = bs.make(100, 1, std::vector<float>(100, 0.25f));
    auto* b = bs.make(100, 1, std::vector<float>(100, 0.5f));
    auto* dst = bs.make(1, 1);
    t_llll* sources = list_of_buffers({a, b});

    // The second source starts at frame 50, so the mix lasts 50 + 100 = 150 frames. Frames 50 to
    // 99 hold both sources, 0.25 + 0.5 = 0.75.
    t_llll* offsets = list_of_longs({0, 50});
    EXPECT_EQ(orvo_buffer_mix_from_llll(nullptr, sources, dst, nullptr, offsets, ORVO_NORMALIZATION_NEVER), 0);
    llll_free(offsets);
    auto v = buffer_contents(dst);
    ASSERT_EQ(v.size(), 150u);
    EXPECT_FLOAT_EQ(v[49], 0.25f);
    EXPECT_FLOAT_EQ(v[50], 0.75f);
    EXPECT_FLOAT_EQ(v[149], 0.5f);

    // a missing offset is 0; the one gain serves both sources
    offsets = list_of_longs({10});
    // With the first source at 10 and the second at 0, the mix is 110 frames long. Frame 5 has
    // only the second source, 0.5 * 2 = 1; frame 50 has both, 0.5 + 1 = 1.5; frame 105 has only
    // the first, 0.25 * 2 = 0.5.
    t_llll* gains = list_of_longs({2});
    EXPECT_EQ(orvo_buffer_mix_from_llll(nullptr, sources, dst, gains, offsets, ORVO_NORMALIZATION_NEVER), 0);
    llll_free(offsets);
    llll_free(gains);
    v = buffer_contents(dst);
    ASSERT_EQ(v.size(), 110u);
    EXPECT_FLOAT_EQ(v[5], 1);
    EXPECT_FLOAT_EQ(v[50], 1.5f);
    EXPECT_FLOAT_EQ(v[105], 0.5f);
    llll_free(sources);

    t_llll* none = llll_get();
    // With no sources there is no peak to normalise by, and even ORVO_NORMALIZATION_ALWAYS must
    // succeed. One empty list serves as both sources and offsets.
    EXPECT_EQ(orvo_buffer_mix_from_llll(nullptr, none, dst, nullptr, none, ORVO_NORMALIZATION_ALWAYS), 0);
    llll_free(none);
    EXPECT_EQ(buffer_getframecount(dst), 0);
    EXPECT_EQ(buffer_getchannelcount(dst), 1);
}

// The null buffer is refused before the host is asked to lock it.
TEST(ListSources, AnElementWithoutABufferIsRefused) {
    owned_buffers bs;
    auto* a = bs.make(10, 1);
    auto* dst = bs.make(1, 1);
    t_llll* sources = list_of_buffers({a});
    // A number stands where a buffer is expected, after a valid first element. The whole mix is
    // refused with -7.
    llll_appendlong(sources, 3);
    t_llll* offsets = llll_get();
    EXPECT_EQ(orvo_buffer_mix_from_llll(nullptr, sources, dst, nullptr, offsets, ORVO_NORMALIZATION_NEVER), -7);
    llll_free(sources);
    llll_free(offsets);
    // No "Can't read from buffer" may appear, which a failed lock would have posted.
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{});
}

TEST(ListSources, ChannelToAFloatArray) {
    owned_buffers bs;
    auto* b = bs.make(3, 2, {1, 10, 2, 20, 3, 30});
    // A null pointer asks the call to allocate the array. The caller then owns it and frees it
    // with sysmem_freeptr.
    float* arr = nullptr;
    // Channels count from 0 here, so 1 picks the second sample of each frame. The return value is
    // the number of frames.
    EXPECT_EQ(orvo_buffer_channel_to_array(nullptr, b, 1, &arr), 3);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(std::vector<float>(arr, arr + 3), (std::vector<float>{10, 20, 30}));
    // an array the caller gives is filled, not replaced
    float mine[3] = {0, 0, 0};
    float* p = mine;
    EXPECT_EQ(orvo_buffer_channel_to_array(nullptr, b, 0, &p), 3);
    EXPECT_EQ(p, mine);
    EXPECT_EQ(std::vector<float>(mine, mine + 3), (std::vector<float>{1, 2, 3}));
    // Only arr was allocated by the call; mine lives on the stack and must not be freed.
    sysmem_freeptr(arr);

    float* none = nullptr;
    // On failure the result is -1 and the pointer stays null, so there is nothing to free.
    EXPECT_EQ(orvo_buffer_channel_to_array(nullptr, nullptr, 0, &none), -1);
    EXPECT_EQ(none, nullptr);
    platform_buffer_fail_lock(b, 1);
    EXPECT_EQ(orvo_buffer_channel_to_array(nullptr, b, 0, &none), -1);
    // One text for two failures: the missing buffer is refused silently, and only the failed lock
    // posts an error.
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Can't read from buffer"}));
}
