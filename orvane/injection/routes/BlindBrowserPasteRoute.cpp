/*
 * Performs a blind paste into a browser page whose accessibility tree cannot confirm the result.
 * The transcript is written to the clipboard, and blindBrowserDispatchGuard re-reads live state
 * against the press-time snapshot in decision.pressTime. A positive-danger check and a
 * clipboard-ownership check follow, and then a tagged synthetic Command-V is sent. The guard reads
 * the frontmost application, the focused window, its role and title, and the focused element with
 * its parent chain, then repeats the identity reads to catch drift that happened while it was
 * reading. Before each element is read, a 0.25 s messaging time-out is installed on it, and a
 * failed install aborts. Every abort returns clipboardReady; a fired paste returns
 * dispatchedUnverified and arms the repaste monitor.
 */
#include "orvane/injection/routes/BlindBrowserPasteRoute.h"

#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"
#include "orvane/records/UnicodeText.h"

#include <algorithm>
#include <array>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Per-element messaging time-out installed before this route reads an element, bounding each
// accessibility call on it.
constexpr float kBrowserGuardTimeoutSeconds = 0.25f;
// Time budget and step cap for the parent walk; whichever runs out first makes the ancestry
// inconclusive.
constexpr concurrency::Duration kAncestryBudget = 150ms;
constexpr int kAncestryMaximumParents = 25;
// Bundle whose rescue policy is used when the press-time bundle has none, so denied role
// descriptions still apply.
constexpr std::string_view kFallbackPolicyBundle = "com.google.Chrome";
// Only these roles count as text inputs, and only they get the ancestry walk and the secure-hint
// scan.
constexpr std::array<std::string_view, 3> kBrowserTextInputRoles = {"AXTextArea", "AXTextField", "AXComboBox"};

// The outcomes after the Escape check, with their trace decision, status and debug texts.
struct BlindBrowserOutcome {
    TextInjectionMethod method;
    TextInjectionOutcome outcome;
    std::string decision;
    std::string status;
    std::string debug;
    // Set only for guard and danger aborts; browserResult adds it to the trace as
    // blind_dispatch_guard_failure_reason.
    std::optional<std::string> guardReason;
};

// Lower-cases text for substring matching; absent text becomes empty and so contains none of the
// non-empty needles used here.
std::string browserLowered(const std::optional<std::string>& text) {
    return text ? unicode::lowercased(*text) : std::string();
}

bool browserIsTextInputRole(const std::string& role) {
    return std::find(kBrowserTextInputRoles.begin(), kBrowserTextInputRoles.end(), role) !=
           kBrowserTextInputRoles.end();
}

// Sets the 0.25 s time-out and tells whether it took.
bool browserBound(const DeliveryContext& context, const platform::AXElement& element) {
    return context.accessibility.setMessagingTimeout(element, kBrowserGuardTimeoutSeconds) ==
           platform::AXError::success;
}

// Drift when no application is frontmost or when its pid or bundle id differs from the press; two
// absent bundle ids compare equal.
bool browserFrontmostDrifted(const DeliveryContext& context, const PressTimeSnapshot& press) {
    const auto front = frontmostApplicationIdentity(context.workspace);
    return !front || front->pid != press.pid || front->bundleID != press.bundleID;
}

// Builds the record for the diagnostics sink. The transport-gate fields are fixed placeholders
// ("bypassed_blind", hops and elapsed -1) because the gate is bypassed on this route.
// blind_counterfactual is "fired_real" in cold-tab mode and "n/a_dark_tree" otherwise.
DiagnosticFields counterfactualRecord(const DeliveryContext& context, const BrowserBlindPasteDecision& decision,
                                      const BlindBrowserPasteContext& paste) {
    const auto verdict = decision.pressTime.browserReprobeVerdict.telemetryLabel();
    const bool cold = decision.mode == BrowserBlindPasteMode::coldTabAllowlisted;
    return {
        {"host", "coldBrowser"},
        {"transport", "blindBrowserPaste"},
        {"boundary_source", "none"},
        {"blind_mode", std::string(rawValue(decision.mode))},
        {"blind_origin", decision.origin},
        {"blind_b1_verdict", verdict},
        {"inject_b1_verdict", verdict},
        {"b1_rescue_detail", paste.rescueDetail},
        {"warmth_at_press", paste.warmthAtPress},
        {"press_reprobe", "none"},
        {"blind_counterfactual", cold ? "fired_real" : "n/a_dark_tree"},
        {"transport_gate_verdict", "bypassed_blind"},
        {"transport_gate_mode", std::string(TransportSafetyGate::modeLabel(context.defaults))},
        {"transport_gate_text_shaped", "n/a"},
        {"transport_gate_hops", "-1"},
        {"transport_gate_elapsed_ms", "-1"},
        {"warm_stimulus_outcome", paste.warmStimulusOutcome},
        {"warm_stimulus_elapsed_ms", std::to_string(paste.warmStimulusElapsedMs)},
        {"warm_stimulus_reads_completed", std::to_string(paste.warmStimulusReadsCompleted)},
        {"warm_stimulus_reads_succeeded", std::to_string(paste.warmStimulusReadsSucceeded)},
        {"warm_stimulus_api_disabled_reads", std::to_string(paste.warmStimulusApiDisabledReads)},
        {"warm_stimulus_failed_reads", std::to_string(paste.warmStimulusFailedReads)},
    };
}

