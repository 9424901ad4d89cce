/*
 * Runs after the target application has been activated. checkAfterActivation records whether the
 * target is ready. For a ready Safari container focus, it may also run the cold-container
 * preflight, and a resolved preflight forces the plan to abort. guardTerminalAfterActivation sends
 * terminal targets to the blind paste and holds integrated terminals elsewhere in the HUD.
 * focusSafariSubstitute later reuses the preflight's composer, or searches for one afresh, and
 * gives it the focus. The PostActivationChecks value that checkAfterActivation returns is the
 * state shared with focusSafariSubstitute, so checkAfterActivation must run first.
 */
#include "orvane/injection/pipeline/PostActivationChecksStage.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/rescues/SafariColdAXProbe.h"
#include "orvane/injection/rescues/SafariColdInjectSubstitute.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/TerminalBlindPasteRoute.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Caps the preflight's window lookup at 0.05 seconds. The lookup may come back empty, and the
// search still runs without a window root.
constexpr float kSafariWindowReadTimeoutSeconds = 0.05f;
// Time the substitute composer is given to take the focus before focusSafariSubstitute returns it.
constexpr concurrency::Duration kSubstituteFocusSettle = 50ms;

// A capture with no bundle identifier is never treated as Safari.
bool isSafari(const FocusedElementCapture& capture) {
    return capture.bundleIdentifier &&
           SafariColdInjectSubstitute::safariBundleIDs().contains(*capture.bundleIdentifier);
}

// An absent role never matches, so captures without a role skip every container path.
bool roleIn(const std::optional<std::string>& role, const std::set<std::string, std::less<>>& roles) {
    return role && roles.contains(*role);
}

// All four conditions must hold for the search to run: both switches stored on, a Safari bundle,
// and a role in the substitute's container set. Any miss yields notAttempted, which leaves
// forcedAbort false.
ColdContainerPreflight safariPreflight(const PipelineEnvironment& environment, const InjectionRun& run) {
    const auto& capture = run.capture;
    const auto& defaults = environment.context.defaults;
    if (!flagOnWhenStored(defaults, injection_flag_key::safariColdContainerAbort) ||
        !flagOnWhenStored(defaults, injection_flag_key::safariColdInjectSubstitute) || !isSafari(capture) ||
        !roleIn(capture.role, SafariColdInjectSubstitute::containerRoles())) {
        run.diagnose("cap_force_abort", "not_attempted");
        return ColdContainerPreflight::notAttempted();
    }
    const auto window = axWindowOfElement(environment.readContext(), capture.element, kSafariWindowReadTimeoutSeconds);
    auto resolution = environment.rescues.safariColdSubstitute(capture, window);
    // A search that finds nothing is recorded as resolveNil. safariSubstitute treats that as final
    // and does not search again.
    if (!resolution) {
        run.diagnose("cap_force_abort", "preflight_nil");
        return ColdContainerPreflight::resolveNil();
    }
    environment.context.logger.error("safari_cold_container_abort forced=yes",
                                     {{"role", capture.role}, {"window_rooted", window.has_value()}});
    run.diagnose("cap_force_abort", "forced");
    // A resolved preflight makes forcedAbort true, which turns focusStable false in
    // checkAfterActivation.
    return ColdContainerPreflight::resolved(std::move(*resolution));
}

// The composer the abort may go to: the preflight's, or one searched for now.
std::optional<SafariColdInjectResolution>
safariSubstitute(const PipelineEnvironment& environment, const InjectionRun& run, const PostActivationChecks& checks) {
    const auto& capture = run.capture;
    const auto& defaults = environment.context.defaults;
    // This uses the classifier's container set, not the substitute's containerRoles set that the
    // preflight checks, so the two paths may accept different roles.
    const bool container = roleIn(capture.role, HostSurfaceClassifier::containerRoleSet());
    if (checks.preflight.kind() == ColdContainerPreflight::Kind::resolveNil) {
        return std::nullopt;
    }
    // Reuses the composer found by the forced preflight instead of searching a second time.
    if (checks.preflight.kind() == ColdContainerPreflight::Kind::resolved) {
        return checks.preflight.resolution();
    }
    // The probe's result is discarded. It runs only for its own side effects, and only when the
    // preflight was never attempted.
    if (flagOnWhenStored(defaults, injection_flag_key::safariColdAXProbe) && isSafari(capture) && container) {
        static_cast<void>(environment.rescues.safariColdProbe(capture));
    }
    // The fresh search also excludes secure text fields and passes no window root. The preflight
    // instead roots its search at the window it read.
    if (!flagOnWhenStored(defaults, injection_flag_key::safariColdInjectSubstitute) || !isSafari(capture) ||
        !container || capture.isSecureTextField()) {
        return std::nullopt;
    }
    return environment.rescues.safariColdSubstitute(capture, std::nullopt);
}

} // namespace

