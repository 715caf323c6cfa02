// Expressions against an evaluator of their own: random expressions over
// longs, rationals and doubles, with and without variables and with and
// without the user's parentheses, compiled (constant parts folded) and
// evaluated by the library, must give exactly the value that the rules of
// the language give when the expression is evaluated as written: the same
// type, the same long or rational, the same double bit for bit.
#include "math/llll_expr_commons.h"

#include "fixture.h"
#include "forms/llll_commons.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

typedef __int128 i128;

// A value of the rules: a long (wrapping), a reduced rational, or a double.
// Rationals are kept to terms below 2^31, where the library's 64-bit term
// products cannot wrap; an expression that leaves that range, or meets an
// exact division by zero, is not compared.
enum class kind { LONG, RAT, DOUBLE };

struct value {
    kind k;
    long long l;
    long long num, den;
    double x;
};

const i128 rational_reach = (i128)1 << 31;

long long wrap(unsigned long long u) {
    return (long long)u;
}

value of_long(long long l) {
    return {kind::LONG, l, l, 1, 0.};
}

value of_double(double x) {
    return {kind::DOUBLE, 0, 0, 1, x};
}

// The reduced rational num/den, stored as a long when integral; false when
// the quotient is infinite or out of reach.
bool of_rational(i128 num, i128 den, value* out) {
    if (den == 0) return false;
    if (den < 0) num = -num, den = -den;
    i128 a = num < 0 ? -num : num, b = den;
    while (b != 0) {
        i128 r = a % b;
        a = b;
        b = r;
    }
    if (a > 1) num /= a, den /= a;
    if ((num < 0 ? -num : num) >= rational_reach || den >= rational_reach) return false;
    if (den == 1)
        *out = of_long((long long)num);
    else
        *out = {kind::RAT, 0, (long long)num, (long long)den, 0.};
    return true;
}

double as_double(const value& v) {
    switch (v.k) {
        case kind::LONG: return (double)v.l;
        case kind::RAT: return (double)v.num / (double)v.den;
        default: return v.x;
    }
}

// The exact terms of a long or a rational, or false for a long beyond reach
// of rational arithmetic.
bool terms(const value& v, i128* num, i128* den) {
    *num = v.k == kind::LONG ? v.l : v.num;
    *den = v.k == kind::LONG ? 1 : v.den;
    return (*num < 0 ? -*num : *num) < rational_reach;
}

enum op { PLUS, MINUS, TIMES, DIV, DIVDIV, UMINUS, LEAF };

// One operation by the rules of the value arithmetic; false when the result
// is not compared.
bool apply(op o, const value& a, const value& b, value* out) {
    if (o == UMINUS) {
        if (a.k == kind::LONG)
            *out = of_long(wrap(0 - (unsigned long long)a.l));
        else if (a.k == kind::RAT)
            *out = {kind::RAT, 0, -a.num, a.den, 0.};
        else
            *out = of_double(-a.x);
        return true;
    }
    if (a.k == kind::DOUBLE || b.k == kind::DOUBLE) {
        double x = as_double(a), y = as_double(b);
        switch (o) {
            case PLUS: *out = of_double(x + y); break;
            case MINUS: *out = of_double(x - y); break;
            case TIMES: *out = of_double(x * y); break;
            default: *out = of_double(x / y); break;
        }
        return true;
    }
    if (a.k == kind::LONG && b.k == kind::LONG) {
        unsigned long long x = (unsigned long long)a.l, y = (unsigned long long)b.l;
        switch (o) {
            case PLUS: *out = of_long(wrap(x + y)); return true;
            case MINUS: *out = of_long(wrap(x - y)); return true;
            case TIMES: *out = of_long(wrap(x * y)); return true;
            case DIVDIV:
                if (b.l == 0) return false;
                *out = of_long(b.l == -1 ? wrap(0 - x) : a.l / b.l);
                return true;
            default: break;  // the exact quotient, below
        }
    }
    i128 an, ad, bn, bd;
    if (!terms(a, &an, &ad) || !terms(b, &bn, &bd)) return false;
    switch (o) {
        case PLUS: return of_rational(an * bd + bn * ad, ad * bd, out);
        case MINUS: return of_rational(an * bd - bn * ad, ad * bd, out);
        case TIMES: return of_rational(an * bn, ad * bd, out);
        default: return of_rational(an * bd, ad * bn, out);
    }
}

struct node {
    op o;
    std::unique_ptr<node> left, right;
    std::string text;  // of a leaf
    value v;           // of a constant leaf
    int var;           // of a variable leaf: its index, else -1
};

const int precedence[] = {11, 11, 12, 12, 12, 13, 100};
const char* const op_text[] = {"+", "-", "*", "/", "//", "-", ""};

struct generator {
    std::mt19937 rng;
    bool variables;

    int pick(int n) { return (int)(rng() % (unsigned)n); }

    std::unique_ptr<node> leaf() {
        std::unique_ptr<node> n(new node{LEAF, nullptr, nullptr, "", of_long(0), -1});
        static const char* const doubles[] = {"0.1", "0.2", "0.3",   "2.5",    "7.5",   "0.0",
                                              "1.5", "0.7", "1e300", "1e-300", "3.0e10"};
        static const long long bigs[] = {9223372036854775807LL, 4611686018427387904LL, 3037000499LL, 1000000007LL};
        static const char* const vars[] = {"$x1", "$i2", "$f3", "$x2", "$x3"};
        static const int var_index[] = {0, 1, 2, 1, 2};
        int choice = pick(variables ? 10 : 7);
        if (choice < 3) {
            long long l = pick(13);
            n->text = std::to_string(l);
            n->v = of_long(l);
        } else if (choice < 4) {
            long long l = bigs[pick(4)];
            n->text = std::to_string(l);
            n->v = of_long(l);
        } else if (choice < 7) {
            const char* t = doubles[pick(11)];
            n->text = t;
            n->v = of_double(std::strtod(t, nullptr));
        } else {
            int which = pick(5);
            n->text = vars[which];
            n->var = var_index[which];
        }
        return n;
    }

