/*
 * Runs the feedback composer on the main thread along two paths. The first path sends: a random
 * feedback ID and a submission are built, then a spawned delivery awaits the queue's enqueue and
 * turns its outcome into the phase. The second path dictates: a hotkey passes a lease check and
 * memory admission before starting capture, and stopping capture hands the take to a spawned
 * transcription. That transcription appends the text and admits the take to the history, or keeps
 * it pending for a retry. Asynchronous results are applied only while accountOperationGeneration_
 * still matches and their owner token is still current. A pending leave request is answered once
 * neither recording nor transcribing is under way.
 */
#include "orvane/feedback/composer/FeedbackComposerModel.h"

#include "concurrency/MainExecutor.h"
#include "orvane/feedback/FeedbackTargetRules.h"
#include "orvane/foundation/FileHandle.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/Crypto.h"
#include "platform/audio/AudioPlayer.h"

#include <array>
#include <system_error>

namespace orvane {
namespace {

using Kind = FeedbackComposerPhase::Kind;

// Starting is refused from any other kind, such as recording, transcribing or sending, so a hotkey
// press during those does nothing.
bool composerPhaseAdmitsStart(Kind kind) {
    return kind == Kind::idle || kind == Kind::sent || kind == Kind::queued || kind == Kind::recordFailed ||
           kind == Kind::sendFailed;
}

} // namespace

// The namespace is pinned once, from the lease held when the window opens; later recordings and
// history retries are refused if the current lease names a different one. The non-throwing
// is_regular_file overload makes a missing or unreadable audio path yield false instead of an
// exception, and canPlayAudio_ is never recomputed afterwards.
FeedbackComposerModel::FeedbackComposerModel(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (deps_.history) {
        if (const auto lease = deps_.history->currentWriteLease()) {
            expectedNamespace_ = lease->namespaceDirectoryName;
        }
    }
    if (deps_.target.audioURL) {
        std::error_code error;
        canPlayAudio_ = std::filesystem::is_regular_file(*deps_.target.audioURL, error);
    }
}

FeedbackComposerModel::~FeedbackComposerModel() = default;

std::shared_ptr<FeedbackComposerModel> FeedbackComposerModel::make(Dependencies dependencies) {
    return std::shared_ptr<FeedbackComposerModel>(new FeedbackComposerModel(std::move(dependencies)));
}

FeedbackComposerModel::TranscribeSession
FeedbackComposerModel::transcribeViaSession(std::shared_ptr<TranscriptionManager> manager) {
    // The lambda captures the manager's shared_ptr, so the manager lives at least as long as this
    // function object; the take's samples are moved in, so each take is transcribed once.
    return [manager](AudioCaptureSessionResult take, platform::Uuid requestID,
                     std::optional<std::string> expectedNamespace) -> concurrency::Task<TranscriptionResponse> {
        TranscriptionManager::TranscribeArguments arguments;
        arguments.samples = std::move(take.samples);
        arguments.sampleRate = take.sampleRate;
        arguments.language = "ru";
        arguments.textProcessingMode = TextProcessingMode::light;
        arguments.postReleaseCaptureTailMilliseconds = 0;
        arguments.requestID = requestID;
        arguments.historyNamespace = std::move(expectedNamespace);
        co_return co_await manager->transcribe(std::move(arguments));
    };
}

bool FeedbackComposerModel::hasTranscriptSnapshot() const {
    return deps_.target.transcriptSnapshot && !deps_.target.transcriptSnapshot->empty();
}

// A take the history has refused blocks sending until it is saved or discarded, just as a
// recording, transcription or send in progress does.
bool FeedbackComposerModel::canSend() const {
    return !isBlank(*text) && !phase->isBusy() && !*hasUnstoredDictation;
}

bool FeedbackComposerModel::hasWorkInProgress() const {
    return phase->kind == Kind::recording || phase->kind == Kind::transcribing || *hasUnstoredDictation;
}

FeedbackComposerState FeedbackComposerModel::state() const {
    return {.phase = *phase,
            .text = *text,
            .transcriptSnapshot = deps_.target.transcriptSnapshot,
            .hasTranscriptSnapshot = hasTranscriptSnapshot(),
            .hasDictationContext = hasDictationContext(),
            .canPlayAudio = canPlayAudio_,
            .isPlaying = *isPlaying,
            .isPlaybackStarting = *isPlaybackStarting,
            .includeOriginalAudio = *includeOriginalAudio,
            .hasUnstoredDictation = *hasUnstoredDictation,
            .feedbackReceiptID = *feedbackReceiptID,
            .canSend = canSend()};
}

// ---- Sending.

void FeedbackComposerModel::send() {
    // A refused send returns without touching the phase, so the window shows whatever it showed
    // before.
    if (!accountIsValid_ || *hasUnstoredDictation || phase->kind == Kind::recording ||
        phase->kind == Kind::transcribing || isBlank(*text)) {
        return;
    }
    std::optional<std::filesystem::path> audio;
    if (*includeOriginalAudio && canPlayAudio_) {
        audio = deps_.target.audioURL;
    }
    // The generation is captured before anything asynchronous starts; if invalidateAccount bumps
    // it, the delivery's outcome is dropped.
    const std::uint64_t generation = accountOperationGeneration_;
    phase = Phase::of(Kind::sending);
    // The 16 random bytes become the feedback ID. If drawing them fails, the phase is sendFailed
    // and nothing reaches the queue.
    std::array<std::uint8_t, 16> random{};
    if (auto drawn = deps_.crypto.randomBytes(random); !drawn) {
        phase = Phase::sendFailed(std::string(kSendFailedMessage));
        return;
    }
    auto submission =
        feedbacktarget::submissionFor(deps_.target, *text,
                                      {.feedbackID = platform::Uuid::fromRandomBytes(random).upperString(),
                                       .friendCode = deps_.friendCode ? deps_.friendCode() : std::string(),
                                       .clientBuild = deps_.clientBuild,
                                       .clientAppBundleID = deps_.clientAppBundleID});
    // Only one send task is kept. The previous one is cancelled, and the fresh owner token lets
    // only the newest delivery clear sendTask_ when it ends.
    if (sendTask_) {
        sendTask_->cancel();
    }
    const std::uint64_t owner = ++ownerCounter_;
    sendTaskOwner_ = owner;
    sendTask_ = deps_.scope.spawn(deps_.main,
                                  deliverSubmission(weak_from_this(), generation, owner, std::move(submission), audio));
}

concurrency::Task<void> FeedbackComposerModel::deliverSubmission(std::weak_ptr<FeedbackComposerModel> weak,
                                                                 std::uint64_t generation, std::uint64_t owner,
                                                                 FeedbackSubmission submission,
                                                                 std::optional<std::filesystem::path> audio) {
    // If the model is already gone, nothing is enqueued. Otherwise the strong reference held in
    // the coroutine frame keeps the model alive across the await.
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    // The receipt is taken before the submission is moved into enqueue; it is shown in lowercase,
    // whatever case upperString produced.
    const std::string receipt = unicode::lowercased(submission.feedbackID());
    const auto outcome =
        co_await self->deps_.enqueue(std::move(submission), std::move(audio), self->expectedNamespace_);
    // The outcome changes the published state only for the same, still valid account and an
    // uncancelled task. A failure leaves feedbackReceiptID as it was.
    if (self->accountIsValid_ && self->accountOperationGeneration_ == generation && !concurrency::isCancelled()) {
        switch (outcome) {
        case FeedbackQueue::SendOutcome::sent:
            self->feedbackReceiptID = receipt;
            self->phase = Phase::of(Kind::sent);
            break;
        case FeedbackQueue::SendOutcome::queued:
            self->feedbackReceiptID = receipt;
            self->phase = Phase::of(Kind::queued);
            break;
        case FeedbackQueue::SendOutcome::failed:
            self->phase = Phase::sendFailed(std::string(kSendFailedMessage));
            break;
        }
    }
    // An older delivery finishing after a newer send has started does not drop the newer task's
    // handle, because its owner no longer matches.
    if (self->accountOperationGeneration_ == generation && self->sendTaskOwner_ == owner) {
        self->sendTask_.reset();
        self->sendTaskOwner_.reset();
    }
}

// ---- Leaving and the account.

void FeedbackComposerModel::requestLeave(std::function<void(bool)> completion) {
    // A newer request replaces any unanswered completion. While recording, the take is stopped and
    // the answer waits until its transcription finishes or its capture fails. While transcribing,
    // the answer simply waits.
    pendingLeaveCompletion_ = std::move(completion);
    if (phase->kind == Kind::recording) {
        stopRecording();
        return;
    }
    if (phase->kind == Kind::transcribing) {
        return;
    }
    completePendingLeave();
}

void FeedbackComposerModel::completePendingLeave() {
    // The completion is moved out and cleared before it is called, so it runs at most once. It
    // answers false while a refused take still waits in this window.
    if (phase->kind == Kind::recording || phase->kind == Kind::transcribing || !pendingLeaveCompletion_) {
        return;
    }
    auto completion = std::move(pendingLeaveCompletion_);
    pendingLeaveCompletion_ = nullptr;
    completion(!*hasUnstoredDictation);
}

// The generation is bumped before anything is cancelled, so every callback or task resuming later
// finds a mismatch and changes nothing. A pending leave completion is dropped without being
// called. cancelRecording runs before the phase is reset, because it acts only while the phase is
// still recording. Nothing in this code sets accountIsValid_ back to true.
void FeedbackComposerModel::invalidateAccount() {
    accountIsValid_ = false;
    feedbackReceiptID = std::nullopt;
    ++accountOperationGeneration_;
    pendingLeaveCompletion_ = nullptr;
    pendingHistoryPayload_.reset();
    pendingHistoryLease_.reset();
    hasUnstoredDictation = false;
    if (transcriptionTask_) {
        transcriptionTask_->cancel();
    }
    transcriptionTask_.reset();
    transcriptionTaskOwner_.reset();
    if (sendTask_) {
        sendTask_->cancel();
    }
    sendTask_.reset();
    sendTaskOwner_.reset();
    text = std::string();
    stopPlayback();
    cancelRecording();
    phase = Phase::of(Kind::idle);
}

// ---- Playback.

void FeedbackComposerModel::togglePlayback() {
    // The player and its file are built lazily on the first play and kept together. The player
    // reads the file through its descriptor, so playbackFile_ must live as long as audioPlayer_.
    // If opening or building throws, nothing is retained and the button stays off. If play()
    // refuses, stopPlayback tears both down.
    if (!canPlayAudio_ || !deps_.target.audioURL) {
        return;
    }
    if (*isPlaying) {
        stopPlayback();
        return;
    }
    if (phase->kind == Kind::recording) {
        return;
    }
    if (!audioPlayer_) {
        try {
            // Only what the application recorded itself is opened: the account's data folder confines the read.
            auto file = std::make_unique<FileHandle>(
                deps_.files.openFileForReading(*deps_.target.audioURL, deps_.files.accountDataDirectory()));
            auto player = deps_.players.makePlayer(file->descriptor());
            // Every ending (played out, refused, the sound server gone, the stream failed) leaves the button idle.
            player->setHandlers({
                .started =
                    [weak = weak_from_this()] {
                        // The handlers capture a weak reference, so a player outliving the window
                        // does not keep the model alive or touch a destroyed one.
                        if (const auto self = weak.lock()) {
                            self->isPlaybackStarting = false;
                        }
                    },
                .ended =
                    [weak = weak_from_this()](const platform::AudioPlaybackEnding&) {
                        if (const auto self = weak.lock()) {
                            self->handlePlaybackFinished();
                        }
                    },
            });
            playbackFile_ = std::move(file);
            audioPlayer_ = std::move(player);
        } catch (const std::exception&) {
            isPlaying = false;
            return;
        }
    }
    if (audioPlayer_->play()) {
        isPlaybackStarting = true;
        isPlaying = true;
    } else {
        stopPlayback();
    }
}

void FeedbackComposerModel::stopPlayback() {
    if (audioPlayer_) {
        audioPlayer_->stop();
    }
    audioPlayer_.reset();
    playbackFile_.reset();
    isPlaybackStarting = false;
    isPlaying = false;
}

// Unlike stopPlayback, this does not call stop, because the player has already ended by itself;
// dropping it also closes the file.
void FeedbackComposerModel::handlePlaybackFinished() {
    audioPlayer_.reset();
    playbackFile_.reset();
    isPlaybackStarting = false;
    isPlaying = false;
}

// ---- Dictation.

void FeedbackComposerModel::handleHotkey(const GlobalHotkeyEvent& event, bool isHoldToTalk) {
    // In toggle mode, a press starts or stops recording. In hold mode, a press only starts
    // (stopping playback first) and the release stops. A cancel request discards the take without
    // transcribing it.
    switch (event.kind) {
    case GlobalHotkeyEvent::Kind::pressed:
        if (!isHoldToTalk) {
            toggleRecording();
        } else if (phase->kind != Kind::recording) {
            if (*isPlaying) {
                stopPlayback();
            }
            if (composerPhaseAdmitsStart(phase->kind)) {
                startRecording();
            }
        }
        break;
    case GlobalHotkeyEvent::Kind::released:
        if (isHoldToTalk && phase->kind == Kind::recording) {
            stopRecording();
        }
        break;
    case GlobalHotkeyEvent::Kind::cancelRequested:
        if (phase->kind == Kind::recording) {
            cancelRecording();
        }
        break;
    }
}

void FeedbackComposerModel::toggleRecording() {
    if (*isPlaying) {
        stopPlayback();
    }
    if (phase->kind == Kind::recording) {
        stopRecording();
    } else if (composerPhaseAdmitsStart(phase->kind)) {
        startRecording();
    }
}

// The lease is stored even when the check refuses. Without a history store, recording is always
// allowed and carries no lease. Otherwise the lease must exist and match the namespace pinned at
// construction. A namespace that keeps no dictations skips the limits. The count test uses <=, so
// with 7 owned results a recording may start and with 8 it is refused. The byte test is strict.
bool FeedbackComposerModel::reserveRecordingLease() {
    if (!accountIsValid_ || *hasUnstoredDictation) {
        return false;
    }
    recordingHistoryLease_ = deps_.history ? deps_.history->currentWriteLease() : std::nullopt;
    if (!deps_.history) {
        return true;
    }
    if (!recordingHistoryLease_ || !expectedNamespace_ ||
        *expectedNamespace_ != recordingHistoryLease_->namespaceDirectoryName) {
        return false;
    }
    if (!deps_.history->storesDictations(recordingHistoryLease_->namespaceDirectoryName)) {
        return true;
    }
    return deps_.history->ownedReadyResultCount() <= kMaximumOwnedReadyResults &&
           deps_.history->ownedReadyResultAudioBytes() < kOwnedAudioLimitBytes;
}

void FeedbackComposerModel::startRecording() {
    if (!reserveRecordingLease()) {
        phase = Phase::recordFailed(std::string(kStartRefusedMessage));
        return;
    }
    // A missing admission callback counts as a refusal, the same as a false answer.
    if (!deps_.memoryAdmission || !deps_.memoryAdmission()) {
        phase = Phase::recordFailed(std::string(kMemoryPausedMessage));
        return;
    }
    // The phase becomes recording before the capture confirms it has started. A later failure
    // report flips it to recordFailed, and a success changes nothing.
    const std::uint64_t generation = accountOperationGeneration_;
    phase = Phase::of(Kind::recording);
    audioLevel = 0.0f;
    concurrency::MainExecutor& main = deps_.main;
    deps_.capture->startCapture(
        [weak = weak_from_this(), generation, &main](std::expected<void, AudioCaptureError> result) {
            main.post([weak, generation, result = std::move(result)]() mutable {
                if (const auto self = weak.lock()) {
                    self->handleCaptureStartResult(std::move(result), generation);
                }
            });
        });
}

void FeedbackComposerModel::handleCaptureStartResult(std::expected<void, AudioCaptureError> result,
                                                     std::uint64_t generation) {
    // Only a failure matters here, and only for the generation that started this capture.
    if (accountIsValid_ && accountOperationGeneration_ == generation && !result) {
        phase = Phase::recordFailed(result.error().message());
    }
}

void FeedbackComposerModel::handleMaxRecordingDuration() {
    if (phase->kind == Kind::recording) {
        stopRecording();
    }
}

// The lease is moved out with std::exchange, so it travels with this take and the next recording
// must reserve its own. Setting the phase to transcribing right away keeps hotkeys from starting
// another take while the capture finishes.
void FeedbackComposerModel::stopRecording() {
    if (!accountIsValid_ || phase->kind != Kind::recording) {
        return;
    }
    const std::uint64_t generation = accountOperationGeneration_;
    auto lease = std::exchange(recordingHistoryLease_, std::nullopt);
    phase = Phase::of(Kind::transcribing);
    concurrency::MainExecutor& main = deps_.main;
    // The take in flight keeps the model alive until its transcription has ended.
    deps_.capture->stopCapture({}, {},
                               [self = shared_from_this(), generation, lease,
                                &main](std::expected<AudioCaptureSessionResult, AudioCaptureError> result) {
                                   main.post([self, generation, lease, result = std::move(result)]() mutable {
                                       self->handleCaptureStopResult(std::move(result), generation, lease);
                                   });
                               });
}

// The empty callback discards the captured audio, and the lease is dropped, so a cancelled take
// never reaches transcription or the history.
void FeedbackComposerModel::cancelRecording() {
    if (phase->kind != Kind::recording) {
        return;
    }
    recordingHistoryLease_.reset();
    deps_.capture->stopCapture({}, {}, [](std::expected<AudioCaptureSessionResult, AudioCaptureError>) {});
    phase = Phase::of(Kind::idle);
}

// A result from an earlier generation is ignored. No leave answer is needed then, because
// invalidateAccount already dropped the completion. A capture failure ends the take, so a waiting
// leave request is answered right here.
void FeedbackComposerModel::handleCaptureStopResult(std::expected<AudioCaptureSessionResult, AudioCaptureError> result,
                                                    std::uint64_t generation, std::optional<HistoryWriteLease> lease) {
    if (!accountIsValid_ || accountOperationGeneration_ != generation) {
        return;
    }
    if (!result) {
        phase = Phase::recordFailed(result.error().message());
        completePendingLeave();
        return;
    }
    startTranscription(std::move(*result), generation, std::move(lease));
}

// The generation is checked again, because the posted stop result may run after an account change.
void FeedbackComposerModel::startTranscription(AudioCaptureSessionResult result, std::uint64_t generation,
                                               std::optional<HistoryWriteLease> lease) {
    if (!accountIsValid_ || accountOperationGeneration_ != generation) {
        return;
    }
    if (transcriptionTask_) {
        transcriptionTask_->cancel();
    }
    const std::uint64_t owner = ++ownerCounter_;
    transcriptionTaskOwner_ = owner;
    phase = Phase::of(Kind::transcribing);
    transcriptionTask_ = deps_.scope.spawn(
        deps_.main, transcribeTake(shared_from_this(), std::move(result), owner, std::move(lease), generation));
}

// isCancelled refers to the task running at the call, so this is meant for use inside the spawned
// transcription.
bool FeedbackComposerModel::isCurrentTake(std::uint64_t generation) const {
    return accountIsValid_ && accountOperationGeneration_ == generation && !concurrency::isCancelled();
}

concurrency::Task<void> FeedbackComposerModel::transcribeTake(std::shared_ptr<FeedbackComposerModel> self,
                                                              AudioCaptureSessionResult result, std::uint64_t owner,
                                                              std::optional<HistoryWriteLease> lease,
                                                              std::uint64_t generation) {
    // The guard's destructor runs on every exit from the coroutine, including the early co_returns
    // and a cancelled frame. It clears the task handle if it is still this task's, and it gives a
    // waiting leave request its answer.
    struct Finish {
        FeedbackComposerModel& model;
        std::uint64_t generation;
        std::uint64_t owner;
        ~Finish() { model.finishTranscriptionTask(generation, owner); }
    } finish{*self, generation, owner};

    if (!self->isCurrentTake(generation)) {
        co_return;
    }
    // Example: a 0.3 s take fails before any transcription, as does a 0.5 s take with no
    // non-silent buffer.
    if (result.duration < kShortestTakeSeconds || result.nonSilentBufferCount == 0) {
        self->phase = Phase::recordFailed(std::string(kNoSpeechMessage));
        co_return;
    }
    std::array<std::uint8_t, 16> random{};
    if (auto drawn = self->deps_.crypto.randomBytes(random); !drawn) {
        self->phase = Phase::recordFailed(drawn.error().message());
        co_return;
    }
    const double duration = result.duration;
    std::optional<std::string> expected;
    if (lease) {
        expected = lease->namespaceDirectoryName;
    }
    std::optional<TranscriptionResponse> response;
    std::string failure;
    // A thrown error's message becomes the failure text, and it is shown only if the take is still
    // current.
    try {
        response =
            co_await self->deps_.transcribe(std::move(result), platform::Uuid::fromRandomBytes(random), expected);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!response) {
        if (self->isCurrentTake(generation)) {
            self->phase = Phase::recordFailed(failure);
        }
        co_return;
    }
    if (!self->isCurrentTake(generation)) {
        co_return;
    }
    // With a history, the namespace recorded under must still be the current one. The handoff then
    // uses the current lease, not the one reserved at recording. Without a history, the reserved
    // lease is kept as it was.
    std::optional<HistoryWriteLease> handoffLease = lease;
    if (self->deps_.history) {
        const auto current = self->deps_.history->currentWriteLease();
        if (!lease || !current || current->namespaceDirectoryName != lease->namespaceDirectoryName) {
            self->phase = Phase::recordFailed(std::string(kAccountChangedMessage));
            co_return;
        }
        handoffLease = current;
    }
    // Silence or blank text fails the take without adding anything to the comment.
    if (response->suppressedSilence || isBlank(response->text)) {
        self->phase = Phase::recordFailed(std::string(kNoSpeechMessage));
        co_return;
    }
    // The words are appended before the history admission, so a refused admission still leaves
    // them in the window. The kept payload is what retryHistorySave offers again, and
    // hasUnstoredDictation blocks sending, new recordings and leaving until that resolves.
    self->appendDictatedText(response->text);
    if (self->deps_.history && handoffLease &&
        self->deps_.history->storesDictations(handoffLease->namespaceDirectoryName)) {
        auto payload = self->historyPayload(*response, duration);
        if (!self->deps_.history->admitOwnedReadyResult(payload, *handoffLease)) {
            self->pendingHistoryPayload_ = std::move(payload);
            self->pendingHistoryLease_ = handoffLease;
            self->hasUnstoredDictation = true;
            self->phase = Phase::recordFailed(std::string(kUnstoredMessage));
            co_return;
        }
    }
    self->phase = Phase::of(Kind::idle);
}

// Stages missing from the response start neutral for its request ID. Their final text is limited
// to the payload size, and they are attached only when valid for that ID. Without audio, the entry
// records a size of 0 and no retained audio, and the payload carries no bytes.
ReadyResultOutboxPayload FeedbackComposerModel::historyPayload(const TranscriptionResponse& response,
                                                               double duration) const {
    DictationStageTexts stages =
        response.dictationStages ? *response.dictationStages : DictationStageTexts::neutral(response.requestID);
    stages.final = limitTextToPayloadSize(response.text, std::nullopt);
    stages.deliveryStatus = "unknown";
    const bool hasAudio = response.audioM4A && !response.audioM4A->empty();
    DictationHistoryEntry entry;
    entry.id = response.requestID;
    entry.createdAt = ReferenceDate::fromWall(deps_.now());
    entry.transcript = response.text;
    entry.rawTranscript = response.rawText;
    if (stages.isValid(response.requestID)) {
        entry.dictationStages = std::move(stages);
    }
    entry.durationSeconds = duration;
    entry.audioFileSizeBytes = hasAudio ? static_cast<std::int64_t>(response.audioM4A->size()) : 0;
    if (!hasAudio) {
        entry.audioRetained = false;
    }
    ReadyResultOutboxPayload payload;
    payload.entry = std::move(entry);
    if (hasAudio) {
        payload.audioM4A.assign(response.audioM4A->begin(), response.audioM4A->end());
    }
    return payload;
}

// The leave check runs even when the owner no longer matches, because the phase may have left
// transcribing anyway.
void FeedbackComposerModel::finishTranscriptionTask(std::uint64_t generation, std::uint64_t owner) {
    if (accountOperationGeneration_ == generation && transcriptionTaskOwner_ == owner) {
        transcriptionTask_.reset();
        transcriptionTaskOwner_.reset();
    }
    completePendingLeave();
}

// Example: text "Hello" plus dictated "  world \n" gives "Hello world". Text "Hello\n" gives
// "Hello\nworld". Only a trailing space or newline avoids the inserted space; a trailing tab still
// gets one.
void FeedbackComposerModel::appendDictatedText(std::string_view dictated) {
    const std::string trimmed(trimmedWhitespaceAndNewlines(dictated));
    if (trimmed.empty()) {
        return;
    }
    const std::string& current = *text;
    if (current.empty()) {
        text = trimmed;
    } else if (current.back() == ' ' || current.back() == '\n') {
        text = current + trimmed;
    } else {
        text = current + " " + trimmed;
    }
}

// A namespace that no longer matches the pinned one makes the retry return silently, with the take
// still pending. Any difference between the lease the take was refused under and the current lease
// reports a changed history and keeps the take pending, so leaving is still answered false. A
// refused admission leaves everything as it was.
void FeedbackComposerModel::retryHistorySave() {
    if (!accountIsValid_ || !pendingHistoryPayload_ || !deps_.history) {
        return;
    }
    const auto current = deps_.history->currentWriteLease();
    if (!current || !expectedNamespace_ || *expectedNamespace_ != current->namespaceDirectoryName) {
        return;
    }
    if (pendingHistoryLease_ != current) {
        phase = Phase::recordFailed(std::string(kHistoryChangedMessage));
        return;
    }
    if (!deps_.history->storesDictations(current->namespaceDirectoryName)) {
        discardPendingHistory();
        return;
    }
    if (deps_.history->admitOwnedReadyResult(*pendingHistoryPayload_, *current)) {
        discardPendingHistory();
    }
}

// Only the history copy is dropped; the dictated words stay in the comment text.
void FeedbackComposerModel::discardPendingHistory() {
    pendingHistoryPayload_.reset();
    pendingHistoryLease_.reset();
    hasUnstoredDictation = false;
    phase = Phase::of(Kind::idle);
}

} // namespace orvane
