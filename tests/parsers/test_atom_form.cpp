// Lists from Max atoms and back: symbols scanned across atoms, the exact
// double marker, special atoms, backticks, growth of the atom array.
#include "fixture.h"
#include "list_describe.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/llll_append.h"
#include "parsers/strparser/strparser.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Atoms from a compact spec: words are symbols, #n a long, ~x a float.
std::vector<t_atom> atoms(std::initializer_list<const char*> words) {
    std::vector<t_atom> av;
    for (const char* w : words) {
        t_atom a;
        // A lone "#" or "~" has no second character and stays a symbol.
        if (w[0] == '#' && w[1])
            atom_setlong(&a, std::atoll(w + 1));
        else if (w[0] == '~' && w[1])
            atom_setfloat(&a, std::atof(w + 1));
        else
            atom_setsym(&a, gensym(w));
        av.push_back(a);
    }
    return av;
}

// The default -2 stands for the full size of av. It cannot be -1, because that is a count the
// tests pass on to the reader. A refused input comes back as "NULL", an empty list as "", so the
// two stay distinguishable.
std::string parse_atoms(std::vector<t_atom> av, long long ac = -2) {
    t_llll* ll = llll_parse(ac == -2 ? (long long)av.size() : ac, av.data(), 0);
    std::string d = describe(ll);
    if (ll) {
        EXPECT_TRUE(depths_consistent(ll));
        llll_free(ll);
    }
    return d;
}

// Atoms written back, as text: longs as #n, floats as ~x, symbols bare.
std::string deparse_text(t_llll* ll, long flags) {
    // Starts out null, so the writer has to supply the array; it is freed here, while ll stays
    // with the caller.
    t_atom* av = nullptr;
    long long ac = llll_deparse(ll, &av, 0, flags);
    std::string out;
    char text[64];
    for (long long i = 0; i < ac; i++) {
        if (i) out += ' ';
        if (av[i].a_type == A_LONG) {
            snprintf(text, sizeof(text), "#%ld", av[i].a_w.w_long);
            out += text;
        } else if (av[i].a_type == A_FLOAT) {
            snprintf(text, sizeof(text), "~%g", av[i].a_w.w_float);
            out += text;
        } else if (av[i].a_type == A_SYM)
            out += av[i].a_w.w_sym->s_name;
        else
            out += "?";
    }
    sysmem_freeptr(av);
    return out;
}

}  // namespace

// Brackets must balance over the whole run of atoms: "a(b" alone gives NULL, but a following ")"
// atom closes its sublist. A blank changes how a symbol is read: "[a]" is scanned into a sublist,
// "[a b]" is kept as one symbol.
TEST(AtomReader, BracketsAcrossAtoms) {
    struct {
        std::vector<t_atom> av;
        const char* expected;
    } cases[] = {
        {atoms({"[", "#1", "[", "#2", "#3", "]", "]"}), "[1 [2 3]]"},
        {atoms({"[", "a"}), "NULL"},
        {atoms({"a", "]"}), "NULL"},
        {atoms({"]"}), "NULL"},
        {atoms({"[a]"}), "['a']"},
        {atoms({"[a b]"}), "'[a b]'"},
        {atoms({"a(b"}), "NULL"},
        {atoms({"a(b", ")"}), "'a' ['b']"},
        {atoms({"[1", "2]"}), "[1 2]"},
        {atoms({" (a"}), "' (a'"},
        {atoms({"(a b\nc"}), "'(a b' '\nc'"},
    };
    for (auto& c : cases) EXPECT_EQ(parse_atoms(c.av), c.expected);
    auto av = atoms({"[", "#1", "[", "#2", "#3", "]", "]"});
    t_llll* ll = llll_parse((long long)av.size(), av.data(), 0);
    ASSERT_NE(ll, nullptr);
    // One level each for the returned list, the bracketed list in it and [2 3].
    EXPECT_EQ(ll->depth, 3);
    llll_free(ll);
}

