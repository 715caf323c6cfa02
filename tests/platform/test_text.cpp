// Atoms as text, UTF-16 conversion, common symbols, paths and file usage.
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Exercises the platform's text-facing calls and compares the results with literal values: atoms
// read from and written to text, UTF-8 to UTF-16 conversion, recorded posts, common symbols, paths
// and file usage. Posts and the search path are process-wide: the fixture clears the posts before
// each test, and scratch_dir clears the search path when it goes out of scope. Text and unit
// buffers handed back by the platform are released here with sysmem_freeptr.
TEST(Atomtext, ReadatomSplitsAText) {
    char text[] = "foo 12 -3.5 \"two words\" a;b, $1 $x 1e3 -";
    char* p = text;
    // Advanced by readatom along with p; at the end it must equal the length of the text, so
    // nothing was left unread.
    long n = 0;
    char out[256];
    t_atom a;
    std::vector<t_atom> atoms;
    while (readatom(out, &p, &n, static_cast<long>(std::strlen(text)), &a)) atoms.push_back(a);
    // The semicolon and the comma end a word without needing a space, so "a;b," alone gives four
    // atoms, while the quotes keep "two words" in one. An assertion, because the checks below
    // index up to atoms[11].
    ASSERT_EQ(atoms.size(), 12u);
    EXPECT_EQ(atom_getsym(&atoms[0]), gensym("foo"));
    EXPECT_EQ(atoms[1].a_type, A_LONG);
    EXPECT_EQ(atom_getlong(&atoms[1]), 12);
    EXPECT_EQ(atoms[2].a_type, A_FLOAT);
    EXPECT_DOUBLE_EQ(atom_getfloat(&atoms[2]), -3.5);
    EXPECT_EQ(atom_getsym(&atoms[3]), gensym("two words"));
    EXPECT_EQ(atom_getsym(&atoms[4]), gensym("a"));
    EXPECT_EQ(atoms[5].a_type, A_SEMI);
    EXPECT_EQ(atom_getsym(&atoms[6]), gensym("b"));
    EXPECT_EQ(atoms[7].a_type, A_COMMA);
    EXPECT_EQ(atoms[8].a_type, A_DOLLAR);
    EXPECT_EQ(atoms[8].a_w.w_long, 1);
    EXPECT_EQ(atoms[9].a_type, A_DOLLSYM);
    // 1e3 has no decimal point, yet the exponent is enough to make it a float.
    EXPECT_EQ(atoms[10].a_type, A_FLOAT);
    // A minus with no digits after it is a symbol, not a number.
    EXPECT_EQ(atom_getsym(&atoms[11]), gensym("-"));
    EXPECT_EQ(n, static_cast<long>(std::strlen(text)));
}

TEST(Atomtext, GettextWritesOneText) {
    t_atom a[4];
    atom_setsym(a, gensym("hello"));
    atom_setlong(a + 1, -7);
    atom_setfloat(a + 2, 2.5);
    atom_setsym(a + 3, gensym("a b"));
    long size = 0;
    char* text = nullptr;
    // With a zero size and a null pointer the call allocates the text itself.
    ASSERT_EQ(atom_gettext(4, a, &size, &text, 0), MAX_ERR_NONE);
    // The symbol holding a space is quoted, so that reading the text back would give one atom and
    // not two.
    EXPECT_STREQ(text, "hello -7 2.5 \"a b\"");
    // The size counts the terminating zero: 18 characters give 19.
    EXPECT_EQ(size, static_cast<long>(std::strlen(text)) + 1);
    sysmem_freeptr(text);
    text = nullptr;
    // With 2 as the last argument the same symbol is written without quotes.
    atom_gettext(4, a, &size, &text, 2);
    EXPECT_STREQ(text, "hello -7 2.5 a b");
    sysmem_freeptr(text);
}

TEST(Atomtext, PostatomAndUtf16) {
    t_atom a;
    atom_setfloat(&a, 1.0);
    postatom(&a);
    atom_setsym(&a, gensym("x"));
    postatom(&a);
    // The float keeps its point even with no fraction, which tells 1.0 from the long 1.
    EXPECT_EQ(support_post_texts(), (std::vector<std::string>{"1.", "x"}));
    struct utf_case {
        const char* text;
        std::vector<unsigned short> units;
    };
    // The length counts 16-bit units, neither bytes nor characters: a two-byte sequence gives one
    // unit, and the four-byte one gives two, a surrogate pair.
    const utf_case cases[] = {
        {"A", {0x41}},
        {"\xC3\xA9t\xC3\xA9", {0xE9, 0x74, 0xE9}},
        {"\xE2\x80\xA2", {0x2022}},
        {"\xF0\x9D\x84\x9E", {0xD834, 0xDD1E}},
        {"", {}},
    };
    for (const auto& k : cases) {
        // Starts at -1 so that the empty text passes only if the call really writes 0.
        long len = -1;
        unsigned short* u = charset_utf8tounicode(k.text, &len);
        ASSERT_NE(u, nullptr);
        ASSERT_EQ(len, static_cast<long>(k.units.size())) << k.text;
        for (long i = 0; i < len; i++) EXPECT_EQ(u[i], k.units[static_cast<size_t>(i)]);
        // A zero unit follows the counted ones, so the buffer holds len + 1 units.
        EXPECT_EQ(u[len], 0);
        sysmem_freeptr(u);
    }
}

