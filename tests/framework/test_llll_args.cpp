// Key/value arguments and inline message attributes read into variables.
#include "framework_support.h"
#include "framework/llll_args.h"

namespace {

std::vector<std::string> texts_of(post_kind kind) {
    return support_post_texts(kind);
}

}  // namespace

// Positions in the warnings count from 1 over the whole list: 7 is no sublist, and [5 6] has no
// symbol as its key. The unknown key other passes without a warning. The first sublist sets size
// to 10 and the last one overwrites it.
TEST(Parseargs, KeysValuesAndComplaints) {
    t_object* x = plain_new();
    t_llll* ll = list_of("[size 10] [name foo] 7 [5 6] [other 1] [size 1 2 3]");
    long long size = -1;
    t_symbol* name = nullptr;
    // Each letter of the type string goes with one key and variable, in order, and fixes the
    // variable's type: i needs a long long, s a t_symbol pointer. A mismatch would write through a
    // pointer of the wrong type.
    EXPECT_EQ(llll_parseargs(x, ll, "is", gensym("size"), &size, gensym("name"), &name), 0);
    EXPECT_EQ(size, 3);  // the last value of the last sublist
    EXPECT_EQ(name, gensym("foo"));
    EXPECT_EQ(texts_of(post_kind::warn),
              (std::vector<std::string>{"Bad argument value at position 3", "Bad argument at position 4"}));
    EXPECT_EQ(text_of(ll), "[ size 10 ] [ name foo ] 7 [ 5 6 ] [ other 1 ] [ size 1 2 3 ]");  // untouched
    llll_free(ll);
    object_free(x);
}

