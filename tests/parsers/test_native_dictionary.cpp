// Native byte images and dictionary storage of lists, and the level-type
// reader with its own number check.
#include "fixture.h"
#include "list_describe.h"
#include "foundation/llll_append.h"
#include "parsers/strparser/strparser.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct native_image {
    char* buf = nullptr;
    long long size = 0;
    explicit native_image(t_llll* ll) { size = llll_to_native_buf(ll, &buf); }
    ~native_image() { sysmem_freeptr(buf); }
};

// A hand-made image: header, then 32-bit tags and payloads.
struct image_builder {
    std::vector<char> bytes;
    image_builder() { append("\nlumo", 6); }
    image_builder& tag(int32_t t) {
        append(&t, 4);
        return *this;
    }
    image_builder& payload(long long a, long long b = 0) {
        append(&a, 8);
        append(&b, 8);
        return *this;
    }
    image_builder& name(const char* s) {
        append(s, std::strlen(s) + 1);
        return *this;
    }
    void append(const void* p, size_t n) { bytes.insert(bytes.end(), (const char*)p, (const char*)p + n); }
    t_llll* read() { return llll_from_native_buf(bytes.data(), (long long)bytes.size()); }
};

std::string read_leveltypes_atoms(std::initializer_list<const char*> words) {
    std::vector<t_atom> av;
    for (const char* w : words) {
        t_atom a;
        atom_setsym(&a, gensym(w));
        av.push_back(a);
    }
    t_llll* ll = llll_parse_with_leveltypes((long long)av.size(), av.data());
    std::string d = describe(ll);
    llll_free(ll);
    return d;
}

long thing_of(const t_llllelem* e) {
    return (long)(uintptr_t)e->value.h_w.w_llll->thing;
}

}  // namespace

TEST(NativeForm, EmptyListAndExactRoundTrip) {
    t_llll* empty = llll_get();
    native_image e(empty);
    EXPECT_EQ(e.size, 10);
    EXPECT_EQ(std::memcmp(e.buf, "\nlumo\0\0\0\0\0", 10), 0);
    t_llll* back = llll_from_native_buf(e.buf, e.size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size, 0u);
    llll_free(back);
    llll_free(empty);

    t_llll* ll = llll_from_text_buf("1 [2.5 a [] [[b]]] 3/4 C#4 -0.", 0, 0);
    t_hatom null_value;
    std::memset(&null_value, 0, sizeof(null_value));
    null_value.type = H_NULL;
    llll_appendhatom(ll, &null_value);
    llll_appendobj(ll, &null_value);
    native_image img(ll);
    platform_clear_posts();
    back = llll_from_native_buf(img.buf, img.size);
    EXPECT_TRUE(lists_identical(ll, back)) << describe(back);
    EXPECT_TRUE(depths_consistent(back));
    EXPECT_TRUE(support_post_texts().empty());  // null, pitch and object items are known tags
    llll_free(back);
    llll_free(ll);
}

// Whatever the readers can produce comes back from the native image value
// for value: saturated integers and rationals (3/-2^63 keeps its sign),
// infinities, subnormals, negative zero, pitches at the edges of their
// fields, the empty symbol, and doubles of any bit pattern from the atom
// form's exact marker.
TEST(NativeForm, ExtremeValuesRoundTrip) {
    const char* texts[] = {
        "99999999999999999999 -99999999999999999999 9223372036854775807 -9223372036854775808",
        "3/-99999999999999999999 -3/-99999999999999999999 1/-9223372036854775808 -9223372036854775808/3",
        "99999999999999999999/-7 -99999999999999999999/99999999999999999999 99999999999999999999/3 1/0 -1/0 0/0",
        "1e308 -1e308 1e999 -1e999 4.9e-324 -4.9e-324 1e-999 -0. 2.2250738585072014e-308",
        "C99999999999 C-99999999999 B#x#x#x#x5 Cbbbbbbbb-5 C4+99999999999t C4-99999999999/7t Cq#2147483647",
        "\"\" [\"\" [[]] ` null nil] `1 `[ \"a b\" a\\ b",
    };
    for (const char* text : texts) {
        t_llll* ll = llll_from_text_buf(text, 0, 0);
        ASSERT_NE(ll, nullptr) << text;
        native_image img(ll);
        t_llll* back = llll_from_native_buf(img.buf, img.size);
        EXPECT_TRUE(lists_identical(ll, back)) << text << "\n" << describe(ll) << "\n came back as\n" << describe(back);
        llll_free(back);
        llll_free(ll);
    }
    // Doubles by their bits: NaN payloads of both signs, the largest values.
    const uint64_t bits[] = {0x7ff8000000000001ull, 0xfff0000000000001ull, 0x7fefffffffffffffull,
                             0x8000000000000001ull, 0x7ff0000000000000ull, 0xffffffffffffffffull};
    std::vector<t_atom> av;
    for (uint64_t b : bits) {
        t_atom a[3];
        atom_setsym(a, gensym("_x_x_x_x_lumo_float64_x_x_x_x_"));
        atom_setlong(a + 1, (t_atom_long)(b & 0xffffffffull));
        atom_setlong(a + 2, (t_atom_long)(b >> 32));
        av.insert(av.end(), a, a + 3);
    }
    t_llll* doubles = llll_parse((long long)av.size(), av.data(), 0);
    ASSERT_NE(doubles, nullptr);
    ASSERT_EQ(doubles->size, 6u);
    native_image img(doubles);
    t_llll* back = llll_from_native_buf(img.buf, img.size);
    EXPECT_TRUE(lists_identical(doubles, back)) << describe(back);
    llll_free(back);
    llll_free(doubles);
}

