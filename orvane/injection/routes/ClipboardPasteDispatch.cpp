// The clipboard route up to and including the paste: text preparation, the landing policy, the snapshot of the user's
// clipboard (and what an unsafe one means), the transcript write, the drift checks right before the paste, Command-V,
// the bookkeeping after it, the trailing Space and the waits.
#include "concurrency/Sleep.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/routes/AccessibilityFieldOperations.h"
#include "orvane/injection/routes/AccessibilityValueWriteRoute.h"
#include "orvane/injection/routes/ClipboardPasteRouteSteps.h"
#include "orvane/injection/routes/KeepLastDictationClipboardRuntime.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/routes/SyntheticKeystrokes.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Pause after a concluded composer rescue so the focus move can settle before the paste.
constexpr concurrency::Duration kAfterRescueSettle = 50ms;
// Pause after Command-V before the trailing Space, then a longer one before the restore step.
constexpr concurrency::Duration kAfterCommandV = 100ms;
constexpr concurrency::Duration kAfterTrailingSpace = 200ms;
// Defaults keys, each read through flagOnWhenStored.
constexpr std::string_view kClipboardForensicsKey = "clipboardForensicsEnabled";
constexpr std::string_view kSafariDispatchedUnverifiedKey = "safariDispatchedUnverifiedEnabled";
// Logged on each path that ends in the HUD because the snapshot was unsafe.
constexpr std::string_view kUnsafeSnapshotLog = "Skipped hidden clipboard paste because prior clipboard snapshot is "
                                                "unsafe; transcript held in HUD only, clipboard preserved";

// Names used in the log; the trailing return covers out-of-range values.
std::string_view dispatchOutcomeName(AccessibilityInjectionOutcome outcome) {
    switch (outcome) {
    case AccessibilityInjectionOutcome::verified:
        return "verified";
    case AccessibilityInjectionOutcome::partiallyApplied:
        return "partiallyApplied";
    case AccessibilityInjectionOutcome::failed:
        return "failed";
    }
    return "failed";
}

// Gives nullopt when there is no frontmost application or it has no bundle identifier.
std::optional<std::string> dispatchFrontmostBundle(const platform::Workspace& workspace) {
    const auto front = workspace.frontmostApplication();
    return front ? front->bundleIdentifier : std::nullopt;
}

} // namespace

// Each call builds a fresh route, which holds all per-paste state.
concurrency::Task<std::optional<TextInjectionResult>> pasteViaClipboard(DeliveryRouteEnvironment environment,
                                                                        ClipboardPasteRequest request) {
    ClipboardPasteRoute route(std::move(environment), std::move(request));
    co_return co_await route.run();
}

// Resets each element to a 1.0 s messaging timeout, ignoring errors, since the elements may be
// gone.
void restoreAXMessagingTimeouts(platform::Accessibility& accessibility,
                                const std::vector<platform::AXElement>& elements) {
    for (const auto& element : elements) {
        static_cast<void>(accessibility.setMessagingTimeout(element, 1.0f));
    }
}

ClipboardPasteRoute::ClipboardPasteRoute(DeliveryRouteEnvironment environment, ClipboardPasteRequest request)
    : environment_(std::move(environment)), request_(std::move(request)) {}

// cleanUp runs after steps() returns, whichever path it took.
concurrency::Task<std::optional<TextInjectionResult>> ClipboardPasteRoute::run() {
    auto result = co_await steps();
    cleanUp();
    co_return result;
}

// Cancels the observer and early-landing tasks without awaiting them, then restores the lowered
// timeouts.
void ClipboardPasteRoute::cleanUp() {
    if (observerTask_) {
        observerTask_->cancel();
    }
    if (earlyLandingTask_) {
        earlyLandingTask_->cancel();
    }
    restoreAXMessagingTimeouts(environment_.context.accessibility, loweredElements_);
}

