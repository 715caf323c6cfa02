// "orvo.paulstretch~" end to end: the real bundle loaded as the host loads
// it, its main called, objects made from box text and driven by messages,
// the output buffers and the names sent read back.
#include "fixture.h"
#include "atoms_text.h"
#include "platform/buffer_controls.h"
#include "llll_append.h"
#include "llll_commons.h"
#include "orvo.object.h"
#include "strparser/strparser.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string binary_dir() {
    const char* dir = std::getenv("ORVO_BINARY_DIR");
    return dir ? dir : ".";
}

std::string bundle_path() {
    return binary_dir() + "/orvo.paulstretch~.so";
}

// Loads a copy of the bundle under its own file name, so that each load has
// its own library globals and its own main, as a fresh host process would;
// before_main, when given, runs between the loading and the call of main.
int load_bundle_copy(const std::string& tag, void** handle, void (*before_main)(void) = nullptr) {
    std::string copy = "/tmp/orvo-ps-" + std::to_string(getpid()) + "-" + tag + ".so";
    std::string cmd = "cp '" + bundle_path() + "' '" + copy + "'";
    if (std::system(cmd.c_str()) != 0) return -100;
    *handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    unlink(copy.c_str());
    if (!*handle) return -101;
    auto entry = reinterpret_cast<int (*)(void)>(dlsym(*handle, "main"));
    if (!entry) return -102;
    if (before_main) before_main();
    return entry();
}

// The bundle of the program, loaded once with the package installed.
void load_main_bundle(void) {
    void* handle = nullptr;
    int rc = load_bundle_copy("main", &handle);
    if (rc != 0) {
        fprintf(stderr, "loading %s failed: %d %s\n", bundle_path().c_str(), rc, dlerror());
        std::abort();
    }
    // the class's objects and the registry are made once, before counting
    t_atom a;
    atom_setlong(&a, 1);
    object_free(object_new_typed(CLASS_BOX, gensym("orvo.paulstretch~"), 1, &a));
    support_add_balance_counter("buffers alive", platform_buffer_count);
}

support_on_start load_hook(load_main_bundle);

t_object* ps_new(const char* box) {
    std::vector<t_atom> av = atoms_of(box);
    return static_cast<t_object*>(object_new_typed(CLASS_BOX, gensym("orvo.paulstretch~"), (long)av.size(), av.data()));
}

void ps_send(t_object* x, long inlet, const char* sel, const char* atoms = "") {
    std::vector<t_atom> av = atoms_of(atoms);
    platform_send(x, inlet, gensym(sel), (long)av.size(), av.data());
}

std::vector<std::string> texts(platform_probe* p) {
    std::vector<std::string> out;
    for (auto& m : platform_probe_messages(p)) {
        std::string t = m.selector ? m.selector->s_name : "";
        if (!m.atoms.empty()) t += " " + text_of_atoms((long)m.atoms.size(), m.atoms.data());
        out.push_back(t);
    }
    return out;
}

t_buffer_obj* buffer_named(const char* name) {
    t_object* b = gensym(name)->s_thing;
    return b && object_classname(b) == gensym("buffer~") ? b : nullptr;
}

// The frame counts of the output buffers named by a message sent.
std::vector<long> lengths_of_named(const std::string& message) {
    std::vector<t_atom> av = atoms_of(message.c_str());
    std::vector<long> out;
    for (size_t i = av.size() > 1 ? 1 : 0; i < av.size(); i++) {
        t_buffer_obj* b = atom_gettype(&av[i]) == A_SYM ? buffer_named(atom_getsym(&av[i])->s_name) : nullptr;
        out.push_back(b ? (long)buffer_getframecount(b) : -1);
    }
    return out;
}

// Sends the list read from the text in native form to an inlet from a
// scheduler thread; the list stays the caller's.
t_llll* send_native_from_thread(t_object* x, const char* text, long inlet = 0) {
    t_llll* ll = llll_from_text_buf(text, 0, 0);
    t_atom pn;
    atom_setlong(&pn, llll_phonenumber(ll));
    std::thread scheduler([&] { platform_send(x, inlet, gensym("lumo.llll"), 1, &pn); });
    scheduler.join();
    return ll;
}

// Sends a message to an inlet from a scheduler thread.
void send_from_thread(t_object* x, long inlet, const char* sel, const char* atoms = "") {
    std::thread scheduler([&] { ps_send(x, inlet, sel, atoms); });
    scheduler.join();
}

