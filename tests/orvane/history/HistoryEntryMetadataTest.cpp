/*
 * Checks how HistoryEntryMetadata::of builds metadata from a DictationHistoryEntry, how encoded()
 * writes it and how decode() reads it back, and how isInHistoryOrder sorts items. Each test starts
 * from the same fully set entry and changes only the field under test. The encoding tests fix the
 * exact JSON text and require it to match recordjson::writeDefault of toJson() byte for byte.
 */
#include "orvane/history/HistoryEntryMetadata.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace orvane {
namespace {

// Every copied field is set, each optional one included, so a later reset is visible. The
// transcript is empty and, as the expected JSON shows, is not carried into the metadata. The id is
// parsed from lower-case text but is written in upper case.
DictationHistoryEntry metadataSourceEntry() {
    DictationHistoryEntry entry;
    entry.id = *platform::Uuid::parse("6f9619ff-8b86-4011-b42d-00c04fc96401");
    entry.createdAt = ReferenceDate{757'382'400.5};
    entry.transcript = "";
    entry.recovery = HistoryRecovery{42, HistoryRecovery::Status::failed};
    entry.durationSeconds = 4.25;
    entry.audioFileSizeBytes = 2048;
    entry.audioRetained = true;
    entry.createdAtIsKnown = false;
    return entry;
}

TEST(HistoryEntryMetadata, IsDerivedFieldByFieldWithTheUnfinishedRecoveryFlag) {
    const auto entry = metadataSourceEntry();
    const auto metadata = HistoryEntryMetadata::of(entry);
    EXPECT_EQ(metadata.id, entry.id);
    EXPECT_EQ(metadata.createdAt, entry.createdAt);
    EXPECT_EQ(metadata.durationSeconds, 4.25);
    EXPECT_EQ(metadata.audioFileSizeBytes, 2048);
    EXPECT_EQ(metadata.audioRetained, true);
    EXPECT_EQ(metadata.recovery, entry.recovery);
    // A recovery in the failed status gives an isUnfinishedRecovery of true when of() builds the
    // metadata.
    EXPECT_TRUE(metadata.isUnfinishedRecovery);
    EXPECT_EQ(metadata.createdAtIsKnown, false);
}

TEST(HistoryEntryMetadata, RoundTripsAndKeepsAProcessingRecovery) {
    auto metadata = HistoryEntryMetadata::of(metadataSourceEntry());
    // The status changes after of() has run. The expected text below writes "processing" while the
    // flag is still true.
    metadata.recovery->status = HistoryRecovery::Status::processing;
    const auto encoded = metadata.encoded().value();
    // Keys come in this fixed order, with the id in upper case and no transcript. A change of
    // order, casing or number form changes the bytes the index keeps.
    EXPECT_EQ(encoded, R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC96401","createdAt":757382400.5,)"
                       R"("durationSeconds":4.25,"audioFileSizeBytes":2048,"audioRetained":true,)"
                       R"("recovery":{"contextWord":42,"status":"processing"},"isUnfinishedRecovery":true,)"
                       R"("createdAtIsKnown":false})");
    EXPECT_EQ(HistoryEntryMetadata::decode(encoded).value(), metadata);
}

// The index writes items directly; they must stay the bytes the default encoder writes of the JSON value.
TEST(HistoryEntryMetadata, TheItemIsTheDefaultEncodingOfItsJsonValue) {
    const auto base = HistoryEntryMetadata::of(metadataSourceEntry());
    const auto with = [&](auto change) {
        auto metadata = base;
        change(metadata);
        return metadata;
    };
    const std::vector<std::pair<const char*, HistoryEntryMetadata>> cases{
        {"every field", base},
        {"no optional field", with([](auto& m) {
             // The optional fields become absent. isUnfinishedRecovery is a plain flag, so it is
             // set to false instead of reset.
             m.audioRetained.reset();
             m.recovery.reset();
             m.createdAtIsKnown.reset();
             m.isUnfinishedRecovery = false;
         })},
        {"recovery without a context word", with([](auto& m) { m.recovery = HistoryRecovery{}; })},
        {"negative zero and whole numbers", with([](auto& m) {
             m.createdAt = ReferenceDate{-0.0};
             m.durationSeconds = 3.0;
         })},
        {"exponent forms", with([](auto& m) {
             m.createdAt = ReferenceDate{1.5e17};
             m.durationSeconds = 2.5e-7;
         })},
        {"negative time and the largest size", with([](auto& m) {
             m.createdAt = ReferenceDate{-978'307'200.125};
             m.audioFileSizeBytes = std::numeric_limits<std::int64_t>::max();
         })},
        {"audio gone, time unknown", with([](auto& m) {
             m.audioRetained = false;
             m.createdAtIsKnown = true;
         })},
    };
    // Every case must encode, must equal the default writer's bytes for its JSON value, and must
    // decode back to an equal value.
    for (const auto& [name, metadata] : cases) {
        const auto json = metadata.toJson();
        ASSERT_TRUE(json.has_value()) << name;
        EXPECT_EQ(metadata.encoded().value(), recordjson::writeDefault(*json).value()) << name;
        EXPECT_EQ(HistoryEntryMetadata::decode(metadata.encoded().value()).value(), metadata) << name;
    }
    // A non-finite duration or time cannot be written as JSON, so encoded() gives no value.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(with([&](auto& m) { m.durationSeconds = bad; }).encoded().has_value());
        EXPECT_FALSE(with([&](auto& m) { m.createdAt = ReferenceDate{bad}; }).encoded().has_value());
    }
}

// This item has an id, a time, a duration and a size but no isUnfinishedRecovery, and it is
// refused. The entry document below has the same fields plus a transcript and decodes, so only the
// metadata format needs the flag.
TEST(HistoryEntryMetadata, AnItemWithoutTheUnfinishedRecoveryFlagDoesNotDecode) {
    const auto decoded = HistoryEntryMetadata::decode(
        R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC96401","createdAt":1,"durationSeconds":1,"audioFileSizeBytes":0})");
    EXPECT_FALSE(decoded.has_value());
    const auto entry = DictationHistoryEntry::fromJson(Json::parse(
        R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC96401","createdAt":1,"transcript":"a","durationSeconds":1,"audioFileSizeBytes":0})"));
    EXPECT_TRUE(entry.has_value());
}

TEST(HistoryEntryMetadata, HistoryOrderIsNewestFirstThenIdText) {
    auto newer = HistoryEntryMetadata::of(metadataSourceEntry());
    auto older = newer;
    older.createdAt = ReferenceDate{newer.createdAt.secondsSinceReferenceDate - 1};
    EXPECT_TRUE(isInHistoryOrder(newer, older));
    EXPECT_FALSE(isInHistoryOrder(older, newer));

    auto sameTime = newer;
    // This id has the same time and differs only in its last character. "…401" sorts before "…40A"
    // by id text because '1' comes before 'A'.
    sameTime.id = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC9640A");
    EXPECT_TRUE(isInHistoryOrder(newer, sameTime));
    EXPECT_FALSE(isInHistoryOrder(sameTime, newer));
    // The order is strict: an item never comes before itself.
    EXPECT_FALSE(isInHistoryOrder(newer, newer));
    // Entries and metadata compare alike.
    EXPECT_TRUE(isInHistoryOrder(metadataSourceEntry(), older));
}

} // namespace
} // namespace orvane
