// The list-object header: outlets and stores built from a type string, the
// normalisation of `out`, stores, freeing, the release pool and the worker
// thread.
#include "framework_support.h"
#include "foundation/llll_append.h"

#include <atomic>
#include <cstring>

namespace {

// The cast is sound for the vanilla kind, whose objects begin with a t_llllobj_object. The signal
// and box kinds have header structs of their own.
t_llllobj_object* hdr(t_object* x) {
    return reinterpret_cast<t_llllobj_object*>(x);
}

// A 'z' outlet is counted in numouts but not in numllllouts, and with no list outlets outtypes
// stays null. Code that reads outtypes->s_name must therefore check for null first, as the
// accessor's answer here does not depend on it.
TEST(ListObjectSetup, MessageOutletOnlyLeavesOuttypesNull) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(hdr(x)->numouts, 1);
    EXPECT_EQ(hdr(x)->numllllouts, 0);
    EXPECT_EQ(hdr(x)->outtypes, nullptr);
    EXPECT_EQ(llllobj_get_outlet_type(x, LLLLOBJ_VANILLA, 0), LLLLOBJ_OUT_ANYTHING);
    EXPECT_EQ(platform_outlet_count(x), 1);
    EXPECT_EQ(hdr(x)->setup_done, 1);
    EXPECT_NE(hdr(x)->release, nullptr);
    object_free(x);
}

TEST(ListObjectSetup, ListOutletsTakeTheirFormFromOut) {
    struct {
        const char* attrs;
        const char* outtypes;
        long type;
    } cases[] = {
        {nullptr, "nn", LLLLOBJ_OUT_NATIVE},
        {"@out t", "tt", LLLLOBJ_OUT_TEXT},
        {"@out M", "mm", LLLLOBJ_OUT_MAX},
        {"@out X", "xx", LLLLOBJ_OUT_DISABLED},
    };
    // The type string asks for two list outlets while `out` gives one letter. The last letter is
    // repeated to fill the count and capitals are lowered, so "M" becomes "mm" and both records
    // get the same type. With no `out` at all the letters are "nn".
    for (auto& c : cases) {
        t_object* x = lltest_new(LLLLOBJ_VANILLA, "44", 0, c.attrs);
        ASSERT_NE(x, nullptr);
        EXPECT_STREQ(hdr(x)->outtypes->s_name, c.outtypes) << (c.attrs ? c.attrs : "no out");
        EXPECT_EQ(hdr(x)->numllllouts, 2);
        EXPECT_EQ(llllobj_get_outlet_type(x, 0, 0), c.type);
        EXPECT_EQ(llllobj_get_outlet_type(x, 0, 1), c.type);
        EXPECT_EQ(platform_outlet_count(x), 2);
        object_free(x);
    }
}

TEST(ListObjectSetup, FirstCharacterIsTheRightmostOutlet) {
    // The string is read from its end: 'b' becomes record 0 and '4' becomes record 1.
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4b", 0);
    EXPECT_EQ(llllobj_get_outlet_type(x, 0, 0), LLLLOBJ_OUT_BANG);
    EXPECT_EQ(llllobj_get_outlet_type(x, 0, 1), LLLLOBJ_OUT_NATIVE);
    // record 0 is the leftmost host outlet
    EXPECT_EQ(hdr(x)->outs[0].outlet, platform_outlet(x, 0));
    EXPECT_EQ(hdr(x)->outs[1].outlet, platform_outlet(x, 1));
    // A probe on host outlet 0 shows that the number given to llllobj_outlet_bang is the record
    // number, counted from the left, and not the position in the type string.
    platform_probe* left = platform_probe_new(x, 0);
    llllobj_outlet_bang(x, 0, 0);
    auto msgs = platform_probe_messages(left);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].selector, gensym("bang"));
    platform_probe_free(left);
    object_free(x);
}

