// The clipboard route's blocks for Electron chat composers and Safari web inputs: the composer focus rescue and its
// diagnostics, the guard against pasting into a non-editable target with its guarded final recovery, the Safari trust
// marks, the browser re-probe candidates, and the Electron landing measurement before the paste and its observation
// after it.
#include "orvane/injection/pipeline/TextInjectionService.h"

#include "orvane/injection/rescues/ElectronLandingCredibility.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/rescues/WedgeAXTelemetry.h"
#include "orvane/injection/routes/AccessibilityFieldOperations.h"
#include "orvane/injection/routes/ClipboardPasteRouteSteps.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/TerminalBlindPasteRoute.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/injection/targeting/InjectionShadow.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Messaging timeout put on the candidate and focused elements while their landing baselines are
// read; cleanUp sets them back to 1.0 s.
constexpr float kLandingMeasureTimeoutSeconds = 0.25f;
// Time allowed from the timeout install until the focused baseline may start, so the candidate's
// read can use it up.
constexpr concurrency::Duration kLandingBaselineBudget = 300ms;
// Bounds for the Safari re-probe walk: the time budget, the element count and the tree depth.
constexpr concurrency::Duration kReprobeCollectionBudget = 300ms;
constexpr int kReprobeMaximumElements = 250;
constexpr int kReprobeMaximumDepth = 12;
// Window, in ms, passed to installObserverSpike right after the paste.
constexpr std::int64_t kObserverSpikeWindowMs = 2000;
// Defaults keys, each read through flagOnWhenStored.
constexpr std::string_view kDirectComposerProbeKey = "electronLandingDirectComposerProbeEnabled";
constexpr std::string_view kElectronInjectDiagKey = "electronInjectDiagEnabled";
constexpr std::string_view kSafariTrustPasteKey = "safariWebTrustPasteEnabled";
constexpr std::string_view kSafariTrustPasteAuditKey = "safariWebTrustPasteAuditEnabled";
constexpr std::string_view kBrowserVerifyReprobeKey = "browserVerifyReprobeEnabled";

// Log text for the rescue's write: skipped by the no-write policy, skipped by a veto, or performed
// with its result.
std::string composerWriteText(const FocusRescueAttempt::WriteDisposition& disposition) {
    if (disposition.isSkippedNoWrite()) {
        return "skipped_ab";
    }
    if (disposition.isSkippedVeto()) {
        return "skipped_veto";
    }
    return disposition.succeeded() ? "performed_ok" : "performed_failed";
}

// A rescue counts as concluded unless it performed a write that failed. Skipped writes count as
// concluded, because the policy chose not to move focus.
bool composerRescueConcluded(const FocusRescueAttempt& attempt) {
    return !(attempt.writeDisposition.isPerformed() && !attempt.writeDisposition.succeeded());
}

// Gives nullopt when the candidate is plausible, otherwise its veto reasons. Both the diagnostics
// and enforceChecks use this.
std::optional<std::vector<std::string>> composerVetoReasons(const ElectronLandingCredibility::Verdict& verdict) {
    return verdict.isPlausible() ? std::nullopt : std::optional(verdict.reasons());
}

// Maps the tree probe onto telemetry health classes; note that a cold tree reports triggerRole.
// The trailing return covers values outside the enum.
AXHealthClass composerHealthClass(ComposerTreeProbe::Kind kind) {
    switch (kind) {
    case ComposerTreeProbe::Kind::notRun:
        return AXHealthClass::notWalked;
    case ComposerTreeProbe::Kind::alive:
        return AXHealthClass::ok;
    case ComposerTreeProbe::Kind::cold:
        return AXHealthClass::triggerRole;
    case ComposerTreeProbe::Kind::dead:
        return AXHealthClass::axDead;
    case ComposerTreeProbe::Kind::untrusted:
        return AXHealthClass::axUnavailable;
    }
    return AXHealthClass::notWalked;
}

// Only abNoWrite and enforceFailOpen change the write mode; every other policy writes.
InjectTimeRescues::FocusWriteMode composerWriteMode(ElectronPastePolicyState policy) {
    switch (policy) {
    case ElectronPastePolicyState::abNoWrite:
        return InjectTimeRescues::FocusWriteMode::noWrite;
    case ElectronPastePolicyState::enforceFailOpen:
        return InjectTimeRescues::FocusWriteMode::writeUnlessVetoed;
    case ElectronPastePolicyState::abWrite:
    case ElectronPastePolicyState::shadowObserve:
    case ElectronPastePolicyState::legacy:
        break;
    }
    return InjectTimeRescues::FocusWriteMode::write;
}

