/*
 * Tracks the one undo transcription and the restore injection in flight. The begin, adopt and
 * issue calls set an owner. claim, finish and release clear it only while the caller's ID or token
 * still matches, so the late end of an older undo cannot drop a newer one's state. stop clears
 * everything.
 */
#include "orvane/session/components/UndoInFlight.h"

#include <utility>

namespace orvane {

void UndoInFlight::adoptTask(const platform::Uuid& undoID, concurrency::TaskHandle<void> task) {
    cancelTask();
    task_ = std::move(task);
    taskOwner_ = undoID;
}

void UndoInFlight::claimResult(const platform::Uuid& undoID) {
    if (transcribeOwner_ == undoID) {
        transcribeOwner_.reset();
    }
}

void UndoInFlight::finishTask(const platform::Uuid& undoID) {
    // Comparing owners keeps a finished older task from resetting the handle of the task that
    // replaced it.
    if (taskOwner_ == undoID) {
        task_.reset();
        taskOwner_.reset();
    }
}

std::shared_ptr<InjectionCancellationToken> UndoInFlight::issueRestoreToken() {
    restoreToken_ = std::make_shared<InjectionCancellationToken>();
    return restoreToken_;
}

void UndoInFlight::releaseRestoreToken(const std::shared_ptr<InjectionCancellationToken>& token) {
    // Tokens are compared by pointer, so only the exact token last issued is forgotten.
    if (restoreToken_ == token) {
        restoreToken_.reset();
    }
}

void UndoInFlight::stop() {
    cancelTask();
    task_.reset();
    taskOwner_.reset();
    transcribeOwner_.reset();
    if (restoreToken_) {
        // The flag is set before the pointer is dropped, so an injection still holding its own
        // copy sees the cancellation.
        restoreToken_->isCancelled = true;
        restoreToken_.reset();
    }
}

void UndoInFlight::cancelTask() const {
    if (task_) {
        task_->cancel();
    }
}

} // namespace orvane
