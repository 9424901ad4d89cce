// The technical report sheet with its two real uploaders: the report goes over the Beast HTTP client to a loopback
// HTTPS backend the test starts, the attachments to a scripted sender; the sheet, the uploaders' waits and the
// deliveries run on virtual time, which the test moves only while no exchange is open on the real network.
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"

#include "concurrency/RealClocks.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/feedback/FeedbackSendError.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLog.h"
#include "tests/support/AccessTokenWithSubject.h"
#include "tests/support/FakeDiagnosticsBackend.h"
#include "tests/support/InFlightHttpSession.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Sheet = TechnicalDiagnosticReportSheet;

// The same subject is the report uploader's sendingSubject, the attachment uploader's owner and
// the subject in every access token endpoint() returns.
constexpr const char* kReportSheetSubject = "0b2a0c6e-3b1f-4d5e-9a7c-707070707070";
// A report whose insertion summary lets the user's consent be recorded.
const std::string kReportSheetDocument =
    R"({"events":[{"event":"injection_timing","metadata":{"support_insertion_chars":"12"}}],"schema":3})";

// An in-memory history with two dictation entries, none keeping audio, in which every entry counts
// as kept. The lease decides whether recentEntriesForDiagnostics offers anything, so resetting it
// stands for a history that is not mounted.
class ReportSheetHistory final : public DiagnosticAttachmentHistory {
public:
    ReportSheetHistory() {
        for (int number = 1; number <= 2; ++number) {
            DictationHistoryEntry entry;
            // The prefix ends one hex digit short, so appending 1 and 2 gives two distinct
            // identifiers. The dereference relies on parse accepting them.
            entry.id = *platform::Uuid::parse("9a0e1f2b-1111-4222-8333-00000000000" + std::to_string(number));
            entry.transcript = "Текст " + std::to_string(number);
            entry.audioRetained = false;
            entries.push_back(entry);
        }
    }
    std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
    recentEntriesForDiagnostics() const override {
        // With no lease there is nothing to attach. The test without a mounted history relies on
        // this.
        if (!lease)
            return std::nullopt;
        return std::pair(*lease, entries);
    }
    std::optional<HistoryWriteLease> currentWriteLease() const override { return lease; }
    HistoryEntryPresence entryPresence(const platform::Uuid&, const HistoryWriteLease&) const override {
        return HistoryEntryPresence::kept;
    }
    concurrency::Task<std::vector<std::uint8_t>> loadAudio(DictationHistoryEntry, HistoryWriteLease) override {
        co_return std::vector<std::uint8_t>{};
    }

    // A lease is set by default, so every test starts with a mounted history unless it resets
    // this.
    std::optional<HistoryWriteLease> lease = HistoryWriteLease{"namespace", 1};
    std::vector<DictationHistoryEntry> entries;
};

// Runs the sheet with a real Beast session, wrapped in InFlightHttpSession so driveUntil can tell
// whether an exchange is on the wire. The hold flags and failAttachment script the endpoint lookup
// and the attachment sends, and the counters record what the sheet did.
class TechnicalDiagnosticReportSheetTest : public ::testing::Test {
protected:
    TechnicalDiagnosticReportSheetTest() {
        platform::HttpSessionConfiguration configuration;
        // Trusting the test authority's certificate is what lets the Beast client accept the
        // loopback backend's HTTPS connection.
        configuration.trustedCertificatesPem = authority.certificatePem();
        session = std::make_shared<testsupport::InFlightHttpSession>(factory.makeSession(std::move(configuration)));
        prepared.data = kReportSheetDocument;
        prepared.report.client.appVersion = "1.4.2";
        prepared.report.client.appBuild = "r-412";
        // The build line is made from these fields, giving "Linux 14.5.0 · Tavrin 1.4.2 (r-412)".
        prepared.report.client.macOSVersion = "14.5.0";
    }
    // Held continuations are resumed and the virtual time drained, so suspended coroutines finish
    // while the fields they capture still exist.
    ~TechnicalDiagnosticReportSheetTest() override {
        releaseLookup();
        releaseAttachments();
        time.runUntilIdle();
    }

