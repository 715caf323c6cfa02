// Operations given what they cannot do (a length no buffer holds, a factor
// or a file without meaning, a buffer that is not there, numbers past their
// range) refuse it: they say so, return failure and leave the sound alone.
#include "buffer_test_util.h"
#include "bounded.h"
#include "buffers/orvo.channels.h"
#include "buffers/orvo.editing.h"
#include "buffers/orvo.fades.h"
#include "buffers/orvo.files.h"
#include "buffers/orvo.filters.h"
#include "buffers/orvo.mix.h"
#include "buffers/orvo.pan.h"
#include "buffers/orvo.resample.h"

#include "foundation/llll_append.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The process id in the name keeps two runs of the tests at the same time from writing over each
// other's files. Within one run the same name gives the same path, so files that exist together
// need different names.
std::string tmp_path(const std::string& name) {
    return "/tmp/orvo_refusals_test_" + std::to_string(getpid()) + "_" + name;
}

// F_OK asks only whether the path exists, not whether it can be read. The first test uses it after
// its cases to show that a refused MP3 write left no file behind.
bool file_exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed assertion returns from this function only, which is why it returns void. The caller
    // carries on, and the test is marked as failed.
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so nothing is passed to fwrite for it. Opening
    // with "wb" has already made the file, which then stays at 0 bytes.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Files named .mp3 that hold no MP3 stream.
struct not_mp3_files {
    // These initialisers run before the constructor's body, so each path is set by the time the
    // body writes to it.
    std::string empty = tmp_path("empty.mp3"), noise = tmp_path("noise.mp3"), wave = tmp_path("wave.mp3"),
                tag = tmp_path("tag.mp3");
    not_mp3_files() {
        write_bytes(empty, {});
        std::vector<unsigned char> bytes(8192);
        // A fixed seed gives the same noise on each run, so a failure can be repeated. The
        // unsigned arithmetic wraps modulo 2^32, which the language defines.
        unsigned state = 12345;
        for (auto& b : bytes) {
            state = state * 1103515245u + 12345u;
            // The byte is taken from bits 16 to 23 of the state, because the low bits of a
            // generator with a power-of-two modulus repeat after very few steps.
            b = static_cast<unsigned char>(state >> 16);
        }
        write_bytes(noise, bytes);
        // An ID3v2 tag of 118 bytes of padding, and nothing after it.
        std::vector<unsigned char> id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 118};
        // The header is 10 bytes and its last byte declares 118 more, so 128 bytes is exactly the
        // tag with no room for a frame. ID3v2 size bytes carry 7 bits each, and 118 is below 128,
        // so one byte is enough.
        id3.resize(128, 0);
        write_bytes(tag, id3);
        // 4410 frames of 2 interleaved channels make 8820 values.
        std::vector<float> v(4410 * 2);
        for (size_t i = 0; i < v.size(); i++) v[i] = 0.5f * static_cast<float>(std::sin(0.01 * i));
        t_buffer_obj* b = platform_buffer_new_with(unique_buffer_name("wave").c_str(), 4410, 2, 44100, v.data());
        // The sound is written under a .wav name and renamed afterwards, so the content is a WAVE
        // file and only the name says MP3. The rename also leaves no wave.wav behind for the
        // destructor to remove.
        std::string wav = tmp_path("wave.wav");
        orvo_writewave(b, gensym(wav.c_str()));
        object_free(b);
        std::rename(wav.c_str(), wave.c_str());
    }
    ~not_mp3_files() {
        // The result of remove is ignored, so a file that was never made does not disturb the
        // removal of the others.
        for (auto* p : {&empty, &noise, &wave, &tag}) std::remove(p->c_str());
    }
};

// An MP3 stream of a second of sound whose first frame, the tag that carries
// the stream's length, is cut away: a decoder that cannot seek in it (read
// from a pipe) has no way to know its length.
std::vector<unsigned char> mp3_stream_without_length() {
    // The stream is made by encoding a sine to a temporary file, reading that back and cutting the
    // first frame off. An empty result means that the first bytes were not the expected frame
    // header or that nothing would follow the frame, so the caller has to check for it.
    std::vector<float> v(44100);
    for (size_t i = 0; i < v.size(); i++) v[i] = 0.5f * static_cast<float>(std::sin(0.05 * i));
    t_buffer_obj* b = platform_buffer_new_with(unique_buffer_name("mp3").c_str(), 44100, 1, 44100, v.data());
    std::string path = tmp_path("untagged.mp3");
    orvo_writemp3(b, gensym(path.c_str()));
    object_free(b);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function named bytes instead of a vector.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // An MPEG-1 layer III frame at 44100 Hz: 144 x bit rate / rate bytes, plus its padding byte.
    static const long kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    // The mask 0xFE ignores the lowest bit of the second byte, which only tells whether a checksum
    // follows, so both 0xFA and 0xFB pass. Rate bits of 0 mean 44100 Hz, the rate that the length
    // formula below has fixed in it.
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xFA || ((bytes[2] >> 2) & 3) != 0) return {};
    // The high four bits of the third byte pick the bit rate and bit 1 is the padding. At index 9,
    // 128 kbit/s, 144000 * 128 / 44100 is 417 in whole numbers, and 418 with padding. Multiplying
    // before dividing keeps the precision.
    size_t tag = static_cast<size_t>(144000 * kbps[bytes[2] >> 4] / 44100 + ((bytes[2] >> 1) & 1));
    // Indexes 0 and 15 have a rate of 0 in the table and give a length of 0 or 1, which the first
    // test turns away. The second makes sure that some stream is left after the cut.
    if (tag < 4 || tag >= bytes.size()) return {};
    return std::vector<unsigned char>(bytes.begin() + static_cast<long>(tag), bytes.end());
}

