/*
 * Tests that recordjson::decodeBytes turns every hostile or malformed input into a
 * RecordDecodeError tagged with the record's name. CloudDictationTimeoutPolicy serves as the
 * sample record.
 */
#include "orvane/records/RecordJson.h"

#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "tests/support/HostileJson.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Passes decodeBytes the record name and the fromJson decoder, so every error carries
// "CloudDictationTimeoutPolicy".
[[nodiscard]] std::expected<CloudDictationTimeoutPolicy, RecordDecodeError> decodePolicy(std::string_view bytes) {
    return recordjson::decodeBytes<CloudDictationTimeoutPolicy>(
        bytes, "CloudDictationTimeoutPolicy",
        [](const Json& json) { return CloudDictationTimeoutPolicy::fromJson(json); });
}

TEST(RecordJson, DecodingBytesTurnsEveryHostileDocumentIntoTheRecordsDecodeError) {
    const std::string wellFormed = R"({"schema":1,"revision":3,"total_budget_ms":30000,"relay_delay_ms":800})";
    // Checks that the well-formed text decodes first, so the failures below come from the hostile
    // documents and not from the base one.
    ASSERT_EQ(decodePolicy(wellFormed), (CloudDictationTimeoutPolicy{1, 3, 30000, 800}));
    testsupport::forEachHostileJson(wellFormed, [](std::string_view name, std::string_view text) {
        const auto decoded = decodePolicy(text);
        ASSERT_FALSE(decoded) << name;
        EXPECT_EQ(decoded.error().record(), "CloudDictationTimeoutPolicy") << name;
        // Hostile input must fail while parsing, shown by the "not JSON: " prefix, and not later
        // while decoding fields.
        EXPECT_TRUE(decoded.error().detail().starts_with("not JSON: ")) << name << ": " << decoded.error().detail();
    });
}

} // namespace
} // namespace orvane