TEST(Parseargs, ValueTypes) {
    // Values are converted to the type asked for: 1/4 read as d gives 0.25 and 0.5 read as r gives
    // 1/2, while h keeps 3/2 as a rational. An l takes everything after the key, so [empty] yields
    // an empty list.
    t_llll* ll = list_of("[i 7] [c a] [e \"\"] [d 1/4] [r 0.5] [p D#5] [h 3/2] [s bar] [l 1 [2 3]] [empty]");
    long long i = 0, c = 0, e = -1;
    double d = 0;
    t_rat<long long> r;
    t_pitch p;
    t_hatom h{};
    t_symbol* s = nullptr;
    t_llll* l = nullptr;
    t_llll* empty = llll_get();  // a list already there is freed and replaced
    EXPECT_EQ(llll_parseargs(nullptr, ll, "iiidrphsll", gensym("i"), &i, gensym("c"), &c, gensym("e"), &e, gensym("d"),
                             &d, gensym("r"), &r, gensym("p"), &p, gensym("h"), &h, gensym("s"), &s, gensym("l"), &l,
                             gensym("empty"), &empty),
              0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(c, 97);  // the first character's code
    EXPECT_DOUBLE_EQ(d, 0.25);
    EXPECT_EQ(r.num(), 1);
    EXPECT_EQ(r.den(), 2);
    EXPECT_EQ(p.toSym(true, false), gensym("D#5"));
    EXPECT_EQ(hatom_gettype(&h), static_cast<uint32_t>(H_RAT));
    EXPECT_EQ(s, gensym("bar"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(text_of(l), "1 [ 2 3 ]");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
    EXPECT_TRUE(platform_posts().empty());  // no object: no complaints
    llll_free(l);
    llll_free(empty);
    llll_free(ll);
}

TEST(Parseargs, KeyAlone) {
    t_object* x = plain_new();
    t_llll* ll = list_of("[size]");
    long long size = 5;
    t_llll* lst = nullptr;
    // A key without a value draws a complaint for i, and size keeps its 5; for l below, it is a
    // valid empty list.
    llll_parseargs(x, ll, "i", gensym("size"), &size);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(texts_of(post_kind::warn), (std::vector<std::string>{"Bad argument at position 1"}));
    llll_parseargs(x, ll, "l", gensym("size"), &lst);
    ASSERT_NE(lst, nullptr);
    EXPECT_EQ(lst->size, 0u);
    llll_free(lst);
    llll_free(ll);
    object_free(x);
}

TEST(Parseargs, BadTypeStringReadsNothing) {
    t_llll* ll = list_of("[size 10]");
    long long size = 0, other = 0;
    // The i is valid, but the unknown x refuses the whole call before anything is read, so size
    // stays 0 and 1 is returned.
    EXPECT_EQ(llll_parseargs(nullptr, ll, "ix", gensym("size"), &size, gensym("other"), &other), 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(llll_parseattrs(nullptr, ll, 1, "ix", gensym("size"), &size, gensym("other"), &other), 1);
    auto bugs = texts_of(post_kind::bug);
    EXPECT_EQ(bugs, (std::vector<std::string>{"llll_parseargs: bad types: ix", "llll_parseargs: bad types: ix"}));
    llll_free(ll);
}

TEST(Parseattrs, ReadAndRemove) {
    t_object* x = plain_new();
    t_llll* ll = list_of("1 @size 10 20 @name foo 2");
    long long size = 0;
    t_symbol* name = nullptr;
    // The values of a key run up to the next key or the end, and the single-value types keep the
    // first. Removal takes the key with all its values, the unused 20 and 2 included, which leaves
    // 1.
    EXPECT_EQ(llll_parseattrs(x, ll, 1, "is", gensym("size"), &size, gensym("name"), &name), 0);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(name, gensym("foo"));
    // "foo 2" are two values as well.
    EXPECT_EQ(texts_of(post_kind::warn),
              (std::vector<std::string>{"Multiple values for message attribute size: only first one kept",
                                        "Multiple values for message attribute name: only first one kept"}));
    EXPECT_EQ(text_of(ll), "1");
    EXPECT_EQ(ll->size, 1u);
    llll_free(ll);
    object_free(x);
}

TEST(Parseattrs, ListKeysMissingValuesAndUnknownKeys) {
    struct attr_case {
        const char* list;
        // Non-zero removes the attributes that were read. An unknown key, or one lacking its
        // value, stays in the list: @size @list 1 leaves @size.
        char remove;
        const char* after;  // "null" is the empty list's text
        const char* lst;    // text of the 'l' variable, or null when untouched
        // 0 is also the starting value, so it stands for a variable that was not written.
        long long size;
        std::vector<std::string> errors;
    };
    const attr_case cases[] = {
        {"@list", 1, "null", "null", 0, {}},
        {"@list @size 3", 0, "@list @size 3", "null", 3, {}},
        {"@list @size 3", 1, "null", "null", 3, {}},
        {"@list a [b c] @size 4", 1, "null", "a [ b c ]", 4, {}},
        {"@nokey 3", 1, "@nokey 3", nullptr, 0, {"Bad message attribute key nokey"}},
        {"@size @list 1", 1, "@size", "1", 0, {"Bad value for message attribute size"}},
        {"5 @size 2 [x]", 1, "5", nullptr, 2, {}},
    };
    for (const auto& k : cases) {
        // Each case compares the complete list of errors, so messages from the case before must go
        // first.
        platform_clear_posts();
        t_object* x = plain_new();
        t_llll* ll = list_of(k.list);
        long long size = 0;
        t_llll* lst = nullptr;
        EXPECT_EQ(llll_parseattrs(x, ll, k.remove, "li", gensym("list"), &lst, gensym("size"), &size), 0);
        EXPECT_EQ(text_of(ll), k.after) << k.list;
        EXPECT_EQ(size, k.size) << k.list;
        if (k.lst) {
            ASSERT_NE(lst, nullptr) << k.list;
            EXPECT_EQ(text_of(lst), k.lst) << k.list;
        } else {
            EXPECT_EQ(lst, nullptr) << k.list;
        }
        EXPECT_EQ(texts_of(post_kind::error), k.errors) << k.list;
        // The list may have lost elements, so its structure is checked as well as its text.
        EXPECT_EQ(llll_check(ll), 0) << k.list;
        if (lst) llll_free(lst);
        llll_free(ll);
        object_free(x);
    }
}

// An 'h' value that holds a sublist, read with removal, used to be freed
// with its element: the variable held a list back in the pool. It now
// passes to the caller, alive, owned and out of the tree; read in place it
// stays the list's. A key given twice frees the value it handed over first
// (the fixture's pool counts show a leak).
TEST(Parseattrs, HatomValuesOutliveTheirRemoval) {
    struct hatom_case {
        const char* list;
        char remove;
        const char* after;
        const char* value;  // the sublist's text
    };
    const hatom_case cases[] = {
        {"1 @any [5 6] 2", 1, "1", "5 6"},
        {"1 @any [5 6] 2", 0, "1 @any [ 5 6 ] 2", "5 6"},
        {"@any [5 [6 7]] [8]", 1, "null", "5 [ 6 7 ]"},
        {"@any [1] 2 @any [3 4]", 1, "null", "3 4"},
        {"[0 [1]] @any [] 2", 1, "[ 0 [ 1 ] ]", "null"},
    };
    for (const auto& k : cases) {
        t_object* x = plain_new();
        t_llll* ll = list_of(k.list);
        t_hatom h{};
        EXPECT_EQ(llll_parseattrs(x, ll, k.remove, "h", gensym("any"), &h), 0);
        EXPECT_EQ(text_of(ll), k.after) << k.list;
        EXPECT_EQ(llll_check(ll), 0) << k.list;
        ASSERT_EQ(hatom_gettype(&h), static_cast<uint32_t>(H_LLLL)) << k.list;
        t_llll* sub = hatom_getllll(&h);
        // A list back in the pool reads as empty with no references.
        ASSERT_GT(sub->refcount, 0) << k.list;
        EXPECT_EQ(text_of(sub), k.value) << k.list;
        if (k.remove) {
            EXPECT_EQ(sub->owner, nullptr) << k.list;
            EXPECT_EQ(llll_check(sub), 0) << k.list;
            llll_free(sub);
        } else {
            EXPECT_EQ(sub, hatom_getllll(&ll->head->next->next->value)) << k.list;
        }
        llll_free(ll);
        object_free(x);
    }
}

// A function value read with removal keeps the reference its element held,
// for the caller to release: the function lives until then.
TEST(Parseattrs, HatomFunctionsKeepTheirReference) {
    bool destroyed = false;
    auto* f = new t_counted_function(&destroyed);
    t_llll* ll = list_of("1 @any");
    hatom_setfunc(&llll_appendlong(ll, 0)->value, f);
    hatom_func_release(f);  // the element's reference is the only one
    t_hatom h{};
    EXPECT_EQ(llll_parseattrs(nullptr, ll, 1, "h", gensym("any"), &h), 0);
    EXPECT_EQ(text_of(ll), "1");
    ASSERT_FALSE(destroyed);
    ASSERT_EQ(hatom_gettype(&h), static_cast<uint32_t>(H_FUNC));
    EXPECT_EQ(hatom_getfunc(&h), f);
    EXPECT_EQ(f->refcount(), 1);
    hatom_func_release(hatom_getfunc(&h));
    EXPECT_TRUE(destroyed);
    llll_free(ll);
}
