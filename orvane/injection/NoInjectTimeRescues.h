#pragma once

#include "orvane/injection/InjectTimeRescues.h"

namespace orvane {

// The rescues as they answer when they find nothing or are switched off: no composer rescue applies, the direct probe
// has no element, every paste runs under the legacy landing policy, nothing is measured or observed, no re-probe
// candidate exists, no window title names a web chat and no title is proven. The application runs on it until the
// rescues themselves are in place.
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
};

} // namespace orvane
