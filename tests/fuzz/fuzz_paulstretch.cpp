// Sequences of messages to a real "orvo.paulstretch~" loaded from its
// bundle, over small buffers: names, factors and envelopes at both inlets,
// attributes, numbers as raw 64-bit patterns, native lists with live and
// bogus phone numbers, and buffer edits and frees between requests. Besides
// the sanitizers: no buffer stays locked, no buffer is misused, outputs of
// finite inputs are finite, and the pools, buffers and objects are back
// where they were after each input.
#include "fuzz_support.h"
#include "platform/buffer_controls.h"
#include "foundation/llll_append.h"
#include "foundation/lumo_mem.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <string>

namespace {

// The input, read from the front; past its end every read gives 0.
struct fuzz_bytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool done() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint64_t word() {
        uint64_t w = 0;
        for (int i = 0; i < 8; i++) w = (w << 8) | byte();
        return w;
    }
    double raw_double() {
        uint64_t w = word();
        double d;
        std::memcpy(&d, &w, sizeof d);
        return d;
    }
};

const char* const input_names[] = {"fz_a", "fz_b", "fz_missing", "fz_out"};
const char* const output_names[] = {"fz_out", "fz_out2", "fz_a"};

void load_bundle_once() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    fuzz_start();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) std::abort();
    self[n] = 0;
    std::string path = self;
    path = path.substr(0, path.rfind('/')) + "/orvo.paulstretch~.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) std::abort();
    auto entry = reinterpret_cast<int (*)(void)>(dlsym(handle, "main"));
    if (!entry || entry() != 0) std::abort();
    // The class's first object makes the package registry, which stays.
    t_atom a;
    atom_setlong(&a, 1);
    object_free(object_new_typed(CLASS_BOX, gensym("orvo.paulstretch~"), 1, &a));
    platform_drain();
}

t_buffer_obj* buffer_named(const char* name) {
    t_object* b = gensym(name)->s_thing;
    return b && object_classname(b) == gensym("buffer~") ? b : nullptr;
}

// A small buffer of finite samples drawn from the input.
void make_input(fuzz_bytes& in, const char* name) {
    if (buffer_named(name)) return;
    long frames = in.byte() % 64;
    long channels = 1 + in.byte() % 2;
    std::vector<float> s((size_t)(frames * channels));
    for (float& v : s) v = (float)((int)in.byte() - 128) / 128.f;
    platform_buffer_new_with(name, frames, channels, 22050. + 22050. * (in.byte() % 2), s.data());
}

bool samples_finite(t_buffer_obj* b) {
    const float* s = platform_buffer_samples(b);
    long n = (long)(buffer_getframecount(b) * buffer_getchannelcount(b));
    for (long k = 0; k < n; k++)
        if (!std::isfinite(s[k])) return false;
    return true;
}

bool inputs_finite() {
    for (const char* name : input_names) {
        t_buffer_obj* b = buffer_named(name);
        if (b && !samples_finite(b)) return false;
    }
    return true;
}

// Every buffer that an output name names is unlocked, and finite when the
// inputs were.
void check_outputs(platform_probe* p, bool finite_inputs) {
    for (auto& m : platform_probe_messages(p)) {
        std::vector<t_symbol*> names;
        if (m.selector != gensym("list")) names.push_back(m.selector);
        for (const t_atom& a : m.atoms)
            if (a.a_type == A_SYM) names.push_back(a.a_w.w_sym);
        for (t_symbol* s : names) {
            t_buffer_obj* b = buffer_named(s->s_name);
            if (!b) continue;
            if (platform_buffer_lockcount(b) != 0) std::abort();
            if (finite_inputs && !samples_finite(b)) std::abort();
        }
    }
    platform_probe_clear(p);
}

void send_atoms(t_object* x, long inlet, const char* sel, std::vector<t_atom>& av) {
    platform_send(x, inlet, gensym(sel), (long)av.size(), av.empty() ? nullptr : av.data());
}

// A number as the input gives it: a raw double, a raw long, or a plain one.
void number_atom(fuzz_bytes& in, t_atom* a) {
    switch (in.byte() % 3) {
        case 0: atom_setfloat(a, in.raw_double()); break;
        case 1: atom_setlong(a, (t_atom_long)in.word()); break;
        default: atom_setfloat(a, (double)(in.byte() % 16) / 4.); break;
    }
}