// The symbol "1" reads as a long, and a backtick keeps it a symbol. "null" adds no element while
// "nil" adds an empty sublist. Rationals come out reduced: 4/2 becomes the long 2, and 3/0 becomes
// 1/0.
TEST(AtomReader, SymbolsNumbersAndWords) {
    struct {
        std::vector<t_atom> av;
        const char* expected;
    } cases[] = {
        {atoms({"null"}), ""},
        {atoms({"nil"}), "[]"},
        {atoms({"nil", "nil"}), "[] []"},
        {atoms({"`1", "#1", "1"}), "'1' 1 1"},
        {atoms({"4/2", "0/0", "3/0"}), "2 0/0r 1/0r"},
        {atoms({"1e", "1e5", "b4", "C4 +1t", "`C4"}), "'1e' 100000d p(6,0/1,4) 'C4 +1t' 'C4'"},
        {atoms({"0x10", "inf", "-", "{a}"}), "'0x10' 'inf' '-' '{a}'"},
        {atoms({"\"a b\"", "\"\"", "`", ""}), "'\"a b\"' '' '' ''"},
        {atoms({"~2.5", "a b"}), "2.5d 'a b'"},
    };
    for (auto& c : cases) EXPECT_EQ(parse_atoms(c.av), c.expected);
}

TEST(AtomReader, CountsAndSpecialAtoms) {
    auto av = atoms({"#1", "#2"});
    EXPECT_EQ(parse_atoms(av, 0), "");
    // With a count of -1 one atom is read, although two are there.
    EXPECT_EQ(parse_atoms(av, -1), "1");
    std::vector<t_atom> special(5);
    special[0].a_type = A_SEMI;
    special[1].a_type = A_COMMA;
    special[2].a_type = A_DOLLAR;
    special[2].a_w.w_long = 2;
    special[3].a_type = A_DOLLSYM;
    // The symbol held by this atom does not show in the result: it reads as '$', whereas the
    // A_DOLLAR atom above takes its number along as '$2'.
    special[3].a_w.w_sym = gensym("$2");
    atom_setobj(&special[4], &special);  // skipped
    EXPECT_EQ(parse_atoms(special), "';' ',' '$2' '$'");
}

TEST(AtomReader, Float64Marker) {
    // Values that a rounded or merely numeric transfer would lose: the sign of zero, a subnormal,
    // a fraction with no finite binary form and a NaN with its own payload.
    const double values[] = {2.5, -0.0, 1e-310, 1.0 / 3.0, __builtin_nan("0x123")};
    for (double d : values) {
        t_llll* ll = llll_get();
        llll_appenddouble(ll, d);
        t_atom* av = nullptr;
        long long ac = llll_deparse(ll, &av, 0, LLLL_DEPARSE_FLOAT64);
        // The marker symbol, then the low and the high 32 bits of the double as longs.
        ASSERT_EQ(ac, 3);
        EXPECT_EQ(av[0].a_w.w_sym, _llllobj_common_symbols->sym_lumo_float64_marker);
        t_llll* back = llll_parse(ac, av, 0);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->size, 1u);
        EXPECT_EQ(back->head->value.type, (uint32_t)H_DOUBLE);
        // Compared by bytes, since == would accept 0.0 for -0.0 and reject a NaN that came back
        // intact.
        EXPECT_EQ(std::memcmp(&back->head->value.h_w.w_double, &d, sizeof(d)), 0);
        sysmem_freeptr(av);
        llll_free(ll);
        llll_free(back);
    }
    // A marker without its two longs is an ordinary symbol, and nothing past
    // the atoms is read.
    const char* marker = "_x_x_x_x_lumo_float64_x_x_x_x_";
    EXPECT_EQ(parse_atoms(atoms({"a", marker})), "'a' '" + std::string(marker) + "'");
    EXPECT_EQ(parse_atoms(atoms({marker, "#0"})), "'" + std::string(marker) + "' 0");
    EXPECT_EQ(parse_atoms(atoms({marker, "#0", "b"})), "'" + std::string(marker) + "' 0 'b'");
    // Both longs lie in the array, but the count of -1 admits only the marker, so they must not be
    // picked up.
    EXPECT_EQ(parse_atoms(atoms({marker, "#0", "#1074003968"}), -1), "'" + std::string(marker) + "'");
}

