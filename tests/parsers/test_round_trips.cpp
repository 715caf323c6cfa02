// Random lists through atoms and through text, and lists far deeper than any
// call stack would allow, through every reader and writer.
#include "fixture.h"
#include "list_describe.h"
#include "foundation/llll_append.h"
#include "parsers/strparser/strparser.h"
#include "values/rational.h"

#include <climits>
#include <cstring>
#include <random>
#include <string>

namespace {

// Characters that both forms carry; the text form loses backslashes,
// carriage returns and newlines, the atom form newlines (see the tests
// below for what comes back instead).
const char text_chars[] = "abcxyzC#0159 \t,;()[]`\"'.-+/{}";
const char atom_chars[] = "abcxyzC#0159 \t\r,;()[]`\"'.-+/{}\\";

struct random_lists {
    std::mt19937 rng;
    const char* chars;
    bool for_text;

    random_lists(unsigned seed, const char* c, bool text) : rng(seed), chars(c), for_text(text) {}

    long pick(long n) { return std::uniform_int_distribution<long>(0, n - 1)(rng); }

    t_symbol* symbol() {
        while (true) {
            std::string s;
            long len = 1 + pick(6);
            for (long i = 0; i < len; i++) s += chars[pick((long)std::strlen(chars))];
            // Texts that no writer can bring back as themselves.
            if (s == "\"\"" || s == "null" || s == "nil") continue;
            if (for_text && s[0] == '"') continue;
            return gensym(s.c_str());
        }
    }

    void value(t_llll* ll) {
        static const int alters[][2] = {{0, 1}, {1, 2}, {-1, 2}, {1, 4}, {-1, 4}, {1, 1}, {-1, 1}, {3, 4}};
        switch (pick(6)) {
            case 0: llll_appendlong(ll, (long long)(rng() % 2000001) - 1000000); break;
            case 1: {
                // Text keeps ten decimals: eighths survive, the atom form keeps any double.
                double d = for_text ? ((double)pick(16001) - 8000) / 8
                                    : std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
                llll_appenddouble(ll, d);
                break;
            }
            case 2: llll_appendrat(ll, t_rat<long long>(pick(41) - 20, 1 + pick(12))); break;
            case 3: {
                const int* a = alters[pick(8)];
                llll_appendpitch(ll, t_pitch((int)pick(7), t_rat<int>(a[0], a[1]), (int)pick(10)));
                break;
            }
            default: llll_appendsym(ll, symbol()); break;
        }
    }

    t_llll* list() {
        t_llll* root = llll_get();
        std::vector<t_llll*> open{root};
        long items = pick(25);
        for (long i = 0; i < items; i++) {
            long r = pick(10);
            if (r == 0 && open.size() < 6) {
                t_llll* sub = llll_get();
                llll_appendllll(open.back(), sub);
                open.push_back(sub);
            } else if (r == 1 && open.size() > 1) {
                open.pop_back();
            } else {
                value(open.back());
            }
        }
        return root;
    }
};

}  // namespace

TEST(RoundTrips, RandomListsThroughAtoms) {
    random_lists gen(20261227, atom_chars, false);
    for (int i = 0; i < 300; i++) {
        t_llll* ll = gen.list();
        t_atom* av = nullptr;
        long long ac = llll_deparse(ll, &av, 0, LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_FLOAT64);
        t_llll* back = llll_parse(ac, av, 0);
        EXPECT_TRUE(lists_identical(ll, back)) << describe(ll) << "\n came back as\n" << describe(back);
        if (back) {
            EXPECT_TRUE(depths_consistent(back));
        }
        sysmem_freeptr(av);
        llll_free(ll);
        llll_free(back);
    }
}

