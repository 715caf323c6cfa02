// Lists travelling between objects: the three forms on a patch cord, the
// parsing of incoming messages, outlet caches and their sending, the `out`
// attribute, and a cache reloaded while another thread sends it.
#include "framework_support.h"
#include "foundation/llll_append.h"
#include "foundation/llll_comparisons.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// The cast holds only for objects whose struct begins with a t_llllobj_object, as those made by
// lltest_new do here. A plain object from plain_new must not be passed in.
t_llllobj_object* hdr(t_object* x) {
    return reinterpret_cast<t_llllobj_object*>(x);
}

// The pointer is borrowed: no reference is added, so it may be used only until the next message or
// store call replaces the list in store 0.
t_llll* stored(t_object* x) {
    return hdr(x)->incache[0].ll;
}

// Reading leaves the probe's record as it is, so a second call returns the earlier messages again
// with the new ones after them. Tests that need a fresh start clear the probe themselves.
std::vector<std::string> probe_texts(platform_probe* p) {
    std::vector<std::string> out;
    for (auto& m : platform_probe_messages(p)) out.push_back(text_of_message(m));
    return out;
}

// ---------------------------------------------------------------------------
// Between two list objects

TEST(ListExchange, EachFormArrivesAndSurvivesTheSendersReload) {
    // The native form appears twice because only there does the receiver get hold of the sender's
    // own list: it may then share it by a reference or copy it. The other two forms rebuild a list
    // from atoms.
    struct {
        const char* out;
        long parse_flags;
    } cases[] = {{"n", LLLLOBJ_PARSE_RETAIN},
                 {"n", LLLLOBJ_PARSE_CLONE},
                 {"t", LLLLOBJ_PARSE_RETAIN},
                 {"m", LLLLOBJ_PARSE_RETAIN}};
    for (auto& c : cases) {
        std::string attrs = std::string("@out ") + c.out;
        t_object* sender = lltest_new(LLLLOBJ_VANILLA, "4", 0, attrs.c_str());
        t_object* receiver = lltest_new(LLLLOBJ_VANILLA, "4", 1);
        // The flags decide how the receiver takes an incoming list, so they are set before
        // anything is sent.
        reinterpret_cast<t_lltest_vanilla*>(receiver)->parse_flags = c.parse_flags;
        ASSERT_EQ(platform_connect(sender, 0, receiver, 0), 0);

        // The outlet cache takes over the new list's reference, which is why the test never frees
        // it. Nothing leaves the outlet until the shoot call.
        llllobj_gunload_llll(sender, 0, list_of("foo [1 2.5 [bar]] 3/4"), 0);
        llllobj_shoot_llll(sender, 0, 0);
        ASSERT_EQ(reinterpret_cast<t_lltest_vanilla*>(receiver)->received, 1) << c.out;
        t_llll* got = stored(receiver);
        EXPECT_EQ(text_of(got), "foo [ 1 2.5 [ bar ] ] 3/4") << c.out;

        // With the native form and the retain flag, the receiver's store and the sender's cache
        // share one list. Reloading must therefore drop the cache's reference and put another list
        // in its place; overwriting the old list would change the receiver's store as well.
        llllobj_gunload_llll(sender, 0, list_of("other"), 0);
        EXPECT_EQ(text_of(stored(receiver)), "foo [ 1 2.5 [ bar ] ] 3/4") << "after the reload, " << c.out;
        EXPECT_EQ(support_post_texts().size(), 0u) << c.out;
        object_free(sender);
        object_free(receiver);
    }
}

TEST(ListExchange, NativeSharingAndCopying) {
    t_object* receiver = lltest_new(LLLLOBJ_VANILLA, "4", 1);
    t_llll* ll = list_of("a b");
    t_atom pn;
    // A native message carries only this number. The receiver finds the list through it, so the
    // list has to be alive while the message is handled.
    atom_setlong(&pn, llll_phonenumber(ll));

    // Cloning leaves the sender's list with its single reference and gives the caller a separate
    // list, which the caller must free.
    t_llll* copy = llllobj_parse_llll(receiver, 0, gensym("lumo.llll"), 1, &pn, LLLLOBJ_PARSE_CLONE);
    EXPECT_NE(copy, ll);
    EXPECT_EQ(ll->refcount, 1);
    EXPECT_EQ(text_of(copy), "a b");
    llll_free(copy);

    // Retaining returns the very same list with one more reference, so the count goes from 1 to 2
    // and the free below brings it back to 1.
    t_llll* shared = llllobj_parse_llll(receiver, 0, gensym("lumo.llll"), 1, &pn, LLLLOBJ_PARSE_RETAIN);
    EXPECT_EQ(shared, ll);
    EXPECT_EQ(ll->refcount, 2);
    llll_free(shared);

    // a native message that arrived as a plain atom list
    t_atom two[2];
    atom_setsym(two, gensym("lumo.llll"));
    two[1] = pn;
    // Without a selector, the first atom is looked at instead: the native symbol there, followed
    // by a number, is handled like the real message and gives the same list.
    t_llll* plain = llllobj_parse_llll(receiver, 0, nullptr, 2, two, LLLLOBJ_PARSE_RETAIN);
    EXPECT_EQ(plain, ll);
    llll_free(plain);
    llll_free(ll);
    object_free(receiver);
}

