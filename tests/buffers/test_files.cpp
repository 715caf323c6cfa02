// Sound files: locating, extensions, writing by extension and reading back,
// MP3 through the encoder and decoder; and panning along an envelope.
#include "fixture.h"
#include "buffers/orvo.files.h"
#include "buffers/orvo.pan.h"
#include "platform/buffer_controls.h"

#include "foundation/llll_append.h"

#include <mpg123.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The process id keeps test runs that overlap in time from writing to the same file. The caller
// removes the file when done.
std::string tmp_path(const char* name) {
    return "/tmp/orvo_files_test_" + std::to_string(getpid()) + "_" + name;
}

// Interleaved samples with a peak of 0.5. Channel c advances by 0.05 * (c + 1) radians per frame,
// so the channels differ and a mix-up between them would show.
std::vector<float> sine(long frames, long channels) {
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (long f = 0; f < frames; f++)
        for (long c = 0; c < channels; c++) v[f * channels + c] = 0.5f * std::sin(0.05 * f * (c + 1));
    return v;
}

}  // namespace

TEST(Files, NamesAndExtensions) {
    struct {
        const char* name;
        const char* ext;
    } cases[] = {
        {"a.b.c", "c"}, {"song.wav", "wav"}, {"noext", ""}, {".aif", ""}, {"dir/x.AIF", "AIF"},
    };
    // The extension is what follows the last dot, with its case kept. A name whose only dot comes
    // first, such as ".aif", has none.
    for (auto& c : cases) EXPECT_STREQ(get_filename_ext(c.name), c.ext) << c.name;
    // The last argument chooses whether case is ignored (1) or counts (0). Only the end of the
    // name is compared, so "song.mp3.wav" does not match, and a null name gives false.
    EXPECT_TRUE(orvo_filename_ends_with(gensym("Song.MP3"), ".mp3", 1));
    EXPECT_FALSE(orvo_filename_ends_with(gensym("Song.MP3"), ".mp3", 0));
    EXPECT_FALSE(orvo_filename_ends_with(gensym("song.mp3.wav"), ".mp3", 1));
    EXPECT_FALSE(orvo_filename_ends_with(nullptr, ".mp3", 1));
    EXPECT_STREQ(default_filepath2buffername(gensym("/a/b.wav"), 3)->s_name, "/a/b.wav_3_orvobuf");
    // A path at the host's limit keeps its whole name and index.
    std::string deep = "/" + std::string(MAX_PATH_CHARS - 6, 'd') + ".wav";
    // The path has 1 + (MAX_PATH_CHARS - 6) + 4 = MAX_PATH_CHARS - 1 characters. The index is the
    // smallest 64-bit value, whose text is the longest an index can have. It is written as a
    // subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
    EXPECT_EQ(default_filepath2buffername(gensym(deep.c_str()), -9223372036854775807L - 1)->s_name,
              deep + "_-9223372036854775808_orvobuf");
}

// A name longer than any file's is not looked up cut short, where it could
// find another file.
TEST(Files, OverlongNamesAreNotFound) {
    // One character more than MAX_FILENAME_CHARS.
    std::string name(MAX_FILENAME_CHARS + 1, 'x');
    EXPECT_EQ(orvo_ezlocate_file(gensym(name.c_str()), nullptr), nullptr);
    t_buffer_obj* r = nullptr;
    platform_clear_posts();
    EXPECT_EQ(orvo_buffer_from_file(nullptr, &r, gensym(name.c_str()), 0, -1, 44100, 1), ORVO_ERR_FILE_NOT_FOUND);
    // The message has to quote the whole name, not a shortened one.
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Can't find file '" + name + "'"}));
}

TEST(Files, UnknownExtensionsPostTwoErrors) {
    t_buffer_obj* b = platform_buffer_new("files_ext", 10, 1, 44100);
    // The uppercase "AIF" is refused too, so the writer minds the case of the extension. The other
    // two names have an empty extension by the rule of get_filename_ext.
    for (const char* name : {"x.AIF", "noext", ".aif"}) {
        // Cleared for each name, so that the two texts expected below belong to this write alone.
        platform_clear_posts();
        orvo_write_buffer(b, gensym(name), nullptr);
        EXPECT_EQ(support_post_texts(post_kind::error),
                  (std::vector<std::string>{
                      "Could not determine file tipe from extension.",
                      "       Please use one of the following extensions: aif(f), wav(e), mp3, flac or data."}))
            << name;
    }
    object_free(b);
}

