// The history attachments of a technical report on virtual time, over a scripted history and a scripted sender, and
// once through the real feedback client to a loopback HTTPS backend.
#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"

#include "concurrency/RealClocks.h"
#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"
#include "orvane/feedback/FeedbackClient.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/AccessTokenWithSubject.h"
#include "tests/support/FakeDiagnosticsBackend.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Uploader = DiagnosticHistoryAttachmentUploader;

// Subject carried both by the default owner principal and by the default endpoint token. A token
// built for any other subject stops the run before anything is sent, as the test near the end of
// the uploader tests shows.
constexpr const char* kAttachmentSubject = "0b2a0c6e-3b1f-4d5e-9a7c-555555555555";
// Report identifier that every submission's text starts with, after a fixed prefix and before the
// transcript section.
constexpr const char* kAttachmentReport = "6f9619ff-8b86-4011-b42d-00c04fc96401";
// Used to size the audio in the budget test, where four 20 MiB items meet a 64 MiB total.
constexpr std::size_t kMiB = 1024 * 1024;

// History whose answers the tests set through public fields. It counts how often the uploader asks
// about presence and loads audio, so tests can assert how much of the history a run touched.
class ScriptedAttachmentHistory final : public DiagnosticAttachmentHistory {
public:
    // With no lease the history counts as unmounted and offers nothing. Otherwise it returns the
    // current lease together with a copy of the entries, so later changes to `entries` do not
    // alter a selection already taken.
    std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
    recentEntriesForDiagnostics() const override {
        if (!lease) {
            return std::nullopt;
        }
        return std::pair(*lease, entries);
    }
    std::optional<HistoryWriteLease> currentWriteLease() const override { return lease; }
    // Presence is looked up by lower-case id, and an unnamed entry answers `kept`. The counter is
    // `mutable` because the override is const.
    HistoryEntryPresence entryPresence(const platform::Uuid& id, const HistoryWriteLease&) const override {
        ++presenceQuestions;
        const auto found = presence.find(id.lowerString());
        return found == presence.end() ? HistoryEntryPresence::kept : found->second;
    }
    // An entry with no stored audio makes the load throw. The uploader then skips that item, as
    // the second half of the too-large-audio test expects.
    concurrency::Task<std::vector<std::uint8_t>> loadAudio(DictationHistoryEntry entry, HistoryWriteLease) override {
        ++audioLoads;
        const auto found = audio.find(entry.id.lowerString());
        if (found == audio.end()) {
            throw std::runtime_error("no audio");
        }
        co_return found->second;
    }

    // Starts mounted at generation 1. The stale-condition table moves the generation to 2 or
    // resets the lease to make a frozen selection outdated.
    std::optional<HistoryWriteLease> lease = HistoryWriteLease{"namespace", 1};
    std::vector<DictationHistoryEntry> entries;
    std::map<std::string, std::vector<std::uint8_t>> audio;
    // What the history says of an entry (by lower-case id); kept when not named.
    std::map<std::string, HistoryEntryPresence> presence;
    mutable int presenceQuestions = 0;
    int audioLoads = 0;
};

// One record per call the scripted sender receives. `audioBytes` is empty for a JSON-only
// submission and holds the audio length otherwise.
struct AttachmentSent {
    FeedbackSubmission submission;
    std::optional<std::size_t> audioBytes;
    std::string token;
};

class DiagnosticHistoryAttachmentUploaderTest : public ::testing::Test {
public: // the table of stale conditions arranges the fixture from outside
    // The id ends in the number padded to twelve decimal digits, so 1 gives the `...000000000001`
    // that the first test expects. Audio, when asked for, is that many bytes each equal to the
    // number cast to a byte. The returned reference points into `history->entries`, so use it
    // before the next `addEntry`, whose `push_back` may reallocate.
    DictationHistoryEntry& addEntry(int number, std::optional<std::size_t> audioBytes = std::nullopt) {
        DictationHistoryEntry entry;
        char id[40];
        std::snprintf(id, sizeof id, "9a0e1f2b-1111-4222-8333-%012d", number);
        entry.id = *platform::Uuid::parse(id);
        entry.transcript = "Текст " + std::to_string(number);
        entry.rawTranscript = "текст " + std::to_string(number);
        entry.audioRetained = audioBytes.has_value();
        if (audioBytes) {
            history->audio[entry.id.lowerString()] = std::vector<std::uint8_t>(*audioBytes, std::uint8_t(number));
        }
        history->entries.push_back(entry);
        return history->entries.back();
    }

