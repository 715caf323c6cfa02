// Small helpers of the buffer tests: buffers of known content, message
// atoms, and reading what a buffer received.
#pragma once

#include "fixture.h"

#include "foundation/llll_append.h"
#include "platform/buffer_controls.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

inline t_buffer_obj* make_buffer(const char* name, long frames, long channels, double sr,
                                 float (*value)(long frame, long channel)) {
    std::vector<float> s((size_t)(frames * channels));
    for (long f = 0; f < frames; f++)
        for (long c = 0; c < channels; c++) s[(size_t)(f * channels + c)] = value(f, c);
    return platform_buffer_new_with(name, frames, channels, sr, s.data());
}

inline std::vector<float> buffer_contents(t_buffer_obj* b) {
    const float* p = platform_buffer_samples(b);
    return std::vector<float>(p, p + buffer_getframecount(b) * buffer_getchannelcount(b));
}

// A received message as text: "sizeinsamps 10 2", "sr 44100.", ...
inline std::string message_text(const buffer_message& m) {
    std::string s = m.selector;
    for (const t_atom& a : m.atoms) {
        s += " ";
        if (a.a_type == A_LONG)
            s += std::to_string(a.a_w.w_long);
        else if (a.a_type == A_FLOAT) {
            char buf[64];
            double v = a.a_w.w_float;
            snprintf(buf, sizeof(buf), v == std::floor(v) ? "%.0f." : "%g", v);
            s += buf;
        } else if (a.a_type == A_SYM)
            s += a.a_w.w_sym->s_name;
    }
    return s;
}

inline std::vector<std::string> message_texts(t_buffer_obj* b) {
    std::vector<std::string> v;
    for (auto& m : platform_buffer_messages(b)) v.push_back(message_text(m));
    return v;
}

// A name no other buffer of the test program has: names are bound process-wide.
inline std::string unique_buffer_name(const char* base) {
    static int counter = 0;
    return std::string(base) + "_" + std::to_string(++counter);
}

// Buffers made for one test, freed at its end.
struct owned_buffers {
    std::vector<t_buffer_obj*> list;
    t_buffer_obj* add(t_buffer_obj* b) {
        list.push_back(b);
        return b;
    }
    // frames x channels of the given samples, or 0, 1, 2, ... when none are given.
    t_buffer_obj* make(long frames, long channels, std::vector<float> v = {}, double sr = 44100) {
        if (v.empty())
            for (long i = 0; i < frames * channels; i++) v.push_back(static_cast<float>(i));
        return add(platform_buffer_new_with(unique_buffer_name("b").c_str(), frames, channels, sr, v.data()));
    }
    ~owned_buffers() {
        for (auto* b : list) object_free(b);
    }
};

// An envelope of (x y) points; the caller frees it.
inline t_llll* envelope(std::vector<std::pair<double, double>> pts) {
    t_llll* env = llll_get();
    for (auto& p : pts) {
        t_llll* pt = llll_get();
        llll_appenddouble(pt, p.first);
        llll_appenddouble(pt, p.second);
        llll_appendllll(env, pt);
    }
    return env;
}

// A list of buffer~ objects, as the list forms of the operations take them;
// the caller frees it.
inline t_llll* list_of_buffers(std::vector<t_buffer_obj*> bufs) {
    t_llll* ll = llll_get();
    for (auto* b : bufs) llll_appendobj(ll, b);
    return ll;
}
