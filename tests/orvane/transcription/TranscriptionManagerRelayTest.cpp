/*
 * Exercises TranscriptionManager end to end on real components: the libav AAC writer, the soxr
 * resampler and the Beast HTTP client talking TLS to a FakeRelay on loopback. The manager runs on
 * the runtime's main loop, which the test thread itself runs. The fixture configures two
 * candidates, an unreachable direct endpoint and the relay. It appends every record the prepared
 * hook receives to a shared vector under a mutex, and it collects pipeline timings. onMain spawns
 * a task, runs the loop until the driver coroutine stops it or a 30 s watchdog fires, and hands
 * back the value or the exception.
 */
#include "orvane/transcription/TranscriptionManager.h"

#include "concurrency/RealTimeRuntime.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "tests/orvane/transcription/ClientTestSupport.h"
#include "tests/orvane/transcription/ManagerTestSupport.h"
#include "tests/support/FakeRelay.h"
#include "tests/support/UnusedLoopbackPort.h"
#include "tools/audio-encode/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <mutex>
#include <thread>

using namespace orvane;
using namespace orvane::managertest;
using namespace std::chrono_literals;
using testsupport::FakeRelay;

namespace {

// Awaits the task and stores either its value or the exception it threw, then stops the main loop
// so that run() in onMain returns. Without the stop, the loop would keep running until the
// watchdog fired.
template <class T>
concurrency::Task<void> relayManagerDrive(concurrency::Task<T> task,
                                          std::optional<std::expected<T, std::exception_ptr>>& outcome,
                                          concurrency::MainExecutor& main) {
    try {
        outcome = co_await std::move(task);
    } catch (...) {
        outcome = std::unexpected(std::current_exception());
    }
    main.stop();
}

// Turns a Task<void> into a Task<bool>, because relayManagerDrive assigns the awaited value to its
// outcome and a void co_await has nothing to assign.
concurrency::Task<bool> relayManagerDone(concurrency::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// The whole pipeline for real: the AAC encoder through libav, the Beast HTTP client over TLS to the fake relay on
// loopback, the manager on the real main loop, which the test thread runs while a call is in flight.
class TranscriptionManagerRelayTest : public ::testing::Test {
protected:
    platform::sim::SimLog log; // outlives the runtime, whose threads may still log
    // Supplies the main executor, the scope, the clocks and the serial queues that SetUp hands to
    // the manager.
    concurrency::RealTimeRuntime runtime;
    // The session factory reads the runtime's clocks, so HTTP timeouts follow real time.
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> factory =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(runtime.clocks());
    testsupport::TestCertificateAuthority authority;
    // The relay serves a certificate from this authority, and SetUp adds the authority's
    // certificate to the client's trusted set.
    FakeRelay relay{authority};
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimPreferences preferences;
    platform::sim::SimProcess process;
    platform::linux_host::SoxrSampleRateConverter converter;
    platform::linux_host::LibavAacFileWriter aacWriter;
    platform::linux_host::LinuxFileSystem fileSystem;
    AACm4aEncoder encoder{AudioResampler(converter), aacWriter, fileSystem, crypto,
                          platform::Logger(log, "orvane", "audio")};
    std::shared_ptr<platform::sim::SimNetworkPathMonitorFactory> paths =
        std::make_shared<platform::sim::SimNetworkPathMonitorFactory>();
    // Guards records: the prepared hook appends to it from whatever executor runs the hook, and
    // the tests read it under the same lock.
    std::mutex mutex;
    std::vector<CloudDictationPendingRecord> records;
    std::vector<ClientPipelineTimings> timings;
    std::shared_ptr<TranscriptionManager> manager;

    void SetUp() override {
        // The relay accepts only this bearer, and both the jwt provider and the routing
        // authorization snapshot hand out the same string. A zero processing time makes the relay
        // answer at once.
        relay.setExpectedToken("token-alice");
        relay.setProcessingTime(0ms);
        // The direct candidate points at a loopback port that nothing listens on, so any attempt
        // on it fails to connect and only the relay candidate can answer.
        const std::string unreachableDirect =
            "https://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort()) + "/v1/audio/transcriptions";
        // The direct candidate has priority 1 and the relay has priority 2.
        const auto configuration =
            managerTestConfiguration({{"hetzner-direct", unreachableDirect, 1, false, std::nullopt},
                                      {"cloud-run", relay.url("/v1/audio/transcriptions"), 2, true, std::nullopt}});

        auto client = clienttest::clientTestEnvironment(platform::Logger(log, "orvane", "cloud"), process);
        // The prepared hook checks that the directory matches the namespace this mapping derives
        // from the token.
        client.namespaceOfToken = [](std::string_view token) { return managerTestNamespaceOf(token); };
        client.queue = runtime.makeSerialQueue("transcription-client");
        client.clocks = &runtime.clocks();
        client.sessionFactory = factory;
        // Without the test authority's certificate in the trusted set, the TLS handshake with the
        // relay would fail.
        client.sessionBase.trustedCertificatesPem = authority.certificatePem();
        client.crypto = &crypto;
        // The configuration is captured by value, so every load returns the same two candidates.
        TranscriptionManager::Dependencies dependencies{
            .loadConfiguration = [configuration] { return configuration; },
            .makeBearerResolver =
                [](TranscriptionManager::JwtProvider provider) {
                    return std::make_shared<ManagerTestBearerResolver>(std::move(provider));
                },
            .jwtProvider = []() -> concurrency::Task<std::optional<std::string>> { co_return "token-alice"; },
            .recordingSessionPreparation = []() -> concurrency::Task<void> { co_return; },
            .routingAuthorizationProvider = []() -> concurrency::Task<RoutingAuthorizationSnapshot> {
                co_return RoutingAuthorizationSnapshot{1, "token-alice"};
            },
            .makeSelectorQueue = [this](std::string label) { return runtime.makeSerialQueue(std::move(label)); },
            .makeUuid = [this] { return crypto.randomUuid(); },
        };
        TranscriptionManager::Environment env(std::move(client), std::move(dependencies));
        env.main = &runtime.main();
        env.scope = &runtime.scope();
        env.clocks = &runtime.clocks();
        env.selector.diagnostic = [](const FriendFlowDiagnostic&) {};
        // Reading yields two empty optionals, so the selector starts with no remembered choice;
        // write and forget discard everything.
        env.selector.persistence.read = [] {
            return std::pair<std::optional<std::string>, std::optional<std::string>>{};
        };
        env.selector.persistence.write = [](const std::string&, const std::string&) {};
        env.selector.persistence.forget = [] {};
        env.selector.pathMonitors = paths;
        env.defaults = preferences.suite("manager-relay-test");
        env.encodingQueue = runtime.makeSerialQueue("transcription-encoding");
        env.encoder = &encoder;
        manager = TranscriptionManager::make(std::move(env));
        // Each record is appended in the order the manager prepares it, and the first test relies
        // on that order.
        manager->setOnCloudDictationPrepared(
            [this](CloudDictationPendingRecord record, std::string directory) -> concurrency::Task<void> {
                EXPECT_EQ(directory, "ns-alice");
                std::lock_guard lock(mutex);
                records.push_back(std::move(record));
                co_return;
            });
    }

    // Unloads the manager first. It then polls the log up to 10 s until every started telemetry
    // POST has logged either done or failed, so no upload is still in flight when the fixture's
    // members are destroyed.
    void TearDown() override {
        (void)onMain(relayManagerDone(manager->unload()));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (log.count("telemetry POST started") >
                   log.count("telemetry POST done") + log.count("telemetry POST failed") &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
    }

    // Runs the main loop on this thread until the task ends (at most 30 s).
    template <class T>
    std::expected<T, std::exception_ptr> onMain(concurrency::Task<T> task) {
        // Stays empty only if the driver coroutine never finished before the loop stopped.
        std::optional<std::expected<T, std::exception_ptr>> outcome;
        (void)concurrency::spawn(runtime.main(), relayManagerDrive(std::move(task), outcome, runtime.main()));
        // The watchdog stops a loop that would otherwise hang. Cancelling it after run() returns
        // keeps it from stopping a later onMain call.
        auto watchdog = runtime.main().postAfter(30s, [this] { runtime.main().stop(); });
        runtime.main().run();
        watchdog.cancel();
        // An unexpected holding a null exception_ptr marks a timeout, which callers can tell apart
        // from a thrown error; the first test prints "no outcome" for it.
        if (!outcome) {
            ADD_FAILURE() << "the call did not end";
            return std::unexpected(nullptr);
        }
        return std::move(*outcome);
    }

    // Builds a request of synthetic speech at 48 kHz. The release time is the current uptime in
    // milliseconds, so releaseToHttpDispatchMs in the timings measures from this call to the HTTP
    // dispatch.
    TranscriptionManager::TranscribeArguments arguments(double seconds) {
        TranscriptionManager::TranscribeArguments args;
        args.samples = tools::SpeechLikeSignal::generate(seconds, 48'000);
        args.sampleRate = 48'000;
        args.requestID = crypto.randomUuid();
        args.releaseUptimeMillis =
            std::llround(concurrency::toMilliseconds(runtime.clocks().uptime().time_since_epoch()));
        args.historyNamespace = "ns-alice";
        args.onPipelineTimings = [this](const ClientPipelineTimings& t) { timings.push_back(t); };
        return args;
    }

    // Copies the requests into keep so that the returned pointer stays valid after the temporary
    // vector is gone. Returns the first multipart part that carries a file name, or null when none
    // does.
    const testsupport::FakeRelayPart* uploadedAudio(const std::vector<testsupport::FakeRelayRequest>& requests,
                                                    std::vector<testsupport::FakeRelayRequest>& keep) const {
        keep = requests;
        for (const auto& request : keep) {
            if (request.parts) {
                for (const auto& part : *request.parts) {
                    if (part.fileName) {
                        return &part;
                    }
                }
            }
        }
        return nullptr;
    }
};

// With a prepared client, a deadline and the hook set, the dictation goes through the relay with a
// delivery receipt. The hook sees three records: the early capture's, the pipeline's before
// upload, and the one carrying the relay's reference.
TEST_F(TranscriptionManagerRelayTest, ADictationWithADeadlineGoesTheCloudRoadWithItsEarlyCaptureAndRecords) {
    ASSERT_TRUE(onMain(manager->prepareClient()));
    auto args = arguments(2.0);
    const auto requestID = args.requestID;
    args.cloudDeadline =
        CloudDictationDeadline::startingAt(runtime.clocks().continuousNow(), CloudDictationTimeoutPolicy{});
    const auto response = onMain(manager->transcribe(std::move(args)));
    // A null error() is onMain's timeout marker, hence the two messages.
    ASSERT_TRUE(response) << (response.error() ? "failed" : "no outcome");
    EXPECT_EQ(response->text, "привет мир");
    EXPECT_TRUE(response->deliveryReceipt);
    {
        std::lock_guard lock(mutex);
        // The early capture's, the pipeline's before the upload, then the one with the relay's reference.
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].requestID, requestID);
        EXPECT_FALSE(records[0].historyCreatedAt);
        EXPECT_TRUE(records[1].historyCreatedAt);
        EXPECT_FALSE(records[1].reference);
        EXPECT_NEAR(*records[1].historyDurationSeconds, 2.0, 1e-9);
        EXPECT_LT(records[1].expiresAt, records[0].expiresAt);
        EXPECT_TRUE(records[2].reference);
        EXPECT_EQ(records[2].wireVersion, 2);
        EXPECT_EQ(records[2].historyCreatedAt, records[1].historyCreatedAt);
    }
    std::vector<testsupport::FakeRelayRequest> kept;
    const auto* audio = uploadedAudio(relay.requests(), kept);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->fileName, "dictation-" + requestID.upperString() + ".m4a");
    EXPECT_EQ(audio->contentType, "audio/mp4");
    EXPECT_EQ(audio->value.substr(4, 4), "ftyp"); // a real M4A
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings.front().endpointLabel, "cloud-run");
    EXPECT_GE(timings.front().releaseToHttpDispatchMs, 0);
    EXPECT_TRUE(relay.caseViolations().empty());
    EXPECT_TRUE(relay.protocolViolations().empty());
    // Once the dictation has ended, no early capture stays registered under its request ID.
    EXPECT_FALSE(manager->earlyCloudCapture(requestID));
}

