// The constant-factor Paulstretch engine: sizes and lengths, the fade-out,
// the overlap-add without transforms, random phases, and its failures.
#include "buffer_test_util.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "foundation/lumo_mem.h"
#include "math/lumo_fft.h"
#include "buffers/orvo.commons.h"
#include "parsers/strparser/strparser.h"

#include "bounded.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

float ones(long, long) {
    return 1.f;
}
float zeros(long, long) {
    return 0.f;
}
float noise(long f, long c) {
    return float(((f * 7919 + c * 104729) % 2003) / 1001.5 - 1.0);
}
float noise_mono(long f, long) {
    return noise(f, 0);
}
float sine1000(long f, long) {
    return (float)std::sin(2 * M_PI * 1000.0 * double(f) / 44100.0);
}

// The overlap-add of grains of the faded input, each windowed once, at hop
// W/2, written directly from the definitions of the fade and the window.
std::vector<double> plain_overlap_add(const std::vector<float>& in, long frames, long channels, double sr, long W,
                                      double factor) {
    std::vector<float> faded(in);
    long L = std::max(16L, (long)(0.05 * sr));
    for (long f = std::max(0L, frames - L); f < frames; f++) {
        double gain = 1.0 - double(f - (frames - L)) / double(L - 1);
        for (long c = 0; c < channels; c++) faded[f * channels + c] = float(faded[f * channels + c] * gain);
    }
    double step = W * 0.5 / factor;
    long N = std::max(1L, (long)std::ceil(frames / step));
    long len = W + W / 2 * (N - 1);
    std::vector<double> out(len * channels, 0.0);
    for (long i = 0; i < N; i++) {
        long s = (long)std::floor(i * step);
        for (long k = 0; k < W; k++) {
            double x = -1.0 + 2.0 * double(k) / double(W - 1);
            float w = (float)std::pow(1.0 - x * x, 1.25);
            for (long c = 0; c < channels; c++) {
                double v = s + k < frames ? double(faded[(s + k) * channels + c] * w) : 0.0;
                out[(i * (W / 2) + k) * channels + c] += v;
            }
        }
    }
    return out;
}

// Power of one frequency over a stretch of samples of one channel.
double goertzel(const std::vector<float>& s, long channels, long from, long to, double freq, double sr) {
    double w = 2 * M_PI * freq / sr, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (long n = from; n < to; n++) {
        double s0 = s[n * channels] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace

TEST(Paulstretch, OptimizeWindowsizeExamples) {
    struct {
        long n, expected;
    } cases[] = {{1, 1}, {7, 8}, {16, 16}, {17, 18}, {27, 27}, {4410, 4500}, {11025, 11250}, {12000, 12000}, {49, 50}};
    for (auto& c : cases) EXPECT_EQ(optimize_windowsize(c.n), c.expected) << c.n;
}

TEST(Paulstretch, WorkedExampleLengthsAndFormat) {
    t_buffer_obj* src = make_buffer("ps_src", 44100, 1, 44100, noise);
    t_buffer_obj* dst = make_buffer("ps_dst", 5, 2, 22050, zeros);
    struct {
        double factor;
        long len;
    } cases[] = {{8, 360000}, {1, 50625}};
    for (auto& c : cases) {
        EXPECT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, c.factor, 11025, 1), 0);
        EXPECT_EQ(buffer_getframecount(dst), c.len) << c.factor;
        EXPECT_EQ(buffer_getchannelcount(dst), 1);
        EXPECT_DOUBLE_EQ(buffer_getsamplerate(dst), 44100);
    }
    EXPECT_EQ(platform_buffer_dirtycount(dst), 2);
    EXPECT_EQ(platform_buffer_lockcount(dst), 0);
    EXPECT_EQ(platform_buffer_lockcount(src), 0);
    EXPECT_EQ(buffer_getframecount(src), 44100);  // the source is not touched
    EXPECT_TRUE(platform_posts().empty());
    object_free(src);
    object_free(dst);
}

TEST(Paulstretch, EmptySourceGivesOneSilentWindow) {
    // the window size after the search, rounded down to even
    struct {
        long arg, W;
    } cases[] = {{0, 16}, {5, 16}, {17, 18}, {27, 26}, {11025, 11250}};
    t_buffer_obj* src = make_buffer("ps_empty", 0, 3, 48000, zeros);
    t_buffer_obj* dst = make_buffer("ps_empty_dst", 10, 1, 44100, ones);
    for (auto& c : cases) {
        EXPECT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, 2.0, c.arg, 1), 0);
        EXPECT_EQ(buffer_getframecount(dst), c.W) << c.arg;
        EXPECT_EQ(buffer_getchannelcount(dst), 3);
        EXPECT_DOUBLE_EQ(buffer_getsamplerate(dst), 48000);
        for (float v : buffer_contents(dst)) ASSERT_EQ(v, 0.f);
    }
    object_free(src);
    object_free(dst);
}

