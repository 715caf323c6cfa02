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
