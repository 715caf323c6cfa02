// Class services of list objects and the start-up check of the shared lumo
// object: the `out` and `versionnumber` attributes, notifications, file
// usage, version numbers, the one "ss" message, address lists and the
// deferred dictionary-list step.
#include "framework_support.h"

#include <cstring>

namespace {

// Fits vanilla objects. The test that walks through all four kinds casts to each kind's own header
// instead.
t_llllobj_object* hdr(t_object* x) {
    return reinterpret_cast<t_llllobj_object*>(x);
}

// Puts the package back as the rest of the program expects it.
void reinstall_lumo(void) {
    // The order matters: this binds the object to the symbol, the version check then sets the
    // global `lumo` from that binding, and llllobj_test works on the result.
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    llllobj_check_version(lumo_get_current_llll_version());
    llllobj_test();
}

// ---------------------------------------------------------------------------
// Start-up check

TEST(StartupCheck, InstalledPackagePasses) {
    // The binding and the global `lumo` are shared by the whole process, so the test begins from a
    // known state and puts it back at the end.
    reinstall_lumo();
    EXPECT_EQ(llllobj_check_version(LUMO_LLLL_VERSION), 0);
    EXPECT_EQ(lumo, platform_lumo());
    EXPECT_EQ(llllobj_test(), 0);
    // A version other than the installed one returns 1, and nothing is posted about it.
    EXPECT_EQ(llllobj_check_version(LUMO_LLLL_VERSION + 1), 1);
    EXPECT_TRUE(support_post_texts().empty());
    reinstall_lumo();
}

TEST(StartupCheck, MissingOrForeignSharedObjectIsRefused) {
    for (int mode : {PLATFORM_LUMO_NONE, PLATFORM_LUMO_FOREIGN, PLATFORM_LUMO_NOT_OBJECT}) {
        platform_install_lumo(mode);
        // Null when nothing is installed, so the byte comparisons are made just for the modes that
        // bind something.
        t_object* bound = gensym("lumo")->s_thing;
        // what a refused object holds where the pools would be is never read
        unsigned char before[sizeof(t_lumo)];
        if (bound) memcpy(before, bound, sizeof before);
        // The version check returns 0 here as well. A refusal shows in the null `lumo` and in the
        // -1 from llllobj_test, so a caller cannot rely on this value alone.
        EXPECT_EQ(llllobj_check_version(LUMO_LLLL_VERSION), 0) << "mode " << mode;
        EXPECT_EQ(lumo, nullptr) << "mode " << mode;
        EXPECT_EQ(llllobj_test(), -1) << "mode " << mode;
        EXPECT_TRUE(support_post_texts().empty()) << "mode " << mode;
        if (bound) {
            // Comparing the bytes proves that the refused object was not written to, and the check
            // below that its binding was left alone.
            EXPECT_EQ(memcmp(before, bound, sizeof before), 0) << "mode " << mode;
        }
        EXPECT_EQ(gensym("lumo")->s_thing, bound) << "mode " << mode;
    }
    // Without this, later tests would find `lumo` null.
    reinstall_lumo();
    EXPECT_NE(lumo, nullptr);
}

// ---------------------------------------------------------------------------
// Attributes

std::string attr_setting(t_class* c, const char* attr, const char* setting) {
    long ac = 0;
    t_atom* av = nullptr;
    // The marker keeps a setting that does not exist apart from one that exists with empty text.
    if (class_attr_attr_getvalueof(c, gensym(attr), gensym(setting), &ac, &av) != MAX_ERR_NONE) return "<none>";
    return text_of_atoms(ac, av);
}

TEST(ClassServices, ClassNameReachesTheHost) {
    EXPECT_EQ(platform_class_filename("lumo.namedclass"), nullptr);
    lumo_class_setname("lumo.namedclass", "lumo.namedclass.maxhelp");
    ASSERT_NE(platform_class_filename("lumo.namedclass"), nullptr);
    EXPECT_STREQ(platform_class_filename("lumo.namedclass"), "lumo.namedclass.maxhelp");
    // A second call replaces the name and does not add another.
    lumo_class_setname("lumo.namedclass", "other");
    EXPECT_STREQ(platform_class_filename("lumo.namedclass"), "other");
}

TEST(ClassServices, OutAndVersionnumberAttributes) {
    for (long kind = 0; kind < 4; kind++) {
        t_class* c = lltest_class(kind);
        ASSERT_NE(class_attr_get(c, gensym("out")), nullptr);
        EXPECT_EQ(attr_setting(c, "out", "label"), "Outlet Types");
        EXPECT_EQ(attr_setting(c, "out", "style"), "text");
        EXPECT_EQ(attr_setting(c, "out", "category"), "Behavior");
        EXPECT_EQ(attr_setting(c, "out", "basic"), "1");
        // `out` has a "save" setting on the two box kinds alone, while versionnumber has it on all
        // four.
        bool ui = kind == LLLLOBJ_UI || kind == LLLLOBJ_UIMSP;
        EXPECT_EQ(attr_setting(c, "out", "save"), ui ? "1" : "<none>") << "kind " << kind;
        ASSERT_NE(class_attr_get(c, gensym("versionnumber")), nullptr);
        EXPECT_EQ(attr_setting(c, "versionnumber", "invisible"), "1");
        EXPECT_EQ(attr_setting(c, "versionnumber", "save"), "1");
        EXPECT_EQ(attr_setting(c, "versionnumber", "default"), "0");
    }
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 0);
    // Writing through the generic attribute interface reaches the header field that the accessor
    // reads.
    object_attr_setlong(x, gensym("versionnumber"), 42);
    EXPECT_EQ(llllobj_get_versionnumber(x, 0), 42);
    // The getter gives the normalised letters, one for the single list outlet, even though `out`
    // was never set.
    EXPECT_EQ(object_attr_getsym(x, gensym("out")), gensym("n"));
    object_free(x);
}

