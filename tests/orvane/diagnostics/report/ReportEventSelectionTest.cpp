#include "orvane/diagnostics/report/ReportEventSelection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvane {
namespace {

using SelectionEvents = std::vector<DictationTechnicalReportEvent>;

// `count` plain events named "state_transition", each stamped with its position as its time (seconds after 10:00).
SelectionEvents selectionFixture(std::size_t count) {
    SelectionEvents events;
    for (std::size_t position = 0; position < count; ++position) {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "2026-03-05T%02u:%02u:%02uZ",
                      static_cast<unsigned>(10 + position / 3600 % 14), static_cast<unsigned>(position / 60 % 60),
                      static_cast<unsigned>(position % 60));
        events.push_back({.occurredAt = std::string(stamp),
                          .launchID = std::nullopt,
                          .sessionID = std::nullopt,
                          .state = std::to_string(position), // the position, whatever the test makes of the rest
                          .event = "state_transition",
                          .details = "p=" + std::to_string(position),
                          .metadata = std::nullopt,
                          .bundle = "redacted_unknown"});
    }
    return events;
}

// Positions of the selected events (their states name them).
std::vector<std::size_t> selectedPositions(const SelectionEvents& selected) {
    std::vector<std::size_t> positions;
    for (const auto& event : selected) {
        positions.push_back(std::stoul(event.state));
    }
    return positions;
}

std::vector<std::size_t> positionRange(std::size_t first, std::size_t last) {
    std::vector<std::size_t> positions;
    for (std::size_t position = first; position <= last; ++position) {
        positions.push_back(position);
    }
    return positions;
}

std::vector<std::size_t> joined(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReportEventSelection, ABudgetBelowOneKeepsNothingAndOneThatFitsKeepsEverything) {
    const auto events = selectionFixture(5);
    EXPECT_TRUE(selectPriorityReportEvents(events, 0).empty());
    EXPECT_TRUE(selectPriorityReportEvents(events, -3).empty());
    EXPECT_EQ(selectPriorityReportEvents(events, 5), events);
    EXPECT_EQ(selectPriorityReportEvents(events, 100), events);
}

TEST(ReportEventSelection, ABudgetOfOneKeepsOnlyTheNewestWhateverAnchorsExist) {
    auto events = selectionFixture(10);
    events[3].event = "finalization_failed";
    events[5].event = "memory_safety_event";
    EXPECT_EQ(selectedPositions(selectPriorityReportEvents(events, 1)), std::vector<std::size_t>{9});
}

TEST(ReportEventSelection, AnAnchorKeepsItsNearestNeighboursBesideTheNewestHalf) {
    auto events = selectionFixture(1000);
    events[100].event = "finalization_failed"; // no launch or session: no route decisions to look up
    EXPECT_EQ(selectedPositions(selectPriorityReportEvents(events, 10)),
              joined(positionRange(98, 102), positionRange(995, 999)));
}

TEST(ReportEventSelection, NeighboursOutsideTheListCostNothingAndAnAnchorIsCountedOnce) {
    auto events = selectionFixture(1000);
    // The newest memory event that is not a periodic sample is the memory anchor and a priority anchor at once.
    events[0].event = "memory_safety_event";
    events[0].details = "memory_action=pressure_warning";
    // A periodic sample is never the memory anchor, but still a priority anchor.
    events[500].event = "memory_safety_event";
    events[500].details = "memory_action=periodic_sample";
    const auto kept = selectedPositions(selectPriorityReportEvents(events, 12));
    // Newest six; then both anchors; then distance 1 (only 1 exists for position 0), then distance 2.
    EXPECT_EQ(kept, joined(joined(positionRange(0, 2), positionRange(499, 501)), positionRange(994, 999)));
}

TEST(ReportEventSelection, AnchorsComeMemoryFirstThenAccountChangesThenTheNewestTwelveFailures) {
    auto events = selectionFixture(2000);
    const auto authEvent = [&events](std::size_t position, const char* action) {
        events[position].event = "support_auth";
        events[position].metadata = std::map<std::string, std::string>{{"support_action", action}};
    };
    // Fourteen failure anchors: only the twelve newest count.
    for (std::size_t position = 100; position < 1500; position += 100) {
        events[position].event = "injection_failed";
    }
    authEvent(1600, "identity_changed");
    authEvent(1650, "refresh_failed"); // an interesting account failure is a priority anchor
    events[1700].event = "memory_safety_event";
    events[1700].details = "memory_action=critical";
    events[1750].event = "support_feature";
    events[1750].metadata = std::map<std::string, std::string>{{"feature_outcome", "succeeded"}}; // not interesting
    // Eleven newest, then twelve anchors in their order: the memory anchor, the account change, and the newest
    // failures newest first (1700 again, 1650, 1400 ... 600), so the budget runs out before 500.
    const auto kept = selectedPositions(selectPriorityReportEvents(events, 23));
    std::vector<std::size_t> expected = {600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1600, 1650, 1700};
    EXPECT_EQ(kept, joined(expected, positionRange(1989, 1999)));
    // With room for every anchor, the fourteen failures still give only twelve: 400 and older are not anchors.
    const auto roomy = selectedPositions(selectPriorityReportEvents(events, 26));
    EXPECT_EQ(roomy, joined(joined({500}, expected), positionRange(1987, 1999)));
}