// A buffer of a sine at 441 Hz.
t_buffer_obj* sine_buffer(const char* name, long frames, long channels, double sr) {
    std::vector<float> s(frames * channels);
    for (long f = 0; f < frames; f++)
        for (long c = 0; c < channels; c++) s[f * channels + c] = (float)(0.5 * std::sin(2 * M_PI * 441. * f / sr));
    return platform_buffer_new_with(name, frames, channels, sr, s.data());
}

// Output length of a constant factor: W + W/2 (ceil(F / step) - 1).
long stretched_length(long frames, long w, double factor) {
    if (factor < 1e-5) factor = 1e-5;
    double step = w * 0.5 / factor;
    long n = std::max(1L, (long)std::ceil(frames / step));
    return w + w / 2 * (n - 1);
}

// Window of the default 250 ms at 44100 Hz (11025 samples, searched up).
const long W = 11250;

struct ps_fixture : testing::Test {
    std::vector<t_object*> objects;
    std::vector<t_buffer_obj*> buffers;
    std::vector<platform_probe*> probes;
    t_object* make(const char* box) {
        t_object* x = ps_new(box);
        objects.push_back(x);
        return x;
    }
    platform_probe* probe(t_object* x) {
        platform_probe* p = platform_probe_new(x, 0);
        probes.push_back(p);
        return p;
    }
    t_buffer_obj* input(const char* name, long frames, long channels = 1, double sr = 44100) {
        t_buffer_obj* b = sine_buffer(name, frames, channels, sr);
        buffers.push_back(b);
        return b;
    }
    void TearDown() override {
        for (auto* p : probes) platform_probe_free(p);
        for (auto* x : objects) object_free(x);
        for (auto* b : buffers) object_free(b);
        // buffers made for names the user gave outlive their objects
        for (const char* name : {"ps_out", "ps_o", "ps_o1", "ps_x", "ps_y", "ps_z", "ps_e", "ps_f", "ps_g", "ps_h"})
            if (t_buffer_obj* b = buffer_named(name)) object_free(b);
        platform_drain();
    }
};

// ---------------------------------------------------------------------------

TEST_F(ps_fixture, StretchesByTheBoxFactorAndSendsTheOutputName) {
    input("ps_in", 4410, 2, 44100);
    t_object* x = make("ps_out 4");
    platform_probe* p = probe(x);
    ps_send(x, 0, "ps_in");
    EXPECT_EQ(texts(p), std::vector<std::string>{"ps_out"});
    t_buffer_obj* out = buffer_named("ps_out");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(buffer_getframecount(out), stretched_length(4410, W, 4));
    EXPECT_EQ(buffer_getchannelcount(out), 2);
    EXPECT_EQ(buffer_getsamplerate(out), 44100);
    EXPECT_TRUE(support_post_texts().empty());
}

TEST_F(ps_fixture, StaticNamingReusesTheGeneratedBuffer) {
    input("ps_a", 3000);
    input("ps_b", 9000);
    t_object* x = make("8");
    platform_probe* p = probe(x);
    ps_send(x, 0, "ps_a");
    ps_send(x, 0, "ps_b");
    auto names = texts(p);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], names[1]);
    t_buffer_obj* out = buffer_named(names[0].c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(buffer_getframecount(out), stretched_length(9000, W, 8));
}

TEST_F(ps_fixture, DynamicNamingGivesEachRequestNewBuffers) {
    input("ps_a", 3000);
    input("ps_b", 9000);
    t_object* x = make("8 @naming dynamic");
    platform_probe* p = probe(x);
    ps_send(x, 0, "ps_a");
    ps_send(x, 0, "ps_b");
    auto names = texts(p);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    // the first request's buffer is still there, with its own sound
    EXPECT_EQ(lengths_of_named(names[0]), std::vector<long>{stretched_length(3000, W, 8)});
    EXPECT_EQ(lengths_of_named(names[1]), std::vector<long>{stretched_length(9000, W, 8)});
}