// Reads bytes through a pipe, which the decoder can neither seek in nor
// measure: the whole stream, or start .. end samples when given.
long read_mp3_from_pipe(const std::vector<unsigned char>& bytes, t_buffer_obj* b, double start = -1, double end = -1) {
    int fds[2];
    // Both conditions are tested before anything is opened for the caller to close: an empty
    // stream never reaches pipe, and a failed pipe gives no descriptors.
    if (bytes.empty() || pipe(fds) != 0) return 1;
    // All bytes are written before anyone reads, on the same thread, so a stream larger than the
    // pipe's capacity would block the write for good. This asks for 1048576 bytes of room; Linux
    // gives 65536 by default.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    bool written = write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The write end has to be closed before the read. While it is open, a reader that has used up
    // the data waits for more instead of seeing the end of the file.
    close(fds[1]);
    // On Linux this path opens the pipe's read end by name, which lets a function that takes only
    // a file path read from it. The descriptor must therefore stay open until the read has
    // returned.
    std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    long err = written ? orvo_buffer_read_handle_mp3(nullptr, path.c_str(), start, end, b) : 1;
    close(fds[0]);
    return err;
}

// What a buffer holds and how: compared before and after an operation.
struct buffer_state {
    long frames, channels;
    double sr;
    std::vector<float> samples;
    // Samples are compared exactly, with no tolerance, so even a rounding difference counts as a
    // change. A NaN sample would make a state differ from itself.
    bool operator==(const buffer_state& o) const {
        return frames == o.frames && channels == o.channels && sr == o.sr && samples == o.samples;
    }
};

// The samples are copied into the result, so a state taken before an operation is not altered by
// what the operation does to the buffer.
buffer_state state_of(t_buffer_obj* b) {
    return {static_cast<long>(buffer_getframecount(b)), static_cast<long>(buffer_getchannelcount(b)),
            buffer_getsamplerate(b), buffer_contents(b)};
}

// This is the expected list for refusals that are reported by the return value alone: any error
// message at all then fails the case.
const std::vector<std::string> no_posts;

}  // namespace

