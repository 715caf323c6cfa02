// The installed lumo package and function objects.
#include "fixture.h"

#include <cstring>

namespace {

// Restores the normal installation whatever a test did.
struct lumo_mode_guard {
    // A failed ASSERT returns from the test at once. A destructor still runs then, so a special
    // installation can't leak into the next test.
    ~lumo_mode_guard() { platform_install_lumo(PLATFORM_LUMO_NORMAL); }
};

// Copying the bytes lets any offset be read, without the alignment and aliasing rules that a cast
// pointer would have to meet.
int32_t read_i32(const void* base, size_t off) {
    int32_t v;
    std::memcpy(&v, static_cast<const char*>(base) + off, sizeof v);
    return v;
}

int64_t read_i64(const void* base, size_t off) {
    int64_t v;
    std::memcpy(&v, static_cast<const char*>(base) + off, sizeof v);
    return v;
}

}  // namespace

TEST(Lumo, InstalledObjectIsBoundAndLaidOut) {
    t_object* x = gensym("lumo")->s_thing;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x, &platform_lumo()->l_ob);
    EXPECT_EQ(object_classname(x), gensym("lumo"));
    // The checks by raw offset pin the memory layout itself. Access by field name would go on
    // passing if a field moved.
    EXPECT_EQ(read_i64(x, 8), 0x68CEBD9B);
    EXPECT_GE(read_i64(x, 32), 80000);
    EXPECT_EQ(read_i64(x, 424), LUMO_LLLL_VERSION);
    // The texts at 168 and 296 are stored inside the object: strlen runs on the object's own bytes
    // there, not on a pointer read from them.
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(x) + 168), 0u);
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(x) + 296), 0u);
    // The pools start empty, with room for every chunk.
    t_lumo* l = platform_lumo();
    EXPECT_GE(sysmem_ptrsize(l->llll_book), 4096 * 8);
    EXPECT_GE(sysmem_ptrsize(l->llllelem_phonebook), 4096 * 8);
    EXPECT_EQ(read_i32(x, 600 + 48), 1);  // the model list is flat
    // The loop covers 80 bytes as 20 words of 4 bytes, at offsets 696 to 772.
    for (size_t off = 0; off < 80; off += 4) EXPECT_EQ(read_i32(x, 696 + off), 0) << off;
    EXPECT_EQ(read_i64(x, 864), 0);
}

TEST(Lumo, PrimesAndReservedSelectors) {
    t_lumo* l = platform_lumo();
    const long* p = l->primes;
    ASSERT_NE(p, nullptr);
    // The block holds exactly LUMO_PRIMES_COUNT entries of 8 bytes, so the last valid index is one
    // less than the count.
    EXPECT_EQ(sysmem_ptrsize(const_cast<long*>(p)), LUMO_PRIMES_COUNT * 8);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 3);
    // Indexes start at 0, so entry 24 is the 25th prime, 97.
    EXPECT_EQ(p[24], 97);
    EXPECT_EQ(p[LUMO_PRIMES_COUNT - 1], 46337);
    // A strict comparison of neighbours proves both ascending order and the absence of duplicates.
    for (long i = 1; i < LUMO_PRIMES_COUNT; i++) ASSERT_LT(p[i - 1], p[i]);
    t_object* v = nullptr;
    EXPECT_EQ(hashtab_lookup(l->reservedselectors, gensym("set"), &v), MAX_ERR_NONE);
    EXPECT_NE(hashtab_lookup(l->reservedselectors, gensym("foo"), &v), MAX_ERR_NONE);
}

TEST(Lumo, CreatingInNoboxBindsTheOneInstance) {
    lumo_mode_guard guard;
    t_object* x = gensym("lumo")->s_thing;
    // With the binding cleared, creation has to find the existing instance by other means and bind
    // it again. The guard is declared first so that the binding is put right even if that fails.
    gensym("lumo")->s_thing = nullptr;
    void* made = object_new_typed(CLASS_NOBOX, gensym("lumo"), 0, nullptr);
    EXPECT_EQ(made, x);
    EXPECT_EQ(gensym("lumo")->s_thing, x);
}

TEST(Lumo, InstallationModes) {
    lumo_mode_guard guard;
    t_object* normal = gensym("lumo")->s_thing;
    platform_install_lumo(PLATFORM_LUMO_NONE);
    EXPECT_EQ(gensym("lumo")->s_thing, nullptr);
    EXPECT_EQ(object_new_typed(CLASS_NOBOX, gensym("lumo"), 0, nullptr), nullptr);

    // This mode carries the expected word at offset 8 but another class name, so that word alone
    // doesn't tell whether the object is the real one.
    platform_install_lumo(PLATFORM_LUMO_FOREIGN);
    t_object* foreign = gensym("lumo")->s_thing;
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(read_i64(foreign, 8), 0x68CEBD9B);
    EXPECT_NE(object_classname(foreign), gensym("lumo"));

    // Here the word at offset 8 is wrong, and object_classname answers null for such memory.
    platform_install_lumo(PLATFORM_LUMO_NOT_OBJECT);
    t_object* fake = gensym("lumo")->s_thing;
    ASSERT_NE(fake, nullptr);
    EXPECT_NE(read_i64(fake, 8), 0x68CEBD9B);
    EXPECT_EQ(object_classname(fake), nullptr);

    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    // The addresses are compared: going back to the normal mode binds the same object as before,
    // not a new one.
    EXPECT_EQ(gensym("lumo")->s_thing, normal);
}

TEST(Lumo, AnswersSs) {
    // The counter runs on across tests, so the check is on its growth and not on its value.
    long before = platform_lumo_ss_received();
    t_atom a;
    atom_setobj(&a, nullptr);
    EXPECT_EQ(object_method_typed(platform_lumo(), gensym("ss"), 1, &a, nullptr), MAX_ERR_NONE);
    EXPECT_EQ(platform_lumo_ss_received(), before + 1);
}

TEST(Function, CountedFunctionDiesWithItsLastReference) {
    bool destroyed = false;
    long alive = platform_counted_functions_alive();
    auto* f = new t_counted_function(&destroyed);
    t_function* base = f;
    base->retain();
    base->retain();
    // The function starts with one reference, its creator's, and two retains make 3. After two
    // releases the creator's is left, and giving that up destroys the object.
    EXPECT_EQ(f->refcount(), 3);
    base->release();
    base->release();
    EXPECT_EQ(f->refcount(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(platform_counted_functions_alive(), alive + 1);
    base->release();
    // f and base dangle now, so the result is read from the local flag and the global count.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(platform_counted_functions_alive(), alive);
}