    // Builds fresh uploaders and a fresh sheet on every call. Calling it a second time, as one
    // test does, replaces the earlier ones.
    Sheet& open() {
        // The report uploader asks lookUp for its endpoint, which a test can hold to keep the
        // sheet in its sending state.
        uploader = TechnicalDiagnosticUploader::make({.runtime = {.main = time.main(),
                                                                  .scope = time.scope(),
                                                                  .background = background,
                                                                  .crypto = desktop.crypto(),
                                                                  .acceptancePolicyAllows = {}},
                                                      .endpointProvider = [this] { return lookUp(); },
                                                      .session = session,
                                                      .sendingSubject = std::string(kReportSheetSubject),
                                                      .totalTimeout = TechnicalDiagnosticUploader::kTotalTimeout});
        // The attachment endpoint is never held, and the sender is replaced by sendAttachment.
        // Attachments therefore never reach the backend, and only the report crosses the real
        // network.
        attachments = DiagnosticHistoryAttachmentUploader::make(
            {.main = time.main(),
             .scope = time.scope(),
             .endpointProvider = [this]() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
                 co_return endpoint();
             },
             .session = session,
             .owner = FeedbackPrincipal::authenticatedSubject(kReportSheetSubject),
             .sender = [this](FeedbackSubmission submission, std::optional<std::vector<std::uint8_t>>,
                              DiagnosticsEndpoint,
                              std::shared_ptr<platform::HttpSession>) { return sendAttachment(std::move(submission)); },
             .fence = fence,
             .crypto = desktop.crypto(),
             .friendCode = [] { return std::string("ABC-234"); },
             .clientBuild = "412"});
        // The uploader is built and then dropped, so the sheet receives an empty attachments
        // pointer.
        if (withoutAttachments)
            attachments.reset();
        sheet.emplace(Sheet::Dependencies{.prepared = prepared,
                                          .uploader = uploader,
                                          .attachments = attachments,
                                          .history = history,
                                          .main = time.main(),
                                          .scope = time.scope(),
                                          .terminateApplication = [this] { desktop.application().terminate(); },
                                          .pasteboard = desktop.pasteboard()},
                      [this] {
                          ++closes;
                          if (dropSheetOnClose)
                              sheet.reset();
                      });
        // The subscription is kept in a field so notifications keep arriving. changeCount lets
        // tests compare counts before and after a point.
        changes = sheet->onChange([this] { ++changeCount; });
        return *sheet;
    }

    DiagnosticsEndpoint endpoint() const {
        // Every endpoint pairs the backend's feedback URL with a token carrying the sending
        // subject.
        return {backend.feedbackURL(), testsupport::accessTokenWithSubject(kReportSheetSubject)};
    }
    concurrency::Task<std::optional<DiagnosticsEndpoint>> lookUp() {
        if (holdLookup) {
            // The continuation is parked in heldLookup, and the report upload cannot go on until
            // releaseLookup resumes it with the endpoint.
            co_return co_await concurrency::withContinuation<std::optional<DiagnosticsEndpoint>>(
                [this](concurrency::Continuation<std::optional<DiagnosticsEndpoint>> resume) { heldLookup = resume; });
        }
        co_return endpoint();
    }
    void releaseLookup() {
        // holdLookup is cleared first so later lookups answer at once. exchange empties the slot,
        // so a second release, such as the destructor's, resumes nothing.
        holdLookup = false;
        if (auto resume = std::exchange(heldLookup, std::nullopt))
            resume->resume(endpoint());
    }
    concurrency::Task<void> sendAttachment(FeedbackSubmission submission) {
        // Each send is recorded before any wait, so attachmentsSent counts sends that have started
        // even while they are held.
        attachmentsSent.push_back(submission.fields().requestID);
        // The failing send is picked by its 1-based number at entry. With failAttachment 2, the
        // second send throws a server 502 once it is released.
        const bool fail = failAttachment == attachmentsSent.size();
        if (holdAttachments) {
            co_await concurrency::withContinuation<void>(
                [this](concurrency::Continuation<void> resume) { heldAttachments.push_back(resume); });
        }
        if (fail)
            throw FeedbackSendError::server(502);
    }
    void releaseAttachments() {
        holdAttachments = false;
        // Swapping the vector out before resuming means the loop never walks a vector that the
        // resumed sends could change. Since holdAttachments is now false, no new send is held.
        auto held = std::exchange(heldAttachments, {});
        for (auto& resume : held)
            resume.resume();
    }

    // Runs main-executor work and the real network until `done`, moving virtual time only while nothing is on the
    // wire.
    void driveUntil(const std::function<bool()>& done) {
        // The 60 s limit is wall-clock time, because the network part runs on real clocks.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            if (done())
                return;
            const auto next = time.nextDeadline();
            // Virtual time jumps to the next deadline only when no exchange is open. Otherwise the
            // loop sleeps 1 ms of real time so the network can progress without a virtual timeout
            // firing first.
            if (next && session->inFlight() == 0)
                time.advanceTo(*next);
            else
                std::this_thread::sleep_for(1ms);
        }
        // On giving up, the failure lists what is still pending on virtual time.
        ADD_FAILURE() << "not done:\n" << time.describePendingWork();
    }
    void driveUntilAcknowledged() {
        // Done once the report has an acknowledged number and the attachment uploader is no longer
        // sending.
        driveUntil([this] { return uploader->sentReportID()->has_value() && !*attachments->isSending(); });
    }
    std::string uploadedReport(std::size_t index = 0) const {
        const auto uploads = backend.technicalReports();
        // An index out of range gives "(no upload)" and an upload without a report gives "(none)",
        // so a failed comparison prints readable text instead of throwing.
        return index < uploads.size() ? uploads[index].report.value_or("(none)") : "(no upload)";
    }
    std::optional<std::string> pasteboardText() {
        const auto items = desktop.pasteboard().items();
        // Anything other than exactly one pasteboard item reads as no text.
        if (!items || items->size() != 1)
            return std::nullopt;
        return items->front().stringForType(platform::pasteboard_type::string);
    }

    // Members are built in declaration order and destroyed in reverse. VirtualTime comes first
    // because desktop and background are built from it, and the sheet and uploaders go before the
    // session and backend they use.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    concurrency::RealClocks networkClocks;
    testsupport::TestCertificateAuthority authority;
    testsupport::FakeDiagnosticsBackend backend{authority};
    // Sessions from this factory time themselves with real clocks, so moving virtual time never
    // expires a network exchange.
    platform::linux_host::BeastHttpSessionFactory factory{networkClocks};
    std::shared_ptr<testsupport::InFlightHttpSession> session;
    std::shared_ptr<concurrency::SerialQueue> background = time.makeSerialQueue("diagnostic-upload");
    platform::sim::SimLog log;
    DiagnosticHistoryAttachmentDeletionFence fence{platform::Logger(log, "com.varnel.dictation", "diagnostics")};
    std::shared_ptr<ReportSheetHistory> history = std::make_shared<ReportSheetHistory>();
    PreparedDictationTechnicalReport prepared;
    std::shared_ptr<TechnicalDiagnosticUploader> uploader;
    std::shared_ptr<DiagnosticHistoryAttachmentUploader> attachments;
    std::optional<Sheet> sheet;
    concurrency::Subscription changes;
    int changeCount = 0;
    int closes = 0;
    bool dropSheetOnClose = false;
    bool withoutAttachments = false;
    bool holdLookup = false;
    std::optional<concurrency::Continuation<std::optional<DiagnosticsEndpoint>>> heldLookup;
    bool holdAttachments = false;
    std::vector<concurrency::Continuation<void>> heldAttachments;
    std::size_t failAttachment = 0; // the 1-based attachment send that fails; 0: none
    std::vector<std::optional<std::string>> attachmentsSent;
};

