// Exact fractions: the unreduced pair t_urrat, the always-reduced t_rat and
// the function interface on t_rat<long long> that the list utilities use.
//
// The terms are public fields r_num and r_den (numerator first); num() and
// den() read them. Term arithmetic wraps in the width of the instantiation,
// as two's-complement hardware does; reductions divide in a wider type so
// that the most negative term never traps.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

// Saturating conversions of doubles to integers (NaN gives 0), so that any
// float a message carries converts without undefined behaviour.
inline long long lumo_double_to_llong(double x) {
    if (x != x) return 0;
    if (x >= 9223372036854775807.) return 9223372036854775807LL;
    if (x <= -9223372036854775808.) return -9223372036854775807LL - 1;
    return (long long)x;
}
inline int lumo_double_to_int(double x) {
    if (x != x) return 0;
    if (x >= 2147483647.) return 2147483647;
    if (x <= -2147483648.) return -2147483647 - 1;
    return (int)x;
}

// The type in which reductions, cross products and gcds are computed.
template <class T>
struct rat_wide_type {
    typedef long long type;
};
template <>
struct rat_wide_type<long long> {
    typedef __int128 type;
};
template <>
struct rat_wide_type<long> {
    typedef __int128 type;
};

// Wrapping term arithmetic: overflow is part of the value model, not an error.
template <class T>
inline T rat_wrap_add(T a, T b) {
    typedef typename std::make_unsigned<T>::type U;
    return (T)((U)a + (U)b);
}
template <class T>
inline T rat_wrap_sub(T a, T b) {
    typedef typename std::make_unsigned<T>::type U;
    return (T)((U)a - (U)b);
}
template <class T>
inline T rat_wrap_mul(T a, T b) {
    typedef typename std::make_unsigned<T>::type U;
    return (T)((U)a * (U)b);
}
template <class T>
inline T rat_wrap_neg(T a) {
    typedef typename std::make_unsigned<T>::type U;
    return (T)(0 - (U)a);
}

// Steps 4 and 5 of the reduction rule on terms held in the wide type: divide
// by the signed gcd, then move the sign to the numerator.
template <class W>
W rat_reduce_wide(W& n, W& d) {
    W g = 1;
    if (n != 1 && d != 1) {
        W a = n > d ? n : d;
        W b = n > d ? d : n;
        while (b != 0) {
            W r = a % b;
            a = b;
            b = r;
        }
        g = a;
        n /= g;
        d /= g;
    }
    if (d < 0) {
        n = -n;
        d = -d;
        g = -g;
    }
    return g;
}

// The reduction rule on a pair of terms of any integer width; returns the
// gcd used, 0 for the special forms 0/0, n/0 and 0/d.
template <class T>
T rat_reduce_terms(T& num, T& den) {
    typedef typename rat_wide_type<T>::type W;
    if (num == 0 && den == 0) return 0;
    if (den == 0) {
        num = num > 0 ? 1 : -1;
        return 0;
    }
    if (num == 0) {
        den = 1;
        return 0;
    }
    W n = num, d = den;
    W g = rat_reduce_wide<W>(n, d);
    // A denominator of the most negative value (one that saturated when read,
    // say) cannot be negated in T: it saturates to the largest value, so the
    // sign stays on the numerator, and the pair is reduced again to stay in
    // lowest terms. The numerator keeps the wrapping of the term arithmetic.
    const W largest = (W)std::numeric_limits<T>::max();
    if (d > largest) {
        d = largest;
        rat_reduce_wide<W>(n, d);
    }
    num = (T)n;
    den = (T)d;
    return (T)g;
}

template <class T>
class t_urrat {
public:
    T r_num;
    T r_den;

    // Left uninitialised, so that values and records stay plain data.
    t_urrat() = default;
    t_urrat(T num, T den) : r_num(num), r_den(den) {}
    // n/1; only the int pair has this form.
    template <class U = T, typename std::enable_if<std::is_same<U, int>::value, int>::type = 0>
    t_urrat(int n) : r_num(n), r_den(1) {}
    // x in thousandths, truncated toward zero (the alteration of a pitch).
    template <class U = T, typename std::enable_if<std::is_same<U, int>::value, int>::type = 0>
    t_urrat(double x) : r_num(lumo_double_to_int(x * 1000.)), r_den(1000) {}
    template <class S, typename std::enable_if<!std::is_same<S, T>::value, int>::type = 0>
    t_urrat(t_urrat<S> const& o) : r_num((T)o.r_num), r_den((T)o.r_den) {}

    T& num() { return r_num; }
    T& den() { return r_den; }
    T const& num() const { return r_num; }
    T const& den() const { return r_den; }

