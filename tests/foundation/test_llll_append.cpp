// Building lists: values of every kind at every position, depth upkeep,
// adopters, deep copies and in-place replacement of values.
#include "foundation/llll_append.h"
#include "platform/function.h"
#include "forms/llll_commons.h"
#include "foundation/llll_hatom_change.h"
#include "fixture.h"
#include "llll_check.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// A function object that counts the references the lists hold on it.
class counting_function : public t_function {
public:
    // Starts at 0, so it counts the lists' references alone, and 0 means that they have all been
    // dropped.
    long held = 0;
    const char* name() const override { return "counting"; }
    long arity() const override { return 1; }
    void retain() override { held++; }
    void release() override { held--; }
};

struct counted_func {
    counting_function fn;
    // f points into this same object. A copy would carry a pointer to the original's fn, so the
    // struct is used in place or captured by reference.
    t_function* f = &fn;
    long refs() const { return fn.held; }
};

TEST(LlllAppend, EveryValueKindAtEveryPosition) {
    counted_func fn;
    int obj = 0;
    // One way of storing a value: link makes the element, type is the type it must end up with and
    // text is how it prints. The type follows the stored value, not the name, so the "hatom" kind
    // expects a symbol.
    struct kind {
        const char* name;
        // Links the value at position pos (0 end, 1 start, 2 before, 3 after) of where.
        std::function<t_llllelem*(t_llll*, t_llllelem*, int)> link;
        uint32_t type;
        const char* text;
    };
    typedef t_llllelem* E;
    const std::vector<kind> kinds = {
        {"long",
         [](t_llll* l, E w, int p) -> E {
             // Append and prepend take the list and have no use for w; the two inserts are given
             // only the neighbour w and no list. The lambdas below all follow this pattern.
             return p == 0   ? llll_appendlong(l, 7)
                    : p == 1 ? llll_prependlong(l, 7)
                    : p == 2 ? llll_insertlong_before(7, w)
                             : llll_insertlong_after(7, w);
         },
         H_LONG, "7"},
        {"rat",
         [](t_llll* l, E w, int p) -> E {
             // 3/4 is not a whole number, so it stays a rational; a value such as 6/3 would be
             // stored as a long.
             t_rat<long long> r(3, 4);
             return p == 0   ? llll_appendrat(l, r)
                    : p == 1 ? llll_prependrat(l, r)
                    : p == 2 ? llll_insertrat_before(r, w)
                             : llll_insertrat_after(r, w);
         },
         H_RAT, "3/4"},
        {"rat from elems",
         [](t_llll* l, E w, int p) -> E {
             // 6 over -4 is brought to lowest terms with the sign on the numerator, which gives
             // -3/2.
             return p == 0   ? llll_appendrat_from_elems(l, 6, -4)
                    : p == 1 ? llll_prependrat_from_elems(l, 6, -4)
                    : p == 2 ? llll_insertrat_from_elems_before(6, -4, w)
                             : llll_insertrat_from_elems_after(6, -4, w);
         },
         H_RAT, "-3/2"},
        {"double",
         [](t_llll* l, E w, int p) -> E {
             return p == 0   ? llll_appenddouble(l, 2.5)
                    : p == 1 ? llll_prependdouble(l, 2.5)
                    : p == 2 ? llll_insertdouble_before(2.5, w)
                             : llll_insertdouble_after(2.5, w);
         },
         H_DOUBLE, "2.5"},
        {"pitch",
         [](t_llll* l, E w, int p) -> E {
             t_pitch c(0, t_pitch::natural, 5);
             return p == 0   ? llll_appendpitch(l, c)
                    : p == 1 ? llll_prependpitch(l, c)
                    : p == 2 ? llll_insertpitch_before(c, w)
                             : llll_insertpitch_after(c, w);
         },
         H_PITCH, "C5"},
        {"pitch from elems",
         [](t_llll* l, E w, int p) -> E {
             // Degree 1 raised by a sharp in octave 4 prints as D#4, as degree 0 in octave 5
             // printed as C5 in the case before.
             t_rat<int> a = t_pitch::sharp;
             return p == 0   ? llll_appendpitch_from_elems(l, 1, a, 4)
                    : p == 1 ? llll_prependpitch_from_elems(l, 1, a, 4)
                    : p == 2 ? llll_insertpitch_from_elems_before(1, a, 4, w)
                             : llll_insertpitch_from_elems_after(1, a, 4, w);
         },
         H_PITCH, "D#4"},
        {"sym",
         [](t_llll* l, E w, int p) -> E {
             t_symbol* s = gensym("x");
             return p == 0   ? llll_appendsym(l, s)
                    : p == 1 ? llll_prependsym(l, s)
                    : p == 2 ? llll_insertsym_before(s, w)
                             : llll_insertsym_after(s, w);
         },
         H_SYM, "x"},
        {"obj",
         [&obj](t_llll* l, E w, int p) -> E {
             return p == 0   ? llll_appendobj(l, &obj)
                    : p == 1 ? llll_prependobj(l, &obj)
                    : p == 2 ? llll_insertobj_before(&obj, w)
                             : llll_insertobj_after(&obj, w);
         },
         H_OBJ, "obj"},
        {"func",
         [&fn](t_llll* l, E w, int p) -> E {
             return p == 0   ? llll_appendfunc(l, fn.f)
                    : p == 1 ? llll_prependfunc(l, fn.f)
                    : p == 2 ? llll_insertfunc_before(fn.f, w)
                             : llll_insertfunc_after(fn.f, w);
         },
         H_FUNC, "func"},
        {"hatom",
         [](t_llll* l, E w, int p) -> E {
             // A local atom is enough, because the element gets the value itself and does not
             // refer back to h once the lambda has returned.
             t_hatom h;
             hatom_setsym(&h, gensym("h"));
             return p == 0   ? llll_appendhatom(l, &h)
                    : p == 1 ? llll_prependhatom(l, &h)
                    : p == 2 ? llll_inserthatom_before(&h, w)
                             : llll_inserthatom_after(&h, w);
         },
         H_SYM, "h"},
        {"llll",
         [](t_llll* l, E w, int p) -> E {
             // Built anew for each call, because the list it is linked into takes it over and
             // frees it along with itself.
             t_llll* s = support_llll_build("[8 [9]]");
             return p == 0   ? llll_appendllll(l, s)
                    : p == 1 ? llll_prependllll(l, s)
                    : p == 2 ? llll_insertllll_before(s, w)
                             : llll_insertllll_after(s, w);
         },
         H_LLLL, "[8 [9]]"},
    };
    // Positions: end, start, before and after the middle element.
    const char* layouts[4] = {"[1 2 3 %]", "[% 1 2 3]", "[1 % 2 3]", "[1 2 % 3]"};
    for (const kind& k : kinds) {
        for (int pos = 0; pos < 4; pos++) {
            SCOPED_TRACE(std::string(k.name) + " at position " + std::to_string(pos));
            support_llll_ptr ll = support_build("[1 2 3]");
            // The neighbour is always the middle element, 2. Inserting before it gives [1 % 2 3]
            // and after it [1 2 % 3], while the first two positions ignore it.
            t_llllelem* e = k.link(ll.get(), ll->head->next, pos);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->value.type, k.type);
            EXPECT_EQ(e->parent, ll.get());
            std::string expected = layouts[pos];
            // The value's text takes the place of the % mark, so "[1 % 2 3]" becomes "[1 3/4 2 3]"
            // for the rational.
            expected.replace(expected.find('%'), 1, k.text);
            EXPECT_TREE(ll.get(), expected);
            // [8 [9]] has depth 2, which makes the list around it 3 deep. Any other kind leaves a
            // flat list at 1.
            EXPECT_EQ(ll->depth, k.type == H_LLLL ? 3 : 1);
        }
    }
    // Four elements hold the function: one reference each, dropped with them.
    EXPECT_EQ(fn.refs(), 0);
}

