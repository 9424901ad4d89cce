#include "platform/ApplicationWindows.h"

#include "platform/linux/HeadlessApplicationWindows.h"
#include "platform/sim/SimApplicationWindows.h"
#include "tests/platform/contract/ContractTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::platform {
namespace {

struct SimApplicationWindowsWorld {
    static constexpr std::string_view kName = "Sim";
    sim::SimApplicationWindows windows;
    ApplicationWindows& port() { return windows; }
};

struct LinuxApplicationWindowsWorld {
    static constexpr std::string_view kName = "Linux";
    linux_host::HeadlessApplicationWindows windows;
    ApplicationWindows& port() { return windows; }
};

template <class World>
class ApplicationWindowsContract : public ::testing::Test {
protected:
    World world;
    ApplicationWindows& windows() { return world.port(); }
};

using ApplicationWindowsImplementations = ::testing::Types<SimApplicationWindowsWorld, LinuxApplicationWindowsWorld>;
TYPED_TEST_SUITE(ApplicationWindowsContract, ApplicationWindowsImplementations, testsupport::ImplementationName);

TYPED_TEST(ApplicationWindowsContract, AnApplicationStartsWithoutWindows) {
    EXPECT_TRUE(this->windows().windows().empty());
    EXPECT_FALSE(this->windows().keyWindow());
    EXPECT_FALSE(this->windows().mainWindow());
}

TYPED_TEST(ApplicationWindowsContract, MadeWindowsAreDistinctListedAndNeitherKeyNorMain) {
    auto& windows = this->windows();
    const WindowID first = windows.makeWindow();
    const WindowID second = windows.makeWindow();
    EXPECT_NE(first, second);
    const std::vector<WindowID> listed = windows.windows();
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_NE(std::find(listed.begin(), listed.end(), first), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), second), listed.end());
    EXPECT_FALSE(windows.keyWindow());
    EXPECT_FALSE(windows.mainWindow());
}

} // namespace
} // namespace orvane::platform