// The order matters: the snapshot comes before any write, every guard runs before Command-V, and
// the restore step waits until after the pauses.
concurrency::Task<std::optional<TextInjectionResult>> ClipboardPasteRoute::steps() {
    auto& pasteboard = environment_.context.pasteboard;
    prepareText();
    resolveLandingPolicy();
    keepLast_ = environment_.keepLastDictation();
    userSnapshot_ = PasteboardSnapshot::capture(pasteboard);
    // An unsafe snapshot is handled before the cancellation check and before anything is written.
    if (userSnapshot_.isUnsafe()) {
        co_return co_await deliverOverUnsafeClipboard();
    }
    // An Escape cancel seen here leaves the clipboard unwritten.
    if (request_.token && request_.token->isCancelled) {
        co_return abortForEscapeCancel();
    }
    writeTranscript();
    // The rescue needs a bundle identifier. The settle wait and afterRescue_ happen only when the
    // rescue concluded, and afterRescue_ then turns off the non-editable guard.
    if (request_.target.bundleIdentifier && runComposerFocusRescue()) {
        if (request_.resolutionStage) {
            request_.resolutionStage->value = TextInjectionResolutionStage::hostFocusRescue;
        }
        co_await concurrency::sleepForIgnoringCancellation(kAfterRescueSettle);
        afterRescue_ = true;
    }
    writeRescueDiagnostics();
    if (auto end = guardTargetAndMarkSafari()) {
        co_return std::move(end->result);
    }
    collectReprobeCandidates();
    // Each drift or measurement guard restores the clipboard and returns a hold.
    if (auto held = freshAnchorDrift()) {
        co_return held;
    }
    if (auto held = measureLandingBeforeDispatch()) {
        co_return held;
    }
    if (auto held = browserDirectFocusDrift()) {
        co_return held;
    }
    // A Command-V that fails ends the route here, with the clipboard already restored.
    if (auto end = postCommandV()) {
        co_return std::move(end->result);
    }
    afterCommandV();
    co_await concurrency::sleepForIgnoringCancellation(kAfterCommandV);
    // The Space goes as its own keystroke after the paste, because prepareText removed it from the
    // pasted text.
    if (spaceDue_ && sendSyntheticSpace(environment_.context.keyboard)) {
        environment_.mark(request_.ledger, InjectionLatencyKey::trailingSpaceDispatched);
    }
    co_await concurrency::sleepForIgnoringCancellation(kAfterTrailingSpace);
    restoreStep();
    co_return co_await checksAndOutcome();
}

void ClipboardPasteRoute::prepareText() {
    const auto& role = request_.target.role;
    // A missing role counts as a container. A container role turns off the early-landing flag and
    // allows the Safari re-probe.
    containerRole_ = !role || HostSurfaceClassifier::containerRoleSet().contains(*role);
    pastedText_ = request_.renderedText;
    // One trailing space moves from the pasted text to a keystroke when requested. For example,
    // "hello " pastes "hello" and then types Space, while "hello" alone sends no Space.
    spaceDue_ = request_.typeTrailingSpace && !pastedText_.empty() && pastedText_.back() == ' ';
    if (spaceDue_) {
        pastedText_.pop_back();
    }
}

// The policy is decided only with a landing box, and an inactive policy writes nothing to the box.
void ClipboardPasteRoute::resolveLandingPolicy() {
    if (!request_.landingBox) {
        return;
    }
    policy_ = environment_.rescues.decide(request_.surface, request_.target.bundleIdentifier);
    if (!policyActive()) {
        return;
    }
    request_.landingBox->policy = policy_;
    setLandingValue("elp_version", "1");
    setLandingValue("elp_mode", std::string(policyLabel(policy_)));
    setLandingValue("elp_bundle", request_.target.bundleIdentifier.value_or("nil"));
}

// Values are dropped when there is no box; writing a key again replaces its earlier value.
void ClipboardPasteRoute::setLandingValue(std::string key, std::string value) {
    if (request_.landingBox) {
        request_.landingBox->values.insert_or_assign(std::move(key), std::move(value));
    }
}

// The snapshot's byte total is reported in the detail text.
TextInjectionResult ClipboardPasteRoute::unsafeSnapshotResult() const {
    return TextInjectionResult(
        TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady,
        "Tap HUD to insert — clipboard preserved.",
        "Hidden clipboard paste skipped because the existing clipboard could not be safely snapshotted/restored "
        "(bytes=" +
            std::to_string(userSnapshot_.totalBytes) +
            ", lazyProviders=true). Transcript NOT written to clipboard; held in lastRecoverableTranscript for HUD "
            "pill replay so the user's prior clipboard payload is preserved.");
}