// Elements of the stretch list pair with the buffers in order, the last one
// serving the rest; flat sublists are constant factors, an envelope needs
// its own brackets. An element is used up only by a slot that was
// stretched: a slot without a buffer, or one whose element gives no
// envelope, leaves it to the next slot.
TEST_F(ps_fixture, StretchListsPairWithBuffers) {
    input("ps_a", 2000);
    input("ps_b", 2000);
    input("ps_c", 3000);
    const std::vector<std::string> clamped{"Stretch factor cannot be less than 0.000010"};
    const std::string no_factor = "No stretch factor defined.";
    struct {
        const char* sel;
        const char* atoms;
        const char* names;
        std::vector<long> lengths;
        std::vector<std::string> warnings;
        std::vector<std::string> errors;
    } cases[] = {
        {"list", "2 3", "ps_b ps_c",
         {stretched_length(2000, W, 2), stretched_length(2000, W, 3), stretched_length(3000, W, 3)}, {}, {}},
        {"[0", "1] [1 4]", "ps_b", {stretched_length(2000, W, 0), stretched_length(2000, W, 1)}, clamped, {}},
        {"[[0", "4] [1 4]]", "", {stretched_length(2000, W, 4)}, {}, {}},
        // the number 3 is no buffer name: its slot is skipped, ps_b gets 4
        {"list", "2 4 8", "3 ps_b", {stretched_length(2000, W, 2), 0, stretched_length(2000, W, 4)}, {}, {}},
        // so is a name that no buffer has
        {"list", "2 4 8", "ps_nosuch ps_c",
         {stretched_length(2000, W, 2), 0, stretched_length(3000, W, 4)}, {}, {"There is no buffer named 'ps_nosuch'"}},
        // an empty element stays in place: every later slot is copied too
        {"list", "2 [] 8", "ps_b ps_c", {stretched_length(2000, W, 2), 2000, 3000}, {}, {no_factor, no_factor}},
    };
    for (auto& c : cases) {
        platform_clear_posts();
        t_object* x = make("");
        platform_probe* p = probe(x);
        ps_send(x, 1, c.sel, c.atoms);
        ps_send(x, 0, "ps_a", c.names);
        auto names = texts(p);
        std::string what = std::string(c.sel) + " " + c.atoms + " / ps_a " + c.names;
        ASSERT_EQ(names.size(), 1u) << what;
        EXPECT_EQ(lengths_of_named(names[0]), c.lengths) << what;
        EXPECT_EQ(support_post_texts(post_kind::warn), c.warnings) << what;
        EXPECT_EQ(support_post_texts(post_kind::error), c.errors) << what;
    }
}

// Output length along a straight envelope from y0 at the first frame to y1
// at the last (times relative to the input): each frame advances the input
// by W / 2 over the envelope's value at the frame's own start.
long envelope_length(long frames, long w, double y0, double y1) {
    double last = (double)(frames - 1);
    double pos = 0;
    long n = 0;
    do {
        double p = (double)(long)pos;
        double e = p >= last ? y1 : y0 + (y1 - y0) * p / last;
        pos += w * 0.5 / std::max(e, 1e-5);
        n++;
    } while (pos < frames);
    return w + w / 2 * (n - 1);
}

// One envelope in its own brackets serves every buffer and varies along
// each; without them its points are two flat elements, two constant factors.
TEST_F(ps_fixture, EnvelopeAgainstTwoFactors) {
    input("ps_a", 30000);
    input("ps_b", 45000);
    struct {
        const char* box;
        const char* factor;  // sent to inlet 1, if any
        std::vector<long> lengths;
    } cases[] = {
        {"", "[[0 1] [1 4]]", {envelope_length(30000, W, 1, 4), envelope_length(45000, W, 1, 4)}},
        {"", "[0 1] [1 4]", {stretched_length(30000, W, 0), stretched_length(45000, W, 1)}},
        {"[ps_f ps_g] [[0 1] [1 8]]", nullptr, {envelope_length(30000, W, 1, 8), envelope_length(45000, W, 1, 8)}},
    };
    std::vector<std::vector<long>> measured;
    for (auto& c : cases) {
        t_object* x = make(c.box);
        platform_probe* p = probe(x);
        if (c.factor) {
            std::vector<t_atom> av = atoms_of(c.factor);
            platform_send(x, 1, atom_getsym(&av[0]), (long)av.size() - 1, av.data() + 1);
        }
        ps_send(x, 0, "ps_a", "ps_b");
        auto names = texts(p);
        std::string what = std::string(c.box) + " / " + (c.factor ? c.factor : "");
        ASSERT_EQ(names.size(), 1u) << what;
        measured.push_back(lengths_of_named(names[0]));
        EXPECT_EQ(measured.back(), c.lengths) << what;
    }
    // along an envelope the stretch lies strictly between its two ends'
    for (size_t i = 0; i < 2; i++) {
        long frames = i ? 45000 : 30000;
        EXPECT_GT(measured[0][i], stretched_length(frames, W, 1));
        EXPECT_LT(measured[0][i], stretched_length(frames, W, 4));
        EXPECT_GT(measured[2][i], measured[0][i]);
        EXPECT_LT(measured[2][i], stretched_length(frames, W, 8));
    }
}

