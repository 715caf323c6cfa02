// Any atoms into the expression compiler, with and without named variables,
// and whatever compiles evaluated on a mix of values.
#include "fuzz_support.h"
#include "math/llll_expr_commons.h"

#include <climits>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start();
    if (size < 2) return 0;
    fuzz_balance balance;
    unsigned char mode = data[0];
    // Byte 1 separates atoms; a word of one byte 2 stands for a long atom.
    std::vector<std::string> words(1);
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 1)
            words.emplace_back();
        else if (data[i])
            words.back() += (char)data[i];
    }
    std::vector<t_atom> atoms;
    for (size_t i = 0; i < words.size() && atoms.size() < 30000; i++) {
        t_atom a;
        if (words[i] == "\x02")
            atom_setlong(&a, (t_atom_long)i - 3);
        else
            atom_setsym(&a, gensym(words[i].c_str()));
        atoms.push_back(a);
    }
    const char* names[] = {"a", "b", "sin", "x_y"};
    long long nnames = mode & 1 ? 4 : 0;
    t_lexpr* e = lexpr_new((short)atoms.size(), atoms.data(), nnames, nnames ? names : nullptr, nullptr);
    platform_clear_posts();
    if (!e) return 0;
    // Exactly as many variables as the expression asks for, of every kind.
    std::vector<t_hatom> vars(e->l_numvars > 0 ? e->l_numvars : 1);
    for (size_t i = 0; i < vars.size(); i++) {
        t_hatom* v = &vars[i];
        switch ((mode >> 1) + i) {
            case 0: hatom_setlong(v, (long long)i * 7 - 3); break;
            case 1: hatom_setdouble(v, 0.5 - (double)i); break;
            case 2: hatom_setrational_from_elems(v, 1, (long long)i + 2); break;
            case 3: hatom_setpitch(v, t_pitch(1, t_pitch::sharp, 4)); break;
            case 4: hatom_setsym(v, gensym("s")); break;
            case 5: v->type = H_NULL; break;
            case 6: hatom_setlong(v, LLONG_MIN); break;
            case 7: hatom_setlong(v, 0); break;
            case 8: hatom_setdouble(v, 1.0 / 0.0); break;
            default: hatom_setlong(v, -1); break;
        }
    }
    t_hatom* result = lexpr_eval(e, vars.data());
    sysmem_freeptr(result);
    lexpr_free(e);
    return 0;
}
