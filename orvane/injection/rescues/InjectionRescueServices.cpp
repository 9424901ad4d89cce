/*
 * Binds the injection rescue units to their ports and answers both rescue seams by forwarding each
 * call to a rescue unit, a static rule or a free function, mostly one to one. Calls that read the
 * accessibility tree get a fresh AXReadContext from readContext(), which pairs the accessibility
 * port with the runtime's clocks. The switches come from the channel defaults, and the web-chat
 * allow-list comes from webChatHosts_, which is built once from the process port. Only a few
 * methods adapt anything: they translate the menu refusal and the write-mode enums, hand over the
 * composer rescue's geometry summary only after a tree walk, and repack the re-probe landing into
 * the seam's own type.
 */
#include "orvane/injection/rescues/InjectionRescueServices.h"

#include "concurrency/Runtime.h"
#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/rescues/BrowserMenuFocusResolver.h"
#include "orvane/injection/rescues/BrowserWindowTitleRules.h"
#include "orvane/injection/rescues/ElectronLandingBaseline.h"
#include "orvane/injection/rescues/PostFinalizationReprobeRuntime.h"
#include "orvane/injection/rescues/SafariColdAXProbe.h"
#include "orvane/injection/rescues/SafariColdInjectSubstitute.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Process.h"

namespace orvane {

// Members initialize in declaration order, so ports_ is filled first, and every later initializer
// reads from ports_ rather than from the moved-from parameter `ports`. Moving a field above ports_
// in the header would hand these units unset references. webChatHosts_ is derived here, once, from
// the process port, so every later call sees the same hosts.
InjectionRescueServices::InjectionRescueServices(InjectionRescuePorts ports)
    : ports_(std::move(ports)),
      warmup_(ports_.accessibility, ports_.workspace, ports_.runtime.clocks(), ports_.defaults, ports_.logger),
      warmKeeper_(ports_.runtime, ports_.accessibility, ports_.defaults, ports_.logger),
      composerRescue_(ports_.accessibility, ports_.screens, ports_.runtime.clocks(), ports_.defaults, ports_.logger),
      landingObserver_(ports_.runtime, ports_.accessibility, ports_.defaults, ports_.logger),
      webChatHosts_(WebChatHosts::fromInfo(ports_.process)) {}

// Defaulted out of line. The owned units are destroyed in reverse declaration order, so
// webChatHosts_ goes first and ports_ last.
InjectionRescueServices::~InjectionRescueServices() = default;

// Built anew on each call from two references held by ports_, so it cannot drift from the ports.
// Every tree-reading forward below takes one.
AXReadContext InjectionRescueServices::readContext() const {
    return {ports_.accessibility, ports_.runtime.clocks()};
}

std::optional<AXWarmupOutcome> InjectionRescueServices::warmUp(const platform::AXElement& application, std::int32_t pid,
                                                               const std::optional<std::string>& bundle) {
    return warmup_.warmUp(application, pid, bundle);
}

// The seam and the unit use different names here: what the seam calls a warmup target is what the
// warmup service calls a candidate.
bool InjectionRescueServices::isWarmupTarget(const std::optional<std::string>& bundle) const {
    return warmup_.isWarmupCandidate(bundle);
}

// A dead focus after warmup is the service's answer to whether the warmup should be invalidated
// for this bundle and role. Only the name is translated here; the decision stays with the service.
bool InjectionRescueServices::isDeadFocusAfterWarmup(const std::optional<std::string>& bundle,
                                                     const std::optional<std::string>& role) const {
    return warmup_.shouldInvalidateWarmup(bundle, role);
}

// Drops the pid from the warmed processes held in warmup_. That record is shared by every caller
// of this object, whether it comes through capture's seam or the delivery's.
void InjectionRescueServices::forgetWarmedProcess(std::int32_t pid) {
    warmup_.forgetWarmedProcess(pid);
}

bool InjectionRescueServices::isElectronApp(const std::optional<std::filesystem::path>& bundleLocation,
                                            const std::optional<std::string>& bundle) {
    return warmup_.isElectronApp(bundleLocation, bundle);
}

// The Discord smart-insertion switch is read from the defaults on every call, so flipping it takes
// effect at the next policy lookup without rebuilding this object.
std::optional<RescueBundlePolicy>
InjectionRescueServices::rescueBundlePolicy(const std::optional<std::string>& bundle) const {
    return RescueBundlePolicy::forBundle(bundle, discordSmartInsertionEnabled(ports_.defaults));
}

// The seam's Discord name forwards to the general composer text-area test. The role description
// must arrive already lower-cased, because nothing lowers it on this path.
bool InjectionRescueServices::isDiscordComposerCandidate(const std::optional<std::string>& role,
                                                         const std::optional<std::string>& subrole,
                                                         std::string_view lowerCasedRoleDescription) const {
    return AccessibilityRescue::isComposerTextArea(role, subrole, lowerCasedRoleDescription);
}

// Leaves the ordering to the candidate type, so this seam and the rescue rank candidates by the
// same rule: true when `a` ranks before `b`.
bool InjectionRescueServices::isBetterCandidate(const AccessibilityRescueCandidate& a,
                                                const AccessibilityRescueCandidate& b) const {
    return AccessibilityRescueCandidate::ranksBefore(a, b);
}

std::string
InjectionRescueServices::rolesHistogramText(const std::map<std::string, int, std::less<>>& histogram) const {
    return AccessibilityRescue::rolesHistogramSummary(histogram);
}

DiagnosticFields InjectionRescueServices::browserMenuNotEligibleTelemetry(std::string_view triggerRole,
                                                                          const std::optional<std::string>& bundle,
                                                                          MenuNotEligibleReason reason) const {
    // Translates the seam's reason into the resolver's refusal. notBrowser and notMenuItem map by
    // name, and every other value falls to notFrontmost. A reason added to the enum without its
    // own branch would therefore be reported as notFrontmost.
    const auto refusal = reason == MenuNotEligibleReason::notBrowser    ? BrowserMenuFocusRefusal::notBrowser
                         : reason == MenuNotEligibleReason::notMenuItem ? BrowserMenuFocusRefusal::notMenuItem
                                                                        : BrowserMenuFocusRefusal::notFrontmost;
    return BrowserMenuFocusResolver::notEligibleTelemetry(triggerRole, bundle, refusal);
}

BrowserMenuOwnerResolution InjectionRescueServices::resolveBrowserMenuOwner(const platform::AXElement& menuItem,
                                                                            const platform::AXElement& application,
                                                                            std::int32_t pid, const std::string& bundle,
                                                                            std::string_view retryStatus,
                                                                            bool probeEnabled, bool rescueEnabled) {
    // Builds the resolver's request in its field order from a fresh context, the workspace and the
    // defaults. The retry status view is copied into a std::string for the request.
    return BrowserMenuFocusResolver::resolve(
        readContext(), ports_.workspace, ports_.defaults,
        {menuItem, application, pid, bundle, std::string(retryStatus), probeEnabled, rescueEnabled});
}

DiagnosticFields InjectionRescueServices::browserMenuRetrySucceededTelemetry(const std::optional<std::string>& bundle,
                                                                             std::int64_t elapsedMs) const {
    return BrowserMenuFocusResolver::retrySucceededTelemetry(bundle, elapsedMs);
}

bool InjectionRescueServices::rectInWindowLowerQuarter(const std::optional<platform::Rect>& rect,
                                                       const std::optional<platform::Rect>& window) const {
    // Qualified with orvane:: so that lookup reaches the free function. An unqualified call would
    // find this member first and recurse.
    return orvane::rectInWindowLowerQuarter(rect, window);
}

bool InjectionRescueServices::rectInWindowUpperQuarter(const std::optional<platform::Rect>& rect,
                                                       const std::optional<platform::Rect>& window) const {
    // Qualified for the same reason as the lower-quarter test.
    return orvane::rectInWindowUpperQuarter(rect, window);
}

AccessibilityRescueOutcome InjectionRescueServices::rescue(const platform::AXElement& root,
                                                           const std::optional<std::string>& bundle,
                                                           const std::optional<std::string>& triggerRole,
                                                           const std::optional<std::string>& triggerSubrole,
                                                           AccessibilityRescueLimits limits) {
    // The context hands *this over as its rescues seam. Whatever the capture rescue asks of the
    // rescues during the walk is therefore answered by this same object and its warmup and
    // Electron state.
    const FocusCaptureContext context{
        ports_.accessibility, ports_.workspace, ports_.runtime.clocks(), ports_.defaults, *this, ports_.logger};
    return rescueAtCapture(context, root, bundle, triggerRole, triggerSubrole, limits);
}

std::optional<BrowserBlindPasteDecision>
InjectionRescueServices::coldTabAllowlisted(const PressTimeSnapshot& snapshot) const {
    // Both blind paste rules take the switches and the allow-listed hosts. The two blocked-reason
    // texts below each take only one of them: the dark tree's reason reads the defaults, and the
    // cold tab's reason reads the hosts.
    return BrowserBlindPasteDecision::coldTabAllowlisted(snapshot, ports_.defaults, webChatHosts_);
}

std::optional<BrowserBlindPasteDecision>
InjectionRescueServices::darkTreeFallback(const PressTimeSnapshot& snapshot) const {
    return BrowserBlindPasteDecision::darkTreeFallback(snapshot, ports_.defaults, webChatHosts_);
}

std::string InjectionRescueServices::darkTreeBlockedReason(const PressTimeSnapshot& snapshot) const {
    return BrowserBlindPasteDecision::darkTreeBlockedReason(snapshot, ports_.defaults);
}

std::string InjectionRescueServices::coldTabBlockedReason(const PressTimeSnapshot& snapshot) const {
    return BrowserBlindPasteDecision::coldTabBlockedReason(snapshot, webChatHosts_);
}

SafariColdProbeReport InjectionRescueServices::safariColdProbe(const FocusedElementCapture& capture) {
    // The process id passed on comes from the process port, which is this application's own
    // process and not the Safari target. The probe logs through the injection logger.
    return SafariColdAXProbe::probe(readContext(), capture, ports_.process.processId(), ports_.logger);
}

std::optional<SafariColdInjectResolution>
InjectionRescueServices::safariColdSubstitute(const FocusedElementCapture& capture,
                                              const std::optional<platform::AXElement>& root) {
    // Uses the same fresh context and own process id as the probe. `root` may be empty; the
    // substitute then resolves against the captured element.
    return SafariColdInjectSubstitute::resolve(readContext(), capture, root, ports_.process.processId(), ports_.logger);
}

// ---------------------------------------------------------------------------------------------------------------
// The delivery's seam

namespace {

// Maps the seam's enum to the composer rescue's by name, not by number. The write case breaks out
// to the return after the switch. That return also catches any value no case names, such as an
// out-of-range cast, so an unknown mode writes.
ElectronComposerFocusRescue::WriteMode composerWriteMode(InjectTimeRescues::FocusWriteMode mode) {
    switch (mode) {
    case InjectTimeRescues::FocusWriteMode::noWrite:
        return ElectronComposerFocusRescue::WriteMode::noWrite;
    case InjectTimeRescues::FocusWriteMode::writeUnlessVetoed:
        return ElectronComposerFocusRescue::WriteMode::writeUnlessVetoed;
    case InjectTimeRescues::FocusWriteMode::write:
        break;
    }
    return ElectronComposerFocusRescue::WriteMode::write;
}

// The rescue always fills its summary; the route records one only when the rescue walked the tree, which every walk
// marks by classifying the tree.
void handOverGeoSummary(const ComposerTreeProbe& probe, AXGeoProbeSummary summary,
                        std::optional<AXGeoProbeSummary>& geoSummary) {
    // Cleared first so that a summary left from an earlier call cannot survive a run that did not
    // walk the tree. When the kind is notRun, the caller ends up with none.
    geoSummary.reset();
    if (probe.kind != ComposerTreeProbe::Kind::notRun) {
        geoSummary = std::move(summary);
    }
}

} // namespace

FocusRescueAttemptOutcome InjectionRescueServices::attempt(const std::optional<std::string>& bundle, std::int32_t pid,
                                                           const std::optional<platform::AXElement>& element,
                                                           const std::optional<std::string>& role,
                                                           const std::optional<std::string>& subrole,
                                                           FocusWriteMode writeMode, ComposerTreeProbe& treeProbe,
                                                           std::optional<AXGeoProbeSummary>& geoSummary) {
    // A fresh summary is made per call. The composer rescue fills it and sets treeProbe, and only
    // after that can handOverGeoSummary read treeProbe.kind, so the two calls must stay in this
    // order.
    AXGeoProbeSummary summary;
    auto outcome = composerRescue_.attempt({bundle, pid, element, role, subrole}, composerWriteMode(writeMode),
                                           treeProbe, summary);
    handOverGeoSummary(treeProbe, std::move(summary), geoSummary);
    return outcome;
}

bool InjectionRescueServices::rescueFocus(const std::optional<std::string>& bundle, std::int32_t pid,
                                          const std::optional<platform::AXElement>& element,
                                          const std::optional<std::string>& role,
                                          const std::optional<std::string>& subrole, ComposerTreeProbe& treeProbe,
                                          std::optional<AXGeoProbeSummary>& geoSummary) {
    AXGeoProbeSummary summary;
    // Uses the same hand-over as attempt, under the legacy policy that always writes. `focused` is
    // the rescue's own answer and the hand-over does not change it.
    const bool focused = composerRescue_.rescueFocus({bundle, pid, element, role, subrole}, treeProbe, summary);
    handOverGeoSummary(treeProbe, std::move(summary), geoSummary);
    return focused;
}

DirectComposerProbeResult
InjectionRescueServices::probeDirectComposer(const std::optional<platform::AXElement>& element, std::int32_t pid,
                                             const std::optional<std::string>& role,
                                             const std::optional<std::string>& subrole) {
    return composerRescue_.probeDirectComposer(element, pid, role, subrole);
}

ElectronPastePolicyState InjectionRescueServices::decide(HostSurface surface,
                                                         const std::optional<std::string>& bundle) {
    // Each call makes a new decision from the defaults and the crypto port. The empty braces pass
    // a default-constructed third argument.
    return decideElectronPastePolicy(surface, bundle, {}, ports_.defaults, ports_.crypto);
}

std::optional<ElectronLandingBaseline>
InjectionRescueServices::captureLandingBaseline(const platform::AXElement& element) {
    // Reads the element through a fresh context. An empty result means no baseline was taken, and
    // startObservation accepts each baseline as optional.
    return ElectronLandingBaseline::capture(readContext(), element);
}

std::optional<concurrency::TaskHandle<void>>
InjectionRescueServices::startObservation(const std::optional<platform::AXElement>& candidate,
                                          const std::optional<ElectronLandingBaseline>& candidateBaseline,
                                          const std::optional<platform::AXElement>& focused,
                                          const std::optional<ElectronLandingBaseline>& focusedBaseline,
                                          std::string pastedText, std::shared_ptr<ElectronLandingObservationBox> box) {
    // pastedText is moved into the observer. The box is shared, so the caller keeps its own
    // reference while the observer fills it.
    return landingObserver_.startObservation(candidate, candidateBaseline, focused, focusedBaseline,
                                             std::move(pastedText), std::move(box));
}

void InjectionRescueServices::installObserverSpike(std::int32_t pid, std::int64_t windowMs) {
    // The seam's installObserverSpike is the observer's installSpike. The armed spike lives in
    // landingObserver_, so it is state of this object, shared by every caller.
    landingObserver_.installSpike(pid, windowMs);
}

std::vector<ReprobeCandidateSnapshot>
InjectionRescueServices::collectReprobeCandidates(const platform::AXElement& root, int maximumElements,
                                                  int maximumDepth, concurrency::ContinuousInstant deadline) {
    // A static runtime rule given a fresh context. The element and depth bounds and the deadline
    // pass through unchanged.
    return PostFinalizationReprobeRuntime::collectReprobeCandidates(readContext(), root, maximumElements, maximumDepth,
                                                                    deadline);
}

InjectTimeRescues::ReprobeLanding
InjectionRescueServices::verifyReprobeLanding(const std::vector<ReprobeCandidateSnapshot>& candidates,
                                              const std::string& transcript, concurrency::ContinuousInstant deadline) {
    auto landing =
        PostFinalizationReprobeRuntime::verifyReprobeLanding(readContext(), candidates, transcript, deadline);
    // Only the role and the detail of the runtime's landing carry over into the seam's type. They
    // are moved because `landing` is a local that ends here.
    return {std::move(landing.role), std::move(landing.detail)};
}

std::optional<std::string>
InjectionRescueServices::webChatOriginFromWindowTitle(const std::optional<std::string>& title) {
    // Qualified free-function calls, as with the quarter tests, run against the hosts fixed at
    // construction.
    return orvane::webChatOriginFromWindowTitle(title, webChatHosts_);
}

bool InjectionRescueServices::isAllowlistedWebChatHost(std::string_view host) {
    return orvane::isAllowlistedWebChatHost(host, webChatHosts_);
}

std::optional<std::string>
InjectionRescueServices::windowTitleDriftReason(const std::optional<std::string>& pressTitle,
                                                const std::optional<std::string>& liveTitle) {
    // Reads no state of this object and forwards unchanged.
    return orvane::windowTitleDriftReason(pressTitle, liveTitle);
}

const std::set<std::string, std::less<>>& InjectionRescueServices::browserModalContainerRoles() {
    return orvane::browserModalContainerRoles();
}

ChromiumWarmStimulusReport InjectionRescueServices::readResultAtInject(const ChromiumWarmStimulusToken* token) const {
    // The only Chromium call here that reaches the keeper instance and its stored results. The
    // token pointer, null included, is passed on as is.
    return warmKeeper_.readResultAtInject(token);
}

std::string InjectionRescueServices::roleClass(const std::optional<std::string>& bundle,
                                               const std::optional<std::string>& role) const {
    // A static rule of the keeper class, so it reads none of warmKeeper_'s state.
    // secondsSinceLabel below is static in the same way.
    return ChromiumAXWarmKeeper::roleClass(bundle, role);
}

std::string InjectionRescueServices::secondsSinceLabel(const std::optional<concurrency::WallInstant>& date,
                                                       concurrency::WallInstant now) const {
    return ChromiumAXWarmKeeper::secondsSinceLabel(date, now);
}

BrowserDirectFocusRescueDecision
InjectionRescueServices::evaluate(const platform::AXElement& application, const platform::AXElement& focusedWindow,
                                  const FocusedElementCapture& pressCapture, bool requireUnderWebArea,
                                  const std::set<std::string, std::less<>>& deniedRoleDescriptions) {
    // Gives the browser's direct focus rescue a fresh context. The web-area requirement and the
    // denied role descriptions pass through unchanged.
    return BrowserDirectFocusRescue::evaluate(readContext(), application, focusedWindow, pressCapture,
                                              requireUnderWebArea, deniedRoleDescriptions);
}

std::vector<LocatedWebArea>
InjectionRescueServices::locateWebAreas(const platform::AXElement& window,
                                        const std::optional<platform::AXElement>& appFocused, int maxDepth,
                                        int nodeLimit, concurrency::Duration budget) {
    // Uses a fresh context. The depth, node limit and time budget bound the search inside the
    // locator.
    return orvane::locateWebAreas(readContext(), window, appFocused, maxDepth, nodeLimit, budget);
}

std::optional<LocatedWebArea>
InjectionRescueServices::preferredWebArea(const std::vector<LocatedWebArea>& areas) const {
    return orvane::preferredWebArea(areas);
}

std::optional<PostFinalizationReprobeRuntime::EntryReason>
InjectionRescueServices::entryReason(const std::optional<std::string>& bundle,
                                     const std::optional<std::string>& pressRole) const {
    // A static re-probe rule. Neither this one nor the messenger and frame tests that follow read
    // this object's state.
    return PostFinalizationReprobeRuntime::entryReason(bundle, pressRole);
}

bool InjectionRescueServices::isTelegramFieldTarget(const std::optional<std::string>& bundle,
                                                    const std::optional<std::string>& role) const {
    return PostFinalizationReprobeRuntime::isTelegramFieldTarget(bundle, role);
}

bool InjectionRescueServices::framesNearlyEqual(const std::optional<platform::Rect>& a,
                                                const std::optional<platform::Rect>& b, double tolerance) const {
    // Qualified so that lookup reaches the free function and not this member.
    return orvane::framesNearlyEqual(a, b, tolerance);
}

bool InjectionRescueServices::framesAreUsable(const std::optional<platform::Rect>& field,
                                              const std::optional<platform::Rect>& window) const {
    return orvane::framesAreUsable(field, window);
}

} // namespace orvane
