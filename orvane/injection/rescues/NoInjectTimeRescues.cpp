/*
 * Answers every injection-time rescue question with the result that means nothing was found or the
 * rescue is off, so a delivery proceeds as if no rescue could help. The methods hold no state and
 * ignore their inputs. The one piece of data is the static set of modal container roles. The two
 * focus-rescue entry points also empty their out-parameters, so a caller reading the tree probe or
 * geometry summary afterwards sees empty values and not ones left from an earlier call.
 */
#include "orvane/injection/rescues/NoInjectTimeRescues.h"

namespace orvane {

// Clears both out-parameters before declining, so logging that reads them after the call reports
// an empty probe. The outcome carries the reason "unsupported_bundle" for every bundle.
FocusRescueAttemptOutcome
NoInjectTimeRescues::attempt(const std::optional<std::string>&, std::int32_t, const std::optional<platform::AXElement>&,
                             const std::optional<std::string>&, const std::optional<std::string>&, FocusWriteMode,
                             ComposerTreeProbe& treeProbe, std::optional<AXGeoProbeSummary>& geoSummary) {
    treeProbe = {};
    geoSummary.reset();
    return FocusRescueAttemptOutcome::notApplicable("unsupported_bundle");
}

// Same clearing as attempt; false tells the caller the focus was not moved, whatever the inputs.
bool NoInjectTimeRescues::rescueFocus(const std::optional<std::string>&, std::int32_t,
                                      const std::optional<platform::AXElement>&, const std::optional<std::string>&,
                                      const std::optional<std::string>&, ComposerTreeProbe& treeProbe,
                                      std::optional<AXGeoProbeSummary>& geoSummary) {
    treeProbe = {};
    geoSummary.reset();
    return false;
}

DirectComposerProbeResult NoInjectTimeRescues::probeDirectComposer(const std::optional<platform::AXElement>&,
                                                                   std::int32_t, const std::optional<std::string>&,
                                                                   const std::optional<std::string>&) {
    return DirectComposerProbeResult{};
}

// Every surface and bundle gets the legacy landing policy, so no observation-based policy is ever
// chosen here.
ElectronPastePolicyState NoInjectTimeRescues::decide(HostSurface, const std::optional<std::string>&) {
    return ElectronPastePolicyState::legacy;
}

std::optional<ElectronLandingBaseline> NoInjectTimeRescues::captureLandingBaseline(const platform::AXElement&) {
    return std::nullopt;
}

std::optional<concurrency::TaskHandle<void>> NoInjectTimeRescues::startObservation(
    const std::optional<platform::AXElement>&, const std::optional<ElectronLandingBaseline>&,
    const std::optional<platform::AXElement>&, const std::optional<ElectronLandingBaseline>&, std::string,
    std::shared_ptr<ElectronLandingObservationBox>) {
    return std::nullopt;
}

void NoInjectTimeRescues::installObserverSpike(std::int32_t, std::int64_t) {}

std::vector<ReprobeCandidateSnapshot>
NoInjectTimeRescues::collectReprobeCandidates(const platform::AXElement&, int, int, concurrency::ContinuousInstant) {
    return {};
}

// Never reports a landing. Only the reason string depends on the input.
InjectTimeRescues::ReprobeLanding
NoInjectTimeRescues::verifyReprobeLanding(const std::vector<ReprobeCandidateSnapshot>&, const std::string& transcript,
                                          concurrency::ContinuousInstant) {
    // The reason comes from the transcript alone. An empty transcript gives {nullopt,
    // "empty_text"}, and "hello" gives {nullopt, ""}.
    return {std::nullopt, transcript.empty() ? "empty_text" : ""};
}

std::optional<std::string> NoInjectTimeRescues::webChatOriginFromWindowTitle(const std::optional<std::string>&) {
    return std::nullopt;
}

bool NoInjectTimeRescues::isAllowlistedWebChatHost(std::string_view) {
    return false;
}

// Returns a present reason for any pair of titles, even two equal ones. A caller that treats a
// present reason as drift therefore never proves the title unchanged.
std::optional<std::string> NoInjectTimeRescues::windowTitleDriftReason(const std::optional<std::string>&,
                                                                       const std::optional<std::string>&) {
    return "title_unproven";
}

const std::set<std::string, std::less<>>& NoInjectTimeRescues::browserModalContainerRoles() {
    // A function-local static, built once on first use with initialization guarded by the
    // language. The returned reference stays valid for the rest of the program.
    static const std::set<std::string, std::less<>> kModal = {"AXSheet", "AXDialog", "AXSystemDialog", "AXDrawer",
                                                              "AXPopover"};
    return kModal;
}

ChromiumWarmStimulusReport NoInjectTimeRescues::readResultAtInject(const ChromiumWarmStimulusToken*) const {
    return ChromiumWarmStimulusReport{};
}

// A fixed class label for every bundle and role.
std::string NoInjectTimeRescues::roleClass(const std::optional<std::string>&, const std::optional<std::string>&) const {
    return "n/a";
}

// The same label whether or not a date is given.
std::string NoInjectTimeRescues::secondsSinceLabel(const std::optional<concurrency::WallInstant>&,
                                                   concurrency::WallInstant) const {
    return "nil";
}

std::optional<BrowserBlindPasteDecision> NoInjectTimeRescues::coldTabAllowlisted(const PressTimeSnapshot&) const {
    return std::nullopt;
}

std::optional<BrowserBlindPasteDecision> NoInjectTimeRescues::darkTreeFallback(const PressTimeSnapshot&) const {
    return std::nullopt;
}

// Both blocked reasons read "off", matching the two blind-paste decisions above that are always
// empty.
std::string NoInjectTimeRescues::darkTreeBlockedReason(const PressTimeSnapshot&) const {
    return "off";
}

std::string NoInjectTimeRescues::coldTabBlockedReason(const PressTimeSnapshot&) const {
    return "off";
}

BrowserDirectFocusRescueDecision NoInjectTimeRescues::evaluate(const platform::AXElement&, const platform::AXElement&,
                                                               const FocusedElementCapture&, bool,
                                                               const std::set<std::string, std::less<>>&) {
    // The direct focus rescue declines with "rescue_unavailable" before looking at the elements or
    // the denied role descriptions.
    return BrowserDirectFocusRescueDecision::declined("rescue_unavailable");
}

std::vector<LocatedWebArea> NoInjectTimeRescues::locateWebAreas(const platform::AXElement&,
                                                                const std::optional<platform::AXElement>&, int, int,
                                                                concurrency::Duration) {
    return {};
}

std::optional<LocatedWebArea> NoInjectTimeRescues::preferredWebArea(const std::vector<LocatedWebArea>&) const {
    return std::nullopt;
}

std::optional<PostFinalizationReprobeRuntime::EntryReason>
NoInjectTimeRescues::entryReason(const std::optional<std::string>&, const std::optional<std::string>&) const {
    return std::nullopt;
}

bool NoInjectTimeRescues::isTelegramFieldTarget(const std::optional<std::string>&,
                                                const std::optional<std::string>&) const {
    return false;
}

// False even for identical frames, so the tolerance plays no part.
bool NoInjectTimeRescues::framesNearlyEqual(const std::optional<platform::Rect>&, const std::optional<platform::Rect>&,
                                            double) const {
    return false;
}

// No pair of field and window frames counts as usable.
bool NoInjectTimeRescues::framesAreUsable(const std::optional<platform::Rect>&,
                                          const std::optional<platform::Rect>&) const {
    return false;
}

SafariColdProbeReport NoInjectTimeRescues::safariColdProbe(const FocusedElementCapture&) {
    return SafariColdProbeReport{};
}

std::optional<SafariColdInjectResolution>
NoInjectTimeRescues::safariColdSubstitute(const FocusedElementCapture&, const std::optional<platform::AXElement>&) {
    return std::nullopt;
}

} // namespace orvane
