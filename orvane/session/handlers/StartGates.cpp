/*
 * Decides whether a new dictation may begin and shows what a refusal means. admitDictationStart
 * hands callables over results, capture and memory providers to DictationStartGates::evaluate,
 * copies the verdict into the published error fields, traces it, and presents a memory refusal or
 * the error phase. reevaluateMemoryAdmission follows memory-safety events and puts up or lifts a
 * standing pause when admission flips while no session runs. At a press,
 * capturePendingSessionStart snapshots the focus target, the secure-input preflight, warm-up,
 * selection probe and text settings. refusePreRecordStart unwinds that snapshot when the preflight
 * blocks the target.
 */
#include "orvane/session/handlers/StartGates.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "orvane/records/TextOptionStores.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/DeliveryHandler.h"
#include "orvane/session/handlers/ResultsHandler.h"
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

// How long a memory refusal holds the error phase before the state machine resets it.
constexpr int kGateRefusalResetMilliseconds = 7'800;

// Counts whole mebibytes, truncated. The shift divides by 1,048,576, so 3,145,727 bytes reports 2.
std::uint64_t gateMebibytes(std::uint64_t bytes) {
    return bytes >> 20;
}

} // namespace

StartGates::StartGates(SessionContext& context, Dependencies dependencies, Collaborators collaborators)
    : SessionHandlerBase(context), dependencies_(std::move(dependencies)), handlers_(collaborators) {}

// A missing provider counts as closed.
bool StartGates::isMemoryAdmissionOpenNow() const {
    return dependencies_.memoryAdmissionProvider && dependencies_.memoryAdmissionProvider();
}

