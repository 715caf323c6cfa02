// Spelled pitches: interval arithmetic through the degree tables, midicents
// in both directions, rounding of alterations and the pitch names as text.
#include "values/lumo_pitch.h"

#include "platform/object.h"

#include <cmath>
#include <cstring>

// Converts between a note letter, octave and alteration and the matching midicents, and does
// arithmetic on pitches as intervals. Addition and subtraction look up the resulting letter and a
// correction in two 7 by 7 tables that are built once. Scaling and division instead go through a
// pair of diatonic steps and midicents, which one constructor turns back into a spelling, so
// letter and sound are computed separately and the alteration absorbs the difference. An undefined
// pitch is marked by an alteration with denominator 0. Octaves count 1200 midicents each from C0,
// which puts middle C at 6000.
typedef t_rat<long long> t_llrat;

const int t_pitch::degree2MC[7] = {0, 200, 400, 500, 700, 900, 1100};
// Semitones over two octaves, so that the matrix constructor can index i + j (up to 12) and i + 7
// (up to 13) without wrapping.
const int t_pitch::degree2PC[14] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23};
// A pitch class between two naturals maps to the lower one: 6 gives 3, the degree of F.
const int t_pitch::PC2degree[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
const char t_pitch::degree2name[8] = "CDEFGAB";

// Built when the module loads, in this order, before any list is parsed.
t_rat<int> t_pitch::dblsharp(1, 1);
t_rat<int> t_pitch::sharp(1, 2);
t_rat<int> t_pitch::qrtrsharp(1, 4);
t_rat<int> t_pitch::eighthsharp(1, 8);
t_rat<int> t_pitch::natural(0, 1);
t_rat<int> t_pitch::flat(-1, 2);
t_rat<int> t_pitch::qrtrflat(-1, 4);
t_rat<int> t_pitch::eighthflat(-1, 8);
// The zero denominator is the mark of an undefined alteration; toMC and the rounding helper test
// for it directly.
t_rat<int> t_pitch::illegal(0, 0);
t_pitch t_pitch::NaP(0, t_rat<int>(0, 0), 0);
t_pitch t_pitch::middleC(0, t_rat<int>(0, 1), 5);
t_pitch t_pitch::C0(0, t_rat<int>(0, 1), 0);
// The matrix constructor reads only degree2PC, a constant table that is ready before any dynamic
// initialization runs.
t_pitchMatrices* t_pitch::pm = &t_pitchMatrices::getInstance();

namespace {

bool pitch_degree_valid(int degree) {
    return degree >= 0 && degree <= 6;
}

// Rounds toward minus infinity where C++ division truncates: step -1 must fall in octave -1, not
// 0.
long pitch_floor_div(long a, long b) {
    long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

// Needs a positive b; the result lies in 0..b-1, so -3 modulo 7 gives 4.
long pitch_pos_mod(long a, long b) {
    long r = a % b;
    return r < 0 ? r + b : r;
}

// Halves away from zero.
long long pitch_round(double x) {
    return lumo_double_to_llong(std::round(x));
}

// Compares positions in semitones with a tolerance, and also accepts a distance of a full octave,
// so -1 matches 11. A caller that matches across the octave must shift the octave itself.
bool pitch_semitones_match(double a, double b) {
    double d = std::fabs(a - b);
    return d < 0.0005 || d > 11.9995;
}

// The eighth entry is the C of the next octave, which closes the gap above B when fromMC looks for
// two neighbouring naturals.
const int pitch_natural_semitones[8] = {0, 2, 4, 5, 7, 9, 11, 12};

// Writes the text of a pitch one character at a time, never past size - 1.
struct pitch_writer {
    char* buf;
    long size;
    long count;
    bool full;

    bool put(char c) {
        if (full) return false;
        // One place is kept for the terminating zero. Once the buffer is full it is already
        // terminated, and later calls write nothing.
        if (count >= size - 1) {
            buf[count] = 0;
            full = true;
            return false;
        }
        buf[count++] = c;
        return true;
    }
    void puts(const char* s) {
        while (*s && put(*s)) s++;
    }
    void finish(bool add_space) {
        if (full) return;
        // The space is added only if it and the terminating zero both fit.
        if (add_space && size - count >= 2) buf[count++] = ' ';
        buf[count] = 0;
    }
};

}  // namespace

// The function-local static is constructed on the first call, so the operators that call this do
// not depend on pm being set.
t_pitchMatrices& t_pitchMatrices::getInstance() {
    static t_pitchMatrices instance;
    return instance;
}

t_pitchMatrices::t_pitchMatrices() {
    sum = (t_pitch*)sysmem_newptr(49 * sizeof(t_pitch));
    diff = (t_pitch*)sysmem_newptr(49 * sizeof(t_pitch));
    const int* pc = t_pitch::degree2PC;
    for (int i = 0; i < 7; i++) {
        for (int j = 0; j < 7; j++) {
            // The alteration is the semitone error of the plain letter sum, halved into whole
            // tones. E + E: letters give G, semitones 4 + 4 - 7 = 1, so the entry is G raised by
            // 1/2.
            sum[i * 7 + j] = t_pitch((i + j) % 7, t_rat<int>(pc[i] + pc[j] - pc[i + j], 2), (i + j) / 7);
            // Adding 7 to the degree and an octave to the minuend keeps the indexes from going
            // negative; the final - 1 takes that octave back. C - E: degree 5, 12 - 4 - 9 = -1, so
            // A lowered by 1/2 in octave -1, which is -400 midicents.
            diff[i * 7 + j] =
                t_pitch((i - j + 7) % 7, t_rat<int>(pc[i + 7] - pc[j] - pc[i - j + 7], 2), (i - j + 7) / 7 - 1);
        }
    }
}

t_pitch::t_pitch(int degree) : p_degree(degree), p_octave(0), p_alter(0, 1) {}

// Steps alone fix letter and octave; the alteration is whatever brings that natural to the
// requested midicents. Steps 4 with 800 midicents give G (700) raised by 1/2.
t_pitch::t_pitch(_stepsAndMC const& smc) {
    p_degree = (int)pitch_pos_mod(smc.steps, 7);
    p_octave = (int)pitch_floor_div(smc.steps, 7);
    t_rat<int> base(rat_wrap_mul(1200, p_octave) + degree2MC[p_degree], 1);
    p_alter = (smc.mc - base) / 200;
}

// An invalid degree counts as C here, so toMC never reads outside the table.
int t_pitch::degree2MC_safe(int degree) {
    return pitch_degree_valid(degree) ? degree2MC[degree] : 0;
}

// An undefined alteration yields 0/0. Otherwise whole tones become midicents: E flat in octave 5
// is -100 + 400 + 6000 = 6300.
t_llrat t_pitch::toMC() const {
    if (p_alter.r_den == 0) return t_llrat(0, 0);
    t_rat<int> mc = p_alter * 200;
    mc += rat_wrap_add(degree2MC_safe(p_degree), rat_wrap_mul(1200, p_octave));
    return t_llrat(t_urrat<int>(mc));
}

t_pitch::_stepsAndMC t_pitch::toStepsAndMC() const {
    _stepsAndMC smc;
    smc.steps = (long)p_degree + 7L * (long)p_octave;
    smc.mc = t_rat<int>(toMC());
    return smc;
}

t_pitch t_pitch::fromMC(double mc) {
    return fromMC(mc, 0, ACCIDENTALS_AUTO, nullptr, nullptr);
}

t_pitch t_pitch::fromMC(double mc, long tone_division, _accidentals_preferences pref) {
    return fromMC(mc, tone_division, pref, nullptr, nullptr);
}

// Snaps mc to a grid of tone_division steps per whole tone, then picks a natural from four sources
// in turn: position_table, degree_table, an exact natural, and the two neighbours with pref. A
// later source is tried only while degree is still negative. Division 0 uses an eighth-tone grid
// just to choose the letter. The position table is indexed 0..47, the degree table 0..6, and both
// hold alterations in whole tones.
t_pitch t_pitch::fromMC(double mc, long tone_division, _accidentals_preferences pref, t_llrat* degree_table,
                        t_llrat* position_table) {
    const int* T = pitch_natural_semitones;
    long d = tone_division != 0 ? tone_division : 8;
    long o = lumo_double_to_int(std::floor(mc / 1200.));
    double step = 200. / (double)d;
    long long n = pitch_round((mc - 1200. * (double)o) / step);
    long long N = 6 * (long long)d;
    // Rounding can reach the next octave: 1190 at division 4 is 23.8 steps of 50, rounded to 24 of
    // 24, so n becomes 0 and the octave goes up by one.
    long carry = n >= N ? 1 : 0;
    n %= N;
    if (n < 0) n += N;
    double s = (double)n * 12. / (double)N;

    int degree = -1;
    long semitone = 0;
    long a = 0;

    // Only these divisions put each grid point on one of the 48 eighth tones of the octave that
    // index the table.
    if (position_table && (d == 2 || d == 4 || d == 8)) {
        double e = (double)n * 48. / (double)N;
        double er = std::round(e);
        if (std::fabs(e - er) < 0.0005) {
            t_llrat alt = position_table[(long)er];
            t_llrat eights = alt * 8LL;
            if (eights.r_den == 1) {
                // Removing the alteration from the sounding position gives the natural, in
                // semitones. Position 0 with alteration 1/2 gives (0 - 4) / 4 = -1, which matches
                // B; a = -1 then moves it to the octave below, making B sharp.
                double cand = (er - (double)eights.r_num) / 4.;
                for (int k = 0; k < 7; k++) {
                    if (pitch_semitones_match(T[k], cand)) {
                        degree = k;
                        semitone = (long)std::round(cand);
                        if (semitone < 0) {
                            semitone += 12;
                            a = -1;
                        } else if (semitone > 11) {
                            semitone -= 12;
                            a = 1;
                        }
                        break;
                    }
                }
            }
        }
    }

    if (degree < 0 && degree_table) {
        for (int k = 0; k < 7; k++) {
            // Here the table gives each letter its alteration. C with -1/2 lies at -1 and matches
            // s = 11; since s is above the natural and the alteration is negative, the C belongs
            // to the next octave, hence a = 1.
            double shifted = T[k] + 2. * rat2double(degree_table[k]);
            if (pitch_semitones_match(shifted, s)) {
                degree = k;
                semitone = T[k];
                if (s > T[k] && degree_table[k].r_num < 0)
                    a = 1;
                else if (s < T[k] && degree_table[k].r_num > 0)
                    a = -1;
                break;
            }
        }
    }

    if (degree < 0) {
        for (int k = 0; k < 7; k++) {
            if (pitch_semitones_match(T[k], s)) {
                degree = k;
                semitone = T[k];
                break;
            }
        }
    }

    if (degree < 0) {
        for (int k = 0; k < 7; k++) {
            if (T[k] < s && s < T[k + 1]) {
                bool upper;
                if (pref == ACCIDENTALS_FLATS)
                    upper = true;
                else if (pref == ACCIDENTALS_SHARPS)
                    upper = false;
                else {
                    // AUTO takes the nearer natural. At the exact midpoint D, G and A yield to the
                    // upper neighbour, giving E flat, A flat and B flat, while C and F stay,
                    // giving C sharp and F sharp.
                    double m = (T[k] + T[k + 1]) / 2.;
                    bool leans_up = T[k] == 2 || T[k] == 7 || T[k] == 9;
                    upper = leans_up ? s >= m : s > m;
                }
                // This can be 7, the C above B. It needs no special case, because S then runs into
                // the next octave and semitone is 12.
                degree = upper ? k + 1 : k;
                semitone = T[degree];
                break;
            }
        }
        if (degree < 0) {
            degree = 0;
            semitone = 0;
        }
    }

    long S = (o + carry + a) * 7 + degree;
    semitone += 12 * a;

    t_llrat alter;
    if (tone_division != 0) {
        // Both terms are fractions of an octave, and an octave has 6 whole tones. Using the
        // integer n keeps the alteration exactly on the grid.
        alter = (t_llrat(n, N) - t_llrat(semitone, 12)) * 6LL;
    } else {
        // Without a division the alteration keeps the real distance, to a hundredth of a midicent:
        // 6030 becomes C5 raised by 30/200 = 3/20, not by the 1/8 of the grid.
        t_llrat exact(pitch_round(mc * 100.), 100);
        t_pitch nat((int)pitch_pos_mod(S, 7), t_rat<int>(0, 1), (int)pitch_floor_div(S, 7));
        alter = (exact - nat.toMC()) / 200LL;
    }
    return t_pitch((int)pitch_pos_mod(S, 7), t_rat<int>(t_urrat<long long>(alter)), (int)pitch_floor_div(S, 7));
}

bool t_pitch::operator==(t_pitch const& q) const {
    return p_degree == q.p_degree && p_octave == q.p_octave && p_alter == q.p_alter;
}

bool t_pitch::operator!=(t_pitch const& q) const {
    return !(*this == q);
}

// Orders by spelling first: octave, then letter, then midicents. B sharp in octave 4 (6000)
// therefore sorts below C flat in octave 5 (5900), although it sounds higher.
bool t_pitch::operator<(t_pitch const& q) const {
    if (p_octave != q.p_octave) return p_octave < q.p_octave;
    if (p_degree != q.p_degree) return p_degree < q.p_degree;
    return toMC() < q.toMC();
}

bool t_pitch::operator>(t_pitch const& q) const {
    if (p_octave != q.p_octave) return p_octave > q.p_octave;
    if (p_degree != q.p_degree) return p_degree > q.p_degree;
    return toMC() > q.toMC();
}

bool t_pitch::operator<=(t_pitch const& q) const {
    return *this == q || *this < q;
}
bool t_pitch::operator>=(t_pitch const& q) const {
    return *this == q || *this > q;
}

// A degree outside C..B would index the tables out of bounds; such a pitch
// can arrive from lists other objects wrote, and counts as no pitch.
t_pitch t_pitch::operator+(t_pitch const& q) const {
    if (!pitch_degree_valid(p_degree) || !pitch_degree_valid(q.p_degree)) return NaP;
    t_pitch s = t_pitchMatrices::getInstance().getSum(p_degree, q.p_degree);
    s.p_octave = rat_wrap_add(s.p_octave, rat_wrap_add(p_octave, q.p_octave));
    // The table entry already carries the correction for the two letters, so the operands'
    // alterations are added to it rather than replacing it.
    s.p_alter += p_alter + q.p_alter;
    return s;
}

t_pitch& t_pitch::operator+=(t_pitch const& q) {
    *this = *this + q;
    return *this;
}

t_pitch t_pitch::operator-(t_pitch const& q) const {
    if (!pitch_degree_valid(p_degree) || !pitch_degree_valid(q.p_degree)) return NaP;
    t_pitch d = t_pitchMatrices::getInstance().getDiff(p_degree, q.p_degree);
    d.p_octave = rat_wrap_add(d.p_octave, rat_wrap_sub(p_octave, q.p_octave));
    d.p_alter += p_alter - q.p_alter;
    return d;
}

t_pitch t_pitch::operator-() const {
    return C0 - *this;
}

// Steps and midicents are multiplied separately, which keeps the spelling in line with repeated
// addition: E0 times 2 is 4 steps and 800 midicents, G sharp, the same as E + E.
t_pitch t_pitch::operator*(long long n) const {
    _stepsAndMC smc = toStepsAndMC();
    smc.steps = rat_wrap_mul(smc.steps, (long)n);
    smc.mc *= n;
    return t_pitch(smc);
}

t_pitch& t_pitch::operator*=(long long n) {
    *this = *this * n;
    return *this;
}

t_pitch t_pitch::operator*(t_llrat r) const {
    t_rat<long> inv(t_urrat<long long>(r.inv()));
    if (inv.r_num == 0 || inv.r_den == 0) return NaP;
    return *this / r.inv();
}

t_pitch t_pitch::operator/(t_llrat r) const {
    if (r.r_num == 0 || r.r_den == 0) return NaP;
    _stepsAndMC smc = toStepsAndMC();
    // Steps truncate toward zero, while the midicents are divided as a ratio and the alteration
    // takes up the rest. G0 / (3/2): 4 * 2 / 3 = 2 steps and 1400/3 midicents, so E raised by 1/3.
    __int128 steps = (__int128)rat_wrap_mul((long long)smc.steps, r.r_den) / r.r_num;
    smc.steps = (long)steps;
    smc.mc = t_rat<int>(t_urrat<long long>(t_llrat(t_urrat<int>(smc.mc)) / r));
    return t_pitch(smc);
}

t_pitch t_pitch::operator/(long long n) const {
    if (n == 0) return NaP;
    _stepsAndMC smc = toStepsAndMC();
    // The 128-bit quotient avoids the overflow of dividing the smallest long by -1.
    smc.steps = (long)((__int128)smc.steps / n);
    smc.mc = t_rat<int>(t_urrat<long long>(t_llrat(t_urrat<int>(smc.mc)) / n));
    return t_pitch(smc);
}

// The ratio is taken between midicents, so enharmonic spellings of a divisor give the same result.
t_llrat t_pitch::operator/(t_pitch const& q) const {
    t_llrat qmc = q.toMC();
    if (qmc.r_num == 0) error("Illegal division by C0 (or one of its enharmonic pitches) detected.");
    return toMC() / qmc;
}

long long t_pitch::divdiv(t_pitch const& q) const {
    return (long long)(*this / q);
}

t_pitch t_pitch::operator%(t_pitch const& q) const {
    if (q.toMC() == 0) return NaP;
    return *this - q * divdiv(q);
}

// Division by n preserves the midicents, so what remains is the steps lost to truncation. F0 % 2
// gives D0 lowered by a whole tone, which sounds at 0 midicents.
t_pitch t_pitch::operator%(long long n) const {
    if (n == 0) return NaP;
    return *this - (*this / n) * n;
}

t_pitch t_pitch::mod(t_pitch const& q) const {
    t_pitch r = *this % q;
    return toMC() > 0 ? r : -r;
}

t_pitch t_pitch::mod(long long n) const {
    t_pitch r = *this % n;
    return toMC() > 0 ? r : -r;
}

// A pitch at 0 midicents is negated too. Plain C0 is unchanged, but D0 lowered by a whole tone
// comes back as B sharp in octave -1, with the same sound.
t_pitch t_pitch::abs() const {
    return toMC() > 0 ? *this : -*this;
}

int t_pitch::sgn() const {
    t_llrat mc = toMC();
    if (mc > 0) return 1;
    if (mc == 0) return 0;
    return -1;
}

// Moves the letter by n steps and keeps the sound: C sharp with n = 1 becomes D flat.
t_pitch t_pitch::enharm(long n) const {
    _stepsAndMC smc = toStepsAndMC();
    smc.steps = rat_wrap_add(smc.steps, n);
    return t_pitch(smc);
}

namespace {

// Rounds an alteration to the grid of unit g; a tie keeps the point nearer
// zero. An undefined alteration stays undefined.
t_rat<int> pitch_round_alter(t_rat<int> alter, t_rat<int> g) {
    if (alter.r_den == 0) return alter;
    t_rat<int> ratio = alter / g;
    // Truncation makes near the grid point on the zero side and far the next one outward. For 3/8
    // on a grid of 1/2, q is 0, the distances are 3/8 and 1/8, and far wins.
    int q = ratio.r_den == 0 ? ratio.r_num : ratio.r_num / ratio.r_den;
    t_rat<int> near = g * q;
    t_rat<int> far = g * (alter.r_num > 0 ? q + 1 : q - 1);
    t_rat<int> dnear = alter - near, dfar = far - alter;
    if (dnear.r_num < 0) dnear = -dnear;
    if (dfar.r_num < 0) dfar = -dfar;
    return dfar < dnear ? far : near;
}

}  // namespace

t_pitch t_pitch::approx(long long n) const {
    if (n <= 0) return *this;
    t_pitch p = *this;
    p.p_alter = pitch_round_alter(p_alter, t_rat<int>(1, (int)n));
    return p;
}

// Here r is the number of grid points per whole tone, so the grid unit is its inverse.
t_pitch t_pitch::approx(t_rat<int> r) const {
    if (r <= 0) return *this;
    t_pitch p = *this;
    p.p_alter = pitch_round_alter(p_alter, r.inv());
    return p;
}

// Halves go away from zero, unlike the alteration rounding above. At division 4, 6025 becomes
// 6050, while C5 raised by 1/8 rounds to plain C5.
double t_pitch::approx(double mc, double division) {
    if (division <= 0) return mc;
    double step = 200. / division;
    long long k = mc > 0 ? lumo_double_to_llong(mc / step + 0.5) : lumo_double_to_llong(mc / step - 0.5);
    return (double)k * step;
}

t_llrat t_pitch::approx(t_llrat mc, t_llrat division) {
    if (division <= 0) return mc;
    t_llrat step = t_llrat(200, 1) / division;
    t_llrat k = mc / step + (mc > 0 ? t_llrat(1, 2) : t_llrat(-1, 2));
    return step * (long long)k;
}

long t_pitch::toTextBuf(char* buffer, long size, bool with_octave, bool plain_negative, bool add_space) const {
    if (!buffer || size <= 0) return -1;
    pitch_writer w{buffer, size, 0, false};
    if (p_alter == illegal || !pitch_degree_valid(p_degree)) {
        w.puts("NaP");
        w.finish(add_space);
        return w.count;
    }
    t_pitch shown = *this;
    bool negated = false;
    // Below octave 0 the default form is a minus sign and the inverted interval: A flat in octave
    // -1 (-400) is written as -E0. With plain_negative the octave number carries the sign instead.
    if (p_octave < 0 && !plain_negative) {
        w.put('-');
        shown = C0 - *this;
        negated = true;
    }
    w.put(degree2name[shown.p_degree]);

    t_rat<int> r = shown.p_alter;
    const t_rat<int> eighth(1, 8), quarter(1, 4), half(1, 2), whole(1, 1);
    // Takes the largest symbol that fits each time, so 7/8 is written #q^. What is left, below an
    // eighth, goes to the tail as a fraction: C5 raised by 3/16 is C^5+1/16t.
    while (r >= eighth && !w.full) {
        if (r >= whole) {
            w.put('x');
            r -= whole;
        } else if (r >= half) {
            w.put('#');
            r -= half;
        } else if (r >= quarter) {
            w.put('q');
            r -= quarter;
        } else {
            w.put('^');
            r -= eighth;
        }
    }
    // There is no symbol for a whole tone down, so -1 comes out as bb. Stopping on a full buffer
    // spares the remaining rounds for a very large alteration.
    while (r <= -eighth && !w.full) {
        if (r <= -half) {
            w.put('b');
            r += half;
        } else if (r <= -quarter) {
            w.put('d');
            r += quarter;
        } else {
            w.put('v');
            r += eighth;
        }
    }
    if (negated) r = -r;

    if (!w.full) {
        char tail[64];
        // Negative fractions need no sign in the format, since %d prints the minus of the
        // numerator.
        if (with_octave) {
            if (r > 0)
                snprintf_zero(tail, sizeof(tail), "%d+%d/%dt", shown.p_octave, r.r_num, r.r_den);
            else if (r < 0)
                snprintf_zero(tail, sizeof(tail), "%d%d/%dt", shown.p_octave, r.r_num, r.r_den);
            else
                snprintf_zero(tail, sizeof(tail), "%d", shown.p_octave);
        } else {
            if (r > 0)
                snprintf_zero(tail, sizeof(tail), "+%d/%dt", r.r_num, r.r_den);
            else if (r < 0)
                snprintf_zero(tail, sizeof(tail), "%d/%dt", r.r_num, r.r_den);
            else
                tail[0] = 0;
        }
        w.puts(tail);
    }
    w.finish(add_space);
    return w.count;
}

// Text beyond 32767 characters is cut by the writer; a failed allocation gives the empty symbol.
t_symbol* t_pitch::toSym(bool with_octave, bool plain_negative) const {
    const long size = 32768;
    char* buf = (char*)sysmem_newptr(size);
    if (!buf) return gensym("");
    toTextBuf(buf, size, with_octave, plain_negative, false);
    t_symbol* s = gensym(buf);
    sysmem_freeptr(buf);
    return s;
}

// Letters before c wrap to the end of the octave: a is -2 + 7 = 5. Nothing is checked, and h would
// also give 5, so the caller must pass only a letter from a to g, in either case.
int t_pitch::text2degree(char c) {
    int lower = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
    int d = lower - 'c';
    if (lower < 'c') d += 7;
    return d;
}

// Sums symbols in any order and leaves the cursor on the first other character, the terminating
// zero included. The cursor must already be past the note letter, because b and d are read here as
// alterations.
t_rat<int> t_pitch::text2alter(char** cursor) {
    t_rat<int> sum(0, 1);
    for (;; (*cursor)++) {
        switch (**cursor) {
            case 'x': sum += dblsharp; break;
            case '#': sum += sharp; break;
            case 'q': sum += qrtrsharp; break;
            case '^': sum += eighthsharp; break;
            case 'b': sum += flat; break;
            case 'd': sum += qrtrflat; break;
            case 'v': sum += eighthflat; break;
            default: return sum;
        }
    }
}

t_pitch operator*(long long n, t_pitch const& p) {
    return p * n;
}
t_pitch operator*(t_llrat r, t_pitch const& p) {
    return p * r;
}
