// The report upload against a backend we did not write: Python's standard-library HTTPS server takes the envelope
// apart with its own json, base64 and zlib modules. The uploader runs on virtual time; the clock moves only while
// no exchange is open on the real network.
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"

#include "concurrency/RealClocks.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/VirtualTime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/network/HttpRequest.h"
#include "platform/sim/SimCrypto.h"
#include "tests/support/AccessTokenWithSubject.h"
#include "tests/support/InFlightHttpSession.h"
#include "tests/support/PythonDiagnosticsBackend.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using PeerUploader = TechnicalDiagnosticUploader;

// The subject carried by the token and the subject the uploader is told it sends for. The two
// match, so the token check lets the send through.
constexpr const char* kPeerSubject = "0b2a0c6e-3b1f-4d5e-9a7c-444444444444";

class TechnicalDiagnosticUploaderPythonPeerTest : public ::testing::Test {
protected:
    // Starts the Python backend under a certificate from the test authority; it answers with the
    // given statuses in turn. A failed start stops the test and prints the start error.
    void startBackend(const std::vector<int>& statuses) {
        auto started = testsupport::PythonDiagnosticsBackend::start(authority, statuses);
        ASSERT_TRUE(started) << started.error();
        backend = std::move(*started);
    }

    // Each call replaces the fixture's session, so sendToTheEnd watches the session of the
    // uploader made last. The session trusts only the test authority's certificate. The endpoint
    // names /v1/feedback, yet the uploads arrive at /v1/diagnostics/technical. The acceptance
    // check always allows.
    std::shared_ptr<PeerUploader> makePeerUploader() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        session = std::make_shared<testsupport::InFlightHttpSession>(factory.makeSession(std::move(configuration)));
        const DiagnosticsEndpoint endpoint{backend->url("/v1/feedback"),
                                           testsupport::accessTokenWithSubject(kPeerSubject)};
        return PeerUploader::make(
            {.runtime = {.main = time.main(),
                         .scope = time.scope(),
                         .background = background,
                         .crypto = crypto,
                         .acceptancePolicyAllows = [](const platform::HttpRequest&) { return true; }},
             .endpointProvider = [endpoint]() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
                 co_return endpoint;
             },
             .session = session,
             .sendingSubject = std::string(kPeerSubject)});
    }

    // Spawns the send on the main virtual queue and drives it for at most 60 real seconds. Virtual
    // time jumps to the next deadline only while no request is open on the real network. Otherwise
    // the loop sleeps 1 ms, so the real exchange can progress before the uploader's virtual waits
    // run out.
    void sendToTheEnd(PeerUploader& uploader, std::string report) {
        auto handle = concurrency::spawn(time.main(), uploader.send(std::move(report)));
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!handle.isDone() && std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            const auto next = time.nextDeadline();
            if (!handle.isDone() && next && session->inFlight() == 0) {
                time.advanceTo(*next);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        // The backend's collected errors explain a send that never ended.
        ASSERT_TRUE(handle.isDone()) << "the send did not end; the backend said: " << backend->errors();
    }

    concurrency::VirtualTime time;
    concurrency::RealClocks networkClocks;
    testsupport::TestCertificateAuthority authority;
    std::unique_ptr<testsupport::PythonDiagnosticsBackend> backend;
    platform::sim::SimCrypto crypto;
    // The Beast client runs on real clocks, apart from the virtual time that drives the uploader's
    // own waits.
    platform::linux_host::BeastHttpSessionFactory factory{networkClocks};
    std::shared_ptr<testsupport::InFlightHttpSession> session;
    // The uploader's background work runs on a serial queue of the same virtual time, so
    // runUntilIdle drains it too.
    std::shared_ptr<concurrency::SerialQueue> background = time.makeSerialQueue("diagnostic-upload-peer");
};

