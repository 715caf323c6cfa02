// Inputs at the edges of what the list operations accept: ranges and series
// that would expand without end, indices and depths at the most negative
// value, and pools that cannot grow in the middle of an operation.
#include "bounded.h"
#include "fixture.h"
#include "llll_check.h"
#include "pool_helpers.h"

#include "algorithms/llll_rearrange.h"
#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "foundation/llll_commons_ext.h"
#include "foundation/llll_comparisons.h"
#include "framework/llll_posting.h"
#include "foundation/llll_sort.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct expansion_case {
    const char* in;
    long long size, first, last;
};

TEST(Bounds, RangeExpansionStopsAtItsLimit) {
    const long long max = LLLL_EXPANSION_MAX;
    const expansion_case cases[] = {
        {"[[1 9223372036854775807]]", max, 1, max},
        {"[[9223372036854775807 -9223372036854775807]]", max, LLONG_MAX, LLONG_MAX - max + 1},
        // The limit counts every value of the call, not each range.
        {"[5 [1 9223372036854775807] 7]", max, 5, max - 1},
        {"[[1 4194304] 7]", max, 1, max},
        {"[[-9223372036854775807 -9223372036854775808]]", 2, LLONG_MIN + 1, LLONG_MIN},
    };
    for (const expansion_case& c : cases) {
        support_llll_ptr in = support_build(c.in);
        support_llll_ptr out(llll_develop_ranges(in.get()));
        ASSERT_TRUE(out) << c.in;
        EXPECT_EQ((long long)out->size, c.size) << c.in;
        EXPECT_EQ(out->head->value.h_w.w_long, c.first) << c.in;
        EXPECT_EQ(out->tail->value.h_w.w_long, c.last) << c.in;
    }
    // The channel-list form of the same input, negative ends counted from the last.
    t_llll* channels = support_llll_build("[[1 9223372036854775807] -1]");
    llll_develop_ranges_and_parse_negative_indices_inplace(&channels, 2, 1);
    EXPECT_EQ((long long)channels->size, max);
    EXPECT_EQ(channels->tail->value.h_w.w_long, max - 1);
    llll_free(channels);
}

TEST(Bounds, ArithmeticSeriesStopsAtTheSameLimit) {
    support_llll_ptr whole(get_arithmser(0, LLONG_MAX, 1));
    EXPECT_EQ((long long)whole->size, LLLL_EXPANSION_MAX);
    EXPECT_EQ(whole->tail->value.h_w.w_long, LLLL_EXPANSION_MAX - 1);
    support_llll_ptr wide(get_arithmser(LLONG_MIN, LLONG_MAX, LLONG_MAX));
    EXPECT_TREE(wide.get(), "[-9223372036854775808 -1 9223372036854775806]");
}

// Repetitions of a caller's count or of a unit against a total stop at the
// same limit; a unit too small for the total used to append until the
// memory was gone, so the cases run in a bounded child.
TEST(Bounds, RepetitionsStopAtTheSameLimit) {
    typedef t_rat<long long> rat;
    const long long max = LLLL_EXPANSION_MAX;
    struct repeat_case {
        const char* what;
        std::function<t_llll*()> make;
        long long size;
        const char* last;
    };
    const repeat_case cases[] = {
        {"a unit of 10^-18 against 1",
         [] { return repeat_rat_until_tot_duration(rat(1, 1000000000000000000LL), rat(1, 1)); }, max,
         "[1/1000000000000000000]"},
        // Exactly the limit's worth of units fills the total.
        {"units that just fit", [=] { return repeat_rat_until_tot_duration(rat(1, max), rat(1, 1)); }, max,
         "[1/4194304]"},
        // One more value would be the remainder: it is left out.
        {"units and a remainder past the limit",
         [=] { return repeat_rat_until_tot_duration(rat(1, max), rat(2 * max + 1, 2 * max)); }, max, "[1/4194304]"},
        // The remainder is the last value the limit allows.
        {"units and a remainder at the limit",
         [=] { return repeat_rat_until_tot_duration(rat(1, max), rat(2 * max - 1, 2 * max)); }, max, "[1/8388608]"},
        {"longs", [] { return repeat_long(7, LLONG_MAX); }, max, "[7]"},
        {"values",
         [] {
             t_hatom h;
             hatom_setsym(&h, gensym("x"));
             return repeat_hatom(&h, LLONG_MAX);
         },
         max, "[x]"},
    };
    std::string verdict = support_run_bounded(
        [&]() -> std::string {
            std::string fault;
            for (const repeat_case& c : cases) {
                support_llll_ptr ll(c.make());
                std::string last = ll->tail ? text_of(llll_subllll(ll->tail, ll->tail)) : "none";
                if ((long long)ll->size != c.size || last != c.last)
                    fault += std::string(c.what) + ": " + std::to_string(ll->size) + " values ending " + last + "; ";
            }
            return fault;
        },
        60, 2LL << 30);
    EXPECT_EQ("", verdict);
}