TEST_F(ps_fixture, MessagesThatChangeNothing) {
    input("ps_a", 2000);
    struct {
        const char* what;
        long inlet;
        const char* sel;
        const char* atoms;
        std::vector<std::string> sent;
    } cases[] = {
        {"an empty list at inlet 0", 0, "list", "", {}},
        {"an empty list at inlet 1", 1, "list", "", {}},
        {"null at inlet 1", 1, "null", "", {}},
        {"unbalanced brackets", 0, "[ps_a", "", {}},
    };
    for (auto& c : cases) {
        t_object* x = make("ps_o 2");
        platform_probe* p = probe(x);
        platform_clear_posts();
        ps_send(x, c.inlet, c.sel, c.atoms);
        EXPECT_EQ(texts(p), c.sent) << c.what;
    }
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Bad input llll"});
}

TEST_F(ps_fixture, BangBeforeAnyNameSendsTheOutputNames) {
    t_object* x = make("ps_o1 2");
    platform_probe* p = probe(x);
    ps_send(x, 0, "bang");
    EXPECT_EQ(texts(p), std::vector<std::string>{"ps_o1"});
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_o1")), 0) << "nothing was processed";
}

TEST_F(ps_fixture, NumberAtEachInlet) {
    input("ps_a", 2000);
    t_object* x = make("ps_o 2");
    platform_probe* p = probe(x);
    ps_send(x, 1, "int", "3");
    ps_send(x, 0, "ps_a");
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), stretched_length(2000, W, 3));
    platform_probe_clear(p);
    ps_send(x, 0, "int", "3");
    EXPECT_EQ(texts(p), std::vector<std::string>{"ps_o"});
}

TEST_F(ps_fixture, OneNameAsASelectorTwoAsAList) {
    input("ps_a", 2000);
    input("ps_b", 2000);
    t_object* one = make("ps_x 2");
    t_object* two = make("[ps_y ps_z] 2");
    platform_probe* p1 = probe(one);
    platform_probe* p2 = probe(two);
    ps_send(one, 0, "ps_a");
    ps_send(two, 0, "ps_a", "ps_b");
    EXPECT_EQ(texts(p1), std::vector<std::string>{"ps_x"});
    EXPECT_EQ(texts(p2), std::vector<std::string>{"list ps_y ps_z"});
}

TEST_F(ps_fixture, BoxArguments) {
    input("ps_a", 2000);
    input("ps_b", 2000);
    {
        t_object* x = make("ps_e [[0 8] [1 8]]");
        ps_send(x, 0, "ps_a");
        EXPECT_EQ(buffer_getframecount(buffer_named("ps_e")), stretched_length(2000, W, 8));
    }
    {
        t_object* x = make("[ps_f ps_g] [[0 8] [1 8]]");
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a", "ps_b");
        EXPECT_EQ(texts(p), std::vector<std::string>{"list ps_f ps_g"});
        EXPECT_EQ(buffer_getframecount(buffer_named("ps_g")), stretched_length(2000, W, 8));
    }
    {
        t_object* x = make("4 5");
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a");
        auto names = texts(p);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(buffer_getframecount(buffer_named(names[0].c_str())), stretched_length(2000, W, 4));
    }
    {
        t_object* x = make("@winsize 100");
        EXPECT_EQ(object_attr_getfloat(x, gensym("winsize")), 100.);
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a");
        auto names = texts(p);
        ASSERT_EQ(names.size(), 1u);
        // 100 ms at 44100 Hz: 4410 samples, searched up to 4500
        EXPECT_EQ(buffer_getframecount(buffer_named(names[0].c_str())), stretched_length(2000, 4500, 1));
    }
    {
        t_object* x = make("ps_h ps_sym");  // a symbol as the factor
        ps_send(x, 0, "ps_a");
        EXPECT_EQ(support_post_texts(post_kind::warn),
                  std::vector<std::string>{"Stretch factor cannot be less than 0.000010"});
    }
    EXPECT_EQ(support_post_texts(post_kind::error).size(), 0u);
}

