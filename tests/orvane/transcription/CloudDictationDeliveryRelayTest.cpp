#include "orvane/transcription/CloudDictationDelivery.h"
#include "orvane/transcription/MultipartBody.h"
#include "orvane/transcription/OpenAITranscriptionPayload.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimProcess.h"
#include "tests/orvane/transcription/WireTestSupport.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/FakeRelay.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace orvane;
using namespace std::chrono_literals;
using testsupport::FakeRelay;
using testsupport::FakeRelayRoute;

namespace {

// Whole deliveries over the Beast HTTP client and TLS against the fake relay on loopback, with its relay route on a
// second port.
class CloudDictationDeliveryRelay : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("delivery-relay-test");
    testsupport::TestCertificateAuthority authority;
    FakeRelay relay{authority};
    platform::linux_host::LinuxCrypto crypto;
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    std::shared_ptr<platform::HttpSession> session = factory.makeSession([this] {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());
    platform::sim::SimProcess process;
    CloudDictationDelivery delivery{runtime.clocks(),
                                    crypto,
                                    runtime.makeSerialQueue("relay-test-budget"),
                                    {},
                                    nullptr,
                                    AcceptanceRedirectDelegate(process)};
    platform::Uuid requestID = crypto.randomUuid();

    std::mutex mutex;
    std::vector<CloudDictationReference> recorded;
    std::vector<ClientHTTPAttemptDiagnostic> attempts;
    std::function<void()> onRecord;

    CloudDictationDelivery::Inputs relayInputs(std::optional<std::int64_t> relayDelayMs = std::nullopt) {
        CloudDictationDelivery::Inputs in;
        in.endpoint = relay.baseURL();
        in.relayURL = relay.relayRouteBaseURL();
        auto request = wiretest::baseRequest(relay.url("/v1/audio/transcriptions"));
        const auto boundary = makeMultipartBoundary(crypto);
        request.headers.set("X-Request-ID", requestID.upperString());
        request.headers.set("Content-Type", multipartContentType(boundary));
        request.body = writeMultipartBody(boundary, {{"model", "tavrin"}, {"language", "ru"}}, {}, "file", "audio.ogg",
                                          "audio/ogg", "OggS....");
        in.baseRequest = std::move(request);
        CloudDictationTimeoutPolicy policy;
        policy.relayDelayMilliseconds = relayDelayMs;
        in.deadline = CloudDictationDeadline::startingAt(runtime.clocks().continuousNow(), policy);
        in.requestID = requestID;
        in.urlSession = session;
        in.routeLabels = {{relay.baseURL(), "hetzner_direct"}, {relay.relayRouteBaseURL(), "cloud_run"}};
        in.onHTTPAttempt = [this](const ClientHTTPAttemptDiagnostic& diagnostic) {
            std::lock_guard lock(mutex);
            attempts.push_back(diagnostic);
        };
        in.recordReference = [this](platform::Uuid, CloudDictationReference reference) -> concurrency::Task<void> {
            {
                std::lock_guard lock(mutex);
                recorded.push_back(reference);
            }
            if (onRecord) {
                onRecord();
            }
            co_return;
        };
        return in;
    }

    std::expected<CloudDictationWire::Completed, std::exception_ptr> deliver(CloudDictationDelivery::Inputs in) {
        auto spawned = testsupport::spawnObserved(*queue, delivery.submitWithAcceptanceFallback(std::move(in)));
        auto result = spawned.waitFor(20s);
        if (!result) {
            ADD_FAILURE() << "the delivery did not end";
            return std::unexpected(nullptr);
        }
        return std::move(*result);
    }

    std::string textOf(const CloudDictationWire::Completed& completed) {
        auto payload = OpenAITranscriptionPayload::decode(completed.data);
        return payload ? payload->text : "<undecodable>";
    }
    std::vector<std::string> pathsSeen() const {
        std::vector<std::string> paths;
        for (const auto& request : relay.requests()) {
            paths.push_back(std::string(request.route == FakeRelayRoute::relay ? "relay " : "primary ") + request.path);
        }
        return paths;
    }
    void expectCleanProtocol() const {
        EXPECT_TRUE(relay.caseViolations().empty());
        EXPECT_TRUE(relay.protocolViolations().empty());
    }
};

TEST_F(CloudDictationDeliveryRelay, AnAcceptedDictationIsPolledToItsTranscript) {
    relay.setProcessingTime(300ms);
    auto completed = deliver(relayInputs());
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->response.statusCode, 200);
    EXPECT_EQ(textOf(*completed), "привет мир");
    EXPECT_FALSE(completed->relayUsed);
    ASSERT_TRUE(completed->receipt);
    EXPECT_EQ(recorded, std::vector<CloudDictationReference>{completed->receipt->reference});
    EXPECT_EQ(pathsSeen(), (std::vector<std::string>{"primary /v1/dictation/submit", "primary /v1/dictation/status"}));
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].httpStatus, 202);
    EXPECT_EQ(attempts[0].transportMetadata.at("http_metrics_state"), "available");
    EXPECT_EQ(attempts[0].transportMetadata.at("http_network_protocol"), "h1");
    expectCleanProtocol();
}

