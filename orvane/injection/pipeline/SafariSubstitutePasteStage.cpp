/*
 * Pastes the transcript into a substitute element of the captured application, such as a Safari
 * page composer, once the aborted plan has focused it. The capture is rebuilt around the
 * substitute's element, role and subrole. The plan copy is retargeted with a fresh snapshot, field
 * evidence, Safari web host and shadow identity. The ordinary direct clipboard request is then
 * narrowed to a strict paste with no extras. A focus that did not take, a secure or unanswering
 * element, or an empty paste result all end in finishAbortWithoutRoute on the original plan.
 */
#include "orvane/injection/pipeline/SafariSubstitutePasteStage.h"

#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/PlannedDelivery.h"
#include "orvane/injection/pipeline/RouteChoiceStage.h"
#include "orvane/injection/pipeline/RouteOutcomes.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/ClipboardPasteRoute.h"
#include "orvane/injection/targeting/AXReadHelpers.h"

namespace orvane {
namespace {

// Only the application's identity fields come from the original capture, and the element, role and
// subrole come from the substitute. Every other field keeps its default-constructed value.
FocusedElementCapture substituteCapture(const FocusedElementCapture& capture,
                                        const SafariColdInjectResolution& substitute) {
    FocusedElementCapture replaced;
    replaced.element = substitute.element;
    replaced.application = capture.application;
    replaced.processIdentifier = capture.processIdentifier;
    replaced.applicationName = capture.applicationName;
    replaced.bundleIdentifier = capture.bundleIdentifier;
    replaced.role = substitute.role;
    replaced.subrole = substitute.subrole;
    return replaced;
}

// The focus moved to the substitute: its "AXFocused" reads true.
bool focusTook(const AXReadContext& read, const platform::AXElement& element) {
    // A read that yields nothing, or a value that is not a boolean, counts as not focused.
    const auto focused = timedAXCopyAttributeValue(read, element, platform::ax_attribute::focused);
    const auto value = focused ? focused->asBool() : std::nullopt;
    return value && *value;
}

} // namespace

concurrency::Task<TextInjectionResult> pasteIntoSafariSubstitute(const PipelineEnvironment& environment,
                                                                 const InjectionRun& run,
                                                                 const PlannedDelivery& planned,
                                                                 SafariColdInjectResolution substitute) {
    const auto read = environment.readContext();
    const auto& logger = environment.context.logger;
    const bool took = focusTook(read, substitute.element);
    const auto replaced = substituteCapture(run.capture, substitute);
    // The substitute must have taken the focus, must not be a secure field, and must still answer
    // a role read. The focus read happens first, before the capture is rebuilt.
    const bool injectable = took && !replaced.isSecureTextField() &&
                            timedAXCopyAttributeValue(read, replaced.element, platform::ax_attribute::role).has_value();
    if (!injectable) {
        run.diagnose("cap_force_abort_focus", "failed_manual");
        logger.error("safari_cold_substitute skip=not_injectable", {{"focus_took", took ? "yes" : "no"}});
        // The last resort uses the original plan and capture, not the substitute.
        co_return finishAbortWithoutRoute(environment, run, planned);
    }
    run.diagnose("cap_force_abort_focus", "took");
    logger.error("safari_cold_substitute injecting focus_took=yes", {{"role", replaced.role}});

    // The direct route's request, turned to the substitute as a Safari web input.
    auto retargeted = planned;
    retargeted.field.snapshot = AccessibilityTextSnapshot::read(read, replaced.element);
    retargeted.input.field = retargeted.field.snapshot.fieldEvidence(replaced.bundleIdentifier);
    retargeted.field.classification.host = HostSurface::safariWebTextInput;
    retargeted.boundary.identity = environment.service.shadow().targetIdentity(replaced);
    auto request = directClipboardRequest(environment, run, retargeted, replaced);
    // Strict verification is forced. The Electron flag, trailing keystroke, settable shortcut,
    // terminal fallback and eligibility, dispatched callback and landing box are all cleared from
    // the request.
    request.electronOrChromium = false;
    request.strictVerification = true;
    request.typeTrailingSpace = false;
    request.axValueSettable = false;
    request.terminalFallbackContext.reset();
    request.terminalEligibility.reset();
    request.onPasteDispatched = {};
    request.landingBox = nullptr;
    // An empty paste result does not end the run; it goes to the last resort below.
    if (auto result = co_await pasteViaClipboard(environment, std::move(request))) {
        co_return std::move(*result);
    }
    co_return finishAbortWithoutRoute(environment, run, planned);
}

} // namespace orvane
