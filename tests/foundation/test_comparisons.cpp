// The two orders of values, their equalities and the order of lists.
#include "fixture.h"
#include "llll_check.h"

#include "foundation/llll_append.h"
#include "foundation/llll_comparisons.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

t_hatom lng(long long n) {
    t_hatom h;
    hatom_setlong(&h, n);
    return h;
}
// The tables also pass a denominator of 0 to get 1/0, -1/0 and 0/0, and their expected answers
// depend on those values staying distinct.
t_hatom rat(long long n, long long d) {
    t_hatom h;
    hatom_setrational_from_elems(&h, n, d);
    return h;
}
t_hatom dbl(double x) {
    t_hatom h;
    hatom_setdouble(&h, x);
    return h;
}
t_hatom sym(const char* s) {
    t_hatom h;
    hatom_setsym(&h, gensym(s));
    return h;
}
// The alteration is a fraction of a whole tone, so 1/2 adds 100 midicents. Degree 0 in octave 5 is
// 6000, which makes pitch(0, 1, 2, 5) equal to 6100 and pitch(0, 1, 2000, 5) equal to 6000.1.
t_hatom pitch(int degree, int alt_num, int alt_den, int octave) {
    t_hatom h;
    hatom_setpitch_from_elems(&h, degree, t_rat<int>(alt_num, alt_den), octave);
    return h;
}
// Tests pass addresses of local ints here. Only the address takes part in a comparison, never the
// value behind it.
t_hatom obj(void* p) {
    t_hatom h;
    hatom_setobj(&h, p);
    return h;
}
// Only the type is set and the value field is left alone, so expected answers for such a value can
// rest on nothing but its type.
t_hatom null_value() {
    t_hatom h;
    h.type = H_NULL;
    return h;
}
// The test that built the list keeps it alive while its table is in use and frees it afterwards.
t_hatom sub(t_llll* ll) {
    t_hatom h;
    hatom_setllll(&h, ll);
    return h;
}

// Cross products of terms near 2^62 reach about 2^124, beyond 64 bits and beyond the precision of
// a double.
const long long two62 = 1LL << 62;

// One row of an order table. The type-ranked test uses the same struct, and there leq holds the
// expected answer of that other order.
struct order_case {
    const char* what;
    t_hatom a, b;
    long leq;  // a <= b in the cross-type order
};

}  // namespace

