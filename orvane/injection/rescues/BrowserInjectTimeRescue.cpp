/*
 * Decides, at delivery into a Chromium browser, whether a press-time target that is a container
 * (or, with its switch on, a field that no longer answers) can be replaced by a real text field,
 * and rewrites the caller's note with what it did. browserInjectTimeRescue builds one
 * BrowserRescueRun, which derives its switches from the stored flags once. The run then gates on
 * bundle, frontmost application and focused window. After that it tries the browser's own focused
 * element through the direct focus rescue, and then a bounded accessibility search rooted at a web
 * area or at the window. The focused window read in run is shared by every later step, so it is
 * always set before the direct rescue, search or exhausted read it. The result is a substituted,
 * exhausted or not-run verdict.
 */
#include "orvane/injection/rescues/BrowserInjectTimeRescue.h"

#include "concurrency/Clocks.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/AccessibilityRescueAtCapture.h"
#include "orvane/injection/rescues/BrowserDirectFocusRescue.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <chrono>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using NotRunReason = BrowserReprobeNotRunReason;

// Tolerance handed to framesNearlyEqual when a dead-target substitute's frame is compared with the
// press-time field frame; outside it the search reports exhausted.
constexpr double kDeadTargetFrameTolerance = 2.0;

// The switches a call runs under, derived once from the flags and whether the call is counterfactual.
struct BrowserRescueSwitches {
    // False makes run return flag off before any other check, including the bundle check.
    bool anyEnabled = false;
    // Searches, and reports why it did not run; an unarmed rescue reports every reason as "flag off".
    bool armed = false;
    // Never true for a counterfactual call, so a counterfactual run only ever searches.
    bool directFocusAllowed = false;
    // Lets an unarmed run turn a dark-tree decline of the direct rescue into an exhausted verdict
    // instead of flag off.
    bool darkVerdictAllowed = false;
    // Chooses the web-area-rooted search over the window-rooted one.
    bool webAreaRooted = false;
    // Lets a resolved press target that no longer answers a role read trigger the rescue.
    bool deadPressTarget = false;
};

// Example: a counterfactual call with every flag off gives anyEnabled and armed true, but
// directFocusAllowed, darkVerdictAllowed and webAreaRooted false, so that run goes straight to the
// window-rooted search.
BrowserRescueSwitches browserRescueSwitches(const ChannelDefaults& defaults, bool counterfactual) {
    const bool rescue = flagOnWhenStored(defaults, injection_flag_key::browserInjectTimeRescue);
    const bool direct = flagOnWhenStored(defaults, injection_flag_key::browserDirectFocusRescue);
    const bool webArea = flagOnWhenStored(defaults, injection_flag_key::browserWebAreaRootedRescue);
    const bool darkTree = browserDarkTreeBlindPasteEnabled(defaults);
    const bool terminal = terminalElectronChatBlindPasteEnabled(defaults);
    BrowserRescueSwitches switches;
    switches.anyEnabled = terminal || darkTree || rescue || direct || counterfactual;
    switches.armed = terminal || rescue || counterfactual;
    switches.directFocusAllowed = !counterfactual && (terminal || darkTree || direct);
    switches.darkVerdictAllowed = !counterfactual && darkTree;
    switches.webAreaRooted = webArea || (terminal && !counterfactual);
    switches.deadPressTarget = flagOnWhenStored(defaults, injection_flag_key::browserDeadPressTargetRescue);
    return switches;
}

// pressUnresolved means the press role was missing or a container role; deadPressTarget means a
// non-container press target failed a role read.
enum class BrowserRescueTrigger { pressUnresolved, deadPressTarget };

std::string_view triggerLabel(BrowserRescueTrigger trigger) {
    return trigger == BrowserRescueTrigger::pressUnresolved ? "press_unresolved" : "dead_press_target";
}

// A missing role is not a container here; run tests absence separately before calling this.
bool isContainerRole(const std::optional<std::string>& role) {
    return role && HostSurfaceClassifier::containerRoleSet().contains(*role);
}

// Continuous-clock milliseconds, used for the elapsed_ms values in notes and logs.
std::int64_t elapsedMillisecondsSince(const concurrency::Clocks& clocks, concurrency::ContinuousInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clocks.continuousNow() - start).count();
}