TEST(AtomWriter, FormsAndFlags) {
    t_llll* ll = llll_from_text_buf("1 [] 2", 0, 0);
    EXPECT_EQ(deparse_text(ll, 0), "#1 [ ] #2");
    EXPECT_EQ(deparse_text(ll, LLLL_DEPARSE_PARENTHESES), "#1 ( ) #2");
    llll_free(ll);
    t_llll* empty = llll_get();
    // An empty list still yields one atom, the symbol null, which the reader turns back into an
    // empty list.
    EXPECT_EQ(deparse_text(empty, 0), "null");
    llll_free(empty);
    t_atom* av = nullptr;
    // A null list writes nothing and returns the start index it was given.
    EXPECT_EQ(llll_deparse(nullptr, &av, 3, 0), 3);
    sysmem_freeptr(av);

    ll = llll_from_text_buf("1 2.5 a", 0, 0);
    // 2.5 has the bits 0x4004000000000000, so the low half is 0 and the high half 0x40040000,
    // which is 1074003968.
    EXPECT_EQ(deparse_text(ll, 5), "#1 _x_x_x_x_lumo_float64_x_x_x_x_ #0 #1074003968 a");
    llll_free(ll);

    ll = llll_get();
    for (const char* s : {"1", "C4", "(a)", "a b", "null"}) llll_appendsym(ll, gensym(s));
    llll_appendrat(ll, t_rat<long long>(1, 3));
    llll_appendpitch(ll, t_pitch(0, t_rat<int>(1, 2), 4));
    // Bit 1 puts a backtick before symbols that would read back as something else. "a b" needs
    // none because its blank keeps it whole, and the real rational and pitch go bare, which tells
    // them from symbols of the same look.
    EXPECT_EQ(deparse_text(ll, 1), "`1 `C4 `(a) a b `null 1/3 C#4");
    EXPECT_EQ(deparse_text(ll, 0), "1 C4 (a) a b null 1/3 C#4");
    llll_free(ll);
}

TEST(AtomWriter, ReservedSelectorFirst) {
    // The table is global to the program, so the previous one is kept and put back at the end.
    t_hashtab* saved = (t_hashtab*)reservedselectors;
    t_hashtab* table = hashtab_new(0);
    hashtab_storelong(table, gensym("set"), 1);
    reservedselectors = table;
    t_llll* ll = llll_get();
    llll_appendsym(ll, gensym("set"));
    llll_appendlong(ll, 1);
    llll_appendsym(ll, gensym("set"));
    EXPECT_EQ(deparse_text(ll, 3), "`set #1 set");
    // Bit 2 alone brings the selector backtick; "set" gets none from bit 1.
    EXPECT_EQ(deparse_text(ll, 2), "`set #1 set");
    EXPECT_EQ(deparse_text(ll, 0), "set #1 set");
    // Only the very first atom of the array counts as a selector.
    t_atom* av = (t_atom*)sysmem_newptr(16 * sizeof(t_atom));
    // Writing starts at index 1 and the result is the end index, not a count: 1 + 3 atoms = 4.
    long long end = llll_deparse(ll, &av, 1, 3);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(av[1].a_w.w_sym, gensym("set"));
    sysmem_freeptr(av);
    llll_free(ll);
    // Put back before the table is freed, so that the global does not point at a dead object.
    reservedselectors = saved;
    object_free((t_object*)table);
}

TEST(AtomWriter, NegativeOctavePitch) {
    t_llll* ll = llll_get();
    llll_appendpitch(ll, t_pitch(6, t_rat<int>(0, 1), -1));
    t_pitch p(6, t_rat<int>(0, 1), -1);
    // The expected text comes from the pitch itself: bit 8 corresponds to the second argument of
    // toSym. The last check makes sure that octave -1 really tells the two spellings apart.
    EXPECT_EQ(deparse_text(ll, 0), p.toSym(true, false)->s_name);
    EXPECT_EQ(deparse_text(ll, 8), p.toSym(true, true)->s_name);
    EXPECT_NE(deparse_text(ll, 0), deparse_text(ll, 8));
    llll_free(ll);
}

