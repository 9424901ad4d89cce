/*
 * Checks the helpers that turn hotkey events and timings into trace text: support transition
 * fields for presses and releases, the filter that picks hotkey notes for the timeline, and two
 * millisecond formatters. Conversions truncate or round to whole milliseconds. Values that cannot
 * be stamped give an empty map or -1.
 */
#include "orvane/session/rules/HotkeyRoutingTrace.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

TEST(HotkeyRoutingTrace, PressAndReleaseCarryTheirTransitionAndWholeMilliseconds) {
    // 1234.5678 s becomes 1234567 ms, truncated rather than rounded.
    const auto pressed = hotkeySupportTransitionFields(GlobalHotkeyEvent::pressed(1234.5678));
    EXPECT_EQ(pressed, (DiagnosticFields{{"support_event_uptime_ms", "1234567"}, {"support_transition", "pressed"}}));
    const auto released = hotkeySupportTransitionFields(GlobalHotkeyEvent::released(0.0));
    EXPECT_EQ(released, (DiagnosticFields{{"support_event_uptime_ms", "0"}, {"support_transition", "released"}}));
}

TEST(HotkeyRoutingTrace, CancelRequestsAndUnstampableUptimesCarryNoFields) {
    // Cancel requests carry no transition, and negative, infinite, NaN and very large uptimes
    // cannot be stamped.
    const GlobalHotkeyEvent events[] = {
        GlobalHotkeyEvent::cancelRequested(10.0),
        GlobalHotkeyEvent::pressed(-0.001),
        GlobalHotkeyEvent::pressed(9'007'199'254'740.0),
        GlobalHotkeyEvent::released(std::numeric_limits<double>::infinity()),
        GlobalHotkeyEvent::released(std::numeric_limits<double>::quiet_NaN()),
    };
    for (const auto& event : events) {
        EXPECT_TRUE(hotkeySupportTransitionFields(event).empty()) << event.timing.uptime;
    }
    // The slightly smaller uptime is still stamped, so the cut-off lies between these two values.
    EXPECT_FALSE(hotkeySupportTransitionFields(GlobalHotkeyEvent::pressed(9'007'199'254'739.999)).empty());
}

TEST(HotkeyRoutingTrace, OnlyKeyRegistrationAndEscapeNotesAreTimelineMessages) {
    // Matching is by case-sensitive prefix: a lowercase first letter or a leading space fails, and
    // the shortcut-updated note is not on the list.
    const std::pair<const char*, bool> cases[] = {
        {"Hotkey pressed: Fn", true},
        {"Hotkey released: Right Option", true},
        {"Modifier event: shortcut=fn", true},
        {"Registered global shortcut: Control + Option + Space", true},
        {"Recording canceled with Escape", true},
        {"Escape captured while recording", true},
        {"Escape-capture disarmed", true},
        {"Modifier monitor started for Fn", true},
        {"Installed supplemental event tap", true},
        {"Global shortcut updated to Fn.", false},
        {"hotkey pressed: Fn", false},
        {" Hotkey pressed: Fn", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(isHotkeyTimelineMessage(text), expected) << text;
    }
}

TEST(HotkeyRoutingTrace, WholeMillisecondsDropTheFractionClampNegativesAndMarkTheUnknown) {
    // 1.2349 s truncates to 1234 ms and -3 clamps to 0, while missing, non-finite and too-large
    // inputs all give -1.
    EXPECT_EQ(wholeMillisecondsOrMinusOne(1.2349), 1234);
    EXPECT_EQ(wholeMillisecondsOrMinusOne(0.0), 0);
    EXPECT_EQ(wholeMillisecondsOrMinusOne(-3.0), 0);
    EXPECT_EQ(wholeMillisecondsOrMinusOne(std::nullopt), -1);
    EXPECT_EQ(wholeMillisecondsOrMinusOne(std::numeric_limits<double>::infinity()), -1);
    EXPECT_EQ(wholeMillisecondsOrMinusOne(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ(wholeMillisecondsOrMinusOne(9.3e15), -1);
}

TEST(HotkeyRoutingTrace, RoundedMillisecondsArePrintedAsWholeNumbers) {
    // Unlike the function above, this one rounds: 249.6 gives 250 and 0.4 gives 0, while a value
    // too large to fit gives -1.
    EXPECT_EQ(roundedMillisecondsText(249.6), "250");
    EXPECT_EQ(roundedMillisecondsText(7500.0), "7500");
    EXPECT_EQ(roundedMillisecondsText(0.4), "0");
    EXPECT_EQ(roundedMillisecondsText(1e300), "-1");
}

} // namespace
} // namespace orvane
