#pragma once

#include "platform/Log.h"
#include "platform/StatusBar.h"

#include <functional>
#include <memory>

namespace orvane::concurrency {
class Executor;
}

namespace orvane::ui {

// The status bar as the desktop's system tray: an item is a QSystemTrayIcon showing the item's image (the symbol,
// or the letter drawn into its square, in the tray's text colour) with its menu. Where no tray is available (no
// tray host on the display, the offscreen platform) an item comes without a button: its owner then knows the bar
// refused it, and the application stays reachable through its windows and a second launch. The menu's entries validate
// when it opens and send their actions on the main executor. Main thread only.
class QtStatusBar final : public platform::StatusBar {
public:
    // `trayAvailable` answers whether the desktop has a tray now (Qt's own test by default).
    QtStatusBar(concurrency::Executor& main, platform::Logger logger, std::function<bool()> trayAvailable = {});
    std::unique_ptr<platform::StatusItem> makeSquareItem() override;

private:
    concurrency::Executor& main_;
    platform::Logger logger_;
    std::function<bool()> trayAvailable_;
};

} // namespace orvane::ui
