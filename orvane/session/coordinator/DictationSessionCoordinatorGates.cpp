/*
 * Decides whether a dictation may start, and keeps the HUD's error and progress fields in step
 * with memory admission. admitDictationStart hands deferred probes to
 * DictationStartGates::evaluate, then publishes the verdict's error, records a trace, and shows
 * either the memory refusal or the error phase. reevaluateMemoryAdmission shows or lifts a
 * standing memory pause while the session is idle or done; applyProgressReset and
 * dismissManualPaste return to that pause instead of idle while admission stays closed.
 * capturePendingSessionStart takes a snapshot at the key press of the focus target, the
 * secure-input decision and the text preferences, and refusePreRecordStart unwinds such a start
 * when its target is refused.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "orvane/records/TextOptionStores.h"
#include "orvane/session/rules/DictationStartGates.h"
#include "orvane/session/rules/SecureDictationPreflight.h"
#include "platform/Process.h"
#include "platform/Workspace.h"

#include <cmath>
#include <limits>

namespace orvane {
namespace {

using GateKind = DictationStartGateVerdict::Gate;
using GateStateKind = DictationSessionState::Kind;

// Time the error phase of a memory refusal is kept before the progress reset: 7,800 ms, that is
// 7.8 seconds.
constexpr int kGateRefusalResetMilliseconds = 7'800;

// Shifting right by 20 divides by 1,048,576 and truncates, so 3,500,000 bytes gives 3 and anything
// under 1 MiB gives 0.
std::uint64_t gateMebibytes(std::uint64_t bytes) {
    return bytes >> 20;
}

} // namespace

// Returns true at once when no gate fires; otherwise returns the verdict's admitted flag. A gate
// can fire and still admit, in which case its message and trace are published but the error phase
// is not shown.
bool DictationSessionCoordinator::admitDictationStart(const std::optional<platform::Uuid>& sessionID,
                                                      std::string_view source) {
    assertOnMain();
    // Each probe is a closure, so a value is read only if evaluate calls it;
    // readyResultGateSnapshot can hand off a pending result as a side effect of being called.
    const DictationStartGateProbes probes{
        .historyClearInProgress = [this] { return historyClearInProgress_; },
        .readyResultsAfterHandOff = [this] { return readyResultGateSnapshot(); },
        .memoryAdmissionOpen = [this] { return memoryAdmissionProvider_(); },
        .memoryAdmissionBlockReason = [this] { return memoryAdmissionBlockReasonProvider_(); },
        .captureMemoryText = [this] { return describeCaptureMemory(); },
        .captureDiskAdmission = [this] { return captureDiskAdmissionProvider_().kind; },
    };
    const auto verdict = DictationStartGates::evaluate(source, probes);
    if (verdict.gate == GateKind::none) {
        return true;
    }
    // History and ready-result gates overwrite both error fields with the verdict's values. Memory
    // and disk gates always replace the message but keep the previous error kind when the verdict
    // carries none.
    switch (verdict.gate) {
    case GateKind::historyClearing:
    case GateKind::readyResults:
        published_.lastErrorKind = verdict.errorKind;
        published_.lastErrorMessage = verdict.message;
        break;
    case GateKind::memoryAdmission:
    case GateKind::captureDisk:
        published_.lastErrorMessage = verdict.message;
        if (verdict.errorKind) {
            published_.lastErrorKind = verdict.errorKind;
        }
        break;
    case GateKind::none:
        break;
    }
    recordTrace(verdict.traceEvent, sessionID, std::nullopt, verdict.traceDetails);
    // A memory refusal goes to presentMemoryRefusal whether or not the start was admitted; other
    // gates switch to the error phase only when they refuse.
    if (verdict.gate == GateKind::memoryAdmission) {
        presentMemoryRefusal(source);
    } else if (!verdict.admitted) {
        showErrorPhase();
    }
    return verdict.admitted;
}

// Tries the pending hand-off first, then reports what is still held, so a result that has just
// been stored no longer counts against the new start. The current namespace comes from the active
// history namespace, or else from the store's write lease; with neither it stays unset.
ReadyResultGateSnapshot DictationSessionCoordinator::readyResultGateSnapshot() {
    // One more chance for the finished dictation to reach history before it can hold the new one back.
    if (const auto& pending = readyResults_.pending()) {
        // Whether it was taken is read back below.
        static_cast<void>(handOffReadyResult(*pending));
    }
    ReadyResultGateSnapshot snapshot;
    // Read again because the hand-off above can change what is pending; if nothing is pending now,
    // pendingResultNamespace stays unset.
    if (const auto& pending = readyResults_.pending()) {
        const auto& pendingNamespace = pending->historyNamespace;
        snapshot.pendingResultNamespace =
            pendingNamespace ? std::optional<std::string>(pendingNamespace->directoryName()) : std::nullopt;
    }
    if (activeHistoryNamespace_) {
        snapshot.currentNamespace = activeHistoryNamespace_->directoryName();
    } else if (const auto lease = historyStore_.currentWriteLease()) {
        snapshot.currentNamespace = lease->namespaceDirectoryName;
    }
    snapshot.ownedResultCount = historyStore_.ownedReadyResultCount();
    snapshot.ownedResultAudioBytes = historyStore_.ownedReadyResultAudioBytes();
    snapshot.mountedAccountUnsavedCount = historyStore_.published().volatileReadyResults.get().size();
    return snapshot;
}

// Shows the error phase, timed to reset after kGateRefusalResetMilliseconds. Only a refusal from a
// hotkey press also runs onMemoryHotkeyRefusal_, and only if that callback is set.
void DictationSessionCoordinator::presentMemoryRefusal(std::string_view source) {
    // A result waiting for manual paste stays on screen; the refusal only speaks through the error fields then.
    if (published_.progressPhase.get() == DictationProgressPhase::manualPaste) {
        return;
    }
    published_.progressPhase = DictationProgressPhase::error;
    scheduleProgressReset(kGateRefusalResetMilliseconds);
    if (source == DictationStartGates::kHotkeyPressSource && onMemoryHotkeyRefusal_) {
        onMemoryHotkeyRefusal_();
    }
}

// Acts only when the provider's answer differs from the published flag: a change to closed
// presents the pause, a change to open lifts it. The memory_safety_event trace is recorded on
// every call, changed or not.
void DictationSessionCoordinator::reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action,
                                                            std::optional<std::uint64_t> footprint,
                                                            std::optional<std::uint64_t> peak,
                                                            std::uint64_t hardLimit) {
    assertOnMain();
    const bool open = memoryAdmissionProvider_();
    if (open != published_.memoryAdmissionOpen.get()) {
        published_.memoryAdmissionOpen = open;
        if (open) {
            liftMemoryPause();
        } else {
            presentMemoryPause();
        }
    }
    recordTrace("memory_safety_event", std::nullopt, std::nullopt,
                memorySafetyEventDetails(action, footprint, peak, hardLimit));
}

// Leaves a session that is neither idle nor done untouched, and also a HUD waiting for manual
// paste.
void DictationSessionCoordinator::presentMemoryPause() {
    const auto& state = published_.state.get();
    const bool idleOrDone = state.is(GateStateKind::idle) || state.is(GateStateKind::done);
    // A session in progress is left to the memory-safety controller's own mitigation.
    if (!idleOrDone || published_.progressPhase.get() == DictationProgressPhase::manualPaste) {
        return;
    }
    showStandingMemoryPause();
}

// Schedules no reset, unlike presentMemoryRefusal, so the pause stays until liftMemoryPause, a
// manual-paste dismissal or a progress reset changes the phase.
void DictationSessionCoordinator::showStandingMemoryPause() {
    published_.lastErrorKind = DictationErrorKind::memoryPaused;
    published_.lastErrorMessage = std::string(DictationStartGates::kMemoryPauseMessage);
    published_.progressPhase = DictationProgressPhase::error;
}

void DictationSessionCoordinator::liftMemoryPause() {
    // Another error the HUD shows (a disk refusal, say) is not the pause's to clear.
    if (published_.lastErrorKind.get() != DictationErrorKind::memoryPaused) {
        return;
    }
    published_.lastErrorKind = std::nullopt;
    published_.lastErrorMessage = std::nullopt;
    // Only an error phase is replaced; if the HUD has moved on to another phase, it is kept.
    if (published_.progressPhase.get() == DictationProgressPhase::error) {
        published_.progressPhase = restingPhase();
    }
}

// needsAttention whenever blockingReasons(false) reports anything, idle otherwise.
DictationProgressPhase DictationSessionCoordinator::restingPhase() const {
    return blockingReasons(false).empty() ? DictationProgressPhase::idle : DictationProgressPhase::needsAttention;
}

// Builds space-separated key=value fields for the memory trace. For example, a hardLimit of
// 2,147,483,648 bytes gives hard_mib=2048. ready_pending_count is 0 or 1, footprint and peak are
// omitted when unknown, and only periodic samples add the idle counters and the process breakdown.
std::string DictationSessionCoordinator::memorySafetyEventDetails(MemorySafetyDiagnosticAction action,
                                                                  std::optional<std::uint64_t> footprint,
                                                                  std::optional<std::uint64_t> peak,
                                                                  std::uint64_t hardLimit) {
    std::string details = "memory_action=" + std::string(memorySafetyDiagnosticActionName(action)) +
                          " hard_mib=" + std::to_string(gateMebibytes(hardLimit));
    details += " history_index_count=" + std::to_string(historyStore_.published().storageSummary.get().entryCount);
    details += " ready_hold_count=" + std::to_string(historyStore_.ownedReadyResultCount()) +
               " ready_hold_audio_bytes=" + std::to_string(historyStore_.ownedReadyResultAudioBytes());
    const auto& pending = readyResults_.pending();
    const std::size_t pendingAudioBytes = pending ? pending->audioM4A.size() : 0;
    details += " ready_pending_count=" + std::to_string(pending ? 1 : 0) +
               " ready_pending_audio_bytes=" + std::to_string(pendingAudioBytes);
    if (footprint) {
        details += " footprint_mib=" + std::to_string(gateMebibytes(*footprint));
    }
    if (peak) {
        details += " peak_mib=" + std::to_string(gateMebibytes(*peak));
    }
    details += " " + describeCaptureMemory();
    if (action == MemorySafetyDiagnosticAction::periodicSample) {
        if (idleActivityCounters_) {
            details += " " + idleActivityCounters_->logFields();
        }
        if (processMemoryBreakdownProvider_) {
            // An empty breakdown is skipped so no trailing space is added.
            if (const auto breakdown = processMemoryBreakdownProvider_(); !breakdown.empty()) {
                details += " " + breakdown;
            }
        }
    }
    return details;
}

// An empty provider is allowed; memorySafetyEventDetails checks it before calling.
void DictationSessionCoordinator::setProcessMemoryBreakdownProvider(std::function<std::string()> provider) {
    assertOnMain();
    processMemoryBreakdownProvider_ = std::move(provider);
}

// Does nothing outside the manual-paste phase.
void DictationSessionCoordinator::dismissManualPaste() {
    assertOnMain();
    if (published_.progressPhase.get() != DictationProgressPhase::manualPaste) {
        return;
    }
    // The handle stays: only the task's effect is withdrawn.
    if (progressResetTask_) {
        // Cancelled so a pending reset cannot later overwrite the phase chosen below.
        progressResetTask_->cancel();
    }
    discardHeldUndoAudio();
    // Goes straight to idle here, whereas applyProgressReset goes through restingPhase and can
    // land on needsAttention.
    if (memoryAdmissionProvider_()) {
        published_.progressPhase = DictationProgressPhase::idle;
    } else {
        showStandingMemoryPause();
    }
}

void DictationSessionCoordinator::applyProgressReset() {
    assertOnMain();
    discardHeldUndoAudio();
    // While memory admission is closed the pause comes back instead of the idle HUD.
    if (memoryAdmissionProvider_()) {
        published_.progressPhase = restingPhase();
    } else {
        showStandingMemoryPause();
    }
}

// False for no hotkey, for a custom preset with nothing stored, without microphone authorization,
// before the monitor has started, after a registration failure, or while memory admission is
// closed.
bool DictationSessionCoordinator::hasUsableHotkey() const {
    assertOnMain();
    const auto preset = published_.selectedHotkeyPreset.get();
    if (preset == GlobalHotkeyShortcutPreset::noHotkey) {
        return false;
    }
    if (preset == GlobalHotkeyShortcutPreset::custom && !CustomHotkeyStore::load(*defaults_)) {
        return false;
    }
    return published_.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized &&
           hotkeyMonitorStarted_ && !hotkeyRegistrationFailed_ && memoryAdmissionProvider_();
}

std::int64_t DictationSessionCoordinator::holdMilliseconds(double pressUptime, double nowUptime) {
    const double milliseconds = std::max(nowUptime - pressUptime, 0.0) * 1000.0;
    // Uptimes are finite in practice; a value that is not keeps the conversion defined.
    if (std::isnan(milliseconds)) {
        return 0;
    }
    // The int64 maximum rounds up to 2^63 as a double, and converting a value at or above that is
    // undefined, so these values (including infinity) are clamped to the maximum.
    if (milliseconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(milliseconds);
}

// Everything that depends on the moment of the press is read here: the frontmost bundle, the
// focused target, the secure-input decision, the recent injection shape and the stored text
// preferences.
PendingSessionStart DictationSessionCoordinator::capturePendingSessionStart(platform::Uuid sessionID,
                                                                            concurrency::WallInstant pressDate) {
    assertOnMain();
    std::optional<std::string> frontmostBundle;
    if (auto frontmost = workspace_.frontmostApplication()) {
        frontmostBundle = std::move(frontmost->bundleIdentifier);
    }
    PendingSessionStart pending;
    pending.sessionID = sessionID;
    pending.hotkeyPressDate = pressDate;
    pending.capturedFocusTarget = textInjectionService_->captureFocusedTarget();
    const auto& capture = pending.capturedFocusTarget;

    // Given the captured target, the frontmost bundle and this process's own bundle identifier,
    // the preflight either blocks recording, sends delivery to the manual-paste HUD, or allows the
    // start.
    const auto decision =
        SecureDictationPreflight::decideAtPress(capture, frontmostBundle, process_.bundleIdentifier());
    pending.preRecordBlockReason = decision.preRecordBlockReason;
    pending.routeDeliveryToManualPasteHUD = decision.routeDeliveryToManualPasteHUD;
    pending.recentInjectionShape = textInjectionService_->recentInjectionShapeForTarget(capture, pressDate);
    // A refused or own-window target gets no warm-up and no selection probe: nothing may touch it.
    if (!decision.preRecordBlockReason && !decision.routeDeliveryToManualPasteHUD && capture) {
        if (warmStimulus_) {
            pending.warmStimulusToken =
                warmStimulus_(capture->processIdentifier, capture->bundleIdentifier, capture->isSecureTextField());
        }
        const auto& state = published_.state.get();
        // The probe is told whether another session was still busy when the key was pressed.
        const bool idleOrDone = state.is(GateStateKind::idle) || state.is(GateStateKind::done);
        pending.selectionProbeTask =
            selectionProbeService_->startAtPress(*capture, pasteboard_,
                                                 idleOrDone ? SelectionProbeService::SessionAtPress::idleOrDone
                                                            : SelectionProbeService::SessionAtPress::busy);
    }
    pending.capturedFocusTargetDescription =
        capture ? capture->logSummary() : std::string(PendingSessionStart::kNoCapturedTargetDescription);
    pending.textProcessingMode = TextProcessingModeStore::load(*defaults_);
    pending.textStylePreferences = TextStyleStore::load(*defaults_);
    // Falls back to kDefaultTranscriptionModel when no loader is set.
    pending.transcriptionModel = loadTranscriptionModel_ ? loadTranscriptionModel_() : kDefaultTranscriptionModel;
    return pending;
}

// Cancels the probe, stops activation tracking and resumes media for the refused start. It stops
// the capture if this session owns a recording, and clears the published status only when no other
// session owns it.
void DictationSessionCoordinator::refusePreRecordStart(const PendingSessionStart& pending,
                                                       const CapturedFocusBlock& reason) {
    assertOnMain();
    const platform::Uuid refusedSession = pending.sessionID;
    if (pending.selectionProbeTask) {
        pending.selectionProbeTask->cancel();
    }
    holdActivationTracker_->stopObserving();
    // Cleared only if it still belongs to the refused session; a newer press's pending start is
    // left alone.
    if (press_.pendingSessionStart && press_.pendingSessionStart->sessionID == refusedSession) {
        press_.pendingSessionStart.reset();
    }
    const auto& state = published_.state.get();
    // Decided before the binding is released below: a refusal while another session finishes must not overwrite
    // that session's published status.
    const bool ownsPublishedStatus =
        state.is(GateStateKind::idle) || state.is(GateStateKind::done) || binding_.sessionID == refusedSession;
    mediaPauseService_->resumeAfterDictation();
    if (binding_.sessionID == refusedSession && captureService_->desiredRecording()) {
        // Nothing recorded at a secure target may survive: the samples are dropped with the stop.
        stopAudioCapture(refusedSession, [](auto&&) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    // The debug message is always updated; the status fields change only when ownsPublishedStatus
    // holds.
    const std::string message(SecureDictationPreflight::refusalMessage(reason));
    published_.lastHotkeyDebugMessage = message;
    if (ownsPublishedStatus) {
        clearRefusedSessionStatus(pending, message);
    }
    recordTrace(SecureDictationPreflight::kRefusalTraceEvent, refusedSession, std::nullopt,
                "reason=" + reason.traceValue + " target=" + pending.capturedFocusTargetDescription, std::nullopt,
                SecureDictationPreflight::failureCode(reason));
    if (appendLaunchTrace_) {
        appendLaunchTrace_(std::string(SecureDictationPreflight::kRefusalTraceEvent) + " reason=" + reason.traceValue);
    }
}

// Writes the refusal into the status fields and drops any ready result of the refused session, the
// live transcript, the capture duration and the session binding.
void DictationSessionCoordinator::clearRefusedSessionStatus(const PendingSessionStart& pending,
                                                            const std::string& message) {
    published_.capturedFocusTargetDescription = pending.capturedFocusTargetDescription;
    published_.lastTranscriptionDebugMessage = std::string(SecureDictationPreflight::kRefusedTranscriptionDebugMessage);
    published_.lastInjectionResultDescription =
        std::string(SecureDictationPreflight::kRefusedInjectionResultDescription);
    published_.lastInjectionDebugMessage = std::string(SecureDictationPreflight::kRefusedInjectionDebugMessage);
    published_.lastErrorMessage = message;
    published_.lastErrorKind = DictationErrorKind::secureInputRefused;
    readyResults_.forget(pending.sessionID);
    resetLiveTranscript();
    published_.lastCaptureDuration = 0.0;
    binding_.sessionID.reset();
    binding_.pressDate.reset();
    press_.sessionStartDate.reset();
}

} // namespace orvane
