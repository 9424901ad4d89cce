#include "orvane/records/CloudDictationRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

const platform::Uuid kEpoch = *platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const platform::Uuid kOperation = *platform::Uuid::parse("0A1B2C3D-4E5F-4061-8273-849506172839");
const platform::Uuid kVersion = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
const platform::Uuid kRequest = *platform::Uuid::parse("99999999-8888-4777-8666-555544443333");

template <class T>
[[nodiscard]] std::expected<T, RecordDecodeError> decode(const std::string& text) {
    return T::fromJson(Json::parse(text));
}

TEST(CloudDictationRecords, ReferenceAndReceiptRoundTripWithUpperCaseUuids) {
    const CloudDictationReference reference{kEpoch, kOperation};
    const auto text = recordjson::writeDefault(reference.toJson()).value();
    EXPECT_EQ(
        text,
        R"({"epoch":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","operation_id":"0A1B2C3D-4E5F-4061-8273-849506172839"})");
    EXPECT_EQ(decode<CloudDictationReference>(text).value(), reference);

    const CloudDictationReceipt receipt{reference, kVersion};
    const auto receiptText = recordjson::writeDefault(receipt.toJson()).value();
    EXPECT_EQ(receiptText, R"({"reference":)" + text + R"(,"version":"11111111-2222-4333-8444-555555555555"})");
    EXPECT_EQ(decode<CloudDictationReceipt>(receiptText).value(), receipt);
}

TEST(CloudDictationRecords, UuidsReadBackFromEitherCase) {
    const auto lower = decode<CloudDictationReference>(
        R"({"epoch":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","operation_id":"0a1b2c3d-4e5f-4061-8273-849506172839","extra":1})");
    const auto upper = decode<CloudDictationReference>(
        R"({"epoch":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","operation_id":"0A1B2C3D-4E5F-4061-8273-849506172839"})");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
}

TEST(CloudDictationRecords, ReferenceAndReceiptDecodingFailsWhole) {
    const std::vector<std::string> references = {
        R"({"epoch":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",
        R"({"epoch":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","operation_id":"not-a-uuid"})",
        R"({"epoch":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","operation_id":"0A1B2C3D-4E5F-4061-8273-849506172839"})",
        R"({"epoch":42,"operation_id":"0A1B2C3D-4E5F-4061-8273-849506172839"})",
        R"({"epoch":null,"operation_id":"0A1B2C3D-4E5F-4061-8273-849506172839"})",
        R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")",
    };
    for (const auto& text : references) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode<CloudDictationReference>(text));
    }
    EXPECT_FALSE(decode<CloudDictationReceipt>(
        R"({"reference":{"operation_id":"0A1B2C3D-4E5F-4061-8273-849506172839"},"version":"11111111-2222-4333-8444-555555555555"})"));
    EXPECT_FALSE(decode<CloudDictationReceipt>(
        R"({"reference":{"epoch":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","operation_id":"0A1B2C3D-4E5F-4061-8273-849506172839"}})"));
}

CloudDictationPendingRecord fullRecord() {
    CloudDictationPendingRecord record;
    record.requestID = kRequest;
    record.reference = CloudDictationReference{kEpoch, kOperation};
    record.expiresAt = ReferenceDate{786297600.123456};
    record.expectsInsertionFormatting = true;
    record.durableVersion = kVersion;
    record.wireVersion = 2;
    record.selectedReceipt = CloudDictationReceipt{CloudDictationReference{kEpoch, kOperation}, kVersion};
    record.discardRequested = false;
    record.historyCreatedAt = ReferenceDate{786297300.5};
    record.historyDurationSeconds = 12.34;
    return record;
}

TEST(CloudDictationRecords, PendingRecordWritesEveryPresentFieldInOrderAndReadsItBack) {
    const auto record = fullRecord();
    const std::string ref =
        R"({"epoch":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","operation_id":"0A1B2C3D-4E5F-4061-8273-849506172839"})";
    EXPECT_EQ(
        record.jsonText().value(),
        R"({"requestID":"99999999-8888-4777-8666-555544443333","reference":)" + ref +
            R"(,"expiresAt":786297600.123456,"expectsInsertionFormatting":true,)"
            R"("durableVersion":"11111111-2222-4333-8444-555555555555","wireVersion":2,"selectedReceipt":{"reference":)" +
            ref +
            R"(,"version":"11111111-2222-4333-8444-555555555555"},"discardRequested":false,)"
            R"("historyCreatedAt":786297300.5,"historyDurationSeconds":12.34})");
    EXPECT_EQ(decode<CloudDictationPendingRecord>(record.jsonText().value()).value(), record);
}

