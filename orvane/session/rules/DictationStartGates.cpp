/*
 * Decides whether a new dictation may start by asking the probes in fixed order: history clearing,
 * unsaved ready results, memory admission, then capture disk. The first refusal returns a verdict
 * naming its gate, error kind, user message and trace event, and the later probes are never
 * called. A low-disk warning is the only admitted verdict with a gate and message; an available
 * disk gives the default verdict with no trace event.
 */
#include "orvane/session/rules/DictationStartGates.h"

namespace orvane {
namespace {

using StartGate = DictationStartGateVerdict::Gate;

// Every refusal carries an error kind, so the published error kind is always replaced; only the
// disk warning leaves it as it was.
DictationStartGateVerdict startGateRefusal(StartGate gate, DictationErrorKind kind, std::string_view message,
                                           std::string_view event, std::string details) {
    return DictationStartGateVerdict{
        .admitted = false,
        .gate = gate,
        .errorKind = kind,
        .message = std::string(message),
        .traceEvent = std::string(event),
        .traceDetails = std::move(details),
    };
}

// Every trace detail string begins this way, e.g. source=hotkey_press.
std::string startGateSourceDetails(std::string_view source) {
    return "source=" + std::string(source);
}

} // namespace

std::optional<DictationStartGateVerdict>
DictationStartGates::readyResultRefusal(std::string_view source, const ReadyResultGateSnapshot& snapshot) {
    std::optional<std::pair<DictationErrorKind, std::string_view>> refusal;
    // A pending result decides on its own; the owned-result limits are checked only when nothing
    // is pending.
    if (snapshot.pendingResultNamespace) {
        const auto& pending = *snapshot.pendingResultNamespace;
        // A result without an account, or of the account about to record, can still be saved there; anything else
        // is only recoverable by signing back into its own account.
        if (!pending || (snapshot.currentNamespace && *pending == *snapshot.currentNamespace)) {
            refusal.emplace(DictationErrorKind::readyResultStorageUnavailable, kPendingResultUnsavedMessage);
        } else {
            refusal.emplace(DictationErrorKind::readyResultFromAnotherAccount, kResultOfAnotherAccountMessage);
        }
    } else if (snapshot.ownedResultCount > kMaximumOwnedReadyResults ||
               snapshot.ownedResultAudioBytes > kMaximumOwnedReadyResultAudioBytes) {
        // Reached over either limit, e.g. 8 results, or 7 holding more than 448 MiB of audio. A
        // count of 0 (audio alone over) or any unsaved result of the mounted account counts as
        // storage trouble here; otherwise the held results all belong to other accounts.
        if (snapshot.ownedResultCount == 0 || snapshot.mountedAccountUnsavedCount > 0) {
            refusal.emplace(DictationErrorKind::readyResultStorageUnavailable, kOwnedResultsUnsavedMessage);
        } else {
            refusal.emplace(DictationErrorKind::readyResultFromAnotherAccount, kResultOfAnotherAccountMessage);
        }
    }
    if (!refusal) {
        return std::nullopt;
    }
    // The details always add the owned count, e.g. source=hotkey_press owned=8, even when a
    // pending result decided.
    return startGateRefusal(StartGate::readyResults, refusal->first, refusal->second, "ready_result_admission_blocked",
                            startGateSourceDetails(source) + " owned=" + std::to_string(snapshot.ownedResultCount));
}

DictationStartGateVerdict DictationStartGates::evaluate(std::string_view source,
                                                        const DictationStartGateProbes& probes) {
    if (probes.historyClearInProgress()) {
        return startGateRefusal(StartGate::historyClearing, DictationErrorKind::readyResultStorageUnavailable,
                                kHistoryClearingMessage, "history_clear_capture_blocked",
                                startGateSourceDetails(source));
    }
    // This probe hands the pending result to history, so it runs only once the clearing check has
    // passed.
    if (auto refusal = readyResultRefusal(source, probes.readyResultsAfterHandOff())) {
        return *refusal;
    }
    if (!probes.memoryAdmissionOpen()) {
        // Sequenced on purpose: the reason is read before the capture's memory, as the operands of one
        // concatenation would be read in no fixed order.
        const auto reason = memoryAdmissionBlockReasonName(probes.memoryAdmissionBlockReason());
        const auto captureMemory = probes.captureMemoryText();
        auto details = startGateSourceDetails(source) + " admission=closed admission_reason=" + std::string(reason) +
                       " " + captureMemory;
        return startGateRefusal(StartGate::memoryAdmission, DictationErrorKind::memoryPaused, kMemoryRefusalMessage,
                                "memory_admission_blocked", std::move(details));
    }
    switch (probes.captureDiskAdmission()) {
    case CaptureDiskAdmission::Kind::available:
        // Empty braces give the default verdict: admitted, no gate, no message, no trace event.
        return {};
    case CaptureDiskAdmission::Kind::warning:
        return DictationStartGateVerdict{
            .admitted = true,
            .gate = StartGate::captureDisk,
            .errorKind = std::nullopt,
            .message = std::string(kDiskWarningMessage),
            .traceEvent = "capture_disk_warning",
            .traceDetails = startGateSourceDetails(source) + " admission=allowed",
        };
    case CaptureDiskAdmission::Kind::blocked:
        return startGateRefusal(StartGate::captureDisk, DictationErrorKind::captureDiskUnavailable, kDiskBlockedMessage,
                                "capture_disk_admission_blocked",
                                startGateSourceDetails(source) + " reason=hard_floor");
    // Falls through to the refusal below, as any value outside the enumerators would.
    case CaptureDiskAdmission::Kind::unavailable:
        break;
    }
    return startGateRefusal(StartGate::captureDisk, DictationErrorKind::captureDiskUnavailable, kDiskUnavailableMessage,
                            "capture_disk_admission_blocked",
                            startGateSourceDetails(source) + " reason=capacity_unavailable");
}

} // namespace orvane
