// Boots the platform for a test program and enforces the balance counters.
#include "fixture.h"

namespace {

// Starts the platform, the pools and the registered hooks, then runs the tests with a listener
// that guards against leaks. The listener notes the value of every registered counter when a test
// starts and fails that test if a value differs at its end.
struct balance_counter {
    const char* name;
    long (*count)(void);
    long at_start;
};

// A static inside the function is built on first use, so static initialisers in other files can
// register before main, whatever order they run in.
std::vector<balance_counter>& counters() {
    static std::vector<balance_counter> list;
    return list;
}

std::vector<void (*)(void)>& start_hooks() {
    static std::vector<void (*)(void)> hooks;
    return hooks;
}

class balance_listener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        for (auto& c : counters()) c.at_start = c.count();
        platform_clear_posts();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        for (auto& c : counters()) {
            long now = c.count();
            EXPECT_EQ(c.at_start, now) << "balance counter '" << c.name << "' moved during the test";
        }
    }
};

}  // namespace

void support_add_balance_counter(const char* name, long (*count)(void)) {
    // The starting value of 0 is replaced when the next test starts.
    counters().push_back({name, count, 0});
}

support_on_start::support_on_start(void (*fn)(void)) {
    start_hooks().push_back(fn);
}

std::vector<std::string> support_post_texts() {
    std::vector<std::string> texts;
    for (auto& p : platform_posts()) texts.push_back(p.text);
    return texts;
}

std::vector<std::string> support_post_texts(post_kind kind) {
    std::vector<std::string> texts;
    for (auto& p : platform_posts())
        if (p.kind == kind) texts.push_back(p.text);
    return texts;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    platform_start();
    support_start_pools();
    for (auto fn : start_hooks()) fn();
    // The listener list takes ownership and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new balance_listener);
    return RUN_ALL_TESTS();
}
