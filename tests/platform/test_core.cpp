// Symbols, atoms, the allocator and posting.
#include "fixture.h"

#include <cstring>

TEST(symbols, interned_and_unique) {
    EXPECT_EQ(gensym("abc"), gensym("abc"));
    EXPECT_NE(gensym("abc"), gensym("abd"));
    EXPECT_STREQ(gensym("")->s_name, "");
    t_symbol* u1 = symbol_unique();
    t_symbol* u2 = symbol_unique();
    EXPECT_NE(u1, u2);
    EXPECT_EQ(u1->s_thing, nullptr);
    EXPECT_EQ(gensym(u1->s_name), u1);
}

TEST(atoms, getters_convert) {
    t_atom a;
    atom_setfloat(&a, -2.75);
    EXPECT_EQ(atom_getlong(&a), -2);
    atom_setlong(&a, 7);
    EXPECT_DOUBLE_EQ(atom_getfloat(&a), 7.0);
    EXPECT_EQ(atom_gettype(&a), A_LONG);
}

TEST(sysmem, sizes_resize_and_failure_injection) {
    char* p = static_cast<char*>(sysmem_newptrclear(10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysmem_ptrsize(p), 10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0);
    std::strcpy(p, "hello");
    p = static_cast<char*>(sysmem_resizeptr(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "hello");
    EXPECT_EQ(sysmem_ptrsize(p), 1000);
    platform_fail_allocation(2);
    void* ok = sysmem_newptr(4);
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(sysmem_resizeptr(p, 2000), nullptr);  // the old block stays valid
    EXPECT_STREQ(p, "hello");
    void* after = sysmem_newptr(4);
    EXPECT_NE(after, nullptr);
    sysmem_freeptr(ok);
    sysmem_freeptr(after);
    sysmem_freeptr(p);
    sysmem_freeptr(nullptr);
}

TEST(sysmem, allocations_from_a_size_fail_until_turned_off) {
    char* small = static_cast<char*>(sysmem_newptr(99));
    ASSERT_NE(small, nullptr);
    platform_fail_allocations_from(100);
    EXPECT_EQ(sysmem_newptr(100), nullptr);
    EXPECT_EQ(sysmem_resizeptr(small, 100), nullptr);  // the old block stays valid
    void* below = sysmem_newptr(99);
    platform_fail_allocations_from(0);
    void* after = sysmem_newptr(100);
    EXPECT_NE(below, nullptr);
    EXPECT_NE(after, nullptr);
    sysmem_freeptr(below);
    sysmem_freeptr(after);
    sysmem_freeptr(small);
}

TEST(posting, recorded_word_for_word) {
    t_object fake{};
    object_error(&fake, "Can't write to buffer");
    object_warn(nullptr, "value %d", 3);
    post("plain");
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].kind, post_kind::error);
    EXPECT_EQ(posts[0].object, &fake);
    EXPECT_EQ(posts[0].text, "Can't write to buffer");
    EXPECT_EQ(posts[1].kind, post_kind::warn);
    EXPECT_EQ(posts[1].text, "value 3");
    EXPECT_EQ(posts[2].object, nullptr);
}

TEST(strings, snprintf_zero_always_terminates) {
    char buf[4];
    EXPECT_EQ(snprintf_zero(buf, sizeof buf, "%s", "abcdef"), 6);
    EXPECT_STREQ(buf, "abc");
    strncpy_zero(buf, "xyzzy", sizeof buf);
    EXPECT_STREQ(buf, "xyz");
}
