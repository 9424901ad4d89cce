#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {
class Workspace;
}

namespace orvane {

class SelfActivationLog;

namespace release_anchor_key {
inline constexpr std::string_view holdMoveFreshAnchor = "holdMoveFreshAnchorEnabled";
inline constexpr std::string_view lockMoveFreshAnchor = "lockMoveFreshAnchorEnabled";
inline constexpr std::string_view holdMoveFreshAnchorMinDwellMs = "holdMoveFreshAnchorMinDwellMs";
} // namespace release_anchor_key

// Whether a dictation that ended in another application than the one it started in may follow the user there: the
// cheap first stage, from the settings, the hold and the activations seen during it. It answers that the press
// target stays (with a reason) or that a move is credible (with how long the user has been in the new application);
// a credible move is then checked against the live system by the release anchor resolver.
class ReleaseAnchorPolicy {
public:
    ReleaseAnchorPolicy() = delete;

    // What ended the recording.
    enum class FinalizeSource { release, lockOff, audioRouteChange };

    struct PrefilterInput {
        bool holdFlagEnabled = false;
        bool lockFlagEnabled = false;
        FinalizeSource finalizeSource = FinalizeSource::release;
        double holdDurationSeconds = 0;
        double shortHoldThresholdSeconds = kShortHoldThresholdSeconds;
        std::optional<std::int32_t> pressTargetPid;
        std::optional<std::string> pressTargetBundleID;
        // The press target's process still runs, under the captured bundle identifier when it had one.
        bool pressAppRunning = false;
        std::optional<std::int32_t> frontmostPid;
        std::optional<std::string> frontmostBundleID;
        std::optional<std::int32_t> frontmostPidAtWindowStart;
        std::optional<std::string> frontmostBundleIDAtWindowStart;
        // The newest activation of exactly the frontmost application during the hold.
        std::optional<FrontmostActivationSample> lastActivationOfFrontmost;
        // That activation was this application's own doing.
        bool lastActivationIsSelf = false;
        std::optional<FrontmostActivationSample> newestActivationSample;
        double nowUptimeSeconds = 0;
        std::int64_t minDwellMs = kDefaultMinDwellMs;
    };

    struct PrefilterDecision {
        enum class Kind { keepPress, freshCandidate };
        Kind kind = Kind::keepPress;
        // Why the press target stays; empty for a fresh candidate.
        std::string reason;
        // A fresh candidate's dwell (-1: already frontmost when the hold began); a "dwell_short" refusal's dwell.
        std::optional<std::int64_t> dwellMs;

        static PrefilterDecision keepPress(std::string reason, std::optional<std::int64_t> dwellMs = std::nullopt) {
            return {Kind::keepPress, std::move(reason), dwellMs};
        }
        static PrefilterDecision freshCandidate(std::int64_t dwellMs) { return {Kind::freshCandidate, {}, dwellMs}; }
        friend bool operator==(const PrefilterDecision&, const PrefilterDecision&) = default;
    };

    // A credible move, kept by the session between the prefilter and the resolver.
    struct Intent {
        platform::Uuid sessionID;
        std::int32_t frontmostPid = 0;
        std::optional<std::string> frontmostBundleID;
        std::int64_t dwellMs = 0;
        std::int64_t frontmostChangesDuringHold = 0;
        FinalizeSource finalizeSource = FinalizeSource::release;
        std::optional<std::string> pressBundleID;
        friend bool operator==(const Intent&, const Intent&) = default;
    };

    // Where the evidence of one end of recording comes from.
    struct Evidence {
        const ChannelDefaults& defaults;
        FinalizeSource finalizeSource;
        double holdDurationSeconds;
        const std::optional<FocusedElementCapture>& pressTarget;
        const platform::Workspace& workspace;
        const FrontmostActivationTracker& tracker;
        const SelfActivationLog& selfActivations;
        double nowUptimeSeconds;
    };

    static constexpr double kShortHoldThresholdSeconds = 0.45;
    static constexpr std::int64_t kDefaultMinDwellMs = 300;
    static constexpr std::int64_t kMaximumMinDwellMs = 5000;

    static std::string_view rawValue(FinalizeSource source);
    // Exactly the three raw values; none for anything else.
    static std::optional<FinalizeSource> finalizeSourceFromRaw(std::string_view raw);

    // The two switches (off unless switched on) and the minimum dwell (300 when unset, else clamped to 0...5000).
    static bool holdMoveFreshAnchorEnabled(const ChannelDefaults& defaults);
    static bool lockMoveFreshAnchorEnabled(const ChannelDefaults& defaults);
    static std::int64_t minimumDwellMs(const ChannelDefaults& defaults);

    // Whether the end of recording is evaluated at all: a release with the hold switch on, or a lock-off with either
    // switch on, while the tracker's window is open.
    static bool evaluatesFinalize(FinalizeSource source, bool holdFlagEnabled, bool lockFlagEnabled,
                                  bool trackerObserving);

    // Builds the prefilter's input from the live evidence. Main thread.
    static PrefilterInput gatherInput(const Evidence& evidence);

    // The first rule that applies decides. Pure.
    static PrefilterDecision prefilter(const PrefilterInput& input);
};

} // namespace orvane
