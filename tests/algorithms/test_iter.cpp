// The lock-step iteration engine, through a recorder of every callback.
#include "fixture.h"
#include "llll_check.h"

#include "algorithms/llll_iter.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Writes each call as text: "v1(10)" for a value of list 1, "a0[1]" for an
// address of list 0, "s+1" for a step, "w" for the whole callback.
struct recorder {
    std::vector<std::string> calls;
    // The count starts at 1 with the first value call, so the default of -1 never matches and the
    // walk runs to its end.
    long stop_on_value = -1;  // stop after the value call with this count
    // Counts value calls over all the lists together. Address calls and whole calls leave it
    // alone.
    long values = 0;
};

long rec_value(void* data, long list, t_llll* ll, long) {
    recorder* r = (recorder*)data;
    std::string t = support_llll_text(ll);
    // The outer brackets are cut off, so [10] becomes v1(10) and an empty list v1(). A value that
    // is itself a list keeps its own pair, as in v1([3 4]).
    r->calls.push_back("v" + std::to_string(list) + "(" + t.substr(1, t.size() - 2) + ")");
    // The count goes up before the comparison, so a limit of 1 asks to stop on the very first
    // value. The answer is nonzero for that one call only.
    return ++r->values == r->stop_on_value;
}

// The address keeps its brackets, which tells it from a value in the expected text. It returns 0,
// so it never asks the walk to stop.
long rec_address(void* data, long list, t_llll* ll, long) {
    recorder* r = (recorder*)data;
    std::string t = support_llll_text(ll);
    r->calls.push_back("a" + std::to_string(list) + t);
    return 0;
}

long rec_whole(void* data) {
    ((recorder*)data)->calls.push_back("w");
    return 0;
}

std::string joined(const std::vector<std::string>& calls) {
    std::string s;
    // The separator goes in only when text is already there, so no space leads the line and no
    // calls give an empty string.
    for (auto& c : calls) s += (s.empty() ? "" : " ") + c;
    return s;
}

struct iter_case {
    const char* a;
    const char* b;
    // Passed to llll_iter in this order. In the cases, singleton repeats a one-element list
    // against a longer one. Length 0 stops with the shortest list, 1 goes on without the ended one
    // and 2 passes it as empty. Mixed still goes down into a sublist that faces a plain value, so
    // [3] against 5 is passed as 3. Boundary 2 passes empties between sublists, and unwrap 1
    // removes the outer brackets of a value.
    long long depth, singleton, mixed, length, boundary, unwrap;
    long result;
    const char* calls;
};

}  // namespace

