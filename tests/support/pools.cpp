// Binds every test program's list library to the installed lumo package and
// registers the pools' handed-out counts as balance counters, so that a test
// that loses or double-frees a list or an element fails where it happens.
#include "fixture.h"
#include "foundation/lumo_mem.h"

void support_start_pools(void) {
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    lumo_setup(platform_lumo());
    support_add_balance_counter("lists handed out", llll_pool_handed_out);
    support_add_balance_counter("elements handed out", llllelem_pool_handed_out);
}
