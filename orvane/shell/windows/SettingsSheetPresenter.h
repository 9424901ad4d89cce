#pragma once

#include "platform/ApplicationWindows.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvane {
namespace concurrency {
class Executor;
}

// Shows the settings window's sheets (support, technical report, …) one at a time, each in a window of its own
// attached to the settings window. A sheet asks to go through `dismiss`, typically from its own close action: the
// window is ended and let go a main-executor turn later, so a view is never torn down inside its own click. Main
// thread.
class SettingsSheetPresenter : public std::enable_shared_from_this<SettingsSheetPresenter> {
public:
    static std::shared_ptr<SettingsSheetPresenter> make(platform::ApplicationWindows& windows,
                                                        concurrency::Executor& main);

    // Shows `content` as the sheet of `parent`; a sheet already up is dismissed first. `onDismissed` runs once the
    // sheet is gone, however it went (its own close, a replacement, `dismiss`).
    void present(platform::WindowID parent, const platform::WindowSpec& spec, platform::WindowContent content,
                 std::function<void()> onDismissed = {});
    // Ends the sheet that is up, a turn later; nothing when none is.
    void dismiss();
    // A `dismiss` for a sheet's own close action, holding the presenter weakly.
    std::function<void()> dismissAction();
    std::optional<platform::WindowID> sheet() const { return sheet_ ? std::optional(sheet_->window) : std::nullopt; }

private:
    SettingsSheetPresenter(platform::ApplicationWindows& windows, concurrency::Executor& main)
        : windows_(windows), main_(main) {}
    void endNow();

    struct Shown {
        platform::WindowID parent;
        platform::WindowID window;
        std::function<void()> onDismissed;
    };

    platform::ApplicationWindows& windows_;
    concurrency::Executor& main_;
    std::optional<Shown> sheet_;
};

} // namespace orvane
