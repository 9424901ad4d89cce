// The crash upload against a loopback HTTPS server the test starts, over the Beast HTTP client. The upload runs on
// virtual time, so its waits between sends are exact; the test moves virtual time only while the upload sleeps.
#include "orvane/shell/runtime/CrashDiagnosticUploader.h"

#include "concurrency/RealClocks.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimLog.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::TestResponse;

// A minimal body that must arrive byte for byte.
constexpr const char* kUploadEnvelope = R"({"diagnostic_id":"X","metric_kit_payload":{}})";
// Passed to every upload; it must appear in the delivered log line and nowhere in the logs of an
// upload dropped before sending.
constexpr const char* kUploadDiagnosticID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// A fault such as closeBeforeHead makes the server break the connection instead of answering with
// the status.
TestResponse uploadAnswer(int status, TestResponse::Fault fault = TestResponse::Fault::none) {
    TestResponse response;
    response.status = status;
    response.fault = fault;
    return response;
}

class CrashDiagnosticUploaderTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // The network session runs on real clocks while the upload runs on virtual time, so the upload
    // loop has to drive both.
    concurrency::RealClocks networkClocks;
    testsupport::TestCertificateAuthority authority;
    // The server certificate comes from the test authority, and the session trusts that
    // authority's PEM through its configuration.
    testsupport::LoopbackHttpServer server{testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    platform::linux_host::BeastHttpSessionFactory factory{networkClocks};
    std::shared_ptr<platform::HttpSession> session = factory.makeSession([this] {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());
    platform::sim::SimLog log;
    std::optional<ClientCrashDiagnosticReporter::Endpoint> endpoint =
        ClientCrashDiagnosticReporter::Endpoint{server.url("/v1/base/path?x=1#frag"), "crash-token"};
    bool acceptancePolicyAllows = true;
    int endpointQuestions = 0;

    // The hooks read `endpoint` and `acceptancePolicyAllows` when called, so tests change those
    // members before calling upload.
    CrashDiagnosticUploader uploader{{
        .session = session,
        .endpointProvider = [this]() -> concurrency::Task<std::optional<ClientCrashDiagnosticReporter::Endpoint>> {
            ++endpointQuestions;
            co_return endpoint;
        },
        .acceptancePolicyAllows = [this](const platform::HttpRequest&) { return acceptancePolicyAllows; },
        .logger = platform::Logger(log, "com.varnel.dictation", "app"),
    }};

    struct Send {
        testsupport::RecordedRequest request;
        concurrency::Duration at; // virtual time since the upload began
    };

    // Runs one upload to its end. Virtual time moves only while no request is on the wire, so each send is seen at
    // the virtual moment it went out.
    std::vector<Send> upload() {
        const auto start = time.now();
        // The upload coroutine runs on the virtual main queue.
        auto handle = concurrency::spawn(time.main(), uploader.upload(kUploadEnvelope, kUploadDiagnosticID));
        std::vector<Send> sends;
        // A real-time cap of 30s, so a stuck upload fails the test instead of hanging it.
        const auto limit = std::chrono::steady_clock::now() + 30s;
        // Virtual time jumps to the next deadline only once every send so far has a logged
        // outcome, which means the upload is sleeping between sends. Otherwise a request is on the
        // wire, and the loop sleeps 1ms of real time for the network.
        while (!handle.isDone() && std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            const auto requests = server.requests();
            // Stamps each newly seen request with the virtual offset at which it was observed.
            while (sends.size() < requests.size())
                sends.push_back({requests[sends.size()], time.now() - start});
            if (handle.isDone())
                break;
            // The upload either waits for the network (real time passes) or sleeps between sends (virtual time does).
            if (const auto next = time.nextDeadline(); next && sendsAnswered(sends.size()))
                time.advanceTo(*next);
            else
                std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(handle.isDone()) << "the upload did not end";
        return sends;
    }
    // Every send made so far has had its answer logged.
    bool sendsAnswered(std::size_t sends) {
        // Retry, delivered and dropped lines together count as answered sends.
        return log.count("client_crash_diagnostic retry") + log.count("client_crash_diagnostic delivered") +
                   log.count("client_crash_diagnostic dropped") >=
               sends;
    }
    std::vector<std::string> loggedFields(std::string_view message, std::string_view key) {
        std::vector<std::string> values;
        for (const auto& record : log.withMessage(message))
            values.push_back(record.field(key).value_or("-"));
        return values;
    }
};

TEST_F(CrashDiagnosticUploaderTest, ADeliveredUploadPostsTheEnvelopeToTheCrashPathWithItsHeadersOnce) {
    server.route("POST", "/v1/diagnostics/crash", uploadAnswer(202));
    const auto sends = upload();
    ASSERT_EQ(sends.size(), 1u);
    const auto& request = sends[0].request;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/diagnostics/crash"); // the endpoint's own path, query and fragment are gone
    EXPECT_EQ(request.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer crash-token");
    EXPECT_EQ(request.body, kUploadEnvelope);
    EXPECT_EQ(loggedFields("client_crash_diagnostic delivered", "status"),
              std::vector<std::string>{std::string("202")});
    EXPECT_EQ(loggedFields("client_crash_diagnostic delivered", "diagnostic_id"),
              std::vector<std::string>{std::string(kUploadDiagnosticID)});
}

TEST_F(CrashDiagnosticUploaderTest, AServerErrorIsSentThreeTimesOneAndTwoSecondsApartAndThenGivenUpSilently) {
    server.route("POST", "/v1/diagnostics/crash", uploadAnswer(500));
    const auto sends = upload();
    ASSERT_EQ(sends.size(), 3u);
    // Sends at 0s, 1s and 3s, so the waits are 1s and then 2s. The third failure logs a retry line
    // like the others, with no dropped line.
    EXPECT_EQ(sends[0].at, 0s);
    EXPECT_EQ(sends[1].at, 1s);
    EXPECT_EQ(sends[2].at, 3s);
    EXPECT_EQ(loggedFields("client_crash_diagnostic retry", "attempt"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(loggedFields("client_crash_diagnostic retry", "status"), (std::vector<std::string>{"500", "500", "500"}));
    EXPECT_EQ(log.count("client_crash_diagnostic dropped"), 0u);
    EXPECT_EQ(log.count("client_crash_diagnostic delivered"), 0u);
}

TEST_F(CrashDiagnosticUploaderTest, AClientErrorIsFinalAfterOneSend) {
    const auto sends = upload(); // no route: 404
    EXPECT_EQ(sends.size(), 1u);
    EXPECT_EQ(loggedFields("client_crash_diagnostic dropped", "reason"),
              std::vector<std::string>{std::string("nonretryable_http")});
    EXPECT_EQ(loggedFields("client_crash_diagnostic dropped", "status"), std::vector<std::string>{std::string("404")});
}

TEST_F(CrashDiagnosticUploaderTest, ATransportFailureIsRetriedAndNamedByItsErrorTypeOnly) {
    // Closing before the response head is a transport failure. It is retried like a server error
    // and logged only by its error type name.
    server.route("POST", "/v1/diagnostics/crash", uploadAnswer(200, TestResponse::Fault::closeBeforeHead));
    const auto sends = upload();
    EXPECT_EQ(sends.size(), 3u);
    EXPECT_EQ(loggedFields("client_crash_diagnostic retry", "error"),
              (std::vector<std::string>{"HttpError", "HttpError", "HttpError"}));
}

TEST_F(CrashDiagnosticUploaderTest, NoEndpointOrARefusalOfTheAcceptancePolicySendsNothing) {
    // With no endpoint, nothing is sent and the drop reason is no_backend.
    endpoint.reset();
    EXPECT_TRUE(upload().empty());
    EXPECT_EQ(loggedFields("client_crash_diagnostic dropped", "reason"),
              std::vector<std::string>{std::string("no_backend")});

    // A URL that crashURL cannot parse gives the same no_backend reason.
    endpoint = ClientCrashDiagnosticReporter::Endpoint{"not a url", "crash-token"};
    EXPECT_TRUE(upload().empty());

    endpoint = ClientCrashDiagnosticReporter::Endpoint{server.url("/"), "crash-token"};
    // A valid endpoint refused by the acceptance policy is dropped before any request reaches the
    // server.
    acceptancePolicyAllows = false;
    EXPECT_TRUE(upload().empty());
    EXPECT_EQ(loggedFields("client_crash_diagnostic dropped", "reason"),
              (std::vector<std::string>{"no_backend", "no_backend", "acceptance_policy"}));
    EXPECT_EQ(server.requests().size(), 0u);
    // Every logged value but the fixed reason is private.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(kUploadDiagnosticID), std::string::npos) << line;
}

TEST_F(CrashDiagnosticUploaderTest, AnUploadCancelledWhileItWaitsSendsNoMore) {
    server.route("POST", "/v1/diagnostics/crash", uploadAnswer(503));
    auto handle = concurrency::spawn(time.main(), uploader.upload(kUploadEnvelope, kUploadDiagnosticID));
    const auto limit = std::chrono::steady_clock::now() + 30s;
    // Runs until the first retry is logged; a 503 is retried, so the upload is then waiting before
    // its second send.
    while (log.count("client_crash_diagnostic retry") == 0 && std::chrono::steady_clock::now() < limit) {
        time.runUntilIdle();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(log.count("client_crash_diagnostic retry"), 1u);
    // Cancelled during the 1s wait; ten virtual seconds later the upload has ended without a
    // second request.
    handle.cancel();
    time.advance(10s);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CrashDiagnosticUploaderURL, TheCrashPathReplacesThePathQueryAndFragmentOfTheEndpoint) {
    // The scheme, host and port are kept, and everything after them is replaced by the crash path.
    EXPECT_EQ(CrashDiagnosticUploader::crashURL("https://relay.example:8443/v1/feedback?x=1#f"),
              "https://relay.example:8443/v1/diagnostics/crash");
    EXPECT_EQ(CrashDiagnosticUploader::crashURL("https://relay.example"), "https://relay.example/v1/diagnostics/crash");
    // Input without a scheme yields nullopt.
    EXPECT_EQ(CrashDiagnosticUploader::crashURL("relay.example/v1"), std::nullopt);
}

} // namespace
} // namespace orvane