// One run of the rescue: the switches, the target, its application's focused window and the note it rewrites.
class BrowserRescueRun {
public:
    // Holds references to the environment, capture and note, so a run must not outlive them;
    // browserInjectTimeRescue creates and runs it within one call.
    BrowserRescueRun(const PipelineEnvironment& environment, const FocusedElementCapture& capture, bool counterfactual,
                     std::string& note)
        : environment_(environment), capture_(capture), counterfactual_(counterfactual), note_(note),
          switches_(browserRescueSwitches(environment.context.defaults, counterfactual)),
          pressRole_(capture.pressRoleOrRole()) {}

    BrowserReprobeVerdict run() {
        if (!switches_.anyEnabled) {
            return BrowserReprobeVerdict::notRun(NotRunReason::flagOff);
        }
        // The bundle gate comes before the armed check, so even an unarmed run may report bundle
        // mismatch, masked to flag off by notRun.
        if (!capture_.bundleIdentifier || !chromiumBrowserBundleIDs().contains(*capture_.bundleIdentifier)) {
            return notRun(NotRunReason::bundleMismatch);
        }
        // An unarmed run continues only for an unresolved press, because only that case can reach
        // the direct focus rescue.
        const bool pressUnresolved = !pressRole_ || isContainerRole(pressRole_);
        if (!switches_.armed && !pressUnresolved) {
            return notRun(NotRunReason::flagOff);
        }
        // A resolved press target goes on only when the dead-target switch is on and the element
        // no longer returns a role; otherwise there is nothing to rescue.
        if (!pressUnresolved && (!switches_.deadPressTarget || pressTargetAnswers())) {
            return notRun(NotRunReason::pressTargetResolved);
        }
        trigger_ = pressUnresolved ? BrowserRescueTrigger::pressUnresolved : BrowserRescueTrigger::deadPressTarget;
        const bool dead = trigger_ == BrowserRescueTrigger::deadPressTarget;
        // The frontmost application must match the capture in both process identifier and bundle;
        // any difference aborts.
        const auto front = frontmostApplicationIdentity(environment_.context.workspace);
        if (!front || front->pid != capture_.processIdentifier || front->bundleID != capture_.bundleIdentifier) {
            return abortDead(dead, "not_frontmost", NotRunReason::notFrontmost);
        }
        const auto window =
            axElementAttribute(environment_.readContext(), platform::ax_attribute::focusedWindow, capture_.application);
        if (!window) {
            return abortDead(dead, "no_focused_window", NotRunReason::noFocusedWindow);
        }
        focusedWindow_ = *window;
        // When the capture itself was a window, the focused window must still be that same window,
        // or focus has moved.
        if (capture_.role == "AXWindow" && *window != capture_.element) {
            return notRun(NotRunReason::windowDrift);
        }
        // A dead target skips the direct rescue and needs the press-time window anchor to equal
        // today's focused window; a missing anchor counts as drift.
        if (dead) {
            if (!capture_.pressWindowElement) {
                return abortDead(true, "no_press_window_anchor", NotRunReason::windowDrift);
            }
            if (*capture_.pressWindowElement != *window) {
                return abortDead(true, "press_window_drift", NotRunReason::windowDrift);
            }
            return search();
        }
        // The direct rescue runs only when allowed and the bundle has a rescue policy; an accepted
        // substitute returns at once, otherwise an armed run searches and an unarmed one gives the
        // dark verdict or flag off.
        if (switches_.directFocusAllowed) {
            if (const auto policy = environment_.captureRescues.rescueBundlePolicy(capture_.bundleIdentifier)) {
                if (auto verdict = directFocusRescue(*policy)) {
                    return std::move(*verdict);
                }
                return switches_.armed ? search() : directDeclineVerdict();
            }
        }
        return switches_.armed ? search() : BrowserReprobeVerdict::notRun(NotRunReason::flagOff);
    }

private:
    // While unarmed, every reason is masked as flag off.
    BrowserReprobeVerdict notRun(NotRunReason reason) const {
        return BrowserReprobeVerdict::notRun(switches_.armed ? reason : NotRunReason::flagOff);
    }

    // Only a dead trigger writes an aborted note; aborts of an unresolved press leave the note
    // untouched.
    BrowserReprobeVerdict abortDead(bool dead, std::string_view aborted, NotRunReason reason) {
        if (dead) {
            note_ = "trigger=dead_press_target,aborted=" + std::string(aborted);
        }
        return notRun(reason);
    }

    // Any role value counts as answering; a failed or timed-out read marks the target dead.
    bool pressTargetAnswers() const {
        return timedAXCopyAttributeValue(environment_.readContext(), capture_.element, platform::ax_attribute::role)
            .has_value();
    }

