// The stand-in's "buffer~" and "polybuffer": binding, the format messages,
// the counting lock, references and their notifications, sound files.
#include "fixture.h"

#include "platform/buffer_controls.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Registers both counters through a static object, before main runs. Tests that provoke misuse on
// purpose clear the record again afterwards, so it does not count against them.
support_on_start buffer_counters([] {
    support_add_balance_counter("live buffer~ objects", platform_buffer_count);
    support_add_balance_counter("buffer misuse", platform_buffer_fault_count);
});

// Fills the buffer with interleaved samples that rise by 0.001 from -0.3, so that a value tells
// its position: index = frame * channels + channel. The vector dies on return, so the buffer must
// hold its own copy.
t_buffer_obj* make_ramp(const char* name, long frames, long channels, double sr) {
    std::vector<float> s(frames * channels);
    for (size_t k = 0; k < s.size(); k++) s[k] = 0.001f * float(k) - 0.3f;
    return platform_buffer_new_with(name, frames, channels, sr, s.data());
}

// Takes the atoms by value because typedmess wants a pointer it may write through. An empty list
// sends the bare selector.
void send(t_object* b, const char* sel, std::vector<t_atom> av) {
    typedmess(b, gensym(sel), (short)av.size(), av.data());
}

// This and the next two build one atom each, so that a message can be written inline. The choice
// between L and F fixes the atom's type: sizes go as longs, times and levels as floats.
t_atom L(long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom F(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
t_atom S(const char* v) {
    t_atom a;
    atom_setsym(&a, gensym(v));
    return a;
}

// The process id keeps test runs that go on side by side from writing to the same file. The caller
// removes the file.
std::string temp_path(const char* ext) {
    return "/tmp/orvo_buffer_test_" + std::to_string(getpid()) + ext;
}

// An owner object that records the notifications its references pass on.
struct t_owner {
    // Must stay the first member, since the object calls treat a t_owner pointer as a t_object
    // pointer.
    t_object ob;
    // Held by pointer because object_alloc gives raw memory and runs no C++ constructor; owner_new
    // makes both vectors and owner_free deletes them.
    std::vector<std::string>* seen;
    std::vector<void*>* data;
};
// Made by the first owner_new and kept for the rest of the process, so the class is registered
// once.
t_class* owner_class = nullptr;

// Records the name and the message as one string, and the data pointer at the same index in the
// other vector.
void owner_notify(t_owner* x, t_symbol* s, t_symbol* msg, void*, void* data) {
    x->seen->push_back(std::string(s->s_name) + " " + msg->s_name);
    x->data->push_back(data);
}

t_owner* owner_new() {
    if (!owner_class) {
        owner_class = class_new("test_buffer_owner", nullptr, nullptr, sizeof(t_owner), nullptr, 0, 0);
        // The step through void (*)(void) is the usual way to cast between unlike function types
        // without a compiler warning. A_CANT means that the arguments come as plain C values, not
        // as atoms.
        class_addmethod(owner_class, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(owner_notify)), "notify",
                        A_CANT, 0);
        class_register(gensym("nobox"), owner_class);
    }
    t_owner* x = (t_owner*)object_alloc(owner_class);
    x->seen = new std::vector<std::string>;
    x->data = new std::vector<void*>;
    return x;
}

// The vectors go first, since their pointers lie in the memory that object_free releases.
void owner_free(t_owner* x) {
    delete x->seen;
    delete x->data;
    object_free(x);
}

}  // namespace

TEST(Buffer, IsAClassBoundToItsName) {
    t_atom name = S("bt_bound");
    // Made by class name, as a patch would make it, and not through the platform helpers. With a
    // name alone it has one channel and no frames.
    t_object* b = (t_object*)object_new_typed(gensym("box"), gensym("buffer~"), 1, &name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gensym("bt_bound")->s_thing, b);
    EXPECT_EQ(object_classname(b), gensym("buffer~"));
    EXPECT_EQ(buffer_getframecount(b), 0);
    EXPECT_EQ(buffer_getchannelcount(b), 1);
    t_buffer_info info;
    buffer_getinfo(b, &info);
    EXPECT_EQ(info.b_name, gensym("bt_bound"));
    object_free(b);
    // A name left bound would lead later lookups to a freed object.
    EXPECT_EQ(gensym("bt_bound")->s_thing, nullptr);
}

