// The host's message delivery under patches that loop, lists longer than the
// host's 16-bit counts and two threads messaging one object: the real
// time-stretcher and a small recording object of the test's own.
#include "fixture.h"
#include "atoms_text.h"
#include "bounded.h"
#include "platform/buffer_controls.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

long count_of(const std::vector<std::string>& texts, const std::string& text) {
    long n = 0;
    for (const std::string& t : texts) n += t == text;
    return n;
}

t_object* stretcher(const char* box) {
    std::vector<t_atom> av = atoms_of(box);
    return static_cast<t_object*>(object_new_typed(CLASS_BOX, gensym("orvo.paulstretch~"), (long)av.size(), av.data()));
}

long frames_of(const char* name) {
    t_object* b = gensym(name)->s_thing;
    return b ? (long)buffer_getframecount(b) : -1;
}

// The stretcher's outlet cords back to its own buffer inlet, so that each
// output name asks for the output to be stretched again. The host drops the
// message past its depth with one "stack overflow"; the request returns and
// the next one, with the loop cut, is served as usual.
void a_loop_ends_at_the_depth(const char* factor) {
    std::vector<float> s(1000);
    for (size_t f = 0; f < s.size(); f++) s[f] = (float)std::sin(0.05 * (double)f);
    t_buffer_obj* in = platform_buffer_new_with("hd_loop_in", (long)s.size(), 1, 44100, s.data());
    t_object* x = stretcher((std::string("hd_loop_out ") + factor + " @timeunit samps @winsize 16").c_str());
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(platform_connect(x, 0, x, 0), MAX_ERR_NONE);
    // A growing sound meets the allocator's refusal before the machine's end.
    platform_fail_allocations_from(1L << 20);
    platform_clear_posts();
    platform_send(x, 0, gensym("hd_loop_in"), 0, nullptr);
    platform_fail_allocations_from(0);
    EXPECT_EQ(count_of(support_post_texts(post_kind::error), "stack overflow"), 1);
    EXPECT_EQ(platform_buffer_lockcount(gensym("hd_loop_out")->s_thing), 0);

    // Once the loop is cut, a request is one stretch.
    platform_disconnect(x, 0, x, 0);
    platform_clear_posts();
    platform_send(x, 0, gensym("hd_loop_in"), 0, nullptr);
    EXPECT_EQ(count_of(support_post_texts(), "stack overflow"), 0);
    EXPECT_GE(frames_of("hd_loop_out"), 1000);
    EXPECT_LT(frames_of("hd_loop_out"), 1000 * std::atof(factor) + 100);
    // And a loop made again overflows again, posting once more.
    platform_connect(x, 0, x, 0);
    platform_clear_posts();
    platform_fail_allocations_from(1L << 20);
    platform_send(x, 0, gensym("hd_loop_in"), 0, nullptr);
    platform_fail_allocations_from(0);
    EXPECT_EQ(count_of(support_post_texts(post_kind::error), "stack overflow"), 1);
    object_free(x);
    object_free(in);
    object_free(gensym("hd_loop_out")->s_thing);
}

// Records what reaches it from any thread: the atom count of the latest
// message, and every message whose inlet of arrival was not the inlet that
// its sender named in its one atom.
struct rec_obj {
    t_object ob;
    long inlet_word;
    void* proxies[2];
    std::atomic<long> last_ac;
    std::atomic<long> messages;
    std::atomic<long> wrong_inlet;
};

t_class* rec_class = nullptr;

void* rec_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<rec_obj*>(object_alloc(rec_class));
    if (!x) return nullptr;
    for (long i = 1; i >= 1; i--) x->proxies[i] = proxy_new(x, i, &x->inlet_word);
    return x;
}

void rec_free(rec_obj* x) {
    object_free(x->proxies[1]);
}

void rec_list(rec_obj* x, t_symbol*, long ac, t_atom* av) {
    x->last_ac = ac;
    x->messages++;
    if (ac >= 1 && atom_getlong(av) != proxy_getinlet(&x->ob)) x->wrong_inlet++;
}

void rec_setup() {
    rec_class = class_new("host.recorder", reinterpret_cast<method>(rec_new), reinterpret_cast<method>(rec_free),
                          sizeof(rec_obj), nullptr, A_GIMME, 0);
    class_addmethod(rec_class, reinterpret_cast<method>(rec_list), "list", A_GIMME, 0);
    class_register(CLASS_BOX, rec_class);
}

support_on_start setup_recorder(rec_setup);

rec_obj* rec_make() {
    return static_cast<rec_obj*>(object_new_typed(CLASS_BOX, gensym("host.recorder"), 0, nullptr));
}

}  // namespace

TEST(HostDelivery, APatchLoopAtFactor1StopsAtTheDepth) {
    SUPPORT_EXPECT_BOUNDED(60, 2048, a_loop_ends_at_the_depth("1"));
}

TEST(HostDelivery, APatchLoopAtFactor8StopsAtTheDepth) {
    SUPPORT_EXPECT_BOUNDED(60, 2048, a_loop_ends_at_the_depth("8"));
}

TEST(HostDelivery, CountsPast16BitsArriveWhole) {
    rec_obj* x = rec_make();
    for (long n : {32767L, 32768L, 65535L, 65537L, 1000000L}) {
        std::vector<t_atom> av((size_t)n);
        for (t_atom& a : av) atom_setlong(&a, 0);
        platform_send(&x->ob, 0, gensym("list"), n, av.data());
        EXPECT_EQ(x->last_ac.load(), n);
    }
    object_free(x);
}

TEST(HostDelivery, AQueuedMessagePastTheHostsLimitIsRefused) {
    std::vector<float> s(2000, 0.25f);
    t_buffer_obj* in = platform_buffer_new_with("hd_long_in", (long)s.size(), 1, 44100, s.data());
    t_object* x = stretcher("hd_long_out 1");
    ASSERT_NE(x, nullptr);
    // From the scheduler's thread a list waits in the queue, whose count is
    // 16 bits: 40000 factors of 3 would be cut, so none are taken.
    std::vector<t_atom> av(40000);
    for (t_atom& a : av) atom_setfloat(&a, 3.);
    platform_clear_posts();
    std::thread scheduler([&] { platform_send(x, 1, gensym("list"), (long)av.size(), av.data()); });
    scheduler.join();
    platform_drain();
    EXPECT_EQ(
        support_post_texts(post_kind::error),
        std::vector<std::string>{"A message of 40000 atoms is more than the host's limit of 32765 for a queued call"});
    platform_send(x, 0, gensym("hd_long_in"), 0, nullptr);
    long at_factor_1 = frames_of("hd_long_out");
    // On the main thread the same list is handled at once, whole.
    platform_send(x, 1, gensym("list"), (long)av.size(), av.data());
    platform_send(x, 0, gensym("hd_long_in"), 0, nullptr);
    EXPECT_GT(frames_of("hd_long_out"), at_factor_1);
    object_free(x);
    object_free(in);
    object_free(gensym("hd_long_out")->s_thing);
}

TEST(HostDelivery, EachThreadSeesTheInletOfItsOwnMessage) {
    rec_obj* x = rec_make();
    const long rounds = 20000;
    auto sender = [&](long inlet) {
        t_atom a;
        atom_setlong(&a, inlet);
        for (long i = 0; i < rounds; i++) platform_send(&x->ob, inlet, gensym("list"), 1, &a);
    };
    std::thread scheduler(sender, 1);
    sender(0);
    scheduler.join();
    EXPECT_EQ(x->messages.load(), 2 * rounds);
    EXPECT_EQ(x->wrong_inlet.load(), 0);
    object_free(x);
}
