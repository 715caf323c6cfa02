// The buffer-object framework on a test class: set-up, slots and naming
// policies across requests, the registry of generated buffers, parsing with
// polybuffers, box arguments, notifications, and the common methods.
#include "buffer_test_util.h"
#include "llll_check.h"

#include "forms/llll_commons.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/lumo_mem.h"
#include "buffers/orvo.conversions.h"
#include "buffers/orvo.object.h"
#include "parsers/strparser/strparser.h"

#include <unistd.h>

namespace {

support_on_start object_start([] {
    if (!_llllobj_common_symbols) llllobj_common_symbols_init();
});

// The framework object has to stay the first member: make_obj casts the allocated t_testbuf
// straight to t_orvobufobj, and the tests hand that same pointer to object_free.
struct t_testbuf {
    t_orvobufobj b;
};

void testbuf_free(t_testbuf* x) {
    orvobufobj_free(&x->b);
}

// The class is built on the first call and kept in a static, so all test objects share it. The
// attributes are added before class_register, and the free method given to class_new is what makes
// object_free reach orvobufobj_free.
t_class* testbuf_class() {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("test.orvobuf", nullptr, llllobj_method(testbuf_free), sizeof(t_testbuf), nullptr, 0, 0);
        orvobufobj_add_common_methods(c);
        orvobufobj_class_add_outname_attr(c);
        orvobufobj_class_add_naming_attr(c);
        orvobufobj_class_add_timeunit_attr(c);
        orvobufobj_class_add_envtimeunit_attr(c);
        orvobufobj_class_add_ampunit_attr(c);
        orvobufobj_class_add_envampunit_attr(c);
        orvobufobj_class_add_pitchunit_attr(c);
        class_register(gensym("box"), c);
    }
    return c;
}

// The usual flags of these tests: inputs are held by reference, and the copy policy is allowed.
// Passing 0 instead gives private copies of the inputs, and leaving out the second flag makes a
// wish for copy naming fall back to static.
const long REFS = ORVOBUFOBJ_FLAG_NO_INLET_COPIES | ORVOBUFOBJ_FLAG_ALLOW_COPY_NAMING;

// The order of the calls matters. The flags go in first, because setting the policy checks whether
// copy naming is allowed. The policy is set before set-up, because set-up already names the first
// outputs. Without names the list stays null and the output names are generated; with names the
// list is still the caller's after set-up and is freed here.
t_orvobufobj* make_obj(const char* intypes, const char* outtypes, const char* names = nullptr, long flags = REFS,
                       const char* naming = nullptr) {
    t_orvobufobj* x = (t_orvobufobj*)object_alloc(testbuf_class());
    orvobufobj_init(x, flags);
    if (naming) {
        t_atom a;
        atom_setsym(&a, gensym(naming));
        orvobufobj_setattr_naming(x, nullptr, 1, &a);
    }
    t_llll* ll = names ? llll_from_text_buf(names) : nullptr;
    orvobufobj_setup(x, intypes, outtypes, ll);
    if (ll) llll_free(ll);
    return x;
}

// One request as the time-stretcher makes it: stores resized, names stored,
// output names refreshed.
void request(t_orvobufobj* x, const char* names) {
    // The size of the list is its number of top-level items, so both stores have one slot per name
    // before anything is stored. The outputs are refreshed last, since under copy naming they take
    // their names from the inputs just stored.
    t_llll* ll = llll_from_text_buf(names);
    orvobufobj_resize_store(x, ORVOBUFOBJ_INLET, 0, ll->size, 1);
    orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 0, ll->size, 1);
    orvobufobj_store_buffer_list(x, ll, 0, 1);
    orvobufobj_refresh_outlet_names(x, 0);
    llll_free(ll);
}

// The vector has one entry per slot, and an empty slot shows up as a null name instead of being
// left out, so positions in the vector are slot numbers.
std::vector<t_symbol*> out_names(t_orvobufobj* x) {
    std::vector<t_symbol*> v;
    t_orvobufobj_store* st = orvobufobj_get_store(x, ORVOBUFOBJ_OUTLET, 0);
    for (long j = 0; j < st->count; j++) v.push_back(orvobufobj_get_outlet_buffer_name(x, 0, j));
    return v;
}

std::vector<int> out_statuses(t_orvobufobj* x) {
    std::vector<int> v;
    t_orvobufobj_store* st = orvobufobj_get_store(x, ORVOBUFOBJ_OUTLET, 0);
    for (long j = 0; j < st->count; j++) v.push_back(st->slots[j].status);
    return v;
}

float zero(long, long) {
    return 0.f;
}

// Stands for buffers that belong to the user: 100 silent mono frames at 44100 Hz each, freed when
// the test's scope ends. The tests free their object before that and take their starting buffer
// count after making these, so the inputs are part of the count on both sides of a comparison.
struct user_buffers {
    std::vector<t_buffer_obj*> bufs;
    explicit user_buffers(std::initializer_list<const char*> names) {
        for (const char* n : names) bufs.push_back(make_buffer(n, 100, 1, 44100, zero));
    }
    ~user_buffers() {
        for (t_buffer_obj* b : bufs) object_free(b);
    }
};

}  // namespace

