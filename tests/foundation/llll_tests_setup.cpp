// Start-up of this test program for the list tests: the common-symbols
// table. The fixture binds the library to the shared pools and checks the
// pools' handed-out counts after every test.
#include "fixture.h"
#include "foundation/llll_commonsyms.h"

namespace {

void llll_tests_start(void) {
    if (!_llllobj_common_symbols) llllobj_common_symbols_init();
}

support_on_start llll_tests_hook(llll_tests_start);

}  // namespace