    // The substitute is secure, or no longer the application's focused element.
    bool failsRecheck(const FocusedElementCapture& candidate) const {
        return candidate.isSecureTextField() ||
               !FocusedElementCapture::isStillFocusedInFrontmostApp(environment_.service.captureContext(), candidate);
    }

    // The browser's own focused element: a substitute when accepted and still focused; otherwise the decline is noted
    // and none is returned.
    std::optional<BrowserReprobeVerdict> directFocusRescue(const RescueBundlePolicy& policy) {
        // The elapsed time covers evaluate, building the candidate and the identity recheck
        // together.
        const auto& clocks = environment_.context.clocks();
        const auto start = clocks.continuousNow();
        const auto decision = environment_.rescues.evaluate(capture_.application, *focusedWindow_, capture_,
                                                            policy.requireUnderWebArea, policy.deniedRoleDescriptions);
        std::optional<FocusedElementCapture> candidate;
        if (const auto* accepted = decision.asAccepted()) {
            candidate = directCandidate(*accepted);
        }
        // The recheck runs only for an accepted decision, so a decline never reports
        // declined_identity_recheck.
        const bool recheckFailed = candidate && failsRecheck(*candidate);
        const auto elapsed = elapsedMillisecondsSince(clocks, start);
        const auto& logger = environment_.context.logger;
        if (candidate && !recheckFailed) {
            note_ = "direct=accepted,role=" + candidate->role.value_or("") + ",elapsed_ms=" + std::to_string(elapsed);
            logger.notice("browser_direct_focus_rescue accepted", {{"bundle", capture_.bundleIdentifier},
                                                                   {"press_role", pressRole_},
                                                                   {"fresh_role", candidate->role},
                                                                   {"elapsed_ms", elapsed}});
            return BrowserReprobeVerdict::substituted(std::move(*candidate));
        }
        // Example: a decline reason of "no_focused_element" after 12 ms yields the note
        // "direct=declined_no_focused_element,elapsed_ms=12".
        const auto label =
            recheckFailed ? std::string("declined_identity_recheck") : "declined_" + decision.declineReason();
        note_ = "direct=" + label + ",elapsed_ms=" + std::to_string(elapsed);
        logger.info("browser_direct_focus_rescue", {{"decision", label},
                                                    {"bundle", capture_.bundleIdentifier},
                                                    {"press_role", pressRole_},
                                                    {"elapsed_ms", elapsed}});
        // Set only when nothing was accepted and the reason is one of the dark-tree declines; a
        // failed recheck never sets it.
        directDeclinedDark_ = !candidate && BrowserDirectFocusRescue::browserDirectFocusDarkDeclineReasons().contains(
                                                decision.declineReason());
        return std::nullopt;
    }

    // Copies identity and the press-window anchor from the press capture and records the press
    // role as the reported one, so later checks still compare against the original press.
    FocusedElementCapture directCandidate(const BrowserDirectFocusRescueDecision::Accepted& accepted) const {
        FocusedElementCapture candidate;
        candidate.element = accepted.candidate;
        candidate.role = accepted.role;
        candidate.subrole = accepted.subrole;
        candidate.application = capture_.application;
        candidate.processIdentifier = capture_.processIdentifier;
        candidate.applicationName = capture_.applicationName;
        candidate.bundleIdentifier = capture_.bundleIdentifier;
        candidate.isElectronBundle = capture_.isElectronBundle;
        candidate.pressWindowElement = capture_.pressWindowElement;
        candidate.pressWindowTitle = capture_.pressWindowTitle;
        candidate.osReportedPressRole = pressRole_;
        candidate.provenance = FocusedElementCaptureProvenance::browserDirectFocusRescue;
        return candidate;
    }

    // Unarmed, after the direct rescue declined: a dark page is exhausted when the dark verdict may be given.
    BrowserReprobeVerdict directDeclineVerdict() const {
        // Reached only by an unarmed run, whose searches never ran, so sawWebArea is false.
        if (switches_.darkVerdictAllowed && directDeclinedDark_) {
            return exhausted(false);
        }
        return BrowserReprobeVerdict::notRun(NotRunReason::flagOff);
    }

    // The exhausted facts describe the focused window itself (role, role description, subrole),
    // not any field that was found.
    BrowserReprobeVerdict exhausted(bool sawWebArea) const {
        const auto read = environment_.readContext();
        BrowserReprobeVerdict::Exhausted facts;
        facts.sawWebArea = sawWebArea;
        facts.focusedRole = axStringAttribute(read, platform::ax_attribute::role, *focusedWindow_);
        facts.focusedRoleDescription =
            axStringAttribute(read, platform::ax_attribute::roleDescription, *focusedWindow_);
        facts.focusedSubrole = axStringAttribute(read, platform::ax_attribute::subrole, *focusedWindow_);
        return BrowserReprobeVerdict::exhausted(std::move(facts));
    }

