// The scanners' common base: arena bookkeeping, the token patterns and the
// readers of number and pitch tokens.
#include "parsers/parser.h"

#include "platform/object.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <locale.h>

// Gives the scanners their memory and their token patterns. A scan works on a copy of its text,
// held in the object's fixed arena or in a heap block; the match functions measure how far each
// number or pitch pattern reaches, and the longest offer wins. parser_number_token then turns the
// winning rule into a value through the eat and read functions. Those readers do not check the
// form of their input, so they must run only on text that the matching pattern has accepted. Arena
// memory goes back all at once with reset, a heap copy through endScan.
static_assert(sizeof(t_parser_scan) == 64, "a scan's bookkeeping is 64 bytes");

// The scan record and one buffer-stack word, besides the text's copy.
static const uint64_t parser_scan_overhead = sizeof(t_parser_scan) + sizeof(void*);

// The arena is left uncleared. A derived class with a state record reserves it with setPtr, fixes
// it with setBasePtr and only then calls reset.
t_parser::t_parser() : base(arena), cursor(arena) {}

// Moves the cursor without a bounds check, unlike getPtr, so n must be known to fit.
void t_parser::setPtr(uint64_t n) {
    cursor += n;
}

// From now on reset comes back to this point, so what was reserved before it keeps its place from
// scan to scan.
void t_parser::setBasePtr() {
    base = cursor;
}

void* t_parser::getPtr(uint64_t n) {
    uint64_t left = (uint64_t)(arena + PARSER_ARENA_SIZE - cursor);
    if (n > left) return nullptr;
    char* block = cursor;
    cursor += n;
    return block;
}

void t_parser::reset() {
    cursor = base;
}

// The 2 stands for the closing zero bytes. A state record of 144 bytes leaves 34000 - 144 - 72 - 2
// = 33782 characters. Alignment padding is not counted, so the limit is exact only when state_size
// is a multiple of 8.
uint64_t t_parser::arenaTextLimit(uint64_t state_size) {
    return PARSER_ARENA_SIZE - state_size - parser_scan_overhead - 2;
}

t_parser_scan* t_parser::beginScan(const char* text, uint64_t length, bool arena_allowed) {
    // The record first: base sits at a multiple of 8 after the state record.
    uint64_t pad = (uint64_t)(cursor - arena) % 8 ? 8 - (uint64_t)(cursor - arena) % 8 : 0;
    uint64_t left = (uint64_t)(arena + PARSER_ARENA_SIZE - cursor);
    t_parser_scan* scan = nullptr;
    char* copy = nullptr;
    char* heap_block = nullptr;
    // Testing length against left first keeps left - length from wrapping below zero. Once both
    // tests pass, none of the getPtr calls below can return null.
    if (arena_allowed && length <= left && pad + parser_scan_overhead + 2 <= left - length) {
        getPtr(pad);
        scan = (t_parser_scan*)getPtr(sizeof(t_parser_scan));
        getPtr(sizeof(void*));
        copy = (char*)getPtr(length + 2);
    } else {
        // The allocator takes its size as a long, so a length whose sum would not fit is handled
        // like a failed allocation.
        if (length > (uint64_t)LONG_MAX - sizeof(t_parser_scan) - 2)
            heap_block = nullptr;
        else
            heap_block = (char*)sysmem_newptr((long)(sizeof(t_parser_scan) + length + 2));
        if (!heap_block) {
            fatalError("out of dynamic memory in yy_scan_bytes()");
            return nullptr;
        }
        scan = (t_parser_scan*)heap_block;
        // Record and text share one block, so endScan releases both with a single call.
        copy = heap_block + sizeof(t_parser_scan);
    }
    std::memset(scan, 0, sizeof(*scan));
    std::memcpy(copy, text, length);
    // The patterns are given no length and stop at a zero byte, so the copy must end in one.
    copy[length] = copy[length + 1] = 0;
    scan->text = copy;
    scan->heap_block = heap_block;
    scan->length = length;
    return scan;
}

