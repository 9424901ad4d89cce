// The controller's report uploader: what it is made with, on the simulated desktop's network and virtual time.
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"

#include "concurrency/SerialQueue.h"
#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The token's subject and the subject provider's start equal, so the uploader's owner matches the
// credentials.
constexpr const char* kFactorySubject = "0b2a0c6e-3b1f-4d5e-9a7c-555555555555";

// The endpoint provider counts its lookups and, when lookupDelay is above zero, waits that long on
// virtual time before answering. The upload runtime is installed per test, so the last test can
// make an uploader without one.
class HotkeyDiagnosticsUploaderFactoryTest : public ::testing::Test {
protected:
    HotkeyDiagnosticsUploaderFactoryTest() {
        // The first test shows the report going to /v1/diagnostics/technical on this host, not to
        // the /v1/feedback path given here.
        controller.endpointProvider = [this]() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
            ++lookups;
            if (lookupDelay > concurrency::Duration::zero()) {
                co_await concurrency::sleepFor(lookupDelay);
            }
            co_return DiagnosticsEndpoint{"https://backend.test/v1/feedback", token};
        };
        controller.session = desktop.platform().network.http.makeSession({});
        controller.subjectProvider = [this] { return subject; };
        // The reply echoes the report_id of the posted envelope, which lets a test compare
        // sentReportID with reportID.
        desktop.httpNetwork().route("POST", "/v1/diagnostics/technical", [](const platform::HttpRequest& request) {
            const auto envelope = nlohmann::json::parse(std::get<std::string>(request.body));
            platform::sim::SimHttpReply reply;
            reply.body = nlohmann::json{{"ok", true}, {"report_id", envelope["report_id"]}}.dump();
            return reply;
        });
    }

    void installRuntime() {
        controller.uploadRuntime.emplace(DiagnosticUploadRuntime{.main = time.main(),
                                                                 .scope = time.scope(),
                                                                 .background = time.makeSerialQueue("upload-bodies"),
                                                                 .crypto = desktop.crypto(),
                                                                 .acceptancePolicyAllows = {}});
    }

    // Running until idle may leave the send waiting on a timer. Jumping the virtual clock to each
    // next deadline drives it to completion, and stops once no deadline is left.
    void send(TechnicalDiagnosticUploader& uploader) {
        auto handle = concurrency::spawn(time.main(), uploader.send(R"({"events":[]})"));
        time.runUntilIdle();
        while (!handle.isDone() && time.nextDeadline()) {
            time.advanceTo(*time.nextDeadline());
        }
        ASSERT_TRUE(handle.isDone());
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    HotkeyDiagnosticsController controller{
        {desktop.keyboard(), desktop.application(), desktop.workspace(), [] { return 1000.0; }}};
    std::optional<std::string> subject = std::string(kFactorySubject);
    std::string token = testsupport::accessTokenWithSubject(kFactorySubject);
    // At zero, the provider answers without sleeping.
    concurrency::Duration lookupDelay{0};
    int lookups = 0;
};

TEST_F(HotkeyDiagnosticsUploaderFactoryTest, TheUploaderSendsThroughTheControllersEndpointAndSession) {
    installRuntime();
    auto uploader = controller.makeTechnicalDiagnosticUploader();
    send(*uploader);
    // One send makes exactly one endpoint lookup. The request carries the provider's token as a
    // bearer Authorization header.
    EXPECT_EQ(lookups, 1);
    const auto requests = desktop.httpNetwork().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request.url, "https://backend.test/v1/diagnostics/technical");
    EXPECT_EQ(requests[0].request.headers.get("Authorization"), "Bearer " + token);
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
}

TEST_F(HotkeyDiagnosticsUploaderFactoryTest, TheSendingAccountIsTheOneSignedInWhenTheUploaderWasMade) {
    installRuntime();
    subject.reset();
    // No subject when made: the send reports unavailable without looking up the endpoint at all,
    // even though the subject is set again before sending.
    auto signedOut = controller.makeTechnicalDiagnosticUploader();
    subject = kFactorySubject; // signing in later does not change an uploader already made
    send(*signedOut);
    EXPECT_EQ(*signedOut->message(), TechnicalDiagnosticUploader::kUnavailableMessage);
    EXPECT_EQ(lookups, 0);

    auto signedIn = controller.makeTechnicalDiagnosticUploader();
    // The owner captured at creation stays, so a different account signing in does not stop this
    // report.
    subject = "0b2a0c6e-3b1f-4d5e-9a7c-666666666666"; // nor does another account signing in meanwhile
    send(*signedIn);
    EXPECT_EQ(*signedIn->sentReportID(), signedIn->reportID());
}

TEST_F(HotkeyDiagnosticsUploaderFactoryTest, AnAttemptIsLimitedTo25Seconds) {
    installRuntime();
    // The lookup would take 60 s, longer than the 25 s an attempt is allowed.
    lookupDelay = 60s;
    auto uploader = controller.makeTechnicalDiagnosticUploader();
    auto handle = concurrency::spawn(time.main(), uploader->send(R"({"events":[]})"));
    time.runUntilIdle();
    // One millisecond short of 25 s the attempt is still sending. At exactly 25 s it ends with the
    // no-authorization message.
    time.advance(25s - 1ms);
    EXPECT_TRUE(*uploader->isSending());
    time.advance(1ms);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(*uploader->message(), TechnicalDiagnosticUploader::kNoAuthorizationMessage);
    // After the lookup's late answer, nothing is still resolving and no request was ever sent.
    time.advance(60s); // the lookup's late answer
    EXPECT_FALSE(*uploader->isResolvingCredentials());
    EXPECT_TRUE(desktop.httpNetwork().requests().empty());
}

TEST_F(HotkeyDiagnosticsUploaderFactoryTest, WithoutTheUploadRuntimeNoUploaderCanBeMade) {
    // Without the upload runtime, the factory throws rather than returning an uploader.
    EXPECT_THROW((void)controller.makeTechnicalDiagnosticUploader(), std::logic_error);
}

} // namespace
} // namespace orvane