// Every result's trace carries the blind decision, the mode, the press-time reprobe verdict and
// the origin, plus the guard reason when there is one.
TextInjectionResult browserResult(const BrowserBlindPasteDecision& decision, const BlindBrowserOutcome& outcome) {
    DiagnosticFields trace{{"inject_blind_decision", outcome.decision},
                           {"blind_mode", std::string(rawValue(decision.mode))},
                           {"inject_b1_verdict", decision.pressTime.browserReprobeVerdict.telemetryLabel()},
                           {"inject_origin", decision.origin}};
    if (outcome.guardReason) {
        trace.emplace("blind_dispatch_guard_failure_reason", *outcome.guardReason);
    }
    return TextInjectionResult(outcome.method, outcome.outcome, outcome.status, outcome.debug,
                               {.verificationTrace = std::move(trace)});
}

// Every non-fired outcome is clipboardReady; for clipboard_write_failed the status asks the user
// to retry, and the other statuses say the text is on the clipboard.
BlindBrowserOutcome browserHeld(std::string decision, std::string status, std::string debug,
                                std::optional<std::string> reason = std::nullopt) {
    return {TextInjectionMethod::clipboardReady,
            TextInjectionOutcome::clipboardReady,
            std::move(decision),
            std::move(status),
            std::move(debug),
            std::move(reason)};
}

// The title now against the press: the cold-tab mode needs the same allow-listed web chat, the dark-tree mode the
// same title.
std::optional<std::string> browserTitleCheck(const DeliveryRouteEnvironment& environment,
                                             const BrowserBlindPasteDecision& decision,
                                             const platform::AXElement& window) {
    const auto title = axStringAttribute(environment.context.readContext(), platform::ax_attribute::title, window);
    auto& rescues = environment.rescues;
    // In cold-tab mode the live title must map to a web-chat host that equals the press origin and
    // is still allow-listed; any miss, including an unreadable title that yields no host, is
    // origin_drift.
    if (decision.mode == BrowserBlindPasteMode::coldTabAllowlisted) {
        const auto host = rescues.webChatOriginFromWindowTitle(title);
        if (!host || *host != decision.origin || !rescues.isAllowlistedWebChatHost(*host)) {
            return "origin_drift";
        }
        return std::nullopt;
    }
    // In dark-tree mode the rescues compare the press title with the live title and return either
    // a drift reason or none.
    return rescues.windowTitleDriftReason(decision.pressTime.pressWindowTitle, title);
}