TEST(NativeForm, LongSymbolsGrowTheBlock) {
    std::string name(40000, 'n');
    t_llll* ll = llll_get();
    llll_appendsym(ll, gensym(name.c_str()));
    native_image img(ll);
    EXPECT_EQ(img.size, 6 + 4 + 40001 + 4);
    t_llll* back = llll_from_native_buf(img.buf, img.size);
    EXPECT_TRUE(lists_identical(ll, back));
    llll_free(back);
    llll_free(ll);
}

TEST(NativeForm, MalformedImagesGiveNull) {
    EXPECT_EQ(llll_from_native_buf(nullptr, 0), nullptr);
    // One sublist end too many; a sublist left open.
    EXPECT_EQ(image_builder().tag(2).payload(1).tag(128).tag(0).read(), nullptr);
    EXPECT_EQ(image_builder().tag(32).tag(2).payload(1).tag(0).read(), nullptr);
    // Cut short: inside a payload, inside a name, inside a tag.
    image_builder cut;
    cut.tag(2).payload(7);
    cut.bytes.resize(cut.bytes.size() - 3);
    EXPECT_EQ(cut.read(), nullptr);
    image_builder unterminated;
    unterminated.tag(16).append("abc", 3);
    EXPECT_EQ(unterminated.read(), nullptr);
    image_builder half_tag;
    half_tag.append("\x02\x00", 2);
    EXPECT_EQ(half_tag.read(), nullptr);
    // An unknown tag is corrupt input: posted, and nothing comes back.
    platform_clear_posts();
    EXPECT_EQ(image_builder().tag(2).payload(1).tag(12345).payload(0).tag(0).read(), nullptr);
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"unknown atom type in native buffer"});
    // Without an end mark the items up to the end of the block are the list.
    t_llll* ll = image_builder().tag(2).payload(5).tag(16).name("x").read();
    EXPECT_EQ(describe(ll), "5 'x'");
    llll_free(ll);
    // A value with no type goes as a null, not as an end mark.
    t_llll* nothing = llll_get();
    t_hatom h;
    std::memset(&h, 0, sizeof(h));
    llll_appendhatom(nothing, &h);
    llll_appendlong(nothing, 9);
    native_image img(nothing);
    t_llll* back = llll_from_native_buf(img.buf, img.size);
    EXPECT_EQ(describe(back), "null 9");
    llll_free(back);
    llll_free(nothing);
}