bool StartGates::admitDictationStart(const std::optional<platform::Uuid>& sessionID, std::string_view source) {
    assertOnMain();
    // Each probe is a callable over this handler's collaborators and providers, and the verdict is
    // built from them and the source. The memory and disk probes call their providers directly, so
    // those providers must be set.
    const DictationStartGateProbes probes{
        .historyClearInProgress = [this] { return handlers_.results.isHistoryClearInProgress(); },
        .readyResultsAfterHandOff = [this] { return readyResultGateSnapshot(); },
        .memoryAdmissionOpen = [this] { return dependencies_.memoryAdmissionProvider(); },
        .memoryAdmissionBlockReason = [this] { return dependencies_.memoryAdmissionBlockReasonProvider(); },
        .captureMemoryText = [this] { return handlers_.capture.describeCaptureMemory(); },
        .captureDiskAdmission = [this] { return dependencies_.captureDiskAdmissionProvider().kind; },
    };
    const auto verdict = DictationStartGates::evaluate(source, probes);
    // When nothing is gated, the start is admitted at once, with no trace and no published change.
    if (verdict.gate == GateKind::none) {
        return true;
    }
    switch (verdict.gate) {
    // These gates replace both error fields, so a verdict without an error kind clears the
    // previous one.
    case GateKind::historyClearing:
    case GateKind::readyResults:
        published_.lastErrorKind = verdict.errorKind;
        published_.lastErrorMessage = verdict.message;
        break;
    // These always set the message but keep the previous error kind when the verdict carries none.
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
    // A memory gate presents its refusal even when the verdict admits. Any other gate shows the
    // error phase only on refusal, so an admitting verdict there just traces and updates the
    // fields.
    if (verdict.gate == GateKind::memoryAdmission) {
        presentMemoryRefusal(source);
    } else if (!verdict.admitted) {
        machine().showErrorPhase();
    }
    return verdict.admitted;
}

// Gathers the ready-results side of the gate: the namespace of the waiting result, the current
// namespace, and the held result and audio-byte counts.
ReadyResultGateSnapshot StartGates::readyResultGateSnapshot() {
    // One more chance for the finished dictation to reach history before it can hold the new one back.
    if (const auto& pending = handlers_.results.readyResults().pending()) {
        // Whether it was taken is read back below.
        static_cast<void>(handlers_.results.handOffReadyResult(*pending));
    }
    ReadyResultGateSnapshot snapshot;
    // Read again after the hand-off, so a result that reached history no longer counts.
    if (const auto& pending = handlers_.results.readyResults().pending()) {
        const auto& pendingNamespace = pending->historyNamespace;
        snapshot.pendingResultNamespace =
            pendingNamespace ? std::optional<std::string>(pendingNamespace->directoryName()) : std::nullopt;
    }
    // The mounted namespace wins. Without one, the history store's write lease names it, and with
    // neither the current namespace stays unset.
    if (handlers_.results.mountedNamespace()) {
        snapshot.currentNamespace = handlers_.results.mountedNamespace()->directoryName();
    } else if (const auto lease = historyStore_.currentWriteLease()) {
        snapshot.currentNamespace = lease->namespaceDirectoryName;
    }
    snapshot.ownedResultCount = historyStore_.ownedReadyResultCount();
    snapshot.ownedResultAudioBytes = historyStore_.ownedReadyResultAudioBytes();
    snapshot.mountedAccountUnsavedCount = historyStore_.published().volatileReadyResults.get().size();
    return snapshot;
}

// Unlike the standing pause, this error phase is timed and is reset after
// kGateRefusalResetMilliseconds. Only a refusal from a hotkey press calls the refusal callback,
// and only if one is set.
void StartGates::presentMemoryRefusal(std::string_view source) {
    // A result waiting for manual paste stays on screen; the refusal only speaks through the error fields then.
    if (published_.progressPhase.get() == DictationProgressPhase::manualPaste) {
        return;
    }
    published_.progressPhase = DictationProgressPhase::error;
    machine().scheduleProgressReset(kGateRefusalResetMilliseconds);
    if (source == DictationStartGates::kHotkeyPressSource && dependencies_.onMemoryHotkeyRefusal) {
        dependencies_.onMemoryHotkeyRefusal();
    }
}

// Acts only when the admission flag changes, so repeated samples with the same result neither
// re-show nor lift the pause. The memory_safety_event trace is written on every call.
void StartGates::reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                           std::optional<std::uint64_t> peak, std::uint64_t hardLimit) {
    assertOnMain();
    const bool open = dependencies_.memoryAdmissionProvider();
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

void StartGates::presentMemoryPause() {
    const auto& state = published_.state.get();
    const bool idleOrDone = state.is(GateStateKind::idle) || state.is(GateStateKind::done);
    // A session in progress is left to the memory-safety controller's own mitigation.
    if (!idleOrDone || published_.progressPhase.get() == DictationProgressPhase::manualPaste) {
        return;
    }
    showStandingMemoryPause();
}

// No progress reset is scheduled, so this error phase stands until liftMemoryPause clears it or
// another phase replaces it.
void StartGates::showStandingMemoryPause() {
    published_.lastErrorKind = DictationErrorKind::memoryPaused;
    published_.lastErrorMessage = std::string(DictationStartGates::kMemoryPauseMessage);
    published_.progressPhase = DictationProgressPhase::error;
}

void StartGates::liftMemoryPause() {
    // Another error the HUD shows (a disk refusal, say) is not the pause's to clear.
    if (published_.lastErrorKind.get() != DictationErrorKind::memoryPaused) {
        return;
    }
    published_.lastErrorKind = std::nullopt;
    published_.lastErrorMessage = std::nullopt;
    // The HUD leaves the error phase for idle when the hotkey handler reports no blocking reasons,
    // and for needsAttention otherwise. Any other phase is left as it is.
    if (published_.progressPhase.get() == DictationProgressPhase::error) {
        published_.progressPhase = handlers_.hotkeys.blockingReasons(false).empty()
                                       ? DictationProgressPhase::idle
                                       : DictationProgressPhase::needsAttention;
    }
}

// Builds space-separated key=value fields. A 2 GiB hard limit gives hard_mib=2048. One pending
// result with 48,000 audio bytes gives ready_pending_count=1 ready_pending_audio_bytes=48000, and
// no pending result gives both as 0. The capture memory description always follows.
std::string StartGates::memorySafetyEventDetails(MemorySafetyDiagnosticAction action,
                                                 std::optional<std::uint64_t> footprint,
                                                 std::optional<std::uint64_t> peak, std::uint64_t hardLimit) {
    std::string details = "memory_action=" + std::string(memorySafetyDiagnosticActionName(action)) +
                          " hard_mib=" + std::to_string(gateMebibytes(hardLimit));
    details += " history_index_count=" + std::to_string(historyStore_.published().storageSummary.get().entryCount);
    details += " ready_hold_count=" + std::to_string(historyStore_.ownedReadyResultCount()) +
               " ready_hold_audio_bytes=" + std::to_string(historyStore_.ownedReadyResultAudioBytes());
    const auto& pending = handlers_.results.readyResults().pending();
    const std::size_t pendingAudioBytes = pending ? pending->audioM4A.size() : 0;
    details += " ready_pending_count=" + std::to_string(pending ? 1 : 0) +
               " ready_pending_audio_bytes=" + std::to_string(pendingAudioBytes);
    // Footprint and peak appear only when known.
    if (footprint) {
        details += " footprint_mib=" + std::to_string(gateMebibytes(*footprint));
    }
    if (peak) {
        details += " peak_mib=" + std::to_string(gateMebibytes(*peak));
    }
    details += " " + handlers_.capture.describeCaptureMemory();
    // Only periodic samples carry the idle-activity counters and the process memory breakdown.
    // Each is added when its provider exists, and the breakdown only when it is not empty.
    if (action == MemorySafetyDiagnosticAction::periodicSample) {
        if (dependencies_.idleActivityCounters) {
            details += " " + dependencies_.idleActivityCounters->logFields();
        }
        if (dependencies_.processMemoryBreakdownProvider) {
            if (const auto breakdown = dependencies_.processMemoryBreakdownProvider(); !breakdown.empty()) {
                details += " " + breakdown;
            }
        }
    }
    return details;
}

// Runs at the press, before recording. Everything later phases need about the target and the
// settings is read now and kept on the pending start, so later changes do not reach this session.
PendingSessionStart StartGates::capturePendingSessionStart(platform::Uuid sessionID,
                                                           concurrency::WallInstant pressDate) {
    assertOnMain();
    std::optional<std::string> frontmostBundle;
    if (auto frontmost = dependencies_.workspace.frontmostApplication()) {
        frontmostBundle = std::move(frontmost->bundleIdentifier);
    }
    PendingSessionStart pending;
    pending.sessionID = sessionID;
    pending.hotkeyPressDate = pressDate;
    pending.capturedFocusTarget = textInjectionService_->captureFocusedTarget();
    const auto& capture = pending.capturedFocusTarget;

    // Decides, from the focused target, the frontmost bundle and this process's own bundle
    // identifier, whether to block before recording or to route delivery to the manual-paste HUD.
    const auto decision =
        SecureDictationPreflight::decideAtPress(capture, frontmostBundle, process_.bundleIdentifier());
    pending.preRecordBlockReason = decision.preRecordBlockReason;
    pending.routeDeliveryToManualPasteHUD = decision.routeDeliveryToManualPasteHUD;
    // Computed even for refused or absent targets; the optional capture is passed as it is.
    pending.recentInjectionShape = textInjectionService_->recentInjectionShapeForTarget(capture, pressDate);
    // A refused or own-window target gets no warm-up and no selection probe: nothing may touch it.
    if (!decision.preRecordBlockReason && !decision.routeDeliveryToManualPasteHUD && capture) {
        if (dependencies_.warmStimulus) {
            pending.warmStimulusToken = dependencies_.warmStimulus(
                capture->processIdentifier, capture->bundleIdentifier, capture->isSecureTextField());
        }
        const auto& state = published_.state.get();
        // The probe is told whether another session was running at the press.
        const bool idleOrDone = state.is(GateStateKind::idle) || state.is(GateStateKind::done);
        pending.selectionProbeTask = dependencies_.selectionProbeService->startAtPress(
            *capture, dependencies_.pasteboard,
            idleOrDone ? SelectionProbeService::SessionAtPress::idleOrDone
                       : SelectionProbeService::SessionAtPress::busy);
    }
    // An absent target gets a fixed description, so every trace carries one.
    pending.capturedFocusTargetDescription =
        capture ? capture->logSummary() : std::string(PendingSessionStart::kNoCapturedTargetDescription);
    pending.textProcessingMode = TextProcessingModeStore::load(*defaults_);
    pending.textStylePreferences = TextStyleStore::load(*defaults_);
    pending.transcriptionModel =
        dependencies_.loadTranscriptionModel ? dependencies_.loadTranscriptionModel() : kDefaultTranscriptionModel;
    return pending;
}

// Unwinds a press whose target the preflight refused. It cancels the probe, stops observing
// activations and drops the pending start only if it is still this session's. It always resumes
// media, and stops capture only when this session holds the binding and capture was requested.
void StartGates::refusePreRecordStart(const PendingSessionStart& pending, const CapturedFocusBlock& reason) {
    assertOnMain();
    const platform::Uuid refusedSession = pending.sessionID;
    if (pending.selectionProbeTask) {
        pending.selectionProbeTask->cancel();
    }
    handlers_.delivery.stopObservingActivations();
    // A newer press may already have replaced the pending start, and that one is kept.
    if (press_.pendingSessionStart && press_.pendingSessionStart->sessionID == refusedSession) {
        press_.pendingSessionStart.reset();
    }
    const auto& state = published_.state.get();
    // Decided before the binding is released below: a refusal while another session finishes must not overwrite
    // that session's published status.
    const bool ownsPublishedStatus =
        state.is(GateStateKind::idle) || state.is(GateStateKind::done) || binding_.sessionID == refusedSession;
    handlers_.capture.resumeMedia();
    if (binding_.sessionID == refusedSession && handlers_.capture.isCaptureRequested()) {
        // Nothing recorded at a secure target may survive: the samples are dropped with the stop.
        handlers_.capture.stopAudioCapture(refusedSession, [](auto&&) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    const std::string message(SecureDictationPreflight::refusalMessage(reason));
    // The debug message is written even when the published status belongs to another session.
    published_.lastHotkeyDebugMessage = message;
    if (ownsPublishedStatus) {
        clearRefusedSessionStatus(pending, message);
    }
    // Traced under the refused session, with the reason and the target description.
    recordTrace(SecureDictationPreflight::kRefusalTraceEvent, refusedSession, std::nullopt,
                "reason=" + reason.traceValue + " target=" + pending.capturedFocusTargetDescription, std::nullopt,
                SecureDictationPreflight::failureCode(reason));
    if (appendLaunchTrace_) {
        appendLaunchTrace_(std::string(SecureDictationPreflight::kRefusalTraceEvent) + " reason=" + reason.traceValue);
    }
}

// Puts the refusal into every status field and drops what the refused session held: its ready
// result, the live transcript, the capture duration, the capture binding and the start date.
void StartGates::clearRefusedSessionStatus(const PendingSessionStart& pending, const std::string& message) {
    published_.capturedFocusTargetDescription = pending.capturedFocusTargetDescription;
    published_.lastTranscriptionDebugMessage = std::string(SecureDictationPreflight::kRefusedTranscriptionDebugMessage);
    published_.lastInjectionResultDescription =
        std::string(SecureDictationPreflight::kRefusedInjectionResultDescription);
    published_.lastInjectionDebugMessage = std::string(SecureDictationPreflight::kRefusedInjectionDebugMessage);
    published_.lastErrorMessage = message;
    published_.lastErrorKind = DictationErrorKind::secureInputRefused;
    handlers_.results.readyResults().forget(pending.sessionID);
    handlers_.capture.resetLiveTranscript();
    published_.lastCaptureDuration = 0.0;
    binding_.sessionID.reset();
    binding_.pressDate.reset();
    press_.sessionStartDate.reset();
}

} // namespace orvane
