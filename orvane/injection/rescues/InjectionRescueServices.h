/*
 * Declares the ports the rescues are built from and the single object that owns the rescue units
 * and implements both rescue seams. InjectionRescuePorts holds references, plus one logger by
 * value, so everything it names must outlive the services object. The object keeps ports_ as its
 * first field and builds each unit from it in declaration order. Callers reach it through
 * InjectionRescues at capture, through InjectTimeRescues at delivery, or through the accessors for
 * the units themselves, and all of these paths share the units' state.
 */
#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/rescues/AccessibilityRescueAtCapture.h"
#include "orvane/injection/rescues/BrowserBlindPasteDecision.h"
#include "orvane/injection/rescues/BrowserDirectFocusRescue.h"
#include "orvane/injection/rescues/ChromiumAXWarmKeeper.h"
#include "orvane/injection/rescues/ElectronAXWarmupService.h"
#include "orvane/injection/rescues/ElectronComposerFocusRescue.h"
#include "orvane/injection/rescues/ElectronLandingObserver.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/rescues/SafariColdInjectResolution.h"
#include "orvane/injection/rescues/SafariColdProbeReport.h"
#include "orvane/injection/rescues/WebAreaLocator.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Log.h"

#include <memory>

namespace orvane::concurrency {
// Only declared here: the ports hold these types by reference, so their definitions are needed
// only where their members are used.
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
    // Each port except the logger is a reference, so copying or moving the struct copies
    // references only. Every referent must outlive InjectionRescueServices and each unit built
    // from it.
    concurrency::Runtime& runtime;
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    platform::Screens& screens;
    platform::Crypto& crypto;
    // The process this application runs in. Its info yields the web-chat hosts, and its id is
    // handed to the Safari probe and substitute.
    const platform::Process& process;
    // Held by const reference and passed to the rules and units on the calls that need the
    // switches.
    const ChannelDefaults& defaults;
    // The "injection" logger.
    platform::Logger logger;
};

// The injection rescues of the running application: one main-confined object that owns their process-wide state
// (warmed processes, Electron detection results, the warm keeper's results, the armed observer spike) and answers both
// rescue seams, capture's and the delivery's, by forwarding to the rescue units (adapting only where a seam names an
// operation otherwise). It binds the rescues' ports, switches, baked web-chat hosts and this application's own process.
class InjectionRescueServices final : public InjectionRescues, public InjectTimeRescues {
public:
    // Takes the ports by value and moves them into ports_ before any unit is built.
    explicit InjectionRescueServices(InjectionRescuePorts ports);
    ~InjectionRescueServices() override;
    // Deleting the copy operations also suppresses the implicit move, so the object is neither
    // copied nor moved. References to it, including the *this that rescue() hands to the capture
    // context, stay valid for its lifetime, and its process-wide rescue state stays in one place.
    InjectionRescueServices(const InjectionRescueServices&) = delete;
    InjectionRescueServices& operator=(const InjectionRescueServices&) = delete;

    // These accessors expose the owned units directly, so their holders share the state the seams
    // use. Each reference lives as long as this object.
    ElectronAXWarmupService& warmup() { return warmup_; }
    // The coordinator stimulates it at the press and at a re-target; the pipeline reads it at delivery.
    ChromiumAXWarmKeeper& warmKeeper() { return warmKeeper_; }
    ElectronComposerFocusRescue& composerRescue() { return composerRescue_; }
    ElectronLandingObserver& landingObserver() { return landingObserver_; }
    // Fixed at construction; no method here changes it.
    const WebChatHosts& webChatHosts() const { return webChatHosts_; }

    // The accessibility rescue under `root`, with the capture's limits unless others are given.
    AccessibilityRescueOutcome rescue(const platform::AXElement& root, const std::optional<std::string>& bundle,
                                      const std::optional<std::string>& triggerRole,
                                      const std::optional<std::string>& triggerSubrole,
                                      AccessibilityRescueLimits limits = {});

    // InjectionRescues
    std::optional<AXWarmupOutcome> warmUp(const platform::AXElement& application, std::int32_t pid,
                                          const std::optional<std::string>& bundle) override;
    bool isWarmupTarget(const std::optional<std::string>& bundle) const override;
    bool isDeadFocusAfterWarmup(const std::optional<std::string>& bundle,
                                const std::optional<std::string>& role) const override;
    void forgetWarmedProcess(std::int32_t pid) override;
    bool isElectronApp(const std::optional<std::filesystem::path>& bundleLocation,
                       const std::optional<std::string>& bundle) override;
    // Reads the Discord smart-insertion switch on each call.
    std::optional<RescueBundlePolicy> rescueBundlePolicy(const std::optional<std::string>& bundle) const override;
    bool isDiscordComposerCandidate(const std::optional<std::string>& role, const std::optional<std::string>& subrole,
                                    std::string_view lowerCasedRoleDescription) const override;
    // True when `a` ranks before `b` under the candidate type's own order.
    bool isBetterCandidate(const AccessibilityRescueCandidate& a, const AccessibilityRescueCandidate& b) const override;
    std::string rolesHistogramText(const std::map<std::string, int, std::less<>>& histogram) const override;
    DiagnosticFields browserMenuNotEligibleTelemetry(std::string_view triggerRole,
                                                     const std::optional<std::string>& bundle,
                                                     MenuNotEligibleReason reason) const override;
    // Builds its request from these arguments plus a fresh context and the workspace and defaults
    // ports.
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