TEST(LlllAppend, FunctionValuesHoldOneReferenceEach) {
    counted_func fn;
    t_llll* ll = llll_get();
    llll_appendfunc(ll, fn.f);
    // Filled in by hand, so that h holds no reference of its own and the count of 2 belongs to the
    // two elements alone.
    t_hatom h;
    h.type = H_FUNC;
    h.h_w.w_func = fn.f;
    llll_appendhatom(ll, &h);
    EXPECT_EQ(fn.refs(), 2);
    // The clone takes one more reference for each element it copies, 2 + 2 = 4, so that either
    // list can be freed first.
    t_llll* copy = llll_clone(ll);
    EXPECT_EQ(fn.refs(), 4);
    llll_free(copy);
    llll_free(ll);
    EXPECT_EQ(fn.refs(), 0);
}

TEST(LlllAppend, DepthGrowsThroughAncestors) {
    t_llll* ll = llll_get();
    llll_appendlong(ll, 3);
    EXPECT_EQ(ll->size, 1u);
    EXPECT_EQ(ll->depth, 1);
    t_llll* sub = llll_get();
    // Even an empty sublist counts as a level, so the depth goes from 1 to 2.
    llll_appendllll(ll, sub);
    EXPECT_EQ(ll->size, 2u);
    EXPECT_EQ(ll->depth, 2);
    // The new list goes into sub, not into ll. [[[1]]] has depth 3, so sub becomes 4 deep and the
    // change has to climb to ll, which becomes 5.
    llll_appendllll(sub, support_llll_build("[[[1]]]"));
    EXPECT_EQ(ll->depth, 5);
    EXPECT_TREE(ll, "[3 [[[[1]]]]]");
    // Prepending and inserting deep sublists climb the same way.
    llll_prependllll(sub, support_llll_build("[[[[[2]]]]]"));
    // The prepended list is 5 deep, which gives 6 for sub and 7 for ll.
    EXPECT_EQ(ll->depth, 7);
    // This one goes into ll itself, beside sub. At depth 7 it outdoes sub's 6, so ll becomes 8
    // deep and sub is not affected.
    llll_insertllll_after(support_llll_build("[[[[[[[3]]]]]]]"), ll->head);
    EXPECT_EQ(ll->depth, 8);
    EXPECT_EQ(support_llll_check(ll), "");
    llll_free(ll);
}

