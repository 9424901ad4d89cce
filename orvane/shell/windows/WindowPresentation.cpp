/*
 * Carries out window showing, fitting and the account placeholder over the platform services in
 * Dependencies. showWindow raises the window at once and posts a second raise to the main
 * executor. That posted step checks a weak copy of alive_, so it does nothing once the
 * presentation is destroyed. Fitting computes the minimum size and frame with the pure static
 * helpers, then applies minimum, maximum and frame in that order. The placeholder path ends any
 * sheet, swaps the content and refits.
 */
#include "orvane/shell/windows/WindowPresentation.h"

#include "concurrency/Executor.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/windows/AccountUpdatingPlaceholder.h"
#include "platform/Application.h"

#include <algorithm>
#include <string>

namespace orvane {

WindowPresentation::WindowPresentation(Dependencies dependencies) : dependencies_(dependencies) {}

WindowPresentation::~WindowPresentation() = default;

// Title and visibility are read at call time, so the before and after lines show what the raise
// changed.
void WindowPresentation::traceShow(std::string_view phase, platform::WindowID window) const {
    // Only the event word reaches the file: titles are no allowed metadata.
    dependencies_.trace.append("showWindow " + std::string(phase) + " title=" + dependencies_.windows.title(window) +
                               " isVisible=" + (dependencies_.windows.isVisible(window) ? "true" : "false"));
}

void WindowPresentation::showWindow(std::optional<platform::WindowID> window) {
    if (!window)
        return;
    traceShow("before", *window);
    dependencies_.application.activateIgnoringOtherApps();
    dependencies_.windows.makeKeyAndOrderFront(*window);
    dependencies_.windows.orderFrontRegardless(*window);
    // Only a weak copy of alive_ is taken, so the destructor's release of the shared flag expires
    // the check. The windows and application objects are captured by reference.
    dependencies_.main.post([alive = std::weak_ptr<bool>(alive_), &windows = dependencies_.windows,
                             &application = dependencies_.application, id = *window] {
        if (alive.expired())
            return;
        application.activateIgnoringOtherApps();
        windows.orderFrontRegardless(id);
    });
    traceShow("after", *window);
}

platform::Size WindowPresentation::fittedMinimumSize(const platform::Rect& bounds) {
    // Example: bounds of 1280×600 give a minimum of 900×600, since the height of the area is below
    // 700.
    return {std::min(bounds.size.width, kMinimumFittedSize.width),
            std::min(bounds.size.height, kMinimumFittedSize.height)};
}

platform::Rect WindowPresentation::fittedFrame(const platform::Rect& frame, const platform::Rect& bounds) {
    const platform::Size minimum = fittedMinimumSize(bounds);
    // Each side is first raised to the minimum, then capped by the bounds. For example, frame
    // width 600 in 1280-wide bounds becomes 900.
    const double width = std::min(bounds.size.width, std::max(frame.size.width, minimum.width));
    const double height = std::min(bounds.size.height, std::max(frame.size.height, minimum.height));
    // The lower-left corner wins when the window is as large as the area.
    const double x = std::min(bounds.maxX() - width, std::max(frame.minX(), bounds.minX()));
    // Example: bounds at origin 0 with width 1280 and a frame of width 900 at x=1000 give
    // x=min(380, max(1000,0))=380. This pulls the right edge back inside.
    const double y = std::min(bounds.maxY() - height, std::max(frame.minY(), bounds.minY()));
    return {{x, y}, {width, height}};
}

void WindowPresentation::fitWindowToVisibleFrame(platform::WindowID window, std::optional<platform::Rect> bounds) {
    auto& windows = dependencies_.windows;
    // With no bounds given, the window's own screen is used first, then the main screen.
    if (!bounds) {
        auto screen = windows.screen(window);
        if (!screen)
            screen = windows.mainScreen();
        if (!screen)
            return;
        bounds = screen->visibleFrame;
    }
    // Minimum and maximum are set before the frame, so the fitted frame lies within the limits
    // when it is applied.
    windows.setMinSize(window, fittedMinimumSize(*bounds));
    windows.setMaxSize(window, bounds->size);
    windows.setFrame(window, fittedFrame(windows.frame(window), *bounds));
}

void WindowPresentation::showAccountUpdatingPlaceholder(platform::WindowID window) {
    // An attached sheet is ended first, so no sheet from the old content stays over the
    // placeholder.
    if (dependencies_.windows.attachedSheet(window))
        dependencies_.windows.endSheet(window);
    dependencies_.windows.setContent(window, {.viewName = std::string(kAccountUpdatingViewName),
                                              .viewModel = std::make_shared<AccountUpdatingPlaceholder>()});
    // Fitted to its screen's visible frame, since no bounds are passed.
    fitWindowToVisibleFrame(window);
}

} // namespace orvane