TEST(Buffer, FormatMessages) {
    t_buffer_obj* b = make_ramp("bt_format", 100, 2, 48000);
    // Samples per millisecond: 48000 / 1000.
    EXPECT_DOUBLE_EQ(buffer_getmillisamplerate(b), 48);

    send(b, "sizeinsamps", {L(30)});  // one long: the channels stay
    EXPECT_EQ(buffer_getframecount(b), 30);
    EXPECT_EQ(buffer_getchannelcount(b), 2);
    send(b, "sizeinsamps", {L(10), L(3)});
    EXPECT_EQ(buffer_getframecount(b), 10);
    EXPECT_EQ(buffer_getchannelcount(b), 3);
    // Index 29 is the last of 10 * 3 samples.
    EXPECT_EQ(platform_buffer_samples(b)[29], 0.f);  // new memory holds the fill value

    // The fill is a setting for all buffers, so it is put back below. NaN makes samples that
    // nobody wrote easy to tell from real silence.
    platform_buffer_set_fill(NAN);
    send(b, "sizeinsamps", {L(4), L(1)});
    EXPECT_TRUE(std::isnan(platform_buffer_samples(b)[3]));
    platform_buffer_set_fill(0);

    send(b, "sr", {F(22050)});
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(b), 22050);

    send(b, "sizeinsamps", {L(-5)});  // clamped to 0 and recorded
    EXPECT_EQ(buffer_getframecount(b), 0);
    EXPECT_EQ(platform_buffer_fault_count(), 1);
    platform_buffer_clear_faults();

    // Every message sent so far is kept in order, the clamped one included: four sizeinsamps and,
    // at index 3, one sr.
    auto msgs = platform_buffer_messages(b);
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[1].selector, "sizeinsamps");
    ASSERT_EQ(msgs[1].atoms.size(), 2u);
    EXPECT_EQ(atom_getlong(&msgs[1].atoms[1]), 3);
    EXPECT_EQ(msgs[3].selector, "sr");
    object_free(b);
}

TEST(Buffer, CropAndNormalize) {
    t_buffer_obj* b = make_ramp("bt_crop", 1000, 2, 1000);  // 1 frame per ms
    // Frame 100 of two channels starts at index 200; after the crop it must be the first sample.
    float first = platform_buffer_samples(b)[200];
    // At 1000 samples a second, milliseconds equal frames, so 100 to 350 leaves 250.
    send(b, "crop", {F(100), F(350)});
    EXPECT_EQ(buffer_getframecount(b), 250);
    EXPECT_EQ(platform_buffer_samples(b)[0], first);
    send(b, "crop", {F(-50), F(5000)});  // clamped to the buffer
    EXPECT_EQ(buffer_getframecount(b), 250);

    send(b, "normalize", {F(0.5)});
    float peak = 0;
    // 250 frames of two channels are 500 samples.
    for (int k = 0; k < 500; k++) peak = std::max(peak, std::fabs(platform_buffer_samples(b)[k]));
    EXPECT_FLOAT_EQ(peak, 0.5f);

    // The resize leaves only fill values, all 0. Scaling by the target over the peak would divide
    // by zero here and give NaN.
    send(b, "sizeinsamps", {L(8)});
    send(b, "normalize", {F(1.0)});  // a silent buffer stays silent
    EXPECT_EQ(platform_buffer_samples(b)[3], 0.f);
    object_free(b);
}

// Crops and normalisations sent from several threads at once: each holds
// the buffer's lock for the whole of its work, so none reads samples another
// has freed or half rewritten (ASan and TSan watch this one).
TEST(Buffer, CropsAndNormalisationsFromSeveralThreads) {
    t_buffer_obj* b = make_ramp("bt_crop_threads", 4000, 2, 1000);
    auto crops = [b] {
        for (int i = 0; i < 200; i++) send(b, "crop", {F(0), F(4000)});  // the whole buffer: the length stays
    };
    auto normalisations = [b] {
        // The target alternates between 0.25 and 0.75, so that each pass rewrites the samples
        // instead of finding them at the right level.
        for (int i = 0; i < 200; i++) send(b, "normalize", {F(0.25 + 0.5 * (i % 2))});
    };
    std::thread t1(crops), t2(crops), t3(normalisations);
    t1.join();
    t2.join();
    // All three threads have ended here, so the checks below need no lock.
    t3.join();
    EXPECT_EQ(buffer_getframecount(b), 4000);
    EXPECT_EQ(buffer_getchannelcount(b), 2);
    object_free(b);
}

