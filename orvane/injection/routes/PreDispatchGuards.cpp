/*
 * Checks, just before text is sent to another application, that the target is still the expected
 * one and not a risky surface. Each guard returns nullopt to let the delivery go on, or a short
 * reason string naming the first check that failed, so the order of checks decides which reason is
 * reported. The host predicates decide which surfaces may take a Command-V paste. The
 * accessibility guards read the focused window and element again under short messaging timeouts,
 * and the pasteboard check confirms the transcript is still on the clipboard.
 */
#include "orvane/injection/routes/PreDispatchGuards.h"

#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/TerminalTextEvidence.h"
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"
#include "orvane/records/UnicodeText.h"
#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <array>

namespace orvane {
namespace {

// Messaging timeouts for the guard reads, set per element; the danger check uses the much shorter
// one.
constexpr float kUnknownHostGuardTimeoutSeconds = 0.5f;
constexpr float kPositiveDangerTimeoutSeconds = 0.05f;
constexpr std::string_view kSecureTextFieldRole = "AXSecureTextField";

constexpr std::array<std::string_view, 4> kGuardModalRoles = {"AXSheet", "AXDialog", "AXSystemDialog", "AXDrawer"};
constexpr std::array<std::string_view, 4> kGuardTextRoles = {"AXTextArea", "AXTextField", "AXText", "AXComboBox"};
constexpr std::array<std::string_view, 2> kGuardModalSubroleWords = {"dialog", "floating"};
constexpr std::array<std::string_view, 2> kFocusedStateSecureWords = {"password", "secure"};
// Matched as substrings of the lowercased role description. This list is wider than the
// focused-state list used by the unknown-host guard.
constexpr std::array<std::string_view, 4> kPositiveDangerSecureWords = {"password", "secure", "парол", "защищ"};
constexpr std::array<std::string_view, 4> kDeniedInputWords = {"address", "url", "omnibox", "location bar"};
constexpr std::array<std::string_view, 6> kTerminalRoleWords = {"axterminal", "terminal",  "axshell",
                                                                "shell",      "axconsole", "console"};

template <std::size_t N>
bool guardIsOneOf(const std::optional<std::string>& text, const std::array<std::string_view, N>& set) {
    // An exact, case-sensitive comparison; an absent text never matches.
    return text && std::find(set.begin(), set.end(), *text) != set.end();
}

template <std::size_t N>
bool guardContainsAnyWord(std::string_view lowered, const std::array<std::string_view, N>& words) {
    // A substring match on text that is already lowercased, so an empty string, which is what an
    // absent attribute becomes, matches no word.
    return std::any_of(words.begin(), words.end(),
                       [lowered](std::string_view word) { return lowered.find(word) != std::string_view::npos; });
}

std::string guardLoweredOrEmpty(const std::optional<std::string>& text) {
    return text ? unicode::lowercased(*text) : std::string();
}

// The capture's application is still the frontmost one, by process and bundle identifier (two absent identifiers
// match; an absent one matches only an absent one).
bool guardFrontmostIsTarget(const platform::Workspace& workspace, const FocusedElementCapture& target) {
    const auto front = frontmostApplicationIdentity(workspace);
    return front && front->pid == target.processIdentifier && front->bundleID == target.bundleIdentifier;
}

bool guardProcessIsRunning(const platform::Workspace& workspace, std::int32_t pid) {
    const auto running = workspace.runningApplication(pid);
    return running && !running->isTerminated;
}

} // namespace

std::optional<FrontmostApplicationIdentity> frontmostApplicationIdentity(const platform::Workspace& workspace) {
    const auto front = workspace.frontmostApplication();
    if (!front) {
        return std::nullopt;
    }
    return FrontmostApplicationIdentity{front->pid, front->bundleIdentifier};
}

bool isTerminalHost(std::string_view bundleIdentifier) {
    // Remote-session hosts are refused first, even when they would also match a terminal rule.
    if (UnknownHostBlindFloor::isRemoteSessionHost(bundleIdentifier)) {
        return false;
    }
    if (HostSurfaceClassifier::isTerminalBundle(std::string(bundleIdentifier))) {
        return true;
    }
    // Editors with an integrated terminal.
    return electronEditorHosts().contains(bundleIdentifier) || codeEditorHosts().contains(bundleIdentifier);
}

bool isTerminalHost(const FocusedElementCapture& target) {
    // The capture's own terminal flag counts as well, but a remote-session bundle still refuses.
    if (target.bundleIdentifier && UnknownHostBlindFloor::isRemoteSessionHost(*target.bundleIdentifier)) {
        return false;
    }
    return target.isTerminalApplication || (target.bundleIdentifier && isTerminalHost(*target.bundleIdentifier));
}

bool hostSurfaceAllowsCommandV(const std::optional<std::string>& bundleIdentifier, HostSurface fallbackSurface,
                               bool permitsTerminalInput) {
    if (permitsTerminalInput) {
        // With terminal input permitted, only a terminal fallback surface on a known terminal host
        // qualifies, and a missing bundle identifier refuses.
        return fallbackSurface == HostSurface::terminal && bundleIdentifier && isTerminalHost(*bundleIdentifier);
    }
    // Otherwise, file managers and anything terminal-like, by surface or by bundle, are refused.
    if (isInHostFamily(HostFamily::fileManager, bundleIdentifier)) {
        return false;
    }
    return fallbackSurface != HostSurface::terminal && !HostSurfaceClassifier::isTerminalBundle(bundleIdentifier);
}

bool hostSurfaceAllowsCommandV(const FocusedElementCapture& target, HostSurface fallbackSurface,
                               bool permitsTerminalInput) {
    if (permitsTerminalInput) {
        return fallbackSurface == HostSurface::terminal && target.bundleIdentifier && isTerminalHost(target);
    }
    // The capture's terminal flag refuses the non-terminal path even when the bundle looks
    // ordinary.
    return !target.isTerminalApplication &&
           hostSurfaceAllowsCommandV(target.bundleIdentifier, fallbackSurface, permitsTerminalInput);
}

std::optional<std::string> preCommandVGuard(const DeliveryContext& context, const FocusedElementCapture& target,
                                            const TerminalBlindEligibility& eligibility,
                                            const std::shared_ptr<InjectionCancellationToken>& token) {
    // The flag is checked first, so when it is off nothing else is read.
    if (!terminalElectronChatBlindPasteEnabled(context.defaults)) {
        return "flag_off";
    }
    if (!target.bundleIdentifier) {
        return "bundle_missing";
    }
    if (!hostSurfaceAllowsCommandV(target, eligibility.fallbackSurface, eligibility.permitsTerminalInput)) {
        return "host_surface_unsafe";
    }
    if (!context.accessibility.isProcessTrusted()) {
        return "ax_untrusted";
    }
    if (context.keyboard.isSecureEventInputEnabled()) {
        return "secure_input";
    }
    if (token && token->isCancelled) {
        return "cancelled";
    }
    if (!guardProcessIsRunning(context.workspace, target.processIdentifier)) {
        return "process_exited";
    }
    const auto front = frontmostApplicationIdentity(context.workspace);
    // Stricter than guardFrontmostIsTarget: the frontmost bundle identifier must be present, so
    // two absent identifiers do not match here.
    if (!front || front->pid != target.processIdentifier || !front->bundleID ||
        front->bundleID != target.bundleIdentifier) {
        return "frontmost_changed";
    }
    return std::nullopt;
}

std::optional<std::string> unknownHostDispatchGuard(const DeliveryContext& context, const FocusedElementCapture& target,
                                                    const std::optional<platform::AXElement>& pressWindow,
                                                    const std::optional<std::string>& pressRole) {
    if (!guardFrontmostIsTarget(context.workspace, target)) {
        return "frontmost_changed";
    }
    if (context.keyboard.isSecureEventInputEnabled()) {
        return "secure_input";
    }
    const auto read = context.readContext();
    const auto application = context.accessibility.applicationElement(target.processIdentifier);
    // The timeout is set on the application element before any read from it, and a failure to set
    // it refuses the dispatch.
    if (context.accessibility.setMessagingTimeout(application, kUnknownHostGuardTimeoutSeconds) !=
        platform::AXError::success) {
        return "window_identity_unboundable";
    }
    const auto window = axElementAttribute(read, platform::ax_attribute::focusedWindow, application);
    if (!window) {
        return "no_live_window";
    }
    // The window focused now must equal the one captured at press time, and a press with no
    // captured window counts as drift.
    if (!pressWindow || !(*window == *pressWindow)) {
        return "window_drift";
    }
    // A window counts as modal by its role, or by a modal attribute that reads true; an unreadable
    // attribute does not count.
    if (guardIsOneOf(axStringAttribute(read, platform::ax_attribute::role, *window), kGuardModalRoles) ||
        axBoolAttribute(read, platform::ax_attribute::modal, *window) == true) {
        return "modal_window";
    }
    const bool pressRoleIsText = guardIsOneOf(pressRole, kGuardTextRoles);
    const auto focused = axElementAttribute(read, platform::ax_attribute::focusedUIElement, application);
    // An unreadable focused element refuses only when the press was in a text role; otherwise the
    // dispatch goes ahead.
    if (!focused) {
        return pressRoleIsText ? std::optional<std::string>("focused_field_unreadable") : std::nullopt;
    }
    // Element equality is required only for text roles, so focus may move within a non-text press
    // target.
    if (pressRoleIsText && !(*focused == target.element)) {
        return "field_drift";
    }
    if (context.accessibility.setMessagingTimeout(*focused, kUnknownHostGuardTimeoutSeconds) !=
        platform::AXError::success) {
        return "focused_state_unboundable";
    }
    const auto role = axStringAttribute(read, platform::ax_attribute::role, *focused);
    if (guardIsOneOf(role, kGuardModalRoles)) {
        return "modal_role";
    }
    // Subrole words are matched as substrings, so any subrole containing dialog or floating
    // counts.
    if (guardContainsAnyWord(guardLoweredOrEmpty(axStringAttribute(read, platform::ax_attribute::subrole, *focused)),
                             kGuardModalSubroleWords)) {
        return "modal_subrole";
    }
    if (axBoolAttribute(read, platform::ax_attribute::modal, *focused) == true) {
        return "modal_attr";
    }
    const auto identifier = axStringAttribute(read, platform::ax_attribute::identifier, *focused);
    const auto roleDescription = axStringAttribute(read, platform::ax_attribute::roleDescription, *focused);
    const auto loweredDescription = guardLoweredOrEmpty(roleDescription);
    // Terminal evidence is checked before the secure and denied-input words, so a field that
    // matches both reports terminal_surface.
    if (hasTerminalSurfaceEvidence(identifier, loweredDescription)) {
        return "terminal_surface";
    }
    if (role == kSecureTextFieldRole || guardContainsAnyWord(loweredDescription, kFocusedStateSecureWords)) {
        return "secure_field";
    }
    // Words such as address or url in the role description refuse the field as denied input.
    if (guardContainsAnyWord(loweredDescription, kDeniedInputWords)) {
        return "denied_input";
    }
    return std::nullopt;
}

// Reads the focused element's role, subrole, description and identifier, under a 50 ms timeout on
// each element. The second value returned is 0 when setting the application timeout fails, 1 when
// there is no focused element or its timeout fails, and 5 once every read has run.
BlindPastePositiveDangerCheck checkBlindPastePositiveDanger(const DeliveryContext& context, std::int32_t pid) {
    const auto read = context.readContext();
    const auto application = context.accessibility.applicationElement(pid);
    if (context.accessibility.setMessagingTimeout(application, kPositiveDangerTimeoutSeconds) !=
        platform::AXError::success) {
        return {std::nullopt, 0};
    }
    const auto focused = axElementAttribute(read, platform::ax_attribute::focusedUIElement, application);
    if (!focused || context.accessibility.setMessagingTimeout(*focused, kPositiveDangerTimeoutSeconds) !=
                        platform::AXError::success) {
        return {std::nullopt, 1};
    }
    const auto role = axStringAttribute(read, platform::ax_attribute::role, *focused);
    const auto subrole = axStringAttribute(read, platform::ax_attribute::subrole, *focused);
    const auto roleDescription = axStringAttribute(read, platform::ax_attribute::roleDescription, *focused);
    const auto identifier = axStringAttribute(read, platform::ax_attribute::identifier, *focused);
    return {positiveDangerReason(role, subrole, roleDescription, identifier), 5};
}

std::optional<std::string> positiveDangerReason(const std::optional<std::string>& role,
                                                const std::optional<std::string>& subrole,
                                                const std::optional<std::string>& roleDescription,
                                                const std::optional<std::string>& identifier) {
    // A secure role or subrole, or a secure word in the lowercased description, is reported ahead
    // of any terminal evidence.
    if (role == kSecureTextFieldRole || subrole == kSecureTextFieldRole ||
        guardContainsAnyWord(guardLoweredOrEmpty(roleDescription), kPositiveDangerSecureWords)) {
        return "secure_field";
    }
    // Role and subrole are lowercased and must equal a terminal role word exactly, not just
    // contain it.
    for (const auto& text : {role, subrole}) {
        if (text && guardIsOneOf(std::optional<std::string>(unicode::lowercased(*text)), kTerminalRoleWords)) {
            return "terminal_surface";
        }
    }
    // Unlike in the unknown-host guard, the description is passed here as read, not lowercased.
    if (hasTerminalSurfaceEvidence(identifier, roleDescription)) {
        return "terminal_surface";
    }
    return std::nullopt;
}

std::optional<std::string> blindPastePrePasteRecheck(const DeliveryContext& context,
                                                     const FocusedElementCapture& target) {
    // A short recheck right before the paste that covers only trust, the frontmost application and
    // secure input.
    if (!context.accessibility.isProcessTrusted()) {
        return "ax_untrusted";
    }
    if (!guardFrontmostIsTarget(context.workspace, target)) {
        return "frontmost_changed";
    }
    if (context.keyboard.isSecureEventInputEnabled()) {
        return "secure_input";
    }
    return std::nullopt;
}

bool pasteboardStillHoldsTranscript(const platform::Pasteboard& pasteboard, std::int64_t changeCountAfterWrite,
                                    std::string_view transcript) {
    // A different change count means something wrote to the clipboard since, so the content is not
    // compared at all.
    if (pasteboard.changeCount() != changeCountAfterWrite) {
        return false;
    }
    const auto text = pasteboard.string();
    // Only an exact string match counts, and a missing string fails.
    return text && *text == transcript;
}

TextInjectionResult abortForEscapeCancel() {
    // Reported as a skip with no method, carrying an escape_in_flight trace field.
    return TextInjectionResult(TextInjectionMethod::none, TextInjectionOutcome::skippedEmptyTranscript,
                               "Dictation canceled with Escape.",
                               "Injection aborted before delivery: in-flight Escape-cancel.",
                               {.verificationTrace = DiagnosticFields{{"inject_cancelled", "escape_in_flight"}}});
}

} // namespace orvane
