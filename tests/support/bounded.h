// Runaway cases (hangs, memory blow-ups) run in a fresh child process of the
// test program under a time limit and an address-space limit, so that a
// regression fails its test instead of hanging the run or taking the machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Limits the calling process: killed after `seconds`, and (outside the
// sanitizer builds, whose shadow memory an address-space limit would refuse)
// no more than `megabytes` of address space.
void support_limit_process(unsigned seconds, long megabytes);

// Runs the statement in a child started afresh, limited as above; the test
// fails unless the child ends normally with no failure of its own.
#define SUPPORT_EXPECT_BOUNDED(seconds, megabytes, statement)                         \
    do {                                                                              \
        std::string support_style_ = GTEST_FLAG_GET(death_test_style);                \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                               \
        EXPECT_EXIT(                                                                  \
            {                                                                         \
                support_limit_process(seconds, megabytes);                            \
                statement;                                                            \
                std::exit(testing::Test::HasFailure() ? 1 : 0);                       \
            },                                                                        \
            testing::ExitedWithCode(0), "");                                          \
        GTEST_FLAG_SET(death_test_style, support_style_);                             \
    } while (0)