TEST(Buffer, CountingLockAndMisuseRecord) {
    t_buffer_obj* b = make_ramp("bt_lock", 10, 1, 44100);
    float* p1 = buffer_locksamples(b);
    float* p2 = buffer_locksamples(b);  // one operation may lock twice
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(platform_buffer_lockcount(b), 2);
    // Resizing while someone holds the samples could leave that holder with a stale pointer, which
    // is why it counts as misuse.
    send(b, "sizeinsamps", {L(20)});  // a format change under the lock is recorded
    EXPECT_EQ(platform_buffer_fault_count(), 1);
    buffer_unlocksamples(b);
    buffer_unlocksamples(b);
    // An unlock without a lock is recorded too, and the count stays at 0 instead of going
    // negative.
    buffer_unlocksamples(b);  // one too many
    EXPECT_EQ(platform_buffer_fault_count(), 2);
    EXPECT_EQ(platform_buffer_lockcount(b), 0);

    EXPECT_EQ(buffer_locksamples(nullptr), nullptr);
    EXPECT_EQ(buffer_getframecount(nullptr), 0);  // recorded, not a crash
    EXPECT_EQ(buffer_getsamplerate(nullptr), 0.);
    // The three calls on null add just two faults, from 2 to 4.
    EXPECT_EQ(platform_buffer_fault_count(), 4);
    platform_buffer_clear_faults();

    // The second lock from now fails and the one after it works again. The failed one takes no
    // count, so two unlocks balance the three attempts.
    platform_buffer_fail_lock(b, 2);
    EXPECT_NE(buffer_locksamples(b), nullptr);
    EXPECT_EQ(buffer_locksamples(b), nullptr);
    EXPECT_NE(buffer_locksamples(b), nullptr);
    buffer_unlocksamples(b);
    buffer_unlocksamples(b);

    send(b, "sizeinsamps", {L(0)});
    float* empty = buffer_locksamples(b);  // an empty buffer locks by default
    // A pointer that is not null therefore does not mean that there are samples to read; the frame
    // count tells that.
    EXPECT_NE(empty, nullptr);
    buffer_unlocksamples(b);
    // The other behaviour a caller must be ready for: null for an empty buffer. Nothing was locked
    // then, so no unlock follows.
    platform_buffer_empty_lock_fails(1);
    EXPECT_EQ(buffer_locksamples(b), nullptr);
    platform_buffer_empty_lock_fails(0);

    buffer_setdirty(b);
    buffer_setdirty(b);
    buffer_view(b);
    // Each call counts, even when the buffer is dirty already.
    EXPECT_EQ(platform_buffer_dirtycount(b), 2);
    EXPECT_EQ(platform_buffer_viewcount(b), 1);
    object_free(b);
}

TEST(Buffer, FailedResizeKeepsTheOldContent) {
    t_buffer_obj* b = make_ramp("bt_oom", 10, 2, 44100);
    // Index 19 is the last of 10 * 2 samples, so the old content is checked up to its end.
    float kept = platform_buffer_samples(b)[19];
    platform_fail_allocation(1);
    send(b, "sizeinsamps", {L(1000), L(2)});
    platform_fail_allocation(0);
    EXPECT_EQ(buffer_getframecount(b), 10);
    EXPECT_EQ(platform_buffer_samples(b)[19], kept);
    // The sample count 2^62 * 4 is 2^64, which wraps to 0 in 64 bits; a size computed without an
    // overflow check would look small and pass.
    send(b, "sizeinsamps", {L(1L << 62), L(4)});  // more than memory can hold
    EXPECT_EQ(buffer_getframecount(b), 10);
    object_free(b);
}

TEST(Buffer, RefusedResizes) {
    t_buffer_obj* b = make_ramp("bt_refuse", 10, 2, 44100);
    // Copied before the refusals, so that the comparison below is with the old values and not with
    // the same memory.
    std::vector<float> before(platform_buffer_samples(b), platform_buffer_samples(b) + 20);
    // The refusal stays on until it is cleared, so it covers both messages below.
    platform_buffer_refuse_resize(b, 1);
    send(b, "sizeinsamps", {L(4), L(1)});
    send(b, "sizeinsamps", {L(10), L(2)});  // even to the size it has
    EXPECT_EQ(buffer_getframecount(b), 10);
    EXPECT_EQ(buffer_getchannelcount(b), 2);
    EXPECT_EQ(std::vector<float>(platform_buffer_samples(b), platform_buffer_samples(b) + 20), before);
    platform_buffer_refuse_resize(b, 0);
    send(b, "sizeinsamps", {L(4), L(1)});
    EXPECT_EQ(buffer_getframecount(b), 4);
    object_free(b);
}

