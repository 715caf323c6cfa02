// Clearing every store and list outlet of a list object, in each of the four
// object kinds.
#include "framework_support.h"

#include "foundation/lumo_mem.h"

namespace {

std::vector<std::string> shots(platform_probe* p) {
    std::vector<std::string> out;
    for (auto& m : platform_probe_messages(p)) out.push_back(text_of_message(m));
    return out;
}

}  // namespace

TEST(ListCleanupKinds, EveryKindEmptiesItsStoresAndListOutlets) {
    struct {
        long kind;
        void (*cleanup)(t_object*);
    } cases[] = {
        {LLLLOBJ_VANILLA, llllobj_cleanup_vanilla},
        {LLLLOBJ_MSP, llllobj_cleanup_msp},
        {LLLLOBJ_UI, llllobj_cleanup_ui},
        {LLLLOBJ_UIMSP, llllobj_cleanup_uimsp},
    };
    for (auto& c : cases) {
        // from the left: a native list outlet, a bang outlet, a text list outlet
        t_object* x = lltest_new(c.kind, "4b4", 2, "@out nt");
        ASSERT_NE(x, nullptr) << c.kind;
        platform_probe* native = platform_probe_new(x, 0);
        platform_probe* text = platform_probe_new(x, 2);
        llllobj_store_llll(x, c.kind, list_of("1 2"), 0);
        llllobj_store_llll(x, c.kind, list_of("[3]"), 1);
        llllobj_gunload_llll(x, c.kind, list_of("a b"), 0);
        llllobj_gunload_llll(x, c.kind, list_of("4 5"), 2);
        c.cleanup(x);

        t_llllobj_store* stores = llllobj_get_incache(x, c.kind);
        ASSERT_NE(stores, nullptr) << c.kind;
        EXPECT_EQ(stores[0].ll->size, 0u) << c.kind;
        EXPECT_EQ(stores[0].ll, stores[1].ll) << c.kind;  // one empty list shared by the stores
        t_llllobj_out* outs = llllobj_get_out(x, c.kind);
        ASSERT_NE(outs, nullptr) << c.kind;
        ASSERT_NE(outs[0].ll, nullptr) << c.kind;
        EXPECT_EQ(outs[0].ll->size, 0u) << c.kind;
        EXPECT_EQ(outs[0].ll, outs[2].ll) << c.kind;  // and one by the list outlets
        EXPECT_EQ(outs[1].ll, nullptr) << c.kind;     // the bang outlet holds no list

        llllobj_shoot_llll(x, c.kind, 0);
        llllobj_shoot_llll(x, c.kind, 2);
        EXPECT_EQ(shots(native), std::vector<std::string>{"lumo.llll " + std::to_string(llll_phonenumber(outs[0].ll))})
            << c.kind;
        EXPECT_EQ(shots(text), std::vector<std::string>{"null"}) << c.kind;
        platform_probe_free(native);
        platform_probe_free(text);
        object_free(x);
    }
}
