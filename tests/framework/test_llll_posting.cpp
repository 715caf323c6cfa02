// Lists in the Max window, single values, text to atoms, the native send to
// a name and the sort-key records.
#include "framework_support.h"
#include "framework/llll_posting.h"

namespace {

// Older posts are cleared first, so the returned lines come from this call alone. The list can be
// freed before they are read because they are kept as text.
std::vector<std::string> post_tree(const char* text, long mindepth, long maxdepth, long decimals = 6,
                                   text_buf_fn fn = nullptr) {
    platform_clear_posts();
    t_llll* ll = list_of(text);
    llll_post(ll, mindepth, maxdepth, decimals, nullptr, fn);
    llll_free(ll);
    return support_post_texts();
}

// A null result leaves the item to the normal formatting. Any other result is a block from
// sysmem_newptr that is handed over with its text; this function keeps no pointer to it.
char* star_longs(t_hatom* h, long long) {
    if (hatom_gettype(h) != H_LONG) return nullptr;
    // The longest 64-bit number has 20 characters, so with the star and the terminator 22 of the
    // 32 bytes are needed.
    char* text = static_cast<char*>(sysmem_newptr(32));
    snprintf_zero(text, 32, "*%lld", h->h_w.w_long);
    return text;
}

}  // namespace

TEST(LlllPost, TreesByDepth) {
    struct tree_case {
        const char* list;
        // A maxdepth of 0 sets no limit, and 1 puts deeper sublists on a single line. Negative
        // values count from the bottom of the list: for a list of depth 2, -3 gives the whole list
        // as one line at level 0 and -4 gives nothing.
        long mindepth, maxdepth;
        std::vector<std::string> lines;
    };
    // The number and the bullets both show the depth, and a closing bracket is posted at the depth
    // of the contents. With a mindepth of 2, "[1 [2]] 3" loses the 3 but keeps the outer opening
    // bracket at depth 1, because it leads to deeper items.
    const tree_case cases[] = {
        {"1 [2 3] 4",
         0,
         0,
         {"  1: \u2022 1", "  1: \u2022 [ ", "  2: \u2022\u2022 2", "  2: \u2022\u2022 3", "  2: \u2022\u2022 ]",
          "  1: \u2022 4"}},
        {"1 [2 3] 4", 0, 1, {"  1: \u2022 1", "  1: \u2022 [ 2 3 ]", "  1: \u2022 4"}},
        {"1 [2 3] 4", 0, -3, {"  0:  [ 1 [ 2 3 ] 4 ]"}},
        {"1 [2 3] 4", 0, -4, {}},
        {"1 2 3", -1, 0, {}},
        {"[1 2] 3", -1, 0, {"  1: \u2022 [ ", "  2: \u2022\u2022 1", "  2: \u2022\u2022 2", "  2: \u2022\u2022 ]"}},
        {"[1 [2]] 3",
         2,
         0,
         {"  1: \u2022 [ ", "  2: \u2022\u2022 1", "  2: \u2022\u2022 [ ", "  3: \u2022\u2022\u2022 2",
          "  3: \u2022\u2022\u2022 ]", "  2: \u2022\u2022 ]"}},
        {"1 2", 3, 0, {}},
        {"foo 1/2", 0, 0, {"  1: \u2022 foo", "  1: \u2022 1/2"}},
        {"[]", 0, 0, {"  1: \u2022 [ ", "  2: \u2022\u2022 ]"}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(post_tree(k.list, k.mindepth, k.maxdepth), k.lines)
            << k.list << " " << k.mindepth << " " << k.maxdepth;
}

// Decimals are an upper limit, so 2.5 is not padded to 2.500. A whole double keeps its point to
// stay distinct from a long such as 20, except with 0 decimals.
TEST(LlllPost, DoublesKeepTheirPoint) {
    EXPECT_EQ(post_tree("2.5 2. 20", 0, 0, 3),
              (std::vector<std::string>{"  1: \u2022 2.5", "  1: \u2022 2.", "  1: \u2022 20"}));
    EXPECT_EQ(post_tree("2.", 0, 0, 0), (std::vector<std::string>{"  1: \u2022 2"}));
}

TEST(LlllPost, CallbackTexts) {
    // The callback also reaches items inside sublists. It returns null for foo, which is then
    // posted in the usual way.
    EXPECT_EQ(post_tree("1 [2 foo]", 0, 0, 6, star_longs),
              (std::vector<std::string>{"  1: \u2022 *1", "  1: \u2022 [ ", "  2: \u2022\u2022 *2",
                                        "  2: \u2022\u2022 foo", "  2: \u2022\u2022 ]"}));
}

TEST(LlllPrint, OneLineByLevel) {
    t_object* x = plain_new();
    t_llll* ll = list_of("1 [a b] 2.5");
    llll_print(ll, x, 1, 6, nullptr);
    llll_print(ll, x, 2, 6, nullptr);
    llll_print(ll, x, 0, 6, nullptr);
    // Level 1 gives an error only when there is an object to attach it to; without one the line is
    // an ordinary post.
    llll_print(ll, nullptr, 1, 6, nullptr);
    t_llll* empty = llll_get();
    llll_print(empty, x, 0, 6, nullptr);
    // A null list posts nothing, unlike an empty one, which posts "null". That is why six calls
    // give five posts.
    llll_print(nullptr, x, 0, 6, nullptr);
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 5u);
    EXPECT_EQ(posts[0].kind, post_kind::error);
    EXPECT_EQ(posts[0].text, "1 [ a b ] 2.5");
    EXPECT_EQ(posts[1].kind, post_kind::warn);
    EXPECT_EQ(posts[2].kind, post_kind::post);
    EXPECT_EQ(posts[3].kind, post_kind::post);
    EXPECT_EQ(posts[3].object, nullptr);
    EXPECT_EQ(posts[4].text, "null");
    llll_free(empty);
    llll_free(ll);
    object_free(x);
}

TEST(LlllPost, NamedVariantsPostThroughAPrintObject) {
    t_llll* ll = list_of("1 [2]");
    long alive = platform_objects_alive();
    llll_print_named(ll, gensym("mylist"), 0, 6, nullptr);
    // Without a name the lines appear under "print". The maxdepth of 1 keeps the sublist on one
    // line, so this call adds two posts to the one before.
    llll_post_named(ll, 0, 1, 6, nullptr, nullptr);
    platform_drain();  // the print objects' freeing was queued
    auto posts = platform_posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].text, "1 [ 2 ]");
    EXPECT_EQ(posts[0].name, "mylist");
    EXPECT_EQ(posts[1].text, "  1: \u2022 1");
    EXPECT_EQ(posts[1].name, "print");
    EXPECT_EQ(posts[2].text, "  1: \u2022 [ 2 ]");
    EXPECT_EQ(platform_objects_alive(), alive);
    llll_free(ll);
}

