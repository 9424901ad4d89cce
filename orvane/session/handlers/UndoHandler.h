#pragma once

#include "concurrency/Task.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/records/TextOptions.h"
#include "orvane/records/TranscriptionRecords.h"
#include "orvane/session/components/RecoverableTranscript.h"
#include "orvane/session/components/UndoAudioHolds.h"
#include "orvane/session/components/UndoInFlight.h"
#include "orvane/session/handlers/SessionHandlerBase.h"
#include "orvane/session/handlers/UndoTranscriptionRun.h"

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {
namespace platform {
class Pasteboard;
} // namespace platform

class ResultsHandler;
struct UndoTranscriptCandidate;

// The text and audio a user may still take by hand: the audio an Escape held for «Вернуть» (transcribed again as an
// undo session of its own and delivered into the field focused now), the text of a delivery cancelled before it went
// out (put back after the focus settled), and the undelivered text pasted again or copied. Owns the undo holds, the
// undo in flight and the recoverable text. Main-thread confined; a phase handler of the session.
class UndoHandler : private SessionHandlerBase {
public:
    // Transcribes a cancelled capture again: capture, client bundle identifier, request identifier, release uptime in
    // milliseconds. Throws the transcription's error.
    using TranscriptionOperation = std::function<concurrency::Task<TranscriptionResponse>(
        AudioCaptureSessionResult, std::optional<std::string>, platform::Uuid, std::int64_t)>;
    // Delivers the undone text: text, request identifier, whether its trailing sentence was incomplete.
    using DeliveryOperation = std::function<concurrency::Task<ReplayPasteOutcome>(std::string, platform::Uuid, bool)>;
    using CaptureStopResult = std::expected<AudioCaptureSessionResult, AudioCaptureError>;

    struct Dependencies {
        TranscriptionOperation transcriptionOperation; // empty: the built-in undo transcription
        DeliveryOperation deliveryOperation;           // empty: the built-in undo delivery
        // The clipboard the toast's copy writes.
        platform::Pasteboard& pasteboard;
    };
    struct Collaborators {
        ResultsHandler& results;
    };

    UndoHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators);
    ~UndoHandler();

    // «Вернуть» with audio held: transcribed as an undo session of its own and delivered into the field focused now.
    // True in every case (also when an undo transcription already runs, or nothing is held).
    bool transcribeHeldUndoAudio();
    // «Вернуть» without audio: the cancelled text goes in again after the focus settled. False without a text.
    bool replayCancelledText();
    // The toast's copy: the recoverable text onto the clipboard, marked for clipboard managers to skip.
    bool copyManualPasteText();
    // The status menu's paste of the last transcript into its field (or the frontmost application).
    void startManualPasteReplay();

    // The completions of Escape-started capture stops (recording, finalizing): the capture is held for «Вернуть» when
    // it is worth it and its session was not superseded meanwhile.
    void completeRecordingEscapeStop(platform::Uuid sessionID, CaptureStopResult result,
                                     std::optional<std::string> clientAppBundleID);
    void completeFinalizingEscapeStop(platform::Uuid sessionID, CaptureStopResult result);
    // The capture of a finalizing session Escape marked for the undo hold arrived; nothing for any other session,
    // whose caller keeps the capture.
    void holdFinalizingEscapeAudio(AudioCaptureSessionResult capture, platform::Uuid sessionID,
                                   std::int64_t releaseUptimeMillis);
    // The banner went: the held audio is forgotten and its spool file discarded unless the pending result or the
    // finalizing capture still owns it.
    void discardHeldUndoAudio();
    // The held audio of `sessionID` served its undo: forgotten, its spool file left to the result built from it.
    void releaseHeldUndoAudio(const platform::Uuid& sessionID);

    UndoAudioHolds& holds() { return holds_; }
    const UndoAudioHolds& holds() const { return holds_; }
    UndoInFlight& inFlight() { return inFlight_; }
    const UndoInFlight& inFlight() const { return inFlight_; }
    RecoverableTranscript& recoverable() { return recoverable_; }
    const RecoverableTranscript& recoverable() const { return recoverable_; }

private:
    void showUndoAudioBanner(HeldUndoAudio held);
    static concurrency::Task<void> runManualPasteReplay(std::weak_ptr<UndoHandler> weak, std::string text,
                                                        std::optional<FocusedElementCapture> target,
                                                        std::uint64_t generation, platform::Uuid sessionID);
    // The replay's outcome: it clears the text or changes the HUD only while it still owns the recoverable text.
    void finishManualPasteReplay(std::uint64_t generation, const ReplayPasteOutcome& outcome,
                                 const platform::Uuid& sessionID);
    static concurrency::Task<void> runUndoTranscription(std::weak_ptr<UndoHandler> weak, UndoTranscriptionRun run);
    concurrency::Task<TranscriptionResponse> requestUndoTranscription(const UndoTranscriptionRun& run);
    // The undo is still the active session under the press generation it began with.
    bool isUndoCurrent(const UndoTranscriptionRun& run) const;
    // Frees the single flight; true when the undo is still current.
    bool claimUndoTranscriptionResult(const UndoTranscriptionRun& run);
    // The text published, the receipt recorded and the result handed to history; false when there is nothing to
    // deliver (suppressed or empty, each handled).
    bool takeUndoTranscriptionResult(const UndoTranscriptionRun& run, const TranscriptionResponse& response,
                                     const UndoTranscriptCandidate& candidate);
    static concurrency::Task<ReplayPasteOutcome>
    deliverUndoTranscript(std::weak_ptr<UndoHandler> weak, std::string text, platform::Uuid undoID,
                          bool trailingIncomplete, DictationTextStylePresentation textStyle, bool serverFormatted);
    void applyUndoTranscriptionOutcome(const UndoTranscriptionRun& run, const UndoTranscriptCandidate& candidate,
                                       const ReplayPasteOutcome& outcome);
    // A delivery that failed or met a secure field: the text waits in the manual-paste HUD for 17 s.
    void offerUndoTranscriptByHand(const UndoTranscriptCandidate& candidate, ManualPasteReason reason);
    void handleUndoSilenceSuppressed(const UndoTranscriptionRun& run, const TranscriptionResponse& response,
                                     const UndoTranscriptCandidate& candidate);
    void handleUndoTranscriptionEmpty(const UndoTranscriptionRun& run);
    void handleUndoTranscriptionError(const UndoTranscriptionRun& run, const std::exception_ptr& error);
    // The banner once more for 5.5 s while audio is still held, so «Вернуть» can be tried again.
    void reshowUndoBannerForHeldAudio();
    void finishUndoTranscriptionTask(const UndoTranscriptionRun& run);
    void endCancelledUndoTranscription(const UndoTranscriptionRun& run);
    // The cancelled text's replay, and the boundary-aware restore both undo flows deliver through.
    static concurrency::Task<void> runUndoReplay(std::weak_ptr<UndoHandler> weak, platform::Uuid sessionID,
                                                 std::uint64_t pressGeneration, std::string text, bool serverFormatted,
                                                 std::uint64_t generation);
    void finishUndoReplay(std::uint64_t generation, const ReplayPasteOutcome& outcome, const platform::Uuid& sessionID);
    // Injects `text` into the field focused now (none when it is this application's), traced under `sessionID`.
    static concurrency::Task<ReplayPasteOutcome> restoreUndoText(std::weak_ptr<UndoHandler> weak, std::string text,
                                                                 platform::Uuid sessionID, bool trailingIncomplete,
                                                                 DictationTextStylePresentation presentation,
                                                                 bool serverFormatted);
    // The recoverable text just assigned is the active session's transcript as the backend formatted it.
    bool isReadyInsertionTranscript(const std::optional<std::string>& text) const;
    bool pendingResultOwnsSpoolOf(const HeldUndoAudio& audio) const;
    std::weak_ptr<UndoHandler> weakThis() { return context_.weakOf(*this); }

    Dependencies dependencies_;
    Collaborators handlers_;
    UndoAudioHolds holds_;
    UndoInFlight inFlight_;
    RecoverableTranscript recoverable_;
};

} // namespace orvane
