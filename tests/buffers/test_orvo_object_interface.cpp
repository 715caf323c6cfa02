// The buffer-object framework through its interface: set-up from mixed type
// strings and names, linking a slot by hand, the slot accessors and
// references, the registry counts, storing into outlet slots, the outname
// attribute's other shapes, the list and bang outlets, double-click, and the
// stored counts.
#include "buffer_test_util.h"

#include "atoms_text.h"
#include "llll_check.h"
#include "forms/llll_commons.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/lumo_mem.h"
#include "buffers/orvo.object.h"

#include <unistd.h>

namespace {

// Fills the common symbol table at start-up; the null check leaves it alone when something else
// has already filled it.
support_on_start object_start([] {
    if (!_llllobj_common_symbols) llllobj_common_symbols_init();
});

// The framework's struct comes first, so a pointer to this type is also a valid t_orvobufobj
// pointer. The cast in alloc_obj relies on that, so a new field has to go after b.
struct t_morebuf {
    t_orvobufobj b;
};

// Called by object_free through the class. The type adds no state of its own, so the whole
// teardown is the framework's; a field that owned memory would have to be released here too.
void morebuf_free(t_morebuf* x) {
    orvobufobj_free(&x->b);
}

// The class is built on the first call and kept in the static c, so later calls return the same
// pointer and do not register it again. No constructor is given: the tests allocate with alloc_obj
// and run the set-up themselves.
t_class* morebuf_class() {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("test.orvobuf.more", nullptr, llllobj_method(morebuf_free), sizeof(t_morebuf), nullptr, 0, 0);
        // Methods and attributes go on before class_register. The double-click test depends on
        // them, as it sends "dblclick" by name to an object of this class.
        orvobufobj_add_common_methods(c);
        orvobufobj_class_add_outname_attr(c);
        orvobufobj_class_add_naming_attr(c);
        class_register(gensym("box"), c);
    }
    return c;
}

// With these flags an inlet slot refers to the incoming buffer~ itself, and naming may be set to
// "copy". A test that wants private inlet copies passes 0 instead, or just the copy-naming flag.
const long REFS = ORVOBUFOBJ_FLAG_NO_INLET_COPIES | ORVOBUFOBJ_FLAG_ALLOW_COPY_NAMING;

// Gives back raw storage of the class, not yet initialised. The caller has to run orvobufobj_init
// or orvobufobj_init_and_setup on it first; tests that change something between init and setup
// start from here instead of from make.
t_orvobufobj* alloc_obj() {
    return (t_orvobufobj*)object_alloc(morebuf_class());
}

// Set up in one step; the names as the words of a list, or none.
t_orvobufobj* make(const char* intypes, const char* outtypes, const char* names = nullptr, long flags = REFS) {
    // The added brackets turn the words into one list with an element for each buffer outlet:
    // "[mo_x mo_w] [mo_y 6]" becomes "[[mo_x mo_w] [mo_y 6]]". Without names a null list is passed
    // on, and the outlets get generated names.
    support_llll_ptr ll(names ? support_llll_build(("[" + std::string(names) + "]").c_str()) : nullptr);
    return orvobufobj_init_and_setup(alloc_obj(), intypes, outtypes, ll.get(), flags);
}

// Lists the status of the slots in order: 1 is borrowed, 2 named and 3 generated. A store that
// does not exist gives an empty vector, just like a store with no slots, because the loop
// condition tests the pointer first.
std::vector<int> statuses(t_orvobufobj* x, e_orvobufobj_in_out side, long store) {
    std::vector<int> v;
    t_orvobufobj_store* st = orvobufobj_get_store(x, side, store);
    for (long j = 0; st && j < st->count; j++) v.push_back(st->slots[j].status);
    return v;
}

// Slot names of one store, "-" for a slot without one.
std::string names_of(t_orvobufobj* x, e_orvobufobj_in_out side, long store) {
    // The names come from the slot accessor and not from outnames, so they show what the slots are
    // really linked to. They are joined by single spaces, which is the separator that fill_stars
    // splits on.
    std::string s;
    t_orvobufobj_store* st = orvobufobj_get_store(x, side, store);
    for (long j = 0; st && j < st->count; j++) {
        t_symbol* n = orvobufobj_get_stored_buffer_name(x, side, store, j);
        s += (j ? " " : "") + std::string(n ? n->s_name : "-");
    }
    return s;
}

// Frees the fixed-name buffers that a test's objects created and left alive.
void free_named(std::initializer_list<const char*> names) {
    // A name with no buffer~ behind it is skipped, so one call can list the names of all the cases
    // in a table even when the current case made just some of them.
    for (const char* n : names)
        if (t_buffer_obj* b = orvo_buffer_getobject(gensym(n))) object_free(b);
}

// For c below 10 the value is different for each pair, such as 21 for f 2 and c 1, so comparing
// contents also catches samples copied to the wrong place.
float ramp(long f, long c) {
    return (float)(f * 10 + c);
}

// The expected slot names with each "*" (a generated name) taken from the
// names found at the same place.
std::string fill_stars(const std::string& want, const std::string& got) {
    std::vector<std::string> w, g;
    // Both strings are cut into words the same way, so that word k of one can be set against word
    // k of the other. With "mo_y *" wanted and "mo_y u1" found, the result is "mo_y u1".
    for (auto pair : {std::make_pair(&want, &w), std::make_pair(&got, &g)}) {
        size_t at = 0;
        // With <= an empty string still gives one empty word: at is 0, the word ends at 0, and at
        // becomes 1, which ends the loop. Other strings end the same way, one past their size.
        while (at <= pair.first->size()) {
            size_t end = pair.first->find(' ', at);
            if (end == std::string::npos) end = pair.first->size();
            pair.second->push_back(pair.first->substr(at, end - at));
            at = end + 1;
        }
    }
    std::string out;
    // Fixed words stay as they are, so a wrong name still fails the comparison. A "*" with no word
    // found at its place stays a star and fails too. Otherwise a star accepts whatever it finds,
    // which is why the callers check the statuses as well.
    for (size_t k = 0; k < w.size(); k++) out += (k ? " " : "") + (w[k] == "*" && k < g.size() ? g[k] : w[k]);
    return out;
}

// Turns each recorded message into its selector followed by its atoms, as in "list mo_lb_1
// mo_lb_2". A message without atoms is the selector alone, with no trailing space, so "bang"
// compares equal.
std::vector<std::string> probe_texts(platform_probe* p) {
    std::vector<std::string> v;
    for (auto& m : platform_probe_messages(p))
        v.push_back(std::string(m.selector->s_name) +
                    (m.atoms.empty() ? "" : " " + text_of_atoms((long)m.atoms.size(), m.atoms.data())));
    return v;
}

}  // namespace

