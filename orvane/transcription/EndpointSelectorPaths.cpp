/*
 * Handles changes of the network path. The monitor's handler only spawns a `handlePathUpdate` task
 * per path, which records the path's kind and status on the queue and passes its signature to
 * `schedulePathDebounce`. The first signature after a start becomes the baseline; a different one
 * cancels the debounce, any probe and the routing pass, starts settling and falls back to the safe
 * default at once. After the quiet time `applyPathChange` ends settling and reruns the routing
 * pass, but only if no newer signature replaced the pending one.
 */
#include "orvane/transcription/EndpointSelector.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"

#include <algorithm>

namespace orvane {
namespace {

// Sleeps through the quiet time without keeping the selector alive, then applies the path if nothing superseded it.
concurrency::Task<void> debounceThenApply(std::weak_ptr<EndpointSelector> weakSelector, std::string signature,
                                          concurrency::Duration quietTime) {
    // `stop` or a newer path change cancels this task; a cancelled sleep ends it without applying
    // anything.
    try {
        co_await concurrency::sleepFor(quietTime);
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    // Cancellation can also arrive just after the sleep has finished, so it is checked again.
    if (concurrency::isCancelled()) {
        co_return;
    }
    // The selector is locked only once the quiet time is over, so a pending debounce never keeps
    // it alive; if it is gone, nothing happens.
    auto selector = weakSelector.lock();
    if (!selector) {
        co_return;
    }
    co_await selector->applyPathChange(std::move(signature));
}

// Sorting makes the text independent of the order the platform reports items in: {"b","a"} and
// {"a","b"} both give "a,b". An empty list gives an empty string.
std::string joinSorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const auto& text : texts) {
        if (!joined.empty()) {
            joined += ",";
        }
        joined += text;
    }
    return joined;
}

} // namespace

// The order of the checks decides the kind of a path that uses several interfaces: Wi-Fi wins over
// wired, and wired over cellular.
std::string_view EndpointSelector::pathKind(const platform::NetworkPath& path) {
    using Kind = platform::NetworkInterfaceKind;
    if (path.usesInterfaceType(Kind::wifi)) {
        return "wifi";
    }
    if (path.usesInterfaceType(Kind::wiredEthernet)) {
        return "wired";
    }
    if (path.usesInterfaceType(Kind::cellular)) {
        return "cellular";
    }
    return "other";
}

std::string EndpointSelector::pathSignature(const platform::NetworkPath& path) {
    std::vector<std::string> interfaces;
    for (const auto& interface : path.availableInterfaces) {
        // Only interfaces the path actually uses enter the signature; interfaces that are merely
        // available do not.
        if (path.usesInterfaceType(interface.kind)) {
            interfaces.push_back(std::string(platform::toString(interface.kind)) + ":" + interface.name);
        }
    }
    // The result has the form "<kind>:<name>,...|status:<status>|gateways:<gateway>,...", with
    // both lists sorted.
    return joinSorted(std::move(interfaces)) + "|status:" + std::string(platform::toString(path.status)) +
           "|gateways:" + joinSorted(path.gateways);
}

void EndpointSelector::startPathMonitor() {
    // Without a monitor factory the path is never watched and none of the steps below run.
    if (!config_.pathMonitors) {
        return;
    }
    pathMonitor_ = config_.pathMonitors->makeMonitor();
    // The handler touches no state: each path enters the actor as a task of its own.
    pathMonitor_->start(*queue_, [weakSelector = weak_from_this(), queue = queue_](const platform::NetworkPath& path) {
        const auto selector = weakSelector.lock();
        if (!selector) {
            return;
        }
        selector->scope_.spawnWeak(weakSelector, *queue, [path](std::shared_ptr<EndpointSelector> kept) {
            return kept->handlePathUpdate(path);
        });
    });
}

concurrency::Task<void> EndpointSelector::handlePathUpdate(platform::NetworkPath path) {
    co_await concurrency::hopTo(*queue_);
    // Kind and status are recorded for every update, even before a start or when the signature is
    // unchanged; only the debounce is gated.
    observedPathSatisfied_ = path.status == platform::NetworkPathStatus::satisfied;
    observedPathKind_ = std::string(pathKind(path));
    co_await schedulePathDebounce(pathSignature(path));
}

concurrency::Task<void> EndpointSelector::schedulePathDebounce(std::string signature) {
    co_await concurrency::hopTo(*queue_);
    // Paths seen before a start are ignored, so the first path after a start becomes the baseline.
    if (!started_) {
        co_return;
    }
    if (!lastPathSignature_) {
        lastPathSignature_ = signature; // the first path after a start is the baseline
        co_return;
    }
    if (signature == *lastPathSignature_) {
        co_return;
    }
    // Cancelling the old debounce and replacing the pending signature together ensure that an
    // older debounce that already woke is dropped by the check in `applyPathChange`.
    pendingPathDebounceTask_.cancel();
    pendingPathSignature_ = signature;
    lastPathSignature_ = signature;
    // Bumping the generation and starting settling before cancelling the probe means a probe
    // result that arrives late no longer counts.
    ++networkObservationGeneration_;
    routingPolicy_.beginSettling();
    activeRequestTask_.cancel();
    probeTask_.cancel();
    pendingPathDebounceTask_ =
        scope_.spawn(*queue_, debounceThenApply(weak_from_this(), signature, config_.pathDebounce));
    // The selector falls back right away; the direct endpoint can only come back through the
    // routing pass run after the debounce.
    co_await fallBackToSafeDefault(ActiveChangeReason::networkPathChange, std::nullopt);
}

concurrency::Task<void> EndpointSelector::applyPathChange(std::string signature) {
    co_await concurrency::hopTo(*queue_);
    // This compares signatures only; a cancelled debounce that still reaches this point does
    // nothing once its signature has been replaced.
    if (!pendingPathSignature_ || *pendingPathSignature_ != signature) {
        co_return; // a newer change superseded this one
    }
    pendingPathSignature_.reset();
    pendingPathDebounceTask_ = {}; // this very task runs the step: forget it without cancelling
    routingPolicy_.endSettling();
    // Settling has just ended, so this pass may probe the direct candidate again and promote it.
    co_await runRoutingProbe();
}

} // namespace orvane
