/*
 * Tests EndpointSelector::probe, which POSTs a 98,304-byte body to the candidate's probe-upload
 * path. It counts as a success only on a confirming JSON receipt that arrives within the probe
 * budget. The fixture runs real uploads over TLS to a fake relay. The timing tests use the
 * virtual-time SelectorRig. Failures carry "http_<status>", "network_<code>" or a fixed word. The
 * file also covers the history limit per label and DirectProbeReceipt::verify on its own.
 */
#include "orvane/transcription/DirectProbeReceipt.h"
#include "orvane/transcription/EndpointSelector.h"

#include "concurrency/RealTimeRuntime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/network/HttpResponse.h"
#include "tests/orvane/transcription/SelectorTestSupport.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/FakeRelay.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/UnusedLoopbackPort.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;
using testsupport::FakeRelayScript;
using testsupport::TestResponse;

namespace {

// A generous budget: a loaded machine must not turn a receipt late. The budget's own edge is tested on virtual time.
constexpr std::int64_t kProbeUploadBudgetMs = 30'000;

// A fixed request ID, so the X-Request-ID header can be compared with its upper-case form.
const platform::Uuid kProbeUploadRequestID = *platform::Uuid::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");

// Real probe uploads over the Beast HTTP client and TLS to the fake relay.
class EndpointProbeUploadTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    testsupport::TestCertificateAuthority authority;
    testsupport::FakeRelay relay{authority};
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    platform::sim::SimLog log;
    std::shared_ptr<concurrency::SerialQueue> caller = runtime.makeSerialQueue("probe-caller");
    // Members are initialised in the order they are declared. makeSelector uses authority,
    // factory, log and runtime, so it must stay below them.
    std::shared_ptr<EndpointSelector> selector = makeSelector();

    std::shared_ptr<EndpointSelector> makeSelector() {
        EndpointSelector::Configuration config;
        config.candidates = {relayCandidate(), selectortest::proxyCandidate()};
        platform::HttpSessionConfiguration sessionConfiguration;
        // Trusts the test authority, so the TLS handshake with the fake relay succeeds.
        sessionConfiguration.trustedCertificatesPem = authority.certificatePem();
        config.session = factory.makeSession(sessionConfiguration);
        config.probeBudgetMs = kProbeUploadBudgetMs;
        // A transport timeout as long as the budget, so the budget decides first.
        config.probeRequestTimeout = std::chrono::milliseconds(kProbeUploadBudgetMs);
        return EndpointSelector::make(runtime.makeSerialQueue("probe-selector"), runtime.scope(), runtime.clocks(),
                                      platform::Logger(log, "test", "cloud"), std::move(config));
    }

    EndpointCandidate relayCandidate() const {
        // The upload goes to "/v1/probe-upload" on the same relay, as the request checks below
        // show.
        return {"hetzner-direct", relay.url("/v1/transcriptions"), 1, false, std::nullopt};
    }

    // Spawned on the caller queue, so a test can cancel the returned handle while the probe waits.
    testsupport::SpawnedTask<EndpointProbeResult> startProbe(EndpointCandidate candidate, std::string token) {
        return testsupport::spawnObserved(
            *caller, selector->probe(std::move(candidate), std::move(token), kProbeUploadRequestID));
    }

    EndpointProbeResult probe(std::string token = "token") { return probeOf(relayCandidate(), std::move(token)); }
    EndpointProbeResult probeOf(EndpointCandidate candidate, std::string token = "token") {
        auto spawned = startProbe(std::move(candidate), std::move(token));
        // An empty outer or inner optional counts as "no result". The test then records a failure
        // and keeps going with a default result.
        auto result = spawned.waitFor(60s);
        if (!result || !*result) {
            ADD_FAILURE() << "the probe did not end with a result";
            return {};
        }
        return **result;
    }

    // Replaces the relay's reply on the probe path for the next upload.
    void scriptProbeReply(TestResponse response) {
        FakeRelayScript script;
        script.replacement = std::move(response);
        relay.script("/v1/probe-upload", std::move(script));
    }
};