// The inlet string \"E4\" gives two inlets but one store, so an inlet of the second kind holds no
// buffers. The outlet gets its one generated buffer at set-up, which is the single buffer added to
// the count.
TEST(BufferObject, SetupFromTypeStrings) {
    long before = platform_buffer_count();
    t_orvobufobj* x = make_obj("E4", "E");
    EXPECT_EQ(x->num_inlets, 2);
    EXPECT_NE(x->proxies[1], nullptr);
    EXPECT_EQ(x->header.numstores, 1);
    EXPECT_EQ(x->header.numouts, 1);
    t_orvobufobj_store* in = orvobufobj_get_store(x, ORVOBUFOBJ_INLET, 0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->count, 1);
    EXPECT_EQ(in->max, 0);
    EXPECT_EQ(orvobufobj_get_inlet_buffer_obj(x, 0, 0), nullptr);  // inputs arrive later
    EXPECT_EQ(out_statuses(x), std::vector<int>{ORVO_BUFSTATUS_GENERATED});
    t_symbol* out = orvobufobj_get_outlet_buffer_name(x, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(orvo_buffer_getobject(out), orvobufobj_get_outlet_buffer_obj(x, 0, 0));
    EXPECT_EQ(orvo_hashtab_getcount(out), 1);
    EXPECT_EQ(system_text_of(x->outnames), "[ " + std::string(out->s_name) + " ]");
    EXPECT_EQ(platform_buffer_count(), before + 1);
    // out of range gives null
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 1), nullptr);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 1, 0), nullptr);
    EXPECT_EQ(orvobufobj_get_store(x, ORVOBUFOBJ_INLET, 3), nullptr);
    object_free(x);
    EXPECT_EQ(platform_buffer_count(), before);  // the generated buffer goes with its object
    // The symbol can still be used after its object and buffer are gone, because gensym's symbols
    // stay in the symbol table.
    EXPECT_EQ(orvo_hashtab_getcount(out), 0);
}

// Set-up makes buffers for names that have none yet, but a name given by the user is not counted
// in the registry. Freeing the object therefore leaves both buffers alive, and the test has to
// free them itself.
TEST(BufferObject, GivenNamesAreFixedAndNotRegistered) {
    t_orvobufobj* x = make_obj("E4", "E", "[bo_a bo_b]");
    EXPECT_EQ(out_names(x), (std::vector<t_symbol*>{gensym("bo_a"), gensym("bo_b")}));
    EXPECT_EQ(out_statuses(x), (std::vector<int>{ORVO_BUFSTATUS_NAMED, ORVO_BUFSTATUS_NAMED}));
    EXPECT_TRUE(orvo_buffer_symbol_is_buffer(gensym("bo_a")));
    EXPECT_EQ(orvo_hashtab_getcount(gensym("bo_a")), 0);
    t_buffer_obj* a = orvo_buffer_getobject(gensym("bo_a"));
    t_buffer_obj* b = orvo_buffer_getobject(gensym("bo_b"));
    object_free(x);
    // not the object's: they outlive it
    EXPECT_EQ(orvo_buffer_getobject(gensym("bo_a")), a);
    object_free(a);
    object_free(b);
}

// Static naming ties a generated name to its slot and not to the input: swapping the inputs
// changes nothing, and a third input adds one buffer. The count goes up by three in all, one at
// set-up, one in the first request and one in the third.
TEST(BufferObject, StaticNamingReusesItsBuffers) {
    user_buffers in({"bo_in1", "bo_in2", "bo_in3"});
    long before = platform_buffer_count();
    t_orvobufobj* x = make_obj("E4", "E");
    request(x, "bo_in1 bo_in2");
    std::vector<t_symbol*> first = out_names(x);
    ASSERT_EQ(first.size(), 2u);
    request(x, "bo_in2 bo_in1");
    EXPECT_EQ(out_names(x), first);
    request(x, "bo_in1 bo_in2 bo_in3");
    std::vector<t_symbol*> third = out_names(x);
    EXPECT_EQ(third[0], first[0]);
    EXPECT_EQ(third[1], first[1]);
    EXPECT_EQ(platform_buffer_count(), before + 3);
    // the first input's format reached the first output after the refresh
    EXPECT_EQ(buffer_getframecount(orvobufobj_get_outlet_buffer_obj(x, 0, 0)), 0);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(orvobufobj_get_outlet_buffer_obj(x, 0, 0)), 44100);

    // shrink to 1 and grow back: the regrown slots take the names made the first time
    orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 0, 1, 1);
    orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 0, 3, 1);
    EXPECT_EQ(out_names(x), third);
    // A name found again counts as a given one, so the status of slots 1 and 2 is now NAMED,
    // although the object once generated these names itself.
    EXPECT_EQ(out_statuses(x)[1], ORVO_BUFSTATUS_NAMED);
    EXPECT_EQ(out_statuses(x)[2], ORVO_BUFSTATUS_NAMED);
    // The slot status alone can't decide what is freed. Slots 1 and 2 read NAMED just as a user's
    // names do, yet their buffers have to go, so the object must also keep a record of the names
    // it generated.
    object_free(x);
    // the object's generated buffers go with it, the regrown ones too
    EXPECT_EQ(platform_buffer_count(), before);
    for (t_symbol* s : third) EXPECT_EQ(orvo_hashtab_getcount(s), 0);
}

// Dynamic naming gives a slot a new buffer on each request and keeps the earlier ones, so that a
// receiver can go on using them. The object has to remember every generation, not just the names
// now in its slots, to free them all at the end.
TEST(BufferObject, DynamicNamingAndReset) {
    user_buffers in({"bo_d1", "bo_d2"});
    long before = platform_buffer_count();
    t_orvobufobj* x = make_obj("E4", "E", nullptr, REFS, "dynamic");
    t_symbol* generation0 = orvobufobj_get_outlet_buffer_name(x, 0, 0);  // named at set-up
    request(x, "bo_d1 bo_d2");
    std::vector<t_symbol*> r1 = out_names(x);
    request(x, "bo_d1 bo_d2");
    std::vector<t_symbol*> r2 = out_names(x);
    EXPECT_NE(r1[0], r2[0]);
    EXPECT_NE(r1[1], r2[1]);
    EXPECT_TRUE(orvo_buffer_symbol_is_buffer(r1[0]));  // earlier buffers stay alive
    // Reset restarts the sequence without freeing anything: the next request finds the buffer of
    // the first generation still there and uses it again instead of making one of that name.
    orvobufobj_reset(x);
    request(x, "bo_d1 bo_d2");
    std::vector<t_symbol*> r3 = out_names(x);
    // the generations restart: slot 0 is back on the buffer it had at set-up
    EXPECT_EQ(r3[0], generation0);
    EXPECT_TRUE(orvo_buffer_symbol_is_buffer(generation0));
    EXPECT_NE(r3[1], r2[1]);
    object_free(x);
    EXPECT_EQ(platform_buffer_count(), before);  // every generated buffer is freed with the object
}

