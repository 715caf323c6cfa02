// Start-up of this test program for the list tests: the library bound to
// the shared lumo object's pools, the common-symbols table, and the pools'
// handed-out counts checked after every test.
#include "fixture.h"
#include "llll_commonsyms.h"
#include "lumo_mem.h"
#include "platform/lumo_object.h"

namespace {

void llll_tests_start(void) {
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    if (!lumo) lumo_setup(platform_lumo());
    if (!_llllobj_common_symbols) llllobj_common_symbols_init();
    support_add_balance_counter("lists handed out", llll_pool_handed_out);
    support_add_balance_counter("elements handed out", llllelem_pool_handed_out);
}

support_on_start llll_tests_hook(llll_tests_start);

}  // namespace
