#include "platform/Log.h"

#include "platform/sim/SimLog.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvane::platform {
namespace {

TEST(Log, PrivateValuesAreRedactedAndPublicOnesShown) {
    sim::SimLog log;
    Logger logger(log, "com.varnel.dictation", "injection");
    logger.info("transport_safety_gate", {{"bundle", "com.apple.TextEdit", Privacy::publicValue},
                                          {"verdict", "allow"},
                                          {"attempt", 3},
                                          {"reused", true, Privacy::publicValue}});
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "injection");
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[0].text(true),
              "transport_safety_gate bundle=com.apple.TextEdit verdict=<private> attempt=<private> reused=true");
    EXPECT_EQ(records[0].text(false),
              "transport_safety_gate bundle=com.apple.TextEdit verdict=allow attempt=3 reused=true");
}

TEST(Log, FieldsFormatValuesByType) {
    struct Case {
        LogField field;
        std::string expected;
    };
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
    LogRecord record{"s", "c", LogLevel::error, "endpoint_swap", {{"from", "a"}, {"to", "b"}, {"to", "c"}}};
    EXPECT_EQ(record.field("to"), "b");
    EXPECT_EQ(record.field("missing"), std::nullopt);
}

} // namespace
} // namespace orvane::platform