TEST(Paulstretch, SpectralOffFactorOneIsTheOverlapAddOfTheWindowedInput) {
    const long F = 3000, C = 2;
    t_buffer_obj* src = make_buffer("ps_ola", F, C, 8000, noise);
    t_buffer_obj* dst = make_buffer("ps_ola_dst", 1, 1, 8000, zeros);
    std::vector<float> in = buffer_contents(src);
    for (double factor : {1.0, 2.5, 0.3}) {
        ASSERT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, factor, 500, 0), 0);
        std::vector<double> expected = plain_overlap_add(in, F, C, 8000, 500, factor);
        std::vector<float> got = buffer_contents(dst);
        ASSERT_EQ(got.size(), expected.size()) << factor;
        for (size_t k = 0; k < got.size(); k++) ASSERT_NEAR(got[k], expected[k], 1e-5) << factor << " at " << k;
    }
    // W = 500, factor 1: step 250, N = 12, len = 500 + 250 * 11
    EXPECT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, 1.0, 500, 0), 0);
    EXPECT_EQ(buffer_getframecount(dst), 3250);
    object_free(src);
    object_free(dst);
}

TEST(Paulstretch, ShortSourceIsFadedByTheTailOfA16FrameRamp) {
    // 10 frames of 1: the ramp runs from frame -6 (gain 1) to frame 9 (gain 0)
    t_buffer_obj* src = make_buffer("ps_short", 10, 1, 100, ones);
    t_buffer_obj* dst = make_buffer("ps_short_dst", 1, 1, 100, zeros);
    ASSERT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, 1.0, 16, 0), 0);
    // W 16, step 8: two grains, len 24; the second grain starts on frame 8
    std::vector<float> out = buffer_contents(dst);
    ASSERT_EQ(out.size(), 24u);
    auto w = [](long k) {
        double x = -1 + 2.0 * k / 15;
        return (float)std::pow(1 - x * x, 1.25);
    };
    auto gain = [](long f) { return 1.0 - (f + 6) / 15.0; };
    EXPECT_NEAR(out[3], gain(3) * w(3), 1e-6);
    EXPECT_EQ(out[9], 0.f);  // the last input frame is silent in both grains
    EXPECT_NEAR(out[8], gain(8) * w(8) + gain(8) * w(0), 1e-6);
    EXPECT_NEAR(out[17], 0.0, 1e-7);  // the second grain has only frames 8 and 9
    EXPECT_EQ(out[23], 0.f);
    object_free(src);
    object_free(dst);
}

TEST(Paulstretch, SameBufferIsReplacedInPlace) {
    t_buffer_obj* b = make_buffer("ps_same", 2000, 2, 16000, noise);
    std::vector<float> in = buffer_contents(b);
    platform_buffer_clear_messages(b);
    ASSERT_EQ(orvo_buffer_paulstretch(nullptr, b, b, 1.0, 200, 0), 0);
    // only the new length was asked for; the format stays
    EXPECT_EQ(message_texts(b), std::vector<std::string>{"sizeinsamps 2100"});
    EXPECT_EQ(buffer_getchannelcount(b), 2);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(b), 16000);
    std::vector<double> expected = plain_overlap_add(in, 2000, 2, 16000, 200, 1.0);
    std::vector<float> got = buffer_contents(b);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); k++) ASSERT_NEAR(got[k], expected[k], 1e-5) << k;
    EXPECT_EQ(platform_buffer_lockcount(b), 0);
    object_free(b);
}

TEST(Paulstretch, RandomPhasesDifferBetweenRunsAndFollowTheGenerator) {
    t_buffer_obj* src = make_buffer("ps_rand", 4000, 2, 44100, noise_mono);
    t_buffer_obj* d1 = make_buffer("ps_rand_1", 1, 1, 44100, zeros);
    t_buffer_obj* d2 = make_buffer("ps_rand_2", 1, 1, 44100, zeros);
    ASSERT_EQ(orvo_buffer_paulstretch(nullptr, src, d1, 3.0, 512, 1), 0);
    ASSERT_EQ(orvo_buffer_paulstretch(nullptr, src, d2, 3.0, 512, 1), 0);
    EXPECT_NE(buffer_contents(d1), buffer_contents(d2));
    // two equal channels are stretched with phases of their own
    auto channel_difference = [](t_buffer_obj* b) {
        std::vector<float> o = buffer_contents(b);
        double diff = 0;
        for (size_t k = 0; k + 1 < o.size(); k += 2) diff += std::fabs(o[k] - o[k + 1]);
        return diff;
    };
    EXPECT_GT(channel_difference(d1), 1.0);

    srand(99);
    orvo_buffer_paulstretch(nullptr, src, d1, 3.0, 512, 1);
    srand(99);
    orvo_buffer_paulstretch(nullptr, src, d2, 3.0, 512, 1);
    EXPECT_EQ(buffer_contents(d1), buffer_contents(d2));

    orvo_buffer_paulstretch(nullptr, src, d1, 3.0, 512, 0);
    orvo_buffer_paulstretch(nullptr, src, d2, 3.0, 512, 0);
    EXPECT_EQ(buffer_contents(d1), buffer_contents(d2));
    EXPECT_EQ(channel_difference(d1), 0.0);
    object_free(src);
    object_free(d1);
    object_free(d2);
}

