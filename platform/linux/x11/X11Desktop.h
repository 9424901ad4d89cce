#pragma once

#include "concurrency/Executor.h"
#include "platform/PrimarySelection.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11Screens.h"
#include "platform/linux/x11/X11Workspace.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

class X11Keymap;

// The desktop ports of one X display on one shared connection and reader thread: the clipboard, the primary selection,
// synthetic keys and key monitors, the frontmost application, the screens and the global hot keys. Events reach each
// port's observers on the main executor.
class X11Desktop {
public:
    struct Options {
        // None: $DISPLAY.
        std::optional<std::string> display = {};
        LinuxWorkspace::Options workspace = {};
        // The clipboard's read bounds hold for reads of the primary selection too.
        X11Pasteboard::Options pasteboard = {};
        std::shared_ptr<DesktopEntryIndex> desktopEntries = std::make_shared<DesktopEntryIndex>();
        // Told once, on the connection's thread, when the display's connection breaks while the desktop runs.
        X11Connection::BreakHandler onConnectionBreak = {};
    };

    // The reason when no display answers or it lacks an extension the keys need (the reason names it: XTEST,
    // XKEYBOARD). Without an optional one the desktop runs all the same: without XFixes no read of the primary
    // selection, without RandR one display the size of the root window, without X-Resource no window's process (as for
    // a client on another machine), without XInput 2 no key monitors.
    [[nodiscard]] static std::expected<std::unique_ptr<X11Desktop>, std::string> connect(concurrency::Executor& main,
                                                                                         Options options);
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    X11Pasteboard& pasteboard() { return *pasteboard_; }
    // Answers `unavailable` to every read on a display without XFixes (see primarySelectionUnavailable).
    PrimarySelection& primarySelection() { return *primarySelection_; }
    // Why the primary selection cannot be read on this display; none when it can.
    const std::optional<std::string>& primarySelectionUnavailable() const { return primarySelectionUnavailable_; }
    X11KeyboardEvents& keyboard() { return *keyboard_; }
    X11Workspace& workspace() { return *workspace_; }
    X11Screens& screens() { return *screens_; }
    X11GlobalHotKeys& globalHotKeys() { return *hotKeys_; }
    const std::shared_ptr<X11Connection>& connection() const { return connection_; }

private:
    X11Desktop() = default;

    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<X11Keymap> keymap_;
    std::unique_ptr<X11Workspace> workspace_;
    std::unique_ptr<X11Pasteboard> pasteboard_;
    std::unique_ptr<PrimarySelection> primarySelection_;
    std::optional<std::string> primarySelectionUnavailable_;
    std::unique_ptr<X11KeyboardEvents> keyboard_;
    std::unique_ptr<X11GlobalHotKeys> hotKeys_;
    std::unique_ptr<X11Screens> screens_;
};

} // namespace orvane::platform::linux_host