PostActivationChecks checkAfterActivation(const PipelineEnvironment& environment, const InjectionRun& run) {
    PostActivationChecks checks;
    // A secure target skips both the readiness check and the preflight, so the defaults of ready
    // and focusStable, both true, are returned.
    if (run.isSecureTarget) {
        run.diagnose("cap_force_abort", "not_attempted");
        return checks;
    }
    checks.ready = environment.service.isAutomaticTargetReady(run.capture, run.telegramFieldSurface);
    if (const auto& ledger = run.boxes.ledger) {
        // The fact is stored as the string "true" or "false".
        ledger->setFact(InjectionLatencyKey::activationReadyAfter, checks.ready ? "true" : "false");
    }
    // The preflight is attempted only on a ready target. A target that is not ready gets the same
    // "not_attempted" diagnostic as a secure target.
    if (checks.ready) {
        checks.preflight = safariPreflight(environment, run);
    } else {
        run.diagnose("cap_force_abort", "not_attempted");
    }
    // Example: ready with a resolved preflight gives true && !true = false, and not ready gives
    // false whatever the preflight says.
    checks.focusStable = checks.ready && !checks.forcedAbort();
    return checks;
}

std::optional<TextInjectionResult>
guardTerminalAfterActivation(const PipelineEnvironment& environment, const InjectionRun& run,
                             const HostSurfaceClassifier::InjectionClassification& classification) {
    const auto& capture = run.capture;
    const auto& bundle = capture.bundleIdentifier;
    const bool terminalBundle = HostSurfaceClassifier::isTerminalTarget(capture);
    // A terminal host whose bundle is not a terminal target and that has no positive terminal
    // evidence returns none here. It is neither pasted into nor held.
    if (bundle && isTerminalHost(capture)) {
        if (!terminalBundle && !classification.positiveTerminalEvidence) {
            return std::nullopt;
        }
        run.diagnose("integrated_terminal_guard", "single_paste_post_activation");
        // The sink receives the raw text only when no server formatting is available. In that case
        // the text about to be pasted is the rendered text.
        if (!run.request.serverFormattingAvailable && run.request.onRenderedText) {
            run.request.onRenderedText(run.text);
        }
        return terminalBlindPaste(environment, run.text, capture, classification, run.continuity,
                                  run.request.cancellationToken, run.boxes.ledger);
    }
    // Reached only when the bundle is absent or the host is not a terminal host. Positive evidence
    // without a terminal bundle means an integrated terminal, which is held.
    if (!classification.positiveTerminalEvidence || terminalBundle) {
        return std::nullopt;
    }
    run.diagnose("integrated_terminal_guard", "copy_only_hud_post_activation");
    environment.context.logger.notice("integrated_terminal_guard automatic injection blocked after activation",
                                      {{"bundle", bundle}});
    return environment.hold(run.text, "Integrated terminal detected; automatic insertion was blocked before paste.",
                            ManualHoldReason::unsafeTarget, true, false);
}

concurrency::Task<std::optional<SafariColdInjectResolution>>
focusSafariSubstitute(const PipelineEnvironment& environment, const InjectionRun& run,
                      const PostActivationChecks& checks) {
    auto resolution = safariSubstitute(environment, run, checks);
    if (!resolution) {
        co_return std::nullopt;
    }
    // The staleness check runs only after a forced preflight. A composer found by a fresh search
    // in this call is focused without it.
    if (checks.forcedAbort() &&
        !FocusedElementCapture::isStillFocusedInFrontmostApp(environment.service.captureContext(), run.capture)) {
        run.diagnose("cap_force_abort_focus", "stale_capture_manual");
        environment.context.logger.error("safari_cold_substitute skip=stale_capture (focus moved after preflight)");
        co_return std::nullopt;
    }
    run.diagnose("cap_resolved_focused", resolution->focused ? "true" : "false");
    // The outcome of setting the focus attribute is ignored, so the composer is returned even if
    // the focus change failed.
    static_cast<void>(environment.context.accessibility.setAttributeValue(resolution->element,
                                                                          platform::ax_attribute::focused, true));
    // The 50 ms settle completes even when the request is cancelled, so the caller always gets the
    // composer after the full pause.
    co_await concurrency::sleepForIgnoringCancellation(kSubstituteFocusSettle);
    co_return resolution;
}

} // namespace orvane
