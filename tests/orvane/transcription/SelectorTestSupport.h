/*
 * Shared fixtures for EndpointSelector tests: fixed direct and proxy endpoint candidates, a
 * builder for the simulated probe-upload reply, and SelectorRig, which builds a selector on
 * virtual time and records what it reports. A test builds the rig, calls build and start, then
 * moves virtual time with advance and reads state through run-wrapped queries. Fields such as
 * authorization and announcementTime are read only when the callbacks run, so a test may change
 * them at any point. The callbacks capture the rig by this, so the rig must outlive the selector;
 * the destructor stops the selector before any member is destroyed.
 */
#pragma once

#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/transcription/EndpointSelector.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimNetworkPathMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::selectortest {

inline const std::string kDirectURL = "https://direct.test:8443/v1/transcriptions";
// probeRequests counts requests to exactly this URL, which is kept apart from the transcription
// URL on the same host.
inline const std::string kDirectProbeURL = "https://direct.test:8443/v1/probe-upload";
inline const std::string kProxyURL = "https://proxy.test/v1/transcriptions";

// The default candidates of build(): the direct one first, with 1 and false, and the proxy second,
// with 2 and true.
inline EndpointCandidate directCandidate() {
    return {"hetzner-direct", kDirectURL, 1, false, std::nullopt};
}
inline EndpointCandidate proxyCandidate() {
    return {"cloud-run", kProxyURL, 2, true, std::nullopt};
}

// One recorded onActiveChanged call; the defaulted equality lets a test compare the whole changes
// vector with an expected list.
struct ActiveChange {
    std::string url;
    std::string label;
    EndpointSelector::ActiveChangeReason reason;
    friend bool operator==(const ActiveChange&, const ActiveChange&) = default;
};

// The direct server's receipt of a probe upload, after `delay`.
inline platform::sim::SimHttpReply receiptReply(concurrency::Duration delay = {}, int status = 200,
                                                std::int64_t bytes = 98'304) {
    // headDelay holds the reply back on virtual time, so a test can make a probe finish after a
    // chosen delay. The body reports the given byte count.
    platform::sim::SimHttpReply reply;
    reply.status = status;
    reply.headers.set("Content-Type", "application/json");
    reply.body = R"({"ok":true,"bytes_received":)" + std::to_string(bytes) + "}";
    reply.headDelay = delay;
    return reply;
}

// A selector on virtual time, with the simulated network behind its probes and the simulated path monitor; every
// announcement, diagnostic, persistence call and authorization request is recorded.
class SelectorRig {
public:
    concurrency::VirtualTime time;
    // The selector's owner: its stop is the quit.
    concurrency::ServiceScope owner{time};
    platform::sim::SimHttpNetwork network;
    platform::sim::SimHttpSessionFactory sessions{network};
    std::shared_ptr<platform::sim::SimNetworkPathMonitorFactory> paths =
        std::make_shared<platform::sim::SimNetworkPathMonitorFactory>();
    platform::sim::SimLog log;
    std::vector<FriendFlowDiagnostic> diagnostics;
    std::vector<ActiveChange> changes;
    std::vector<std::string> persistence;
    // The authorizationSnapshot callback dereferences this, so it must hold a value whenever the
    // selector asks; authorizationRequests counts those asks.
    std::optional<RoutingAuthorizationSnapshot> authorization = RoutingAuthorizationSnapshot{1, "token"};
    int authorizationRequests = 0;
    // Time the announcement takes (the manager's handler hops to the main thread and back).
    concurrency::Duration announcementTime{0};
    // makeUuid writes ++nextUuid into the last byte, so successive ids differ and a test can tell
    // them apart; the counter wraps after 255.
    std::uint8_t nextUuid = 0;
    // Null until build; start, stop and every query helper dereference it.
    std::shared_ptr<EndpointSelector> selector;

    // Stops the selector so that nothing of it is left waiting on virtual time.
    ~SelectorRig() {
        // run drives stop to completion at the current instant, and runUntilIdle then lets
        // whatever stop released finish.
        if (selector) {
            run(selector->stop());
            time.runUntilIdle();
        }
    }

