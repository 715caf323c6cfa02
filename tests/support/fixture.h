// The test fixture: every test program boots the platform once on its main
// thread and installs the lumo package, and after each test checks that
// every registered balance counter (the pools' handed-out records, for one)
// is back where the test began.
#pragma once

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A counter whose value must be the same before and after every test.
void support_add_balance_counter(const char* name, long (*count)(void));

// Installs the lumo package, binds the library to its pools and checks the
// pools' counts after every test; main calls it once the platform runs.
void support_start_pools(void);

// Texts of the posts recorded since the last clear, of one kind or of all.
std::vector<std::string> support_post_texts();
std::vector<std::string> support_post_texts(post_kind kind);

// Hook run once after the platform starts; programs may set it before main
// through a static initialiser (see support_on_start).
struct support_on_start {
    explicit support_on_start(void (*fn)(void));
};
