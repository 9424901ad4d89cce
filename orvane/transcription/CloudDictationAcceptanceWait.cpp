#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "concurrency/TaskGroup.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/transcription/CloudDictationDelivery.h"

#include <array>

namespace orvane {

namespace {

using UploadEvent = CloudDictationWire::UploadEvent;

// Statuses that refuse a submission for good: sending it elsewhere would be refused the same way.
constexpr std::array<int, 6> kDecisiveRefusals = {400, 401, 403, 413, 415, 422};
// Accepted operations in these states need no further submit.
constexpr std::array<std::string_view, 4> kAcceptedStates = {"processing", "discarded", "acked", "expired"};

concurrency::Task<UploadEvent> relayDelayTimer(concurrency::Duration delay) {
    co_await concurrency::sleepFor(delay);
    co_return UploadEvent::due();
}

bool isAccepted(const UploadEvent::Response& reply) {
    if (reply.response.statusCode != 202) {
        return false;
    }
    try {
        const auto snapshot = CloudDictationWire::decodeSnapshot(reply.body, std::nullopt);
        if (std::find(kAcceptedStates.begin(), kAcceptedStates.end(), snapshot.state) != kAcceptedStates.end()) {
            return true;
        }
        return CloudDictationWire::completedResponse(snapshot, reply.endpointURL).has_value();
    } catch (const std::exception&) {
        // A reply that does not read as a usable snapshot does not settle anything.
        return false;
    }
}

// The endpoint does not know the submit call: {"detail": "Not Found"}.
bool isMissingRoute(const UploadEvent::Response& reply) {
    if (reply.response.statusCode != 404) {
        return false;
    }
    const auto document = parseOutsideJson(reply.body);
    if (!document || !document->is_object()) {
        return false;
    }
    const auto detail = document->find("detail");
    return detail != document->end() && detail->is_string() && detail->get<std::string>() == "Not Found";
}

concurrency::Duration relayDelay(const CloudDictationDeadline& deadline) {
    const auto& delay = deadline.policy.relayDelayMilliseconds;
    return delay ? std::chrono::milliseconds(*delay) : CloudDictationDelivery::kDefaultRelayDelay;
}

} // namespace

bool CloudDictationDelivery::settlesSubmission(const UploadEvent::Response& reply, bool relayLaunched) const {
    if (isAccepted(reply)) {
        return true;
    }
    // Only the primary's 404, before the relay was asked, sends the dictation to the staged route.
    if (!relayLaunched && isMissingRoute(reply)) {
        return true;
    }
    const int status = reply.response.statusCode;
    return std::find(kDecisiveRefusals.begin(), kDecisiveRefusals.end(), status) != kDecisiveRefusals.end();
}

concurrency::Task<std::optional<UploadEvent>>
CloudDictationDelivery::awaitAcceptance(const Inputs& inputs, CloudDictationWire::SubmitBudget& budget,
                                        std::optional<std::string> relay) {
    concurrency::TaskGroup<UploadEvent> group;
    group.add(submit(inputs, budget, inputs.endpoint, std::string(kSelectedPrimary)));
    if (relay) {
        group.add(relayDelayTimer(relayDelay(inputs.deadline)));
    }

    int unsettled = 0;
    bool relayLaunched = false;
    // Starts the relay attempt, at most once and only when there is a relay route.
    auto launchRelay = [&](std::string_view reason) {
        if (!relayLaunched && relay) {
            group.add(submit(inputs, budget, *relay, std::string(reason)));
            relayLaunched = true;
        }
    };

    std::optional<UploadEvent> settled;
    std::exception_ptr error;
    try {
        while (auto outcome = co_await group.nextOutcome()) {
            UploadEvent event = outcome->take();
            if (!co_await isActive(inputs)) {
                throw concurrency::CancellationError();
            }
            concurrency::throwIfCancelled();

            if (std::holds_alternative<UploadEvent::Due>(event.value)) {
                launchRelay(kAcceptanceTimeout);
                continue;
            }
            std::string_view reason;
            if (const auto* reply = std::get_if<UploadEvent::Response>(&event.value)) {
                if (settlesSubmission(*reply, relayLaunched)) {
                    settled = std::move(event);
                    break;
                }
                reason = kPrimaryUnacceptedResponse;
            } else if (std::holds_alternative<UploadEvent::Failed>(event.value)) {
                reason = kPrimaryTransportError;
            } else {
                continue; // a relay event is not produced by this race's children
            }
            ++unsettled;
            if (!relay) {
                break;
            }
            launchRelay(reason);
            if (unsettled >= 2) {
                break;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Whatever still runs (an attempt, the timer) is cancelled and awaited, so nothing outlives the wait.
    group.cancelAll();
    while (co_await group.nextOutcome()) {
    }
    if (error) {
        std::rethrow_exception(error);
    }
    co_return settled;
}

} // namespace orvane
