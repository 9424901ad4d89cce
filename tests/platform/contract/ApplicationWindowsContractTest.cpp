/*
 * Runs the shared ApplicationWindowsContract typed tests against the simulated and the headless
 * Linux window models, each built over the same WindowContractScreens. It then adds one Linux-only
 * test of a host that has no screens at all.
 */
#include "tests/platform/contract/ApplicationWindowsContract.h"
#include "platform/linux/HeadlessApplicationWindows.h"
#include "platform/linux/HeadlessDesktopPorts.h"
#include "platform/sim/SimApplicationWindows.h"
#include "tests/platform/contract/ContractTesting.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvane::platform {
namespace {

struct SimApplicationWindowsWorld {
    static constexpr std::string_view kName = "Sim";
    // Declared before windows so it is constructed first. windows is handed screens at
    // construction, and reordering these members would hand it an object not yet built.
    WindowContractScreens screens;
    sim::SimApplicationWindows windows{screens};
    ApplicationWindows& port() { return windows; }
};

struct LinuxApplicationWindowsWorld {
    static constexpr std::string_view kName = "Linux";
    WindowContractScreens screens;
    linux_host::HeadlessApplicationWindows windows{screens};
    ApplicationWindows& port() { return windows; }
};

using ModelImplementations = ::testing::Types<SimApplicationWindowsWorld, LinuxApplicationWindowsWorld>;
INSTANTIATE_TYPED_TEST_SUITE_P(Models, ApplicationWindowsContract, ModelImplementations,
                               testsupport::ImplementationName);

} // namespace

// With an empty HeadlessScreens there is no screen to centre on. The frame therefore stays where
// makeWindow put it: origin (0, 0) with the requested 1000 by 760 content size.
TEST(HeadlessApplicationWindows, WithoutADisplayNoWindowHasAScreenAndCentringChangesNothing) {
    linux_host::HeadlessScreens none;
    linux_host::HeadlessApplicationWindows windows(none);
    const WindowID window = windows.makeWindow({.title = "Настройки", .contentSize = {1000, 760}}, {});
    windows.makeKeyAndOrderFront(window);
    EXPECT_FALSE(windows.screen(window));
    EXPECT_FALSE(windows.mainScreen());
    windows.center(window);
    EXPECT_EQ(windows.frame(window), (Rect{{0, 0}, {1000, 760}}));
    EXPECT_TRUE(windows.isVisible(window)) << "the model keeps what the application asked for";
}

} // namespace orvane::platform
