// Lists read from Max atoms: brackets opening and closing sublists, the
// exact double marker, and symbols read by the atom scanner.
#include "forms/llll_atom_reader.h"

#include "parsers/symparser/symparser.h"
#include "foundation/llll_append.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/llll_lifetime.h"

#include <cstdint>
#include <cstring>

double parse_64bit_float(const t_atom* av) {
    uint64_t low = (uint64_t)av[1].a_w.w_long & 0xFFFFFFFFu;
    uint64_t high = (uint64_t)av[2].a_w.w_long & 0xFFFFFFFFu;
    uint64_t bits = (high << 32) | low;
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return d;
}

// The marker stands for a double only when its two long atoms follow it;
// otherwise it is an ordinary symbol and nothing past the atoms is read.
static bool llll_parse_has_float64(long long i, long long count, const t_atom* av) {
    return i + 2 < count && av[i + 1].a_type == A_LONG && av[i + 2].a_type == A_LONG;
}

t_llll* llll_parse(long long ac, const t_atom* av, long long start_condition) {
    t_llll* ll;
    t_llll_stack* stack;
    if (!parser_begin(ac != 0, &ll, &stack)) return ll;
    long depth = 1;
    t_llll* current = ll;
    t_symParser parser(start_condition);
    t_symbol* marker = _llllobj_common_symbols->sym_lumo_float64_marker;
    long long count = ac < 0 ? 1 : ac;
    bool failed = false;
    for (long long i = 0; i < count && !failed; i++) {
        const t_atom* a = av + i;
        char dollar[64];
        switch (a->a_type) {
            case A_LONG: failed = !llll_appendlong(current, a->a_w.w_long); break;
            case A_FLOAT: failed = !llll_appenddouble(current, a->a_w.w_float); break;
            case A_SYM:
                if (a->a_w.w_sym == marker && llll_parse_has_float64(i, count, av)) {
                    failed = !llll_appenddouble(current, parse_64bit_float(a));
                    i += 2;
                } else if (!a->a_w.w_sym->s_name[0]) {
                    // Its text matches no token, yet the atom is there: a sender
                    // that writes symbols unmarked (the max form, a plain object)
                    // still delivers the empty symbol.
                    failed = !llll_appendsym(current, a->a_w.w_sym);
                } else {
                    parser.parse(a->a_w.w_sym->s_name, &current, stack, &depth);
                    failed = depth < 1;
                }
                break;
            case A_SEMI: failed = !llll_appendsym(current, gensym(";")); break;
            case A_COMMA: failed = !llll_appendsym(current, gensym(",")); break;
            case A_DOLLAR:
                snprintf_zero(dollar, sizeof(dollar), "$%lld", (long long)a->a_w.w_long);
                failed = !llll_appendsym(current, gensym(dollar));
                break;
            case A_DOLLSYM: failed = !llll_appendsym(current, gensym("$")); break;
            default: break;
        }
    }
    return parser_finish(ll, stack, !failed && depth == 1);
}