TEST(BufferObject, CopyNamingOutputsAreTheInputs) {
    user_buffers in({"bo_c1", "bo_c2"});
    t_orvobufobj* x = make_obj("E4", "E", nullptr, REFS, "copy");
    request(x, "bo_c1 bo_c2");
    EXPECT_EQ(out_names(x), (std::vector<t_symbol*>{gensym("bo_c1"), gensym("bo_c2")}));
    // The slot refers to the user's own buffer and not to a clone. Freeing the object must leave
    // it alone, because user_buffers frees it at the end of the test.
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 1), in.bufs[1]);
    // a request naming a missing input leaves its output slot empty
    request(x, "bo_c1 bo_c_missing");
    EXPECT_EQ(support_post_texts(post_kind::error),
              std::vector<std::string>{"There is no buffer named 'bo_c_missing'"});
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 1), nullptr);
    // The name is cleared along with the buffer, so the name of an input that does not exist is
    // not passed on as if it were an output.
    EXPECT_EQ(orvobufobj_get_outlet_buffer_name(x, 0, 1), nullptr);
    object_free(x);

    // an object that does not allow copy naming switches to static
    platform_clear_posts();
    // The policy is replaced when it is set, with a warning and not an error, so set-up then names
    // the output as for any static object.
    t_orvobufobj* y = make_obj("E4", "E", nullptr, ORVOBUFOBJ_FLAG_NO_INLET_COPIES, "copy");
    EXPECT_EQ(y->naming, ORVOBUFOBJ_NAMING_STATIC);
    EXPECT_EQ(support_post_texts(post_kind::warn),
              std::vector<std::string>{"Object does not support 'Copy' naming mode. Switching to 'Static'."});
    object_free(y);
}

TEST(BufferObject, NamingValues) {
    t_orvobufobj* x = make_obj("E4", "E");
    t_atom a;
    atom_setsym(&a, gensym("foo"));
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    EXPECT_EQ(x->naming, ORVOBUFOBJ_NAMING_STATIC);
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"Unknown naming mode."});
    // A shortened word is accepted for the policy, while an unknown one above left it as it was.
    atom_setsym(&a, gensym("dyn"));
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    EXPECT_EQ(x->naming, ORVOBUFOBJ_NAMING_DYNAMIC);
    platform_clear_posts();
    // 256 cut to eight bits is 0, the value of copy. The range therefore has to be checked on the
    // full long, before it is stored in the narrower field.
    atom_setlong(&a, 256);  // would wrap to copy in a char: refused
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    EXPECT_EQ(x->naming, ORVOBUFOBJ_NAMING_DYNAMIC);
    EXPECT_EQ(support_post_texts(post_kind::error).size(), 1u);
    object_free(x);
}

// A polybuffer without members is enough to occupy the symbol. Set-up must look at what is bound
// to a name before making a buffer there, or the polybuffer would lose its binding.
TEST(BufferObject, ANameBoundToSomethingElseGetsAUniqueName) {
    t_object* other = platform_polybuffer_new("bo_taken", 0, 0, 1, 44100);
    t_orvobufobj* x = make_obj("E4", "E", "bo_taken");
    EXPECT_EQ(support_post_texts(post_kind::error),
              std::vector<std::string>{"The symbol bo_taken is already in use for something different than a buffer. "
                                       "Using uniquely generated symbol instead."});
    t_symbol* got = orvobufobj_get_outlet_buffer_name(x, 0, 0);
    EXPECT_NE(got, gensym("bo_taken"));
    EXPECT_TRUE(orvo_buffer_symbol_is_buffer(got));
    // The pointer is taken while the object still lives. Although the name was generated as a
    // substitute, the slot counts as having a given name, so freeing the object does not free this
    // buffer.
    t_buffer_obj* made = orvobufobj_get_outlet_buffer_obj(x, 0, 0);
    object_free(x);
    object_free(made);  // a fixed-name buffer is not the object's
    object_free(other);
}

TEST(BufferObject, OutnameAttribute) {
    t_orvobufobj* x = make_obj("E4", "E", "[bo_o1 bo_o2]");
    t_atom av[3];
    atom_setsym(av, gensym("["));
    t_llll* ll = llll_from_text_buf("[bo_x bo_y bo_z]");
    t_atom* atoms = nullptr;
    // Deparsing writes the brackets out as atoms of their own, so the setter receives five atoms
    // for three names and has to parse them back into a list. It also has to grow the store from
    // two slots to three.
    long ac = (long)llll_deparse(ll, &atoms, 0, 0);
    orvobufobj_setattr_outname(x, nullptr, ac, atoms);
    sysmem_freeptr(atoms);
    llll_free(ll);
    EXPECT_EQ(out_names(x), (std::vector<t_symbol*>{gensym("bo_x"), gensym("bo_y"), gensym("bo_z")}));
    EXPECT_EQ(out_statuses(x), std::vector<int>(3, ORVO_BUFSTATUS_NAMED));
    long n = 0;
    t_atom* got = nullptr;
    // Count and pointer both start at zero, which asks the getter to allocate the atoms; the
    // caller then frees them.
    orvobufobj_getattr_outname(x, nullptr, &n, &got);
    EXPECT_EQ(n, 5);  // [ bo_x bo_y bo_z ]
    sysmem_freeptr(got);
    object_free(x);
    // Replacing the names frees neither the old buffers nor the new ones, so all five are still
    // there to be freed by hand.
    for (const char* s : {"bo_o1", "bo_o2", "bo_x", "bo_y", "bo_z"}) object_free(orvo_buffer_getobject(gensym(s)));
}

