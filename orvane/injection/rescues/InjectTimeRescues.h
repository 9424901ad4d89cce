#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Spawn.h"
#include "orvane/injection/pipeline/PressTimeSnapshot.h"
#include "orvane/injection/rescues/AXGeoProbeSummary.h"
#include "orvane/injection/rescues/BrowserBlindPasteDecision.h"
#include "orvane/injection/rescues/BrowserDirectFocusRescue.h"
#include "orvane/injection/rescues/ChromiumWarmStimulusToken.h"
#include "orvane/injection/rescues/ElectronLandingBaseline.h"
#include "orvane/injection/rescues/ElectronLandingBox.h"
#include "orvane/injection/rescues/ElectronLandingObservationBox.h"
#include "orvane/injection/rescues/FocusRescueAttemptOutcome.h"
#include "orvane/injection/rescues/PostFinalizationReprobeRuntime.h"
#include "orvane/injection/rescues/ReprobeCandidateSnapshot.h"
#include "orvane/injection/rescues/SafariColdInjectResolution.h"
#include "orvane/injection/rescues/SafariColdProbeReport.h"
#include "orvane/injection/rescues/WebAreaLocator.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What the delivery routes and the injection pipeline ask of the injection rescues while a transcript is being
// delivered: the Electron composer focus rescue and its direct probe, the Electron landing policy with its baseline,
// observation and observer spike, the browser re-probe candidates, the web-chat and window-title rules of the blind
// browser paste; and for the pipeline's checks before activation the Chromium warm keeper's answer, the blind browser
// decision rules, the browser's direct focus rescue and web areas, the messenger's re-probe rules and the Safari cold
// probe and substitute. The rescues implement it; the routes and the pipeline depend on nothing else of theirs. Main
// thread.
class InjectTimeRescues {
public:
    // Whether the focus rescue may move the focus: 0 writes, 1 finds the composer without writing, 2 writes unless a
    // hard veto stands against the candidate.
    enum class FocusWriteMode : std::uint8_t { write = 0, noWrite = 1, writeUnlessVetoed = 2 };

    // What the re-probe after a paste found: the role of the candidate the text landed in, and a detail text.
    struct ReprobeLanding {
        std::optional<std::string> role = std::nullopt;
        std::string detail;
        friend bool operator==(const ReprobeLanding&, const ReprobeLanding&) = default;
    };

    virtual ~InjectTimeRescues() = default;

    // The composer focus rescue under an active landing policy. `treeProbe` and `geoSummary` are set anew by the
    // rescue (zero, none) and filled when it walks the tree.
    virtual FocusRescueAttemptOutcome attempt(const std::optional<std::string>& bundle, std::int32_t pid,
                                              const std::optional<platform::AXElement>& element,
                                              const std::optional<std::string>& role,
                                              const std::optional<std::string>& subrole, FocusWriteMode writeMode,
                                              ComposerTreeProbe& treeProbe,
                                              std::optional<AXGeoProbeSummary>& geoSummary) = 0;
    // The same under the legacy policy: always writes; true when the composer was found and focused.
    virtual bool rescueFocus(const std::optional<std::string>& bundle, std::int32_t pid,
                             const std::optional<platform::AXElement>& element, const std::optional<std::string>& role,
                             const std::optional<std::string>& subrole, ComposerTreeProbe& treeProbe,
                             std::optional<AXGeoProbeSummary>& geoSummary) = 0;
    // Where a captured text element lies in its window, and whether anything marks it as foreign.
    virtual DirectComposerProbeResult probeDirectComposer(const std::optional<platform::AXElement>& element,
                                                          std::int32_t pid, const std::optional<std::string>& role,
                                                          const std::optional<std::string>& subrole) = 0;

    // The landing policy of one paste (decided once per paste; the A/B arm is drawn here).
    virtual ElectronPastePolicyState decide(HostSurface surface, const std::optional<std::string>& bundle) = 0;
    // The text facts of an element just before the paste; none when the rescues take none.
    virtual std::optional<ElectronLandingBaseline> captureLandingBaseline(const platform::AXElement& element) = 0;
    // Starts watching the two elements against their baselines, filling `box`; none when nothing is left to observe.
    // The caller awaits the task before reading the box.
    virtual std::optional<concurrency::TaskHandle<void>>
    startObservation(const std::optional<platform::AXElement>& candidate,
                     const std::optional<ElectronLandingBaseline>& candidateBaseline,
                     const std::optional<platform::AXElement>& focused,
                     const std::optional<ElectronLandingBaseline>& focusedBaseline, std::string pastedText,
                     std::shared_ptr<ElectronLandingObservationBox> box) = 0;
    // Logs the target's accessibility notifications for `windowMs` while its switch is on.
    virtual void installObserverSpike(std::int32_t pid, std::int64_t windowMs) = 0;

