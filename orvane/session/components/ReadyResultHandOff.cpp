/*
 * Moves a finished dictation result toward history through DictationHistoryStore and keeps at most
 * one pending result. handOff tries in order: drop the result when the account's policy disables
 * history, admit it with the best write lease, then fall back to the store's volatile in-memory
 * hold. Any success forgets that request's pending result. adoptMountedLease lets a later mount
 * rebind the pending result's lease.
 */
#include "orvane/session/components/ReadyResultHandOff.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/components/CaptureRecoveryLeaseForHistory.h"
#include "orvane/session/rules/PendingHistoryPayloadOutbox.h"
#include "orvane/session/rules/ReadyResultReplayPolicy.h"

namespace orvane {

ReadyResultHandOff::ReadyResultHandOff(DictationHistoryStore& historyStore, Trace trace)
    : historyStore_(historyStore), trace_(std::move(trace)) {}

PendingHistoryPayload* ReadyResultHandOff::pendingOf(const platform::Uuid& requestID) {
    return isPending(requestID) ? &*pending_ : nullptr;
}

void ReadyResultHandOff::forget(const platform::Uuid& requestID) {
    if (isPending(requestID)) {
        pending_.reset();
    }
}

bool ReadyResultHandOff::handOff(PendingHistoryPayload payload) {
    // A disabled policy counts as success, so the caller treats the result as taken. A payload
    // without a namespace skips this check.
    if (payload.historyNamespace && !historyStore_.storagePolicy(payload.historyNamespace->directoryName()).enabled) {
        // The account keeps no history: the spooled audio goes and nothing is stored.
        if (payload.recoveryLease) {
            payload.recoveryLease->discardExplicitly();
        }
        forget(payload.requestID);
        trace_("ready_result_history_disabled", payload.requestID, "reason=disabled_by_policy");
        return true;
    }

    // The payload's own lease is the default. When the store's current lease has the same
    // namespace directory, that lease is used instead and copied into the held pending result, so
    // a later hand-off uses it too.
    std::optional<HistoryWriteLease> lease = payload.historyWriteLease;
    const auto current = historyStore_.currentWriteLease();
    if (current && payload.historyNamespace &&
        payload.historyNamespace->directoryName() == current->namespaceDirectoryName) {
        lease = current;
        if (auto* held = pendingOf(payload.requestID)) {
            held->historyWriteLease = current;
        }
    }

    bool accepted = historyStore_.admitOwnedReadyResult(makeReadyResultOutboxPayload(payload), lease,
                                                        CaptureRecoveryLeaseForHistory::wrap(payload.recoveryLease));
    // Only when the in-memory hold also refuses does handOff return false, leaving pending_ as it
    // was.
    if (!accepted) {
        accepted = acceptHiddenHold(payload);
    }
    trace_(accepted ? "ready_result_handoff_accepted" : "ready_result_handoff_refused", payload.requestID,
           ReadyResultReplayPolicy::sizeDetails(payload.transcript, payload.audioM4A.size()));
    if (!accepted) {
        return false;
    }
    // On the hidden-hold path acceptHiddenHold has already forgotten it; this second forget finds
    // nothing.
    forget(payload.requestID);
    return true;
}

bool ReadyResultHandOff::acceptHiddenHold(const PendingHistoryPayload& payload) {
    if (!payload.historyNamespace) {
        return false;
    }
    if (!historyStore_.retainVolatileReadyResult(makeReadyResultOutboxPayload(payload),
                                                 payload.historyNamespace->directoryName(),
                                                 CaptureRecoveryLeaseForHistory::wrap(payload.recoveryLease))) {
        return false;
    }
    forget(payload.requestID);
    trace_("ready_result_hidden_hold_accepted", payload.requestID,
           ReadyResultReplayPolicy::sizeDetails(payload.transcript, payload.audioM4A.size()));
    return true;
}

bool ReadyResultHandOff::adoptMountedLease(const HistoryWriteLease& lease) {
    if (!pending_ || !pending_->historyNamespace ||
        pending_->historyNamespace->directoryName() != lease.namespaceDirectoryName) {
        return false;
    }
    pending_->historyWriteLease = lease;
    return true;
}

} // namespace orvane
