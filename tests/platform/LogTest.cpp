/*
 * Tests Logger writing into a simulated SimLog. Fields are private unless marked
 * Privacy::publicValue, and a record's text(true) shows private values as <private> while
 * text(false) shows them all. Field values are turned to text as they are made, a record's field
 * lookup returns the first match, and a log told to keep nothing still passes each line to its
 * observer.
 */
#include "platform/Log.h"

#include "platform/sim/SimLog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

TEST(Log, PrivateValuesAreRedactedAndPublicOnesShown) {
    sim::SimLog log;
    Logger logger(log, "com.varnel.dictation", "injection");
    // Only bundle and reused are marked public, so verdict and attempt stay private by default.
    logger.info("transport_safety_gate", {{"bundle", "com.apple.TextEdit", Privacy::publicValue},
                                          {"verdict", "allow"},
                                          {"attempt", 3},
                                          {"reused", true, Privacy::publicValue}});
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "injection");
    EXPECT_EQ(records[0].level, LogLevel::info);
    // text(true) is the redacted form and text(false) the full form of the same record.
    EXPECT_EQ(records[0].text(true),
              "transport_safety_gate bundle=com.apple.TextEdit verdict=<private> attempt=<private> reused=true");
    EXPECT_EQ(records[0].text(false),
              "transport_safety_gate bundle=com.apple.TextEdit verdict=allow attempt=3 reused=true");
}

// A log that keeps nothing still shows each line to its observer; turned on again, it keeps what follows.
TEST(Log, ASimulatedLogThatKeepsNothingStillReportsEachLine) {
    sim::SimLog log;
    std::vector<std::string> observed;
    log.setObserver([&](const LogRecord& record) { observed.push_back(record.message); });
    Logger logger(log, "com.varnel.dictation", "soak");
    // Keeping is turned off after the observer is set, so the 100 lines reach the observer but
    // none is stored.
    log.setKeeping(false);
    for (int line = 0; line < 100; ++line)
        logger.info("dropped");
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(observed.size(), 100u);
    log.setKeeping(true);
    logger.info("kept");
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "kept");
    // The observer counts every line, kept or not: 100 dropped plus 1 kept.
    EXPECT_EQ(observed.size(), 101u);
}

TEST(Log, FieldsFormatValuesByType) {
    struct Case {
        LogField field;
        std::string expected;
    };
    // Each value is stored already formatted: the largest 64-bit unsigned value prints in full,
    // 1.5 prints without trailing zeros and an empty optional prints nil.
    const Case cases[] = {
        {{"n", -42}, "-42"},
        {{"u", std::uint64_t{18446744073709551615ULL}}, "18446744073709551615"},
        {{"b", false}, "false"},
        {{"d", 1.5}, "1.5"},
        {{"s", std::string("text")}, "text"},
        {{"o", std::optional<int>{}}, "nil"},
        {{"o", std::optional<int>{7}}, "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.field.value, c.expected) << c.field.key;
}

TEST(Log, RecordFieldLookupFindsTheFirstMatchingKey) {
    // Duplicate keys are kept; lookup returns the first, so to gives b rather than c, and a
    // missing key gives nullopt.
    LogRecord record{"s", "c", LogLevel::error, "endpoint_swap", {{"from", "a"}, {"to", "b"}, {"to", "c"}}};
    EXPECT_EQ(record.field("to"), "b");
    EXPECT_EQ(record.field("missing"), std::nullopt);
}

} // namespace
} // namespace orvane::platform
