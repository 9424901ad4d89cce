/*
 * Runs the dictation wire calls end to end over a real Beast TLS session against a fake relay on
 * loopback, and checks both what the client decodes and what the relay recorded. The fixture
 * creates a runtime, a serial queue, a test certificate authority that the session trusts, and one
 * request ID. base() builds the multipart dictation request, exchange() stamps the deadline
 * headers and runs one bounded fetch under a timer on the queue, and submit() posts that request
 * to the submit path and decodes the 202 snapshot. Each test then polls, looks up, uploads,
 * acknowledges or probes, and reads the relay's request log and its case and protocol violation
 * lists.
 */
#include "orvane/transcription/CloudDictationWire.h"
#include "orvane/transcription/MultipartBody.h"
#include "orvane/transcription/OpenAITranscriptionPayload.h"
#include "orvane/transcription/PerformWithTimeout.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimProcess.h"
#include "tests/orvane/transcription/WireTestSupport.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/FakeRelay.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::wiretest;
using namespace std::chrono_literals;
using testsupport::FakeRelay;

namespace {

// The relay's status, lookup and health calls over the Beast HTTP client and TLS against the fake relay on loopback.
class CloudDictationRelayExchangeTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("relay-test");
    testsupport::TestCertificateAuthority authority;
    // The relay is built from the authority, so the authority must be declared above it: members
    // are initialised in declaration order.
    FakeRelay relay{authority};
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimProcess process;
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    // The immediately invoked lambda fills the configuration inline in the member initializer. It
    // makes the session trust the test authority's certificate, the same authority the fake relay
    // was built from.
    std::shared_ptr<platform::HttpSession> session = factory.makeSession([this] {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());
    // Drawn once per fixture, so the submit and every later lookup by request name the same
    // operation.
    platform::Uuid requestID = crypto.randomUuid();

    // Each call yields a fresh deadline 20 s after the continuous clock's current reading, so
    // every exchange gets its own full window.
    CloudDictationDeadline deadline() { return CloudDictationDeadline{{}, runtime.clocks().continuousNow() + 20s}; }

    // The dictation's base request, as the client builds it.
    platform::HttpRequest base() {
        auto request = baseRequest(relay.url("/v1/audio/transcriptions"));
        const auto boundary = makeMultipartBoundary(crypto);
        // The upper-case form set here is kept by polls and lookups; submit() and the lost-submit
        // test override it with the lower-case form.
        request.headers.set("X-Request-ID", requestID.upperString());
        request.headers.set("Content-Type", multipartContentType(boundary));
        // The relay-side test expects the parts in the order language, model, prompt, file, so the
        // relay does not see the first group in the order it is listed here.
        request.body = writeMultipartBody(boundary, {{"model", "tavrin"}, {"language", "ru"}}, {{"prompt", "привет"}},
                                          "file", "audio.ogg", "audio/ogg", "OggS....");
        return request;
    }

    // One bounded exchange under the 3-second timer, stamped as a poll is.
    testsupport::SpawnedTask<platform::HttpDataResponse>::Result exchange(const platform::HttpRequest& request,
                                                                          concurrency::Duration cap = 3s) {
        const auto limit = CloudDictationWire::kReplyLimit;
        // The cap goes only into the stamped deadline headers; polls keep the 3 s default, while
        // submits and the staged calls pass 120 s or 3 s.
        const auto stamped = CloudDictationWire::applyDeadlineHeaders(request, deadline(), cap, runtime.clocks(), {});
        // The race timer stays at 3 s whatever the cap is, so even a 120 s submit must answer
        // within 3 s here.
        auto spawned = testsupport::spawnObserved(
            *queue, performWithTimeout(3s, CloudDictationWire::fetchBounded(*session, stamped, {}, limit, deadline(),
                                                                            runtime.clocks())));
        // A host-side wait of 10 s covers the 3 s timer with margin; an empty result means the
        // task never finished at all.
        auto result = spawned.waitFor(10s);
        if (!result) {
            ADD_FAILURE() << "the exchange did not end";
            // Callers get a failed result rather than a crash, so their own ASSERT_TRUE also stops
            // the test.
            return std::unexpected(nullptr);
        }
        return std::move(*result);
    }

    // A submit as the submit attempt sends it, answered 202 with the operation's snapshot.
    CloudDictationWire::Snapshot submit() {
        auto request = base();
        // With no reference, the URL is the bare submit path with no epoch or operation in it.
        request.url = CloudDictationWire::operationURL(relay.baseURL(), CloudDictationWire::kSubmitPath, std::nullopt);
        // The relay test expects the submit's X-Request-ID in lower case, so the upper-case value
        // from base() is replaced.
        request.headers.set("X-Request-ID", requestID.lowerString());
        // A new attempt ID is drawn for each submit, while the request ID stays the fixture's.
        request.headers.set("X-Tavrin-Attempt-ID", crypto.randomUuid().lowerString());
        auto answer = exchange(request, 120s);
        EXPECT_TRUE(answer) << "submit failed";
        EXPECT_EQ(answer->response.statusCode, 202) << answer->body;
        // No expected reference is passed, because the submit is what first yields one; later
        // decodes pass accepted.reference() to be matched.
        return CloudDictationWire::decodeSnapshot(answer->body, std::nullopt);
    }
};

TEST_F(CloudDictationRelayExchangeTest, AStatusPollIsHeldUntilTheResultIsReady) {
    // 300 ms is well under the 3 s timer, so a poll the relay holds can come back already "ready"
    // within one exchange.
    relay.setProcessingTime(300ms);
    const auto accepted = submit();
    EXPECT_EQ(accepted.state, "processing");

    const auto poll = CloudDictationWire::pollStatus(base(), relay.baseURL(), accepted.reference());
    auto answer = exchange(poll);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->response.statusCode, 200) << answer->body;
    const auto snapshot = CloudDictationWire::decodeSnapshot(answer->body, accepted.reference());
    EXPECT_EQ(snapshot.state, "ready");
    // The relay held the poll until the result was ready, and the snapshot reports that.
    EXPECT_TRUE(snapshot.wasWaitApplied());

