#pragma once

#include "concurrency/ObjectWillChange.h"
#include "concurrency/Published.h"
#include "orvane/capture/MicrophonePermission.h"
#include "orvane/capture/SpeechEvidenceV1.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/diagnostics/trace/DiagnosticsPlaceholderTexts.h"
#include "orvane/foundation/AccessibilityPermission.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/session/rules/DictationErrorKind.h"
#include "orvane/session/rules/DictationProgressPhase.h"
#include "orvane/session/rules/DictationSessionState.h"
#include "orvane/session/rules/ElectronLandingLabelEntry.h"
#include "orvane/session/rules/FeedbackTarget.h"
#include "orvane/session/rules/ManualPasteReason.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A late cloud result the user may still copy: its request and text.
struct LateCloudCopyTarget {
    platform::Uuid requestID;
    std::string text;

    friend bool operator==(const LateCloudCopyTarget&, const LateCloudCopyTarget&) = default;
};

// What the HUD, the status item, the menu, the window manager and the settings observe of the session coordinator.
// Every assignment notifies, also when the value does not change. Only the coordinator assigns them, on the main
// thread; two of its own hooks follow `state` (the Escape capture) and `progressPhase` (its change hook).
struct DictationSessionPublishedState {
    DictationSessionPublishedState(MicrophonePermissionStatus microphone, AccessibilityPermissionStatus accessibility,
                                   GlobalHotkeyShortcutPreset preset, RecordingActivationMode activationMode)
        : microphonePermissionStatus(microphone), accessibilityPermissionStatus(accessibility),
          selectedHotkeyPreset(preset), recordingActivationMode(activationMode) {}

    concurrency::Published<DictationSessionState> state{DictationSessionState::uninitialized()};
    concurrency::Published<bool> memoryAdmissionOpen{true};
    concurrency::Published<std::optional<std::string>> recoveryAccountNamespaceDirectoryName;
    concurrency::Published<MicrophonePermissionStatus> microphonePermissionStatus;
    concurrency::Published<AccessibilityPermissionStatus> accessibilityPermissionStatus;
    concurrency::Published<GlobalHotkeyShortcutPreset> selectedHotkeyPreset;
    concurrency::Published<std::string> transcript;
    concurrency::Published<std::vector<LateCloudCopyTarget>> lateCloudCopyTargets;
    concurrency::Published<std::optional<FeedbackTarget>> latestFeedbackTarget;
    concurrency::Published<std::vector<VADSegment>> segments;
    concurrency::Published<std::int64_t> processedSegmentCount{0};
    concurrency::Published<double> lastCaptureDuration{0};
    concurrency::Published<std::optional<std::string>> lastErrorMessage;
    concurrency::Published<std::string> hotkeyMonitorStatus{"Not started"};
    concurrency::Published<std::string> lastHotkeyEventDescription{"No hotkey events yet."};
    concurrency::Published<std::string> lastHotkeyDebugMessage{"No hotkey diagnostics yet."};
    concurrency::Published<std::string> lastTranscriptionDebugMessage{
        std::string(diagnosticstexts::kNoTranscriptionDiagnostics)};
    concurrency::Published<std::optional<TranscriptionIssue>> lastTranscriptionIssue;
    concurrency::Published<bool> recordingAutoStoppedAtLimit{false};
    concurrency::Published<bool> lastCaptureWasTruncated{false};
    concurrency::Published<std::optional<DictationErrorKind>> lastErrorKind;
    concurrency::Published<std::string> capturedFocusTargetDescription{std::string(diagnosticstexts::kNoFocusTarget)};
    concurrency::Published<std::string> lastInjectionResultDescription{
        std::string(diagnosticstexts::kNoInjectionAttempts)};
    concurrency::Published<std::string> lastInjectionDebugMessage{
        std::string(diagnosticstexts::kNoInjectionDiagnostics)};
    // The trace events and the diagnostics snapshot are published by the coordinator's trace entry.
    concurrency::Published<DictationProgressPhase> progressPhase{DictationProgressPhase::idle};
    // False at every change of `progressPhase`; the capture side sets it again while audio flows.
    concurrency::Published<bool> captureIsLive{false};
    // False whenever the state leaves recording.
    concurrency::Published<bool> isRecordingLocked{false};
    concurrency::Published<RecordingActivationMode> recordingActivationMode;
    concurrency::Published<std::optional<std::string>> lastRecoverableTranscript;
    concurrency::Published<ManualPasteReason> manualPasteReason{ManualPasteReason::noFieldSelected};
    concurrency::Published<bool> manualPastePersistent{false};
    concurrency::Published<std::vector<ElectronLandingLabelEntry>> electronLandingLabelQueue;

    // One will-change for the whole state: before any of its values changes (the status item's refresh follows it).
    concurrency::Subscription onObjectWillChange(std::function<void()> observer) const {
        return concurrency::onAnyWillChange(
            std::move(observer), state, memoryAdmissionOpen, recoveryAccountNamespaceDirectoryName,
            microphonePermissionStatus, accessibilityPermissionStatus, selectedHotkeyPreset, transcript,
            lateCloudCopyTargets, latestFeedbackTarget, segments, processedSegmentCount, lastCaptureDuration,
            lastErrorMessage, hotkeyMonitorStatus, lastHotkeyEventDescription, lastHotkeyDebugMessage,
            lastTranscriptionDebugMessage, lastTranscriptionIssue, recordingAutoStoppedAtLimit, lastCaptureWasTruncated,
            lastErrorKind, capturedFocusTargetDescription, lastInjectionResultDescription, lastInjectionDebugMessage,
            progressPhase, captureIsLive, isRecordingLocked, recordingActivationMode, lastRecoverableTranscript,
            manualPasteReason, manualPastePersistent, electronLandingLabelQueue);
    }
};

} // namespace orvane