TEST(CrossTypeOrder, NumbersCompareByValueWhateverTheirTypes) {
    // In the exact-product rows, (2^62 - 1) squared exceeds 2^62 * (2^62 - 2) by exactly 1, so any
    // rounding would make the two fractions look equal. Likewise LLONG_MAX / 2 lies just 1/2 below
    // 2^62. In the pitch rows, C5 is 6000 and C#5 is 6100, and 12001/2 is 6000.5.
    const order_case cases[] = {
        {"long long", lng(1), lng(2), 1},
        {"long long reversed", lng(2), lng(1), 0},
        {"long rational", lng(1), rat(1, 2), 0},
        {"rational long", rat(1, 2), lng(1), 1},
        {"long double equal", lng(1), dbl(1.0), 1},
        {"double long equal", dbl(1.0), lng(1), 1},
        {"rational double", rat(1, 3), dbl(0.3), 0},
        {"double rational", dbl(0.3), rat(1, 3), 1},
        {"long below +inf", lng(5), rat(1, 0), 1},
        {"+inf above long", rat(1, 0), lng(5), 0},
        {"-inf below long", rat(-1, 0), lng(5), 1},
        {"long above -inf", lng(5), rat(-1, 0), 0},
        {"-inf below +inf", rat(-1, 0), rat(1, 0), 1},
        {"+inf above double", rat(1, 0), dbl(1e308), 0},
        {"near 2^62, exact products", rat(two62 - 1, two62), rat(two62 - 2, two62 - 1), 0},
        {"near 2^62, reversed", rat(two62 - 2, two62 - 1), rat(two62 - 1, two62), 1},
        {"long against big rational", lng(two62), rat(LLONG_MAX, 2), 0},
        {"NaN on the left", dbl(NAN), lng(1), 0},
        {"NaN on the right", lng(1), dbl(NAN), 0},
        {"long against pitch C5", lng(6000), pitch(0, 0, 1, 5), 1},
        {"pitch C5 against long", pitch(0, 0, 1, 5), lng(6000), 1},
        {"pitch C#5 against long", pitch(0, 1, 2, 5), lng(6050), 0},
        {"long against pitch C#5", lng(6050), pitch(0, 1, 2, 5), 1},
        {"pitch against double", pitch(0, 1, 2, 5), dbl(6100.5), 1},
        {"double against pitch", dbl(6100.5), pitch(0, 1, 2, 5), 0},
        {"rational against pitch", rat(12001, 2), pitch(0, 0, 1, 5), 0},
        {"pitch against rational", pitch(0, 0, 1, 5), rat(12001, 2), 1},
        {"pitch against pitch", pitch(1, 0, 1, 5), pitch(0, 1, 1, 5), 0},
        // Zero denominators go through the same cross products, so 0/0 is
        // <= everything and everything <= 0/0, and the two infinities are
        // each <= the other; only against a pitch do they answer false.
        {"+inf against -inf", rat(1, 0), rat(-1, 0), 1},
        {"0/0 against long", rat(0, 0), lng(5), 1},
        {"long against 0/0", lng(5), rat(0, 0), 1},
        {"0/0 against rational", rat(0, 0), rat(-1, 2), 1},
        {"rational against 0/0", rat(-1, 2), rat(0, 0), 1},
        {"0/0 against +inf", rat(0, 0), rat(1, 0), 1},
        {"+inf against 0/0", rat(1, 0), rat(0, 0), 1},
        {"0/0 against double", rat(0, 0), dbl(-2.5), 1},
        {"double against 0/0", dbl(-2.5), rat(0, 0), 1},
        {"infinite double against +inf, a NaN product", dbl(INFINITY), rat(1, 0), 0},
        {"+inf against pitch", rat(1, 0), pitch(0, 0, 1, 5), 0},
        {"pitch against +inf", pitch(0, 0, 1, 5), rat(1, 0), 0},
        {"-inf against pitch", rat(-1, 0), pitch(0, 0, 1, 5), 0},
        {"pitch against -inf", pitch(0, 0, 1, 5), rat(-1, 0), 0},
        {"0/0 against pitch", rat(0, 0), pitch(0, 0, 1, 5), 0},
        {"pitch against 0/0", pitch(0, 0, 1, 5), rat(0, 0), 0},
    };
    for (const order_case& c : cases) {
        EXPECT_EQ(c.leq, llll_leq_hatom(&c.a, &c.b)) << c.what;
        // Swapping the arguments must turn one order into the other in every row, the NaN and
        // zero-denominator ones included.
        EXPECT_EQ(c.leq, llll_geq_hatom(&c.b, &c.a)) << c.what;
        // The strict form is the plain negation, so it answers 1 when a NaN makes the first answer
        // 0. A result of 1 therefore doesn't prove that the first value is larger.
        EXPECT_EQ(!c.leq, llll_gt_hatom(&c.a, &c.b)) << c.what;
    }
}

