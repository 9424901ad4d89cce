#pragma once

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Task.h"
#include "orvane/foundation/FoundationServices.h"
#include "platform/Platform.h"

namespace orvane {

// The composition root: the one place that reads the Platform struct. It builds every long-lived service of the
// application in a fixed order, handing each the single ports and services it uses. `stop()` cancels the graph's
// tasks and drains its queues; destruction then runs in reverse order of construction. The runtime and the ports
// must outlive the graph.
class AppGraph {
public:
    AppGraph(concurrency::Runtime& runtime, platform::Platform platform);
    ~AppGraph();
    AppGraph(const AppGraph&) = delete;
    AppGraph& operator=(const AppGraph&) = delete;

    concurrency::Runtime& runtime() { return runtime_; }
    // Tasks and queues that live as long as the graph; services start theirs here so that `stop()` reaches them.
    concurrency::ServiceScope& scope() { return scope_; }
    FoundationServices& foundation() { return foundation_; }

    // Awaited on the main executor before the graph is destroyed.
    concurrency::Task<void> stop();

private:
    concurrency::Runtime& runtime_;
    platform::Platform platform_;
    concurrency::ServiceScope scope_;
    FoundationServices foundation_;
};

} // namespace orvane