// Each case is given a buffer of sound b (and another, o) and must fail with
// its code and its message, leave b as it was, and hand no null buffer to the
// host.
TEST(Refusals, FailuresAreReportedAndKeepTheSound) {
    // The cases capture this object by reference, so it has to outlive them. Its files are removed
    // when the test ends, also when an assertion ends it early.
    not_mp3_files files;
    std::string no_mp3 = tmp_path("never_written.mp3");
    std::vector<unsigned char> untagged = mp3_stream_without_length();
    // An empty stream would make read_mp3_from_pipe return before it calls the decoder, and the
    // pipe case would then test nothing.
    ASSERT_FALSE(untagged.empty());
    // The errors are the complete list of messages expected from one run, in order, so a missing
    // message and an extra one both fail the case.
    struct {
        const char* what;
        std::function<long(t_buffer_obj* b, t_buffer_obj* o)> run;
        long code;
        std::vector<std::string> errors;
    } cases[] = {
        {"resampling to a length no buffer holds",
         [](t_buffer_obj* b, t_buffer_obj*) { return orvo_buffer_resample(nullptr, b, 1e9, 11); },
         ORVO_ERR_CANT_WRITE,
         {"Can't write to buffer"}},
        {"converting to a rate whose length no buffer holds",
         [](t_buffer_obj* b, t_buffer_obj*) { return orvo_buffer_convert_sr(nullptr, b, 4.41e13); },
         ORVO_ERR_CANT_WRITE,
         {"Can't write to buffer"}},
        {"a factor just below 0",
         [](t_buffer_obj* b, t_buffer_obj*) { return orvo_buffer_resample(nullptr, b, -1e-9, 11); },
         ORVO_ERR_GENERIC,
         {"Bad resampling factor"}},
        {"a window width of 0",
         [](t_buffer_obj* b, t_buffer_obj*) { return orvo_buffer_resample(nullptr, b, 2, 0); },
         ORVO_ERR_GENERIC,
         {"Bad window width"}},
        {"a negative window width",
         [](t_buffer_obj* b, t_buffer_obj*) { return orvo_buffer_resample(nullptr, b, 0.5, -11); },
         ORVO_ERR_GENERIC,
         {"Bad window width"}},
        {"an empty .mp3 file",
         [&](t_buffer_obj* b, t_buffer_obj*) {
             return orvo_buffer_read_handle_mp3(nullptr, files.empty.c_str(), -1, -1, b);
         },
         ORVO_ERR_GENERIC,
         {"Can't read file"}},
        {"noise named .mp3",
         [&](t_buffer_obj* b, t_buffer_obj*) {
             return orvo_buffer_read_handle_mp3(nullptr, files.noise.c_str(), -1, -1, b);
         },
         ORVO_ERR_GENERIC,
         {"Can't read file"}},
        {"a WAVE file named .mp3",
         [&](t_buffer_obj* b, t_buffer_obj*) {
             return orvo_buffer_read_handle_mp3(nullptr, files.wave.c_str(), -1, -1, b);
         },
         ORVO_ERR_GENERIC,
         {"Can't read file"}},
        {"an ID3 tag and nothing else",
         [&](t_buffer_obj* b, t_buffer_obj*) {
             // Unlike the other files, this one is read with a range, so the stream's length is
             // not needed to know how much is wanted. The refusal has to come from finding no
             // sound after the tag.
             return orvo_buffer_read_handle_mp3(nullptr, files.tag.c_str(), 0, 4410, b);
         },
         ORVO_ERR_GENERIC,
         {"Can't read file"}},
        {"an MP3 stream whose length the decoder cannot tell",
         [&](t_buffer_obj* b, t_buffer_obj*) { return read_mp3_from_pipe(untagged, b); },
         ORVO_ERR_GENERIC,
         {"Can't read file"}},
        {"a channel the buffer lacks, as floats",
         [](t_buffer_obj* b, t_buffer_obj*) {
             // Channels count from 0, so 2 is the first one that a buffer of 2 channels lacks. The
             // pointer starts as null so that a refusal that does not touch it leaves a defined
             // value.
             float* a = nullptr;
             long n = orvo_buffer_channel_to_array(nullptr, b, 2, &a);
             sysmem_freeptr(a);
             return n;
         },
         -1, no_posts},
        {"a negative channel, as doubles",
         [](t_buffer_obj* b, t_buffer_obj*) {
             double* a = nullptr;
             long n = orvo_buffer_channel_to_double_array(nullptr, b, -1, &a);
             sysmem_freeptr(a);
             return n;
         },
         -1, no_posts},
        {"packing a null source",
         [](t_buffer_obj* b, t_buffer_obj* o) {
             // The valid source comes first and the null one second, so a check of the first
             // source alone would not be enough to pass.
             t_buffer_obj* sources[2] = {o, nullptr};
             return orvo_buffer_pack(nullptr, 2, sources, b);
         },
         ORVO_ERR_NO_BUFFER, no_posts},
        {"packing a list element that holds no object",
         [](t_buffer_obj* b, t_buffer_obj* o) {
             // The second element is the number 3 where a buffer is expected. The list still
             // belongs to this case after the refusal and is freed here whatever the result.
             t_llll* sources = llll_get();
             llll_appendobj(sources, o);
             llll_appendlong(sources, 3);
             long err = orvo_buffer_pack_from_llll(nullptr, sources, b);
             llll_free(sources);
             return err;
         },
         ORVO_ERR_NO_BUFFER, no_posts},
        {"lacing a null first source",
         [](t_buffer_obj* b, t_buffer_obj* o) { return orvo_buffer_lace(nullptr, nullptr, o, b); }, ORVO_ERR_NO_BUFFER,
         no_posts},
        {"fading a null source in milliseconds",
         [](t_buffer_obj* b, t_buffer_obj*) {
             return orvo_buffer_fade_ms(nullptr, nullptr, b, 10, 10, ORVO_FADE_LINEAR, ORVO_FADE_LINEAR, 0, 0);
         },
         ORVO_ERR_NO_BUFFER, no_posts},
        {"fading a null buffer in place in milliseconds",
         [](t_buffer_obj*, t_buffer_obj*) {
             return orvo_buffer_fade_ms_inplace(nullptr, nullptr, 10, 10, ORVO_FADE_LINEAR, ORVO_FADE_LINEAR, 0, 0);
         },
         ORVO_ERR_NO_BUFFER, no_posts},
        {"writing a null buffer as MP3",
         [&](t_buffer_obj*, t_buffer_obj*) { return orvo_writemp3(nullptr, gensym(no_mp3.c_str())); },
         ORVO_ERR_NO_BUFFER, no_posts},
    };
    owned_buffers bs;
    // 1000 frames of 2 interleaved channels make 2000 values. With this length, the first case's
    // factor of 1e9 asks for 1e12 frames.
    std::vector<float> v(1000 * 2);
    for (size_t i = 0; i < v.size(); i++) v[i] = 0.9f * static_cast<float>(std::sin(0.07 * i));
    for (auto& c : cases) {
        // Each case gets fresh buffers, so a case that did alter its sound cannot make a later one
        // fail or pass.
        t_buffer_obj* b = bs.make(1000, 2, v);
        t_buffer_obj* o = bs.make(10, 1);
        buffer_state before = state_of(b);
        // Messages and faults are cleared after the state has been read and just before the run,
        // so what is found afterwards comes from this case.
        platform_clear_posts();
        platform_buffer_clear_faults();
        EXPECT_EQ(c.run(b, o), c.code) << c.what;
        EXPECT_EQ(support_post_texts(post_kind::error), c.errors) << c.what;
        EXPECT_TRUE(state_of(b) == before) << c.what;
        // A refusal may come after the buffer was locked, so the failure path has to release each
        // lock it took.
        EXPECT_EQ(platform_buffer_lockcount(b), 0) << c.what;
        EXPECT_EQ(platform_buffer_faults(), std::vector<std::string>{}) << c.what;
    }
    // This stands after the loop because the file would only appear once the null-buffer MP3 case
    // has run.
    EXPECT_FALSE(file_exists(no_mp3));
    // The stream refused as a whole is sound: read with an end given, which
    // needs no length, it gives that range.
    t_buffer_obj* r = bs.make(1, 1);
    // The same bytes go through the same kind of pipe as in the refused case, which shows that
    // neither the data nor the pipe caused that refusal. The target starts with 1 frame, so the
    // 4410 found below can only come from this read.
    EXPECT_EQ(read_mp3_from_pipe(untagged, r, 0, 4410), 0);
    EXPECT_EQ(buffer_getframecount(r), 4410);
}

namespace {

// The buffers of a null-buffer case; place p of them is null.
typedef t_buffer_obj* const* null_places;

const e_orvo_fade_types LIN = ORVO_FADE_LINEAR;

// Null buffers are appended like the others, not skipped, so that the operation under test is the
// one that meets them. The caller owns the list and frees it.
t_llll* list_of(std::initializer_list<t_buffer_obj*> buffers) {
    t_llll* ll = llll_get();
    for (t_buffer_obj* b : buffers) llll_appendobj(ll, b);
    return ll;
}

// Channel 0 read into a new array: the result, or 0 when an array was made.
template <typename T>
long channel_read(long (*read)(t_object*, t_buffer_obj*, long, T**), t_buffer_obj* b) {
    // T follows from the reader passed in, so one function serves both the float and the double
    // version.
    T* array = nullptr;
    long n = read(nullptr, b, 0, &array);
    // The function's own result is passed on only if no array was made. A reader that returned -1
    // but still made an array would give 0 here and fail the case that expects -1.
    if (!array) return n;
    sysmem_freeptr(array);
    return 0;
}

// A mix, concatenation or expression of sources b[0], b[1] into b[2].
long combine_two(null_places b, int which) {
    t_buffer_obj* sources[2] = {b[0], b[1]};
    // Offsets of 0 and fades of 4 frames suit the 10-frame buffers of the test below, so nothing
    // but the null buffer gives a reason to refuse. The one fades array serves as both the
    // fade-out and the fade-in lengths.
    long offsets[2] = {0, 0}, fades[2] = {4, 4};
    if (which == 0) return orvo_buffer_mix(nullptr, sources, 2, b[2], nullptr, offsets, ORVO_NORMALIZATION_ALWAYS);
    if (which == 1) return orvo_buffer_concat(nullptr, sources, 2, b[2], fades, fades, 1, ORVO_FADE_LINEAR, 0);
    return orvo_buffer_expr(nullptr, nullptr, sources, 2, b[2], ORVO_NORMALIZATION_ALWAYS);
}

}  // namespace