TEST(ListObjectSetup, LettersMakeTheirOutletsAndCaches) {
    // read right to left: z a A L l F f I i B b, then an unknown letter
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "?bBiIfFlLAaz", 0);
    // Twelve letters give twelve records, and the record number is 11 minus the position in the
    // string: 'z' at position 11 is record 0 and '?' at position 0 is record 11. An unknown letter
    // keeps its record, as a disabled one, so the numbers of the others do not shift.
    t_llllobj_object* h = hdr(x);
    ASSERT_EQ(h->numouts, 12);
    EXPECT_EQ(platform_outlet_count(x), 11);  // the unknown letter makes none
    struct {
        long record;
        long type;
        const char* sel;
    } cases[] = {
        {11, LLLLOBJ_OUT_DISABLED, nullptr}, {10, LLLLOBJ_OUT_BANG, nullptr},    {9, LLLLOBJ_OUT_BANG, "bang"},
        {8, LLLLOBJ_OUT_INT, nullptr},       {7, LLLLOBJ_OUT_INT, "int"},        {6, LLLLOBJ_OUT_FLOAT, nullptr},
        {5, LLLLOBJ_OUT_FLOAT, "float"},     {4, LLLLOBJ_OUT_LIST, nullptr},     {3, LLLLOBJ_OUT_LIST, "list"},
        {2, LLLLOBJ_OUT_ANYTHING, "text_a"}, {1, LLLLOBJ_OUT_ANYTHING, nullptr}, {0, LLLLOBJ_OUT_ANYTHING, nullptr},
    };
    // The capital of a pair has a selector cached in its record and the small letter has none. For
    // the text outlets that selector is the outlet's own type text, as record 2 shows.
    for (auto& c : cases) {
        t_llllobj_out* rec = h->outs + c.record;
        EXPECT_EQ(rec->type, c.type) << "record " << c.record;
        if (c.sel)
            EXPECT_EQ(rec->sel, gensym(c.sel)) << "record " << c.record;
        else
            EXPECT_EQ(rec->sel, nullptr) << "record " << c.record;
    }
    // A caching number outlet starts out filled, with one atom holding zero of its own type, so
    // its cache is valid before anything has been sent.
    EXPECT_EQ(h->outs[7].ac, 1);
    EXPECT_EQ(atom_getlong(h->outs[7].av), 0);
    EXPECT_EQ(atom_gettype(h->outs[5].av), A_FLOAT);
    // 'A' takes the first text, 'a' the second, as the type of their outlets
    EXPECT_STREQ(platform_outlet_type(x, 2), "text_a");
    EXPECT_STREQ(platform_outlet_type(x, 1), "text_b");
    object_free(x);
}

TEST(ListObjectSetup, SignalLetterOnlyForSignalKinds) {
    // 's' stands first in the string and so is record 1, to the right of the list outlet.
    t_object* msp = lltest_new(LLLLOBJ_MSP, "s4", 0);
    EXPECT_EQ(llllobj_get_outlet_type(msp, LLLLOBJ_MSP, 1), LLLLOBJ_OUT_SIGNAL);
    EXPECT_EQ(hdr(msp) == nullptr, false);
    EXPECT_STREQ(platform_outlet_type(msp, 1), "signal");
    object_free(msp);
    t_object* plain = lltest_new(LLLLOBJ_VANILLA, "s4", 0);
    // In a kind without signals the letter still takes a record, marked disabled, but no host
    // outlet is made. The record count and the host's outlet count differ from then on.
    EXPECT_EQ(llllobj_get_outlet_type(plain, 0, 1), LLLLOBJ_OUT_DISABLED);
    EXPECT_EQ(platform_outlet_count(plain), 1);
    object_free(plain);
}

TEST(ListObjectSetup, EmptyListIsSharedByStoresAndListOutlets) {
    // `out` runs the other way from the type string: its first letter belongs to record 0, the
    // leftmost outlet. "tn" therefore makes record 0 text and record 1 native.
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "44", 3, "@out tn");
    t_llllobj_object* h = hdr(x);
    t_llll* empty = h->incache[0].ll;
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
    // Three stores and two list outlets hold one reference each to the same empty list, 3 + 2 = 5.
    // It must not be changed in place through any one of them.
    EXPECT_EQ(empty->refcount, 5);
    EXPECT_EQ(h->incache[2].ll, empty);
    EXPECT_EQ(h->outs[0].ll, empty);
    EXPECT_EQ(h->outs[1].ll, empty);
    // the native outlet caches E's phone number, the text one "null" alone
    EXPECT_EQ(h->outs[1].type, LLLLOBJ_OUT_NATIVE);
    EXPECT_EQ(h->outs[1].sel, gensym("lumo.llll"));
    ASSERT_EQ(h->outs[1].ac, 1);
    EXPECT_EQ(atom_getlong(h->outs[1].av), (t_atom_long)llll_phonenumber(empty));
    EXPECT_EQ(h->outs[0].type, LLLLOBJ_OUT_TEXT);
    EXPECT_EQ(h->outs[0].sel, gensym("null"));
    EXPECT_EQ(h->outs[0].ac, 0);

    // Clearing gives the stores a new shared empty list instead of emptying the old one. The old
    // count drops from 5 to 2, the two outlet caches, which keep their list and so keep the phone
    // number cached for it valid.
    llllobj_clear_all_stores(x, LLLLOBJ_VANILLA);
    t_llll* fresh = h->incache[0].ll;
    EXPECT_NE(fresh, empty);
    EXPECT_EQ(fresh->refcount, 3);
    EXPECT_EQ(empty->refcount, 2);
    EXPECT_EQ(h->outs[0].ll, empty);
    object_free(x);
}

