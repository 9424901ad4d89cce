/*
 * Checks, against a fake relay on loopback and over the real Beast HTTPS session, that the answers
 * the client only half reads are cut off at a byte limit with the invalid-response error. Each
 * case builds a fresh client with makeClient and scripts the relay's next answer to a path with
 * answerNext. It then runs the client's coroutine on the caller queue through await, which gives
 * up after twenty seconds. The keep-alive ping and the telemetry post report their failures in the
 * log rather than to the caller, so the checks read the logged "error" field. The last test stops
 * the keep-alive while a ping hangs and checks that the loop no longer holds the client.
 */
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/orvane/transcription/ClientTestSupport.h"
#include "tests/orvane/transcription/WireTestSupport.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/FakeRelay.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvane;
using namespace std::chrono_literals;
using testsupport::FakeRelay;

namespace {

// The answers the client does not otherwise look at, the health answer of the keep-alive and the relay's answer to a
// telemetry post, are read up to a byte limit like every other answer: an oversized or endless one from the fake relay
// ends in the typed error, long before the request's own timeout could end it.
class OpenAITranscriptionClientBoundedRead : public ::testing::Test {
protected:
    platform::sim::SimLog log; // outlives the runtime, whose threads may still log
    concurrency::RealTimeRuntime runtime;
    // Calls are spawned on callerQueue, while makeClient hands clientQueue to the client as its
    // own executor.
    std::shared_ptr<concurrency::SerialQueue> callerQueue = runtime.makeSerialQueue("bounded-caller");
    std::shared_ptr<concurrency::SerialQueue> clientQueue = runtime.makeSerialQueue("bounded-client");
    // Sessions made here are real HTTP over TLS on the runtime's clocks; the capability probe test
    // also takes a session from this factory directly.
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> factory =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(runtime.clocks());
    testsupport::TestCertificateAuthority authority;
    // The relay's certificate comes from authority, and makeClient trusts
    // authority.certificatePem(), so the TLS handshake succeeds.
    FakeRelay relay{authority};
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimProcess process;
    std::shared_ptr<clienttest::FakeBearerResolver> resolver = std::make_shared<clienttest::FakeBearerResolver>();
    // The message text of the typed error; the logged "error" fields are compared with this
    // string.
    const std::string invalidResponse = TranscriptionClientError::invalidResponse().what();

    // The bearer the client gets from the resolver; the probe test writes the same string into its
    // Authorization header by hand.
    void SetUp() override { resolver->token = "bounded-read-token"; }

