// Manual paste: the undelivered text taken by hand, pasted again from the status menu or copied from the toast. A
// replay remembers the recoverable text's generation and acts on its outcome only while nothing changed the text
// meanwhile: a newer dictation, copy or undo wins.
#include "orvane/session/handlers/UndoHandler.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/rules/ManualRecoveryTexts.h"

namespace orvane {
namespace {

constexpr std::int64_t kManualReplayHUDMilliseconds = 17'000;

bool manualReplayMayTakeTheHUD(DictationProgressPhase phase) {
    return phase == DictationProgressPhase::manualPaste || phase == DictationProgressPhase::idle;
}

} // namespace

void UndoHandler::startManualPasteReplay() {
    assertOnMain();
    if (!recoverable_.hasText()) {
        machine().dismissManualPaste();
        return;
    }
    const std::string text = *recoverable_.text();
    auto target = recoverable_.target();
    const auto generation = recoverable_.generation();
    const platform::Uuid sessionID = dictation_.id;
    recordTrace("manual_paste_replay_started", sessionID, std::nullopt,
                manual_recovery_text::replayStartedDetails(text, target.has_value()));
    // Fire and forget: nothing tracks or cancels a replay; its outcome decides by the generation.
    static_cast<void>(runtime_.scope().spawn(
        runtime_.main(), runManualPasteReplay(weakThis(), text, std::move(target), generation, sessionID)));
}

concurrency::Task<void> UndoHandler::runManualPasteReplay(std::weak_ptr<UndoHandler> weak, std::string text,
                                                          std::optional<FocusedElementCapture> target,
                                                          std::uint64_t generation, platform::Uuid sessionID) {
    std::shared_ptr<TextInjectionService> injection;
    if (const auto coordinator = weak.lock()) {
        injection = coordinator->textInjectionService_;
    } else {
        co_return;
    }
    // (No co_await inside a conditional expression: GCC 12 mishandles the temporaries there.)
    ReplayPasteOutcome outcome = ReplayPasteOutcome::failed();
    if (injection) {
        outcome = co_await injection->replayPaste(std::move(text), std::move(target));
    }
    // A quit while the paste went out: the outcome is nobody's any more.
    if (concurrency::isCancelled()) {
        co_return;
    }
    if (const auto coordinator = weak.lock()) {
        coordinator->finishManualPasteReplay(generation, outcome, sessionID);
    }
}

void UndoHandler::finishManualPasteReplay(std::uint64_t generation, const ReplayPasteOutcome& outcome,
                                          const platform::Uuid& sessionID) {
    assertOnMain();
    const bool ownsState = recoverable_.isOwnedBy(generation);
    switch (outcome.kind) {
    case ReplayPasteOutcome::Kind::pasted:
        recordTrace("manual_paste_replay_completed", sessionID, std::nullopt,
                    manual_recovery_text::manualReplayCompletedDetails(ownsState));
        if (ownsState) {
            recoverable_.clear();
            machine().dismissManualPaste();
        }
        return;
    case ReplayPasteOutcome::Kind::failed:
        recordTrace("manual_paste_replay_failed", sessionID, std::nullopt,
                    manual_recovery_text::kManualReplayFailedDetails);
        if (ownsState) {
            machine().dismissManualPaste(); // the text stays recoverable
        }
        return;
    case ReplayPasteOutcome::Kind::blockedSecure:
        recordTrace("manual_paste_replay_blocked_secure", sessionID, std::nullopt,
                    manual_recovery_text::blockedSecureDetails(outcome.reason, ownsState));
        if (ownsState && manualReplayMayTakeTheHUD(published_.progressPhase.get())) {
            machine().presentManualPaste(ManualPasteReason::replaySecureBlocked, kManualReplayHUDMilliseconds);
        }
        return;
    }
}

bool UndoHandler::copyManualPasteText() {
    assertOnMain();
    if (!recoverable_.hasText()) {
        machine().dismissManualPaste();
        return false;
    }
    const std::string text = *recoverable_.text();
    const bool copied = writeTranscriptMarked(text, dependencies_.pasteboard);
    recordTrace("manual_paste_copy_to_clipboard", dictation_.id, std::nullopt,
                manual_recovery_text::copyDetails(text, copied));
    if (!copied) {
        return false; // the text stays recoverable; the toast shows the failure
    }
    // While a result still waits for history (the not-saved notice), the text stays to be copied again.
    if (!handlers_.results.readyResults().pending()) {
        recoverable_.clear();
    }
    return true;
}

} // namespace orvane