    // The endpoint provider reads the fixture's `endpoint` on every call, so a test can change the
    // token or reset the endpoint between runs. The sender ignores the session (none is given) and
    // forwards to `send`.
    std::shared_ptr<Uploader> makeUploader(std::optional<FeedbackPrincipal> owner = FeedbackPrincipal{
                                               FeedbackPrincipal::Kind::authenticatedSubject, kAttachmentSubject}) {
        return Uploader::make({.main = time.main(),
                               .scope = time.scope(),
                               .endpointProvider = [this]() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
                                   co_return endpoint;
                               },
                               .session = nullptr,
                               .owner = std::move(owner),
                               .sender =
                                   [this](FeedbackSubmission submission, std::optional<std::vector<std::uint8_t>> audio,
                                          DiagnosticsEndpoint to, std::shared_ptr<platform::HttpSession>) {
                                       return send(std::move(submission), std::move(audio), std::move(to));
                                   },
                               .fence = fence,
                               .crypto = crypto,
                               .friendCode = [] { return std::string("ABC-234"); },
                               .clientBuild = "412"});
    }

    // Each call is recorded before anything else, so `sent.size()` is the 1-based call number
    // checked against `failingCalls`. With `holdSends` the request waits one virtual hour:
    // `time.advance(1h)` lets it finish, and a cancellation ends it early. A chosen failure is
    // thrown only after that wait, as a 502 server error.
    concurrency::Task<void> send(FeedbackSubmission submission, std::optional<std::vector<std::uint8_t>> audio,
                                 DiagnosticsEndpoint to) {
        sent.push_back({submission, audio ? std::optional(audio->size()) : std::nullopt, to.token});
        const bool fail = failingCalls.contains(sent.size());
        if (holdSends) {
            co_await concurrency::sleepFor(1h); // a request on the wire: a cancellation ends it
        }
        if (fail) {
            throw FeedbackSendError::server(502);
        }
    }

    // `runUntilIdle` runs ready work but does not move virtual time, so a held send leaves the
    // handle unfinished. The failure message then lists what is still pending.
    void runSend(Uploader& uploader, std::string report = kAttachmentReport) {
        auto handle = concurrency::spawn(time.main(), uploader.send(std::move(report), history));
        time.runUntilIdle();
        EXPECT_TRUE(handle.isDone()) << time.describePendingWork();
    }

    // Expected summary message, with the counts in this order: delivered, skipped, not sent. For
    // example, summary(3, 1, 0) is the text after a retry that delivered three items and skipped
    // one.
    std::string summary(int delivered, int skipped, int pending) {
        return "Вложения: доставлено " + std::to_string(delivered) + ", пропущено " + std::to_string(skipped) +
               ", не отправлено " + std::to_string(pending) + ".";
    }

    concurrency::VirtualTime time;
    platform::sim::SimLog log;
    platform::linux_host::LinuxCrypto crypto; // hashes megabytes of audio quickly
    // One fence is shared by every uploader the fixture makes. It counts running deliveries and
    // marks account deletions, and the refusal and cancellation tests drive it directly.
    DiagnosticHistoryAttachmentDeletionFence fence{platform::Logger(log, "com.varnel.dictation.dev", "diagnostics")};
    std::shared_ptr<ScriptedAttachmentHistory> history = std::make_shared<ScriptedAttachmentHistory>();
    // Its token carries the same subject as the default owner, so by default the run is allowed to
    // proceed.
    std::optional<DiagnosticsEndpoint> endpoint = DiagnosticsEndpoint{
        "https://api.example.com/v1/feedback", testsupport::accessTokenWithSubject(kAttachmentSubject)};
    std::vector<AttachmentSent> sent;
    std::set<std::size_t> failingCalls; // 1-based numbers of the sends that are not confirmed
    bool holdSends = false;
};