    // Truncation toward zero; the numerator itself when the denominator is 0.
    template <class U = T, typename std::enable_if<std::is_same<U, long long>::value, int>::type = 0>
    operator long long() const {
        if (r_den == 0) return r_num;
        if (r_den == -1) return rat_wrap_neg(r_num);
        return r_num / r_den;
    }
    template <class U = T, typename std::enable_if<std::is_same<U, long long>::value, int>::type = 0>
    operator double() const {
        if (r_den == 0) return (double)r_num;
        return (double)r_num / (double)r_den;
    }
};

template <class T>
class t_rat : public t_urrat<T> {
    typedef t_urrat<T> base;
    typedef typename rat_wide_type<T>::type W;

public:
    t_rat() = default;
    t_rat(T num, T den) : base(num, den) { reduce(); }
    template <class U = T, typename std::enable_if<std::is_same<U, int>::value, int>::type = 0>
    t_rat(int const& n) : base(n, 1) {}
    template <class U = T, typename std::enable_if<std::is_same<U, int>::value, int>::type = 0>
    t_rat(double x) : base(x) {
        reduce();
    }
    template <class S, typename std::enable_if<!std::is_same<S, T>::value, int>::type = 0>
    t_rat(t_urrat<S> const& o) : base((T)o.r_num, (T)o.r_den) {
        reduce();
    }
    t_rat(t_urrat<T> const& o) : base(o.r_num, o.r_den) { reduce(); }

    static T reduce(T& num, T& den) { return rat_reduce_terms<T>(num, den); }
    T reduce() { return rat_reduce_terms<T>(this->r_num, this->r_den); }

    bool isInteger() const { return this->r_den == 1; }

    t_rat inv() const { return t_rat(this->r_den, this->r_num); }
    t_rat operator-() const { return t_rat(rat_wrap_neg(this->r_num), this->r_den); }

    // Addition through the gcd of the denominators, which keeps the common
    // denominator least.
    t_rat& operator+=(t_rat const& b) {
        T n1 = this->r_num, d1 = this->r_den, n2 = b.r_num, d2 = b.r_den;
        T d1r = d1, d2r = d2;
        T g = reduce(d1r, d2r);
        if (g <= 0)
            *this = t_rat(rat_wrap_add(rat_wrap_mul(n1, d2), rat_wrap_mul(d1, n2)), rat_wrap_mul(d1, d2));
        else
            *this = t_rat(rat_wrap_add(rat_wrap_mul(n1, d2r), rat_wrap_mul(d1r, n2)),
                          rat_wrap_mul(rat_wrap_mul(d1r, d2r), g));
        return *this;
    }
    t_rat& operator-=(t_rat const& b) { return *this += -b; }
    // Cancelling across first keeps the products small.
    t_rat& operator*=(t_rat const& b) {
        t_rat a1(this->r_num, b.r_den), a2(b.r_num, this->r_den);
        *this = t_rat(rat_wrap_mul(a1.r_num, a2.r_num), rat_wrap_mul(a1.r_den, a2.r_den));
        return *this;
    }
    t_rat& operator/=(t_rat const& b) { return *this *= b.inv(); }

    t_rat operator+(t_rat const& b) const {
        t_rat r = *this;
        return r += b;
    }
    t_rat operator-(t_rat const& b) const {
        t_rat r = *this;
        return r -= b;
    }
    t_rat operator*(t_rat const& b) const {
        t_rat r = *this;
        return r *= b;
    }
    t_rat operator/(t_rat const& b) const {
        t_rat r = *this;
        return r /= b;
    }

