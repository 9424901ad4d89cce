// A soak's plan, drawn from its seed: the same every time, every kind of dictation in even a short one, presses that
// never overlap, a host to type into before every press that needs one, and each fault on the upload of the
// dictation drawn for it, whatever requests the client sends again.
#include "tools/orvane-desktop-sim/SoakPlan.h"
#include "tools/orvane-desktop-sim/DesktopScenario.h"
#include "tools/scenario-json/ScenarioJsonReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace orvane::desktopsim {
namespace {

using namespace std::chrono_literals;

// A soak of `dictations` drawn from `seed`, probing every tenth dictation, played into the native
// text editor.
SoakPlan soakOf(std::size_t dictations, std::uint64_t seed) {
    return planSoak({.dictations = dictations, .seed = seed, .probeEvery = 10}, HostFixture::nativeTextEditor);
}

// The last moment the user acts in a dictation: its release, or a later escape, cancel or undo
// where the plan has one.
std::chrono::milliseconds lastGestureOf(const ScenarioDictation& dictation) {
    auto last = dictation.releaseAt;
    for (const auto& at : {dictation.escapeAt, dictation.cancelAt, dictation.undoAt}) {
        if (at)
            last = std::max(last, *at);
    }
    return last;
}

TEST(SoakPlanTest, TheSameSeedDrawsTheSameRunAndAnotherSeedAnotherOne) {
    const auto first = soakOf(200, 7);
    const auto again = soakOf(200, 7);
    const auto other = soakOf(200, 8);
    // Sameness is checked on the kinds, the relay JSON, and every press and release time.
    EXPECT_EQ(first.kinds, again.kinds);
    EXPECT_EQ(first.relay, again.relay);
    ASSERT_EQ(first.dictations.size(), again.dictations.size());
    for (std::size_t index = 0; index < first.dictations.size(); ++index) {
        EXPECT_EQ(first.dictations[index].pressAt, again.dictations[index].pressAt) << index;
        EXPECT_EQ(first.dictations[index].releaseAt, again.dictations[index].releaseAt) << index;
    }
    // Seeds 7 and 8 must differ in at least one of 200 drawn kinds.
    EXPECT_NE(first.kinds, other.kinds);
}

TEST(SoakPlanTest, EveryKindComesInTheFirstDictationsAndTheRestByWeight) {
    for (const std::uint64_t seed : {1u, 2u, 20261215u}) {
        const auto plan = soakOf(1000, seed);
        ASSERT_EQ(plan.kinds.size(), 1000u);
        // A set of the first kSoakKindCount kinds as large as kSoakKindCount means each kind
        // appears there exactly once.
        const std::set<SoakKind> opening(plan.kinds.begin(), plan.kinds.begin() + kSoakKindCount);
        EXPECT_EQ(opening.size(), kSoakKindCount) << "seed " << seed;
        std::map<SoakKind, int> counts;
        for (const auto kind : plan.kinds)
            ++counts[kind];
        // Plain dictations weigh 46 of 100; stalls 2.
        EXPECT_GT(counts[SoakKind::plain], 380) << "seed " << seed;
        EXPECT_LT(counts[SoakKind::plain], 540) << "seed " << seed;
        EXPECT_GT(counts[SoakKind::stallPastDeadline], 5) << "seed " << seed;
        EXPECT_LT(counts[SoakKind::stallPastDeadline], 40) << "seed " << seed;
    }
    // Five dictations still get exactly one kind each.
    EXPECT_EQ(soakOf(5, 3).kinds.size(), 5u);
}

TEST(SoakPlanTest, EachPressComesAfterEveryGestureOfTheDictationBefore) {
    const auto plan = soakOf(300, 11);
    for (std::size_t index = 1; index < plan.dictations.size(); ++index) {
        const auto& dictation = plan.dictations[index];
        // Strictly later: a press at the very moment of the previous dictation's last gesture
        // fails.
        EXPECT_GT(dictation.pressAt, lastGestureOf(plan.dictations[index - 1])) << index;
        EXPECT_GT(dictation.releaseAt, dictation.pressAt) << index;
    }
    // World changes are listed in time order.
    EXPECT_TRUE(std::ranges::is_sorted(plan.worldChanges, {}, &WorldChange::at));
}

// A focusAway or targetQuits dictation must be followed by a focus change to a host other than the
// password manager, strictly between its last gesture and the next press.
TEST(SoakPlanTest, AfterTheUserLeftOrTheTargetQuitTheNextPressHasAHostInFront) {
    const auto plan = soakOf(400, 5);
    for (std::size_t index = 0; index + 1 < plan.dictations.size(); ++index) {
        if (plan.kinds[index] != SoakKind::focusAway && plan.kinds[index] != SoakKind::targetQuits)
            continue;
        const auto from = lastGestureOf(plan.dictations[index]);
        const auto to = plan.dictations[index + 1].pressAt;
        const bool hostFocused = std::ranges::any_of(plan.worldChanges, [&](const WorldChange& change) {
            return change.kind == WorldChange::Kind::focus && change.fixture != HostFixture::passwordManager &&
                   change.at > from && change.at < to;
        });
        EXPECT_TRUE(hostFocused) << "dictation " << index + 1;
    }
}

// The relay's faults, by the upload they name.
std::map<std::size_t, nlohmann::json> faultsByUpload(const SoakPlan& plan) {
    // Every soak fault must name the submit route and an upload, never an attempt; a second fault
    // on the same upload would overwrite the first in this map.
    std::map<std::size_t, nlohmann::json> faults;
    for (const auto& fault : plan.relay["faults"]) {
        EXPECT_EQ(fault["route"], "/v1/dictation/submit");
        EXPECT_FALSE(fault.contains("attempt"));
        faults[fault["upload"].get<std::size_t>()] = fault;
    }
    return faults;
}

// Walks the kinds in order and counts only the ones that upload audio, from one: the n-th
// uploading dictation must own the fault on upload n.
TEST(SoakPlanTest, EachFaultHitsTheUploadOfTheDictationDrawnForIt) {
    const auto plan = soakOf(300, 9);
    const auto faults = faultsByUpload(plan);
    std::size_t uploads = 0;
    std::size_t faulted = 0;
    for (std::size_t index = 0; index < plan.kinds.size(); ++index) {
        const auto kind = plan.kinds[index];
        // These three kinds are treated as uploading no audio, so they take no upload number.
        const bool uploadsAudio =
            kind != SoakKind::escapeHold && kind != SoakKind::statusCancel && kind != SoakKind::shortTap;
        if (!uploadsAudio)
            continue;
        ++uploads;
        const auto fault = faults.find(uploads);
        const auto label = std::string(soakKindName(kind)) + " at dictation " + std::to_string(index + 1);
        switch (kind) {
        case SoakKind::relayError:
            ASSERT_NE(fault, faults.end()) << label;
            EXPECT_EQ(fault->second["status"], 500) << label;
            EXPECT_FALSE(fault->second.contains("every_attempt")) << label;
            break;
        case SoakKind::connectionReset:
            ASSERT_NE(fault, faults.end()) << label;
            EXPECT_EQ(fault->second["reset"], true) << label;
            break;
        case SoakKind::stallPastDeadline:
            ASSERT_NE(fault, faults.end()) << label;
            EXPECT_EQ(fault->second["stall"], true) << label;
            EXPECT_EQ(fault->second["every_attempt"], true) << label;
            break;
        case SoakKind::lateAnswer:
            ASSERT_NE(fault, faults.end()) << label;
            // Past the budget the relay announces, on every request of the dictation.
            EXPECT_GT(fault->second["delay_ms"].get<int>(), plan.relay["deadline_ms"].get<int>()) << label;
            EXPECT_EQ(fault->second["every_attempt"], true) << label;
            break;
        // For these kinds only a positive delay on the answer is required.
        case SoakKind::escapeAfterRelease:
        case SoakKind::focusAway:
        case SoakKind::targetQuits:
            ASSERT_NE(fault, faults.end()) << label;
            EXPECT_GT(fault->second["delay_ms"].get<int>(), 0) << label;
            break;
        // Every other uploading kind must leave its upload free of faults; continue keeps it out
        // of the faulted count.
        default:
            EXPECT_EQ(fault, faults.end()) << label;
            continue;
        }
        ++faulted;
    }
    // Each fault belongs to a drawn kind, so none is left over.
    EXPECT_EQ(faulted, faults.size());
    // A distinct transcript for every upload, and the stand-in reads the whole relay scenario.
    EXPECT_GE(plan.relay["transcripts"].size(), uploads);
    const std::set<std::string> distinct(plan.relay["transcripts"].begin(), plan.relay["transcripts"].end());
    EXPECT_EQ(distinct.size(), plan.relay["transcripts"].size());
    const auto relay = relaystandin::Scenario::read(plan.relay, "$.soak");
    EXPECT_EQ(relay.dictationDeadline(), 5000ms);
}

// A soak takes the place of a hotkey or a dictations list and brings no relay or world of its own,
// because it draws both.
constexpr std::string_view kSoakScenario = R"({
  "focus": {"fixture": "terminal"},
  "speech": {"speech_like_seconds": 1.0},
  "soak": {"dictations": 40, "seed": 3, "probe_every": 10},
  "expect": {}
})";