// The first entry has no raw transcript and no audio, so its text ends in the `[unavailable]`
// placeholder and it goes JSON-only. The second entry has 100 bytes of audio and stage texts
// tagged with another request id.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, EachItemBecomesATaggedSubmission) {
    auto& plain = addEntry(1);
    plain.rawTranscript.reset();
    auto& withStages = addEntry(2, 100);
    DictationStageTexts stages = DictationStageTexts::neutral(withStages.id);
    stages.requestID = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555"); // not this entry's
    withStages.dictationStages = stages;
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    runSend(*uploader);

    ASSERT_EQ(sent.size(), 2u);
    const auto& first = sent[0].submission.fields();
    // Each submission reuses the feedback id fixed for its item when the selection was frozen.
    EXPECT_EQ(first.feedbackID, uploader->items()[0].feedbackID);
    EXPECT_EQ(first.requestID, "9a0e1f2b-1111-4222-8333-000000000001");
    EXPECT_EQ(first.friendCode, "ABC-234");
    EXPECT_EQ(first.text, std::string("Tavrin diagnostic report: ") + kAttachmentReport + "\nASR:\n[unavailable]");
    EXPECT_EQ(first.transcriptSnapshot, "Текст 1");
    EXPECT_EQ(first.clientBuild, "412");
    EXPECT_FALSE(first.clientAppBundleID);
    EXPECT_FALSE(sent[0].audioBytes) << "audio not retained: JSON only";
    EXPECT_EQ(sent[1].audioBytes, 100u);
    EXPECT_FALSE(sent[1].submission.dictationStages()) << "stage texts of another request are left out";
    EXPECT_EQ(*uploader->message(), summary(2, 0, 0));
    EXPECT_FALSE(uploader->hasPendingItems());
    EXPECT_FALSE(*uploader->isSending());
    // After a finished run no delivery is left counted on the fence.
    EXPECT_EQ(fence.activeCount(), 0u);
}

// The second freeze is ignored even though the history has grown, so the first item keeps its id.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, FreezingTwiceKeepsTheFirstSelection) {
    addEntry(1);
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    const auto firstID = uploader->items()[0].feedbackID;
    addEntry(2);
    uploader->freezeSelection(*history);
    ASSERT_EQ(uploader->items().size(), 1u);
    EXPECT_EQ(uploader->items()[0].feedbackID, firstID);

    for (int number = 3; number < 14; ++number) {
        addEntry(number);
    }
    // Thirteen entries are in the history at this point, but a fresh selection holds only ten.
    auto many = makeUploader();
    many->freezeSelection(*history);
    EXPECT_EQ(many->items().size(), 10u);

    // Without a lease a selection can still be frozen, but sending it is refused.
    history->lease.reset(); // nothing mounted
    auto unmounted = makeUploader();
    unmounted->freezeSelection(*history);
    EXPECT_TRUE(*unmounted->hasFrozenSelection());
    runSend(*unmounted);
    EXPECT_EQ(*unmounted->message(), Uploader::kRefusedMessage);
}

// Nothing to send still produces the summary, with all three counts at zero.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, AnEmptySelectionEndsAtOnceWithTheSummary) {
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    runSend(*uploader);
    EXPECT_EQ(*uploader->message(), summary(0, 0, 0));
}

