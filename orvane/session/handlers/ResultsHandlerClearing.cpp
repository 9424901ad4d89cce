// Emptying the signed-in account's history from the settings or the status menu. A dictation that is still
// producing, holding or handing off a result would write into the history being emptied, or lose its result; so the
// clear is refused while any such state exists, and no dictation starts while it runs.

#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoHandler.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryDeletionError.h"

#include <exception>

namespace orvane {

concurrency::Task<void> ResultsHandler::clearHistory(HistoryWriteLease lease) {
    return runHistoryClear(context_.sharedOf(*this), std::move(lease));
}

concurrency::Task<void> ResultsHandler::runHistoryClear(std::shared_ptr<ResultsHandler> self, HistoryWriteLease lease) {
    self->assertOnMain();
    // The checks and the flag happen in one turn: a press handled after this already finds the clear running.
    if (const auto blocker = self->historyClearBlocker(lease)) {
        self->logger_.notice("history_clear_refused", {{"blocker", *blocker, platform::Privacy::publicValue}});
        throw HistoryDeletionError(HistoryDeletionError::Code::activeDictationOwner);
    }
    self->historyClearInProgress_ = true;
    // The store empties the journal; what the ledger holds in memory goes now.
    self->cloudDelivery_->reset();
    std::exception_ptr failure;
    try {
        co_await self->historyStore_.clearAllHistory(lease);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever the store did, the session is released and cloud delivery follows the lease the store has now.
    self->historyClearInProgress_ = false;
    self->cloudDelivery_->adoptLeaseAfterHistoryClear();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::optional<std::string_view> ResultsHandler::historyClearBlocker(const HistoryWriteLease& lease) const {
    const DictationSessionState& state = published_.state.get();
    if (historyClearInProgress_) {
        return "clear_in_progress";
    }
    if (!state.is(DictationSessionState::Kind::idle) && !state.is(DictationSessionState::Kind::done)) {
        return "state";
    }
    if (handlers_.capture.isCaptureRequested()) {
        return "capture_requested";
    }
    if (binding_.sessionID) {
        return "capture_bound";
    }
    if (press_.pendingSessionStart) {
        return "pending_session_start";
    }
    if (handlers_.undo.holds().finalizingCapture()) {
        return "finalizing_capture";
    }
    if (readyResults_.pending()) {
        return "pending_history_payload";
    }
    if (handlers_.undo.holds().hasPendingStops()) {
        return "pending_undo_stop";
    }
    if (!historyStore_.published().volatileReadyResults->empty()) {
        return "volatile_ready_results";
    }
    if (dependencies_.liveCaptureSpoolProvider &&
        dependencies_.liveCaptureSpoolProvider(lease.namespaceDirectoryName)) {
        return "live_capture_spool";
    }
    if (handlers_.undo.holds().held()) {
        return "held_undo_audio";
    }
    return std::nullopt;
}

} // namespace orvane
