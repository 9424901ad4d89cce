// The feedback composer on the simulated desktop and virtual time, with a scripted capture, transcription, history
// and queue: dictation by hold and tap, the history hand-off with its retry, sending, leaving and account changes.
#include "orvane/feedback/composer/FeedbackComposerModel.h"

#include "concurrency/Continuation.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace orvane {
namespace {

using Kind = FeedbackComposerPhase::Kind;
using Model = FeedbackComposerModel;
// The target's request ID; the sending test checks that it comes back unchanged in the
// submission's requestID field.
constexpr const char* kComposerRequest = "9A0E1F2B-1111-4222-8333-000000000099";

class ScriptedComposerCapture final : public AudioCaptureControlling {
public:
    explicit ScriptedComposerCapture(std::shared_ptr<concurrency::SerialQueue> queue) : queue_(std::move(queue)) {}

    void startCapture(std::optional<AudioCaptureRecoveryIdentity>, StartCompletion completion) override {
        ++starts;
        // The flag is captured at call time, so changing startFails afterwards does not alter a
        // start that is already queued.
        const bool fail = startFails;
        queue_->async([completion, fail] {
            if (fail) {
                completion(std::unexpected(AudioCaptureError::microphoneUnavailable()));
            } else {
                completion({});
            }
        });
    }
    void startCaptureSynchronously(std::optional<AudioCaptureRecoveryIdentity>) override {}
    void stopCapture(StallHandler, ResultReady, StopCompletion completion) override {
        ++stops;
        AudioCaptureSessionResult result;
        result.duration = takeSeconds;
        result.sampleRate = 16'000;
        result.nonSilentBufferCount = takeSeconds > 0 ? 10 : 0;
        queue_->async([completion, result] { completion(result); });
    }
    void scheduleWarmUp() override {}
    AudioCaptureDeadlineStatistics deadlineStatistics() const override { return {}; }
    const AudioCaptureConfiguration& configuration() const override { return configuration_; }
    std::int64_t ringCapacityDiagnosticBytes() const override { return 0; }
    bool desiredRecording() const override { return false; }

    int starts = 0;
    int stops = 0;
    double takeSeconds = 2.0;
    bool startFails = false;

private:
    std::shared_ptr<concurrency::SerialQueue> queue_;
    AudioCaptureConfiguration configuration_;
};

class ScriptedComposerHistory final : public ComposerHistory {
public:
    std::optional<HistoryWriteLease> currentWriteLease() const override { return lease; }
    bool storesDictations(const std::string&) const override { return stores; }
    std::size_t ownedReadyResultCount() const override { return ownedCount; }
    std::int64_t ownedReadyResultAudioBytes() const override { return ownedBytes; }
    bool admitOwnedReadyResult(ReadyResultOutboxPayload payload, HistoryWriteLease) override {
        offered.push_back(payload);
        return accepts;
    }