TEST_F(ps_fixture, CopyNamingStretchesInPlace) {
    input("ps_a", 2000);
    input("ps_b", 3000);
    t_object* x = make("2 @naming copy");
    platform_probe* p = probe(x);
    ps_send(x, 0, "ps_a");
    ps_send(x, 0, "ps_a", "ps_b");  // more names than the request before
    EXPECT_EQ(texts(p), (std::vector<std::string>{"ps_a", "list ps_a ps_b"}));
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_a")), stretched_length(stretched_length(2000, W, 2), W, 2));
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_b")), stretched_length(3000, W, 2));
}

TEST_F(ps_fixture, WindowSizeInTheTimeUnit) {
    input("ps_a", 2000);
    struct {
        const char* box;
        long w;
    } cases[] = {
        {"@winsize 100", 4500},                      // 4410 samples, searched up
        {"@timeunit samples @winsize 1000", 1000},   // already of factors 2 and 5
        {"@timeunit relative @winsize 0.5", 1000},   // half of 2000 frames
        {"@timeunit samples @winsize 3", 16},        // never below 16
    };
    for (auto& c : cases) {
        t_object* x = make(c.box);
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a");
        auto names = texts(p);
        ASSERT_EQ(names.size(), 1u) << c.box;
        EXPECT_EQ(lengths_of_named(names[0]), std::vector<long>{stretched_length(2000, c.w, 1)}) << c.box;
    }
}

// A window that no integer holds is too large, never a window of 16 samples.
TEST_F(ps_fixture, WindowsBeyondEveryIntegerAreTooLarge) {
    input("ps_a", 2000);
    struct {
        const char* box;
        const char* message;  // a winsize message after the box, or none
    } cases[] = {
        {"@winsize 1e999", nullptr},
        {"", "inf"},
        {"", "-inf"},
        {"", "1e300"},
        {"", "-1e300"},
        {"", "99999999999999999999"},
        {"@timeunit samples", "3e9"},
    };
    for (auto& c : cases) {
        t_object* x = make(c.box);
        platform_probe* p = probe(x);
        if (c.message) ps_send(x, 0, "winsize", c.message);
        platform_clear_posts();
        ps_send(x, 0, "ps_a");
        std::vector<post_record> posts = platform_posts();
        ASSERT_EQ(posts.size(), 1u) << c.box << " " << (c.message ? c.message : "");
        EXPECT_EQ(posts[0].kind, post_kind::error);
        EXPECT_EQ(posts[0].object, x);
        EXPECT_EQ(posts[0].text, "Window size too large");
        EXPECT_EQ(texts(p).size(), 1u);  // the names are still sent
    }
}

// Random phases make every spectral run differ; without the spectral step
// the grains are only windowed and added, the same every time.
TEST_F(ps_fixture, SpectralSwitch) {
    input("ps_a", 6000);
    for (long spectral : {0L, 1L}) {
        std::string box = "2 @spectral " + std::to_string(spectral);
        t_object* x = make(box.c_str());
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a");
        auto names = texts(p);
        ASSERT_EQ(names.size(), 1u);
        t_buffer_obj* out = buffer_named(names[0].c_str());
        long frames = (long)buffer_getframecount(out);
        std::vector<float> first(platform_buffer_samples(out), platform_buffer_samples(out) + frames);
        ps_send(x, 0, "bang");
        std::vector<float> second(platform_buffer_samples(out), platform_buffer_samples(out) + frames);
        EXPECT_EQ(first == second, spectral == 0) << box;
    }
}

TEST_F(ps_fixture, AssistanceAndColdInlet) {
    t_object* x = make("");
    struct {
        long m, a;
        const char* text;
    } cases[] = {{1, 0, "symbol/list/llll: Incoming Buffer Names"},
                 {1, 1, "float/list/llll: Stretch Factor or Envelope"},
                 {2, 0, "symbol/list: Output Buffer Names"}};
    for (auto& c : cases) {
        char text[512] = "";
        object_method(x, gensym("assist"), (void*)nullptr, c.m, c.a, text);
        EXPECT_STREQ(text, c.text);
    }
    for (long inlet : {0L, 1L}) {
        char cold = 0;
        object_method(x, gensym("inletinfo"), (void*)nullptr, inlet, &cold);
        EXPECT_EQ(cold, inlet ? 1 : 0) << "inlet " << inlet;
    }
}

