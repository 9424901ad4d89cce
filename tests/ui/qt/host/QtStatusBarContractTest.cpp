#include "tests/platform/contract/ContractTesting.h"
#include "tests/platform/contract/StatusBarContract.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include <memory>
#include <optional>
#include <string_view>

namespace orvane::platform {
namespace {

// The tray host's items on Qt's offscreen platform. The offscreen platform has no tray, so the world says there is one
// (the items are then real tray icons that nothing displays) until the test makes the bar refuse. Qt keeps no list of
// tray icons to count.
struct QtStatusBarWorld {
    static constexpr std::string_view kName = "Qt";
    std::shared_ptr<bool> trayAvailable = std::make_shared<bool>(true);
    ui::testing::QtDesktopWorld desktop{{.portalBus = QDBusConnection(QStringLiteral("orvane-no-bus")),
                                         .trayAvailable = [available = trayAvailable] { return *available; }}};
    StatusBar& port() { return desktop.desktop.statusBar(); }
    std::optional<std::size_t> itemsInBar() const { return std::nullopt; }
    bool refuseButtons() {
        *trayAvailable = false;
        return true;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(QtHost, StatusBarContract, QtStatusBarWorld, testsupport::ImplementationName);

} // namespace
} // namespace orvane::platform