// Every buffer operation, given a null buffer in any one of its buffer places,
// refuses with the no-buffer code before it asks the host anything: the other
// buffers would fail to lock if it tried, receive no message and keep their
// sound, and the host is handed no null buffer.
TEST(Refusals, NullBuffersAreRefusedBeforeAnyHostCall) {
    const std::vector<std::string> no_buffer_given = {"No buffer given"};
    // places says how many entries of b the case reads, starting at b[0], and the loop makes each
    // of them null in turn. The defaults for code and errors let most cases leave them out.
    struct {
        const char* what;
        int places;
        std::function<long(null_places b)> run;
        long code = ORVO_ERR_NO_BUFFER;
        std::vector<std::string> errors = {};
    } cases[] = {
        {"set size", 1, [](null_places b) { return orvo_buffer_set_size(nullptr, b[0], 5); }},
        {"set rate", 1, [](null_places b) { return orvo_buffer_set_sr(nullptr, b[0], 48000); }},
        {"set channels", 1, [](null_places b) { return orvo_buffer_set_numchannels(nullptr, b[0], 3); }},
        {"set size and channels", 1,
         [](null_places b) { return orvo_buffer_set_size_and_numchannels(nullptr, b[0], 5, 3); }},
        {"crop by message", 1, [](null_places b) { return orvo_buffer_crop_ms_inplace_maxapi(nullptr, b[0], 0, 1); }},
        {"normalise by message", 1, [](null_places b) { return orvo_buffer_normalize_inplace(nullptr, b[0], 1); }},
        {"copy format", 2, [](null_places b) { return orvo_buffer_copy_format(nullptr, b[0], b[1]); },
         ORVO_ERR_NO_BUFFER, no_buffer_given},
        {"clone", 2, [](null_places b) { return orvo_buffer_clone(nullptr, b[0], b[1]); }},
        {"copy a channel", 2, [](null_places b) { return orvo_buffer_copychannel(nullptr, b[0], 0, b[1], 1); }},
        {"empty", 1, [](null_places b) { return orvo_buffer_setempty(nullptr, b[0], 2); }},
        {"extract channels", 2,
         [](null_places b) {
             // Both channel numbers exist in the 2-channel buffers used here, so the channel list
             // itself is valid.
             long channels[2] = {1, 0};
             return orvo_buffer_extractchannels(nullptr, b[0], b[1], 2, channels);
         }},
        {"extract channels from a list", 2,
         [](null_places b) { return orvo_buffer_extractchannels_from_llll(nullptr, b[0], b[1], nullptr); }},
        {"pack", 3,
         [](null_places b) {
             // Places 0 and 1 are the sources and place 2 is the target, so the case covers a null
             // in either role.
             t_buffer_obj* sources[2] = {b[0], b[1]};
             return orvo_buffer_pack(nullptr, 2, sources, b[2]);
         }},
        {"pack from a list", 3,
         [](null_places b) {
             t_llll* sources = list_of({b[0], b[1]});
             long err = orvo_buffer_pack_from_llll(nullptr, sources, b[2]);
             llll_free(sources);
             return err;
         }},
        {"lace", 3, [](null_places b) { return orvo_buffer_lace(nullptr, b[0], b[1], b[2]); }},
        {"minimum and maximum", 1,
         [](null_places b) {
             // Both results start at 1 and must be set to 0 by the refusal. If either is left as
             // it was, the case returns 0 instead of the error code and fails. The peak and RMS
             // cases below work the same way.
             double lo = 1, hi = 1;
             long err = orvo_buffer_get_minmax(nullptr, b[0], &lo, &hi);
             return lo == 0 && hi == 0 ? err : 0;
         }},
        {"peak", 1,
         [](null_places b) {
             double peak = 1;
             long err = orvo_buffer_get_maxabs(nullptr, b[0], &peak);
             return peak == 0 ? err : 0;
         }},
        {"RMS", 1,
         [](null_places b) {
             double rms = 1;
             long err = orvo_buffer_get_rms(nullptr, b[0], &rms);
             return rms == 0 ? err : 0;
         }},
        {"gain", 2, [](null_places b) { return orvo_buffer_gain(nullptr, b[0], b[1], 0.5, 0); }},
        {"multiply", 2, [](null_places b) { return orvo_buffer_multiply_inplace(nullptr, b[0], b[1]); }},
        {"sum", 2, [](null_places b) { return orvo_buffer_sum_inplace(nullptr, b[0], b[1]); }},
        {"to a list (empty)", 1,
         [](null_places b) {
             // This operation reports no code: given a null buffer it must still return a list,
             // and an empty one. The size stands in for the result, so 0 is the expected value.
             t_llll* ll = orvo_buffer_to_llll(nullptr, b[0]);
             long size = static_cast<long>(ll->size);
             llll_free(ll);
             return size;
         },
         0},
        {"channel to floats", 1, [](null_places b) { return channel_read(orvo_buffer_channel_to_array, b[0]); }, -1},
        {"channel to doubles", 1, [](null_places b) { return channel_read(orvo_buffer_channel_to_double_array, b[0]); },
         -1},
        {"from a list", 1,
         [](null_places b) {
             t_llll* ll = llll_get();
             long err = orvo_buffer_from_llll(nullptr, b[0], ll, 1);
             llll_free(ll);
             return err;
         }},
        {"reverse", 1, [](null_places b) { return orvo_buffer_rev_inplace(nullptr, b[0]); }},
        {"rotate", 1, [](null_places b) { return orvo_buffer_rot_inplace(nullptr, b[0], 3); }},
        {"fill", 1, [](null_places b) { return orvo_buffer_fill_inplace(nullptr, b[0], 0.5f); }},
        {"crop", 2, [](null_places b) { return orvo_buffer_crop(nullptr, b[0], b[1], 2, 8); }},
        {"crop in place", 1, [](null_places b) { return orvo_buffer_crop_inplace(nullptr, b[0], 2, 8); }},
        {"crop in ms", 2, [](null_places b) { return orvo_buffer_crop_ms(nullptr, b[0], b[1], 0, 0.1); }},
        {"crop in ms in place", 1, [](null_places b) { return orvo_buffer_crop_ms_inplace(nullptr, b[0], 0, 0.1); }},
        {"slice", 3, [](null_places b) { return orvo_buffer_slice(nullptr, b[0], b[1], b[2], 4); }},
        {"split", 3,
         [](null_places b) {
             // The two ranges, 0 to 5 and 5 to 10, exactly cover the 10-frame source, so they are
             // valid in themselves.
             t_buffer_obj* outs[2] = {b[1], b[2]};
             long starts[2] = {0, 5}, ends[2] = {5, 10};
             return orvo_buffer_split(nullptr, b[0], outs, starts, ends, 2);
         }},
        {"repeat", 2, [](null_places b) { return orvo_buffer_repeat(nullptr, b[0], b[1], 25); }},
        {"repeat times", 2, [](null_places b) { return orvo_buffer_repeat_times(nullptr, b[0], b[1], 2.5); }},
        {"shift right", 2, [](null_places b) { return orvo_buffer_shift(nullptr, b[0], b[1], 3); }},
        {"shift left", 2, [](null_places b) { return orvo_buffer_shift(nullptr, b[0], b[1], -3); }},
        {"trim", 2, [](null_places b) { return orvo_buffer_trim(nullptr, b[0], b[1], 0.1, 1, 1); }},
        {"gain envelope", 2, [](null_places b) { return orvo_buffer_gain_envelope(nullptr, b[0], b[1], nullptr, 0); }},
        {"normalise", 2, [](null_places b) { return orvo_buffer_normalize(nullptr, b[0], b[1], 1, 1); }},
        {"normalise RMS", 2, [](null_places b) { return orvo_buffer_normalize_rms(nullptr, b[0], b[1], 1, 1); }},
        {"fade", 2, [](null_places b) { return orvo_buffer_fade(nullptr, b[0], b[1], 4, 4, LIN, LIN, 0, 0); }},
        {"fade in place", 1,
         [](null_places b) { return orvo_buffer_fade_inplace(nullptr, b[0], 4, 4, LIN, LIN, 0, 0); }},
        {"fade in ms", 2, [](null_places b) { return orvo_buffer_fade_ms(nullptr, b[0], b[1], 1, 1, LIN, LIN, 0, 0); }},
        {"fade in ms in place", 1,
         [](null_places b) { return orvo_buffer_fade_ms_inplace(nullptr, b[0], 1, 1, LIN, LIN, 0, 0); }},
        {"read an MP3 file", 1,
         [](null_places b) { return orvo_buffer_read_handle_mp3(nullptr, "/no/such/file.mp3", -1, -1, b[0]); }},
        {"one-pole filter", 2, [](null_places b) { return orvo_buffer_onepole(nullptr, b[0], b[1], 1000, 0); }},
        {"biquad filter", 2, [](null_places b) { return orvo_buffer_biquad(nullptr, b[0], b[1], 1, 0, 0, 0, 0); }},
        {"expression", 3, [](null_places b) { return combine_two(b, 2); }},
        {"expression of no source", 1,
         [](null_places b) { return orvo_buffer_expr(nullptr, nullptr, nullptr, 0, b[0], ORVO_NORMALIZATION_ALWAYS); }},
        {"split points at silences", 1,
         [](null_places b) {
             // Both lists start as null so that a refusal that sets neither leaves defined
             // pointers for the two calls that free them.
             t_llll *starts = nullptr, *ends = nullptr;
             long err = orvo_buffer_get_split_points_samps_silence(nullptr, b[0], 0.1, 2, &starts, &ends, 0);
             llll_free(starts);
             llll_free(ends);
             return err;
         }},
        {"mix", 3, [](null_places b) { return combine_two(b, 0); }},
        {"mix of no source", 1,
         [](null_places b) {
             // With a count of 0 there is no source to look at, so the target is the only buffer
             // whose absence can be noticed.
             return orvo_buffer_mix(nullptr, nullptr, 0, b[0], nullptr, nullptr, ORVO_NORMALIZATION_ALWAYS);
         }},
        {"mix from a list", 3,
         [](null_places b) {
             t_llll* sources = list_of({b[0], b[1]});
             long err = orvo_buffer_mix_from_llll(nullptr, sources, b[2], nullptr, nullptr, ORVO_NORMALIZATION_ALWAYS);
             llll_free(sources);
             return err;
         }},
        {"concatenation", 3, [](null_places b) { return combine_two(b, 1); }},
        {"concatenation of one source", 2,
         [](null_places b) {
             // The operation takes arrays, so the addresses of single variables stand for arrays
             // of one element. The same fade length is given for the start and the end.
             t_buffer_obj* source = b[0];
             long fade = 4;
             return orvo_buffer_concat(nullptr, &source, 1, b[1], &fade, &fade, 1, ORVO_FADE_LINEAR, 0);
         }},
        {"pan", 2,
         [](null_places b) {
             return orvo_buffer_pan1d(nullptr, b[0], b[1], 2, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 1, 0);
         }},
        {"pan by envelope", 2,
         [](null_places b) {
             return orvo_buffer_pan1d_envelope(nullptr, b[0], b[1], 2, nullptr, ORVO_PAN_MODE_LINEAR,
                                               ORVO_PAN_LAW_COSINE, 1, 0);
         }},
        {"pan by control buffer", 3,
         [](null_places b) {
             // The control buffer is the third place, so its absence must be refused just like
             // that of the source or the target.
             return orvo_buffer_pan1d_buffer(nullptr, b[0], b[1], 2, b[2], ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 1,
                                             0);
         }},
        {"resample", 1, [](null_places b) { return orvo_buffer_resample(nullptr, b[0], 2, 11); }},
        {"convert the rate", 1, [](null_places b) { return orvo_buffer_convert_sr(nullptr, b[0], 22050); }},
        {"convert the size", 1, [](null_places b) { return orvo_buffer_convert_size(nullptr, b[0], 20); }},
        {"new channel count, samples kept", 1,
         [](null_places b) {
             return orvo_buffer_set_numchannels_preserve(nullptr, b[0], 3, ORVO_CHANNEL_CONVERT_CYCLE);
         }},
        {"convert the channel count", 1,
         [](null_places b) { return orvo_buffer_convert_numchannels(nullptr, b[0], 3, ORVO_CHANNEL_CONVERT_PAN); }},
        {"convert to a model's format", 2,
         [](null_places b) { return orvo_buffer_convert_format(nullptr, b[0], b[1], ORVO_CHANNEL_CONVERT_PAD); },
         ORVO_ERR_NO_BUFFER, no_buffer_given},
        {"write MP3", 1, [](null_places b) { return orvo_writemp3(b[0], gensym("/no/such/folder/x.mp3")); }},
    };
    owned_buffers bs;
    std::vector<float> v(10 * 2);
    for (size_t i = 0; i < v.size(); i++) v[i] = 0.9f * static_cast<float>(std::sin(0.7 * i));
    for (auto& c : cases) {
        // A case runs once for each of its places. With 3 places the null is first in b[0], then
        // in b[1], then in b[2], while the other two hold buffers.
        for (int place = 0; place < c.places; place++) {
            // Entries past the case's places also stay null, but the case does not read them.
            t_buffer_obj* b[3] = {nullptr, nullptr, nullptr};
            std::vector<buffer_state> before;
            for (int i = 0; i < c.places; i++) {
                if (i == place) continue;
                b[i] = bs.make(10, 2, v);
                // The state has to be taken before locking is made to fail, since reading the
                // samples needs the buffer to work normally.
                before.push_back(state_of(b[i]));
                // Messages that the buffer received while it was being made are dropped, so the
                // check below sees only those sent by the operation.
                platform_buffer_clear_messages(b[i]);
                platform_buffer_fail_lock(b[i], 1);
            }
            // The trace adds the case and the null place to any failure reported in this pass,
            // which the checks below do not name themselves.
            SCOPED_TRACE(std::string(c.what) + ", null in place " + std::to_string(place));
            platform_clear_posts();
            platform_buffer_clear_faults();
            EXPECT_EQ(c.run(b), c.code);
            EXPECT_EQ(support_post_texts(post_kind::error), c.errors);
            EXPECT_EQ(platform_buffer_faults(), std::vector<std::string>{});
            // k counts only the buffers that exist, because before has no entry for the null
            // place. With the null in place 1 of 3, b[0] is compared with before[0] and b[2] with
            // before[1].
            size_t k = 0;
            for (int i = 0; i < c.places; i++) {
                if (!b[i]) continue;
                // Locking is allowed again before state_of reads the buffer; otherwise the
                // comparison itself would run into the forced failure.
                platform_buffer_fail_lock(b[i], 0);
                EXPECT_TRUE(state_of(b[i]) == before[k++]) << "buffer " << i;
                EXPECT_EQ(message_texts(b[i]), std::vector<std::string>{}) << "buffer " << i;
                EXPECT_EQ(platform_buffer_lockcount(b[i]), 0) << "buffer " << i;
            }
        }
    }
    // A file read into no buffer pointer creates no buffer.
    long count = platform_buffer_count();
    EXPECT_EQ(orvo_buffer_from_file(nullptr, nullptr, gensym("/no/such/file.wav"), 0, -1, 44100, 1),
              ORVO_ERR_NO_BUFFER);
    EXPECT_EQ(platform_buffer_count(), count);
}

