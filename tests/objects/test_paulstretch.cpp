// "orvo.paulstretch~" end to end: the real bundle loaded as the host loads
// it, its main called, objects made from box text and driven by messages,
// the output buffers and the names sent read back.
#include "fixture.h"
#include "atoms_text.h"
#include "platform/buffer_controls.h"
#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "buffers/orvo.object.h"
#include "parsers/strparser/strparser.h"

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

// The output lengths below are worked out by hand. The default window of
// 250 ms at 44100 Hz is 11025 samples, searched up to 11250; the output
// advances by half of it, 5625, and the input by 5625 over the factor
// (a factor below 0.00001 counts as 0.00001). ceil(frames / input hop)
// windows, at least one, make 11250 + 5625·(windows - 1) frames.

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
    // hop 5625/4 = 1406.25 → ceil(4410/1406.25) = ceil(3.14) = 4 windows → 11250 + 5625·3 = 28125
    EXPECT_EQ(buffer_getframecount(out), 28125);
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
    // hop 5625/8 = 703.125 → ceil(9000/703.125) = ceil(12.8) = 13 windows → 11250 + 5625·12 = 78750
    EXPECT_EQ(buffer_getframecount(out), 78750);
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
    // hop 703.125 → ceil(3000/703.125) = ceil(4.27) = 5 windows → 11250 + 5625·4 = 33750
    EXPECT_EQ(lengths_of_named(names[0]), std::vector<long>{33750});
    // ceil(9000/703.125) = ceil(12.8) = 13 windows → 11250 + 5625·12 = 78750
    EXPECT_EQ(lengths_of_named(names[1]), std::vector<long>{78750});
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
        // hop 5625/2 = 2812.5 → ceil(2000/2812.5) = 1 window → 11250;
        // hop 5625/3 = 1875 → ceil(2000/1875) = ceil(1.07) = 2 and ceil(3000/1875) = ceil(1.6) = 2 → 11250 + 5625 =
        // 16875
        {"list", "2 3", "ps_b ps_c", {11250, 16875, 16875}, {}, {}},
        // 0 clamped to 0.00001: hop 562500000 → 1 window → 11250; hop 5625 → ceil(2000/5625) = 1 window → 11250
        {"[0", "1] [1 4]", "ps_b", {11250, 11250}, clamped, {}},
        // 4 all along: starts 0, 1406.25, then 2812.5 ≥ 2000 → 2 windows → 11250 + 5625 = 16875
        {"[[0", "4] [1 4]]", "", {16875}, {}, {}},
        // the number 3 is no buffer name: its slot is skipped, ps_b gets 4
        // ×2: ceil(2000/2812.5) = 1 → 11250; ×4: hop 1406.25, ceil(2000/1406.25) = ceil(1.42) = 2 → 16875
        {"list", "2 4 8", "3 ps_b", {11250, 0, 16875}, {}, {}},
        // so is a name that no buffer has
        // ×2: 11250 as above; ×4: ceil(3000/1406.25) = ceil(2.13) = 3 windows → 11250 + 5625·2 = 22500
        {"list", "2 4 8", "ps_nosuch ps_c", {11250, 0, 22500}, {}, {"There is no buffer named 'ps_nosuch'"}},
        // an empty element stays in place: every later slot is copied too
        // ×2: ceil(2000/2812.5) = 1 window → 11250
        {"list", "2 [] 8", "ps_b ps_c", {11250, 2000, 3000}, {}, {no_factor, no_factor}},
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
        // The envelope's times are fractions of the input: [0 y0] [1 y1] runs from frame 0 to frame F - 1, and a
        // window starting at p is followed by the next 5625 / e(floor p) later, e(p) = y0 + (y1 - y0)·p / (F - 1).
        // 30000: starts 0, 5625, 9225, 12150.9, ..., 27705.5, 29197.4, next 30632.4 ≥ 30000 → 13 windows → 11250 +
        // 5625·12 = 78750
        // 45000: starts 0, 5625, 9715.9, 13129.8, ..., 43186.6, 44636.6, next 46051.4 ≥ 45000 → 20 windows → 11250 +
        // 5625·19 = 118125
        {"", "[[0 1] [1 4]]", {78750, 118125}},
        // 0 clamped: hop 562500000 → 1 window → 11250; 1: 45000/5625 = 8 exactly → 8 windows → 11250 + 5625·7 = 50625
        {"", "[0 1] [1 4]", {11250, 50625}},
        // 30000: starts 0, 5625, 8057.4, 10010.5, ..., 28775.7, 29504.9, next 30218.3 ≥ 30000 → 23 windows → 11250 +
        // 5625·22 = 135000
        // 45000: starts 0, 5625, 8625, 11027.2, ..., 43706.1, 44427.4, next 45138.4 ≥ 45000 → 35 windows → 11250 +
        // 5625·34 = 202500
        {"[ps_f ps_g] [[0 1] [1 8]]", nullptr, {135000, 202500}},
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
    struct {
        long by_1, by_4, by_8;  // the lengths of the constant factors 1, 4 and 8
    } ends[] = {
        {39375,    // 30000 frames, hop 5625: ceil(5.33) = 6 windows → 11250 + 5625·5
         129375,   // hop 1406.25: ceil(21.33) = 22 windows → 11250 + 5625·21
         247500},  // hop 703.125: ceil(42.67) = 43 windows → 11250 + 5625·42
        {50625,    // 45000 frames, hop 5625: 8 exactly → 8 windows → 11250 + 5625·7
         185625,   // hop 1406.25: 32 exactly → 32 windows → 11250 + 5625·31
         365625},  // hop 703.125: 64 exactly → 64 windows → 11250 + 5625·63
    };
    for (size_t i = 0; i < 2; i++) {
        EXPECT_GT(measured[0][i], ends[i].by_1);
        EXPECT_LT(measured[0][i], ends[i].by_4);
        EXPECT_GT(measured[2][i], measured[0][i]);
        EXPECT_LT(measured[2][i], ends[i].by_8);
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
    // hop 5625/3 = 1875 → ceil(2000/1875) = ceil(1.07) = 2 windows → 11250 + 5625 = 16875
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), 16875);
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
        // 8 all along: starts 0, 703.125, 1406.25, then 2109.375 ≥ 2000 → 3 windows → 11250 + 5625·2 = 22500
        EXPECT_EQ(buffer_getframecount(buffer_named("ps_e")), 22500);
    }
    {
        t_object* x = make("[ps_f ps_g] [[0 8] [1 8]]");
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a", "ps_b");
        EXPECT_EQ(texts(p), std::vector<std::string>{"list ps_f ps_g"});
        // as ps_e: 3 windows → 22500
        EXPECT_EQ(buffer_getframecount(buffer_named("ps_g")), 22500);
    }
    {
        t_object* x = make("4 5");
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a");
        auto names = texts(p);
        ASSERT_EQ(names.size(), 1u);
        // hop 5625/4 = 1406.25 → ceil(2000/1406.25) = ceil(1.42) = 2 windows → 11250 + 5625 = 16875
        EXPECT_EQ(buffer_getframecount(buffer_named(names[0].c_str())), 16875);
    }
    {
        t_object* x = make("@winsize 100");
        EXPECT_EQ(object_attr_getfloat(x, gensym("winsize")), 100.);
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a");
        auto names = texts(p);
        ASSERT_EQ(names.size(), 1u);
        // 100 ms at 44100 Hz: 4410 samples, searched up to 4500
        // factor 1: hop 2250 → ceil(2000/2250) = 1 window → 4500
        EXPECT_EQ(buffer_getframecount(buffer_named(names[0].c_str())), 4500);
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
    // hop 2812.5: 2000 frames → 1 window → 11250, then 11250/2812.5 = 4 exactly → 4 windows → 11250 + 5625·3 = 28125
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_a")), 28125);
    // hop 2812.5 → ceil(3000/2812.5) = ceil(1.07) = 2 windows → 11250 + 5625 = 16875
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_b")), 16875);
}