TEST(SoakPlanTest, ASoakScenarioPlaysItsDrawnDictationsAndTheirRelay) {
    const auto scenario = DesktopScenario::parse(kSoakScenario, ".");
    ASSERT_TRUE(scenario.soak().has_value());
    EXPECT_EQ(scenario.soak()->probeEvery, 10u);
    const auto plan = planSoak(*scenario.soak(), HostFixture::terminal);
    // Parsing draws the same plan that planSoak draws from the parsed soak member with the
    // terminal focus: dictations match by kind name and press time, and the relay matches as JSON.
    ASSERT_EQ(scenario.dictations().size(), 40u);
    for (std::size_t index = 0; index < plan.kinds.size(); ++index) {
        EXPECT_EQ(scenario.dictations()[index].kind, soakKindName(plan.kinds[index]));
        EXPECT_EQ(scenario.dictations()[index].pressAt, plan.dictations[index].pressAt);
    }
    EXPECT_EQ(scenario.worldChanges().size(), plan.worldChanges.size());
    EXPECT_EQ(scenario.relay().toJson(), relaystandin::Scenario::read(plan.relay, "$").toJson());
}

// name labels a failure, soak is the value of the soak member, extra holds members placed before
// it, and expected is text the error message must contain.
struct MalformedSoak {
    const char* name;
    const char* soak;
    const char* extra;
    const char* expected;
};