// The list is changed in place. A polybuffer's name gives way to its members at the same depth,
// with no sublist around them, and one without members disappears: \"a bo_q b\" becomes \"a b\".
// Names that are not polybuffers stay where they are.
TEST(BufferObject, PolybuffersAreExpandedAtAnyDepth) {
    t_object* p = platform_polybuffer_new("bo_p", 3, 10, 1, 44100);
    t_object* q = platform_polybuffer_new("bo_q", 0, 10, 1, 44100);
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a bo_p b", "a bo_p.1 bo_p.2 bo_p.3 b"},
        {"[x bo_p]", "[ x bo_p.1 bo_p.2 bo_p.3 ]"},
        {"a bo_q b", "a b"},
        {"[[bo_p]] bo_p", "[ [ bo_p.1 bo_p.2 bo_p.3 ] ] bo_p.1 bo_p.2 bo_p.3"},
    };
    for (auto& c : cases) {
        t_llll* ll = llll_from_text_buf(c.in);
        substitute_polybuffers(ll);
        EXPECT_EQ(system_text_of(ll), c.out) << c.in;
        // The text could look right while the list's own bookkeeping was wrong after items were
        // inserted and removed, so the structure is checked as well.
        EXPECT_EQ(llll_check(ll), 0) << c.in;
        llll_free(ll);
    }
    object_free(p);
    object_free(q);
}

// A leading symbol, or a leading sublist made up of symbols, is taken out of the arguments and
// returned for the caller to free. Otherwise null comes back and the arguments keep all their
// items: in \"[a 1] 2\" the number inside the sublist is enough to leave it in place, and an empty
// sublist gives no names either.
TEST(BufferObject, NamesFromBoxArguments) {
    struct {
        const char* args;
        const char* names;
        const char* left;
    } cases[] = {
        {"[a b] 2", "[ a b ]", "2"}, {"out 4", "out", "4"},      {"[a 1] 2", nullptr, "[ a 1 ] 2"},
        {"4 5", nullptr, "4 5"},     {"[] 3", nullptr, "[ ] 3"},
    };
    for (auto& c : cases) {
        t_llll* args = llll_from_text_buf(c.args);
        t_llll* names = orvobufobj_extract_names_from_args(nullptr, args);
        if (c.names) {
            ASSERT_NE(names, nullptr) << c.args;
            EXPECT_EQ(system_text_of(names), c.names) << c.args;
            llll_free(names);
        } else {
            EXPECT_EQ(names, nullptr) << c.args;
        }
        EXPECT_EQ(system_text_of(args), c.left) << c.args;
        llll_free(args);
    }
}

// An input held by reference is not counted in the registry, so a's output stays at one holder
// while b uses it. Freeing b first must leave the buffer alone. Freeing a first destroys it, and
// b's slot has to be emptied then, or it would keep a pointer to a freed buffer.
TEST(BufferObject, FreeingInAnyOrderKeepsHeldBuffers) {
    long before = platform_buffer_count();
    for (int order = 0; order < 2; order++) {
        t_orvobufobj* a = make_obj("E4", "E");
        t_orvobufobj* b = make_obj("E4", "E");
        t_symbol* a_out = orvobufobj_get_outlet_buffer_name(a, 0, 0);
        // b takes a's output as its input (a chain a -> b)
        t_llll* names = llll_get();
        llll_appendsym(names, a_out);
        orvobufobj_store_buffer_list(b, names, 0, 0);
        llll_free(names);
        EXPECT_EQ(orvobufobj_get_inlet_buffer_obj(b, 0, 0), orvo_buffer_getobject(a_out));
        if (order == 0) {
            object_free(b);  // b never registered a's buffer, so it releases nothing of it
            EXPECT_TRUE(orvo_buffer_symbol_is_buffer(a_out));
            EXPECT_EQ(orvo_hashtab_getcount(a_out), 1);
            object_free(a);
        } else {
            object_free(a);  // the unbinding reaches b, whose slot is emptied
            EXPECT_EQ(orvobufobj_get_inlet_buffer_obj(b, 0, 0), nullptr);
            object_free(b);
        }
        EXPECT_FALSE(orvo_buffer_symbol_is_buffer(a_out));
        EXPECT_EQ(platform_buffer_count(), before) << order;
    }
}

// Traces the count of holders. Both dropped buffers stand at 1, for a. When b takes one as its
// output that count rises to 2. Freeing a lowers both: the one at 0 is freed, the one at 1
// survives for b.
TEST(BufferObject, AGeneratedBufferHeldByAnotherObjectSurvivesItsMaker) {
    long before = platform_buffer_count();
    t_orvobufobj* a = make_obj("E4", "E");
    orvobufobj_resize_store(a, ORVOBUFOBJ_OUTLET, 0, 3, 1);
    orvobufobj_resize_store(a, ORVOBUFOBJ_OUTLET, 0, 1, 1);  // two slots dropped, their buffers kept
    // The names can no longer be read from the slots, which are gone, so they are looked up in a's
    // record of generated names for slots 1 and 2.
    t_symbol* dropped = orvobufobj_llll_getsymbol(a->generated_outnames, 0, 1, 0);
    t_symbol* held = orvobufobj_llll_getsymbol(a->generated_outnames, 0, 2, 0);
    ASSERT_TRUE(orvo_buffer_symbol_is_buffer(held));
    EXPECT_EQ(orvo_hashtab_getcount(held), 1);

    t_orvobufobj* b = make_obj("E4", "E");
    t_atom name;
    atom_setsym(&name, held);
    orvobufobj_setattr_outname(b, nullptr, 1, &name);  // b takes one of a's dropped buffers
    EXPECT_EQ(orvobufobj_get_outlet_buffer_name(b, 0, 0), held);
    EXPECT_EQ(orvo_hashtab_getcount(held), 2);

    object_free(a);
    EXPECT_FALSE(orvo_buffer_symbol_is_buffer(dropped));  // nobody else held it
    EXPECT_TRUE(orvo_buffer_symbol_is_buffer(held));      // b does
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(b, 0, 0), orvo_buffer_getobject(held));
    object_free(b);
    // b never owned it: its fixed name is let go without freeing, as the slot statuses say
    if (t_buffer_obj* left = orvo_buffer_getobject(held)) object_free(left);
    EXPECT_EQ(platform_buffer_count(), before);
}

