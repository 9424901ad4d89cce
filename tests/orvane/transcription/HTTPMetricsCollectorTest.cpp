/*
 * Checks how HTTPMetricsCollector turns recorded task metrics and upload progress into a
 * diagnostic snapshot, and how it decides redirects. The virtual-time tests feed recordMetrics and
 * recordUploadProgress directly and then read metricsMetadata. The first call to metricsMetadata
 * fixes the snapshot, and every later call returns that same snapshot. Redirects are tested two
 * ways. First, decideRedirect is called directly over a table of targets. Second, the collector's
 * taskDelegate is attached to a real Beast fetch over TLS on loopback, where a 307 reply asks it
 * whether to follow.
 */
#include "orvane/transcription/HTTPMetricsCollector.h"
#include "concurrency/VirtualTime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/network/HttpAsync.h"
#include "platform/sim/SimProcess.h"
#include "tests/orvane/transcription/WireTestSupport.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;
using Outcome = ClientHTTPAttemptDiagnostic::Outcome;

namespace {

// Builds one transaction with fixed phase offsets from t0: DNS runs 0 to 2 ms, connect 2 to 5 ms,
// request 5 to 9 ms and response 30 to 31 ms. The snapshot therefore reports dns 2, tcp 5-2=3,
// wait 30-9=21 and download 31-30=1 ms, with 4 body bytes sent.
platform::HttpTransactionMetrics collectorTransaction(concurrency::ContinuousInstant t0, std::string protocol) {
    platform::HttpTransactionMetrics transaction;
    transaction.domainLookupStart = t0;
    transaction.domainLookupEnd = t0 + 2ms;
    transaction.connectStart = t0 + 2ms;
    transaction.connectEnd = t0 + 5ms;
    transaction.requestStart = t0 + 5ms;
    transaction.requestEnd = t0 + 9ms;
    transaction.responseStart = t0 + 30ms;
    transaction.responseEnd = t0 + 31ms;
    transaction.networkProtocolName = std::move(protocol);
    transaction.requestBodyBytesSent = 4;
    return transaction;
}

class HTTPMetricsCollectorOnVirtualTime : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimProcess process;
    // Members initialize in declaration order, so time and process already exist when make reads
    // the uptime and the delegate is built. The false argument disallows redirects for this
    // fixture.
    std::shared_ptr<HTTPMetricsCollector> collector = HTTPMetricsCollector::make(
        time, HTTPMetricsCollector::uptimeNanoseconds(time), false, AcceptanceRedirectDelegate(process));
};

TEST_F(HTTPMetricsCollectorOnVirtualTime, TheFirstSnapshotIsFinalAndDescribesTheLastTransaction) {
    platform::HttpTaskMetrics metrics;
    metrics.taskDuration = 40ms;
    // Both transactions start at the same instant. The snapshot describes the second one, so its
    // h3-29 protocol shows as h3 and its reuse flag as true; the first transaction shows up only
    // in the transaction count.
    metrics.transactions = {collectorTransaction(time.now(), "http/1.1"), collectorTransaction(time.now(), "h3-29")};
    metrics.transactions[1].reusedConnection = true;
    // A TLS start with no matching end is what makes the tls phase read started rather than
    // complete.
    metrics.transactions[1].secureConnectionStart = time.now();
    collector->recordMetrics(metrics);
    // Progress arrives 10 ms after the collector's start, so first and last progress both read 10.
    // The snapshot is taken at that same instant, so the time after the last progress is 0.
    time.blockingSleep(10ms);
    collector->recordUploadProgress(4, 4);

    const auto first = collector->metricsMetadata(Outcome::responded, nullptr);
    // A different outcome and a real error on the second call change nothing, which shows the
    // first snapshot is frozen.
    const auto second = collector->metricsMetadata(
        Outcome::failed, std::make_exception_ptr(platform::HttpError::urlLoading(-1009, "offline")));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.metadata, (DiagnosticFields{{"http_transport", "url_session"},
                                                {"http_metrics_state", "available"},
                                                {"http_error_class", "none"},
                                                {"http_progress_state", "observed"},
                                                {"http_send_progress_callbacks", "1"},
                                                {"http_send_counter_reset", "false"},
                                                {"http_send_body_bytes", "4"},
                                                {"http_send_expected_bytes", "4"},
                                                {"http_send_first_progress_ms", "10"},
                                                {"http_send_last_progress_ms", "10"},
                                                {"http_send_after_last_progress_ms", "0"},
                                                {"http_transaction_count", "2"},
                                                {"http_network_protocol", "h3"},
                                                {"http_connection_reused", "true"},
                                                {"http_proxy_connection", "false"},
                                                {"http_cellular", "false"},
                                                {"http_expensive", "false"},
                                                {"http_constrained", "false"},
                                                {"http_dns_phase", "complete"},
                                                {"http_connect_phase", "complete"},
                                                {"http_tls_phase", "started"},
                                                {"http_request_phase", "complete"},
                                                {"http_response_phase", "complete"},
                                                {"http_dns_ms", "2"},
                                                {"http_tcp_ms", "3"},
                                                {"http_wait_ms", "21"},
                                                {"http_download_ms", "1"}}));
    // totalMs comes from taskDuration, not from the transactions' own 31 ms span.
    EXPECT_EQ(first.timing->totalMs, 40);
    EXPECT_EQ(first.timing->requestBodyBytesSent, 4);
    EXPECT_EQ(collector->transactionCount(), 2);
}

