// Start-up of the host stand-in.
#include "platform/platform.h"

#include <thread>

namespace {
std::thread::id main_thread_id;
bool started = false;
}  // namespace

void platform_start(void) {
    if (started) return;
    started = true;
    main_thread_id = std::this_thread::get_id();
}