TEST(Paulstretch, StretchedSineKeepsItsFrequency) {
    t_buffer_obj* src = make_buffer("ps_sine", 44100, 1, 44100, sine1000);
    t_buffer_obj* dst = make_buffer("ps_sine_dst", 1, 1, 44100, zeros);
    ASSERT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, 4.0, 4096, 1), 0);
    std::vector<float> out = buffer_contents(dst);
    long len = (long)out.size();
    EXPECT_GT(len, 4 * 44100 - 8192);
    double at = goertzel(out, 1, len / 4, len / 2, 1000, 44100);
    for (double other : {500.0, 1500.0, 3000.0})
        EXPECT_GT(at, 1000 * goertzel(out, 1, len / 4, len / 2, other, 44100)) << other;
    // the output is not normalised, but it carries the sound
    double energy = 0;
    for (long k = len / 4; k < len / 2; k++) energy += out[k] * out[k];
    EXPECT_GT(energy / (len / 4), 0.01);
    object_free(src);
    object_free(dst);
}

TEST(Paulstretch, TinyFactorsWarnOnceAndClamp) {
    t_buffer_obj* src = make_buffer("ps_tiny", 1000, 1, 44100, noise);
    t_buffer_obj* dst = make_buffer("ps_tiny_dst", 1, 1, 44100, zeros);
    t_object* who = (t_object*)src;
    for (double factor : {0.0, -3.0, 0.000001}) {
        platform_clear_posts();
        ASSERT_EQ(orvo_buffer_paulstretch(who, src, dst, factor, 100, 1), 0);
        auto posts = platform_posts();
        ASSERT_EQ(posts.size(), 1u) << factor;
        EXPECT_EQ(posts[0].kind, post_kind::warn);
        EXPECT_EQ(posts[0].text, "Stretch factor cannot be less than 0.000010");
        EXPECT_EQ(posts[0].object, who);
        EXPECT_EQ(buffer_getframecount(dst), 100);  // one window: the step is far past the input
    }
    platform_clear_posts();
    ASSERT_EQ(orvo_buffer_paulstretch(who, src, dst, 0.00001, 100, 1), 0);
    EXPECT_TRUE(platform_posts().empty());
    object_free(src);
    object_free(dst);
}

TEST(Paulstretch, RefusedBeforeAnyResize) {
    t_buffer_obj* src = make_buffer("ps_refuse", 100, 1, 44100, noise);
    t_buffer_obj* dst = make_buffer("ps_refuse_dst", 3, 1, 44100, ones);
    struct {
        double factor;
        long winsize;
    } cases[] = {
        {NAN, 100},
        {INFINITY, 100},
        {1e300, 100},
        {2.0, 1L << 40},
    };
    for (auto& c : cases) {
        platform_clear_posts();
        platform_buffer_clear_messages(dst);
        EXPECT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, c.factor, c.winsize, 1), ORVO_ERR_GENERIC) << c.factor;
        EXPECT_EQ(support_post_texts(post_kind::error).size(), 1u) << c.factor;
        EXPECT_TRUE(platform_buffer_messages(dst).empty()) << c.factor;
        EXPECT_EQ(buffer_getframecount(dst), 3);
    }
    object_free(src);
    object_free(dst);
}

TEST(Paulstretch, Failures) {
    t_buffer_obj* src = make_buffer("ps_fail", 500, 2, 44100, noise);
    t_buffer_obj* dst = make_buffer("ps_fail_dst", 3, 1, 22050, ones);
    EXPECT_EQ(orvo_buffer_paulstretch(nullptr, nullptr, dst, 2, 100, 1), ORVO_ERR_NO_BUFFER);
    EXPECT_EQ(orvo_buffer_paulstretch(nullptr, src, nullptr, 2, 100, 1), ORVO_ERR_NO_BUFFER);
    EXPECT_TRUE(platform_posts().empty());

    platform_buffer_fail_lock(src, 1);
    EXPECT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, 2, 100, 1), ORVO_ERR_CANT_READ);
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Can't read from buffer"});
    EXPECT_TRUE(platform_buffer_messages(dst).empty());

    // the destination keeps its new format and length when its lock fails
    platform_clear_posts();
    platform_buffer_fail_lock(dst, 1);
    EXPECT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, 2, 100, 1), ORVO_ERR_CANT_WRITE);
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Can't write to buffer"});
    EXPECT_EQ(buffer_getchannelcount(dst), 2);
    EXPECT_EQ(buffer_getframecount(dst), 100 + 50 * 19);  // W 100, step 25, N 20
    EXPECT_EQ(platform_buffer_dirtycount(dst), 0);

    // a destination that did not get its length is not written
    t_buffer_obj* small = make_buffer("ps_fail_small", 3, 2, 44100, ones);
    platform_clear_posts();
    platform_buffer_fail_resize(small, 1);
    EXPECT_EQ(orvo_buffer_paulstretch(nullptr, src, small, 2, 100, 1), ORVO_ERR_CANT_WRITE);
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Can't write to buffer"});
    EXPECT_EQ(buffer_contents(small), std::vector<float>(6, 1.f));
    EXPECT_EQ(platform_buffer_lockcount(small), 0);
    object_free(small);
    object_free(src);
    object_free(dst);
}