TEST_F(HTTPMetricsCollectorOnVirtualTime, AfterTheSnapshotProgressIsIgnoredButMetricsAreStillKept) {
    // With nothing recorded and no error given, a failed outcome is classed as invalid_response,
    // and no timing is attached.
    const auto snapshot = collector->metricsMetadata(Outcome::failed, nullptr);
    EXPECT_EQ(snapshot.metadata.at("http_metrics_state"), "unavailable");
    EXPECT_EQ(snapshot.metadata.at("http_progress_state"), "unavailable");
    EXPECT_EQ(snapshot.metadata.at("http_error_class"), "invalid_response");
    EXPECT_FALSE(snapshot.timing);
    EXPECT_FALSE(collector->transactionCount());

    // Both of these calls come after the snapshot. The progress is dropped, while the transaction
    // is still counted and the separately read timing breakdown follows it.
    collector->recordUploadProgress(10, 10);
    platform::HttpTaskMetrics metrics;
    metrics.transactions = {collectorTransaction(time.now(), "h2")};
    collector->recordMetrics(metrics);
    EXPECT_EQ(collector->metricsMetadata(Outcome::responded, nullptr), snapshot);
    EXPECT_EQ(collector->transactionCount(), 1);
    EXPECT_EQ(collector->timingBreakdown()->networkProtocol, "h2");
}

TEST_F(HTTPMetricsCollectorOnVirtualTime, ValuesOutsideTheirRulesLeaveTheSnapshot) {
    platform::HttpTaskMetrics metrics;
    metrics.transactions = {collectorTransaction(time.now(), "h2")};
    metrics.transactions[0].responseEnd = time.now(); // before the response started
    collector->recordMetrics(metrics);
    // Calls past the callback ceiling, each with an expected size of -1, keep the progress out of
    // the metadata.
    for (int i = 0; i < HTTPUploadProgress::kCallbackCountCeiling + 5; ++i) {
        collector->recordUploadProgress(i, -1);
    }
    const auto snapshot = collector->metricsMetadata(Outcome::responded, nullptr);
    EXPECT_EQ(snapshot.metadata.at("http_response_phase"), "invalid");
    // The negative download time stays in the timing breakdown but is kept out of the metadata.
    EXPECT_LT(*snapshot.timing->downloadMs, 0);
    EXPECT_FALSE(snapshot.metadata.contains("http_download_ms"));
    EXPECT_FALSE(snapshot.metadata.contains("http_send_progress_callbacks"));
}

