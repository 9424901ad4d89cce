/*
 * Performs a blind paste into a chat host whose composer cannot be read through accessibility,
 * with two arms. The cold arm serves a window-level capture; the dead arm serves a capture with no
 * role whose tree is proven wedged. blindElectronChatPaste picks the arm from two defaults
 * switches and the capture, confirms a dead tree with an application-level role probe, and checks
 * secure input. It then runs electronBlindDispatchGuard, writes the clipboard, re-checks and sends
 * a tagged Command-V. A final space can be held out of the clipboard text and typed as a key 100
 * ms after the paste, after the full transcript is put back. One ElectronChatPaste value carries
 * the arm, the probe label, both texts and the change count through every helper and into every
 * trace.
 */
#include "orvane/injection/routes/BlindElectronChatPasteRoute.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/routes/SyntheticKeystrokes.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/records/UnicodeText.h"
#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"

#include <array>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Installed on the application and on the focused element before their reads; a failed install
// fails closed, except on the dead arm's application handle.
constexpr float kElectronGuardTimeoutSeconds = 0.5f;
// Pause after a posted Command-V before the clipboard restore and the typed Space.
constexpr concurrency::Duration kBeforeTypedSpace = 100ms;
constexpr std::array<std::string_view, 4> kElectronGuardModalRoles = {"AXSheet", "AXDialog", "AXSystemDialog",
                                                                      "AXDrawer"};

// cold: the capture's role is a window; dead: the capture has no role and its tree must be proven
// wedged.
enum class ElectronArm { cold, dead };

bool electronIsBlindChatHost(std::string_view bundle) {
    // Only bundles of these two host families qualify; any other bundle declines as
    // bundle_excluded.
    static const HostFamilySet kBlindChatHosts{HostFamily::codex, HostFamily::claude};
    return kBlindChatHosts.contains(bundle);
}

std::string electronBundleLabel(const FocusedElementCapture& target) {
    return target.bundleIdentifier.value_or("nil");
}

// One call's working values.
struct ElectronChatPaste {
    ElectronArm arm = ElectronArm::cold;
    // Stays unset on the cold arm; on the dead arm it reads "not_run" until the probe sets "dead",
    // and it is carried into every decline and trace.
    std::optional<std::string> deadConfirm;
    std::string payload;
    // The payload without its final space when that space is to be typed, otherwise the payload
    // itself; this is what is written to the clipboard and what the ownership check compares.
    std::string clipboardText;
    bool typedSpaceRequested = false;
    bool keepLast = false;
    // Pasteboard change count right after this route's write, and 0 before the write.
    std::int64_t changeCount = 0;

    std::string_view rung() const { return arm == ElectronArm::cold ? "c" : "c_dead"; }
    std::string_view armWord() const { return arm == ElectronArm::cold ? "Cold" : "Dead"; }
};

// The decision is stored twice, as inject_blind_decision and as c_guard_result; the optional
// fields are added only when they are known.
DiagnosticFields electronTrace(const ElectronChatPaste& paste, std::string_view decision,
                               std::optional<std::string_view> semantic,
                               std::optional<std::string_view> trailingSpace = std::nullopt) {
    DiagnosticFields trace{{"inject_blind_decision", std::string(decision)},
                           {"c_guard_result", std::string(decision)},
                           {"d1_rung", std::string(paste.rung())}};
    if (paste.deadConfirm) {
        trace.emplace("dead_confirm", *paste.deadConfirm);
    }
    if (trailingSpace) {
        trace.emplace("blind_trailing_space", std::string(*trailingSpace));
    }
    if (semantic) {
        trace.emplace("blind_semantic_clipboard", std::string(*semantic));
    }
    return trace;
}

TextInjectionResult electronHeld(std::string status, std::string debug, DiagnosticFields trace) {
    return TextInjectionResult(TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady,
                               std::move(status), std::move(debug), {.verificationTrace = std::move(trace)});
}

