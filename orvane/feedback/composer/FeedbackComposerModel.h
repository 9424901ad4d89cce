#pragma once

#include "concurrency/Published.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Task.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"
#include "orvane/feedback/FeedbackComposerPhase.h"
#include "orvane/feedback/FeedbackComposerRole.h"
#include "orvane/feedback/FeedbackComposerViewModel.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/feedback/composer/ComposerHistory.h"
#include "orvane/records/TranscriptionRecords.h"
#include "orvane/session/rules/FeedbackTarget.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {
class FileHandle;
class PrivateFileBoundary;
class TranscriptionManager;
namespace concurrency {
class MainExecutor;
}
namespace platform {
class AudioPlayer;
class AudioPlayerFactory;
class Crypto;
} // namespace platform

// The state and behaviour behind the feedback window for one report about one dictation: the comment, typed or
// dictated with the global hotkey (the composer's own capture, transcribed like a dictation and handed to the history
// as one), the target's audio played back, the submission handed to the feedback queue, and whether the window may
// be left. An account change invalidates it: every task and callback started before finds a new generation and
// changes nothing. Main thread.
class FeedbackComposerModel final : public FeedbackComposerRole,
                                    public std::enable_shared_from_this<FeedbackComposerModel> {
public:
    using Phase = FeedbackComposerPhase;
    using TranscribeSession = std::function<concurrency::Task<TranscriptionResponse>(
        AudioCaptureSessionResult, platform::Uuid, std::optional<std::string>)>;
    using Enqueue = std::function<concurrency::Task<FeedbackQueue::SendOutcome>(
        FeedbackSubmission, std::optional<std::filesystem::path>, std::optional<std::string>)>;

    static constexpr std::string_view kSendFailedMessage = "Не удалось отправить — попробуй ещё раз.";
    static constexpr std::string_view kStartRefusedMessage = "Не удалось начать запись — проверь аккаунт и историю.";
    static constexpr std::string_view kMemoryPausedMessage = "Tavrin paused new recordings while memory recovers.";
    static constexpr std::string_view kNoSpeechMessage = "Не услышал речь — попробуй ещё раз.";
    static constexpr std::string_view kAccountChangedMessage = "Аккаунт изменился — запись не добавлена в его историю.";
    static constexpr std::string_view kUnstoredMessage =
        "Запись не сохранена в Историю. Результат пока доступен в этом окне. Повторите сохранение.";
    static constexpr std::string_view kHistoryChangedMessage =
        "История изменилась. Эта запись не будет добавлена повторно. Скопируйте текст перед закрытием.";
    static constexpr double kShortestTakeSeconds = 0.35;
    static constexpr std::size_t kMaximumOwnedReadyResults = 7;
    static constexpr std::int64_t kOwnedAudioLimitBytes = 469'762'049;

    struct Dependencies {
        concurrency::MainExecutor& main;
        // Where the composer's send and transcription run: its owner's stop cancels and awaits them, whether the
        // composer is still there or not (the transcription holds it until it ends).
        concurrency::ServiceScope& scope;
        FeedbackTarget target;
        // The feedback queue's enqueue.
        Enqueue enqueue;
        // None without a history store.
        std::shared_ptr<ComposerHistory> history;
        TranscribeSession transcribe;
        // Whether memory safety admits a new recording now (false when the session coordinator is gone).
        std::function<bool()> memoryAdmission;
        // The composer's own capture (1024-frame taps, a 660 s ring, 600 s at most); its level and length-limit
        // callbacks are wired to handleAudioLevel and handleMaxRecordingDuration by whoever builds it.
        std::shared_ptr<AudioCaptureControlling> capture;
        platform::AudioPlayerFactory& players;
        // The target's audio is opened only below the account data folder.
        const PrivateFileBoundary& files;
        platform::Crypto& crypto;
        std::function<std::string()> friendCode;
        std::optional<std::string> clientBuild;
        std::optional<std::string> clientAppBundleID;
        std::function<concurrency::WallInstant()> now;
    };

    static std::shared_ptr<FeedbackComposerModel> make(Dependencies dependencies);
    // The transcription the runtime installs: the take through the application's transcription manager, in Russian,
    // light text processing, no prompt, target application or release instant, the take's account namespace as the
    // expected one.
    static TranscribeSession transcribeViaSession(std::shared_ptr<TranscriptionManager> manager);
    ~FeedbackComposerModel() override;
    FeedbackComposerModel(const FeedbackComposerModel&) = delete;
    FeedbackComposerModel& operator=(const FeedbackComposerModel&) = delete;

    // ---- What the view reads.
    concurrency::Published<std::string> text{std::string()};
    concurrency::Published<Phase> phase{Phase{}};
    concurrency::Published<std::optional<std::string>> feedbackReceiptID{std::nullopt};
    concurrency::Published<float> audioLevel{0.0f};
    concurrency::Published<bool> isPlaying{false};
    // While `isPlaying`: the file is still being checked and the output connected, off the main thread.
    concurrency::Published<bool> isPlaybackStarting{false};
    concurrency::Published<bool> includeOriginalAudio{true};
    concurrency::Published<bool> hasUnstoredDictation{false};

    const FeedbackTarget& target() const { return deps_.target; }
    bool canPlayAudio() const { return canPlayAudio_; }
    bool canSend() const;
    bool hasTranscriptSnapshot() const;
    bool hasDictationContext() const { return hasTranscriptSnapshot() || canPlayAudio_; }
    // Recording or transcribing, or a take the history has not taken: the session must not take the hotkey back.
    bool hasWorkInProgress() const override;
    bool isRecording() const override { return phase->kind == Phase::Kind::recording; }
    // Everything the view model presents.
    FeedbackComposerState state() const;

    // ---- Operations.
    void send();
    // Answers true (the window may go) or false (it must stay), possibly later: a take in progress is finished first.
    void requestLeave(std::function<void(bool)> completion) override;
    void invalidateAccount() override;
    void togglePlayback();
    void stopPlayback();
    void handleHotkey(const GlobalHotkeyEvent& event, bool isHoldToTalk) override;
    void stopRecording() override;
    void retryHistorySave();
    void discardPendingHistory();
    // The capture's callbacks, carried to the main thread by their wiring.
    void handleAudioLevel(float level) { audioLevel = level; }
    void handleMaxRecordingDuration();

private:
    explicit FeedbackComposerModel(Dependencies dependencies);

    void toggleRecording();
    void startRecording();
    bool reserveRecordingLease();
    void cancelRecording();
    void handleCaptureStartResult(std::expected<void, AudioCaptureError> result, std::uint64_t generation);
    void handleCaptureStopResult(std::expected<AudioCaptureSessionResult, AudioCaptureError> result,
                                 std::uint64_t generation, std::optional<HistoryWriteLease> lease);
    void startTranscription(AudioCaptureSessionResult result, std::uint64_t generation,
                            std::optional<HistoryWriteLease> lease);
    static concurrency::Task<void> transcribeTake(std::shared_ptr<FeedbackComposerModel> self,
                                                  AudioCaptureSessionResult result, std::uint64_t owner,
                                                  std::optional<HistoryWriteLease> lease, std::uint64_t generation);
    static concurrency::Task<void> deliverSubmission(std::weak_ptr<FeedbackComposerModel> weak,
                                                     std::uint64_t generation, std::uint64_t owner,
                                                     FeedbackSubmission submission,
                                                     std::optional<std::filesystem::path> audio);
    void finishTranscriptionTask(std::uint64_t generation, std::uint64_t owner);
    void completePendingLeave();
    void appendDictatedText(std::string_view dictated);
    ReadyResultOutboxPayload historyPayload(const TranscriptionResponse& response, double duration) const;
    void handlePlaybackFinished();
    bool isCurrentTake(std::uint64_t generation) const;

    Dependencies deps_;
    bool canPlayAudio_ = false;
    std::optional<std::string> expectedNamespace_;
    std::optional<HistoryWriteLease> recordingHistoryLease_;
    std::optional<ReadyResultOutboxPayload> pendingHistoryPayload_;
    std::optional<HistoryWriteLease> pendingHistoryLease_;
    std::function<void(bool)> pendingLeaveCompletion_;
    bool accountIsValid_ = true;
    std::uint64_t accountOperationGeneration_ = 0;
    std::optional<concurrency::TaskHandle<void>> transcriptionTask_;
    std::optional<std::uint64_t> transcriptionTaskOwner_;
    std::optional<concurrency::TaskHandle<void>> sendTask_;
    std::optional<std::uint64_t> sendTaskOwner_;
    std::uint64_t ownerCounter_ = 0;
    std::unique_ptr<FileHandle> playbackFile_;
    std::unique_ptr<platform::AudioPlayer> audioPlayer_;
};

} // namespace orvane