void send_names(fuzz_bytes& in, t_object* x) {
    std::vector<t_atom> av(1 + in.byte() % 3);
    for (t_atom& a : av) {
        if (in.byte() % 8 == 0)
            number_atom(in, &a);
        else
            atom_setsym(&a, gensym(input_names[in.byte() % 4]));
    }
    send_atoms(x, 0, "list", av);
}

void send_factors(fuzz_bytes& in, t_object* x) {
    std::vector<t_atom> av(1 + in.byte() % 3);
    for (t_atom& a : av) number_atom(in, &a);
    if (av.size() == 1 && av[0].a_type == A_FLOAT)
        send_atoms(x, 1, "float", av);
    else
        send_atoms(x, 1, "list", av);
}

// A factor for an envelope point: a raw one, but a finite one no larger than
// 100, since the envelope engine counts its output frame by frame and a
// larger factor makes that count run for minutes before it is refused.
double envelope_factor(fuzz_bytes& in) {
    if (in.byte() % 2 == 0) return 1. + in.byte() % 4;
    double y = in.raw_double();
    return std::isfinite(y) && std::fabs(y) > 100. ? std::fmod(y, 100.) : y;
}

// An envelope [[0 y] [t y] [1 y]] of raw numbers, or a plain list of names,
// sent by phone number; or a number that names no live list.
void send_native(fuzz_bytes& in, t_object* x) {
    long inlet = in.byte() % 2;
    t_atom pn;
    if (in.byte() % 4 == 0) {
        atom_setlong(&pn, (t_atom_long)in.word());
        platform_send(x, inlet, gensym("lumo.llll"), 1, &pn);
        return;
    }
    t_llll* ll = llll_get();
    if (inlet == 1) {
        t_llll* env = llll_get();
        long points = 1 + in.byte() % 3;
        for (long i = 0; i < points; i++) {
            t_llll* pt = llll_get();
            llll_appenddouble(pt, i == 0 ? 0. : in.byte() % 2 ? in.raw_double() : (double)i / (double)points);
            llll_appenddouble(pt, envelope_factor(in));
            if (in.byte() % 3 == 0) llll_appenddouble(pt, in.raw_double());
            llll_appendllll(env, pt);
        }
        llll_appendllll(ll, env);
    } else {
        for (long i = 1 + in.byte() % 2; i > 0; i--) llll_appendsym(ll, gensym(input_names[in.byte() % 4]));
    }
    atom_setlong(&pn, llll_phonenumber(ll));
    platform_send(x, inlet, gensym("lumo.llll"), 1, &pn);
    llll_free(ll);
}

void send_attribute(fuzz_bytes& in, t_object* x) {
    std::vector<t_atom> av(1);
    switch (in.byte() % 5) {
        case 0: {
            // Window sizes beyond a thousand samples are the engine's own limits'
            // business; here they would only make each input slow.
            double w = in.raw_double();
            atom_setfloat(&av[0], std::isfinite(w) && std::fabs(w) <= 1024. ? w : (double)(in.byte() * 4));
            send_atoms(x, 0, "winsize", av);
            break;
        }
        case 1:
            number_atom(in, &av[0]);
            send_atoms(x, 0, "spectral", av);
            break;
        case 2:
            atom_setlong(&av[0], in.byte() % 4);
            send_atoms(x, 0, "naming", av);
            break;
        case 3:
            atom_setlong(&av[0], in.byte() % 4);
            send_atoms(x, 0, "envtimeunit", av);
            break;
        default: {
            av.resize(1 + in.byte() % 2);
            for (t_atom& a : av) atom_setsym(&a, gensym(output_names[in.byte() % 3]));
            send_atoms(x, 0, "outname", av);
            break;
        }
    }
}