// Puts the whole transcript back when only the text without its space was written and the clipboard is still ours.
std::string_view electronSemanticClipboard(const DeliveryRouteEnvironment& environment,
                                           const ElectronChatPaste& paste) {
    // Returns a trace label. not_needed: nothing was held out. skipped_changed: the clipboard
    // changed since this write and is left alone. Otherwise it reports whether writing the full
    // payload worked. Example: payload "hi " with a typed space leaves "hi" on the clipboard, and
    // the restore writes "hi ".
    if (paste.clipboardText == paste.payload) {
        return "not_needed";
    }
    if (environment.context.pasteboard.changeCount() != paste.changeCount) {
        return "skipped_changed";
    }
    return environment.writeTranscript(paste.payload, paste.keepLast) ? "restored" : "restore_failed";
}

// The eligibility and arm of the route; none when it may go on, else the decline.
std::optional<BlindElectronChatOutcome> electronChooseArm(const DeliveryContext& context,
                                                          const FocusedElementCapture& target, bool windowStable,
                                                          ElectronChatPaste& paste) {
    const bool coldFlag = electronChatForceSyntheticPasteEnabled(context.defaults);
    const bool deadFlag = deadElectronChatBlindPasteEnabled(context.defaults);
    const auto decline = [&](std::string reason) {
        return BlindElectronChatOutcome::declined(std::move(reason), paste.deadConfirm);
    };
    // Declines in a fixed order, first match wins: both switches off, a bundle in
    // chromiumBrowserBundleIDs, a bundle that is not a chat host, the role, window stability, the
    // predicate, then accessibility trust.
    if (!coldFlag && !deadFlag) {
        return decline("flag_off");
    }
    const auto bundle = target.bundleIdentifier.value_or("");
    if (chromiumBrowserBundleIDs().contains(bundle)) {
        return decline("chromium_browser_excluded");
    }
    if (!electronIsBlindChatHost(bundle)) {
        return decline("bundle_excluded");
    }
    // A captured role selects the cold arm and needs AXWindow with the cold switch on; no role
    // selects the dead arm and needs the dead switch. Example: cold off, dead on, role AXWindow
    // gives role_not_window, not the dead arm.
    if (target.role) {
        if (*target.role != "AXWindow" || !coldFlag) {
            return decline("role_not_window");
        }
        paste.arm = ElectronArm::cold;
    } else {
        if (!deadFlag) {
            return decline("role_not_window");
        }
        paste.arm = ElectronArm::dead;
        paste.deadConfirm = "not_run";
    }
    if (!windowStable) {
        return decline("window_unstable");
    }
    // True for no role, or for AXWindow when AXWindow is not in the editable role set; after the
    // branch above, only that set lookup can make it false.
    const bool predicate = !target.role || (*target.role == "AXWindow" &&
                                            !HostSurfaceClassifier::editableRoleSet().contains(*target.role));
    if (!predicate) {
        return decline("predicate_mismatch");
    }
    if (!context.accessibility.isProcessTrusted()) {
        return decline("ax_untrusted");
    }
    return std::nullopt;
}

// The dead arm fires only on a proven wedge.
std::optional<BlindElectronChatOutcome>
electronConfirmDead(const DeliveryContext& context, const FocusedElementCapture& target, ElectronChatPaste& paste) {
    // Maps the probe: dead proceeds and records "dead"; alive and apiDisabled decline with their
    // labels; inconclusive leaves the switch and declines with the probe detail appended to
    // "inconclusive_".
    const auto bundle = electronBundleLabel(target);
    const auto probe = deadConfirmProbe(context, target.processIdentifier);
    switch (probe.kind) {
    case DeadTreeProbeOutcome::Kind::dead:
        paste.deadConfirm = "dead";
        return std::nullopt;
    case DeadTreeProbeOutcome::Kind::alive:
        context.logger.notice("blind_electron_chat_paste DEAD-arm declined dead_confirm=alive (app-level AXRole "
                              "readable → tree alive, not wedged)",
                              {{"bundle", bundle}});
        return BlindElectronChatOutcome::declined("dead_arm_tree_alive", "alive");
    case DeadTreeProbeOutcome::Kind::apiDisabled:
        return BlindElectronChatOutcome::declined("ax_untrusted", "api_disabled");
    case DeadTreeProbeOutcome::Kind::inconclusive:
        break;
    }
    context.logger.notice("blind_electron_chat_paste DEAD-arm declined dead_confirm=inconclusive (probe proved "
                          "neither dead nor alive — fail-closed, never fire on an unproven wedge)",
                          {{"detail", probe.detail}, {"bundle", bundle}});
    return BlindElectronChatOutcome::declined("dead_arm_probe_inconclusive", "inconclusive_" + probe.detail);
}