TEST(ListExchange, BadNativeMessagesAreRefused) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 1);
    t_llll* live = list_of("1");
    t_llll* parent = list_of("[sub]");
    t_llll* dead = list_of("2");
    // The number is read while the list is still alive, then the list is freed, so the number
    // names a list that no longer exists.
    t_atom_long dead_number = llll_phonenumber(dead);
    llll_free(dead);
    // A sublist has a phone number of its own, but it belongs to its parent and must not be handed
    // to a receiver as a list in its own right.
    t_atom_long sub_number = llll_phonenumber(hatom_getllll(&parent->head->value));
    t_atom_long live_number = llll_phonenumber(live);

    struct {
        const char* what;
        std::vector<t_atom> atoms;
    } cases[] = {
        {"a freed list", {}},          {"two atoms", {}},         {"a sublist", {}},
        {"a number past 32 bits", {}}, {"a negative number", {}}, {"a symbol", {}},
    };
    t_atom a, b;
    atom_setlong(&a, dead_number);
    cases[0].atoms = {a};
    atom_setlong(&a, live_number);
    atom_setlong(&b, live_number);
    cases[1].atoms = {a, b};
    atom_setlong(&a, sub_number);
    cases[2].atoms = {a};
    // Adding 2 to the power 32 leaves the low 32 bits equal to the live list's number. A parser
    // that cut the value to 32 bits would find the live list instead of refusing the message.
    atom_setlong(&a, live_number + (1L << 32));
    cases[3].atoms = {a};
    atom_setlong(&a, -1);
    cases[4].atoms = {a};
    atom_setsym(&a, gensym("foo"));
    cases[5].atoms = {a};
    for (auto& c : cases) {
        // Posts are cleared for each case so that the count of one below belongs to this message
        // alone.
        platform_clear_posts();
        t_llll* got =
            llllobj_parse_llll(x, 0, gensym("lumo.llll"), (long)c.atoms.size(), c.atoms.data(), LLLLOBJ_PARSE_CLONE);
        EXPECT_EQ(got, nullptr) << c.what;
        auto posts = platform_posts();
        ASSERT_EQ(posts.size(), 1u) << c.what;
        EXPECT_EQ(posts[0].kind, post_kind::error);
        EXPECT_EQ(posts[0].object, x);
        EXPECT_EQ(posts[0].text, "Bad input llll");
    }
    // Several cases mention the live list's number. A count still at 1 shows that no refused
    // message left a reference behind.
    EXPECT_EQ(live->refcount, 1);
    llll_free(live);
    llll_free(parent);
    object_free(x);
}

TEST(ListExchange, OtherMessagesAreReadFromTheirAtoms) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 1);
    // The selectors list, int and float only announce the type and are dropped, while another
    // selector becomes the first element: foo with 1 gives "foo 1". A bracket as selector opens a
    // sublist that the atoms close, and set without atoms gives a list of one symbol.
    struct {
        const char* sel;
        const char* atoms;
        const char* list;
    } cases[] = {
        {"list", "1 2", "1 2"},          {"int", "7", "7"},  {"float", "2.5", "2.5"}, {"foo", "1", "foo 1"},
        {nullptr, "a [ b ]", "a [ b ]"}, {"set", "", "set"}, {"[", "1 ]", "[ 1 ]"},
    };
    for (auto& c : cases) {
        std::vector<t_atom> av = atoms_of(c.atoms);
        t_llll* ll =
            llllobj_parse_llll(x, 0, c.sel ? gensym(c.sel) : nullptr, (long)av.size(), av.data(), LLLLOBJ_PARSE_CLONE);
        ASSERT_NE(ll, nullptr) << (c.sel ? c.sel : "no selector");
        EXPECT_EQ(text_of(ll), c.list);
        llll_free(ll);
    }
    std::vector<t_atom> unbalanced = atoms_of("1 ]");
    // The closing bracket has no partner, so no list comes back and exactly one error is posted.
    // The cases before this one must have posted nothing for the comparison below to hold.
    EXPECT_EQ(llllobj_parse_llll(x, 0, gensym("foo"), 2, unbalanced.data(), 0), nullptr);
    EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Bad input llll"});
    object_free(x);
}

