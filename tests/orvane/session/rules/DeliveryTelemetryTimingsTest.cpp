/*
 * Checks how four delivery timings are derived from an end stamp, a start stamp, a paste stamp and
 * a release stamp, and which of them reach the client. Each unknown timing is -1. The paste stamp
 * comes from the callback first and otherwise from the ledger field, which counts only if it
 * parses as a whole decimal integer.
 */
#include "orvane/session/rules/DeliveryTelemetryTimings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(DeliveryTelemetryTimings, MeasuresFromReleaseStartAndPasteWithUnknownsAsMinusOne) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> paste;
        std::optional<DiagnosticFields> ledger;
        std::int64_t release;
        DeliveryTelemetryTimings expected;
    };
    // Every case uses end 10'900 and start 10'000. With paste 10'200 and release 9'000 the four
    // values are 900 (end minus start), 200 (paste minus start), 1'200 (paste minus release) and
    // 1'900 (end minus release). A release of zero or below leaves the last two at -1.
    const Case cases[] = {
        {"everything known", 10'200, std::nullopt, 9'000, {900, 200, 1'200, 1'900}},
        {"the ledger's paste stamp",
         std::nullopt,
         DiagnosticFields{{"cmd_v_dispatched_uptime_ms", "10300"}},
         9'000,
         {900, 300, 1'300, 1'900}},
        {"the callback wins over the ledger",
         10'200,
         DiagnosticFields{{"cmd_v_dispatched_uptime_ms", "10300"}},
         9'000,
         {900, 200, 1'200, 1'900}},
        {"a write without Command-V",
         std::nullopt,
         DiagnosticFields{{"dispatch_ms", "5"}},
         9'000,
         {900, -1, -1, 1'900}},
        {"a ledger stamp that is no integer",
         std::nullopt,
         DiagnosticFields{{"cmd_v_dispatched_uptime_ms", "10300.5"}},
         9'000,
         {900, -1, -1, 1'900}},
        {"release unknown", 10'200, std::nullopt, 0, {900, 200, -1, -1}},
        {"release negative", std::nullopt, std::nullopt, -5, {900, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeliveryTelemetryTimings::measure(10'900, 10'000, c.paste, c.ledger, c.release), c.expected)
            << c.name;
    }
}

TEST(DeliveryTelemetryTimings, TheClientHearsOnlyKnownPasteTimings) {
    // Only the non-negative paste timings are added, so a zero dispatch time still appears. The
    // fourth timing is sent in neither map.
    EXPECT_EQ((DeliveryTelemetryTimings{900, -1, -1, 1'900}.clientTimings()),
              (std::map<std::string, std::int64_t>{{"inject_total_ms", 900}}));
    EXPECT_EQ((DeliveryTelemetryTimings{900, 0, 1'200, 1'900}.clientTimings()),
              (std::map<std::string, std::int64_t>{
                  {"inject_total_ms", 900}, {"inject_dispatched_ms", 0}, {"release_to_paste_ms", 1'200}}));
}

TEST(DeliveryTelemetryTimings, ReadsOnlyWholeDecimalIntegers) {
    // One leading sign is accepted. Trailing text, an empty value, a doubled sign and a missing
    // key all give no value.
    const DiagnosticFields fields{{"a", "42"}, {"b", "-7"}, {"c", "+8"}, {"d", "4x"}, {"e", ""}, {"f", "+-1"}};
    EXPECT_EQ(telemetryInteger(fields, "a"), 42);
    EXPECT_EQ(telemetryInteger(fields, "b"), -7);
    EXPECT_EQ(telemetryInteger(fields, "c"), 8);
    EXPECT_EQ(telemetryInteger(fields, "d"), std::nullopt);
    EXPECT_EQ(telemetryInteger(fields, "e"), std::nullopt);
    EXPECT_EQ(telemetryInteger(fields, "f"), std::nullopt);
    EXPECT_EQ(telemetryInteger(fields, "missing"), std::nullopt);
}

} // namespace
} // namespace orvane
