#pragma once

#include "platform/Alerts.h"
#include "platform/Log.h"

namespace orvane {
namespace platform {
class Process;
class SoftwareUpdater;
} // namespace platform
class TavrinManualUpdateAction;

// Whether the build names an update feed: the Info value "SUFeedURL" is text with something left after trimming
// white space and line breaks.
bool isUpdateFeedConfigured(const platform::Process& process);

// The alert of a build whose updates are installed by hand.
platform::AlertRequest manualUpdateAlert();

// What launching does for the update commands, once per run: with a feed and an updater, it starts the updater (and a
// background check when the updater may check and checks automatically) and binds the update action to it; without a
// feed, or on a platform without an updater, every check shows that updates are installed by hand. The updater and
// the once-flag of its start live here, for the whole run. Main thread only.
class LaunchUpdateActivation {
public:
    struct Dependencies {
        const platform::Process& process;
        // None where the platform has no update framework.
        platform::SoftwareUpdater* updater;
        platform::Alerts& alerts;
        platform::Logger logger; // category "app"
    };

    explicit LaunchUpdateActivation(Dependencies dependencies) : deps_(std::move(dependencies)) {}

    // The first call configures `action`; later calls do nothing.
    void activate(TavrinManualUpdateAction& action);

    bool hasActivated() const { return hasActivated_; }
    bool didInitializeUpdater() const { return didInitializeUpdater_; }

private:
    void bindToUpdater(TavrinManualUpdateAction& action);

    Dependencies deps_;
    bool hasActivated_ = false;
    bool didInitializeUpdater_ = false;
};

} // namespace orvane