// Each case leaves the uploader in a state where `send` must refuse and send nothing. The two
// deletion cases cover a deletion that began and ended after the freeze, and a freeze made while a
// deletion is running.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, EveryStaleConditionRefusesTheSend) {
    struct Case {
        const char* name;
        std::function<void(DiagnosticHistoryAttachmentUploaderTest&, std::shared_ptr<Uploader>&)> arrange;
    };
    const Case cases[] = {
        {"not frozen", [](auto&, auto&) {}},
        {"no owner", [](auto& t, auto& u) { u = t.makeUploader(std::nullopt), u->freezeSelection(*t.history); }},
        {"lease changed", [](auto& t, auto& u) { u->freezeSelection(*t.history), t.history->lease->generation = 2; }},
        {"history unmounted", [](auto& t, auto& u) { u->freezeSelection(*t.history), t.history->lease.reset(); }},
        {"deletion since freezing",
         [](auto& t, auto& u) {
             u->freezeSelection(*t.history);
             // The deletion begins and ends between freezing and sending, so the fence still sees
             // a deletion since the freeze even though none is running.
             auto deletion = concurrency::spawn(t.time.main(), t.fence.beginDeletion({}));
             t.time.runUntilIdle();
             t.fence.endDeletion();
         }},
        {"during a deletion",
         [](auto& t, auto& u) {
             auto deletion = concurrency::spawn(t.time.main(), t.fence.beginDeletion({}));
             t.time.runUntilIdle();
             u->freezeSelection(*t.history);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        // A fresh history for each case, because some cases change or drop the shared lease.
        history = std::make_shared<ScriptedAttachmentHistory>();
        addEntry(1);
        auto uploader = makeUploader();
        c.arrange(*this, uploader);
        runSend(*uploader);
        EXPECT_EQ(*uploader->message(), Uploader::kRefusedMessage);
        EXPECT_TRUE(sent.empty());
        // Ends any deletion a case left open, so that the next case starts with the fence free.
        fence.endDeletion();
    }
}

// The first run is held on the wire. A second `send` on the same uploader is refused meanwhile.
// After the hour passes the first run delivers its one item, and a later `send` with a different
// report id is refused as well, so exactly one request was made.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, AnotherReportOrASecondSendWhileSendingIsRefused) {
    addEntry(1);
    holdSends = true;
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    auto first = concurrency::spawn(time.main(), uploader->send(kAttachmentReport, history));
    time.runUntilIdle();
    EXPECT_TRUE(*uploader->isSending());
    runSend(*uploader);
    EXPECT_EQ(*uploader->message(), Uploader::kRefusedMessage);
    time.advance(1h);
    EXPECT_TRUE(first.isDone());
    EXPECT_EQ(*uploader->message(), summary(1, 0, 0));
    runSend(*uploader, "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(*uploader->message(), Uploader::kRefusedMessage);
    EXPECT_EQ(sent.size(), 1u);
}

// Each of the four held runs keeps one delivery active on the fence, and a fifth uploader is
// refused while the count is four. Its refusal does not spoil its frozen selection: once the holds
// end and the count is back to zero, the same uploader delivers.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, AFifthUploaderIsRefusedWhileFourDeliver) {
    holdSends = true;
    addEntry(1);
    std::vector<std::shared_ptr<Uploader>> uploaders;
    std::vector<concurrency::TaskHandle<void>> running;
    for (int index = 0; index < 4; ++index) {
        uploaders.push_back(makeUploader());
        uploaders.back()->freezeSelection(*history);
        running.push_back(concurrency::spawn(time.main(), uploaders.back()->send(kAttachmentReport, history)));
    }
    time.runUntilIdle();
    EXPECT_EQ(fence.activeCount(), 4u);
    auto fifth = makeUploader();
    fifth->freezeSelection(*history);
    runSend(*fifth);
    EXPECT_EQ(*fifth->message(), Uploader::kRefusedMessage);
    time.advance(1h);
    EXPECT_EQ(fence.activeCount(), 0u);
    holdSends = false;
    runSend(*fifth);
    EXPECT_EQ(*fifth->message(), summary(1, 0, 0));
}

// Trace of the 64 MiB budget. Run one: item 1 takes 20 MiB and is delivered, item 2 brings the
// total to 40 MiB but its send fails, and the run stops with items 3 and 4 untouched. The retry
// resends item 2 without charging it again (still 40 MiB), item 3 reaches 60 MiB, and item 4 would
// need 80 MiB, so it is skipped.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, TheAudioBudgetAdmitsAnItemOnceAcrossRetries) {
    for (int number = 1; number <= 4; ++number) {
        addEntry(number, 20 * kMiB);
    }
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    failingCalls = {2};
    runSend(*uploader);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);
    EXPECT_TRUE(uploader->hasPendingItems());

    runSend(*uploader); // the retry: item two again, then three; four is over the 64 MiB
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].submission.feedbackID(), sent[1].submission.feedbackID()) << "the retry keeps the identifier";
    EXPECT_EQ(sent[3].submission.feedbackID(), uploader->items()[2].feedbackID);
    EXPECT_TRUE(uploader->items()[3].skipped);
    EXPECT_EQ(*uploader->message(), summary(3, 1, 0));
    EXPECT_FALSE(uploader->hasPendingItems());
}