// Does nothing for null or for a scan in the arena. The record itself lies in the freed block, so
// scan must not be used afterwards.
void t_parser::endScan(t_parser_scan* scan) {
    if (scan && scan->heap_block) sysmem_freeptr(scan->heap_block);
}

void t_parser::fatalError(const char* text) {
    object_error(nullptr, "%s", text);
}

// Steps past a sign and returns the factor 1 or -1. A missing sign counts as plus and leaves the
// pointer where it was.
long t_parser::eatSign(char** cursor) {
    if (**cursor == '+') {
        (*cursor)++;
        return 1;
    }
    if (**cursor == '-') {
        (*cursor)++;
        return -1;
    }
    return 1;
}

t_pitch t_parser::adjustPitchSign(t_pitch pitch, long sign) {
    return sign == 1 ? pitch : -pitch;
}

t_rat<long long> t_parser::eatRational(const char* text) {
    const char* end;
    long long n = parser_read_long(text, &end);
    // end rests on the slash, hence the + 1. The denominator may carry its own sign: "3/-4" is
    // read as 3 and -4.
    long long d = parser_read_long(end + 1, nullptr);
    return t_rat<long long>(n, d);
}

// Letter, accidentals and octave; *end is set after the octave's digits.
static t_pitch parser_eat_name_acc_int(const char* text, const char** end) {
    char* c = (char*)text;
    long sign = t_parser::eatSign(&c);
    int degree = t_pitch::text2degree(*c);
    c++;
    // The octave is read from wherever this call leaves c, so the accidentals must be consumed
    // before it.
    t_rat<int> alter = t_pitch::text2alter(&c);
    int octave = (int)parser_read_long(c, end);
    return t_parser::adjustPitchSign(t_pitch(degree, alter, octave), sign);
}

t_pitch t_parser::eatPitchAsNameAccInt(const char* text) {
    return parser_eat_name_acc_int(text, nullptr);
}

t_pitch t_parser::eatPitchAsNameIntAcc(const char* text) {
    char* c = (char*)text;
    long sign = eatSign(&c);
    int degree = t_pitch::text2degree(*c);
    c++;
    const char* after_octave;
    int octave = (int)parser_read_long(c, &after_octave);
    c = (char*)after_octave;
    t_rat<int> alter = t_pitch::text2alter(&c);
    return adjustPitchSign(t_pitch(degree, alter, octave), sign);
}

// The leading sign is applied before the offset is added and so does not turn the offset: for
// "-C5+2t" the pitch C5 is negated first, then 2 is added to its alteration. Reading the offset
// ends by itself at the t.
t_pitch t_parser::eatPitchAsNameAccIntIntT(const char* text) {
    const char* c;
    t_pitch p = parser_eat_name_acc_int(text, &c);
    long long k = parser_read_long(c, nullptr);
    p.p_alter = p.p_alter + t_rat<int>((int)k, 1);
    return p;
}

t_pitch t_parser::eatPitchAsNameAccIntRatT(const char* text) {
    const char* c;
    t_pitch p = parser_eat_name_acc_int(text, &c);
    // The sign belongs to the numerator: in "C5-1/4t" n becomes -1, c lands on the slash, m is
    // read as 4, and -1/4 is added to the alteration.
    long long n = parser_read_long(c, &c);
    long long m = parser_read_long(c + 1, nullptr);
    p.p_alter = p.p_alter + t_rat<int>((int)n, (int)m);
    return p;
}

// --- token patterns ---

