/*
 * Runs the client end to end over real TLS and a real-time runtime against a fake relay on
 * loopback that expects the resolver's token. The direct test uploads a form to the transcription
 * endpoint, the cloud test goes through the dictation submit API, and the last test recovers and
 * discards a dictation whose answer was lost. The cloud tests build their request with
 * cloudRequest, which adds a deadline from the timeout policy, and install delivery hooks; the
 * direct test does neither. expectCleanProtocol checks that the relay saw no protocol or case
 * violations and no installation header. TearDown waits for the telemetry posts still under way
 * before the fixture is torn down.
 */
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimLog.h"
#include "tests/orvane/transcription/ClientTestSupport.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/FakeRelay.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace orvane;
using namespace std::chrono_literals;
using testsupport::FakeRelay;

namespace {

// The resolver hands the client this token, and the relay is told to expect it.
constexpr std::string_view kRelayClientToken = "relay-client-token";

// Turns a Task<void> into a Task<bool> so it can go through await.
concurrency::Task<bool> relayCallDone(concurrency::Task<void> call) {
    co_await std::move(call);
    co_return true;
}

// The client over the Beast HTTP client and TLS against the fake relay on loopback: both roads of an upload, and the
// control calls.
class OpenAITranscriptionClientRelay : public ::testing::Test {
protected:
    platform::sim::SimLog log; // outlives the runtime, whose threads may still log
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> callerQueue = runtime.makeSerialQueue("client-relay-caller");
    // The executor of the client's transfers outlives every transfer, also the ones a dropped client cancelled.
    std::shared_ptr<concurrency::SerialQueue> clientQueue = runtime.makeSerialQueue("client-relay");
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> factory =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(runtime.clocks());
    testsupport::TestCertificateAuthority authority;
    FakeRelay relay{authority};
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimProcess process;
    std::shared_ptr<clienttest::FakeBearerResolver> resolver = std::make_shared<clienttest::FakeBearerResolver>();
    // Guards prepared, which the delivery hook fills from the client's side while the test reads
    // it.
    std::mutex mutex;
    std::vector<CloudDictationReference> prepared;

    void SetUp() override {
        resolver->token = std::string(kRelayClientToken);
        relay.setExpectedToken(std::string(kRelayClientToken));
    }

    // Telemetry posts go out on their own; the test ends only once each of them has ended.
    void TearDown() override {
        // Waits up to ten seconds while more posts have started than have ended; for example, one
        // started and none done or failed keeps the loop waiting.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (log.count("telemetry POST started") >
                   log.count("telemetry POST done") + log.count("telemetry POST failed") &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
    }

    std::shared_ptr<OpenAITranscriptionClient> makeClient() {
        auto env = clienttest::clientTestEnvironment(platform::Logger(log, "orvane", "cloud"), process);
        env.queue = clientQueue;
        env.scope = &runtime.scope();
        env.clocks = &runtime.clocks();
        env.sessionFactory = factory;
        env.sessionBase.trustedCertificatesPem = authority.certificatePem();
        env.crypto = &crypto;
        OpenAITranscriptionClient::Options options;
        // Not the bearer that goes out: the upload's Authorization carries the resolver's token.
        options.apiKey = "unused";
        options.model = "tavrin";
        options.endpoint = relay.url("/v1/audio/transcriptions");
        options.bearerResolver = resolver;
        options.backendRelayFeaturesEnabled = true;
        return OpenAITranscriptionClient::make(std::move(env), std::move(options));
    }

    template <class T>
    std::expected<T, std::exception_ptr> await(concurrency::Task<T> task) {
        auto spawned = testsupport::spawnObserved(*callerQueue, std::move(task));
        auto result = spawned.waitFor(20s);
        if (!result) {
            ADD_FAILURE() << "the call did not end";
            return std::unexpected(nullptr);
        }
        return std::move(*result);
    }

    // A fresh random request ID, and a deadline that starts now under the default timeout policy.
    TranscriptionRequest cloudRequest() {
        auto request = clienttest::clientTestRequest();
        request.requestID = crypto.randomUuid();
        request.cloudDeadline =
            CloudDictationDeadline::startingAt(runtime.clocks().continuousNow(), CloudDictationTimeoutPolicy{});
        return request;
    }

    void expectCleanProtocol() const {
        EXPECT_TRUE(relay.caseViolations().empty());
        EXPECT_TRUE(relay.protocolViolations().empty());
        for (const auto& request : relay.requests()) {
            EXPECT_FALSE(request.headers.contains("X-Tavrin-Installation")) << request.path;
        }
    }
};

TEST_F(OpenAITranscriptionClientRelay, TheDirectRoadUploadsTheFormAndReturnsTheTranscript) {
    auto client = makeClient();
    auto request = clienttest::clientTestRequest();
    request.requestID = crypto.randomUuid();
    // This request has no cloud deadline and goes to the transcription endpoint as a multipart
    // form.
    auto response = await(client->transcribe(request));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->text, "привет мир");
    // The direct road gives no delivery receipt.
    EXPECT_FALSE(response->deliveryReceipt);
    const auto uploads = relay.requests("/v1/audio/transcriptions");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].headers.get("Authorization"), "Bearer " + std::string(kRelayClientToken));
    // The request ID goes out upper-case.
    EXPECT_EQ(uploads[0].headers.get("X-Request-ID"), request.requestID.upperString());
    ASSERT_TRUE(uploads[0].part("model"));
    EXPECT_EQ(uploads[0].part("model")->value, "tavrin");
    ASSERT_TRUE(uploads[0].part("file"));
    EXPECT_EQ(uploads[0].part("file")->fileName, "audio.ogg");
    EXPECT_TRUE(log.contains("http_metrics"));
    expectCleanProtocol();
    // The end-to-end telemetry of the answer goes out with the request's own bearer and an allow-listed body.
    ASSERT_TRUE(relay.waitForRequests(2, 30s)); // a guard against a hang, not a measure
    const auto telemetry = relay.requests("/v1/telemetry/e2e");
    ASSERT_EQ(telemetry.size(), 1u);
    EXPECT_EQ(telemetry[0].headers.get("Authorization"), "Bearer " + std::string(kRelayClientToken));
    const auto body = Json::parse(telemetry[0].body);
    EXPECT_EQ(body.at("request_id"), request.requestID.upperString());
    EXPECT_EQ(body.at("telemetry_phase"), "network");
    EXPECT_EQ(body.at("client_attempt_count"), 1);
}