// Flags 0 is used here, so the inlets get private copies. Of the four inlet letters in "eE4x", 'e'
// and 'E' make buffer stores and '4' a list store, while 'x' adds an inlet without either; hence 4
// inlets, 2 buffer stores and 1 list store.
TEST(BufferObjectMore, SetupWithSeveralStoresAndGivenNames) {
    // In the first case 'e' takes mo_x and drops mo_w, as it has room for one buffer; 'E' takes
    // both elements, and the number 6 asks for a generated name. That gives statuses {2} and {2,
    // 3}. Empty sublists and a missing second entry also lead to one generated slot.
    struct {
        const char* names;
        const char* store0;  // the 'e' outlet
        const char* store1;  // the 'E' outlet, "*" for a generated name
        std::vector<int> st0, st1;
    } cases[] = {
        {"[mo_x mo_w] [mo_y 6]", "mo_x", "mo_y *", {2}, {2, 3}},
        {"mo_x [mo_y mo_z]", "mo_x", "mo_y mo_z", {2}, {2, 2}},
        {"5", "*", "*", {3}, {3}},
        {"mo_x mo_y", "mo_x", "mo_y", {2}, {2}},
        {"[] []", "*", "*", {3}, {3}},
    };
    // Taken before the loop and compared after each case, so a buffer~ leaked by one case is
    // reported with that case's names.
    long before = platform_buffer_count();
    for (auto& c : cases) {
        t_orvobufobj* x = make("eE4x", "eE", c.names, 0);
        EXPECT_EQ(x->num_inlets, 4);
        // Starts at 1 because the leftmost inlet is the object itself and needs no proxy.
        for (long i = 1; i < 4; i++) EXPECT_NE(x->proxies[i], nullptr) << i;
        EXPECT_EQ(x->header.numstores, 1);
        EXPECT_EQ(x->header.numouts, 2);
        EXPECT_EQ(x->header.numllllouts, 0);
        ASSERT_EQ(x->num_in_stores, 2);
        // The limit is 1 for an 'e' store; 0 on the 'E' store means no limit, which is what lets
        // it be resized to several slots.
        EXPECT_EQ(orvobufobj_get_store(x, ORVOBUFOBJ_INLET, 0)->max, 1);
        EXPECT_EQ(orvobufobj_get_store(x, ORVOBUFOBJ_INLET, 1)->max, 0);
        // private copies of the inputs are made and registered at once
        for (long i = 0; i < 2; i++) {
            EXPECT_EQ(statuses(x, ORVOBUFOBJ_INLET, i), std::vector<int>{3});
            EXPECT_TRUE(orvobufobj_is_buf_autoassigned(x, ORVOBUFOBJ_INLET, i, 0));
            EXPECT_EQ(orvo_hashtab_getcount(orvobufobj_get_inlet_buffer_name(x, i, 0)), 1);
        }
        EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 0), c.st0) << c.names;
        EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 1), c.st1) << c.names;
        std::string got0 = names_of(x, ORVOBUFOBJ_OUTLET, 0), got1 = names_of(x, ORVOBUFOBJ_OUTLET, 1);
        std::string want0 = fill_stars(c.store0, got0), want1 = fill_stars(c.store1, got1);
        EXPECT_EQ(got0, want0) << c.names;
        EXPECT_EQ(got1, want1) << c.names;
        // In outnames the name of an 'e' store stands bare, while an 'E' store has a sublist even
        // for a single name: "mo_x mo_y" reads back as "[mo_x [mo_y]]".
        EXPECT_EQ(support_llll_text(x->outnames), "[" + want0 + " [" + want1 + "]]") << c.names;
        // every linked slot holds the buffer~ of its name
        for (long i = 0; i < 2; i++)
            for (long j = 0; j < (long)(i ? c.st1.size() : c.st0.size()); j++)
                EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, i, j),
                          orvo_buffer_getobject(orvobufobj_get_outlet_buffer_name(x, i, j)));
        // Freeing the object takes the generated buffers and the inlet copies with it. The ones
        // made for given names are left for free_named, so the count is back at its start just
        // after both steps.
        object_free(x);
        free_named({"mo_x", "mo_y", "mo_z"});
        EXPECT_EQ(platform_buffer_count(), before) << c.names;
    }
}

TEST(BufferObjectMore, SetupUnderCopyNamingNamesNoOutput) {
    long before = platform_buffer_count();
    // Init and setup are run apart so that the naming policy can be set in between. Under copy
    // naming an outlet slot waits for an input to refer to, so setup makes no buffer~ and leaves
    // the slots borrowed and unnamed.
    t_orvobufobj* x = orvobufobj_init(alloc_obj(), REFS);
    t_atom a;
    atom_setsym(&a, gensym("copy"));
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    orvobufobj_setup(x, "E", "eE", nullptr);
    EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 0), std::vector<int>{ORVO_BUFSTATUS_BORROWED});
    EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 1), std::vector<int>{ORVO_BUFSTATUS_BORROWED});
    EXPECT_EQ(names_of(x, ORVOBUFOBJ_OUTLET, 0), "-");
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 1, 0), nullptr);
    // There is still one entry for each buffer outlet, although neither has a name yet.
    EXPECT_EQ(x->outnames->size, 2);
    EXPECT_EQ(platform_buffer_count(), before);
    // back to static: the outputs get buffers of their own at once
    atom_setsym(&a, gensym("static"));
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 0), std::vector<int>{ORVO_BUFSTATUS_GENERATED});
    EXPECT_NE(orvobufobj_get_outlet_buffer_obj(x, 1, 0), nullptr);
    // One generated buffer~ for each of the two outlets; both belong to the object and go when it
    // is freed below.
    EXPECT_EQ(platform_buffer_count(), before + 2);
    object_free(x);
    EXPECT_EQ(platform_buffer_count(), before);
}

