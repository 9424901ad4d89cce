/*
 * Runs the guarded blind Command-V for terminal targets. terminalBlindPaste checks eligibility and
 * builds a terminal-scoped eligibility. terminalBlindPasteWrite snapshots the user's clipboard and
 * writes the transcript. dispatchTerminalBlindPaste runs the final checks and posts the tagged
 * keystroke. Each dispatch ends in one of three results, all sharing one trace built from
 * TerminalBlindLabels filled along the way. When the keystroke went out, caches are invalidated
 * and the re-paste monitor is armed. On a decline the clipboard is restored if the route owns it
 * and the transcript is held for manual paste. On Escape the clipboard is restored whenever there
 * is a snapshot.
 */
#include "orvane/injection/routes/TerminalBlindPasteRoute.h"

#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "platform/KeyboardEvents.h"

namespace orvane {
namespace {

// Messaging time-out set on the application element before its focused window is read in
// terminalBlindFinalWindowContinuity (50 ms).
constexpr float kTerminalWindowReadTimeoutSeconds = 0.05f;
// Scope reason of every eligibility built by terminalBlindPaste; it reaches the trace and both log
// notices.
constexpr std::string_view kTerminalInputScope = "terminal_input";
// Prefix of the debug text of every decline result; the decline's own debug text follows it.
constexpr std::string_view kDeclineHead = "Terminal blind paste did not dispatch: ";

// The labels that change while the dispatch runs; the trace is built from them at its end.
struct TerminalBlindLabels {
    // Stays "matched" unless one of the two clipboard checks finds the transcript gone.
    std::string payload = "matched";
    // Stays "unavailable" when the checks stop before the final window read.
    std::string windowIdentity = "unavailable";
    // Sum of the AX reads made by the window read (0 or 1) and the positive-danger check.
    int postSeamReads = 0;
};

// `decision` goes into the trace, the log and the status choice; `debug` is appended to
// kDeclineHead.
struct TerminalBlindDecline {
    std::string decision;
    std::string debug;
};

// `posted` selects every dispatch-dependent field at once. For example, false gives count "0",
// "not_dispatched", "not_run" and "not_armed". `manualHudShown` is true only on the decline path.
DiagnosticFields terminalBlindTrace(const DeliveryContext& context, const TerminalBlindEligibility& eligibility,
                                    const TerminalBlindLabels& labels, std::string_view decision, bool posted,
                                    bool manualHudShown) {
    // This is the continuity from before activation, as handed to the route; window_identity
    // reports the final read separately.
    const auto continuity = eligibility.preactivationContinuity;
    return {
        {"terminal_blind_eligible", "yes"},
        {"terminal_blind_scope_reason", eligibility.scopeReason},
        {"terminal_blind_decision", std::string(decision)},
        {"terminal_blind_dispatch_count", posted ? "1" : "0"},
        {"cmd_v_posted", posted ? "yes" : "no"},
        {"delivery_verification", posted ? "dispatched_unverified" : "not_dispatched"},
        {"manual_hud_shown", manualHudShown ? "yes" : "no"},
        {"ax_trust", context.accessibility.isProcessTrusted() ? "trusted" : "untrusted"},
        {"preactivation_window_stable",
         continuity == TerminalBlindPreactivationContinuity::stable ? "yes" : "unavailable"},
        {"preactivation_window_continuity", std::string(rawValue(continuity))},
        {"window_identity", labels.windowIdentity},
        {"terminal_blind_post_seam_ax_reads", std::to_string(labels.postSeamReads)},
        {"clipboard_payload", labels.payload},
        {"shadow_invalidation", posted ? "bulk_bundle_pid" : "not_run"},
        {"repaste_monitor_origin", posted ? "electron_chat_terminal" : "not_armed"},
    };
}

// Turns the final window read into the window_identity label; the trailing return covers a value
// outside the three enumerators.
std::string_view terminalWindowIdentityLabel(TerminalBlindPreactivationContinuity continuity) {
    switch (continuity) {
    case TerminalBlindPreactivationContinuity::stable:
        return "equal";
    case TerminalBlindPreactivationContinuity::identityUnavailable:
        return "unavailable";
    case TerminalBlindPreactivationContinuity::changed:
        return "changed";
    }
    return "unavailable";
}

// Checked in order: a clipboard changed by someone else, then any decision mentioning
// ax_untrusted, which matches both "declined_ax_untrusted" and "declined_pre_post_ax_untrusted".
// Last comes whether the clipboard still holds the transcript for a tap-to-copy.
std::string_view terminalDeclineStatus(std::string_view decision, bool clipboardOwned) {
    if (decision == "declined_clipboard_changed_pre_post") {
        return "Вставка отменена — новый буфер оставлен без изменений. Нажми на текст, чтобы скопировать.";
    }
    if (decision.find("ax_untrusted") != std::string_view::npos) {
        return "Accessibility permission is missing — turn on the Linux desktop's accessibility (AT-SPI) for Tavrin, "
               "then try again.";
    }
    if (clipboardOwned) {
        return "Transcript ready in HUD — tap to copy.";
    }
    return "Click into the text field, then ⌘V to paste.";
}

// The checks right before the keystroke; none when the paste may go out. "cancelled" is no decline but the Escape.
std::optional<TerminalBlindDecline>
terminalBlindFinalChecks(const DeliveryRouteEnvironment& environment, const std::string& transcript,
                         const TerminalBlindEligibility& eligibility, std::int64_t expectedChangeCount,
                         const std::shared_ptr<InjectionCancellationToken>& token, TerminalBlindLabels& labels) {
    const auto& context = environment.context;
    const auto& target = eligibility.originalTarget;
    // A "cancelled" reason becomes "declined_cancelled", which dispatchTerminalBlindPaste turns
    // into the Escape result rather than a decline.
    if (const auto reason = preCommandVGuard(context, target, eligibility, token)) {
        return TerminalBlindDecline{"declined_" + *reason, *reason};
    }
    // First clipboard check, before the platform reads below, which can each take up to their
    // time-outs.
    if (!pasteboardStillHoldsTranscript(context.pasteboard, expectedChangeCount, transcript)) {
        labels.payload = "changed_pre_post";
        return TerminalBlindDecline{"declined_clipboard_changed_pre_post",
                                    "clipboard ownership changed before final safety checks"};
    }
    if (const auto reason = blindPastePrePasteRecheck(context, target)) {
        return TerminalBlindDecline{"declined_pre_post_" + *reason, *reason};
    }
    // Only a window seen to have changed declines; an unavailable identity lets the paste
    // continue.
    const auto window = terminalBlindFinalWindowContinuity(context, target);
    labels.postSeamReads += window.axReads;
    labels.windowIdentity = std::string(terminalWindowIdentityLabel(window.continuity));
    if (window.continuity == TerminalBlindPreactivationContinuity::changed) {
        return TerminalBlindDecline{"declined_pre_post_window_changed", "focused window changed before Cmd-V"};
    }
    // A terminal surface is tolerated only when the eligibility permits terminal input, as every
    // eligibility from terminalBlindPaste does; any other positive reason, such as a secure field,
    // always declines.
    const auto danger = checkBlindPastePositiveDanger(context, target.processIdentifier);
    labels.postSeamReads += danger.axReadCount;
    if (danger.reason && !(*danger.reason == "terminal_surface" && eligibility.permitsTerminalInput)) {
        return TerminalBlindDecline{"declined_pre_post_" + *danger.reason,
                                    "focused element exposed positive " + *danger.reason + " evidence before Cmd-V"};
    }
    // Repeated as the very last step because another application may have written the clipboard
    // during the reads above; a change now would paste foreign content.
    if (!pasteboardStillHoldsTranscript(context.pasteboard, expectedChangeCount, transcript)) {
        labels.payload = "changed_pre_post";
        return TerminalBlindDecline{"declined_clipboard_changed_pre_post",
                                    "clipboard ownership changed immediately before Cmd-V"};
    }
    return std::nullopt;
}

// Not counted as a decline: no status for the user, no HUD and no log notice. The snapshot goes
// back even when the route did not write the clipboard itself.
TextInjectionResult terminalBlindEscapeCancel(const DeliveryRouteEnvironment& environment,
                                              const TerminalBlindEligibility& eligibility,
                                              const std::optional<PasteboardSnapshot>& snapshot,
                                              std::int64_t expectedChangeCount, const TerminalBlindLabels& labels) {
    if (snapshot) {
        // Whoever wrote the clipboard, nothing was pasted: the user's clipboard goes back.
        static_cast<void>(environment.restoreUserClipboard(*snapshot, expectedChangeCount));
    }
    // Starts from the Escape result and only swaps in this route's trace, marked
    // "declined_cancelled" and not posted.
    auto result = abortForEscapeCancel();
    result.verificationTrace =
        terminalBlindTrace(environment.context, eligibility, labels, "declined_cancelled", false, false);
    return result;
}

// Declines log a notice and return a clipboard-ready result, so the transcript stays available by
// hand. The clipboard is restored only when the route owns it and a snapshot exists, and the
// restore outcome is added to the trace.
TextInjectionResult terminalBlindDeclined(const DeliveryRouteEnvironment& environment,
                                          const TerminalBlindEligibility& eligibility,
                                          const TerminalBlindDecline& decline, const TerminalBlindLabels& labels,
                                          const std::optional<PasteboardSnapshot>& snapshot,
                                          std::int64_t expectedChangeCount,
                                          const std::optional<DiagnosticFields>& electronDiag, bool clipboardOwned) {
    environment.context.logger.notice("terminal_electron_chat_blind_paste DECLINED",
                                      {{"decision", decline.decision},
                                       {"scope", eligibility.scopeReason},
                                       {"post_seam_ax_reads", labels.postSeamReads}});
    auto trace = terminalBlindTrace(environment.context, eligibility, labels, decline.decision, false, true);
    if (clipboardOwned && snapshot) {
        const auto restored = environment.restoreUserClipboard(*snapshot, expectedChangeCount);
        trace.emplace("terminal_blind_clipboard_restore", pasteboardRestoreResultName(restored));
    }
    // Same substring test as terminalDeclineStatus, so the permission field appears exactly when
    // the permission status text is chosen.
    if (decline.decision.find("ax_untrusted") != std::string::npos) {
        trace.emplace("accessibility_permission", "missing");
    }
    return TextInjectionResult(TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady,
                               std::string(terminalDeclineStatus(decline.decision, clipboardOwned)),
                               std::string(kDeclineHead) + decline.debug,
                               {.verificationTrace = std::move(trace), .electronDiag = electronDiag});
}

// Runs in order after the keystroke went out: ledger dispatch time, forgetting the last successful
// injection, bulk shadow invalidation for the bundle and pid, arming the re-paste monitor, then
// the cleanup mark.
TextInjectionResult terminalBlindFired(const DeliveryRouteEnvironment& environment,
                                       const TerminalBlindEligibility& eligibility, const TerminalBlindLabels& labels,
                                       const std::optional<DiagnosticFields>& electronDiag,
                                       const std::shared_ptr<InjectionLatencyLedger>& ledger) {
    const auto& context = environment.context;
    const auto& target = eligibility.originalTarget;
    // An absent bundle identifier becomes the string "nil" for the service calls and the log.
    const auto bundle = target.bundleIdentifier.value_or("nil");
    if (ledger) {
        ledger->markCmdVDispatched(currentUptimeMillis(context.clocks()));
    }
    environment.service.forgetLastSuccessfulInjection(bundle, target.processIdentifier);
    static_cast<void>(
        environment.service.shadow().store().invalidateAllForApplication(bundle, target.processIdentifier));
    environment.delivery.repasteMonitor().arm("electron_chat_terminal", bundle, "terminal_electron_chat_blind_paste");
    environment.mark(ledger, InjectionLatencyKey::cleanupDone);
    context.logger.notice("terminal_electron_chat_blind_paste FIRED", {{"bundle", bundle},
                                                                       {"scope", eligibility.scopeReason},
                                                                       {"post_seam_ax_reads", labels.postSeamReads},
                                                                       {"clipboard_payload", labels.payload}});
    // Reported as dispatched but unverified: nothing here reads back whether the terminal accepted
    // the text.
    return TextInjectionResult(
        TextInjectionMethod::terminalElectronChatBlindPaste, TextInjectionOutcome::dispatchedUnverified,
        "Paste dispatched.",
        "Final guarded Cmd-V dispatched after app-specific focus rescue exhausted; target acceptance is intentionally "
        "unverified.",
        {.deliveryVerification = TextDeliveryVerification::dispatchedUnverified,
         .verificationTrace = terminalBlindTrace(context, eligibility, labels, "fired", true, false),
         .electronDiag = electronDiag});
}

// The eligibility of a target the pipeline recognised as a terminal; none at the first failed test.
bool terminalInputEligible(const DeliveryContext& context, const FocusedElementCapture& target,
                           const HostSurfaceClassifier::InjectionClassification& classification,
                           TerminalBlindPreactivationContinuity continuity) {
    // Short-circuits in this order: trust, secure input, the feature flag, a non-secure field, an
    // unchanged pre-activation window, a bundle, a terminal host. Last comes terminal evidence
    // from either the classifier or the classification.
    return context.accessibility.isProcessTrusted() && !context.keyboard.isSecureEventInputEnabled() &&
           terminalElectronChatBlindPasteEnabled(context.defaults) && target.isNotSecureTextField() &&
           continuity != TerminalBlindPreactivationContinuity::changed && target.bundleIdentifier &&
           isTerminalHost(target) &&
           (HostSurfaceClassifier::isTerminalTarget(target) || classification.positiveTerminalEvidence);
}

} // namespace

// Returns the continuity and the number of AX reads made. A missing press window, a failed
// time-out set or an unreadable focused window gives identityUnavailable. A different frontmost
// pid or bundle gives changed with no read. Otherwise one read compares the focused window with
// the press window.
TerminalBlindWindowRead terminalBlindFinalWindowContinuity(const DeliveryContext& context,
                                                           const FocusedElementCapture& target) {
    using Continuity = TerminalBlindPreactivationContinuity;
    if (!target.pressWindowElement) {
        return {Continuity::identityUnavailable, 0};
    }
    const auto front = frontmostApplicationIdentity(context.workspace);
    // A missing frontmost application or bundle on either side also counts as changed, not
    // unavailable. For example, the frontmost pid 812 against a target pid 640 declines at once.
    if (!front || !target.bundleIdentifier || !front->bundleID || front->pid != target.processIdentifier ||
        front->bundleID != target.bundleIdentifier) {
        return {Continuity::changed, 0};
    }
    const auto application = context.accessibility.applicationElement(target.processIdentifier);
    if (context.accessibility.setMessagingTimeout(application, kTerminalWindowReadTimeoutSeconds) !=
        platform::AXError::success) {
        return {Continuity::identityUnavailable, 0};
    }
    const auto window =
        timedAXCopyAttributeValue(context.readContext(), application, platform::ax_attribute::focusedWindow);
    const auto* element = window ? window->asElement() : nullptr;
    // A read that returned no element or a null element is unavailable, yet still counts its one
    // read.
    if (!element || element->isNull()) {
        return {Continuity::identityUnavailable, 1};
    }
    return {*element == *target.pressWindowElement ? Continuity::stable : Continuity::changed, 1};
}

// Escape is honoured before any eligibility work. An ineligible target is held for manual paste
// with the clipboard untouched. Eligible targets get terminal scope, a terminal fallback surface
// and permitted terminal input, which later lets a terminal surface pass the danger check.
TextInjectionResult terminalBlindPaste(const DeliveryRouteEnvironment& environment, const std::string& transcript,
                                       const FocusedElementCapture& target,
                                       const HostSurfaceClassifier::InjectionClassification& classification,
                                       TerminalBlindPreactivationContinuity continuity,
                                       const std::shared_ptr<InjectionCancellationToken>& token,
                                       const std::shared_ptr<InjectionLatencyLedger>& ledger) {
    if (token && token->isCancelled) {
        return abortForEscapeCancel();
    }
    if (!terminalInputEligible(environment.context, target, classification, continuity)) {
        return environment.hold(transcript, "Terminal input was not eligible for automatic paste.",
                                ManualHoldReason::unsafeTarget, true, false);
    }
    const TerminalBlindEligibility eligibility{target, std::string(kTerminalInputScope), continuity,
                                               HostSurface::terminal, true};
    return terminalBlindPasteWrite(environment, transcript, eligibility, token, ledger);
}

// The snapshot comes before the write so the user's clipboard can go back on every later exit. An
// unsafe snapshot holds without writing, and Escape between snapshot and write leaves the
// clipboard as the user had it.
TextInjectionResult terminalBlindPasteWrite(const DeliveryRouteEnvironment& environment, const std::string& transcript,
                                            const TerminalBlindEligibility& eligibility,
                                            const std::shared_ptr<InjectionCancellationToken>& token,
                                            const std::shared_ptr<InjectionLatencyLedger>& ledger) {
    auto& pasteboard = environment.context.pasteboard;
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    const bool keepLast = environment.keepLastDictation();
    if (snapshot.isUnsafe()) {
        return environment.hold(transcript,
                                "Terminal blind paste skipped because the existing clipboard could not be safely "
                                "snapshotted.",
                                ManualHoldReason::clipboardUnavailable);
    }
    if (token && token->isCancelled) {
        return abortForEscapeCancel();
    }
    if (!environment.writeTranscript(transcript, keepLast)) {
        // The failed write has already cleared the clipboard: the user's content goes back at once.
        static_cast<void>(environment.restoreUserClipboard(snapshot, pasteboard.changeCount()));
        return environment.hold(transcript,
                                "Terminal blind paste could not write the semantic transcript to the clipboard.",
                                ManualHoldReason::clipboardUnavailable);
    }
    environment.mark(ledger, InjectionLatencyKey::clipboardWritten);
    // The change count read right after the write is what both clipboard checks later expect. This
    // route owns the clipboard and has no Electron diagnostics.
    return dispatchTerminalBlindPaste(environment, transcript, eligibility, snapshot, pasteboard.changeCount(),
                                      std::nullopt, token, ledger, true);
}

// Callers that wrote the clipboard elsewhere pass their own snapshot, change count and ownership.
// Without ownership a decline leaves the clipboard as it is, while Escape still restores any
// snapshot.
TextInjectionResult
dispatchTerminalBlindPaste(const DeliveryRouteEnvironment& environment, const std::string& transcript,
                           const TerminalBlindEligibility& eligibility,
                           const std::optional<PasteboardSnapshot>& snapshot, std::int64_t expectedChangeCount,
                           const std::optional<DiagnosticFields>& electronDiag,
                           const std::shared_ptr<InjectionCancellationToken>& token,
                           const std::shared_ptr<InjectionLatencyLedger>& ledger, bool clipboardOwned) {
    TerminalBlindLabels labels;
    if (auto decline =
            terminalBlindFinalChecks(environment, transcript, eligibility, expectedChangeCount, token, labels)) {
        if (decline->decision == "declined_cancelled") {
            return terminalBlindEscapeCancel(environment, eligibility, snapshot, expectedChangeCount, labels);
        }
        return terminalBlindDeclined(environment, eligibility, *decline, labels, snapshot, expectedChangeCount,
                                     electronDiag, clipboardOwned);
    }
    // Only a target found to be a real terminal takes the terminal's paste chord.
    const auto receiver =
        eligibility.permitsTerminalInput ? KeystrokeReceiver::terminal : KeystrokeReceiver::application;
    // Tagged so the re-paste monitor and other keyboard watchers can tell this keystroke from one
    // typed by the user.
    const auto dispatched = environment.delivery.sendSyntheticCommandV(kSyntheticEventTag, token, receiver);
    if (dispatched) {
        return terminalBlindFired(environment, eligibility, labels, electronDiag, ledger);
    }
    // A failed post after Escape is reported as the cancel, not as a post failure.
    if (token && token->isCancelled) {
        return terminalBlindEscapeCancel(environment, eligibility, snapshot, expectedChangeCount, labels);
    }
    // Secure input gets its own decision; every other platform failure is "post_failed".
    const auto decline = dispatched.error() == CommandVFailure::secureInput
                             ? TerminalBlindDecline{"declined_secure_input", "secure_input"}
                             : TerminalBlindDecline{"post_failed", "CGEvent Cmd-V post failed"};
    return terminalBlindDeclined(environment, eligibility, decline, labels, snapshot, expectedChangeCount, electronDiag,
                                 clipboardOwned);
}

} // namespace orvane