// Every allocation that can fail, failed in turn, in both engines and on one
// thread or several: the call either succeeds, or posts why and leaves the
// destination as it was (its own resize may be the allocation that failed).
TEST(Paulstretch, EveryAllocationFailureLeavesTheDestinationAsItWas) {
    t_buffer_obj* src = make_buffer("ps_oom", 300, 2, 44100, noise);
    t_buffer_obj* dst = make_buffer("ps_oom_dst", 3, 1, 44100, ones);
    t_object* who = (t_object*)src;
    t_llll* env = llll_from_text_buf("[0 2] [300 2]");
    for (long threads : {0L, 3L}) {
        for (bool envelope : {false, true}) {
            orvo_paulstretch_set_threads(threads);
            bool succeeded = false;
            for (long n = 1; n < 200 && !succeeded; n++) {
                object_free(dst);
                dst = make_buffer("ps_oom_dst", 3, 1, 44100, ones);
                platform_clear_posts();
                platform_fail_allocation(n);
                t_orvo_err err = envelope ? orvo_buffer_paulstretch_envelope(who, src, dst, env, 64, 1)
                                          : orvo_buffer_paulstretch(who, src, dst, 2, 64, 1);
                platform_fail_allocation(0);
                EXPECT_EQ(platform_buffer_lockcount(src), 0) << n;
                EXPECT_EQ(platform_buffer_lockcount(dst), 0) << n;
                succeeded = err == 0;
                if (succeeded) {
                    EXPECT_EQ(buffer_getframecount(dst), 64 + 32 * 18) << n;
                    continue;
                }
                std::vector<post_record> posts = platform_posts();
                ASSERT_EQ(posts.size(), 1u) << n;
                EXPECT_EQ(posts[0].object, who);
                EXPECT_EQ(platform_buffer_dirtycount(dst), 0) << n;
                if (err == ORVO_ERR_CANT_WRITE) {
                    // the destination's own resize failed: it may have its new format already
                    EXPECT_EQ(posts[0].text, "Can't write to buffer") << n;
                    continue;
                }
                // one of the engine's blocks: nothing was sent to the destination
                EXPECT_EQ(err, ORVO_ERR_GENERIC) << n;
                EXPECT_EQ(posts[0].text, "Not enough memory") << n;
                EXPECT_TRUE(platform_buffer_messages(dst).empty()) << n;
                EXPECT_EQ(buffer_contents(dst), std::vector<float>(3, 1.f)) << n;
            }
            EXPECT_TRUE(succeeded) << threads << " " << envelope;
        }
    }
    orvo_paulstretch_set_threads(0);
    llll_free(env);
    object_free(src);
    object_free(dst);
}

// A source whose rate no window can be measured in is refused before the
// engine allocates anything (every allocation would fail here), and nothing
// is sent to the destination.
TEST(Paulstretch, SourcesWhoseRateIsNotFiniteAndPositiveAreRefused) {
    t_buffer_obj* dst = make_buffer("ps_rate_dst", 3, 1, 44100, ones);
    t_object* who = (t_object*)dst;
    t_llll* env = llll_from_text_buf("[0 2] [100 2]");
    for (double sr : {0., -44100., (double)NAN, (double)INFINITY, -(double)INFINITY}) {
        t_buffer_obj* src = make_buffer(unique_buffer_name("ps_rate").c_str(), 100, 1, sr, noise);
        for (bool envelope : {false, true}) {
            platform_clear_posts();
            platform_buffer_clear_messages(dst);
            platform_fail_allocations_from(1);
            t_orvo_err err = envelope ? orvo_buffer_paulstretch_envelope(who, src, dst, env, 100, 1)
                                      : orvo_buffer_paulstretch(who, src, dst, 2, 100, 1);
            platform_fail_allocations_from(0);
            EXPECT_EQ(err, ORVO_ERR_GENERIC) << sr;
            std::vector<post_record> posts = platform_posts();
            ASSERT_EQ(posts.size(), 1u) << sr;
            EXPECT_EQ(posts[0].kind, post_kind::error);
            EXPECT_EQ(posts[0].object, who);
            EXPECT_EQ(posts[0].text, "Sample rate must be a positive number") << sr;
            EXPECT_TRUE(platform_buffer_messages(dst).empty()) << sr;
            EXPECT_EQ(platform_buffer_lockcount(src), 0);
        }
        object_free(src);
    }
    llll_free(env);
    object_free(dst);
}