// What the focused element of the page is, judged for danger (steps 7 to 14 of the guard).
std::optional<std::string> browserFocusedElementDanger(const DeliveryRouteEnvironment& environment,
                                                       const BrowserBlindPasteDecision& decision,
                                                       const platform::AXElement& focused) {
    const auto& context = environment.context;
    const auto read = context.readContext();
    // A time-out that cannot be installed aborts before any attribute of the focused element is
    // read.
    if (!browserBound(context, focused)) {
        return "timeout_uninstallable";
    }
    // A missing role reads as empty, which is neither a text-input role nor a modal container
    // role.
    const auto role = axStringAttribute(read, platform::ax_attribute::role, focused).value_or("");
    const auto subrole = axStringAttribute(read, platform::ax_attribute::subrole, focused);
    const auto roleDescription = axStringAttribute(read, platform::ax_attribute::roleDescription, focused);
    auto ancestry = BlindBrowserFocusAncestry::inconclusive;
    bool secureText = false;
    const bool textInput = browserIsTextInputRole(role);
    // For other roles the ancestry stays inconclusive but is never consulted, because both
    // ancestry checks below also require textInput.
    if (textInput) {
        ancestry = blindBrowserFocusAncestry(context, focused);
        // Scans the role description, placeholder, identifier, title, description and help; any
        // single one that looks like a secure web field marks the element secure.
        std::vector<std::optional<std::string>> texts = {roleDescription};
        for (const auto attribute :
             {platform::ax_attribute::placeholderValue, platform::ax_attribute::identifier,
              platform::ax_attribute::title, platform::ax_attribute::description, platform::ax_attribute::help}) {
            texts.push_back(axStringAttribute(read, attribute, focused));
        }
        secureText = std::any_of(texts.begin(), texts.end(), [](const std::optional<std::string>& text) {
            return TransportSafetyGate::looksLikeSecureWebField(browserLowered(text));
        });
    }
    const auto modal = axBooleanAttribute(read, platform::ax_attribute::modal, focused);
    // Falls back to the fixed bundle's policy; with neither policy present the omnibox check is
    // skipped.
    auto policy = environment.delivery.rescues().rescueBundlePolicy(decision.pressTime.bundleID);
    if (!policy) {
        policy = environment.delivery.rescues().rescueBundlePolicy(std::string(kFallbackPolicyBundle));
    }
    const auto loweredSubrole = browserLowered(subrole);
    const auto loweredDescription = browserLowered(roleDescription);
    // The order of the checks decides the reported reason: modal role, modal subrole, modal
    // attribute, secure field, denied description, unproven ancestry, then chrome focus. Example:
    // a password field with a "dialog" subrole reports modal_subrole.
    if (environment.rescues.browserModalContainerRoles().contains(role)) {
        return "modal_role";
    }
    if (loweredSubrole.find("dialog") != std::string::npos || loweredSubrole.find("floating") != std::string::npos) {
        return "modal_subrole";
    }
    // Only an explicit true counts; an unreadable modal attribute is not treated as a danger.
    if (modal == true) {
        return "modal_attr";
    }
    if (role == "AXSecureTextField" || subrole == "AXSecureTextField" ||
        loweredDescription.find("password") != std::string::npos ||
        loweredDescription.find("secure") != std::string::npos || secureText) {
        return "secure_field";
    }
    // Each denied entry is searched for, as stored, inside the lowered role description; a single
    // hit reports omnibox.
    if (policy &&
        std::any_of(policy->deniedRoleDescriptions.begin(), policy->deniedRoleDescriptions.end(),
                    [&](const std::string& denied) { return loweredDescription.find(denied) != std::string::npos; })) {
        return "omnibox";
    }
    // A text input whose parents could not be traced is refused; one whose walk ended at a root
    // without a web area is browser_chrome_focus.
    if (textInput && ancestry == BlindBrowserFocusAncestry::inconclusive) {
        return "focus_ancestry_unproven";
    }
    if (textInput && ancestry == BlindBrowserFocusAncestry::reachedRootOutsideWebArea) {
        return "browser_chrome_focus";
    }
    return std::nullopt;
}

// After all the reads: the frontmost application, the window, the title (dark-tree mode) and the focused element
// must still be what they were at the first read.
std::optional<std::string> browserPostReadCheck(const DeliveryRouteEnvironment& environment,
                                                const BrowserBlindPasteDecision& decision,
                                                const platform::AXElement& application,
                                                const std::optional<platform::AXElement>& firstFocused) {
    const auto& context = environment.context;
    const auto read = context.readContext();
    const auto& press = decision.pressTime;
    // Repeats the identity reads after the danger reads, so a switch that happened while they ran
    // still aborts.
    if (browserFrontmostDrifted(context, press)) {
        return "post_read_frontmost_drift";
    }
    const auto window = axElementAttribute(read, platform::ax_attribute::focusedWindow, application);
    // A missing press window, or a window that cannot be read now, also counts as window drift
    // here.
    if (!window || !press.windowElement || !(*window == *press.windowElement)) {
        return "post_read_window_drift";
    }
    if (!browserBound(context, *window)) {
        return "timeout_uninstallable";
    }
    // The title is re-read only in dark-tree mode; the cold-tab origin is checked only in the
    // first pass.
    if (decision.mode == BrowserBlindPasteMode::darkTreeFallback) {
        if (auto reason = browserTitleCheck(environment, decision, *window)) {
            return reason;
        }
    }
    const auto focused = axElementAttribute(read, platform::ax_attribute::focusedUIElement, application);
    // Focus must be unchanged: both absent counts as the same, and exactly one absent counts as
    // drift.
    const bool same = (!focused && !firstFocused) || (focused && firstFocused && *focused == *firstFocused);
    return same ? std::nullopt : std::optional<std::string>("post_read_focus_drift");
}

} // namespace