// Missing strings are logged as the literal nil.
std::string composerNilOr(const std::optional<std::string>& text) {
    return text.value_or("nil");
}

} // namespace

// Non-null only when the policy path of runComposerFocusRescue stored an outcome that is an
// attempt.
const FocusRescueAttempt* ClipboardPasteRoute::rescueAttempt() const {
    return rescueOutcome_ ? rescueOutcome_->asAttempt() : nullptr;
}

// 1. The composer focus rescue: true when it concluded (the focus now sits on the composer, or the policy chose not to
// move it).
bool ClipboardPasteRoute::runComposerFocusRescue() {
    const auto& target = request_.target;
    auto& rescues = environment_.rescues;
    // Cleared so that the diagnostics reflect only this call.
    treeProbe_ = {};
    geoSummary_.reset();
    // Without an active policy the legacy rescue's bool is the answer, and rescueOutcome_ is not
    // set on this path.
    if (!policyActive()) {
        return rescues.rescueFocus(target.bundleIdentifier, target.processIdentifier, target.element, target.role,
                                   target.subrole, treeProbe_, geoSummary_);
    }
    rescueOutcome_ = rescues.attempt(target.bundleIdentifier, target.processIdentifier, target.element, target.role,
                                     target.subrole, composerWriteMode(policy_), treeProbe_, geoSummary_);
    // A not-applicable outcome counts as not concluded. A captured text role arms the direct
    // composer probe when its defaults flag is on.
    if (const auto* reason = rescueOutcome_->notApplicableReason()) {
        setLandingValue("elp_rescue", *reason);
        directProbeDue_ =
            *reason == "captured_role_text" && flagOnWhenStored(environment_.context.defaults, kDirectComposerProbeKey);
        return false;
    }
    // When this returns true, steps() waits 50 ms and sets afterRescue_.
    return composerRescueConcluded(*rescueOutcome_->asAttempt());
}

// 2. What the rescue and the direct probe found, and how the tree looked.
void ClipboardPasteRoute::writeRescueDiagnostics() {
    // These fields land only in the landing box; setLandingValue drops them when there is no box.
    if (const auto* attempt = rescueAttempt()) {
        const auto& study = attempt->study;
        setLandingValue("elp_rescue", "found");
        setLandingValue("elp_rescue_strategy", attempt->strategy);
        setLandingValue("elp_write", composerWriteText(attempt->writeDisposition));
        setLandingValue("elp_candidate_role", composerNilOr(attempt->candidateRole));
        setLandingValue("elp_candidate_subrole", composerNilOr(study.subrole));
        // The identifier and role description are truncated for the log before the nil fallback is
        // applied.
        setLandingValue("elp_candidate_identifier",
                        composerNilOr(TextInjectionService::truncatedForLog(study.identifier)));
        setLandingValue("elp_candidate_role_desc",
                        composerNilOr(TextInjectionService::truncatedForLog(study.rawRoleDescription)));
        setLandingValue("elp_candidate_enabled", std::string(rawValue(study.enabled)));
        setLandingValue("elp_candidate_focused_before", std::string(rawValue(study.focusedBefore)));
        setLandingValue("elp_candidate_focused_after", std::string(rawValue(study.focusedAfter)));
        if (attempt->geo) {
            setLandingValue("elp_candidate_geo", AXGeoProbeSummary::candidateText(*attempt->geo));
        }
        setLandingValue("elp_would_veto",
                        ElectronLandingCredibility::reasonsText(composerVetoReasons(attempt->credibility)));
        // Records only whether a frozen window was captured; enforceChecks later checks the
        // dispatch window against it.
        setLandingValue("elp_frozen_window", attempt->frozenWindow ? "ok" : "nil");
    }
    // The probe is armed only on the not-applicable path, which returns false. So afterRescue_ is
    // false whenever an armed probe reaches this point in steps().
    if (directProbeDue_ && !afterRescue_) {
        writeDirectProbeFields();
    }
    // Capture diagnostics are written on every call, after the landing fields.
    writeCaptureDiagnostics();
}