TEST(LlllAppend, RationalsNormaliseWhenAppendedButNotWhenReplaced) {
    support_llll_ptr ll(llll_get());
    // 6/3 reduces to 2/1, and appending turns a whole rational into a long. Code that reads the
    // element back must be ready for H_LONG after appending a rational.
    t_llllelem* e = llll_appendrat(ll.get(), t_rat<long long>(6, 3));
    EXPECT_EQ(e->value.type, H_LONG);
    EXPECT_EQ(e->value.h_w.w_long, 2);
    t_rat<long long> two(6, 3);
    // Replacing the value keeps the rational type: 6/3 becomes 2/1 and not the long 2.
    hatom_change_to_rat(&e->value, two);
    EXPECT_EQ(e->value.type, H_RAT);
    EXPECT_EQ(e->value.h_w.w_rat.r_num, 2);
    EXPECT_EQ(e->value.h_w.w_rat.r_den, 1);
}

TEST(LlllAppend, InsertionAtTheEndsIsAppendOrPrepend) {
    support_llll_ptr ll = support_build("[1 2 3]");
    // Inserting before the head must move head, and inserting after the tail must move tail. The
    // two checks after the tree comparison look at those pointers directly.
    llll_insertlong_before(0, ll->head);
    llll_insertlong_after(4, ll->tail);
    EXPECT_TREE(ll.get(), "[0 1 2 3 4]");
    EXPECT_EQ(ll->head->value.h_w.w_long, 0);
    EXPECT_EQ(ll->tail->value.h_w.w_long, 4);
    // Into a sublist that is one element long, from either side.
    support_llll_ptr nested = support_build("[[5]]");
    t_llll* sub = nested->head->value.h_w.w_llll;
    // The only element is head and tail at once. This insertion moves head to the new symbol and
    // leaves tail at 5, so the next one still lands behind the 5.
    llll_insertsym_before(gensym("a"), sub->head);
    llll_insertsym_after(gensym("b"), sub->tail);
    EXPECT_TREE(nested.get(), "[[a 5 b]]");
}

