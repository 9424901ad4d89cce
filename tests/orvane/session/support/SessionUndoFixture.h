#pragma once

// The session coordinator's manual recovery on the simulated desktop: audio held for «Вернуть» on real spool files
// (so what becomes of a file is what a test sees), a native text editor in front to paste into, the injection's
// stand-in pipeline for the boundary-aware restore, and the private fields the undo flows read and write.

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/history/DictationHistoryStore.h"
#include "platform/sim/SimAXFixtures.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"
#include "tests/orvane/session/support/SessionStopFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

struct SessionUndoTestAccess {
    using C = DictationSessionCoordinator;
    static platform::Uuid& activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    static UndoAudioHolds& undoHolds(C& c) { return c.handlers().undo.holds(); }
    static std::optional<PendingSessionStart>& pendingSessionStart(C& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    static std::uint64_t& pressGeneration(C& c) {
        return c.handlers().context.dictation().press.dictationPressGeneration;
    }
    static ReadyResultHandOff& readyResults(C& c) { return c.handlers().results.readyResults(); }
    static RecoverableTranscript& recoverable(C& c) { return c.handlers().undo.recoverable(); }
    static std::optional<FocusedElementCapture>& capturedFocusTarget(C& c) {
        return c.handlers().context.dictation().delivery.capturedFocusTarget;
    }
    static std::optional<platform::Uuid>& readyInsertionSessionID(C& c) {
        return c.handlers().context.dictation().finalization.readyInsertionSessionID;
    }
    static void armElectronFollowup(C& c, platform::Uuid sessionID, const ElectronLandingRepasteArm& arm) {
        c.handlers().delivery.armElectronLandingFollowup(sessionID, arm, "unknown");
    }
    // What every session start does first: it also stops any undo in flight.
    static void clearGroundForSession(C& c) { c.handlers().capture.clearGroundForSession(); }
    static void completeRecordingEscapeStop(C& c, platform::Uuid sessionID,
                                            std::expected<AudioCaptureSessionResult, AudioCaptureError> result,
                                            std::optional<std::string> bundle) {
        c.handlers().undo.completeRecordingEscapeStop(sessionID, std::move(result), std::move(bundle));
    }
    static void completeFinalizingEscapeStop(C& c, platform::Uuid sessionID,
                                             std::expected<AudioCaptureSessionResult, AudioCaptureError> result) {
        c.handlers().undo.completeFinalizingEscapeStop(sessionID, std::move(result));
    }
    static void holdFinalizingEscapeAudio(C& c, AudioCaptureSessionResult capture, platform::Uuid sessionID,
                                          std::int64_t releaseUptimeMillis) {
        c.handlers().undo.holdFinalizingEscapeAudio(std::move(capture), sessionID, releaseUptimeMillis);
    }
};

namespace testsupport {

using SessionUndoAccess = SessionUndoTestAccess;

class SessionUndoFixture : public SessionStopFixture {
protected:
    ~SessionUndoFixture() override {
        coordinator.reset();
        time.runUntilIdle();
        spool.time().runUntilIdle();
    }

    // The banner's flags on, and a native text editor in front for pastes.
    DictationSessionCoordinator& makeUndoCoordinator(SessionCoordinatorOptions options = {}) {
        options.escapeCancelInFlightEnabled = true;
        options.undoCancelBannerEnabled = true;
        auto& c = makeCoordinator(std::move(options));
        time.runUntilIdle();
        return c;
    }

    // A spool file of its own for the `n`-th capture of a test, and the lease on it.
    std::shared_ptr<AudioCaptureRecoveryLease> undoSpoolLease(int n) {
        char request[40];
        std::snprintf(request, sizeof request, "0a0a0a0a-0000-4000-8000-%012d", n);
        const auto file = spool.writeIdentitySpool(spoolIdentity(std::nullopt, kSpoolNamespace, request), 4);
        spoolFiles.push_back(file);
        return AudioCaptureRecoveryLease::make(spool.files().readRecord(file, spool.directory()), spool.directory(),
                                               discards);
    }
    // A finished capture: `seconds` long at 48 kHz with the given evidence, on the spool lease given.
    static AudioCaptureSessionResult undoCapture(double seconds, float peak, int nonSilentBuffers,
                                                 std::shared_ptr<AudioCaptureRecoveryLease> lease = nullptr) {
        AudioCaptureSessionResult capture;
        capture.sampleRate = 48'000;
        capture.samples.assign(static_cast<std::size_t>(seconds * capture.sampleRate), peak);
        capture.duration = seconds;
        capture.peakBufferRMS = peak;
        capture.nonSilentBufferCount = nonSilentBuffers;
        capture.recoveryLease = std::move(lease);
        return capture;
    }
    // Held audio of a cancelled session, as the banner shows it.
    platform::Uuid holdUndoAudio(std::shared_ptr<AudioCaptureRecoveryLease> lease = nullptr,
                                 TranscriptionModel model = TranscriptionModel::vivoraV2) {
        const platform::Uuid cancelled = desktop.crypto().randomUuid();
        HeldUndoAudio held;
        held.sessionID = cancelled;
        held.captureResult = undoCapture(1.2, 0.1f, 40, std::move(lease));
        held.clientAppBundleID = "com.apple.TextEdit";
        held.textProcessingMode = TextProcessingMode::minimal;
        held.transcriptionModel = model;
        SessionUndoAccess::undoHolds(*coordinator).hold(std::move(held));
        auto& published = coordinator->published();
        published.manualPasteReason = ManualPasteReason::cancelledUndo;
        published.manualPastePersistent = false;
        published.progressPhase = DictationProgressPhase::manualPaste;
        return cancelled;
    }
    // The discards of spool files run on the spool world's own queue.
    void runSpoolDiscards() {
        spool.time().runUntilIdle();
        time.runUntilIdle();
    }
    DictationProgressPhase undoPhase() { return coordinator->published().progressPhase.get(); }
    std::optional<std::string> undoDetails(std::string_view event) {
        const auto found = lastTraceEvent(event);
        return found ? std::optional(found->details) : std::nullopt;
    }
    std::string pastedText() { return std::string(editor.field.value()); }

    testsupport::CaptureSpoolTestWorld spool;
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards = spool.makePrivacyDiscards();
    std::vector<std::filesystem::path> spoolFiles;
    platform::sim::fixtures::TextFieldHost editor = platform::sim::fixtures::nativeTextEditor(desktop);
};

} // namespace testsupport
} // namespace orvane