// Probes the captured element directly and logs its status, verdict, negative veto, geo token,
// on-screen state and placeholder. The identifier is logged only when it is non-empty, and
// truncated.
void ClipboardPasteRoute::writeDirectProbeFields() {
    const auto& target = request_.target;
    const auto probe =
        environment_.rescues.probeDirectComposer(target.element, target.processIdentifier, target.role, target.subrole);
    setLandingValue("elp_direct_probe", std::string(rawValue(probe.status)));
    setLandingValue("elp_direct_verdict", std::string(rawValue(probe.verdict)));
    setLandingValue("elp_direct_neg", probe.negativeVeto);
    setLandingValue("elp_direct_geo", probe.geoToken);
    setLandingValue("elp_direct_onscreen", std::string(rawValue(probe.onScreen)));
    setLandingValue("elp_direct_placeholder", probe.hasPlaceholder ? "yes" : "no");
    if (probe.identifier && !probe.identifier->empty()) {
        setLandingValue("elp_direct_ident", *TextInjectionService::truncatedForLog(probe.identifier));
    }
}

void ClipboardPasteRoute::writeCaptureDiagnostics() {
    // With no capture-diagnostics sink there is nothing to merge into.
    if (!request_.captureDiag) {
        return;
    }
    auto& values = request_.captureDiag->values;
    // Health and wedge fields are merged only when the tree probe ran. The wedge tracker gets the
    // pid, the launch date if the app is still listed, and whether the tree read as dead.
    if (treeProbe_.kind != ComposerTreeProbe::Kind::notRun) {
        const auto healthClass = composerHealthClass(treeProbe_.kind);
        TextInjectionService::mergeDiagnosticFields(
            values, axHealthFields(healthClass, treeProbe_.axErrorCount, treeProbe_.rolesSeenEmpty));
        const auto pid = request_.target.processIdentifier;
        const auto running = environment_.context.workspace.runningApplication(pid);
        TextInjectionService::mergeDiagnosticFields(
            values, environment_.delivery.wedgeTracker().observe(pid, running ? running->launchDate : std::nullopt,
                                                                 healthClass == AXHealthClass::axDead));
    }
    // Geo telemetry is merged independently of the tree probe.
    if (geoSummary_) {
        TextInjectionService::mergeDiagnosticFields(values, AXGeoProbeSummary::telemetryFields(*geoSummary_));
    }
}

// 3. A target that is no text field gets no ordinary Command-V; a refused write ends the route; Safari inputs get
// their trust marks.
std::optional<ClipboardPasteRoute::RouteEnd> ClipboardPasteRoute::guardTargetAndMarkSafari() {
    const auto& context = environment_.context;
    const auto& target = request_.target;
    // Non-editable means three things hold: no rescue concluded, the target is Electron or
    // Chromium, and its role is missing or outside the editable set. For example, an Electron
    // window role sets this without a rescue but not after one.
    nonEditableTarget_ = !afterRescue_ && request_.electronOrChromium &&
                         (!target.role || !HostSurfaceClassifier::editableRoleSet().contains(*target.role));
    // A window-shaped target of this one host family is exempt from the non-editable guard: the
    // paste goes ahead and relies on the app's own first responder.
    const bool notionWindow = isNotionWindowTarget(target.bundleIdentifier, target.role, nonEditableTarget_);
    if (notionWindow) {
        context.logger.notice("Force-synthetic-paste (notion): AX target window-shaped / dark; trusting Cocoa first "
                              "responder. Risk: alert beep if user not in text input.",
                              {{"bundle", target.bundleIdentifier}, {"ax_role", target.role}});
    }
    const bool trustFlag = flagOnWhenStored(context.defaults, kSafariTrustPasteKey);
    const bool auditFlag = flagOnWhenStored(context.defaults, kSafariTrustPasteAuditKey);
    // Safari eligibility needs the trust flag, the Safari web input surface and a settable AX
    // value.
    safariEligible_ = trustFlag && request_.surface == HostSurface::safariWebTextInput && request_.axValueSettable;
    // A refused transcript write ends the route with no result, after the user's clipboard is put
    // back and the shadow invalidated.
    if (!writeAccepted_) {
        restoreUserClipboard();
        invalidateShadow();
        return RouteEnd{std::nullopt};
    }
    // Non-editable targets get the guarded recovery instead of Command-V, unless exempted above.
    if (nonEditableTarget_ && !notionWindow) {
        return RouteEnd{guardedFinalRecovery()};
    }
    // Electron or Chromium targets always trust-paste. For an eligible Safari input, the audit
    // flag swaps trust for audit. For example, with trust and audit flags on and a non-Electron
    // target, safariTrustPaste_ is false and safariAudit_ is true.
    if (safariEligible_) {
        safariTrustPaste_ = request_.electronOrChromium || !auditFlag;
        safariAudit_ = auditFlag;
    } else {
        safariTrustPaste_ = request_.electronOrChromium;
        safariAudit_ = false;
    }
    // nullopt lets steps() continue toward the paste.
    return std::nullopt;
}