void parser_offer_numbers(t_parser_match* m, const char* s, long long sc, bool plain_plus) {
    m->offer(parser_match_long(s), PARSER_RULE_LONG);
    if (!(sc & PARSER_NO_RATIONALS)) m->offer(parser_match_rat(s), PARSER_RULE_RAT);
    // plain_plus counts only when exponents are off. In that case "1e5" is no decimal, as its
    // digits have no point, and only the integer 1 is offered here.
    if (sc & PARSER_NO_SCIENTIFIC)
        m->offer(parser_match_double(s, false, plain_plus), PARSER_RULE_DOUBLE);
    else
        m->offer(parser_match_double(s, true, true), PARSER_RULE_DOUBLE);
    if (!(sc & PARSER_NO_PITCHES)) {
        m->offer(parser_match_pitch_acc_int(s), PARSER_RULE_PITCH_ACC_INT);
        m->offer(parser_match_pitch_int_acc(s), PARSER_RULE_PITCH_INT_ACC);
        m->offer(parser_match_pitch_int_t(s), PARSER_RULE_PITCH_INT_T);
        m->offer(parser_match_pitch_rat_t(s), PARSER_RULE_PITCH_RAT_T);
    }
}

// Only the decimal case needs len, and it writes to s for a moment; the other readers stop at the
// first character outside their pattern.
long parser_number_token(int rule, char* s, size_t len, t_hatom* value) {
    std::memset(value, 0, sizeof(*value));
    switch (rule) {
        case PARSER_RULE_LONG: hatom_setlong(value, parser_read_long(s, nullptr)); return LUMO_LONG;
        case PARSER_RULE_RAT: hatom_setrational(value, t_parser::eatRational(s)); return LUMO_RAT;
        case PARSER_RULE_DOUBLE: hatom_setdouble(value, parser_read_double(s, len)); return LUMO_DOUBLE;
        case PARSER_RULE_PITCH_ACC_INT: hatom_setpitch(value, t_parser::eatPitchAsNameAccInt(s)); return LUMO_PITCH;
        case PARSER_RULE_PITCH_INT_ACC: hatom_setpitch(value, t_parser::eatPitchAsNameIntAcc(s)); return LUMO_PITCH;
        case PARSER_RULE_PITCH_INT_T: hatom_setpitch(value, t_parser::eatPitchAsNameAccIntIntT(s)); return LUMO_PITCH;
        case PARSER_RULE_PITCH_RAT_T: hatom_setpitch(value, t_parser::eatPitchAsNameAccIntRatT(s)); return LUMO_PITCH;
        default: return 0;
    }
}

t_symbol* parser_gensym(char* s, size_t len, t_symbol* (*make)(const char*)) {
    // The token ends the text only while its symbol is made.
    char after = s[len];
    s[len] = 0;
    t_symbol* sym = make(s);
    s[len] = after;
    return sym;
}

static size_t parser_count_digits(const char* s) {
    size_t n = 0;
    while (parser_is_digit(s[n])) n++;
    return n;
}

static size_t parser_count_accidentals(const char* s) {
    size_t n = 0;
    while (parser_is_accidental(s[n])) n++;
    return n;
}

// A sign without digits gives 0, so a lone "-" is left to other rules.
size_t parser_match_long(const char* s) {
    size_t sign = parser_is_sign(s[0]) ? 1 : 0;
    size_t digits = parser_count_digits(s + sign);
    return digits ? sign + digits : 0;
}

size_t parser_match_rat(const char* s) {
    size_t n = parser_match_long(s);
    if (!n || s[n] != '/') return 0;
    size_t d = parser_match_long(s + n + 1);
    return d ? n + 1 + d : 0;
}

// For "-1.5e3" the sign sets i to 1, the mantissa ends at 4, the exponent adds 2, and the result
// is 6.
size_t parser_match_double(const char* s, bool scientific, bool plus_sign) {
    size_t i = 0;
    if (s[0] == '-' || (plus_sign && s[0] == '+')) i = 1;
    size_t int_digits = parser_count_digits(s + i);
    size_t mantissa;
    bool has_point = false;
    if (s[i + int_digits] == '.') {
        size_t frac_digits = parser_count_digits(s + i + int_digits + 1);
        // A lone point is no number, while "5." and ".5" both are.
        if (!int_digits && !frac_digits) return 0;
        mantissa = i + int_digits + 1 + frac_digits;
        has_point = true;
    } else {
        if (!int_digits) return 0;
        mantissa = i + int_digits;
    }
    size_t exponent = 0;
    if (scientific && (s[mantissa] == 'e' || s[mantissa] == 'E')) {
        size_t e = mantissa + 1;
        if (parser_is_sign(s[e])) e++;
        size_t exp_digits = parser_count_digits(s + e);
        // An e without digits behind it stays outside the token: "1.5e" matches 3 characters.
        if (exp_digits) exponent = e + exp_digits - mantissa;
    }
    // Digits alone are an integer, not a decimal.
    if (!has_point && !exponent) return 0;
    return mantissa + exponent;
}

