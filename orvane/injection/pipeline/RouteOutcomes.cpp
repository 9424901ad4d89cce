/*
 * Turns the ordinary delivery routes into run results. writeThroughAccessibility runs the value
 * write. On success it records the injection, commits the shadow and applies keep-last clipboard
 * retention; on failure it drops to pasteThroughClipboard. pasteThroughClipboard builds its
 * request with directClipboardRequest and hands the optional result to mapClipboardOutcome.
 * mapClipboardOutcome logs by outcome and drops the planned identity's shadow when the paste was
 * not proven. Shadow updates that the clipboard route makes later go through closures built by
 * onService, which act only while the service still exists.
 */
#include "orvane/injection/pipeline/RouteOutcomes.h"

#include "orvane/injection/pipeline/FinalTargetChecks.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/PlannedDelivery.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/AccessibilityFieldOperations.h"
#include "orvane/injection/routes/AccessibilityValueWriteRoute.h"
#include "orvane/injection/routes/KeepLastDictationClipboardRuntime.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Pasteboard.h"

namespace orvane {
namespace {

namespace keep_last = KeepLastDictationClipboardRuntime;

// This defaults key is one of three conditions for axValueSettable on a Safari web input,
// alongside the host check and the settable probe.
constexpr std::string_view kSafariWebTrustPaste = "safariWebTrustPasteEnabled";

// A closure that acts on the service while it still exists.
template <class Action>
std::function<void()> onService(TextInjectionService& service, Action action) {
    // The service is captured weakly, and the action runs only if lock yields a live service at
    // call time. A paste callback that fires after the service is destroyed does nothing. When the
    // service is not owned by a shared_ptr, weak_from_this is empty and the action never runs.
    return [weak = service.weak_from_this(), action = std::move(action)] {
        if (auto strong = weak.lock()) {
            action(*strong);
        }
    };
}

TextInjectionResult mapClipboardOutcome(const PipelineEnvironment& environment, const InjectionRun& run,
                                        const PlannedDelivery& planned, std::optional<TextInjectionResult> result) {
    const auto& logger = environment.context.logger;
    // An empty result means the clipboard route produced nothing at all. It becomes the
    // deliveryUnavailable hold rather than a failure result.
    if (!result) {
        return environment.hold(planned.payload,
                                "Accessibility and clipboard paste were both unavailable; transcript surfaced via the "
                                "HUD recovery pill.",
                                ManualHoldReason::deliveryUnavailable);
    }
    // The shadow is invalidated by the identity found at planning time, not by the capture. When
    // planning found no identity, nothing is invalidated.
    const auto invalidate = [&] {
        if (planned.boundary.identity) {
            environment.service.shadow().store().invalidate(*planned.boundary.identity);
        }
    };
    // An injected outcome logs the field state afterwards. clipboardReady and dispatchedUnverified
    // drop the shadow, since the field's content is not proven. Secure and empty outcomes only
    // log. The result itself is returned unchanged in every case.
    switch (result->outcome) {
    case TextInjectionOutcome::injected:
        logger.info("Transcript injected through clipboard paste");
        environment.service.logFieldAfter(run.capture, planned.pipelineLabel);
        break;
    case TextInjectionOutcome::clipboardReady:
        logger.info("Clipboard paste was not dispatched or did not verify \u2014 transcript retained for Manual Paste");
        invalidate();
        break;
    case TextInjectionOutcome::dispatchedUnverified:
        logger.info("Clipboard Cmd-V dispatched; target acceptance unverified \u2014 transcript retained on clipboard");
        invalidate();
        break;
    case TextInjectionOutcome::blockedSecureField:
    case TextInjectionOutcome::skippedEmptyTranscript:
        logger.info("Clipboard paste did not produce an injected outcome");
        break;
    }
    return std::move(*result);
}

TextInjectionResult accessibilityWriteSucceeded(const PipelineEnvironment& environment, const InjectionRun& run,
                                                const PlannedDelivery& planned, bool keepLast,
                                                std::int64_t changeCountBefore) {
    const auto& context = environment.context;
    auto& service = environment.service;
    context.logger.info("Transcript injected through Accessibility");
    service.logFieldAfter(run.capture, planned.pipelineLabel);
    // The same wall instant stamps both the success record and the committed shadow.
    const auto now = context.clocks().wallNow();
    service.recordSuccessfulInjection(run.capture, planned.payloadShape, now);
    // The shadow is committed as an accessibility write with no trailing keystroke, which is the
    // final false in the delivery.
    service.shadow().commitInjectionShadow(run.capture, planned.field.snapshot,
                                           {planned.input.field, planned.payload, planned.plan.operation,
                                            ShadowDelivery::accessibilityWrite, planned.payloadShape, false},
                                           now);
    // Retention compares against the change count read before the write. The retention's case name
    // goes into both the log and the result's detail.
    const auto retention =
        keep_last::retainLastDictation(planned.payload, context.pasteboard, keepLast, changeCountBefore);
    const auto retentionName = std::string(keep_last::caseName(retention));
    context.logger.info("Accessibility injection", {{"clipboard_retention", retentionName}});
    return TextInjectionResult(
        TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected,
        "Injected transcript with Accessibility.",
        "AXUIElementSetAttributeValue succeeded on the captured target. Clipboard retention: " + retentionName + ".");
}

} // namespace

ClipboardPasteRequest directClipboardRequest(const PipelineEnvironment& environment, const InjectionRun& run,
                                             const PlannedDelivery& planned) {
    // This overload targets the run's own capture. The four-argument overload accepts another
    // element of the same application.
    return directClipboardRequest(environment, run, planned, run.capture);
}

ClipboardPasteRequest directClipboardRequest(const PipelineEnvironment& environment, const InjectionRun& run,
                                             const PlannedDelivery& planned, const FocusedElementCapture& capture) {
    const auto& context = environment.context;
    const auto& request = run.request;
    // A Safari web host turns on strict verification. It is also the first condition for
    // axValueSettable.
    const bool safariWeb = planned.host() == HostSurface::safariWebTextInput;
    ClipboardPasteRequest paste;
    paste.renderedText = planned.payload;
    paste.terminalText = run.text;
    paste.target = capture;
    paste.before = planned.field.snapshot;
    paste.typeTrailingSpace = planned.plan.deliverTrailingAsKeystroke;
    // Any one of three signals marks the paste as Electron or Chromium: the planned host surface,
    // the capture's host check, or its bundle flag.
    paste.electronOrChromium = planned.host() == HostSurface::electronChatComposer ||
                               capture.isElectronOrChromiumHost() || capture.isElectronBundle;
    paste.surface = planned.host();
    paste.strictVerification = safariWeb;
    // The settable probe reads the element only after the host and flag checks pass, because &&
    // short-circuits.
    paste.axValueSettable = safariWeb && flagOnWhenStored(context.defaults, kSafariWebTrustPaste) &&
                            axValueIsSettable(context.readContext(), capture.element);
    paste.terminalFallbackContext =
        TerminalBlindFinalFallbackContext{run.continuity, planned.rawVerdict, planned.field.classification};
    paste.resolutionStage = run.boxes.resolutionStage;
    paste.shape = planned.payloadShape;
    paste.anchorIsPress = request.anchor.isPress();
    paste.isUndoRestore = request.isUndoRestore;
    paste.onPasteDispatched = request.onPasteDispatched;
    paste.ledger = run.boxes.ledger;
    paste.captureDiag = run.boxes.captureDiag;
    paste.landingBox = run.boxes.electronLanding;
    paste.token = request.cancellationToken;
    const bool keystroke = planned.plan.deliverTrailingAsKeystroke;
    // The shadow delivery records the trailing keystroke when the plan types it. For example, a
    // plan with deliverTrailingAsKeystroke gives clipboardPastePlusTrailingKeystroke with
    // keystroke true.
    const InjectionShadowService::Delivery delivery{planned.input.field,
                                                    planned.payload,
                                                    planned.plan.operation,
                                                    keystroke ? ShadowDelivery::clipboardPastePlusTrailingKeystroke
                                                              : ShadowDelivery::clipboardPaste,
                                                    planned.payloadShape,
                                                    keystroke};
    // The closure copies the capture, the snapshot and the delivery, so it does not depend on run
    // or planned outliving the call. It reads the wall clock when it commits, not when the request
    // is built.
    paste.commitShadow = onService(environment.service, [capture, before = planned.field.snapshot,
                                                         delivery](TextInjectionService& service) {
        service.shadow().commitInjectionShadow(capture, before, delivery, service.deliveryContext().clocks().wallNow());
    });
    // One lambda is wrapped twice, giving two independent closures. Both invalidate the shadow
    // keyed by this capture, unlike mapClipboardOutcome, which keys by the planned identity.
    const auto invalidate = [capture](TextInjectionService& service) { service.shadow().invalidate(capture); };
    paste.invalidateShadow = onService(environment.service, invalidate);
    paste.invalidateSecondShadow = onService(environment.service, invalidate);
    return paste;
}

concurrency::Task<TextInjectionResult> pasteThroughClipboard(const PipelineEnvironment& environment,
                                                             const InjectionRun& run, const PlannedDelivery& planned) {
    // An application that has exited is held as targetExited before the clipboard is touched.
    if (!isApplicationRunning(environment.context.workspace, run.capture.processIdentifier)) {
        co_return environment.hold(planned.payload, "The original target application is no longer running.",
                                   ManualHoldReason::targetExited);
    }
    auto result = co_await pasteViaClipboard(environment, directClipboardRequest(environment, run, planned));
    co_return mapClipboardOutcome(environment, run, planned, std::move(result));
}

concurrency::Task<TextInjectionResult> writeThroughAccessibility(const PipelineEnvironment& environment,
                                                                 const InjectionRun& run,
                                                                 const PlannedDelivery& planned) {
    const auto& context = environment.context;
    const bool keepLast = keep_last::isEnabled(context.defaults);
    // The change count is read only when keep-last is on. Otherwise 0 is passed along with
    // keepLast false.
    const auto changeCountBefore = keepLast ? context.pasteboard.changeCount() : 0;
    const auto outcome = co_await writeAXValue(context, planned.payload, run.capture, planned.field.snapshot,
                                               run.request.anchor.isPress(), run.request.cancellationToken);
    // verified is the only success. partiallyApplied is held, not retried through the clipboard.
    // failed falls to the clipboard paste, which rechecks that the application is running.
    switch (outcome) {
    case AccessibilityInjectionOutcome::verified:
        co_return accessibilityWriteSucceeded(environment, run, planned, keepLast, changeCountBefore);
    case AccessibilityInjectionOutcome::partiallyApplied:
        context.logger.error("Accessibility write was partially applied. Routing to Manual Paste.");
        co_return environment.hold(planned.payload,
                                   "Accessibility write was partially applied by the target app; user can paste "
                                   "manually if needed.",
                                   ManualHoldReason::partialWrite);
    case AccessibilityInjectionOutcome::failed:
        break;
    }
    co_return co_await pasteThroughClipboard(environment, run, planned);
}

} // namespace orvane