TEST(ClassServices, NotificationsAboutOtherAttributesAskForARebuild) {
    for (long kind = 0; kind < 4; kind++) {
        t_object* x = lltest_new(kind, "4", 0);
        // Creating the object may already have counted redraws, so the test compares with this
        // starting value.
        long redraws = platform_redraw_count(x);
        object_attr_setsym(x, gensym("out"), gensym("t"));
        // the rebuild flag sits at the same place after each kind's header
        uint8_t* rebuild = kind == 0   ? &reinterpret_cast<t_llllobj_object*>(x)->rebuild
                           : kind == 1 ? &reinterpret_cast<t_llllobj_pxobject*>(x)->rebuild
                           : kind == 2 ? &reinterpret_cast<t_llllobj_jbox*>(x)->rebuild
                                       : &reinterpret_cast<t_llllobj_pxjbox*>(x)->rebuild;
        // Setting `out` must leave the flag clear; the change to "other" below is what raises it.
        EXPECT_EQ(*rebuild, 0) << "kind " << kind;
        object_attr_setlong(x, gensym("other"), 3);
        EXPECT_EQ(*rebuild, 1) << "kind " << kind;
        bool ui = kind == LLLLOBJ_UI || kind == LLLLOBJ_UIMSP;
        // The difference spans both attribute changes, so a box redraws once for the two together
        // and the other kinds not at all.
        EXPECT_EQ(platform_redraw_count(x) - redraws, ui ? 1 : 0) << "kind " << kind;
        object_free(x);
    }
}

TEST(ClassServices, NotificationsReachLumonotify) {
    t_object* x = lltest_new_with_lumonotify("4");
    object_attr_setsym(x, gensym("out"), gensym("t"));
    object_attr_setlong(x, gensym("other"), 1);
    // Both changes arrive, the one to `out` included, although it asks for no rebuild. A class
    // with this method has to expect notifications about `out`.
    EXPECT_EQ(reinterpret_cast<t_lltest_vanilla*>(x)->lumonotified, 2);
    object_free(x);
}

TEST(ClassServices, FileUsageDeclaresThePackage) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    void* w = platform_fileusage_new();
    // The usage handle goes in as the message's argument, and the records are read back from that
    // same handle.
    object_method(x, gensym("fileusage"), w);
    auto records = platform_fileusage_records(w);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].package, "lumo");
    // The comparison is exact, so the order of the folders counts too.
    EXPECT_EQ(records[0].folders, (std::vector<std::string>{"extensions", "externals", "init", "interfaces", "fonts"}));
    platform_fileusage_free(w);
    object_free(x);
}

TEST(ClassServices, DummySetterIgnoresItsArguments) {
    t_atom a;
    atom_setlong(&a, 1);
    // Null for both the object and the attribute is accepted, and the result is 0.
    EXPECT_EQ(llllobj_dummy_setter(nullptr, nullptr, 1, &a), 0);
}