TEST_F(TechnicalDiagnosticReportSheetTest, WithoutTheOptInOnlyTheReportGoesAndItsNumberIsShown) {
    auto& shown = open();
    EXPECT_EQ(shown.statusText(), TechnicalDiagnosticUploader::kReadyMessage);
    EXPECT_EQ(shown.buildLine(), "Linux 14.5.0 · Tavrin 1.4.2 (r-412)");
    EXPECT_TRUE(shown.optInEnabled());
    EXPECT_EQ(shown.sendButton(), (Sheet::Button{"Отправить", false}));
    EXPECT_EQ(shown.sentReportID(), std::nullopt);

    // Holding the lookup keeps the report from going out, so the sending state can be checked in
    // the middle of the transfer.
    holdLookup = true;
    shown.send();
    time.runUntilIdle();
    EXPECT_EQ(shown.statusText(), "Отправляем отчёт… Можно закрыть окно, пока Tavrin работает.");
    EXPECT_EQ(shown.sendButton(), (Sheet::Button{"Отправка…", true}));
    EXPECT_FALSE(shown.optInEnabled()) << "locked by the first successful preparation";
    // Once the choice is locked, setting it is ignored.
    shown.setIncludeDictations(true);
    EXPECT_FALSE(shown.includeDictations());

    releaseLookup();
    driveUntilAcknowledged();
    EXPECT_EQ(shown.sentReportID(), uploader->reportID());
    EXPECT_EQ(shown.statusText(), "Отчёт отправлен.");
    EXPECT_EQ(shown.copyButton(), (Sheet::Button{"Скопировать номер отчёта", false}));
    EXPECT_EQ(shown.retryAttachmentsButton(), std::nullopt);
    EXPECT_EQ(shown.attachmentStatus(), std::nullopt);
    EXPECT_FALSE(*attachments->hasFrozenSelection());
    EXPECT_TRUE(attachmentsSent.empty());
    ASSERT_EQ(backend.technicalReports().size(), 1u);
    // No consent marker is sent without the opt-in.
    EXPECT_EQ(uploadedReport().find("insertionContentConsent"), std::string::npos) << uploadedReport();
    EXPECT_GT(changeCount, 0);
}