TEST(Iter, WalksListsInLockStep) {
    // At each step the higher-numbered list comes first, and each list's address precedes its
    // value. Depth 0 calls the whole callback and then passes each list entire. A negative depth
    // counts from the bottom: on flat lists -2 still ends at the whole lists, while -3 goes beyond
    // them and returns -1 without a single callback.
    const iter_case cases[] = {
        {"[1 2 3]", "[10 20]", 1, 0, 0, 0, 0, 0, 0, "a1[1] v1(10) a0[1] v0(1) a1[2] v1(20) a0[2] v0(2)"},
        {"[1 2 3]", "[10 20]", 1, 0, 0, 2, 0, 0, 0,
         "a1[1] v1(10) a0[1] v0(1) a1[2] v1(20) a0[2] v0(2) a1[] v1() a0[3] v0(3)"},
        {"[1 2 3]", "[10 20]", 1, 0, 0, 1, 0, 0, 0, "a1[1] v1(10) a0[1] v0(1) a1[2] v1(20) a0[2] v0(2) a0[3] v0(3)"},
        {"[1]", "[10 20 30]", 1, 1, 0, 0, 0, 0, 0,
         "a1[1] v1(10) a0[1] v0(1) a1[2] v1(20) a0[1] v0(1) a1[3] v1(30) a0[1] v0(1)"},
        {"[1 2]", "[3 4]", 0, 0, 0, 0, 0, 0, 0, "w a1[] v1([3 4]) a0[] v0([1 2])"},
        {"[1 2]", "[3 4]", 0, 0, 0, 0, 0, 1, 0, "w a1[] v1(3 4) a0[] v0(1 2)"},
        {"[1 2]", "[3 4]", -2, 0, 0, 0, 0, 0, 0, "w a1[] v1([3 4]) a0[] v0([1 2])"},
        {"[1 2]", "[3 4]", -3, 0, 0, 0, 0, 0, -1, ""},
        {"[[1 2] [3]]", "[[4] 5]", -1, 0, 1, 0, 0, 0, 0, "a1[1 1] v1(4) a0[1 1] v0(1) a1[2] v1(5) a0[2 1] v0(3)"},
        {"[[1 2] [3]]", "[[4] 5]", -1, 0, 0, 0, 0, 0, 0, "a1[1 1] v1(4) a0[1 1] v0(1) a1[2] v1(5) a0[2] v0([3])"},
        {"[[1 2] [3]]", "[[4] 5]", -1, 0, 1, 0, 2, 0, 0,
         "a1[1 1] v1(4) a0[1 1] v0(1) a1[] v1() a0[] v0() a1[2] v1(5) a0[2 1] v0(3)"},
        {"[[] [1]]", "[[2] [3]]", -1, 0, 0, 0, 1, 0, 0, "a1[2 1] v1(3) a0[2 1] v0(1)"},
        {"[[a [b]]]", "[[c [d]]]", 2, 0, 0, 0, 0, 1, 0, "a1[1 1] v1(c) a0[1 1] v0(a) a1[1 2] v1(d) a0[1 2] v0(b)"},
    };
    for (const iter_case& c : cases) {
        support_llll_ptr a = support_build(c.a), b = support_build(c.b);
        t_llll* lists[] = {a.get(), b.get()};
        // A new recorder for each case, so that no calls carry over into the next comparison.
        recorder r;
        long result = llll_iter(2, lists, c.depth, c.singleton, c.mixed, c.length, c.boundary, c.unwrap, nullptr,
                                rec_value, &r, rec_address, &r, nullptr, nullptr, rec_whole, &r, nullptr, nullptr);
        EXPECT_EQ(c.result, result) << c.a << " " << c.b << " depth " << c.depth;
        EXPECT_EQ(c.calls, joined(r.calls)) << c.a << " " << c.b << " depth " << c.depth;
        // The walk only borrows its lists, so the first one must still be well formed afterwards.
        EXPECT_EQ("", support_llll_check(a.get()));
    }
}