// Edits a buffer between requests, or frees it and makes it again.
void edit_buffer(fuzz_bytes& in) {
    const char* name = input_names[in.byte() % 2];
    t_buffer_obj* b = buffer_named(name);
    if (!b) {
        make_input(in, name);
        return;
    }
    std::vector<t_atom> av(2);
    switch (in.byte() % 5) {
        case 0: {
            // Sizes the allocator refuses stay raw; the rest are kept small, as
            // the engines' work grows with the sound.
            t_atom_long frames = (t_atom_long)in.word();
            if (frames >= 0 && frames < (1L << 40)) frames %= 4096;
            atom_setlong(&av[0], frames);
            atom_setlong(&av[1], 1 + in.byte() % 3);
            typedmess(b, gensym("sizeinsamps"), 2, av.data());
            break;
        }
        case 1: {
            // Sample rates that are not finite and positive are the engine's own
            // refusal; the rest are fair.
            double sr = in.raw_double();
            atom_setfloat(&av[0], std::isfinite(sr) && sr >= 1. && sr <= 1e6 ? sr : 8000. * (1 + in.byte() % 12));
            typedmess(b, gensym("sr"), 1, av.data());
            break;
        }
        case 2:
            atom_setfloat(&av[0], in.byte() % 4);
            atom_setfloat(&av[1], in.byte() % 8);
            typedmess(b, gensym("crop"), 2, av.data());
            break;
        case 3:
            atom_setfloat(&av[0], (double)(in.byte() % 5) / 4.);
            typedmess(b, gensym("normalize"), 1, av.data());
            break;
        default: object_free(b); break;
    }
    // A negative size asked here is the input's, not the object's misuse.
    platform_buffer_clear_faults();
}

const char* const boxes[] = {
    "fz_out 2 @timeunit samps @winsize 16",
    "@timeunit samps @winsize 32",
    "[fz_out fz_out2] [[0 1] [1 3]] @timeunit samps @winsize 16",
    "fz_a 1.5 @timeunit samps @winsize 16 @naming 2",
    "@timeunit samps @winsize 16 @naming 1",
    "fz_out @timeunit samps @winsize 64 @spectral 0",
};

t_object* make_object(fuzz_bytes& in) {
    std::vector<t_atom> av;
    std::string text = boxes[in.byte() % (sizeof boxes / sizeof *boxes)];
    text += " ";
    std::string word;
    for (char c : text) {
        if (c != ' ') {
            word += c;
            continue;
        }
        t_atom a;
        char* end = nullptr;
        double d = std::strtod(word.c_str(), &end);
        if (!word.empty() && *end == 0)
            atom_setfloat(&a, d);
        else
            atom_setsym(&a, gensym(word.c_str()));
        av.push_back(a);
        word.clear();
    }
    return static_cast<t_object*>(object_new_typed(CLASS_BOX, gensym("orvo.paulstretch~"), (long)av.size(), av.data()));
}

void free_buffers() {
    for (const char* name : {"fz_a", "fz_b", "fz_missing", "fz_out", "fz_out2"})
        if (t_buffer_obj* b = buffer_named(name)) object_free(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    load_bundle_once();
    long buffers = platform_buffer_count();
    long objects = platform_objects_alive();
    {
        fuzz_balance balance;
        fuzz_bytes in{data, size};
        // An output that would need more than this is refused by the
        // allocator, so that one input cannot take the machine.
        platform_fail_allocations_from(1L << 20);
        make_input(in, "fz_a");
        make_input(in, "fz_b");
        t_object* x = make_object(in);
        if (!x) std::abort();
        platform_probe* p = platform_probe_new(x, 0);
        for (int step = 0; step < 16 && !in.done(); step++) {
            bool finite = inputs_finite();
            switch (in.byte() % 8) {
                case 0: send_names(in, x); break;
                case 1: send_factors(in, x); break;
                case 2: send_native(in, x); break;
                case 3: send_attribute(in, x); break;
                case 4: edit_buffer(in); break;
                case 5: platform_send(x, 0, gensym("bang"), 0, nullptr); break;
                case 6: {
                    t_atom a;
                    number_atom(in, &a);
                    platform_send(x, in.byte() % 2, a.a_type == A_LONG ? gensym("int") : gensym("float"), 1, &a);
                    break;
                }
                default: {
                    std::vector<t_atom> none;
                    send_atoms(x, 1, "list", none);
                    break;
                }
            }
            platform_drain();
            check_outputs(p, finite);
            if (platform_buffer_fault_count() != 0) std::abort();
        }
        platform_probe_free(p);
        object_free(x);
        platform_drain();
        free_buffers();
        platform_fail_allocations_from(0);
        platform_clear_posts();
    }
    if (platform_buffer_count() != buffers || platform_objects_alive() != objects) std::abort();
    return 0;
}