TestResponse probeReceiptResponse(int status, std::string contentType, std::string body) {
    TestResponse response;
    response.status = status;
    response.headers = {{"Content-Type", std::move(contentType)}};
    response.body = std::move(body);
    return response;
}

TEST_F(EndpointProbeUploadTest, AConfirmedReceiptWithinTheBudgetIsASuccess) {
    const auto result = probe();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_FALSE(result.cancelled);
    EXPECT_GE(result.latencyMs, 0);
    const auto requests = relay.requests("/v1/probe-upload");
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    // The body is 98,304 = 96 × 1024 bytes of 'x'.
    EXPECT_EQ(request.body, std::string(98'304, 'x'));
    EXPECT_EQ(request.headers.get("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer token");
    EXPECT_EQ(request.headers.get("X-Request-ID"), kProbeUploadRequestID.upperString());
    EXPECT_TRUE(relay.caseViolations().empty());
}

TEST_F(EndpointProbeUploadTest, ReceiptsThatDoNotConfirmTheUploadFailWithTheirStatus) {
    struct ProbeReceiptCase {
        std::string name;
        TestResponse response;
        int status;
    };
    // A receipt with correct content, padded past 4096 bytes, so only its size can cause the
    // refusal.
    TestResponse oversize = probeReceiptResponse(
        200, "application/json", R"({"ok":true,"bytes_received":98304,"pad":")" + std::string(5000, 'p') + R"("})");
    // This reply keeps sending 1024-byte pieces forever. The probe still has to end, and it ends
    // as a failure with the status already received.
    TestResponse endless;
    endless.headers = {{"Content-Type", "application/json"}};
    endless.fault = TestResponse::Fault::endlessBody;
    endless.pieceSize = 1024;
    // Each receipt fails while keeping its own status. Only 200 is accepted (201 is refused), the
    // type must be JSON, ok must be true and bytes_received must be the exact number.
    const std::vector<ProbeReceiptCase> cases{
        {"short count", probeReceiptResponse(200, "application/json", R"({"ok":true,"bytes_received":98303})"), 200},
        {"not ok", probeReceiptResponse(200, "application/json", R"({"ok":false,"bytes_received":98304})"), 200},
        {"plain text", probeReceiptResponse(200, "text/plain", R"({"ok":true,"bytes_received":98304})"), 200},
        {"created", probeReceiptResponse(201, "application/json", R"({"ok":true,"bytes_received":98304})"), 201},
        {"count as text", probeReceiptResponse(200, "application/json", R"({"ok":true,"bytes_received":"98304"})"),
         200},
        {"not json", probeReceiptResponse(200, "application/json", "ok"), 200},
        {"over 4096 bytes", oversize, 200},
        {"endless body", endless, 200},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        scriptProbeReply(testCase.response);
        const auto result = probe();
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.httpStatus, testCase.status);
        EXPECT_EQ(result.error, "http_" + std::to_string(testCase.status));
        EXPECT_FALSE(result.cancelled);
    }
}

// The relay answers a token it does not expect with 401.
TEST_F(EndpointProbeUploadTest, ARefusedTokenFailsWithStatus401) {
    relay.setExpectedToken("right");
    const auto result = probe("wrong");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.httpStatus, 401);
    EXPECT_EQ(result.error, "http_401");
}

// When no request goes out, latencyMs is the whole budget (30,000) and there is no status. An
// empty token counts as cancelled; a bad URL does not.
TEST_F(EndpointProbeUploadTest, ResultsMadeWithoutARequestReportTheWholeBudget) {
    struct UnsentProbeCase {
        std::string name;
        EndpointCandidate candidate;
        std::string token;
        std::string error;
        bool cancelled;
    };
    EndpointCandidate unparsable = relayCandidate();
    unparsable.url = "not a url";
    // Makes sure the bad URL really yields no probe URL before relying on it.
    ASSERT_EQ(unparsable.probeURL(), std::nullopt);
    for (const auto& testCase : std::vector<UnsentProbeCase>{
             {"empty token", relayCandidate(), "", "no_bearer_skip", true},
             {"no probe URL", unparsable, "token", "invalid_probe_url", false},
         }) {
        SCOPED_TRACE(testCase.name);
        const auto result = probeOf(testCase.candidate, testCase.token);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, testCase.error);
        EXPECT_EQ(result.cancelled, testCase.cancelled);
        EXPECT_EQ(result.latencyMs, kProbeUploadBudgetMs);
        EXPECT_EQ(result.httpStatus, std::nullopt);
    }
    EXPECT_TRUE(relay.requests("/v1/probe-upload").empty());
}