TEST(CrossTypeOrder, NumbersThenSymbolsThenListsThenTheRest) {
    t_llll* empty = llll_get();
    // Which of the two has the lower address is not fixed, so the address rows choose their
    // operands with &x < &y.
    int x, y;
    // The kind decides first: the number 100 comes before any symbol. Symbols compare by bytes,
    // which puts B before a. A null value and an object are each at most the other, so neither row
    // answers 0.
    const order_case cases[] = {
        {"number before symbol", lng(100), sym("a"), 1},
        {"symbol after number", sym("a"), lng(100), 0},
        {"symbols by bytes", sym("B"), sym("a"), 1},
        {"symbols by bytes reversed", sym("a"), sym("B"), 0},
        {"symbol before list", sym("zzz"), sub(empty), 1},
        {"list after symbol", sub(empty), sym("zzz"), 0},
        {"list before object", sub(empty), obj(&x), 1},
        {"object after list", obj(&x), sub(empty), 0},
        {"objects by address", obj(&x < &y ? &x : &y), obj(&x < &y ? &y : &x), 1},
        {"objects by address reversed", obj(&x < &y ? &y : &x), obj(&x < &y ? &x : &y), 0},
        {"null against object", null_value(), obj(&x), 1},
        {"object against null", obj(&x), null_value(), 1},
        {"null against null", null_value(), null_value(), 1},
    };
    for (const order_case& c : cases) EXPECT_EQ(c.leq, llll_leq_hatom(&c.a, &c.b)) << c.what;
    // The first row's long serves here as an ordinary valid value. A null pointer on either side
    // answers 0, unlike a value of type H_NULL, which can be compared.
    EXPECT_EQ(0, llll_leq_hatom(nullptr, &cases[0].a));
    EXPECT_EQ(0, llll_leq_hatom(&cases[0].a, nullptr));
    // Unlike the list forms, the strict value orders are bare negations.
    EXPECT_EQ(1, llll_gt_hatom(nullptr, &cases[0].a));
    EXPECT_EQ(1, llll_lt_hatom(&cases[0].a, nullptr));
    // The table's values refer to this list, so it is freed only after the last comparison.
    llll_free(empty);
}

TEST(TypeRankedOrder, RanksTypesAndComparesWithinOne) {
    t_llll* one = support_llll_build("[1]");
    t_llll* two = support_llll_build("[2]");
    int x;
    // The type decides before the value: the long 100 comes before the rational 1/2, and 1/0 is
    // still a rational, so it comes before even -1e308 as a double. Values are compared only when
    // both types are the same. H_NULL and a long answer 1 both ways, yet an object against H_NULL
    // answers 0.
    const order_case cases[] = {
        {"long before rational", lng(100), rat(1, 2), 1},
        {"rational after long", rat(1, 2), lng(100), 0},
        {"rational before double", rat(7, 2), dbl(0.5), 1},
        {"double before pitch", dbl(1e9), pitch(0, 0, 1, 0), 1},
        {"pitch before symbol", pitch(6, 1, 1, 9), sym("a"), 1},
        {"symbol before list", sym("z"), sub(one), 1},
        {"rationals by value", rat(1, 3), rat(1, 2), 1},
        {"rationals by value reversed", rat(1, 2), rat(1, 3), 0},
        {"doubles by value", dbl(2.5), dbl(2.0), 0},
        {"lists by the list order", sub(two), sub(one), 0},
        {"lists by the list order reversed", sub(one), sub(two), 1},
        {"unranked first", null_value(), lng(1), 1},
        {"unranked second", lng(1), null_value(), 1},
        {"object before unranked", obj(&x), null_value(), 0},
        {"+inf above rational", rat(1, 0), rat(1, 2), 0},
        {"rational below +inf", rat(1, 2), rat(1, 0), 1},
        {"-inf below rational", rat(-1, 0), rat(-1, 2), 1},
        {"rational above -inf", rat(-1, 2), rat(-1, 0), 0},
        {"+inf against -inf", rat(1, 0), rat(-1, 0), 1},
        {"-inf against +inf", rat(-1, 0), rat(1, 0), 1},
        {"0/0 against rational", rat(0, 0), rat(1, 2), 1},
        {"rational against 0/0", rat(1, 2), rat(0, 0), 1},
        {"-inf still ranks after every long", lng(LLONG_MAX), rat(-1, 0), 1},
        {"+inf still ranks before every double", rat(1, 0), dbl(-1e308), 1},
        {"0/0 still ranks before a pitch", rat(0, 0), pitch(0, 0, 1, 0), 1},
        {"pitch after 0/0", pitch(0, 0, 1, 0), rat(0, 0), 0},
    };
    for (const order_case& c : cases) {
        EXPECT_EQ(c.leq, llll_leq_hatom_matchtype(&c.a, &c.b)) << c.what;
        // The reversed form has to agree under swapped arguments here too, even in rows where both
        // directions answer 1, such as 1/0 against -1/0.
        EXPECT_EQ(c.leq, llll_geq_hatom_matchtype(&c.b, &c.a)) << c.what;
    }
    llll_free(one);
    llll_free(two);
}