// Nothing may be written over a clipboard that could not be copied in full: a Safari web input gets the transcript
// through accessibility instead, everything else keeps it in the HUD.
concurrency::Task<TextInjectionResult> ClipboardPasteRoute::deliverOverUnsafeClipboard() {
    const auto& logger = environment_.context.logger;
    const auto logUnsafe = [&] {
        logger.error(kUnsafeSnapshotLog, {{"bytes", userSnapshot_.totalBytes}, {"lazy", true}});
    };
    // Only Safari web inputs try the accessibility write; every other surface goes straight to the
    // HUD.
    if (request_.surface != HostSurface::safariWebTextInput) {
        logUnsafe();
        co_return unsafeSnapshotResult();
    }
    const auto outcome = co_await writeAXValue(environment_.context, request_.renderedText, request_.target,
                                               request_.before, request_.anchorIsPress, request_.token);
    // The shadow is invalidated after the write, whether or not it verified.
    invalidateShadow();
    // Partial and failed writes also end in the HUD.
    if (outcome != AccessibilityInjectionOutcome::verified) {
        logger.info("Unsafe clipboard on Safari web composer — AX fallback did not verify; routing to recoverable HUD.",
                    {{"outcome", dispatchOutcomeName(outcome)}});
        logUnsafe();
        co_return unsafeSnapshotResult();
    }
    // Success is recorded before retention decides, against the snapshot's change count, whether
    // the transcript is also kept on the clipboard.
    recordSuccess();
    const auto retention = KeepLastDictationClipboardRuntime::retainLastDictation(
        request_.renderedText, environment_.context.pasteboard, keepLast_, userSnapshot_.capturedChangeCount);
    const auto retentionName = KeepLastDictationClipboardRuntime::caseName(retention);
    logger.info("Unsafe clipboard on Safari web composer — AX-write fallback verified",
                {{"clipboard_retention", retentionName}});
    const bool kept = retention == KeepLastDictationClipboardRuntime::RetentionResult::retained;
    co_return TextInjectionResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected,
                                  kept ? "Injected transcript with Accessibility and kept it on the clipboard."
                                       : "Injected transcript with Accessibility (clipboard preserved).",
                                  "Hidden clipboard unsafe (bytes=" + std::to_string(userSnapshot_.totalBytes) +
                                      ", lazy=true); Safari web AX-write fallback verified. Clipboard retention: " +
                                      std::string(retentionName) + ". Prior shadow invalidated.");
}

void ClipboardPasteRoute::writeTranscript() {
    auto& pasteboard = environment_.context.pasteboard;
    // writeAccepted_ keeps the first write's answer, and guardTargetAndMarkSafari ends the route
    // when it is false.
    writeAccepted_ = environment_.writeTranscript(pastedText_, keepLast_);
    // If the clipboard does not read back the text, it is written once more and that result is
    // ignored.
    if (pasteboard.string() != pastedText_) {
        static_cast<void>(environment_.writeTranscript(pastedText_, keepLast_));
        environment_.context.logger.info("Clipboard mismatch detected before paste; re-set pasteboard");
    }
    // Taken after both writes and passed to every restore and to the terminal recovery.
    changeCountAfterWrite_ = pasteboard.changeCount();
    if (writeAccepted_) {
        environment_.mark(request_.ledger, InjectionLatencyKey::clipboardWritten);
    }
}

// The restore's result is ignored, so a restore that does not happen never stops the route.
void ClipboardPasteRoute::restoreUserClipboard() {
    static_cast<void>(environment_.restoreUserClipboard(userSnapshot_, changeCountAfterWrite_));
}

void ClipboardPasteRoute::invalidateShadow() const {
    // The callback is optional.
    if (request_.invalidateShadow) {
        request_.invalidateShadow();
    }
}

void ClipboardPasteRoute::recordSuccess() const {
    environment_.service.recordSuccessfulInjection(request_.target, request_.shape,
                                                   environment_.context.clocks().wallNow());
}

std::optional<TextInjectionResult> ClipboardPasteRoute::freshAnchorDrift() {
    // Applies only to non-press anchors; press anchors get landingDriftCheck instead.
    if (request_.anchorIsPress) {
        return std::nullopt;
    }
    const auto front = frontmostApplicationIdentity(environment_.context.workspace);
    const auto& target = request_.target;
    // Compares the frontmost application by pid and bundle; on a mismatch the clipboard is
    // restored and the transcript held.
    if (frontmostMatchesTarget(front ? std::optional(front->pid) : std::nullopt, front ? front->bundleID : std::nullopt,
                               target.processIdentifier, target.bundleIdentifier)) {
        return std::nullopt;
    }
    restoreUserClipboard();
    environment_.context.logger.notice(
        "fresh_anchor_drift_aborted_pre_dispatch",
        {{"target_bundle", target.bundleIdentifier.value_or("nil")},
         {"frontmost_bundle", front && front->bundleID ? *front->bundleID : std::string("nil")}});
    return environment_.hold(request_.renderedText,
                             "fresh_anchor_drift_aborted: the fresh target app lost frontmost between planning and ⌘V "
                             "dispatch.",
                             ManualHoldReason::focusChanged, true, true);
}

