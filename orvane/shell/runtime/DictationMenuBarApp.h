#pragma once

#include "orvane/shell/runtime/AppMenuCommands.h"
#include "orvane/shell/runtime/OrvaneBootstrap.h"
#include "orvane/shell/runtime/OrvaneDelegate.h"
#include "shared/AppChannelNamespace.h"

#include <memory>

namespace orvane {

// The application object: it makes the delegate the application's delegate, answers the release launch probe,
// refuses a build whose bundle identifier belongs to no channel before any store is opened, puts its commands into the
// main menu, and then owns the launch bootstrap for the rest of the process. The delegate reaches the run-time object
// through the bootstrap: its reopen, its quit decision's status window and its clean-up at termination. Main thread
// only.
class DictationMenuBarApp {
public:
    struct Dependencies {
        OrvaneBootstrap::Dependencies bootstrap;
        PrivacyDiscardSettlement* discards = nullptr;
        // Runs at termination after the run-time object's own clean-up.
        std::function<void()> terminationCleanup;
    };

    // The status of a process whose bundle identifier has no channel contract: "configuration error".
    static constexpr int kMissingChannelContractExitStatus = 78;

    // None when the process was asked to exit before the bootstrap (the probe answered or refused, or no channel
    // contract exists).
    static std::unique_ptr<DictationMenuBarApp> start(Dependencies dependencies);

    OrvaneBootstrap& bootstrap() { return *bootstrap_; }
    OrvaneDelegate& delegate() { return *delegate_; }
    AppMenuCommands& menuCommands() { return *menuCommands_; }
    const AppChannelNamespace::Contract& channelContract() const { return *contract_; }

private:
    DictationMenuBarApp() = default;

    std::unique_ptr<OrvaneDelegate> delegate_;
    std::shared_ptr<AppMenuCommands> menuCommands_;
    const AppChannelNamespace::Contract* contract_ = nullptr;
    std::shared_ptr<OrvaneBootstrap> bootstrap_;
};

} // namespace orvane
