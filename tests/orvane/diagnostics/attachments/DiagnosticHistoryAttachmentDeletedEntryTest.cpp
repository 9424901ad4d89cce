// A dictation the user deleted never leaves as a technical report attachment: the real history store (entry files on
// a temporary folder, the SQLite index) behind the real uploader, with a scripted sender, on virtual time.
#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"

#include "concurrency/Sleep.h"
#include "orvane/feedback/FeedbackSendError.h"
#include "orvane/history/DictationHistoryStoreAttachments.h"
#include "tests/orvane/history/HistoryPolicyChangeTestSupport.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using DeletedEntryUploader = DiagnosticHistoryAttachmentUploader;

constexpr const char* kDeletedEntrySubject = "0b2a0c6e-3b1f-4d5e-9a7c-777777777777";
constexpr const char* kDeletedEntryReport = "6f9619ff-8b86-4011-b42d-00c04fc96402";
constexpr double kDeletedEntryDay = 86'400;

class DiagnosticHistoryAttachmentDeletedEntryTest : public testsupport::PolicyChangeFixture {
public: // the table of cases arranges the fixture from outside
    double nowSeconds() const { return ReferenceDate::fromWall(time_.wallNow()).secondsSinceReferenceDate; }

    // Two dictations kept without audio (`first` and the one after it): what would leave the machine is their text.
    void putTwoTextOnlyEntries(std::uint8_t first) {
        putPolicyEntry(first, 0);
        putPolicyEntry(static_cast<std::uint8_t>(first + 1), 0);
    }

    std::shared_ptr<DeletedEntryUploader> makeUploader() {
        return DeletedEntryUploader::make(
            {.main = time_.main(),
             .scope = time_.scope(),
             .endpointProvider = []() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
                 co_return DiagnosticsEndpoint{"https://api.example.com/v1/feedback",
                                               testsupport::accessTokenWithSubject(kDeletedEntrySubject)};
             },
             .session = nullptr,
             .owner = FeedbackPrincipal{FeedbackPrincipal::Kind::authenticatedSubject, kDeletedEntrySubject},
             .sender = [this](FeedbackSubmission submission, std::optional<std::vector<std::uint8_t>>,
                              DiagnosticsEndpoint,
                              std::shared_ptr<platform::HttpSession>) { return send(std::move(submission)); },
             .fence = fence,
             .crypto = crypto_,
             .friendCode = [] { return std::string("ABC-234"); },
             .clientBuild = "412"});
    }

    concurrency::Task<void> send(FeedbackSubmission submission) {
        sentRequests.push_back(submission.requestID());
        const bool fail = failingCalls.contains(sentRequests.size());
        if (holdSends) {
            co_await concurrency::sleepFor(1h); // a request on the wire
        }
        if (fail) {
            throw FeedbackSendError::server(502);
        }
    }

    concurrency::TaskHandle<void> startSend(DeletedEntryUploader& uploader) {
        return startOnMain(uploader.send(kDeletedEntryReport, attachments));
    }

    void runSend(DeletedEntryUploader& uploader) {
        auto handle = startSend(uploader);
        time_.runUntilIdle();
        EXPECT_TRUE(handle.isDone()) << time_.describePendingWork();
    }

    // The user deletes the entry from the history window.
    void deleteEntry(std::uint8_t n) {
        for (const auto& entry : store_.published().entries.get()) {
            if (entry.id == testsupport::outboxRequestID(n)) {
                finish(store_.deleteEntry(entry, lease()));
                return;
            }
        }
        ADD_FAILURE() << "no entry " << int(n) << " to delete";
    }

    void runUntilIdle() { time_.runUntilIdle(); }
    void advance(concurrency::Duration duration) { time_.advance(duration); }

    static std::string requestOf(std::uint8_t n) { return testsupport::outboxRequestID(n).lowerString(); }

    DiagnosticHistoryAttachmentDeletionFence fence{platform::Logger(log_, "com.varnel.dictation.dev", "diagnostics")};
    std::shared_ptr<DictationHistoryStoreAttachments> attachments =
        std::make_shared<DictationHistoryStoreAttachments>(store_);
    std::vector<std::string> sentRequests;
    std::set<std::size_t> failingCalls; // 1-based numbers of the sends that are not confirmed
    bool holdSends = false;
};