TEST(ListExchange, ParseAndStoreFamily) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 2);
    std::vector<t_atom> av = atoms_of("1 2");

    // The last argument picks the store. The returned list is borrowed from that store, whose
    // reference is the only one, so it is not freed here.
    t_llll* a = llllobj_parse_and_store(x, 0, _sym_list, 2, av.data(), 1);
    EXPECT_EQ(a, hdr(x)->incache[1].ll);
    EXPECT_EQ(a->refcount, 1);

    // This variant returns the stored list with a second reference for the caller, who must free
    // it. The store keeps its own.
    t_llll* b = llllobj_parse_retain_and_store(x, 0, _sym_list, 2, av.data(), 1);
    EXPECT_EQ(b, hdr(x)->incache[1].ll);
    EXPECT_EQ(b->refcount, 2);
    llll_free(b);

    // Here the caller gets a separate copy to free, and can change it without touching the store.
    t_llll* c = llllobj_parse_clone_and_store(x, 0, _sym_list, 2, av.data(), 1);
    EXPECT_NE(c, hdr(x)->incache[1].ll);
    EXPECT_EQ(text_of(c), "1 2");
    llll_free(c);

    // The last argument is the number of bracket levels put around the list: 2 turns "1 2" into "[
    // [ 1 2 ] ]". The result is again borrowed from the store.
    t_llll* d = llllobj_parse_wrap_and_store(x, 0, _sym_list, 2, av.data(), 1, 2);
    EXPECT_EQ(d, hdr(x)->incache[1].ll);
    EXPECT_EQ(text_of(d), "[ [ 1 2 ] ]");

    // One level is added, and the caller owns a copy of the wrapped list while store 0 keeps its
    // own.
    t_llll* e = llllobj_parse_wrap_clone_and_store(x, 0, _sym_list, 2, av.data(), 0, 1);
    EXPECT_EQ(text_of(e), "[ 1 2 ]");
    EXPECT_NE(e, hdr(x)->incache[0].ll);
    llll_free(e);

    // Zero levels leave the list as it came, so this is the same as parsing with a retain: one
    // reference for the store and one for the caller.
    t_llll* f = llllobj_parse_wrap_retain_and_store(x, 0, _sym_list, 2, av.data(), 0, 0);
    EXPECT_EQ(f->refcount, 2);
    llll_free(f);

    // a native list is wrapped on a copy: the sender's stays as it was
    t_llll* sent = list_of("x");
    t_atom pn;
    atom_setlong(&pn, llll_phonenumber(sent));
    llllobj_parse_wrap_and_store(x, 0, gensym("lumo.llll"), 1, &pn, 0, 1);
    EXPECT_EQ(text_of(sent), "x");
    EXPECT_EQ(sent->refcount, 1);
    llll_free(sent);

    std::vector<t_atom> bad = atoms_of("]");
    EXPECT_EQ(llllobj_parse_and_store(x, 0, gensym("foo"), 1, bad.data(), 0), nullptr);
    // "[ x ]" is what the native call above left in store 0. The failed parse returns null before
    // replacing it, so a bad message never empties a store.
    EXPECT_EQ(text_of(hdr(x)->incache[0].ll), "[ x ]") << "the store keeps its list";
    // The object was made with two stores, 0 and 1. Index 2 is out of range and gives null even
    // though the atoms are good.
    EXPECT_EQ(llllobj_parse_and_store(x, 0, _sym_list, 2, av.data(), 2), nullptr);
    object_free(x);
}

// ---------------------------------------------------------------------------
// Sending

TEST(ListSending, TheMessageRule) {
    // One number is sent under its type's name, a longer list starting with a number under list,
    // and a list starting with a symbol or bracket uses that first item as the selector. The empty
    // list becomes the message null, so something still arrives.
    struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"5", "int 5"},         {"2.5", "float 2.5"}, {"1 2 3", "list 1 2 3"}, {"2.5 foo", "list 2.5 foo"},
        {"foo 1 2", "foo 1 2"}, {"", "null"},         {"[ 1 ] 2", "[ 1 ] 2"},
    };
    for (const char* form : {"t", "m"}) {
        std::string attrs = std::string("@out ") + form;
        t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 0, attrs.c_str());
        t_object* plain = plain_new();
        platform_connect(x, 0, plain, 0);
        for (auto& c : cases) {
            t_llll* ll = list_of(c.list);
            // Sending at once only borrows the list, while loading the cache takes it over. The
            // order matters: after the load, the test no longer owns a reference to send from or
            // to free.
            llllobj_outlet_llll(x, 0, 0, ll, 0);
            llllobj_gunload_llll(x, 0, ll, 0);
            llllobj_shoot_llll(x, 0, 0);
            // This is a reference to the receiver's own record, so the clear at the end of the
            // loop empties it for the next case.
            auto& got = plain_messages(plain);
            ASSERT_EQ(got.size(), 2u) << form << " " << c.list;
            EXPECT_EQ(text_of_message(got[0]), c.message) << form << " at once: " << c.list;
            EXPECT_EQ(text_of_message(got[1]), c.message) << form << " from the cache: " << c.list;
            got.clear();
        }
        object_free(x);
        object_free(plain);
    }
}

// A write whose first allocation fails gives no atoms at all; what goes out,
// at once and from the cache, is the empty list's "null", and the cache
// stays usable for the next load.
TEST(ListSending, AFailedWriteSendsNull) {
    for (const char* form : {"t", "m"}) {
        std::string attrs = std::string("@out ") + form;
        t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 0, attrs.c_str());
        platform_probe* p = platform_probe_new(x, 0);
        // The cache first gets a good list, so that a load whose write fails can be seen to drop
        // the old atoms. If they stayed, the shot below would send "a b" instead of null.
        llllobj_gunload_llll(x, 0, list_of("a b"), 0);
        // The list is built before the failure is armed, so that its own allocations are not the
        // ones that fail.
        t_llll* ll = list_of("1 2 3");
        platform_fail_allocation(1);
        llllobj_outlet_llll(x, 0, 0, ll, 0);
        // The failure is armed again because the first one was spent on the send above. Passing 0
        // afterwards turns it off before the cache is used normally.
        platform_fail_allocation(1);
        llllobj_gunload_llll(x, 0, ll, 0);
        platform_fail_allocation(0);
        // Only the atoms are lost: the cache still holds the list that was loaded.
        EXPECT_EQ(hdr(x)->outs[0].ll, ll) << form;
        llllobj_shoot_llll(x, 0, 0);
        llllobj_gunload_llll(x, 0, list_of("4 5"), 0);
        llllobj_shoot_llll(x, 0, 0);
        EXPECT_EQ(probe_texts(p), (std::vector<std::string>{"null", "null", "list 4 5"})) << form;
        platform_probe_free(p);
        object_free(x);
    }
}