TEST(ValueEquality, CrossTypeAndTyped) {
    // Each row holds two answers: whether the values are equal with types ignored, and whether
    // they are equal when the types must match as well.
    struct eq_case {
        const char* what;
        t_hatom a, b;
        long ignoretype, matchtype;
    };
    int x;
    // The pitch in the rational row is 6000.1 while 12001/2 is 6000.5, so they differ by value and
    // not only by type. Equality is not the same as being at most each other: an infinite double
    // equals 1/0 here, though the cross-type order answers 0 for that pair.
    const eq_case cases[] = {
        {"1 and 1.0", lng(1), dbl(1.0), 1, 0},
        {"1/2 and 0.5", rat(1, 2), dbl(0.5), 1, 0},
        {"long and pitch of its midicents", lng(6100), pitch(0, 1, 2, 5), 1, 0},
        {"rational and pitch", rat(12001, 2), pitch(0, 1, 2000, 5), 0, 0},
        {"same symbol", sym("a"), sym("a"), 1, 1},
        {"different symbols", sym("a"), sym("b"), 0, 0},
        {"symbol and number", sym("1"), lng(1), 0, 0},
        {"NaN never equals", dbl(NAN), dbl(NAN), 0, 0},
        {"zero and minus zero", dbl(0.0), dbl(-0.0), 1, 1},
        {"infinity and its double", rat(1, 0), dbl(INFINITY), 1, 0},
        {"null and null", null_value(), null_value(), 1, 1},
        {"null and a long", null_value(), lng(0), 0, 0},
        {"same object", obj(&x), obj(&x), 1, 1},
    };
    for (const eq_case& c : cases) {
        EXPECT_EQ(c.ignoretype, llll_eq_hatom_ignoretype(&c.a, &c.b)) << c.what;
        // Mixed types may be handled by different branches depending on which comes first, so the
        // loose equality is asked both ways.
        EXPECT_EQ(c.ignoretype, llll_eq_hatom_ignoretype(&c.b, &c.a)) << c.what << " (swapped)";
        EXPECT_EQ(c.matchtype, llll_eq_hatom_matchtype(&c.a, &c.b)) << c.what;
    }
}

// A pitch whose midicents are not whole must not equal the truncated long
// from one side only: the equality is symmetric over every pair of numbers.
TEST(ValueEquality, CrossTypeEqualityIsSymmetric) {
    // The set holds 6000 as a long, a double and a pitch, and 6000.1 as a rational, a double and a
    // pitch, next to near misses and the special values 1/0, 0/0 and NaN.
    const t_hatom values[] = {
        lng(6000),         lng(6001),   rat(60001, 10),    rat(12001, 2),
        dbl(6000.0),       dbl(6000.1), pitch(0, 0, 1, 5), pitch(0, 1, 2000, 5),
        pitch(0, 1, 2, 5), rat(1, 0),   rat(0, 0),         dbl(NAN),
    };
    // All 144 ordered pairs are checked, each value with itself included. Only agreement between
    // the two directions is tested, not what the answer is.
    for (const t_hatom& a : values)
        for (const t_hatom& b : values)
            EXPECT_EQ(llll_eq_hatom_ignoretype(&a, &b), llll_eq_hatom_ignoretype(&b, &a))
                << "types " << a.type << " and " << b.type;
    t_hatom fractional = pitch(0, 1, 2000, 5);  // 6000 and 1/10 midicents
    t_hatom whole = lng(6000);
    // Converting the pitch to a long would give 6000 and a false match, so the fraction must be
    // kept whichever side the pitch is on.
    EXPECT_EQ(0, llll_eq_hatom_ignoretype(&fractional, &whole));
    EXPECT_EQ(0, llll_eq_hatom_ignoretype(&whole, &fractional));
}