TEST_F(TechnicalDiagnosticReportSheetTest, WithTheOptInTheAttachmentsFollowTheAcknowledgedReportAndCanBeRetried) {
    auto& shown = open();
    shown.setIncludeDictations(true);
    holdAttachments = true;
    // The second of the two history entries fails once it is released.
    failAttachment = 2;
    shown.send();
    // The first attachment being held shows attachments start only after the report is
    // acknowledged.
    driveUntil([&] { return heldAttachments.size() == 1; });
    EXPECT_NE(uploadedReport().find(R"("insertionContentConsent":true)"), std::string::npos) << uploadedReport();
    EXPECT_EQ(shown.sentReportID(), uploader->reportID()) << "attachments only after the acknowledgement";
    EXPECT_EQ(shown.retryAttachmentsButton(), (Sheet::Button{"Отправка вложений…", true}));
    shown.retryAttachments(); // disabled: nothing more starts
    // Retrying while the retry button is disabled starts nothing: still one held send.
    EXPECT_EQ(heldAttachments.size(), 1u);

    releaseAttachments();
    driveUntilAcknowledged();
    // The first attachment was delivered and the second failed with the scripted 502.
    EXPECT_EQ(attachmentsSent.size(), 2u);
    EXPECT_EQ(shown.attachmentStatus(), DiagnosticHistoryAttachmentUploader::kUnconfirmedMessage);
    EXPECT_EQ(shown.retryAttachmentsButton(), (Sheet::Button{"Повторить отправку вложений", false}));

    shown.retryAttachments();
    driveUntil([&] { return !*attachments->isSending() && attachmentsSent.size() == 3; });
    // Retry sends only the undelivered item; its request ID matches the second send.
    EXPECT_EQ(attachmentsSent.back(), attachmentsSent[1]) << "the undelivered item again";
    EXPECT_EQ(shown.retryAttachmentsButton(), std::nullopt);
    EXPECT_EQ(shown.sentReportID(), uploader->reportID()) << "an attachment failure never hides the number";
    EXPECT_EQ(backend.technicalReports().size(), 1u);
}

