// Hash tables, dictionaries and atom arrays.
#include "fixture.h"

namespace {

// Called by hashtab_funall for each entry; data is the pointer given there, here the vector that
// collects the keys.
void count_entry(t_hashtab_entry* e, void* data) {
    auto* seen = static_cast<std::vector<t_symbol*>*>(data);
    seen->push_back(e->key);
}

}  // namespace

TEST(Hashtab, SymbolAndPointerKeys) {
    t_hashtab* t = hashtab_new(0);
    // The values here are addresses of local ints, not objects, so the table must not free them as
    // objects when it goes.
    hashtab_flags(t, OBJ_FLAG_DATA);
    int a = 0, b = 0;
    // Keys are compared by address alone, so any pointer can serve as one; these are never read as
    // symbols.
    auto* ka = reinterpret_cast<t_symbol*>(&a);
    auto* kb = reinterpret_cast<t_symbol*>(&b);
    EXPECT_EQ(hashtab_store(t, ka, reinterpret_cast<t_object*>(&b)), MAX_ERR_NONE);
    hashtab_store(t, gensym("name"), reinterpret_cast<t_object*>(&a));
    t_object* v = nullptr;
    EXPECT_EQ(hashtab_lookup(t, ka, &v), MAX_ERR_NONE);
    EXPECT_EQ(v, reinterpret_cast<t_object*>(&b));
    EXPECT_NE(hashtab_lookup(t, kb, &v), MAX_ERR_NONE);
    // A failed lookup also clears the result, so the value of the lookup before it does not
    // linger.
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(hashtab_getsize(t), 2);
    std::vector<t_symbol*> seen;
    hashtab_funall(t, reinterpret_cast<method>(count_entry), &seen);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(hashtab_delete(t, ka), MAX_ERR_NONE);
    EXPECT_NE(hashtab_delete(t, ka), MAX_ERR_NONE);
    EXPECT_EQ(hashtab_getsize(t), 1);
    // No result is checked; the table only has to accept the message.
    object_method_imp(t, _sym_readonly, reinterpret_cast<void*>(1L), nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    object_free(t);
}

TEST(Hashtab, LongValuesAndChuckkey) {
    t_hashtab* t = hashtab_new(0);
    hashtab_storelong(t, gensym("buf"), 3);
    // Storing under a key that exists overwrites its value, so one hashtab_chuckkey is enough to
    // empty the table.
    hashtab_storelong(t, gensym("buf"), 4);  // replaces
    t_atom_long n = 0;
    EXPECT_EQ(hashtab_lookuplong(t, gensym("buf"), &n), MAX_ERR_NONE);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(hashtab_chuckkey(t, gensym("buf")), MAX_ERR_NONE);
    EXPECT_NE(hashtab_lookuplong(t, gensym("buf"), &n), MAX_ERR_NONE);
    object_free(t);
}

TEST(Hashtab, OwnedObjectValuesAreFreedWithTheTable) {
    // Taken before the table is made, so that the table itself counts among the live objects
    // below.
    long alive = platform_objects_alive();
    t_hashtab* t = hashtab_new(0);
    hashtab_store(t, gensym("a"), reinterpret_cast<t_object*>(atomarray_new(0, nullptr)));
    hashtab_store(t, gensym("b"), reinterpret_cast<t_object*>(atomarray_new(0, nullptr)));
    hashtab_delete(t, gensym("a"));
    // The table and two arrays made three; deleting the entry freed its array as well, which
    // leaves two.
    EXPECT_EQ(platform_objects_alive(), alive + 2);
    object_free(t);
    EXPECT_EQ(platform_objects_alive(), alive);

    // A table of references leaves its values alone.
    t_atomarray* kept = atomarray_new(0, nullptr);
    t = hashtab_new(0);
    // Set before anything is stored, so the table never owns the array.
    hashtab_flags(t, OBJ_FLAG_REF);
    hashtab_store(t, gensym("k"), reinterpret_cast<t_object*>(kept));
    object_free(t);
    EXPECT_EQ(atomarray_getsize(kept), 0);
    // Only kept is left, and the test has to free it itself.
    EXPECT_EQ(platform_objects_alive(), alive + 1);
    object_free(kept);
}

TEST(Dictionary, AtomsLongsAndSubdictionaries) {
    t_dictionary* d = dictionary_new();
    t_atom a[3];
    atom_setlong(a, 1);
    atom_setsym(a + 1, gensym("["));
    atom_setfloat(a + 2, 2.5);
    dictionary_appendatoms(d, gensym("ll_0000000000"), 3, a);
    dictionary_appendlong(d, gensym("ll_count"), 1);
    long ac = 0;
    t_atom* av = nullptr;
    // The atoms are borrowed from the dictionary: av is not freed here.
    EXPECT_EQ(dictionary_getatoms(d, gensym("ll_0000000000"), &ac, &av), MAX_ERR_NONE);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getsym(av + 1), gensym("["));
    EXPECT_NE(dictionary_getatoms(d, gensym("missing"), &ac, &av), MAX_ERR_NONE);
    // A missing key resets both outputs, so a caller that ignores the error still sees an empty
    // list.
    EXPECT_EQ(av, nullptr);
    EXPECT_EQ(ac, 0);

    t_dictionary* saved = dictionary_new();
    dictionary_appendlong(saved, gensym("versionnumber"), 80100);
    // From here d owns saved, which must not be freed on its own.
    dictionary_appenddictionary(d, gensym("saved_object_attributes"), reinterpret_cast<t_object*>(saved));
    t_object* sub = nullptr;
    EXPECT_EQ(dictionary_getdictionary(d, gensym("saved_object_attributes"), &sub), MAX_ERR_NONE);
    t_atom_long v = 0;
    EXPECT_TRUE(dictionary_hasentry(reinterpret_cast<t_dictionary*>(sub), gensym("versionnumber")));
    EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary*>(sub), gensym("versionnumber"), &v), MAX_ERR_NONE);
    EXPECT_EQ(v, 80100);
    // The key exists but holds a long, so asking for a dictionary is an error.
    EXPECT_NE(dictionary_getdictionary(d, gensym("ll_count"), &sub), MAX_ERR_NONE);
    // The search does not go down into sub-dictionaries, where this key does exist.
    EXPECT_FALSE(dictionary_hasentry(d, gensym("versionnumber")));

    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    ASSERT_EQ(n, 3);
    // Keys come in the order in which they were added, three at this level. The array is given
    // back through dictionary_freekeys.
    EXPECT_EQ(keys[0], gensym("ll_0000000000"));
    EXPECT_EQ(keys[2], gensym("saved_object_attributes"));
    dictionary_freekeys(d, n, keys);
    long alive = platform_objects_alive();
    object_free(d);  // and the sub-dictionary with it
    // Two objects go: d and saved.
    EXPECT_EQ(platform_objects_alive(), alive - 2);
}

TEST(Atomarray, OwnsACopy) {
    t_atom a[2];
    atom_setsym(a, gensym("extensions"));
    atom_setsym(a + 1, gensym("externals"));
    t_atomarray* x = atomarray_new(2, a);
    // Changes the source after the array was made; the first atom inside must still be the old
    // one.
    atom_setsym(a, gensym("changed"));
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(x, &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("extensions"));
    atomarray_appendatom(x, a);
    EXPECT_EQ(atomarray_getsize(x), 3);
    // Replaces the whole content, so the size drops from 3 to 1 instead of growing.
    atomarray_setatoms(x, 1, a + 1);
    EXPECT_EQ(atomarray_getsize(x), 1);
    EXPECT_EQ(object_classname(x), gensym("atomarray"));
    object_free(x);
}