    // Default lease of namespace-a with 1; tests swap the name or the number to make the model see
    // a different lease.
    std::optional<HistoryWriteLease> lease = HistoryWriteLease{"namespace-a", 1};
    bool stores = true;
    bool accepts = true;
    std::size_t ownedCount = 0;
    std::int64_t ownedBytes = 0;
    std::vector<ReadyResultOutboxPayload> offered;
};

class FeedbackComposerModelTest : public ::testing::Test {
public: // the tables arrange the fixture from outside
    // Builds a model wired to this fixture. enqueue and transcribe are coroutines that record
    // their arguments and can be parked on a continuation (holdEnqueue, holdTranscription),
    // delayed (transcriptionTime) or made to throw (transcriptionFailure), so each test decides
    // when a result lands.
    std::shared_ptr<Model> makeModel(FeedbackTarget target = defaultTarget()) {
        return Model::make(
            {.main = time.main(),
             .scope = owner,
             .target = std::move(target),
             .enqueue = [this](FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                               std::optional<std::string> expected) -> concurrency::Task<FeedbackQueue::SendOutcome> {
                 enqueued.push_back(submission);
                 enqueuedAudio.push_back(audio);
                 expectedNamespaces.push_back(expected);
                 // Parks the send until the test resumes heldEnqueue; outcome is read only after
                 // resuming, so a change made in between still counts.
                 if (holdEnqueue) {
                     co_await concurrency::withContinuation<void>(
                         [this](concurrency::Continuation<void> resume) { heldEnqueue = resume; });
                 }
                 co_return outcome;
             },
             .history = history,
             .transcribe = [this](AudioCaptureSessionResult, platform::Uuid request,
                                  std::optional<std::string> expected) -> concurrency::Task<TranscriptionResponse> {
                 ++transcriptions;
                 transcribedNamespace = expected;
                 if (holdTranscription) {
                     co_await concurrency::withContinuation<void>(
                         [this](concurrency::Continuation<void> resume) { heldTranscription = resume; });
                 }
                 // Sleeps on virtual time; the quit test relies on the scope's cancellation ending
                 // this sleep early.
                 if (transcriptionTime) {
                     co_await concurrency::sleepFor(*transcriptionTime);
                 }
                 // Thrown after any wait, so the model sees the failure only where a response
                 // would have arrived; the message becomes the recordFailed text.
                 if (transcriptionFailure) {
                     throw std::runtime_error(*transcriptionFailure);
                 }
                 // text and rawText both carry dictated untrimmed, so any trimming seen in the
                 // comment is done by the model.
                 TranscriptionResponse response;
                 response.text = dictated;
                 response.rawText = dictated;
                 response.requestID = request;
                 co_return response;
             },
             .memoryAdmission = [this] { return memoryAdmits; },
             .capture = capture,
             .players = desktop.audioPlayers(),
             .files = files,
             .crypto = desktop.crypto(),
             .friendCode = [] { return std::string("ABC-234"); },
             .clientBuild = "412",
             .clientAppBundleID = "com.varnel.dictation",
             .now = [this] { return time.wallNow(); }});
    }

    static FeedbackTarget defaultTarget() {
        FeedbackTarget target;
        target.requestID = kComposerRequest;
        target.transcriptSnapshot = "Привет, мир";
        return target;
    }

    // Each hotkey event is followed by runUntilIdle so queued capture answers and coroutines
    // settle before checks. hold picks hold-to-talk (true) or tap-to-toggle (false).
    void press(Model& model, bool hold = true) {
        model.handleHotkey(GlobalHotkeyEvent::pressed(0), hold);
        time.runUntilIdle();
    }
    void release(Model& model, bool hold = true) {
        model.handleHotkey(GlobalHotkeyEvent::released(0), hold);
        time.runUntilIdle();
    }