// Runs llll_multisubs, llll_multiinsert_a or llll_multiinsert_b on a list.
std::string change_at(const char* op, const char* list, const char* addresses) {
    t_llll* ll = support_llll_build(list);
    std::string which = op;
    if (which == "subs")
        llll_multisubs(ll, support_llll_build(addresses), support_llll_build("[z]"), support_llll_build("[1]"));
    else
        (which == "a" ? llll_multiinsert_a : llll_multiinsert_b)(ll, support_llll_build(addresses),
                                                                 support_llll_build("[[z]]"));
    std::string fault = support_llll_check(ll);
    std::string text = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return text;
}

// Indices that are not in the list and too far out to be created leave it
// as it was, whether the walk may create or not.
TEST(Bounds, FarIndicesChangeNothing) {
    const char* far[] = {"[[-9223372036854775808]]",
                         "[[9223372036854775807]]",
                         "[[1000000000000]]",
                         "[[-1000000000000]]",
                         "[[4194308]]",
                         "[[-4194308]]",
                         "[[2 -9223372036854775808]]"};
    for (const char* op : {"subs", "a", "b"})
        for (const char* address : far)
            EXPECT_EQ(change_at(op, "[a [b] c]", address), "[a [b] c]") << op << " at " << address;
    // Just within reach, the missing elements are created.
    EXPECT_EQ(change_at("subs", "[a [b] c]", "[[2 -3]]"), "[a [z [] b] c]");
}

TEST(Bounds, FarAddressesCreateNothing) {
    for (const char* address :
         {"[-9223372036854775808]", "[9223372036854775807]", "[-4194308]", "[2 -9223372036854775808]"}) {
        for (long create : {0L, 1L}) {
            support_llll_ptr ll = support_build("[a [b] c]");
            support_llll_ptr addr = support_build(address);
            support_llll_ptr found(llll_get());
            llll_findchildren(ll.get(), addr.get(), create, found.get(), nullptr);
            ASSERT_EQ(found->size, 1u) << address;
            EXPECT_EQ(hatom_getobj(&found->head->value), nullptr) << address << " create " << create;
            EXPECT_TREE(ll.get(), "[a [b] c]");
        }
    }
}

// The entry at `index` (from 0) of a found list, as "-" or the symbol's name.
std::string found_at(t_llll* found, long long index) {
    t_llllelem* f = found->head;
    for (long long i = 0; f && i < index; i++) f = f->next;
    if (!f) return "<none>";
    t_llllelem* e = (t_llllelem*)hatom_getobj(&f->value);
    return e ? hatom_getsym(&e->value)->s_name : "-";
}

// A range that reaches far beyond the list designates at most as many
// positions as any expansion makes, stepping to the ends of the long range
// without overflowing; the elements inside are found in the range's
// direction. The child bounds the time and memory that a regression to an
// unbounded walk would take.
TEST(Bounds, FarRangesOfAnAddressStopAtTheExpansionLimit) {
    const struct {
        const char* address;
        long long size;
        const char* first;
        const char* second;
        const char* last;
        unsigned read;  // values that llll_nth reads there
    } cases[] = {
        {"[[[1 9223372036854775807]]]", LLLL_EXPANSION_MAX, "a", "b", "-", 2},
        {"[[[-1 -9223372036854775808]]]", LLLL_EXPANSION_MAX, "b", "a", "-", 2},
        {"[[[-9223372036854775808 9223372036854775807]]]", LLLL_EXPANSION_MAX, "-", "-", "-", 0},
        {"[[[9223372036854775807 1]]]", LLLL_EXPANSION_MAX, "-", "-", "-", 0},
        // The limit counts every position of the address, not each range.
        {"[[[1 4194300] [2 9223372036854775807]]]", LLLL_EXPANSION_MAX, "a", "b", "-", 3},
    };
    for (const auto& c : cases) {
        std::string fault = support_run_bounded(
            [&]() -> std::string {
                support_llll_ptr ll = support_build("[a b]");
                support_llll_ptr address = support_build(c.address);
                support_llll_ptr found(llll_get());
                llll_findchildren(ll.get(), address.get(), 1, found.get(), nullptr);
                std::string got = std::to_string(found->size) + " " + found_at(found.get(), 0) + " " +
                                  found_at(found.get(), 1) + " " + found_at(found.get(), (long long)found->size - 1);
                std::string want = std::to_string(c.size) + " " + c.first + " " + c.second + " " + c.last;
                if (got != want) return "found " + got + ", want " + want;
                if (c.read == 0) return "";
                // Reading and removing at such an address reach the elements.
                support_llll_ptr read(llll_nth(ll.get(), address.get(), nullptr));
                if (read->size != c.read) return "read " + support_llll_text(read.get());
                llll_subs(ll.get(), address.get(), nullptr);
                if (ll->size != 0) return "left " + support_llll_text(ll.get());
                return "";
            },
            60, 4LL << 30);
        EXPECT_EQ(fault, "") << c.address;
    }
}

