/*
 * Routes captured sample chunks from one long-lived hook to whichever bridge is attached when each
 * chunk arrives. attach swaps the shared pointer under the mutex, and forward copies it under the
 * same mutex before feeding the bridge outside it.
 */
#include "orvane/session/components/RealtimeCaptureSampleRoute.h"

#include "orvane/providers/RealtimeVivoraCaptureBridge.h"

#include <utility>

namespace orvane {

RealtimeCaptureSampleRoute::SampleHook
RealtimeCaptureSampleRoute::hook(std::shared_ptr<RealtimeCaptureSampleRoute> route) {
    return [route = std::move(route)](std::vector<float> samples, double sampleRate) {
        route->forward(std::move(samples), sampleRate);
    };
}

void RealtimeCaptureSampleRoute::attach(std::shared_ptr<RealtimeVivoraCaptureBridge> bridge) {
    std::shared_ptr<RealtimeVivoraCaptureBridge> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(bridge_, std::move(bridge));
    }
    // The previous bridge is released outside the lock: it may be its last owner.
}

void RealtimeCaptureSampleRoute::detach() {
    attach(nullptr);
}

std::shared_ptr<RealtimeVivoraCaptureBridge> RealtimeCaptureSampleRoute::attachedBridge() const {
    std::lock_guard lock(mutex_);
    return bridge_;
}

void RealtimeCaptureSampleRoute::forward(std::vector<float> samples, double sampleRate) const {
    if (samples.empty())
        return;
    // The copy returned by attachedBridge keeps the bridge alive through ingest even if detach
    // runs meanwhile on another thread.
    if (auto bridge = attachedBridge())
        bridge->ingest(std::move(samples), sampleRate);
}

} // namespace orvane