TEST(LlllAppend, NullArgumentsTakeNothingFromThePools) {
    t_hatom h;
    hatom_setlong(&h, 1);
    support_llll_ptr ll(llll_get());
    // A call that lacks its list, its neighbour or its value gives back null in place of a new
    // element.
    EXPECT_EQ(llll_appendlong(nullptr, 1), nullptr);
    EXPECT_EQ(llll_prependsym(nullptr, gensym("a")), nullptr);
    EXPECT_EQ(llll_insertdouble_before(1.0, nullptr), nullptr);
    EXPECT_EQ(llll_insertlong_after(1, nullptr), nullptr);
    EXPECT_EQ(llll_appendhatom(ll.get(), nullptr), nullptr);
    EXPECT_EQ(llll_appendhatom(nullptr, &h), nullptr);
    EXPECT_EQ(llll_appendhatom_clone(ll.get(), nullptr), nullptr);
    EXPECT_EQ(llll_appendllll(ll.get(), nullptr), nullptr);
    EXPECT_EQ(llll_insertllll_before(nullptr, nullptr), nullptr);
    llll_appendllll_clone(ll.get(), nullptr);
    llll_append(nullptr, nullptr);
    // ll was passed to several of the calls above with a null value; a size of 0 shows that none
    // of them linked an element into it.
    EXPECT_EQ(ll->size, 0u);
    EXPECT_EQ(llll_clone(nullptr), nullptr);
    // llll_clone_upon writes into a list it is given and returns a status, so a null on either
    // side is reported as -1.
    EXPECT_EQ(llll_clone_upon(nullptr, ll.get()), -1);
    EXPECT_EQ(llll_clone_upon(ll.get(), nullptr), -1);
}

TEST(LlllAppend, HatomOfASublistLinksThatSublistAndTheCloneLinksACopy) {
    support_llll_ptr ll(llll_get());
    t_llll* sub = support_llll_build("[1 [2]]");
    t_hatom h;
    hatom_setllll(&h, sub);
    // The plain form links the very list the atom points to and makes the new element its owner,
    // so from here on sub is freed with ll.
    t_llllelem* e = llll_appendhatom(ll.get(), &h);
    EXPECT_EQ(e->value.h_w.w_llll, sub);
    EXPECT_EQ(sub->owner, e);
    EXPECT_TREE(ll.get(), "[[1 [2]]]");

    support_llll_ptr other = support_build("[x [y [z]]]");
    t_hatom g;
    hatom_setllll(&g, other->tail->value.h_w.w_llll);
    // The list in g already has an owner, the tail of other. Linking it directly would put one
    // list into two trees; the clone leaves other as it was and gives the new element a list of
    // its own.
    t_llllelem* c = llll_appendhatom_clone(ll.get(), &g);
    EXPECT_NE(c->value.h_w.w_llll, g.h_w.w_llll);
    EXPECT_EQ(c->value.h_w.w_llll->owner, c);
    EXPECT_TREE(ll.get(), "[[1 [2]] [y [z]]]");
    EXPECT_EQ(ll->depth, 3);
    EXPECT_TREE(other.get(), "[x [y [z]]]");
    EXPECT_EQ(other->tail->value.h_w.w_llll->owner, other->tail);
}

TEST(LlllAppend, CloneKindsStoreTheGivenFlags) {
    support_llll_ptr ll(llll_get());
    support_llll_ptr src = support_build("[1 [2]]");
    // The flag is stored on the element that holds the copy. That element then does not own the
    // copy, and freeing ll will not free it.
    llll_prependllll_clone(ll.get(), src.get(), FLAG_NOT_OWNER);
    t_hatom plain;
    hatom_setlong(&plain, 5);
    // ll->head is read afresh for each insertion, so p lands before the first copy and q, inserted
    // next, lands before p. For a plain value the flag is stored just the same.
    t_llllelem* p = llll_inserthatom_before_clone(&plain, ll->head, FLAG_NOT_OWNER);
    t_hatom list;
    hatom_setllll(&list, src.get());
    t_llllelem* q = llll_inserthatom_before_clone(&list, ll->head, FLAG_NOT_OWNER);
    EXPECT_TREE(ll.get(), "[[1 [2]] 5 [1 [2]]]");
    EXPECT_EQ(p->flags, (uint32_t)FLAG_NOT_OWNER);
    EXPECT_EQ(q->flags, (uint32_t)FLAG_NOT_OWNER);
    EXPECT_EQ(ll->tail->flags, (uint32_t)FLAG_NOT_OWNER);
    // The caller chose the flag: the copies are the caller's to free.
    for (t_llllelem* e = ll->head; e; e = e->next)
        if (e->value.type == H_LLLL) llll_free(e->value.h_w.w_llll);
}