TEST(Posting, NamedPrintObjectsAndExactTexts) {
    t_atom name;
    atom_setsym(&name, gensym("mylabel"));
    // The symbol argument becomes the name shown with this object's posts; the object made without
    // one is posted as "print".
    auto* pr = static_cast<t_object*>(object_new_typed(CLASS_BOX, gensym("print"), 1, &name));
    ASSERT_NE(pr, nullptr);
    auto* plain = static_cast<t_object*>(newinstance(gensym("print"), 0, nullptr));
    ASSERT_NE(plain, nullptr);
    object_post(pr, "  0: [ %s", "1 2");
    object_error(plain, "Bad input llll");
    // A null object is accepted and leaves the post's name empty.
    object_bug(nullptr, "%d%%", 50);
    cpost("%s", "console");
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].text, "  0: [ 1 2");
    EXPECT_EQ(posts[0].name, "mylabel");
    EXPECT_EQ(posts[0].kind, post_kind::post);
    EXPECT_EQ(posts[1].name, "print");
    EXPECT_EQ(posts[1].kind, post_kind::error);
    EXPECT_EQ(posts[2].text, "50%");
    EXPECT_EQ(posts[2].kind, post_kind::bug);
    EXPECT_EQ(posts[2].name, "");
    EXPECT_EQ(posts[3].kind, post_kind::console);
    object_free(pr);
    object_free(plain);
}

TEST(CommonSymbols, EntriesAreTheInternedSymbols) {
    common_symbols_init();
    // These compare pointers: gensym returns the same symbol for the same text, so an entry made
    // any other way would differ.
    EXPECT_EQ(_sym_bang, gensym("bang"));
    EXPECT_EQ(_sym_attr_modified, gensym("attr_modified"));
    EXPECT_EQ(_sym_getname, gensym("getname"));
    EXPECT_EQ(_sym_print, gensym("print"));
}

namespace {

// A scratch folder with one file, removed at the end.
struct scratch_dir {
    std::string dir;
    std::string file;
    scratch_dir() {
        // mkdtemp replaces the six X's in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/platform-pathsXXXXXX";
        dir = mkdtemp(tmpl);
        file = dir + "/tone.wav";
        FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("x", f);
        std::fclose(f);
    }
    ~scratch_dir() {
        std::remove(file.c_str());
        // rmdir only removes an empty folder, so the file has to go first.
        rmdir(dir.c_str());
        platform_clear_search_path();
    }
};

}  // namespace

TEST(Paths, ResolveSplitAndRebuild) {
    scratch_dir s;
    t_filepath id = 0;
    char filename[MAX_FILENAME_CHARS];
    // The doubled slash must not survive: the path rebuilt from the id and the name is compared
    // with the single-slash s.file.
    ASSERT_EQ(path_frompathname((s.dir + "//tone.wav").c_str(), &id, filename), 0);
    EXPECT_STREQ(filename, "tone.wav");
    char full[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(id, filename, full), 0);
    EXPECT_EQ(std::string(full), s.file);
    EXPECT_NE(path_frompathname((s.dir + "/none.wav").c_str(), &id, filename), 0);
    // A bare name has no folder to resolve, even though the file exists in the scratch folder;
    // finding it that way takes the search path.
    EXPECT_NE(path_frompathname("tone.wav", &id, filename), 0);

    char conformed[MAX_PATH_CHARS];
    path_nameconform("/a//b/./c/", conformed, PATH_STYLE_MAX, PATH_TYPE_BOOT);
    EXPECT_STREQ(conformed, "/a/b/c");
}

TEST(Paths, SearchPathAndAbsoluteNames) {
    scratch_dir s;
    char name[MAX_FILENAME_CHARS] = "tone.wav";
    t_filepath id = 0;
    t_fourcc type = 0;
    // No search path is set yet, so the lookup has to fail before the same call can succeed below.
    EXPECT_NE(locatefile_extended(name, &id, &type, nullptr, -1), 0);
    // The missing folder comes first to show that the search passes over it and goes on to the
    // next.
    platform_set_search_path({"/nonexistent", s.dir});
    ASSERT_EQ(locatefile_extended(name, &id, &type, nullptr, -1), 0);
    // The type is four characters packed with the first in the highest byte, here WAVE for a .wav
    // file.
    EXPECT_EQ(type, static_cast<t_fourcc>('W' << 24 | 'A' << 16 | 'V' << 8 | 'E'));
    char full[MAX_PATH_CHARS];
    path_topathname(id, name, full);
    EXPECT_EQ(std::string(full), s.file);

    char abs[MAX_PATH_CHARS];
    ASSERT_EQ(path_absolutepath(abs, "tone.wav", nullptr, 0), 0);
    EXPECT_EQ(std::string(abs), s.file);
    // A name that is not found on the search path still succeeds and is placed in the current
    // directory.
    ASSERT_EQ(path_absolutepath(abs, "new.mp3", nullptr, 0), 0);
    char cwd[MAX_PATH_CHARS];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(abs), std::string(cwd) + "/new.mp3");
}

TEST(Fileusage, RecordsThePackageAndItsFolders) {
    void* w = platform_fileusage_new();
    t_atom a[2];
    atom_setsym(a, gensym("extensions"));
    atom_setsym(a + 1, gensym("fonts"));
    t_atomarray* folders = atomarray_new(2, a);
    fileusage_addpackage(w, "lumo", reinterpret_cast<t_object*>(folders));
    auto r = platform_fileusage_records(w);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].package, "lumo");
    EXPECT_EQ(r[0].folders, (std::vector<std::string>{"extensions", "fonts"}));
    // The test still owns the array after the package is recorded, and frees it separately from
    // the usage handle.
    object_free(folders);
    platform_fileusage_free(w);
}
