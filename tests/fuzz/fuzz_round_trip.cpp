// Text into a list, that list out as text and as atoms and back in: where
// the writers' rules promise it, the list that comes back is the same list.
#include "fuzz_support.h"
#include "parsers/strparser/strparser.h"

#include <cmath>
#include <string>

namespace {

// What the pitch writer can spell within its 256 characters.
bool fuzz_pitch_spellable(const t_hatom* h) {
    char text[256];
    return h->h_w.w_pitch.toTextBuf(text, sizeof(text), true, false, false) < 250;
}

// Values that the text form, by its own rules, brings back as something else.
bool fuzz_text_lossy(const t_hatom* h) {
    if (h->type == H_DOUBLE) return !std::isfinite(h->h_w.w_double);
    if (h->type == H_PITCH) return !fuzz_pitch_spellable(h);
    if (h->type != H_SYM) return false;
    const char* s = h->h_w.w_sym->s_name;
    size_t len = std::strlen(s);
    return len == 0 || len > 2000 || !std::strcmp(s, "null") || !std::strcmp(s, "nil") || !std::strcmp(s, "\"\"") ||
           s[0] == '"' || std::strpbrk(s, "\\\n\r");
}

// The same for the atom form.
bool fuzz_atoms_lossy(const t_hatom* h) {
    if (h->type == H_PITCH) return !fuzz_pitch_spellable(h);
    if (h->type != H_SYM) return false;
    const char* s = h->h_w.w_sym->s_name;
    return !s[0] || !std::strcmp(s, "\"\"") || std::strchr(s, '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start();
    fuzz_balance balance;
    std::string text((const char*)data, size);
    t_llll* ll = llll_from_text_buf(text.c_str(), 0, 0);
    if (!ll) return 0;

    // Enough decimals that every finite double is written exactly.
    char* buf = nullptr;
    llll_to_text_buf(ll, &buf, 0, 340, 0, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
    t_llll* from_text = llll_from_text_buf(buf, 0, 0);
    if (!fuzz_any_value(ll, fuzz_text_lossy) && !lists_identical(ll, from_text)) std::abort();
    sysmem_freeptr(buf);
    llll_free(from_text);

    t_atom* av = nullptr;
    long long ac = llll_deparse(ll, &av, 0, LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_FLOAT64);
    t_llll* from_atoms = llll_parse(ac, av, 0);
    if (!fuzz_any_value(ll, fuzz_atoms_lossy) && !lists_identical(ll, from_atoms)) std::abort();
    sysmem_freeptr(av);
    llll_free(from_atoms);

    llll_free(ll);
    return 0;
}
