/*
 * Tests turning an EndpointProbeResult into a probe-history entry and writing it to JSON and back.
 * fromResult truncates the latency to whole milliseconds. jsonText writes timestamp, requestID,
 * success and latencyMs, and adds httpStatus and error only when they are present. fromJson
 * refuses text whose required keys are missing or have the wrong type.
 */
#include "orvane/transcription/EndpointProbeRecords.h"

#include "orvane/records/RecordJson.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A fixed request ID, so the expected JSON can be written out literally with the ID in upper case.
const platform::Uuid kProbeRecordsRequestID = *platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(EndpointProbeHistoryEntry, AnEntryWithoutStatusAndErrorOmitsThemAndReadsBackEqual) {
    const EndpointProbeResult result{true, 1234.9, std::nullopt, std::nullopt, false};
    // The third argument is the timestamp; a latency of 1234.9 becomes 1234.
    const auto entry = EndpointProbeHistoryEntry::fromResult(result, kProbeRecordsRequestID, {1000.5});
    EXPECT_EQ(entry.latencyMs, 1234);
    const auto text = entry.jsonText();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"timestamp":1000.5,"requestID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","success":true,)"
                     R"("latencyMs":1234})");
    const auto decoded = EndpointProbeHistoryEntry::fromJson(*text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, entry);
}

TEST(EndpointProbeHistoryEntry, StatusAndErrorRoundTripWhenPresent) {
    const EndpointProbeResult result{false, 2000, 401, "http_401", false};
    // A negative timestamp (-5) still round-trips.
    const auto entry = EndpointProbeHistoryEntry::fromResult(result, kProbeRecordsRequestID, {-5});
    const auto decoded = EndpointProbeHistoryEntry::fromJson(*entry.jsonText());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->httpStatus, 401);
    EXPECT_EQ(decoded->error, "http_401");
    EXPECT_EQ(*decoded, entry);
}

TEST(EndpointProbeHistoryEntry, ARequiredKeyMissingOrMistypedIsRefused) {
    // In order: no timestamp, no requestID, no success, no latencyMs, a requestID that is not a
    // UUID, an httpStatus given as a string, a JSON array instead of an object, and cut-off text.
    const std::vector<std::string> refused{
        R"({"requestID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","success":true,"latencyMs":1})",
        R"({"timestamp":1,"success":true,"latencyMs":1})",
        R"({"timestamp":1,"requestID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latencyMs":1})",
        R"({"timestamp":1,"requestID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","success":true})",
        R"({"timestamp":1,"requestID":"not-a-uuid","success":true,"latencyMs":1})",
        R"({"timestamp":1,"requestID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","success":true,"latencyMs":1,)"
        R"("httpStatus":"200"})",
        R"([1,2])",
        R"({"timestamp":1,)",
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(EndpointProbeHistoryEntry::fromJson(text));
    }
}

TEST(EndpointProbeHistoryEntry, LatencyIsTruncatedTowardZero) {
    EXPECT_EQ(EndpointProbeHistoryEntry::fromResult({false, 1999.99, {}, {}, false}, {}, {}).latencyMs, 1999);
    // -0.7 truncates to 0, not -1.
    EXPECT_EQ(EndpointProbeHistoryEntry::fromResult({false, -0.7, {}, {}, false}, {}, {}).latencyMs, 0);
}

} // namespace