// The depth arguments of one operation on a fixed list, described as text.
typedef std::function<std::string(long long mindepth, long long maxdepth)> depth_run;

const char* depth_sample = "[1 [2 [3 4]] [5 6] 7]";

int as_int(long long v) {
    return v == LLONG_MIN ? INT_MIN : v == LLONG_MAX ? INT_MAX : (int)v;
}

std::string elems_text(t_llll* found) {
    t_llll* copy = llll_get();
    for (t_llllelem* f = found->head; f; f = f->next)
        llll_appendhatom_clone(copy, &((t_llllelem*)hatom_getobj(&f->value))->value);
    std::string s = support_llll_text(copy);
    llll_free(copy);
    return s;
}

long find_any(void*, t_llll*) {
    return 1;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& line : lines) s += line + "\n";
    return s;
}

const struct {
    const char* name;
    depth_run run;
} depth_runs[] = {
    {"minmax",
     [](long long mindepth, long long maxdepth) {
         support_llll_ptr ll = support_build(depth_sample);
         support_llll_ptr minaddress(llll_get()), maxaddress(llll_get());
         t_hatom* min = nullptr;
         t_hatom* max = nullptr;
         llll_minmax(ll.get(), &min, &max, minaddress.get(), maxaddress.get(), as_int(mindepth), as_int(maxdepth));
         if (!min) return std::string("none");
         return std::to_string(min->h_w.w_long) + support_llll_text(minaddress.get()) +
                std::to_string(max->h_w.w_long) + support_llll_text(maxaddress.get());
     }},
    {"post",
     [](long long mindepth, long long maxdepth) {
         platform_clear_posts();
         support_llll_ptr ll = support_build(depth_sample);
         llll_post(ll.get(), (long)mindepth, (long)maxdepth, 6, nullptr, nullptr);
         return joined(support_post_texts());
     }},
    {"pretty",
     [](long long, long long maxdepth) {
         support_llll_ptr ll = support_build(depth_sample);
         char* buf = nullptr;
         llll_to_text_buf_pretty(ll.get(), &buf, 0, 6, 4, "  ", maxdepth, 0, 0, 0, nullptr);
         std::string text = buf ? buf : "";
         sysmem_freeptr(buf);
         return text;
     }},
    {"find",
     [](long long mindepth, long long maxdepth) {
         support_llll_ptr ll = support_build(depth_sample);
         support_llll_ptr addresses(llll_get());
         support_llll_ptr runs(llll_find(ll.get(), addresses.get(), 1, (long)mindepth, (long)maxdepth, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, find_any, nullptr));
         return support_llll_text(runs.get()) + support_llll_text(addresses.get());
     }},
    {"scramble",
     [](long long mindepth, long long maxdepth) {
         support_llll_ptr ll = support_build(depth_sample);
         srand(7);
         llll_scramble(ll.get(), as_int(mindepth), as_int(maxdepth));
         return support_llll_text(ll.get());
     }},
    {"plateaus",
     [](long long, long long maxdepth) {
         support_llll_ptr ll = support_build(depth_sample);
         support_llll_ptr found(llll_get());
         llll_plateaus(ll.get(), 1, as_int(maxdepth), found.get());
         return elems_text(found.get());
     }},
};

