#include "concurrency/VirtualTime.h"
#include "orvane/transcription/CloudDictationDelivery.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/orvane/transcription/ClientTestSupport.h"
#include "tests/orvane/transcription/WireTestSupport.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/InFlightHttpSession.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <thread>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Every request of the backend client that carries the bearer or a dictation's identity, sent to a server that
// answers 307 to a second server on another port (a different origin): nothing may reach the second server, and each
// request ends the way its caller treats an unexpected status. Over the Beast HTTP client and TLS on loopback.
class BackendRedirect : public ::testing::Test {
protected:
    platform::sim::SimLog log; // outlives the runtime, whose threads may still log
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> callerQueue = runtime.makeSerialQueue("redirect-caller");
    std::shared_ptr<concurrency::SerialQueue> clientQueue = runtime.makeSerialQueue("redirect-client");
    testsupport::TestCertificateAuthority authority;
    testsupport::LoopbackHttpServer backend{testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    testsupport::LoopbackHttpServer elsewhere{
        testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> factory =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(runtime.clocks());
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimProcess process;
    std::shared_ptr<clienttest::FakeBearerResolver> resolver = std::make_shared<clienttest::FakeBearerResolver>();
    platform::Uuid requestID = crypto.randomUuid();

    void SetUp() override {
        resolver->token = "redirect-test-token";
        testsupport::TestResponse answered;
        answered.body = R"({"detail":"elsewhere"})";
        for (const char* method : {"GET", "POST"}) {
            for (const char* path : {"/health", "/v1/dictation/status", "/v1/dictation/lookup", "/v1/dictation/ack",
                                     "/v1/dictation/discard", "/v1/dictation/discard-request", "/v1/dictation/upload",
                                     "/v1/telemetry/e2e"}) {
                elsewhere.route(method, path, answered);
            }
        }
    }

    // `method path` of the backend answers 307 to the same path and query on the other server.
    void redirectAway(const std::string& method, const std::string& path) {
        backend.route(method, path, [this](const testsupport::RecordedRequest& request) {
            testsupport::TestResponse moved;
            moved.status = 307;
            moved.headers = {{"Location", elsewhere.url(request.target)}};
            return moved;
        });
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
        options.apiKey = "unused";
        options.model = "tavrin";
        options.endpoint = backend.url("/v1/audio/transcriptions");
        options.bearerResolver = resolver;
        options.backendRelayFeaturesEnabled = true;
        return OpenAITranscriptionClient::make(std::move(env), std::move(options));
    }

    std::shared_ptr<platform::HttpSession> session() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return factory->makeSession(configuration);
    }

    // The base request of a dictation on the backend: bearer and request identifier, no installation header (which
    // would refuse every redirect by itself).
    platform::HttpRequest dictationBase() {
        platform::HttpRequest request;
        request.method = "POST";
        request.url = backend.url("/v1/audio/transcriptions");
        request.headers.set("Authorization", "Bearer redirect-test-token");
        request.headers.set("X-Request-ID", requestID.upperString());
        request.body = std::string("audio");
        return request;
    }

    CloudDictationDelivery::Inputs deliveryInputs(std::shared_ptr<platform::HttpSession> urlSession,
                                                  concurrency::Duration left) {
        CloudDictationDelivery::Inputs inputs;
        inputs.endpoint = backend.url("");
        inputs.baseRequest = dictationBase();
        inputs.deadline = CloudDictationDeadline{{}, runtime.clocks().continuousNow() + left};
        inputs.requestID = requestID;
        inputs.urlSession = std::move(urlSession);
        return inputs;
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

    std::size_t backendRequestsTo(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : backend.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    void expectNothingLeftTheOrigin(const std::string& path) {
        EXPECT_GE(backendRequestsTo(path), 1u) << path;
        EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().target;
    }
};

testsupport::TestResponse redirectTestStatus(int status) {
    testsupport::TestResponse response;
    response.status = status;
    return response;
}

concurrency::Task<bool> redirectTestDone(concurrency::Task<void> call) {
    co_await std::move(call);
    co_return true;
}

template <class E>
bool redirectTestFailedWith(const std::expected<bool, std::exception_ptr>& outcome) {
    return !outcome && outcome.error() && wiretest::errorAs<E>(outcome.error()).has_value();
}

// Runs the virtual clock's work until `done`, moving the clock to its next deadline only while no exchange of
// `network` is open, so that a wait on the real network never runs into a virtual deadline. False when `done` did not
// come within a real-time guard against a hang.
bool redirectTestDrive(concurrency::VirtualTime& time, const testsupport::InFlightHttpSession& network,
                       const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s; // a guard against a hang, not a measure
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        time.runUntilIdle();
        const auto next = time.nextDeadline();
        if (next && network.inFlight() == 0) {
            time.advanceTo(*next);
        } else if (!done()) {
            std::this_thread::sleep_for(1ms); // the network's answer arrives on its own thread
        }
    }
    return true;
}

TEST_F(BackendRedirect, TheControlCallsEndAsAnUnexpectedStatusWithoutReachingTheOtherOrigin) {
    struct Case {
        const char* method;
        const char* path;
        std::function<concurrency::Task<void>(OpenAITranscriptionClient&)> call;
    };
    const CloudDictationReference reference{crypto.randomUuid(), crypto.randomUuid()};
    const std::vector<Case> cases = {
        {"GET", "/v1/dictation/lookup",
         [this](OpenAITranscriptionClient& client) -> concurrency::Task<void> {
             CloudDictationPendingRecord record;
             record.requestID = requestID;
             (void)co_await client.recoverCloudDictation(record, "redirect-test-token");
         }},
        {"GET", "/v1/dictation/status",
         [this, reference](OpenAITranscriptionClient& client) -> concurrency::Task<void> {
             CloudDictationPendingRecord record;
             record.requestID = requestID;
             record.reference = reference;
             (void)co_await client.recoverCloudDictation(record, "redirect-test-token");
         }},
        {"POST", "/v1/dictation/discard-request",
         [this](OpenAITranscriptionClient& client) {
             return client.discardCloudDictation(std::nullopt, requestID, "redirect-test-token", true);
         }},
        {"POST", "/v1/dictation/discard",
         [this, reference](OpenAITranscriptionClient& client) {
             return client.discardCloudDictation(reference, requestID, "redirect-test-token", false);
         }},
        {"POST", "/v1/dictation/ack",
         [this, reference](OpenAITranscriptionClient& client) {
             return client.acknowledgeCloudDictation(CloudDictationReceipt{reference, crypto.randomUuid()}, requestID,
                                                     "redirect-test-token");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        redirectAway(c.method, c.path);
        auto client = makeClient();
        const auto outcome = await(redirectTestDone(c.call(*client)));
        EXPECT_TRUE(redirectTestFailedWith<CloudDictationWire::Failure>(outcome));
        expectNothingLeftTheOrigin(c.path);
        backend.route(c.method, c.path, redirectTestStatus(410));
    }
}

TEST_F(BackendRedirect, TheResultWaitsPollsAreNeverAnsweredFromAnotherOrigin) {
    // The pauses between polls and the deadline run on virtual time, which moves only while no exchange is open on the
    // real network: a slow handshake on a busy machine changes nothing of how many polls the backend sees.
    concurrency::VirtualTime time;
    CloudDictationDelivery delivery(time, crypto, time.makeSerialQueue("redirect-budget"), {}, nullptr,
                                    AcceptanceRedirectDelegate(process));
    const auto budget = 1200ms;
    // Without a snapshot the wait looks the request up; with one it asks for the operation's status.
    for (const bool withSnapshot : {false, true}) {
        const std::string path = withSnapshot ? "/v1/dictation/status" : "/v1/dictation/lookup";
        SCOPED_TRACE(path);
        redirectAway("GET", path);
        const auto before = backendRequestsTo(path);
        const auto tracked = std::make_shared<testsupport::InFlightHttpSession>(session());
        auto inputs = deliveryInputs(tracked, 0ms);
        inputs.deadline = CloudDictationDeadline{{}, time.now() + budget};
        CloudDictationWire::SubmitBudget submitBudget(time.makeSerialQueue("redirect-wait-budget"));
        CloudDictationDelivery::ResultWaitState state{inputs.endpoint, std::nullopt, inputs.endpoint, std::nullopt, {}};
        if (withSnapshot) {
            CloudDictationWire::Snapshot snapshot;
            snapshot.schema = 1;
            snapshot.epoch = crypto.randomUuid();
            snapshot.operationID = crypto.randomUuid();
            snapshot.state = "processing";
            state.latestSnapshot = snapshot;
        }
        // Each 307 is an unexpected status: a pause, then the next poll, until the deadline ends the wait.
        auto waited = [&]() -> concurrency::Task<bool> {
            (void)co_await delivery.awaitResult(inputs, submitBudget, state);
            co_return true;
        };
        auto spawned = testsupport::spawnObserved(time.main(), waited());
        ASSERT_TRUE(redirectTestDrive(time, *tracked, [&] { return spawned.outcome->isSet(); }))
            << "the wait did not end:\n"
            << time.describePendingWork();
        const auto outcome = spawned.waitFor(0ms);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(redirectTestFailedWith<CloudDictationDeadlineExceeded>(*outcome));
        // A poll every pause while the deadline leaves time. Each request's own limit is what is left, on the real
        // network: only the last poll, with less than a pause left, may be cut short on a busy machine before it
        // arrives.
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(CloudDictationDelivery::kPollPause);
        const auto polls = static_cast<std::size_t>((budget + pause - 1ms) / pause);
        const auto seen = backendRequestsTo(path) - before;
        EXPECT_GE(seen, polls - 1);
        EXPECT_LE(seen, polls);
        expectNothingLeftTheOrigin(path);
    }
}

TEST_F(BackendRedirect, TheStagedRoutesStatusPollsStayOnTheirOrigin) {
    // The polls' pauses and the deadline run on virtual time, which moves only while no exchange is open on the real
    // network: how long a handshake takes on a busy machine changes nothing of what the backend sees.
    concurrency::VirtualTime time;
    CloudDictationDelivery delivery(time, crypto, time.makeSerialQueue("redirect-budget"), {}, nullptr,
                                    AcceptanceRedirectDelegate(process));
    testsupport::TestResponse accepted;
    accepted.status = 503; // the upload itself is not accepted: the polls decide
    backend.route("POST", "/v1/dictation/upload", accepted);
    redirectAway("GET", "/v1/dictation/status");
    const auto tracked = std::make_shared<testsupport::InFlightHttpSession>(session());
    auto inputs = deliveryInputs(tracked, 0ms);
    const auto budget = 5000ms;
    inputs.deadline = CloudDictationDeadline{{}, time.now() + budget};
    CloudDictationDelivery::PreparedOperation prepared;
    prepared.epoch = crypto.randomUuid();
    prepared.reference = {prepared.epoch, crypto.randomUuid()};
    prepared.snapshot.schema = 1;
    prepared.snapshot.epoch = prepared.reference.epoch;
    prepared.snapshot.operationID = prepared.reference.operationID;
    prepared.snapshot.state = "prepared";
    auto uploaded = [&]() -> concurrency::Task<bool> {
        (void)co_await delivery.upload(inputs, backend.url(""), prepared);
        co_return true;
    };
    auto spawned = testsupport::spawnObserved(time.main(), uploaded());
    (void)redirectTestDrive(time, *tracked, [&] { return spawned.outcome->isSet(); });
    const auto outcome = spawned.waitFor(0ms);
    ASSERT_TRUE(outcome) << "the upload did not end:\n" << time.describePendingWork();
    EXPECT_TRUE(redirectTestFailedWith<CloudDictationDeadlineExceeded>(*outcome));
    EXPECT_TRUE(elsewhere.requests().empty());

    // The upload, then a poll every pause while the deadline leaves time, each telling the backend what is left. Each
    // request's own limit is what is left, on the real network: only the last poll, with one pause left, may be cut
    // short on a busy machine before it arrives.
    const auto requests = backend.requests();
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(CloudDictationDelivery::kPollPause);
    const auto polls = static_cast<std::size_t>(budget / pause);
    ASSERT_GE(requests.size(), polls);
    EXPECT_LE(requests.size(), polls + 1);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto poll = static_cast<std::int64_t>(i == 0 ? 0 : i - 1);
        EXPECT_EQ(requests[i].path, i == 0 ? "/v1/dictation/upload" : "/v1/dictation/status") << i;
        EXPECT_EQ(requests[i].headers.get("X-Tavrin-Deadline-Remaining-Ms"),
                  std::to_string((budget - poll * pause).count()))
            << i;
    }
}

TEST_F(BackendRedirect, TheCapabilityProbeTakesNoEpochFromAnotherOrigin) {
    redirectAway("GET", "/health");
    const auto probeSession = session();
    auto probed =
        CloudDictationWire::probeDeliveryCapability(dictationBase(), backend.url(""), *probeSession,
                                                    CloudDictationDeadline{{}, runtime.clocks().continuousNow() + 10s},
                                                    nullptr, runtime.clocks(), {}, AcceptanceRedirectDelegate(process));
    auto probe = [&]() -> concurrency::Task<bool> {
        (void)co_await std::move(probed);
        co_return true;
    };
    EXPECT_TRUE(redirectTestFailedWith<CloudDictationWire::Failure>(await(probe())));
    expectNothingLeftTheOrigin("/health");
}

TEST_F(BackendRedirect, TheTelemetryPostIsNotFollowedToAnotherOrigin) {
    testsupport::TestResponse transcript;
    transcript.headers = {{"Content-Type", "application/json"}};
    transcript.body = R"({"text":"привет"})";
    backend.route("POST", "/v1/audio/transcriptions", transcript);
    redirectAway("POST", "/v1/telemetry/e2e");
    auto client = makeClient();
    auto request = clienttest::clientTestRequest();
    request.requestID = requestID;
    ASSERT_TRUE(await(client->transcribe(request)));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!log.contains("telemetry POST done") && !log.contains("telemetry POST failed") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const auto done = log.last("telemetry POST done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->field("status"), "307");
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(backend.requests().size(), 2u);
}

TEST_F(BackendRedirect, ARedirectWithinTheOriginIsStillFollowed) {
    backend.route("GET", "/v1/dictation/lookup", [this](const testsupport::RecordedRequest& request) {
        testsupport::TestResponse moved;
        moved.status = 307;
        moved.headers = {
            {"Location", backend.url("/v1/dictation/lookup-moved" + request.target.substr(request.target.find('?')))}};
        return moved;
    });
    backend.route("GET", "/v1/dictation/lookup-moved", redirectTestStatus(404));
    auto client = makeClient();
    CloudDictationPendingRecord record;
    record.requestID = requestID;
    // The dictation's budget still runs.
    record.expiresAt = ReferenceDate::fromWall(runtime.clocks().wallNow())
                           .advanced(CloudDictationPendingRecord::kExpiryGraceSeconds + 60);
    const auto recovered = await(client->recoverCloudDictation(record, "redirect-test-token"));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->kind, CloudDictationRecoveryResult::Kind::pending); // a lookup's 404: not there yet
    ASSERT_EQ(backend.requests().size(), 2u);
    EXPECT_EQ(backend.requests()[1].path, "/v1/dictation/lookup-moved");
    EXPECT_EQ(backend.requests()[1].headers.get("Authorization"), "Bearer redirect-test-token");
}

} // namespace
