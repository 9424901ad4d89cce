/*
 * Checks the trace allow-lists. An unlisted event name is stored as "operational_event" and an
 * unlisted state name as "redacted_unknown". Matching is exact, so a change of case, a trailing
 * space or a mere prefix all fall to the placeholder. The list sizes are pinned, so adding or
 * removing a member means updating the counts here.
 */
#include "orvane/diagnostics/trace/OperationalTelemetryAllowLists.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

TEST(OperationalTelemetryAllowLists, EventNamesOutsideTheListAreStoredAsOperationalEvent) {
    struct Case {
        const char* name;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"hotkey_pressed", "hotkey_pressed"},
        {"undo_cancel_transcribe_superseded", "undo_cancel_transcribe_superseded"},
        {"manualPaste_dismissed_before_press_capture", "manualPaste_dismissed_before_press_capture"},
        {"operational_event", "operational_event"},
        {"HOTKEY_PRESSED", "operational_event"},
        {"hotkey_pressed ", "operational_event"},
        {"hotkey", "operational_event"},
        {"", "operational_event"},
        // Traced elsewhere but not on the list: stored under the placeholder.
        {"censored_superseded", "operational_event"},
        {"censored_monitor_unavailable", "operational_event"},
        {"launch fallback_exhausted", "operational_event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = allowListedTraceEventName(c.name);
        EXPECT_EQ(stored, c.stored);
        // The placeholder is itself a member, so every stored name, mapped or not, is on the list.
        EXPECT_TRUE(allowedTraceEventNames().contains(stored));
    }
}

TEST(OperationalTelemetryAllowLists, StateNamesOutsideTheListAreRedacted) {
    struct Case {
        const char* name;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"uninitialized", "uninitialized"}, {"warming_up", "warming_up"}, {"cleanup_pending", "cleanup_pending"},
        {"degraded", "degraded"},           {"Idle", "redacted_unknown"}, {"error(\"x\")", "redacted_unknown"},
        {"", "redacted_unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allowListedTraceStateName(c.name), c.stored);
    }
}

TEST(OperationalTelemetryAllowLists, ListsHoldExactlyTheirMembers) {
    struct Case {
        const char* name;
        const AllowList& list;
        std::size_t size;
    };
    // The numeric-key count is the sum given in its label: 16 + 89 = 105.
    const std::vector<Case> cases = {
        {"event names", allowedTraceEventNames(), 155},
        {"state names", allowedTraceStateNames(), 10},
        {"numeric keys: 16 client timing keys and 89 of the trace", allowedTraceNumericKeys(), 105},
        {"injection methods", allowedInjectionMethodNames(), 9},
        {"injection outcomes", allowedInjectionOutcomeNames(), 8},
        {"error categories", allowedErrorCategories(), 8},
        {"error codes", allowedErrorCodes(), 19},
        {"boolean keys", allowedBooleanDetailKeys(), 6},
        {"stop stages", allowedStopStages(), 10},
        {"memory actions", allowedMemoryActions(), 18},
        {"memory counters", allowedMemoryCounterKeys(), 36},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.list.size(), c.size) << c.name;
    }
    EXPECT_TRUE(allowedTraceNumericKeys().contains("release_to_paste_ms"));
    EXPECT_TRUE(allowedTraceNumericKeys().contains("window_ms"));
    // text_length is not a numeric key, which is why the payload tests drop it.
    EXPECT_FALSE(allowedTraceNumericKeys().contains("text_length"));
    EXPECT_TRUE(allowedErrorCodes().contains("rate_limit"));
    EXPECT_TRUE(allowedErrorCodes().contains("engine_start_failed"));
    // engine_start_failed is an error code but not a category, so the two lists are separate.
    EXPECT_FALSE(allowedErrorCategories().contains("engine_start_failed"));
}

} // namespace
} // namespace orvane