// The second request has the same size as the first, so resizing the store makes no new slot. It
// is the refresh that has to notice the empty slot and give it a buffer, even though static naming
// otherwise keeps what is there.
TEST(BufferObject, AnEmptiedOutputSlotIsNamedAgain) {
    user_buffers in({"bo_e1"});
    t_orvobufobj* x = make_obj("E4", "E");
    request(x, "bo_e1");
    t_buffer_obj* out = orvobufobj_get_outlet_buffer_obj(x, 0, 0);
    object_free(out);  // someone frees the output buffer
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 0), nullptr);
    request(x, "bo_e1");
    EXPECT_NE(orvobufobj_get_outlet_buffer_obj(x, 0, 0), nullptr);
    object_free(x);
}

TEST(BufferObject, AFixedSlotEmptiedByAnUnbindingIsNamedAgain) {
    // Two ways a slot gets a fixed name (status 2) and then loses its buffer.
    struct {
        const char* what;
        const char* given;  // names at set-up
        // The functions return void because ASSERT_EQ leaves its function with a plain return. A
        // failure there ends the preparation of the row, not the test.
        void (*empty)(t_orvobufobj*);
    } cases[] = {
        {"a static name taken again, freed by setting the policy", nullptr,
         [](t_orvobufobj* x) {
             request(x, "bo_fx1 bo_fx2 bo_fx3");
             request(x, "bo_fx1");
             request(x, "bo_fx1 bo_fx2 bo_fx3");  // the regrown slots take their old names
             // Slot 0 was kept through the shrinking and still has its generated status, 3. Slots
             // 1 and 2 were dropped and grown again under their old names, which gives them status
             // 2.
             ASSERT_EQ(out_statuses(x), (std::vector<int>{3, 2, 2}));
             t_atom a;
             atom_setsym(&a, gensym("static"));
             // The policy was static already, but setting it still frees the generated buffers,
             // including those in the slots of status 2.
             orvobufobj_setattr_naming(x, nullptr, 1, &a);
         }},
        {"a user's name, whose buffer the user frees", "[bo_fx_user1 bo_fx_user2 bo_fx_user3]",
         [](t_orvobufobj* x) {
             ASSERT_EQ(out_statuses(x), (std::vector<int>{2, 2, 2}));
             for (const char* n : {"bo_fx_user1", "bo_fx_user2", "bo_fx_user3"})
                 object_free(orvo_buffer_getobject(gensym(n)));
         }},
    };
    user_buffers in({"bo_fx1", "bo_fx2", "bo_fx3"});
    long before = platform_buffer_count();
    for (auto& c : cases) {
        t_orvobufobj* x = make_obj("E4", "E", c.given);
        c.empty(x);
        for (long j = 0; j < 3; j++)
            EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, j), nullptr) << c.what << " slot " << j;
        EXPECT_EQ(platform_buffer_count(), before) << c.what;
        // the next request gives every slot a buffer again, and every name goes out
        request(x, "bo_fx1 bo_fx2 bo_fx3");
        std::vector<t_symbol*> names = out_names(x);
        for (long j = 0; j < 3; j++) {
            EXPECT_NE(names[j], nullptr) << c.what << " slot " << j;
            // Name and buffer must agree: a slot with a new name but a stale reference would pass
            // the check for null above.
            EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, j), orvo_buffer_getobject(names[j]))
                << c.what << " slot " << j;
        }
        platform_probe* probe = platform_probe_new((t_object*)x, 0);
        orvobufobj_outlet_buffer(x, 0);
        auto sent = platform_probe_messages(probe);
        // An empty slot would shorten the list sent, so three atoms mean that no name was left
        // out. The condition keeps a missing message from being indexed and counts it as 0 names.
        EXPECT_EQ(sent.size() == 1 ? sent[0].atoms.size() : 0u, 3u) << c.what;
        platform_probe_free(probe);
        object_free(x);
        EXPECT_EQ(platform_buffer_count(), before) << c.what;  // the new buffers are the object's
    }
}

