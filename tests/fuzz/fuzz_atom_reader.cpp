// Atoms built from the fuzz bytes into the atom reader, and whatever comes
// out back through the atom writer with flags from the input.
#include "fuzz_support.h"

#include <string>
#include <vector>

namespace {

// Up to eight bytes of the input as the bits of a number.
template <class T>
T fuzz_number(const uint8_t* data, size_t size, size_t& i) {
    T n = 0;
    size_t k = size - i < sizeof(n) ? size - i : sizeof(n);
    std::memcpy(&n, data + i, k);
    i += k;
    return n;
}

// Each atom: a kind byte, then its payload (symbols: a length byte and text).
std::vector<t_atom> fuzz_atoms(const uint8_t* data, size_t size, std::vector<std::string>& texts) {
    std::vector<t_atom> av;
    size_t i = 0;
    while (i < size) {
        uint8_t kind = data[i++];
        t_atom a;
        std::memset(&a, 0, sizeof(a));
        switch (kind % 8) {
            case 0: atom_setlong(&a, fuzz_number<int64_t>(data, size, i)); break;
            case 1: atom_setfloat(&a, fuzz_number<double>(data, size, i)); break;
            case 2: atom_setsym(&a, _llllobj_common_symbols->sym_lumo_float64_marker); break;
            case 3: a.a_type = A_SEMI; break;
            case 4: a.a_type = A_COMMA; break;
            case 5:
                a.a_type = A_DOLLAR;
                a.a_w.w_long = kind >> 3;
                break;
            default: {
                size_t len = i < size ? data[i++] : 0;
                if (len > size - i) len = size - i;
                texts.emplace_back((const char*)data + i, len);
                i += len;
                atom_setsym(&a, gensym(texts.back().c_str()));
                break;
            }
        }
        av.push_back(a);
    }
    return av;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start();
    if (size < 1) return 0;
    fuzz_balance balance;
    std::vector<std::string> texts;
    std::vector<t_atom> av = fuzz_atoms(data + 1, size - 1, texts);
    long long sc = data[0] & 127;
    // An exact size, or "just the first atom".
    long long ac = (data[0] & 128) && !av.empty() ? -1 : (long long)av.size();
    t_llll* ll = llll_parse(ac, av.data(), sc);
    if (ll) {
        t_atom* out = nullptr;
        llll_deparse(ll, &out, 0, data[0] & 31);
        sysmem_freeptr(out);
        llll_free(ll);
    }
    return 0;
}
