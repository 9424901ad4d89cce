/*
 * Decides whether a hold-to-talk release was a short tap, and formats the trace texts of
 * tap-to-lock latching, deferred unlock and short-hold cancel. Durations arrive in seconds and are
 * printed as whole milliseconds.
 */
#include "orvane/session/rules/TapToLockRules.h"

#include "orvane/session/rules/DecimalText.h"

namespace orvane::tap_to_lock {

namespace {

// Seconds are scaled to milliseconds and printed with no decimals, so 1.2 s reaches
// fixedDecimalText as 1200.
std::string tapToLockMilliseconds(double seconds) {
    return fixedDecimalText(seconds * 1000.0, 0);
}

} // namespace

ReleaseHold releaseHold(std::optional<double> storedHoldSeconds, std::optional<double> secondsSinceSessionStart) {
    // A stored hold wins even when the session time is also known, and with neither the hold is 0.
    const double seconds = storedHoldSeconds ? *storedHoldSeconds : secondsSinceSessionStart.value_or(0);
    // Written as a negated >= so that a NaN hold also counts as short. Exactly 0.45 is not short,
    // while 0.449 is.
    return {seconds, !(seconds >= kShortHoldThresholdSeconds)};
}

// Zero, negative and NaN inputs all give 0, because each fails the > 0 test.
double deferredUnlockHoldSeconds(double secondsSincePress) {
    return secondsSincePress > 0 ? secondsSincePress : 0;
}

std::string lockOnDetails(std::string_view source) {
    return "source=" + std::string(source);
}

std::string lockOnLaunchLine(std::string_view source, std::string_view presetDisplayName) {
    return "hotkey: tap-to-lock latched source=" + std::string(source) + " preset=" + std::string(presetDisplayName);
}

std::string deferredLockOffDetails(std::string_view source, double holdSeconds) {
    return "source=" + std::string(source) + " lock_hold_ms=" + tapToLockMilliseconds(holdSeconds);
}

std::string deferredLockOffLaunchLine(std::string_view source, double holdSeconds) {
    return "hotkey: deferred tap-to-lock stop → finalize hold_ms=" + tapToLockMilliseconds(holdSeconds) +
           " source=" + std::string(source);
}

std::string bringUpStaleDetails(std::string_view source) {
    return "source=" + std::string(source);
}

std::string shortHoldCancelDetails(std::string_view source, double holdSeconds) {
    return "hold_ms=" + tapToLockMilliseconds(holdSeconds) + " source=" + std::string(source);
}

std::string shortHoldCancelLaunchLine(std::string_view source, double holdSeconds) {
    // Reuses shortHoldCancelDetails, so the launch line and the trace details carry the same
    // "hold_ms=... source=..." text.
    return "short_hold_cancelled " + shortHoldCancelDetails(source, holdSeconds);
}

std::string deferredLockOffEventDescription(std::string_view presetDisplayName) {
    return std::string(presetDisplayName) + " tapped (deferred lock off, finalising)";
}

} // namespace orvane::tap_to_lock