TEST(BufferObject, AFormatGoesOnlyToAnOutputOfTheRequest) {
    // The first input's rate and channels reach output 0 of the same request;
    // under copy naming that is the input itself, so a buffer of an earlier
    // request is never reformatted.
    for (const char* naming : {"copy", "static"}) {
        // With 40 frames the channels hold 0 to 39 and 100 to 139. No value occurs twice, so lost,
        // moved or swapped samples would show up in the comparison.
        t_buffer_obj* a = make_buffer("bo_fmt_a", 40, 2, 48000, [](long f, long c) { return (float)(f + 100 * c); });
        t_buffer_obj* b = make_buffer("bo_fmt_b", 30, 1, 22050, zero);
        std::vector<float> a_samples = buffer_contents(a);
        t_orvobufobj* x = make_obj("E4", "E", nullptr, REFS, naming);
        request(x, "bo_fmt_a");
        // Under copy naming slot 0 still refers to the first buffer when this request begins. If
        // the format were handed on before the slot changed over, 22050 Hz and one channel would
        // be applied to that buffer, which has 48000 Hz and two.
        request(x, "bo_fmt_b");
        EXPECT_EQ(buffer_getframecount(a), 40) << naming;
        EXPECT_EQ(buffer_getchannelcount(a), 2) << naming;
        EXPECT_DOUBLE_EQ(buffer_getsamplerate(a), 48000) << naming;
        EXPECT_EQ(buffer_contents(a), a_samples) << naming;
        t_buffer_obj* out = orvobufobj_get_outlet_buffer_obj(x, 0, 0);
        ASSERT_NE(out, nullptr) << naming;
        EXPECT_EQ(out == b, std::string(naming) == "copy") << naming;
        EXPECT_EQ(buffer_getchannelcount(out), 1) << naming;
        EXPECT_DOUBLE_EQ(buffer_getsamplerate(out), 22050) << naming;
        EXPECT_EQ(buffer_getframecount(b), 30) << naming;
        object_free(x);
        object_free(a);
        object_free(b);
    }
}

// A name of 32765 characters with \".1\" comes to 32767, or 32768 with the closing null. One
// character more is refused, and the member is left out of the list while its neighbours stay.
TEST(BufferObject, APolybufferMemberNameTooLongIsRefusedNotCut) {
    // "<name>.1" fits the member-name room up to a name of 32765 characters.
    struct {
        size_t length;
        char letter;
        bool refused;
    } cases[] = {{32765, 'p', false}, {32766, 'q', true}};
    t_orvobufobj* x = make_obj("E4", "E");
    for (auto& c : cases) {
        std::string name(c.length, c.letter);
        t_object* poly = platform_polybuffer_new(name.c_str(), 1, 4, 1, 44100);
        // An empty polybuffer would vanish from the list as well, so the member has to exist for
        // the refused row to prove anything.
        ASSERT_EQ(object_attr_getlong(poly, gensym("count")), 1);
        platform_clear_posts();
        t_atom av[3];
        atom_setsym(av, gensym("bo_before"));
        atom_setsym(av + 1, gensym(name.c_str()));
        atom_setsym(av + 2, gensym("bo_after"));
        t_llll* ll = orvobufobj_parse_gimme(x, 0, gensym("list"), 3, av);
        ASSERT_NE(ll, nullptr);
        std::string middle = c.refused ? "" : name + ".1 ";
        EXPECT_EQ(system_text_of(ll), "bo_before " + middle + "bo_after") << c.length;
        llll_free(ll);
        std::vector<post_record> errors;
        for (auto& p : platform_posts())
            if (p.kind == post_kind::error) errors.push_back(p);
        if (c.refused) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].text, "Buffer name too long");
            EXPECT_EQ(errors[0].object, (t_object*)x);  // in the name of the object that parsed it
        } else {
            EXPECT_TRUE(errors.empty()) << c.length;
        }
        object_free(poly);
    }
    object_free(x);
}

// The index in a write message counts from 1 and is taken off before the message goes on to the
// buffer; without an index the first output is meant. Index 2 thus reaches bo_w2 as \"writewave
// bo_file\", and index 5 is ignored.
TEST(BufferObject, WriteOpenAndOutlet) {
    t_orvobufobj* x = make_obj("E4", "E", "[bo_w1 bo_w2]");
    t_buffer_obj* w1 = orvo_buffer_getobject(gensym("bo_w1"));
    t_buffer_obj* w2 = orvo_buffer_getobject(gensym("bo_w2"));
    t_atom av[2];
    std::string file = "/tmp/orvo_bo_write_" + std::to_string(getpid()) + ".aif";
    atom_setsym(av, gensym(file.c_str()));
    typedmess((t_object*)x, gensym("write"), 1, av);  // through the class: output buffer 1 writes
    ASSERT_EQ(platform_buffer_messages(w1).size(), 1u);
    EXPECT_EQ(message_text(platform_buffer_messages(w1)[0]), "write " + file);
    EXPECT_TRUE(platform_buffer_messages(w2).empty());
    std::remove(file.c_str());
    platform_buffer_clear_messages(w1);
    atom_setlong(av, 2);
    atom_setsym(av + 1, gensym("bo_file"));
    orvobufobj_writegeneral(x, gensym("writewave"), 2, av);
    atom_setlong(av, 5);
    orvobufobj_writegeneral(x, gensym("writewave"), 2, av);  // no fifth buffer: nothing
    EXPECT_TRUE(platform_buffer_messages(w1).empty());
    ASSERT_EQ(platform_buffer_messages(w2).size(), 1u);
    EXPECT_EQ(message_text(platform_buffer_messages(w2)[0]), "writewave bo_file");
    std::remove("bo_file");
    platform_clear_posts();

    // Two names leave together as one list. The call for outlet 1 must add nothing, which is why
    // exactly one message is expected.
    platform_probe* probe = platform_probe_new((t_object*)x, 0);
    orvobufobj_outlet_buffer(x, 0);
    orvobufobj_outlet_buffer(x, 1);  // no such outlet
    auto sent = platform_probe_messages(probe);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].selector, gensym("list"));
    ASSERT_EQ(sent[0].atoms.size(), 2u);
    EXPECT_EQ(atom_getsym(&sent[0].atoms[1]), gensym("bo_w2"));
    platform_probe_free(probe);
    object_free(x);

    // one name goes out as a message of that selector; "open" shows at most 10
    t_orvobufobj* y = make_obj("E4", "E", "bo_single");
    probe = platform_probe_new((t_object*)y, 0);
    orvobufobj_outlet_buffer(y, 0);
    sent = platform_probe_messages(probe);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].selector, gensym("bo_single"));
    EXPECT_TRUE(sent[0].atoms.empty());
    platform_probe_free(probe);
    // The store grows from one slot to twelve. Slot 0 keeps its given name and the eleven new
    // buffers are generated, so after the object is freed bo_single is the one left to free by
    // hand.
    orvobufobj_resize_store(y, ORVOBUFOBJ_OUTLET, 0, 12, 1);
    orvobufobj_open(y);
    EXPECT_EQ(support_post_texts(post_kind::warn),
              std::vector<std::string>{"More than 10 buffers stored as output. Only first 10 buffers shown"});
    long views = 0;
    for (long j = 0; j < 12; j++) views += platform_buffer_viewcount(orvobufobj_get_outlet_buffer_obj(y, 0, j));
    EXPECT_EQ(views, 10);
    object_free(y);
    object_free(orvo_buffer_getobject(gensym("bo_w1")));
    object_free(orvo_buffer_getobject(gensym("bo_w2")));
    object_free(orvo_buffer_getobject(gensym("bo_single")));
}