TEST(LlllPost, SingleValues) {
    t_hatom h[5];
    hatom_setlong(h, 7);
    hatom_setrational_from_elems(h + 1, 3, 4);
    hatom_setdouble(h + 2, 0.5);
    hatom_setsym(h + 3, gensym("x"));
    // An item without a value still posts a line, with no text in it.
    h[4].type = H_NULL;
    for (auto& v : h) llll_posthatom(&v);
    EXPECT_EQ(support_post_texts(), (std::vector<std::string>{"7", "3/4", "0.5", "x", ""}));
}

TEST(LlllText2atoms, ReadsTheWholeText) {
    long ac = 0;
    t_atom* av = nullptr;
    llll_text2atoms("foo 1 2.5 [ bar ]", &ac, &av);
    ASSERT_EQ(ac, 6);
    EXPECT_EQ(text_of_atoms(ac, av), "foo 1 2.5 [ bar ]");
    // The block is at least 4194304 bytes however short the text is, so its size says nothing
    // about the number of atoms; only the count does. The caller frees it.
    EXPECT_GE(sysmem_ptrsize(av), 262144L * 16);
    sysmem_freeptr(av);
    llll_text2atoms("", &ac, &av);
    EXPECT_EQ(ac, 0);
    sysmem_freeptr(av);
}

TEST(DevLlllSend, NativeMessageToABoundObject) {
    t_object* x = plain_new();
    t_symbol* name = symbol_unique();
    t_llll* ll = list_of("1 2");
    dev_llll_send(ll, name);  // nothing bound: nothing sent
    EXPECT_TRUE(plain_messages(x).empty());
    name->s_thing = x;
    dev_llll_send(ll, name);
    ASSERT_EQ(plain_messages(x).size(), 1u);
    EXPECT_EQ(plain_messages(x)[0].selector, "lumo.llll");
    ASSERT_EQ(plain_messages(x)[0].atoms.size(), 1u);
    EXPECT_EQ(atom_getlong(&plain_messages(x)[0].atoms[0]), static_cast<long>(ll->phonenumber));
    // The name outlives the object, so the binding is removed before the object is freed.
    name->s_thing = nullptr;
    llll_free(ll);
    object_free(x);
}

