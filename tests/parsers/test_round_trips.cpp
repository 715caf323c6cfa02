// Random lists through atoms and through text, and lists far deeper than any
// call stack would allow, through every reader and writer.
#include "fixture.h"
#include "list_describe.h"
#include "llll_append.h"
#include "strparser/strparser.h"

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
            double d = for_text ? ((double)pick(16001) - 8000) / 8 : std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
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

} // namespace

TEST(round_trips, random_lists_through_atoms) {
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

TEST(round_trips, random_lists_through_text) {
    random_lists gen(19, text_chars, true);
    for (int i = 0; i < 300; i++) {
        t_llll* ll = gen.list();
        char* buf = nullptr;
        llll_to_text_buf(ll, &buf, 0, 10, 0, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr);
        t_llll* back = llll_from_text_buf(buf, 0, 0);
        EXPECT_TRUE(lists_identical(ll, back)) << describe(ll) << "\n wrote\n" << buf << "\n came back as\n" << describe(back);
        if (back) {
            EXPECT_TRUE(depths_consistent(back));
        }
        sysmem_freeptr(buf);
        llll_free(ll);
        llll_free(back);
    }
}

TEST(round_trips, what_the_writers_rules_lose) {
    // Each of these is written by the writers' own rules in a way that reads
    // back as something else; the readers' results are what they are.
    struct { const char* symbol; const char* text_back; } cases[] = {
        {"null", ""}, {"nil", "[]"}, {"", ""}, {"\"\"", "''"}, {"a\\b", "'ab'"},
        {"\"ab\"", "'ab'"}, {"[a\nb]", "NULL"},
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

TEST(round_trips, hundred_thousand_levels) {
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