// The last resort for a non-editable target: a guarded terminal blind paste when the target is eligible, otherwise
// the transcript stays on the clipboard for the user's own Command-V.
TextInjectionResult ClipboardPasteRoute::guardedFinalRecovery() {
    const auto& context = environment_.context;
    const auto& target = request_.target;
    context.logger.error("Skipping ordinary synthetic ⌘V — captured AX target is not a text input and focus rescue is "
                         "unavailable; evaluating guarded final recovery before Manual Paste",
                         {{"role", target.role}, {"bundle", target.bundleIdentifier}});
    std::optional<DiagnosticFields> electronDiag;
    // Electron diagnostics are gathered only with their flag on and an Electron bundle, and they
    // are attached to either result.
    if (flagOnWhenStored(context.defaults, kElectronInjectDiagKey) && target.isElectronBundle) {
        electronDiag = electronDiagnosticFields(context.readContext(), context.workspace, target,
                                                "skip_synthetic_unresolved_non_input");
    }
    const auto& fallback = request_.terminalFallbackContext;
    const auto eligibility = terminalBlindFinalFallbackEligibility(context.readContext(), context.defaults,
                                                                   request_.terminalEligibility, fallback, target);
    // Both candidate notices are logged only when a fallback context exists.
    if (fallback) {
        context.logger.notice("terminal_blind_candidate", {{"source", "ordinary_final"}});
        context.logger.notice("terminal_blind_candidate",
                              {{"eligibility", eligibility ? "yes" : "no"},
                               {"scope", terminal_blind_scope::finalNoFieldSelected},
                               {"continuity", rawValue(fallback->preactivationContinuity)}});
    }
    // When not eligible, the transcript stays on the clipboard and the result asks the user to
    // paste by hand.
    if (!eligibility) {
        return TextInjectionResult(
            TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady,
            "Click into the text field, then ⌘V to paste.",
            "Captured AX role was " + composerNilOr(target.role) + " on " + composerNilOr(target.bundleIdentifier) +
                "; ElectronComposerFocusRescue did not move focus to a text input. Skipped synthetic ⌘V to avoid "
                "macOS system alert sound on a non-text responder.",
            {.electronDiag = electronDiag});
    }
    auto& pasteboard = context.pasteboard;
    // If the terminal text differs from what was pasted, and the clipboard still holds this
    // route's transcript, the clipboard is rewritten with the terminal text and the change count
    // refreshed. If the user has changed the clipboard meanwhile, it is left alone.
    if (request_.terminalText != pastedText_ &&
        pasteboardStillHoldsTranscript(pasteboard, changeCountAfterWrite_, pastedText_) &&
        environment_.writeTranscript(request_.terminalText, keepLast_)) {
        changeCountAfterWrite_ = pasteboard.changeCount();
    }
    // The user's snapshot and the latest change count are handed to the blind paste.
    return dispatchTerminalBlindPaste(environment_, request_.terminalText, *eligibility, userSnapshot_,
                                      changeCountAfterWrite_, electronDiag, request_.token, request_.ledger, false);
}

