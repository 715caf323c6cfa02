// Spelled pitches: a note letter, an octave and an exact alteration in whole
// tones. Arithmetic treats a pitch as an interval above C0; midicents link
// pitches with numbers. The fields are p_degree, p_octave and p_alter (read
// them with degree(), octave(), alter()); the record is 16 bytes and lives
// inside the value word of a typed value.
#pragma once

#include "values/rational.h"

struct t_symbol;

// How fromMC chooses between two naturals; any other value acts as AUTO.
enum _accidentals_preferences {
    ACCIDENTALS_AUTO = 0,
    ACCIDENTALS_SHARPS = 1,  // raise the lower natural
    ACCIDENTALS_FLATS = 2    // lower the upper natural
};

class t_pitchMatrices;

class t_pitch {
public:
    int p_degree;
    int p_octave;
    t_rat<int> p_alter;

    // Diatonic steps above C0 and the midicents, for scaling and division.
    struct _stepsAndMC {
        long steps;
        t_rat<int> mc;
    };

    static const int degree2MC[7];
    static const int degree2PC[14];
    static const int PC2degree[12];
    static const char degree2name[8];

    static t_rat<int> dblsharp;
    static t_rat<int> sharp;
    static t_rat<int> qrtrsharp;
    static t_rat<int> eighthsharp;
    static t_rat<int> natural;
    static t_rat<int> flat;
    static t_rat<int> qrtrflat;
    static t_rat<int> eighthflat;
    static t_rat<int> illegal;
    static t_pitch NaP;
    static t_pitch middleC;
    static t_pitch C0;
    static t_pitchMatrices* pm;

    t_pitch() = default;
    t_pitch(int degree, t_rat<int> const& alter, int octave) : p_degree(degree), p_octave(octave), p_alter(alter) {}
    explicit t_pitch(int degree);
    explicit t_pitch(_stepsAndMC const& smc);

    void set(int degree, t_rat<int> const& alter, int octave) {
        p_degree = degree;
        p_alter = alter;
        p_octave = octave;
    }
    int degree() const { return p_degree; }
    int octave() const { return p_octave; }
    t_rat<int> alter() const { return p_alter; }

    static int degree2MC_safe(int degree);

    t_rat<long long> toMC() const;
    _stepsAndMC toStepsAndMC() const;

    static t_pitch fromMC(double mc);
    static t_pitch fromMC(double mc, long tone_division, _accidentals_preferences pref);
    static t_pitch fromMC(double mc, long tone_division, _accidentals_preferences pref, t_rat<long long>* degree_table,
                          t_rat<long long>* position_table);

    bool operator==(t_pitch const& q) const;
    bool operator!=(t_pitch const& q) const;
    bool operator<(t_pitch const& q) const;
    bool operator>(t_pitch const& q) const;
    bool operator<=(t_pitch const& q) const;
    bool operator>=(t_pitch const& q) const;

    t_pitch operator+(t_pitch const& q) const;
    t_pitch& operator+=(t_pitch const& q);
    t_pitch operator-(t_pitch const& q) const;
    t_pitch operator-() const;
    t_pitch operator*(long long n) const;
    t_pitch& operator*=(long long n);
    t_pitch operator*(t_rat<long long> r) const;
    t_pitch operator/(t_rat<long long> r) const;
    t_pitch operator/(long long n) const;
    t_rat<long long> operator/(t_pitch const& q) const;
    long long divdiv(t_pitch const& q) const;
    t_pitch operator%(t_pitch const& q) const;
    t_pitch operator%(long long n) const;
    t_pitch mod(t_pitch const& q) const;
    t_pitch mod(long long n) const;
    t_pitch abs() const;
    int sgn() const;
    t_pitch enharm(long n) const;
    t_pitch approx(long long n) const;
    t_pitch approx(t_rat<int> r) const;
    static double approx(double mc, double division);
    static t_rat<long long> approx(t_rat<long long> mc, t_rat<long long> division);

    // Returns the count written (without the terminating zero), -1 for a null
    // buffer or a size of 0.
    long toTextBuf(char* buffer, long size, bool with_octave, bool plain_negative, bool add_space) const;
    t_symbol* toSym(bool with_octave, bool plain_negative) const;
    static int text2degree(char c);
    static t_rat<int> text2alter(char** cursor);
};

t_pitch operator*(long long n, t_pitch const& p);
t_pitch operator*(t_rat<long long> r, t_pitch const& p);

// The process-wide tables of interval sums and differences between two
// degrees, indexed [i * 7 + j].
class t_pitchMatrices {
public:
    static t_pitchMatrices& getInstance();
    t_pitch getSum(int i, int j) const { return sum[i * 7 + j]; }
    t_pitch getDiff(int i, int j) const { return diff[i * 7 + j]; }

private:
    t_pitchMatrices();
    t_pitchMatrices(t_pitchMatrices const&) = delete;
    t_pitchMatrices& operator=(t_pitchMatrices const&) = delete;
    t_pitch* sum;
    t_pitch* diff;
};