TEST(ListOrder, LexicographicWithNesting) {
    struct list_case {
        const char* a;
        const char* b;
        long leq;
    };
    // The first difference decides, and a list that ends early comes first. In [[1] 5] against [[1
    // 0]] the sublist [1] ends before [1 0], so the answer is settled inside the sublist and the 5
    // is never considered. 1 and 1. tie, which gives 1 in both directions.
    const list_case cases[] = {
        {"[1 2]", "[1 2 3]", 1},
        {"[1 3]", "[1 2 3]", 0},
        {"[]", "[5 a]", 1},
        {"[5 a]", "[]", 0},
        {"[1 2]", "[1. 2]", 1},
        {"[1. 2]", "[1 2]", 1},
        {"[[1 2] 3]", "[[1 2] 4]", 1},
        {"[[1 2] 4]", "[[1 2] 3]", 0},
        {"[[1 3]]", "[[1 2 5]]", 0},
        {"[[1] 5]", "[[1 0]]", 1},
        {"[[1 0]]", "[[1] 5]", 0},
        {"[a]", "[[a]]", 1},
        {"[[a]]", "[a]", 0},
        {"[1/2 [x [y]]]", "[0.5 [x [y]]]", 1},
    };
    for (const list_case& c : cases) {
        support_llll_ptr a = support_build(c.a), b = support_build(c.b);
        EXPECT_EQ(c.leq, llll_leq(a.get(), b.get())) << c.a << " <= " << c.b;
        EXPECT_EQ(c.leq, llll_geq(b.get(), a.get())) << c.a << " <= " << c.b;
        // For two real lists the strict form is the negation, so lists that tie, such as [1 2] and
        // [1. 2], are not greater than each other.
        EXPECT_EQ(!c.leq, llll_gt(a.get(), b.get())) << c.a << " <= " << c.b;
    }
    support_llll_ptr a = support_build("[1]");
    // A null list cannot be ordered: the answer is 0 on either side, while an empty list comes
    // before a filled one.
    EXPECT_EQ(0, llll_leq(a.get(), nullptr));
    EXPECT_EQ(0, llll_leq(nullptr, a.get()));
}

TEST(ListEquality, ShapeAndValues) {
    struct eq_case {
        const char* a;
        const char* b;
        long ignoretype, matchtype;
    };
    // [1 [2 3]] and [1 [2] 3] hold the same leaves in the same order, so the comparison has to
    // notice where a sublist closes. A single 1 against 1. is enough to make only the typed answer
    // fail.
    const eq_case cases[] = {
        {"[1 [2 3] a]", "[1 [2 3] a]", 1, 1},
        {"[1 [2 3] a]", "[1. [2 3] a]", 1, 0},
        {"[1 [2 3]]", "[1 [2 3] a]", 0, 0},
        {"[1 [2 3]]", "[1 [2] 3]", 0, 0},
        {"[[]]", "[[]]", 1, 1},
        {"[[]]", "[]", 0, 0},
        {"[1/2]", "[0.5]", 1, 0},
    };
    for (const eq_case& c : cases) {
        support_llll_ptr a = support_build(c.a), b = support_build(c.b);
        EXPECT_EQ(c.ignoretype, llll_eq_ignoretype(a.get(), b.get())) << c.a << " vs " << c.b;
        EXPECT_EQ(c.matchtype, llll_eq_matchtype(a.get(), b.get())) << c.a << " vs " << c.b;
        EXPECT_EQ(!c.ignoretype, llll_neq_ignoretype(a.get(), b.get())) << c.a << " vs " << c.b;
        EXPECT_EQ(!c.matchtype, llll_neq_matchtype(a.get(), b.get())) << c.a << " vs " << c.b;
    }
    // Two null lists do not count as equal, and the unequal form then answers 1. Callers that
    // treat null as an empty list must check for it first.
    EXPECT_EQ(0, llll_eq_ignoretype(nullptr, nullptr));
    EXPECT_EQ(1, llll_neq_matchtype(nullptr, nullptr));
}

