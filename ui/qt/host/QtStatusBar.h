#pragma once

#include "platform/Log.h"
#include "platform/StatusBar.h"

#include <functional>
#include <memory>

namespace orvane::concurrency {
class Executor;
}

namespace orvane::ui {

class ViewEngine;
class X11SystemTray;

// The status bar as the desktop's system tray: an item is a window the tray embeds (X11SystemTray), drawing the
// item's image (the symbol, or the letter drawn into its square, in the desktop's text colour), named for assistive
// technology by its accessibility label, and opening the item's menu as a popup (QtMenuPopup) on a click of either
// button. On X11 an item always has its icon, also while no tray runs: the panel of a session often starts after the
// application (launch at login), and a tray that starts or restarts later embeds the icon. Off X11 (Qt's offscreen
// platform) there is no tray to follow: an item comes without a button, its owner then knows the bar refused it, and
// the application stays reachable through its windows and a second launch. The menu's entries validate when it opens
// and send their actions on the main executor. Main thread only.
class QtStatusBar final : public platform::StatusBar {
public:
    // Off X11 only: `trayAvailable` answers whether items get a tray icon all the same (none: they come without a
    // button).
    QtStatusBar(concurrency::Executor& main, ViewEngine& views, platform::Logger logger,
                std::function<bool()> trayAvailable = {});
    ~QtStatusBar() override;
    std::unique_ptr<platform::StatusItem> makeSquareItem() override;

private:
    concurrency::Executor& main_;
    ViewEngine& views_;
    platform::Logger logger_;
    std::unique_ptr<X11SystemTray> tray_;
    std::function<bool()> trayAvailable_;
};

} // namespace orvane::ui