TEST(DictionaryForm, ChunksAndExactDoubles) {
    t_dictionary* d = dictionary_new();
    t_llll* ll = llll_get();
    // 10000 atoms: 9997 longs and 1 double as the marker and its two longs.
    for (int i = 0; i < 9997; i++) llll_appendlong(ll, i);
    llll_appenddouble(ll, 0.1);
    int lock = 0;
    EXPECT_EQ(llll_store_in_dictionary(ll, d, "name", &lock), 0);
    EXPECT_EQ(lock, 0);
    struct {
        const char* key;
        long atoms;
    } chunks[] = {
        {"name_0000000000", 4096},
        {"name_0000000001", 4096},
        {"name_0000000002", 1808},
    };
    for (auto& c : chunks) {
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(dictionary_getatoms(d, gensym(c.key), &ac, &av), MAX_ERR_NONE) << c.key;
        EXPECT_EQ(ac, c.atoms) << c.key;
    }
    t_atom_long count = 0;
    dictionary_getlong(d, gensym("name_count"), &count);
    EXPECT_EQ(count, 3);
    for (auto retrieve : {llll_retrieve_from_dictionary, llll_retrieve_from_dictionary_with_leveltypes}) {
        t_llll* back = retrieve(d, "name");
        EXPECT_TRUE(lists_identical(ll, back));
        llll_free(back);
    }
    llll_free(ll);
    object_free((t_object*)d);
}

// A list whose atoms cannot all be had is not stored at all: no chunk and
// no count, where a partial store would read back as a shorter list.
TEST(DictionaryForm, AStoreThatCannotWriteTheWholeListStoresNothing) {
    t_dictionary* d = dictionary_new();
    t_llll* ll = llll_get();
    for (int i = 0; i < 300000; i++) llll_appendlong(ll, i);
    platform_fail_allocations_from(5 << 20);
    int lock = 0;
    EXPECT_EQ(llll_store_in_dictionary(ll, d, "big", &lock), -1);
    platform_fail_allocations_from(0);
    EXPECT_EQ(lock, 0);
    t_atom_long count = -1;
    EXPECT_NE(dictionary_getlong(d, gensym("big_count"), &count), MAX_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_NE(dictionary_getatoms(d, gensym("big_0000000000"), &ac, &av), MAX_ERR_NONE);
    EXPECT_EQ(llll_retrieve_from_dictionary(d, "big"), nullptr);
    // With the memory to be had, the same list is stored whole.
    EXPECT_EQ(llll_store_in_dictionary(ll, d, "big", &lock), 0);
    t_llll* back = llll_retrieve_from_dictionary(d, "big");
    EXPECT_TRUE(lists_identical(ll, back));
    llll_free(back);
    llll_free(ll);
    object_free((t_object*)d);
}

TEST(DictionaryForm, NullListMissingAndMalformedEntries) {
    t_dictionary* d = dictionary_new();
    EXPECT_EQ(llll_store_in_dictionary(nullptr, d, "none", nullptr), 0);
    t_atom_long count = -1;
    dictionary_getlong(d, gensym("none_count"), &count);
    EXPECT_EQ(count, 0);
    t_llll* back = llll_retrieve_from_dictionary(d, "none");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size, 0u);
    llll_free(back);

    EXPECT_EQ(llll_retrieve_from_dictionary(d, "absent"), nullptr);
    // Counts that are negative, huge, or name chunks that are not there.
    for (t_atom_long bad : {-1L, 1L << 60, 2L}) {
        dictionary_appendlong(d, gensym("bad_count"), bad);
        dictionary_appendatoms(d, gensym("bad_0000000000"), 0, nullptr);
        EXPECT_EQ(llll_retrieve_from_dictionary(d, "bad"), nullptr) << bad;
        EXPECT_EQ(llll_retrieve_from_dictionary_with_leveltypes(d, "bad"), nullptr) << bad;
    }
    // A chunk larger than a chunk can be is refused rather than overrun.
    std::vector<t_atom> many(5000);
    for (auto& a : many) atom_setlong(&a, 1);
    dictionary_appendlong(d, gensym("big_count"), 1);
    dictionary_appendatoms(d, gensym("big_0000000000"), (long)many.size(), many.data());
    EXPECT_EQ(llll_retrieve_from_dictionary(d, "big"), nullptr);
    object_free((t_object*)d);
}

TEST(DictionaryForm, SymbolsTheLevelReaderWouldChange) {
    t_dictionary* d = dictionary_new();
    t_llll* ll = llll_get();
    for (const char* s : {"{a}", "\"a", "x}", "a b", "12", "nil", "+."}) llll_appendsym(ll, gensym(s));
    llll_store_in_dictionary(ll, d, "syms", nullptr);
    for (auto retrieve : {llll_retrieve_from_dictionary, llll_retrieve_from_dictionary_with_leveltypes}) {
        t_llll* back = retrieve(d, "syms");
        EXPECT_TRUE(lists_identical(ll, back)) << describe(back);
        llll_free(back);
    }
    llll_free(ll);
    object_free((t_object*)d);
}