TEST_F(TechnicalDiagnosticReportSheetTest, WithTheOptInButNoHistoryMountedNoRetryIsOffered) {
    // Without a lease, the history offers nothing, so nothing is selected to attach.
    history->lease.reset();
    auto& shown = open();
    shown.setIncludeDictations(true);
    shown.send();
    driveUntilAcknowledged();
    EXPECT_EQ(shown.sentReportID(), uploader->reportID());
    EXPECT_TRUE(attachmentsSent.empty());
    EXPECT_EQ(shown.retryAttachmentsButton(), std::nullopt);
}

TEST_F(TechnicalDiagnosticReportSheetTest, AReportWithoutABodyShowsTheErrorAndLeavesTheSheetReady) {
    // "events" is not an array here, so preparing the report fails. Without the macOS version, no
    // build line is shown.
    prepared.data = R"({"events":"none"})";
    prepared.report.client.macOSVersion.reset();
    auto& shown = open();
    EXPECT_EQ(shown.buildLine(), std::nullopt);
    shown.setIncludeDictations(true);
    shown.send();
    time.runUntilIdle();
    EXPECT_EQ(shown.selectionError(), "Не удалось подготовить отчёт.");
    EXPECT_TRUE(shown.optInEnabled());
    EXPECT_FALSE(shown.deliveryStarted());
    EXPECT_FALSE(*attachments->hasFrozenSelection());
    EXPECT_EQ(shown.sendButton(), (Sheet::Button{"Отправить", false}));
    shown.setIncludeDictations(false);
    EXPECT_FALSE(shown.includeDictations()) << "the choice can still change";
    EXPECT_TRUE(backend.technicalReports().empty());
}

TEST_F(TechnicalDiagnosticReportSheetTest, AFailedReportCanBeSentAgainWithTheSameLockedChoice) {
    testsupport::FakeDiagnosticsAnswer refused;
    refused.acknowledgement = testsupport::FakeDiagnosticsAnswer::Acknowledgement::notOk;
    // The report upload is answered with a not-ok acknowledgement, so the first send is left
    // unconfirmed; the second send in this test is acknowledged.
    backend.scriptTechnicalReport(refused);
    auto& shown = open();
    shown.setIncludeDictations(true);
    shown.send();
    driveUntil([&] { return backend.technicalReports().size() == 1 && !*uploader->isSending(); });
    EXPECT_EQ(shown.statusText(), TechnicalDiagnosticUploader::kUnconfirmedMessage);
    EXPECT_EQ(shown.sentReportID(), std::nullopt);
    EXPECT_EQ(shown.sendButton(), (Sheet::Button{"Отправить", false}));
    EXPECT_FALSE(shown.optInEnabled());
    // The first item's feedback ID is kept to show that the retried report reuses the selection
    // frozen at the first preparation.
    const auto frozen = attachments->items().front().feedbackID;

    shown.send();
    driveUntilAcknowledged();
    ASSERT_EQ(backend.technicalReports().size(), 2u);
    EXPECT_EQ(uploadedReport(1), uploadedReport(0)) << "the same body";
    EXPECT_EQ(attachments->items().front().feedbackID, frozen) << "the first selection is kept";
    // The two attachments went out only after the second, acknowledged report.
    EXPECT_EQ(attachmentsSent.size(), 2u);
}

