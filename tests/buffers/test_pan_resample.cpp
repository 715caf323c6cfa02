// Panning gains and positions, panned buffers, resampling and channel and
// format conversions.
#include "buffers/orvo.pan.h"
#include "buffers/orvo.resample.h"
#include "buffer_test_util.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

}  // namespace

// A position p is scaled to channel units, by n - 1 in linear mode and by n in circular mode, and
// the gain of channel k follows from its distance to that point. For n = 4 and p = 0.9 the
// circular point is 3.6: channel 3 is 0.6 away, channel 0 is 0.4 away across the wrap, and channel
// 1 is more than one unit away, so the cosine law gives it 0. A single channel gets gain 1 at p =
// 0.3, and a law value outside the named ones gives 0.
TEST(Pan, GainsByModeAndLaw) {
    struct {
        long k, n;
        double p;
        e_orvo_pan_modes mode;
        e_orvo_pan_laws law;
        double gain;
    } cases[] = {
        {0, 2, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, std::cos(PI / 4)},
        {1, 2, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, std::cos(PI / 4)},
        {0, 2, 0.0, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 1},
        {1, 2, 0.0, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 0},
        {0, 2, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_NEAREST, 0},  // 0.5 rounds up
        {1, 2, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_NEAREST, 1},
        {0, 4, 0.9, ORVO_PAN_MODE_CIRCULAR, ORVO_PAN_LAW_NEAREST, 1},  // 3.6 rounds to 4, wraps to 0
        {3, 4, 0.9, ORVO_PAN_MODE_CIRCULAR, ORVO_PAN_LAW_NEAREST, 0},
        {3, 4, 0.9, ORVO_PAN_MODE_CIRCULAR, ORVO_PAN_LAW_COSINE, std::cos(PI / 2 * 0.6)},
        {0, 4, 0.9, ORVO_PAN_MODE_CIRCULAR, ORVO_PAN_LAW_COSINE, std::cos(PI / 2 * 0.4)},
        {1, 4, 0.9, ORVO_PAN_MODE_CIRCULAR, ORVO_PAN_LAW_COSINE, 0},
        {0, 1, 0.3, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 1},
        {0, 3, 0.0, ORVO_PAN_MODE_LINEAR, static_cast<e_orvo_pan_laws>(7), 0},
    };
    for (auto& c : cases)
        EXPECT_NEAR(orvo_get_pan_factor(c.k, c.n, c.p, c.mode, c.law), c.gain, 1e-6) << c.k << " " << c.n << " " << c.p;
}

// The arguments after the mode are the channel count, the channel index and the spread. At full
// spread around 0.5, two linear channels reach both ends, 0 and 1.
TEST(Pan, PositionsOfSpreadChannels) {
    EXPECT_DOUBLE_EQ(multichannel_pan(0.5, ORVO_PAN_MODE_LINEAR, 2, 0, 1), 0);
    EXPECT_DOUBLE_EQ(multichannel_pan(0.5, ORVO_PAN_MODE_LINEAR, 2, 1, 1), 1);
    // Around 0.25 the last of three channels lands on 0.5, not 0.75: the expected reach is 0.25 on
    // each side, the distance to the nearer end.
    EXPECT_DOUBLE_EQ(multichannel_pan(0.25, ORVO_PAN_MODE_LINEAR, 3, 2, 1), 0.5);
    // On a circle both ends are the same point, so two channels sit half a turn apart, the first a
    // quarter turn before the centre: 0.5 - 0.25.
    EXPECT_DOUBLE_EQ(multichannel_pan(0.5, ORVO_PAN_MODE_CIRCULAR, 2, 0, 1), 0.25);
    // One channel has nothing to spread, so it keeps the centre position even at spread 1.
    EXPECT_DOUBLE_EQ(multichannel_pan(0.7, ORVO_PAN_MODE_LINEAR, 1, 0, 1), 0.7);
    // The direct way from 0.5 to 3.5 is 3, but across the wrap of a circle of length 4 it is 1.
    EXPECT_DOUBLE_EQ(min_circular_dist(0.5, 3.5, 4), 1);
    EXPECT_DOUBLE_EQ(min_circular_dist(-0.5, 1, 4), 1.5);
}

