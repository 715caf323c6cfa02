// Editing buffers along time: reverse, rotate, fill, crop, slice, split,
// repeat, shift and trim, with the texts they post.
#include "buffers/orvo.editing.h"
#include "buffer_test_util.h"

#include <vector>

namespace {

// A 1-channel buffer holding 0, 1, 2, ... (or the given values).
t_buffer_obj* ramp(const char* name, long frames, long channels = 1, double sr = 44100) {
    // Samples are interleaved, so with 2 channels frame f holds the values 2f and 2f + 1. With 1
    // channel each value equals its frame index, which lets the tests below read positions
    // straight from the contents.
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<float>(i);
    return platform_buffer_new_with(name, frames, channels, sr, v.data());
}

// Both ends are included: range(3, 9) gives seven values, while a `from` above `to` gives an empty
// vector.
std::vector<float> range(float from, float to) {
    std::vector<float> v;
    for (float f = from; f <= to; f++) v.push_back(f);
    return v;
}

}  // namespace

TEST(Editing, ReverseKeepsChannelOrder) {
    owned_buffers bs;
    float frames[6] = {1, 2, 3, 4, 5, 6};  // (1 2) (3 4) (5 6)
    auto* b = bs.add(platform_buffer_new_with(unique_buffer_name("rev").c_str(), 3, 2, 44100, frames));
    EXPECT_EQ(orvo_buffer_rev_inplace(nullptr, b), 0);
    // Whole frames swap places, while the two samples inside each frame keep their order.
    // Reversing the raw samples would give 6 5 4 3 2 1 and exchange the channels.
    EXPECT_EQ(buffer_contents(b), (std::vector<float>{5, 6, 3, 4, 1, 2}));
    // The edit has to mark the buffer as changed at least once; the exact number of marks is left
    // open.
    EXPECT_GE(platform_buffer_dirtycount(b), 1);
}

TEST(Editing, RotateByAnyAmount) {
    struct {
        // Positive amounts rotate to the left, negative ones to the right. Amounts wrap at the
        // length: with 5 frames, 7 acts as 7 - 5 = 2, so its output matches the first case.
        long n;
        std::vector<float> out;
    } cases[] = {
        {2, {2, 3, 4, 0, 1}},
        {-1, {4, 0, 1, 2, 3}},
        {7, {2, 3, 4, 0, 1}},
        {0, {0, 1, 2, 3, 4}},
    };
    owned_buffers bs;
    for (auto& c : cases) {
        // Rotation works in place, so each case needs a fresh ramp; a shared one would carry over
        // the previous rotation.
        auto* b = bs.add(ramp(unique_buffer_name("rot").c_str(), 5));
        EXPECT_EQ(orvo_buffer_rot_inplace(nullptr, b, c.n), 0);
        EXPECT_EQ(buffer_contents(b), c.out) << c.n;
    }
    // With zero frames there is no length to wrap the amount by, yet the call must still report
    // success.
    auto* empty = bs.add(platform_buffer_new(unique_buffer_name("rot_empty").c_str(), 0, 1, 44100));
    EXPECT_EQ(orvo_buffer_rot_inplace(nullptr, empty, 3), 0);
}

TEST(Editing, FillSetsEverySample) {
    owned_buffers bs;
    auto* b = bs.add(ramp(unique_buffer_name("fill").c_str(), 3, 2));
    orvo_buffer_fill_inplace(nullptr, b, 0.5f);
    EXPECT_EQ(buffer_contents(b), std::vector<float>(6, 0.5f));
}

