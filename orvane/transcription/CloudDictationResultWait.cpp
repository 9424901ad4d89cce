#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/transcription/CloudDictationDelivery.h"
#include "orvane/transcription/PerformWithTimeout.h"

namespace orvane {

namespace {

using Completed = CloudDictationWire::Completed;
using State = CloudDictationDelivery::ResultWaitState;

// The other endpoint, when there is a relay route.
void switchEndpoint(State& state) {
    if (state.relay) {
        state.currentEndpoint = state.currentEndpoint == state.endpoint ? *state.relay : state.endpoint;
    }
}

Completed answerAsIs(platform::HttpDataResponse answer) {
    return Completed{std::move(answer.body), std::move(answer.response), std::nullopt, false};
}

} // namespace

concurrency::Task<Completed> CloudDictationDelivery::awaitResult(const Inputs& inputs,
                                                                 CloudDictationWire::SubmitBudget& budget,
                                                                 ResultWaitState& state) {
    while (true) {
        if (!co_await isActive(inputs)) {
            throw concurrency::CancellationError();
        }
        // Before the snapshot test: a final snapshot in hand does not outlast the deadline.
        inputs.deadline.checkRemaining(clocks_);
        if (state.latestSnapshot) {
            if (auto completed = CloudDictationWire::completedResponse(*state.latestSnapshot, state.currentEndpoint)) {
                completed->relayUsed = state.currentEndpoint != state.endpoint;
                co_return std::move(*completed);
            }
        }
        // Without a reference the poll looks the request up; with one it asks for the operation's status.
        std::optional<CloudDictationReference> reference;
        if (state.latestSnapshot) {
            reference = state.latestSnapshot->reference();
        }
        const auto poll = CloudDictationWire::queryRequest(inputs.baseRequest, state.currentEndpoint, inputs.requestID,
                                                           reference, /*wait=*/true);

        bool pause = false;
        std::exception_ptr retry;
        try {
            auto stamped = CloudDictationWire::applyDeadlineHeaders(poll, inputs.deadline, CloudDictationWire::kPollCap,
                                                                    clocks_, requestPolicy_);
            auto answer = co_await performWithTimeout(
                CloudDictationWire::kPollCap,
                CloudDictationWire::fetchBounded(*inputs.urlSession, std::move(stamped), redirects_.taskDelegate(),
                                                 CloudDictationWire::kReplyLimit, inputs.deadline, clocks_));
            const int status = answer.response.statusCode;
            if (status == 410) {
                // The backend no longer knows the operation: submit again, to the same endpoint.
                state.latestSnapshot.reset();
                auto event = co_await submit(inputs, budget, state.currentEndpoint, std::string(kBackendRestart));
                const auto* reply = std::get_if<CloudDictationWire::UploadEvent::Response>(&event.value);
                if (reply && reply->response.statusCode == 202) {
                    auto snapshot = CloudDictationWire::decodeSnapshot(reply->body, std::nullopt);
                    // Recorded before it is used, so that a failed recording is tried again with the next lookup.
                    co_await recordReference(inputs, snapshot.reference());
                    state.latestSnapshot = std::move(snapshot);
                } else {
                    // Refused by the budget (both submit places used), failed or not accepted: nothing waited on the
                    // server, so the next lookup waits out the pause like every such cycle. Without it a relay that
                    // keeps answering 410 would be asked again at once, dozens of times a second, until the deadline.
                    pause = true;
                }
            } else if (status == 200) {
                auto snapshot = CloudDictationWire::decodeSnapshot(answer.body, reference);
                if (!state.latestSnapshot) {
                    co_await recordReference(inputs, snapshot.reference());
                }
                pause = snapshot.isPending() && !snapshot.wasWaitApplied();
                state.latestSnapshot = std::move(snapshot);
            } else if (status == 401 || status == 403) {
                state.rejectedEndpoints.insert(state.currentEndpoint);
                if (!state.relay) {
                    co_return answerAsIs(std::move(answer));
                }
                const std::string candidate = state.currentEndpoint == state.endpoint ? *state.relay : state.endpoint;
                if (state.rejectedEndpoints.contains(candidate)) {
                    co_return answerAsIs(std::move(answer));
                }
                state.currentEndpoint = candidate;
            } else {
                switchEndpoint(state);
                pause = true;
            }
        } catch (...) {
            retry = std::current_exception();
        }

        if (retry) {
            concurrency::throwIfCancelled();
            if (inputs.deadline.remainingMilliseconds(clocks_) == 0) {
                throw CloudDictationDeadlineExceeded();
            }
            switchEndpoint(state);
            pause = true;
        }
        if (pause) {
            co_await concurrency::sleepFor(kPollPause);
        }
    }
}

} // namespace orvane