// One outlet slot is moved from its generated buffer to a user's buffer and then to a name that
// does not exist yet, and a second object joins that last name. The registry count follows the
// sharing, and the last object to go takes the buffer with it.
TEST(BufferObjectMore, LinkingASlotByHand) {
    long before = platform_buffer_count();
    t_buffer_obj* user = make_buffer("mo_user", 20, 1, 44100, ramp);
    t_orvobufobj* x = make("E", "E");
    // Kept so that the test can still ask about the generated buffer once the slot points
    // elsewhere.
    t_symbol* first = orvobufobj_get_outlet_buffer_name(x, 0, 0);

    // out of range: an error and no change
    orvobufobj_buffer_link(x, ORVOBUFOBJ_OUTLET, 0, 1, gensym("mo_user"));
    // Store 2 does not exist, as "E" makes a single outlet store; the call before it misses on the
    // slot index instead. Both are refused with the same text, hence two equal errors.
    orvobufobj_buffer_link(x, ORVOBUFOBJ_OUTLET, 2, 0, gensym("mo_user"));
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>(2, "Can't reference to buffer."));
    EXPECT_EQ(orvobufobj_get_outlet_buffer_name(x, 0, 0), first);
    platform_clear_posts();

    // a generated slot linked elsewhere under static naming lets its buffer go
    orvobufobj_buffer_link(x, ORVOBUFOBJ_OUTLET, 0, 0, gensym("mo_user"));
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 0), user);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_name(x, 0, 0), gensym("mo_user"));
    EXPECT_FALSE(orvo_buffer_symbol_is_buffer(first));
    EXPECT_EQ(orvo_hashtab_getcount(first), 0);
    EXPECT_EQ(orvo_hashtab_getcount(gensym("mo_user")), 0);  // a user's buffer is never counted
    // Just the user's buffer is left over the starting count, since the generated one went with
    // the link.
    EXPECT_EQ(platform_buffer_count(), before + 1);

    // a missing name under status 3 makes a registered buffer~
    orvobufobj_buffer_link(x, ORVOBUFOBJ_OUTLET, 0, 0, gensym("mo_fresh"));
    t_buffer_obj* fresh = orvobufobj_get_outlet_buffer_obj(x, 0, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(orvo_buffer_getobject(gensym("mo_fresh")), fresh);
    EXPECT_EQ(orvo_hashtab_getcount(gensym("mo_fresh")), 1);
    EXPECT_TRUE(support_post_texts().empty());

    // a second object linking to that registered name counts it up
    t_orvobufobj* y = make("E", "E");
    t_symbol* y_own = orvobufobj_get_outlet_buffer_name(y, 0, 0);
    orvobufobj_resize_store(y, ORVOBUFOBJ_OUTLET, 0, 2, 0);  // slot 1: status 1, no reference yet
    EXPECT_EQ(orvobufobj_get_outlet_buffer_ref(y, 0, 1), nullptr);
    orvobufobj_buffer_link(y, ORVOBUFOBJ_OUTLET, 0, 1, gensym("mo_fresh"));
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(y, 0, 1), fresh);
    EXPECT_EQ(orvo_hashtab_getcount(gensym("mo_fresh")), 2);
    // The link raised the count of mo_fresh, yet the slot does not pass as autoassigned: being
    // counted in the registry and being the object's own slot are separate things.
    EXPECT_FALSE(orvobufobj_is_buf_autoassigned(y, ORVOBUFOBJ_OUTLET, 0, 1));

    // the host gives no reference: an error, and the slot holds nothing
    orvobufobj_resize_store(y, ORVOBUFOBJ_OUTLET, 0, 3, 0);
    platform_buffer_fail_ref_new(1);
    orvobufobj_buffer_link(y, ORVOBUFOBJ_OUTLET, 0, 2, gensym("mo_user"));
    // Turned off again straight after the link, so that references made later in the run are not
    // refused as well.
    platform_buffer_fail_ref_new(0);
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"Can't create new buffer reference."});
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(y, 0, 2), nullptr);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_name(y, 0, 2), nullptr);

    // Freeing y takes mo_fresh from 2 to 1, so the buffer stays for x; freeing x then drops the
    // last count and the buffer goes. The user's mo_user was not counted and outlives both
    // objects.
    object_free(y);
    EXPECT_FALSE(orvo_buffer_symbol_is_buffer(y_own));
    EXPECT_EQ(orvo_buffer_getobject(gensym("mo_fresh")), fresh);  // x still holds it
    EXPECT_EQ(orvo_hashtab_getcount(gensym("mo_fresh")), 1);
    object_free(x);
    EXPECT_FALSE(orvo_buffer_symbol_is_buffer(gensym("mo_fresh")));
    EXPECT_EQ(orvo_buffer_getobject(gensym("mo_user")), user);
    object_free(user);
    EXPECT_EQ(platform_buffer_count(), before);
}

TEST(BufferObjectMore, DynamicLinksKeepEarlierBuffersUntilReleased) {
    long before = platform_buffer_count();
    t_orvobufobj* x = make("E", "E");
    t_atom a;
    // The policy can be given as an integer atom, as here, or as a symbol such as "static" below.
    atom_setlong(&a, ORVOBUFOBJ_NAMING_DYNAMIC);
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    EXPECT_EQ(x->naming, ORVOBUFOBJ_NAMING_DYNAMIC);
    std::vector<t_symbol*> seen;
    for (int r = 0; r < 3; r++) {
        orvobufobj_refresh_outlet_names(x, 0);
        seen.push_back(orvobufobj_get_outlet_buffer_name(x, 0, 0));
    }
    for (t_symbol* s : seen) EXPECT_TRUE(orvo_buffer_symbol_is_buffer(s));
    // Exactly the three generations in seen: under dynamic naming each refresh links the slot to a
    // new buffer~ and keeps the earlier ones alive, and nothing from the set-up is left beside
    // them.
    EXPECT_EQ(platform_buffer_count(), before + 3);
    // a float atom is not a policy: nothing changes, nothing is released
    atom_setfloat(&a, 1.);
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    EXPECT_EQ(x->naming, ORVOBUFOBJ_NAMING_DYNAMIC);
    EXPECT_EQ(platform_buffer_count(), before + 3);
    // setting the policy again frees every generation at once
    atom_setsym(&a, gensym("static"));
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    for (t_symbol* s : seen) EXPECT_FALSE(orvo_buffer_symbol_is_buffer(s));
    EXPECT_EQ(x->generated_outnames->size, 0);
    object_free(x);
    EXPECT_EQ(platform_buffer_count(), before);
}

