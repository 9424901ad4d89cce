/*
 * Builds the app graph and logs the start with process id, bundle identifier (empty when absent)
 * and login-item flag. It then finishes launching: at once if the application runs, else on its
 * did-finish-launching event. A reopen request set before then is held, and the status window is
 * shown once finishing runs.
 */
#include "orvane/shell/ShellRuntime.h"

namespace orvane {

ShellRuntime::ShellRuntime(concurrency::Runtime& runtime, platform::Platform platform,
                           const TavrinLaunchPresentationState& presentation)
    : application_(platform.application), graph_(runtime, platform) {
    const auto& process = platform.process;
    graph_.foundation().loggers.app.notice(
        "application_started", {{"pid", process.processId(), platform::Privacy::publicValue},
                                {"bundle", process.bundleIdentifier().value_or(""), platform::Privacy::publicValue},
                                {"login_item", presentation.isLoginItemLaunch(), platform::Privacy::publicValue}});
    // The launch is admitted only while the application runs, so the platform has usually finished launching by
    // now; otherwise its notification finishes it.
    if (application_.isRunning())
        finishLaunching();
    else
        didFinishLaunching_ =
            application_.addObserver(platform::ApplicationEvent::didFinishLaunching, [this] { finishLaunching(); });
}

void ShellRuntime::finishLaunching() {
    if (hasFinishedLaunching_)
        return;
    hasFinishedLaunching_ = true;
    // exchange reads and clears the pending flag together, so a held reopen shows the status
    // window once.
    if (std::exchange(pendingReopenRequest_, false))
        showStatusWindow();
}

void ShellRuntime::showStatusWindow() {
    graph_.foundation().loggers.app.notice("status_window_requested", {});
}

} // namespace orvane
