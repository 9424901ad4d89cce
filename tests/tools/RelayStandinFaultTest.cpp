// The relay stand-in's scenario: faults by request or by the dictation's upload, and the budget it announces, read
// back as written and refused with their JSON path when they contradict themselves.
#include "tools/relay-standin/RelayStandinScenario.h"

#include <gtest/gtest.h>

namespace orvane::relaystandin {
namespace {

using namespace std::chrono_literals;

TEST(RelayStandinFaultTest, FaultsByUploadAndTheBudgetReadBackAsWritten) {
    const auto scenario = Scenario::parse(R"({
      "transcripts": ["a"], "deadline_ms": 5000,
      "faults": [{"route": "/v1/dictation/submit", "upload": 3, "stall": true, "every_attempt": true},
                 {"route": "/v1/dictation/submit", "upload": 4, "status": 500},
                 {"route": "/v1/dictation/submit", "attempt": 3, "via": "primary", "reset": true},
                 {"route": "/v1/dictation/submit", "attempt": 250, "delay_ms": 10}]})");
    ASSERT_EQ(scenario.faults().size(), 4u);
    EXPECT_EQ(scenario.dictationDeadline(), 5000ms);
    const auto& stall = scenario.faults()[0];
    EXPECT_EQ(stall.upload, 3u);
    EXPECT_TRUE(stall.everyAttempt);
    EXPECT_EQ(stall.kind, Fault::Kind::stall);
    EXPECT_EQ(scenario.faults()[1].upload, 4u);
    EXPECT_FALSE(scenario.faults()[1].everyAttempt);
    // A fault by request past the hundredth: a long run's.
    EXPECT_FALSE(scenario.faults()[3].upload.has_value());
    EXPECT_EQ(scenario.faults()[3].attempt, 250u);
    // What the stand-in is handed is what was read.
    const auto again = Scenario::read(scenario.toJson(), "$");
    EXPECT_EQ(again.toJson(), scenario.toJson());
    EXPECT_EQ(again.faults()[0].upload, 3u);
    EXPECT_TRUE(again.faults()[0].everyAttempt);
    EXPECT_EQ(again.dictationDeadline(), 5000ms);
    EXPECT_FALSE(Scenario::parse(R"({"transcripts": ["a"]})").dictationDeadline().has_value());
}

TEST(RelayStandinFaultTest, ContradictoryFaultsAndBudgetsAreRefusedByPath) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"route": "/v1/dictation/submit", "upload": 1, "attempt": 1, "stall": true})", "$.faults[0].upload"},
        {R"({"route": "/v1/dictation/submit", "upload": 1, "via": "relay", "stall": true})", "$.faults[0].upload"},
        {R"({"route": "/v1/dictation/submit", "attempt": 1, "every_attempt": true, "stall": true})",
         "$.faults[0].every_attempt: only with \"upload\""},
        {R"({"route": "/v1/dictation/submit", "upload": 0, "stall": true})", "$.faults[0].upload"},
    };
    for (const auto& [fault, expected] : cases) {
        try {
            (void)Scenario::parse(std::string(R"({"transcripts": ["a"], "faults": [)") + fault + "]}");
            ADD_FAILURE() << fault << ": accepted";
        } catch (const tools::ScenarioError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
    // Two faults on one upload.
    EXPECT_THROW((void)Scenario::parse(R"({"transcripts": ["a"], "faults": [
        {"route": "/v1/dictation/submit", "upload": 2, "stall": true},
        {"route": "/v1/dictation/submit", "upload": 2, "status": 500}]})"),
                 tools::ScenarioError);
    // A fault by upload and one by request of the same number are two different faults.
    EXPECT_NO_THROW((void)Scenario::parse(R"({"transcripts": ["a"], "faults": [
        {"route": "/v1/dictation/submit", "upload": 2, "stall": true},
        {"route": "/v1/dictation/submit", "attempt": 2, "status": 500}]})"));
    for (const auto* deadline : {"4999", "120001", "\"5000\""}) {
        EXPECT_THROW((void)Scenario::parse(std::string(R"({"transcripts": ["a"], "deadline_ms": )") + deadline + "}"),
                     tools::ScenarioError)
            << deadline;
    }
}

} // namespace
} // namespace orvane::relaystandin
