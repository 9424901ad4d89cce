/*
 * Tests the history storage policy: the exact raw strings of the retention, audio and
 * storage-limit enums and how they parse back, the byte budgets of the legacy limits, how
 * normalising caps audio lifetime at text retention, and how HistoryStoragePolicyV2 is encoded to
 * and decoded from JSON. Each test builds its values directly and checks the free functions or the
 * policy's members, with no shared state between tests.
 */
#include "orvane/history/HistoryStoragePolicy.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Retention = HistoryRetentionPolicy;
using Audio = HistoryAudioPolicy;

TEST(HistoryStoragePolicy, RawValuesAreExactAndRoundTrip) {
    // Each pair is checked in both directions, so changing either the enum case or its spelling
    // fails the test.
    const std::vector<std::pair<Retention, std::string_view>> retention{
        {Retention::latest50, "latest_50"},     {Retention::oneDay, "one_day"},   {Retention::sevenDays, "seven_days"},
        {Retention::thirtyDays, "thirty_days"}, {Retention::oneYear, "one_year"}, {Retention::forever, "forever"}};
    for (const auto& [value, raw] : retention) {
        EXPECT_EQ(rawValue(value), raw);
        EXPECT_EQ(historyRetentionPolicyFromRawValue(raw), value);
    }
    // Audio's count-based case is spelled "latest10" with no underscore, while retention's is
    // "latest_50"; the checks below pin that each parser refuses the other's spelling.
    const std::vector<std::pair<Audio, std::string_view>> audio{
        {Audio::legacy, "legacy"},        {Audio::none, "none"},
        {Audio::latest10, "latest10"},    {Audio::oneDay, "one_day"},
        {Audio::sevenDays, "seven_days"}, {Audio::thirtyDays, "thirty_days"}};
    for (const auto& [value, raw] : audio) {
        EXPECT_EQ(rawValue(value), raw);
        EXPECT_EQ(historyAudioPolicyFromRawValue(raw), value);
    }
    // Near misses yield nullopt: parsing is exact and case-sensitive and does not add or drop
    // underscores.
    EXPECT_EQ(historyAudioPolicyFromRawValue("latest_10"), std::nullopt);
    EXPECT_EQ(historyRetentionPolicyFromRawValue("latest50"), std::nullopt);
    EXPECT_EQ(historyRetentionPolicyFromRawValue("Forever"), std::nullopt);
    // Storage-limit parsing is case-sensitive too; the lower-case "1_gb" form parses, as the next
    // test shows.
    EXPECT_EQ(historyStorageLimitFromRawValue("250_MB"), std::nullopt);
}

TEST(HistoryStoragePolicy, LegacyLimitsStandForBinaryBudgets) {
    // Budgets are binary: 250 × 1024 × 1024 = 262,144,000, one GiB is 1,073,741,824 and five of
    // them are 5,368,709,120; unlimited has no budget at all.
    EXPECT_EQ(byteBudget(HistoryStorageLimit::megabytes250), 262'144'000);
    EXPECT_EQ(byteBudget(HistoryStorageLimit::gigabyte1), 1'073'741'824);
    EXPECT_EQ(byteBudget(HistoryStorageLimit::gigabytes5), 5'368'709'120);
    EXPECT_EQ(byteBudget(HistoryStorageLimit::unlimited), std::nullopt);
    EXPECT_EQ(historyStorageLimitFromRawValue("1_gb"), HistoryStorageLimit::gigabyte1);
}

TEST(HistoryStoragePolicy, NormalisingLowersAudioThatWouldOutliveText) {
    struct Case {
        Retention retention;
        Audio audio;
        Audio expected;
    };
    // A day-based audio lifetime longer than day-based text retention drops to the retention
    // (seven days with thirty-day audio gives seven days). Count-based audio, legacy and none are
    // left alone, and count-based, one-year or forever retention leaves audio unchanged.
    const std::vector<Case> cases{
        {Retention::oneDay, Audio::thirtyDays, Audio::oneDay},
        {Retention::oneDay, Audio::sevenDays, Audio::oneDay},
        {Retention::oneDay, Audio::oneDay, Audio::oneDay},
        {Retention::oneDay, Audio::latest10, Audio::latest10},
        {Retention::sevenDays, Audio::thirtyDays, Audio::sevenDays},
        {Retention::sevenDays, Audio::legacy, Audio::legacy},
        {Retention::thirtyDays, Audio::thirtyDays, Audio::thirtyDays},
        {Retention::oneYear, Audio::thirtyDays, Audio::thirtyDays},
        {Retention::latest50, Audio::thirtyDays, Audio::thirtyDays},
        {Retention::forever, Audio::none, Audio::none},
    };
    for (const auto& c : cases) {
        // The other fields hold non-default values (disabled, a limit of 5, one gigabyte) so the
        // checks below show that normalized() changes only the audio field.
        const HistoryStoragePolicyV2 policy{false, c.retention, c.audio, 5, HistoryStorageLimit::gigabyte1};
        const auto normalized = policy.normalized();
        // Streaming the raw values names the failing case in the message.
        EXPECT_EQ(normalized.audio, c.expected) << rawValue(c.retention) << " " << rawValue(c.audio);
        EXPECT_EQ(normalized.enabled, false);
        EXPECT_EQ(normalized.archiveByteLimit, 5);
        EXPECT_EQ(normalized.legacyStorageLimit, HistoryStorageLimit::gigabyte1);
    }
}

TEST(HistoryStoragePolicy, EncodesInFieldOrderLeavingAbsentLimitsOut) {
    // Keys come out in field order. The archive limit here is a decimal 1,000,000,000, unlike the
    // binary legacy budgets, and no legacyStorageLimit key is written because the value has none.
    EXPECT_EQ(HistoryStoragePolicyV2::newNamespaceDefault().encoded().value(),
              R"({"enabled":true,"retention":"seven_days","audio":"one_day","archiveByteLimit":1000000000})");
    // The placeholder carries neither limit, so both keys are left out.
    EXPECT_EQ(HistoryStoragePolicyV2::choiceRequiredPlaceholder().encoded().value(),
              R"({"enabled":true,"retention":"forever","audio":"legacy"})");
}

TEST(HistoryStoragePolicy, DecodingChecksTypesAndRawValuesButNotTheArchiveLimit) {
    // Keys in reverse order plus an unknown "x" still decode: key order does not matter and
    // unknown keys are skipped. An archive limit of 5 is taken as it stands, even though the
    // policy then reports it as not accepted.
    const auto odd = HistoryStoragePolicyV2::decode(
        R"({"legacyStorageLimit":"5_gb","archiveByteLimit":5,"audio":"none","retention":"one_year","enabled":false,"x":1})");
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(*odd,
              (HistoryStoragePolicyV2{false, Retention::oneYear, Audio::none, 5, HistoryStorageLimit::gigabytes5}));
    EXPECT_FALSE(odd->hasAcceptedArchiveLimit());

    // Each text must be refused: a missing "enabled", an audio spelling from the wrong enum, an
    // unknown legacy limit, a string where a bool belongs, and a top level that is not an object.
    for (const char* text : {R"({"retention":"forever","audio":"legacy"})",
                             R"({"enabled":true,"retention":"forever","audio":"latest_10"})",
                             R"({"enabled":true,"retention":"forever","audio":"legacy","legacyStorageLimit":"2_gb"})",
                             R"({"enabled":"yes","retention":"forever","audio":"legacy"})", R"([])"}) {
        EXPECT_FALSE(HistoryStoragePolicyV2::decode(text).has_value()) << text;
    }
}

} // namespace
} // namespace orvane