TEST(ReportEventSelection, AFailedRequestBringsItsRouteDecisionsOfTheSameLaunch) {
    auto events = selectionFixture(400);
    const std::string launch = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    const std::string session = "0b2a0c6e-3b1f-4d5e-9a7c-111111111111";
    const auto routeDecision = [&](std::size_t position, const std::string& launchID, const char* phase) {
        events[position].event = "support_feature";
        events[position].launchID = launchID;
        events[position].metadata =
            std::map<std::string, std::string>{{"feature_request_id", session}, {"feature_phase", phase}};
    };
    routeDecision(50, launch, "recognition_route_dispatch");
    routeDecision(60, "6f9619ff-8b86-4011-b42d-00c04fc964fe", "recognition_route_dispatch"); // another launch
    routeDecision(70, launch, "recognition_route_result");                                   // another phase
    routeDecision(350, launch, "recognition_route_dispatch");                                // after the failure
    events[300].event = "http_attempt_failed";
    events[300].launchID = launch;
    events[300].sessionID = session;
    const auto kept = selectedPositions(selectPriorityReportEvents(events, 4));
    EXPECT_EQ(kept, (std::vector<std::size_t>{50, 300, 398, 399}));
}

TEST(ReportEventSelection, TheFillTakesTheNewestLeftOver) {
    auto events = selectionFixture(100);
    events[10].event = "injection_not_verified";
    // The 49 newest (51..99), the anchor, its neighbours 0..9 and 11..30, then the newest left over: 50 down to 32.
    const auto kept = selectedPositions(selectPriorityReportEvents(events, 99));
    EXPECT_EQ(kept, joined(positionRange(0, 30), positionRange(32, 99)));
}

TEST(ReportEventSelection, SummariesClaimTheBudgetFirstAndTheUnionIsOrderedByTime) {
    auto candidates = selectionFixture(10);
    auto summaries = selectionFixture(3);
    for (auto& summary : summaries) {
        summary.event = "injection_timing";
        summary.details = "s" + summary.details.substr(1);
    }
    summaries[0].occurredAt = "2026-03-05T10:00:04Z";
    summaries[1].occurredAt = "2026-03-05T10:00:07Z";
    summaries[2].occurredAt = "2026-03-05T10:00:09Z";
    const auto merged = selectReportEvents(6, summaries, candidates);
    std::vector<std::string> order;
    for (const auto& event : merged) {
        order.push_back(event.details);
    }
    // Three candidates (the newest 7..9) and three summaries; equal times keep candidates before summaries.
    EXPECT_EQ(order, (std::vector<std::string>{"s=0", "p=7", "s=1", "p=8", "p=9", "s=2"}));
}

TEST(ReportEventSelection, ALimitBelowTheSummaryCountKeepsOnlyTheNewestSummaries) {
    const auto candidates = selectionFixture(10);
    auto summaries = selectionFixture(5);
    for (auto& summary : summaries) {
        summary.event = "injection_timing";
    }
    const auto merged = selectReportEvents(2, summaries, candidates);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], summaries[3]);
    EXPECT_EQ(merged[1], summaries[4]);
    EXPECT_TRUE(selectReportEvents(0, summaries, candidates).empty());
}

TEST(ReportEventSelection, WithSummariesAnUndatedEventSortsBeforeEveryDatedOne) {
    auto candidates = selectionFixture(3);
    candidates[2].occurredAt.reset();
    candidates[1].occurredAt = "2026-03-05T10:00:01.500Z"; // a fraction does not parse either
    auto summaries = selectionFixture(1);
    summaries[0].event = "injection_timing";
    const auto merged = selectReportEvents(10, summaries, candidates);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0], candidates[1]);
    EXPECT_EQ(merged[1], candidates[2]);
    EXPECT_EQ(merged[2], candidates[0]);
    EXPECT_EQ(merged[3], summaries[0]);
    // Without summaries the candidates keep their own order.
    EXPECT_EQ(selectReportEvents(10, {}, candidates), candidates);
}

} // namespace
} // namespace orvane
