/*
 * Gives each reason a browser re-probe was not run a stable raw string, parses those strings back,
 * and turns a verdict into a single telemetry label; rawValue and
 * browserReprobeNotRunReasonFromRaw are inverses over the seven reasons.
 */
#include "orvane/injection/rescues/BrowserReprobeVerdict.h"

#include <array>

namespace orvane {
namespace {

// Lists all seven reasons so that parsing can try each one; a reason left out of this array would
// never parse back.
constexpr std::array kReprobeNotRunReasons = {
    BrowserReprobeNotRunReason::notEvaluated,   BrowserReprobeNotRunReason::flagOff,
    BrowserReprobeNotRunReason::bundleMismatch, BrowserReprobeNotRunReason::pressTargetResolved,
    BrowserReprobeNotRunReason::notFrontmost,   BrowserReprobeNotRunReason::noFocusedWindow,
    BrowserReprobeNotRunReason::windowDrift,
};

} // namespace

std::string_view rawValue(BrowserReprobeNotRunReason reason) {
    switch (reason) {
    case BrowserReprobeNotRunReason::notEvaluated:
        return "notEvaluated";
    case BrowserReprobeNotRunReason::flagOff:
        return "flagOff";
    case BrowserReprobeNotRunReason::bundleMismatch:
        return "bundleMismatch";
    case BrowserReprobeNotRunReason::pressTargetResolved:
        return "pressTargetResolved";
    case BrowserReprobeNotRunReason::notFrontmost:
        return "notFrontmost";
    case BrowserReprobeNotRunReason::noFocusedWindow:
        return "noFocusedWindow";
    case BrowserReprobeNotRunReason::windowDrift:
        return "windowDrift";
    }
    // Reached only for a value outside the named cases, which then reads as notEvaluated.
    return "notEvaluated";
}

std::optional<BrowserReprobeNotRunReason> browserReprobeNotRunReasonFromRaw(std::string_view raw) {
    for (const auto reason : kReprobeNotRunReasons) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

BrowserReprobeVerdict::BrowserReprobeVerdict() : value_(NotRun{BrowserReprobeNotRunReason::notEvaluated}) {}

// NotRun and Substituted are tested first, so the last line sees only an Exhausted value and may
// dereference it; for example, reason flagOff gives "notRun_flagOff".
std::string BrowserReprobeVerdict::telemetryLabel() const {
    if (const auto* notRun = asNotRun()) {
        return "notRun_" + std::string(rawValue(notRun->reason));
    }
    if (asSubstituted()) {
        return "substituted";
    }
    return asExhausted()->sawWebArea ? "exhausted_webarea" : "exhausted_dark";
}

} // namespace orvane