    std::shared_ptr<OpenAITranscriptionClient> makeClient() {
        auto env = clienttest::clientTestEnvironment(platform::Logger(log, "orvane", "cloud"), process);
        env.queue = clientQueue;
        env.scope = &runtime.scope();
        env.clocks = &runtime.clocks();
        env.sessionFactory = factory;
        env.sessionBase.trustedCertificatesPem = authority.certificatePem();
        env.crypto = &crypto;
        OpenAITranscriptionClient::Options options;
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

    // The next answer to `path`: `bytes` bytes, or a chunked body that never ends.
    void answerNext(const std::string& path, std::optional<std::size_t> bytes) {
        testsupport::TestResponse answer;
        if (bytes) {
            // A body of exactly `bytes` 'x' characters, so kHealthReplyLimit + 1 is one byte over
            // the limit.
            answer.body = std::string(*bytes, 'x');
        } else {
            // Chunked pieces of 16 KiB that never end, so only a read limit, not the end of the
            // body, can end the read.
            answer.fault = testsupport::TestResponse::Fault::endlessBody;
            answer.chunked = true;
            answer.pieceSize = 16 * 1024;
        }
        testsupport::FakeRelayScript script;
        script.replacement = std::move(answer);
        relay.script(path, std::move(script));
    }

    // Polls every 10 ms until the message is logged or `limit` passes, then returns the "error"
    // field of the last matching record, or nullopt if none was logged, which then fails the
    // caller's comparison.
    std::optional<std::string> loggedUntil(std::string_view message, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!log.contains(message) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        const auto record = log.last(message);
        return record ? record->field("error") : std::nullopt;
    }
};

// Turns a Task<void> into a Task<bool> so it can go through await; the result is then true on
// completion, or the exception it threw.
concurrency::Task<bool> boundedReadDone(concurrency::Task<void> call) {
    co_await std::move(call);
    co_return true;
}

TEST_F(OpenAITranscriptionClientBoundedRead, TheKeepAliveReadsAHealthAnswerUpToItsLimitOnly) {
    struct Case {
        const char* name;
        std::optional<std::size_t> bytes;
        bool recorded;
    };
    // A body of exactly the limit is accepted and recorded as the last ping success; one byte more
    // and an endless body both fail with the invalid-response error and record nothing.
    const Case cases[] = {
        {"exactly the limit", OpenAITranscriptionClient::kHealthReplyLimit, true},
        {"one byte more", OpenAITranscriptionClient::kHealthReplyLimit + 1, false},
        {"an endless answer", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so the "keep_alive_ping_failed" checks see only this case's records.
        log.clear();
        // A fresh client per case, so a success recorded in an earlier case cannot show up in
        // lastPingSuccessUptimeMs.
        auto client = makeClient();
        answerNext("/health", c.bytes);
        // The ping completes without throwing even when the answer is over the limit; its failure
        // shows only in the log and in the missing success time.
        ASSERT_TRUE(await(boundedReadDone(client->sendKeepAlivePing())));
        // The outer expected is the call itself; the inner optional is the recorded success time.
        const auto lastPing = await(client->lastPingSuccessUptimeMs());
        ASSERT_TRUE(lastPing);
        EXPECT_EQ(lastPing->has_value(), c.recorded);
        if (c.recorded) {
            EXPECT_FALSE(log.contains("keep_alive_ping_failed"));
        } else {
            EXPECT_EQ(log.last("keep_alive_ping_failed")->field("error"), invalidResponse);
        }
    }
}

TEST_F(OpenAITranscriptionClientBoundedRead, ATelemetryAnswerIsReadUpToItsLimitOnly) {
    // Scripted before the client exists, so the telemetry post that follows the transcription
    // meets the endless body.
    answerNext("/v1/telemetry/e2e", std::nullopt);
    auto client = makeClient();
    auto request = clienttest::clientTestRequest();
    request.requestID = crypto.randomUuid();
    // The transcription itself succeeds; the telemetry post goes out on its own, so its failure is
    // awaited in the log for up to ten seconds.
    ASSERT_TRUE(await(client->transcribe(request)));
    EXPECT_EQ(loggedUntil("telemetry POST failed", 10s), invalidResponse);
    EXPECT_FALSE(log.contains("telemetry POST done"));
}

// Calls the wire-level probe directly, whose limit is kControlReplyLimit; both a body one byte
// over it and an endless body must throw the invalid-response error.
TEST_F(OpenAITranscriptionClientBoundedRead, TheCapabilityProbeReadsAHealthAnswerUpToItsLimitOnly) {
    platform::HttpSessionConfiguration configuration;
    configuration.trustedCertificatesPem = authority.certificatePem();
    // One session serves both cases.
    const auto session = factory->makeSession(configuration);
    for (const std::optional<std::size_t> bytes :
         {std::optional<std::size_t>(CloudDictationWire::kControlReplyLimit + 1), std::optional<std::size_t>()}) {
        answerNext("/health", bytes);
        auto base = clienttest::clientTestRequest();
        platform::HttpRequest baseRequest;
        // The base request carries the relay's upload URL, the bearer and the upper-case request
        // ID, as the client's own requests do.
        baseRequest.url = relay.url("/v1/audio/transcriptions");
        baseRequest.headers.set("Authorization", "Bearer bounded-read-token");
        baseRequest.headers.set("X-Request-ID", base.requestID.upperString());
        // Captures by reference; the task is awaited right away, while the captured locals are
        // still alive. The deadline is ten seconds from now on the runtime's continuous clock.
        auto probe = [&]() -> concurrency::Task<bool> {
            (void)co_await CloudDictationWire::probeDeliveryCapability(
                baseRequest, relay.baseURL(), *session,
                CloudDictationDeadline{{}, runtime.clocks().continuousNow() + 10s}, nullptr, runtime.clocks(), {},
                AcceptanceRedirectDelegate(process));
            co_return true;
        };
        const auto outcome = await(probe());
        // The probe threw instead of completing.
        ASSERT_FALSE(outcome);
        EXPECT_EQ(wiretest::errorAs<TranscriptionClientError>(outcome.error()),
                  TranscriptionClientError::invalidResponse());
    }
}

// Stopping the keep-alive while its ping waits on a silent server: the stop ends only once the loop has, so whoever
// stops it next (the manager, then the application's stop phase draining its queues) leaves no suspended ping behind,
// and the loop's hold on the client is gone.
TEST_F(OpenAITranscriptionClientBoundedRead, StoppingTheKeepAliveMidPingEndsTheLoopBeforeTheStopReturns) {
    testsupport::TestResponse silent;
    // The relay accepts the health request and never answers it, so the ping stays suspended.
    silent.fault = testsupport::TestResponse::Fault::neverAnswer;
    testsupport::FakeRelayScript script;
    script.replacement = std::move(silent);
    relay.script("/health", std::move(script));
    auto client = makeClient();
    ASSERT_TRUE(await(boundedReadDone(client->startKeepAlive())));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits until the relay has seen the first ping, so the stop below happens while that ping is
    // pending.
    while (relay.requests("/health").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(relay.requests("/health").size(), 1U);

    ASSERT_TRUE(await(boundedReadDone(client->stopKeepAlive())));
    // Only the test's own pointer is left: the loop and its pending ping let go of the client
    // before stopKeepAlive returned.
    EXPECT_EQ(client.use_count(), 1);
    const auto running = await(client->isKeepAliveRunning());
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);
    // The unanswered ping recorded no success time.
    EXPECT_FALSE(await(client->lastPingSuccessUptimeMs()).value_or(std::nullopt));
}

} // namespace