// The list holds the symbols int and 1. Sent bare, it would look exactly like the message for the
// number 1, which is "int 1", so the leading symbol is marked in both forms. The text form marks
// the second symbol too, since text alone cannot tell it from a number.
TEST(ListSending, TextAndMaxFormsDifferInBackticks) {
    struct {
        const char* out;
        const char* message;
    } cases[] = {{"t", "`int `1"}, {"m", "`int 1"}};
    for (auto& c : cases) {
        std::string attrs = std::string("@out ") + c.out;
        t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 0, attrs.c_str());
        platform_probe* p = platform_probe_new(x, 0);
        t_llll* ll = llll_get();
        llll_appendsym(ll, gensym("int"));
        // The symbol is appended directly because reading "1" from text would give a number.
        llll_appendsym(ll, gensym("1"));
        llllobj_outlet_llll(x, 0, 0, ll, 0);
        auto msgs = platform_probe_messages(p);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(text_of_message(msgs[0]), c.message) << c.out;
        llll_free(ll);
        platform_probe_free(p);
        object_free(x);
    }
}

// The native form has no special message for an empty list, unlike the text forms with their null:
// the receiver gets the usual selector and one atom, the number of the empty list.
TEST(ListSending, EmptyListFromANativeOutletCarriesItsPhoneNumber) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 0);
    platform_probe* p = platform_probe_new(x, 0);
    t_llll* empty = llll_get();
    llllobj_outlet_llll(x, 0, 0, empty, 0);
    auto msgs = platform_probe_messages(p);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].selector, gensym("lumo.llll"));
    ASSERT_EQ(msgs[0].atoms.size(), 1u);
    EXPECT_EQ(atom_getlong(&msgs[0].atoms[0]), (t_atom_long)llll_phonenumber(empty));
    llll_free(empty);
    platform_probe_free(p);
    object_free(x);
}

TEST(ListSending, LongListsAreCutAt32767Atoms) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 0, "@out t");
    platform_probe* p = platform_probe_new(x, 0);
    t_llll* ll = llll_get();
    // The values run from 0 to 39999, so each atom's value equals its index and the cut is easy to
    // see: the last atom kept is number 32766, holding 32766.
    for (long i = 0; i < 40000; i++) llll_appendlong(ll, i);
    llllobj_outlet_llll(x, 0, 0, ll, 0);
    // The same list goes through the cache to check that this path has the same limit. The load
    // takes the list over, so there is no free at the end.
    llllobj_gunload_llll(x, 0, ll, 0);
    llllobj_shoot_llll(x, 0, 0);
    auto msgs = platform_probe_messages(p);
    ASSERT_EQ(msgs.size(), 2u);
    for (auto& m : msgs) {
        EXPECT_EQ(m.selector, gensym("list"));
        // The selector is held apart and does not count towards the limit.
        ASSERT_EQ(m.atoms.size(), 32767u);
        EXPECT_EQ(atom_getlong(&m.atoms[32766]), 32766);
    }
    platform_probe_free(p);
    object_free(x);
}

TEST(ListSending, ForceTextSwitch) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4b", 0);
    platform_probe* list_out = platform_probe_new(x, 1);
    platform_probe* bang_out = platform_probe_new(x, 0);
    // Loading happens with the switch off, so the cached list is prepared for native sending. The
    // shot made while the switch is on must still come out as text.
    llllobj_gunload_llll(x, 0, list_of("a 1"), 1);
    lumo->force_text = 1;
    t_llll* ll = list_of("b 2");
    llllobj_outlet_llll(x, 0, 1, ll, 0);
    llllobj_shoot_llll(x, 0, 1);
    // Outlets are numbered from the right of the type string, so in "4b" outlet 0 is the bang
    // outlet and outlet 1 the list outlet.
    llllobj_outlet_llll(x, 0, 0, ll, 0);
    // With forced text the given number is ignored and the content of the list is written out, so
    // "b 2" arrives rather than 12345.
    llllobj_outlet_llll_with_phonenumber(x, 0, ll, 12345, 1);
    // The switch is shared by all objects and must be put back. The shot that follows sends the
    // cached list natively again, which shows that the forced text did not change the cache.
    lumo->force_text = 0;
    llllobj_shoot_llll(x, 0, 1);
    EXPECT_EQ(probe_texts(list_out),
              (std::vector<std::string>{"b 2", "a 1", "b 2",
                                        "lumo.llll " + std::to_string(llll_phonenumber(hdr(x)->outs[1].ll))}));
    EXPECT_EQ(probe_texts(bang_out), std::vector<std::string>{"b 2"}) << "forced text goes out of any outlet";
    llll_free(ll);
    platform_probe_free(list_out);
    platform_probe_free(bang_out);
    object_free(x);
}