TEST(Files, WaveWrittenAndReadBackWithACrop) {
    // 4410 frames at 44100 Hz last 100 ms, which makes the 50 ms crop below exactly half of the
    // file.
    auto v = sine(4410, 2);
    t_buffer_obj* b = platform_buffer_new_with("files_wav", 4410, 2, 44100, v.data());
    std::string path = tmp_path("out.wav");
    orvo_write_buffer(b, gensym(path.c_str()), nullptr);
    object_free(b);

    t_buffer_obj* r = nullptr;
    // The range is given in milliseconds, and an end of -1 means up to the end of the file.
    ASSERT_EQ(orvo_buffer_from_file(nullptr, &r, gensym(path.c_str()), 0, -1, 44100, 1), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(buffer_getframecount(r), 4410);
    EXPECT_EQ(buffer_getchannelcount(r), 2);
    // Sample 101 is frame 50 of the second channel, so this also checks the interleaving. The
    // tolerance leaves room for the rounding of samples stored in the file.
    EXPECT_NEAR(platform_buffer_samples(r)[101], v[101], 1e-3);
    object_free(r);

    ASSERT_EQ(orvo_buffer_from_file(nullptr, &r, gensym(path.c_str()), 0, 50, 44100, 2), 0);
    // 50 ms * 44.1 frames per ms = 2205 frames.
    EXPECT_EQ(buffer_getframecount(r), 2205);
    object_free(r);
    std::remove(path.c_str());

    EXPECT_EQ(orvo_buffer_from_file(nullptr, &r, gensym("/no/such/file.wav"), 0, -1, 44100, 1), -10);
    // This is the only error expected in the whole test, so the write and the two reads before it
    // must not have posted any.
    EXPECT_EQ(support_post_texts(post_kind::error), (std::vector<std::string>{"Can't find file '/no/such/file.wav'"}));
}

// A file that is there but gives no sound (the buffer~ cannot import it, or
// the decoder finds no stream) is a failure: the caller gets no buffer, and
// none is left behind.
TEST(Files, FilesThatGiveNoSoundAreRefused) {
    std::vector<unsigned char> noise(2048);
    unsigned state = 2027;
    for (auto& b : noise) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    struct {
        const char* name;
        size_t bytes;   // of the noise above
        bool imported;  // through the buffer~, which posts its own error first
    } cases[] = {
        {"noise.wav", 2048, true},
        {"empty.aif", 0, true},
        {"noise.mp3", 2048, false},
        {"empty.MP3", 0, false},
    };
    for (auto& c : cases) {
        std::string path = tmp_path(c.name);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(noise.data(), 1, c.bytes, f);
        std::fclose(f);
        long count = platform_buffer_count();
        platform_clear_posts();
        t_buffer_obj* r = nullptr;
        EXPECT_EQ(orvo_buffer_from_file(nullptr, &r, gensym(path.c_str()), 0, -1, 44100, 1), ORVO_ERR_GENERIC)
            << c.name;
        EXPECT_EQ(r, nullptr) << c.name;
        EXPECT_EQ(platform_buffer_count(), count) << c.name;
        std::vector<std::string> errors = {"Can't read file"};
        if (c.imported) errors.insert(errors.begin(), "importreplace: can't open " + path);
        EXPECT_EQ(support_post_texts(post_kind::error), errors) << c.name;
        std::remove(path.c_str());
    }
}

TEST(Files, Mp3RoundTripAndRange) {
    auto v = sine(44100, 1);
    t_buffer_obj* b = platform_buffer_new_with("files_mp3", 44100, 1, 44100, v.data());
    std::string path = tmp_path("out.mp3");
    orvo_write_buffer(b, gensym(path.c_str()), nullptr);
    object_free(b);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    // A low bound that only tells encoded sound from an empty file or a bare header.
    EXPECT_GT(std::ftell(f), 1000);
    std::fclose(f);

    t_buffer_obj* r = nullptr;
    // A start of -1 together with an end of -1 takes the whole file.
    ASSERT_EQ(orvo_buffer_from_file(nullptr, &r, gensym(path.c_str()), -1, -1, 44100, 1), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(buffer_getframecount(r), 44100);
    // A mono buffer is written on both sides.
    ASSERT_EQ(buffer_getchannelcount(r), 2);
    const float* s = platform_buffer_samples(r);
    double energy = 0;
    for (long k = 0; k < 44100; k++) {
        // The two sides are compared with each other and not with v, because MP3 coding does not
        // give back the exact samples.
        EXPECT_NEAR(s[2 * k], s[2 * k + 1], 1e-3) << k;
        energy += s[2 * k] * s[2 * k];
    }
    // A sine with a peak of 0.5 has a mean square of 0.125, about 5500 over 44100 frames. The
    // bound of 100 only rules out silence.
    EXPECT_GT(energy, 100);
    object_free(r);

    // A reversed range is read in order: 200 .. 500 ms.
    ASSERT_EQ(orvo_buffer_from_file(nullptr, &r, gensym(path.c_str()), 500, 200, 44100, 2), 0);
    // 300 ms * 44.1 frames per ms = 13230 frames.
    EXPECT_EQ(buffer_getframecount(r), 13230);
    object_free(r);
    std::remove(path.c_str());
}

TEST(Pan, EnvelopeMovesThePosition) {
    float mono[3] = {1, 1, 1};
    t_buffer_obj* src = platform_buffer_new_with("pan_env_src", 3, 1, 44100, mono);
    t_buffer_obj* dst = platform_buffer_new("pan_env_dst", 1, 1, 44100);
    t_llll* env = llll_get();
    for (int i = 0; i < 2; i++) {
        t_llll* pt = llll_get();
        // Gives the points (0, 0) and (2, 1): frame first, then position. The three frames
        // therefore sit at positions 0, 0.5 and 1.
        llll_appenddouble(pt, i * 2.0);
        llll_appenddouble(pt, i);
        llll_appendllll(env, pt);
    }
    EXPECT_EQ(orvo_buffer_pan1d_envelope(nullptr, src, dst, 2, env, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_NEAREST, 0, 0),
              0);
    llll_free(env);
    const float* s = platform_buffer_samples(dst);
    // Each pair is the left and right sample of one frame. The nearest law sends a frame to a
    // single channel, and the middle position 0.5 goes to the right one.
    EXPECT_EQ(std::vector<float>(s, s + 6), (std::vector<float>{1, 0, 0, 1, 0, 1}));
    object_free(src);
    object_free(dst);
}

namespace {

// The frames a decoder finds in an MP3 file: mpg123 with gapless decoding
// (the encoder delay and padding taken off), after a full scan.
long mpg123_gapless_frames(const std::string& path) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) return -1;
    // Set before the file is opened, so that it holds for the whole stream.
    mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS, 0);
    long frames = -1;
    if (mpg123_open(h, path.c_str()) == MPG123_OK) {
        // The scan goes through the whole file, so that mpg123_length gives an exact count instead
        // of an estimate. It has to come first.
        mpg123_scan(h);
        frames = static_cast<long>(mpg123_length(h));
        mpg123_close(h);
    }
    // The handle is deleted whether or not the file could be opened; closing is needed only after
    // a successful open.
    mpg123_delete(h);
    return frames;
}