    // InjectTimeRescues
    FocusRescueAttemptOutcome attempt(const std::optional<std::string>& bundle, std::int32_t pid,
                                      const std::optional<platform::AXElement>& element,
                                      const std::optional<std::string>& role, const std::optional<std::string>& subrole,
                                      FocusWriteMode writeMode, ComposerTreeProbe& treeProbe,
                                      std::optional<AXGeoProbeSummary>& geoSummary) override;
    bool rescueFocus(const std::optional<std::string>& bundle, std::int32_t pid,
                     const std::optional<platform::AXElement>& element, const std::optional<std::string>& role,
                     const std::optional<std::string>& subrole, ComposerTreeProbe& treeProbe,
                     std::optional<AXGeoProbeSummary>& geoSummary) override;
    DirectComposerProbeResult probeDirectComposer(const std::optional<platform::AXElement>& element, std::int32_t pid,
                                                  const std::optional<std::string>& role,
                                                  const std::optional<std::string>& subrole) override;
    // Makes a new decision on every call; the crypto port and the defaults take part.
    ElectronPastePolicyState decide(HostSurface surface, const std::optional<std::string>& bundle) override;
    std::optional<ElectronLandingBaseline> captureLandingBaseline(const platform::AXElement& element) override;
    std::optional<concurrency::TaskHandle<void>>
    startObservation(const std::optional<platform::AXElement>& candidate,
                     const std::optional<ElectronLandingBaseline>& candidateBaseline,
                     const std::optional<platform::AXElement>& focused,
                     const std::optional<ElectronLandingBaseline>& focusedBaseline, std::string pastedText,
                     std::shared_ptr<ElectronLandingObservationBox> box) override;
    void installObserverSpike(std::int32_t pid, std::int64_t windowMs) override;
    std::vector<ReprobeCandidateSnapshot> collectReprobeCandidates(const platform::AXElement& root, int maximumElements,
                                                                   int maximumDepth,
                                                                   concurrency::ContinuousInstant deadline) override;
    // Returns the seam's landing, built from the runtime's role and detail only.
    ReprobeLanding verifyReprobeLanding(const std::vector<ReprobeCandidateSnapshot>& candidates,
                                        const std::string& transcript,
                                        concurrency::ContinuousInstant deadline) override;
    std::optional<std::string> webChatOriginFromWindowTitle(const std::optional<std::string>& title) override;
    bool isAllowlistedWebChatHost(std::string_view host) override;
    std::optional<std::string> windowTitleDriftReason(const std::optional<std::string>& pressTitle,
                                                      const std::optional<std::string>& liveTitle) override;
    const std::set<std::string, std::less<>>& browserModalContainerRoles() override;
    ChromiumWarmStimulusReport readResultAtInject(const ChromiumWarmStimulusToken* token) const override;
    std::string roleClass(const std::optional<std::string>& bundle,
                          const std::optional<std::string>& role) const override;
    std::string secondsSinceLabel(const std::optional<concurrency::WallInstant>& date,
                                  concurrency::WallInstant now) const override;
    std::optional<BrowserBlindPasteDecision> coldTabAllowlisted(const PressTimeSnapshot& snapshot) const override;
    std::optional<BrowserBlindPasteDecision> darkTreeFallback(const PressTimeSnapshot& snapshot) const override;
    std::string darkTreeBlockedReason(const PressTimeSnapshot& snapshot) const override;
    std::string coldTabBlockedReason(const PressTimeSnapshot& snapshot) const override;
    BrowserDirectFocusRescueDecision
    evaluate(const platform::AXElement& application, const platform::AXElement& focusedWindow,
             const FocusedElementCapture& pressCapture, bool requireUnderWebArea,
             const std::set<std::string, std::less<>>& deniedRoleDescriptions) override;
    std::vector<LocatedWebArea> locateWebAreas(const platform::AXElement& window,
                                               const std::optional<platform::AXElement>& appFocused, int maxDepth,
                                               int nodeLimit, concurrency::Duration budget) override;
    std::optional<LocatedWebArea> preferredWebArea(const std::vector<LocatedWebArea>& areas) const override;
    std::optional<PostFinalizationReprobeRuntime::EntryReason>
    entryReason(const std::optional<std::string>& bundle, const std::optional<std::string>& pressRole) const override;
    bool isTelegramFieldTarget(const std::optional<std::string>& bundle,
                               const std::optional<std::string>& role) const override;
    bool framesNearlyEqual(const std::optional<platform::Rect>& a, const std::optional<platform::Rect>& b,
                           double tolerance) const override;
    bool framesAreUsable(const std::optional<platform::Rect>& field,
                         const std::optional<platform::Rect>& window) const override;
    SafariColdProbeReport safariColdProbe(const FocusedElementCapture& capture) override;
    std::optional<SafariColdInjectResolution>
    safariColdSubstitute(const FocusedElementCapture& capture, const std::optional<platform::AXElement>& root) override;

private:
    // Pairs the accessibility port with the runtime clocks on each call; the tree-reading forwards
    // use it.
    AXReadContext readContext() const;

    // Declaration order is construction order. ports_ must stay first because each member below is
    // built from it.
    InjectionRescuePorts ports_;
    ElectronAXWarmupService warmup_;
    ChromiumAXWarmKeeper warmKeeper_;
    ElectronComposerFocusRescue composerRescue_;
    ElectronLandingObserver landingObserver_;
    // Built from the process port at construction. The web-chat title and host checks, the two
    // blind paste rules and the cold tab's blocked reason all read these hosts.
    WebChatHosts webChatHosts_;
};

} // namespace orvane
