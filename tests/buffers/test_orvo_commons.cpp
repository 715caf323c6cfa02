// Buffer primitives: format getters and setters as buffer~ messages, format
// copy, clone, and their failures.
#include "buffer_test_util.h"

#include "buffers/orvo.commons.h"

namespace {

support_on_start buffer_counters([] {
    support_add_balance_counter("live buffer~ objects", platform_buffer_count);
    support_add_balance_counter("buffer misuse", platform_buffer_fault_count);
});

// Channel and frame can both be read from a sample: channel 1, frame 10 gives 0.25 + 0.01 = 0.26.
// Channel 1, frame 0 and channel 0, frame 250 both come to about 0.25, so tests on longer buffers
// compare whole contents, not single samples.
float ramp(long f, long c) {
    return 0.25f * float(c) + 0.001f * float(f);
}

}  // namespace

// 44100 frames at 44100 Hz make 1000 ms. The empty buffer has a rate but no frames, so its length
// must come out as 0.
TEST(BufferPrimitives, Getters) {
    owned_buffers bs;
    t_buffer_obj* b = bs.add(make_buffer("prim_get", 44100, 2, 44100, ramp));
    t_buffer_obj* e = bs.add(make_buffer("prim_get_empty", 0, 1, 48000, ramp));
    EXPECT_EQ(orvo_buffer_get_size_samps(nullptr, b), 44100);
    EXPECT_EQ(orvo_buffer_get_numchannels(nullptr, b), 2);
    EXPECT_DOUBLE_EQ(orvo_buffer_get_sr(nullptr, b), 44100);
    EXPECT_DOUBLE_EQ(orvo_buffer_get_size_ms(nullptr, b), 1000.0);
    EXPECT_DOUBLE_EQ(orvo_buffer_get_size_ms(nullptr, e), 0.0);
}

// The rows run in order on one buffer, so each starts from the state the row before it left: 100
// frames become 50, then 7, then 4, and the rate set in the second row holds to the end. Moving or
// inserting a row changes the values expected after it.
TEST(BufferPrimitives, SettersSendTheBufferMessages) {
    owned_buffers bs;
    t_buffer_obj* b = bs.add(make_buffer("prim_set", 100, 2, 44100, ramp));
    struct {
        t_orvo_err (*call)(t_buffer_obj*);
        const char* sent;
        long frames, channels;
        double sr;
    } cases[] = {
        {[](t_buffer_obj* x) { return orvo_buffer_set_size(nullptr, x, 50); }, "sizeinsamps 50", 50, 2, 44100},
        {[](t_buffer_obj* x) { return orvo_buffer_set_sr(nullptr, x, 22050.5); }, "sr 22050.5", 50, 2, 22050.5},
        {[](t_buffer_obj* x) { return orvo_buffer_set_numchannels(nullptr, x, 3); }, "sizeinsamps 50 3", 50, 3,
         22050.5},
        {[](t_buffer_obj* x) { return orvo_buffer_set_size_and_numchannels(nullptr, x, 7, 1); }, "sizeinsamps 7 1", 7,
         1, 22050.5},
        {[](t_buffer_obj* x) { return orvo_buffer_normalize_inplace(nullptr, x, 0.5); }, "normalize 0.5", 7, 1,
         22050.5},
        {[](t_buffer_obj* x) { return orvo_buffer_crop_ms_inplace_maxapi(nullptr, x, 0.125, 250); }, "crop 0.125 250.",
         4, 1, 22050.5},
    };
    // In the last row 0.125 ms at 22050.5 Hz is about 2.76 frames, and 250 ms lies far past the 7
    // frames there are. The 4 left fit a start at frame 3 and an end held at the end of the
    // buffer.
    for (auto& c : cases) {
        platform_buffer_clear_messages(b);
        EXPECT_EQ(c.call(b), 0);
        // The whole list is compared, so an extra message fails too. The channel setter therefore
        // has to put the current frame count, 50, beside its 3 channels in one message.
        EXPECT_EQ(message_texts(b), std::vector<std::string>{c.sent});
        EXPECT_EQ(buffer_getframecount(b), c.frames) << c.sent;
        EXPECT_EQ(buffer_getchannelcount(b), c.channels) << c.sent;
        EXPECT_DOUBLE_EQ(buffer_getsamplerate(b), c.sr) << c.sent;
    }
    // the crop's end travels as a float atom
    auto m = platform_buffer_messages(b);
    EXPECT_EQ(m[0].atoms[1].a_type, A_FLOAT);
}