// The first send of item 1 fails and the run stops before item 2. Flipping one byte of its stored
// audio before the retry makes that item skipped rather than resent, while item 2 is delivered.
// That makes two calls in all.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, AudioChangedSinceTheFirstAttemptSkipsTheItem) {
    const auto first = addEntry(1, 1000).id;
    addEntry(2, 1000);
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    failingCalls = {1};
    runSend(*uploader);
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);
    history->audio[first.lowerString()][0] ^= 0xFF;
    runSend(*uploader);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_TRUE(uploader->items()[0].skipped);
    EXPECT_TRUE(uploader->items()[1].delivered);
    EXPECT_EQ(*uploader->message(), summary(1, 1, 0));
}

// One byte over the per-request maximum skips only that item, and the next item is still
// delivered.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, AudioTooLargeForOneRequestIsSkippedAndTheRunGoesOn) {
    addEntry(1, Uploader::kMaximumAudioBytes + 1);
    addEntry(2, 10);
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    runSend(*uploader);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(*uploader->message(), "Вложения: доставлено 1, пропущено 1, не отправлено 0.");

    // Entry 3 is marked as having audio but its bytes are removed, so its load throws. Entry 4 is
    // added after the clear and keeps its zero-length audio. Both items are skipped and neither is
    // sent.
    history = std::make_shared<ScriptedAttachmentHistory>();
    addEntry(3, 10);
    history->audio.clear(); // the audio cannot be loaded
    addEntry(4, 0);         // and empty audio
    auto missing = makeUploader();
    missing->freezeSelection(*history);
    runSend(*missing);
    EXPECT_EQ(*missing->message(), summary(0, 2, 0));
}

// The header is 68 bytes of ASCII: a 26-character prefix, the 36-character report id and the
// 6-character ASR label. Each "ж" is two UTF-8 bytes but one scalar. So 3932 scalars of raw
// transcript make a text of exactly 4000 scalars and pass, while one more is skipped. The
// transcript snapshot passes at 8000 scalars and fails at 8001. Counted in bytes, items 1 and 3
// would fail too.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, TextLimitsAreCountedInScalars) {
    const std::size_t header = std::string("Tavrin diagnostic report: ").size() +
                               std::string(kAttachmentReport).size() + std::string("\nASR:\n").size();
    const auto cyrillic = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += "ж";
        }
        return text;
    };
    addEntry(1).rawTranscript = cyrillic(4000 - header);
    addEntry(2).rawTranscript = cyrillic(4001 - header);
    addEntry(3).transcript = cyrillic(8000);
    addEntry(4).transcript = cyrillic(8001);
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    runSend(*uploader);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_TRUE(uploader->items()[0].delivered);
    EXPECT_TRUE(uploader->items()[1].skipped);
    EXPECT_TRUE(uploader->items()[2].delivered);
    EXPECT_TRUE(uploader->items()[3].skipped);
}

// A deletion for the owning principal cancels the request in flight. The deletion then completes,
// the run ends as unconfirmed, and the fence is released. The second entry is never sent, and the
// selection stays refused after the deletion ends.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, ADeletionOfTheAccountCancelsTheRunningDelivery) {
    addEntry(1);
    addEntry(2);
    holdSends = true;
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    auto running = concurrency::spawn(time.main(), uploader->send(kAttachmentReport, history));
    time.runUntilIdle();
    ASSERT_EQ(sent.size(), 1u);

    auto deletion = concurrency::spawn(
        time.main(), fence.beginDeletion({FeedbackPrincipal::Kind::authenticatedSubject, kAttachmentSubject}));
    time.runUntilIdle();
    EXPECT_TRUE(deletion.isDone());
    EXPECT_TRUE(running.isDone());
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage) << "the request in flight was cancelled";
    EXPECT_EQ(fence.activeCount(), 0u);
    fence.endDeletion();
    runSend(*uploader);
    EXPECT_EQ(*uploader->message(), Uploader::kRefusedMessage) << "a selection frozen before a deletion never goes";
    EXPECT_EQ(sent.size(), 1u);
}

