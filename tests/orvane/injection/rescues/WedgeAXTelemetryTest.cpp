/*
 * Checks the accessibility-health class given to a walk, the diagnostic fields built from it, and
 * the tracker that reports wedged-state changes for each process. The table fixes the precedence:
 * an untrusted process is unavailable whatever else holds, and an empty role list with errors is
 * dead. Otherwise a scroll-area trigger or an empty role list gives triggerRole. The tracker tests
 * drive a virtual clock and key each process by pid and launch time in whole seconds.
 */
#include "orvane/injection/rescues/WedgeAXTelemetry.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(WedgeAXTelemetry, ClassesAWalkInTheRescuesOrder) {
    const struct {
        const char* name;
        bool trusted;
        bool rolesEmpty;
        int errors;
        std::optional<std::string> triggeringRole;
        AXHealthClass expected;
    } cases[] = {
        {"untrusted beats everything", false, true, 3, std::nullopt, AXHealthClass::axUnavailable},
        {"no roles and errors: wedged", true, true, 2, std::string("AXTextArea"), AXHealthClass::axDead},
        {"no roles and no errors is not wedged", true, true, 0, std::nullopt, AXHealthClass::triggerRole},
        {"a scroll area triggered", true, false, 1, std::string("AXScrollArea"), AXHealthClass::triggerRole},
        {"a field triggered", true, false, 0, std::string("AXTextArea"), AXHealthClass::ok},
        {"unknown trigger", true, false, 0, std::nullopt, AXHealthClass::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(axHealthClass(c.trusted, c.rolesEmpty, c.errors, c.triggeringRole), c.expected);
    }
    // The error count is rendered as a decimal string and the class name in snake case; trust is
    // reported as a word rather than a boolean.
    EXPECT_EQ(axHealthFields(AXHealthClass::axUnavailable, 0, true),
              (DiagnosticFields{{"ax_health_class", "ax_unavailable"},
                                {"ax_health_errors", "0"},
                                {"ax_health_roles_empty", "true"},
                                {"ax_health_trust", "untrusted"}}));
    EXPECT_EQ(axHealthFields(AXHealthClass::notWalked, 4, false).at("ax_health_trust"), "trusted");
    EXPECT_EQ(axHealthFields(AXHealthClass::notWalked, 4, false).at("ax_health_class"), "not_walked");
}

class WedgeAXTelemetryTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // The tracker reads the virtual clock, which the eviction test advances by one second per
    // observation so that each process is seen later than the one before.
    AXWedgeSelfHealTracker tracker{time};
    // A fixed launch instant in whole seconds; the entry keys in the eviction test use the same
    // seconds count.
    const std::chrono::system_clock::time_point launched = std::chrono::system_clock::time_point(1'700'000'000s);
};

TEST_F(WedgeAXTelemetryTest, ReportsSelfHealAndRegressionOfTheSameProcess) {
    EXPECT_TRUE(tracker.observe(501, launched, true).empty()); // a first observation has no history
    // A change from wedged to not wedged reports the previous state together with self_heal.
    EXPECT_EQ(tracker.observe(501, launched, false),
              (DiagnosticFields{{"ax_health_prev_wedged", "true"}, {"ax_health_self_heal", "true"}}));
    // A change back to wedged reports regressed. A repeated state then reports only the previous
    // state.
    EXPECT_EQ(tracker.observe(501, launched, true),
              (DiagnosticFields{{"ax_health_prev_wedged", "false"}, {"ax_health_regressed", "true"}}));
    EXPECT_EQ(tracker.observe(501, launched, true), (DiagnosticFields{{"ax_health_prev_wedged", "true"}}));
    // Half a second later rounds to the next second: the same identifier relaunched is another process.
    EXPECT_TRUE(tracker.observe(501, launched + 500ms, false).empty());
    // 1.2 seconds also rounds to the second after the launch, so this is the same process as the
    // 500ms observation and carries its not-wedged history.
    EXPECT_EQ(tracker.observe(501, launched + 1200ms, true),
              (DiagnosticFields{{"ax_health_prev_wedged", "false"}, {"ax_health_regressed", "true"}}));
    // Two keys remain: the original launch second and the following one.
    EXPECT_EQ(tracker.size(), 2u);
}

TEST_F(WedgeAXTelemetryTest, LeavesTheStoreAloneForAProcessThatHasGone) {
    // A missing pid or a missing launch time gives no fields and stores nothing.
    EXPECT_TRUE(tracker.observe(std::nullopt, launched, true).empty());
    EXPECT_TRUE(tracker.observe(501, std::nullopt, true).empty());
    EXPECT_EQ(tracker.size(), 0u);
}

TEST_F(WedgeAXTelemetryTest, KeepsTheSixtyFourMostRecentlySeenProcesses) {
    for (std::int32_t pid = 1; pid <= 65; ++pid) {
        tracker.observe(pid, launched, false);
        time.advance(1s);
    }
    // The 65th process evicts the one seen longest ago, pid 1, while pid 2 and the newest remain.
    EXPECT_EQ(tracker.size(), 64u);
    EXPECT_FALSE(tracker.entry({1, 1'700'000'000}));
    EXPECT_TRUE(tracker.entry({2, 1'700'000'000}));
    EXPECT_TRUE(tracker.entry({65, 1'700'000'000}));
}

} // namespace
} // namespace orvane