// Each reference is fetched through the accessor for its side and then compared with the general
// accessor that takes the side as an argument, so the two paths have to agree on the reference,
// its buffer~ and its name.
TEST(BufferObjectMore, ReferencesAndTheirNames) {
    t_buffer_obj* user = make_buffer("mo_ref_in", 10, 2, 48000, ramp);
    t_orvobufobj* x = make("E", "E", "mo_ref_out");
    support_llll_ptr names(support_llll_build("[mo_ref_in]"));
    orvobufobj_store_buffer_list(x, names.get(), 0, 0);
    struct {
        e_orvobufobj_in_out side;
        t_buffer_ref* ref;
        const char* name;
    } cases[] = {
        {ORVOBUFOBJ_INLET, orvobufobj_get_inlet_buffer_ref(x, 0, 0), "mo_ref_in"},
        {ORVOBUFOBJ_OUTLET, orvobufobj_get_outlet_buffer_ref(x, 0, 0), "mo_ref_out"},
    };
    for (auto& c : cases) {
        ASSERT_NE(c.ref, nullptr) << c.name;
        EXPECT_EQ(c.ref, orvobufobj_get_stored_buffer_ref(x, c.side, 0, 0));
        EXPECT_EQ(buffer_ref_getobject(c.ref), orvobufobj_get_stored_buffer_obj(x, c.side, 0, 0));
        EXPECT_EQ(orvo_bufferref_to_name(c.ref), gensym(c.name));
    }
    // Under REFS the inlet slot refers to the user's buffer~ itself and not to a copy.
    EXPECT_EQ(buffer_ref_getobject(cases[0].ref), user);
    // out of range on any index or side
    EXPECT_EQ(orvobufobj_get_stored_buffer_ref(x, ORVOBUFOBJ_INLET, 0, 1), nullptr);
    EXPECT_EQ(orvobufobj_get_stored_buffer_ref(x, ORVOBUFOBJ_INLET, 0, -1), nullptr);
    EXPECT_EQ(orvobufobj_get_stored_buffer_ref(x, ORVOBUFOBJ_OUTLET, 1, 0), nullptr);
    EXPECT_EQ(orvobufobj_get_stored_buffer_ref(x, ORVOBUFOBJ_OUTLET, -1, 0), nullptr);
    EXPECT_EQ(orvobufobj_get_stored_buffer_ref(x, (e_orvobufobj_in_out)2, 0, 0), nullptr);
    EXPECT_EQ(orvobufobj_get_inlet_buffer_ref(x, 3, 0), nullptr);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_ref(x, 0, 5), nullptr);
    // a reference to a name with no buffer has no name; nor has no reference
    t_buffer_ref* dangling = buffer_ref_new((t_object*)x, gensym("mo_ref_nothing"));
    EXPECT_EQ(orvo_bufferref_to_name(dangling), nullptr);
    // This reference was made by the test and sits in no slot, so freeing x would not release it.
    object_free(dangling);
    EXPECT_EQ(orvo_bufferref_to_name(nullptr), nullptr);
    object_free(x);
    free_named({"mo_ref_out"});
    object_free(user);
}

// A polybuffer~ and a buffer~ are looked up by separate functions, and neither accepts the other's
// class. The yes-or-no test and the object lookup are checked together for each name, with null
// and unbound names giving nothing in both.
TEST(BufferObjectMore, LookupByClass) {
    t_object* poly = platform_polybuffer_new("mo_poly", 2, 10, 1, 44100);
    t_buffer_obj* buf = make_buffer("mo_plain", 10, 1, 44100, ramp);
    struct {
        t_symbol* s;
        long is_buffer, is_poly;
    } cases[] = {
        {gensym("mo_poly"), 0, 1},  {gensym("mo_poly.2"), 1, 0},  // a member is a buffer~ of its own
        {gensym("mo_plain"), 1, 0}, {gensym("mo_unbound_name"), 0, 0}, {nullptr, 0, 0},
    };
    for (auto& c : cases) {
        // Gives the null case a printable label, since reading s_name through a null symbol would
        // crash.
        const char* n = c.s ? c.s->s_name : "(null)";
        EXPECT_EQ(orvo_buffer_symbol_is_buffer(c.s), c.is_buffer) << n;
        EXPECT_EQ(orvo_polybuffer_symbol_is_polybuffer(c.s), c.is_poly) << n;
        EXPECT_EQ(orvo_buffer_getobject(c.s) != nullptr, c.is_buffer != 0) << n;
        EXPECT_EQ(orvo_polybuffer_getobject(c.s) != nullptr, c.is_poly != 0) << n;
    }
    EXPECT_EQ(orvo_polybuffer_getobject(gensym("mo_poly")), poly);
    object_free(buf);
    object_free(poly);
}

TEST(BufferObjectMore, ParsingAMessageExpandsPolybuffers) {
    t_object* poly = platform_polybuffer_new("mo_pp", 2, 10, 1, 44100);
    t_orvobufobj* x = make("E4", "E");
    // The selector "list" is dropped, but another selector counts as the first element: "mo_pp"
    // with "[ c ]" parses as [mo_pp [c]], and the name is then replaced by its two members. The
    // last case leaves a bracket open, so it gives null and an error.
    struct {
        const char* sel;
        const char* atoms;
        const char* list;  // null: does not parse
    } cases[] = {
        {"list", "a mo_pp b", "[a mo_pp.1 mo_pp.2 b]"},
        {"mo_pp", "[ c ]", "[mo_pp.1 mo_pp.2 [c]]"},
        {"list", "[ mo_pp", nullptr},
    };
    for (auto& c : cases) {
        platform_clear_posts();
        std::vector<t_atom> av = atoms_of(c.atoms);
        t_llll* ll = orvobufobj_parse_gimme(x, 0, gensym(c.sel), (long)av.size(), av.data());
        if (!c.list) {
            EXPECT_EQ(ll, nullptr) << c.atoms;
            EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"Bad input llll"});
            continue;
        }
        ASSERT_NE(ll, nullptr) << c.atoms;
        EXPECT_TREE(ll, c.list);
        // The parsed list belongs to the caller, which has to free it.
        llll_free(ll);
    }
    object_free(x);
    object_free(poly);
}