    // Where the search starts and what it found.
    struct SearchShape {
        // These defaults stay in the note when no web area was chosen; a window-rooted search
        // keeps depth and count at -1.
        std::string root = "none";
        std::string choice = "none";
        int webAreaDepth = -1;
        int webAreaCount = -1;
        std::optional<AccessibilityRescueOutcome> outcome;
    };

    // The application's focused element is passed to locateWebAreas; when no area is preferred,
    // outcome stays empty and search reports exhausted.
    SearchShape searchFromWebArea() {
        SearchShape shape;
        const auto focused = axElementAttribute(environment_.readContext(), platform::ax_attribute::focusedUIElement,
                                                capture_.application);
        const auto areas = environment_.rescues.locateWebAreas(*focusedWindow_, focused, 12, 250, 40ms);
        shape.webAreaCount = static_cast<int>(areas.size());
        const auto chosen = environment_.rescues.preferredWebArea(areas);
        if (!chosen) {
            return shape;
        }
        shape.root = "webarea";
        shape.webAreaDepth = chosen->depth;
        // A single area is labelled "single"; among several, the label comes from
        // webAreaChoiceLabel.
        shape.choice = areas.size() == 1 ? "single" : webAreaChoiceLabel(areas, *chosen);
        shape.outcome =
            rescueAtCapture(environment_.service.captureContext(), chosen->element, capture_.bundleIdentifier,
                            std::string("AXWebArea"), std::nullopt, AccessibilityRescueLimits{16, 16, 80ms, 600});
        return shape;
    }

    // "focus" when the chosen area contains the application's focus, else "size" when any area
    // reports a size, else "shallowest".
    static std::string webAreaChoiceLabel(const std::vector<LocatedWebArea>& areas, const LocatedWebArea& chosen) {
        if (chosen.containsAppFocused) {
            return "focus";
        }
        const bool anySize = std::any_of(areas.begin(), areas.end(), [](const auto& area) { return area.size; });
        return anySize ? "size" : "shallowest";
    }

    // The window search hands the window's own role and subrole to rescueAtCapture and leaves the
    // second limit unset.
    SearchShape searchFromWindow(const std::optional<std::string>& windowRole,
                                 const std::optional<std::string>& windowSubrole) {
        SearchShape shape;
        shape.root = "window";
        shape.choice = "n/a";
        shape.outcome =
            rescueAtCapture(environment_.service.captureContext(), *focusedWindow_, capture_.bundleIdentifier,
                            windowRole, windowSubrole, AccessibilityRescueLimits{8, std::nullopt, 40ms, 250});
        return shape;
    }

