// Symbols, atoms, the allocator and posting.
#include "fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

// Interning gives one pointer for each spelling, so symbols can be compared by address. The last
// check shows that the name made by symbol_unique is in the same table: looking it up leads back
// to u1 and not to a second symbol.
TEST(Symbols, InternedAndUnique) {
    EXPECT_EQ(gensym("abc"), gensym("abc"));
    EXPECT_NE(gensym("abc"), gensym("abd"));
    EXPECT_STREQ(gensym("")->s_name, "");
    t_symbol* u1 = symbol_unique();
    t_symbol* u2 = symbol_unique();
    EXPECT_NE(u1, u2);
    EXPECT_EQ(u1->s_thing, nullptr);
    EXPECT_EQ(gensym(u1->s_name), u1);
}

TEST(Atoms, GettersConvert) {
    t_atom a;
    atom_setfloat(&a, -2.75);
    // The conversion cuts towards zero: -2.75 gives -2, where rounding down would give -3.
    EXPECT_EQ(atom_getlong(&a), -2);
    atom_setlong(&a, 7);
    EXPECT_DOUBLE_EQ(atom_getfloat(&a), 7.0);
    EXPECT_EQ(atom_gettype(&a), A_LONG);
}

TEST(Atoms, AFloatPastTheLongRangeSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    const t_atom_long top = std::numeric_limits<t_atom_long>::max(), bottom = std::numeric_limits<t_atom_long>::min();
    // 9223372036854775808. is 2^63, one more than the largest 64-bit integer, so it must come back
    // as top. 1e18 is in range and exact as a double, so it must pass through unchanged.
    struct {
        double f;
        t_atom_long want;
    } cases[] = {
        {inf, top},
        {-inf, bottom},
        {1e300, top},
        {-1e300, bottom},
        {9223372036854775808., top},
        {std::nan(""), 0},
        {-std::nan(""), 0},
        {1e18, 1000000000000000000LL},
        {-0.5, 0},
    };
    for (const auto& c : cases) {
        t_atom a;
        atom_setfloat(&a, c.f);
        EXPECT_EQ(atom_getlong(&a), c.want) << c.f;
    }
}

// A block of no bytes is a block of its own: distinct, sized 0, and its
// pointer inside what was allocated, so that a leak checker finds it.
TEST(Sysmem, ABlockOfNoBytesIsAValidBlock) {
    void* a = sysmem_newptr(0);
    void* b = sysmem_newptrclear(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(sysmem_ptrsize(a), 0);
    // Resizing to 0 must not act as a free. The call may move the block, so from here on c is the
    // pointer to release and a is no longer used.
    void* c = sysmem_resizeptr(a, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(sysmem_ptrsize(c), 0);
    sysmem_freeptr(c);
    sysmem_freeptr(b);
}

TEST(Sysmem, SizesResizeAndFailureInjection) {
    char* p = static_cast<char*>(sysmem_newptrclear(10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysmem_ptrsize(p), 10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0);
    std::strcpy(p, "hello");
    p = static_cast<char*>(sysmem_resizeptr(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "hello");
    EXPECT_EQ(sysmem_ptrsize(p), 1000);
    // The count includes the allocation that fails: the first, for ok, succeeds, the resize is the
    // second and fails, and the one for after succeeds again.
    platform_fail_allocation(2);
    void* ok = sysmem_newptr(4);
    EXPECT_NE(ok, nullptr);
    // The result is compared without being assigned to p, since storing null there would lose the
    // only pointer to the old block.
    EXPECT_EQ(sysmem_resizeptr(p, 2000), nullptr);  // the old block stays valid
    EXPECT_STREQ(p, "hello");
    void* after = sysmem_newptr(4);
    EXPECT_NE(after, nullptr);
    sysmem_freeptr(ok);
    sysmem_freeptr(after);
    sysmem_freeptr(p);
    sysmem_freeptr(nullptr);
}

TEST(Sysmem, AllocationsFromASizeFailUntilTurnedOff) {
    char* small = static_cast<char*>(sysmem_newptr(99));
    ASSERT_NE(small, nullptr);
    // The limit is inclusive: a request for 100 bytes fails, while one for 99 still succeeds.
    platform_fail_allocations_from(100);
    EXPECT_EQ(sysmem_newptr(100), nullptr);
    EXPECT_EQ(sysmem_resizeptr(small, 100), nullptr);  // the old block stays valid
    void* below = sysmem_newptr(99);
    // Zero lifts the limit, so the same 100 bytes that were refused above are granted next.
    platform_fail_allocations_from(0);
    void* after = sysmem_newptr(100);
    EXPECT_NE(below, nullptr);
    EXPECT_NE(after, nullptr);
    sysmem_freeptr(below);
    sysmem_freeptr(after);
    sysmem_freeptr(small);
}

TEST(Posting, RecordedWordForWord) {
    t_object fake{};
    object_error(&fake, "Can't write to buffer");
    object_warn(nullptr, "value %d", 3);
    post("plain");
    auto posts = platform_posts();
    // The exact count needs a record with nothing in it from earlier posts. It is an ASSERT
    // because the lines below index into the vector.
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].kind, post_kind::error);
    EXPECT_EQ(posts[0].object, &fake);
    EXPECT_EQ(posts[0].text, "Can't write to buffer");
    EXPECT_EQ(posts[1].kind, post_kind::warn);
    EXPECT_EQ(posts[1].text, "value 3");
    EXPECT_EQ(posts[2].object, nullptr);
}

TEST(Strings, SnprintfZeroAlwaysTerminates) {
    char buf[4];
    // The return value is the length of the whole text, 6, and not the 3 characters that fit
    // beside the terminator in 4 bytes.
    EXPECT_EQ(snprintf_zero(buf, sizeof buf, "%s", "abcdef"), 6);
    EXPECT_STREQ(buf, "abc");
    strncpy_zero(buf, "xyzzy", sizeof buf);
    EXPECT_STREQ(buf, "xyz");
}