// The object has three list outlets, so three letters is the target. "tm" is filled up to "tmm"
// and "tmxn" is cut to "tmx". An unknown letter turns into 'n' and sets the error to -1, and the
// filling then repeats that 'n', so "Xq" gives "xnn". A lone "-" counts as no choice unless force
// is set, when it is kept and repeated.
TEST(ListObjectSetup, ConformOuttypes) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "444", 0);
    struct {
        const char* in;
        long force;
        const char* out;
        long err;
    } cases[] = {
        {"tm", 0, "tmm", 0}, {"", 0, "nnn", 0},     {"q", 0, "nnn", -1},  {"NT", 0, "ntt", 0},  {"-", 0, "nnn", 0},
        {"-", 1, "---", 0},  {"tmxn", 0, "tmx", 0}, {"nnn", 0, "nnn", 0}, {"Xq", 0, "xnn", -1}, {"tnm", 1, "tnm", 0},
    };
    for (auto& c : cases) {
        char original[16];
        strcpy(original, c.in);
        char* text = original;
        // The start value 7 is no expected result, so a 0 found afterwards proves that the call
        // wrote it.
        long err = 7;
        long made = llllobj_conform_outtypes(x, LLLLOBJ_VANILLA, &text, c.force, &err);
        EXPECT_STREQ(text, c.out) << "'" << c.in << "' force " << c.force;
        EXPECT_EQ(err, c.err) << "'" << c.in << "'";
        EXPECT_STREQ(original, c.in) << "the caller's string is never written";
        // The return value decides ownership. Nonzero means that text now points to new memory
        // which the caller must free; zero means that it still points to the caller's own string,
        // which must not be freed this way.
        if (made) {
            EXPECT_NE(text, original);
            sysmem_freeptr(text);
        } else {
            EXPECT_EQ(text, original);
        }
    }
    object_free(x);
}

TEST(ListObjectAccessors, UnknownKindAndRecordNumbers) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 1);
    // Kinds run from 0 to 3, so 4 is an unknown one. Counts then answer -1, pointers null and the
    // version number 0.
    EXPECT_EQ(llllobj_get_out(x, 7), nullptr);
    EXPECT_EQ(llllobj_get_incache(x, -1), nullptr);
    EXPECT_EQ(llllobj_get_numouts(x, 4), -1);
    EXPECT_EQ(llllobj_get_numllllouts(x, 4), -1);
    EXPECT_EQ(llllobj_get_numstores(x, 4), -1);
    EXPECT_EQ(llllobj_get_outtypes(x, 4), nullptr);
    EXPECT_EQ(llllobj_get_versionnumber(x, 4), 0);
    EXPECT_EQ(llllobj_get_release(x, 4), nullptr);
    EXPECT_EQ(llllobj_get_release_lock_ptr(x, 4), nullptr);
    EXPECT_EQ(llllobj_get_dictll_ptr(x, 4), nullptr);
    EXPECT_EQ(llllobj_get_retained_store_contents(x, 4, 0), nullptr);
    EXPECT_EQ(llllobj_get_outlet_type(x, 0, 0), LLLLOBJ_OUT_NATIVE);
    // A record number out of range gives type 0 and not -1, unlike the counts above.
    EXPECT_EQ(llllobj_get_outlet_type(x, 0, 1), 0);
    EXPECT_EQ(llllobj_get_outlet_type(x, 0, -1), 0);
    object_free(x);
}