TEST(Leveltypes, BracketsAndAtomMode) {
    std::vector<t_atom> av(11);
    const char* words[] = {"(", "a", "[", "b", "]", "{", "c", "}", ")"};
    for (int i = 0; i < 9; i++) atom_setsym(&av[i], gensym(words[i]));
    t_llll* ll = llll_parse_with_leveltypes(9, av.data());
    ASSERT_NE(ll, nullptr);
    EXPECT_EQ(describe(ll), "['a' ['b'] ['c']]");
    const t_llllelem* outer = ll->head;
    EXPECT_EQ(thing_of(outer), 0);
    EXPECT_EQ(thing_of(outer->value.h_w.w_llll->head->next), 1);
    EXPECT_EQ(thing_of(outer->value.h_w.w_llll->tail), 2);
    EXPECT_TRUE(depths_consistent(ll));
    llll_free(ll);

    EXPECT_EQ(read_leveltypes_atoms({"(", "a", "]"}), "NULL");
    EXPECT_EQ(read_leveltypes_atoms({"a", ")"}), "NULL");
    EXPECT_EQ(read_leveltypes_atoms({"(", "a"}), "NULL");
    EXPECT_EQ(read_leveltypes_atoms({"a b"}), "'a b'");
    EXPECT_EQ(read_leveltypes_atoms({"[a]b"}), "['a'] 'b'");
    EXPECT_EQ(read_leveltypes_atoms({"\"x y"}), "'\"x y'");  // holds a blank: taken whole
    EXPECT_EQ(read_leveltypes_atoms({"\"xy"}), "NULL");      // a quote left open
    EXPECT_EQ(read_leveltypes_atoms({"\"x\"y", "`1", "`"}), "'x' 'y' '1' '`'");
    EXPECT_EQ(read_leveltypes_atoms({"12", "1/2", "1.5", "null", "nil", "C4"}), "12 1/2r 1.5d [] 'C4'");
    // An object atom is no text: it is skipped, never read as characters.
    t_atom obj;
    atom_setobj(&obj, (void*)"(((");
    ll = llll_parse_with_leveltypes(1, &obj);
    EXPECT_EQ(describe(ll), "");
    llll_free(ll);
}

TEST(Leveltypes, TextMode) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"`nil nil", "'nil' []"},          {"a\\ b", "'a b'"},      {"{x [y (z)]}", "['x' ['y' ['z']]]"},
        {"  1 -2/4 .5e1  ", "1 -1/2r 5d"}, {"`(a) b", "'(a)' 'b'"}, {"(a}", "NULL"},
    };
    for (auto& c : cases) {
        t_llll* ll = llll_parse_with_leveltypes_text(c.text);
        EXPECT_EQ(describe(ll), c.expected) << c.text;
        llll_free(ll);
    }
}

TEST(Leveltypes, TypecheckAndHelpers) {
    struct {
        const char* text;
        long type;
    } cases[] = {
        {"12", 2},
        {"+5", 2},
        {"-7", 2},
        {"1/2", 4},
        {"-1/2", 4},
        {"1/-2", 4},
        {"1.5/2", 16},
        {"1.5", 8},
        {".5", 8},
        {"5.", 8},
        {"-.5", 8},
        {"1e5", 8},
        {"1.5e-3", 8},
        {"1e", 16},
        {"1e5.5", 16},
        {"1.2.3", 16},
        {"1/2/3", 16},
        {".", 16},
        {"+", 16},
        {"-", 16},
        {"", 16},
        // No digit before the point, exponent or slash: not a number.
        {"+.", 16},
        {"-.", 16},
        {".e5", 16},
        {"-e5", 16},
        {"+/2", 16},
    };
    for (auto& c : cases) EXPECT_EQ(llll_typecheck(c.text), c.type) << "'" << c.text << "'";
    EXPECT_STREQ(llll_next_thing(" \t\n\v\f\rx y"), "x y");
    EXPECT_STREQ(llll_next_thing("   "), "");
    struct {
        const char* text;
        long has;
    } seps[] = {{"a,b", 1}, {"a;b", 1}, {"$1", 1}, {"a\vb", 1}, {"ab", 0}, {"", 0}};
    for (auto& c : seps) EXPECT_EQ(llll_contains_separators(c.text), c.has) << c.text;
}