    concurrency::VirtualTime time;
    // The composer's owner: its stop is the quit.
    concurrency::ServiceScope owner{time};
    platform::sim::SimDesktop desktop{time};
    // File boundary over the simulated file system; audio under its accountDataDirectory is the
    // audio the playback tests expect the model to open.
    PrivateFileBoundary files{desktop.fileSystem(), desktop.process(), desktop.crypto()};
    std::shared_ptr<ScriptedComposerCapture> capture =
        std::make_shared<ScriptedComposerCapture>(time.makeSerialQueue("composer-capture"));
    std::shared_ptr<ScriptedComposerHistory> history = std::make_shared<ScriptedComposerHistory>();
    // Leading and trailing spaces let the tests tell the text put into the comment (trimmed) from
    // the transcript kept in the history (as received).
    std::string dictated = "  Слово  ";
    std::optional<std::string> transcriptionFailure;
    std::optional<std::string> transcribedNamespace;
    int transcriptions = 0;
    bool holdTranscription = false;
    std::optional<concurrency::Continuation<void>> heldTranscription;
    // A transcription that takes this long (and ends early when cancelled).
    std::optional<concurrency::Duration> transcriptionTime;
    bool memoryAdmits = true;
    FeedbackQueue::SendOutcome outcome = FeedbackQueue::SendOutcome::sent;
    bool holdEnqueue = false;
    std::optional<concurrency::Continuation<void>> heldEnqueue;
    std::vector<FeedbackSubmission> enqueued;
    std::vector<std::optional<std::filesystem::path>> enqueuedAudio;
    std::vector<std::optional<std::string>> expectedNamespaces;
};

TEST_F(FeedbackComposerModelTest, HoldToTalkRecordsOneTakeIntoTheCommentAndTheHistory) {
    auto model = makeModel();
    // The existing comment text is joined to the take with a single space.
    model->text = "Было";
    press(*model);
    EXPECT_EQ(model->phase->kind, Kind::recording);
    EXPECT_TRUE(model->hasWorkInProgress());
    // starts stays at 1, so a press while already recording opens no second capture.
    press(*model); // a second press while recording is ignored
    EXPECT_EQ(capture->starts, 1);
    release(*model);
    EXPECT_EQ(model->phase->kind, Kind::idle);
    EXPECT_EQ(*model->text, "Было Слово");
    // The transcription is requested with the namespace of the history's current lease.
    EXPECT_EQ(transcribedNamespace, "namespace-a");
    ASSERT_EQ(history->offered.size(), 1u);
    const auto& entry = history->offered[0].entry;
    EXPECT_EQ(entry.transcript, "  Слово  ") << "the history keeps the text as received";
    // Composer takes keep no audio, so the size is 0; the 2.0 duration is the capture's
    // takeSeconds.
    EXPECT_EQ(entry.audioRetained, false);
    EXPECT_EQ(entry.audioFileSizeBytes, 0);
    EXPECT_EQ(entry.durationSeconds, 2.0);
    ASSERT_TRUE(entry.dictationStages);
    EXPECT_EQ(entry.dictationStages->final, DictationStageText::withText("  Слово  "));
    EXPECT_EQ(entry.dictationStages->deliveryStatus, "unknown");
    EXPECT_FALSE(model->hasWorkInProgress());

    // When the text ends in a line feed, the dictation is appended with no separator.
    model->text = "строка\n";
    press(*model);
    release(*model);
    EXPECT_EQ(*model->text, "строка\nСлово") << "no extra space after a line feed";
}

TEST_F(FeedbackComposerModelTest, TapToToggleStartsAndStopsOnPressesOnly) {
    auto model = makeModel();
    // Tap mode: the first press starts recording, its release changes nothing, and the second
    // press stops the take and transcribes it.
    press(*model, false);
    release(*model, false);
    EXPECT_EQ(model->phase->kind, Kind::recording);
    press(*model, false);
    EXPECT_EQ(model->phase->kind, Kind::idle);
    EXPECT_EQ(*model->text, "Слово");
    EXPECT_EQ(transcriptions, 1);

    press(*model, false);
    // Calling the limit handler while recording in tap mode stops the capture, so stops reaches 2
    // and the second take is appended after a space.
    model->handleMaxRecordingDuration(); // 600 s reached: stopped like a released take
    time.runUntilIdle();
    EXPECT_EQ(*model->text, "Слово Слово");
    EXPECT_EQ(capture->stops, 2);
}

TEST_F(FeedbackComposerModelTest, TakesWithoutSpeechAndCancelledTakesAreNotTranscribed) {
    auto model = makeModel();
    // A 0.3 s take still reports ten non-silent buffers, so the no-speech refusal rests on its
    // short duration; nothing is sent for transcription.
    capture->takeSeconds = 0.3;
    press(*model);
    release(*model);
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed(std::string(Model::kNoSpeechMessage)));
    EXPECT_EQ(transcriptions, 0);

    capture->takeSeconds = 2.0;
    press(*model);
    // cancelRequested during a hold discards the take: the phase returns to idle and no
    // transcription runs.
    model->handleHotkey(GlobalHotkeyEvent::cancelRequested(0), true);
    time.runUntilIdle();
    EXPECT_EQ(model->phase->kind, Kind::idle);
    EXPECT_EQ(transcriptions, 0);