    EndpointSelector::Configuration configuration(std::vector<EndpointCandidate> candidates) {
        EndpointSelector::Configuration config;
        config.candidates = std::move(candidates);
        // An empty bearer token; authorization reaches the selector through the
        // authorizationSnapshot callback below.
        config.bearerToken = "";
        config.authorizationSnapshot = [this]() -> concurrency::Task<RoutingAuthorizationSnapshot> {
            ++authorizationRequests;
            co_return *authorization;
        };
        config.onActiveChanged = [this](std::string url, std::string label,
                                        EndpointSelector::ActiveChangeReason reason) -> concurrency::Task<void> {
            // The change is recorded before the optional sleep, so it is logged at the moment of
            // announcement. The sleep ignores cancellation, so even a cancelled announcement takes
            // the full announcementTime.
            changes.push_back({std::move(url), std::move(label), reason});
            if (announcementTime.count() > 0) {
                co_await concurrency::sleepForIgnoringCancellation(announcementTime);
            }
        };
        config.diagnostic = [this](const FriendFlowDiagnostic& diagnostic) { diagnostics.push_back(diagnostic); };
        // No stored label or version, so each selector starts with nothing persisted.
        config.persistence.read = [] { return std::pair<std::optional<std::string>, std::optional<std::string>>{}; };
        // Writes and forgets are logged as strings in call order, such as "write <label>
        // <version>" and "forget".
        config.persistence.write = [this](const std::string& label, const std::string& version) {
            persistence.push_back("write " + label + " " + version);
        };
        config.persistence.forget = [this] { persistence.push_back("forget"); };
        config.makeUuid = [this] {
            platform::Uuid uuid;
            uuid.bytes[15] = ++nextUuid;
            return uuid;
        };
        // A session from the simulated factory, so probe requests go to network and show up in its
        // request log.
        config.session = sessions.makeSession({});
        config.pathMonitors = paths;
        return config;
    }

    void build(EndpointSelector::Configuration config) {
        // The selector runs on its own serial queue on virtual time, owned by owner, and logs to
        // log.
        selector = EndpointSelector::make(time.makeSerialQueue("endpoint-selector"), owner, time,
                                          platform::Logger(log, "test", "cloud"), std::move(config));
    }
    void build(std::vector<EndpointCandidate> candidates = {directCandidate(), proxyCandidate()}) {
        build(configuration(std::move(candidates)));
    }

    // Runs `task` on the main executor until nothing is due now, and returns its value.
    template <class T>
    T run(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(time.main(), std::move(task));
        time.runUntilIdle();
        // The check is non-fatal, so a task still pending at this instant is reported as a failure
        // while the test goes on.
        EXPECT_TRUE(handle.isDone()) << "the operation did not finish at this instant";
        if constexpr (!std::is_void_v<T>) {
            return handle.get();
        } else {
            handle.get();
        }
    }
    void start(bool notify = false, bool monitor = true) { run(selector->start(notify, monitor)); }
    void advance(concurrency::Duration d) { time.advance(d); }

    std::string activeLabel() { return run(selector->activeLabel()); }
    DirectPreferredRoutingPolicy policy() { return run(selector->routingPolicy()); }
    EndpointSelector::DispatchRoute dispatch() { return run(selector->dispatchRoute(std::nullopt)); }
    std::size_t probeRequests() const {
        std::size_t count = 0;
        for (const auto& recorded : network.requests()) {
            count += recorded.request.url == kDirectProbeURL ? 1 : 0;
        }
        return count;
    }
    // Keeps the recorded order, so a test can check the sequence of diagnostics for one stage.
    std::vector<FriendFlowDiagnostic> diagnosticsOf(FriendFlowDiagnostic::Stage stage) const {
        std::vector<FriendFlowDiagnostic> found;
        for (const auto& diagnostic : diagnostics) {
            if (diagnostic.stage == stage) {
                found.push_back(diagnostic);
            }
        }
        return found;
    }
};

} // namespace orvane::selectortest