// Huge rates are rates: the fade then covers the whole sound with a gain
// near 0, and nothing is converted out of range on the way.
TEST(Paulstretch, HugeFiniteRatesStretchWithoutFaults) {
    for (double sr : {1.8e20, 1e300, 2147483647.}) {
        t_buffer_obj* src = make_buffer(unique_buffer_name("ps_huge").c_str(), 500, 2, sr, noise);
        t_buffer_obj* dst = make_buffer(unique_buffer_name("ps_huge_dst").c_str(), 1, 1, 44100, zeros);
        platform_clear_posts();
        ASSERT_EQ(orvo_buffer_paulstretch(nullptr, src, dst, 2, 100, 1), 0) << sr;
        EXPECT_TRUE(platform_posts().empty());
        EXPECT_EQ(buffer_getsamplerate(dst), sr);
        std::vector<float> out = buffer_contents(dst);
        double energy = 0;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v)) << sr;
            energy += v * v;
        }
        EXPECT_LT(energy, 1e-6) << sr;  // the whole sound is inside the 50 ms fade
        object_free(src);
        object_free(dst);
    }
}

// The longest window is 2^24 samples: a window up to it goes on to the
// allocations (which fail here, so nothing big is made), a longer one is
// refused before any, whatever the size search would make of it.
TEST(Paulstretch, WindowsBeyondTwoToThe24AreRefusedBeforeAnyAllocation) {
    t_buffer_obj* src = make_buffer("ps_win", 100, 1, 44100, noise);
    t_buffer_obj* dst = make_buffer("ps_win_dst", 3, 1, 44100, ones);
    struct {
        long winsize;
        const char* text;
    } cases[] = {
        {1L << 24, "Not enough memory"},           {(1L << 24) - 1, "Not enough memory"},  // searched up to 2^24
        {(1L << 24) + 1, "Window size too large"}, {1L << 29, "Window size too large"},
        {LONG_MAX, "Window size too large"},
    };
    for (auto& c : cases) {
        platform_clear_posts();
        platform_fail_allocations_from(1);
        t_orvo_err err = orvo_buffer_paulstretch(nullptr, src, dst, 2, c.winsize, 1);
        platform_fail_allocations_from(0);
        EXPECT_EQ(err, ORVO_ERR_GENERIC) << c.winsize;
        EXPECT_EQ(support_post_texts(), std::vector<std::string>{c.text}) << c.winsize;
        EXPECT_EQ(buffer_getframecount(dst), 3);
    }
    object_free(src);
    object_free(dst);
}

// The sound file whose header says 2147483647 Hz: its default 250 ms window
// is 2^29 samples, which once took 24 GB. In a child that may use 2 GiB for
// 60 seconds, the request is refused at once.
TEST(Paulstretch, AWindowOfTwoToThe29IsRefusedInABoundedChild) {
    std::string fault = support_run_bounded(
        [] {
            // The host allocator refuses what the address-space limit would,
            // also in the sanitizer builds, where that limit does not apply.
            platform_fail_allocations_from(2L << 30);
            t_buffer_obj* src = make_buffer("ps_child", 61, 1, 2147483647., noise);
            t_buffer_obj* dst = make_buffer("ps_child_dst", 1, 1, 44100, zeros);
            platform_clear_posts();
            t_orvo_err err = orvo_buffer_paulstretch(nullptr, src, dst, 8, 536870912, 1);
            bool refused =
                err == ORVO_ERR_GENERIC && support_post_texts() == std::vector<std::string>{"Window size too large"};
            return refused ? std::string() : std::string("not refused with \"Window size too large\"");
        },
        60, 2L << 30);
    EXPECT_EQ(fault, "");
}