    // A whitespace-only transcript also counts as no speech, but only after the transcription has
    // run.
    dictated = " \n";
    press(*model);
    release(*model);
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed(std::string(Model::kNoSpeechMessage)));
    // A thrown transcription error surfaces its message as recordFailed and leaves the comment
    // empty.
    transcriptionFailure = "Сеть недоступна";
    press(*model);
    release(*model);
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed("Сеть недоступна"));
    EXPECT_TRUE(model->text->empty());

    // A failed capture start goes straight to recordFailed with the capture error's message.
    capture->startFails = true;
    press(*model);
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed(AudioCaptureError::microphoneUnavailable().message()));
}

TEST_F(FeedbackComposerModelTest, TheHistoryLeaseAndMemoryDecideWhetherATakeStarts) {
    struct Case {
        const char* name;
        std::function<void(FeedbackComposerModelTest&)> arrange;
        std::optional<std::string_view> refusal;
    };
    // Limits shown by the rows: 7 results and 469,762,048 bytes (448 × 1,048,576) still start,
    // while an 8th result or one byte more is refused. A history that does not store dictations
    // skips the limits. A lease on another namespace than at model creation is refused. Memory
    // admission false has its own message.
    const Case cases[] = {
        {"seven owned results, 448 MiB",
         [](auto& t) { t.history->ownedCount = 7, t.history->ownedBytes = 469'762'048; }, std::nullopt},
        {"eight owned results", [](auto& t) { t.history->ownedCount = 8; }, Model::kStartRefusedMessage},
        {"one byte more", [](auto& t) { t.history->ownedBytes = 469'762'049; }, Model::kStartRefusedMessage},
        {"full but not storing", [](auto& t) { t.history->ownedCount = 8, t.history->stores = false; }, std::nullopt},
        {"another namespace mounted",
         [](auto& t) {
             t.history->lease = HistoryWriteLease{"namespace-b", 1};
         },
         Model::kStartRefusedMessage},
        {"memory paused", [](auto& t) { t.memoryAdmits = false; }, Model::kMemoryPausedMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh history and memory flag. The model is made before arrange runs, so
        // a row's changes act on a model that already exists.
        history = std::make_shared<ScriptedComposerHistory>();
        memoryAdmits = true;
        auto model = makeModel();
        c.arrange(*this);
        press(*model);
        if (c.refusal) {
            EXPECT_EQ(*model->phase, Model::Phase::recordFailed(std::string(*c.refusal)));
        } else {
            EXPECT_EQ(model->phase->kind, Kind::recording);
            // Cancels the started take so no capture is left running when the row ends.
            model->handleHotkey(GlobalHotkeyEvent::cancelRequested(0), true);
        }
    }
}

TEST_F(FeedbackComposerModelTest, ARefusedTakeHoldsTheWindowUntilItIsStoredOrDiscarded) {
    // With the history refusing, the take reaches the comment but stays pending. Sending, leaving
    // and new takes are then blocked until it is retried or discarded.
    history->accepts = false;
    auto model = makeModel();
    press(*model);
    release(*model);
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed(std::string(Model::kUnstoredMessage)));
    EXPECT_TRUE(*model->hasUnstoredDictation);
    EXPECT_EQ(*model->text, "Слово") << "the text reached the comment";
    EXPECT_FALSE(model->canSend());
    std::vector<bool> answers;
    model->requestLeave([&](bool mayGo) { answers.push_back(mayGo); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    press(*model);
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed(std::string(Model::kStartRefusedMessage)));

    // The refused retry offers the same take again; with the first offer and the accepted retry,
    // that makes three offers.
    model->retryHistorySave(); // refused again: nothing changes
    EXPECT_TRUE(*model->hasUnstoredDictation);
    history->accepts = true;
    model->retryHistorySave();
    EXPECT_FALSE(*model->hasUnstoredDictation);
    EXPECT_EQ(model->phase->kind, Kind::idle);
    EXPECT_EQ(history->offered.size(), 3u);
    EXPECT_EQ(history->offered[2], history->offered[0]) << "the same take is offered again";
    model->requestLeave([&](bool mayGo) { answers.push_back(mayGo); });
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));

    history->accepts = false;
    press(*model);
    release(*model);
    // A new number on the same namespace makes the retry end with kHistoryChangedMessage, and the
    // take stays pending until it is discarded.
    history->lease = HistoryWriteLease{"namespace-a", 2}; // the history was cleared meanwhile
    model->retryHistorySave();
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed(std::string(Model::kHistoryChangedMessage)));
    EXPECT_TRUE(*model->hasUnstoredDictation);
    // Discarding clears only the pending flag; the text already appended stays in the comment.
    model->discardPendingHistory();
    EXPECT_FALSE(*model->hasUnstoredDictation);
    EXPECT_EQ(*model->text, "Слово Слово");
}