// 4. The text inputs under a Safari container whose field reads empty, so that a read-back that fails can look again.
void ClipboardPasteRoute::collectReprobeCandidates() {
    const auto& before = request_.before;
    // Empty means neither the value nor the count shows content; a reading that is missing counts
    // as empty.
    const bool empty = (!before.currentValue || utf16Length(*before.currentValue) == 0) &&
                       (!before.numberOfCharacters || *before.numberOfCharacters == 0);
    // The re-probe runs only with its flag on, no trust paste, a container role, a Safari host and
    // an empty field.
    if (!flagOnWhenStored(environment_.context.defaults, kBrowserVerifyReprobeKey) || safariTrustPaste_ ||
        !containerRole_ || !isInHostFamily(HostFamily::safari, request_.target.bundleIdentifier) || !empty) {
        return;
    }
    // The walk is bounded to 250 elements, depth 12, and 300 ms from now.
    reprobeCandidates_ = environment_.rescues.collectReprobeCandidates(
        request_.target.element, kReprobeMaximumElements, kReprobeMaximumDepth,
        environment_.context.clocks().continuousNow() + kReprobeCollectionBudget);
}

// 5. Under an active landing policy: the baselines of the candidate and the focused element, the enforce checks and
// the drift check after the measurement.
std::optional<TextInjectionResult> ClipboardPasteRoute::measureLandingBeforeDispatch() {
    // Measures only with a landing box under an active policy.
    if (!request_.landingBox || !policyActive()) {
        return std::nullopt;
    }
    // A dead tree is not read again, but the enforce and drift checks still run.
    if (treeProbe_.kind == ComposerTreeProbe::Kind::dead) {
        setLandingValue("elp_obs", "skipped_wedge");
    } else {
        takeLandingBaselines();
    }
    // An enforce hold takes precedence over the drift check.
    if (auto held = enforceChecks()) {
        return held;
    }
    return landingDriftCheck();
}

void ClipboardPasteRoute::takeLandingBaselines() {
    const auto& context = environment_.context;
    auto& accessibility = context.accessibility;
    if (const auto* attempt = rescueAttempt()) {
        candidateHandle_ = attempt->candidate;
    }
    // Reads the focused element from the application element of the target process.
    focusedHandle_ = axElementAttribute(context.readContext(), platform::ax_attribute::focusedUIElement,
                                        accessibility.applicationElement(request_.target.processIdentifier));
    // When both handles name the same element, only the candidate is kept, so it is not measured
    // twice.
    if (candidateHandle_ && focusedHandle_ && *candidateHandle_ == *focusedHandle_) {
        setLandingValue("elp_obs_handles_equal", "true");
        focusedHandle_.reset();
    }
    std::vector<platform::AXElement> lowered;
    // Lowers the timeout on each present handle. The first failure restores the ones already
    // lowered and skips every baseline, leaving loweredElements_ unchanged.
    for (const auto* handle : {&candidateHandle_, &focusedHandle_}) {
        if (!*handle) {
            continue;
        }
        if (accessibility.setMessagingTimeout(**handle, kLandingMeasureTimeoutSeconds) != platform::AXError::success) {
            restoreAXMessagingTimeouts(accessibility, lowered);
            setLandingValue("elp_obs_timeout_install", "failed");
            setLandingValue("elp_obs", "skipped_timeout");
            return;
        }
        lowered.push_back(**handle);
    }
    // With no handles there is nothing to measure.
    if (lowered.empty()) {
        setLandingValue("elp_obs", "skipped_no_handles");
        return;
    }
    // Stored so that cleanUp sets these timeouts back to 1.0 s when the route ends.
    loweredElements_ = std::move(lowered);
    setLandingValue("elp_obs_timeout_install", "ok");
    // The budget starts once the timeouts are set. The candidate is always read, and the focused
    // element only if time is left. For example, a 320 ms candidate read skips the focused
    // baseline.
    const auto deadline = context.clocks().continuousNow() + kLandingBaselineBudget;
    if (candidateHandle_) {
        candidateBaseline_ = environment_.rescues.captureLandingBaseline(*candidateHandle_);
        if (candidateBaseline_) {
            setLandingValue("elp_base_candidate", candidateBaseline_->description());
        }
    }
    if (focusedHandle_) {
        if (context.clocks().continuousNow() < deadline) {
            focusedBaseline_ = environment_.rescues.captureLandingBaseline(*focusedHandle_);
            if (focusedBaseline_) {
                setLandingValue("elp_base_focused", focusedBaseline_->description());
            }
        } else {
            setLandingValue("elp_base_focused", "skipped_budget");
        }
    }
}