    // Turns the ready snapshot into the transcription response; its receipt carries the
    // operation's reference.
    const auto completed = CloudDictationWire::completedResponse(snapshot, relay.baseURL());
    ASSERT_TRUE(completed);
    EXPECT_EQ(OpenAITranscriptionPayload::decode(completed->data)->text, "привет мир");
    EXPECT_EQ(completed->response.headers.get("X-Transcription-Model"), "tavrin");
    EXPECT_EQ(completed->receipt->reference, accepted.reference());

    // at(0) throws if the relay logged no status request, which fails the test rather than reading
    // past the end.
    const auto seen = relay.requests(CloudDictationWire::kStatusPath).at(0);
    EXPECT_EQ(seen.queryNames(), (std::vector<std::string>{"epoch", "operation_id", "wait_ms"}));
    EXPECT_EQ(seen.headers.get("X-Tavrin-Budget"), "deadline-v1");
    EXPECT_TRUE(relay.caseViolations().empty());
}

TEST_F(CloudDictationRelayExchangeTest, ARelayThatDoesNotHoldAnswersAtOnceWithoutWaitApplied) {
    // With no processing time and no holding, the operation stays "processing" and the poll is
    // answered at once.
    relay.setProcessingTime(std::nullopt);
    relay.setHoldsPolls(false);
    const auto accepted = submit();
    auto answer = exchange(CloudDictationWire::pollStatus(base(), relay.baseURL(), accepted.reference()));
    ASSERT_TRUE(answer);
    const auto snapshot = CloudDictationWire::decodeSnapshot(answer->body, accepted.reference());
    EXPECT_EQ(snapshot.state, "processing");
    EXPECT_FALSE(snapshot.wasWaitApplied());
    // A snapshot that is not final yields no completed response.
    EXPECT_FALSE(CloudDictationWire::completedResponse(snapshot, relay.baseURL()));
}

TEST_F(CloudDictationRelayExchangeTest, ALookupByRequestFindsTheOperationOfTheCurrentEpochOnly) {
    const auto accepted = submit();
    // A lookup by request ID alone, with no reference, finds the operation the submit created.
    auto found = exchange(CloudDictationWire::queryRequest(base(), relay.baseURL(), requestID, std::nullopt, true));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->response.statusCode, 200);
    EXPECT_EQ(CloudDictationWire::decodeSnapshot(found->body, std::nullopt).reference(), accepted.reference());

    // After the restart, the lookup by request ID alone answers 404. Naming the earlier reference
    // answers 410, which tells "never known" apart from "gone with the old epoch".
    relay.restart();
    auto gone = exchange(CloudDictationWire::queryRequest(base(), relay.baseURL(), requestID, std::nullopt, false));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->response.statusCode, 404);
    auto old =
        exchange(CloudDictationWire::queryRequest(base(), relay.baseURL(), requestID, accepted.reference(), false));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->response.statusCode, 410);
    EXPECT_TRUE(relay.caseViolations().empty());
}

