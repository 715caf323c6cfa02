// Writing buffers as AIFF, FLAC and raw data by the file name's extension,
// and locating files into a caller's text buffer.
#include "fixture.h"
#include "buffers/orvo.files.h"
#include "buffer_test_util.h"

#include "platform/path.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The process id in the name keeps two runs at the same time from writing over each other's files.
// Nothing is created here, so each test removes what it writes under this path.
std::string scratch_path(const std::string& name) {
    return "/tmp/orvo_formats_test_" + std::to_string(getpid()) + "_" + name;
}

// A sine of height 0.5, advanced by 0.01 radian per sample across all channels: 300 frames of 2
// channels give 600 values, almost one full period. Neighbouring samples differ, so swapped
// channels or shifted frames would show when the file is read back.
std::vector<float> ramp(long frames, long channels) {
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < v.size(); i++) v[i] = 0.5f * std::sin(0.01 * static_cast<double>(i));
    return v;
}

// Gives -1 when the file cannot be opened, so a check for a size above 0 fails for a missing file
// as well as for an empty one.
long file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

}  // namespace

TEST(SoundFileFormats, ExtensionChoosesTheWriteMessageAndTheFileReadsBack) {
    struct {
        const char* name;
        const char* selector;
        // FLAC stores integer samples, so its round trip is allowed a wider error than the AIFF
        // one.
        double tolerance;
    } cases[] = {
        {"out.aif", "writeaiff", 1e-7},
        {"out.aiff", "writeaiff", 1e-7},
        {"out.flac", "writeflac", 1e-6},
    };
    long index = 0;
    for (auto& c : cases) {
        auto v = ramp(300, 2);
        t_buffer_obj* b = platform_buffer_new_with(unique_buffer_name("fmt").c_str(), 300, 2, 22050, v.data());
        std::string path = scratch_path(c.name);
        orvo_write_buffer(b, gensym(path.c_str()), nullptr);
        // The whole message list is compared, so the write must send exactly one message: the
        // selector, a space and the path.
        EXPECT_EQ(message_texts(b), (std::vector<std::string>{std::string(c.selector) + " " + path})) << c.name;
        object_free(b);

        t_buffer_obj* r = nullptr;
        ASSERT_EQ(orvo_buffer_from_file(nullptr, &r, gensym(path.c_str()), 0, -1, 22050, ++index), 0) << c.name;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(buffer_getframecount(r), 300) << c.name;
        EXPECT_EQ(buffer_getchannelcount(r), 2) << c.name;
        EXPECT_EQ(buffer_getsamplerate(r), 22050) << c.name;
        auto back = buffer_contents(r);
        // The sizes must agree before the loop below indexes both vectors with the same i.
        ASSERT_EQ(back.size(), v.size());
        for (size_t i = 0; i < v.size(); i++) ASSERT_NEAR(back[i], v[i], c.tolerance) << c.name << " sample " << i;
        object_free(r);
        std::remove(path.c_str());
    }
    EXPECT_TRUE(support_post_texts(post_kind::error).empty());
}

TEST(SoundFileFormats, DataExtensionWritesRawSamples) {
    auto v = ramp(64, 3);
    // 64 frames of 3 channels are 192 floats, so the file should hold 768 bytes. Raw data carries
    // no channel count or sample rate, which is why the size is checked here rather than a read
    // back.
    t_buffer_obj* b = platform_buffer_new_with(unique_buffer_name("raw").c_str(), 64, 3, 44100, v.data());
    std::string path = scratch_path("out.data");
    orvo_write_buffer(b, gensym(path.c_str()), nullptr);
    EXPECT_EQ(message_texts(b), (std::vector<std::string>{"writeraw " + path}));
    object_free(b);
    // no header: the samples alone
    EXPECT_EQ(file_size(path), static_cast<long>(v.size() * sizeof(float)));
    std::remove(path.c_str());
}

// The .snd names match none of the extensions used above, so the message sent has to come from the
// function called and not from the file name.
TEST(SoundFileFormats, TheDirectWritersSendTheNameAsOneSymbol) {
    t_buffer_obj* b = platform_buffer_new(unique_buffer_name("direct").c_str(), 8, 1, 44100);
    struct {
        void (*write)(t_buffer_obj*, t_symbol*);
        const char* selector;
        const char* file;
    } cases[] = {
        {orvo_writeaiff, "writeaiff", "a.snd"},
        {orvo_writeflac, "writeflac", "b.snd"},
        {orvo_writeraw, "writeraw", "c.snd"},
    };
    for (auto& c : cases) {
        // One buffer serves all three writers and keeps its messages, so without this the second
        // pass would find two of them.
        platform_buffer_clear_messages(b);
        std::string path = scratch_path(c.file);
        c.write(b, gensym(path.c_str()));
        auto msgs = platform_buffer_messages(b);
        ASSERT_EQ(msgs.size(), 1u) << c.selector;
        EXPECT_EQ(msgs[0].selector, c.selector);
        ASSERT_EQ(msgs[0].atoms.size(), 1u);
        // A single symbol atom holds the whole path, so a path with spaces in it would not be
        // split into several arguments.
        EXPECT_EQ(msgs[0].atoms[0].a_type, A_SYM);
        EXPECT_STREQ(msgs[0].atoms[0].a_w.w_sym->s_name, path.c_str());
        EXPECT_GT(file_size(path), 0) << c.selector;
        std::remove(path.c_str());
    }
    object_free(b);
}

TEST(SoundFileFormats, LocatingIntoATextBuffer) {
    std::string dir = scratch_path("dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string file = dir + "/found.wav";
    FILE* f = std::fopen(file.c_str(), "wb");
    // An empty file is enough here, since locating looks for the name and not for sound data.
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    platform_set_search_path({dir});

    // The locating call takes no length, so the caller has to provide an array large enough for a
    // path.
    char out[MAX_PATH_CHARS];
    // 99 is a marker that shows whether the call wrote the type, both when it should be set and
    // when it should be cleared.
    t_fourcc type = 99;
    orvo_ezlocate_file_char("found.wav", out, &type);
    t_fourcc sym_type = 0;
    t_symbol* located = orvo_ezlocate_file(gensym("found.wav"), &sym_type);
    ASSERT_NE(located, nullptr);
    EXPECT_STREQ(out, located->s_name) << "the same path as the symbol form";
    EXPECT_EQ(type, sym_type);
    EXPECT_NE(type, 0u) << "found by search: the file type is given";
    EXPECT_NE(std::strstr(out, "found.wav"), nullptr);

    // a full path is found without search: no file type
    type = 99;
    orvo_ezlocate_file_char(file.c_str(), out, &type);
    EXPECT_EQ(type, 0u);
    EXPECT_STREQ(out, orvo_ezlocate_file(gensym(file.c_str()), nullptr)->s_name);

    // not found, or no name: nothing written, the type cleared
    for (const char* name : {"missing.wav", static_cast<const char*>(nullptr)}) {
        std::strcpy(out, "untouched");
        type = 99;
        orvo_ezlocate_file_char(name, out, &type);
        EXPECT_STREQ(out, "untouched") << (name ? name : "null");
        EXPECT_EQ(type, 0u);
    }
    // The loop above left "untouched" in out, so a match here proves that the path was written
    // again.
    orvo_ezlocate_file_char("found.wav", out, nullptr);
    EXPECT_STREQ(out, located->s_name) << "the type may be left out";

    // The file goes before its directory because rmdir removes only empty directories.
    platform_clear_search_path();
    std::remove(file.c_str());
    rmdir(dir.c_str());
}
