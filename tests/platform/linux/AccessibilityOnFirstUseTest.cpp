/*
 * Checks that AccessibilityOnFirstUse runs its factory only when first queried, not when
 * constructed. Four threads race on that first query, and the factory still runs exactly once.
 * Afterwards every call, including ones that take or return handles, is answered by the one
 * headless port it built.
 */
#include "platform/linux/app/AccessibilityOnFirstUse.h"

#include "platform/linux/HeadlessDesktopPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

TEST(AccessibilityOnFirstUse, ChoosesNothingUntilUsedThenOnceForEveryThread) {
    std::atomic<int> choices{0};
    AccessibilityOnFirstUse accessibility([&choices] {
        ++choices;
        return std::make_unique<HeadlessAccessibility>();
    });
    // Constructing the wrapper alone must not have run the factory.
    EXPECT_EQ(choices.load(), 0);

    std::vector<std::thread> users;
    std::atomic<int> untrusted{0};
    for (int user = 0; user < 4; ++user)
        users.emplace_back([&] {
            if (!accessibility.isProcessTrusted())
                ++untrusted;
        });
    for (auto& user : users)
        user.join();
    EXPECT_EQ(choices.load(), 1);
    // All four threads must get the headless port's untrusted answer, which shows each of them
    // reached the one port.
    EXPECT_EQ(untrusted.load(), 4);
    // Every call goes to the one port chosen: its handles are accepted, its answers given.
    auto systemWide = accessibility.systemWideElement();
    EXPECT_EQ(accessibility.copyAttributeValue(systemWide, "AXRole").error(), AXError::apiDisabled);
    EXPECT_EQ(accessibility.pid(accessibility.applicationElement(42)), 42);
    EXPECT_EQ(choices.load(), 1);
}

} // namespace
} // namespace orvane::platform::linux_host