TEST(SortData, PrepareReorderAndRetrieve) {
    t_object* x = plain_new();
    t_llll* ll = list_of("3 1 2");
    // Each element's value is swapped for a record holding the original value's key and the
    // requested message forms. The max form was not asked for, so its block stays null below.
    llll_prepare_sort_data(x, ll, nullptr, SORT_FORM_TEXT | SORT_FORM_NATIVE);
    std::vector<t_llllelem*> order;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        auto* r = static_cast<t_llll_sort_record*>(hatom_getobj(&e->value));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->text_sel, gensym("int"));
        EXPECT_EQ(r->text_ac, 1);
        EXPECT_EQ(r->native_sel, gensym("lumo.llll"));
        EXPECT_EQ(atom_getlong(r->native_av), static_cast<long>(r->key->phonenumber));
        EXPECT_EQ(r->max_block, nullptr);
        order.push_back(e);
    }
    EXPECT_EQ(atom_getlong(static_cast<t_llll_sort_record*>(hatom_getobj(&order[0]->value))->text_av), 3);
    // Reorder to 1 2 3 by moving the elements' records by hand.
    llll_swapelems(order[0], order[1]);  // 1 3 2
    // The elements themselves change places, so the pointers in the order list still follow the
    // values 3, 1 and 2. Swapping 3 with 1 and then 3 with 2 gives 1 2 3.
    llll_swapelems(order[0], order[2]);  // 1 2 3
    t_llll* indices = llll_get();
    llll_retrieve_sort_data(x, ll, indices, 1);
    EXPECT_EQ(text_of(ll), "1 2 3");
    // The indices are the original positions counted from 1: value 1 came from place 2, value 2
    // from place 3 and value 3 from place 1.
    EXPECT_EQ(text_of(indices), "2 3 1");
    llll_free(indices);
    llll_free(ll);
    object_free(x);
}

TEST(SortData, KeysFromAddressesInsideSublists) {
    t_object* x = plain_new();
    t_llll* ll = list_of("[a 5] [b 4] 7");
    // The first address picks the second item of each sublist. The second points past the end and
    // adds nothing, and the plain 7 has no inside to look into, so its key is the empty list.
    t_llll* addresses = list_of("[2] [9]");
    llll_prepare_sort_data(x, ll, addresses, SORT_FORM_MAX);
    std::vector<std::string> keys, sels;
    for (t_llllelem* e = ll->head; e; e = e->next) {
        auto* r = static_cast<t_llll_sort_record*>(hatom_getobj(&e->value));
        keys.push_back(text_of(r->key));
        sels.push_back(r->max_sel ? r->max_sel->s_name : "");
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"5", "4", "null"}));
    EXPECT_EQ(sels[0], "int");
    t_llll* indices = llll_get();
    // Nothing was moved in between, so the values return in their old order and the indices count
    // up from 1.
    llll_retrieve_sort_data(x, ll, indices, 2);
    EXPECT_EQ(text_of(ll), "[ a 5 ] [ b 4 ] 7");
    EXPECT_EQ(text_of(indices), "1 2 3");
    EXPECT_EQ(llll_check(ll), 0);
    llll_free(indices);
    llll_free(addresses);
    llll_free(ll);
    object_free(x);
}

TEST(SortData, ValuesComeBackWithoutAnObjectOrIndices) {
    t_llll* ll = list_of("[x y] 2");
    llll_prepare_sort_data(nullptr, ll, nullptr, SORT_FORM_TEXT);
    // Between the two calls even the sublist is hidden behind a record, so the list cannot be read
    // as usual until its values have been retrieved.
    EXPECT_EQ(hatom_gettype(&ll->head->value), static_cast<uint32_t>(H_OBJ));
    llll_retrieve_sort_data(nullptr, ll, nullptr, 2);
    EXPECT_EQ(text_of(ll), "[ x y ] 2");
    // The depth has to be right again once the sublist is back in its element.
    EXPECT_EQ(ll->depth, 2);
    EXPECT_EQ(llll_check(ll), 0);
    llll_free(ll);
}
