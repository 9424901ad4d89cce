/*
 * Gives the injection service scripted versions of what it delegates to: capture-time rescues, the
 * pipeline, delivery keystrokes and host tests, and inject-time rescues. Public fields are the
 * script a test sets before it drives the service. Other public fields record every call, for the
 * test to read afterwards. The capture-time rescues and delivery services act on the simulated
 * desktop through references they are given, so that desktop must outlive them. The inject-time
 * rescues pass each unscripted question to a NoInjectTimeRescues member, so an unscripted test
 * sees the answers given when no rescue applies.
 */
#pragma once

// Stand-ins for the rescues, the pipeline and the delivery routes the injection service hands work to, written from
// what the service expects of them, on the simulated desktop.

#include "concurrency/Clocks.h"
#include "orvane/injection/pipeline/InjectionPipeline.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/rescues/NoInjectTimeRescues.h"
#include "orvane/injection/routes/InjectionDeliveryServices.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "platform/KeyboardEvents.h"
#include "platform/Workspace.h"
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace orvane::testsupport {

// The rescues as capture sees them: the warm-up switches a web runtime's tree on (and remembers the process), the
// nine Chromium browsers share one search policy, the web-runtime chat applications get a looser one, and the menu
// resolver answers what the test scripted.
class FakeInjectionRescues final : public InjectionRescues {
public:
    // Holds the accessibility port by reference; warmUp writes through it, so the port must
    // outlive this object.
    explicit FakeInjectionRescues(platform::Accessibility& accessibility) : accessibility_(accessibility) {}

    // Process ids whose warm-up write succeeded. forgetWarmedProcess removes them, which lets the
    // next warmUp write again.
    std::set<std::int32_t> warmed;
    // Every forgotten pid in call order, duplicates kept, even for pids that were never warmed.
    std::vector<std::int32_t> forgotten;
    // Bundles isElectronApp answers true for; the path argument is ignored.
    std::set<std::string, std::less<>> electronBundles;
    // Returned as the proof from each resolveBrowserMenuOwner call, and it picks the
    // "owner_proven" or "no_owner" decision.
    std::optional<BrowserMenuOwnerProof> menuProof;
    std::vector<std::string> menuResolutions; // the retry status of each resolution asked for

    // A bundle outside the warm-up set returns nullopt without touching the tree. An already
    // warmed pid returns at once with its last flag true and no write. Otherwise it sets the
    // manual-accessibility attribute, and records the pid only if the write succeeded, so a failed
    // write is retried on the next call. The write's error code is returned either way.
    std::optional<AXWarmupOutcome> warmUp(const platform::AXElement& application, std::int32_t pid,
                                          const std::optional<std::string>& bundle) override {
        if (!isWarmupTarget(bundle)) {
            return std::nullopt;
        }
        if (warmed.contains(pid)) {
            return AXWarmupOutcome{bundle, pid, std::nullopt, std::nullopt, 0, true};
        }
        const auto error =
            accessibility_.setAttributeValue(application, platform::ax_attribute::manualAccessibility, true);
        if (error == platform::AXError::success) {
            warmed.insert(pid);
        }
        return AXWarmupOutcome{bundle, pid, error, std::nullopt, 0, false};
    }
    // No bundle means false. Otherwise the bundle must be in the chat set below or in
    // chromiumBrowserBundleIDs().
    bool isWarmupTarget(const std::optional<std::string>& bundle) const override {
        static const std::set<std::string, std::less<>> kChat = {"com.openai.codex",
                                                                 "com.openai.chat",
                                                                 "com.anthropic.claudefordesktop",
                                                                 "com.tinyspeck.slackmacgap",
                                                                 "com.microsoft.VSCode",
                                                                 "com.todesktop.230313mzl4w4u92",
                                                                 "com.microsoft.VSCodeInsiders",
                                                                 "notion.id"};
        return bundle && (kChat.contains(*bundle) || chromiumBrowserBundleIDs().contains(*bundle));
    }
    // Focus counts as dead only for warm-up targets, and only when the role is missing or is one
    // of the four container roles listed.
    bool isDeadFocusAfterWarmup(const std::optional<std::string>& bundle,
                                const std::optional<std::string>& role) const override {
        static const std::set<std::string, std::less<>> kDead = {"AXWindow", "AXWebArea", "AXApplication", "AXGroup"};
        return isWarmupTarget(bundle) && (!role || kDead.contains(*role));
    }
    void forgetWarmedProcess(std::int32_t pid) override {
        warmed.erase(pid);
        forgotten.push_back(pid);
    }
    bool isElectronApp(const std::optional<std::filesystem::path>&, const std::optional<std::string>& bundle) override {
        return bundle && electronBundles.contains(*bundle);
    }
    // Browser bundles get the address-bar policy, and the four chat bundles get the search policy.
    // The chat list here only partly overlaps the warm-up list in isWarmupTarget. Its last field
    // is read from windowFocusedFastPath on every call, not fixed at construction.
    std::optional<RescueBundlePolicy> rescueBundlePolicy(const std::optional<std::string>& bundle) const override {
        if (!bundle) {
            return std::nullopt;
        }
        if (chromiumBrowserBundleIDs().contains(*bundle)) {
            return RescueBundlePolicy{
                true, {"address", "url", "omnibox", "location bar", "address and search"}, true, 12, false};
        }
        static const std::set<std::string, std::less<>> kChat = {"com.tinyspeck.slackmacgap", "com.openai.codex",
                                                                 "com.anthropic.claudefordesktop", "com.hnc.Discord"};
        if (kChat.contains(*bundle)) {
            return RescueBundlePolicy{false, {"search"}, false, std::nullopt, windowFocusedFastPath};
        }
        return std::nullopt;
    }
    // May be changed mid-test; only the chat policy above reads it.
    bool windowFocusedFastPath = false;

    // A candidate must be an AXTextArea whose description has no "search". The match is
    // case-sensitive, so "Search" does not exclude it.
    bool isDiscordComposerCandidate(const std::optional<std::string>& role, const std::optional<std::string>&,
                                    std::string_view description) const override {
        return role == "AXTextArea" && description.find("search") == std::string_view::npos;
    }
    // Compares by higher score, then focused over unfocused, then smaller depth. For example, with
    // equal scores and both unfocused, depth 3 beats depth 5. Fully equal candidates give false
    // both ways, so the comparison is a strict ordering.
    bool isBetterCandidate(const AccessibilityRescueCandidate& a,
                           const AccessibilityRescueCandidate& b) const override {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (a.focused != b.focused) {
            return a.focused;
        }
        return a.depth < b.depth;
    }
    // The map iterates in key order, so {AXButton:2, AXTextArea:1} gives
    // "AXButton:2,AXTextArea:1". An empty histogram gives an empty string.
    std::string rolesHistogramText(const std::map<std::string, int, std::less<>>& histogram) const override {
        std::string text;
        for (const auto& [role, count] : histogram) {
            text += (text.empty() ? "" : ",") + role + ":" + std::to_string(count);
        }
        return text;
    }
    // kReasons.at throws std::out_of_range for any reason other than the three listed.
    DiagnosticFields browserMenuNotEligibleTelemetry(std::string_view triggerRole, const std::optional<std::string>&,
                                                     MenuNotEligibleReason reason) const override {
        static const std::map<MenuNotEligibleReason, std::string> kReasons = {
            {MenuNotEligibleReason::notBrowser, "not_browser"},
            {MenuNotEligibleReason::notMenuItem, "not_menu_item"},
            {MenuNotEligibleReason::notFrontmost, "not_frontmost"}};
        return {{"menu_focus_trigger_role", std::string(triggerRole)},
                {"menu_focus_decision", "not_eligible_" + kReasons.at(reason)}};
    }
    // Records each retry status in call order. It answers menuProof with telemetry that carries
    // that status and the owner decision.
    BrowserMenuOwnerResolution resolveBrowserMenuOwner(const platform::AXElement&, const platform::AXElement&,
                                                       std::int32_t, const std::string&, std::string_view retryStatus,
                                                       bool, bool) override {
        menuResolutions.emplace_back(retryStatus);
        return {menuProof,
                {{"menu_focus_retry_result", std::string(retryStatus)},
                 {"menu_focus_decision", menuProof ? "owner_proven" : "no_owner"}}};
    }
    DiagnosticFields browserMenuRetrySucceededTelemetry(const std::optional<std::string>&,
                                                        std::int64_t elapsedMs) const override {
        return {{"menu_focus_retry_result", "succeeded"}, {"menu_focus_elapsed_ms", std::to_string(elapsedMs)}};
    }
    // The rect must lie inside the window (with slack) and its maxY must reach minY plus three
    // quarters of the height. For a window at minY 0 with height 400, maxY must be at least 300.
    bool rectInWindowLowerQuarter(const std::optional<platform::Rect>& rect,
                                  const std::optional<platform::Rect>& window) const override {
        if (!inside(rect, window)) {
            return false;
        }
        return rect->maxY() >= window->minY() + 0.75 * window->size.height;
    }
    // Both conditions must hold: maxY within the first quarter and the midpoint before the middle.
    // For a window at 0 with height 400, a rect at minY 40 with height 50 has maxY 90 ≤ 100 and
    // midpoint 65 < 200, so it qualifies.
    bool rectInWindowUpperQuarter(const std::optional<platform::Rect>& rect,
                                  const std::optional<platform::Rect>& window) const override {
        if (!inside(rect, window)) {
            return false;
        }
        const double middle = rect->minY() + rect->size.height / 2;
        return rect->maxY() <= window->minY() + 0.25 * window->size.height &&
               middle < window->minY() + window->size.height / 2;
    }

private:
    // Both rects must be present and non-empty. The rect must fit within the window grown by 4
    // points on every side, so an edge 4 points outside still passes.
    static bool inside(const std::optional<platform::Rect>& rect, const std::optional<platform::Rect>& window) {
        return rect && window && !rect->isEmpty() && !window->isEmpty() && rect->minX() >= window->minX() - 4 &&
               rect->maxX() <= window->maxX() + 4 && rect->minY() >= window->minY() - 4 &&
               rect->maxY() <= window->maxY() + 4;
    }

    platform::Accessibility& accessibility_;
};

// A pipeline that returns what the test scripted, after letting the test look into the boxes it was handed.
class FakeInjectionPipeline final : public InjectionPipeline {
public:
    // Must be set before the pipeline runs; calling an empty std::function throws
    // std::bad_function_call.
    std::function<TextInjectionResult(const InjectionRequest&, const InjectionRunBoxes&)> respond;
    // The text of each request, in call order.
    std::vector<std::string> requests;
    // One entry per arm call: source label, bundle identifier, probe label.
    std::vector<std::vector<std::string>> armed;

    // The request text is recorded before respond runs. The boxes taken by value are handed to
    // respond by reference, so the test inspects the very boxes this run received.
    concurrency::Task<TextInjectionResult> runInjectionPipeline(const InjectionRequest& request,
                                                                InjectionRunBoxes boxes) override {
        requests.push_back(request.text);
        co_return respond(request, boxes);
    }
    void armBlindPasteRepasteMonitor(std::string_view sourceLabel, std::string_view bundleIdentifier,
                                     std::string_view probeLabel) override {
        armed.push_back({std::string(sourceLabel), std::string(bundleIdentifier), std::string(probeLabel)});
    }
};

// The routes' keystroke and host tests on the simulated desktop: Command-V is posted through the keyboard port,
// refused for the two hosts that must never receive one.
class FakeDeliveryServices final : public InjectionDeliveryServices {
public:
    // Both references are kept; the workspace answers the frontmost-application checks and the
    // keyboard receives the posted keys.
    FakeDeliveryServices(platform::Workspace& workspace, platform::KeyboardEvents& keyboard)
        : workspace_(workspace), keyboard_(keyboard) {}

    // Counts only dispatches where both key events posted.
    int commandVCount = 0;
    bool refuseCommandV = false;
    // readInsertionSnapshot returns this as it stands and writes snapshotReason into the caller's
    // reason.
    std::optional<InsertionFormattingSnapshot> snapshot;
    InsertionSnapshotCaptureReason snapshotReason = InsertionSnapshotCaptureReason::fullValue;
    std::vector<EarlyLandingWatch> watches;

    std::optional<InsertionFormattingSnapshot> readInsertionSnapshot(const DictationTextStylePreferences&,
                                                                     InsertionSnapshotCaptureReason& reason,
                                                                     concurrency::UptimeInstant,
                                                                     TextInjectionService&) override {
        reason = snapshotReason;
        return snapshot;
    }
    // Refuses, in this order, on a cancelled token, refuseCommandV, or a frontmost application
    // matching either host check (both asked with no target). It then posts key-down and key-up.
    // The first failed post stops it with secureInput or notPosted, so a key-down can be posted
    // without its key-up and without counting. Only full success bumps commandVCount and marks the
    // token dispatched.
    [[nodiscard]] CommandVDispatch sendSyntheticCommandV(std::optional<std::int64_t>,
                                                         const std::shared_ptr<InjectionCancellationToken>& token,
                                                         KeystrokeReceiver receiver) override {
        if ((token && token->isCancelled) || refuseCommandV || isNativeChatGPTClassicTarget(nullptr) ||
            isFinderTarget(nullptr)) {
            return std::unexpected(CommandVFailure::refused);
        }
        platform::KeyEvent down{.type = platform::KeyEventType::keyDown,
                                .keyCode = platform::key_code::v,
                                .modifierFlags = platform::modifier_flag::command};
        // Set before copying, so the key-up goes to the same receiver as the key-down.
        down.toTerminal = receiver == KeystrokeReceiver::terminal;
        auto up = down;
        up.type = platform::KeyEventType::keyUp;
        for (const auto& event : {down, up}) {
            if (const auto posted = keyboard_.post(event); !posted) {
                return std::unexpected(posted.error() == platform::KeyPostFailure::secureInput
                                           ? CommandVFailure::secureInput
                                           : CommandVFailure::notPosted);
            }
        }
        ++commandVCount;
        if (token) {
            token->deliveryDispatched = true;
        }
        return {};
    }
    // A target that carries a bundle is decided by that bundle and its isElectronBundle flag. With
    // no target or no bundle, the frontmost application's bundle decides.
    bool isNativeChatGPTClassicTarget(const FocusedElementCapture* target) override {
        if (target && target->bundleIdentifier) {
            return *target->bundleIdentifier == "com.openai.chat" && !target->isElectronBundle;
        }
        const auto front = workspace_.frontmostApplication();
        return front && front->bundleIdentifier == "com.openai.chat";
    }
    // Unlike the check above, a target with a different bundle does not settle the answer. It
    // still falls through to the frontmost application.
    bool isFinderTarget(const FocusedElementCapture* target) override {
        if (target && target->bundleIdentifier == "com.apple.finder") {
            return true;
        }
        const auto front = workspace_.frontmostApplication();
        return front && front->bundleIdentifier == "com.apple.finder";
    }
    // Only records the watch and completes; the watch itself is never run.
    concurrency::Task<void> runEarlyLandingWatch(EarlyLandingWatch watch) override {
        watches.push_back(std::move(watch));
        co_return;
    }

private:
    platform::Workspace& workspace_;
    platform::KeyboardEvents& keyboard_;
};

// The rescues a delivery route asks while it delivers, every answer scripted by the test and, until scripted, the
// answer of the rescues when they find nothing (no composer rescue, legacy policy, no baseline, no candidates, no
// web-chat origin, an unproven title). Records what it was asked.
class FakeInjectTimeRescues final : public InjectTimeRescues {
public:
    // Composer rescue: none answers as no rescue applies.
    std::optional<FocusRescueAttemptOutcome> attemptOutcome;
    // rescueFocus returns this, and onRescue runs there only when it is true.
    bool rescueFocusResult = false;
    // Copied into the caller's probe and summary: by attempt only when attemptOutcome is set, by
    // rescueFocus always.
    ComposerTreeProbe treeProbe;
    std::optional<AXGeoProbeSummary> geoSummary;
    // Runs when a rescue is asked (to move the focus as a rescue would, say).
    std::function<void()> onRescue;
    // When set, probeDirectComposer returns it instead of asking the no-rescue version.
    std::optional<DirectComposerProbeResult> directProbe;
    // Landing.
    ElectronPastePolicyState policy = ElectronPastePolicyState::legacy;
    // Takes the baseline from the element; none answers none.
    std::function<std::optional<ElectronLandingBaseline>(const platform::AXElement&)> baseline;
    // Given the observation box when set; when unset, startObservation falls back to the no-rescue
    // version.
    std::function<std::optional<concurrency::TaskHandle<void>>(std::shared_ptr<ElectronLandingObservationBox>)> observe;
    // Re-probe.
    std::vector<ReprobeCandidateSnapshot> candidates;
    std::optional<ReprobeLanding> landing;
    // Browser rules.
    std::optional<std::string> webChatOrigin;
    std::set<std::string, std::less<>> allowlistedHosts;
    // The outer optional marks the answer as scripted; an inner nullopt then scripts "no drift
    // reason" rather than falling back.
    std::optional<std::optional<std::string>> titleDrift;

    // What was asked.
    std::vector<FocusWriteMode> attempts;
    // Call counts for rescueFocus and probeDirectComposer.
    int legacyRescues = 0;
    int directProbes = 0;
    // Each decide call's surface and bundle, in order.
    std::vector<std::pair<HostSurface, std::optional<std::string>>> decisions;
    // Each installObserverSpike call as (pid, window in milliseconds).
    std::vector<std::pair<std::int32_t, std::int64_t>> spikes;
    int candidateCollections = 0;
    int reprobes = 0;
    std::vector<std::pair<bool, bool>> observations; // (candidate handle, focused handle) of each start

    // Records the write mode, then always asks the no-rescue version first, so its effects on
    // probe and summary happen. Unscripted, its answer is returned as is. Scripted, probe and
    // summary are overwritten with treeProbe and geoSummary, onRescue runs, and attemptOutcome is
    // returned.
    FocusRescueAttemptOutcome attempt(const std::optional<std::string>& bundle, std::int32_t pid,
                                      const std::optional<platform::AXElement>& element,
                                      const std::optional<std::string>& role, const std::optional<std::string>& subrole,
                                      FocusWriteMode writeMode, ComposerTreeProbe& probe,
                                      std::optional<AXGeoProbeSummary>& summary) override {
        attempts.push_back(writeMode);
        const auto answer = none_.attempt(bundle, pid, element, role, subrole, writeMode, probe, summary);
        if (!attemptOutcome) {
            return answer;
        }
        probe = treeProbe;
        summary = geoSummary;
        if (onRescue) {
            onRescue();
        }
        return *attemptOutcome;
    }
    // The no-rescue result is discarded. probe and summary are always replaced by the scripted
    // ones, even when rescueFocusResult is false.
    bool rescueFocus(const std::optional<std::string>& bundle, std::int32_t pid,
                     const std::optional<platform::AXElement>& element, const std::optional<std::string>& role,
                     const std::optional<std::string>& subrole, ComposerTreeProbe& probe,
                     std::optional<AXGeoProbeSummary>& summary) override {
        ++legacyRescues;
        static_cast<void>(none_.rescueFocus(bundle, pid, element, role, subrole, probe, summary));
        probe = treeProbe;
        summary = geoSummary;
        if (rescueFocusResult && onRescue) {
            onRescue();
        }
        return rescueFocusResult;
    }
    DirectComposerProbeResult probeDirectComposer(const std::optional<platform::AXElement>& element, std::int32_t pid,
                                                  const std::optional<std::string>& role,
                                                  const std::optional<std::string>& subrole) override {
        ++directProbes;
        return directProbe ? *directProbe : none_.probeDirectComposer(element, pid, role, subrole);
    }
    // Records every question and answers policy regardless of surface or bundle.
    ElectronPastePolicyState decide(HostSurface surface, const std::optional<std::string>& bundle) override {
        decisions.emplace_back(surface, bundle);
        return policy;
    }
    std::optional<ElectronLandingBaseline> captureLandingBaseline(const platform::AXElement& element) override {
        return baseline ? baseline(element) : none_.captureLandingBaseline(element);
    }
    // Each start is recorded as two flags, each true only when both the element and its baseline
    // are present.
    std::optional<concurrency::TaskHandle<void>>
    startObservation(const std::optional<platform::AXElement>& candidate,
                     const std::optional<ElectronLandingBaseline>& candidateBaseline,
                     const std::optional<platform::AXElement>& focused,
                     const std::optional<ElectronLandingBaseline>& focusedBaseline, std::string pastedText,
                     std::shared_ptr<ElectronLandingObservationBox> box) override {
        observations.emplace_back(candidate.has_value() && candidateBaseline.has_value(),
                                  focused.has_value() && focusedBaseline.has_value());
        if (!observe) {
            return none_.startObservation(candidate, candidateBaseline, focused, focusedBaseline, std::move(pastedText),
                                          std::move(box));
        }
        return observe(std::move(box));
    }
    void installObserverSpike(std::int32_t pid, std::int64_t windowMs) override { spikes.emplace_back(pid, windowMs); }
    // Counts the call and returns candidates, ignoring the element, limits and deadline.
    std::vector<ReprobeCandidateSnapshot> collectReprobeCandidates(const platform::AXElement&, int, int,
                                                                   concurrency::ContinuousInstant) override {
        ++candidateCollections;
        return candidates;
    }
    ReprobeLanding verifyReprobeLanding(const std::vector<ReprobeCandidateSnapshot>& snapshots,
                                        const std::string& transcript,
                                        concurrency::ContinuousInstant deadline) override {
        ++reprobes;
        return landing ? *landing : none_.verifyReprobeLanding(snapshots, transcript, deadline);
    }
    // A scripted origin wins; otherwise the title goes to the no-rescue version.
    std::optional<std::string> webChatOriginFromWindowTitle(const std::optional<std::string>& title) override {
        return webChatOrigin ? webChatOrigin : none_.webChatOriginFromWindowTitle(title);
    }
    // Scripted hosts are added to, not replacing, what the no-rescue version accepts.
    bool isAllowlistedWebChatHost(std::string_view host) override {
        return allowlistedHosts.contains(host) || none_.isAllowlistedWebChatHost(host);
    }
    std::optional<std::string> windowTitleDriftReason(const std::optional<std::string>& pressTitle,
                                                      const std::optional<std::string>& liveTitle) override {
        return titleDrift ? *titleDrift : none_.windowTitleDriftReason(pressTitle, liveTitle);
    }
    const std::set<std::string, std::less<>>& browserModalContainerRoles() override {
        return none_.browserModalContainerRoles();
    }

    // The pipeline's checks: each unscripted answer is the no-rescue one. A rule is a function, so a test may script
    // a fixed answer or plug in the landed rule itself.
    std::optional<ChromiumWarmStimulusReport> warmStimulusReport;
    // Each rule below, when set, answers in place of the no-rescue version with the same
    // arguments.
    std::function<std::string(const std::optional<std::string>&, const std::optional<std::string>&)> roleClassRule;
    std::function<std::optional<BrowserBlindPasteDecision>(const PressTimeSnapshot&)> coldTabRule;
    std::function<std::optional<BrowserBlindPasteDecision>(const PressTimeSnapshot&)> darkTreeRule;
    std::function<std::string(const PressTimeSnapshot&)> darkTreeBlockedRule;
    std::function<std::string(const PressTimeSnapshot&)> coldTabBlockedRule;
    std::optional<BrowserDirectFocusRescueDecision> directFocusDecision;
    // Finds the web areas; none scripted: none found.
    std::function<std::vector<LocatedWebArea>(const platform::AXElement& window,
                                              const std::optional<platform::AXElement>& appFocused)>
        webAreas;
    std::function<std::optional<PostFinalizationReprobeRuntime::EntryReason>(const std::optional<std::string>&,
                                                                             const std::optional<std::string>&)>
        entryReasonRule;
    std::function<bool(const std::optional<std::string>&, const std::optional<std::string>&)> telegramFieldRule;
    std::function<bool(const std::optional<platform::Rect>&, const std::optional<platform::Rect>&, double)>
        framesNearlyEqualRule;
    std::function<bool(const std::optional<platform::Rect>&, const std::optional<platform::Rect>&)> framesUsableRule;
    std::optional<SafariColdProbeReport> safariProbeReport;
    std::optional<SafariColdInjectResolution> safariSubstitute;

    // What the pipeline asked.
    mutable std::vector<PressTimeSnapshot> coldTabSnapshots;
    mutable std::vector<PressTimeSnapshot> darkTreeSnapshots;
    mutable std::vector<PressTimeSnapshot> coldTabReasonSnapshots;
    std::vector<FocusedElementCapture> directFocusCaptures;
    // Every locateWebAreas call's limits are recorded even when webAreas is scripted and ignores
    // them.
    std::vector<std::tuple<int, int, concurrency::Duration>> webAreaSearches; // (depth, nodes, budget)
    std::vector<FocusedElementCapture> safariProbes;
    std::vector<std::pair<FocusedElementCapture, std::optional<platform::AXElement>>> safariSubstitutes;

    ChromiumWarmStimulusReport readResultAtInject(const ChromiumWarmStimulusToken* token) const override {
        return warmStimulusReport ? *warmStimulusReport : none_.readResultAtInject(token);
    }
    std::string roleClass(const std::optional<std::string>& bundle,
                          const std::optional<std::string>& role) const override {
        return roleClassRule ? roleClassRule(bundle, role) : none_.roleClass(bundle, role);
    }
    std::string secondsSinceLabel(const std::optional<concurrency::WallInstant>& date,
                                  concurrency::WallInstant now) const override {
        return none_.secondsSinceLabel(date, now);
    }
    // Records the snapshot before answering, so it is kept even if the rule throws.
    std::optional<BrowserBlindPasteDecision> coldTabAllowlisted(const PressTimeSnapshot& snapshot) const override {
        coldTabSnapshots.push_back(snapshot);
        return coldTabRule ? coldTabRule(snapshot) : none_.coldTabAllowlisted(snapshot);
    }
    std::optional<BrowserBlindPasteDecision> darkTreeFallback(const PressTimeSnapshot& snapshot) const override {
        darkTreeSnapshots.push_back(snapshot);
        return darkTreeRule ? darkTreeRule(snapshot) : none_.darkTreeFallback(snapshot);
    }
    // Unlike coldTabBlockedReason, this records nothing.
    std::string darkTreeBlockedReason(const PressTimeSnapshot& snapshot) const override {
        return darkTreeBlockedRule ? darkTreeBlockedRule(snapshot) : none_.darkTreeBlockedReason(snapshot);
    }
    std::string coldTabBlockedReason(const PressTimeSnapshot& snapshot) const override {
        coldTabReasonSnapshots.push_back(snapshot);
        return coldTabBlockedRule ? coldTabBlockedRule(snapshot) : none_.coldTabBlockedReason(snapshot);
    }
    BrowserDirectFocusRescueDecision evaluate(const platform::AXElement& application,
                                              const platform::AXElement& focusedWindow,
                                              const FocusedElementCapture& pressCapture, bool requireUnderWebArea,
                                              const std::set<std::string, std::less<>>& denied) override {
        directFocusCaptures.push_back(pressCapture);
        return directFocusDecision
                   ? *directFocusDecision
                   : none_.evaluate(application, focusedWindow, pressCapture, requireUnderWebArea, denied);
    }
    // A scripted webAreas gets only the window and focus, not the depth, node limit or budget.
    std::vector<LocatedWebArea> locateWebAreas(const platform::AXElement& window,
                                               const std::optional<platform::AXElement>& appFocused, int maxDepth,
                                               int nodeLimit, concurrency::Duration budget) override {
        webAreaSearches.emplace_back(maxDepth, nodeLimit, budget);
        return webAreas ? webAreas(window, appFocused)
                        : none_.locateWebAreas(window, appFocused, maxDepth, nodeLimit, budget);
    }
    // Setting webAreas also switches the choice to orvane::preferredWebArea. With webAreas unset,
    // the no-rescue version chooses.
    std::optional<LocatedWebArea> preferredWebArea(const std::vector<LocatedWebArea>& areas) const override {
        return webAreas ? orvane::preferredWebArea(areas) : none_.preferredWebArea(areas);
    }
    std::optional<PostFinalizationReprobeRuntime::EntryReason>
    entryReason(const std::optional<std::string>& bundle, const std::optional<std::string>& pressRole) const override {
        return entryReasonRule ? entryReasonRule(bundle, pressRole) : none_.entryReason(bundle, pressRole);
    }
    bool isTelegramFieldTarget(const std::optional<std::string>& bundle,
                               const std::optional<std::string>& role) const override {
        return telegramFieldRule ? telegramFieldRule(bundle, role) : none_.isTelegramFieldTarget(bundle, role);
    }
    bool framesNearlyEqual(const std::optional<platform::Rect>& a, const std::optional<platform::Rect>& b,
                           double tolerance) const override {
        return framesNearlyEqualRule ? framesNearlyEqualRule(a, b, tolerance)
                                     : none_.framesNearlyEqual(a, b, tolerance);
    }
    // A scripted rule sees the field and window frames exactly as passed.
    bool framesAreUsable(const std::optional<platform::Rect>& field,
                         const std::optional<platform::Rect>& window) const override {
        return framesUsableRule ? framesUsableRule(field, window) : none_.framesAreUsable(field, window);
    }
    SafariColdProbeReport safariColdProbe(const FocusedElementCapture& capture) override {
        safariProbes.push_back(capture);
        return safariProbeReport ? *safariProbeReport : none_.safariColdProbe(capture);
    }
    // Records the capture and root before answering; a scripted substitute is returned as is.
    std::optional<SafariColdInjectResolution>
    safariColdSubstitute(const FocusedElementCapture& capture,
                         const std::optional<platform::AXElement>& root) override {
        safariSubstitutes.emplace_back(capture, root);
        return safariSubstitute ? safariSubstitute : none_.safariColdSubstitute(capture, root);
    }

private:
    // Answers every question left unscripted; it is a value member, so each fake has its own.
    NoInjectTimeRescues none_;
};

} // namespace orvane::testsupport
