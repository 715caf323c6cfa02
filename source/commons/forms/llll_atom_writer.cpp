// Lists written as Max atoms (with the exact double marker where asked),
// as an atom array, and as a short one-line preview.
#include "forms/llll_atom_writer.h"

#include "parsers/chkparser/chkparser.h"
#include "foundation/llll_commonsyms.h"
#include "forms/llll_forms_internal.h"
#include "foundation/llll_lifetime.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Flattens a nested list into a row of Max atoms with bracket symbols around each sublist, and
// builds an atom array and a preview from that row. deparse_atoms walks the list with its own
// stack of resume points and hands each leaf to atomwriter_value. Each atom written first asks
// atomwriter_reserve for room, which may move the array, so the array is reached through the
// caller's pointer and no address into it is kept between writes. The step below counts atoms, not
// bytes.
const long long ATOMBUF_STEP = 262144;

struct atomwriter {
    t_atom** av;
    long long capacity;
    long long index;
    bool failed;  // the array could not be enlarged: the atoms stop short
};

// Keeps five atoms of room ahead of the index; false when the host cannot
// enlarge the array.
bool atomwriter_reserve(atomwriter* w) {
    // A capacity of 262144 is enough up to index 262138; index 262139 makes it grow. Looping
    // covers an offset that starts several steps past the end.
    while (w->index >= w->capacity - 5) {
        long long atoms = w->capacity + ATOMBUF_STEP;
        // The host takes the size as a long, so a byte count that would not fit is treated as a
        // failed allocation.
        t_atom* bigger = atoms > LONG_MAX / (long long)sizeof(t_atom)
                             ? nullptr
                             : (t_atom*)sysmem_resizeptr(*w->av, (long)(atoms * (long long)sizeof(t_atom)));
        // The caller's pointer is replaced after this test, so on failure it still refers to the
        // old block and the atoms written so far.
        if (!bigger) {
            w->failed = true;
            return false;
        }
        *w->av = bigger;
        w->capacity = sysmem_ptrsize(bigger) / (long long)sizeof(t_atom);
    }
    return true;
}

bool atomwriter_sym(atomwriter* w, t_symbol* s) {
    if (!atomwriter_reserve(w)) return false;
    atom_setsym(*w->av + w->index++, s);
    return true;
}

bool atomwriter_long(atomwriter* w, t_atom_long n) {
    if (!atomwriter_reserve(w)) return false;
    atom_setlong(*w->av + w->index++, n);
    return true;
}

bool atomwriter_symf(atomwriter* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool atomwriter_symf(atomwriter* w, const char* format, ...) {
    // Two 64-bit integers with a slash need at most 41 characters; vsnprintf would cut a longer
    // text rather than overrun.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return atomwriter_sym(w, gensym(text));
}

bool atomwriter_is_reserved(t_symbol* s) {
    t_object* found = nullptr;
    return reservedselectors && hashtab_lookup((t_hashtab*)reservedselectors, s, &found) == MAX_ERR_NONE;
}

bool atomwriter_value(atomwriter* w, const t_hatom* h, long flags, t_chkParser* classifier) {
    switch (h->type) {
        case H_NULL: return atomwriter_sym(w, _llllobj_common_symbols->sym_null);
        case H_LONG: return atomwriter_long(w, (t_atom_long)hatom_getlong(h));
        case H_RAT: {
            const t_rat<long long>& r = h->h_w.w_rat;
            return atomwriter_symf(w, "%lld/%lld", r.r_num, r.r_den);
        }
        case H_DOUBLE: {
            double d = hatom_getdouble(h);
            if (flags & LLLL_DEPARSE_FLOAT64) {
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof(bits));
                // Low half first, the order parse_64bit_float reads: 1.0 has the bits
                // 0x3FF0000000000000 and gives the marker, 0 and 1072693248.
                return atomwriter_sym(w, _llllobj_common_symbols->sym_lumo_float64_marker) &&
                       atomwriter_long(w, (t_atom_long)(bits & 0xFFFFFFFFu)) &&
                       atomwriter_long(w, (t_atom_long)(bits >> 32));
            }
            if (!atomwriter_reserve(w)) return false;
            atom_setfloat(*w->av + w->index++, d);
            return true;
        }
        case H_SYM: {
            t_symbol* s = hatom_getsym(h);
            // Index 0 is where a message's selector stands, so a reserved name is quoted there
            // under either flag. With an offset above 0, or a sublist in front, no symbol lands on
            // it.
            if (w->index == 0 && (flags & (LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_BACKTICK_SELECTOR)) &&
                atomwriter_is_reserved(s))
                s = sym_addquote(s->s_name);
            else if (flags & LLLL_DEPARSE_BACKTICK)
                s = classifier->addQuoteIfNeeded(s);
            return atomwriter_sym(w, s);
        }
        case H_OBJ: return atomwriter_symf(w, "<object:%p>", hatom_getobj(h));
        case H_PITCH: {
            const t_pitch& p = h->h_w.w_pitch;
            return atomwriter_sym(w, p.toSym(true, (flags & LLLL_DEPARSE_PLAIN_NEGATIVE_PITCH) != 0));
        }
        case H_FUNC: return atomwriter_symf(w, "<function:%p>", (void*)hatom_getfunc(h));
        default: return atomwriter_sym(w, gensym("###UNKNOWN###"));
    }
}

}  // namespace