TEST(ListObjectAccessors, KindFromTheClass) {
    for (long kind = 0; kind < 4; kind++) {
        t_object* x = lltest_new(kind, "4", 1);
        EXPECT_EQ(llllobj_get_obj_type(x), kind);
        EXPECT_EQ(llllobj_get_numouts(x, kind), 1);
        EXPECT_EQ(llllobj_get_numstores(x, kind), 1);
        object_free(x);
    }
    // Null answers -1 because 0 is itself a valid kind.
    EXPECT_EQ(llllobj_get_obj_type(nullptr), -1);
}

// ---------------------------------------------------------------------------
// Stores

TEST(ListObjectStores, StoreTakesOverAndFreesTheReplacedList) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 2);
    t_llll* a = list_of("1 2 3");
    // The store takes over one reference. The extra one kept here lets the test read the count
    // after the list has been replaced.
    llll_retain(a);
    llllobj_store_llll(x, 0, a, 1);
    // Still 2: storing adds no reference of its own.
    EXPECT_EQ(a->refcount, 2);
    llllobj_store_llll(x, 0, list_of("4"), 1);
    EXPECT_EQ(a->refcount, 1);
    llll_free(a);

    // The retained accessor returns the stored list itself with its count raised, so it must be
    // released but not altered. A last argument of 1 in the call below gives a separate list
    // instead, which leaves the stored one's count at 2. Both results are the caller's to free.
    t_llll* shared = llllobj_get_retained_store_contents(x, 0, 1);
    EXPECT_EQ(shared, hdr(x)->incache[1].ll);
    EXPECT_EQ(shared->refcount, 2);
    t_llll* copy = llllobj_get_store_contents(x, 0, 1, 1);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(text_of(copy), "4");
    EXPECT_EQ(shared->refcount, 2);
    llll_free(copy);
    llll_free(shared);
    object_free(x);
}

TEST(ListObjectStores, OutOfRangeStoreFreesTheList) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "4", 1);
    // The store takes the list over even when the number is refused, so a caller must not free it
    // afterwards. With one store, 0 is the sole valid number.
    llllobj_store_llll(x, 0, list_of("a b"), 1);
    llllobj_store_llll(x, 0, list_of("a b"), -1);
    EXPECT_EQ(llllobj_get_store_contents(x, 0, 5, 0), nullptr);
    EXPECT_EQ(llllobj_get_store_contents(x, 0, -1, 1), nullptr);
    EXPECT_EQ(hdr(x)->incache[0].ll->size, 0u);
    object_free(x);
}

TEST(ListObjectStores, FreeingReleasesStoresCachesAndDictList) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "44", 2, "@out tn");
    t_llll* kept = list_of("kept");
    // One reference goes to the store and one stays here, so a count of 1 after object_free shows
    // that the store gave up exactly its own.
    llll_retain(kept);
    llllobj_store_llll(x, 0, kept, 0);
    // These lists pass to the outlet caches and are not freed here.
    llllobj_gunload_llll(x, 0, list_of("a [b c]"), 0);
    llllobj_gunload_llll(x, 0, list_of("1 2"), 1);
    // Assigning the field directly hands the reference to the object, which gives it up when it is
    // freed.
    hdr(x)->dictll = list_of("dict");
    object_free(x);
    EXPECT_EQ(kept->refcount, 1);
    llll_free(kept);
}

// ---------------------------------------------------------------------------
// Release pool

long release_calls;
void* released_pointer;
// The pool passes nothing but the pointer, so the count and the last pointer are kept in globals.
void count_release(void* p) {
    release_calls++;
    released_pointer = p;
}

TEST(ListObjectReleasePool, RegisteredPointersAreReleasedWithTheObject) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    int a = 0, b = 0;
    release_calls = 0;
    // The pool is keyed by pointer: adding &a a second time returns -1 and leaves the first entry
    // in place. Addresses of locals will do, as count_release never reads through them.
    EXPECT_EQ(llllobj_add_to_release_pool(x, 0, &a, count_release), 0);
    EXPECT_EQ(llllobj_add_to_release_pool(x, 0, &a, count_release), -1);
    EXPECT_EQ(llllobj_add_to_release_pool(x, 0, &b, count_release), 0);
    // Removal forgets the pointer without calling its release function, which leaves that work to
    // the remover. Of the two entries only &a is left for object_free.
    llllobj_remove_from_release_pool(x, 0, &b);
    EXPECT_EQ(release_calls, 0);
    EXPECT_EQ(hashtab_getsize(hdr(x)->release), 1);
    object_free(x);
    EXPECT_EQ(release_calls, 1);
    EXPECT_EQ(released_pointer, &a);
}