TEST_F(ps_fixture, UnparsableBoxArgumentsAreTakenAsEmpty) {
    t_object* x = make("]");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Bad input llll"});
}

TEST_F(ps_fixture, EmptyEnvelopeCopiesTheInput) {
    input("ps_a", 2000);
    t_object* x = make("ps_o");
    ps_send(x, 1, "[]");
    ps_send(x, 0, "ps_a");
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"No stretch factor defined."});
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), 2000);
}

TEST_F(ps_fixture, NativeListFromAnotherThreadIsResolvedOnArrival) {
    input("ps_a", 2000);
    t_object* x = make("ps_o 2");
    platform_probe* p = probe(x);
    t_llll* names = send_native_from_thread(x, "ps_a");
    EXPECT_TRUE(texts(p).empty()) << "queued for the main thread";
    // the sender lets its list go and the number serves another list
    llll_free(names);
    t_llll* other = llll_get();
    llll_appendsym(other, gensym("ps_nothing"));
    platform_drain();
    EXPECT_EQ(texts(p), std::vector<std::string>{"ps_o"});
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), stretched_length(2000, W, 2));
    llll_free(other);
}

TEST_F(ps_fixture, NumberAtInletZeroFromAnotherThreadIsQueued) {
    t_object* x = make("ps_o 2");
    platform_probe* p = probe(x);
    t_atom three;
    atom_setlong(&three, 3);
    std::thread scheduler([&] { platform_send(x, 0, gensym("int"), 1, &three); });
    scheduler.join();
    EXPECT_TRUE(texts(p).empty());
    platform_drain();
    EXPECT_EQ(texts(p), std::vector<std::string>{"ps_o"});
}

// A number at the stretch inlet is not queued: the delivering thread waits
// for the instance's mutex (held here as the processing loop holds it) and
// replaces the factor before it returns.
TEST_F(ps_fixture, NumberAtInletOneFromAnotherThreadReplacesTheFactorAtOnce) {
    input("ps_a", 2000);
    struct {
        const char* sel;
        const char* atoms;
        double factor;
    } cases[] = {{"int", "3", 3}, {"float", "2.5", 2.5}};
    for (auto& c : cases) {
        t_object* x = make("ps_o 2");
        t_orvobufobj* ob = reinterpret_cast<t_orvobufobj*>(x);
        orvobufobj_mutex_lock(ob);
        std::atomic<bool> delivered{false};
        std::thread scheduler([&] {
            ps_send(x, 1, c.sel, c.atoms);
            delivered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(delivered) << c.sel << ": waits for the mutex";
        orvobufobj_mutex_unlock(ob);
        scheduler.join();
        EXPECT_EQ(platform_deferred_pending(), 0) << c.sel;
        ps_send(x, 0, "ps_a");
        EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), stretched_length(2000, W, c.factor)) << c.sel;
    }
}

// A list queued from another thread is handled at the inlet it arrived at,
// whatever inlet the object received a message at since.
TEST_F(ps_fixture, QueuedListKeepsItsInletOfArrival) {
    input("ps_a", 2000);
    struct {
        const char* what;
        long inlet;
        const char* sel;  // null: the atoms as a native list
        const char* atoms;
        std::vector<std::string> sent;  // when the queue runs
        double factor;                  // of the request that follows
    } cases[] = {
        {"a factor", 1, "list", "3", {}, 3},
        {"a native factor", 1, nullptr, "3", {}, 3},
        {"a name", 0, "ps_a", "", {"ps_o"}, 2},
        {"a native name", 0, nullptr, "ps_a", {"ps_o"}, 2},
    };
    for (auto& c : cases) {
        t_object* x = make("ps_o 2");
        platform_probe* p = probe(x);
        t_llll* native = nullptr;
        if (c.sel)
            send_from_thread(x, c.inlet, c.sel, c.atoms);
        else
            native = send_native_from_thread(x, c.atoms, c.inlet);
        ps_send(x, 1 - c.inlet, "list");  // an empty list changes nothing but the inlet
        EXPECT_TRUE(texts(p).empty()) << c.what;
        platform_drain();
        EXPECT_EQ(texts(p), c.sent) << c.what;
        ps_send(x, 0, "ps_a");
        EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), stretched_length(2000, W, c.factor)) << c.what;
        llll_free(native);
    }
}