long sndfile_frames(const std::string& path) {
    // libsndfile wants the format field to be 0 when a file is opened for reading. The frame count
    // is copied into info, so it can still be read after sf_close.
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return static_cast<long>(info.frames);
}

}  // namespace

// A written MP3 file tells its readers how long it is: read back, it has the
// frames it was written from, within one MP3 frame (1152 samples), with no
// encoder delay in front.
TEST(Files, Mp3FilesReadBackAtTheirWrittenLength) {
    const long mp3_frame = 1152;
    struct {
        // The lengths include 1000 frames, shorter than a single MP3 frame, and the channel counts
        // go beyond stereo.
        long frames, channels;
    } cases[] = {{44100, 1}, {44100, 2}, {10000, 2}, {1000, 1}, {100000, 4}};
    for (auto& c : cases) {
        auto v = sine(c.frames, c.channels);
        std::string name = "len" + std::to_string(c.frames) + "x" + std::to_string(c.channels) + ".mp3";
        std::string path = tmp_path(name.c_str());
        t_buffer_obj* b = platform_buffer_new_with("files_mp3_length", c.frames, c.channels, 44100, v.data());
        orvo_write_buffer(b, gensym(path.c_str()), nullptr);
        object_free(b);

        EXPECT_NEAR(mpg123_gapless_frames(path), c.frames, mp3_frame) << name;
        EXPECT_NEAR(sndfile_frames(path), c.frames, mp3_frame) << name;
        t_buffer_obj* r = nullptr;
        ASSERT_EQ(orvo_buffer_from_file(nullptr, &r, gensym(path.c_str()), -1, -1, 44100, 1), 0) << name;
        long got = buffer_getframecount(r);
        EXPECT_NEAR(got, c.frames, mp3_frame) << name;
        // The sound starts at once: its first peak is where the written one is,
        // not an encoder delay (about 2257 frames) later.
        const float* s = platform_buffer_samples(r);
        // Channel 0 first exceeds 0.25 when 0.05 * f passes 0.5236, at frame 11. The samples read
        // back are two apart per frame, the written ones c.channels apart.
        long first_loud = -1;
        for (long f = 0; f < got && first_loud < 0; f++)
            if (std::fabs(s[f * 2]) > 0.25f) first_loud = f;
        long written_loud = -1;
        for (long f = 0; f < c.frames && written_loud < 0; f++)
            if (std::fabs(v[f * c.channels]) > 0.25f) written_loud = f;
        // If no loud sample is read back, first_loud stays -1, which is 12 away from 11 and fails
        // as well.
        EXPECT_NEAR(first_loud, written_loud, 8) << name;
        object_free(r);
        std::remove(path.c_str());
    }
}