TEST_F(EndpointProbeUploadTest, ARefusedConnectionIsANetworkFailureWithinTheBudget) {
    EndpointCandidate closed = relayCandidate();
    // Nothing listens on an unused loopback port, so the connection is refused and reported as
    // network_cannotConnectToHost.
    closed.url = "https://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort()) + "/v1/transcriptions";
    const auto result = probeOf(closed);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "network_" + std::to_string(platform::HttpErrorCode::cannotConnectToHost));
    EXPECT_LE(result.latencyMs, kProbeUploadBudgetMs);
    EXPECT_FALSE(result.cancelled);
}

// The relay holds its reply for 30 s. The test waits until the request has arrived, then cancels,
// so the cancel hits the probe while it waits for the answer.
TEST_F(EndpointProbeUploadTest, CancellingTheCallerWhileWaitingGivesACancelledResult) {
    FakeRelayScript script;
    script.delay = 30s;
    relay.script("/v1/probe-upload", script);
    auto spawned = startProbe(relayCandidate(), "token");
    ASSERT_TRUE(relay.waitForRequests(1, 30s));
    spawned.handle.cancel();
    const auto result = spawned.waitFor(60s);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->error, "cancelled");
    EXPECT_TRUE((*result)->cancelled);
    EXPECT_EQ((*result)->httpStatus, std::nullopt);
}

// Timing on virtual time, through the simulated network.
TEST(EndpointProbeUploadTiming, AReceiptCountsOnlyWhenItArrivesWithinTheBudget) {
    struct ProbeTimingCase {
        concurrency::Duration delay;
        bool success;
    };
    // The rig's budget is 2000 ms. A receipt at exactly 2000 ms counts; one at 2000.5 ms is
    // refused with http_200. latencyMs reports the real delay in both cases.
    for (const auto& testCase : std::vector<ProbeTimingCase>{{2000ms, true}, {2000500us, false}}) {
        selectortest::SelectorRig rig;
        auto config = rig.configuration({selectortest::directCandidate(), selectortest::proxyCandidate()});
        config.probeRequestTimeout = 10s; // the transport lets the late receipt arrive
        rig.network.route("POST", selectortest::kDirectProbeURL, selectortest::receiptReply(testCase.delay));
        rig.build(std::move(config));
        auto handle = concurrency::spawn(
            rig.time.main(), rig.selector->probe(selectortest::directCandidate(), "token", kProbeUploadRequestID));
        // Three virtual seconds is past both reply delays, so the probe has finished.
        rig.time.advance(3s);
        ASSERT_TRUE(handle.isDone());
        const auto result = handle.get();
        EXPECT_EQ(result.success, testCase.success);
        EXPECT_EQ(result.httpStatus, 200);
        EXPECT_EQ(result.error, testCase.success ? std::nullopt : std::optional<std::string>("http_200"));
        EXPECT_DOUBLE_EQ(result.latencyMs, concurrency::toMilliseconds(testCase.delay));
    }
}

// The reply never comes, so the rig's request timeout ends the probe with timedOut, after no more
// than 2000 ms.
TEST(EndpointProbeUploadTiming, ARequestThatTimesOutReportsTheTimeOutCodeWithinTheBudget) {
    selectortest::SelectorRig rig;
    platform::sim::SimHttpReply silent;
    silent.neverAnswer = true;
    rig.network.route("POST", selectortest::kDirectProbeURL, silent);
    rig.build();
    auto handle = concurrency::spawn(
        rig.time.main(), rig.selector->probe(selectortest::directCandidate(), "token", kProbeUploadRequestID));
    rig.time.advance(5s);
    ASSERT_TRUE(handle.isDone());
    const auto result = handle.get();
    EXPECT_EQ(result.error, "network_" + std::to_string(platform::HttpErrorCode::timedOut));
    EXPECT_LE(result.latencyMs, 2000);
    EXPECT_FALSE(result.cancelled);
}

