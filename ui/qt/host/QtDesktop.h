#pragma once

#include "platform/linux/DesktopHost.h"
#include "ui/qt/host/DesktopPortalMotion.h"
#include "ui/qt/host/QtAlerts.h"
#include "ui/qt/host/QtApplication.h"
#include "ui/qt/host/QtApplicationWindows.h"
#include "ui/qt/host/QtLocalKeyMonitors.h"
#include "ui/qt/host/QtSavePanels.h"
#include "ui/qt/host/QtScreens.h"
#include "ui/qt/host/QtStatusBar.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/hud/QtHudPanel.h"

#include <QDBusConnection>

#include <memory>

namespace orvane::ui {

// Registers every view the application puts into a window or the HUD panel with the engine: the HUD's ("hud", its
// model a HUDContainerModel, whose animations run on `clocks`), the onboarding, the settings window with its pages and
// sheets, the account-updating placeholder, the feedback composer and the history page.
void registerHostViews(ViewEngine& views, const concurrency::Clocks& clocks);

// Every port the Qt Quick host serves, over one view engine. Made by LinuxPlatform through the host's factory, on
// the Qt application's thread, once the main executor, the log and the process exist.
class QtDesktop final : public platform::linux_host::DesktopHost {
public:
    struct Options {
        // Where the desktop portal is asked for the appearance and the motion; the session bus by default.
        std::optional<QDBusConnection> portalBus = std::nullopt;
        // Off X11: whether status items get a tray icon all the same (none: they come without a button). On X11 the
        // display's tray is followed instead.
        std::function<bool()> trayAvailable = {};
    };

    QtDesktop(const Context& context, Options options);
    ~QtDesktop() override;

    QtApplication& application() override { return application_; }
    QtAlerts& alerts() override { return alerts_; }
    QtSavePanels* savePanels() override { return &savePanels_; }
    QtScreens& screens() override { return screens_; }
    QtApplicationWindows& windows() override { return windows_; }
    QtStatusBar& statusBar() override { return statusBar_; }
    QtHudPanel& hudPanel() override { return hudPanel_; }
    QtLocalKeyMonitors& localKeyMonitors() override { return keyMonitors_; }

    ViewEngine& views() { return views_; }

private:
    ViewEngine views_;
    QtApplication application_;
    DesktopPortalMotion motion_;
    QtAlerts alerts_;
    QtSavePanels savePanels_;
    QtScreens screens_;
    QtApplicationWindows windows_;
    QtStatusBar statusBar_;
    QtHudPanel hudPanel_;
    QtLocalKeyMonitors keyMonitors_;
};

} // namespace orvane::ui
