/*
 * Simulated updater that logs each entry point to the desktop's call log and counts it. The
 * reported can-check state is started_ && canCheck_. start and setCanCheckForUpdates take a
 * snapshot of that state before changing a flag, and publishIfChanged emits only when the combined
 * value actually flipped.
 */
#include "platform/sim/SimSoftwareUpdater.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimSoftwareUpdater::SimSoftwareUpdater(SimDesktop& desktop) : desktop_(desktop) {}

void SimSoftwareUpdater::start() {
    desktop_.record("updater.start");
    ++startCalls_;
    // Example: canCheck_ true and not yet started gives before = false; after starting the value
    // is true, so observers hear true. A second start emits nothing.
    const bool before = canCheckForUpdates();
    started_ = true;
    publishIfChanged(before);
}

concurrency::Subscription SimSoftwareUpdater::observeCanCheckForUpdates(std::function<void(bool)> observer) {
    // The new observer hears the current value at once, before it is connected for later changes.
    observer(canCheckForUpdates());
    return changed_.connect(std::move(observer));
}

void SimSoftwareUpdater::checkForUpdatesInBackground() {
    desktop_.record("updater.backgroundCheck");
    ++backgroundChecks_;
}

void SimSoftwareUpdater::checkForUpdates() {
    desktop_.record("updater.userCheck");
    ++userChecks_;
}

void SimSoftwareUpdater::setCanCheckForUpdates(bool value) {
    const bool before = canCheckForUpdates();
    canCheck_ = value;
    publishIfChanged(before);
}

void SimSoftwareUpdater::publishIfChanged(bool before) {
    if (canCheckForUpdates() != before)
        changed_.emit(canCheckForUpdates());
}

} // namespace orvane::platform::sim
