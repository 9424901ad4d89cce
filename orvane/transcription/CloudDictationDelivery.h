#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/Task.h"
#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/transcription/ClientHTTPAttemptDiagnostic.h"
#include "orvane/transcription/CloudDictationSubmitBudget.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "platform/Crypto.h"
#include "platform/network/HttpSession.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace orvane {

class CloudDictationTimeoutPolicyStore;
class HTTPMetricsCollector;

// Delivers one cloud dictation through the relay's dictation API and returns the relay's final answer. The dictation
// is submitted to the primary endpoint and, when the primary does not accept it in time, fails, or answers without
// accepting, once more through the relay route; the first settling answer wins. An accepted operation is polled to
// its result across both endpoints (a lost operation is submitted again); an endpoint without the submit call gets
// the staged route instead: capability probe, prepare, upload and status polling, or the request itself when it
// offers no delivery at all. Every request carries the dictation's deadline, and every wait is bounded by it.
//
// The steps are public so that each can be exercised on its own; a delivery runs them through
// submitWithAcceptanceFallback. Everything of one delivery runs inside the calling task and its child tasks.
class CloudDictationDelivery {
public:
    using DeliveryCheck = std::function<concurrency::Task<bool>()>;
    using ReferenceRecorder = std::function<concurrency::Task<void>(platform::Uuid, CloudDictationReference)>;
    using AttemptObserver = std::function<void(const ClientHTTPAttemptDiagnostic&)>;
    // Base URL of an endpoint to its "http_route" label.
    using RouteLabels = std::map<std::string, std::string, std::less<>>;

    // What one delivery is given; fixed while it runs.
    struct Inputs {
        std::optional<std::string> relayURL; // base URL of the relay route
        std::string endpoint;                // base URL of the primary endpoint
        // The transcription upload: its own URL, method, common headers and multipart body. Every request of the
        // delivery starts from a copy of it.
        platform::HttpRequest baseRequest;
        CloudDictationDeadline deadline;
        // False once the dictation's delivery was abandoned; asked before every submit and after every event.
        // Empty: always active.
        DeliveryCheck isDeliveryActive;
        RouteLabels routeLabels;
        AttemptObserver onHTTPAttempt; // optional
        platform::Uuid requestID;
        std::shared_ptr<platform::HttpSession> urlSession;
        // Told an operation's reference as soon as it is known (the pending-delivery journal). Empty: nobody listens.
        ReferenceRecorder recordReference;
    };

    // Where the result wait polls and what it has seen; created by the delivery and handed to the wait.
    struct ResultWaitState {
        std::string endpoint;
        std::optional<std::string> relay; // present only when it differs from `endpoint`
        std::string currentEndpoint;
        std::optional<CloudDictationWire::Snapshot> latestSnapshot;
        std::set<std::string, std::less<>> rejectedEndpoints; // answered a poll with 401 or 403
    };

    // The operation that the prepare step announced, handed to the upload.
    struct PreparedOperation {
        platform::Uuid epoch;
        CloudDictationReference reference;
        CloudDictationWire::Snapshot snapshot;
    };

    static constexpr std::string_view kSelectedPrimary = "selected_primary";
    static constexpr std::string_view kAcceptanceTimeout = "acceptance_timeout";
    static constexpr std::string_view kPrimaryTransportError = "primary_transport_error";
    static constexpr std::string_view kPrimaryUnacceptedResponse = "primary_unaccepted_response";
    static constexpr std::string_view kBackendRestart = "backend_restart";

    // Relay delay when the deadline's policy has none; pause between poll cycles that did not wait on the server.
    static constexpr concurrency::Duration kDefaultRelayDelay = std::chrono::milliseconds(3000);
    static constexpr concurrency::Duration kPollPause = std::chrono::milliseconds(250);
    // The staged route reports its attempts as the second attempt of the dictation.
    static constexpr int kStagedAttemptNumber = 2;

    // `budgetQueue` serialises the submit budgets' reservations; `requestPolicy` is the build's outgoing-request
    // policy; `policyStore` (may be null) records the timeout policy an endpoint announces during the staged route;
    // `redirects` decides the redirects of the probe and the polls (prepare, upload and submit follow none).
    CloudDictationDelivery(const concurrency::Clocks& clocks, platform::Crypto& crypto,
                           std::shared_ptr<concurrency::SerialQueue> budgetQueue,
                           CloudDictationWire::RequestPolicy requestPolicy,
                           CloudDictationTimeoutPolicyStore* policyStore, AcceptanceRedirectDelegate redirects);

    // One whole delivery: the acceptance race, then the result wait, the staged route or the race's answer.
    concurrency::Task<CloudDictationWire::Completed> submitWithAcceptanceFallback(Inputs inputs);

    // One submit attempt to `baseURL`. Never throws: every error becomes a `failed` event, every complete reply a
    // `response` event. `inputs` and `budget` must outlive the returned task.
    concurrency::Task<CloudDictationWire::UploadEvent> submit(const Inputs& inputs,
                                                              CloudDictationWire::SubmitBudget& budget,
                                                              std::string baseURL, std::string launchReason);
    // The acceptance race: the primary attempt, a relay-delay timer and at most one relay attempt. The first reply
    // that settles the submission, or none. Children still running are cancelled and awaited before it returns.
    concurrency::Task<std::optional<CloudDictationWire::UploadEvent>>
    awaitAcceptance(const Inputs& inputs, CloudDictationWire::SubmitBudget& budget, std::optional<std::string> relay);
    // Polls the operation (or the request's lookup) until its snapshot is final.
    concurrency::Task<CloudDictationWire::Completed>
    awaitResult(const Inputs& inputs, CloudDictationWire::SubmitBudget& budget, ResultWaitState& state);
    // The staged route against `endpoint`: probe, prepare and upload, or the request itself without capability.
    concurrency::Task<CloudDictationWire::Completed> prepare(const Inputs& inputs, std::string endpoint);
    concurrency::Task<CloudDictationWire::Completed> deliverDirect(const Inputs& inputs);
    concurrency::Task<CloudDictationWire::Completed> upload(const Inputs& inputs, std::string endpoint,
                                                            PreparedOperation prepared);

private:
    concurrency::Task<bool> isActive(const Inputs& inputs) const;
    concurrency::Task<void> recordReference(const Inputs& inputs, const CloudDictationReference& reference) const;
    std::shared_ptr<HTTPMetricsCollector> makeCollector() const;
    // The attempt report of the staged route (upload and direct attempts that received a response).
    void reportStagedAttempt(const Inputs& inputs, HTTPMetricsCollector& collector, int status) const;
    // Whether a reply of the acceptance race settles the submission.
    bool settlesSubmission(const CloudDictationWire::UploadEvent::Response& reply, bool relayLaunched) const;

    const concurrency::Clocks& clocks_;
    platform::Crypto& crypto_;
    std::shared_ptr<concurrency::SerialQueue> budgetQueue_;
    CloudDictationWire::RequestPolicy requestPolicy_;
    CloudDictationTimeoutPolicyStore* policyStore_;
    AcceptanceRedirectDelegate redirects_;
};

} // namespace orvane
