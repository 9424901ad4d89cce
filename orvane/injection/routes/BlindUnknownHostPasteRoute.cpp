/*
 * Delivers a transcript to a host whose focus cannot be read back. The text is written to the
 * clipboard, then a tagged synthetic Command-V is posted. The dispatch guard runs once before the
 * clipboard write and again after it, and clipboard ownership is checked by change count just
 * before the post. Each decline returns a clipboardReady result whose trace records the guard's
 * reason. After a post, the user's clipboard is restored after a pause when a snapshot exists and
 * keepLastDictation is off. Otherwise the transcript stays on the clipboard and the result carries
 * a repaste-arm record. Status text is taken from a table chosen by the stage and by the restore
 * result.
 */
#include "orvane/injection/routes/BlindUnknownHostPasteRoute.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "platform/Pasteboard.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

constexpr concurrency::Duration kBeforeUnknownHostRestore = 300ms;

// The status of a result whose text follows the restore: none took place, the user's clipboard came back (or was
// empty), the user had copied since, or the clipboard refused the rebuild.
struct UnknownHostStatuses {
    std::string_view kept;
    std::string_view restored;
    std::string_view changed;
    std::string_view refused;
};

// Used when the second guard fails after the transcript has already been written.
constexpr UnknownHostStatuses kChangedAfterWrite = {"Фокус изменился — текст в буфере, нажми ⌘V в нужном месте.",
                                                    "Вставка отменена — исходный буфер восстановлен.",
                                                    "Вставка отменена — новый буфер оставлен без изменений.",
                                                    "Вставка отменена — исходный буфер восстановить не удалось."};
// Used when the synthetic Command-V could not be posted.
constexpr UnknownHostStatuses kNotPosted = {"Не удалось вставить — текст в буфере, нажми ⌘V.",
                                            "Вставка отменена — исходный буфер восстановлен.",
                                            "Вставка отменена — новый буфер оставлен без изменений.",
                                            "Вставка отменена — исходный буфер восстановить не удалось."};
// Used after a successful post; kept is the text shown when no restore was attempted.
constexpr UnknownHostStatuses kFired = {
    "Текст отправлен через обычную вставку — проверь поле; копия осталась в буфере.",
    "Текст отправлен через обычную вставку — исходный буфер восстановлен.",
    "Текст отправлен через обычную вставку — новый буфер оставлен без изменений.",
    "Текст отправлен через обычную вставку — исходный буфер восстановить не удалось."};

// A missing restore selects kept, for example when there was no snapshot or keepLastDictation was
// on. restored and nothingToRestore share one text.
std::string unknownHostStatus(const UnknownHostStatuses& statuses,
                              const std::optional<PasteboardRestoreResult>& restore) {
    if (!restore) {
        return std::string(statuses.kept);
    }
    switch (*restore) {
    case PasteboardRestoreResult::restored:
    case PasteboardRestoreResult::nothingToRestore:
        return std::string(statuses.restored);
    case PasteboardRestoreResult::skippedBecauseClipboardChanged:
        return std::string(statuses.changed);
    case PasteboardRestoreResult::writeRefused:
        return std::string(statuses.refused);
    }
    // Reached only if the value is outside the four enumerators handled above.
    return std::string(statuses.kept);
}

// Every decline reports clipboardReady as both its method and its outcome. The guard result is
// recorded under floor_guard_result.
TextInjectionResult unknownHostHeld(std::string status, std::string debug, std::string guardResult) {
    return TextInjectionResult(TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady,
                               std::move(status), std::move(debug),
                               {.verificationTrace = DiagnosticFields{{"floor_guard_result", std::move(guardResult)}}});
}

} // namespace

// Mimics an optional's printed form: nil when absent, otherwise
// "Optional(Orvane.PasteboardRestoreResult." followed by the enumerator's name and ")".
std::string renderedRestoreResult(const std::optional<PasteboardRestoreResult>& result) {
    if (!result) {
        return "nil";
    }
    return "Optional(Orvane.PasteboardRestoreResult." + std::string(pasteboardRestoreResultName(*result)) + ")";
}