TEST(Iter, StopsAtTheEndOfTheStepThatAskedAndRejectsNoLists) {
    support_llll_ptr a = support_build("[1 2 3]"), b = support_build("[4 5 6]");
    t_llll* lists[] = {a.get(), b.get()};
    recorder r;
    r.stop_on_value = 1;  // list 1's first value asks to stop; list 0 is still passed
    // A stop asked for by a callback is a normal end and still returns 0. Only the call without
    // lists, below, returns -1.
    EXPECT_EQ(0, llll_iter(2, lists, 1, 0, 0, 0, 0, 0, nullptr, rec_value, &r, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("v1(4) v0(1)", joined(r.calls));
    EXPECT_EQ(-1, llll_iter(0, lists, 1, 0, 0, 0, 0, 0, nullptr, rec_value, &r, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr));
    // Every callback may be null, even at depth 0, where the whole callback would otherwise be
    // called.
    EXPECT_EQ(0, llll_iter(2, lists, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr));
}

TEST(Iter, PausesAndResumesWithACache) {
    support_llll_ptr a = support_build("[1 [2 3]]"), b = support_build("[4 [5 6]]");
    t_llll* lists[] = {a.get(), b.get()};
    // The cache has to start out cleared, since it is what tells a first call from a resumed one.
    // The same cache, lists and settings then go into every call.
    t_llll_itercache cache = t_llll_itercache();
    recorder r;
    std::vector<long> results;
    // Five rounds are one more than the walk needs, so a walk that fails to end shows up as an
    // extra result.
    for (int i = 0; i < 5; i++) {
        long res = llll_iter(2, lists, -1, 0, 0, 0, 0, 0, &cache, rec_value, &r, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr);
        results.push_back(res);
        if (res != 1) break;
    }
    // Each call passes one step and returns 1. The end is reported by a fourth call, which passes
    // nothing and returns -1, whereas a walk without a cache returns 0.
    EXPECT_EQ((std::vector<long>{1, 1, 1, -1}), results);
    EXPECT_EQ("v1(4) v0(1) v1(5) v0(2) v1(6) v0(3)", joined(r.calls));
    // The ended walk leaves the cache inactive, so it does not look like a walk still waiting to
    // be resumed.
    EXPECT_EQ(0, cache.active);
}

TEST(Iter, DescentCallbackDecides) {
    support_llll_ptr a = support_build("[[1 2]]"), b = support_build("[[3 4]]");
    t_llll* lists[] = {a.get(), b.get()};
    struct decider {
        std::vector<std::string> infos;
        long answer_first, answer_later;
    };
    // The function captures nothing, which lets it be passed as a plain function pointer. Its
    // state arrives through the data argument instead.
    auto decide = [](void* data, t_llll* info) -> long {
        decider* d = (decider*)data;
        d->infos.push_back(support_llll_text(info));
        // The text is stored before the count is read, so a size of 1 means that this is the first
        // question.
        return d->infos.size() == 1 ? d->answer_first : d->answer_later;
    };
    struct descent_case {
        long first, later;
        const char* calls;
    };
    // A yes goes one level down. A no on the second question passes the sublists whole, and a no
    // on the first passes nothing. A negative answer ends the walk, so even the sublists reached
    // by then are not passed.
    const descent_case cases[] = {
        {1, 1, "v1(3) v0(1) v1(4) v0(2)"},
        {1, 0, "v1([3 4]) v0([1 2])"},
        {0, 1, ""},
        {1, -1, ""},
    };
    for (const descent_case& c : cases) {
        decider d{{}, c.first, c.later};
        recorder r;
        llll_iter(2, lists, -1, 0, 0, 0, 0, 0, nullptr, rec_value, &r, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, decide, &d);
        EXPECT_EQ(c.calls, joined(r.calls)) << c.first << " " << c.later;
        // Each entry holds what one list offers and its address, with list 1 first. At the root
        // the address is still empty, and one level down it is [1].
        EXPECT_EQ("[[[[3 4]] []] [[[1 2]] []]]", d.infos[0]);
        // A no on the first question brings no second one, so the second entry is read only if it
        // exists.
        if (d.infos.size() > 1) {
            EXPECT_EQ("[[[3 4] [1]] [[1 2] [1]]]", d.infos[1]);
        }
    }
}

namespace {

// Records every callback of a walk, steps and descents included; the
// descent callback's answers follow the order of its calls, so that two
// walks asked the same questions get the same answers.
struct trace {
    std::vector<std::string> calls;
};

// Serves as both the value and the address callback. The kind argument picks the letter, so one
// trace keeps the two apart in the order they came.
long trace_value(void* data, long list, t_llll* ll, long kind) {
    ((trace*)data)->calls.push_back((kind ? "a" : "v") + std::to_string(list) + support_llll_text(ll));
    return 0;
}

long trace_step(void* data, long change) {
    ((trace*)data)->calls.push_back("s" + std::to_string(change));
    return 0;
}

long trace_descent(void* data, t_llll* info) {
    trace* t = (trace*)data;
    t->calls.push_back("d" + support_llll_text(info));
    // The count covers every recorded call, not just the descents, so the 3rd, 7th, 11th and so on
    // answer no if they are descents. One call more or less in a walk would therefore also change
    // its later answers.
    return t->calls.size() % 4 == 3 ? 0 : 1;
}

struct walk_params {
    long long depth, singleton, mixed, length, boundary, unwrap;
};

// Names the settings in a failure message, since the random cases have no table to look them up
// in.
std::string params_text(const walk_params& p) {
    return "depth " + std::to_string(p.depth) + " singleton " + std::to_string(p.singleton) + " mixed " +
           std::to_string(p.mixed) + " length " + std::to_string(p.length) + " boundary " + std::to_string(p.boundary) +
           " unwrap " + std::to_string(p.unwrap);
}

// The walk in one call, or resumed from a cache until it ends (at most
// `calls` calls); the calls of the callbacks in order.
std::vector<std::string> walk(t_llll** lists, long n, const walk_params& p, bool resumed, bool decide, long* calls) {
    trace t;
    llll_iter_descent_fn descent = decide ? trace_descent : nullptr;
    if (!resumed) {
        llll_iter(n, lists, p.depth, p.singleton, p.mixed, p.length, p.boundary, p.unwrap, nullptr, trace_value, &t,
                  trace_value, &t, trace_step, &t, nullptr, nullptr, descent, &t);
        return t.calls;
    }
    t_llll_itercache cache = t_llll_itercache();
    // calls carries the limit in and the number of calls out, so the limit is saved before the
    // count restarts at 0. A walk made in one call leaves it untouched.
    long limit = *calls;
    *calls = 0;
    while (*calls < limit) {
        // Counted before the call, so the one that ends the walk is included. A count equal to the
        // limit therefore means that the walk may not have ended.
        ++*calls;
        if (llll_iter(n, lists, p.depth, p.singleton, p.mixed, p.length, p.boundary, p.unwrap, &cache, trace_value, &t,
                      trace_value, &t, trace_step, &t, nullptr, nullptr, descent, &t) != 1)
            break;
    }
    return t.calls;
}

// A random nested list of small numbers, with empty sublists among them.
std::string random_list_text(std::mt19937& rng, int levels) {
    std::string text = "[";
    // Sizes run from 0 to 3, so about one list in four is empty. Each nested call lowers levels by
    // one, so levels 3 gives lists at most four deep.
    int size = (int)(rng() % 4);
    for (int i = 0; i < size; i++) {
        if (i) text += " ";
        if (levels > 0 && rng() % 2)
            text += random_list_text(rng, levels - 1);
        else
            text += std::to_string(rng() % 10);
    }
    return text + "]";
}

}  // namespace

// Resumed from its cache, a walk passes exactly what it passes in one call.
// With [[]] and [[[3 4]]], depth 3 and mixed descent, the resumed walk used
// to pass (3) and then (4): on resuming, the empty placeholder of the first
// list counted as a scalar instead of as ended.
TEST(Iter, AResumedWalkGivesTheCallsOfTheWalkInOneCall) {
    support_llll_ptr a = support_build("[[]]"), b = support_build("[[[3 4]]]");
    t_llll* lists[] = {a.get(), b.get()};
    const walk_params example = {3, 0, 1, 0, 0, 0};
    long calls = 100;
    // This walk does not change calls, so the resumed walk after it still gets the limit of 100.
    std::vector<std::string> one = walk(lists, 2, example, false, false, &calls);
    EXPECT_EQ(one, walk(lists, 2, example, true, false, &calls));
    std::string values;
    for (const std::string& c : one)
        if (c[0] == 'v') values += c + " ";
    // The first list has nothing left where the second reaches 3, so list 1 alone passes a value
    // and the walk ends before 4.
    EXPECT_EQ("v1[3] ", values);

    std::mt19937 rng(6101);
    for (int i = 0; i < 3000; i++) {
        long n = 1 + (long)(rng() % 3);
        // owned keeps the lists alive while ls holds the plain pointers that the walk takes. When
        // owned grows it moves the smart pointers, not the lists, so the pointers in ls stay
        // valid.
        std::vector<support_llll_ptr> owned;
        std::vector<t_llll*> ls;
        std::string texts;
        for (long k = 0; k < n; k++) {
            owned.push_back(support_build(random_list_text(rng, 3).c_str()));
            ls.push_back(owned.back().get());
            texts += support_llll_text(ls.back()) + " ";
        }
        // Values in braces are evaluated from left to right, so the draws fall in a fixed order
        // and the seed always gives the same settings. Depth runs from -3 to 3.
        walk_params p = {(long long)(rng() % 7) - 3, (long long)(rng() % 2), (long long)(rng() % 2),
                         (long long)(rng() % 3),     (long long)(rng() % 4), (long long)(rng() % 3)};
        bool decide = rng() % 2;
        long limit = 10000;
        // Both walks use the same lists, so the first must leave them unchanged for the comparison
        // to mean anything.
        std::vector<std::string> whole = walk(ls.data(), n, p, false, decide, &limit);
        std::vector<std::string> resumed = walk(ls.data(), n, p, true, decide, &limit);
        // limit now holds the number of calls made. It is checked first, because a walk cut off at
        // 10000 calls would otherwise appear as a mere difference between the traces.
        ASSERT_LT(limit, 10000) << texts << params_text(p) << ": the resumed walk did not end";
        ASSERT_EQ(whole, resumed) << texts << params_text(p) << (decide ? " with descent callback" : "");
    }
}
