// Ready results: the recoverable text, the hand-off of finished results to history, and the replay of the outbox.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/history/DictationHistoryStore.h"

namespace orvane {
namespace {

// Notice text shown with the persistent manual-paste state when a finished result could not be
// saved locally.
constexpr std::string_view kReadyResultNotSavedMessage =
    "Диктовка пока не сохранена. Скопируйте текст через меню Tavrin и проверьте локальную Историю.";

} // namespace

// Starts from the store's current callbacks and replaces only the live acknowledgement. That
// callback reaches the replay scheduler through a weak pointer, so it is ignored once the
// scheduler is gone.
void DictationSessionCoordinator::installReadyResultHooks() {
    auto callbacks = historyStore_.coordinatorCallbacks();
    callbacks.onLiveReadyResultAcknowledged = [scheduler = std::weak_ptr<ReadyResultReplayScheduler>(
                                                   readyResultReplay_)](const ReadyResultAcknowledgeResult& result) {
        if (const auto held = scheduler.lock()) {
            held->handleLiveReadyResultAcknowledged(result);
        }
    };
    historyStore_.installCoordinatorCallbacks(std::move(callbacks));
}

// True only when a ready insertion is marked for the active session and the given text equals the
// published transcript exactly; absent text gives false.
bool DictationSessionCoordinator::isReadyInsertionTranscript(const std::optional<std::string>& text) const {
    return finalization_.readyInsertionSessionID && *finalization_.readyInsertionSessionID == activeSessionID_ &&
           text && *text == published_.transcript.get();
}

bool DictationSessionCoordinator::handOffReadyResult(PendingHistoryPayload payload) {
    assertOnMain();
    return readyResults_.handOff(std::move(payload));
}

bool DictationSessionCoordinator::acceptHiddenReadyResultHold(const PendingHistoryPayload& payload) {
    assertOnMain();
    return readyResults_.acceptHiddenHold(payload);
}

// Does nothing for an unknown request ID. Otherwise it keeps the transcript recoverable and shows
// a persistent manual-paste state with the notice. Any pending progress reset is cancelled so that
// it cannot clear that state.
void DictationSessionCoordinator::presentReadyResultNotSavedNotice(const platform::Uuid& requestID) {
    assertOnMain();
    const auto* pending = readyResults_.pendingOf(requestID);
    if (!pending) {
        return;
    }
    recoverable_.keep(pending->transcript, std::nullopt);
    published_.manualPasteReason = ManualPasteReason::localSaveUnavailable;
    published_.manualPastePersistent = true;
    published_.lastErrorMessage = std::string(kReadyResultNotSavedMessage);
    if (progressResetTask_) {
        progressResetTask_->cancel();
    }
    published_.progressPhase = DictationProgressPhase::manualPaste;
}

// The namespace and its directory name are published before mounting, so they follow the token
// even when the mount fails and false is returned.
bool DictationSessionCoordinator::mountHistory(const std::string& accessToken) {
    assertOnMain();
    activeHistoryNamespace_ = historyStore_.namespaceOfAccessToken(accessToken);
    published_.recoveryAccountNamespaceDirectoryName =
        activeHistoryNamespace_ ? std::optional(activeHistoryNamespace_->directoryName()) : std::nullopt;
    if (!historyStore_.mount(accessToken)) {
        return false;
    }

    const auto lease = historyStore_.currentWriteLease();
    // A running delivery hands its own result off.
    if (lease && !published_.state->is(DictationSessionState::Kind::injecting) &&
        readyResults_.adoptMountedLease(*lease)) {
        // The adopted payload is copied and offered to history. If it is still pending afterward,
        // the hand-off did not take it and the not-saved notice is shown.
        const PendingHistoryPayload offered = *readyResults_.pending();
        static_cast<void>(handOffReadyResult(offered));
        if (const auto& stillPending = readyResults_.pending()) {
            presentReadyResultNotSavedNotice(stillPending->requestID);
        }
    }

    // Replay and cloud delivery start only after a successful mount.
    readyResultReplay_->request(ReadyResultReplayTrigger::mount);

    cloudDelivery_->adoptMountedLease();
    return true;
}

// The counters pointer is stored and shared with the replay scheduler, not owned; null is passed
// along as given.
void DictationSessionCoordinator::countIdleActivityIn(TavrinIdleActivityCounters* counters) {
    idleActivityCounters_ = counters;
    readyResultReplay_->countIdleActivityIn(counters);
}

} // namespace orvane