TEST_F(ps_fixture, WindowSizeInTheTimeUnit) {
    input("ps_a", 2000);
    struct {
        const char* box;
        long length;  // of 2000 frames at factor 1
    } cases[] = {
        // 4410 samples, searched up to 4500: hop 2250 → ceil(2000/2250) = 1 window → 4500
        {"@winsize 100", 4500},
        // already of factors 2 and 5: hop 500 → 2000/500 = 4 exactly → 4 windows → 1000 + 500·3 = 2500
        {"@timeunit samples @winsize 1000", 2500},
        // half of 2000 frames, 1000: as above → 2500
        {"@timeunit relative @winsize 0.5", 2500},
        // never below 16: hop 8 → 2000/8 = 250 exactly → 250 windows → 16 + 8·249 = 2008
        {"@timeunit samples @winsize 3", 2008},
    };
    for (auto& c : cases) {
        t_object* x = make(c.box);
        platform_probe* p = probe(x);
        ps_send(x, 0, "ps_a");
        auto names = texts(p);
        ASSERT_EQ(names.size(), 1u) << c.box;
        EXPECT_EQ(lengths_of_named(names[0]), std::vector<long>{c.length}) << c.box;
    }
}

// A long time unit outside the keywords is stored and read as milliseconds;
// only one that the unit's one-char field cannot hold is refused.
TEST_F(ps_fixture, ATimeUnitOutsideTheKeywordsIsMilliseconds) {
    input("ps_a", 900, 1, 8000);
    struct {
        const char* unit;
        long length;  // of 900 frames at factor 1
        const char* error;
    } cases[] = {
        // 10 ms at 8000 Hz: 80 samples, hop 40 → ceil(900/40) = 23 windows → 80 + 40·22 = 960
        {"7", 960, nullptr},
        {"-1", 960, nullptr},
        // refused, samples kept: 16 samples, hop 8 → 113 windows → 16 + 8·112 = 912
        {"200", 912, "Bad value 200 for timeunit"},
    };
    for (auto& c : cases) {
        t_object* x = make("@spectral 0 @timeunit samples @winsize 10");
        platform_probe* p = probe(x);
        platform_clear_posts();
        ps_send(x, 0, "timeunit", c.unit);
        EXPECT_EQ(support_post_texts(post_kind::error),
                  c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{})
            << c.unit;
        ps_send(x, 0, "ps_a");
        auto names = texts(p);
        ASSERT_EQ(names.size(), 1u) << c.unit;
        EXPECT_EQ(lengths_of_named(names[0]), std::vector<long>{c.length}) << c.unit;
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
    // hop 2812.5 → ceil(2000/2812.5) = 1 window → 11250
    EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), 11250);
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
        long length;  // of 2000 frames at the factor sent
    } cases[] = {
        // hop 5625/3 = 1875 → ceil(2000/1875) = ceil(1.07) = 2 windows → 11250 + 5625 = 16875
        {"int", "3", 16875},
        // hop 5625/2.5 = 2250 → ceil(2000/2250) = 1 window → 11250
        {"float", "2.5", 11250},
    };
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
        EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), c.length) << c.sel;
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
        long length;                    // of the request that follows
    } cases[] = {
        // factor 3: hop 1875 → ceil(2000/1875) = ceil(1.07) = 2 windows → 11250 + 5625 = 16875
        {"a factor", 1, "list", "3", {}, 16875},
        {"a native factor", 1, nullptr, "3", {}, 16875},
        // factor 2 kept: hop 2812.5 → ceil(2000/2812.5) = 1 window → 11250
        {"a name", 0, "ps_a", "", {"ps_o"}, 11250},
        {"a native name", 0, nullptr, "ps_a", {"ps_o"}, 11250},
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
        EXPECT_EQ(buffer_getframecount(buffer_named("ps_o")), c.length) << c.what;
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