TEST(Editing, CropPositionsAndWarnings) {
    struct {
        // Negative positions count back from the end and the end is exclusive: with 1000 frames,
        // -100 and -1 become 900 and 999, giving 99 frames that start at value 900. A position
        // still negative after that, such as -5000, is held at 0.
        long start, end;
        long frames;
        float first;
        // A null pointer means that the crop must post no warning at all.
        const char* warning;
    } cases[] = {
        {-100, -1, 99, 900, nullptr},
        {10, 20, 10, 10, nullptr},
        {500, 200, 0, 0, "Ending crop point precedes or coincides with starting crop point: empty buffer output."},
        {1000, 2000, 0, 0, "Starting crop point comes after the buffer end: empty buffer output."},
        {-5000, 3, 3, 0, nullptr},
    };
    owned_buffers bs;
    auto* src = bs.add(ramp(unique_buffer_name("crop_src").c_str(), 1000));
    for (auto& c : cases) {
        // The destination starts with a different length, channel count and rate from the source,
        // so the checks can tell which properties crop takes over.
        auto* dst = bs.add(platform_buffer_new(unique_buffer_name("crop_dst").c_str(), 5, 2, 48000));
        platform_clear_posts();
        EXPECT_EQ(orvo_buffer_crop(nullptr, src, dst, c.start, c.end), 0);
        EXPECT_EQ(buffer_getframecount(dst), c.frames) << c.start << " " << c.end;
        // An empty result has no first sample, and front() on an empty vector is undefined.
        if (c.frames) {
            EXPECT_EQ(buffer_getchannelcount(dst), 1);
            EXPECT_EQ(buffer_contents(dst).front(), c.first);
            EXPECT_DOUBLE_EQ(buffer_getsamplerate(dst), 48000);  // the rate is left alone
        }
        auto warns = support_post_texts(post_kind::warn);
        if (c.warning) {
            ASSERT_EQ(warns.size(), 1u);
            EXPECT_EQ(warns[0], c.warning);
        } else {
            EXPECT_TRUE(warns.empty());
        }
    }
    // Lock counts must balance on the empty-output cases as well as on the normal ones.
    EXPECT_EQ(platform_buffer_lockcount(src), 0);
}

TEST(Editing, CropInPlaceReadsNegativePositionsAsBounds) {
    owned_buffers bs;
    auto* b = bs.add(ramp(unique_buffer_name("cropin").c_str(), 1000));
    // Here -100 and -1 select the whole buffer, so all 1000 frames stay. The same arguments to
    // orvo_buffer_crop keep only 99.
    EXPECT_EQ(orvo_buffer_crop_inplace(nullptr, b, -100, -1), 0);
    EXPECT_EQ(buffer_getframecount(b), 1000);
    EXPECT_EQ(orvo_buffer_crop_inplace(nullptr, b, 100, 103), 0);
    EXPECT_EQ(buffer_contents(b), (std::vector<float>{100, 101, 102}));
    EXPECT_EQ(platform_buffer_fault_count(), 0) << "no resize under a lock";
}

TEST(Editing, CropByMilliseconds) {
    owned_buffers bs;
    auto* src = bs.add(platform_buffer_new(unique_buffer_name("cropms").c_str(), 88200, 1, 44100));
    auto* dst = bs.add(platform_buffer_new(unique_buffer_name("cropms_dst").c_str(), 1, 1, 44100));
    EXPECT_EQ(orvo_buffer_crop_ms(nullptr, src, dst, 0, 1000), 0);
    EXPECT_EQ(buffer_getframecount(dst), 44100);
    // At 44100 Hz, 500 ms is frame 22050 and 1500 ms is frame 66150, which leaves 44100 frames.
    EXPECT_EQ(orvo_buffer_crop_ms_inplace(nullptr, src, 500, 1500), 0);
    EXPECT_EQ(buffer_getframecount(src), 44100);
}

TEST(Editing, SliceAtPositions) {
    struct {
        // Negative positions count from the end, so -2 of 10 cuts at frame 8; positions past the
        // end are held at 10. The two lengths add up to 10 in each case.
        long p;
        long left, right;
    } cases[] = {{3, 3, 7}, {0, 0, 10}, {-2, 8, 2}, {10, 10, 0}, {99, 10, 0}};
    owned_buffers bs;
    auto* src = bs.add(ramp(unique_buffer_name("slice").c_str(), 10));
    for (auto& c : cases) {
        auto* l = bs.add(platform_buffer_new(unique_buffer_name("slice_l").c_str(), 1, 1, 44100));
        auto* r = bs.add(platform_buffer_new(unique_buffer_name("slice_r").c_str(), 1, 1, 44100));
        EXPECT_EQ(orvo_buffer_slice(nullptr, src, l, r, c.p), 0);
        EXPECT_EQ(buffer_getframecount(l), c.left) << c.p;
        EXPECT_EQ(buffer_getframecount(r), c.right) << c.p;
        if (c.left) {
            EXPECT_EQ(buffer_contents(l), range(0, static_cast<float>(c.left - 1)));
        }
        if (c.right) {
            // The right part begins at the frame where the left one stops, so nothing is lost or
            // repeated at the cut.
            EXPECT_EQ(buffer_contents(r), range(static_cast<float>(c.left), 9));
        }
    }
    EXPECT_EQ(platform_buffer_lockcount(src), 0);
}