TEST(ListSending, PhoneNumberOfAnotherList) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "44", 0, "@out nt");
    platform_probe* native = platform_probe_new(x, 0);
    platform_probe* text = platform_probe_new(x, 1);
    t_llll* ll = list_of("q");
    // A native outlet sends the number it is given and not the one belonging to the list, whereas
    // the text outlet below ignores the number and writes the list itself.
    llllobj_outlet_llll_with_phonenumber(x, 0, ll, 77, 0);
    llllobj_outlet_llll_with_phonenumber(x, 0, ll, 77, 1);
    // The extra reference is for the cache, which takes it over; the test keeps its own and frees
    // it at the end.
    llllobj_gunload_llll_with_phonenumber(x, 0, llll_retain(ll), 78, 0);
    llllobj_shoot_llll(x, 0, 0);
    EXPECT_EQ(probe_texts(native), (std::vector<std::string>{"lumo.llll 77", "lumo.llll 78"}));
    EXPECT_EQ(probe_texts(text), std::vector<std::string>{"q"});
    llll_free(ll);
    platform_probe_free(native);
    platform_probe_free(text);
    object_free(x);
}

TEST(ListSending, LoadsIntoOutletsWithoutAListFormFreeTheList) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4b", 0, "@out x");
    t_llll* ll = list_of("1 2");
    // Outlet 0 is a bang outlet, 1 is a list outlet disabled by x, and 2 and -1 do not exist. None
    // can keep the list, yet the load has to release the reference it was given: the count goes
    // from 1 to 2 and back to 1.
    for (long n : {0L, 1L, 2L, -1L}) {
        llll_retain(ll);
        llllobj_gunload_llll(x, 0, ll, n);
        EXPECT_EQ(ll->refcount, 1) << "record " << n;
    }
    llll_free(ll);
    // nothing is sent from a disabled outlet, a bang cache or a missing record
    platform_probe* p = platform_probe_new(x, 1);
    llllobj_shoot_llll(x, 0, 1);
    llllobj_shoot_llll(x, 0, 0);
    llllobj_shoot_llll(x, 0, 9);
    llllobj_outlet_llll(x, 0, 1, ll, 0);
    EXPECT_TRUE(platform_probe_messages(p).empty());
    platform_probe_free(p);
    object_free(x);
}

TEST(ListSending, PlainForwardsAndTheirCap) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    platform_probe* p = platform_probe_new(x, 0);
    std::vector<t_atom> many(40000);
    for (auto& a : many) atom_setlong(&a, 1);
    llllobj_outlet_int(x, 0, 0, 3);
    llllobj_outlet_float(x, 0, 0, 0.5);
    // Both forwarding calls get 40000 atoms and pass on the first 32767, the same limit as for
    // lists.
    llllobj_outlet_anything(x, 0, 0, gensym("many"), (long)many.size(), many.data());
    llllobj_outlet_anything_prudent(x, 0, 0, gensym("prudent"), (long)many.size(), many.data());
    // The call is ignored without a crash or a message, which is why five calls leave four
    // messages.
    llllobj_outlet_int(x, 0, 1, 4);  // no such outlet
    auto msgs = platform_probe_messages(p);
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(text_of_message(msgs[0]), "int 3");
    EXPECT_EQ(text_of_message(msgs[1]), "float 0.5");
    EXPECT_EQ(msgs[2].atoms.size(), 32767u);
    EXPECT_EQ(msgs[3].atoms.size(), 32767u);
    platform_probe_free(p);
    object_free(x);
}

TEST(ListSending, SymbolListsAndLambdaLoopOutlets) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "44", 0, "@out tt");
    t_object* plain = plain_new();
    // Both outlets lead to one receiver, so its record shows the order of sending across them.
    platform_connect(x, 0, plain, 0);
    platform_connect(x, 1, plain, 0);
    llllobj_outlet_symbol_as_llll(x, 0, 0, gensym("done"));
    // The two symbols form one list. Following the message rule, the first becomes the selector
    // and the second its only atom.
    llllobj_outlet_symbol_couple_as_llll(x, 0, 1, gensym("a"), gensym("b"));
    t_llll* values = list_of("[1 2] 3");
    llllobj_test_lambda_loop_one_out(x, 0, values->head, 0);
    // The second value leaves before the first, so "int 3" is recorded ahead of "[ 1 2 ]". A
    // sublist element is sent with its brackets.
    llllobj_test_lambda_loop_two_outs(x, 0, values->head, values->tail, 0, 1);
    std::vector<std::string> got;
    for (auto& m : plain_messages(plain)) got.push_back(text_of_message(m));
    EXPECT_EQ(got, (std::vector<std::string>{"done", "a b", "[ 1 2 ]", "int 3", "[ 1 2 ]"}));
    llll_free(values);
    object_free(x);
    object_free(plain);
}