// The extreme depths act as any depth beyond the list's own, on both sides.
TEST(Bounds, ExtremeDepthsActAsDepthsBeyondTheList) {
    const struct {
        long long mindepth, maxdepth, same_mindepth, same_maxdepth;
    } pairs[] = {
        {LLONG_MIN, 0, -1000, 0}, {0, LLONG_MIN, 0, -1000},   {LLONG_MIN, LLONG_MAX, -1000, 1000},
        {LLONG_MAX, 0, 1000, 0},  {-2, LLONG_MIN, -2, -1000},
    };
    for (const auto& r : depth_runs)
        for (const auto& p : pairs)
            EXPECT_EQ(r.run(p.mindepth, p.maxdepth), r.run(p.same_mindepth, p.same_maxdepth))
                << r.name << " " << p.mindepth << " " << p.maxdepth;
}

// Holds records of one pool so that exactly `left` more can be taken before
// it must grow; everything held goes back at the end.
struct pool_squeeze {
    bool lists;
    std::vector<void*> held;

    long room() const {
        return lists ? (long)*llll_pool_size - llll_pool_handed_out()
                     : (long)*llllelem_pool_size - llllelem_pool_handed_out();
    }
    void leave(long left) {
        while (room() > left) {
            if (lists) {
                held.push_back(llll_get());
            } else {
                t_llllelem* e = llllelem_get();
                hatom_setlong(&e->value, 0);
                held.push_back(e);
            }
        }
        while (room() < left && !held.empty()) {
            if (lists)
                llll_free((t_llll*)held.back());
            else
                llllelem_dispose((t_llllelem*)held.back());
            held.pop_back();
        }
    }
    ~pool_squeeze() { leave(LONG_MAX); }
};

// Runs op on a list built from text with `left` records of the squeezed
// pool to go and the host's `failing`-th allocation refused, so that the
// pool cannot grow; hands back the text of the list afterwards, and sets
// grew when the pool grew all the same.
std::string squeezed(const char* text, pool_squeeze* squeeze, long left, long failing, void (*op)(t_llll*),
                     bool* grew) {
    t_llll* ll = support_llll_build(text);
    squeeze->leave(left);
    uint32_t size = squeeze->lists ? *llll_pool_size : *llllelem_pool_size;
    platform_fail_allocation(failing);
    op(ll);
    platform_fail_allocation(0);
    *grew = size != (squeeze->lists ? *llll_pool_size : *llllelem_pool_size);
    std::string fault = support_llll_check(ll);
    std::string out = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return out;
}

struct squeeze_case {
    const char* name;
    const char* in;
    void (*op)(t_llll*);
    bool lists;  // the pool that runs dry: lists, else elements
    long left_from, left_to;
    long failing;  // the allocation that the pool's growth would make
    const char* want;
};

void trans_fill(t_llll* l) {
    llll_trans_inplace(l, 2);
}
void trans_cut(t_llll* l) {
    llll_trans_inplace(l, 0);
}
void pad_to_three(t_llll* l) {
    llll_tailpad_with_last(l, 3);
}

// Wherever a pool runs dry, the operation leaves a consistent list: the
// transposition the list as it was, the others what they completed, and
// every record taken goes back. The pool must not have grown: the refused
// allocation was its growth.
TEST(Bounds, PoolsThatCannotGrowLeaveConsistentLists) {
    const squeeze_case cases[] = {
        // The columns array is the first allocation.
        {"trans", "[[1 2] [3]]", trans_fill, true, 0, 4, 2, "[[1 2] [3]]"},
        {"trans", "[[1 2] [3]]", trans_fill, false, 0, 2, 2, "[[1 2] [3]]"},
        {"trans", "[[1 2] [3 4]]", trans_cut, true, 0, 2, 2, "[[1 2] [3 4]]"},
        {"trans", "[[1 2] [3 4]]", trans_cut, false, 0, 1, 2, "[[1 2] [3 4]]"},
        {"fatten", "[1 [2] 3]", llll_fatten, true, 0, 0, 1, "[1 [2] 3]"},
        {"fatten", "[1 [2] 3]", llll_fatten, true, 1, 1, 1, "[[1] [2] 3]"},
        {"fatten", "[1 [2] 3]", llll_fatten, false, 0, 0, 1, "[1 [2] 3]"},
        {"fatten", "[1 [2] 3]", llll_fatten, false, 1, 1, 1, "[[1] [2] 3]"},
        // A clone makes two allocations for its walk before it takes elements.
        {"tailpad", "[[a]]", pad_to_three, true, 0, 0, 1, "[[a]]"},
        {"tailpad", "[[a]]", pad_to_three, true, 1, 1, 3, "[[a] [a]]"},
        {"tailpad", "[[a]]", pad_to_three, false, 0, 1, 3, "[[a]]"},
    };
    scratch_pools scratch;
    for (bool lists : {true, false}) {
        pool_squeeze squeeze{lists, {}};
        for (const squeeze_case& c : cases) {
            if (c.lists != lists) continue;
            for (long left = c.left_from; left <= c.left_to; left++) {
                bool grew = false;
                EXPECT_EQ(squeezed(c.in, &squeeze, left, c.failing, c.op, &grew), c.want)
                    << c.name << " " << c.in << " with " << left << (lists ? " lists" : " elements") << " left";
                EXPECT_FALSE(grew) << c.name << " " << c.in << " with " << left << " left";
            }
        }
    }
    EXPECT_EQ(llll_pool_handed_out(), 0);
    EXPECT_EQ(llllelem_pool_handed_out(), 0);
}

}  // namespace

