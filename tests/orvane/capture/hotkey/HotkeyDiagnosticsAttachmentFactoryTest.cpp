// The controller's attachment uploader, on the simulated desktop's network and virtual time, and the sheet's
// abandonment closing both of its uploaders.
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"

#include "concurrency/SerialQueue.h"
#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"
#include "orvane/diagnostics/attachments/TechnicalReportAttachmentsDelivery.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/feedback/FeedbackClient.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvane {
namespace {

// The same subject feeds the access token and the subject provider, so the account in the token
// matches the uploader's owner in the first test.
constexpr const char* kAttachmentFactorySubject = "0b2a0c6e-3b1f-4d5e-9a7c-777777777777";

// A fixed history for the uploader: one text-only entry paired with a single lease, every entry
// reported as kept, and audio loading that yields nothing. Freezing a selection from it therefore
// gives exactly one item to deliver.
class AttachmentFactoryHistory final : public DiagnosticAttachmentHistory {
public:
    std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
    recentEntriesForDiagnostics() const override {
        DictationHistoryEntry entry;
        // The literal is a well-formed UUID, so dereferencing the parse result does not fail here.
        entry.id = *platform::Uuid::parse("9a0e1f2b-1111-4222-8333-000000000001");
        entry.transcript = "Привет";
        // With no audio retained, only the transcript can go out, and the empty loadAudio result
        // is never needed as content.
        entry.audioRetained = false;
        return std::pair(lease, std::vector{entry});
    }
    std::optional<HistoryWriteLease> currentWriteLease() const override { return lease; }
    // Every entry is reported as kept, so the deletion checks never skip one. This is why the
    // first test expects zero skipped.
    HistoryEntryPresence entryPresence(const platform::Uuid&, const HistoryWriteLease&) const override {
        return HistoryEntryPresence::kept;
    }
    concurrency::Task<std::vector<std::uint8_t>> loadAudio(DictationHistoryEntry, HistoryWriteLease) override {
        co_return std::vector<std::uint8_t>{};
    }

    // The lease returned with the entries is the same object that currentWriteLease returns.
    HistoryWriteLease lease{"namespace", 1};
};

class HotkeyDiagnosticsAttachmentFactoryTest : public ::testing::Test {
protected:
    // Wires the endpoint, session, subject, backend route and upload runtime. The attachment
    // runtime is left to installAttachments, so the factory can be tested without it.
    HotkeyDiagnosticsAttachmentFactoryTest() {
        // The token is built from tokenSubject, not from `subject`, so signing out through
        // `subject` does not change the credentials the endpoint hands out.
        controller.endpointProvider = [this]() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
            co_return DiagnosticsEndpoint{"https://backend.test/v1/feedback",
                                          testsupport::accessTokenWithSubject(tokenSubject)};
        };
        controller.session = desktop.platform().network.http.makeSession({});
        controller.subjectProvider = [this] { return subject; };
        // Every POST to /v1/feedback gets a 201 with a small JSON body, and the simulated network
        // keeps each request for the assertions.
        desktop.httpNetwork().route("POST", "/v1/feedback", [](const platform::HttpRequest&) {
            platform::sim::SimHttpReply reply;
            reply.status = 201;
            reply.body = R"({"ok":true})";
            return reply;
        });
        controller.uploadRuntime.emplace(DiagnosticUploadRuntime{.main = time.main(),
                                                                 .scope = time.scope(),
                                                                 .background = time.makeSerialQueue("upload-bodies"),
                                                                 .crypto = desktop.crypto(),
                                                                 .acceptancePolicyAllows = {}});
    }

    // Builds a FeedbackClient on the controller's own session and installs it with the fence. The
    // friend code and client build given here are what the first test looks for in the request
    // body.
    void installAttachments() {
        auto client = std::make_shared<FeedbackClient>(FeedbackClient::Dependencies{
            .sharedSession = controller.session,
            .fileQueue = time.makeSerialQueue("feedback-files"),
            .files = files,
            .audioRoot = files.accountDataDirectory(),
            .crypto = desktop.crypto(),
            .isAcceptanceBuild = false,
            .logger = platform::Logger(desktop.log(), "com.varnel.dictation", "feedback")});
        controller.attachmentRuntime.emplace(HistoryAttachmentRuntime{
            .fence = fence, .client = client, .friendCode = [] { return std::string("XYZ-789"); }, .clientBuild = "7"});
    }