TEST(RoundTrips, RandomListsThroughText) {
    random_lists gen(19, text_chars, true);
    for (int i = 0; i < 300; i++) {
        t_llll* ll = gen.list();
        char* buf = nullptr;
        llll_to_text_buf(ll, &buf, 0, 10, 0, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
        t_llll* back = llll_from_text_buf(buf, 0, 0);
        EXPECT_TRUE(lists_identical(ll, back)) << describe(ll) << "\n wrote\n"
                                               << buf << "\n came back as\n"
                                               << describe(back);
        if (back) {
            EXPECT_TRUE(depths_consistent(back));
        }
        sysmem_freeptr(buf);
        llll_free(ll);
        llll_free(back);
    }
}

TEST(RoundTrips, WhatTheWritersRulesLose) {
    // Each of these is written by the writers' own rules in a way that reads
    // back as something else; the readers' results are what they are.
    struct {
        const char* symbol;
        const char* text_back;
    } cases[] = {
        {"null", ""},     {"nil", "[]"},      {"", "''"},         {"\"\"", "''"},
        {"a\\b", "'ab'"}, {"\"ab\"", "'ab'"}, {"[a\nb]", "NULL"},
    };
    for (auto& c : cases) {
        t_llll* ll = llll_get();
        llll_appendsym(ll, gensym(c.symbol));
        char* buf = nullptr;
        llll_to_text_buf(ll, &buf, 0, 6, 0, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
        t_llll* back = llll_from_text_buf(buf, 0, 0);
        EXPECT_EQ(describe(back), c.text_back) << "symbol '" << c.symbol << "' written as '" << buf << "'";
        sysmem_freeptr(buf);
        llll_free(back);
        llll_free(ll);
    }
    // Quote mode 1 puts a backtick only on what would read as something else
    // and escape mode 3 then escapes nothing: a b is written bare.
    t_llll* pair = llll_get();
    llll_appendsym(pair, gensym("a b"));
    llll_appendsym(pair, gensym("12"));
    char* text = nullptr;
    llll_to_text_buf(pair, &text, 0, 6, 0, LLLL_QUOTE_BACKTICK, LLLL_ESCAPE_AUTO, nullptr);
    EXPECT_STREQ(text, "a b `12");
    t_llll* pair_back = llll_from_text_buf(text, 0, 0);
    EXPECT_EQ(describe(pair_back), "'a' 'b' '12'");
    sysmem_freeptr(text);
    llll_free(pair_back);
    llll_free(pair);

    // Doubles with no decimals come back as longs; inf and nan as symbols.
    t_llll* ll = llll_get();
    llll_appenddouble(ll, 10.0);
    llll_appenddouble(ll, 1.0 / 0.0);
    char* buf = nullptr;
    llll_to_text_buf(ll, &buf, 0, 0, 0, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
    t_llll* back = llll_from_text_buf(buf, 0, 0);
    EXPECT_EQ(describe(back), "10 'inf'");
    sysmem_freeptr(buf);
    llll_free(back);
    llll_free(ll);
}

TEST(RoundTrips, HundredThousandLevels) {
    const int levels = 100000;
    std::string text = std::string(levels, '[') + "x" + std::string(levels, ']');
    t_llll* ll = llll_from_text_buf(text.c_str(), 0, 0);
    ASSERT_NE(ll, nullptr);
    EXPECT_EQ(ll->depth, levels + 1);
    EXPECT_TRUE(depths_consistent(ll));

    char* buf = nullptr;
    long long end = llll_to_text_buf(ll, &buf, 0, 6, 0, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
    EXPECT_EQ(end, 4LL * levels + 1);
    t_llll* again = llll_from_text_buf(buf, 0, 0);
    EXPECT_TRUE(lists_identical(ll, again));
    sysmem_freeptr(buf);

    t_atom* av = nullptr;
    long long ac = llll_deparse(ll, &av, 0, 0);
    EXPECT_EQ(ac, 2LL * levels + 1);
    t_llll* from_atoms = llll_parse(ac, av, 0);
    EXPECT_TRUE(lists_identical(ll, from_atoms));
    EXPECT_EQ(from_atoms->depth, levels + 1);
    sysmem_freeptr(av);

    // The whole bracket text as one symbol atom: the scan stays linear.
    t_atom one;
    atom_setsym(&one, gensym(text.c_str()));
    t_llll* from_one_atom = llll_parse(1, &one, 0);
    EXPECT_TRUE(lists_identical(ll, from_one_atom));

    llll_free(ll);
    llll_free(again);
    llll_free(from_atoms);
    llll_free(from_one_atom);
}

namespace {

// Lists holding the empty symbol alone, between values, in sublists and at
// both ends, built without any reader.
std::vector<t_llll*> lists_with_empty_symbols() {
    t_symbol* e = gensym("");
    std::vector<t_llll*> out;
    t_llll* alone = llll_get();
    llll_appendsym(alone, e);
    out.push_back(alone);
    t_llll* between = llll_get();
    llll_appendlong(between, 1);
    llll_appendsym(between, e);
    llll_appendlong(between, 2);
    out.push_back(between);
    t_llll* ends = llll_get();
    llll_appendsym(ends, e);
    llll_appendsym(ends, gensym("x"));
    llll_appendsym(ends, e);
    out.push_back(ends);
    t_llll* nested = llll_get();
    t_llll* sub = llll_get();
    llll_appendsym(sub, e);
    llll_appendllll(nested, sub);
    t_llll* sub2 = llll_get();
    llll_appendsym(sub2, gensym("a"));
    llll_appendsym(sub2, e);
    t_llll* inner = llll_get();
    llll_appendsym(inner, e);
    llll_appendsym(inner, e);
    llll_appendllll(sub2, inner);
    llll_appendllll(nested, sub2);
    llll_appendsym(nested, e);
    out.push_back(nested);
    return out;
}

}  // namespace

// The empty symbol writes no characters, so every writer whose text is read
// back marks it; every reader turns the mark (and an empty atom) back into it.
TEST(RoundTrips, EmptySymbolThroughEveryWriterAndReader) {
    struct atom_form {
        long flags;
        const char* name;
    };
    const atom_form atom_forms[] = {{LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_BACKTICK_SELECTOR, "text form"},
                                    {LLLL_DEPARSE_BACKTICK_SELECTOR, "max form"},
                                    {LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_FLOAT64, "dictionary atoms"},
                                    {0, "plain atoms"}};
    struct text_mode {
        long quote, escape;
    };
    const text_mode text_modes[] = {{LLLL_QUOTE_BACKTICK, LLLL_ESCAPE_AUTO},
                                    {LLLL_QUOTE_BACKTICK, LLLL_ESCAPE_FOR_BACKTICK},
                                    {LLLL_QUOTE_DOUBLE, LLLL_ESCAPE_AUTO},
                                    {LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO},
                                    {LLLL_QUOTE_ALWAYS_DOUBLE, LLLL_ESCAPE_FOR_DOUBLE_QUOTES}};
    for (t_llll* ll : lists_with_empty_symbols()) {
        for (const atom_form& f : atom_forms) {
            t_atom* av = nullptr;
            long long ac = llll_deparse(ll, &av, 0, f.flags);
            t_llll* back = llll_parse(ac, av, 0);
            EXPECT_TRUE(lists_identical(ll, back))
                << f.name << ": " << describe(ll) << " came back as " << describe(back);
            sysmem_freeptr(av);
            llll_free(back);
        }
        for (const text_mode& m : text_modes) {
            char* buf = nullptr;
            llll_to_text_buf(ll, &buf, 0, 6, 0, m.quote, m.escape, nullptr);
            t_llll* back = llll_from_text_buf(buf, 0, 0);
            EXPECT_TRUE(lists_identical(ll, back))
                << "quote " << m.quote << " escape " << m.escape << ": " << describe(ll) << " written as '" << buf
                << "' came back as " << describe(back);
            sysmem_freeptr(buf);
            llll_free(back);
        }
        llll_free(ll);
    }
    // The marks themselves: a lone backtick or two double quotes.
    t_llll* one = llll_get();
    llll_appendsym(one, gensym(""));
    const struct {
        long quote;
        const char* text;
    } marks[] = {{LLLL_QUOTE_BACKTICK, "`"},         {LLLL_QUOTE_DOUBLE, "\"\""}, {LLLL_QUOTE_AUTO, "\"\""},
                 {LLLL_QUOTE_ALWAYS_DOUBLE, "\"\""}, {LLLL_QUOTE_NONE, ""},       {LLLL_QUOTE_ALWAYS_SINGLE, "''"}};
    for (auto& m : marks) {
        char* buf = nullptr;
        llll_to_text_buf(one, &buf, 0, 6, 0, m.quote, LLLL_ESCAPE_AUTO, nullptr);
        EXPECT_STREQ(buf, m.text) << "quote " << m.quote;
        sysmem_freeptr(buf);
    }
    t_atom* av = nullptr;
    llll_deparse(one, &av, 0, LLLL_DEPARSE_BACKTICK);
    EXPECT_STREQ(av[0].a_w.w_sym->s_name, "`");
    sysmem_freeptr(av);
    llll_free(one);
}

// A term that saturated when read can leave a denominator of -2^63, which
// cannot be negated: it saturates to 2^63 - 1 with the sign on the
// numerator, the pair is reduced again, and the value then survives being
// written and read back.
TEST(RoundTrips, SaturatedNegativeDenominators) {
    struct {
        const char* text;
        long long num, den;
        const char* written;
    } cases[] = {
        {"1/-99999999999999999999", -1, LLONG_MAX, "-1/9223372036854775807"},
        {"3/-99999999999999999999", -3, LLONG_MAX, "-3/9223372036854775807"},
        {"-5/-99999999999999999999", 5, LLONG_MAX, "5/9223372036854775807"},
        // 2^63 - 1 = 7 x 1317624576693539401: the second reduction cancels it.
        {"7/-99999999999999999999", -1, 1317624576693539401LL, "-1/1317624576693539401"},
        {"1/-9223372036854775808", -1, LLONG_MAX, "-1/9223372036854775807"},
        // Even numerators cancel against -2^63 exactly, with no saturation.
        {"2/-99999999999999999999", -1, 4611686018427387904LL, "-1/4611686018427387904"},
        {"99999999999999999999/-99999999999999999999", -1, 1, "-1"},
        {"-99999999999999999999/-99999999999999999999", 1, 1, "1"},
        {"0/-99999999999999999999", 0, 1, "0"},
        {"3/-9223372036854775807", -3, LLONG_MAX, "-3/9223372036854775807"},
    };
    for (auto& c : cases) {
        t_llll* ll = llll_from_text_buf(c.text, 0, 0);
        ASSERT_TRUE(ll && ll->head) << c.text;
        const t_hatom* h = &ll->head->value;
        if (c.den == 1) {
            EXPECT_EQ(h->type, (uint32_t)H_LONG) << c.text;
            EXPECT_EQ(h->h_w.w_long, c.num) << c.text;
        } else {
            EXPECT_EQ(h->type, (uint32_t)H_RAT) << c.text;
            EXPECT_EQ(h->h_w.w_rat.r_num, c.num) << c.text;
            EXPECT_EQ(h->h_w.w_rat.r_den, c.den) << c.text;
            // Already reduced: reducing again changes nothing.
            t_rat<long long> again = h->h_w.w_rat;
            rat_reduce(&again);
            EXPECT_TRUE(again == h->h_w.w_rat) << c.text;
        }
        // The atom form reads the same text to the same value.
        t_atom a;
        atom_setsym(&a, gensym(c.text));
        t_llll* from_atom = llll_parse(1, &a, 0);
        EXPECT_TRUE(lists_identical(ll, from_atom)) << c.text;
        char* buf = nullptr;
        llll_to_text_buf(ll, &buf, 0, 6, 0, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
        EXPECT_STREQ(buf, c.written) << c.text;
        t_llll* back = llll_from_text_buf(buf, 0, 0);
        EXPECT_TRUE(lists_identical(ll, back)) << c.text << " came back as " << describe(back);
        sysmem_freeptr(buf);
        llll_free(back);
        llll_free(from_atom);
        llll_free(ll);
    }
    // The same rule in the narrower instantiation and the function interface.
    t_rat<int> narrow(1, INT_MIN);
    EXPECT_EQ(narrow.num(), -1);
    EXPECT_EQ(narrow.den(), INT_MAX);
    int n = 7, d = INT_MIN;
    long_long_reduce_int32(&n, &d);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(d, INT_MAX);
    t_rat<long long> g = genrat(5, LLONG_MIN);
    EXPECT_EQ(g.num(), -5);
    EXPECT_EQ(g.den(), LLONG_MAX);
}