TEST_F(TechnicalDiagnosticReportSheetTest, ClosingBeforeSendingClosesBothUploaders) {
    auto& shown = open();
    // close only calls the host's callback; the uploaders close when the sheet is destroyed.
    shown.close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(uploader->isClosed()) << "closing asks the host; the sheet goes when it disappears";
    sheet.reset();
    EXPECT_TRUE(uploader->isClosed());
    EXPECT_TRUE(attachments->isClosed());
    EXPECT_FALSE(*uploader->canRetry());
}

TEST_F(TechnicalDiagnosticReportSheetTest, ClosingDuringTheTransferLetsItFinishWithoutTheSheet) {
    auto& shown = open();
    shown.setIncludeDictations(true);
    holdLookup = true;
    shown.send();
    time.runUntilIdle();
    // The sheet disappears and is destroyed while the lookup is held; delivery has already
    // started, so the uploader stays open.
    shown.disappeared();
    const int changesBefore = changeCount;
    shown.close();
    sheet.reset();
    EXPECT_FALSE(uploader->isClosed());

    releaseLookup();
    driveUntil([&] { return attachmentsSent.size() == 2 && !*attachments->isSending(); });
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
    EXPECT_EQ(backend.technicalReports().size(), 1u);
    EXPECT_EQ(*attachments->message(), "Вложения: доставлено 2, пропущено 0, не отправлено 0.");
    // After the sheet is gone, the finishing transfer sends no change notifications.
    EXPECT_EQ(changeCount, changesBefore) << "a gone sheet reports nothing";
}

TEST_F(TechnicalDiagnosticReportSheetTest, WithoutAnAttachmentUploaderTheReportGoesAloneAndTheOptInStaysOff) {
    withoutAttachments = true;
    auto& shown = open();
    EXPECT_FALSE(shown.optInEnabled());
    shown.setIncludeDictations(true);
    EXPECT_FALSE(shown.includeDictations());
    shown.send();
    driveUntil([&] { return uploader->sentReportID()->has_value(); });
    EXPECT_EQ(shown.retryAttachmentsButton(), std::nullopt);
    EXPECT_EQ(shown.attachmentStatus(), std::nullopt);
    EXPECT_EQ(uploadedReport().find("insertionContentConsent"), std::string::npos);

    // open builds fresh uploaders; destroying this sheet before sending closes the new report
    // uploader.
    withoutAttachments = true;
    open();
    sheet.reset(); // gone before sending
    EXPECT_TRUE(uploader->isClosed());
}

TEST_F(TechnicalDiagnosticReportSheetTest, QuitClosesTheSheetThenAsksTheApplicationToQuitATurnLater) {
    dropSheetOnClose = true;
    // quit runs the close callback at once, which destroys the sheet here, while the terminate
    // request waits for the next turn.
    open().quit();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(sheet.has_value());
    EXPECT_TRUE(uploader->isClosed()) << "gone before sending";
    EXPECT_EQ(desktop.application().terminateRequests(), 0);
    time.runUntilIdle();
    EXPECT_EQ(desktop.application().terminateRequests(), 1);
}

TEST_F(TechnicalDiagnosticReportSheetTest, TheCopyButtonPutsTheNumberOnThePasteboardAndSaysSoForGood) {
    auto& shown = open();
    shown.copyReportNumber(); // nothing sent yet: nothing to copy
    EXPECT_EQ(pasteboardText(), std::nullopt);
    shown.send();
    driveUntilAcknowledged();
    // Another item is written first, so the copy must replace it with a single item.
    ASSERT_TRUE(desktop.pasteboard().writeItems({platform::PasteboardItem::text("earlier")}));
    shown.copyReportNumber();
    EXPECT_EQ(pasteboardText(), "Отчёт Tavrin: " + uploader->reportID());
    EXPECT_EQ(shown.copyButton(), (Sheet::Button{"Номер скопирован", false}));
    // An hour of virtual time does not bring the original copy title back.
    time.advance(1h);
    EXPECT_EQ(shown.copyButton().title, "Номер скопирован");
}

} // namespace
} // namespace orvane
