// The common-symbols table: fixed positions, interned texts, bracket arrays.
#include "fixture.h"
#include "foundation/llll_commonsyms.h"

#include <cstring>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
#define COMMONSYMS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined with && because a preprocessor without __has_feature cannot parse the
// call, even behind a defined() test.
#define COMMONSYMS_LEAK_CHECK 1
#endif
#endif
#ifdef COMMONSYMS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Reads the table struct as a plain array of symbol pointers, which holds only while each member
// is a single t_symbol*. The index is not checked, so callers keep it from 0 to
// LLLLOBJ_COMMON_SYMBOLS_COUNT - 1.
t_symbol* commonsym_at(long i) {
    return reinterpret_cast<t_symbol**>(_llllobj_common_symbols)[i];
}

}  // namespace

TEST(Commonsyms, EntriesByPosition) {
    ASSERT_NE(_llllobj_common_symbols, nullptr);
    struct {
        long index;
        const char* text;
    } cases[] = {
        {0, "("},
        {5, "}"},
        {6, "llll.connect"},
        {10, "null"},
        {15, "f"},
        {19, "p"},
        {31, "lumo.llll"},
        {36, "_llll"},
        {45, "out"},
        {48, "__llll_primes__"},
        {109, "F"},
        {142, "list"},
        {192, "<none>"},
        {255, "no name"},
        {256, ""},
        {272, "1/16"},
        {278, "?"},
        {367, "reject"},
        {368, "_x_x_x_x_lumo_float64_x_x_x_x_"},
        {369, "\xCB\x87\xCB\x87\xCB\x87\xCB\x87_float64_\xCB\x87\xCB\x87\xCB\x87\xCB\x87"},
        {370,
         "\xC3\x80\xC3\xA1\xC3\x80\xC3\xA1\xC3\x80\xC3\xA1\xC3\x80\xC3\xA1_float64_"
         "\xC3\x80\xC3\xA1\xC3\x80\xC3\xA1\xC3\x80\xC3\xA1\xC3\x80\xC3\xA1"},
    };
    // gensym gives one pointer per text, so comparing pointers compares the texts.
    for (auto& c : cases) EXPECT_EQ(commonsym_at(c.index), gensym(c.text)) << "entry " << c.index;
    // Counts bytes, not characters: four two-byte characters on each side make 8 + 8, and
    // _float64_ adds 9.
    EXPECT_EQ(std::strlen(commonsym_at(369)->s_name), 25u);
}

// Ties member names to indexes: a member added or dropped before one of these shifts its offset
// and fails the comparison.
TEST(Commonsyms, NamesMatchPositions) {
    const t_llllobj_common_symbols_table* t = _llllobj_common_symbols;
    EXPECT_EQ(t->sym_lumo_llll, commonsym_at(31));
    EXPECT_EQ(t->sym__llll, commonsym_at(36));
    EXPECT_EQ(t->sym_empty_symbol, commonsym_at(256));
    EXPECT_EQ(t->sym_lumo_float64_marker, commonsym_at(368));
    EXPECT_EQ(t->sym_float64_marker_macroman, commonsym_at(370));
    EXPECT_NE(t->sym_f, t->sym_F);
}

TEST(Commonsyms, AllDistinctAndBracketsShared) {
    // Two entries with the same text would share a pointer and collapse here, leaving the set
    // smaller than the count.
    std::set<t_symbol*> seen;
    for (long i = 0; i < LLLLOBJ_COMMON_SYMBOLS_COUNT; i++) {
        ASSERT_NE(commonsym_at(i), nullptr);
        seen.insert(commonsym_at(i));
    }
    EXPECT_EQ(seen.size(), (size_t)LLLLOBJ_COMMON_SYMBOLS_COUNT);
    for (int i = 0; i < 3; i++) {
        // Opening and closing brackets alternate in the first six entries: i = 2 compares entries
        // 4 and 5.
        EXPECT_EQ(_open_parentheses_sym[i], commonsym_at(2 * i));
        EXPECT_EQ(_closed_parentheses_sym[i], commonsym_at(2 * i + 1));
    }
}

TEST(Commonsyms, FailedAllocationGivesNull) {
    platform_fail_allocation(1);
    // The shared table already exists at this point, so a null result shows that this call
    // allocates instead of returning it.
    EXPECT_EQ(llllobj_common_symbols_gettable(), nullptr);
    platform_fail_allocation(0);
}

// A bundle whose start-up runs twice used to build a second table over the
// first, which nothing could free. The first stays, with every entry, and
// the leak checker of the sanitized build finds nothing left behind.
TEST(Commonsyms, SecondInitKeepsTheTable) {
    t_llllobj_common_symbols_table* first = _llllobj_common_symbols;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(llllobj_common_symbols_init(), 0);
    EXPECT_EQ(llllobj_common_symbols_init(), 0);
    EXPECT_EQ(_llllobj_common_symbols, first);
    EXPECT_EQ(commonsym_at(31), gensym("lumo.llll"));
    EXPECT_EQ(_open_parentheses_sym[1], commonsym_at(2));
#ifdef COMMONSYMS_LEAK_CHECK
    // Looks at the whole process, so a block leaked by an earlier test in the same run fails here
    // too.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}
