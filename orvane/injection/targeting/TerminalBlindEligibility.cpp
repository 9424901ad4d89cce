/*
 * Decides whether a delivery that found no text field may fall back to a terminal-style blind
 * paste into the front window. `terminalBlindScopeReason` turns a declined web-runtime chat paste
 * into a scope reason. `declineEndsWithoutTerminalFallback` says whether that decline stops the
 * delivery outright. The two eligibility functions then accept or reject the target, weighing
 * window continuity, the transport verdict and excluded hosts. `dispatchWindowCheck` re-reads the
 * focused window just before the paste and compares it with the one frozen earlier.
 */
#include "orvane/injection/targeting/TerminalBlindEligibility.h"

#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/TransportSafetyEvidenceCollector.h"
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <array>

namespace orvane {
namespace {

using Continuity = TerminalBlindPreactivationContinuity;

// The declines of the blind web-runtime chat paste that the terminal fallback may take over.
constexpr std::array<std::string_view, 8> kDeclineScopes = {"flag_off",
                                                            "bundle_excluded",
                                                            "role_not_window",
                                                            "predicate_mismatch",
                                                            "dead_arm_tree_alive",
                                                            "dead_arm_probe_inconclusive",
                                                            "window_identity_unavailable",
                                                            "dispatch_window_identity_unavailable"};
constexpr std::array<std::string_view, 2> kDispatchWindowDeclines = {"dispatch_no_live_window",
                                                                     "dispatch_window_identity_unboundable"};

// A linear scan, since both sets are small fixed arrays.
template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

bool isChromium(const std::optional<std::string>& bundle) {
    return chromiumBrowserHosts().containsIdentity(bundle);
}

// A target no terminal-style paste may go to whatever the scope: a remote machine, the Finder, a real terminal.
bool isExcludedHost(const FocusedElementCapture& target, HostSurface fallbackSurface) {
    // Dereferenced without a check: both callers return early when the bundle identifier is
    // absent.
    const std::string& bundle = *target.bundleIdentifier;
    return UnknownHostBlindFloor::isRemoteSessionHost(bundle) || isInHostFamily(HostFamily::fileManager, bundle) ||
           HostSurfaceClassifier::isTerminalTarget(target) || fallbackSurface == HostSurface::terminal;
}

} // namespace

std::string_view rawValue(TerminalBlindPreactivationContinuity value) {
    switch (value) {
    case Continuity::stable:
        return "stable";
    case Continuity::identityUnavailable:
        return "identity_unavailable";
    case Continuity::changed:
        return "changed";
    }
    // Reached only for a value outside the enumerators, which maps to the most restrictive state.
    return "changed";
}

std::optional<TerminalBlindEligibility> terminalBlindEligibility(const std::optional<std::string>& scopeReason,
                                                                 const FocusedElementCapture& target,
                                                                 HostSurface fallbackSurface,
                                                                 TerminalBlindPreactivationContinuity continuity,
                                                                 bool permits, bool enabled) {
    if (!enabled || !target.bundleIdentifier || !permits || !scopeReason || target.isSecureTextField()) {
        return std::nullopt;
    }
    const std::string& scope = *scopeReason;
    // A stable window cannot claim a missing identity. A window whose identity is unavailable fits
    // only the missing-identity scope or the final no-field scope. A changed window never
    // qualifies.
    switch (continuity) {
    case Continuity::stable:
        if (scope == terminal_blind_scope::windowIdentityUnavailable) {
            return std::nullopt;
        }
        break;
    case Continuity::identityUnavailable:
        if (scope != terminal_blind_scope::windowIdentityUnavailable &&
            scope != terminal_blind_scope::finalNoFieldSelected) {
            return std::nullopt;
        }
        break;
    case Continuity::changed:
        return std::nullopt;
    }
    // The final no-field scope is tested on its own because it is not among the listed declines.
    // Example: "flag_off" with a stable window passes here, while "window_unstable" is rejected.
    if (!isOneOf(scope, kDeclineScopes) && scope != terminal_blind_scope::finalNoFieldSelected) {
        return std::nullopt;
    }
    if (isExcludedHost(target, fallbackSurface)) {
        return std::nullopt;
    }
    return TerminalBlindEligibility{target, scope, continuity, fallbackSurface, false};
}

std::optional<TerminalBlindEligibility>
terminalBlindFinalFallbackEligibility(const AXReadContext& context, const ChannelDefaults& defaults,
                                      const std::optional<TerminalBlindEligibility>& alreadyFound,
                                      const std::optional<TerminalBlindFinalFallbackContext>& fallbackContext,
                                      const FocusedElementCapture& target) {
    // An earlier eligibility is returned without re-testing the switch, the transport verdict or
    // the host.
    if (alreadyFound) {
        return alreadyFound;
    }
    if (!fallbackContext || !terminalElectronChatBlindPasteEnabled(defaults) || !target.bundleIdentifier) {
        return std::nullopt;
    }
    auto verdict = fallbackContext->rawTransportSafetyVerdict;
    // Only a Chromium browser gets a fresh gate evaluation; other hosts keep whatever verdict the
    // context carried, possibly none.
    if (!verdict && isChromium(target.bundleIdentifier)) {
        verdict = evaluateTransportSafety(context, target);
    }
    if (!transportVerdictPermitsPaste(verdict, target.bundleIdentifier) || target.isSecureTextField()) {
        return std::nullopt;
    }
    const auto continuity = fallbackContext->preactivationContinuity;
    const auto fallbackSurface = fallbackContext->surfaceClassification.terminalFallbackSurface;
    // Unlike `terminalBlindEligibility`, continuity is not matched to a scope here, so an
    // unavailable window identity still passes.
    if (continuity == Continuity::changed || isExcludedHost(target, fallbackSurface)) {
        return std::nullopt;
    }
    return TerminalBlindEligibility{target, std::string(terminal_blind_scope::finalNoFieldSelected), continuity,
                                    fallbackSurface, false};
}

std::optional<std::string> terminalBlindScopeReason(const std::optional<std::string>& declineReason,
                                                    TerminalBlindPreactivationContinuity continuity,
                                                    const std::optional<std::string>& role) {
    // An absent role compares unequal, so it never counts as a window.
    const bool windowRole = role == "AXWindow";
    // Example: "window_unstable" with an unavailable identity on an AXWindow becomes
    // "window_identity_unavailable". With a stable window it stays "window_unstable", which is not
    // in `kDeclineScopes`, so eligibility rejects it.
    if (declineReason == "window_unstable" && continuity == Continuity::identityUnavailable && windowRole) {
        return std::string(terminal_blind_scope::windowIdentityUnavailable);
    }
    // Example: "dispatch_no_live_window" on a stable AXWindow becomes
    // "dispatch_window_identity_unavailable", which is one of the listed declines.
    if (declineReason && isOneOf(*declineReason, kDispatchWindowDeclines) && continuity == Continuity::stable &&
        windowRole) {
        return std::string(terminal_blind_scope::dispatchWindowIdentityUnavailable);
    }
    return declineReason;
}

bool declineEndsWithoutTerminalFallback(const std::optional<std::string>& declineReason,
                                        const std::optional<std::string>& scopeReason) {
    if (!declineReason) {
        return false;
    }
    const std::string& decline = *declineReason;
    // An absent scope reason compares unequal, so the delivery ends.
    if (decline == "window_unstable") {
        return scopeReason != terminal_blind_scope::windowIdentityUnavailable;
    }
    if (decline == "ax_untrusted" || decline == "secure_input") {
        return true;
    }
    // Every "dispatch_" decline ends the delivery unless the scope function rewrote it, which it
    // does only for the two listed dispatch declines on a stable window.
    if (decline.starts_with("dispatch_")) {
        return scopeReason != terminal_blind_scope::dispatchWindowIdentityUnavailable;
    }
    // Any other decline, such as "flag_off", leaves the terminal fallback open.
    return false;
}

bool transportVerdictPermitsTerminalFallback(const std::optional<TransportSafetyGate::Verdict>& verdict,
                                             const std::optional<std::string>& bundleIdentifier) {
    if (isChromium(bundleIdentifier) && !verdict) {
        // A browser without a verdict has never been looked at: its focus may be the address bar.
        return false;
    }
    return transportVerdictPermitsPaste(verdict, bundleIdentifier);
}

std::optional<std::string> dispatchWindowCheck(const AXReadContext& context, const platform::Workspace& workspace,
                                               const FocusedElementCapture& target,
                                               const std::optional<platform::AXElement>& frozenWindow) {
    // The cheap checks run before any accessibility read: first the frontmost process and bundle,
    // then the frozen window.
    const auto frontmost = workspace.frontmostApplication();
    if (!frontmost || frontmost->pid != target.processIdentifier ||
        frontmost->bundleIdentifier != target.bundleIdentifier) {
        return "frontmost_changed";
    }
    if (!frozenWindow || frozenWindow->isNull()) {
        return "no_frozen_window";
    }
    const auto application = context.accessibility.applicationElement(target.processIdentifier);
    // A read that yields nothing, or a value that is not an element, counts as no live window.
    const auto read = timedAXCopyAttributeValue(context, application, platform::ax_attribute::focusedWindow);
    const platform::AXElement* window = read ? read->asElement() : nullptr;
    if (!window || window->isNull()) {
        return "no_live_window";
    }
    // The live focused window must equal the frozen one by `AXElement` equality; any other window
    // is drift.
    if (!(*window == *frozenWindow)) {
        return "window_drift";
    }
    return std::nullopt;
}

bool isNotionWindowTarget(const std::optional<std::string>& bundleIdentifier, const std::optional<std::string>& role,
                          bool flag) {
    return bundleIdentifier == "notion.id" && role == "AXWindow" && flag;
}

} // namespace orvane