void electronCleanUp(const DeliveryRouteEnvironment& environment, const FocusedElementCapture& target,
                     const ElectronChatPaste& paste, const std::shared_ptr<InjectionLatencyLedger>& ledger) {
    // Runs only after a posted Command-V. It drops the last-success and shadow-store state for the
    // application and arms the repaste monitor with a key for each arm.
    const auto bundle = electronBundleLabel(target);
    environment.service.forgetLastSuccessfulInjection(bundle, target.processIdentifier);
    if (target.bundleIdentifier) {
        static_cast<void>(environment.service.shadow().store().invalidateAllForApplication(*target.bundleIdentifier,
                                                                                           target.processIdentifier));
    }
    environment.delivery.repasteMonitor().arm(paste.arm == ElectronArm::cold ? "electron_chat_cold"
                                                                             : "electron_chat_dead",
                                              bundle, "blind_electron_chat_paste");
    environment.mark(ledger, InjectionLatencyKey::cleanupDone);
}

TextInjectionResult electronFired(const ElectronChatPaste& paste, std::string_view trailingSpace,
                                  std::string_view semantic) {
    // Every fired result is dispatchedUnverified; only the debug text and the d1_rung field differ
    // between the arms.
    return TextInjectionResult(TextInjectionMethod::blindElectronChatPaste, TextInjectionOutcome::dispatchedUnverified,
                               "Текст вставлен. Если не туда — он ещё в буфере, нажми ⌘V в нужном месте.",
                               paste.arm == ElectronArm::cold
                                   ? "Cold-Electron-chat blind ⌘V dispatched (AX-dark composer, unverifiable)."
                                   : "Dead-Electron-chat blind ⌘V dispatched (AX-wedged, unverifiable).",
                               {.verificationTrace = electronTrace(paste, "fired", semantic, trailingSpace)});
}

// After a posted paste with the space left out: 100 ms, the whole transcript back on the clipboard, a last check,
// then the Space.
concurrency::Task<TextInjectionResult> electronTypeSpace(DeliveryRouteEnvironment environment,
                                                         FocusedElementCapture target, ElectronChatPaste paste,
                                                         std::shared_ptr<InjectionLatencyLedger> ledger) {
    // The sleep ignores cancellation, so once Command-V is out, the restore and the Space step
    // still run.
    co_await concurrency::sleepForIgnoringCancellation(kBeforeTypedSpace);
    // The clipboard is restored before the last re-check, so the full transcript is back on it
    // even when the Space is skipped.
    const auto semantic = electronSemanticClipboard(environment, paste);
    environment.mark(ledger, InjectionLatencyKey::semanticClipboardRestored);
    std::string trailing;
    // A failed re-check skips only the Space; the paste has already gone out, so the result is
    // still fired, with trailing set to "skipped_" plus the reason.
    if (const auto reason = blindPastePrePasteRecheck(environment.context, target)) {
        trailing = "skipped_" + *reason;
    } else if (sendSyntheticSpace(environment.context.keyboard)) {
        trailing = "posted";
        environment.mark(ledger, InjectionLatencyKey::trailingSpaceDispatched);
    } else {
        trailing = "post_failed";
    }
    environment.context.logger.notice("blind_electron_chat_trailing_space",
                                      {{"bundle", electronBundleLabel(target)}, {"decision", trailing}});
    electronCleanUp(environment, target, paste, ledger);
    co_return electronFired(paste, trailing, semantic);
}

} // namespace