// The registry maps a buffer name to a count. Storing a name enters it with 0, counting up affects
// names already entered, and clipping cuts a count down to at most 1.
TEST(BufferObjectMore, RegistryCounts) {
    t_symbol* n = gensym("mo_reg_name");
    orvo_hashtab_inccount(n);  // absent names stay absent
    EXPECT_EQ(orvo_hashtab_getcount(n), 0);
    t_atom_long c;
    // A count of 0 is returned both for a name that is absent and for one just stored, so the
    // table itself has to be asked to tell the two apart.
    EXPECT_NE(hashtab_lookuplong(orvo_hashtab_get(), n, &c), MAX_ERR_NONE);
    orvo_hashtab_store(n);
    for (int i = 0; i < 4; i++) orvo_hashtab_inccount(n);
    EXPECT_EQ(orvo_hashtab_getcount(n), 4);
    orvo_hashtab_clipcount(n);
    EXPECT_EQ(orvo_hashtab_getcount(n), 1);
    orvo_hashtab_store(n);  // storing again overwrites the count
    EXPECT_EQ(orvo_hashtab_getcount(n), 0);
    orvo_hashtab_clipcount(n);  // 0 stays 0
    EXPECT_EQ(orvo_hashtab_getcount(n), 0);
    EXPECT_EQ(hashtab_lookuplong(orvo_hashtab_get(), n, &c), MAX_ERR_NONE);

    // the raw release: count down, then unregister, freeing only with the flag
    long before = platform_buffer_count();
    t_buffer_obj* b = make_buffer("mo_reg_buf", 4, 1, 44100, ramp);
    t_symbol* bn = gensym("mo_reg_buf");
    orvo_hashtab_store(bn);
    orvo_hashtab_inccount(bn);
    orvo_hashtab_inccount(bn);
    orvobufobj_buffer_release_raw(nullptr, nullptr, bn, 1);  // no buffer: nothing
    orvobufobj_buffer_release_raw(nullptr, b, nullptr, 1);   // no name: nothing
    EXPECT_EQ(orvo_hashtab_getcount(bn), 2);
    // With two registrations one release lowers the count to 1 and leaves the buffer~ alone, even
    // though the flag asks for freeing.
    orvobufobj_buffer_release_raw(nullptr, b, bn, 1);
    EXPECT_EQ(orvo_hashtab_getcount(bn), 1);
    EXPECT_TRUE(orvo_buffer_symbol_is_buffer(bn));
    // The count is 1, so the name is unregistered; with the flag at 0 the buffer~ itself stays.
    // The next release finds no entry and does nothing, even with the flag at 1.
    orvobufobj_buffer_release_raw(nullptr, b, bn, 0);  // last registration, kept
    EXPECT_NE(hashtab_lookuplong(orvo_hashtab_get(), bn, &c), MAX_ERR_NONE);
    EXPECT_TRUE(orvo_buffer_symbol_is_buffer(bn));
    orvobufobj_buffer_release_raw(nullptr, b, bn, 1);  // no longer registered: nothing
    EXPECT_TRUE(orvo_buffer_symbol_is_buffer(bn));
    orvo_hashtab_store(bn);  // count 0 also goes at once
    orvobufobj_buffer_release_raw(nullptr, b, bn, 1);
    EXPECT_FALSE(orvo_buffer_symbol_is_buffer(bn));
    EXPECT_EQ(platform_buffer_count(), before);
    // The registry is shared by the whole test run, so the name stored by hand is taken out again.
    hashtab_chuckkey(orvo_hashtab_get(), n);
}

// The list of generated names is not proof of ownership. Releasing it frees a buffer~ just when
// the registry knows its name, so a user's name that got into the list is dropped from it while
// its buffer survives.
TEST(BufferObjectMore, ReleasingGeneratedNamesSparesUnregisteredOnes) {
    long before = platform_buffer_count();
    t_orvobufobj* x = make("E", "E");
    t_symbol* gen = orvobufobj_get_outlet_buffer_name(x, 0, 0);
    // a user's buffer whose name shows up in the list is not the object's
    t_buffer_obj* user = make_buffer("mo_rel_user", 4, 1, 44100, ramp);
    orvobufobj_llll_subssymbol(x->generated_outnames, gensym("mo_rel_user"), 0, 1, 0);
    EXPECT_EQ(orvobufobj_llll_getsymbol(x->generated_outnames, 0, 1, 0), gensym("mo_rel_user"));
    orvobufobj_release_generated_outnames(x);
    EXPECT_FALSE(orvo_buffer_symbol_is_buffer(gen));
    EXPECT_EQ(orvo_buffer_getobject(gensym("mo_rel_user")), user);
    EXPECT_EQ(x->generated_outnames->size, 0);
    object_free(x);
    object_free(user);
    EXPECT_EQ(platform_buffer_count(), before);
}

TEST(BufferObjectMore, ResizingStores) {
    long before = platform_buffer_count();
    t_orvobufobj* x = make("eE", "eE", nullptr, 0);
    // a one-buffer store never grows past one slot
    EXPECT_EQ(orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 0, 3, 1), 1);
    EXPECT_EQ(orvobufobj_resize_store(x, ORVOBUFOBJ_INLET, 0, 4, 1), 1);
    // growing with creation: private inlet copies and named outputs, all registered
    EXPECT_EQ(orvobufobj_resize_store(x, ORVOBUFOBJ_INLET, 1, 3, 1), 3);
    EXPECT_EQ(orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 1, 3, 1), 3);
    for (auto side : {ORVOBUFOBJ_INLET, ORVOBUFOBJ_OUTLET}) {
        EXPECT_EQ(statuses(x, side, 1), std::vector<int>(3, ORVO_BUFSTATUS_GENERATED));
        for (long j = 0; j < 3; j++) {
            t_symbol* s = orvobufobj_get_stored_buffer_name(x, side, 1, j);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(orvo_hashtab_getcount(s), 1);
        }
    }
    // Set-up made two inlet copies and two outlet buffers; growing both 'E' stores from 1 slot to
    // 3 added two on each side, so 2 + 2 + 4.
    EXPECT_EQ(platform_buffer_count(), before + 2 + 2 + 4);
    // without creation new slots stay empty
    EXPECT_EQ(orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 1, 5, 0), 5);
    EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 1)[4], ORVO_BUFSTATUS_BORROWED);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 1, 4), nullptr);
    // the same count does nothing; down to 0 leaves no slot to reach
    EXPECT_EQ(orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 1, 5, 1), 5);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 1, 4), nullptr);
    EXPECT_EQ(orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 1, 0, 1), 0);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 1, 0), nullptr);
    // The outlet 'e' store still has its slot and the 'E' store has none, giving 1. The inlets
    // have 1 + 3 = 4.
    EXPECT_EQ(orvobufobj_get_num_stored_buffers(x, ORVOBUFOBJ_OUTLET), 1);
    EXPECT_EQ(orvobufobj_get_num_stored_buffers(x, ORVOBUFOBJ_INLET), 4);
    // growing back under static naming finds the names made before
    EXPECT_EQ(orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 1, 2, 1), 2);
    // The names are now read back from the stored list, so the slots count as named and not as
    // generated. Shrinking kept their buffers, which is why the total below is still the 8 reached
    // above.
    EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 1), std::vector<int>(2, ORVO_BUFSTATUS_NAMED));
    EXPECT_EQ(platform_buffer_count(), before + 8);
    object_free(x);
    EXPECT_EQ(platform_buffer_count(), before);
}