namespace {

// An object made while "orvo" is bound to something that is not the
// registry: its generated buffers are counted and go with it.
void generated_buffers_go_with_their_maker_under(t_object* foreign) {
    t_symbol* orvo = gensym("orvo");
    t_object* saved = orvo->s_thing;
    orvo->s_thing = foreign;
    long before = platform_buffer_count();
    t_orvobufobj* x = make_obj("E4", "E");
    t_symbol* out = orvobufobj_get_outlet_buffer_name(x, 0, 0);
    t_hashtab* registry = orvo_hashtab_get();
    EXPECT_NE(registry, nullptr);
    EXPECT_NE((t_object*)registry, foreign);
    EXPECT_EQ(orvo->s_thing, foreign);  // left as it was
    EXPECT_EQ(orvo_hashtab_getcount(out), 1);
    EXPECT_EQ(platform_buffer_count(), before + 1);
    object_free(x);
    EXPECT_FALSE(orvo_buffer_symbol_is_buffer(out));
    EXPECT_EQ(orvo_hashtab_getcount(out), 0);
    EXPECT_EQ(platform_buffer_count(), before);
    orvo->s_thing = saved;
}

}  // namespace

TEST(BufferObject, AForeignThingOnTheRegistrySymbolIsNotUsed) {
    t_object* foreign = platform_polybuffer_new("bo_foreign", 0, 0, 1, 44100);
    // bound after the registry was made
    orvo_hashtab_setup();
    generated_buffers_go_with_their_maker_under(foreign);
    // The helper has put the old binding back by now, so the symbol does not point to the object
    // being freed.
    object_free(foreign);
}