TEST_F(FeedbackComposerModelTest, LeavingWhileRecordingAnswersOnceTheTakeIsIn) {
    auto model = makeModel();
    press(*model);
    std::vector<bool> answers;
    // A leave request during a hold stops the take and waits: the phase turns to transcribing, and
    // the answer comes once the text is in.
    model->requestLeave([&](bool mayGo) { answers.push_back(mayGo); });
    EXPECT_EQ(model->phase->kind, Kind::transcribing);
    EXPECT_TRUE(answers.empty());
    time.runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(*model->text, "Слово");

    holdTranscription = true;
    press(*model);
    release(*model);
    // Only the latest leave callback is answered, so the earlier one never runs and answers gains
    // a single true.
    model->requestLeave([&](bool) { answers.push_back(false); }); // replaced: never called
    model->requestLeave([&](bool mayGo) { answers.push_back(mayGo); });
    heldTranscription->resume();
    time.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

TEST_F(FeedbackComposerModelTest, AnAccountChangeMidTakeDropsItsResult) {
    holdTranscription = true;
    auto model = makeModel();
    model->text = "черновик";
    press(*model);
    release(*model);
    ASSERT_TRUE(heldTranscription);
    // invalidateAccount at once clears the comment and returns to idle. The parked transcription,
    // once resumed, adds nothing and offers nothing to the history.
    model->invalidateAccount();
    EXPECT_EQ(model->phase->kind, Kind::idle);
    EXPECT_TRUE(model->text->empty());
    heldTranscription->resume();
    time.runUntilIdle();
    EXPECT_TRUE(model->text->empty()) << "the late transcript changes nothing";
    EXPECT_TRUE(history->offered.empty());
    // After the invalidation, new takes are refused and send enqueues nothing, even with text
    // present.
    press(*model);
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed(std::string(Model::kStartRefusedMessage)));
    model->text = "ещё";
    model->send();
    EXPECT_TRUE(enqueued.empty());
}

TEST_F(FeedbackComposerModelTest, OnlyTheHistorysMountedAccountChangingLeavesTheCommentAlone) {
    holdTranscription = true;
    auto model = makeModel();
    press(*model);
    release(*model);
    // The lease moves to another namespace while transcribing, so on completion the model reports
    // kAccountChangedMessage and nothing is added to the comment.
    history->lease = HistoryWriteLease{"namespace-b", 7};
    heldTranscription->resume();
    time.runUntilIdle();
    EXPECT_EQ(*model->phase, Model::Phase::recordFailed(std::string(Model::kAccountChangedMessage)));
    EXPECT_TRUE(model->text->empty());
}