    // No timer is involved in an attachment send, so running the virtual time until idle must
    // finish it. The assertion catches a send that is still waiting on something.
    void send(DiagnosticHistoryAttachmentUploader& uploader) {
        auto handle = concurrency::spawn(time.main(), uploader.send("6f9619ff-8b86-4011-b42d-00c04fc96401", history));
        time.runUntilIdle();
        ASSERT_TRUE(handle.isDone());
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    PrivateFileBoundary files{desktop.fileSystem(), desktop.process(), desktop.crypto()};
    HotkeyDiagnosticsController controller{
        {desktop.keyboard(), desktop.application(), desktop.workspace(), [] { return 1000.0; }}};
    DiagnosticHistoryAttachmentDeletionFence fence{platform::Logger(desktop.log(), "com.varnel.dictation", "diag")};
    std::shared_ptr<AttachmentFactoryHistory> history = std::make_shared<AttachmentFactoryHistory>();
    // The subject is optional: resetting it stands for a sign-out as seen by the subject provider.
    std::optional<std::string> subject = std::string(kAttachmentFactorySubject);
    std::string tokenSubject = kAttachmentFactorySubject;
};

TEST_F(HotkeyDiagnosticsAttachmentFactoryTest, TheUploaderDeliversForTheAccountSignedInWhenItWasMade) {
    installAttachments();
    // The owner is read from the subject provider at this moment, while the subject is still set.
    auto uploader = controller.makeHistoryAttachmentUploader();
    subject.reset(); // signing out afterwards does not change the uploader's owner
    uploader->freezeSelection(*history);
    send(*uploader);
    // The summary counts one delivered, none skipped and none unsent: the single kept text-only
    // entry went out.
    EXPECT_EQ(*uploader->message(), "Вложения: доставлено 1, пропущено 0, не отправлено 0.");
    const auto requests = desktop.httpNetwork().requests();
    ASSERT_EQ(requests.size(), 1u);
    // The body is the string alternative of the request body variant, and the friend code and
    // client build appear in it as JSON fields.
    const std::string body = std::get<std::string>(requests[0].request.body);
    EXPECT_NE(body.find(R"("friend_code":"XYZ-789")"), std::string::npos);
    EXPECT_NE(body.find(R"("client_build":"7")"), std::string::npos);

    // Made after the subject was reset, this uploader has no owner. Its send is refused, and the
    // request count stays at the one from the first uploader.
    auto signedOut = controller.makeHistoryAttachmentUploader();
    signedOut->freezeSelection(*history);
    send(*signedOut);
    EXPECT_EQ(*signedOut->message(), DiagnosticHistoryAttachmentUploader::kRefusedMessage) << "no owner, no send";
    EXPECT_EQ(desktop.httpNetwork().requests().size(), 1u);
}

TEST_F(HotkeyDiagnosticsAttachmentFactoryTest, WithoutTheAttachmentRuntimeNoUploaderCanBeMade) {
    // No attachment runtime was installed, so the factory throws instead of returning an uploader.
    EXPECT_THROW((void)controller.makeHistoryAttachmentUploader(), std::logic_error);
}

TEST_F(HotkeyDiagnosticsAttachmentFactoryTest, AbandoningTheSheetClosesBothUploadersOnlyBeforeDelivery) {
    installAttachments();
    auto report = controller.makeTechnicalDiagnosticUploader();
    auto attachments = controller.makeHistoryAttachmentUploader();
    // Passing true closes neither uploader, and passing false closes both. This matches the test
    // name: closing happens only before delivery.
    abandonTechnicalReportDelivery(true, *report, *attachments);
    EXPECT_FALSE(report->isClosed());
    EXPECT_FALSE(attachments->isClosed());
    abandonTechnicalReportDelivery(false, *report, *attachments);
    EXPECT_TRUE(report->isClosed());
    EXPECT_TRUE(attachments->isClosed());

    // An uploader made after the abandonment starts open, and it has undelivered items only once a
    // selection is frozen.
    auto fresh = controller.makeHistoryAttachmentUploader();
    EXPECT_FALSE(hasUndeliveredItems(*fresh));
    fresh->freezeSelection(*history);
    EXPECT_TRUE(hasUndeliveredItems(*fresh));
}

} // namespace
} // namespace orvane