TEST(BufferObjectMore, StoringIntoOutletSlots) {
    t_buffer_obj* src = make_buffer("mo_st_src", 6, 2, 22050, ramp);
    t_orvobufobj* x = make("E", "E");
    // The pointer is kept to tell cloning from relinking: a clone changes the contents behind this
    // same object, while a link would put another object in the slot.
    t_buffer_obj* own = orvobufobj_get_outlet_buffer_obj(x, 0, 0);
    orvobufobj_store_buffer(x, ORVOBUFOBJ_OUTLET, 0, 0, nullptr);
    EXPECT_EQ(support_post_texts(post_kind::error), std::vector<std::string>{"Buffer has no name!"});
    orvobufobj_store_buffer(x, ORVOBUFOBJ_OUTLET, 0, 3, gensym("mo_st_src"));  // no such slot
    // static naming: the named buffer is cloned into the slot's own buffer
    orvobufobj_store_buffer(x, ORVOBUFOBJ_OUTLET, 0, 0, gensym("mo_st_src"));
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 0), own);
    EXPECT_EQ(buffer_contents(own), buffer_contents(src));
    EXPECT_EQ(buffer_getchannelcount(own), 2);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(own), 22050);
    // emptying and copying the format between slots
    orvobufobj_store_empty_buffer(x, ORVOBUFOBJ_OUTLET, 0, 0);
    // An emptied buffer~ has 0 frames, 1 channel and the rate 44100, whatever it held before.
    EXPECT_EQ(buffer_getframecount(own), 0);
    EXPECT_EQ(buffer_getchannelcount(own), 1);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(own), 44100);
    orvobufobj_store_empty_buffer(x, ORVOBUFOBJ_OUTLET, 0, 9);  // harmless
    support_llll_ptr names(support_llll_build("[mo_st_src]"));
    orvobufobj_store_buffer_list(x, names.get(), 0, 0);
    // the format is the rate and the channel count, not the length
    orvobufobj_store_copy_format(x, ORVOBUFOBJ_INLET, 0, 0, ORVOBUFOBJ_OUTLET, 0, 0);
    EXPECT_EQ(buffer_getframecount(own), 0);
    EXPECT_EQ(buffer_getchannelcount(own), 2);
    EXPECT_DOUBLE_EQ(buffer_getsamplerate(own), 22050);
    // Emptied again to set the channel count back to 1. The source format has 2 channels, so
    // finding 1 after the next call proves that nothing was copied.
    orvobufobj_store_empty_buffer(x, ORVOBUFOBJ_OUTLET, 0, 0);
    platform_clear_posts();
    orvobufobj_store_copy_format(x, ORVOBUFOBJ_INLET, 0, 4, ORVOBUFOBJ_OUTLET, 0, 0);  // no source: nothing
    EXPECT_EQ(buffer_getchannelcount(own), 1);
    EXPECT_TRUE(support_post_texts().empty());
    // copy naming: the slot refers to the named buffer itself
    t_atom a;
    atom_setsym(&a, gensym("copy"));
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    orvobufobj_store_buffer(x, ORVOBUFOBJ_OUTLET, 0, 0, gensym("mo_st_src"));
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 0), src);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_name(x, 0, 0), gensym("mo_st_src"));
    object_free(x);
    // The slot merely referred to the user's buffer~, so it is still there once the object has
    // gone.
    EXPECT_EQ(orvo_buffer_getobject(gensym("mo_st_src")), src);
    object_free(src);
}

TEST(BufferObjectMore, OutnameShapes) {
    long before = platform_buffer_count();
    // In "7 [mo_on_d 8 mo_on_e]" the 7 asks for a generated name in the 'e' store, and the sublist
    // grows the 'E' store to three slots with statuses 2, 3 and 2. A lone "mo_on_a" names the
    // first store and leaves the second with a generated buffer.
    struct {
        const char* value;
        const char* store0;  // 'e'; "*" a generated name
        const char* store1;  // 'E'
        std::vector<int> st0, st1;
    } cases[] = {
        {"[mo_on_a mo_on_b] mo_on_c", "mo_on_a", "mo_on_c", {2}, {2}},
        {"7 [mo_on_d 8 mo_on_e]", "*", "mo_on_d * mo_on_e", {3}, {2, 3, 2}},
        {"[] []", "*", "*", {3}, {3}},
        {"mo_on_a", "mo_on_a", "*", {2}, {3}},
    };
    for (auto& c : cases) {
        t_orvobufobj* x = make("E", "eE");
        std::vector<t_atom> av = atoms_of(c.value);
        orvobufobj_setattr_outname(x, nullptr, (long)av.size(), av.data());
        EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 0), c.st0) << c.value;
        EXPECT_EQ(statuses(x, ORVOBUFOBJ_OUTLET, 1), c.st1) << c.value;
        std::string got0 = names_of(x, ORVOBUFOBJ_OUTLET, 0), got1 = names_of(x, ORVOBUFOBJ_OUTLET, 1);
        std::string want0 = fill_stars(c.store0, got0), want1 = fill_stars(c.store1, got1);
        EXPECT_EQ(got0, want0) << c.value;
        EXPECT_EQ(got1, want1) << c.value;
        EXPECT_EQ(support_llll_text(x->outnames), "[" + want0 + " [" + want1 + "]]") << c.value;
        // the getter writes the names out; an allocated array is refused
        long ac = 0;
        t_atom* out = nullptr;
        orvobufobj_getattr_outname(x, nullptr, &ac, &out);
        EXPECT_GT(ac, 0);
        // The second call works on a copy of the count, so that a refused call which changed it
        // would show up. It is refused because out already points to an array.
        long ac2 = ac;
        platform_clear_posts();
        orvobufobj_getattr_outname(x, nullptr, &ac2, &out);
        EXPECT_EQ(support_post_texts(), std::vector<std::string>{"Error in llll_Max_attr_get!"});
        EXPECT_EQ(ac2, ac);
        sysmem_freeptr(out);
        object_free(x);
        free_named({"mo_on_a", "mo_on_b", "mo_on_c", "mo_on_d", "mo_on_e"});
        EXPECT_EQ(platform_buffer_count(), before) << c.value;
    }
}

