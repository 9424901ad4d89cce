#include "tests/platform/contract/ContractTesting.h"
#include "tests/platform/contract/StatusBarContract.h"
#include "tests/ui/qt/host/MenuPopupTesting.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include <memory>
#include <optional>
#include <string_view>

namespace orvane::platform {
namespace {

// The tray host's items on Qt's offscreen platform. The offscreen platform has no tray, so the world says there is one
// (the items are then real tray icons that no tray embeds) until the test makes the bar refuse. The host keeps no list
// of its items to count. A choice presses the item's icon as the tray hands a click on, and clicks the entry where the
// menu's popup draws it; a menu still open after it (the entry was disabled) is closed with Escape.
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
    bool chooseFromMenu(StatusItem&, std::string_view title) {
        const auto icons = ui::testing::trayIcons();
        if (icons.size() != 1)
            return ADD_FAILURE() << icons.size() << " tray icons, one expected", true;
        ui::testing::pressTrayIcon(*icons.front(), Qt::RightButton);
        const auto popups = ui::testing::openMenuPopups();
        if (popups.size() != 1 || !QTest::qWaitForWindowExposed(popups.front()))
            return ADD_FAILURE() << "the menu did not open", true;
        const QString wanted = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
        if (!ui::testing::clickMenuRow(popups.front(), wanted))
            ADD_FAILURE() << "the menu shows no " << title;
        if (popups.front()->isVisible())
            QTest::keyClick(popups.front(), Qt::Key_Escape);
        EXPECT_FALSE(popups.front()->isVisible()) << "the menu stayed open";
        // What the choice sent was posted to the main loop before this stop.
        desktop.loop.post([this] { desktop.loop.stop(); });
        desktop.loop.run();
        return true;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(QtHost, StatusBarContract, QtStatusBarWorld, testsupport::ImplementationName);

} // namespace
} // namespace orvane::platform
