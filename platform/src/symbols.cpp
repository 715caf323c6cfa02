// Symbols and atoms. Symbols are interned in one table behind a mutex and
// live as long as the process, so their pointers can be compared anywhere.
#include "platform/object.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Keeps one symbol per text in a shared table and reads and writes typed atoms. Both ways of
// making a symbol search and fill the table under the same mutex, so two threads asking for one
// text get the same pointer. The atom getters convert between numbers and answer with a neutral
// value when the type does not fit.
std::mutex& sym_mutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, t_symbol*>& sym_table() {
    static auto* table = new std::unordered_map<std::string, t_symbol*>;
    return *table;
}

// Touches no table itself; callers hold the mutex and add the result, which is never freed.
t_symbol* sym_make(const std::string& text) {
    auto* s = new t_symbol;
    s->s_name = new char[text.size() + 1];
    std::memcpy(s->s_name, text.c_str(), text.size() + 1);
    s->s_thing = nullptr;
    return s;
}

}  // namespace

t_symbol* gensym(const char* s) {
    // Null and "" share one symbol.
    std::string text = s ? s : "";
    std::lock_guard<std::mutex> lock(sym_mutex());
    auto& table = sym_table();
    auto it = table.find(text);
    if (it != table.end()) return it->second;
    t_symbol* sym = sym_make(text);
    table.emplace(text, sym);
    return sym;
}

t_symbol* symbol_unique(void) {
    static unsigned long counter = 0;
    std::lock_guard<std::mutex> lock(sym_mutex());
    auto& table = sym_table();
    for (;;) {
        char name[64];
        ++counter;
        // Counter 1234 gives u234000001234: the remainder by 1000, then the whole counter.
        std::snprintf(name, sizeof name, "u%03lu%09lu", counter % 1000, counter);
        // gensym may already have made this text, so a taken name is skipped and the next counter
        // value tried.
        if (table.find(name) != table.end()) continue;
        t_symbol* sym = sym_make(name);
        table.emplace(name, sym);
        return sym;
    }
}

t_max_err atom_setlong(t_atom* a, t_atom_long b) {
    a->a_type = A_LONG;
    a->a_w.w_long = b;
    return MAX_ERR_NONE;
}

t_max_err atom_setfloat(t_atom* a, double b) {
    a->a_type = A_FLOAT;
    a->a_w.w_float = b;
    return MAX_ERR_NONE;
}

t_max_err atom_setsym(t_atom* a, t_symbol* b) {
    a->a_type = A_SYM;
    a->a_w.w_sym = b;
    return MAX_ERR_NONE;
}

t_max_err atom_setobj(t_atom* a, void* b) {
    a->a_type = A_OBJ;
    a->a_w.w_obj = static_cast<t_object*>(b);
    return MAX_ERR_NONE;
}

namespace {

// A float out of the long range becomes the nearest long, and NaN 0, as the
// list library's getters have it: the plain conversion is undefined there.
t_atom_long atom_float_to_long(double f) {
    // Only NaN differs from itself. It must be caught here, since both range tests below are false
    // for it.
    if (f != f) return 0;
    // As a double this literal rounds up to 2^63, the first value that no longer fits, hence >=
    // and not >. Values in range are cut towards zero, so -2.7 gives -2.
    if (f >= 9223372036854775807.) return std::numeric_limits<t_atom_long>::max();
    if (f <= -9223372036854775808.) return std::numeric_limits<t_atom_long>::min();
    return static_cast<t_atom_long>(f);
}

}  // namespace

t_atom_long atom_getlong(const t_atom* a) {
    if (!a) return 0;
    switch (a->a_type) {
        case A_LONG: return a->a_w.w_long;
        case A_FLOAT: return atom_float_to_long(a->a_w.w_float);
        default: return 0;
    }
}

t_atom_float atom_getfloat(const t_atom* a) {
    if (!a) return 0;
    switch (a->a_type) {
        case A_LONG: return static_cast<t_atom_float>(a->a_w.w_long);
        case A_FLOAT: return a->a_w.w_float;
        default: return 0;
    }
}

t_symbol* atom_getsym(const t_atom* a) {
    if (a && a->a_type == A_SYM) return a->a_w.w_sym;
    // Gives callers a symbol whose s_name can be read even for a null or non-symbol atom; this
    // path takes the symbol mutex.
    return gensym("");
}

void* atom_getobj(const t_atom* a) {
    if (a && a->a_type == A_OBJ) return a->a_w.w_obj;
    return nullptr;
}

long atom_gettype(const t_atom* a) {
    return a ? static_cast<long>(a->a_type) : static_cast<long>(A_NOTHING);
}
