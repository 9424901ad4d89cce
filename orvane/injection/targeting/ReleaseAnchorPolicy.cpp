/*
 * Decides, from settings and what was seen during the hold, whether a dictation's text may follow
 * the user to the application that became frontmost before the recording ended. gatherInput reads
 * the live state once: the switches and minimum dwell from the channel defaults, the press
 * target's process from the workspace, and the frontmost application's activations from the
 * tracker and the self-activation log. It copies all of this into a plain PrefilterInput.
 * prefilter then runs its ordered rules over that snapshot without touching the system, so a test
 * can drive it with a hand-built input.
 */
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"

#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>

namespace orvane {

std::string_view ReleaseAnchorPolicy::rawValue(FinalizeSource source) {
    switch (source) {
    case FinalizeSource::release:
        return "release";
    case FinalizeSource::lockOff:
        return "lock_off";
    case FinalizeSource::audioRouteChange:
        return "audio_route_change";
    }
    return "release";
}

// Tries each of the three sources through rawValue, so a new enumerator has to be added both here
// and in rawValue before its string can parse back.
std::optional<ReleaseAnchorPolicy::FinalizeSource> ReleaseAnchorPolicy::finalizeSourceFromRaw(std::string_view raw) {
    for (auto source : {FinalizeSource::release, FinalizeSource::lockOff, FinalizeSource::audioRouteChange}) {
        if (rawValue(source) == raw) {
            return source;
        }
    }
    return std::nullopt;
}

bool ReleaseAnchorPolicy::holdMoveFreshAnchorEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, release_anchor_key::holdMoveFreshAnchor);
}

bool ReleaseAnchorPolicy::lockMoveFreshAnchorEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, release_anchor_key::lockMoveFreshAnchor);
}

// A missing key gives kDefaultMinDwellMs; a stored value of the wrong kind reads as 0.
std::int64_t ReleaseAnchorPolicy::minimumDwellMs(const ChannelDefaults& defaults) {
    const auto stored = defaults.object(release_anchor_key::holdMoveFreshAnchorMinDwellMs);
    if (!stored) {
        return kDefaultMinDwellMs;
    }
    // An integer reading: a real number is cut to its whole part, anything else reads as 0.
    std::int64_t value = 0;
    if (const auto integer = stored->asInteger()) {
        value = *integer;
    } else if (const auto real = stored->asReal(); real && std::isfinite(*real)) {
        // The real is clamped into -1…5001 before the cast so a huge value cannot overflow the
        // conversion: 312.9 gives 312, 1e12 gives 5001, and -7.5 gives -1. NaN and infinity skip
        // this branch and stay 0.
        value = static_cast<std::int64_t>(std::clamp(*real, -1.0, static_cast<double>(kMaximumMinDwellMs) + 1.0));
    }
    // Both readings end in 0…5000: a stored 9000 gives 5000, and a stored -20 or the -1 above
    // gives 0.
    return std::clamp<std::int64_t>(value, 0, kMaximumMinDwellMs);
}

bool ReleaseAnchorPolicy::evaluatesFinalize(FinalizeSource source, bool holdFlagEnabled, bool lockFlagEnabled,
                                            bool trackerObserving) {
    // A closed tracker window means no activations were recorded, so no switch can turn the
    // evaluation on.
    if (!trackerObserving) {
        return false;
    }
    switch (source) {
    case FinalizeSource::release:
        return holdFlagEnabled;
    case FinalizeSource::lockOff:
        return holdFlagEnabled || lockFlagEnabled;
    case FinalizeSource::audioRouteChange:
        return false;
    }
    return false;
}