// The helper gives either a buffer that holds all the samples or null, never an empty buffer that
// a test would take for a full one.
TEST(Buffer, MadeWithSamplesOnlyWhenItGetsTheirSize) {
    std::vector<float> samples(1000, 0.5f);
    // The 500 * 2 floats take 4000 bytes and fail, while smaller blocks are still granted.
    platform_fail_allocations_from(1000);  // the samples' block, not the object
    long count = platform_buffer_count();
    EXPECT_EQ(platform_buffer_new_with("bt_with_refused", 500, 2, 44100, samples.data()), nullptr);
    platform_fail_allocations_from(0);
    EXPECT_EQ(platform_buffer_count(), count);  // nothing half made is left behind
    // The same call with the same name works once memory is back, so the refused attempt did not
    // spoil the name.
    t_buffer_obj* b = platform_buffer_new_with("bt_with_refused", 500, 2, 44100, samples.data());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(platform_buffer_samples(b)[999], 0.5f);
    object_free(b);
}

TEST(Buffer, ReferencesFollowTheName) {
    t_owner* owner = owner_new();
    // The reference is made before any buffer has the name: it is valid, but finds nothing yet.
    t_buffer_ref* ref = buffer_ref_new(&owner->ob, gensym("bt_ref"));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(buffer_ref_exists(ref), 0);
    EXPECT_EQ(buffer_ref_getobject(ref), nullptr);

    t_buffer_obj* b = platform_buffer_new("bt_ref", 4, 1, 44100);
    // The buffer made afterwards is found without setting the reference again.
    EXPECT_EQ(buffer_ref_exists(ref), 1);
    EXPECT_EQ(buffer_ref_getobject(ref), b);
    EXPECT_EQ(buffer_ref_notify(ref, gensym("bt_ref"), gensym("globalsymbol_binding"), b, b), 0);

    object_free(b);  // the unbinding reaches the owner before free returns
    EXPECT_EQ(buffer_ref_getobject(ref), nullptr);
    ASSERT_EQ(owner->seen->size(), 2u);
    EXPECT_EQ((*owner->seen)[0], "bt_ref globalsymbol_binding");
    EXPECT_EQ((*owner->seen)[1], "bt_ref globalsymbol_unbinding");
    // Compared as an address only; the buffer is already freed, so it must not be read through
    // this pointer.
    EXPECT_EQ((*owner->data)[1], b);

    // a re-pointed ref hears nothing more about its old name
    t_buffer_obj* other = platform_buffer_new("bt_ref_other", 4, 1, 44100);
    buffer_ref_set(ref, gensym("bt_ref_other"));
    EXPECT_EQ(buffer_ref_getobject(ref), other);
    t_buffer_obj* again = platform_buffer_new("bt_ref", 4, 1, 44100);
    object_free(again);
    // Still the two earlier entries: neither the switch to a name already bound nor the life of
    // the new bt_ref buffer adds one.
    EXPECT_EQ(owner->seen->size(), 2u);
    // A null name leaves the reference with no buffer, though the old one still exists.
    buffer_ref_set(ref, nullptr);
    EXPECT_EQ(buffer_ref_exists(ref), 0);
    object_free(other);

    // Stands for a host whose notification call reports an error, so that callers can be tested
    // against it.
    platform_buffer_fail_ref_notify(1);
    EXPECT_NE(buffer_ref_notify(ref, gensym("x"), gensym("y"), nullptr, nullptr), 0);
    platform_buffer_fail_ref_notify(0);
    // Freed before the owner, since the reference passes its notifications on to that object.
    object_free(ref);

    platform_buffer_fail_ref_new(1);
    EXPECT_EQ(buffer_ref_new(&owner->ob, gensym("bt_ref")), nullptr);
    owner_free(owner);
}