// One difference in rate or channels is enough to send both messages, rate before size. The size
// message repeats the destination's own 30 frames, because the source's 10 are not part of the
// format.
TEST(BufferPrimitives, CopyFormatSendsBothMessagesOrNone) {
    owned_buffers bs;
    t_buffer_obj* src = bs.add(make_buffer("prim_cf_src", 10, 2, 48000, ramp));
    struct {
        long channels;
        double sr;
        std::vector<std::string> sent;
    } cases[] = {
        {2, 48000, {}},
        {1, 48000, {"sr 48000.", "sizeinsamps 30 2"}},  // the equal rate is still sent
        {2, 44100, {"sr 48000.", "sizeinsamps 30 2"}},
        {2, NAN, {"sr 48000.", "sizeinsamps 30 2"}},  // NaN counts as different
    };
    for (auto& c : cases) {
        owned_buffers each;  // the name is made again for every case
        t_buffer_obj* dst = each.add(make_buffer("prim_cf_dst", 30, c.channels, c.sr, ramp));
        platform_buffer_clear_messages(dst);
        EXPECT_EQ(orvo_buffer_copy_format(nullptr, src, dst), 0);
        EXPECT_EQ(message_texts(dst), c.sent);
        EXPECT_EQ(buffer_getchannelcount(dst), 2);
        EXPECT_EQ(buffer_getframecount(dst), 30);
        EXPECT_DOUBLE_EQ(buffer_getsamplerate(dst), 48000);
    }
    t_object* who = (t_object*)src;
    EXPECT_EQ(orvo_buffer_copy_format(who, nullptr, src), ORVO_ERR_NO_BUFFER);
    EXPECT_EQ(orvo_buffer_copy_format(who, src, nullptr), ORVO_ERR_NO_BUFFER);
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].text, "No buffer given");
    EXPECT_EQ(posts[0].kind, post_kind::error);
    EXPECT_EQ(posts[0].object, who);
}

TEST(BufferPrimitives, CloneCopiesFormatLengthAndSamples) {
    owned_buffers bs;
    t_buffer_obj* src = bs.add(make_buffer("prim_cl_src", 1000, 2, 48000, ramp));
    t_buffer_obj* dst = bs.add(make_buffer("prim_cl_dst", 10, 1, 44100, ramp));
    EXPECT_EQ(orvo_buffer_clone(nullptr, src, dst), 0);
    EXPECT_EQ(buffer_getchannelcount(dst), 2);
    EXPECT_EQ(buffer_getframecount(dst), 1000);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(dst), 48000);
    EXPECT_EQ(buffer_contents(dst), buffer_contents(src));
    EXPECT_EQ(platform_buffer_dirtycount(dst), 1);
    EXPECT_EQ(platform_buffer_lockcount(src), 0);
    EXPECT_EQ(platform_buffer_lockcount(dst), 0);

    // onto itself: nothing at all
    platform_buffer_clear_messages(src);
    EXPECT_EQ(orvo_buffer_clone(nullptr, src, src), 0);
    EXPECT_TRUE(platform_buffer_messages(src).empty());
    EXPECT_EQ(platform_buffer_dirtycount(src), 0);

    // The lock failures in the next test post an error with the same null object, but a null
    // source is reported by the return code alone.
    EXPECT_EQ(orvo_buffer_clone(nullptr, nullptr, dst), ORVO_ERR_NO_BUFFER);
    EXPECT_TRUE(platform_posts().empty());
}

// The failures pin down the order inside clone: lock the source, change the destination's format
// and length, lock the destination, copy. Hence a source that can't be locked leaves the
// destination as it was, while a destination that can't be locked has already been resized.
TEST(BufferPrimitives, CloneFailures) {
    owned_buffers bs;
    t_buffer_obj* src = bs.add(make_buffer("prim_clf_src", 100, 2, 48000, ramp));
    t_buffer_obj* dst = bs.add(make_buffer("prim_clf_dst", 10, 1, 44100, ramp));

    platform_buffer_fail_lock(src, 1);
    EXPECT_EQ(orvo_buffer_clone(nullptr, src, dst), ORVO_ERR_CANT_READ);
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"Can't read from buffer"});
    EXPECT_TRUE(platform_buffer_messages(dst).empty());
    EXPECT_EQ(buffer_getframecount(dst), 10);

    platform_clear_posts();
    platform_buffer_fail_lock(dst, 1);
    EXPECT_EQ(orvo_buffer_clone(nullptr, src, dst), ORVO_ERR_CANT_WRITE);
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"Can't write to buffer"});
    EXPECT_EQ(platform_buffer_lockcount(src), 0);  // the source was let go
    EXPECT_EQ(buffer_getframecount(dst), 100);     // the format had already changed
    EXPECT_EQ(platform_buffer_dirtycount(dst), 0);

    // a destination that cannot take the size is not written past its end
    t_buffer_obj* small = bs.add(make_buffer("prim_clf_small", 3, 1, 44100, ramp));
    platform_clear_posts();
    platform_buffer_fail_resize(small, 2);  // the channel change goes through, the length does not
    EXPECT_EQ(orvo_buffer_clone(nullptr, src, small), ORVO_ERR_CANT_WRITE);
    // The source's 100 frames would not fit here, so clone has to look at the length the
    // destination really got before it copies.
    EXPECT_LT(buffer_getframecount(small), 100);
    EXPECT_EQ(platform_buffer_lockcount(src), 0);
    EXPECT_EQ(platform_buffer_lockcount(small), 0);
}