// The deadline is set before the first time-out install, so that install counts against the 150 ms
// budget.
BlindBrowserFocusAncestry blindBrowserFocusAncestry(const DeliveryContext& context,
                                                    const platform::AXElement& element) {
    const auto& clocks = context.clocks();
    const auto deadline = clocks.continuousNow() + kAncestryBudget;
    if (!browserBound(context, element)) {
        return BlindBrowserFocusAncestry::inconclusive;
    }
    const auto read = context.readContext();
    auto current = element;
    // At most 25 parents are visited; the element itself is never role-checked, only its
    // ancestors.
    for (int step = 0; step < kAncestryMaximumParents; ++step) {
        if (clocks.continuousNow() >= deadline) {
            return BlindBrowserFocusAncestry::inconclusive;
        }
        const auto parent = timedAXCopyAttributeValue(read, current, platform::ax_attribute::parent);
        if (!parent) {
            // A parent that is unsupported or has no value means the top was reached without a web
            // area; any other error is inconclusive.
            const auto error = parent.error();
            return error == platform::AXError::attributeUnsupported || error == platform::AXError::noValue
                       ? BlindBrowserFocusAncestry::reachedRootOutsideWebArea
                       : BlindBrowserFocusAncestry::inconclusive;
        }
        const auto* next = parent->asElement();
        // A value that is not an element, a null element, or one whose time-out cannot be
        // installed ends the walk as inconclusive.
        if (!next || next->isNull() || !browserBound(context, *next)) {
            return BlindBrowserFocusAncestry::inconclusive;
        }
        // The first ancestor with role AXWebArea proves that the focus is inside page content.
        if (axStringAttribute(read, platform::ax_attribute::role, *next) == "AXWebArea") {
            return BlindBrowserFocusAncestry::underWebArea;
        }
        current = *next;
    }
    return BlindBrowserFocusAncestry::inconclusive;
}

std::optional<std::string> blindBrowserDispatchGuard(const DeliveryRouteEnvironment& environment,
                                                     const BrowserBlindPasteDecision& decision) {
    const auto& context = environment.context;
    const auto& press = decision.pressTime;
    const auto read = context.readContext();
    // First-pass order: frontmost, application time-out, live window and its time-out, press
    // window present, same window, window role, title, focused-element danger, then the post-read
    // pass.
    if (browserFrontmostDrifted(context, press)) {
        return "frontmost_changed";
    }
    const auto application = context.accessibility.applicationElement(press.pid);
    if (!browserBound(context, application)) {
        return "timeout_uninstallable";
    }
    const auto window = axElementAttribute(read, platform::ax_attribute::focusedWindow, application);
    if (!window) {
        return "no_live_window";
    }
    if (!browserBound(context, *window)) {
        return "timeout_uninstallable";
    }
    // Checked only after the live window has been read and bound, so no_live_window and
    // timeout_uninstallable outrank no_press_window.
    if (!press.windowElement) {
        return "no_press_window";
    }
    if (!(*window == *press.windowElement)) {
        return "window_drift";
    }
    const auto windowRole = axStringAttribute(read, platform::ax_attribute::role, *window);
    if (windowRole && environment.rescues.browserModalContainerRoles().contains(*windowRole)) {
        return "modal_window";
    }
    if (auto reason = browserTitleCheck(environment, decision, *window)) {
        return reason;
    }
    // With no focused element the danger checks are skipped, but the post-read pass still requires
    // focus to stay absent.
    const auto focused = axElementAttribute(read, platform::ax_attribute::focusedUIElement, application);
    if (focused) {
        if (auto reason = browserFocusedElementDanger(environment, decision, *focused)) {
            return reason;
        }
    }
    return browserPostReadCheck(environment, decision, application, focused);
}