namespace {

const double PI = 3.14159265358979323846;

// The resampler's formula summed over the input frames, each once: input
// frame f is a tap of output frame j when it lies within the window's taps
// around floor(j / factor).
std::vector<float> resampled_by_formula(const std::vector<float>& in, double factor, long width, long out_frames) {
    // This is a plain reference for the tests to compare with: it visits each input frame for each
    // output frame, so its cost is the product of the two lengths and does not depend on the
    // width.
    std::vector<float> out(static_cast<size_t>(out_frames));
    // The cast cuts towards 0. Width 11 gives -5, and the taps run from -5 to 5, which is 11 of
    // them. Width 6 gives -3, and the taps run from -3 to 2, which is 6, because the upper limit
    // is exclusive.
    long first = static_cast<long>(-width / 2.0);
    for (long j = 0; j < out_frames; j++) {
        // t is the place of output frame j measured in input frames: at factor 1.5, output frame 3
        // lies exactly on input frame 2.
        double t = j / factor, sum = 0;
        for (long f = 0; f < static_cast<long>(in.size()); f++) {
            double k = f - std::floor(t);
            if (k < first || k >= width / 2.0) continue;
            // A Hann window centred on t: it is 1 where f equals t and falls to 0 half a width
            // away. For a width as large as LONG_MAX it is practically 1 over the whole sound.
            double w = 0.5 - 0.5 * std::cos(2 * PI * (0.5 + (f - t) / width));
            double a = PI * (f - t);  // cutoff at half the rate: the gain is 1
            // At a = 0 the quotient would be 0 / 0, so its limit of 1 is used. This happens
            // whenever t falls exactly on an input frame, as it does for each output frame at
            // factor 1.
            sum += w * (a == 0 ? 1 : std::sin(a) / a) * in[static_cast<size_t>(f)];
        }
        out[static_cast<size_t>(j)] = static_cast<float>(sum);
    }
    return out;
}

// The values rise by 1 from the starting value: ramp_values(14, 6) gives 6 to 19.
std::vector<float> ramp_values(long n, float from = 0) {
    std::vector<float> v;
    for (long i = 0; i < n; i++) v.push_back(from + static_cast<float>(i));
    return v;
}

}  // namespace