TEST_F(CloudDictationRelayExchangeTest, TheRelaySeesTheSubmitsFieldsInOrderAndItsIdentifiersInLowerCase) {
    submit();
    const auto seen = relay.requests(CloudDictationWire::kSubmitPath).at(0);
    EXPECT_EQ(seen.partNames(), (std::vector<std::string>{"language", "model", "prompt", "file"}));
    EXPECT_EQ(seen.part("file")->fileName, "audio.ogg");
    EXPECT_EQ(seen.part("file")->contentType, "audio/ogg");
    EXPECT_TRUE(testsupport::isLowerCaseUuid(*seen.headers.get("X-Request-ID")));
    EXPECT_EQ(relay.operations().at(0).requestID, requestID);
}

TEST_F(CloudDictationRelayExchangeTest, AnIdentifierInTheWrongLetterCaseIsRefusedByTheRelay) {
    const auto accepted = submit();
    auto request = CloudDictationWire::pollStatus(base(), relay.baseURL(), accepted.reference());
    // The URL is rebuilt by hand so that only the epoch is upper-case. The operation ID stays
    // lower-case and wait_ms is left out.
    request.url = relay.url("/v1/dictation/status?epoch=" + accepted.epoch.upperString() +
                            "&operation_id=" + accepted.operationID.lowerString());
    auto answer = exchange(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response.statusCode, 400);
    // Exactly one violation is logged, for the one wrongly cased identifier.
    EXPECT_EQ(relay.caseViolations().size(), 1u);
}

TEST_F(CloudDictationRelayExchangeTest, ASubmitWhoseAnswerIsLostCanStillBeLookedUp) {
    testsupport::FakeRelayScript lose;
    lose.loseResponse = true;
    // The script lets the relay process the submit but drop its reply, so the operation exists
    // while the client sees only an error.
    relay.script(std::string(CloudDictationWire::kSubmitPath), lose);
    auto request = base();
    request.url = CloudDictationWire::operationURL(relay.baseURL(), CloudDictationWire::kSubmitPath, std::nullopt);
    request.headers.set("X-Request-ID", requestID.lowerString());
    request.headers.set("X-Tavrin-Attempt-ID", crypto.randomUuid().lowerString());
    auto lost = exchange(request, 120s);
    // The dropped reply reaches the client as an HttpError, not as an HTTP status.
    ASSERT_FALSE(lost);
    EXPECT_TRUE(errorAs<platform::HttpError>(lost.error()));

    // The lookup by the same request ID still finds the operation, already "ready".
    auto found = exchange(CloudDictationWire::queryRequest(base(), relay.baseURL(), requestID, std::nullopt, false));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->response.statusCode, 200);
    EXPECT_EQ(CloudDictationWire::decodeSnapshot(found->body, std::nullopt).state, "ready");
    EXPECT_TRUE(relay.requests(CloudDictationWire::kSubmitPath).at(0).responseLost);
}

