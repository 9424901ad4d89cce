/*
 * Copies a simulated application into the platform's RunningApplication record. The executable
 * path is derived only when a bundle path exists. A terminated application is never reported
 * active, whatever the caller passes.
 */
#include "platform/sim/SimRunningApp.h"

namespace orvane::platform::sim {

RunningApplication SimRunningApp::snapshot(bool isActive) const {
    RunningApplication app;
    app.pid = pid;
    app.bundleIdentifier = bundleIdentifier;
    app.localizedName = name;
    app.bundlePath = bundlePath;
    if (bundlePath)
        app.executablePath = *bundlePath / "Contents" / "MacOS" / name;
    app.launchDate = launchDate;
    app.isTerminated = isTerminated;
    app.isActive = isActive && !isTerminated;
    app.isFinishedLaunching = finishedLaunching;
    app.isTerminal = reportedAsTerminal;
    return app;
}

} // namespace orvane::platform::sim