    std::unique_ptr<node> tree(int depth) {
        if (depth == 0 || pick(4) == 0) return leaf();
        op o = (op)pick(6);
        std::unique_ptr<node> n(new node{o, tree(depth - 1), nullptr, "", of_long(0), -1});
        if (o != UMINUS) n->right = tree(depth - 1);
        return n;
    }

    // The text of a tree, with the parentheses its grouping needs and, now
    // and then, some that it does not.
    std::string print(const node* n) {
        if (n->o == LEAF) return pick(8) ? n->text : "(" + n->text + ")";
        auto child = [&](const node* c, bool needs) {
            std::string t = print(c);
            return needs || (c->o != LEAF && pick(3) == 0) ? "(" + t + ")" : t;
        };
        if (n->o == UMINUS) return "-" + child(n->left.get(), n->left->o != LEAF);
        int p = precedence[n->o];
        return child(n->left.get(), precedence[n->left->o] < p) + " " + op_text[n->o] + " " +
               child(n->right.get(), precedence[n->right->o] <= p);
    }
};

// Evaluates a tree as written; false when it is not compared.
bool evaluate(const node* n, const value* vars, value* out) {
    if (n->o == LEAF) {
        *out = n->var >= 0 ? vars[n->var] : n->v;
        return true;
    }
    value a, b = of_long(0);
    if (!evaluate(n->left.get(), vars, &a)) return false;
    if (n->right && !evaluate(n->right.get(), vars, &b)) return false;
    return apply(n->o, a, b, out);
}

t_hatom to_hatom(const value& v) {
    t_hatom h;
    std::memset(&h, 0, sizeof h);
    if (v.k == kind::LONG)
        hatom_setlong(&h, v.l);
    else if (v.k == kind::RAT)
        hatom_setrational(&h, genrat(v.num, v.den));
    else
        hatom_setdouble(&h, v.x);
    return h;
}

// "" when the library's value is the rules' value exactly.
std::string difference(const t_hatom& got, const value& want) {
    switch (want.k) {
        case kind::LONG:
            if (got.type == H_LONG && got.h_w.w_long == want.l) return "";
            return "want the long " + std::to_string(want.l);
        case kind::RAT:
            if (got.type == H_RAT && got.h_w.w_rat.r_num == want.num && got.h_w.w_rat.r_den == want.den) return "";
            return "want " + std::to_string(want.num) + "/" + std::to_string(want.den);
        default:
            if (got.type == H_DOUBLE && std::memcmp(&got.h_w.w_double, &want.x, sizeof want.x) == 0) return "";
            char text[64];
            snprintf(text, sizeof text, "want the double %a", want.x);
            return text;
    }
}

std::string describe(const t_hatom& h) {
    char text[80];
    switch (h.type) {
        case H_LONG: snprintf(text, sizeof text, "long %lld", (long long)h.h_w.w_long); break;
        case H_RAT: snprintf(text, sizeof text, "rational %lld/%lld", h.h_w.w_rat.r_num, h.h_w.w_rat.r_den); break;
        case H_DOUBLE: snprintf(text, sizeof text, "double %a", h.h_w.w_double); break;
        default: snprintf(text, sizeof text, "type %d", (int)h.type); break;
    }
    return text;
}

TEST(LexprDifferential, FoldedAndEvaluatedExpressionsFollowTheRules) {
    generator g{std::mt19937(20261227u), false};
    const value samples[] = {of_long(3),
                             of_long(-7),
                             of_long(LLONG_MAX),
                             of_long(0),
                             {kind::RAT, 0, 2, 3, 0.},
                             {kind::RAT, 0, -5, 4, 0.},
                             of_double(0.1),
                             of_double(-0.0),
                             of_double(2.5),
                             of_double(1e300)};
    const int count = (int)(sizeof samples / sizeof samples[0]);
    int compared[2] = {0, 0};  // without and with variables
    for (int attempt = 0; attempt < 20000 && compared[0] + compared[1] < 600; attempt++) {
        g.variables = attempt % 2 == 1;
        std::unique_ptr<node> tree = g.tree(1 + g.pick(5));
        // $x1 any value; $i2 a long and $f3 a double, which they convert to unchanged.
        value vars[3] = {samples[g.pick(count)], samples[g.pick(4)], samples[6 + g.pick(4)]};
        value want;
        if (!evaluate(tree.get(), vars, &want)) continue;
        std::string text = g.print(tree.get());
        SCOPED_TRACE(text);
        t_atom a;
        atom_setsym(&a, gensym(text.c_str()));
        t_lexpr* e = lexpr_new(1, &a, 0, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        if (!g.variables) {
            EXPECT_EQ(e->l_size, 1) << "a constant expression folds to one value";
        }
        t_hatom hvars[3] = {to_hatom(vars[0]), to_hatom(vars[1]), to_hatom(vars[2])};
        t_hatom* result = lexpr_eval(e, hvars);
        ASSERT_NE(result, nullptr);
        std::string fault = difference(result[0], want);
        EXPECT_EQ(fault, "") << "got " << describe(result[0]) << " with $x1 " << describe(hvars[0]) << ", $i2 "
                             << describe(hvars[1]) << ", $f3 " << describe(hvars[2]);
        sysmem_freeptr(result);
        lexpr_free(e);
        compared[g.variables]++;
        if (HasFailure()) break;
    }
    EXPECT_GE(compared[0], 200);
    EXPECT_GE(compared[1], 200);
}

}  // namespace
