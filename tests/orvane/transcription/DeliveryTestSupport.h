#pragma once

#include "concurrency/VirtualTime.h"
#include "orvane/foundation/Base64.h"
#include "orvane/transcription/CloudDictationDelivery.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"
#include "platform/sim/SimProcess.h"
#include "tests/orvane/transcription/WireTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::deliverytest {

inline constexpr std::string_view kPrimary = "https://primary.test";
inline constexpr std::string_view kRelay = "https://relay.test";

inline std::string at(std::string_view base, std::string_view path) {
    return std::string(base) + std::string(path);
}

// A snapshot as the relay writes it.
struct SnapshotText {
    std::string epoch = "11111111-1111-4111-8111-111111111111";
    std::string operationID = "22222222-2222-4222-8222-222222222222";
    std::string state = "processing";
    std::optional<bool> waitApplied;
    std::string resultBody = R"({"text":"привет"})";

    std::string json() const {
        std::string text = R"({"schema":1,"epoch":")" + epoch + R"(","operation_id":")" + operationID +
                           R"(","state":")" + state + "\"";
        if (state == "ready") {
            text += R"(,"version":"33333333-3333-4333-8333-333333333333","result":{"body_base64":")" +
                    base64Encode(resultBody) + R"(","content_type":"application/json","headers":{}})";
        }
        if (waitApplied) {
            text += std::string(R"(,"wait_applied":)") + (*waitApplied ? "true" : "false");
        }
        return text + "}";
    }
    CloudDictationReference reference() const {
        return {*platform::Uuid::parse(epoch), *platform::Uuid::parse(operationID)};
    }
};

inline platform::sim::SimHttpReply replyWith(int status, std::string body = "{}",
                                             concurrency::Duration headDelay = concurrency::Duration(0)) {
    platform::sim::SimHttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headDelay = headDelay;
    return reply;
}

inline platform::sim::SimHttpReply snapshotReply(int status, const SnapshotText& snapshot,
                                                 concurrency::Duration headDelay = concurrency::Duration(0)) {
    return replyWith(status, snapshot.json(), headDelay);
}

inline platform::sim::SimHttpReply transportFailure(concurrency::Duration after = concurrency::Duration(0)) {
    auto reply = replyWith(0);
    reply.failure = platform::HttpError::urlLoading(platform::HttpErrorCode::networkConnectionLost, "lost");
    reply.headDelay = after;
    return reply;
}

// One delivery on virtual time against the simulated network: primary "https://primary.test", relay route
// "https://relay.test". What the delivery reports (attempt diagnostics, recorded references) is kept for the test.
class DeliveryBench : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimHttpNetwork network;
    platform::sim::SimHttpSessionFactory factory{network};
    std::shared_ptr<platform::HttpSession> session = factory.makeSession({});
    platform::sim::SimCrypto crypto;
    platform::sim::SimProcess process;
    CloudDictationDelivery delivery{time, crypto,  time.makeSerialQueue("submit-budget"),
                                    {},   nullptr, AcceptanceRedirectDelegate(process)};
    platform::Uuid requestID = *platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    std::vector<ClientHTTPAttemptDiagnostic> diagnostics;
    std::vector<CloudDictationReference> recorded;
    bool active = true;
    // Answers of the activity check in order, before `active` takes over.
    std::vector<bool> activeAnswers;
    bool failRecording = false;

    CloudDictationDelivery::Inputs inputs(std::chrono::milliseconds left = std::chrono::seconds(20),
                                          std::optional<std::int64_t> relayDelayMs = std::nullopt) {
        CloudDictationDelivery::Inputs in;
        in.endpoint = std::string(kPrimary);
        in.relayURL = std::string(kRelay);
        in.baseRequest = wiretest::baseRequest(at(kPrimary, "/v1/audio/transcriptions"));
        in.deadline = wiretest::deadlineIn(time, left);
        in.deadline.policy.totalBudgetMilliseconds = 20'000;
        in.deadline.policy.relayDelayMilliseconds = relayDelayMs;
        in.isDeliveryActive = [this]() -> concurrency::Task<bool> {
            if (!activeAnswers.empty()) {
                const bool answer = activeAnswers.front();
                activeAnswers.erase(activeAnswers.begin());
                co_return answer;
            }
            co_return active;
        };
        in.routeLabels = {{std::string(kPrimary), "hetzner_direct"}, {std::string(kRelay), "cloud_run"}};
        in.onHTTPAttempt = [this](const ClientHTTPAttemptDiagnostic& diagnostic) { diagnostics.push_back(diagnostic); };
        in.requestID = requestID;
        in.urlSession = session;
        in.recordReference = [this](platform::Uuid, CloudDictationReference reference) -> concurrency::Task<void> {
            if (failRecording) {
                throw std::runtime_error("journal unavailable");
            }
            recorded.push_back(reference);
            co_return;
        };
        return in;
    }

    // The requests that reached `url` (without query), in order.
    std::vector<platform::sim::SimHttpRecordedRequest> requestsTo(std::string_view url) const {
        std::vector<platform::sim::SimHttpRecordedRequest> found;
        for (auto& recordedRequest : network.requests()) {
            const auto& target = recordedRequest.request.url;
            if (target.substr(0, target.find('?')) == url) {
                found.push_back(recordedRequest);
            }
        }
        return found;
    }

    // Milliseconds since the test started, on the virtual clock.
    std::int64_t elapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(time.elapsed()).count();
    }
    std::int64_t sentAtMs(const platform::sim::SimHttpRecordedRequest& request) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(request.at - start_).count();
    }

private:
    concurrency::ContinuousInstant start_ = time.now();
};

} // namespace orvane::deliverytest
