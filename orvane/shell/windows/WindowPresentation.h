#pragma once

#include "platform/ApplicationWindows.h"
#include "platform/Geometry.h"

#include <memory>
#include <optional>

namespace orvane::concurrency {
class Executor;
}
namespace orvane::platform {
class Application;
}

namespace orvane {

class LaunchTrace;

// The window operations every window of the shell goes through: bringing one to the front, fitting one into the
// visible part of its screen, and the placeholder the settings window shows while the account changes. Showing never
// changes the application's activation policy or the window's level. Main thread only.
class WindowPresentation {
public:
    struct Dependencies {
        platform::ApplicationWindows& windows;
        platform::Application& application;
        concurrency::Executor& main;
        const LaunchTrace& trace;
    };

    // The smallest a fitted window gets, unless the visible area itself is smaller.
    static constexpr platform::Size kMinimumFittedSize{900, 700};
    // The view of the account-updating placeholder.
    static constexpr std::string_view kAccountUpdatingViewName = "AccountUpdatingPlaceholder";

    explicit WindowPresentation(Dependencies dependencies);
    ~WindowPresentation();
    WindowPresentation(const WindowPresentation&) = delete;
    WindowPresentation& operator=(const WindowPresentation&) = delete;

    // Activates the application and raises the window (key, front, and front regardless), then once more on the next
    // turn of the main executor, in case the first activation lost a race with the previous application. Traced before
    // and after. Nothing without a window.
    void showWindow(std::optional<platform::WindowID> window);

    // Holds the window inside `bounds` (else the visible frame of its screen, else of the main screen): its minimum
    // size becomes the smaller of kMinimumFittedSize and the bounds, its maximum the bounds, its frame is brought
    // within those sizes and moved inside, set without redisplay. Without any screen nothing changes.
    void fitWindowToVisibleFrame(platform::WindowID window, std::optional<platform::Rect> bounds = std::nullopt);

    // Ends the window's attached sheet, shows the progress placeholder "Обновляем аккаунт…" in it and fits it.
    void showAccountUpdatingPlaceholder(platform::WindowID window);

    // The fitting itself. Pure.
    static platform::Size fittedMinimumSize(const platform::Rect& bounds);
    static platform::Rect fittedFrame(const platform::Rect& frame, const platform::Rect& bounds);

private:
    void traceShow(std::string_view phase, platform::WindowID window) const;

    Dependencies dependencies_;
    // Expires with the presentation: the next-turn step of showWindow checks it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