TEST(BufferObjectMore, ListBangAndBufferOutlets) {
    // outlets from the left: buffer names, a list in text form, a bang
    t_orvobufobj* x = alloc_obj();
    orvobufobj_init(x, REFS);
    x->header.outtypes = gensym("t");
    support_llll_ptr names(support_llll_build("[[mo_lb_1 mo_lb_2]]"));
    // Outlets are numbered from the left but the letters run from the right: in "b4E" the 'E' is
    // outlet 0, the '4' outlet 1 and the 'b' outlet 2. The output types have to be set after init
    // and before this call.
    orvobufobj_setup(x, "E", "b4E", names.get());
    ASSERT_EQ(x->header.numouts, 3);
    platform_probe* p0 = platform_probe_new((t_object*)x, 0);
    platform_probe* p1 = platform_probe_new((t_object*)x, 1);
    platform_probe* p2 = platform_probe_new((t_object*)x, 2);
    support_llll_ptr ll(support_llll_build("[1 [2 x] 3]"));
    orvobufobj_outlet_llll(x, 1, ll.get());
    orvobufobj_outlet_bang(x, 2);
    orvobufobj_outlet_buffer(x, 0);
    for (long n : {-1L, 1L, 2L, 3L}) orvobufobj_outlet_buffer(x, n);  // no buffer store there
    std::vector<t_symbol*> two = {gensym("mo_lb_1"), gensym("mo_lb_2")};
    orvobufobj_outlet_symbol_list(x, 0, 0, two.data());  // nothing
    // A single name goes out as the message itself, with the name as selector; two or more go as a
    // "list". The call before it has a count of 0 and sends nothing.
    orvobufobj_outlet_symbol_list(x, 0, 1, two.data());
    EXPECT_EQ(probe_texts(p0), (std::vector<std::string>{"list mo_lb_1 mo_lb_2", "mo_lb_1"}));
    EXPECT_EQ(probe_texts(p1), std::vector<std::string>{"list 1 [ 2 x ] 3"});
    EXPECT_EQ(probe_texts(p2), std::vector<std::string>{"bang"});
    platform_probe_free(p0);
    platform_probe_free(p1);
    platform_probe_free(p2);
    object_free(x);
    free_named({"mo_lb_1", "mo_lb_2"});
}

TEST(BufferObjectMore, DoubleClickShowsTheFirstTenSlots) {
    t_orvobufobj* x = make("E", "E");
    orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 0, 12, 1);
    // Frees the buffer~ behind the object's back. The slot keeps its place, and its reference then
    // gives null instead of a stale pointer.
    object_free(orvobufobj_get_outlet_buffer_obj(x, 0, 3));  // an emptied slot still takes a place
    ASSERT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 3), nullptr);
    platform_clear_posts();
    object_method(x, gensym("dblclick"));
    EXPECT_EQ(support_post_texts(post_kind::warn),
              std::vector<std::string>{"More than 10 buffers stored as output. Only first 10 buffers shown"});
    std::vector<long> views;
    for (long j = 0; j < 12; j++) {
        t_buffer_obj* b = orvobufobj_get_outlet_buffer_obj(x, 0, j);
        views.push_back(b ? platform_buffer_viewcount(b) : -1);
    }
    // Slot 3 has no buffer left but still uses up one of the ten places, so the last one shown is
    // slot 9, and slots 10 and 11 have no views.
    EXPECT_EQ(views, (std::vector<long>{1, 1, 1, -1, 1, 1, 1, 1, 1, 1, 0, 0}));
    // ten or fewer: no warning, every buffer shown
    orvobufobj_resize_store(x, ORVOBUFOBJ_OUTLET, 0, 2, 1);
    platform_clear_posts();
    orvobufobj_dblclick(x);
    EXPECT_TRUE(support_post_texts().empty());
    // The view count adds up over both double-clicks: this buffer was also among the first ten,
    // and shrinking to two slots kept it.
    EXPECT_EQ(platform_buffer_viewcount(orvobufobj_get_outlet_buffer_obj(x, 0, 1)), 2);
    object_free(x);
}

// The last argument of the per-store count decides about trailing empty slots: 1 leaves them out,
// 0 counts the slots as they are. A store index out of range gives 0.
TEST(BufferObjectMore, StoredCountsOverSeveralStores) {
    t_buffer_obj* full = make_buffer("mo_cnt_full", 5, 1, 44100, ramp);
    t_orvobufobj* x = make("eEE", "E");
    orvobufobj_resize_store(x, ORVOBUFOBJ_INLET, 1, 3, 0);
    orvobufobj_resize_store(x, ORVOBUFOBJ_INLET, 2, 2, 0);
    EXPECT_EQ(orvobufobj_get_num_stored_buffers(x, ORVOBUFOBJ_INLET), 1 + 3 + 2);
    // an empty slot before a full one is counted; only the trailing ones are skipped
    support_llll_ptr names(support_llll_build("[mo_cnt_missing 5 mo_cnt_full]"));
    platform_clear_posts();
    orvobufobj_store_buffer_list(x, names.get(), 1, 0);
    // Slots 0 and 1 hold no buffer~ but come before the full slot 2, so all three count. In store
    // 2 below, both slots are empty and trailing, which gives 0 with the flag and 2 without.
    EXPECT_EQ(orvobufobj_get_num_inlet_stored_buffers(x, 1, 1), 3);
    EXPECT_EQ(orvobufobj_get_num_inlet_stored_buffers(x, 2, 1), 0);
    EXPECT_EQ(orvobufobj_get_num_inlet_stored_buffers(x, 2, 0), 2);
    EXPECT_EQ(orvobufobj_get_num_inlet_stored_buffers(x, 7, 0), 0);
    EXPECT_EQ(orvobufobj_get_num_outlet_stored_buffers(x, 1, 0), 0);
    // importing into a slot that holds no buffer sends nothing anywhere
    orvobufobj_importreplace_buffer(x, ORVOBUFOBJ_INLET, 1, 0, gensym("mo_cnt_file.wav"));
    // Slot 2 holds mo_cnt_full, so this call gets through while the one on slot 0 does not; that
    // is why exactly one message is expected.
    orvobufobj_importreplace_buffer(x, ORVOBUFOBJ_INLET, 1, 2, gensym("mo_cnt_file.wav"));
    ASSERT_EQ(platform_buffer_messages(full).size(), 1u);
    EXPECT_EQ(message_text(platform_buffer_messages(full)[0]), "importreplace mo_cnt_file.wav");
    object_free(x);
    object_free(full);
}