// 0 and 5001 dictations are both refused, as is probing every 0th dictation.
TEST(SoakPlanTest, AMalformedSoakNamesItsPath) {
    const MalformedSoak cases[] = {
        {"no seed", R"({"dictations": 10})", "", "$.soak.seed: missing"},
        {"no dictations", R"({"dictations": 0, "seed": 1})", "", "$.soak.dictations: must be"},
        {"too many", R"({"dictations": 5001, "seed": 1})", "", "$.soak.dictations: must be"},
        {"probe of none", R"({"dictations": 10, "seed": 1, "probe_every": 0})", "", "$.soak.probe_every: must be"},
        {"unknown member", R"({"dictations": 10, "seed": 1, "hosts": 2})", "", "$.soak.hosts: unknown member"},
        {"a relay of its own", R"({"dictations": 10, "seed": 1})", R"("relay": {"transcripts": ["x"]},)",
         "$.relay: a soak draws its own"},
        {"a world of its own", R"({"dictations": 10, "seed": 1})", R"("world": [],)", "$.world: a soak draws its own"},
        {"listed dictations too", R"({"dictations": 10, "seed": 1})", R"("dictations": [],)",
         R"($: needs exactly one of "hotkey", "dictations", "soak")"},
    };
    // Each case parses a whole scenario and must throw a ScenarioError whose message contains the
    // expected path; a parse that succeeds fails the test.
    for (const auto& malformed : cases) {
        // extra ends in its own comma, so an empty extra still leaves the JSON well formed.
        const auto text = std::string(R"({"focus": {"fixture": "terminal"}, "speech": {"speech_like_seconds": 1.0},)") +
                          malformed.extra + R"("soak": )" + malformed.soak + R"(, "expect": {}})";
        try {
            (void)DesktopScenario::parse(text, ".");
            ADD_FAILURE() << malformed.name << ": accepted";
        } catch (const tools::ScenarioError& error) {
            EXPECT_NE(std::string(error.what()).find(malformed.expected), std::string::npos)
                << malformed.name << ": " << error.what();
        }
    }
}

} // namespace
} // namespace orvane::desktopsim
