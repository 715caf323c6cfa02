// Filters, buffer expressions and split points at silences.

#include "buffer_test_util.h"
#include "buffers/orvo.filters.h"

#include "foundation/llll_append.h"

#include <cmath>
#include <string>
#include <vector>

TEST(Filters, OnepoleAndBiquad) {
    owned_buffers bs;
    auto* b = bs.make(4, 1, {1, -2, 3, 4});
    auto* dst = bs.make(1, 1);
    // The cutoff that puts the pole at 0.5: each output is half the input and
    // half the previous output; the high-pass gives the rest of the input.
    double half = 44100 * std::log(2.0) / (2 * 3.14159265358979323846);
    // Worked through: 0.5 * 1 = 0.5; 0.5 * -2 + 0.5 * 0.5 = -0.75; 0.5 * 3 - 0.375 = 1.125; 0.5 *
    // 4 + 0.5625 = 2.5625.
    std::vector<float> low = {0.5f, -0.75f, 1.125f, 2.5625f};
    EXPECT_EQ(orvo_buffer_onepole(nullptr, b, dst, half, 0), 0);
    auto v = buffer_contents(dst);
    ASSERT_EQ(v.size(), low.size());
    for (size_t i = 0; i < low.size(); i++) EXPECT_NEAR(v[i], low[i], 1e-6) << i;
    // The last argument, 1, selects the high-pass. Its second output, for example, is -2 + 0.75 =
    // -1.25.
    EXPECT_EQ(orvo_buffer_onepole(nullptr, b, dst, half, 1), 0);
    v = buffer_contents(dst);
    std::vector<float> in = buffer_contents(b);
    for (size_t i = 0; i < low.size(); i++) EXPECT_NEAR(v[i], in[i] - low[i], 1e-6) << i;
    // With a first coefficient of 1 and the rest 0, the filter passes its input through unchanged.
    EXPECT_EQ(orvo_buffer_biquad(nullptr, b, dst, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(buffer_contents(dst), buffer_contents(b));
    EXPECT_EQ(orvo_buffer_biquad(nullptr, b, b, 0, 1, 0, 0, 0), 0);  // one frame of delay, in place
    // The length stays at four frames, so the last input, 4, drops out. In place, each input has
    // to be kept before its frame is overwritten.
    EXPECT_EQ(buffer_contents(b), (std::vector<float>{0, 1, -2, 3}));
    // Unstable coefficients are the user's to choose: the output grows as asked.
    auto* impulse = bs.make(4, 1, {1, 0, 0, 0});
    // The feedback coefficient is subtracted, so -2 adds twice the previous output: 1, 2, 4, 8.
    EXPECT_EQ(orvo_buffer_biquad(nullptr, impulse, impulse, 1, 0, 0, -2, 0), 0);
    EXPECT_EQ(buffer_contents(impulse), (std::vector<float>{1, 2, 4, 8}));
}

TEST(Filters, SplitPointsAtSilences) {
    std::vector<float> v(400, 0);
    for (int i = 0; i < 100; i++) v[i] = 0.5f;
    // The second loud part is negative, so it counts as sound only if the threshold of 0.1 is held
    // against absolute values.
    for (int i = 300; i < 400; i++) v[i] = -0.5f;
    owned_buffers bs;
    auto* b = bs.make(400, 1, v);
    struct {
        // Mode 0 gives the sounding parts, mode 1 lets each part run on to the start of the next,
        // and mode 2 gives the silence itself. Ends are exclusive: 100 is the first silent frame.
        char mode;
        std::vector<long> starts, ends;
    } cases[] = {
        {0, {0, 300}, {100, 400}},
        {1, {0, 300}, {300, 400}},
        {2, {100}, {300}},
    };
    for (auto& c : cases) {
        t_llll *starts = nullptr, *ends = nullptr;
        EXPECT_EQ(orvo_buffer_get_split_points_samps_silence(nullptr, b, 0.1, 50, &starts, &ends, c.mode), 0);
        std::vector<long> s, e;
        for (t_llllelem* el = starts->head; el; el = el->next)
            s.push_back(static_cast<long>(hatom_getlong(&el->value)));
        for (t_llllelem* el = ends->head; el; el = el->next) e.push_back(static_cast<long>(hatom_getlong(&el->value)));
        EXPECT_EQ(s, c.starts) << int(c.mode);
        EXPECT_EQ(e, c.ends) << int(c.mode);
        llll_free(starts);
        llll_free(ends);
    }
    t_llll *starts = nullptr, *ends = nullptr;
    EXPECT_EQ(orvo_buffer_get_split_points_samps_silence(nullptr, nullptr, 0.1, 50, &starts, &ends, 0), -7);
    // Even on failure the lists are created, empty, so the caller still has to free them.
    EXPECT_EQ(starts->size, 0u);
    llll_free(starts);
    llll_free(ends);
}

TEST(Filters, ExpressionOverSourcesOfDifferentLengths) {
    owned_buffers bs;
    auto* a = bs.make(3, 1, {1, 2, 3});
    auto* b = bs.make(2, 1, {10, 20});
    auto* dst = bs.make(1, 1);
    t_atom av[3];
    atom_setsym(&av[0], gensym("$x1"));
    atom_setsym(&av[1], gensym("+"));
    atom_setsym(&av[2], gensym("$x2"));
    t_lexpr* expr = lexpr_new(3, av, 0, nullptr, nullptr);
    ASSERT_NE(expr, nullptr);
    t_buffer_obj* sources[2] = {a, b};
    EXPECT_EQ(orvo_buffer_expr(nullptr, expr, sources, 2, dst, ORVO_NORMALIZATION_NEVER), 0);
    // Past its end the shorter source counts as 0, which makes the last frame 3 + 0 = 3.
    EXPECT_EQ(buffer_contents(dst), (std::vector<float>{11, 22, 3}));
    EXPECT_EQ(orvo_buffer_expr(nullptr, expr, sources, 2, dst, ORVO_NORMALIZATION_OVERLOAD_ONLY), 0);
    // The peak is 2 + 20 = 22, above 1. The first call does not normalise and must not warn, so
    // only one text is expected.
    EXPECT_EQ(support_post_texts(post_kind::warn),
              (std::vector<std::string>{
                  "Output peak is 22.000, output buffer will be normalized due to overload protection."}));
    lexpr_free(expr);
}