TEST(Buffer, SoundFilesRoundTrip) {
    // Tolerance 0 asks for every float back unchanged. FLAC stores integer samples, so its row
    // allows a small rounding error of 2^-22.
    struct {
        const char* sel;
        const char* ext;
        double tolerance;
    } formats[] = {
        {"writewave", ".wav", 0}, {"writeaiff", ".aif", 0},
        {"writeau", ".au", 0},    {"writeflac", ".flac", 1.0 / (1 << 22)},
        {"write", ".aiff", 0},
    };
    // The 1000 samples run from -0.3 to about 0.7, inside the range -1 to 1, so an integer format
    // does not clip them.
    t_buffer_obj* src = make_ramp("bt_file_src", 500, 2, 32000);
    // Starts with other frames, channels and rate than the source, so the first import has to
    // replace all three.
    t_buffer_obj* dst = platform_buffer_new("bt_file_dst", 3, 1, 44100);
    for (auto& f : formats) {
        std::string path = temp_path(f.ext);
        send(src, f.sel, {S(path.c_str())});
        send(dst, "importreplace", {S(path.c_str())});
        EXPECT_EQ(buffer_getframecount(dst), 500) << f.sel;
        EXPECT_EQ(buffer_getchannelcount(dst), 2) << f.sel;
        EXPECT_DOUBLE_EQ(buffer_getsamplerate(dst), 32000) << f.sel;
        // The odd step of 97 lands on both channels in turn.
        for (int k = 0; k < 1000; k += 97)
            EXPECT_NEAR(platform_buffer_samples(dst)[k], platform_buffer_samples(src)[k], f.tolerance) << f.sel;
        std::remove(path.c_str());
    }
    // raw: headerless little-endian floats
    std::string raw = temp_path(".raw");
    send(src, "writeraw", {S(raw.c_str())});
    FILE* fp = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::fseek(fp, 0, SEEK_END);
    // Exactly 4 bytes a sample, 4000 in all, leaves no room for a header.
    EXPECT_EQ(std::ftell(fp), 500 * 2 * 4);
    std::fclose(fp);
    std::remove(raw.c_str());
    EXPECT_TRUE(support_post_texts().empty());
    object_free(src);
    object_free(dst);
}

TEST(Buffer, FailedImportLeavesTheBufferAndPostsInItsName) {
    t_buffer_obj* b = make_ramp("bt_import_fail", 7, 1, 44100);
    float kept = platform_buffer_samples(b)[6];
    // The file cannot be opened, so size and samples must stay as they were.
    send(b, "importreplace", {S("/nonexistent/nothing.wav")});
    EXPECT_EQ(buffer_getframecount(b), 7);
    EXPECT_EQ(platform_buffer_samples(b)[6], kept);
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, post_kind::error);
    // The error names the buffer as its sender, so that a user can find the object behind it.
    EXPECT_EQ(posts[0].object, b);
    send(b, "write", {});  // no name: the host's dialog, recorded only
    EXPECT_EQ(platform_buffer_messages(b).back().selector, "write");
    object_free(b);
}

TEST(Polybuffer, MembersAndCount) {
    t_object* p = platform_polybuffer_new("bt_poly", 3, 100, 2, 48000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gensym("bt_poly")->s_thing, p);
    EXPECT_EQ(object_classname(p), gensym("polybuffer"));
    EXPECT_EQ(object_attr_getlong(p, gensym("count")), 3);
    // Members are bound as the name, a dot and a number that starts at 1.
    EXPECT_EQ(gensym("bt_poly.2")->s_thing, platform_polybuffer_member(p, 2));
    EXPECT_EQ(buffer_getchannelcount(gensym("bt_poly.3")->s_thing), 2);
    EXPECT_EQ(gensym("bt_poly.4")->s_thing, nullptr);
    send(p, "appendempty", {F(10), L(1)});
    EXPECT_EQ(object_attr_getlong(p, gensym("count")), 4);
    // 10 ms give 441 frames, so the new member runs at 44100 and does not take the 48000 of the
    // others, which would give 480.
    EXPECT_EQ(buffer_getframecount(gensym("bt_poly.4")->s_thing), 441);
    object_free(p);
    EXPECT_EQ(gensym("bt_poly")->s_thing, nullptr);
    // Freeing the polybuffer unbinds its members as well as its own name.
    EXPECT_EQ(gensym("bt_poly.1")->s_thing, nullptr);

    // A long name keeps every member apart, the appended ones too.
    std::string name(3000, 'p');
    t_object* longer = platform_polybuffer_new(name.c_str(), 2, 10, 1, 44100);
    send(longer, "appendempty", {F(1)});
    for (long m = 1; m <= 3; m++)
        EXPECT_EQ(gensym((name + "." + std::to_string(m)).c_str())->s_thing, platform_polybuffer_member(longer, m))
            << m;
    object_free(longer);
}