TEST(LlllAppend, AnAdopterBecomesTheParentAndTakesTheDepth) {
    support_llll_ptr adopter = support_build("[[0]]");
    t_llll* inner = adopter->head->value.h_w.w_llll;
    support_llll_ptr ll(llll_get());
    // The element is linked into ll, but its parent is the adopter given as the last argument.
    // Until this is undone, parent does not name the list the element is in.
    t_llllelem* e = llll_appendlong(ll.get(), 1, 0, inner);
    EXPECT_EQ(e->parent, inner);
    // [[[2]]] has depth 3, so inner goes to 4 and the list around it to 5. ll stays at 1 although
    // the sublist is linked there.
    t_llllelem* s = llll_appendllll(ll.get(), support_llll_build("[[[2]]]"), 0, inner);
    EXPECT_EQ(s->parent, inner);
    // The adopter and its ancestors account for the sublist; the list itself does not.
    EXPECT_EQ(inner->depth, 4);
    EXPECT_EQ(adopter->depth, 5);
    EXPECT_EQ(ll->depth, 1);
    EXPECT_EQ(ll->size, 2u);
    // The elements get ll as their parent again. Only then are the depths settled, first for ll,
    // which really holds the sublist, and then for inner, which never did.
    llll_adopt(ll.get(), ll.get());
    llll_downgrade_depth(ll.get());
    llll_downgrade_depth(inner);
    EXPECT_TREE(ll.get(), "[1 [[[2]]]]");
    EXPECT_EQ(support_llll_check(adopter.get()), "");
}

TEST(LlllAppend, AListCloneWithAnAdopterKeepsItsOwnElements) {
    support_llll_ptr adopter(llll_get());
    support_llll_ptr ll(llll_get());
    support_llll_ptr src = support_build("[a [b]]");
    // The adopter becomes the parent of the one new element in ll. Inside the copy nothing is
    // adopted: each of its elements has the copy as parent.
    llll_appendllll_clone(ll.get(), src.get(), 0, adopter.get());
    t_llllelem* e = ll->head;
    EXPECT_EQ(e->parent, adopter.get());
    t_llll* copy = e->value.h_w.w_llll;
    for (t_llllelem* x = copy->head; x; x = x->next) EXPECT_EQ(x->parent, copy);
    // The parent is put back by hand and the depth worked out after it, so that ll accounts for
    // its own sublist when the tree is compared.
    e->parent = ll.get();
    llll_downgrade_depth(ll.get());
    EXPECT_TREE(ll.get(), "[[a [b]]]");
}

TEST(LlllAppend, CloneCopiesValuesThingsAndDepths) {
    support_llll_ptr src = support_build("[1 [2.5 x [3/4]] [] y]");
    int word = 0;
    src->thing = &word;
    src->head->thing = &word;
    src->head->thing2 = &word;
    // One flag goes on an element with a plain value and one on an element that holds a sublist,
    // because the clone treats the two differently.
    src->head->flags = FLAG_NOT_OWNER;
    t_llllelem* held = src->head->next;
    held->flags = FLAG_NOT_OWNER;
    held->value.h_w.w_llll->thing = &word;
    // Things are copied as pointers: list and copy end up with the same &word, at the top as well
    // as in the nested list.
    support_llll_ptr copy(llll_clone(src.get()));
    EXPECT_TREE(copy.get(), "[1 [2.5 x [3/4]] [] y]");
    EXPECT_EQ(copy->depth, 3);
    EXPECT_EQ(copy->thing, &word);
    EXPECT_EQ(copy->head->thing, &word);
    EXPECT_EQ(copy->head->thing2, &word);
    EXPECT_EQ(copy->head->next->value.h_w.w_llll->thing, &word);
    // A plain value keeps its flag; an element whose sublist was copied owns
    // the copy, so freeing the copy returns everything to the pools.
    EXPECT_EQ(copy->head->flags, (uint32_t)FLAG_NOT_OWNER);
    // The original holder had FLAG_NOT_OWNER, yet its copy has no flags. Had the flag been carried
    // over, freeing the copy would leave the newly made sublist behind.
    EXPECT_EQ(copy->head->next->flags, 0u);
    EXPECT_NE(copy->head->next->value.h_w.w_llll, held->value.h_w.w_llll);
    // Ownership was taken from this element for the cloning only. Without giving it back, freeing
    // src would leave the sublist behind.
    held->flags = 0;

    t_llll* dst = llll_get();
    // This form fills an existing list, here an empty one, and returns 0 for success.
    EXPECT_EQ(llll_clone_upon(src.get(), dst), 0);
    EXPECT_TREE(dst, "[1 [2.5 x [3/4]] [] y]");
    llll_free(dst);
}