// Samples that are not numbers are taken as silence, with one warning per
// call: the output is the one of the same input with zeros in their place.
TEST(Paulstretch, SamplesThatAreNotNumbersAreTakenAsZero) {
    const long F = 3000;
    t_llll* env = llll_from_text_buf("[0 1] [1500 3] [3000 0.5]");
    struct {
        const char* name;
        std::vector<long> at;
        float value;
    } cases[] = {
        {"one NaN", {1234}, NAN},
        {"infinities", {0, 2999, 1500}, INFINITY},
        {"minus infinity", {777}, -INFINITY},
        {"all NaN", {}, NAN},
    };
    for (auto& c : cases) {
        std::vector<float> clean((size_t)(F * 2)), dirty;
        for (long k = 0; k < F * 2; k++) clean[(size_t)k] = noise(k / 2, k % 2);
        dirty = clean;
        if (c.at.empty()) {
            std::fill(dirty.begin(), dirty.end(), c.value);
            std::fill(clean.begin(), clean.end(), 0.f);
        }
        for (long f : c.at) {
            dirty[(size_t)(f * 2 + 1)] = c.value;
            clean[(size_t)(f * 2 + 1)] = 0.f;
        }
        owned_buffers b;
        t_buffer_obj* a = b.make(F, 2, clean);
        t_buffer_obj* d = b.make(F, 2, dirty);
        t_buffer_obj* out_a = b.make(1, 1);
        t_buffer_obj* out_d = b.make(1, 1);
        for (bool envelope : {false, true}) {
            for (char spectral : {0, 1}) {
                auto run = [&](t_buffer_obj* in, t_buffer_obj* out) {
                    srand(7);
                    return envelope ? orvo_buffer_paulstretch_envelope(in, in, out, env, 500, spectral)
                                    : orvo_buffer_paulstretch(in, in, out, 2.5, 500, spectral);
                };
                platform_clear_posts();
                ASSERT_EQ(run(a, out_a), 0);
                EXPECT_TRUE(platform_posts().empty());
                ASSERT_EQ(run(d, out_d), 0);
                std::vector<post_record> posts = platform_posts();
                ASSERT_EQ(posts.size(), 1u) << c.name;
                EXPECT_EQ(posts[0].kind, post_kind::warn);
                EXPECT_EQ(posts[0].object, (t_object*)d);
                EXPECT_EQ(posts[0].text, "Input holds samples that are not numbers");
                EXPECT_EQ(buffer_contents(out_d), buffer_contents(out_a)) << c.name << " " << envelope << (int)spectral;
            }
        }
    }
    llll_free(env);
}

// --- the envelope-driven engine ---

namespace {

t_llll* envelope_of(const char* text) {
    return llll_from_text_buf(text);
}

}  // namespace

TEST(PaulstretchEnvelope, ConstantEnvelopesMatchTheConstantEngine) {
    const long F = 3000;
    t_buffer_obj* src = make_buffer("pse_src", F, 2, 8000, noise);
    t_buffer_obj* d1 = make_buffer("pse_d1", 1, 1, 8000, zeros);
    t_buffer_obj* d2 = make_buffer("pse_d2", 1, 1, 8000, zeros);
    struct {
        const char* env;
        double factor;
    } cases[] = {
        {"[0 1] [2999 1]", 1}, {"[0 4] [2999 4]", 4}, {"[500 2.5]", 2.5}, {"[0 0.5 0.3] [2999 0.5 -0.7]", 0.5}};
    for (auto& c : cases) {
        t_llll* env = envelope_of(c.env);
        ASSERT_EQ(orvo_buffer_paulstretch_envelope(nullptr, src, d1, env, 500, 0), 0) << c.env;
        ASSERT_EQ(orvo_buffer_paulstretch(nullptr, src, d2, c.factor, 500, 0), 0);
        EXPECT_EQ(buffer_getframecount(d1), buffer_getframecount(d2)) << c.env;
        EXPECT_EQ(buffer_contents(d1), buffer_contents(d2)) << c.env;
        llll_free(env);
    }
    EXPECT_TRUE(platform_posts().empty());
    object_free(src);
    object_free(d1);
    object_free(d2);
}

TEST(PaulstretchEnvelope, TheFactorFollowsTheEnvelope) {
    // 1 over the first half, 4 over the second: the frames are 250 apart,
    // then 62.5 apart from the first frame at or past 1500
    const long F = 3000;
    t_buffer_obj* src = make_buffer("pse_var", F, 1, 8000, noise);
    t_buffer_obj* dst = make_buffer("pse_var_dst", 1, 1, 8000, zeros);
    t_llll* env = envelope_of("[0 1] [1499 1] [1500 4] [2999 4]");
    ASSERT_EQ(orvo_buffer_paulstretch_envelope(nullptr, src, dst, env, 500, 0), 0);
    // positions 0, 250, ..., 1500 (7 frames), then 1562.5 ... while below 3000: 23 more
    long N = 7 + 23;
    EXPECT_EQ(buffer_getframecount(dst), 500 + 250 * (N - 1));
    llll_free(env);
    object_free(src);
    object_free(dst);
}

TEST(PaulstretchEnvelope, SmallValuesWarnOncePerCall) {
    t_buffer_obj* src = make_buffer("pse_small", 1000, 1, 44100, noise);
    t_buffer_obj* dst = make_buffer("pse_small_dst", 1, 1, 44100, zeros);
    struct {
        const char* env;
        long len;
    } cases[] = {
        {"", 100},  // empty: every factor 0.00001, one frame
        {"[0 0] [1000 0]", 100},
        {"[0 0.000001] [400 1] [500 0] [600 1] [700 0]", -1},
    };
    for (auto& c : cases) {
        platform_clear_posts();
        t_llll* env = envelope_of(c.env);
        ASSERT_EQ(orvo_buffer_paulstretch_envelope(nullptr, src, dst, env, 100, 1), 0) << c.env;
        EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Stretch factor cannot be less than 0.000010"})
            << c.env;
        if (c.len > 0) {
            EXPECT_EQ(buffer_getframecount(dst), c.len) << c.env;
        }
        llll_free(env);
    }
    object_free(src);
    object_free(dst);
}