concurrency::Task<TextInjectionResult> blindUnknownHostPaste(DeliveryRouteEnvironment environment, std::string payload,
                                                             FocusedElementCapture target,
                                                             std::optional<platform::AXElement> pressWindow,
                                                             UnknownHostBlindFloorSnapshot floorSnapshot,
                                                             std::optional<PasteboardSnapshot> clipboardSnapshot,
                                                             std::shared_ptr<InjectionCancellationToken> token) {
    const auto& context = environment.context;
    auto& pasteboard = context.pasteboard;
    // A capture from a different application than the one the floor decision saw is declined
    // before the cancellation check and before any clipboard write.
    if (floorSnapshot.bundleIdentifier != target.bundleIdentifier) {
        co_return unknownHostHeld("Фокус изменился — нажми на текст, чтобы скопировать.",
                                  "Unknown-host blind floor decision/capture bundle mismatch.",
                                  "dispatch_bundle_mismatch");
    }
    const auto bundle = target.bundleIdentifier.value_or("nil");
    const bool keepLast = environment.keepLastDictation();
    // Cancellation is checked here only before the write. After that, the token goes to
    // sendSyntheticCommandV.
    if (token && token->isCancelled) {
        co_return abortForEscapeCancel();
    }
    // This first guard runs while the clipboard is still untouched, so declining here needs no
    // restore.
    if (const auto reason = unknownHostDispatchGuard(context, target, pressWindow, floorSnapshot.pressRole)) {
        co_return unknownHostHeld("Не удалось безопасно вставить — нажми на текст, чтобы скопировать.",
                                  "Unknown-host blind floor declined at dispatch: " + *reason + ".",
                                  "dispatch_" + *reason);
    }
    // The lambda takes the change count the clipboard is expected to still show, so a copy made
    // after that point is not overwritten. Without a snapshot it returns nullopt.
    const auto restoreAt = [&](std::int64_t expected) -> std::optional<PasteboardRestoreResult> {
        if (!clipboardSnapshot) {
            return std::nullopt;
        }
        return environment.restoreUserClipboard(*clipboardSnapshot, expected);
    };
    if (!environment.writeTranscript(payload, keepLast)) {
        // The current count is used because the failed write may or may not have moved it; the
        // restore's result is discarded.
        static_cast<void>(restoreAt(pasteboard.changeCount()));
        co_return unknownHostHeld("Не удалось подготовить вставку — попробуй ещё раз.",
                                  "Unknown-host blind floor clipboard write failed; no paste sent.",
                                  "clipboard_write_failed");
    }
    // The change count is taken right after our own write. Every later restore and the ownership
    // check compare against it.
    const auto changeCount = pasteboard.changeCount();
    // The guard repeats because the target may have changed while the clipboard was being written;
    // the transcript now sits on the clipboard, so this decline restores it.
    if (const auto reason = unknownHostDispatchGuard(context, target, pressWindow, floorSnapshot.pressRole)) {
        const auto restore = restoreAt(changeCount);
        co_return unknownHostHeld(unknownHostStatus(kChangedAfterWrite, restore),
                                  "Unknown-host blind floor changed after clipboard write: " + *reason +
                                      "; restore=" + renderedRestoreResult(restore) + ".",
                                  "dispatch_" + *reason);
    }
    // Taken before the post; only the repaste arm uses it.
    const auto dispatchedAt = currentUptimeMillis(context.clocks());
    // If someone else copied since our write, no restore is tried and their newer content stays.
    if (!pasteboardStillHoldsTranscript(pasteboard, changeCount, payload)) {
        co_return unknownHostHeld("Вставка отменена — новый буфер оставлен без изменений.",
                                  "Unknown-host blind floor clipboard ownership changed immediately before Cmd-V; "
                                  "newer clipboard preserved.",
                                  "clipboard_changed_pre_post");
    }
    if (const auto dispatched =
            environment.delivery.sendSyntheticCommandV(kSyntheticEventTag, token, KeystrokeReceiver::application);
        !dispatched) {
        // A failed post restores the user's clipboard; the error's label becomes the guard result.
        const auto restore = restoreAt(changeCount);
        co_return unknownHostHeld(
            unknownHostStatus(kNotPosted, restore),
            "Unknown-host blind floor synthetic paste failed to post; restore=" + renderedRestoreResult(restore) + ".",
            std::string(commandVFailureLabel(dispatched.error())));
    }
    // Stays empty when there is no snapshot or keepLastDictation is on, which leaves the
    // transcript on the clipboard.
    std::optional<PasteboardRestoreResult> restore;
    if (clipboardSnapshot && !keepLast) {
        // The host reads the clipboard when it handles the paste; the pause lets it do so before the user's
        // content comes back. A copy made meanwhile moves the change count and is never overwritten.
        co_await concurrency::sleepForIgnoringCancellation(kBeforeUnknownHostRestore);
        restore = restoreAt(changeCount);
    }
    // Cached success and shadow-store state for this application are dropped, as nothing confirms
    // what the field now holds.
    environment.service.forgetLastSuccessfulInjection(bundle, target.processIdentifier);
    // Shadow invalidation needs a real bundle identifier; the "nil" fallback is not passed here.
    if (target.bundleIdentifier) {
        static_cast<void>(environment.service.shadow().store().invalidateAllForApplication(*target.bundleIdentifier,
                                                                                           target.processIdentifier));
    }
    const auto rendered = renderedRestoreResult(restore);
    context.logger.notice("blind_unknown_host_paste FIRED",
                          {{"bundle", bundle},
                           {"chars", static_cast<std::int64_t>(GraphemeText::fromUtf8(payload).characterCount())},
                           {"restore", rendered}});
    TextInjectionResult::Details details{
        .verificationTrace =
            DiagnosticFields{{"floor_guard_result", "fired"},
                             {"floor_clipboard_restore",
                              restore ? std::string(pasteboardRestoreResultName(*restore)) : "kept_transcript"}}};
    // The repaste arm is filled only when the transcript stays on the clipboard, so a manual
    // Command-V would paste it again.
    if (!restore) {
        details.unknownHostBlindRepasteArm =
            UnknownHostBlindPasteRepasteArm{bundle, target.processIdentifier, dispatchedAt, changeCount};
    }
    // The outcome is dispatchedUnverified because no accessibility read-back follows the paste.
    co_return TextInjectionResult(TextInjectionMethod::blindUnknownHostPaste,
                                  TextInjectionOutcome::dispatchedUnverified, unknownHostStatus(kFired, restore),
                                  "Unknown-host blind ⌘V dispatched with no AX read-back; restore=" + rendered + ".",
                                  std::move(details));
}

} // namespace orvane