// Returns the address one byte further on, so a thing that went through the callback once can be
// told from one that was copied as it stood: &words[0] becomes &words[1].
void* copy_thing(void* thing) {
    return static_cast<char*>(thing) + 1;
}

TEST(LlllAppend, ExtendedCloneCopiesThingsAndLetsTheAdopterAccountForDepth) {
    char words[4] = {0, 0, 0, 0};
    support_llll_ptr src = support_build("[1 [2 [3]]]");
    src->thing = &words[0];
    src->tail->value.h_w.w_llll->thing = &words[1];

    // LLLL_SELF_PARENT makes the copy the parent of its own elements. A list given in that place,
    // as with inner below, becomes the parent of the copy's top-level elements instead.
    t_llll* plain = llll_clone_extended(src.get(), LLLL_SELF_PARENT, 0, copy_thing);
    EXPECT_TREE(plain, "[1 [2 [3]]]");
    EXPECT_EQ(plain->thing, &words[1]);
    EXPECT_EQ(plain->tail->value.h_w.w_llll->thing, &words[2]);
    // [3] has no thing. copy_thing would have turned null into some other address, so a null
    // result shows that the callback is not applied to lists without a thing.
    EXPECT_EQ(plain->tail->value.h_w.w_llll->tail->value.h_w.w_llll->thing, nullptr);
    llll_free(plain);

    support_llll_ptr adopter = support_build("[[0]]");
    t_llll* inner = adopter->head->value.h_w.w_llll;
    t_llll* copy = llll_clone_extended(src.get(), inner, 0, nullptr);
    EXPECT_EQ(copy->head->parent, inner);
    EXPECT_EQ(copy->tail->parent, inner);
    // inner is made as deep as the copy, 3, and not one more, because the copy's elements are
    // meant to stand directly in it. The adopter around it becomes 4, all before anything is
    // linked.
    EXPECT_EQ(inner->depth, 3);
    EXPECT_EQ(adopter->depth, 4);
    // Splice the copy's elements into the adopter, as the callers do.
    inner->tail->next = copy->head;
    copy->head->prev = inner->tail;
    inner->tail = copy->tail;
    // The clone raised inner's depth but not its size, so the splice adds the copy's two elements
    // by hand: 1 + 2 = 3.
    inner->size += copy->size;
    // The elements now belong to inner, so the copy lets go of them and only its empty header is
    // given back.
    copy->head = copy->tail = nullptr;
    llll_chuck(copy);
    EXPECT_TREE(adopter.get(), "[[0 1 [2 [3]]]]");
}

TEST(LlllAppend, DeepListsAreCopiedAndFreedWithoutRecursion) {
    const int levels = 100000;
    t_llll* ll = support_llll_deep(levels);
    EXPECT_EQ(ll->depth, levels + 1);
    // The copy and the text of the check are kept outside the lambda, so that they can be judged
    // after the small stack is left.
    t_llll* copy = nullptr;
    std::string check;
    // A 256 KB stack: a walk that recursed per level would overflow it.
    support_on_small_stack([&] {
        copy = llll_clone(ll);
        check = support_llll_check(copy);
    });
    EXPECT_EQ(check, "");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->depth, levels + 1);
    support_on_small_stack([&] {
        llll_free(copy);
        llll_free(ll);
    });
}