std::optional<TextInjectionResult> ClipboardPasteRoute::enforceChecks() {
    const auto* attempt = rescueAttempt();
    // Only enforceFailOpen with a rescue attempt enforces; other policies only observe.
    if (policy_ != ElectronPastePolicyState::enforceFailOpen || !attempt) {
        return std::nullopt;
    }
    const auto& context = environment_.context;
    // When the pre-dispatch window check returns a reason, the clipboard is restored and the
    // transcript is held as an unsafe target.
    if (const auto reason =
            dispatchWindowCheck(context.readContext(), context.workspace, request_.target, attempt->frozenWindow)) {
        restoreUserClipboard();
        setLandingValue("elp_enforce_toctou", *reason);
        invalidateShadow();
        return environment_.hold(request_.renderedText,
                                 "Electron landing enforce: pre-dispatch TOCTOU guard failed (" + *reason + ").",
                                 ManualHoldReason::unsafeTarget);
    }
    // pass is recorded only when the window check returned no reason.
    setLandingValue("elp_enforce_toctou", "pass");
    const auto reasons = composerVetoReasons(attempt->credibility);
    // Only a hard veto holds the paste; softer reasons stay in the diagnostics and the paste goes
    // ahead.
    if (ElectronLandingCredibility::hasHardVeto(reasons)) {
        const auto text = ElectronLandingCredibility::reasonsText(reasons);
        restoreUserClipboard();
        setLandingValue("elp_enforce_veto", text);
        context.logger.notice("elp_enforce_veto",
                              {{"target_bundle", composerNilOr(request_.target.bundleIdentifier)}, {"reasons", text}});
        invalidateShadow();
        return environment_.hold(request_.renderedText,
                                 "Electron landing enforce: rescue candidate is not the composer (" + text +
                                     ") — paste manually into the message box.",
                                 ManualHoldReason::unsafeTarget);
    }
    return std::nullopt;
}

std::optional<TextInjectionResult> ClipboardPasteRoute::landingDriftCheck() {
    // Applies only to press anchors; other anchors were checked earlier by freshAnchorDrift.
    if (!request_.anchorIsPress) {
        return std::nullopt;
    }
    const auto& target = request_.target;
    const auto front = frontmostApplicationIdentity(environment_.context.workspace);
    // If the target is still frontmost by pid and bundle, the paste proceeds. Otherwise the
    // clipboard is restored and the transcript held as a focus change.
    if (frontmostMatchesTarget(front ? std::optional(front->pid) : std::nullopt, front ? front->bundleID : std::nullopt,
                               target.processIdentifier, target.bundleIdentifier)) {
        return std::nullopt;
    }
    restoreUserClipboard();
    setLandingValue("elp_predispatch_drift", "aborted");
    environment_.context.logger.notice(
        "elp_predispatch_drift_aborted",
        {{"target_bundle", composerNilOr(target.bundleIdentifier)},
         {"frontmost_bundle", front ? composerNilOr(front->bundleID) : std::string("nil")}});
    invalidateShadow();
    return environment_.hold(request_.renderedText,
                             "electron_landing_predispatch_drift: the target app lost frontmost during the "
                             "shadow-measurement reads.",
                             ManualHoldReason::focusChanged);
}

// 6. Right after an observed paste: the re-paste arm, the observer spike and the observation of the baselines.
void ClipboardPasteRoute::startLandingObservation() {
    const auto& target = request_.target;
    auto& box = *request_.landingBox;
    // Marks the box as dispatched and arms a re-paste for this bundle and pid, stamped with the
    // current uptime in ms.
    box.pasteDispatched = true;
    box.repasteArm = ElectronLandingRepasteArm{composerNilOr(target.bundleIdentifier), target.processIdentifier,
                                               currentUptimeMillis(environment_.context.clocks())};
    // The observer spike is installed even when there are no baselines to observe.
    environment_.rescues.installObserverSpike(target.processIdentifier, kObserverSpikeWindowMs);
    if (!candidateBaseline_ && !focusedBaseline_) {
        return;
    }
    // The observation box is shared with the task. Both are kept only when a task started, so
    // cleanUp cancels only a running observer.
    auto observation = std::make_shared<ElectronLandingObservationBox>();
    auto task = environment_.rescues.startObservation(candidateHandle_, candidateBaseline_, focusedHandle_,
                                                      focusedBaseline_, pastedText_, observation);
    if (task) {
        observation_ = std::move(observation);
        observerTask_ = std::move(task);
    }
}

} // namespace orvane
