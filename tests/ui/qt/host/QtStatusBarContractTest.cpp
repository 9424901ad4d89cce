#include "tests/platform/contract/ContractTesting.h"
#include "tests/platform/contract/StatusBarContract.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <memory>
#include <optional>
#include <string_view>

namespace orvane::platform {
namespace {

// The tray menu holding an entry of that title: the menus are the application's top-level widgets.
QMenu* qtMenuHolding(std::string_view title, QAction*& found) {
    const QString wanted = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu)
            continue;
        for (QAction* action : menu->actions())
            if (action->text() == wanted) {
                found = action;
                return menu;
            }
    }
    return nullptr;
}

// The tray host's items on Qt's offscreen platform. The offscreen platform has no tray, so the world says there is one
// (the items are then real tray icons that nothing displays) until the test makes the bar refuse. Qt keeps no list of
// tray icons to count. A choice opens the item's menu as the tray does and clicks the entry where the menu draws it.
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
        QAction* action = nullptr;
        QMenu* menu = qtMenuHolding(title, action);
        if (!menu)
            return ADD_FAILURE() << "no menu holds " << title, true;
        menu->popup(QPoint(0, 0));
        if (!QTest::qWaitForWindowExposed(menu))
            return ADD_FAILURE() << "the menu did not open", true;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        menu->hide();
        // What the choice sent was posted to the main loop before this stop.
        desktop.loop.post([this] { desktop.loop.stop(); });
        desktop.loop.run();
        return true;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(QtHost, StatusBarContract, QtStatusBarWorld, testsupport::ImplementationName);

} // namespace
} // namespace orvane::platform