TEST(Pan, BuffersByConstantPositionAndControl) {
    owned_buffers bs;
    float mono[3] = {1, 2, 4};
    auto* src = bs.add(platform_buffer_new_with(unique_buffer_name("mono").c_str(), 3, 1, 44100, mono));
    // One channel at 22050 differs from what the call must produce, so the checks below show that
    // the destination takes the requested channel count and the source's rate.
    auto* dst = bs.add(platform_buffer_new(unique_buffer_name("dst").c_str(), 1, 1, 22050));
    EXPECT_EQ(orvo_buffer_pan1d(nullptr, src, dst, 2, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 0, 0), 0);
    EXPECT_EQ(buffer_getchannelcount(dst), 2);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(dst), 44100);
    auto v = buffer_contents(dst);
    // Samples are interleaved, so frame f holds its two outputs at f * 2 and f * 2 + 1.
    for (int f = 0; f < 3; f++) {
        EXPECT_NEAR(v[f * 2], mono[f] * std::cos(PI / 4), 1e-6);
        EXPECT_NEAR(v[f * 2 + 1], mono[f] * std::cos(PI / 4), 1e-6);
    }

    // A stereo source spread at 0.5 stays where it is with the nearest law.
    float stereo[4] = {1, 2, 3, 4};
    auto* st = bs.add(platform_buffer_new_with(unique_buffer_name("stereo").c_str(), 2, 2, 44100, stereo));
    // Spread 1 puts the two source channels at positions 0 and 1, so each goes whole to its own
    // output.
    orvo_buffer_pan1d(nullptr, st, dst, 2, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_NEAREST, 1, 0);
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{1, 2, 3, 4}));
    // To one channel the stereo source is summed, halved with compensation.
    orvo_buffer_pan1d(nullptr, st, dst, 1, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 0, 1);
    // The frames sum to 1 + 2 = 3 and 3 + 4 = 7, and the division by two source channels gives 1.5
    // and 3.5.
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{1.5f, 3.5f}));

    // A control buffer shorter than the source leaves the rest silent.
    float where[2] = {0, 1};
    auto* ctl = bs.add(platform_buffer_new_with(unique_buffer_name("ctl").c_str(), 2, 1, 44100, where));
    EXPECT_EQ(orvo_buffer_pan1d_buffer(nullptr, src, dst, 2, ctl, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_NEAREST, 0, 0), 0);
    // Each control sample places one frame: frame 0 at position 0 goes left, frame 1 at position 1
    // goes right, and frame 2 has no control sample and stays 0 in both channels.
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{1, 0, 0, 2, 0, 0}));
    EXPECT_EQ(platform_buffer_lockcount(ctl), 0);

    // In place, the source is read from a copy.
    EXPECT_EQ(orvo_buffer_pan1d(nullptr, src, src, 2, 0, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_NEAREST, 0, 0), 0);
    EXPECT_EQ(buffer_contents(src), (std::vector<float>{1, 0, 2, 0, 4, 0}));
    EXPECT_EQ(platform_buffer_fault_count(), 0);
    EXPECT_EQ(orvo_buffer_pan1d(nullptr, nullptr, dst, 2, 0, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_NEAREST, 0, 0), -7);
}

TEST(Resample, FactorOneKeepsTheSamplesAndFactorTwoDoublesTheLength) {
    std::vector<float> in(64);
    // At 0.3 radians a sample one period takes about 21 samples, far below half the sample rate.
    for (size_t i = 0; i < in.size(); i++) in[i] = static_cast<float>(std::sin(0.3 * i));
    owned_buffers bs;
    auto* b = bs.add(platform_buffer_new_with(unique_buffer_name("rs").c_str(), 64, 1, 44100, in.data()));
    EXPECT_EQ(orvo_buffer_resample(nullptr, b, 1, 11), 0);
    auto out = buffer_contents(b);
    // The lengths must agree before the loop indexes out by the size of in.
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); i++) EXPECT_NEAR(out[i], in[i], 1e-5) << i;

    EXPECT_EQ(orvo_buffer_resample(nullptr, b, 2, 11), 0);
    EXPECT_EQ(buffer_getframecount(b), 128);
    // The factor changes the number of frames only; the buffer keeps its rate, so it now lasts
    // twice as long.
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(b), 44100);

    auto* r = bs.add(platform_buffer_new(unique_buffer_name("sr").c_str(), 101, 2, 44100));
    EXPECT_EQ(orvo_buffer_convert_sr(nullptr, r, 22050), 0);
    // Half of 101 frames is 50.5, and the expected length is the next whole frame. Unlike the
    // plain resampling above, this conversion also sets the new rate.
    EXPECT_EQ(buffer_getframecount(r), 51);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(r), 22050);
    EXPECT_EQ(platform_buffer_fault_count(), 0);
}