// The probe follows the session's redirect handler. When the handler refuses, the result is the
// 307 itself and a failure. When it follows, the receipt at the new address gives success with
// 200.
TEST(EndpointProbeUploadTiming, TheSessionsRedirectRuleDecidesWhetherAProbeFollowsARedirect) {
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse);
        selectortest::SelectorRig rig;
        auto config = rig.configuration({selectortest::directCandidate(), selectortest::proxyCandidate()});
        platform::HttpSessionConfiguration sessionConfiguration;
        sessionConfiguration.redirectHandler = [refuse](const platform::HttpRedirect& redirect,
                                                        platform::HttpRedirectDecision decision) {
            decision(refuse ? std::nullopt : std::optional(redirect.proposedRequest));
        };
        config.session = rig.sessions.makeSession(sessionConfiguration);
        platform::sim::SimHttpReply moved;
        moved.status = 307;
        moved.headers.set("Location", "https://direct.test:8443/v1/elsewhere");
        rig.network.route("POST", selectortest::kDirectProbeURL, moved);
        rig.network.route("POST", "https://direct.test:8443/v1/elsewhere", selectortest::receiptReply());
        rig.build(std::move(config));
        const auto result =
            rig.run(rig.selector->probe(selectortest::directCandidate(), "token", kProbeUploadRequestID));
        EXPECT_EQ(result.success, !refuse);
        EXPECT_EQ(result.httpStatus, refuse ? 307 : 200);
    }
}

// Twenty-one direct results with latency i and request-ID byte i. The oldest (0) is dropped,
// leaving 1 to 20. The one proxy result is kept apart under "cloud-run". Each recordProbe writes
// one "probe" log line, so there are 22.
TEST(EndpointProbeHistory, TheTwentyFirstResultDropsTheOldestAndLabelsStayApart) {
    selectortest::SelectorRig rig;
    rig.build();
    const auto direct = selectortest::directCandidate();
    const auto proxy = selectortest::proxyCandidate();
    for (int i = 0; i < 21; ++i) {
        platform::Uuid id;
        id.bytes[0] = static_cast<std::uint8_t>(i);
        rig.run(rig.selector->recordProbe(direct, {false, static_cast<double>(i), 503, "http_503", false}, id));
    }
    rig.run(rig.selector->recordProbe(proxy, {true, 5, 200, std::nullopt, false}, {}));
    const auto history = rig.run(rig.selector->probeHistory());
    const auto& entries = history.at("hetzner-direct");
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries.front().latencyMs, 1);
    EXPECT_EQ(entries.back().latencyMs, 20);
    EXPECT_EQ(entries.back().requestID.bytes[0], 20);
    ASSERT_EQ(history.at("cloud-run").size(), 1u);
    EXPECT_TRUE(history.at("cloud-run")[0].success);
    EXPECT_EQ(rig.log.count("probe"), 22u);
}

TEST(DirectProbeReceipt, VerifiesStatusTypeSizeAndCount) {
    platform::HttpResponse response;
    response.statusCode = 200;
    // Content-Type matching ignores case and parameters, and extra keys are allowed. The receipt
    // still needs ok, the expected byte count, status 200 and a Content-Type header.
    response.headers.set("Content-Type", "Application/JSON; charset=utf-8");
    const std::string good = R"({"ok":true,"bytes_received":98304,"extra":1})";
    EXPECT_TRUE(DirectProbeReceipt::verify(good, response, 98'304));
    EXPECT_FALSE(DirectProbeReceipt::verify(good, response, 98'303));
    EXPECT_FALSE(DirectProbeReceipt::verify(R"({"bytes_received":98304})", response, 98'304));
    response.statusCode = 204;
    EXPECT_FALSE(DirectProbeReceipt::verify(good, response, 98'304));
    response.statusCode = 200;
    response.headers.remove("Content-Type");
    EXPECT_FALSE(DirectProbeReceipt::verify(good, response, 98'304));
}

} // namespace