TEST_F(CloudDictationDeliveryRelay, ASlowPrimaryIsOvertakenByTheRelayRouteOfTheSameOperation) {
    testsupport::FakeRelayScript slow;
    slow.delay = 3s;
    slow.route = FakeRelayRoute::primary;
    relay.script("/v1/dictation/submit", slow);
    relay.setProcessingTime(300ms);
    auto completed = deliver(relayInputs(250));
    ASSERT_TRUE(completed);
    EXPECT_EQ(textOf(*completed), "привет мир");
    EXPECT_TRUE(completed->relayUsed);
    const auto operations = relay.operations();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].attemptIDs.size(), 2u);
    // On a loaded machine the operation can finish before the relay's submit arrives, which then answers without a
    // poll; any poll there is must go by the route that won.
    for (const auto& poll : relay.requests("/v1/dictation/status"))
        EXPECT_EQ(poll.route, FakeRelayRoute::relay);
    std::lock_guard lock(mutex);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].transportMetadata.at("http_launch_reason"), "acceptance_timeout");
    EXPECT_EQ(attempts[0].transportMetadata.at("http_route"), "cloud_run");
    EXPECT_EQ(attempts[1].outcome, ClientHTTPAttemptDiagnostic::Outcome::cancelled);
    expectCleanProtocol();
}

TEST_F(CloudDictationDeliveryRelay, ALostSubmitAnswerIsSurvivedByLookingTheRequestUp) {
    testsupport::FakeRelayScript lose;
    lose.loseResponse = true;
    relay.script("/v1/dictation/submit", lose);
    auto in = relayInputs();
    in.relayURL.reset();
    auto completed = deliver(std::move(in));
    ASSERT_TRUE(completed);
    EXPECT_EQ(textOf(*completed), "привет мир");
    EXPECT_EQ(pathsSeen(), (std::vector<std::string>{"primary /v1/dictation/submit", "primary /v1/dictation/lookup"}));
    EXPECT_EQ(recorded.size(), 1u);
    expectCleanProtocol();
}

TEST_F(CloudDictationDeliveryRelay, AnOperationLostInARestartIsSubmittedAgain) {
    relay.setProcessingTime(200ms);
    onRecord = [this, restarted = false]() mutable {
        if (!restarted) {
            restarted = true;
            relay.restart();
        }
    };
    auto completed = deliver(relayInputs());
    ASSERT_TRUE(completed);
    EXPECT_EQ(textOf(*completed), "привет мир");
    EXPECT_EQ(pathsSeen(), (std::vector<std::string>{"primary /v1/dictation/submit", "primary /v1/dictation/status",
                                                     "primary /v1/dictation/submit", "primary /v1/dictation/status"}));
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_NE(recorded[0].epoch, recorded[1].epoch);
    EXPECT_EQ(completed->receipt->reference, recorded[1]);
    EXPECT_EQ(attempts.at(1).transportMetadata.at("http_launch_reason"), "backend_restart");
    expectCleanProtocol();
}

TEST_F(CloudDictationDeliveryRelay, ARelayWithoutSubmitTakesTheStagedRoute) {
    relay.setSubmitAvailable(false);
    relay.setProcessingTime(200ms);
    auto in = relayInputs();
    in.relayURL.reset();
    auto completed = deliver(std::move(in));
    ASSERT_TRUE(completed);
    EXPECT_EQ(textOf(*completed), "привет мир");
    EXPECT_EQ(pathsSeen(), (std::vector<std::string>{"primary /v1/dictation/submit", "primary /health",
                                                     "primary /v1/dictation/prepare", "primary /v1/dictation/upload",
                                                     "primary /v1/dictation/status"}));
    EXPECT_EQ(recorded.size(), 1u);
    ASSERT_EQ(attempts.size(), 2u); // the submit and the upload
    EXPECT_EQ(attempts[1].attemptNumber, 2);
    EXPECT_EQ(attempts[1].httpStatus, 202);
    expectCleanProtocol();
}

TEST_F(CloudDictationDeliveryRelay, ARelayWithoutDeliveryGetsTheTranscriptionRequestItself) {
    relay.setSubmitAvailable(false);
    relay.setDeliveryCapabilitySchema(std::nullopt);
    auto in = relayInputs();
    in.relayURL.reset();
    auto completed = deliver(std::move(in));
    ASSERT_TRUE(completed);
    EXPECT_EQ(textOf(*completed), "привет мир");
    EXPECT_FALSE(completed->receipt);
    EXPECT_EQ(pathsSeen(), (std::vector<std::string>{"primary /v1/dictation/submit", "primary /health",
                                                     "primary /v1/audio/transcriptions"}));
    const auto direct = relay.requests("/v1/audio/transcriptions").at(0);
    EXPECT_EQ(direct.headers.get("X-Tavrin-Budget"), "deadline-v1");
    EXPECT_EQ(direct.partNames(), (std::vector<std::string>{"language", "model", "file"}));
}

} // namespace