    // Integer operands: the product is taken in the wider of the two widths.
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    t_rat& operator+=(N n) {
        typedef typename std::conditional<(sizeof(N) > sizeof(T)), N, T>::type P;
        this->r_num = (T)rat_wrap_add((P)this->r_num, rat_wrap_mul((P)n, (P)this->r_den));
        return *this;
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    t_rat& operator-=(N n) {
        typedef typename std::conditional<(sizeof(N) > sizeof(T)), N, T>::type P;
        this->r_num = (T)rat_wrap_sub((P)this->r_num, rat_wrap_mul((P)n, (P)this->r_den));
        return *this;
    }
    // n is cancelled against the denominator first.
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    t_rat& operator*=(N n) {
        typedef typename std::conditional<(sizeof(N) > sizeof(T)), N, T>::type P;
        P nn = (P)n, dd = (P)this->r_den;
        rat_reduce_terms<P>(nn, dd);
        this->r_num = rat_wrap_mul(this->r_num, (T)nn);
        this->r_den = (T)dd;
        return *this;
    }
    // The numerator is cancelled against n first; a zero n gives an infinity.
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    t_rat& operator/=(N n) {
        typedef typename std::conditional<(sizeof(N) > sizeof(T)), N, T>::type P;
        P nn = (P)this->r_num, dd = (P)n;
        rat_reduce_terms<P>(nn, dd);
        this->r_num = (T)nn;
        this->r_den = rat_wrap_mul(this->r_den, (T)dd);
        return *this;
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    t_rat operator+(N n) const {
        t_rat r = *this;
        return r += n;
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    t_rat operator-(N n) const {
        t_rat r = *this;
        return r -= n;
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    t_rat operator*(N n) const {
        t_rat r = *this;
        return r *= n;
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    t_rat operator/(N n) const {
        t_rat r = *this;
        return r /= n;
    }

    // Ordering is exact and false whenever an infinity or 0/0 takes part.
    bool operator<(t_rat const& b) const {
        if (this->r_den == 0 || b.r_den == 0) return false;
        return (W)this->r_num * (W)b.r_den < (W)this->r_den * (W)b.r_num;
    }
    bool operator>(t_rat const& b) const {
        if (this->r_den == 0 || b.r_den == 0) return false;
        return (W)this->r_num * (W)b.r_den > (W)this->r_den * (W)b.r_num;
    }
    bool operator<=(t_rat const& b) const {
        if (this->r_den == 0 || b.r_den == 0) return false;
        return (W)this->r_num * (W)b.r_den <= (W)this->r_den * (W)b.r_num;
    }
    bool operator>=(t_rat const& b) const {
        if (this->r_den == 0 || b.r_den == 0) return false;
        return (W)this->r_num * (W)b.r_den >= (W)this->r_den * (W)b.r_num;
    }
    // Equality is on the stored terms, so 0/0 equals 0/0.
    bool operator==(t_rat const& b) const { return this->r_num == b.r_num && this->r_den == b.r_den; }
    bool operator!=(t_rat const& b) const { return !(*this == b); }

    // Against an integer: num with den × n, with no test of a zero
    // denominator, so 1/0 lies above every integer.
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    bool operator<(N n) const {
        return this->r_num < int_times_den(n);
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    bool operator>(N n) const {
        return this->r_num > int_times_den(n);
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    bool operator<=(N n) const {
        return this->r_num <= int_times_den(n);
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    bool operator>=(N n) const {
        return this->r_num >= int_times_den(n);
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    bool operator==(N const& n) const {
        return this->r_den == 1 && this->r_num == n;
    }
    template <class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
    bool operator!=(N const& n) const {
        return !(*this == n);
    }

private:
    template <class N>
    typename std::conditional<(sizeof(N) > sizeof(T)), N, T>::type int_times_den(N n) const {
        typedef typename std::conditional<(sizeof(N) > sizeof(T)), N, T>::type P;
        return rat_wrap_mul((P)this->r_den, (P)n);
    }
};

// Integer on the left of a rational.
template <class T, class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
t_rat<T> operator+(N n, t_rat<T> const& r) {
    return r + n;
}
template <class T, class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
t_rat<T> operator-(N n, t_rat<T> const& r) {
    return (-r) + n;
}
template <class T, class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
t_rat<T> operator*(N n, t_rat<T> const& r) {
    return r * n;
}
template <class T, class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
t_rat<T> operator/(N n, t_rat<T> const& r) {
    return r.inv() * n;
}
template <class T, class N, typename std::enable_if<std::is_integral<N>::value, int>::type = 0>
bool operator<=(N n, t_rat<T> const& r) {
    return r >= n;
}

// ---------------------------------------------------------------------------
// Function interface on t_rat<long long>, passed and returned by value.

long long long_long_reduce(long long* num, long long* den);
int long_long_reduce_int32(int* num, int* den);
long long rat_reduce(t_rat<long long>* r);

t_rat<long long> genrat(long long num, long long den);
t_rat<long long> genrat_noreduce(long long num, long long den);
t_urrat<long long> genurrat(long long num, long long den);
t_rat<long long> urrat2rat(t_urrat<long long> r);
t_urrat<long long> rat2urrat(t_rat<long long> r);
t_rat<long long> long2rat(long long n);
long long rat_num(t_rat<long long> r);
long long rat_den(t_rat<long long> r);

t_rat<long long> rat_opp(t_rat<long long> r);
t_rat<long long> rat_abs(t_rat<long long> r);
t_rat<long long> rat_inv(t_rat<long long> r);
t_rat<long long> rat_rat_sum(t_rat<long long> a, t_rat<long long> b);
t_rat<long long> rat_rat_diff(t_rat<long long> a, t_rat<long long> b);
t_rat<long long> rat_rat_prod(t_rat<long long> a, t_rat<long long> b);
t_rat<long long> rat_rat_div(t_rat<long long> a, t_rat<long long> b);
t_rat<long long> rat_square(t_rat<long long> r);
t_rat<long long> rat_long_sum(t_rat<long long> r, long long n);
t_rat<long long> rat_long_diff(t_rat<long long> r, long long n);
t_rat<long long> long_rat_diff(long long n, t_rat<long long> r);
t_rat<long long> rat_long_prod(t_rat<long long> r, long long n);
t_rat<long long> rat_long_div(t_rat<long long> r, long long n);
t_rat<long long> long_rat_div(long long n, t_rat<long long> r);
long long rat_rat_divdiv(t_rat<long long> a, t_rat<long long> b, char floor_flag);
t_rat<long long> rat_rat_mod(t_rat<long long> a, t_rat<long long> b, char positive);
t_rat<long long> rat_long_mod(t_rat<long long> r, long long n, char positive);

char rat_is_integer(t_rat<long long> r);
t_rat<long long> force_standard_rational(t_rat<long long> r);
double rat2double(t_rat<long long> r);
double urrat2double(t_urrat<long long> r);
float rat2float(t_rat<long long> r);

signed char rat_rat_cmp(t_rat<long long> a, t_rat<long long> b);
signed char rat_long_cmp(t_rat<long long> r, long long n);
signed char rat_double_cmp(t_rat<long long> r, double x, double tolerance);
signed char rat_rat_cmp_integer_and_remainders(long long i1, t_rat<long long> r1, long long i2, t_rat<long long> r2);
t_rat<long long> rat_rat_sum_integer_and_remainders(long long i1, t_rat<long long> r1, long long i2,
                                                    t_rat<long long> r2);
t_rat<long long> rat_rat_diff_integer_and_remainders(long long i1, t_rat<long long> r1, long long i2,
                                                     t_rat<long long> r2);
signed char rat_rat_cmp_account_for_approximations(t_rat<long long>* a, t_rat<long long>* b, char approximate,
                                                   double threshold);

t_rat<long long> rat_clip(t_rat<long long> r, t_rat<long long> min, t_rat<long long> max);
void clip_rat(t_rat<long long>* r, t_rat<long long> min, t_rat<long long> max);
t_rat<long long> rat_rescale(t_rat<long long> x, t_rat<long long> a, t_rat<long long> b, t_rat<long long> c,
                             t_rat<long long> d);
void rat_dx2x(long count, t_rat<long long>* steps, t_rat<long long> start, t_rat<long long>** out);

long long gcd(long long a, long long b);
long long lcm(long long a, long long b);
t_rat<long long> rat_gcd(t_rat<long long> a, t_rat<long long> b);
long long ipow(long long base, int exponent);
t_rat<long long> rat_long_pow(t_rat<long long> r, long long n);

char is_rat_rat_sum_safe(t_rat<long long> a, t_rat<long long> b, long long limit);
char is_rat_rat_prod_safe(t_rat<long long> a, t_rat<long long> b, long long limit);
char is_rat_rat_div_safe(t_rat<long long> a, t_rat<long long> b, long long limit);

signed char fsign(double x);

// ---------------------------------------------------------------------------
// Rational approximation. mode: 1 rounds up, -1 down, anything else to the
// nearest (halves away from zero). error, when given, receives x minus the
// value of the result, in doubles.

t_rat<long long> approx_double_with_rat_fixed_den_no_reduce(double x, long long den, signed char mode, double* error);
t_rat<long long> approx_double_with_rat_fixed_den(double x, long long den, signed char mode, double* error);
t_rat<long long> approx_double_with_rat_best_match(double x, long long max_den, signed char mode, double* error);
t_rat<long long> approx_double_with_rat_up_to_tolerance(double x, double tolerance, long long max_den, signed char mode,
                                                        char relative, double* error, char* within);
t_rat<long long> approx_double_with_rat_smart_permanence(double x, double tolerance, long long max_den,
                                                         signed char mode, char relative, double* error, char* within);
t_rat<long long> approx_rat_with_rat(t_rat<long long> r, long long max_num, long long max_den);
t_rat<long long> approx_rat_with_rat_notify(t_rat<long long> r, long long max_num, long long max_den, char* changed);
t_rat<long long> ceil_approx_rat_with_rat(t_rat<long long> r, long long max_num, long long max_den);
t_rat<long long> approx_rat_with_rat_fixed_den(t_rat<long long> r, long long den);
t_rat<long long> ceil_rat_with_rat_fixed_den(t_rat<long long> r, long long den);