// ---------------------------------------------------------------------------
// Worker thread

std::atomic<long> done_calls;
t_llll* done_output_copy;
t_atom_long done_result;
bool done_on_main;

// Runs on the worker. It fills the given output list in place, and its return value travels to the
// completion as result, here the list "1" and the number 5.
t_atom_long compute_append_one(t_object* x, t_llll* in, t_llll* out) {
    (void)x;
    (void)in;
    llll_appendlong(out, 1);
    return 5;
}

void done_record(t_object* x, t_llll* out, t_atom_long result) {
    (void)x;
    done_calls++;
    done_on_main = systhread_ismainthread() != 0;
    // The completion clones the output so that the test has a list of its own to read and free
    // later.
    done_output_copy = llll_clone(out);
    done_result = result;
}

TEST(ListObjectThread, ComputesOnAWorkerAndCompletesOnTheMainThread) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    done_calls = 0;
    t_systhread th = nullptr;
    t_llll* in = list_of("7 8");
    // The start takes over one reference; this second one keeps the list readable to the end of
    // the test.
    llll_retain(in);
    ASSERT_EQ(lumo_thread_start(x, 0, in, 0, compute_append_one, done_record, &th), 0);
    // Joining first means the worker has finished, so the zero count below shows a completion
    // waiting in the queue and not one that is merely late.
    systhread_join(th, nullptr);
    EXPECT_EQ(done_calls, 0) << "the completion waits for the main thread";
    platform_drain();
    ASSERT_EQ(done_calls, 1);
    EXPECT_TRUE(done_on_main);
    EXPECT_EQ(text_of(done_output_copy), "1");
    EXPECT_EQ(done_result, 5);
    // Once the completion has run, the release pool holds nothing of the thread, so freeing the
    // object has no entry left to release.
    EXPECT_EQ(hashtab_getsize(hdr(x)->release), 0);
    EXPECT_EQ(in->refcount, 1) << "the input was taken over and released";
    llll_free(in);
    llll_free(done_output_copy);
    object_free(x);
}

TEST(ListObjectThread, FreeingBeforeTheCompletionReleasesTheThreadsLists) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    done_calls = 0;
    t_systhread th = nullptr;
    long dropped = platform_deferred_dropped();
    ASSERT_EQ(lumo_thread_start(x, 0, list_of("1"), 0, compute_append_one, done_record, &th), 0);
    // The join makes the order certain: the completion is queued, then the object goes, then the
    // queue runs. The queued call is dropped instead of reaching a freed object.
    systhread_join(th, nullptr);
    object_free(x);
    platform_drain();
    EXPECT_EQ(done_calls, 0);
    // The drop counter covers the whole process, hence the comparison with the value read before
    // the start.
    EXPECT_EQ(platform_deferred_dropped(), dropped + 1);
}

TEST(ListObjectThread, FailedStartFreesTheInput) {
    t_object* x = lltest_new(LLLLOBJ_VANILLA, "z", 0);
    t_systhread th = nullptr;
    t_llll* in = list_of("1");
    llll_retain(in);
    // Set after the object and the list exist, so that the failing allocation falls inside
    // lumo_thread_start. It is switched off again before anything else runs.
    platform_fail_allocation(1);
    EXPECT_NE(lumo_thread_start(x, 0, in, 0, compute_append_one, done_record, &th), 0);
    platform_fail_allocation(0);
    // The input is consumed on failure too: the count goes from 2 to 1, so a caller must not free
    // its reference after an error.
    EXPECT_EQ(in->refcount, 1);
    llll_free(in);
    object_free(x);
}

TEST(ListObjectNumbers, FirstElementOrDefault) {
    t_llll* empty = llll_get();
    t_llll* one = list_of("2.7");
    EXPECT_EQ(llll_getlong(empty, 9), 9);
    EXPECT_EQ(llll_getdouble(empty, 1.5), 1.5);
    // Reading a float as an integer cuts the fraction, so 2.7 gives 2 and not 3.
    EXPECT_EQ(llll_getlong(one, 9), 2);
    EXPECT_EQ(llll_getdouble(one, 0), 2.7);
    // A null list counts as an empty one and gives the default.
    EXPECT_EQ(llll_getlong(nullptr, 3), 3);
    llll_free(empty);
    llll_free(one);
}

}  // namespace
