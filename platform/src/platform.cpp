// Start-up of the host stand-in.
#include "objects_private.h"
#include "buffer_internal.h"

namespace {
bool started = false;
}  // namespace

void platform_start(void) {
    if (started) return;
    started = true;
    common_symbols_init();
    threads_mark_main();
    platform_buffer_setup();
}
