#pragma once

#include "orvane/injection/rescues/InjectTimeRescues.h"

namespace orvane {

// The rescues as they answer when they find nothing or are switched off: no composer rescue applies, the direct probe
// has no element, every paste runs under the legacy landing policy, nothing is measured or observed, no re-probe
// candidate exists, no window title names a web chat and no title is proven; no warm stimulus was fired and no host is
// warmed, no blind browser paste is decided (both rules blocked as "off"), the direct focus rescue declines, no web
// area exists, nothing is re-probed and no target is a messenger field, no frames are usable or equal, the Safari probe
// reports nothing and finds no substitute. The application runs on the rescue services; tests use this to show what a
// delivery does when no rescue helps.
class NoInjectTimeRescues final : public InjectTimeRescues {
public:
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
};

} // namespace orvane
