/*
 * Checks runReleaseLaunchProbe against a simulated process, whose environment, exit requests and
 * output streams the test reads back. The probe variable acts only when it is exactly "1"; any
 * other value, or none, is a normal start. Once asked, the nonce variable decides between
 * answering and refusing. An answer requests exit 0 and prints the nonce after a fixed prefix, a
 * refusal requests exit 1 with one error line, and a normal start touches neither the exits nor
 * the streams.
 */
#include "orvane/shell/runtime/ReleaseLaunchProbe.h"

#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The well-formed nonce; each refused nonce below differs from it only by letter case, braces, a
// leading blank or a trailing line.
constexpr const char* kProbeNonce = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

struct ProbeCase {
    const char* label;
    // std::nullopt leaves the variable unset, as in the "not asked" and "no nonce" rows.
    std::optional<std::string> probe;
    std::optional<std::string> nonce;
    ReleaseLaunchProbeOutcome outcome;
};

TEST(ReleaseLaunchProbe, AnswersOnlyAnExactRequestWithACanonicalNonce) {
    const ProbeCase cases[] = {
        {"not asked", std::nullopt, kProbeNonce, ReleaseLaunchProbeOutcome::normalStart},
        {"true", "true", kProbeNonce, ReleaseLaunchProbeOutcome::normalStart},
        {"0", "0", kProbeNonce, ReleaseLaunchProbeOutcome::normalStart},
        {"1 with a blank", "1 ", kProbeNonce, ReleaseLaunchProbeOutcome::normalStart},
        {"empty", "", kProbeNonce, ReleaseLaunchProbeOutcome::normalStart},
        {"canonical", "1", kProbeNonce, ReleaseLaunchProbeOutcome::answered},
        {"no nonce", "1", std::nullopt, ReleaseLaunchProbeOutcome::refused},
        {"empty nonce", "1", "", ReleaseLaunchProbeOutcome::refused},
        {"lower case", "1", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", ReleaseLaunchProbeOutcome::refused},
        {"braces", "1", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", ReleaseLaunchProbeOutcome::refused},
        {"blank around", "1", " E621E1F8-C36C-495A-93FC-0C247A3E6E5F", ReleaseLaunchProbeOutcome::refused},
        {"not a UUID", "1", "hello", ReleaseLaunchProbeOutcome::refused},
        {"a line feed smuggled in", "1", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F\nX", ReleaseLaunchProbeOutcome::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh process for each row, so one row's exit requests and output never show up in the
        // next row's checks.
        platform::sim::SimProcess process;
        process.setEnvironmentValue("HOME", "/home/sim");
        process.setEnvironmentValue(std::string(kReleaseLaunchProbeVariable), c.probe);
        process.setEnvironmentValue(std::string(kReleaseLaunchProbeNonceVariable), c.nonce);

        EXPECT_EQ(runReleaseLaunchProbe(process), c.outcome);
        // The outcome alone fixes what the process must have seen, so the switch checks exits and
        // both streams per outcome rather than per row.
        switch (c.outcome) {
        case ReleaseLaunchProbeOutcome::normalStart:
            EXPECT_TRUE(process.exitRequests().empty());
            EXPECT_EQ(process.standardOutput(), "");
            EXPECT_EQ(process.standardError(), "");
            break;
        case ReleaseLaunchProbeOutcome::answered:
            EXPECT_EQ(process.exitRequests(), std::vector<int>{0});
            EXPECT_EQ(process.standardOutput(), std::string("TAVRIN_RELEASE_LAUNCH_OK:") + kProbeNonce + "\n");
            EXPECT_EQ(process.standardError(), "");
            break;
        case ReleaseLaunchProbeOutcome::refused:
            EXPECT_EQ(process.exitRequests(), std::vector<int>{1});
            EXPECT_EQ(process.standardOutput(), "");
            EXPECT_EQ(process.standardError(), "Release launch probe nonce is missing or malformed.\n");
            break;
        }
    }
}

// With no variables at all, not even HOME, the probe still counts as not asked.
TEST(ReleaseLaunchProbe, AnEmptyEnvironmentMeansANormalStart) {
    platform::sim::SimProcess process;
    EXPECT_EQ(runReleaseLaunchProbe(process), ReleaseLaunchProbeOutcome::normalStart);
    EXPECT_TRUE(process.exitRequests().empty());
}

} // namespace
} // namespace orvane