// The backend answers the first upload with 503 and the retry with 200. Both uploads must carry
// the full envelope, and the retry the identical body.
TEST_F(TechnicalDiagnosticUploaderPythonPeerTest, ACompressedReportRetriedAfterA503InflatesToTheExactBytes) {
    ASSERT_NO_FATAL_FAILURE(startBackend({503}));
    auto uploader = makePeerUploader();
    // Above 256 KiB: compressed. Slashes and non-ASCII text must come through as they are.
    const std::string head = R"({"events":[{"bundle":"com.apple/TextEdit","note":"Привет"}],"pad":")";
    // About 300,000 padding bytes put the report above 256 KiB, so it goes compressed.
    const std::string report = head + std::string(300'000, 'p') + R"("})";
    ASSERT_NO_FATAL_FAILURE(sendToTheEnd(*uploader, report));

    const auto uploads = backend->uploads();
    ASSERT_EQ(uploads.size(), 2u) << backend->errors();
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload.path, "/v1/diagnostics/technical");
        EXPECT_EQ(upload.contentType, "application/json");
        EXPECT_EQ(upload.authorization, "Bearer " + testsupport::accessTokenWithSubject(kPeerSubject));
        EXPECT_EQ(upload.requestID, uploader->reportID());
        EXPECT_TRUE(upload.wellFormed);
        EXPECT_EQ(upload.encoding, "zlib+base64");
        // The Python side decodes base64 and then inflates with zlib; the result must equal the
        // report byte for byte, Cyrillic text and slashes included.
        EXPECT_EQ(upload.report, report) << "base64, then zlib, give back the report byte for byte";
        EXPECT_EQ(upload.reportID, uploader->reportID());
        // The outer envelope holds exactly report and report_id; the compressed report is an
        // object holding exactly data and encoding.
        EXPECT_EQ(upload.envelopeKeys, (std::vector<std::string>{"report", "report_id"}));
        EXPECT_EQ(upload.innerKeys, (std::vector<std::string>{"data", "encoding"}));
    }
    EXPECT_EQ(uploads[0].status, 503);
    EXPECT_EQ(uploads[1].status, 200);
    EXPECT_EQ(uploads[1].body, uploads[0].body) << "the retry sends the same bytes";
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
    EXPECT_EQ(*uploader->message(), PeerUploader::kSentMessage);
}

// Two uploaders send the same small report. The backend accepts the first and answers the second
// with 422.
TEST_F(TechnicalDiagnosticUploaderPythonPeerTest, APlainReportKeepsItsSlashesAndA422IsNotRetried) {
    ASSERT_NO_FATAL_FAILURE(startBackend({200, 422}));
    const std::string report = R"({"events":[{"bundle":"com.apple/TextEdit"}],"path":"/v1/a"})";

    auto accepted = makePeerUploader();
    ASSERT_NO_FATAL_FAILURE(sendToTheEnd(*accepted, report));
    auto refused = makePeerUploader();
    ASSERT_NO_FATAL_FAILURE(sendToTheEnd(*refused, report));

    const auto uploads = backend->uploads();
    ASSERT_EQ(uploads.size(), 2u) << "no automatic retry after 422: " << backend->errors();
    // Below the threshold the report is embedded as raw JSON, with its slashes unescaped, ahead of
    // report_id.
    EXPECT_EQ(uploads[0].body, R"({"report":)" + report + R"(,"report_id":")" + accepted->reportID() + R"("})");
    EXPECT_EQ(uploads[0].envelopeKeys, (std::vector<std::string>{"report", "report_id"}));
    // A plain upload carries no encoding field at all.
    EXPECT_FALSE(uploads[0].encoding);
    EXPECT_EQ(*accepted->sentReportID(), accepted->reportID());

    EXPECT_EQ(uploads[1].status, 422);
    // A 422 leaves the report unsent, refuses further sends and shows the unsupported-format
    // message.
    EXPECT_FALSE(*refused->sentReportID());
    EXPECT_FALSE(*refused->canRetry());
    EXPECT_EQ(*refused->message(), PeerUploader::kUnsupportedFormatMessage);
}

} // namespace
} // namespace orvane