// The coordinator's hook is the one hook the runtime graph does not hand over: without it (before the coordinator
// exists, or in a graph without one) no operation could be journaled, so a dictation with a deadline goes the direct
// road, whose answer cannot get lost in the relay.
TEST_F(TranscriptionManagerRelayTest, WithoutTheCoordinatorsHookADictationWithADeadlineGoesTheDirectRoad) {
    // An empty hook stands for a graph without the coordinator.
    manager->setOnCloudDictationPrepared({});
    ASSERT_TRUE(onMain(manager->prepareClient()));
    auto args = arguments(1.0);
    args.cloudDeadline =
        CloudDictationDeadline::startingAt(runtime.clocks().continuousNow(), CloudDictationTimeoutPolicy{});
    const auto response = onMain(manager->transcribe(std::move(args)));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->text, "привет мир");
    // The direct road gives no delivery receipt, sends exactly one transcription upload and makes
    // no submit call.
    EXPECT_FALSE(response->deliveryReceipt);
    EXPECT_EQ(relay.requests("/v1/audio/transcriptions").size(), 1u);
    EXPECT_TRUE(relay.requests("/v1/dictation/submit").empty());
    std::lock_guard lock(mutex);
    EXPECT_TRUE(records.empty());
}

// Without prepareClient, transcribe prepares the client itself. The script answers the first
// upload with 503, and the test checks that a second upload got 200.
TEST_F(TranscriptionManagerRelayTest, TheDirectRoadRetriesATransientFailureAndReportsItsPipelineTelemetry) {
    testsupport::FakeRelayScript busy;
    busy.replacement = testsupport::TestResponse{};
    busy.replacement->status = 503;
    busy.replacement->body = R"({"detail":"busy"})";
    relay.script("/v1/audio/transcriptions", busy);
    auto args = arguments(1.0);
    const auto requestID = args.requestID;
    const auto response = onMain(manager->transcribe(std::move(args)));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->text, "привет мир");
    const auto uploads = relay.requests("/v1/audio/transcriptions");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].answeredStatus, 503);
    EXPECT_EQ(uploads[1].answeredStatus, 200);
    EXPECT_TRUE(log.contains("transcribe_retry"));
    EXPECT_TRUE(log.contains("transcribe_retry_succeeded"));
    // The end-to-end telemetry of the answer carries the pipeline's figures.
    ASSERT_TRUE(relay.waitForRequests(uploads.size() + 1, 30s)); // a guard against a hang, not a measure
    bool sawPipelineFigures = false;
    // Telemetry posts arrive asynchronously, so the loop re-reads the relay's requests every 20 ms
    // for up to 30 s.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!sawPipelineFigures && std::chrono::steady_clock::now() < deadline) {
        for (const auto& telemetry : relay.requests("/v1/telemetry/e2e")) {
            // Parsing without exceptions yields a discarded value on bad input, which is why the
            // is_object check comes first.
            const auto body = Json::parse(telemetry.body, nullptr, false);
            sawPipelineFigures =
                sawPipelineFigures || (body.is_object() && body.value("request_id", "") == requestID.upperString() &&
                                       body.dump().find("encoding_ms") != std::string::npos);
        }
        if (!sawPipelineFigures) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_TRUE(sawPipelineFigures);
}

} // namespace
