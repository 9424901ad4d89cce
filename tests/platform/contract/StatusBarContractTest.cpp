#include "tests/platform/contract/StatusBarContract.h"

#include "platform/linux/HeadlessStatusBar.h"
#include "platform/sim/SimStatusBar.h"
#include "tests/platform/contract/ContractTesting.h"

#include <string_view>

namespace orvane::platform {
namespace {

struct SimStatusBarWorld {
    static constexpr std::string_view kName = "Sim";
    sim::SimStatusBar bar;
    StatusBar& port() { return bar; }
    std::optional<std::size_t> itemsInBar() const { return bar.items().size(); }
    bool refuseButtons() {
        bar.setRefusesButtons(true);
        return true;
    }
    // The only item in the bar; the simulated bar sends a choice at once.
    bool chooseFromMenu(StatusItem&, std::string_view title) {
        (void)bar.choose(title);
        return true;
    }
};

// The stand-in has no bar that could refuse an item.
struct LinuxStatusBarWorld {
    static constexpr std::string_view kName = "Linux";
    linux_host::HeadlessStatusBar bar;
    StatusBar& port() { return bar; }
    std::optional<std::size_t> itemsInBar() const { return bar.itemCount(); }
    bool refuseButtons() { return false; }
    // Nothing is on a screen: no user opens the menu.
    bool chooseFromMenu(StatusItem&, std::string_view) { return false; }
};

using StatusBarImplementations = ::testing::Types<SimStatusBarWorld, LinuxStatusBarWorld>;
INSTANTIATE_TYPED_TEST_SUITE_P(Ports, StatusBarContract, StatusBarImplementations, testsupport::ImplementationName);

} // namespace
} // namespace orvane::platform