TEST(LlllHatomChange, ReplacingTheOnlySublistByALongDetachesIt) {
    support_llll_ptr ll = support_build("[1 [2 [3]]]");
    t_llll* sub = ll->tail->value.h_w.w_llll;
    // Returns the sublist that stood there with its owner cleared. It belongs to the caller from
    // then on and has to be freed by it.
    t_llll* detached = hatom_change_to_long(&ll->tail->value, 0);
    EXPECT_EQ(detached, sub);
    EXPECT_EQ(detached->owner, nullptr);
    EXPECT_TREE(ll.get(), "[1 0]");
    // The list was 3 deep through this one sublist; with that gone only plain values remain, and
    // the depth drops straight to 1.
    EXPECT_EQ(ll->depth, 1);
    EXPECT_TREE(detached, "[2 [3]]");
    llll_free(detached);

    support_llll_ptr again = support_build("[1 [2 [3]]]");
    // This form frees the displaced sublist itself and so has nothing to hand back.
    hatom_change_to_long_and_free(&again->tail->value, 0);
    EXPECT_TREE(again.get(), "[1 0]");
}

TEST(LlllHatomChange, EveryPlainReplacementKeepsDepthsRight) {
    int obj = 0;
    // apply replaces a value and returns the sublist that stood there, or null if there was none;
    // text is how the new value prints.
    struct change {
        const char* name;
        std::function<t_llll*(t_hatom*)> apply;
        const char* text;
    };
    const std::vector<change> changes = {
        {"long", [](t_hatom* h) { return hatom_change_to_long(h, 4); }, "4"},
        {"rat", [](t_hatom* h) { return hatom_change_to_rat(h, t_rat<long long>(1, 3)); }, "1/3"},
        {"double", [](t_hatom* h) { return hatom_change_to_double(h, 0.5); }, "0.5"},
        {"sym", [](t_hatom* h) { return hatom_change_to_sym(h, gensym("s")); }, "s"},
        {"obj", [&obj](t_hatom* h) { return hatom_change_to_obj(h, &obj); }, "obj"},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        support_llll_ptr ll = support_build("[[a [[b]]] [[c]]]");
        t_llll* detached = c.apply(&ll->head->value);
        EXPECT_TREE(ll.get(), std::string("[") + c.text + " [[c]]]");
        // The first sublist is 3 deep and makes the whole list 4. Once it is replaced, [[c]] still
        // counts 2, so the depth falls to 3 and not to 1. The other sublists have to be looked at
        // to find this.
        EXPECT_EQ(ll->depth, 3);
        ASSERT_NE(detached, nullptr);
        EXPECT_EQ(detached->owner, nullptr);
        llll_free(detached);
        // Over a plain value nothing is detached.
        EXPECT_EQ(c.apply(&ll->head->value), nullptr);
    }
}

TEST(LlllHatomChange, SublistReplacementsRaiseOrLowerTheDepth) {
    struct change {
        const char* before;
        const char* sub;
        const char* after;
        int depth;
    };
    // The depth goes from 2 to 4, then from 4 to 2. In the third case it stays at 3, because [[z]]
    // is still there, and in the last it goes from 1 to 3 with a plain value replaced.
    const change changes[] = {
        {"[1 [x]]", "[[[y]]]", "[1 [[[y]]]]", 4},
        {"[1 [[[x]]]]", "[y]", "[1 [y]]", 2},
        {"[1 [[x]] [[z]]]", "[y]", "[1 [y] [[z]]]", 3},
        {"[1 2]", "[[y]]", "[1 [[y]]]", 3},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.before);
        support_llll_ptr ll = support_build(c.before);
        t_llll* old = hatom_change_to_llll(&ll->head->next->value, support_llll_build(c.sub));
        EXPECT_TREE(ll.get(), c.after);
        EXPECT_EQ(ll->depth, c.depth);
        // Null only for "[1 2]", where the value replaced is a plain 2 and nothing is detached.
        if (old) {
            EXPECT_EQ(old->owner, nullptr);
            llll_free(old);
        }
    }
}

