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
    static constexpr bool kShowsWindows = true;
    sim::SimApplicationWindows windows;
    ApplicationWindows& port() { return windows; }
};

struct LinuxApplicationWindowsWorld {
    static constexpr std::string_view kName = "Linux";
    // Headless: windows exist as records and are never shown.
    static constexpr bool kShowsWindows = false;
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

TYPED_TEST(ApplicationWindowsContract, AWindowMadeFromASpecIsListedUnseenAndStaysListedWhenOrderedOutOrClosed) {
    auto& windows = this->windows();
    const WindowSpec spec{.title = "Настройки", .contentSize = {1000, 760}, .style = {.resizable = true}};
    const WindowID window = windows.makeWindow(spec, {.viewName = "settings", .viewModel = std::make_shared<int>(7)});
    EXPECT_EQ(windows.windows(), std::vector<WindowID>{window});
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_FALSE(windows.keyWindow());
    windows.makeKeyAndOrderFront(window);
    EXPECT_EQ(windows.isVisible(window), TypeParam::kShowsWindows);
    EXPECT_EQ(windows.keyWindow().has_value(), TypeParam::kShowsWindows);
    windows.orderOut(window);
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_FALSE(windows.keyWindow());
    windows.makeKeyAndOrderFront(window);
    windows.close(window);
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_EQ(windows.windows(), std::vector<WindowID>{window});
}

TYPED_TEST(ApplicationWindowsContract, AShownWindowTellsWhenItStopsBeingKey) {
    auto& windows = this->windows();
    const WindowID first = windows.makeWindow({.title = "first"}, {});
    const WindowID second = windows.makeWindow({.title = "second"}, {});
    int resigned = 0;
    auto observer = windows.addResignKeyObserver(first, [&] { ++resigned; });
    windows.makeKeyAndOrderFront(first);
    windows.makeKeyAndOrderFront(second);
    EXPECT_EQ(resigned, TypeParam::kShowsWindows ? 1 : 0);
    EXPECT_EQ(windows.keyWindow(), TypeParam::kShowsWindows ? std::optional(second) : std::nullopt);
    if (TypeParam::kShowsWindows) {
        EXPECT_EQ(windows.windows().front(), second);
    }
}

} // namespace

TEST(SimApplicationWindows, TheCloseButtonAsksTheShouldCloseHandlerWhichMayKeepTheWindowOpen) {
    sim::SimApplicationWindows windows;
    const WindowID window = windows.makeWindow({.title = "Ошибка в диктовке"}, {});
    windows.makeKeyAndOrderFront(window);
    int asked = 0;
    bool agree = false;
    windows.setShouldCloseHandler(window, [&] {
        ++asked;
        return agree;
    });
    EXPECT_FALSE(windows.clickCloseButton(window));
    EXPECT_TRUE(windows.isVisible(window));
    agree = true;
    EXPECT_TRUE(windows.clickCloseButton(window));
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_EQ(asked, 2);
    windows.makeKeyAndOrderFront(window);
    windows.setShouldCloseHandler(window, {});
    EXPECT_TRUE(windows.clickCloseButton(window)) << "without a handler the window closes";
}

} // namespace orvane::platform
