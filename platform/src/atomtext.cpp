// Atoms as text: writing atoms as the Max window shows them, reading atoms
// back from a text one at a time, and UTF-8 to UTF-16 conversion.
#include "objects_private.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Converts atoms to text, text to atoms and UTF-8 to UTF-16. atom_text writes one atom, and
// atom_gettext joins several with single spaces into the caller's buffer or a new one. Going the
// other way, atom_read takes one token at a position and moves the position past it;
// atoms_from_text repeats that to the end of the text, while readatom does one step per call and
// leaves the position with the caller. Names that contain separators are quoted on the way out,
// and atom_read drops the quotes on the way in.
std::string atom_float_text(double f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", f);
    std::string s = buf;
    // The point stays when all decimals go, so the text still reads back as a float: 2.0 gives
    // "2." and 0.25 gives "0.25". The point also stops the loop.
    if (s.find('.') != std::string::npos && s.find_first_of("en") == std::string::npos) {
        while (s.back() == '0') s.pop_back();
    }
    return s;
}

// An empty name needs quotes or it would vanish from a joined text; a blank, comma or semicolon
// would otherwise end the token early in atom_read.
bool symbol_needs_quotes(const char* s) {
    if (!*s) return true;
    for (const char* p = s; *p; p++)
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == ',' || *p == ';' || *p == '"') return true;
    return false;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A number token as an atom; false when the text is not a number.
bool atom_from_number(const std::string& tok, t_atom* a) {
    if (tok.empty()) return false;
    const char* s = tok.c_str();
    char* end = nullptr;
    bool digits = false;
    for (char c : tok)
        if (c >= '0' && c <= '9') digits = true;
    // strtod also accepts words such as "inf" and "nan"; without a digit the token stays a symbol.
    if (!digits) return false;
    errno = 0;
    long long n = std::strtoll(s, &end, 10);
    // Only a token consumed to its end counts: "12" is a long, "12a" goes on and ends as a symbol.
    // strtoll holds a value beyond its range at the nearest limit.
    if (*end == 0) {
        atom_setlong(a, static_cast<t_atom_long>(n));
        return true;
    }
    // Keeps "0x10" a symbol, since strtod would read it as hexadecimal.
    if (tok.find_first_of("xXpP") != std::string::npos) return false;
    double d = std::strtod(s, &end);
    if (*end == 0 && tok.find_first_of("iInN") == std::string::npos) {
        atom_setfloat(a, d);
        return true;
    }
    return false;
}

// Reads one token starting at text[*pos]; false at the end of the text.
bool atom_read(const char* text, long* pos, long end, t_atom* a) {
    long i = *pos;
    while (i < end && is_blank(text[i])) i++;
    // A zero byte ends the text even before end. The position still moves past the blanks.
    if (i >= end || text[i] == 0) {
        *pos = i;
        return false;
    }
    // A separator is an atom of its own, even with no blank around it: "a;b" gives a, a semicolon
    // and b.
    if (text[i] == ';' || text[i] == ',') {
        a->a_type = text[i] == ';' ? A_SEMI : A_COMMA;
        a->a_w.w_long = 0;
        *pos = i + 1;
        return true;
    }
    std::string tok;
    bool quoted = false;
    while (i < end && text[i]) {
        char c = text[i];
        // Quotes only switch splitting off and on and never enter the token, so a"b c"d is the one
        // token ab cd.
        if (c == '"') {
            quoted = !quoted;
            i++;
            continue;
        }
        // The character after a backslash is taken literally, inside quotes or out; a backslash at
        // the very end stands for itself.
        if (c == '\\' && i + 1 < end && text[i + 1]) {
            tok += text[i + 1];
            i += 2;
            continue;
        }
        // The separator is not consumed here, so the next call returns it as its own atom.
        if (!quoted && (is_blank(c) || c == ';' || c == ',')) break;
        tok += c;
        i++;
    }
    *pos = i;
    // Digits alone after the dollar make a numbered argument ("$2" holds 2); other text keeps the
    // whole token, dollar included, as its symbol. A lone "$" is a plain symbol.
    if (tok.size() > 1 && tok[0] == '$' && tok.find_first_not_of("0123456789", 1) == std::string::npos) {
        a->a_type = A_DOLLAR;
        a->a_w.w_long = std::atol(tok.c_str() + 1);
        return true;
    }
    if (tok.size() > 1 && tok[0] == '$') {
        a->a_type = A_DOLLSYM;
        a->a_w.w_sym = gensym(tok.c_str());
        return true;
    }
    if (atom_from_number(tok, a)) return true;
    atom_setsym(a, gensym(tok.c_str()));
    return true;
}

}  // namespace

