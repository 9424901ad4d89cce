#pragma once

#include "concurrency/Subscription.h"

#include <functional>

namespace orvane::platform {

// The software-update framework's standard updater: it checks the build's update feed, shows its own progress and
// result windows and installs. It is made without being started; the application starts it once. Main thread only;
// observers run there.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    // Starts the updater (reads its settings, may schedule its own automatic checks). A second call does nothing.
    virtual void start() = 0;
    // Whether a check can begin now (false while a check runs, or before the updater started).
    virtual bool canCheckForUpdates() const = 0;
    // Delivers the current can-check value at once, then every change, until the subscription ends.
    virtual concurrency::Subscription observeCanCheckForUpdates(std::function<void(bool)> observer) = 0;
    // The user's setting for automatic checks.
    virtual bool automaticallyChecksForUpdates() const = 0;
    // A check without any window unless an update is found.
    virtual void checkForUpdatesInBackground() = 0;
    // A check the user asked for: the framework shows its progress and its answer.
    virtual void checkForUpdates() = 0;
};

} // namespace orvane::platform