// A redirect of an upload, which names its request.
platform::HttpRedirect collectorRedirect(std::string from, std::string to) {
    platform::HttpRedirect redirect;
    redirect.originalRequest.url = std::move(from);
    redirect.originalRequest.headers.set("X-Request-ID", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The request ID header is copied into the current and proposed requests too, so the three
    // requests differ only in the proposed URL.
    redirect.currentRequest = redirect.originalRequest;
    redirect.proposedRequest = redirect.originalRequest;
    redirect.proposedRequest.url = std::move(to);
    return redirect;
}

TEST(HTTPMetricsCollector, RedirectsAreFollowedOnlyWithinTheOriginAndOnlyWhenAllowed) {
    concurrency::VirtualTime time;
    struct Case {
        bool allow;
        bool acceptance;
        const char* to;
        bool followed;
    };
    // Rows read: allowed, acceptance build, target, followed. Host case and an explicit 443 still
    // count as the origin. Another port, plain http, another host, an acceptance build or a
    // disallowed collector each lead to a refusal.
    const std::vector<Case> cases = {
        {true, false, "https://API.relay.test/other", true},
        {true, false, "https://api.relay.test:443/other", true},
        {true, false, "https://api.relay.test:8443/other", false},
        {true, false, "http://api.relay.test/other", false},
        {true, false, "https://evil.test/other", false},
        {true, true, "https://api.relay.test/other", false},
        {false, false, "https://api.relay.test/other", false},
    };
    for (const auto& c : cases) {
        platform::sim::SimProcess process;
        // The acceptance rows differ from the others only in the process's bundle identifier.
        process.setBundleIdentifier(c.acceptance ? "com.varnel.dictation.acceptance" : "com.varnel.dictation");
        auto collector = HTTPMetricsCollector::make(time, 0, c.allow, AcceptanceRedirectDelegate(process));
        // The outer optional records that the completion ran before decideRedirect returned. The
        // inner one is empty when the redirect is refused.
        std::optional<std::optional<platform::HttpRequest>> answer;
        collector->decideRedirect(collectorRedirect("https://api.relay.test/v1/audio", c.to),
                                  [&](std::optional<platform::HttpRequest> next) { answer = std::move(next); });
        ASSERT_TRUE(answer) << c.to;
        EXPECT_EQ(answer->has_value(), c.followed) << c.to;
    }
}

// An upload that may follow redirects, over the Beast HTTP client and TLS on loopback.
class HTTPMetricsCollectorOnLoopback : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    platform::sim::SimProcess process;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("collector-test");
    testsupport::TestCertificateAuthority authority;
    testsupport::LoopbackHttpServer server{testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    // server and other hold certificates from the same authority but are separate servers, each
    // with its own URL. plain is built without certificate options.
    testsupport::LoopbackHttpServer other{testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    testsupport::LoopbackHttpServer plain;
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    // The session is configured with the test authority's certificate so the loopback TLS servers
    // can be verified.
    std::shared_ptr<platform::HttpSession> session = factory.makeSession([this] {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());

    void SetUp() override {
        testsupport::TestResponse done;
        done.body = "uploaded";
        // All three servers answer POST /target. A refused redirect therefore shows as an empty
        // request log on the target, not as a missing route.
        for (auto* s : {&server, &other, &plain}) {
            s->route("POST", "/target", done);
        }
    }

    // Posts the audio to "/start", which redirects with 307 to `location`.
    std::pair<platform::HttpDataResponse, std::shared_ptr<HTTPMetricsCollector>> upload(std::string location) {
        testsupport::TestResponse redirect;
        redirect.status = 307;
        redirect.headers = {{"Location", std::move(location)}};
        server.route("POST", "/start", redirect);
        auto collector =
            HTTPMetricsCollector::make(runtime.clocks(), HTTPMetricsCollector::uptimeNanoseconds(runtime.clocks()),
                                       true, AcceptanceRedirectDelegate(process));
        platform::HttpRequest request;
        request.method = "POST";
        request.url = server.url("/start");
        request.headers.set("Authorization", "Bearer secret-token");
        request.body = std::string("audio-bytes");
        // With the ask policy, the redirect decision is handed to the delegate set below.
        request.redirectPolicy = platform::HttpRedirectPolicy::ask;
        platform::HttpFetchOptions options;
        options.delegate = collector->taskDelegate();
        auto spawned = testsupport::spawnObserved(*queue, platform::fetch(*session, request, options));
        auto result = spawned.waitFor(10s);
        EXPECT_TRUE(result && *result);
        // A failed or timed-out fetch yields an empty response, after the EXPECT above has
        // recorded the failure.
        return {result && *result ? **result : platform::HttpDataResponse{}, collector};
    }
};

TEST_F(HTTPMetricsCollectorOnLoopback, ARedirectWithinTheOriginIsFollowedWithTheBody) {
    auto [answer, collector] = upload(server.url("/target"));
    EXPECT_EQ(answer.response.statusCode, 200);
    EXPECT_EQ(answer.body, "uploaded");
    const auto requests = server.requests();
    // The original POST and the followed one both reach server, with the body and the
    // Authorization header carried over.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "audio-bytes");
    EXPECT_EQ(requests[1].headers.get("Authorization"), "Bearer secret-token");
    EXPECT_EQ(collector->transactionCount(), 2);
    EXPECT_EQ(collector->metricsMetadata(Outcome::responded, nullptr).metadata.at("http_transaction_count"), "2");
}

TEST_F(HTTPMetricsCollectorOnLoopback, ARedirectToAnotherPortOrToPlainHttpIsRefusedAndReachesNobody) {
    for (auto* target : {&other, &plain}) {
        auto [answer, collector] = upload(target->url("/target"));
        // A refused redirect returns the 307 itself as the answer.
        EXPECT_EQ(answer.response.statusCode, 307);
        EXPECT_TRUE(target->requests().empty());
    }
}

} // namespace