    // The text inputs under `root` with their values before a paste, within the bounds.
    virtual std::vector<ReprobeCandidateSnapshot> collectReprobeCandidates(const platform::AXElement& root,
                                                                           int maximumElements, int maximumDepth,
                                                                           concurrency::ContinuousInstant deadline) = 0;
    // After the paste: which candidate now shows the text it did not show before.
    virtual ReprobeLanding verifyReprobeLanding(const std::vector<ReprobeCandidateSnapshot>& candidates,
                                                const std::string& transcript,
                                                concurrency::ContinuousInstant deadline) = 0;

    // The allow-listed web-chat host a browser window title names; none for another title.
    virtual std::optional<std::string> webChatOriginFromWindowTitle(const std::optional<std::string>& title) = 0;
    virtual bool isAllowlistedWebChatHost(std::string_view host) = 0;
    // None when both titles are present, non-empty and equal; "title_unproven" or "title_drift" otherwise.
    virtual std::optional<std::string> windowTitleDriftReason(const std::optional<std::string>& pressTitle,
                                                              const std::optional<std::string>& liveTitle) = 0;
    // Window roles before which a blind browser paste stops.
    virtual const std::set<std::string, std::less<>>& browserModalContainerRoles() = 0;

    // The Chromium warm keeper. What became of the press-time stimulus (the no-token summary without a token).
    virtual ChromiumWarmStimulusReport readResultAtInject(const ChromiumWarmStimulusToken* token) const = 0;
    // "n/a" outside the hosts the keeper covers, else "nil_role", "text_shaped", "trigger_role" or "other_role".
    virtual std::string roleClass(const std::optional<std::string>& bundle,
                                  const std::optional<std::string>& role) const = 0;
    // Whole seconds from `date` to `now`, or "nil".
    virtual std::string secondsSinceLabel(const std::optional<concurrency::WallInstant>& date,
                                          concurrency::WallInstant now) const = 0;

    // The two blind browser paste rules for a press-anchored delivery (the cold tab first), and why each does not
    // decide.
    virtual std::optional<BrowserBlindPasteDecision> coldTabAllowlisted(const PressTimeSnapshot& snapshot) const = 0;
    virtual std::optional<BrowserBlindPasteDecision> darkTreeFallback(const PressTimeSnapshot& snapshot) const = 0;
    virtual std::string darkTreeBlockedReason(const PressTimeSnapshot& snapshot) const = 0;
    virtual std::string coldTabBlockedReason(const PressTimeSnapshot& snapshot) const = 0;

    // The browser's direct focus rescue: whether the element the browser reports as focused is the live text input
    // of the press window, under the policy's web-area requirement and denied role descriptions.
    virtual BrowserDirectFocusRescueDecision
    evaluate(const platform::AXElement& application, const platform::AXElement& focusedWindow,
             const FocusedElementCapture& pressCapture, bool requireUnderWebArea,
             const std::set<std::string, std::less<>>& deniedRoleDescriptions) = 0;
    // The web areas under a browser window within the bounds, and the one that holds the page's focus.
    virtual std::vector<LocatedWebArea> locateWebAreas(const platform::AXElement& window,
                                                       const std::optional<platform::AXElement>& appFocused,
                                                       int maxDepth, int nodeLimit, concurrency::Duration budget) = 0;
    virtual std::optional<LocatedWebArea> preferredWebArea(const std::vector<LocatedWebArea>& areas) const = 0;

    // The post-finalization re-probe's rules: why a target is re-probed (none: it is not), whether it is a messenger
    // field, and the geometry tests of a messenger field against its window.
    virtual std::optional<PostFinalizationReprobeRuntime::EntryReason>
    entryReason(const std::optional<std::string>& bundle, const std::optional<std::string>& pressRole) const = 0;
    virtual bool isTelegramFieldTarget(const std::optional<std::string>& bundle,
                                       const std::optional<std::string>& role) const = 0;
    virtual bool framesNearlyEqual(const std::optional<platform::Rect>& a, const std::optional<platform::Rect>& b,
                                   double tolerance) const = 0;
    virtual bool framesAreUsable(const std::optional<platform::Rect>& field,
                                 const std::optional<platform::Rect>& window) const = 0;

    // The Safari cold focus: a diagnostic probe (logged by the rescue), and the page's composer found under `root`
    // (the captured element when absent).
    virtual SafariColdProbeReport safariColdProbe(const FocusedElementCapture& capture) = 0;
    virtual std::optional<SafariColdInjectResolution>
    safariColdSubstitute(const FocusedElementCapture& capture, const std::optional<platform::AXElement>& root) = 0;
};

} // namespace orvane