TEST(Editing, SplitIntoSegments) {
    owned_buffers bs;
    auto* src = bs.add(ramp(unique_buffer_name("split").c_str(), 10));
    t_buffer_obj* outs[3] = {bs.add(platform_buffer_new(unique_buffer_name("s1").c_str(), 1, 1, 44100)),
                             bs.add(platform_buffer_new(unique_buffer_name("s2").c_str(), 1, 1, 44100)),
                             bs.add(platform_buffer_new(unique_buffer_name("s3").c_str(), 1, 1, 44100))};
    // Starts and ends pair up by index, with exclusive ends: 0 to 2 gives two frames, 8 and 5 are
    // read as 5 to 8, and 4 to 4 gives an empty output.
    long starts[3] = {0, 8, 4};
    long ends[3] = {2, 5, 4};
    EXPECT_EQ(orvo_buffer_split(nullptr, src, outs, starts, ends, 3), 0);
    EXPECT_EQ(buffer_contents(outs[0]), (std::vector<float>{0, 1}));
    EXPECT_EQ(buffer_contents(outs[1]), (std::vector<float>{5, 6, 7}));  // swapped positions
    EXPECT_EQ(buffer_getframecount(outs[2]), 0);
    EXPECT_EQ(orvo_buffer_split(nullptr, src, outs, starts, ends, 0), -1);
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"There are no output segments"}));
}

TEST(Editing, UnreadableSources) {
    owned_buffers bs;
    auto* src = bs.add(ramp(unique_buffer_name("unread").c_str(), 10));
    auto* dst = bs.add(ramp(unique_buffer_name("unread_dst").c_str(), 4));
    // The forced failure is used up by the next crop; the last crop in this test reads src again
    // and gets as far as locking dst.
    platform_buffer_fail_lock(src, 1);
    EXPECT_EQ(orvo_buffer_crop(nullptr, src, dst, 0, 5), -6);
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Can't read from buffer"}));

    // Even when an empty buffer can't be locked, crop must treat it as an empty source, with a
    // warning, result 0 and an emptied destination, not as the read error above.
    platform_buffer_empty_lock_fails(1);
    auto* empty = bs.add(platform_buffer_new(unique_buffer_name("unread_empty").c_str(), 0, 1, 44100));
    platform_clear_posts();
    EXPECT_EQ(orvo_buffer_crop(nullptr, empty, dst, 0, 5), 0);
    platform_buffer_empty_lock_fails(0);
    EXPECT_EQ(support_post_texts(post_kind::warn), (std::vector<std::string>{"Source buffer is empty!"}));
    EXPECT_EQ(buffer_getframecount(dst), 0);

    platform_clear_posts();
    platform_buffer_fail_lock(dst, 1);
    EXPECT_EQ(orvo_buffer_crop(nullptr, src, dst, 0, 5), -5);
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Can't write to buffer"}));
    // A failed write lock must still release the source, which was locked for reading.
    EXPECT_EQ(platform_buffer_lockcount(src), 0);
}

