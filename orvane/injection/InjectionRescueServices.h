#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/AccessibilityRescueAtCapture.h"
#include "orvane/injection/BrowserBlindPasteDecision.h"
#include "orvane/injection/BrowserDirectFocusRescue.h"
#include "orvane/injection/ChromiumAXWarmKeeper.h"
#include "orvane/injection/ElectronAXWarmupService.h"
#include "orvane/injection/ElectronComposerFocusRescue.h"
#include "orvane/injection/ElectronLandingObserver.h"
#include "orvane/injection/InjectionRescues.h"
#include "orvane/injection/SafariColdInjectResolution.h"
#include "orvane/injection/SafariColdProbeReport.h"
#include "orvane/injection/TimedAXRead.h"
#include "orvane/injection/WebAreaLocator.h"
#include "platform/Log.h"

#include <memory>

namespace orvane::concurrency {
class Runtime;
}
namespace orvane::platform {
class Crypto;
class Process;
class Screens;
class Workspace;
} // namespace orvane::platform

namespace orvane {

// What the rescues are built from: ports and the channel defaults, nothing of the services that call them.
struct InjectionRescuePorts {
    concurrency::Runtime& runtime;
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    platform::Screens& screens;
    platform::Crypto& crypto;
    const platform::Process& process;
    const ChannelDefaults& defaults;
    // The "injection" logger.
    platform::Logger logger;
};

// The injection rescues of the running application: one main-confined object that owns their process-wide state
// (warmed processes, Electron detection results, the warm keeper's results, the armed observer spike) and answers
// capture's rescue seam by forwarding to the rescue units. The inject-time operations below bind the rescues' call-site
// limits for the delivery side.
class InjectionRescueServices final : public InjectionRescues {
public:
    explicit InjectionRescueServices(InjectionRescuePorts ports);
    ~InjectionRescueServices() override;

    ElectronAXWarmupService& warmup() { return warmup_; }
    // The coordinator stimulates it at the press and at a re-target; the pipeline reads it at delivery.
    ChromiumAXWarmKeeper& warmKeeper() { return warmKeeper_; }
    ElectronComposerFocusRescue& composerRescue() { return composerRescue_; }
    ElectronLandingObserver& landingObserver() { return landingObserver_; }
    const WebChatHosts& webChatHosts() const { return webChatHosts_; }

    // Inject time. The accessibility rescue under `root`, with the capture's limits unless others are given.
    AccessibilityRescueOutcome rescue(const platform::AXElement& root, const std::optional<std::string>& bundle,
                                      const std::optional<std::string>& triggerRole,
                                      const std::optional<std::string>& triggerSubrole,
                                      AccessibilityRescueLimits limits = {});
    // The browser rescue rooted at the web area that holds the page (located within 12 levels, 250 elements and
    // 40 ms, then searched 16 levels deep, 600 elements, 80 ms); an empty outcome when no web area is found.
    AccessibilityRescueOutcome webAreaRootedRescue(const platform::AXElement& window,
                                                   const platform::AXElement& application,
                                                   const std::optional<std::string>& bundle);
    // None for a bundle without a rescue policy.
    std::optional<BrowserDirectFocusRescueDecision> browserDirectFocusRescue(const platform::AXElement& application,
                                                                             const platform::AXElement& focusedWindow,
                                                                             const FocusedElementCapture& press);
    std::optional<BrowserBlindPasteDecision> coldTabAllowlisted(const PressTimeSnapshot& snapshot) const;
    std::optional<BrowserBlindPasteDecision> darkTreeFallback(const PressTimeSnapshot& snapshot) const;
    std::string darkTreeBlockedReason(const PressTimeSnapshot& snapshot) const;
    std::string coldTabBlockedReason(const PressTimeSnapshot& snapshot) const;
    bool browserMenuOwnerProofHolds(const BrowserMenuOwnerProof& proof, const FocusedElementCapture& capture);
    SafariColdProbeReport safariColdProbe(const FocusedElementCapture& capture);
    std::optional<SafariColdInjectResolution> safariColdSubstitute(const FocusedElementCapture& capture,
                                                                   const std::optional<platform::AXElement>& root);
    ElectronPastePolicyState decideElectronPastePolicy(HostSurface surface, const std::optional<std::string>& bundle);

    // InjectionRescues
    std::optional<AXWarmupOutcome> warmUp(const platform::AXElement& application, std::int32_t pid,
                                          const std::optional<std::string>& bundle) override;
    bool isWarmupTarget(const std::optional<std::string>& bundle) const override;
    bool isDeadFocusAfterWarmup(const std::optional<std::string>& bundle,
                                const std::optional<std::string>& role) const override;
    void forgetWarmedProcess(std::int32_t pid) override;
    bool isElectronApp(const std::optional<std::filesystem::path>& bundleLocation,
                       const std::optional<std::string>& bundle) override;
    std::optional<RescueBundlePolicy> rescueBundlePolicy(const std::optional<std::string>& bundle) const override;
    bool isDiscordComposerCandidate(const std::optional<std::string>& role, const std::optional<std::string>& subrole,
                                    std::string_view lowerCasedRoleDescription) const override;
    bool isBetterCandidate(const AccessibilityRescueCandidate& a, const AccessibilityRescueCandidate& b) const override;
    std::string rolesHistogramText(const std::map<std::string, int, std::less<>>& histogram) const override;
    DiagnosticFields browserMenuNotEligibleTelemetry(std::string_view triggerRole,
                                                     const std::optional<std::string>& bundle,
                                                     MenuNotEligibleReason reason) const override;
    BrowserMenuOwnerResolution resolveBrowserMenuOwner(const platform::AXElement& menuItem,
                                                       const platform::AXElement& application, std::int32_t pid,
                                                       const std::string& bundle, std::string_view retryStatus,
                                                       bool probeEnabled, bool rescueEnabled) override;
    DiagnosticFields browserMenuRetrySucceededTelemetry(const std::optional<std::string>& bundle,
                                                        std::int64_t elapsedMs) const override;
    bool rectInWindowLowerQuarter(const std::optional<platform::Rect>& rect,
                                  const std::optional<platform::Rect>& window) const override;
    bool rectInWindowUpperQuarter(const std::optional<platform::Rect>& rect,
                                  const std::optional<platform::Rect>& window) const override;

private:
    AXReadContext readContext() const;

    InjectionRescuePorts ports_;
    ElectronAXWarmupService warmup_;
    ChromiumAXWarmKeeper warmKeeper_;
    ElectronComposerFocusRescue composerRescue_;
    ElectronLandingObserver landingObserver_;
    WebChatHosts webChatHosts_;
};

} // namespace orvane