DeadTreeProbeOutcome deadConfirmProbe(const DeliveryContext& context, std::int32_t pid) {
    // Reads the application element's role under a 0.5 s time-out. Any answer, even unsupported or
    // no value, shows the tree responds and counts as alive. cannotComplete is taken as dead,
    // apiDisabled has its own kind, and any other error is inconclusive with its numeric code.
    const auto application = context.accessibility.applicationElement(pid);
    if (context.accessibility.setMessagingTimeout(application, kElectronGuardTimeoutSeconds) !=
        platform::AXError::success) {
        // When the time-out cannot be installed the result is inconclusive, which the dead arm
        // declines.
        return {DeadTreeProbeOutcome::Kind::inconclusive, "timeout_install_failed"};
    }
    const auto role = timedAXCopyAttributeValue(context.readContext(), application, platform::ax_attribute::role);
    const auto error = role ? platform::AXError::success : role.error();
    switch (error) {
    case platform::AXError::success:
    case platform::AXError::attributeUnsupported:
    case platform::AXError::noValue:
        return {DeadTreeProbeOutcome::Kind::alive, {}};
    case platform::AXError::apiDisabled:
        return {DeadTreeProbeOutcome::Kind::apiDisabled, {}};
    case platform::AXError::cannotComplete:
        return {DeadTreeProbeOutcome::Kind::dead, {}};
    default:
        break;
    }
    return {DeadTreeProbeOutcome::Kind::inconclusive, "ax_error_" + std::to_string(platform::axErrorCode(error))};
}

std::optional<std::string> electronBlindDispatchGuard(const DeliveryContext& context,
                                                      const FocusedElementCapture& target) {
    const auto read = context.readContext();
    // The arm is recomputed from the capture and the switch. Within this route it matches
    // electronChooseArm, because a capture with no role and the dead switch off has already
    // declined there.
    const bool deadArm = !target.role && deadElectronChatBlindPasteEnabled(context.defaults);
    const auto bundle = electronBundleLabel(target);
    const auto front = frontmostApplicationIdentity(context.workspace);
    // Frontmost pid and bundle must match the capture on both arms; on the dead arm this can be
    // the only check that runs.
    if (!front || front->pid != target.processIdentifier || front->bundleID != target.bundleIdentifier) {
        return "frontmost_changed";
    }
    const auto application = context.accessibility.applicationElement(target.processIdentifier);
    const bool timeoutOK = context.accessibility.setMessagingTimeout(application, kElectronGuardTimeoutSeconds) ==
                           platform::AXError::success;
    const auto skipDeadArm = [&](std::string_view cause) {
        context.logger.notice("dispatch_dead_arm_no_focused_element — modal/secure deny skipped, frontmost pid+bundle "
                              "is the only AX gate",
                              {{"bundle", bundle}, {"skip_cause", cause}});
    };
    // Cold arm: the live focused window must be the captured element itself, which is a window on
    // this arm.
    if (!deadArm) {
        if (!timeoutOK) {
            return "window_identity_unboundable";
        }
        const auto window = axElementAttribute(read, platform::ax_attribute::focusedWindow, application);
        if (!window) {
            return "no_live_window";
        }
        if (!(*window == target.element)) {
            return "window_drift";
        }
    } else if (!timeoutOK) {
        skipDeadArm("app_handle_unboundable");
        return std::nullopt;
    }
    const auto focused = axElementAttribute(read, platform::ax_attribute::focusedUIElement, application);
    // No focused element passes on both arms; only the dead arm logs the skip.
    if (!focused) {
        if (deadArm) {
            skipDeadArm("nil_focused_element");
        }
        return std::nullopt;
    }
    if (context.accessibility.setMessagingTimeout(*focused, kElectronGuardTimeoutSeconds) !=
        platform::AXError::success) {
        return "modal_state_unboundable";
    }
    // A missing role reads as empty and matches no modal role.
    const auto role = axStringAttribute(read, platform::ax_attribute::role, *focused).value_or("");
    if (std::find(kElectronGuardModalRoles.begin(), kElectronGuardModalRoles.end(), role) !=
        kElectronGuardModalRoles.end()) {
        return "modal_role";
    }
    const auto subrole =
        unicode::lowercased(axStringAttribute(read, platform::ax_attribute::subrole, *focused).value_or(""));
    if (subrole.find("dialog") != std::string::npos || subrole.find("floating") != std::string::npos) {
        return "modal_subrole";
    }
    if (axBooleanAttribute(read, platform::ax_attribute::modal, *focused) == true) {
        return "modal_attr";
    }
    const auto description =
        unicode::lowercased(axStringAttribute(read, platform::ax_attribute::roleDescription, *focused).value_or(""));
    // The secure check looks only at the role and the lowered role description; unlike the browser
    // route, there is no subrole or hint-attribute scan.
    if (role == "AXSecureTextField" || description.find("password") != std::string::npos ||
        description.find("secure") != std::string::npos) {
        return "secure_field";
    }
    return std::nullopt;
}

