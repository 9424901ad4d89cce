#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {
class Workspace;
}

namespace orvane {

// Whether the target's window kept its identity between capture and the moment before activation.
enum class TerminalBlindPreactivationContinuity { stable, identityUnavailable, changed };
std::string_view rawValue(TerminalBlindPreactivationContinuity value);

// A target found fit for the terminal-style blind paste (clipboard plus Command-V into the front window) when no
// text field can be located, and why it is in scope.
struct TerminalBlindEligibility {
    FocusedElementCapture originalTarget;
    std::string scopeReason;
    TerminalBlindPreactivationContinuity preactivationContinuity = TerminalBlindPreactivationContinuity::stable;
    HostSurface fallbackSurface = HostSurface::unknown;
    // Whether the target may be treated as a real terminal input; nothing here ever grants it.
    bool permitsTerminalInput = false;

    friend bool operator==(const TerminalBlindEligibility&, const TerminalBlindEligibility&) = default;
};

// What the clipboard route carries for its own final fallback.
struct TerminalBlindFinalFallbackContext {
    TerminalBlindPreactivationContinuity preactivationContinuity = TerminalBlindPreactivationContinuity::stable;
    std::optional<TransportSafetyGate::Verdict> rawTransportSafetyVerdict = std::nullopt;
    HostSurfaceClassifier::InjectionClassification surfaceClassification;
};

namespace terminal_blind_scope {
inline constexpr std::string_view finalNoFieldSelected = "final_no_field_selected";
inline constexpr std::string_view windowIdentityUnavailable = "window_identity_unavailable";
inline constexpr std::string_view dispatchWindowIdentityUnavailable = "dispatch_window_identity_unavailable";
} // namespace terminal_blind_scope

// None at the first failed test: the switch, a bundle, the transport permission, a scope reason, no secure field,
// a continuity that fits the scope, a scope the fallback serves, and a target that is no remote desktop, no Finder
// and no terminal (by bundle or by its fallback surface).
std::optional<TerminalBlindEligibility> terminalBlindEligibility(const std::optional<std::string>& scopeReason,
                                                                 const FocusedElementCapture& target,
                                                                 HostSurface fallbackSurface,
                                                                 TerminalBlindPreactivationContinuity continuity,
                                                                 bool permits, bool enabled);

// The clipboard route's last resort when no field is selected: an eligibility already found stands; otherwise the
// context decides, with a fresh gate verdict for a Chromium browser when the context holds none.
std::optional<TerminalBlindEligibility>
terminalBlindFinalFallbackEligibility(const AXReadContext& context, const ChannelDefaults& defaults,
                                      const std::optional<TerminalBlindEligibility>& alreadyFound,
                                      const std::optional<TerminalBlindFinalFallbackContext>& fallbackContext,
                                      const FocusedElementCapture& target);

// The scope reason of a declined blind paste into a web-runtime chat: a missing window identity on a window target
// becomes its own scope; otherwise the decline reason itself.
std::optional<std::string> terminalBlindScopeReason(const std::optional<std::string>& declineReason,
                                                    TerminalBlindPreactivationContinuity continuity,
                                                    const std::optional<std::string>& role);
// Whether that decline ends the delivery with no terminal fallback (untrusted, secure input, an unstable window or a
// failed dispatch check, unless the scope reason turned it into a missing window identity).
bool declineEndsWithoutTerminalFallback(const std::optional<std::string>& declineReason,
                                        const std::optional<std::string>& scopeReason);
// The transport test of that path: a Chromium browser needs a verdict (anything but a secure-field denial); elsewhere
// only allow, not-applicable and no verdict permit.
bool transportVerdictPermitsTerminalFallback(const std::optional<TransportSafetyGate::Verdict>& verdict,
                                             const std::optional<std::string>& bundleIdentifier);

// Just before the paste: the target's application must still be frontmost and its focused window the frozen one.
// None when all is right, else "frontmost_changed", "no_frozen_window", "no_live_window" or "window_drift".
std::optional<std::string> dispatchWindowCheck(const AXReadContext& context, const platform::Workspace& workspace,
                                               const FocusedElementCapture& target,
                                               const std::optional<platform::AXElement>& frozenWindow);

bool isNotionWindowTarget(const std::optional<std::string>& bundleIdentifier, const std::optional<std::string>& role,
                          bool flag);

} // namespace orvane
