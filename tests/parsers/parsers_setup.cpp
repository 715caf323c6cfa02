// Start-up of this test program: the common-symbols table.
#include "fixture.h"
#include "foundation/llll_commonsyms.h"

namespace {

void parsers_start(void) {
    if (!_llllobj_common_symbols) llllobj_common_symbols_init();
}

support_on_start parsers_hook(parsers_start);

}  // namespace