// ---------------------------------------------------------------------------
// Version numbers and "ss"

TEST(VersionNumber, SavedWithTheObjectBeingCreated) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    EXPECT_EQ(llllobj_get_version_number(x, 0), 0) << "a fresh box has no dictionary";

    t_dictionary* d = dictionary_new();
    t_dictionary* saved = dictionary_new();
    dictionary_appendlong(saved, gensym("versionnumber"), 70500);
    // The version is placed twice with different values to show which one is read. Vanilla and
    // signal objects take 70500 from the nested dictionary, a box takes 60000 from the top level.
    // The nested dictionary belongs to d from here on, so d alone is freed.
    dictionary_appenddictionary(d, gensym("saved_object_attributes"), reinterpret_cast<t_object*>(saved));
    dictionary_appendlong(d, gensym("versionnumber"), 60000);
    platform_set_creation_dictionary(d);
    EXPECT_EQ(llllobj_get_version_number(x, LLLLOBJ_VANILLA), 70500);
    EXPECT_EQ(llllobj_get_version_number(x, LLLLOBJ_MSP), 70500);
    EXPECT_EQ(llllobj_get_version_number(x, LLLLOBJ_UI), 60000);
    // The creation dictionary is unset before it is freed, so that the platform is not left with a
    // dangling pointer.
    platform_set_creation_dictionary(nullptr);
    object_free(d);

    llllobj_set_current_version_number(x, 0);
    EXPECT_EQ(hdr(x)->versionnumber, LUMO_PACKAGE_VERSION);
    llllobj_set_version_number(x, 0, 12);
    EXPECT_EQ(llllobj_get_versionnumber(x, 0), 12);
    object_free(x);
}

TEST(VersionNumber, SsIsSentOncePerProcess) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    // Both flags live in the shared object and may have been changed by earlier tests, so they are
    // reset first.
    lumo->ss_sent = 0;
    lumo->no_ss = 0;
    long before = platform_lumo_ss_received();
    llllobj_set_current_version_number_and_ss(x, 0);
    EXPECT_EQ(platform_lumo_ss_received(), before) << "queued, not sent at once";
    platform_drain();
    EXPECT_EQ(platform_lumo_ss_received(), before + 1);
    // The value -1 marks the message as dealt with, and the next llllobj_ss then sends nothing.
    EXPECT_EQ(lumo->ss_sent, -1);
    llllobj_ss(x);
    EXPECT_EQ(platform_lumo_ss_received(), before + 1);

    lumo->ss_sent = 0;
    // With no_ss set the message is held back but still marked as dealt with, so clearing no_ss
    // later does not bring it out.
    lumo->no_ss = 1;
    llllobj_ss(x);
    EXPECT_EQ(platform_lumo_ss_received(), before + 1);
    EXPECT_EQ(lumo->ss_sent, -1);
    lumo->no_ss = 0;
    object_free(x);
}

TEST(VersionNumber, AnObjectBoundToLumoLaterIsNeverWritten) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    // Keeps the accepted object, since the symbol is about to be bound to another one. No version
    // check follows, so the global `lumo` goes on pointing here.
    t_lumo* shared = lumo;
    shared->ss_sent = 0;
    platform_install_lumo(PLATFORM_LUMO_FOREIGN);
    t_lumo* foreign = reinterpret_cast<t_lumo*>(gensym("lumo")->s_thing);
    // The fields get known values. A call that looked the symbol up again would change ss_sent
    // here, or could take 1 as the version.
    foreign->ss_sent = 0;
    foreign->version = 1;
    llllobj_ss(x);
    llllobj_set_current_version_number(x, 0);
    EXPECT_EQ(foreign->ss_sent, 0);
    EXPECT_EQ(shared->ss_sent, -1);
    EXPECT_EQ(hdr(x)->versionnumber, LUMO_PACKAGE_VERSION);
    reinstall_lumo();
    object_free(x);
}

// ---------------------------------------------------------------------------
// Addresses