TEST(AtomWriter, GrowsASmallCallerArray) {
    t_llll* ll = llll_get();
    for (int i = 0; i < 100; i++) llll_appendlong(ll, i);
    // Room for 8 atoms where 100 are needed. The array goes in by address because growing may move
    // it, so only av as it stands after the call may be read or freed.
    t_atom* av = (t_atom*)sysmem_newptr(8 * sizeof(t_atom));
    long long ac = llll_deparse(ll, &av, 0, 0);
    ASSERT_EQ(ac, 100);
    EXPECT_GE(sysmem_ptrsize(av) / (long)sizeof(t_atom), 100);
    for (int i = 0; i < 100; i++) EXPECT_EQ(av[i].a_w.w_long, i);
    sysmem_freeptr(av);
    t_atomarray* aa = llll_deparse_to_aa(ll, 0);
    EXPECT_EQ(atomarray_getsize(aa), 100);
    object_free((t_object*)aa);
    llll_free(ll);
}

TEST(AtomWriter, EnlargementFailureKeepsWhatWasWritten) {
    t_llll* ll = llll_get();
    for (int i = 0; i < 20; i++) llll_appendlong(ll, i);
    bool stopped_at_growth = false;
    // Each round arms the failure with another n and starts from a fresh array of 10 slots, too
    // small for the 20 longs.
    for (long n = 1; n <= 4; n++) {
        t_atom* av = (t_atom*)sysmem_newptr(10 * sizeof(t_atom));
        platform_fail_allocation(n);
        long long ac = llll_deparse(ll, &av, 0, 0);
        // Switched off before the checks, so that they and the next round can allocate.
        platform_fail_allocation(0);
        EXPECT_TRUE(ac == 20 || ac <= 5) << ac;
        // At least one round must end with 5 atoms, or the test would pass without having met a
        // failed enlargement.
        stopped_at_growth |= ac == 5;
        // The returned count covers valid atoms only, and the array still belongs to the caller
        // after a failure.
        for (long long i = 0; i < ac; i++) EXPECT_EQ(av[i].a_w.w_long, i);
        sysmem_freeptr(av);
    }
    EXPECT_TRUE(stopped_at_growth);
    llll_free(ll);
}

TEST(AtomWriter, Preview) {
    t_llll* ll = llll_from_text_buf("1 [a 2.5] b", 0, 0);
    char out[200];
    llll_to_char_array(ll, out, sizeof(out));
    EXPECT_STREQ(out, " 1  [  a  2.500000  ]  b ");
    char tiny[8];
    llll_to_char_array(ll, tiny, sizeof(tiny));
    // Items go in whole or not at all: " 1 " and " [ " take 6 of the 7 usable characters, and " a
    // " no longer fits.
    EXPECT_STREQ(tiny, " 1  [ ");
    llll_to_char_array(ll, tiny, 0);  // no room: nothing written
    llll_free(ll);
}

// A form that is switched off falls back to a symbol instead of failing the parse. With
// PARSER_NO_PARENS an unclosed "(b" is therefore fine, and with PARSER_LONE_PARENS only a bracket
// that is an atom by itself opens or closes a sublist.
TEST(AtomReader, OptionBits) {
    struct {
        std::vector<t_atom> av;
        long long sc;
        const char* expected;
    } cases[] = {
        {atoms({"[a]", "(b"}), PARSER_NO_PARENS, "'[a]' '(b'"},
        {atoms({"a\nb"}), PARSER_NO_PARENS, "'a' 'b'"},  // a newline no rule takes is skipped
        {atoms({"[", "a", "]", "[a", "a]"}), PARSER_LONE_PARENS, "['a'] '[a' 'a]'"},
        {atoms({"`a"}), PARSER_NO_BACKTICK, "'`a'"},
        // Unlike the text reader, a plus sign still makes a decimal here.
        {atoms({"1e5", "+1.5", "-1.5"}), PARSER_NO_SCIENTIFIC, "'1e5' 1.5d -1.5d"},
        {atoms({"C4", "1/2"}), PARSER_NO_PITCHES | PARSER_NO_RATIONALS, "'C4' '1/2'"},
        {atoms({"null", "nil"}), PARSER_NO_NULLNIL, "'null' 'nil'"},
    };
    for (auto& c : cases) {
        t_llll* ll = llll_parse((long long)c.av.size(), c.av.data(), c.sc);
        EXPECT_EQ(describe(ll), c.expected) << "option bits " << c.sc;
        llll_free(ll);
    }
}