TEST(ListSending, GunloadWrapAndRanges) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "444", 0, "@out ttt");
    std::vector<platform_probe*> probes;
    for (long i = 0; i < 3; i++) probes.push_back(platform_probe_new(x, i));
    t_atom lists[2];
    atom_setobj(lists, list_of("first"));
    atom_setobj(lists + 1, list_of("second"));
    t_atom wrapped;
    atom_setobj(&wrapped, atomarray_new(2, lists));
    // The indices pair with the wrapped lists in order: the first list goes to outlet 2 and the
    // second to outlet 0. Outlet 1 is left for the range call below.
    llllobj_gunload_wrap(x, 0, &wrapped, 2L, 0L);
    t_llll* array[2] = {list_of("r1"), list_of("r2")};
    // The range covers outlet 1 alone, and the array is read from its start: outlet 1 gets
    // array[0], not array[1].
    llllobj_gunload_array_range(x, 0, array, 1, 1);
    // The range call took only the first list, so the second still belongs to the test.
    llll_free(array[1]);
    for (long i = 0; i < 3; i++) llllobj_shoot_llll(x, 0, i);
    EXPECT_EQ(probe_texts(probes[0]), std::vector<std::string>{"second"});
    EXPECT_EQ(probe_texts(probes[1]), std::vector<std::string>{"r1"});
    EXPECT_EQ(probe_texts(probes[2]), std::vector<std::string>{"first"});

    atom_setobj(lists, list_of("w0"));
    atom_setobj(lists + 1, list_of("w1"));
    atom_setobj(&wrapped, atomarray_new(2, lists));
    // The range 1 to 2 puts w0 in outlet 1 and w1 in outlet 2. Clearing then swaps both for the
    // empty list, so the shot sends null and not w1.
    llllobj_gunload_wrap_range(x, 0, &wrapped, 1, 2);
    llllobj_clear_all_outs(x, 0);
    llllobj_shoot_llll(x, 0, 2);
    EXPECT_EQ(probe_texts(probes[2]), (std::vector<std::string>{"first", "null"}));
    for (auto* p : probes) platform_probe_free(p);
    object_free(x);
}

TEST(ListSending, DeferredSendReleasesTheList) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 0, "@out t");
    platform_probe* p = platform_probe_new(x, 0);
    t_llll* ll = list_of("later");
    t_atom av[4];
    atom_setlong(av, LLLLOBJ_VANILLA);
    atom_setlong(av + 1, 0);
    // The queued call carries a reference of its own, so the list would stay alive even if the
    // sender freed its reference before the queue ran. The deferred method releases it, which the
    // count of 1 below confirms.
    atom_setobj(av + 2, llll_retain(ll));
    atom_setlong(av + 3, 0);
    defer_low(x, llllobj_method(llllobj_outlet_llll_defer_do), nullptr, 4, av);
    // Nothing has been sent up to here; draining the queue runs the deferred call.
    platform_drain();
    EXPECT_EQ(probe_texts(p), std::vector<std::string>{"later"});
    EXPECT_EQ(ll->refcount, 1);
    llll_free(ll);
    platform_probe_free(p);
    object_free(x);
}

TEST(ListSending, OutletTypeAsString) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "b4444", 0, "@out ntmx");
    const char* expected[] = {"native", "text", "max", "disabled"};
    // The letters of the out attribute follow the outlet numbers, so index 0 is native and index 3
    // disabled. The bang outlet stands leftmost in the type string and therefore has index 4.
    for (long i = 0; i < 4; i++) {
        const char* text = "unset";
        llllobj_get_llll_outlet_type_as_string(x, 0, i, &text);
        EXPECT_STREQ(text, expected[i]);
    }
    const char* text = "unset";
    llllobj_get_llll_outlet_type_as_string(x, 0, 4, &text);
    EXPECT_STREQ(text, "unset") << "a bang outlet leaves the text alone";
    llllobj_get_llll_outlet_type_as_string(x, 0, 5, &text);
    EXPECT_EQ(text, nullptr);
    // The text is set again because the call before left it null; otherwise the check for index -1
    // would pass without the call doing anything.
    text = "unset";
    llllobj_get_llll_outlet_type_as_string(x, 0, -1, &text);
    EXPECT_EQ(text, nullptr);
    object_free(x);
}

// ---------------------------------------------------------------------------
// The `out` attribute

TEST(ListOutAttribute, ChangingFormsKeepsTheCachedList) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 0, "@out t");
    platform_probe* p = platform_probe_new(x, 0);
    llllobj_gunload_llll(x, 0, list_of("a b"), 0);
    t_llll* cached = hdr(x)->outs[0].ll;
    // A null text stands for a native message, whose number is known only at run time. An empty
    // one means that nothing is sent, and other texts are compared as they are.
    struct {
        const char* out;
        const char* sent;
    } steps[] = {{"n", nullptr}, {"m", "a b"}, {"t", "a b"}, {"x", ""}, {"m", "null"}, {"n", nullptr}};
    for (auto& s : steps) {
        // Changing the form prepares the cached list anew, without another load: "a b" goes out
        // under m and t. The x step gives the list up, so the m after it finds an empty list and
        // sends null.
        object_attr_setsym(x, gensym("out"), gensym(s.out));
        EXPECT_STREQ(hdr(x)->outtypes->s_name, s.out);
        platform_probe_clear(p);
        llllobj_shoot_llll(x, 0, 0);
        auto texts = probe_texts(p);
        if (!s.sent) {
            ASSERT_EQ(texts.size(), 1u) << s.out;
            // The number is read from the cache at this moment because the last n step no longer
            // has the list that was loaded at the start.
            EXPECT_EQ(texts[0], "lumo.llll " + std::to_string(llll_phonenumber(hdr(x)->outs[0].ll)));
        } else if (!*s.sent) {
            EXPECT_TRUE(texts.empty()) << s.out;
        } else {
            EXPECT_EQ(texts, std::vector<std::string>{s.sent}) << s.out;
        }
        // While the text is still "a b", the cache must hold the same list and not a copy of it.
        if (s.sent && !strcmp(s.sent, "a b")) {
            EXPECT_EQ(hdr(x)->outs[0].ll, cached);
        }
    }
    platform_probe_free(p);
    object_free(x);
}

