/*
 * Decides what happens to captures an undo may still use. Each operation moves or drops the held
 * capture, the finalizing capture and the pending hold. Ending a capture also settles its spool
 * lease: it is discarded, preserved for the next launch, or left to whoever still owns it.
 */
#include "orvane/session/components/UndoAudioHolds.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"

#include <utility>

namespace orvane {
namespace {

void preserveUndoSpoolForNextLaunch(const std::optional<HeldUndoAudio>& audio) {
    // A capture without a recovery lease has no spool file to keep. The result of
    // preserveForNextLaunch is ignored.
    if (audio && audio->captureResult.recoveryLease) {
        (void)audio->captureResult.recoveryLease->preserveForNextLaunch();
    }
}

} // namespace

UndoAudioHolds::UndoAudioHolds(PendingResultOwns pendingResultOwns)
    : pendingResultOwns_(std::move(pendingResultOwns)) {}

void UndoAudioHolds::holdFinalizingCapture() {
    held_ = std::exchange(finalizingCapture_, std::nullopt);
}

void UndoAudioHolds::discardHeldAudio() {
    if (!held_) {
        return;
    }
    // The audio is taken out first, so held_ is empty whatever the ownership check below decides.
    const auto audio = std::exchange(held_, std::nullopt);
    // The lease is discarded only when neither the pending result (checked through the callback,
    // which may be empty) nor a finalizing capture of the same session still owns it.
    const bool stillOwned =
        (pendingResultOwns_ && pendingResultOwns_(*audio)) || isFinalizingCaptureOf(audio->sessionID);
    if (!stillOwned && audio->captureResult.recoveryLease) {
        audio->captureResult.recoveryLease->discardExplicitly();
    }
}

void UndoAudioHolds::releaseHeldAudio(const platform::Uuid& sessionID) {
    if (held_ && held_->sessionID == sessionID) {
        held_.reset();
    }
}

bool UndoAudioHolds::takePendingHold(const platform::Uuid& sessionID) {
    // An empty pendingHold_ never equals a Uuid, so this is also false when no hold is pending.
    if (pendingHold_ != sessionID) {
        return false;
    }
    pendingHold_.reset();
    return true;
}

void UndoAudioHolds::preserveForNextLaunchAndForget() {
    preserveUndoSpoolForNextLaunch(finalizingCapture_);
    preserveUndoSpoolForNextLaunch(held_);
    finalizingCapture_.reset();
    held_.reset();
}

void UndoAudioHolds::clear() {
    finalizingCapture_.reset();
    held_.reset();
    pendingHold_.reset();
}

} // namespace orvane
