/*
 * Checks, just before delivery, that the target captured at the press is still the right place to
 * deliver. Two private helpers compare the frontmost application with the capture by process and
 * bundle, and read the application's focused window. The continuity and press-window checks
 * combine these two helpers. The snapshot builder copies the capture's facts into a
 * PressTimeSnapshot along with a few fresh reads: window title, role description, frontmost
 * process and the service's secure verdict. Only the last function can act: for one host family,
 * with the terminal-style switch on and an eligible target, it runs the guarded blind paste.
 */
#include "orvane/injection/pipeline/FinalTargetChecks.h"

#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/TerminalBlindPasteRoute.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

// Compared with the captured role to tell a captured window from a captured field.
constexpr std::string_view kWindowRole = "AXWindow";

// The frontmost application is the capture's, by process and by a bundle both have.
bool captureIsFrontmost(const platform::Workspace& workspace, const FocusedElementCapture& capture) {
    // Needs the same process and two present, equal bundles. A capture without a bundle, or a
    // front application without one, is never frontmost here.
    const auto front = frontmostApplicationIdentity(workspace);
    return front && capture.bundleIdentifier && front->pid == capture.processIdentifier && front->bundleID &&
           *front->bundleID == *capture.bundleIdentifier;
}

// The application's focused window; none on a read error or an empty value.
std::optional<platform::AXElement> focusedWindowOf(const DeliveryContext& context,
                                                   const FocusedElementCapture& capture) {
    // A failed read, a value that is not an element, and a null element all give none.
    const auto read =
        timedAXCopyAttributeValue(context.readContext(), capture.application, platform::ax_attribute::focusedWindow);
    const auto* window = read ? read->asElement() : nullptr;
    if (!window || window->isNull()) {
        return std::nullopt;
    }
    return *window;
}

} // namespace

bool isApplicationRunning(const platform::Workspace& workspace, std::int32_t pid) {
    // Asks only whether the workspace lists a running application for this process.
    return workspace.runningApplication(pid).has_value();
}

TerminalBlindPreactivationContinuity targetStillFrontmostInSameWindow(const DeliveryContext& context,
                                                                      const FocusedElementCapture& capture) {
    using Continuity = TerminalBlindPreactivationContinuity;
    // A different frontmost application gives changed before the role is looked at.
    if (!captureIsFrontmost(context.workspace, capture)) {
        return Continuity::changed;
    }
    // Any role other than the window role, including none, counts as stable without reading the
    // window.
    if (capture.role != kWindowRole) {
        return Continuity::stable;
    }
    const auto window = focusedWindowOf(context, capture);
    if (!window) {
        return Continuity::identityUnavailable;
    }
    // For a captured window the captured element is the window itself, so it is compared directly
    // with the focused window.
    return *window == capture.element ? Continuity::stable : Continuity::changed;
}

bool pressWindowStillFocused(const DeliveryContext& context, const FocusedElementCapture& capture,
                             const std::optional<platform::AXElement>& pressWindow) {
    // The cheap checks run first, and no accessibility read happens when the bundle or the press
    // window is missing.
    if (!capture.bundleIdentifier || !pressWindow || !captureIsFrontmost(context.workspace, capture)) {
        return false;
    }
    const auto window = focusedWindowOf(context, capture);
    return window && *window == *pressWindow;
}

PressTimeSnapshot frozenWindowIdentity(const PipelineEnvironment& environment, const FocusedElementCapture& capture,
                                       bool forcedPasteWindowStable, const BrowserReprobeVerdict& verdict) {
    const auto read = environment.readContext();
    // Order of sources: the stored press window, then the captured element if it is a window, then
    // a fresh read of the focused window.
    std::optional<platform::AXElement> window = capture.pressWindowElement;
    if (!window && capture.role == kWindowRole) {
        window = capture.element;
    }
    if (!window) {
        // Read only when both earlier sources are empty. It can still give none, and then the
        // window title stays none too.
        window = axElementAttribute(read, platform::ax_attribute::focusedWindow, capture.application);
    }
    PressTimeSnapshot snapshot;
    snapshot.pid = capture.processIdentifier;
    snapshot.bundleID = capture.bundleIdentifier;
    snapshot.pressRole = capture.pressRoleOrRole();
    snapshot.windowElement = window;
    snapshot.windowTitle =
        window ? axStringAttribute(read, platform::ax_attribute::title, *window) : std::optional<std::string>();
    snapshot.focusedRole = capture.role;
    snapshot.focusedRoleDescription = axStringAttribute(read, platform::ax_attribute::roleDescription, capture.element);
    snapshot.focusedSubrole = capture.subrole;
    snapshot.forcedPasteWindowStable = forcedPasteWindowStable;
    const auto front = frontmostApplicationIdentity(environment.context.workspace);
    // Compares only the process, unlike captureIsFrontmost, which also requires matching bundles.
    snapshot.isFrontmostAtPress = front && front->pid == capture.processIdentifier;
    // Blocked whenever the service's focus evaluation returns any value.
    snapshot.securePreflightBlocked = environment.service.evaluateCapturedFocus(capture).has_value();
    snapshot.browserReprobeVerdict = verdict;
    snapshot.pressWindowTitle = capture.pressWindowTitle;
    return snapshot;
}

std::optional<TextInjectionResult>
finalTargetIdentityCheck(const PipelineEnvironment& environment, const std::string& text,
                         const FocusedElementCapture& capture, const std::shared_ptr<InjectionCancellationToken>& token,
                         const std::shared_ptr<InjectionLatencyLedger>& ledger,
                         std::optional<TerminalBlindPreactivationContinuity> continuity) {
    const auto& context = environment.context;
    // Only this one host family with the terminal-style switch on gets a chance; for every other
    // case the function returns none so the caller holds.
    if (!isInHostFamily(HostFamily::telegramForMac, capture.bundleIdentifier) ||
        !terminalElectronChatBlindPasteEnabled(context.defaults)) {
        return std::nullopt;
    }
    // A continuity passed in is used as is; otherwise it is measured now from the frontmost
    // application and window.
    const auto measured = continuity ? *continuity : targetStillFrontmostInSameWindow(context, capture);
    const auto classification =
        HostSurfaceClassifier::classifySurface(context.readContext(), context.defaults, capture);
    // With the scope of a field that was never found the transport permission does not apply: only the target's own
    // exclusions (secure field, changed window, remote host, Finder, terminal) can refuse it.
    const auto eligibility = terminalBlindEligibility(std::string(terminal_blind_scope::finalNoFieldSelected), capture,
                                                      classification.terminalFallbackSurface, measured, true, true);
    // Both answers are logged with the continuity's raw value; only an eligible target goes on to
    // the paste.
    if (!eligibility) {
        context.logger.notice("terminal_blind_candidate source=telegram_early eligibility=no",
                              {{"continuity", rawValue(measured)}});
        return std::nullopt;
    }
    context.logger.notice("terminal_blind_candidate source=telegram_early eligibility=yes",
                          {{"continuity", rawValue(measured)}});
    // Whatever the terminal-style paste ends in becomes this check's result.
    return terminalBlindPasteWrite(environment, text, *eligibility, token, ledger);
}

} // namespace orvane
