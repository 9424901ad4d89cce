/*
 * Builds the warm-up service and the warm keeper from the ports and answers the capture-side
 * rescue seam. Its answers pass to the warm-up service, RescueBundlePolicy, AccessibilityRescue
 * and AccessibilityRescueCandidate, so the process-wide state lives in the owned members, not
 * here. Calls made through any reference to this object share the one warm-up instance.
 */
#include "orvane/injection/InjectionRescueServices.h"

#include "concurrency/Runtime.h"
#include "orvane/injection/AccessibilityRescue.h"
#include "orvane/injection/InjectionFlags.h"

namespace orvane {

// ports_ is declared before warmup_ and warmKeeper_, so it is built first and their initializers
// may take references from it; reordering the members would hand them unbuilt ports.
InjectionRescueServices::InjectionRescueServices(InjectionRescuePorts ports)
    : ports_(std::move(ports)),
      warmup_(ports_.accessibility, ports_.workspace, ports_.runtime.clocks(), ports_.defaults, ports_.logger),
      warmKeeper_(ports_.runtime, ports_.accessibility, ports_.defaults, ports_.logger) {}

// Members go in reverse order of declaration: webChatHosts_, landingObserver_, composerRescue_,
// warmKeeper_, warmup_, then ports_.
InjectionRescueServices::~InjectionRescueServices() = default;

std::optional<AXWarmupOutcome> InjectionRescueServices::warmUp(const platform::AXElement& application, std::int32_t pid,
                                                               const std::optional<std::string>& bundle) {
    // These warm-up calls all reach the single warmup_, so whatever it records about processes is
    // shared by every caller of this object.
    return warmup_.warmUp(application, pid, bundle);
}

bool InjectionRescueServices::isWarmupTarget(const std::optional<std::string>& bundle) const {
    return warmup_.isWarmupCandidate(bundle);
}

bool InjectionRescueServices::isDeadFocusAfterWarmup(const std::optional<std::string>& bundle,
                                                     const std::optional<std::string>& role) const {
    return warmup_.shouldInvalidateWarmup(bundle, role);
}

void InjectionRescueServices::forgetWarmedProcess(std::int32_t pid) {
    warmup_.forgetWarmedProcess(pid);
}

bool InjectionRescueServices::isElectronApp(const std::optional<std::filesystem::path>& bundleLocation,
                                            const std::optional<std::string>& bundle) {
    return warmup_.isElectronApp(bundleLocation, bundle);
}

std::optional<RescueBundlePolicy>
InjectionRescueServices::rescueBundlePolicy(const std::optional<std::string>& bundle) const {
    // The flag is read from the defaults on each call, so a change applies to the next policy
    // asked for.
    return RescueBundlePolicy::forBundle(bundle, discordSmartInsertionEnabled(ports_.defaults));
}

bool InjectionRescueServices::isDiscordComposerCandidate(const std::optional<std::string>& role,
                                                         const std::optional<std::string>& subrole,
                                                         std::string_view lowerCasedRoleDescription) const {
    // A static test on the given role data; it touches no member state.
    return AccessibilityRescue::isComposerTextArea(role, subrole, lowerCasedRoleDescription);
}

bool InjectionRescueServices::isBetterCandidate(const AccessibilityRescueCandidate& a,
                                                const AccessibilityRescueCandidate& b) const {
    // True when a ranks before b under the candidate ordering.
    return AccessibilityRescueCandidate::ranksBefore(a, b);
}

std::string
InjectionRescueServices::rolesHistogramText(const std::map<std::string, int, std::less<>>& histogram) const {
    return AccessibilityRescue::rolesHistogramSummary(histogram);
}

DiagnosticFields InjectionRescueServices::browserMenuNotEligibleTelemetry(std::string_view,
                                                                          const std::optional<std::string>&,
                                                                          MenuNotEligibleReason) const {
    return {};
}

BrowserMenuOwnerResolution InjectionRescueServices::resolveBrowserMenuOwner(const platform::AXElement&,
                                                                            const platform::AXElement&, std::int32_t,
                                                                            const std::string&, std::string_view, bool,
                                                                            bool) {
    return {};
}

DiagnosticFields InjectionRescueServices::browserMenuRetrySucceededTelemetry(const std::optional<std::string>&,
                                                                             std::int64_t) const {
    return {};
}

bool InjectionRescueServices::rectInWindowLowerQuarter(const std::optional<platform::Rect>&,
                                                       const std::optional<platform::Rect>&) const {
    return false;
}

bool InjectionRescueServices::rectInWindowUpperQuarter(const std::optional<platform::Rect>&,
                                                       const std::optional<platform::Rect>&) const {
    return false;
}

} // namespace orvane