TEST_F(FeedbackComposerModelTest, SendingHandsTheTrimmedCommentToTheQueue) {
    auto model = makeModel();
    // Whitespace-only text cannot be sent, and send() then enqueues nothing.
    model->text = " \n ";
    EXPECT_FALSE(model->canSend());
    model->send();
    EXPECT_TRUE(enqueued.empty());

    model->text = "  Не то слово \n";
    model->send();
    time.runUntilIdle();
    ASSERT_EQ(enqueued.size(), 1u);
    const auto& fields = enqueued[0].fields();
    EXPECT_EQ(fields.text, "Не то слово");
    EXPECT_EQ(fields.requestID, kComposerRequest);
    EXPECT_EQ(fields.friendCode, "ABC-234");
    EXPECT_EQ(fields.clientAppBundleID, "com.varnel.dictation");
    // feedbackID must round-trip as an upper-case UUID string, while the receipt shows the same
    // UUID in lower case.
    EXPECT_EQ(fields.feedbackID, platform::Uuid::parse(fields.feedbackID)->upperString());
    EXPECT_EQ(expectedNamespaces[0], "namespace-a");
    // The default target has no audioURL, so no audio path goes with the submission.
    EXPECT_FALSE(enqueuedAudio[0]) << "no playable audio: none goes";
    EXPECT_EQ(model->phase->kind, Kind::sent);
    EXPECT_EQ(*model->feedbackReceiptID, platform::Uuid::parse(fields.feedbackID)->lowerString());
    EXPECT_EQ(*model->text, "  Не то слово \n") << "the comment stays";

    const auto receipt = *model->feedbackReceiptID;
    // A failed outcome sets sendFailed and keeps the receipt from the earlier sent submission.
    outcome = FeedbackQueue::SendOutcome::failed;
    model->send();
    time.runUntilIdle();
    EXPECT_EQ(*model->phase, Model::Phase::sendFailed(std::string(Model::kSendFailedMessage)));
    EXPECT_EQ(*model->feedbackReceiptID, receipt) << "a failure keeps the previous receipt";

    // A queued send parked in enqueue stays in sending, and leaving is allowed at once. After
    // invalidateAccount the late outcome leaves the phase idle and no receipt.
    outcome = FeedbackQueue::SendOutcome::queued;
    holdEnqueue = true;
    model->send();
    time.runUntilIdle();
    EXPECT_EQ(model->phase->kind, Kind::sending);
    std::vector<bool> answers;
    model->requestLeave([&](bool mayGo) { answers.push_back(mayGo); });
    EXPECT_EQ(answers, std::vector<bool>{true}) << "a send in flight does not hold the window";
    model->invalidateAccount();
    heldEnqueue->resume();
    time.runUntilIdle();
    EXPECT_EQ(model->phase->kind, Kind::idle) << "the late outcome changes nothing";
    EXPECT_FALSE(*model->feedbackReceiptID);
}

TEST_F(FeedbackComposerModelTest, TheTargetsAudioPlaysOnlyFromTheAccountData) {
    // The audio file is written under accountDataDirectory/audio so it lies inside the area the
    // model plays from.
    const auto audio = files.accountDataDirectory() / "audio" / "take.m4a";
    files.ensureDirectory(audio.parent_path(), std::nullopt, true);
    files.writeFileAtomically(std::string_view("m4a bytes"), audio, files.accountDataDirectory());
    auto target = defaultTarget();
    target.audioURL = audio;
    auto model = makeModel(target);
    ASSERT_TRUE(model->canPlayAudio());
    model->togglePlayback();
    EXPECT_TRUE(*model->isPlaying);
    // isPlaybackStarting is set synchronously by the toggle and cleared once virtual time lets the
    // player start.
    EXPECT_TRUE(*model->isPlaybackStarting) << "the press answers before the player has checked the file";
    time.runUntilIdle();
    EXPECT_FALSE(*model->isPlaybackStarting);
    EXPECT_TRUE(*model->isPlaying);
    ASSERT_EQ(desktop.audioPlayers().players().size(), 1u);
    model->togglePlayback();
    EXPECT_FALSE(*model->isPlaying);
    // Stopping destroys the player instead of pausing it.
    EXPECT_TRUE(desktop.audioPlayers().players()[0]->destroyed) << "the next toggle starts from the beginning";

    model->togglePlayback();
    // With playback running, a press stops it before recording starts; a toggle during recording
    // does nothing.
    press(*model); // recording stops the playback first
    EXPECT_FALSE(*model->isPlaying);
    model->togglePlayback();
    EXPECT_FALSE(*model->isPlaying) << "no playback while recording";
    release(*model);

    model->text = "с аудио";
    model->send();
    time.runUntilIdle();
    // With includeOriginalAudio at its default, the target's audio path goes with the submission.
    EXPECT_EQ(enqueuedAudio.back(), audio);
    model->includeOriginalAudio = false;
    model->send();
    time.runUntilIdle();
    EXPECT_FALSE(enqueuedAudio.back()) << "the switch off: no audio";

    // A file at the simulated root lies outside accountDataDirectory, and togglePlayback leaves
    // isPlaying false for it.
    const auto outside = desktop.fileSystem().root() / "outside.m4a";
    std::filesystem::create_directories(outside.parent_path());
    { std::ofstream(outside) << "bytes"; }
    auto elsewhere = defaultTarget();
    elsewhere.audioURL = outside;
    auto other = makeModel(elsewhere);
    other->togglePlayback();
    EXPECT_FALSE(*other->isPlaying) << "a file outside the account data is not opened";
}

