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
// item's image (the symbol, or the letter drawn into its square, in the desktop's text colour) and opening the item's
// menu as a popup (QtMenuPopup) on a click of either button. Where no tray is available (no tray owns the display's
// tray selection, the offscreen platform) an item comes without a button: its owner then knows the bar refused it, and
// the application stays reachable through its windows and a second launch. The menu's entries validate when it opens
// and send their actions on the main executor. Main thread only.
class QtStatusBar final : public platform::StatusBar {
public:
    // `trayAvailable` answers whether the desktop has a tray now (the tray selection's owner by default).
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