TEST(ListOutAttribute, DashKeepsAnOutletsForm) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "44", 0);
    // Both outlets start out native. The dash leaves outlet 0 alone and the t changes outlet 1,
    // which gives "nt".
    object_attr_setsym(x, gensym("out"), gensym("-t"));
    EXPECT_STREQ(hdr(x)->outtypes->s_name, "nt");
    EXPECT_EQ(llllobj_get_outlet_type(x, 0, 0), LLLLOBJ_OUT_NATIVE);
    EXPECT_EQ(llllobj_get_outlet_type(x, 0, 1), LLLLOBJ_OUT_TEXT);
    // A capital is accepted and stored in lower case, and a single letter is applied to both
    // outlets.
    object_attr_setsym(x, gensym("out"), gensym("M"));
    EXPECT_STREQ(hdr(x)->outtypes->s_name, "mm");
    t_atom not_a_symbol;
    atom_setlong(&not_a_symbol, 3);
    // A value that is not a symbol is ignored, so the forms set before stay in place.
    object_attr_setvalueof(x, gensym("out"), 1, &not_a_symbol);
    EXPECT_STREQ(hdr(x)->outtypes->s_name, "mm");
    object_free(x);
}

// ---------------------------------------------------------------------------
// Notifications of user-interface objects

TEST(ListNotifications, SymbolWithDoublesOrLists) {
    t_object* x = lltest_new(LLLLOBJ_UI, "4", 0, "@out t");
    platform_probe* p = platform_probe_new(x, 0);
    send_sym_doubles_notification(x, 0, gensym("point"), 2, 1.5, -2.);
    t_llll* a = list_of("1 2");
    t_llll* b = list_of("c");
    // The count includes the null, which is skipped without leaving empty brackets. The other two
    // lists arrive as sublists.
    send_sym_lllls_notification(x, 0, gensym("lists"), 3, a, (t_llll*)nullptr, b);
    // The list still belongs to the caller after this call: its count is 1, its text is unchanged,
    // and the test frees it below.
    send_sym_lllls_notification_and_free(x, 0, gensym("again"), 1, a);
    EXPECT_EQ(probe_texts(p), (std::vector<std::string>{"point 1.5 -2", "lists [ 1 2 ] [ c ]", "again [ 1 2 ]"}));
    EXPECT_EQ(a->refcount, 1);
    EXPECT_EQ(text_of(a), "1 2");
    llll_free(a);
    llll_free(b);
    platform_probe_free(p);
    object_free(x);
}

// ---------------------------------------------------------------------------
// A cache reloaded on one thread while another sends it

TEST(ListExchangeThreads, CacheSurvivesAConcurrentReload) {
    t_object* sender = lltest_new(LLLLOBJ_VANILLA, "4", 0);
    t_object* receiver = lltest_new(LLLLOBJ_VANILLA, "4", 1);
    // The receiver copies each incoming list, so the number in the message has to lead to a live
    // list just while the other thread may be replacing it.
    reinterpret_cast<t_lltest_vanilla*>(receiver)->parse_flags = LLLLOBJ_PARSE_CLONE;
    platform_connect(sender, 0, receiver, 0);
    // The cache is filled before the thread starts, so a shot that comes before the first reload
    // also delivers two equal numbers.
    llllobj_gunload_llll(sender, 0, list_of("0 0"), 0);

    const long rounds = 3000;
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        for (long i = 1; i <= rounds; i++) {
            t_llll* ll = llll_get();
            // Both elements carry the same number. A list mixed from two reloads, or read while
            // half built, would show up as unequal values or a wrong size.
            llll_appendlong(ll, i);
            llll_appendlong(ll, i);
            llllobj_gunload_llll(sender, 0, ll, 0);
        }
        stop = true;
    });
    long shots = 0;
    long broken = 0;
    // The lower bound of 100 shots keeps the test meaningful when the loader finishes before this
    // thread has sent much.
    while (!stop || shots < 100) {
        llllobj_shoot_llll(sender, 0, 0);
        shots++;
        // every list that arrived is whole: two equal numbers
        t_llll* got = llllobj_get_retained_store_contents(receiver, 0, 0);
        // The list came with a reference of its own, so it stays valid while it is read. Bad lists
        // are only counted here and checked once after the loop.
        if (!got || got->size != 2 || hatom_getlong(&got->head->value) != hatom_getlong(&got->tail->value)) broken++;
        llll_free(got);
    }
    // The loader uses the sender, so it must have ended before the objects are freed.
    loader.join();
    EXPECT_EQ(broken, 0);
    // Each shot runs the receiver's method before it returns, so the two counts must be equal.
    EXPECT_EQ(reinterpret_cast<t_lltest_vanilla*>(receiver)->received, shots);
    EXPECT_TRUE(support_post_texts().empty()) << "every phone number resolved to a live list";
    object_free(sender);
    object_free(receiver);
}

}  // namespace