TEST(Addresses, ValidationByDepthAndTypes) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 1);
    struct {
        const char* address;
        bool multiple;
        bool ranges;
        const char* error;
    } cases[] = {
        {"1 2 3", false, false, nullptr},
        {"-1 2.5", false, false, nullptr},
        {"[1 2] 3", false, false, "Address doesn't support multiple element syntax"},
        {"[1 2] 3", true, false, nullptr},
        {"[[1 2]]", true, false, "Address doesn't support range"},
        {"[[1 2]]", false, true, nullptr},
        {"[[[1]]]", true, true, "Bad address llll"},
        {"", true, true, "Address llll can't be null"},
        {"1 foo", false, false, "Bad address llll"},
        {"1/2", false, false, "Bad address llll"},
        {"[1 foo]", true, false, "Bad address llll"},
    };
    // Depth decides which flag is needed: plain numbers need none, "[1 2]" needs multiple and "[[1
    // 2]]" needs ranges, which suffices without multiple. One level more is refused whatever the
    // flags. Integers and floats pass at any allowed depth; symbols and rationals fail.
    for (auto& c : cases) {
        // Old posts are cleared so that each case can be held to exactly one error, or none.
        platform_clear_posts();
        t_llll* ll = list_of(c.address);
        long r = llllobj_check_llll_address(x, ll, c.multiple, c.ranges);
        EXPECT_EQ(r, c.error ? -1 : 0) << c.address;
        auto posts = platform_posts();
        if (c.error) {
            ASSERT_EQ(posts.size(), 1u) << c.address;
            EXPECT_EQ(posts[0].text, c.error);
            EXPECT_EQ(posts[0].kind, post_kind::error);
            EXPECT_EQ(posts[0].object, x);
        } else {
            EXPECT_TRUE(posts.empty()) << c.address;
        }
        // The check does not take the list over, whether it passes or fails.
        llll_free(ll);
    }
    object_free(x);
}

TEST(Addresses, ParseAndStore) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 1);
    std::vector<t_atom> good = atoms_of("2 -1");
    EXPECT_EQ(llllobj_parse_and_store_llll_address(x, 0, _sym_list, 2, good.data(), 0, 0, 0), 0);
    EXPECT_EQ(text_of(hdr(x)->incache[0].ll), "2 -1");
    std::vector<t_atom> bad = atoms_of("foo");
    EXPECT_EQ(llllobj_parse_and_store_llll_address(x, 0, nullptr, 1, bad.data(), 0, 0, 0), -1);
    // An unbalanced bracket already fails in parsing, so it gives "Bad input llll" and never
    // reaches the address check that refused "foo".
    std::vector<t_atom> unbalanced = atoms_of("]");
    EXPECT_EQ(llllobj_parse_and_store_llll_address(x, 0, nullptr, 1, unbalanced.data(), 0, 1, 1), -1);
    // Both failures leave the earlier address in the store.
    EXPECT_EQ(text_of(hdr(x)->incache[0].ll), "2 -1");
    EXPECT_EQ(support_post_texts(), (std::vector<std::string>{"Bad address llll", "Bad input llll"}));
    object_free(x);
}

// ---------------------------------------------------------------------------
// The dictionary list

TEST(DictionaryList, TheQueuedStepClearsTheHeldList) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    t_object* top = platform_patcher_new(nullptr, "song.maxpat");
    t_object* inner = platform_patcher_new(top, "lumo.help.thing.maxhelp");
    // The object finds its patcher under this name, so the nested pair has to be in place before
    // the step is queued.
    object_obex_store(x, gensym("#P"), inner);
    hdr(x)->dictll = list_of("old");
    t_llll* given = list_of("a b");
    llllobj_manage_dict_llll(x, 0, given);
    EXPECT_NE(hdr(x)->dictll, nullptr) << "the step waits for the main thread's queue";
    platform_drain();
    EXPECT_EQ(hdr(x)->dictll, nullptr);
    // The given list is neither taken over nor still held once the step has run, so the caller
    // frees it.
    EXPECT_EQ(given->refcount, 1);
    llll_free(given);
    object_free(x);
    object_free(inner);
    object_free(top);
}

TEST(DictionaryList, FreeingTheObjectFirstDropsTheStep) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    t_llll* given = list_of("a b");
    long dropped = platform_deferred_dropped();
    llllobj_manage_dict_llll(x, 0, given);
    // Freed while its step is still queued: the step is dropped, which raises the process-wide
    // counter by one, and the given list stays the caller's to free.
    object_free(x);
    platform_drain();
    EXPECT_EQ(platform_deferred_dropped(), dropped + 1);
    llll_free(given);
}

}  // namespace