// [sign] letter accidentals octave; the length, or 0.
size_t parser_match_pitch_acc_int(const char* s) {
    size_t i = parser_is_sign(s[0]) ? 1 : 0;
    if (!parser_is_note_letter(s[i])) return 0;
    i++;
    // The letters b and d are also accidentals, and position decides: "bb5" is the note b, one
    // accidental and octave 5.
    i += parser_count_accidentals(s + i);
    size_t octave = parser_match_long(s + i);
    return octave ? i + octave : 0;
}

size_t parser_match_pitch_int_acc(const char* s) {
    size_t i = parser_is_sign(s[0]) ? 1 : 0;
    if (!parser_is_note_letter(s[i])) return 0;
    i++;
    size_t octave = parser_match_long(s + i);
    if (!octave) return 0;
    i += octave;
    size_t acc = parser_count_accidentals(s + i);
    // At least one accidental is required here, so a plain "C5" is left to
    // parser_match_pitch_acc_int.
    return acc ? i + acc : 0;
}

size_t parser_match_pitch_int_t(const char* s) {
    size_t i = parser_match_pitch_acc_int(s);
    if (!i || !parser_is_sign(s[i])) return 0;
    size_t digits = parser_count_digits(s + i + 1);
    if (!digits || s[i + 1 + digits] != 't') return 0;
    return i + 1 + digits + 1;
}

// For "C5+1/4t" the pitch takes 2 characters, i moves to 3 and then past the slash to 5, and the t
// at 6 makes the length 7. Unlike in a plain rational, the denominator takes no sign.
size_t parser_match_pitch_rat_t(const char* s) {
    size_t i = parser_match_pitch_acc_int(s);
    if (!i || !parser_is_sign(s[i])) return 0;
    i++;
    size_t num = parser_count_digits(s + i);
    if (!num || s[i + num] != '/') return 0;
    i += num + 1;
    size_t den = parser_count_digits(s + i);
    if (!den || s[i + den] != 't') return 0;
    return i + den + 1;
}

long long parser_read_long(const char* s, const char** end) {
    const char* c = s;
    bool negative = false;
    if (*c == '+' || *c == '-') negative = *c++ == '-';
    // Accumulate the magnitude unsigned so that the limits saturate cleanly.
    unsigned long long limit = negative ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
    unsigned long long value = 0;
    bool saturated = false;
    while (parser_is_digit(*c)) {
        unsigned digit = (unsigned)(*c - '0');
        // Tests whether value * 10 + digit would pass the limit without computing it. At
        // 922337203685477580 a further 7 still fits a positive number, while an 8 saturates it but
        // fits a negative one.
        if (!saturated && value > (limit - digit) / 10) saturated = true;
        if (!saturated) value = value * 10 + digit;
        // Digits are consumed even after saturation, so that *end still lands behind the whole
        // number.
        c++;
    }
    if (end) *end = c;
    if (saturated) value = limit;
    // The magnitude of LLONG_MIN has no positive long long, so that case is returned directly
    // instead of being negated.
    if (negative) return value == (unsigned long long)LLONG_MAX + 1 ? LLONG_MIN : -(long long)value;
    return (long long)value;
}

double parser_read_double(char* s, size_t len) {
    // Created once and kept for later calls. With the C locale the decimal separator is a point
    // even where the host's locale uses a comma.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    // The token ends the text only for the read: its next character is put back.
    char after = s[len];
    s[len] = 0;
    double d = strtod_l(s, nullptr, c_locale);
    s[len] = after;
    return d;
}