namespace {

TEST(ListAttributes, ValueFromOneSymbolOrFromAtoms) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 1);
    t_atom whole_text;  // one symbol holding the text of a list
    atom_setsym(&whole_text, gensym("[a b] 3"));
    // A list may come as ordinary atoms or as one symbol with the whole text in it. The single
    // symbol has to be parsed: "[a b] 3" becomes a sublist and a number, not a list of one symbol.
    struct {
        std::vector<t_atom> atoms;
        const char* list;
    } cases[] = {
        {atoms_of("[a b] c"), "[ a b ] c"},
        {{whole_text}, "[ a b ] 3"},
        {atoms_of("1 2.5"), "1 2.5"},
    };
    for (auto& c : cases) {
        t_llll* ll = llllobj_parse_llllattr_llll(x, 0, (long)c.atoms.size(), c.atoms.data());
        ASSERT_NE(ll, nullptr) << c.list;
        EXPECT_EQ(text_of(ll), c.list);
        llll_free(ll);
    }
    object_free(x);
}

TEST(ListCleanup, StoresAndOutletsGetTheEmptyList) {
    // The list outlet is the left one, so it has index 1, and both the load and the probe use that
    // index.
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4z", 2, "@out t");
    platform_probe* p = platform_probe_new(x, 1);
    llllobj_store_llll(x, 0, list_of("1"), 0);
    llllobj_gunload_llll(x, 0, list_of("full"), 1);
    // Cleanup replaces the contents but leaves the object usable: the outlet can still be shot and
    // sends null for its empty list.
    llllobj_cleanup_vanilla(x);
    llllobj_shoot_llll(x, 0, 1);
    EXPECT_EQ(probe_texts(p), std::vector<std::string>{"null"});
    EXPECT_EQ(hdr(x)->incache[0].ll->size, 0u);
    // Both stores point to one shared empty list, so a change made to it through one store would
    // show in the other.
    EXPECT_EQ(hdr(x)->incache[0].ll, hdr(x)->incache[1].ll);
    platform_probe_free(p);
    object_free(x);
}

}  // namespace

// The empty symbol, alone, between values, in sublists and at both ends,
// reaches the receiver in every form, cached or sent at once, and forced to
// text; the text form marks it, since its text alone would read back as
// nothing.
TEST(ListExchange, EmptySymbolSurvivesEveryForm) {
    const struct {
        const char* text;
        // The number of empty symbols the parsed list should hold, counted through its sublists:
        // the last text has 1, then 1 and 2 in the nested pair, and 1 at the end, which makes 5.
        long empties;
    } lists[] = {{"\"\"", 1}, {"1 \"\" 2", 1}, {"\"\" x \"\"", 2}, {"[\"\"] [a \"\" [\"\" \"\"]] \"\"", 5}};
    // Native sending is tried with both ways of taking the list and once more with forced text,
    // where the list has to pass through its written form.
    const struct {
        const char* out;
        long parse_flags;
        char force_text;
    } forms[] = {{"n", LLLLOBJ_PARSE_RETAIN, 0},
                 {"n", LLLLOBJ_PARSE_CLONE, 0},
                 {"t", LLLLOBJ_PARSE_RETAIN, 0},
                 {"m", LLLLOBJ_PARSE_RETAIN, 0},
                 {"n", LLLLOBJ_PARSE_RETAIN, 1}};
    for (auto& l : lists) {
        t_llll* sent = list_of(l.text);
        long empties = 0;
        // The walk confirms that the source list really holds its empty symbols. Without it, a
        // parser that dropped them would leave two equally wrong lists that compare as equal.
        llll_funall(
            sent,
            [](void* data, t_hatom* h, const t_llll*) -> long {
                if (h->type == H_SYM && !h->h_w.w_sym->s_name[0]) ++*static_cast<long*>(data);
                return 0;
            },
            &empties, 1, -1, 0);
        ASSERT_EQ(empties, l.empties) << l.text;
        for (auto& f : forms) {
            std::string attrs = std::string("@out ") + f.out;
            t_object* sender = lltest_new(LLLLOBJ_VANILLA, "4", 0, attrs.c_str());
            t_object* receiver = lltest_new(LLLLOBJ_VANILLA, "4", 1);
            reinterpret_cast<t_lltest_vanilla*>(receiver)->parse_flags = f.parse_flags;
            ASSERT_EQ(platform_connect(sender, 0, receiver, 0), 0);
            lumo->force_text = f.force_text;
            llllobj_outlet_llll(sender, 0, 0, sent, 0);
            EXPECT_TRUE(llll_eq_matchtype(sent, stored(receiver))) << l.text << " sent at once, @out " << f.out;
            // The cache takes over what it is given, so it gets a copy; the original is needed for
            // the remaining forms.
            llllobj_gunload_llll(sender, 0, llll_clone(sent), 0);
            llllobj_shoot_llll(sender, 0, 0);
            EXPECT_TRUE(llll_eq_matchtype(sent, stored(receiver))) << l.text << " from the cache, @out " << f.out;
            lumo->force_text = 0;
            EXPECT_EQ(reinterpret_cast<t_lltest_vanilla*>(receiver)->received, 2) << l.text;
            EXPECT_EQ(support_post_texts().size(), 0u) << l.text;
            object_free(sender);
            object_free(receiver);
        }
        llll_free(sent);
    }
}