TEST_F(CloudDictationRelayExchangeTest, TheStagedRouteOfTheRelayPreparesUploadsAndAcknowledges) {
    // With submit switched off, the relay answers the submit path with 404, and the client must
    // fall back to the staged route.
    relay.setSubmitAvailable(false);
    auto refused = base();
    refused.url = CloudDictationWire::operationURL(relay.baseURL(), CloudDictationWire::kSubmitPath, std::nullopt);
    auto notFound = exchange(refused, 120s);
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->response.statusCode, 404);
    EXPECT_EQ(notFound->body, R"({"detail":"Not Found"})");

    auto prepare = base();
    prepare.url = CloudDictationWire::operationURL(relay.baseURL(), CloudDictationWire::kPreparePath, std::nullopt);
    prepare.headers.set("Content-Type", "application/json");
    // The relay echoes the 19000 ms budget as the snapshot's allocationRemainingMs; the epoch must
    // be sent lower-case.
    prepare.body = R"({"budget_ms":19000,"epoch":")" + relay.epoch().lowerString() + "\"}";
    auto prepared = exchange(prepare, 120s);
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->response.statusCode, 201) << prepared->body;
    const auto snapshot = CloudDictationWire::decodeSnapshot(prepared->body, std::nullopt);
    EXPECT_EQ(snapshot.state, "prepared");
    EXPECT_EQ(snapshot.allocationRemainingMs, 19000);

    auto upload = base();
    upload.url = CloudDictationWire::operationURL(relay.baseURL(), CloudDictationWire::kUploadPath, std::nullopt);
    // The upload names its operation through these two headers rather than in the URL.
    upload.headers.set("X-Tavrin-Epoch", snapshot.epoch.lowerString());
    upload.headers.set("X-Tavrin-Operation-ID", snapshot.operationID.lowerString());
    auto uploaded = exchange(upload, 120s);
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->response.statusCode, 202) << uploaded->body;
    // Decoding against the prepared reference makes a reply for any other operation fail to match.
    const auto ready = CloudDictationWire::decodeSnapshot(uploaded->body, snapshot.reference());
    ASSERT_EQ(ready.state, "ready");

    auto ack = base();
    ack.url = CloudDictationWire::operationURL(relay.baseURL(), CloudDictationWire::kAcknowledgePath, std::nullopt);
    ack.headers.set("Content-Type", "application/json");
    // The acknowledgement names the exact version of the ready result; ready.version is
    // dereferenced, so a ready snapshot must carry one.
    ack.body = R"({"epoch":")" + ready.epoch.lowerString() + R"(","operation_id":")" + ready.operationID.lowerString() +
               R"(","version":")" + ready.version->lowerString() + "\"}";
    auto acknowledged = exchange(ack, 3s);
    ASSERT_TRUE(acknowledged);
    EXPECT_EQ(acknowledged->response.statusCode, 200) << acknowledged->body;
    // The relay marks the operation "acked" only after this call.
    EXPECT_EQ(relay.operations().at(0).state, "acked");
    EXPECT_TRUE(relay.caseViolations().empty());
    EXPECT_TRUE(relay.protocolViolations().empty());
}

TEST_F(CloudDictationRelayExchangeTest, ADictationCallWithoutDeadlineHeadersIsRefused) {
    const auto accepted = submit();
    const auto unstamped = CloudDictationWire::pollStatus(base(), relay.baseURL(), accepted.reference());
    // Calls fetchBounded directly, with neither applyDeadlineHeaders nor the race timer, to show
    // that the relay refuses a call that lacks the deadline headers.
    auto spawned = testsupport::spawnObserved(*queue, CloudDictationWire::fetchBounded(*session, unstamped, {},
                                                                                       CloudDictationWire::kReplyLimit,
                                                                                       deadline(), runtime.clocks()));
    auto answer = *spawned.waitFor(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response.statusCode, 400);
    // The violation names the path and the missing_deadline reason.
    EXPECT_EQ(relay.protocolViolations(), std::vector<std::string>{"/v1/dictation/status: missing_deadline"});
}

TEST_F(CloudDictationRelayExchangeTest, TheProbeReadsTheRelaysEpoch) {
    // Each call starts a new probe task on the queue, so the same lambda checks three relay
    // configurations in turn.
    auto probe = [&] {
        auto spawned = testsupport::spawnObserved(
            *queue,
            CloudDictationWire::probeDeliveryCapability(base(), relay.baseURL(), *session, deadline(), nullptr,
                                                        runtime.clocks(), {}, AcceptanceRedirectDelegate(process)));
        return *spawned.waitFor(10s);
    };
    auto epoch = probe();
    ASSERT_TRUE(epoch);
    // With the default capability schema, the probe returns the relay's current epoch.
    EXPECT_EQ(*epoch, relay.epoch());

    relay.setDeliveryCapabilitySchema(2);
    // With schema 2 the probe still succeeds but yields no epoch, which the client treats as no
    // delivery capability.
    EXPECT_EQ(*probe(), std::nullopt);

    testsupport::TestResponse down;
    down.status = 503;
    testsupport::FakeRelayScript failing;
    failing.replacement = down;
    // The 503 replaces the health answer, and the probe fails with the unavailable case.
    relay.script("/health", failing);
    auto failed = probe();
    ASSERT_FALSE(failed);
    EXPECT_EQ(errorAs<CloudDictationWire::Failure>(failed.error())->errorCase(),
              CloudDictationWire::Failure::Case::unavailable);
}

} // namespace