// Numbers at the edges of their range: each case compares an operation's
// result with what the rule gives.
TEST(Refusals, NumbersAtTheEdgesOfTheirRange) {
    owned_buffers bs;
    // Each check makes its own comparisons and returns nothing, as a fatal assertion inside it
    // requires. Such an assertion ends that check only, and the loop goes on to the next case.
    struct {
        const char* what;
        std::function<void()> check;
    } cases[] = {
        {"mix offsets whose end does not fit are refused",
         [&] {
             t_buffer_obj* a = bs.make(100, 1);
             t_buffer_obj* dst = bs.make(5, 1);
             buffer_state before = state_of(dst);
             t_buffer_obj* sources[2] = {a, a};
             // The second source is 100 frames long, so its end is the offset plus 100. LONG_MAX -
             // 99 is the smallest offset whose end passes LONG_MAX, by just 1, while LONG_MAX -
             // 100 below ends exactly on it.
             for (long offset : {LONG_MAX, LONG_MAX - 99}) {
                 platform_clear_posts();
                 long offsets[2] = {0, offset};
                 EXPECT_EQ(orvo_buffer_mix(nullptr, sources, 2, dst, nullptr, offsets, ORVO_NORMALIZATION_ALWAYS),
                           ORVO_ERR_GENERIC);
                 EXPECT_EQ(support_post_texts(post_kind::error),
                           (std::vector<std::string>{"Offset " + std::to_string(offset) + " is too large"}));
                 EXPECT_TRUE(state_of(dst) == before);
                 // The source must be left unlocked as well, not only the target.
                 EXPECT_EQ(platform_buffer_lockcount(a), 0);
             }
             // The last offset that fits is not refused by the arithmetic
             // (the host cannot give the length).
             long offsets[2] = {0, LONG_MAX - 100};
             EXPECT_NE(orvo_buffer_mix(nullptr, sources, 2, dst, nullptr, offsets, ORVO_NORMALIZATION_NEVER),
                       ORVO_ERR_GENERIC);
         }},
        {"negative cross-fade lengths count as 0",
         [&] {
             t_buffer_obj* a = bs.make(100, 1, std::vector<float>(100, 1));
             t_buffer_obj* b = bs.make(60, 1, std::vector<float>(60, 2));
             t_buffer_obj* got = bs.make(1, 1);
             t_buffer_obj* want = bs.make(1, 1);
             t_buffer_obj* sources[2] = {a, b};
             // The zero lists are the negative ones with each value below 0 replaced by 0. The 40
             // is kept in both, so a real fade-in is still applied and has to come out the same.
             long out_neg[2] = {-40, -7}, in_neg[2] = {-3, 40}, out_zero[2] = {0, 0}, in_zero[2] = {0, 40};
             EXPECT_EQ(orvo_buffer_concat(nullptr, sources, 2, got, out_neg, in_neg, 1, ORVO_FADE_LINEAR, 0), 0);
             EXPECT_EQ(orvo_buffer_concat(nullptr, sources, 2, want, out_zero, in_zero, 1, ORVO_FADE_LINEAR, 0), 0);
             // 160 is 100 + 60: the sources follow each other without overlap, so the negative
             // lengths have neither shortened nor stretched the result.
             EXPECT_EQ(buffer_getframecount(got), 160);
             EXPECT_EQ(buffer_contents(got), buffer_contents(want));
         }},
        {"the windowed-sinc resampler counts every input frame once",
         [&] {
             std::vector<float> in(200);
             for (size_t i = 0; i < in.size(); i++)
                 in[i] = 0.9f * static_cast<float>(std::sin(0.21 * i + 0.4) * std::cos(0.013 * i));
             // The factors cover a shorter, an equal and two longer results.
             for (double factor : {0.75, 1.0, 1.5, 3.0}) {
                 // One odd and one even width are tried, since the number of taps on each side of
                 // the centre differs between them.
                 for (long width : {11L, 6L}) {
                     t_buffer_obj* b = bs.make(200, 1, in);
                     ASSERT_EQ(orvo_buffer_resample(nullptr, b, factor, width), 0);
                     auto got = buffer_contents(b);
                     // The reference takes its length from the result, so it cannot reveal a wrong
                     // length. The next assertion does that, expecting 150, 200, 300 and 600
                     // frames for the four factors.
                     auto want = resampled_by_formula(in, factor, width, static_cast<long>(got.size()));
                     ASSERT_EQ(got.size(), static_cast<size_t>(std::ceil(200 * factor)));
                     for (size_t j = 0; j < got.size(); j++)
                         ASSERT_NEAR(got[j], want[j], 1e-6)
                             << "factor " << factor << " width " << width << " frame " << j;
                 }
             }
         }},
        {"a window of any width costs no more than the sound it reads",
         [&] {
             std::vector<float> in(300);
             for (size_t i = 0; i < in.size(); i++) in[i] = 0.9f * static_cast<float>(std::sin(0.3 * i));
             // The function reports by text instead of by assertion: an empty string means that
             // all went well, and anything else says what differed.
             std::string fault = support_run_bounded(
                 [&]() -> std::string {
                     for (double factor : {0.75, 1.5}) {
                         t_buffer_obj* r =
                             platform_buffer_new_with(unique_buffer_name("r").c_str(), 300, 1, 44100, in.data());
                         // Stepping through LONG_MAX taps for each output frame would never end.
                         // Only 300 input frames exist and all of them lie inside the window, so
                         // 300 terms for each output frame are enough.
                         bool same = orvo_buffer_resample(nullptr, r, factor, LONG_MAX) == 0;
                         auto got = buffer_contents(r);
                         auto want = resampled_by_formula(in, factor, LONG_MAX, static_cast<long>(got.size()));
                         same = same && got.size() == static_cast<size_t>(std::ceil(300 * factor));
                         // The loop stops at the first frame that differs, and does not start if
                         // the call failed or the length was wrong.
                         for (size_t j = 0; same && j < got.size(); j++) same = std::fabs(got[j] - want[j]) < 1e-5;
                         // The buffer is freed before the result is looked at, so both ways out of
                         // the loop body release it.
                         object_free(r);
                         if (!same) return "differs from the formula at x" + std::to_string(factor);
                     }
                     return "";
                 },
                 20, 1L << 28);
             EXPECT_EQ(fault, "");
         }},
        {"a window whose work cannot be done is refused and the sound kept",
         [&] {
             // With a window this wide each of the 200000 output frames needs all 200000 input
             // frames, which is 4e10 terms. The case above needs at most 450 * 300 = 135000, so
             // the same width is accepted there and refused here.
             std::vector<float> in(200000);
             for (size_t i = 0; i < in.size(); i++) in[i] = static_cast<float>(std::sin(0.01 * i));
             t_buffer_obj* b = bs.make(200000, 1, in);
             std::string fault = support_run_bounded(
                 [&]() -> std::string {
                     platform_clear_posts();
                     buffer_state before = state_of(b);
                     // The conditions are evaluated from left to right and the resampling has to
                     // stay first: the messages, the state and the lock count only mean something
                     // after it has run.
                     bool refused =
                         orvo_buffer_resample(nullptr, b, 1, LONG_MAX) == ORVO_ERR_GENERIC &&
                         support_post_texts(post_kind::error) ==
                             std::vector<std::string>{"Window width " + std::to_string(LONG_MAX) + " is too large"} &&
                         state_of(b) == before && platform_buffer_lockcount(b) == 0;
                     return refused ? "" : "not refused, or the sound changed";
                 },
                 20, 1L << 28);
             EXPECT_EQ(fault, "");
         }},
        {"shifting by -n gives F - n frames, into another buffer as in place",
         [&] {
             t_buffer_obj* src = bs.make(10, 2);
             t_buffer_obj* dst = bs.make(1, 1);
             EXPECT_EQ(orvo_buffer_shift(nullptr, src, dst, -3), 0);
             // Shifting by -3 drops 3 frames of 2 channels, which is 6 values, from a ramp that
             // starts at 0. What remains is 7 frames, or 14 values, beginning with 6.
             EXPECT_EQ(buffer_contents(dst), ramp_values(14, 6));
             // The first call wrote to dst only, so src still holds its full ramp and the shift in
             // place has to give the same values.
             EXPECT_EQ(orvo_buffer_shift(nullptr, src, src, -3), 0);
             EXPECT_EQ(buffer_contents(src), ramp_values(14, 6));
             // -7 removes all 7 frames and leaves an empty result. LONG_MIN has no positive
             // counterpart in a long, so a plain negation would overflow; the result has to be
             // empty as well.
             for (long n : {-7L, LONG_MIN}) {
                 t_buffer_obj* s = bs.make(7, 1);
                 EXPECT_EQ(orvo_buffer_shift(nullptr, s, dst, n), 0);
                 EXPECT_EQ(buffer_getframecount(dst), 0);
             }
         }},
        {"one-pole cutoffs at or below 0, or not finite, are refused",
         [&] {
             const double nan = std::nan("");
             // NaN compares false with every number, so a test for values at or below 0 does not
             // catch it, and infinity passes such a test too. Both need a test for finite values.
             for (double cutoff : {0.0, -100.0, nan, HUGE_VAL, -HUGE_VAL}) {
                 for (char highpass : {0, 1}) {
                     t_buffer_obj* b = bs.make(8, 2);
                     t_buffer_obj* dst = bs.make(3, 1);
                     // Both states are recorded because the source is also used as its own target
                     // in the second call.
                     buffer_state source_before = state_of(b), dest_before = state_of(dst);
                     platform_clear_posts();
                     EXPECT_EQ(orvo_buffer_onepole(nullptr, b, dst, cutoff, highpass), ORVO_ERR_GENERIC) << cutoff;
                     EXPECT_EQ(orvo_buffer_onepole(nullptr, b, b, cutoff, highpass), ORVO_ERR_GENERIC) << cutoff;
                     // The messages are cleared once before the two calls, so each refusal adds
                     // its own and the list holds two.
                     EXPECT_EQ(support_post_texts(post_kind::error),
                               (std::vector<std::string>{"Bad cutoff frequency", "Bad cutoff frequency"}));
                     EXPECT_TRUE(state_of(b) == source_before);
                     EXPECT_TRUE(state_of(dst) == dest_before);
                 }
             }
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the faults are cleared for each case. Checks that look at the messages clear those
        // themselves.
        platform_buffer_clear_faults();
        c.check();
        EXPECT_EQ(platform_buffer_faults(), std::vector<std::string>{});
    }
}