TEST(BufferObjectMore, WriteMessagesPickAnOutputSlot) {
    t_orvobufobj* x = make("E", "E", "[mo_wr_1 mo_wr_2]");
    t_buffer_obj* b[2] = {orvo_buffer_getobject(gensym("mo_wr_1")), orvo_buffer_getobject(gensym("mo_wr_2"))};
    // A leading integer picks the output, counted from 1, and is not passed on: "2" sends a bare
    // "writeau" to the second buffer. 0 and -1 pick none. Without an integer the first buffer gets
    // the message, so the float in "2.5" goes along as an argument.
    struct {
        const char* atoms;
        int target;  // -1: none
        const char* received;
    } cases[] = {
        {"", 0, "writeau"},  {"0 f.au", -1, nullptr},   {"-1 f.au", -1, nullptr},
        {"2", 1, "writeau"}, {"2.5", 0, "writeau 2.5"},
    };
    for (auto& c : cases) {
        for (auto* buf : b) platform_buffer_clear_messages(buf);
        std::vector<t_atom> av = atoms_of(c.atoms);
        orvobufobj_writegeneral(x, gensym("writeau"), (long)av.size(), av.data());
        // Both buffers are checked in each case, so a message that also reached the wrong one
        // would fail.
        for (int k = 0; k < 2; k++) {
            std::vector<std::string> want;
            if (k == c.target) want.push_back(c.received);
            EXPECT_EQ(message_texts(b[k]), want) << c.atoms << " buffer " << k;
        }
    }
    object_free(x);
    free_named({"mo_wr_1", "mo_wr_2"});
}

TEST(BufferObjectMore, TheObjectMutexCanBeTakenAgainAfterRelease) {
    t_orvobufobj* x = make("E", "E");
    orvobufobj_mutex_lock(x);
    orvobufobj_mutex_unlock(x);
    orvobufobj_mutex_lock(x);
    // The same thread already holds the mutex and must still be refused, so this check needs a
    // mutex that is not recursive.
    EXPECT_NE(systhread_mutex_trylock(x->mutex), 0);  // held
    orvobufobj_mutex_unlock(x);
    // A result of 0 means the try succeeded and the mutex is now held, so it has to be unlocked
    // before the object is freed.
    EXPECT_EQ(systhread_mutex_trylock(x->mutex), 0);
    systhread_mutex_unlock(x->mutex);
    object_free(x);
}

TEST(BufferObjectMore, CopyNamingOverPrivateCopiesFreesThemWithTheObject) {
    t_buffer_obj* user = make_buffer("mo_cp_in", 8, 1, 44100, ramp);
    // Counted after the user's buffer was made, so that buffer is included and the final
    // comparison covers just what the object made.
    long before = platform_buffer_count();
    t_orvobufobj* x = make("E", "E", nullptr, ORVOBUFOBJ_FLAG_ALLOW_COPY_NAMING);
    t_atom a;
    atom_setsym(&a, gensym("copy"));
    orvobufobj_setattr_naming(x, nullptr, 1, &a);
    support_llll_ptr names(support_llll_build("[mo_cp_in]"));
    orvobufobj_store_buffer_list(x, names.get(), 0, 0);
    // The refresh has to follow the storing: it points the outlet slot at the buffer that the
    // inlet slot holds by then.
    orvobufobj_refresh_outlet_names(x, 0);
    // the output is the object's private copy of the input
    t_buffer_obj* own = orvobufobj_get_inlet_buffer_obj(x, 0, 0);
    ASSERT_NE(own, user);
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(x, 0, 0), own);
    EXPECT_EQ(buffer_contents(own), buffer_contents(user));
    // Inlet and outlet slot share one private buffer~ here, and the count afterwards shows that
    // freeing the object gets rid of it.
    object_free(x);
    EXPECT_EQ(platform_buffer_count(), before);
    object_free(user);
}

TEST(BufferObjectMore, ADynamicObjectGivesBackTheNamesItBorrowed) {
    long before = platform_buffer_count();
    t_orvobufobj* a = make("E", "E");
    t_symbol* made = orvobufobj_get_outlet_buffer_name(a, 0, 0);
    t_orvobufobj* b = make("E", "E");
    t_atom v;
    atom_setsym(&v, gensym("dynamic"));
    orvobufobj_setattr_naming(b, nullptr, 1, &v);
    atom_setsym(&v, made);
    orvobufobj_setattr_outname(b, nullptr, 1, &v);  // b names its output after a's buffer
    EXPECT_EQ(orvobufobj_get_outlet_buffer_obj(b, 0, 0), orvo_buffer_getobject(made));
    // One count for the object that made the buffer~ and one for the object that named its output
    // after it. Freeing b has to give back just its own, so that a's buffer lives until a is
    // freed.
    EXPECT_EQ(orvo_hashtab_getcount(made), 2);
    object_free(b);
    EXPECT_EQ(orvo_hashtab_getcount(made), 1);
    object_free(a);
    EXPECT_FALSE(orvo_buffer_symbol_is_buffer(made));
    EXPECT_EQ(platform_buffer_count(), before);
}

TEST(BufferObjectMore, ANativeListIsExpandedInACopy) {
    t_object* poly = platform_polybuffer_new("mo_np", 2, 10, 1, 44100);
    t_orvobufobj* x = make("E4", "E");
    support_llll_ptr sent(support_llll_build("[a [mo_np] b]"));
    // Noted before the parse, so that a reference kept on the sender's list would show at the end.
    int32_t refs = sent->refcount;
    t_atom pn;
    // A native list travels as a single number that identifies it, under the selector "lumo.llll",
    // and not as its elements.
    atom_setlong(&pn, llll_phonenumber(sent.get()));
    t_llll* got = orvobufobj_parse_gimme(x, 0, gensym("lumo.llll"), 1, &pn);
    ASSERT_NE(got, nullptr);
    // Expanding the polybuffer~ name changes the list, here inside a sublist, so it has to happen
    // in a copy; the sender may still use its own.
    EXPECT_NE(got, sent.get());
    EXPECT_TREE(got, "[a [mo_np.1 mo_np.2] b]");
    // the sender's list is neither changed nor kept
    EXPECT_TREE(sent.get(), "[a [mo_np] b]");
    EXPECT_EQ(sent->refcount, refs);
    llll_free(got);
    object_free(x);
    object_free(poly);
}

TEST(BufferObjectMore, ASymbolListIsCappedAtTheHostMessageSize) {
    t_orvobufobj* x = make("E", "E");
    platform_probe* p = platform_probe_new((t_object*)x, 0);
    // 40000 does not fit a signed 16-bit count and would wrap to -25536, so the list has to be cut
    // to 32767 before it is sent.
    std::vector<t_symbol*> many(40000, gensym("mo_many"));
    orvobufobj_outlet_symbol_list(x, 0, (long)many.size(), many.data());
    auto sent = platform_probe_messages(p);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].selector, gensym("list"));
    // The surplus 7233 symbols are dropped, not sent in a second message.
    EXPECT_EQ(sent[0].atoms.size(), 32767u);
    platform_probe_free(p);
    object_free(x);
}
