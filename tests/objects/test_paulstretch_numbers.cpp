// Float messages to the time-stretcher: a float at the stretch inlet sets the
// factor, a float at the buffer inlet asks for the output names again.
#include "fixture.h"
#include "platform/buffer_controls.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

void send_float(t_object* x, long inlet, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    platform_send(x, inlet, gensym("float"), 1, &a);
}

long frames_of(const char* name) {
    t_object* b = gensym(name)->s_thing;
    return b && object_classname(b) == gensym("buffer~") ? (long)buffer_getframecount(b) : -1;
}

}  // namespace

TEST(PaulstretchFloats, FactorAtTheStretchInletAndNamesAtTheBufferInlet) {
    std::vector<float> s(3000);
    for (size_t f = 0; f < s.size(); f++) s[f] = (float)(0.5 * std::sin(2 * M_PI * 441. * (double)f / 44100.));
    t_buffer_obj* in = platform_buffer_new_with("psf_in", (long)s.size(), 1, 44100, s.data());
    t_atom box;
    atom_setsym(&box, gensym("psf_out"));
    t_object* x = (t_object*)object_new_typed(CLASS_BOX, gensym("orvo.paulstretch~"), 1, &box);
    ASSERT_NE(x, nullptr);
    platform_probe* p = platform_probe_new(x, 0);

    // the default window (250 ms, searched up to 11250 samples) and half-window steps
    const long w = 11250;
    for (double factor : {2.5, 0.5, 7.25}) {
        send_float(x, 1, factor);
        platform_send(x, 0, gensym("psf_in"), 0, nullptr);
        double step = w * 0.5 / factor;
        long n = std::max(1L, (long)std::ceil((double)s.size() / step));
        EXPECT_EQ(frames_of("psf_out"), w + w / 2 * (n - 1)) << factor;
    }
    // a float at the buffer inlet stores no buffer and sends the names
    platform_probe_clear(p);
    long before = frames_of("psf_out");
    send_float(x, 0, 1.5);
    ASSERT_EQ(platform_probe_messages(p).size(), 1u);
    EXPECT_EQ(platform_probe_messages(p)[0].selector, gensym("psf_out"));
    EXPECT_EQ(frames_of("psf_out"), before);
    platform_probe_free(p);
    object_free(x);
    object_free(in);
    object_free(gensym("psf_out")->s_thing);
    platform_drain();
}

// Words that read as pitches are values, even where a buffer of that name
// exists: a1 at the buffer inlet names no buffer, and e5 in the box is the
// factor (its midicents), not the output's name.
TEST(PaulstretchFloats, NamesThatReadAsPitchesAreValues) {
    std::vector<float> s(200, 0.25f);
    t_buffer_obj* a1 = platform_buffer_new_with("a1", (long)s.size(), 1, 44100, s.data());
    t_buffer_obj* e5 = platform_buffer_new_with("e5", (long)s.size(), 1, 44100, s.data());
    t_atom box[5];
    atom_setsym(box, gensym("psf_pitch_out"));
    atom_setsym(box + 1, gensym("@timeunit"));
    atom_setsym(box + 2, gensym("samps"));
    atom_setsym(box + 3, gensym("@winsize"));
    atom_setlong(box + 4, 16);
    t_object* x = (t_object*)object_new_typed(CLASS_BOX, gensym("orvo.paulstretch~"), 5, box);
    ASSERT_NE(x, nullptr);
    platform_probe* p = platform_probe_new(x, 0);
    platform_send(x, 0, gensym("a1"), 0, nullptr);
    ASSERT_EQ(platform_probe_messages(p).size(), 1u);
    EXPECT_EQ(platform_probe_messages(p)[0].selector, gensym("psf_pitch_out"));
    EXPECT_EQ(frames_of("psf_pitch_out"), 0);  // the slot held no buffer
    platform_probe_free(p);
    object_free(x);
    object_free(gensym("psf_pitch_out")->s_thing);

    atom_setsym(box, gensym("e5"));
    x = (t_object*)object_new_typed(CLASS_BOX, gensym("orvo.paulstretch~"), 5, box);
    ASSERT_NE(x, nullptr);
    p = platform_probe_new(x, 0);
    std::vector<float> in(100, 0.5f);
    t_buffer_obj* src = platform_buffer_new_with("psf_in_e", (long)in.size(), 1, 44100, in.data());
    platform_send(x, 0, gensym("psf_in_e"), 0, nullptr);
    auto m = platform_probe_messages(p);
    ASSERT_FALSE(m.empty());
    t_symbol* out = m.back().selector;
    EXPECT_NE(out, gensym("e5"));
    EXPECT_EQ(frames_of("e5"), 200);  // the user's buffer e5 is left alone
    // E5 is 6400 midicents, so the factor is 6400: far longer than 1000 times
    EXPECT_GT(frames_of(out->s_name), 100 * 1000);
    platform_probe_free(p);
    object_free(x);
    object_free(src);
    object_free(a1);
    object_free(e5);
    platform_drain();
}
