// Addresses: resolving them (with and without creation), computing them,
// reading, substituting and inserting at them, key substitution, and the
// search for runs of elements.
#include "fixture.h"
#include "llll_check.h"

#include <string>

namespace {

// The designated values as a list text, "-" where nothing was found.
std::string found_text(t_llll* found) {
    // The found list stores only pointers to elements that still sit in the list under test, so
    // their values are cloned into a scratch list for printing and the originals stay where they
    // are.
    t_llll* copy = llll_get();
    for (t_llllelem* f = found->head; f; f = f->next) {
        t_llllelem* e = (t_llllelem*)hatom_getobj(&f->value);
        // A null pointer marks a designated position with no element. Writing "-" for it keeps the
        // text aligned with the directions, but a real symbol "-" in a test list would read the
        // same.
        if (e)
            llll_appendhatom_clone(copy, &e->value);
        else
            llll_appendsym(copy, gensym("-"));
    }
    // The text must be taken before the scratch list is freed.
    std::string s = support_llll_text(copy);
    llll_free(copy);
    return s;
}

// One address lookup. Lists are compared as text, so one row pins down which elements are found,
// in which order, and what the lookup did to the list.
struct resolve_case {
    const char* list;
    const char* address;
    // Nonzero lets the lookup add missing elements for plain indices: [5] on a list of three adds
    // [] at 4 and 5 and finds the one at 5. Index 0 and ranges add nothing even then.
    long create;
    const char* found;
    // One entry for each entry in found: 1 or -1, or 0 for an element that was just created. A
    // range gives all its positions the sign of its start, so [4 -4] yields only 1 and [-4 4] only
    // -1.
    const char* directions;
    // Catches both a creating lookup that adds the wrong number of fillers and a plain lookup that
    // alters the list.
    const char* after;  // the list afterwards
};

TEST(Addresses, Resolve) {
    // Bracket depth in an address picks the meaning: [2 1] descends into element 2 and takes its
    // first, [[1 3]] takes elements 1 and 3 of one level, and [[[1 3]]] takes the range 1 to 3.
    // Negative ends are counted from the tail first: on [a b], -4 lands two places before a, so [4
    // -4] visits 4, 3, 2, 1 and -1, five positions.
    const resolve_case cases[] = {
        {"[a [b c] d]", "[2 1]", 0, "[b]", "[1]", "[a [b c] d]"},
        {"[a [b c] d]", "[-1]", 0, "[d]", "[-1]", "[a [b c] d]"},
        {"[a [b c] d]", "[-2 -1]", 0, "[c]", "[-1]", "[a [b c] d]"},
        {"[a [b c] d]", "[5]", 0, "[-]", "[1]", "[a [b c] d]"},
        {"[a [b c] d]", "[5]", 1, "[[]]", "[0]", "[a [b c] d [] []]"},
        {"[a [b c] d]", "[-5]", 1, "[[]]", "[0]", "[[] [] a [b c] d]"},
        {"[a [b c] d]", "[2 4]", 1, "[[]]", "[0]", "[a [b c [] []] d]"},
        {"[a [b c] d]", "[0]", 1, "[]", "[]", "[a [b c] d]"},
        {"[a [b c] d]", "[0]", 0, "[-]", "[1]", "[a [b c] d]"},
        {"[a [b c] d]", "[1 1]", 0, "[-]", "[1]", "[a [b c] d]"},
        {"[a [b c] d]", "[]", 0, "[a]", "[1]", "[a [b c] d]"},
        {"[a b c d]", "[[1 3]]", 0, "[a c]", "[1 1]", "[a b c d]"},
        {"[a b c d]", "[[[1 3]]]", 0, "[a b c]", "[1 1 1]", "[a b c d]"},
        {"[a b c d]", "[[[-1 -3]]]", 0, "[d c b]", "[-1 -1 -1]", "[a b c d]"},
        {"[a b c d]", "[[[3 1]]]", 0, "[c b a]", "[1 1 1]", "[a b c d]"},
        {"[a b c d]", "[[[3]]]", 0, "[c]", "[1]", "[a b c d]"},
        {"[a b c d]", "[[[3 6]]]", 1, "[c d - -]", "[1 1 1 1]", "[a b c d]"},
        {"[a b c d]", "[[[0 2]]]", 0, "[- a b]", "[1 1 1]", "[a b c d]"},
        {"[a b]", "[[[2 -3]]]", 0, "[b a]", "[1 1]", "[a b]"},  // 0 is jumped over
        {"[a b c d]", "[[[]]]", 0, "[]", "[]", "[a b c d]"},
        {"[a b]", "[[1 4 -1]]", 1, "[a [] []]", "[1 0 -1]", "[a b [] []]"},  // -1 sees the new tail
        {"[a b]", "[1 [1]]", 0, "[a]", "[1]", "[a b]"},
        {"[a b]", "[1 [2]]", 0, "[-]", "[1]", "[a b]"},
        {"[a b]", "[1 [[1 2]]]", 0, "[a -]", "[1 1]", "[a b]"},
        {"[a b]", "[5 [1]]", 0, "[-]", "[1]", "[a b]"},
        {"[a [b c] d]", "[2 [-1 1]]", 0, "[c b]", "[-1 1]", "[a [b c] d]"},
        // Ranges that start outside the list reach the elements inside it,
        // with nothing at the positions outside.
        {"[a b]", "[[[-5 -1]]]", 0, "[- - a b]", "[-1 -1 -1 -1]", "[a b]"},
        {"[a b]", "[[[5 1]]]", 0, "[- - - b a]", "[1 1 1 1 1]", "[a b]"},
        {"[a b]", "[[[5 1]]]", 1, "[- - - b a]", "[1 1 1 1 1]", "[a b]"},
        {"[a b]", "[[[-1 -5]]]", 0, "[b a - -]", "[-1 -1 -1 -1]", "[a b]"},
        {"[a b]", "[[[4 -4]]]", 0, "[- - b a -]", "[1 1 1 1 1]", "[a b]"},
        {"[a b]", "[[[-4 4]]]", 0, "[- a b - -]", "[-1 -1 -1 -1 -1]", "[a b]"},
        {"[a b]", "[[[0 -4]]]", 0, "[- -]", "[1 1]", "[a b]"},
        {"[a b c]", "[[[-9 -8] [2 9] [7 3]]]", 0, "[- - b c - - - - - - - - - - c]",
         "[-1 -1 1 1 1 1 1 1 1 1 1 1 1 1 1]", "[a b c]"},
        {"[a [b c] d]", "[2 [[-3 1]]]", 0, "[- b]", "[-1 -1]", "[a [b c] d]"},
        {"[a b]", "[1 [[-3 2]]]", 0, "[- - a -]", "[-1 -1 -1 -1]", "[a b]"},
        {"[a b]", "[[[9223372036854775805 9223372036854775807]]]", 0, "[- - -]", "[1 1 1]", "[a b]"},
        {"[a b]", "[[[-9223372036854775807 -9223372036854775808]]]", 0, "[- -]", "[-1 -1]", "[a b]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " at " + c.address + (c.create ? " creating" : ""));
        // Each case builds its own list, because a creating lookup changes it and would disturb
        // the rows that follow.
        support_llll_ptr ll = support_build(c.list);
        support_llll_ptr address = support_build(c.address);
        support_llll_ptr found(llll_get()), directions(llll_get());
        llll_findchildren(ll.get(), address.get(), c.create, found.get(), directions.get());
        EXPECT_EQ(found_text(found.get()), c.found);
        EXPECT_EQ(support_llll_text(directions.get()), c.directions);
        EXPECT_TREE(ll.get(), c.after);
    }
    // A null address means [1]; null lists are ignored.
    support_llll_ptr ll = support_build("[x y]");
    support_llll_ptr found(llll_get());
    llll_findchildren(ll.get(), nullptr, 0, found.get(), nullptr);
    EXPECT_EQ(found_text(found.get()), "[x]");
    // Both calls must return without touching anything: the first has no list to search, the
    // second nowhere to report. As found is shared with the call above, its size staying at 1
    // shows that nothing was appended.
    llll_findchildren(nullptr, nullptr, 0, found.get(), nullptr);
    llll_findchildren(ll.get(), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(found->size, 1u);
}

TEST(Addresses, AddressOfAnElement) {
    support_llll_ptr ll = support_build("[a [b c] d]");
    t_llll* sub = hatom_getllll(&ll->head->next->value);
    // c is the last element of the second element, hence the full address [2 2].
    t_llllelem* c = sub->tail;
    support_llll_ptr full(llll_get_address(c, nullptr));
    EXPECT_EQ(support_llll_text(full.get()), "[2 2]");
    // The second argument is the list at which the climb through the parents stops, so the address
    // is relative to it: inside sub, c is just [2].
    support_llll_ptr inner(llll_get_address(c, sub));
    EXPECT_EQ(support_llll_text(inner.get()), "[2]");
    support_llll_ptr other = support_build("[z]");
    // A stopping list that is not among the ancestors is never met, so the climb runs to the root
    // and gives the full address.
    support_llll_ptr foreign(llll_get_address(c, other.get()));
    EXPECT_EQ(support_llll_text(foreign.get()), "[2 2]");
    support_llll_ptr root(llll_get_address(ll->tail, ll.get()));
    EXPECT_EQ(support_llll_text(root.get()), "[3]");
    // An element its parent does not link.
    t_llllelem* loose = llllelem_get();
    hatom_setlong(&loose->value, 1);
    // Only the element's own parent pointer is set; the head, tail and size of sub stay as they
    // were. The address cannot be worked out, as no walk through sub reaches the element, and the
    // answer is null.
    loose->parent = sub;
    loose->prev = loose->next = nullptr;
    EXPECT_EQ(llll_get_address(loose, nullptr), nullptr);
    // No list owns this record, so it has to go back by hand or the fixture's count of handed-out
    // elements would be off.
    llllelem_free(loose);
}

TEST(Addresses, Reading) {
    support_llll_ptr ll = support_build("[a [b c] d]");
    support_llll_ptr fallback = support_build("[z]");
    struct {
        const char* address;
        // Stands in for each missing position separately: [[[5 2]]] on three elements misses 5 and
        // 4 and so reads z twice before d and [b c]. With null, missing positions are dropped.
        t_llll* fallback;
        const char* want;
    } cases[] = {
        {"[[1 5]]", fallback.get(), "[a z]"},
        {"[[1 5]]", nullptr, "[a]"},
        {"[[2]]", nullptr, "[[b c]]"},
        {"[2 2]", nullptr, "[c]"},
        {"[[[1 -1]]]", nullptr, "[a [b c] d]"},
        {"[9]", fallback.get(), "[z]"},
        {"[[[-6 -1]]]", fallback.get(), "[z z a [b c] d]"},
        {"[[[5 2]]]", fallback.get(), "[z z d [b c]]"},
        {"[[[5 2]]]", nullptr, "[d [b c]]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        support_llll_ptr address = support_build(c.address);
        support_llll_ptr got(llll_nth(ll.get(), address.get(), c.fallback));
        EXPECT_TREE(got.get(), c.want);
    }
    support_llll_ptr address = support_build("[2 -1]");
    t_llllelem* one = llll_nth_one(ll.get(), address.get());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(hatom_getsym(&one->value), gensym("c"));
    support_llll_ptr objs(llll_nth_as_objs(ll.get(), address.get()));
    EXPECT_EQ(objs->size, 1u);
    // The entry must be the very element in the list and not a copy, which is why pointers are
    // compared here and not values.
    EXPECT_EQ(hatom_getobj(&objs->head->value), one);
    support_llll_ptr nowhere = support_build("[7]");
    EXPECT_EQ(llll_nth_one(ll.get(), nowhere.get()), nullptr);
    // Reading never creates: after the lookups at [2 -1] and [7] the list is still the one that
    // was built.
    EXPECT_TREE(ll.get(), "[a [b c] d]");
}

TEST(Addresses, Substitution) {
    struct {
        const char* list;
        const char* address;
        // Its elements are spliced in, not the list as a whole: [x y] puts two elements in place
        // of one, and a nested result needs a further pair of brackets. Null and [] both remove
        // the element.
        const char* replacement;
        // An element designated more than once is replaced once: in [1 2 3] the indices 1, 1 and
        // -3 all mean the first element, giving [x y 2 3]. Positions outside the list are passed
        // over.
        const char* want;
    } cases[] = {
        {"[1 [2 3] 4]", "[2]", "[x y]", "[1 x y 4]"},
        {"[1 [2 3] 4]", "[2]", "[]", "[1 4]"},
        {"[1 [2 3] 4]", "[2]", nullptr, "[1 4]"},
        {"[1 [2 3] 4]", "[1]", "[[[q]]]", "[[[q]] [2 3] 4]"},
        {"[1 [2 3] 4]", "[-1]", "[x]", "[1 [2 3] x]"},
        {"[1 [2 3] 4]", "[2 1]", "[[x] y]", "[1 [[x] y 3] 4]"},
        {"[1 [2 3] 4]", "[[1 3]]", "[x]", "[x [2 3] x]"},
        {"[1 2 3]", "[[1 1 -3]]", "[x y]", "[x y 2 3]"},
        {"[1 2 3]", "[[1 1]]", "[]", "[2 3]"},
        {"[1 2 3]", "[7]", "[x]", "[1 2 3]"},
        {"[1 [[2]] 3]", "[2]", "[y]", "[1 y 3]"},
        {"[a b]", "[[[5 1]]]", "[x]", "[x x]"},
        {"[a b]", "[[[5 2]]]", nullptr, "[a]"},
        {"[a b c]", "[[[-5 -2]]]", "[]", "[c]"},
        {"[a b c]", "[[[-5 -2]]]", "[x y]", "[x y x y c]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " at " + c.address);
        support_llll_ptr ll = support_build(c.list);
        support_llll_ptr address = support_build(c.address);
        // A null text must arrive as a null pointer, which is a separate case from the empty list
        // built from "[]".
        support_llll_ptr replacement(c.replacement ? support_llll_build(c.replacement) : nullptr);
        llll_subs(ll.get(), address.get(), replacement.get());
        EXPECT_TREE(ll.get(), c.want);
    }
}

// Insertion puts the new elements before the designated one, except that -1 means after the last.
// Unlike substitution it creates missing places: [4] on [1 2] fills position 3 with [] and puts x
// at 4.
TEST(Addresses, Insertion) {
    struct {
        const char* list;
        const char* address;
        const char* insertion;
        // Indices refer to the list as it was before the call: [[1 2]] on [1 2] gives [x 1 x 2],
        // so the first insertion does not shift the second. A repeated missing index, as in [[4
        // 4]], inserts once.
        const char* want;
    } cases[] = {
        {"[1 2]", "[1]", "[x]", "[x 1 2]"},
        {"[1 2]", "[-1]", "[x]", "[1 2 x]"},
        {"[1 2]", "[4]", "[x]", "[1 2 [] x]"},
        {"[1 2]", "[-3]", "[x y]", "[x y 1 2]"},
        {"[1 [2]]", "[2 1]", "[[x]]", "[1 [[x] 2]]"},
        {"[1 2]", "[3 2]", "[x]", "[1 2 [[] x]]"},
        {"[1 2]", "[[1 2]]", "[x]", "[x 1 x 2]"},
        {"[1 2]", "[[4 4]]", "[x]", "[1 2 [] x]"},
        {"[1 2]", "[1]", "[]", "[1 2]"},
        {"[1 2]", "[1]", nullptr, "[1 2]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " at " + c.address);
        support_llll_ptr ll = support_build(c.list);
        support_llll_ptr address = support_build(c.address);
        support_llll_ptr insertion(c.insertion ? support_llll_build(c.insertion) : nullptr);
        llll_insert_llll_at_address(ll.get(), address.get(), insertion.get());
        EXPECT_TREE(ll.get(), c.want);
    }
}

// A key matches the first sublist that starts with it, and what follows the key there is replaced
// while the key stays. A later sublist with the same key is left alone, plain elements and empty
// sublists are passed over, and an unknown key changes nothing.
TEST(Addresses, KeySubstitution) {
    struct {
        const char* list;
        const char* keys;
        const char* replacement;
        const char* want;
    } cases[] = {
        {"[[a 1 2] [b 3]]", "[a]", "[9]", "[[a 9] [b 3]]"},
        {"[[a 1 2] [b 3] [a 4]]", "[a b]", "[[9]]", "[[a [9]] [b [9]] [a 4]]"},
        {"[[a 1 2] [b 3]]", "[c]", "[9]", "[[a 1 2] [b 3]]"},
        {"[[a [1] 2] [b 3]]", "[a]", nullptr, "[[a] [b 3]]"},
        {"[a [] [1 x]]", "[1 a]", "[y]", "[a [] [1 y]]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " keys " + c.keys);
        support_llll_ptr ll = support_build(c.list);
        support_llll_ptr keys = support_build(c.keys);
        support_llll_ptr replacement(c.replacement ? support_llll_build(c.replacement) : nullptr);
        llll_keysubs(ll.get(), keys.get(), replacement.get());
        EXPECT_TREE(ll.get(), c.want);
    }
}

// Accepts runs that read as the text in data.
long run_reads_as(void* data, t_llll* run) {
    // The comparison includes the outer brackets, so the expected text must be written as a whole
    // list, such as "[1 2]".
    return support_llll_text(run) == (const char*)data;
}

// Accepts every candidate, so the results show exactly which runs the search offers.
long run_any(void*, t_llll*) {
    return 1;
}

TEST(Addresses, Search) {
    support_llll_ptr ll = support_build("[1 2 1 2]");
    support_llll_ptr addresses(llll_get());
    // Runs of two can start at 1, 2 and 3 here; the one at 2 reads [2 1] and is refused. The
    // addresses list receives the start of each accepted run.
    support_llll_ptr runs(
        llll_find(ll.get(), addresses.get(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, run_reads_as, (void*)"[1 2]"));
    EXPECT_TREE(runs.get(), "[[1 2] [1 2]]");
    EXPECT_TREE(addresses.get(), "[[1] [3]]");
    // The single 1 among the options ends the search at the first accepted run; the null second
    // argument shows that addresses are optional.
    support_llll_ptr first(
        llll_find(ll.get(), nullptr, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, run_reads_as, (void*)"[1 2]"));
    EXPECT_TREE(first.get(), "[[1 2]]");
    // Without a list, or with a run length of 0 as in the next call, the result is null and not an
    // empty list.
    EXPECT_EQ(llll_find(nullptr, nullptr, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, run_any, nullptr), nullptr);
    EXPECT_EQ(llll_find(ll.get(), nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, run_any, nullptr), nullptr);
}

TEST(Addresses, SearchOptions) {
    struct {
        const char* list;
        // The order must match the columns of the rows below. For from and to, 0 leaves that side
        // open and negative values count from the end, so 2 to -2 in four elements allows starts 2
        // and 3. The two outside flags invert their range: for runs of two in [1 2 3] that leaves
        // only start 3, with the short run [3]. With limit set, runs deeper than depth are
        // refused: [[2 [3]]] has depth 3 and is left out at 2.
        long size, mindepth, maxdepth, from, to, outside_positions, outside_depths, enter, flatten, limit, depth;
        const char* want;
        const char* addresses;
    } cases[] = {
        // Every run of one element, depth first, sublists before their contents.
        {"[1 [2 3] 4]", 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, "[[1] [[2 3]] [2] [3] [4]]", "[[1] [2] [2 1] [2 2] [3]]"},
        // An accepted sublist is not entered unless asked.
        {"[1 [2 3] 4]", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "[[1] [[2 3]] [4]]", "[[1] [2] [3]]"},
        // Short runs at the end of a level; the last candidate position.
        {"[1 2 3]", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "[[1 2] [2 3]]", "[[1] [2]]"},
        {"[1 2 3]", 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, "[[3]]", "[[3]]"},
        {"[1 2 3 4]", 1, 0, 0, 2, -2, 0, 0, 0, 0, 0, 0, "[[2] [3]]", "[[2] [3]]"},
        {"[1 2 3 4]", 1, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0, "[[3] [4]]", "[[3] [4]]"},
        // Depth ranges: only the second level, or only the lists of depth 1.
        {"[1 [2 [3]] 4]", 1, 2, 2, 0, 0, 0, 0, 1, 0, 0, 0, "[[2] [[3]]]", "[[2 1] [2 2]]"},
        {"[1 [2 [3]] 4]", 1, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, "[[3]]", "[[2 2 1]]"},
        {"[1 [2 [3]] 4]", 1, 2, 2, 0, 0, 0, 1, 1, 0, 0, 0, "[[1] [[2 [3]]] [3] [4]]", "[[1] [2] [2 2 1] [3]]"},
        // Flattened runs, and runs limited in depth.
        {"[[1] [2]]", 2, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, "[[1 2]]", "[[1]]"},
        {"[1 [2 [3]] 4]", 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, "[[1] [2] [[3]] [3] [4]]", "[[1] [2 1] [2 2] [2 2 1] [3]]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.want);
        support_llll_ptr ll = support_build(c.list);
        support_llll_ptr addresses(llll_get());
        // The literal 0 is the option to stop at the first match, kept off so that each row lists
        // all its runs.
        support_llll_ptr runs(llll_find(ll.get(), addresses.get(), c.size, c.mindepth, c.maxdepth, c.from, c.to,
                                        c.outside_positions, c.outside_depths, 0, c.enter, c.flatten, c.limit, c.depth,
                                        run_any, nullptr));
        EXPECT_TREE(runs.get(), c.want);
        EXPECT_TREE(addresses.get(), c.addresses);
        // An empty string means that the checker found no fault, so the search has left the links
        // of the searched list intact.
        EXPECT_EQ(support_llll_check(ll.get()), "");
    }
}

}  // namespace