TEST_F(DiagnosticHistoryAttachmentDeletedEntryTest, AnEntryDeletedAfterTheSelectionFroseIsNeverSent) {
    // Each case has entries of its own: `first` and `first + 1`, newest first in that order.
    struct Case {
        const char* name;
        std::uint8_t first;
        // Sends and deletes in its own order; the uploader is made and frozen before.
        std::function<void(DiagnosticHistoryAttachmentDeletedEntryTest&, DeletedEntryUploader&)> run;
        std::vector<std::uint8_t> expectedSent;
        const char* expectedMessage;
    };
    const Case cases[] = {
        {"deleted before the send",
         10,
         [](auto& t, auto& uploader) {
             t.deleteEntry(11);
             t.runSend(uploader);
         },
         {10},
         "Вложения: доставлено 1, пропущено 1, не отправлено 0."},
        {"deleted while an earlier item was on the wire",
         20,
         [](auto& t, auto& uploader) {
             t.holdSends = true;
             auto running = t.startSend(uploader);
             t.runUntilIdle();
             t.deleteEntry(21);
             t.advance(1h);
             EXPECT_TRUE(running.isDone());
         },
         {20},
         "Вложения: доставлено 1, пропущено 1, не отправлено 0."},
        {"deleted before the retry of an unconfirmed item",
         30,
         [](auto& t, auto& uploader) {
             t.failingCalls = {1};
             t.runSend(uploader);
             EXPECT_EQ(*uploader.message(), DeletedEntryUploader::kUnconfirmedMessage);
             t.deleteEntry(30);
             t.runSend(uploader);
         },
         {30, 31},
         "Вложения: доставлено 1, пропущено 1, не отправлено 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sentRequests.clear();
        failingCalls.clear();
        holdSends = false;
        store_.unmount();
        std::filesystem::remove_all(historyDirectory());
        putTwoTextOnlyEntries(c.first);
        mountAndLoad();
        ASSERT_EQ(store_.published().entries.get().size(), 2u);
        auto uploader = makeUploader();
        uploader->freezeSelection(*attachments);
        ASSERT_EQ(uploader->items().size(), 2u);

        c.run(*this, *uploader);
        std::vector<std::string> expected;
        for (const std::uint8_t n : c.expectedSent) {
            expected.push_back(requestOf(n));
        }
        EXPECT_EQ(sentRequests, expected);
        EXPECT_EQ(*uploader->message(), c.expectedMessage);
        EXPECT_FALSE(uploader->hasPendingItems());
    }
}

// Retention removes an entry on its own, one at a time, as it ages out: that must hold the attachment back as well.
TEST_F(DiagnosticHistoryAttachmentDeletedEntryTest, AnEntryRetentionRemovedMeanwhileIsNeverSent) {
    putPolicyEntry(1, 0, nowSeconds() - kDeletedEntryDay);
    putPolicyEntry(2, 0, nowSeconds() - 6.9 * kDeletedEntryDay); // seven days old in 2.4 hours
    testsupport::outboxWriteRaw(policyFile(), R"({"enabled":true,"retention":"seven_days","audio":"legacy"})");
    mountAndLoad();
    auto uploader = makeUploader();
    uploader->freezeSelection(*attachments);
    ASSERT_EQ(uploader->items().size(), 2u);

    time_.advance(3h);
    ASSERT_FALSE(entryFilePresent(2)) << "retention removed the entry";
    runSend(*uploader);
    EXPECT_EQ(sentRequests, std::vector<std::string>{requestOf(1)});
}

// A deletion that is still running holds back what it is deleting: nothing of it goes while its files are going.
TEST_F(DiagnosticHistoryAttachmentDeletedEntryTest, AnEntryWhoseDeletionRunsAlongsideTheSendIsNotSent) {
    putTwoTextOnlyEntries(1);
    mountAndLoad();
    auto uploader = makeUploader();
    uploader->freezeSelection(*attachments);
    // The deletion and the run start together: wherever the deletion's file work falls between the items, the entry
    // it deletes does not go.
    auto deletion = startOnMain(store_.deleteEntry(store_.published().entries.get()[1], lease()));
    runSend(*uploader);
    EXPECT_TRUE(deletion.isDone());
    EXPECT_EQ(sentRequests, std::vector<std::string>{requestOf(1)});
}

} // namespace
} // namespace orvane
