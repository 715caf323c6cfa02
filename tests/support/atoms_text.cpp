// Host atoms to and from plain text in tests.
#include "atoms_text.h"

#include <cstdio>
#include <cstdlib>

// Turns space-separated text into atoms and atoms back into text. A word becomes a long if all of
// it reads as a decimal integer, else a float if all of it reads as a number, else a symbol.
std::vector<t_atom> atoms_of(const char* text) {
    std::vector<t_atom> out;
    // A null text is treated as empty and gives no atoms.
    std::string s(text ? text : "");
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') i++;
        if (i >= s.size()) break;
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        std::string word = s.substr(i, j - i);
        t_atom a;
        char* end = nullptr;
        long n = strtol(word.c_str(), &end, 10);
        // The whole word must be used up: "2.5" stops at the point and goes on to strtod, and "2x"
        // fails both and becomes a symbol.
        if (*end == 0) {
            atom_setlong(&a, n);
        } else {
            double d = strtod(word.c_str(), &end);
            if (*end == 0)
                atom_setfloat(&a, d);
            else
                atom_setsym(&a, gensym(word.c_str()));
        }
        out.push_back(a);
        i = j;
    }
    return out;
}

std::string text_of_atom(const t_atom& a) {
    char buf[64];
    switch (a.a_type) {
        case A_LONG: snprintf(buf, sizeof buf, "%ld", (long)a.a_w.w_long); return buf;
        // %g drops a zero fraction, so 2.0 is written as "2" and would read back as a long.
        case A_FLOAT: snprintf(buf, sizeof buf, "%g", a.a_w.w_float); return buf;
        case A_SYM: return a.a_w.w_sym->s_name;
        case A_OBJ: return "<obj>";
        default: return "<?>";
    }
}

std::string text_of_atoms(long ac, const t_atom* av) {
    std::string out;
    for (long i = 0; i < ac; i++) {
        if (i) out += " ";
        out += text_of_atom(av[i]);
    }
    return out;
}