concurrency::Task<TextInjectionResult> blindBrowserPaste(DeliveryRouteEnvironment environment, std::string transcript,
                                                         BrowserBlindPasteDecision decision,
                                                         BlindBrowserPasteContext pasteContext,
                                                         std::shared_ptr<InjectionCancellationToken> token,
                                                         std::shared_ptr<InjectionLatencyLedger> ledger) {
    const auto& context = environment.context;
    const auto& press = decision.pressTime;
    const auto bundle = press.bundleID.value_or("nil");
    // The record is sent before any check, so it is emitted even for pastes that are later
    // cancelled or aborted.
    if (pasteContext.diagnosticsSink) {
        pasteContext.diagnosticsSink(counterfactualRecord(context, decision, pasteContext));
    }
    environment.mark(ledger, InjectionLatencyKey::planReady);
    // Cancellation is checked only before the clipboard write; after that, the token is used only
    // by the Command-V sender.
    if (token && token->isCancelled) {
        co_return abortForEscapeCancel();
    }
    if (!environment.writeTranscript(transcript, environment.keepLastDictation())) {
        context.logger.notice("blind_browser_paste ABORTED clipboard write failed",
                              {{"bundle", bundle}, {"origin", decision.origin}});
        co_return browserResult(decision, browserHeld("clipboard_write_failed",
                                                      "Не удалось подготовить вставку — попробуй ещё раз.",
                                                      "Cold-browser blind paste: clipboard write failed; no ⌘V sent."));
    }
    // Change count taken right after this route's write; the ownership check before Command-V
    // compares against it and against the transcript.
    const auto changeCount = context.pasteboard.changeCount();
    environment.mark(ledger, InjectionLatencyKey::clipboardWritten);
    if (const auto reason = blindBrowserDispatchGuard(environment, decision)) {
        context.logger.notice("blind_browser_paste ABORTED at dispatch guard",
                              {{"reason", *reason}, {"bundle", bundle}, {"origin", decision.origin}});
        co_return browserResult(
            decision, browserHeld("guard_failed", "Не удалось безопасно вставить — текст в буфере, нажми ⌘V.",
                                  "Cold-browser blind paste aborted at dispatch guard: " + *reason + ".", *reason));
    }
    const auto danger = checkBlindPastePositiveDanger(context, press.pid);
    if (danger.reason) {
        context.logger.notice("blind_browser_paste ABORTED at positive-danger check",
                              {{"reason", *danger.reason}, {"bundle", bundle}});
        co_return browserResult(
            decision, browserHeld("guard_failed", "Автовставка остановлена — текст в буфере, нажми ⌘V в нужном месте.",
                                  "Cold-browser blind paste aborted on positive live danger: " + *danger.reason + ".",
                                  *danger.reason));
    }
    // If the clipboard no longer holds this write, nothing is pasted and the newer clipboard
    // content is left as it is.
    if (!pasteboardStillHoldsTranscript(context.pasteboard, changeCount, transcript)) {
        co_return browserResult(decision, browserHeld("clipboard_changed_pre_post",
                                                      "Вставка отменена — новый буфер оставлен без изменений.",
                                                      "Cold-browser blind paste clipboard ownership changed "
                                                      "immediately before Cmd-V; newer clipboard preserved."));
    }
    const auto dispatched =
        environment.delivery.sendSyntheticCommandV(kSyntheticEventTag, token, KeystrokeReceiver::application);
    // On failure, dispatched holds an error that commandVFailureLabel turns into the trace
    // decision.
    const bool posted = dispatched.has_value();
    if (posted && ledger) {
        ledger->markCmdVDispatched(currentUptimeMillis(context.clocks()));
    }
    context.logger.notice("blind_browser_paste FIRED",
                          {{"bundle", bundle},
                           {"origin", decision.origin},
                           {"posted", posted},
                           {"chars", static_cast<std::int64_t>(GraphemeText::fromUtf8(transcript).characterCount())}});
    if (!posted) {
        co_return browserResult(decision, browserHeld(std::string(commandVFailureLabel(dispatched.error())),
                                                      "Не удалось вставить — текст в буфере, нажми ⌘V.",
                                                      "Cold-browser blind paste: synthetic ⌘V failed to post."));
    }
    // After a fired paste, the last-success memory and the shadow store entries for this
    // application are dropped, since the paste is only dispatchedUnverified.
    environment.service.forgetLastSuccessfulInjection(bundle, press.pid);
    if (press.bundleID) {
        static_cast<void>(environment.service.shadow().store().invalidateAllForApplication(*press.bundleID, press.pid));
    }
    environment.delivery.repasteMonitor().arm(decision.origin, bundle, "blind_browser_paste");
    environment.mark(ledger, InjectionLatencyKey::cleanupDone);
    co_return browserResult(
        decision,
        {TextInjectionMethod::blindBrowserPaste, TextInjectionOutcome::dispatchedUnverified, "fired",
         "Текст вставлен. Если не туда — он ещё в буфере, нажми ⌘V в нужном месте.",
         "Cold-browser blind ⌘V dispatched (unverifiable dark tree) origin=" + decision.origin + ".", std::nullopt});
}

} // namespace orvane