// Entry 1 is gone, so it is skipped without any audio being read. Entry 2 is kept and goes out.
// Entry 3's presence is undetermined, which stops the run and leaves that item pending. Once the
// history stops naming entry 3, the retry sends only that item.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, AGoneEntryIsSkippedAndAnUndeterminedOneStopsTheRunUntilTheRetry) {
    const auto first = addEntry(1, 10).id.lowerString();
    const auto second = addEntry(2).id.lowerString();
    const auto third = addEntry(3).id.lowerString();
    history->presence[first] = HistoryEntryPresence::gone;
    history->presence[third] = HistoryEntryPresence::undetermined;
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    runSend(*uploader);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].submission.requestID(), second);
    EXPECT_EQ(history->audioLoads, 0) << "a gone entry's audio is not even read";
    EXPECT_TRUE(uploader->items()[0].skipped);
    EXPECT_TRUE(uploader->hasPendingItems()) << "the history could not tell: the third waits";
    EXPECT_EQ(*uploader->message(), summary(1, 1, 1));

    history->presence.erase(third);
    runSend(*uploader);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].submission.requestID(), third);
    EXPECT_EQ(*uploader->message(), summary(2, 1, 0));
}

// The endpoint provider marks the entry gone, and the uploader asks about presence twice. The
// answer given after the endpoint was fetched skips the item, so nothing is sent.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, TheEntryIsAskedAboutAgainRightBeforeItGoes) {
    const auto first = addEntry(1).id.lowerString();
    auto uploader =
        Uploader::make({.main = time.main(),
                        .scope = time.scope(),
                        .endpointProvider = [this, first]() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
                            // While the endpoint is asked for, the user deletes the entry.
                            history->presence[first] = HistoryEntryPresence::gone;
                            co_return endpoint;
                        },
                        .session = nullptr,
                        .owner = FeedbackPrincipal{FeedbackPrincipal::Kind::authenticatedSubject, kAttachmentSubject},
                        .sender =
                            [this](FeedbackSubmission submission, std::optional<std::vector<std::uint8_t>> audio,
                                   DiagnosticsEndpoint to, std::shared_ptr<platform::HttpSession>) {
                                return send(std::move(submission), std::move(audio), std::move(to));
                            },
                        .fence = fence,
                        .crypto = crypto,
                        .friendCode = [] { return std::string("ABC-234"); },
                        .clientBuild = "412"});
    uploader->freezeSelection(*history);
    runSend(*uploader);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(history->presenceQuestions, 2);
    EXPECT_EQ(*uploader->message(), summary(0, 1, 0));
}

// A token for another subject stops the run before any call to the sender, and the item stays
// pending. With no endpoint at all, the next run leaves the same summary.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, AnotherAccountsTokenStopsTheRunBeforeAnythingIsSent) {
    addEntry(1);
    endpoint->token = testsupport::accessTokenWithSubject("0b2a0c6e-3b1f-4d5e-9a7c-666666666666");
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    runSend(*uploader);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(*uploader->message(), summary(0, 0, 1));
    endpoint.reset();
    runSend(*uploader);
    EXPECT_EQ(*uploader->message(), summary(0, 0, 1));
}

// Closing while the first request is held ends the run, so the second entry never goes. Later
// sends change neither the calls nor the message.
TEST_F(DiagnosticHistoryAttachmentUploaderTest, ClosingStopsTheRunAndLaterSendsDoNothing) {
    addEntry(1);
    addEntry(2);
    holdSends = true;
    auto uploader = makeUploader();
    uploader->freezeSelection(*history);
    auto running = concurrency::spawn(time.main(), uploader->send(kAttachmentReport, history));
    time.runUntilIdle();
    uploader->close();
    time.runUntilIdle();
    EXPECT_TRUE(running.isDone());
    EXPECT_EQ(sent.size(), 1u);
    const std::string message = *uploader->message();
    runSend(*uploader);
    EXPECT_EQ(*uploader->message(), message) << "a closed uploader ignores send, without a message";
}

