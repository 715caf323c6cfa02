// Typed values: normalised rational storage, conversions between the
// numeric types, host atoms, equality, truth and function references.
#include "fixture.h"
#include "values/hatom.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

typedef t_rat<long long> R;

t_hatom make_long(long long n) {
    t_hatom h;
    hatom_setlong(&h, n);
    return h;
}
t_hatom make_double(double x) {
    t_hatom h;
    hatom_setdouble(&h, x);
    return h;
}
// Writes the fields directly instead of going through a setter, so forms such as 2/4, 12200/2 or
// 7/0 stay exactly as given. A setter would store 12200/2 as the long 6100.
t_hatom make_rat(long long num, long long den) {
    t_hatom h;
    h.h_w.w_rat = genrat_noreduce(num, den);
    h.type = H_RAT;
    return h;
}
t_hatom make_pitch(t_pitch p) {
    t_hatom h;
    hatom_setpitch(&h, p);
    return h;
}
t_hatom make_sym(const char* s) {
    t_hatom h;
    hatom_setsym(&h, gensym(s));
    return h;
}

TEST(Hatom, RationalSettersNormalise) {
    // A fraction that reduces to denominator 1 becomes a long, and a negative denominator hands
    // its sign to the numerator: 6/-4 becomes -3/2. A zero denominator stays rational, with the
    // numerator cut down to its sign, so 5/0 is stored as 1/0.
    struct {
        long long num, den;
        uint32_t type;
        long long want_num, want_den;
    } cases[] = {
        {6, 3, H_LONG, 2, 1},  {6, -4, H_RAT, -3, 2}, {0, 5, H_LONG, 0, 1},   {5, 0, H_RAT, 1, 0},
        {-5, 0, H_RAT, -1, 0}, {0, 0, H_RAT, 0, 0},   {-9, -3, H_LONG, 3, 1}, {3, 9, H_RAT, 1, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
        t_hatom h;
        hatom_setrational_from_elems(&h, c.num, c.den);
        // Asserted, not just expected, because the branch below picks which member of the value to
        // read by this type.
        ASSERT_EQ(hatom_gettype(&h), c.type);
        if (c.type == H_LONG) {
            EXPECT_EQ(hatom_getlong(&h), c.want_num);
        } else {
            EXPECT_EQ(h.h_w.w_rat.num(), c.want_num);
            EXPECT_EQ(h.h_w.w_rat.den(), c.want_den);
        }
        // The second setter takes the unreduced fraction whole. Equality compares values as
        // stored, so a match means both setters reach the same type and the same reduced form.
        t_hatom g;
        hatom_setrational(&g, genrat_noreduce(c.num, c.den));
        EXPECT_EQ(hatom_eq(&g, &h), 1);
    }
}

TEST(Hatom, NumericGetters) {
    const double inf = std::numeric_limits<double>::infinity();
    // With a zero denominator the long is 0, while the double follows floating-point division: 7/0
    // is infinite and 0/0 is NaN. NaN needs isnan, since it compares equal to nothing.
    t_hatom seven_zero = make_rat(7, 0);
    EXPECT_EQ(hatom_getlong(&seven_zero), 0);
    EXPECT_EQ(hatom_getdouble(&seven_zero), inf);
    t_hatom zero_zero = make_rat(0, 0);
    EXPECT_TRUE(std::isnan(hatom_getdouble(&zero_zero)));

    // Longs are cut towards zero, so -7/2 gives -3 and -0.25 gives 0. Doubles become nearby simple
    // fractions: 1./3. gives 1/3, and 1e-6 is small enough to give 0/1. A pitch reads as cents,
    // 6100 for the C sharp. NaP and symbols read as 0, or as 0/0 when a rational is asked for.
    struct {
        t_hatom h;
        long long l;
        double d;
        R r;
    } cases[] = {
        {make_long(-7), -7, -7., R(-7, 1)},
        {make_rat(-7, 2), -3, -3.5, R(-7, 2)},
        {make_double(2.9), 2, 2.9, R(29, 10)},
        {make_double(-0.25), 0, -0.25, R(-1, 4)},
        {make_double(1. / 3.), 0, 1. / 3., R(1, 3)},
        {make_double(1e-6), 0, 1e-6, R(0, 1)},
        {make_pitch(t_pitch(0, t_pitch::sharp, 5)), 6100, 6100., R(6100, 1)},
        {make_pitch(t_pitch::NaP), 0, 0., R(0, 0)},
        {make_sym("foo"), 0, 0., R(0, 0)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(hatom_getlong(&c.h), c.l);
        EXPECT_DOUBLE_EQ(hatom_getdouble(&c.h), c.d);
        EXPECT_EQ(hatom_getrational(&c.h), c.r);
    }
}

TEST(Hatom, HugeAndNanDoublesSaturate) {
    // Doubles beyond the range of long long stop at its ends and NaN gives 0, where a plain cast
    // would be undefined behaviour.
    struct {
        double x;
        long long l;
    } cases[] = {{1e300, LLONG_MAX}, {-1e300, LLONG_MIN}, {NAN, 0}, {-0.9, 0}};
    for (auto& c : cases) {
        t_hatom h = make_double(c.x);
        EXPECT_EQ(hatom_getlong(&h), c.l);
        hatom_getrational(&h);  // must not overflow
        hatom_getpitch(&h, 0, ACCIDENTALS_AUTO);
    }
    // The true quotient is 2 to the 63rd, one more than LLONG_MAX, so dividing directly would
    // overflow. The getter is expected to answer LLONG_MIN.
    t_hatom stored = make_rat(LLONG_MIN, -1);  // storable without normalisation
    EXPECT_EQ(hatom_getlong(&stored), LLONG_MIN);
}

TEST(Hatom, PitchGetter) {
    t_hatom l = make_long(6100), r = make_rat(12200, 2), d = make_double(6050.), s = make_sym("x");
    // The same 6100 is spelled as degree 0 sharp or degree 1 flat, depending on the accidentals
    // argument alone.
    EXPECT_EQ(hatom_getpitch(&l, 0, ACCIDENTALS_AUTO), t_pitch(0, t_pitch::sharp, 5));
    EXPECT_EQ(hatom_getpitch(&l, 0, ACCIDENTALS_FLATS), t_pitch(1, t_pitch::flat, 5));
    EXPECT_EQ(hatom_getpitch(&r, 0, ACCIDENTALS_AUTO), t_pitch(0, t_pitch::sharp, 5));
    // 6050 lies halfway between 6000 and 6100, and with 4 as the second argument it is spelled
    // with a quarter-tone sharp.
    EXPECT_EQ(hatom_getpitch(&d, 4, ACCIDENTALS_AUTO), t_pitch(0, t_pitch::qrtrsharp, 5));
    // A symbol and a null pointer both fall back to C0, not to NaP.
    EXPECT_EQ(hatom_getpitch(&s, 0, ACCIDENTALS_AUTO), t_pitch::C0);
    EXPECT_EQ(hatom_getpitch(nullptr, 0, ACCIDENTALS_AUTO), t_pitch::C0);
    t_hatom p = make_pitch(t_pitch(3, t_pitch::sharp, 2));
    // A stored pitch comes back as it is: neither the 2 nor the preference for flats respells its
    // sharp.
    EXPECT_EQ(hatom_getpitch(&p, 2, ACCIDENTALS_FLATS), t_pitch(3, t_pitch::sharp, 2));
    t_hatom q;
    hatom_setpitch_from_elems(&q, 4, t_pitch::flat, 3);
    EXPECT_EQ(hatom_gettype(&q), (uint32_t)H_PITCH);
    EXPECT_EQ(q.h_w.w_pitch, t_pitch(4, t_pitch::flat, 3));
}

TEST(Hatom, PointersAndNull) {
    // A null hatom reads as type H_NULL, and each getter answers with its own empty value, which
    // for a rational is 0/0 and not 0/1.
    EXPECT_EQ(hatom_gettype(nullptr), (uint32_t)H_NULL);
    EXPECT_EQ(hatom_getlong(nullptr), 0);
    EXPECT_EQ(hatom_getdouble(nullptr), 0.);
    EXPECT_EQ(hatom_getrational(nullptr), R(0, 0));
    EXPECT_EQ(hatom_getsym(nullptr), nullptr);
    EXPECT_EQ(hatom_getllll(nullptr), nullptr);
    t_hatom s = make_sym("abc");
    EXPECT_EQ(hatom_getsym(&s), gensym("abc"));
    // Getters for another pointer type answer null instead of handing out the symbol's pointer
    // under the wrong type.
    EXPECT_EQ(hatom_getobj(&s), nullptr);
    EXPECT_EQ(hatom_getllll(&s), nullptr);
    EXPECT_EQ(hatom_getfunc(&s), nullptr);
    int token;
    t_hatom o;
    hatom_setobj(&o, &token);
    EXPECT_EQ(hatom_getobj(&o), &token);
    EXPECT_EQ(hatom_getsym(&o), nullptr);
    // Pitches count as numbers; symbols and objects do not.
    EXPECT_EQ(hatom_type_is_number(H_PITCH), 1);
    EXPECT_EQ(hatom_type_is_number(H_SYM), 0);
    EXPECT_EQ(hatom_is_number(&s), 0);
    EXPECT_EQ(hatom_is_number(&o), 0);
}

TEST(Hatom, HostAtoms) {
    t_atom a;
    t_hatom h;
    atom_setlong(&a, 42);
    hatom_setatom(&h, &a);
    EXPECT_EQ(hatom_gettype(&h), (uint32_t)H_LONG);
    EXPECT_EQ(hatom_getlong(&h), 42);
    atom_setfloat(&a, 1.5);
    hatom_setatom(&h, &a);
    EXPECT_EQ(hatom_gettype(&h), (uint32_t)H_DOUBLE);
    atom_setsym(&a, gensym("s"));
    hatom_setatom(&h, &a);
    EXPECT_EQ(hatom_getsym(&h), gensym("s"));
    int token;
    atom_setobj(&a, &token);
    hatom_setatom(&h, &a);
    EXPECT_EQ(hatom_getobj(&h), &token);
    // Atoms without a value leave the hatom as it was.
    hatom_setlong(&h, 7);
    for (short type : {A_SEMI, A_COMMA, A_DOLLAR}) {
        a.a_type = type;
        // The 99 would show up in h if the payload were copied for one of these types.
        a.a_w.w_long = 99;
        hatom_setatom(&h, &a);
        EXPECT_EQ(hatom_gettype(&h), (uint32_t)H_LONG);
        EXPECT_EQ(hatom_getlong(&h), 7);
    }
    a.a_type = A_NOTHING;
    hatom_setatom(&h, &a);
    EXPECT_EQ(hatom_gettype(&h), (uint32_t)H_NOTHING);
    // A_NOTHING replaces the type but leaves the payload, so the 7 from before is still there.
    EXPECT_EQ(h.h_w.w_long, 7);
}

TEST(Hatom, EqualityAndTruth) {
    t_hatom one = make_long(1), one_d = make_double(1.), nan = make_double(NAN);
    t_hatom pz = make_double(0.), nz = make_double(-0.);
    t_hatom null1, null2;
    null1.type = H_NULL;
    null2.type = H_NULL;
    // The payloads differ on purpose: two nulls are equal whatever they carry.
    null1.h_w.w_long = 1;
    null2.h_w.w_long = 2;
    // Types must match before values count, so the long 1 and the double 1. differ. Doubles then
    // compare as numbers, not as bits: NaN differs from itself, while 0. equals -0.
    EXPECT_EQ(hatom_eq(&one, &one_d), 0);
    EXPECT_EQ(hatom_eq(&nan, &nan), 0);
    EXPECT_EQ(hatom_eq(&pz, &nz), 1);
    EXPECT_EQ(hatom_eq(&null1, &null2), 1);
    t_hatom r1 = make_rat(2, 4), r2 = make_rat(1, 2);
    EXPECT_EQ(hatom_eq(&r1, &r2), 0);  // as stored
    t_hatom p1 = make_pitch(t_pitch(6, t_pitch::sharp, 4)), p2 = make_pitch(t_pitch::middleC);
    EXPECT_EQ(hatom_eq(&p1, &p2), 0);
    EXPECT_EQ(hatom_eq(&p2, &p2), 1);
    int a, b;
    t_hatom la, lb;
    // Lists compare by address. These are addresses of plain ints, so neither hatom_eq nor the
    // truth test below may look inside a list.
    hatom_setllll(&la, (struct _llll*)&a);
    hatom_setllll(&lb, (struct _llll*)&b);
    EXPECT_EQ(hatom_eq(&la, &lb), 0);
    EXPECT_EQ(hatom_eq(&la, &la), 1);

    // In this table only a zero long, a zero double and the pitches C0 and NaP are false. NaN,
    // 0/0, 1/0 and null are true, and so is a missing hatom below.
    struct {
        t_hatom h;
        long want;
    } truth[] = {
        {make_long(0), 0},
        {make_long(3), 1},
        {make_double(-0.), 0},
        {make_double(NAN), 1},
        {make_rat(0, 0), 1},
        {make_rat(1, 0), 1},
        {make_pitch(t_pitch::C0), 0},
        {make_pitch(t_pitch::NaP), 0},
        {make_sym("x"), 1},
        {la, 1},
        {null1, 1},
    };
    for (auto& c : truth) EXPECT_EQ(hatom_istrue(&c.h), c.want);
    EXPECT_EQ(hatom_istrue(nullptr), 1);
}

// A function object that only counts its references.
class counting_function : public t_function {
public:
    // Starts at 1 for the test's own hold. The object lives on the stack, so release only counts
    // and must not delete.
    long refs = 1;
    const char* name() const override { return "counting"; }
    long arity() const override { return 1; }
    void retain() override { refs++; }
    void release() override { refs--; }
};

TEST(Hatom, FunctionValuesHoldOneReference) {
    counting_function f;
    t_hatom h;
    hatom_setfunc(&h, &f);
    // Setting the value took a reference of its own, from 1 to 2; the release below gives that one
    // back.
    EXPECT_EQ(f.refs, 2);
    EXPECT_EQ(hatom_getfunc(&h), &f);
    EXPECT_EQ(hatom_gettype(&h), (uint32_t)H_FUNC);
    hatom_func_release(hatom_getfunc(&h));
    EXPECT_EQ(f.refs, 1);
    t_hatom copy = h;
    // Function values compare equal when they name the same function. f is still in scope, so the
    // pointer stays valid after the release above.
    EXPECT_EQ(hatom_eq(&copy, &h), 1);
}

}  // namespace