std::string atom_text(const t_atom* a, bool quote_symbols) {
    switch (a->a_type) {
        case A_LONG: return std::to_string(a->a_w.w_long);
        case A_FLOAT: return atom_float_text(a->a_w.w_float);
        case A_SYM: {
            const char* name = a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
            if (quote_symbols && symbol_needs_quotes(name)) return std::string("\"") + name + "\"";
            return name;
        }
        case A_OBJ: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "<object %p>", static_cast<void*>(a->a_w.w_obj));
            return buf;
        }
        case A_SEMI: return ";";
        case A_COMMA: return ",";
        case A_DOLLAR: return "$" + std::to_string(a->a_w.w_long);
        // The symbol already begins with the dollar sign, so none is added.
        case A_DOLLSYM: return a->a_w.w_sym ? a->a_w.w_sym->s_name : "$";
        default: return "";
    }
}

std::vector<t_atom> atoms_from_text(const char* text) {
    std::vector<t_atom> atoms;
    if (!text) return atoms;
    long pos = 0, end = static_cast<long>(std::strlen(text));
    t_atom a;
    while (atom_read(text, &pos, end, &a)) atoms.push_back(a);
    return atoms;
}

// flags: 2 writes symbols without quotes.
t_max_err atom_gettext(long ac, t_atom* av, long* textsize, char** text, long flags) {
    if (!text) return MAX_ERR_GENERIC;
    std::string s;
    for (long i = 0; i < ac; i++) {
        if (i) s += ' ';
        s += atom_text(av + i, !(flags & 2));
    }
    // Counts the terminating zero: the atoms 1 and 2 give "1 2" and need 4.
    long need = static_cast<long>(s.size()) + 1;
    if (!*text || !textsize || *textsize < need) {
        // Cutting the text still counts as success, and *textsize keeps the buffer's size. With no
        // buffer, or no positive size, memory is allocated instead and passes to the caller.
        if (*text && textsize && *textsize > 0) {
            // The caller's buffer is too short: it gets what fits.
            std::memcpy(*text, s.data(), static_cast<size_t>(*textsize - 1));
            (*text)[*textsize - 1] = 0;
            return MAX_ERR_NONE;
        }
        *text = static_cast<char*>(sysmem_newptr(need));
        if (!*text) return MAX_ERR_GENERIC;
    }
    std::memcpy(*text, s.c_str(), static_cast<size_t>(need));
    if (textsize) *textsize = need;
    return MAX_ERR_NONE;
}

// Returns 1 for an atom and 0 at the end, moving *n on for the next call. outstr, when given,
// needs room for 256 bytes and gets symbols without quotes.
short readatom(char* outstr, char** text, long* n, long e, t_atom* ap) {
    if (!text || !*text || !n || !ap) return 0;
    if (!atom_read(*text, n, e, ap)) return 0;
    if (outstr) strncpy_zero(outstr, atom_text(ap, false).c_str(), 256);
    return 1;
}

// The text goes through "%s" so that a percent sign in a symbol is not taken as a format.
void postatom(t_atom* ap) {
    if (ap) post("%s", atom_text(ap, true).c_str());
}

// Returns a zero-terminated array that the caller must free; *outlen counts units without the
// terminator, and stays 0 when the result is null.
unsigned short* charset_utf8tounicode(const char* s, long* outlen) {
    if (outlen) *outlen = 0;
    if (!s) return nullptr;
    std::vector<unsigned short> units;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned long cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            // A byte that cannot start a character becomes one replacement character.
            cp = 0xFFFD;
            extra = 0;
        }
        p++;
        for (int k = 0; k < extra; k++) {
            // The offending byte is not consumed, so it starts the next character. This also stops
            // a cut sequence at the terminating zero.
            if ((*p & 0xC0) != 0x80) {
                cp = 0xFFFD;
                break;
            }
            // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (*p & 0x3F);
            p++;
        }
        // Above 0xFFFF a character takes two units: 0x1F600 leaves 0xF600, which splits into
        // 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<unsigned short>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<unsigned short>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<unsigned short>(cp));
        }
    }
    auto* out =
        static_cast<unsigned short*>(sysmem_newptr(static_cast<long>((units.size() + 1) * sizeof(unsigned short))));
    if (!out) return nullptr;
    if (!units.empty()) std::memcpy(out, units.data(), units.size() * sizeof(unsigned short));
    out[units.size()] = 0;
    if (outlen) *outlen = static_cast<long>(units.size());
    return out;
}