// Sorts in with `left` records of the squeezed pool to go and the host's
// next allocation, that pool's growth, refused; sets grew when the element
// pool grew all the same.
static t_llll* sorted_squeezed(t_llll* in, pool_squeeze* squeeze, long left, bool with_things, bool* grew) {
    squeeze->leave(left);
    uint32_t elements = *llllelem_pool_size;
    platform_fail_allocation(1);
    t_llll* out = nullptr;
    if (with_things)
        llll_mergesort_with_lthings(in, &out, llll_leq_elem, nullptr);
    else
        llll_mergesort(in, &out, llll_leq_elem, nullptr);
    platform_fail_allocation(0);
    *grew = elements != *llllelem_pool_size;
    return out;
}

// A copying sort whose element pool runs dry part way moves the elements it
// cannot copy: the result is sorted all the same, nothing is lost, and the
// pool has not grown.
TEST(Bounds, CopyingSortWithADryPoolStillSorts) {
    scratch_pools scratch;
    pool_squeeze squeeze{false, {}};
    for (long left = 0; left <= 20; left++) {
        t_llll* in = support_llll_build("[5 3 [b [c]] 1 4 2 1. 3. a]");
        long number = 0;
        for (t_llllelem* e = in->head; e; e = e->next) e->thing = (void*)++number;
        bool grew = false;
        t_llll* out = sorted_squeezed(in, &squeeze, left, true, &grew);
        EXPECT_FALSE(grew) << left;
        ASSERT_EQ("", support_llll_check(out)) << left;
        EXPECT_EQ("[1 1. 2 3 3. 4 5 a [b [c]]]", support_llll_text(out)) << left;
        // Each value still carries the thing of the element it started in.
        std::vector<long> things;
        for (t_llllelem* e = out->head; e; e = e->next) things.push_back((long)e->thing);
        EXPECT_EQ((std::vector<long>{4, 7, 6, 2, 8, 5, 1, 9, 3}), things) << left;
        llll_free(out);
    }
    squeeze.leave(LONG_MAX);
    EXPECT_EQ(llll_pool_handed_out(), 0);
    EXPECT_EQ(llllelem_pool_handed_out(), 0);
}

// A long list whose pools run dry while it is sorted block by block: with
// no element to be had the values move themselves and the result is
// sorted; with no list to be had the result may be out of order, but every
// value is there and every record goes back.
TEST(Bounds, LongSortWithDryPools) {
    scratch_pools scratch;
    const long n = 3 * 4096 + 100;
    for (bool lists : {false, true}) {
        pool_squeeze squeeze{lists, {}};
        for (long left : {0L, 1L, 3L, 40L, 5000L}) {
            t_llll* in = llll_get();
            for (long i = 0; i < n; i++) llll_appendlong(in, (i * 7919) % 1009);
            bool grew = false;
            t_llll* out = sorted_squeezed(in, &squeeze, left, false, &grew);
            if (!lists) {
                EXPECT_FALSE(grew) << left;
            }
            ASSERT_EQ("", support_llll_check(out)) << lists << " " << left;
            std::vector<long> values;
            for (t_llllelem* e = out->head; e; e = e->next) values.push_back((long)e->value.h_w.w_long);
            EXPECT_EQ(n, (long)values.size()) << lists << " " << left;
            if (!lists) {
                EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << left;
            }
            std::vector<long> expected;
            for (long i = 0; i < n; i++) expected.push_back((i * 7919) % 1009);
            std::sort(expected.begin(), expected.end());
            std::sort(values.begin(), values.end());
            EXPECT_EQ(expected, values) << lists << " " << left;
            llll_free(out);
        }
    }
    EXPECT_EQ(llll_pool_handed_out(), 0);
    EXPECT_EQ(llllelem_pool_handed_out(), 0);
}