TEST(PaulstretchEnvelope, RefusalsAndFailures) {
    t_buffer_obj* src = make_buffer("pse_fail", 200, 1, 44100, noise);
    t_buffer_obj* dst = make_buffer("pse_fail_dst", 3, 1, 44100, ones);
    t_llll* env = envelope_of("[0 1] [100 1]");
    EXPECT_EQ(orvo_buffer_paulstretch_envelope(nullptr, nullptr, dst, env, 100, 1), ORVO_ERR_NO_BUFFER);
    platform_buffer_fail_lock(src, 1);
    EXPECT_EQ(orvo_buffer_paulstretch_envelope(nullptr, src, dst, env, 100, 1), ORVO_ERR_CANT_READ);
    platform_buffer_fail_lock(dst, 1);
    EXPECT_EQ(orvo_buffer_paulstretch_envelope(nullptr, src, dst, env, 100, 1), ORVO_ERR_CANT_WRITE);
    EXPECT_EQ(support_post_texts(), (std::vector<std::string>{"Can't read from buffer", "Can't write to buffer"}));
    llll_free(env);

    // factors that would never bring the frames to the end, or too many of them
    for (double bad : {(double)INFINITY, (double)NAN, 1e300}) {
        platform_clear_posts();
        platform_buffer_clear_messages(dst);
        t_llll* e = llll_get();
        t_llll* pt = llll_get();
        llll_appenddouble(pt, 0);
        llll_appenddouble(pt, bad);
        llll_appendllll(e, pt);
        EXPECT_EQ(orvo_buffer_paulstretch_envelope(nullptr, src, dst, e, 20000, 1), ORVO_ERR_GENERIC) << bad;
        EXPECT_EQ(support_post_texts(post_kind::error).size(), 1u) << bad;
        EXPECT_TRUE(platform_buffer_messages(dst).empty()) << bad;
        llll_free(e);
    }
    object_free(src);
    object_free(dst);
}

// --- both engines on several threads ---

namespace {

// A buffer's samples bit for bit (-0 and +0 apart).
std::vector<uint32_t> sample_bits(t_buffer_obj* b) {
    std::vector<float> v = buffer_contents(b);
    std::vector<uint32_t> bits(v.size());
    if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(float));
    return bits;
}

struct threaded_case {
    const char* name;
    long frames, channels;
    double factor;
    const char* envelope;  // or the constant factor
    long window;
    char spectral;
};

// The output of one run from a seeded generator, and the generator's next
// value after it.
struct seeded_run {
    std::vector<uint32_t> bits;
    int next_draw;
};

seeded_run run_seeded(const threaded_case& c, t_buffer_obj* src, t_buffer_obj* dst, long threads,
                      long failed_thread_start = 0) {
    orvo_paulstretch_set_threads(threads);
    platform_fail_thread_start(failed_thread_start);
    srand(2718);
    t_orvo_err err;
    if (c.envelope) {
        t_llll* env = llll_from_text_buf(c.envelope);
        err = orvo_buffer_paulstretch_envelope(nullptr, src, dst, env, c.window, c.spectral);
        llll_free(env);
    } else {
        err = orvo_buffer_paulstretch(nullptr, src, dst, c.factor, c.window, c.spectral);
    }
    int next = rand();
    platform_fail_thread_start(0);
    orvo_paulstretch_set_threads(0);
    EXPECT_EQ(err, 0) << c.name;
    return {sample_bits(dst), next};
}

const threaded_case threaded_cases[] = {
    // the first is large enough for the engine's own choice to take threads
    {"stretched 8 times, stereo", 9000, 2, 8, nullptr, 1024, 1},
    {"squeezed to 0.3, mono", 8000, 1, 0.3, nullptr, 500, 1},
    {"odd window, 3 channels", 4000, 3, 2.5, nullptr, 777, 1},
    {"short input", 10, 2, 4, nullptr, 16, 1},
    {"empty input", 0, 2, 4, nullptr, 512, 1},
    {"spectral off", 8000, 2, 3, nullptr, 999, 0},
    {"envelope", 8000, 2, 1, "[0 0.5] [4000 6] [8000 1.5 0.4]", 1100, 1},
    {"envelope, spectral off, mono", 6000, 1, 1, "[0 4] [6000 0.25]", 601, 0},
};

}  // namespace