TEST(ListOrder, ElementFormsAnswerFalseForNull) {
    support_llll_ptr ll = support_build("[1 2]");
    t_llllelem* a = ll->head;
    t_llllelem* b = ll->tail;
    // These functions have the three-argument form that the sort comparators use; the first
    // argument is passed as null throughout. The two equality forms take just the elements.
    EXPECT_EQ(1, llll_leq_elem(nullptr, a, b));
    EXPECT_EQ(0, llll_geq_elem(nullptr, a, b));
    EXPECT_EQ(1, llll_lt_elem(nullptr, a, b));
    EXPECT_EQ(0, llll_gt_elem(nullptr, a, b));
    EXPECT_EQ(1, llll_leq_elem_matchtype(nullptr, a, b));
    EXPECT_EQ(0, llll_geq_elem_matchtype(nullptr, a, b));
    EXPECT_EQ(0, llll_eq_elem_ignoretype(a, b));
    EXPECT_EQ(1, llll_eq_elem_matchtype(a, a));
    // All six functions must have the same type to share this list, so a changed signature in one
    // of them stops the loop from compiling.
    for (auto fn :
         {llll_leq_elem, llll_geq_elem, llll_lt_elem, llll_gt_elem, llll_leq_elem_matchtype, llll_geq_elem_matchtype}) {
        // With a null element even the strict forms answer 0. Here llll_lt_elem is not the
        // negation of llll_geq_elem, unlike the strict orders on bare values.
        EXPECT_EQ(0, fn(nullptr, a, nullptr));
        EXPECT_EQ(0, fn(nullptr, nullptr, b));
    }
    EXPECT_EQ(0, llll_eq_elem_ignoretype(nullptr, b));
    EXPECT_EQ(0, llll_eq_elem_matchtype(a, nullptr));
}

// Lists nested 100000 levels deep compare without growing the call stack.
TEST(ListOrder, DeepNestingIsWalkedWithoutRecursion) {
    t_llll* a = support_llll_build("[1]");
    // This adds 100000 levels with a single element each, so the only value that can differ lies
    // at the very bottom.
    llll_wrap(&a, 100000);
    t_llll* b = llll_clone(a);
    // The equal pair comes first, because it forces each comparison to go down to the innermost
    // value and all the way back out.
    EXPECT_EQ(1, llll_eq_ignoretype(a, b));
    EXPECT_EQ(1, llll_eq_matchtype(a, b));
    EXPECT_EQ(1, llll_leq(a, b));
    // Make the innermost value of b larger: a stays below b, not the reverse.
    t_llll* inner = b;
    while (inner->head->value.type == H_LLLL) inner = inner->head->value.h_w.w_llll;
    // The loop stops at the first value that is not a list, which is the long 1. Its type stays
    // the same, so writing the number alone is enough.
    inner->head->value.h_w.w_long = 2;
    EXPECT_EQ(0, llll_eq_ignoretype(a, b));
    EXPECT_EQ(1, llll_leq(a, b));
    // Asking in the other direction shows that the difference at the bottom really decides the
    // result, since equal lists would answer 1 both ways.
    EXPECT_EQ(0, llll_leq(b, a));
    llll_free(a);
    llll_free(b);
}
