#include "platform/linux/x11/X11Desktop.h"

#include "platform/linux/UnavailableDesktopServices.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Keymap.h"
#include "platform/linux/x11/X11PrimarySelection.h"
#include "platform/linux/x11/X11ServerClock.h"

namespace orvane::platform::linux_host {

std::expected<std::unique_ptr<X11Desktop>, std::string> X11Desktop::connect(concurrency::Executor& main,
                                                                            Options options) {
    auto connection = X11Connection::open(options.display, std::move(options.onConnectionBreak));
    if (!connection)
        return std::unexpected(connection.error());
    std::unique_ptr<X11Desktop> desktop(new X11Desktop());
    desktop->connection_ = std::move(*connection);
    desktop->keymap_ = std::make_shared<X11Keymap>(desktop->connection_);
    desktop->workspace_ = std::make_unique<X11Workspace>(main, desktop->connection_, std::move(options.workspace),
                                                         std::move(options.desktopEntries));
    desktop->pasteboard_ = X11Pasteboard::create(desktop->connection_, options.pasteboard);
    // The selection is a nicety the other ports do not need: without it the selection probe reads nothing.
    auto primarySelection = X11PrimarySelection::create(desktop->connection_, {.limits = options.pasteboard.limits});
    if (primarySelection) {
        desktop->primarySelection_ = std::move(*primarySelection);
    } else {
        desktop->primarySelection_ = std::make_unique<UnavailablePrimarySelection>();
        desktop->primarySelectionUnavailable_ = primarySelection.error();
    }
    // One tie of the server's key times to the monotonic clock for both ports that stamp keys.
    auto clock = X11ServerClock::measure(*desktop->connection_);
    auto keyboard =
        X11KeyboardEvents::create(main, desktop->connection_, desktop->keymap_, clock,
                                  [workspace = desktop->workspace_.get()] { return workspace->frontmostFacts(); });
    if (!keyboard)
        return std::unexpected(keyboard.error());
    desktop->keyboard_ = std::move(*keyboard);
    auto hotKeys = X11GlobalHotKeys::create(main, desktop->connection_, desktop->keymap_, std::move(clock));
    if (!hotKeys)
        return std::unexpected(hotKeys.error());
    desktop->hotKeys_ = std::move(*hotKeys);
    desktop->screens_ = std::make_unique<X11Screens>(main, desktop->connection_);
    return desktop;
}

X11Desktop::~X11Desktop() {
    // The ports end their listeners before the connection's reader stops.
    screens_.reset();
    hotKeys_.reset();
    keyboard_.reset();
    primarySelection_.reset();
    pasteboard_.reset();
    workspace_.reset();
    keymap_.reset();
}

} // namespace orvane::platform::linux_host