// The phases are drawn in one order whatever the threads, and every block is
// added in the order of the one-thread loop: the samples are the same to the
// bit, and the generator goes on from the same value.
TEST(PaulstretchThreads, OutputsAreBitIdenticalToOneThread) {
    for (const threaded_case& c : threaded_cases) {
        owned_buffers b;
        t_buffer_obj* src = b.add(make_buffer(unique_buffer_name("pst").c_str(), c.frames, c.channels, 44100, noise));
        t_buffer_obj* dst = b.make(1, 1);
        seeded_run alone = run_seeded(c, src, dst, 1);
        for (long threads : {2L, 3L, 8L, 0L}) {
            seeded_run many = run_seeded(c, src, dst, threads);
            EXPECT_TRUE(many.bits == alone.bits) << c.name << " on " << threads << " threads";
            EXPECT_EQ(many.next_draw, alone.next_draw) << c.name << " on " << threads << " threads";
        }
        EXPECT_EQ(platform_buffer_lockcount(dst), 0);
        EXPECT_TRUE(platform_posts().empty());
    }
}

// A thread that does not start leaves its grains to the others; with none
// started the call runs alone. The stretch never fails for it.
TEST(PaulstretchThreads, ThreadsThatFailToStartLeaveFewerThreads) {
    const threaded_case& c = threaded_cases[0];
    owned_buffers b;
    t_buffer_obj* src = b.add(make_buffer("pst_fail", c.frames, c.channels, 44100, noise));
    t_buffer_obj* dst = b.make(1, 1);
    seeded_run alone = run_seeded(c, src, dst, 1);
    struct {
        long threads, failed_start;
    } cases[] = {{4, 1}, {4, 3}, {2, 1}};
    for (auto& f : cases) {
        seeded_run fewer = run_seeded(c, src, dst, f.threads, f.failed_start);
        EXPECT_TRUE(fewer.bits == alone.bits) << f.threads << " threads, start " << f.failed_start << " failed";
        EXPECT_EQ(fewer.next_draw, alone.next_draw);
    }
    EXPECT_TRUE(platform_posts().empty());
}

// Windows whose size has a prime factor too large for the library's own
// butterflies are transformed through the chirp convolution. Every other
// window takes the transforms it took before, to the bit; the others give
// the same stretch within float rounding, on the same draws (the transforms
// differ by a few units of a double, so the floats seldom differ at all).
// Four threads, whose plans share the tables of their size.
TEST(PaulstretchWindows, OnlyWindowsWithLargePrimeFactorsChangeAndThenWithinFloatRounding) {
    struct {
        threaded_case c;
        bool same_bits;
    } cases[] = {
        {{"W 1024", 9000, 2, 8, nullptr, 1024, 1}, true},
        {{"W 26 = 2 x 13", 3000, 2, 2, nullptr, 27, 1}, true},
        {{"W 1214 = 2 x 607", 9000, 2, 3, nullptr, 1201, 1}, false},
        {{"W 1214, envelope", 8000, 2, 1, "[0 0.5] [4000 6] [8000 1.5 0.4]", 1201, 1}, false},
        {{"W 6074 = 2 x 3037 (137 ms at 44.1 kHz)", 6000, 1, 1, nullptr, 6042, 1}, false},
    };
    for (auto& t : cases) {
        owned_buffers b;
        t_buffer_obj* src =
            b.add(make_buffer(unique_buffer_name("psw").c_str(), t.c.frames, t.c.channels, 44100, noise));
        t_buffer_obj* dst = b.make(1, 1);
        seeded_run now = run_seeded(t.c, src, dst, 4);
        std::vector<float> chirp = buffer_contents(dst);
        lumo_fft_set_direct_factor_limit(1L << 30);
        seeded_run direct = run_seeded(t.c, src, dst, 4);
        lumo_fft_set_direct_factor_limit(0);
        std::vector<float> library = buffer_contents(dst);
        EXPECT_EQ(now.next_draw, direct.next_draw) << t.c.name;
        ASSERT_EQ(chirp.size(), library.size()) << t.c.name;
        if (t.same_bits) {
            EXPECT_TRUE(now.bits == direct.bits) << t.c.name;
            continue;
        }
        float peak = 0;
        for (float v : library) peak = std::max(peak, std::fabs(v));
        size_t differ = 0;
        for (size_t k = 0; k < chirp.size(); k++) {
            float a = chirp[k], e = library[k];
            differ += a != e;
            // two float roundings of the sum of two grains, and the double
            // rounding of the transforms near zero
            float ulp =
                std::nextafter(std::max(std::fabs(a), std::fabs(e)), INFINITY) - std::max(std::fabs(a), std::fabs(e));
            ASSERT_LE(std::fabs(a - e), 2 * ulp + 1e-12f * peak) << t.c.name << " sample " << k;
        }
        RecordProperty(t.c.name, std::to_string(differ) + " of " + std::to_string(chirp.size()) + " samples differ");
    }
    EXPECT_TRUE(platform_posts().empty());
}
