// Replay paste: the user asks for a dictation left in the HUD to be pasted again. No pipeline, no planning: bring the
// target forward, refuse secure contexts, put the text on the clipboard and send one Command-V.
#include "concurrency/Clocks.h"
#include "concurrency/Runtime.h"
#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/InjectionDeliveryServices.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/PasswordManagerBundles.h"
#include "orvane/injection/targeting/PlannerTraceFields.h"
#include "platform/Accessibility.h"
#include "platform/KeyboardEvents.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

constexpr concurrency::Duration kReplayFocusSettle = 140ms;
constexpr concurrency::Duration kReplayAfterPaste = 450ms;
constexpr int kReplayFrontmostAttempts = 28;

double replayUptimeSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
}

} // namespace

concurrency::Task<ReplayPasteOutcome> TextInjectionService::replayPaste(std::string text,
                                                                        std::optional<FocusedElementCapture> target) {
    assertMainThread();
    if (!containsNonWhitespace(text)) {
        logger_.error("Refused to replay paste with empty transcript");
        co_return ReplayPasteOutcome::failed();
    }
    // Checked before any activation, so a frontmost host of either kind also blocks a replay into another target.
    const FocusedElementCapture* targetPointer = target ? &*target : nullptr;
    if (collaborators_.delivery.isNativeChatGPTClassicTarget(targetPointer)) {
        logger_.error("Replay Cmd-V refused for native ChatGPT Classic");
        co_return ReplayPasteOutcome::failed();
    }
    if (collaborators_.delivery.isFinderTarget(targetPointer)) {
        logger_.error("Replay Cmd-V refused for Finder");
        co_return ReplayPasteOutcome::failed();
    }
    if (target) {
        const auto running = ports_.workspace.runningApplication(target->processIdentifier);
        if (running && !running->isTerminated) {
            co_await bringReplayTargetForward(*target);
        }
    }
    if (ports_.keyboard.isSecureEventInputEnabled()) {
        logger_.error("Replay \u2318V refused: secure event input active");
        co_return ReplayPasteOutcome::blockedSecure("secure_event_input");
    }
    if (auto block = replaySecureBlock()) {
        logger_.error("Replay \u2318V refused on secure context", {{"reason", *block}});
        co_return ReplayPasteOutcome::blockedSecure(std::move(*block));
    }
    // The text stays on the clipboard afterwards: the user asked for it, and may paste it again by hand.
    const bool written = flagOnWhenStored(collaborators_.defaults, injection_flag_key::keepLastDictationInClipboard)
                             ? writeTranscriptPlain(text, ports_.pasteboard)
                             : writeTranscriptMarked(text, ports_.pasteboard);
    if (!written) {
        co_return ReplayPasteOutcome::failed();
    }
    if (const auto dispatched = collaborators_.delivery.sendSyntheticCommandV(std::nullopt, nullptr, replayReceiver());
        !dispatched) {
        if (dispatched.error() == CommandVFailure::secureInput) {
            logger_.error("Replay \u2318V refused: secure event input active");
            co_return ReplayPasteOutcome::blockedSecure("secure_event_input");
        }
        co_return ReplayPasteOutcome::failed();
    }
    // A replay is not aborted by cancellation: an early end of the pause changes nothing.
    co_await concurrency::sleepForIgnoringCancellation(kReplayAfterPaste);
    assertMainThread();
    if (target) {
        recordReplayBookkeeping(*target, text);
    }
    co_return ReplayPasteOutcome::pasted();
}

concurrency::Task<void> TextInjectionService::bringReplayTargetForward(const FocusedElementCapture& target) {
    if (FocusedElementCapture::isStillFocusedInFrontmostApp(captureContext(), target)) {
        logger_.info("Replay clipboard fast path: target already frontmost and focused");
        co_return;
    }
    if (collaborators_.recordOwnActivation) {
        collaborators_.recordOwnActivation(target.processIdentifier, replayUptimeSeconds(ports_.runtime.clocks()));
    }
    // Best effort: a target that never comes forward still gets the focus attempt and the paste.
    static_cast<void>(ports_.workspace.activate(target.processIdentifier, platform::activateIgnoringOtherApps));
    static_cast<void>(
        co_await waitForFrontmostProcess(ports_.workspace, target.processIdentifier, kReplayFrontmostAttempts));
    co_await concurrency::sleepForIgnoringCancellation(kReplayFocusSettle);
    if (const auto error =
            ports_.accessibility.setAttributeValue(target.element, platform::ax_attribute::focused, true);
        error != platform::AXError::success) {
        logger_.info("replay_focus_refused", {{"ax_error", platform::axErrorCode(error)}});
    }
    co_await concurrency::sleepForIgnoringCancellation(kReplayFocusSettle);
}

// The replay pastes into whatever is in front once the target was brought forward.
KeystrokeReceiver TextInjectionService::replayReceiver() const {
    const auto front = ports_.workspace.frontmostApplication();
    const bool terminal =
        front && (front->isTerminal || HostSurfaceClassifier::isTerminalBundle(front->bundleIdentifier));
    return terminal ? KeystrokeReceiver::terminal : KeystrokeReceiver::application;
}

std::optional<std::string> TextInjectionService::replaySecureBlock() {
    const auto front = ports_.workspace.frontmostApplication();
    if (front && front->bundleIdentifier && passwordManagerBundleIDs().contains(*front->bundleIdentifier)) {
        return "secure_application:" + *front->bundleIdentifier;
    }
    const auto focus = FocusedElementCapture::capture(captureContext());
    if (!focus || !collaborators_.evaluateCapturedFocus) {
        return std::nullopt;
    }
    const auto block = collaborators_.evaluateCapturedFocus(*focus);
    if (!block || (block->kind != CapturedFocusBlock::Kind::secureApplication &&
                   block->kind != CapturedFocusBlock::Kind::secureTextField)) {
        return std::nullopt;
    }
    return block->traceValue;
}

void TextInjectionService::recordReplayBookkeeping(const FocusedElementCapture& target, const std::string& text) {
    if (target.bundleIdentifier && identifierOf(target.element)) {
        // The field now holds text that the shadow did not predict.
        shadow_.invalidate(target);
    }
    const auto shape = classifyTrailingTerminator(text);
    if (target.bundleIdentifier) {
        lastSuccessfulInjection_ =
            SuccessfulInjectionRecord{ports_.runtime.clocks().wallNow(), *target.bundleIdentifier,
                                      target.processIdentifier, identifierOf(target.element), shape};
    }
}

} // namespace orvane