// Going from 2 channels to 5, pad repeats the last channel, cycle starts again from the first, and
// palindrome runs forwards then backwards, with the channel at each turn taken twice: 10 20, 20
// 10, 10.
TEST(Resample, ChannelConversionModes) {
    struct {
        e_orvo_channel_convert_modes mode;
        std::vector<float> frame;
    } cases[] = {
        {ORVO_CHANNEL_CONVERT_PAD, {10, 20, 20, 20, 20}},
        {ORVO_CHANNEL_CONVERT_CYCLE, {10, 20, 10, 20, 10}},
        {ORVO_CHANNEL_CONVERT_PALINDROME, {10, 20, 20, 10, 10}},
    };
    owned_buffers bs;
    for (auto& c : cases) {
        float frame[2] = {10, 20};
        // The conversion works in place, so each mode needs a fresh two-channel buffer.
        auto* b = bs.add(platform_buffer_new_with(unique_buffer_name("ch").c_str(), 1, 2, 44100, frame));
        EXPECT_EQ(orvo_buffer_convert_numchannels(nullptr, b, 5, c.mode), 0);
        EXPECT_EQ(buffer_contents(b), c.frame) << c.mode;
    }
    float two[4] = {1, 3, 2, 6};
    auto* b = bs.add(platform_buffer_new_with(unique_buffer_name("down").c_str(), 2, 2, 44100, two));
    orvo_buffer_convert_numchannels(nullptr, b, 1, ORVO_CHANNEL_CONVERT_PAN);
    // The interleaved frames are (1, 3) and (2, 6); panned down to one channel they become their
    // averages, 2 and 4.
    EXPECT_EQ(buffer_contents(b), (std::vector<float>{2, 4}));

    auto* keep = bs.add(platform_buffer_new_with(unique_buffer_name("keep").c_str(), 2, 2, 44100, two));
    EXPECT_EQ(orvo_buffer_convert_size(nullptr, keep, 1), 0);
    // The size counts frames, not samples: the one frame kept still has both channels.
    EXPECT_EQ(buffer_contents(keep), (std::vector<float>{1, 3}));
}

TEST(Resample, FormatOfAModel) {
    owned_buffers bs;
    auto* model = bs.add(platform_buffer_new(unique_buffer_name("model").c_str(), 10, 2, 22050));
    auto* b = bs.add(platform_buffer_new(unique_buffer_name("conv").c_str(), 20, 1, 44100));
    // The model comes first and the buffer to change second.
    EXPECT_EQ(orvo_buffer_convert_format(nullptr, model, b, ORVO_CHANNEL_CONVERT_PAD), 0);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(b), 22050);
    EXPECT_EQ(buffer_getchannelcount(b), 2);
    // 20 frames at 44100 last as long as 10 at 22050.
    EXPECT_EQ(buffer_getframecount(b), 10);
    // Clearing here leaves only the second call's messages to be seen: a buffer that already has
    // the model's format is sent none.
    platform_buffer_clear_messages(b);
    EXPECT_EQ(orvo_buffer_convert_format(nullptr, model, b, ORVO_CHANNEL_CONVERT_PAD), 0);
    EXPECT_TRUE(platform_buffer_messages(b).empty());
    EXPECT_EQ(orvo_buffer_convert_format(nullptr, model, nullptr, ORVO_CHANNEL_CONVERT_PAD), -7);
    // The list holds the null buffer's error alone, so the two conversions before it posted no
    // errors.
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"No buffer given"}));
}