// The default sender through the real feedback client to a loopback HTTPS backend.
class DiagnosticHistoryAttachmentWireTest : public DiagnosticHistoryAttachmentUploaderTest {
protected:
    // The session trusts only the test certificate authority, which issued the loopback backend's
    // certificate. The feedback client keeps its files under the temporary directory. No client
    // build is given here, unlike the scripted uploader.
    std::shared_ptr<Uploader> makeWiredUploader() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        auto session = factory.makeSession(std::move(configuration));
        client = std::make_shared<FeedbackClient>(
            FeedbackClient::Dependencies{.sharedSession = session,
                                         .fileQueue = time.makeSerialQueue("feedback-files"),
                                         .files = files,
                                         .audioRoot = files.accountDataDirectory(),
                                         .crypto = crypto,
                                         .isAcceptanceBuild = false,
                                         .logger = platform::Logger(log, "com.varnel.dictation.dev", "feedback")});
        return Uploader::make(
            {.main = time.main(),
             .scope = time.scope(),
             .endpointProvider = [this]() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
                 co_return DiagnosticsEndpoint{backend.feedbackURL(),
                                               testsupport::accessTokenWithSubject(kAttachmentSubject)};
             },
             .session = session,
             .owner = FeedbackPrincipal{FeedbackPrincipal::Kind::authenticatedSubject, kAttachmentSubject},
             .sender = Uploader::defaultSender(client),
             .fence = fence,
             .crypto = crypto,
             .friendCode = [] { return std::string("ABC-234"); },
             .clientBuild = std::nullopt});
    }

    // Network I/O runs on real clocks, so virtual time is pumped in a loop with 1 ms real sleeps
    // and a 60-second wall-clock cap. The `ASSERT` only ends this helper, so callers wrap it in
    // `ASSERT_NO_FATAL_FAILURE`.
    void runOnTheWire(Uploader& uploader) {
        auto handle = concurrency::spawn(time.main(), uploader.send(kAttachmentReport, history));
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!handle.isDone() && std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(handle.isDone());
    }

    // Real clocks for the HTTP session factory, separate from the virtual time that drives the
    // uploader.
    concurrency::RealClocks networkClocks;
    testsupport::TestCertificateAuthority authority;
    testsupport::FakeDiagnosticsBackend backend{authority};
    testsupport::TemporaryDirectory temporary;
    platform::sim::SimFileSystem fileSystem{temporary.path()};
    platform::sim::SimProcess process;
    PrivateFileBoundary files{fileSystem, process, crypto};
    platform::linux_host::BeastHttpSessionFactory factory{networkClocks};
    std::shared_ptr<FeedbackClient> client;
};

// Audio of exactly the maximum size travels on the multipart route, and an entry without audio
// travels on the JSON route.
TEST_F(DiagnosticHistoryAttachmentWireTest, TwentyFourMebibytesGoAsMultipartAndOnlyA201WithOkDelivers) {
    addEntry(1, Uploader::kMaximumAudioBytes);
    addEntry(2);
    auto uploader = makeWiredUploader();
    uploader->freezeSelection(*history);
    ASSERT_NO_FATAL_FAILURE(runOnTheWire(*uploader));
    auto deliveries = backend.feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].route, testsupport::FakeFeedbackDelivery::Route::withAudio);
    EXPECT_EQ(deliveries[0].audio->size(), Uploader::kMaximumAudioBytes);
    EXPECT_EQ(deliveries[1].route, testsupport::FakeFeedbackDelivery::Route::json);
    EXPECT_EQ(*uploader->message(), summary(2, 0, 0));

    // Scripting a 200 response whose body reports success is not enough to count as delivered. The
    // item stays pending and the run ends as unconfirmed.
    history = std::make_shared<ScriptedAttachmentHistory>();
    addEntry(3);
    testsupport::TestResponse notCreated;
    notCreated.status = 200;
    notCreated.body = R"({"ok":true})";
    backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kFeedbackPath, notCreated);
    auto unconfirmed = makeWiredUploader();
    unconfirmed->freezeSelection(*history);
    ASSERT_NO_FATAL_FAILURE(runOnTheWire(*unconfirmed));
    EXPECT_EQ(*unconfirmed->message(), Uploader::kUnconfirmedMessage);
    EXPECT_TRUE(unconfirmed->hasPendingItems());
}

} // namespace
} // namespace orvane