std::optional<TextInjectionResult> ClipboardPasteRoute::browserDirectFocusDrift() {
    const auto& target = request_.target;
    // Only targets captured by the browser direct-focus rescue are rechecked; the field must still
    // be focused in the frontmost app.
    if (target.provenance != FocusedElementCaptureProvenance::browserDirectFocusRescue ||
        FocusedElementCapture::isStillFocusedInFrontmostApp(environment_.service.captureContext(), target)) {
        return std::nullopt;
    }
    restoreUserClipboard();
    environment_.context.logger.notice("browser_direct_focus_predispatch_drift_aborted",
                                       {{"bundle", target.bundleIdentifier}});
    invalidateShadow();
    auto held = environment_.hold(request_.renderedText,
                                  "browser_direct_focus_drift: the rescued web field is no longer the OS-focused "
                                  "element at ⌘V dispatch.",
                                  ManualHoldReason::focusChanged);
    // Adds direct_focus_predispatch=declined to the hold's capture diagnostics, creating them if
    // they are absent.
    auto diag = held.captureDiag.value_or(DiagnosticFields{});
    diag.insert_or_assign("direct_focus_predispatch", "declined");
    held.captureDiag = std::move(diag);
    return held;
}

std::optional<ClipboardPasteRoute::RouteEnd> ClipboardPasteRoute::postCommandV() {
    const auto& context = environment_.context;
    // The frontmost bundle is taken before the keystroke; the forensic copy is kept only under its
    // flag.
    frontmostBeforeCommandV_ = dispatchFrontmostBundle(context.workspace);
    if (flagOnWhenStored(context.defaults, kClipboardForensicsKey)) {
        forensicFrontmostBeforeCommandV_ = frontmostBeforeCommandV_;
    }
    // Only an observed Electron landing tags its paste: the coordinator's follow-up must not take it for the user's.
    const auto tag = policyActive() ? std::optional<std::int64_t>(kSyntheticEventTag) : std::nullopt;
    // Sent to the application receiver; true means the keystroke was dispatched and the route
    // continues.
    if (environment_.delivery.sendSyntheticCommandV(tag, request_.token, KeystrokeReceiver::application)) {
        return std::nullopt;
    }
    // On failure the clipboard is restored first. An Escape cancel then gives the abort result,
    // and anything else gives no result.
    restoreUserClipboard();
    environment_.mark(request_.ledger, InjectionLatencyKey::clipboardRestored);
    if (request_.token && request_.token->isCancelled) {
        return RouteEnd{abortForEscapeCancel()};
    }
    invalidateShadow();
    return RouteEnd{std::nullopt};
}

void ClipboardPasteRoute::afterCommandV() {
    // The order is ledger mark, callback, early-landing watch, landing observation, then the
    // success bookkeeping.
    if (request_.ledger) {
        request_.ledger->markCmdVDispatched(currentUptimeMillis(environment_.context.clocks()));
    }
    if (request_.onPasteDispatched) {
        request_.onPasteDispatched();
    }
    startEarlyLandingWatch();
    if (request_.landingBox && policyActive()) {
        startLandingObservation();
    }
    recordOrDeferSuccess();
}

void ClipboardPasteRoute::startEarlyLandingWatch() {
    const auto& context = environment_.context;
    // The flag is created only when the watch is enabled, there is no Safari trust or audit paste,
    // the role is not a container, and the process is trusted. Otherwise earlyLanding_ is not set
    // here, and the service is still called with it.
    if (clipboardEarlyLandingWatchEnabled(context.defaults) && !safariTrustPaste_ && !safariAudit_ && !containerRole_ &&
        context.accessibility.isProcessTrusted()) {
        earlyLanding_ = std::make_shared<ClipboardEarlyLandingFlag>();
    }
    earlyLandingTask_ = environment_.service.startEarlyLandingWatch(earlyLanding_, request_.target.element,
                                                                    request_.before, pastedText_);
}

void ClipboardPasteRoute::recordOrDeferSuccess() {
    const bool safari = request_.surface == HostSurface::safariWebTextInput;
    successDeferred_ = false;
    // With Safari eligibility or the dispatched-unverified flag, a Safari input defers success, a
    // non-editable target records nothing, and any other target records now. Without either, only
    // a non-editable target skips the record. For example, an eligible Safari input sets
    // successDeferred_ to true and records nothing yet.
    if (safariEligible_ || flagOnWhenStored(environment_.context.defaults, kSafariDispatchedUnverifiedKey)) {
        if (safari || nonEditableTarget_) {
            successDeferred_ = safari;
            return;
        }
    } else if (nonEditableTarget_) {
        return;
    }
    recordSuccess();
}

} // namespace orvane