TEST(LlllHatomChange, PuttingASublistInItsOwnPlaceChangesNothing) {
    support_llll_ptr ll = support_build("[1 [2 [3]]]");
    t_hatom* h = &ll->tail->value;
    t_llll* sub = h->h_w.w_llll;
    // Null here means that nothing was displaced, so a caller that frees the result does no harm
    // to the sublist still in place.
    EXPECT_EQ(hatom_change_to_llll(h, sub), nullptr);
    EXPECT_EQ(hatom_change_to_hatom(h, h), nullptr);
    // The freeing forms must notice that old and new are the same list, since freeing the old one
    // would destroy the value just stored.
    hatom_change_to_llll_and_free(h, sub);
    hatom_change_to_hatom_and_free(h, h);
    EXPECT_EQ(h->h_w.w_llll, sub);
    EXPECT_EQ(sub->owner, ll->tail);
    EXPECT_TREE(ll.get(), "[1 [2 [3]]]");
    // A copy of itself does replace it, and the original goes.
    hatom_change_to_hatom_clone_and_free(h, h);
    // Source and target are one atom, so the copy has to be made while the original is still
    // alive, and the two addresses differ.
    EXPECT_NE(h->h_w.w_llll, sub);
    EXPECT_TREE(ll.get(), "[1 [2 [3]]]");
}

TEST(LlllHatomChange, FunctionsAreRetainedBeforeTheOldOnesAreReleased) {
    counted_func f;
    counted_func g;
    support_llll_ptr ll = support_build("[1 2]");
    t_hatom* h = &ll->head->value;
    hatom_change_to_func(h, f.f);
    EXPECT_EQ(f.refs(), 1);
    hatom_change_to_func(h, g.f);
    EXPECT_EQ(f.refs(), 0);
    EXPECT_EQ(g.refs(), 1);
    // Replacing a function by itself goes 1, 2, 1. Releasing first would touch 0 on the way, the
    // point at which a function object may destroy itself.
    hatom_change_to_func(h, g.f);
    EXPECT_EQ(g.refs(), 1);

    // From another element's function: the new one gains, the old one loses.
    t_hatom* other = &ll->tail->value;
    hatom_change_to_func(other, f.f);
    EXPECT_EQ(f.refs(), 1);
    // h gives up g, whose count falls to 0, and shares f with the other element, which brings f to
    // 2.
    hatom_change_to_hatom(h, other);
    EXPECT_EQ(f.refs(), 2);
    EXPECT_EQ(g.refs(), 0);
    hatom_change_to_hatom(h, h);
    EXPECT_EQ(f.refs(), 2);

    // The plain replacements write over a function without releasing it:
    // those references are the caller's to drop.
    hatom_change_to_long(other, 3);
    EXPECT_EQ(f.refs(), 2);
    hatom_change_to_sym_and_free(h, gensym("a"));
    EXPECT_EQ(f.refs(), 2);
    // Two references were written over without a release, one by the long in the second element
    // and one by the symbol in the first. The test drops both here.
    f.fn.held -= 2;
}

TEST(LlllHatomChange, AHatomSublistIsTakenOverAndTheCloneCopies) {
    support_llll_ptr ll = support_build("[1 2]");
    t_hatom src;
    t_llll* sub = support_llll_build("[[x]]");
    hatom_setllll(&src, sub);
    // The value replaced is the plain 1, so there is nothing to hand back; the list from src is
    // linked as it is and the head becomes its owner.
    EXPECT_EQ(hatom_change_to_hatom(&ll->head->value, &src), nullptr);
    EXPECT_EQ(sub->owner, ll->head);
    support_llll_ptr keep = support_build("[y [z]]");
    hatom_setllll(&src, keep.get());
    // keep is still held by its smart pointer, so the clone form is used: ll gets a copy and keep
    // stays without an owner.
    hatom_change_to_hatom_clone_and_free(&ll->tail->value, &src);
    EXPECT_TREE(ll.get(), "[[[x]] [y [z]]]");
    EXPECT_EQ(ll->depth, 3);
    EXPECT_EQ(keep->owner, nullptr);
    // The source is another element of the same list. It is copied and keeps its own sublist,
    // while the [[x]] that stood in the first place is freed.
    hatom_change_to_hatom_clone_and_free(&ll->head->value, &ll->tail->value);
    EXPECT_TREE(ll.get(), "[[y [z]] [y [z]]]");
}

}  // namespace