TEST_F(ps_fixture, QueuedNativeListOfAFreedObjectIsReleased) {
    t_object* x = ps_new("ps_o 2");
    t_llll* names = send_native_from_thread(x, "ps_a");
    object_free(x);
    platform_drain();
    llll_free(names);
}

// ---------------------------------------------------------------------------
// Start-up

TEST(PaulstretchStartup, ErrorsWithoutAUsablePackage) {
    struct {
        int mode;
        std::vector<std::string> posts;
    } cases[] = {
        {PLATFORM_LUMO_NONE, {"error: orvo needs lumo to be installed in order to work (https://lumo.example.org)."}},
        // Something else bound to the name has no version text to show.
        {PLATFORM_LUMO_FOREIGN,
         {"error: orvo needs a lumo version of at least 0.8.",
          "   You have installed an older version. Please upgrade lumo."}},
    };
    int n = 0;
    for (auto& c : cases) {
        platform_install_lumo(c.mode);
        platform_clear_posts();
        void* handle = nullptr;
        EXPECT_EQ(load_bundle_copy("startup" + std::to_string(n++), &handle), 1) << "mode " << c.mode;
        EXPECT_EQ(support_post_texts(post_kind::error), c.posts) << "mode " << c.mode;
        platform_install_lumo(PLATFORM_LUMO_NORMAL);
    }
}

// main's first allocation is the common-symbols table of the bundle's
// library: failing it fails the start-up before the class is made.
TEST(PaulstretchStartup, FailedCommonSymbolsFailTheStartup) {
    t_class* before = class_findbyname(CLASS_BOX, gensym("orvo.paulstretch~"));
    ASSERT_NE(before, nullptr);
    void* handle = nullptr;
    EXPECT_EQ(load_bundle_copy("nosymbols", &handle, [] { platform_fail_allocation(1); }), 1);
    void* spare = sysmem_newptr(16);
    platform_fail_allocation(0);
    EXPECT_NE(spare, nullptr) << "the failure was not spent in main";
    sysmem_freeptr(spare);
    EXPECT_EQ(class_findbyname(CLASS_BOX, gensym("orvo.paulstretch~")), before) << "no class registered";
}

// With every list record out and the next chunk of the pool refused, the
// installed package cannot hand out a list: the installation test fails and
// the version error follows with the package's own version text.
TEST(PaulstretchStartup, ExhaustedListPoolFailsTheStartup) {
    t_class* before = class_findbyname(CLASS_BOX, gensym("orvo.paulstretch~"));
    ASSERT_NE(before, nullptr);
    std::vector<t_llll*> taken;
    while (llll_pool_handed_out() != (long)*llll_pool_size) {
        t_llll* ll = llll_get();
        ASSERT_NE(ll, nullptr);
        taken.push_back(ll);
    }
    const std::string version = lumo_get_current_version_string_verbose();
    ASSERT_FALSE(version.empty());
    platform_clear_posts();
    platform_fail_allocations_from(1 << 20);
    void* handle = nullptr;
    EXPECT_EQ(load_bundle_copy("nopool", &handle), 1);
    platform_fail_allocations_from(0);
    const std::vector<std::string> expected = {
        "lumo extensions not correctly installed",
        "error: orvo needs a lumo version of at least 0.8.",
        "   Your lumo version is " + version + ". Please upgrade lumo.",
    };
    EXPECT_EQ(support_post_texts(), expected);
    EXPECT_EQ(support_post_texts(post_kind::error), expected);
    for (t_llll* ll : taken) llll_free(ll);
    EXPECT_EQ(class_findbyname(CLASS_BOX, gensym("orvo.paulstretch~")), before) << "no class registered";
    class_register(CLASS_BOX, before);
}

// A start-up with the package installed registers the class and posts nothing.
TEST(PaulstretchStartup, NormalStartupPostsNothing) {
    t_class* before = class_findbyname(CLASS_BOX, gensym("orvo.paulstretch~"));
    platform_clear_posts();
    void* handle = nullptr;
    EXPECT_EQ(load_bundle_copy("normal", &handle), 0);
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{});
    t_class* after = class_findbyname(CLASS_BOX, gensym("orvo.paulstretch~"));
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, before) << "the copy registered its own class";
    // the other tests go on with the first bundle's class
    class_register(CLASS_BOX, before);
}

}  // namespace
