#pragma once

#include "concurrency/Subscription.h"
#include "orvane/shell/AppGraph.h"
#include "orvane/shell/OrvaneBootstrap.h"

namespace orvane {

// The run-time object graph as the launch bootstrap builds it once the launch is admitted: the composition root and
// the launch completion it needs. Until a window manager exists, a request for the status window is logged. Main
// thread only.
class ShellRuntime final : public LaunchedRuntime {
public:
    ShellRuntime(concurrency::Runtime& runtime, platform::Platform platform,
                 const TavrinLaunchPresentationState& presentation);

    AppGraph& graph() { return graph_; }

    bool hasFinishedLaunching() const override { return hasFinishedLaunching_; }
    void setPendingReopenRequest() override { pendingReopenRequest_ = true; }
    void showStatusWindow() override;

private:
    void finishLaunching();

    platform::Application& application_;
    AppGraph graph_;
    bool hasFinishedLaunching_ = false;
    bool pendingReopenRequest_ = false;
    concurrency::Subscription didFinishLaunching_;
};

} // namespace orvane
