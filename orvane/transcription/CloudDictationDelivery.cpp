/*
 * Runs one delivery's top level and its small hook helpers. submitWithAcceptanceFallback creates
 * the shared submit budget and the result-wait state, then runs the acceptance race. On its
 * outcome it either takes the staged route for a missing submit call, returns a refusal as the
 * answer, or records the accepted operation's reference and polls it to its result. The optional
 * hooks in Inputs are reached through helpers that treat an empty hook as "active" or "nobody
 * listens".
 */
#include "orvane/transcription/CloudDictationDelivery.h"

#include "concurrency/Cancellation.h"
#include "orvane/transcription/HTTPMetricsCollector.h"

namespace orvane {

CloudDictationDelivery::CloudDictationDelivery(const concurrency::Clocks& clocks, platform::Crypto& crypto,
                                               std::shared_ptr<concurrency::SerialQueue> budgetQueue,
                                               CloudDictationWire::RequestPolicy requestPolicy,
                                               CloudDictationTimeoutPolicyStore* policyStore,
                                               AcceptanceRedirectDelegate redirects)
    : clocks_(clocks), crypto_(crypto), budgetQueue_(std::move(budgetQueue)), requestPolicy_(std::move(requestPolicy)),
      policyStore_(policyStore), redirects_(redirects) {}

concurrency::Task<CloudDictationWire::Completed> CloudDictationDelivery::submitWithAcceptanceFallback(Inputs inputs) {
    // The race's submits and the result wait are all handed this one budget, so they reserve from
    // it in turn.
    CloudDictationWire::SubmitBudget budget(budgetQueue_);
    std::optional<std::string> relay;
    // A relay equal to the primary is dropped, so the race never submits to the same endpoint
    // twice and the wait state's relay stays distinct from its endpoint.
    if (inputs.relayURL && *inputs.relayURL != inputs.endpoint) {
        relay = inputs.relayURL;
    }
    // The wait starts at the primary with no snapshot and no rejected endpoints. An accepted reply
    // below moves it to the endpoint that accepted.
    ResultWaitState state{inputs.endpoint, relay, inputs.endpoint, std::nullopt, {}};

    auto settled = co_await awaitAcceptance(inputs, budget, relay);
    if (settled) {
        auto& reply = std::get<CloudDictationWire::UploadEvent::Response>(settled->value);
        const int status = reply.response.statusCode;
        // A settling 404 can only be the primary's missing-route answer given before any relay
        // attempt. So the staged route goes to the endpoint that gave it.
        if (status == 404) {
            co_return co_await prepare(inputs, std::move(reply.endpointURL));
        }
        // Only a decisive refusal (400, 401, 403, 413, 415, 422) reaches here, and it is returned
        // as the delivery's answer without any result wait.
        if (status != 202) {
            co_return CloudDictationWire::Completed{std::move(reply.body), std::move(reply.response), std::nullopt,
                                                    false};
        }
        // Only a 202 whose body decoded as an accepted or completed snapshot settles the race, so
        // this decode repeats one that already succeeded.
        auto snapshot = CloudDictationWire::decodeSnapshot(reply.body, std::nullopt);
        state.currentEndpoint = std::move(reply.endpointURL);
        state.latestSnapshot = snapshot;
        co_await recordReference(inputs, snapshot.reference());
    }
    // Reached as well when the race settled nothing. The wait then polls from the primary with no
    // snapshot, and an abandoned delivery stops here before any poll.
    if (!co_await isActive(inputs)) {
        throw concurrency::CancellationError();
    }
    co_return co_await awaitResult(inputs, budget, state);
}

concurrency::Task<bool> CloudDictationDelivery::isActive(const Inputs& inputs) const {
    // An empty check means the delivery is never abandoned.
    if (!inputs.isDeliveryActive) {
        co_return true;
    }
    co_return co_await inputs.isDeliveryActive();
}

concurrency::Task<void> CloudDictationDelivery::recordReference(const Inputs& inputs,
                                                                const CloudDictationReference& reference) const {
    if (inputs.recordReference) {
        co_await inputs.recordReference(inputs.requestID, reference);
    }
}

std::shared_ptr<HTTPMetricsCollector> CloudDictationDelivery::makeCollector() const {
    // Prepare, upload and submit never follow a redirect: the 3xx is the attempt's answer.
    return HTTPMetricsCollector::make(clocks_, HTTPMetricsCollector::uptimeNanoseconds(clocks_),
                                      /*allowBodyRedirects=*/false, redirects_);
}

void CloudDictationDelivery::reportStagedAttempt(const Inputs& inputs, HTTPMetricsCollector& collector,
                                                 int status) const {
    if (!inputs.onHTTPAttempt) {
        return;
    }
    using Outcome = ClientHTTPAttemptDiagnostic::Outcome;
    // The snapshot is taken as a responded attempt. The expected body size is the base request's
    // known length, or 0 when it is unknown.
    const auto snapshot = collector.metricsMetadata(Outcome::responded, nullptr);
    inputs.onHTTPAttempt(ClientHTTPAttemptDiagnostic::fromSnapshot(
        Outcome::responded, kStagedAttemptNumber, status, inputs.baseRequest.knownBodyLength().value_or(0), snapshot));
}

} // namespace orvane