    BrowserReprobeVerdict search() {
        const auto read = environment_.readContext();
        const auto windowRole = axStringAttribute(read, platform::ax_attribute::role, *focusedWindow_);
        const auto windowSubrole = axStringAttribute(read, platform::ax_attribute::subrole, *focusedWindow_);
        const auto shape = switches_.webAreaRooted ? searchFromWebArea() : searchFromWindow(windowRole, windowSubrole);
        // Null when the search had no outcome or its outcome has no candidate.
        const auto* candidate = shape.outcome && shape.outcome->candidate ? &*shape.outcome->candidate : nullptr;
        const bool sawWebArea = shape.outcome && shape.outcome->sawWebArea;
        const auto second = shape.outcome && shape.outcome->secondBestScore
                                ? std::to_string(*shape.outcome->secondBestScore)
                                : std::string("nil");
        // Replaces the whole note, including any direct-rescue note written earlier in this run.
        // Example:
        // "trigger=press_unresolved,root=window,wa_depth=-1,wa_mult=-1,wa_choice=n/a,cands=3,best=150,second=nil".
        note_ = "trigger=" + std::string(triggerLabel(trigger_)) + ",root=" + shape.root +
                ",wa_depth=" + std::to_string(shape.webAreaDepth) + ",wa_mult=" + std::to_string(shape.webAreaCount) +
                ",wa_choice=" + shape.choice +
                ",cands=" + std::to_string(shape.outcome ? shape.outcome->candidateCount : 0) +
                ",best=" + std::to_string(shape.outcome ? shape.outcome->bestScore : 0) + ",second=" + second;
        // "result" reports what the search found; acceptedCandidate below can still reject that
        // candidate and turn the verdict into exhausted.
        environment_.context.logger.info("browser_inject_rescue",
                                         {{"flag", counterfactual_ ? "B1_counterfactual" : "B1"},
                                          {"trigger", triggerLabel(trigger_)},
                                          {"bundle", capture_.bundleIdentifier},
                                          {"result", candidate ? "resolved" : "exhausted"},
                                          {"webarea_seen", sawWebArea ? "yes" : "no"},
                                          {"cand_role", candidate ? candidate->role : std::nullopt},
                                          {"cand_focused", candidate && candidate->focused},
                                          {"cand_under_webarea", candidate && candidate->underWebArea},
                                          {"press_role", pressRole_},
                                          {"rescue_root", shape.root},
                                          {"webarea_depth", shape.webAreaDepth},
                                          {"webarea_mult", shape.webAreaCount},
                                          {"webarea_choice", shape.choice},
                                          {"cand_count", shape.outcome ? shape.outcome->candidateCount : 0},
                                          {"second_best", second}});
        // A candidate found by the search still has to pass acceptedCandidate's focus, web-area,
        // editable-role and recheck tests.
        auto accepted = candidate ? acceptedCandidate(*candidate, shape.root == "webarea") : std::nullopt;
        if (!accepted) {
            return exhausted(sawWebArea);
        }
        if (trigger_ == BrowserRescueTrigger::pressUnresolved) {
            return BrowserReprobeVerdict::substituted(std::move(*accepted));
        }
        // A dead target needs the substitute's frame to match the press-time field frame; a
        // missing frame counts as a mismatch.
        const auto frame = axElementFrame(read, accepted->element);
        if (environment_.rescues.framesNearlyEqual(frame, capture_.pressFieldFrame, kDeadTargetFrameTolerance)) {
            note_ += ",field_sig=match";
            return BrowserReprobeVerdict::substituted(std::move(*accepted));
        }
        note_ += ",field_sig=mismatch_or_missing";
        return exhausted(sawWebArea);
    }

    // The search's candidate as the new target: a focused text field under a web area, not secure, still focused.
    std::optional<FocusedElementCapture> acceptedCandidate(const AccessibilityRescueCandidate& found,
                                                           bool fromWebArea) const {
        // Rejects unfocused candidates or those outside a web area before doing any more reads.
        if (!found.focused || !found.underWebArea) {
            return std::nullopt;
        }
        const auto read = environment_.readContext();
        FocusedElementCapture candidate;
        candidate.element = found.element;
        candidate.role = axStringAttribute(read, platform::ax_attribute::role, found.element);
        candidate.subrole = axStringAttribute(read, platform::ax_attribute::subrole, found.element);
        candidate.application = capture_.application;
        candidate.processIdentifier = capture_.processIdentifier;
        candidate.applicationName = capture_.applicationName;
        candidate.bundleIdentifier = capture_.bundleIdentifier;
        candidate.isElectronBundle = capture_.isElectronBundle;
        candidate.provenance = fromWebArea ? FocusedElementCaptureProvenance::browserWebAreaFocusRescue
                                           : FocusedElementCaptureProvenance::browserWindowFocusRescue;
        // A missing or non-editable role, a secure field or lost focus all reject the candidate.
        if (!candidate.role || !HostSurfaceClassifier::editableRoleSet().contains(*candidate.role) ||
            failsRecheck(candidate)) {
            return std::nullopt;
        }
        return candidate;
    }

    const PipelineEnvironment& environment_;
    const FocusedElementCapture& capture_;
    const bool counterfactual_;
    std::string& note_;
    const BrowserRescueSwitches switches_;
    const std::optional<std::string> pressRole_;
    // run sets this before any path that reads it (search and its notes).
    BrowserRescueTrigger trigger_ = BrowserRescueTrigger::pressUnresolved;
    // Set in run from the application's focused window; search, the direct rescue and exhausted
    // dereference it.
    std::optional<platform::AXElement> focusedWindow_;
    // Written by the direct rescue and read only by directDeclineVerdict.
    bool directDeclinedDark_ = false;
};

} // namespace

// Each call makes a fresh run, so switches and window state never carry over between deliveries.
BrowserReprobeVerdict browserInjectTimeRescue(const PipelineEnvironment& environment,
                                              const FocusedElementCapture& capture, bool counterfactual,
                                              std::string& note) {
    return BrowserRescueRun(environment, capture, counterfactual, note).run();
}

} // namespace orvane