TEST(Editing, RepeatAndRepeatTimes) {
    owned_buffers bs;
    auto* src = bs.add(ramp(unique_buffer_name("rep").c_str(), 3));
    auto* dst = bs.add(platform_buffer_new(unique_buffer_name("rep_dst").c_str(), 1, 1, 44100));
    // The last argument is a length in frames, not a number of repeats: 8 frames from 3 gives two
    // full passes and 2 frames of a third.
    EXPECT_EQ(orvo_buffer_repeat(nullptr, src, dst, 8), 0);
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{0, 1, 2, 0, 1, 2, 0, 1}));
    auto* four = bs.add(ramp(unique_buffer_name("rep4").c_str(), 4));
    // This variant takes a factor, which may be fractional: 4 * 1.5 = 6 frames.
    EXPECT_EQ(orvo_buffer_repeat_times(nullptr, four, dst, 1.5), 0);
    EXPECT_EQ(buffer_getframecount(dst), 6);
    EXPECT_EQ(orvo_buffer_repeat(nullptr, src, src, 5), 0);  // in place
    EXPECT_EQ(buffer_contents(src), (std::vector<float>{0, 1, 2, 0, 1}));
    EXPECT_EQ(orvo_buffer_repeat(nullptr, nullptr, dst, 5), -7);
    EXPECT_EQ(platform_buffer_fault_count(), 0);
}

TEST(Editing, ShiftBothWays) {
    owned_buffers bs;
    auto* src = bs.add(ramp(unique_buffer_name("shift").c_str(), 10));
    auto* dst = bs.add(platform_buffer_new(unique_buffer_name("shift_dst").c_str(), 1, 1, 44100));
    // A positive shift puts silent frames in front and lengthens the result: 2 + 10 = 12.
    EXPECT_EQ(orvo_buffer_shift(nullptr, src, dst, 2), 0);
    auto v = buffer_contents(dst);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    // This zero is the ramp's own first sample, after two frames of padding.
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[11], 9);
    // A negative shift drops frames from the front, so 3 of 10 go and 7 remain.
    EXPECT_EQ(orvo_buffer_shift(nullptr, src, dst, -3), 0);
    EXPECT_EQ(buffer_contents(dst), range(3, 9));
    EXPECT_EQ(orvo_buffer_shift(nullptr, src, src, -3), 0);
    EXPECT_EQ(buffer_contents(src), range(3, 9));
}

TEST(Editing, TrimBySignedLevel) {
    owned_buffers bs;
    float levels[5] = {0, 0.05f, 0.5f, 0.2f, 0.01f};
    auto* src = bs.add(platform_buffer_new_with(unique_buffer_name("trim").c_str(), 5, 1, 44100, levels));
    auto* dst = bs.add(platform_buffer_new(unique_buffer_name("trim_dst").c_str(), 1, 1, 44100));
    EXPECT_EQ(orvo_buffer_trim(nullptr, src, dst, 0.1, 1, 1), 0);
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{0.5f, 0.2f}));
    // The first flag trims the start and the second the end. With only the end trimmed, the two
    // quiet leading frames stay and just 0.01 goes, leaving 4.
    EXPECT_EQ(orvo_buffer_trim(nullptr, src, dst, 0.1, 0, 1), 0);
    EXPECT_EQ(buffer_getframecount(dst), 4);

    float negative[3] = {-0.9f, 0.3f, -0.9f};
    auto* neg = bs.add(platform_buffer_new_with(unique_buffer_name("trim_neg").c_str(), 3, 1, 44100, negative));
    // Levels are compared with their sign, so -0.9 counts as below 0.1 and is cut in spite of its
    // size.
    EXPECT_EQ(orvo_buffer_trim(nullptr, neg, dst, 0.1, 1, 1), 0);
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{0.3f}));

    platform_clear_posts();
    auto* quiet = bs.add(platform_buffer_new(unique_buffer_name("trim_quiet").c_str(), 4, 1, 44100));
    EXPECT_EQ(orvo_buffer_trim(nullptr, quiet, dst, 0.1, 1, 1), 0);
    EXPECT_EQ(buffer_getframecount(dst), 0);
    // When no sample reaches the threshold, trim gives an empty buffer and posts the same text as
    // a crop that starts past the end.
    EXPECT_EQ(support_post_texts(post_kind::warn),
              (std::vector<std::string>{"Starting crop point comes after the buffer end: empty buffer output."}));

    EXPECT_EQ(orvo_buffer_trim(nullptr, src, dst, -1, 1, 1), 0);  // a negative threshold clones
    EXPECT_EQ(buffer_getframecount(dst), 5);
}