ReleaseAnchorPolicy::PrefilterInput ReleaseAnchorPolicy::gatherInput(const Evidence& evidence) {
    PrefilterInput input;
    input.holdFlagEnabled = holdMoveFreshAnchorEnabled(evidence.defaults);
    input.lockFlagEnabled = lockMoveFreshAnchorEnabled(evidence.defaults);
    input.finalizeSource = evidence.finalizeSource;
    input.holdDurationSeconds = evidence.holdDurationSeconds;
    // Without a press target, pid, bundle and pressAppRunning keep their empty and false defaults,
    // and prefilter answers no_press_target.
    if (const auto& press = evidence.pressTarget) {
        input.pressTargetPid = press->processIdentifier;
        input.pressTargetBundleID = press->bundleIdentifier;
        const auto running = evidence.workspace.runningApplication(press->processIdentifier);
        // A process that now reports another (or no) bundle identifier is not the application the user pressed in.
        input.pressAppRunning = running && !running->isTerminated &&
                                (!press->bundleIdentifier || running->bundleIdentifier == press->bundleIdentifier);
    }
    // With no frontmost application, every frontmost field and the last activation stay empty, and
    // prefilter answers no_frontmost.
    if (const auto front = evidence.workspace.frontmostApplication()) {
        input.frontmostPid = front->pid;
        input.frontmostBundleID = front->bundleIdentifier;
        input.lastActivationOfFrontmost = evidence.tracker.lastActivation(front->pid, front->bundleIdentifier);
    }
    input.frontmostPidAtWindowStart = evidence.tracker.frontmostPidAtWindowStart();
    input.frontmostBundleIDAtWindowStart = evidence.tracker.frontmostBundleIDAtWindowStart();
    // Without an activation of the frontmost application this stays false, and the self-activation
    // log is not asked.
    input.lastActivationIsSelf =
        input.lastActivationOfFrontmost && evidence.selfActivations.isSelfActivation(*input.lastActivationOfFrontmost);
    // The tracker's last sample is taken as the newest. prefilter trusts the move only when that
    // sample is the frontmost application itself.
    if (!evidence.tracker.samples().empty()) {
        input.newestActivationSample = evidence.tracker.samples().back();
    }
    input.nowUptimeSeconds = evidence.nowUptimeSeconds;
    input.minDwellMs = minimumDwellMs(evidence.defaults);
    return input;
}

// Rules are checked in a fixed order and the first refusal returns, so the reason names the
// earliest failing rule. For example, a 0.2 s release with the hold switch on returns tap_ignored
// before any process is compared.
ReleaseAnchorPolicy::PrefilterDecision ReleaseAnchorPolicy::prefilter(const PrefilterInput& input) {
    using Decision = PrefilterDecision;
    switch (input.finalizeSource) {
    case FinalizeSource::audioRouteChange:
        return Decision::keepPress("audio_route_change");
    case FinalizeSource::release:
        if (!input.holdFlagEnabled) {
            return Decision::keepPress("flag_off");
        }
        break;
    case FinalizeSource::lockOff:
        if (!input.holdFlagEnabled && !input.lockFlagEnabled) {
            return Decision::keepPress("flag_off");
        }
        // A lock-off with only the hold switch on returns lock_mode_ignored, not flag_off, so the
        // trace keeps the two cases apart.
        if (!input.lockFlagEnabled) {
            return Decision::keepPress("lock_mode_ignored");
        }
        break;
    }
    // Written so that a value that does not compare (NaN) counts as a tap.
    if (!(input.holdDurationSeconds >= input.shortHoldThresholdSeconds)) {
        return Decision::keepPress("tap_ignored");
    }
    if (!input.pressTargetPid) {
        return Decision::keepPress("no_press_target");
    }
    if (!input.frontmostPid) {
        return Decision::keepPress("no_frontmost");
    }
    if (*input.pressTargetPid == *input.frontmostPid) {
        return Decision::keepPress("no_cross_app_move");
    }
    // Once the pids differ, both bundle identities are required, and two processes of one bundle
    // do not count as a move.
    if (!input.pressTargetBundleID || !input.frontmostBundleID) {
        return Decision::keepPress("no_bundle_identity");
    }
    if (*input.pressTargetBundleID == *input.frontmostBundleID) {
        return Decision::keepPress("same_bundle_move_ignored");
    }
    if (!input.pressAppRunning) {
        return Decision::keepPress("press_app_dead");
    }
    if (!input.lastActivationOfFrontmost) {
        // Already frontmost when the hold began: the press target was a background process of another application.
        if (input.frontmostPidAtWindowStart == input.frontmostPid && input.frontmostBundleIDAtWindowStart &&
            input.frontmostBundleIDAtWindowStart == input.frontmostBundleID) {
            return Decision::freshCandidate(-1);
        }
        return Decision::keepPress("activation_unobserved");
    }
    const auto& newest = input.newestActivationSample;
    // If another application activated after the frontmost one, the newest sample is not the
    // frontmost application, and the move is not credited.
    if (!newest || !newest->bundleID || newest->pid != *input.frontmostPid ||
        newest->bundleID != input.frontmostBundleID) {
        return Decision::keepPress("activation_unobserved");
    }
    if (input.lastActivationIsSelf) {
        return Decision::keepPress("self_activation_ignored");
    }
    // For example, now 100.0 s and an activation at 99.5 s give 500 ms, which passes the default
    // 300. An activation at 99.8 s gives 200 ms and a dwell_short refusal that carries 200.
    const auto dwell =
        anchorMillisecondsRounded(input.nowUptimeSeconds - input.lastActivationOfFrontmost->uptimeSeconds);
    if (dwell < input.minDwellMs) {
        return Decision::keepPress("dwell_short", dwell);
    }
    return Decision::freshCandidate(dwell);
}

} // namespace orvane