concurrency::Task<BlindElectronChatOutcome> blindElectronChatPaste(DeliveryRouteEnvironment environment,
                                                                   std::string payload, FocusedElementCapture target,
                                                                   bool windowStable, bool trailingSpaceAsKey,
                                                                   std::shared_ptr<InjectionCancellationToken> token,
                                                                   std::shared_ptr<InjectionLatencyLedger> ledger) {
    const auto& context = environment.context;
    const auto bundle = electronBundleLabel(target);
    ElectronChatPaste paste;
    paste.payload = payload;
    if (auto declined = electronChooseArm(context, target, windowStable, paste)) {
        co_return std::move(*declined);
    }
    if (paste.arm == ElectronArm::dead) {
        if (auto declined = electronConfirmDead(context, target, paste)) {
            co_return std::move(*declined);
        }
    }
    // Secure event input declines before any clipboard write, so the clipboard is still untouched.
    if (context.keyboard.isSecureEventInputEnabled()) {
        co_return BlindElectronChatOutcome::declined("secure_input", paste.deadConfirm);
    }
    // A guard failure declines with the reason prefixed by "dispatch_", before anything is
    // written.
    if (const auto reason = electronBlindDispatchGuard(context, target)) {
        context.logger.notice("blind_electron_chat_paste ABORTED at dispatch guard",
                              {{"reason", *reason}, {"bundle", bundle}});
        co_return BlindElectronChatOutcome::declined("dispatch_" + *reason, paste.deadConfirm);
    }
    // Cancellation is checked once, after the guard and before the write, and gives a completed
    // escape-cancel result.
    if (token && token->isCancelled) {
        co_return BlindElectronChatOutcome::completed(abortForEscapeCancel());
    }
    // The space is held out only when it is requested and the payload ends in one. Example: "ok "
    // puts "ok" on the clipboard and types the Space later; "ok" is pasted as it is, with nothing
    // typed.
    paste.typedSpaceRequested = trailingSpaceAsKey && !payload.empty() && payload.back() == ' ';
    paste.clipboardText = paste.typedSpaceRequested ? payload.substr(0, payload.size() - 1) : payload;
    paste.keepLast = environment.keepLastDictation();
    const std::string armWord(paste.armWord());
    if (!environment.writeTranscript(paste.clipboardText, paste.keepLast)) {
        context.logger.notice("blind_electron_chat_paste ABORTED clipboard write failed", {{"bundle", bundle}});
        co_return BlindElectronChatOutcome::completed(
            electronHeld("Не удалось подготовить вставку — попробуй ещё раз.",
                         armWord + "-Electron-chat blind paste: clipboard write failed; no ⌘V sent.",
                         electronTrace(paste, "clipboard_write_failed", std::nullopt)));
    }
    paste.changeCount = context.pasteboard.changeCount();
    environment.mark(ledger, InjectionLatencyKey::clipboardWritten);
    // From here on the clipboard has been written, so each abort first puts the full payload back
    // if a space was held out, then returns clipboardReady.
    if (const auto reason = blindPastePrePasteRecheck(context, target)) {
        const auto semantic = electronSemanticClipboard(environment, paste);
        environment.mark(ledger, InjectionLatencyKey::semanticClipboardRestored);
        context.logger.notice("blind_electron_chat_paste ABORTED at pre-paste re-check — clipboard already written, "
                              "terminating clipboardReady (no ⌘V)",
                              {{"reason", *reason}, {"bundle", bundle}, {"semantic_clipboard", semantic}});
        co_return BlindElectronChatOutcome::completed(electronHeld(
            "Не удалось вставить — текст в буфере, нажми ⌘V.",
            armWord + "-Electron-chat blind paste: pre-paste re-check failed (" + *reason + "); no ⌘V sent.",
            electronTrace(paste, "pre_paste_recheck_" + *reason, semantic)));
    }
    const auto danger = checkBlindPastePositiveDanger(context, target.processIdentifier);
    if (danger.reason) {
        const auto semantic = electronSemanticClipboard(environment, paste);
        environment.mark(ledger, InjectionLatencyKey::semanticClipboardRestored);
        co_return BlindElectronChatOutcome::completed(electronHeld(
            "Автовставка остановлена — текст в буфере, нажми ⌘V в нужном месте.",
            "Electron-chat blind paste aborted on positive live danger: " + *danger.reason + "; no Cmd-V sent.",
            electronTrace(paste, "pre_paste_recheck_" + *danger.reason, semantic)));
    }
    // Loss of ownership skips the restore, so the newer clipboard is kept and the trace says
    // changed_pre_post.
    if (!pasteboardStillHoldsTranscript(context.pasteboard, paste.changeCount, paste.clipboardText)) {
        co_return BlindElectronChatOutcome::completed(
            electronHeld("Вставка отменена — новый буфер оставлен без изменений.",
                         "Electron-chat blind paste clipboard ownership changed immediately before Cmd-V; newer "
                         "clipboard preserved.",
                         electronTrace(paste, "clipboard_changed_pre_post", "changed_pre_post")));
    }
    const auto dispatched =
        environment.delivery.sendSyntheticCommandV(kSyntheticEventTag, token, KeystrokeReceiver::application);
    const bool posted = dispatched.has_value();
    if (posted && ledger) {
        ledger->markCmdVDispatched(currentUptimeMillis(context.clocks()));
    }
    context.logger.notice(
        "blind_electron_chat_paste FIRED",
        {{"bundle", bundle},
         {"posted", posted},
         {"chars", static_cast<std::int64_t>(GraphemeText::fromUtf8(paste.clipboardText).characterCount())},
         {"trailing_key_requested", paste.typedSpaceRequested},
         {"window_stable", true}});
    // Command-V could not be posted: the full payload is put back, and the failure label becomes
    // the trace decision.
    if (!posted) {
        const auto semantic = electronSemanticClipboard(environment, paste);
        environment.mark(ledger, InjectionLatencyKey::semanticClipboardRestored);
        co_return BlindElectronChatOutcome::completed(
            electronHeld("Не удалось вставить — текст в буфере, нажми ⌘V.",
                         armWord + "-Electron-chat blind paste: synthetic ⌘V failed to post.",
                         electronTrace(paste, std::string(commandVFailureLabel(dispatched.error())), semantic)));
    }
    // With no held-out space, clean-up runs now; the trace tells a space that stayed in the
    // payload from no final space at all.
    if (!paste.typedSpaceRequested) {
        electronCleanUp(environment, target, paste, ledger);
        const bool spaceInPayload = !payload.empty() && payload.back() == ' ';
        co_return BlindElectronChatOutcome::completed(
            electronFired(paste, spaceInPayload ? "in_payload" : "not_requested", "not_needed"));
    }
    co_return BlindElectronChatOutcome::completed(co_await electronTypeSpace(environment, target, paste, ledger));
}

} // namespace orvane