TEST(CloudDictationRecords, MinimalPendingRecordKeepsOnlyItsThreeKeys) {
    const std::string text =
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":786297600,"expectsInsertionFormatting":false})";
    const auto record = decode<CloudDictationPendingRecord>(text);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->reference || record->durableVersion || record->wireVersion || record->selectedReceipt ||
                 record->discardRequested || record->historyCreatedAt || record->historyDurationSeconds);
    EXPECT_EQ(record->jsonText().value(), text);
}

TEST(CloudDictationRecords, NullOptionalReadsAsAbsentWhichDiffersFromFalse) {
    const auto record = decode<CloudDictationPendingRecord>(
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":1,"expectsInsertionFormatting":false,"discardRequested":null,"reference":null})");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->discardRequested.has_value());
    auto withFalse = *record;
    withFalse.discardRequested = false;
    EXPECT_NE(*record, withFalse);
}

TEST(CloudDictationRecords, PendingRecordDecodingFailsWhole) {
    const std::vector<std::string> cases = {
        R"({"expiresAt":1,"expectsInsertionFormatting":false})",
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expectsInsertionFormatting":false})",
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":1})",
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":"2024-01-01T00:00:00Z","expectsInsertionFormatting":false})",
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":1,"expectsInsertionFormatting":"yes"})",
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":1,"expectsInsertionFormatting":false,"wireVersion":2.5})",
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":1,"expectsInsertionFormatting":false,"discardRequested":0})",
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":1,"expectsInsertionFormatting":false,"reference":{"epoch":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})",
        R"({"requestID":"99999999-8888-4777-8666-555544443333","expiresAt":1,"expectsInsertionFormatting":false,"durableVersion":"x"})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode<CloudDictationPendingRecord>(text));
    }
}

TEST(CloudDictationRecords, PendingRecordsThatDifferOnlyInDurationAreNotEqual) {
    auto a = fullRecord();
    auto b = fullRecord();
    EXPECT_EQ(a, b);
    b.historyDurationSeconds = 12.340000000000002;
    EXPECT_NE(a, b);
    b = fullRecord();
    b.expiresAt = b.expiresAt.advanced(1e-6);
    EXPECT_NE(a, b);
}

TEST(CloudDictationRecords, APreparedRecordExpiresAfterTheDeadlinePlusGrace) {
    const ReferenceDate created{700000000.0};
    const auto record = CloudDictationPendingRecord::prepared(kRequest, CloudDictationReference{kEpoch, kOperation},
                                                              created, 19.5, true, 4.25);
    EXPECT_EQ(record.expiresAt, ReferenceDate{700000319.5});
    EXPECT_EQ(record.wireVersion, 2);
    EXPECT_TRUE(record.expectsInsertionFormatting);
    EXPECT_EQ(record.historyCreatedAt, created);
    EXPECT_EQ(record.historyDurationSeconds, 4.25);
    EXPECT_FALSE(record.durableVersion || record.selectedReceipt || record.discardRequested);
}

TEST(CloudDictationRecords, NonFiniteDatesAreRefusedWhenEncoding) {
    auto record = fullRecord();
    record.historyDurationSeconds = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(record.jsonText());
    record = fullRecord();
    record.expiresAt = ReferenceDate{std::numeric_limits<double>::quiet_NaN()};
    EXPECT_FALSE(record.jsonText());
}

TEST(ReferenceDate, ConvertsToAndFromTheWallClock) {
    const auto unixEpochPlus2001 = concurrency::WallInstant(std::chrono::seconds(978307200));
    EXPECT_EQ(ReferenceDate::fromWall(unixEpochPlus2001), ReferenceDate{0.0});
    EXPECT_EQ(ReferenceDate{86400.0}.toWall(), unixEpochPlus2001 + std::chrono::hours(24));
    EXPECT_LT(ReferenceDate{1.0}, ReferenceDate{2.0});
}

} // namespace
} // namespace orvane