long long deparse_atoms(t_llll* ll, t_atom** av, long long offset, long flags, bool* complete) {
    *complete = false;
    t_chkParser classifier;
    if (!*av) *av = (t_atom*)sysmem_newptr((long)(ATOMBUF_STEP * (long long)sizeof(t_atom)));
    if (!*av) return 0;
    if (offset < 0) offset = 0;
    atomwriter w = {av, sysmem_ptrsize(*av) / (long long)sizeof(t_atom), offset, false};
    if (!ll) {
        *complete = true;
        return offset;
    }
    // An empty list writes one null symbol, whereas a null list adds no atom.
    if (!ll->head) {
        *complete = atomwriter_sym(&w, _llllobj_common_symbols->sym_null);
        return w.index;
    }
    bool parens = (flags & LLLL_DEPARSE_PARENTHESES) != 0;
    t_symbol* open_sym =
        parens ? _llllobj_common_symbols->sym_open_parenthesis : _llllobj_common_symbols->sym_open_bracket;
    t_symbol* close_sym =
        parens ? _llllobj_common_symbols->sym_closed_parenthesis : _llllobj_common_symbols->sym_closed_bracket;
    t_llll_stack* stack = llll_stack_new();
    if (!stack) return w.index;
    t_llllelem* e = ll->head;
    long open = 0;
    while (true) {
        while (e) {
            if (e->value.type == H_LLLL) {
                // What follows the sublist is kept for after its close, even when that is null.
                // The list 1 (2 3) 4 gives six atoms: 1, open, 2, 3, close, 4.
                if (!atomwriter_sym(&w, open_sym) || llll_stack_push(stack, e->next)) goto done;
                open++;
                e = hatom_getllll(&e->value)->head;
            } else {
                if (!atomwriter_value(&w, &e->value, flags, &classifier)) goto done;
                e = e->next;
            }
        }
        // Leaves at the end of the top level, or when the closing bracket found no room; the
        // failed flag then tells the two apart.
        if (!open || !atomwriter_sym(&w, close_sym)) break;
        open--;
        e = (t_llllelem*)llll_stack_pop(stack);
    }
    *complete = !w.failed;
done:
    llll_stack_destroy(stack);
    return w.index;
}

long long llll_deparse(t_llll* ll, t_atom** av, long long offset, long flags) {
    bool complete;
    return deparse_atoms(ll, av, offset, flags, &complete);
}

t_atomarray* llll_deparse_to_aa(t_llll* ll, long flags) {
    t_atom* av = nullptr;
    long long ac = llll_deparse(ll, &av, 0, flags);
    // The array takes a copy of the atoms, so the buffer can be freed.
    t_atomarray* aa = atomarray_new((long)ac, av);
    sysmem_freeptr(av);
    return aa;
}

void llll_to_char_array(t_llll* ll, char* out, long size) {
    if (size < 1) return;
    out[0] = 0;
    t_atom* av = nullptr;
    long long ac = llll_deparse(ll, &av, 0, LLLL_DEPARSE_BACKTICK);
    long written = 0;
    // The last text may start at 84 and is cut to 99 characters, so at most 183 are written.
    for (long long i = 0; i < ac && written < 85; i++) {
        char text[100];
        const t_atom* a = av + i;
        if (a->a_type == A_FLOAT)
            snprintf_zero(text, sizeof(text), " %.6f ", a->a_w.w_float);
        else if (a->a_type == A_SYM && a->a_w.w_sym == _llllobj_common_symbols->sym_open_parenthesis)
            snprintf_zero(text, sizeof(text), "(");
        else if (a->a_type == A_SYM && a->a_w.w_sym == _llllobj_common_symbols->sym_closed_parenthesis)
            snprintf_zero(text, sizeof(text), ")");
        else if (a->a_type == A_SYM)
            snprintf_zero(text, sizeof(text), " %s ", a->a_w.w_sym->s_name);
        else if (a->a_type == A_OBJ)
            snprintf_zero(text, sizeof(text), " obj%ld ", (long)((uintptr_t)a->a_w.w_obj % 100));
        else
            snprintf_zero(text, sizeof(text), " %ld ", (long)a->a_w.w_long);
        long len = (long)std::strlen(text);
        // A text that does not fit is dropped whole: with size 8, 12 takes four characters with
        // its spaces and 345 would reach nine, so the preview ends after 12.
        if (written + len >= size - 1) break;
        std::memcpy(out + written, text, (size_t)len);
        written += len;
    }
    out[written] = 0;
    if (av) sysmem_freeptr(av);
}
