// Working lists that convert both the values (to linear amplitude) and the
// envelope times (to samples) of the element given for one buffer.
#include "buffer_test_util.h"

#include "llll_check.h"
#include "forms/llll_commons.h"
#include "buffers/orvo.conversions.h"
#include "buffers/orvo.utils.h"

#include <cstring>

namespace {

float zero(long, long) {
    return 0.f;
}

t_orvobufobj with_units(char envtimeunit, char ampunit, char envampunit) {
    t_orvobufobj x;
    std::memset(&x, 0, sizeof(x));
    x.envtimeunit = envtimeunit;
    x.ampunit = ampunit;
    x.envampunit = envampunit;
    return x;
}

// Every number of the list in order, depth first; a symbol counts as NaN.
std::vector<double> numbers_of(t_llll* ll) {
    std::vector<double> v;
    for (t_llllelem* el = ll->head; el; el = el->next) {
        if (hatom_gettype(&el->value) == H_LLLL) {
            for (t_llllelem* p = hatom_getllll(&el->value)->head; p; p = p->next)
                v.push_back(hatom_gettype(&p->value) == H_SYM ? NAN : hatom_getdouble(&p->value));
        } else {
            v.push_back(hatom_gettype(&el->value) == H_SYM ? NAN : hatom_getdouble(&el->value));
        }
    }
    return v;
}

}  // namespace

TEST(EnvelopeConversions, LinearAndSamplesTogether) {
    owned_buffers bs;
    t_buffer_obj* b44101 = bs.add(make_buffer("envc_b1", 44101, 1, 44100, zero));
    t_buffer_obj* b48k = bs.add(make_buffer("envc_b2", 10, 1, 48000, zero));
    struct {
        const char* given;  // one element, as the root's first element
        char envtimeunit, ampunit, envampunit;
        t_buffer_obj* buf;
        std::vector<double> expected;
    } cases[] = {
        // a bare number is an amplitude by ampunit, never a time
        {"[-6]", 2, 1, 0, b44101, {0.501187}},
        {"[-6]", 2, 0, 1, b44101, {-6}},
        // points: y by envampunit, x by envtimeunit
        {"[[[0.5 -6] [1 0 0.5]]]", 2, 0, 1, b44101, {22050, 0.501187, 44100, 1, 0.5}},
        {"[[[0.5 -6]]]", 2, 1, 0, b44101, {22050, -6}},
        {"[[[250 -20]]]", 0, 0, 1, b48k, {12000, 0.1}},
        {"[[[3 -20]]]", 1, 0, 1, b48k, {3, 0.1}},
        {"[[[0 x]]]", 2, 1, 1, b48k, {0, NAN}},  // a y that is no number stays
    };
    for (auto& c : cases) {
        support_llll_ptr given(support_llll_build(c.given));
        ASSERT_NE(given, nullptr) << c.given;
        std::string before = support_llll_text(given.get());
        t_orvobufobj x = with_units(c.envtimeunit, c.ampunit, c.envampunit);
        t_llll* got = orvobufobj_llllelem_to_linear_and_samples(&x, given->head, c.buf);
        ASSERT_NE(got, nullptr) << c.given;
        EXPECT_EQ(support_llll_check(got), "") << c.given;
        std::vector<double> v = numbers_of(got);
        ASSERT_EQ(v.size(), c.expected.size()) << c.given;
        for (size_t k = 0; k < v.size(); k++) {
            if (std::isnan(c.expected[k]))
                EXPECT_TRUE(std::isnan(v[k])) << c.given << " #" << k;
            else
                EXPECT_NEAR(v[k], c.expected[k], 1e-6) << c.given << " #" << k;
        }
        // the working list is a copy: the given element is left as it was
        EXPECT_EQ(support_llll_text(given.get()), before) << c.given;
        llll_free(got);
    }
}