// However the playback ends (played out, refused, the sound server gone, the stream failed), the button goes back to
// play and the player is let go.
TEST_F(FeedbackComposerModelTest, EveryEndingOfThePlaybackLeavesTheButtonIdle) {
    using Kind = platform::AudioPlaybackEnding::Kind;
    const auto audio = files.accountDataDirectory() / "audio" / "take.m4a";
    files.ensureDirectory(audio.parent_path(), std::nullopt, true);
    files.writeFileAtomically(std::string_view("m4a bytes"), audio, files.accountDataDirectory());
    auto target = defaultTarget();
    target.audioURL = audio;
    auto model = makeModel(target);
    auto& players = desktop.audioPlayers();
    // Every ending kind runs on the same model. refused is armed before the toggle so the player's
    // start fails; the others end a started player through endPlaying.
    for (const auto kind : {Kind::drained, Kind::serverGone, Kind::streamFailed, Kind::refused}) {
        SCOPED_TRACE(static_cast<int>(kind));
        if (kind == Kind::refused)
            players.refuseNextStart(platform::AudioPlayerErrorCode::unsupportedFormat);
        model->togglePlayback();
        ASSERT_TRUE(*model->isPlaying);
        if (kind != Kind::refused) {
            // Runs time first so the player has started before it is ended.
            time.runUntilIdle();
            ASSERT_TRUE(players.endPlaying(platform::AudioPlaybackEnding::of(kind)));
        }
        time.runUntilIdle();
        EXPECT_FALSE(*model->isPlaying);
        EXPECT_FALSE(*model->isPlaybackStarting);
        EXPECT_TRUE(players.players().back()->destroyed);
    }
}

// A quit while the composer's take is transcribed: the owner's stop cancels the transcription and waits for it, which
// lets go of the composer it held; when time runs on, no text reaches the comment or the history.
TEST_F(FeedbackComposerModelTest, AQuitWhileATakeIsTranscribedEndsItAndLetsTheComposerGo) {
    // An hour-long transcription keeps the take in flight while the scope stops; advancing two
    // hours afterwards shows it never completes into the comment or the history.
    transcriptionTime = std::chrono::hours(1);
    auto model = makeModel();
    model->text = "Было";
    press(*model);
    release(*model);
    ASSERT_EQ(model->phase->kind, Kind::transcribing);
    ASSERT_GT(owner.trackedTaskCount(), 0u);

    bool stopped = false;
    auto stopping =
        concurrency::spawn(time.main(), [](concurrency::ServiceScope& scope, bool& stopped) -> concurrency::Task<void> {
            // stop() runs as its own task on main and finishes only after the model's tracked
            // tasks have been cancelled and waited for.
            co_await scope.stop();
            stopped = true;
        }(owner, stopped));
    time.runUntilIdle();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(owner.trackedTaskCount(), 0u);
    const std::weak_ptr<Model> weak = model;
    // With the scope stopped, dropping the test's pointer must free the model, so the
    // transcription coroutine no longer holds it.
    model.reset();
    EXPECT_TRUE(weak.expired()) << "the transcription still holds the composer";
    time.advance(std::chrono::hours(2));
    // Only the one transcription ever started, and advancing past its sleep brings no late result.
    EXPECT_EQ(transcriptions, 1);
    EXPECT_TRUE(history->offered.empty());
}

} // namespace
} // namespace orvane
