#pragma once

#include "concurrency/Signal.h"
#include "platform/SoftwareUpdater.h"

namespace orvane::platform::sim {

class SimDesktop;

// A scriptable updater: it checks nothing, records every call in the desktop's call log ("updater.start",
// "updater.backgroundCheck", "updater.userCheck") and reports the can-check value the test sets. Like the real one, it
// cannot check before it has started, whatever value the test set.
class SimSoftwareUpdater final : public SoftwareUpdater {
public:
    explicit SimSoftwareUpdater(SimDesktop& desktop);

    void start() override;
    bool canCheckForUpdates() const override { return started_ && canCheck_; }
    concurrency::Subscription observeCanCheckForUpdates(std::function<void(bool)> observer) override;
    bool automaticallyChecksForUpdates() const override { return automaticallyChecks_; }
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;

    // Script.
    // The can-check value once started (a check running makes it false); observers hear each change.
    void setCanCheckForUpdates(bool value);
    void setAutomaticallyChecksForUpdates(bool value) { automaticallyChecks_ = value; }

    bool started() const { return started_; }
    int startCalls() const { return startCalls_; }
    int backgroundChecks() const { return backgroundChecks_; }
    int userChecks() const { return userChecks_; }
    std::size_t observerCount() const { return changed_.connectionCount(); }

private:
    void publishIfChanged(bool before);

    SimDesktop& desktop_;
    bool started_ = false;
    bool canCheck_ = true;
    bool automaticallyChecks_ = false;
    int startCalls_ = 0;
    int backgroundChecks_ = 0;
    int userChecks_ = 0;
    concurrency::Signal<bool> changed_;
};

} // namespace orvane::platform::sim