TEST_F(OpenAITranscriptionClientRelay, TheCloudRoadDeliversThroughTheDictationAPIWithAReceipt) {
    // The relay finishes each operation 200 ms after it is submitted.
    relay.setProcessingTime(200ms);
    auto client = makeClient();
    // The first hook records each prepared reference; no second hook is given.
    ASSERT_TRUE(await(relayCallDone(client->setDeliveryHooks(
        [this](platform::Uuid, CloudDictationReference reference) -> concurrency::Task<void> {
            std::lock_guard lock(mutex);
            prepared.push_back(reference);
            co_return;
        },
        nullptr))));
    const auto request = cloudRequest();
    auto response = await(client->transcribe(request));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->text, "привет мир");
    ASSERT_TRUE(response->deliveryReceipt);
    {
        std::lock_guard lock(mutex);
        // The hook ran exactly once, with the reference that ended up in the receipt.
        EXPECT_EQ(prepared, std::vector<CloudDictationReference>{response->deliveryReceipt->reference});
    }
    // The cloud road never posts the form upload.
    EXPECT_TRUE(relay.requests("/v1/audio/transcriptions").empty());
    EXPECT_FALSE(relay.requests("/v1/dictation/submit").empty());
    expectCleanProtocol();

    // The session coordinator then acknowledges the result, and the relay forgets the operation.
    ASSERT_TRUE(await(relayCallDone(client->acknowledgeCloudDictation(*response->deliveryReceipt, request.requestID,
                                                                      std::string(kRelayClientToken)))));
    // The relay holds one operation, now marked acked.
    ASSERT_EQ(relay.operations().size(), 1u);
    EXPECT_EQ(relay.operations()[0].state, "acked");
    expectCleanProtocol();
}

TEST_F(OpenAITranscriptionClientRelay, ADictationWhoseAnswerWasLostIsRecoveredByLookupAndThenDiscarded) {
    // Operations never finish until finishOperations is called.
    relay.setProcessingTime(std::nullopt);
    auto client = makeClient();
    ASSERT_TRUE(await(relayCallDone(client->setDeliveryHooks(
        [](platform::Uuid, CloudDictationReference) -> concurrency::Task<void> { co_return; }, nullptr))));
    auto request = cloudRequest();
    CloudDictationTimeoutPolicy shortPolicy;
    // A five-second total budget, so the transcription gives up well within await's twenty
    // seconds.
    shortPolicy.totalBudgetMilliseconds = 5'000;
    request.cloudDeadline = CloudDictationDeadline::startingAt(runtime.clocks().continuousNow(), shortPolicy);
    // The operation never finishes in time: the upload gives up at its deadline, the relay keeps the operation.
    auto lost = await(client->transcribe(request));
    ASSERT_FALSE(lost);
    EXPECT_TRUE(clienttest::clientErrorOf<CloudDictationDeadlineExceeded>(lost.error()));

    // The record has only the request ID, so recovery looks the dictation up by that ID.
    CloudDictationPendingRecord record;
    record.requestID = request.requestID;
    auto pending = await(client->recoverCloudDictation(record, std::string(kRelayClientToken)));
    ASSERT_TRUE(pending);
    // The operation is still running, so the lookup reports it as pending.
    EXPECT_EQ(pending->kind, CloudDictationRecoveryResult::Kind::pending);

    // Once the relay finishes the operation, the same lookup returns the transcript with a
    // receipt.
    relay.finishOperations();
    auto recovered = await(client->recoverCloudDictation(record, std::string(kRelayClientToken)));
    ASSERT_TRUE(recovered);
    ASSERT_EQ(recovered->kind, CloudDictationRecoveryResult::Kind::ready);
    ASSERT_TRUE(recovered->response);
    EXPECT_EQ(recovered->response->text, "привет мир");
    ASSERT_TRUE(recovered->response->deliveryReceipt);

    // The record now has the reference, so later recovery asks the status URL by reference.
    record.reference = recovered->response->deliveryReceipt->reference;
    ASSERT_TRUE(await(relayCallDone(
        client->discardCloudDictation(record.reference, request.requestID, std::string(kRelayClientToken), true))));
    // The discard went out as one discard by request ID.
    EXPECT_EQ(relay.requests("/v1/dictation/discard-request").size(), 1u);
    const auto afterDiscard = await(client->recoverCloudDictation(record, std::string(kRelayClientToken)));
    ASSERT_TRUE(afterDiscard);
    // After the discard, the status query by reference reports the dictation unavailable.
    EXPECT_EQ(afterDiscard->kind, CloudDictationRecoveryResult::Kind::unavailable);
    expectCleanProtocol();
}

} // namespace