// The threadsafe style runs the test program anew for the child, whereas a plain fork would
// inherit a registry made by earlier tests. The old style is put back at the end for other tests.
TEST(BufferObject, AForeignThingOnTheRegistrySymbolBeforeAnyObject) {
    // A fresh process, so that no registry exists yet when the name is taken.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child do not reach the parent by themselves, so the child turns
    // them into exit code 1. The first expectation inside confirms that there really is no
    // registry yet.
    EXPECT_EXIT(
        {
            t_object* foreign = platform_polybuffer_new("bo_foreign_first", 0, 0, 1, 44100);
            EXPECT_EQ(orvo_hashtab_get(), nullptr);
            generated_buffers_go_with_their_maker_under(foreign);
            object_free(foreign);
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Without the flag for references, each inlet slot owns a buffer that is counted in the registry
// like a generated output and freed with the object. Storing a name copies the user's buffer into
// it, so the slot's buffer stays the same object while its contents change.
TEST(BufferObject, PrivateCopiesOfInputs) {
    user_buffers in({"bo_pc1"});
    long before = platform_buffer_count();
    t_orvobufobj* x = make_obj("E4", "E", nullptr, 0);
    t_buffer_obj* own = orvobufobj_get_inlet_buffer_obj(x, 0, 0);
    ASSERT_NE(own, nullptr);  // the private buffer is made at set-up and registered
    EXPECT_NE(own, in.bufs[0]);
    EXPECT_EQ(orvo_hashtab_getcount(orvobufobj_get_inlet_buffer_name(x, 0, 0)), 1);
    t_llll* names = llll_from_text_buf("bo_pc1 7");
    orvobufobj_resize_store(x, ORVOBUFOBJ_INLET, 0, 2, 1);
    orvobufobj_store_buffer_list(x, names, 0, 0);
    llll_free(names);
    // the named buffer is cloned into the private one; a non-name empties its slot's buffer
    EXPECT_EQ(buffer_getframecount(own), 100);
    // A number can't name a buffer and draws a warning, while a symbol without a buffer, further
    // down, draws an error. In both cases the slot ends up with 0 frames.
    EXPECT_EQ(support_post_texts(post_kind::warn),
              std::vector<std::string>{"No buffer 7 found; empty buffer created."});
    EXPECT_EQ(buffer_getframecount(orvobufobj_get_inlet_buffer_obj(x, 0, 1)), 0);
    // a missing input empties the private copy instead of leaving the last sound in it
    platform_clear_posts();
    names = llll_from_text_buf("bo_pc_missing");
    orvobufobj_store_buffer_list(x, names, 0, 0);
    llll_free(names);
    EXPECT_EQ(support_post_texts(post_kind::error),
              std::vector<std::string>{"There is no buffer named 'bo_pc_missing'"});
    EXPECT_EQ(orvobufobj_get_inlet_buffer_obj(x, 0, 0), own);
    EXPECT_EQ(buffer_getframecount(own), 0);
    object_free(x);
    EXPECT_EQ(platform_buffer_count(), before);
}

TEST(BufferObject, NotifyReportsAFailingReference) {
    user_buffers in({"bo_n1"});
    t_orvobufobj* x = make_obj("E4", "E");
    request(x, "bo_n1");
    EXPECT_EQ(orvobufobj_notify(x, gensym("bo_n1"), gensym("buffer_modified"), nullptr, nullptr), 0);
    platform_buffer_fail_ref_notify(1);
    EXPECT_EQ(orvobufobj_notify(x, gensym("bo_n1"), gensym("buffer_modified"), nullptr, nullptr), -1);
    platform_buffer_fail_ref_notify(0);
    // The failure is switched on again here, so a result of 0 shows that the references were not
    // asked at all. The flag is set by hand and has to be cleared before the object is really
    // freed.
    x->freeing = 1;  // while freeing, nothing is looked at
    platform_buffer_fail_ref_notify(1);
    EXPECT_EQ(orvobufobj_notify(x, gensym("bo_n1"), gensym("buffer_modified"), nullptr, nullptr), 0);
    platform_buffer_fail_ref_notify(0);
    x->freeing = 0;
    object_free(x);
}

// Missing inputs still take up slots, and static naming makes an empty output for each. With 0 as
// the last argument all slots are counted; with 1 the count stops after the last buffer that has
// frames.
TEST(BufferObject, StoredCountsAndImportreplace) {
    t_orvobufobj* x = make_obj("E4", "E");
    request(x, "bo_missing_1 bo_missing_2 bo_missing_3");  // three empty output buffers
    EXPECT_EQ(orvobufobj_get_num_stored_buffers(x, ORVOBUFOBJ_OUTLET), 3);
    EXPECT_EQ(orvobufobj_get_num_stored_buffers(x, (e_orvobufobj_in_out)5), 0);
    EXPECT_EQ(orvobufobj_get_num_outlet_stored_buffers(x, 0, 0), 3);
    EXPECT_EQ(orvobufobj_get_num_outlet_stored_buffers(x, 0, 1), 0);  // trailing empty buffers are skipped
    // a sound file read into the second output makes it count, and the third empty one is still skipped
    t_buffer_obj* src = make_buffer("bo_file_src", 50, 1, 44100, zero);
    std::string path = "/tmp/orvo_bo_import_" + std::to_string(getpid()) + ".wav";
    t_atom a;
    atom_setsym(&a, gensym(path.c_str()));
    // The test makes its own sound file by having a buffer write one. The process number in the
    // path keeps test runs going on at the same time apart.
    typedmess(src, gensym("writewave"), 1, &a);
    // The slot counts from 0 here, unlike the index in a write message, so 1 is the second output.
    orvobufobj_importreplace_buffer(x, ORVOBUFOBJ_OUTLET, 0, 1, gensym(path.c_str()));
    orvobufobj_importreplace_buffer(x, ORVOBUFOBJ_OUTLET, 0, 9, gensym(path.c_str()));  // no such slot
    EXPECT_EQ(buffer_getframecount(orvobufobj_get_outlet_buffer_obj(x, 0, 1)), 50);
    // The frames are now 0, 50 and 0. The empty buffer in front still counts, because what matters
    // is the position of the last one with sound, and the result is 2 and not 1.
    EXPECT_EQ(orvobufobj_get_num_outlet_stored_buffers(x, 0, 1), 2);
    EXPECT_EQ(orvobufobj_get_num_inlet_stored_buffers(x, 0, 0), 3);
    EXPECT_EQ(orvobufobj_get_num_inlet_stored_buffers(x, 0, 1), 0);  // none of the inputs exists
    std::remove(path.c_str());
    object_free(src);
    object_free(x);
}

// Words go in through the attributes and come back as numbers. Singular and plural are both
// accepted, as the two decibel rows show. The last row leaves the object on dynamic naming.
TEST(BufferObject, AttributesThroughTheClass) {
    t_orvobufobj* x = make_obj("E4", "E");
    struct {
        const char* attr;
        const char* word;
        long expected;
    } cases[] = {
        {"timeunit", "samps", 1},     {"envtimeunit", "ms", 0}, {"ampunit", "decibels", 1},
        {"envampunit", "decibel", 1}, {"pitchunit", "MIDI", 1}, {"naming", "dynamic", 2},
    };
    for (auto& c : cases) {
        EXPECT_EQ(object_attr_setsym(x, gensym(c.attr), gensym(c.word)), MAX_ERR_NONE) << c.attr;
        EXPECT_EQ(object_attr_getlong(x, gensym(c.attr)), c.expected) << c.attr;
    }
    t_symbol* label = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    class_attr_attr_getvalueof(testbuf_class(), gensym("pitchunit"), gensym("enumvals"), &ac, &av);
    ASSERT_EQ(ac, 3);  // "Frequency Ratio" stays one item
    // The bytes c2 a0 are a no-break space in UTF-8. An ordinary space would split the words into
    // two items when the list of values is parsed.
    EXPECT_STREQ(atom_getsym(av + 2)->s_name, "Frequency\xc2\xa0Ratio");
    class_attr_attr_getvalueof(testbuf_class(), gensym("timeunit"), gensym("label"), &ac, &av);
    ASSERT_EQ(ac, 1);
    label = atom_getsym(av);
    EXPECT_STREQ(label->s_name, "Time Values Are In");
    // copy naming greys out outname, and a later policy brings it back
    object_attr_setsym(x, gensym("naming"), gensym("copy"));
    // Under copy naming the outputs take the names of the inputs, so names set by the user would
    // have no say.
    EXPECT_NE(object_attr_getdisabled(x, gensym("outname")), 0);
    object_attr_setsym(x, gensym("naming"), gensym("static"));
    EXPECT_EQ(object_attr_getdisabled(x, gensym("outname")), 0);
    object_free(x);
}
