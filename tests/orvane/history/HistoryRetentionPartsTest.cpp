/*
 * Tests how the retention part producer turns the victims found by the archive index cursor into
 * bounded deletion parts, and how it adds one extra part built from the extras once the walk ends.
 * It also tests that unfinished recoveries are preserved only when history is off, and how
 * applying a part updates the index. The fixture creates the history directory and opens the index
 * in its constructor. indexPartsEntry puts rows into that index at 100 bytes each, producerFor
 * wraps a cursor at kPartsNow, and drain pulls parts until next() returns nothing.
 */
#include "HistoryPolicyChangeTestSupport.h"

#include "orvane/history/HistoryRetentionParts.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using namespace testsupport;

// A fixed reference time, so that entry ages and cursor decisions do not depend on the clock.
constexpr double kPartsNow = 800'000'000;

class HistoryRetentionPartsTest : public PolicyChangeFixture {
protected:
    HistoryRetentionPartsTest() {
        // The history directory has to exist before the index is opened over the namespace root.
        outboxMakeDirectory(historyDirectory());
        index_ = HistoryArchiveIndex::open(boundary_, namespaceRoot(), capacity(), false);
    }

    // The narrowing cast alone would make n = 300 collide with n = 44, since 300 casts to 44; byte
    // 14 therefore carries the high part, 300 >> 8 = 1, which keeps all 300 ids distinct.
    static platform::Uuid partsID(std::size_t n) {
        platform::Uuid id = outboxRequestID(static_cast<std::uint8_t>(n));
        id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
        return id;
    }
    // Entry n is n minutes old, so the walk meets them in the order of n.
    DictationHistoryEntry indexPartsEntry(std::size_t n, bool unfinished = false) {
        // An unfinished entry gets an empty transcript and a waiting recovery; finished ones get
        // text.
        auto entry = historyStoreEntry(0, unfinished ? "" : "текст", 16, kPartsNow - 60.0 * static_cast<double>(n));
        entry.id = partsID(n);
        if (unfinished) {
            entry.recovery = HistoryRecovery{std::nullopt, HistoryRecovery::Status::waiting};
        }
        // Every row is indexed at 100 bytes, which is where the byte totals such as 44 * 100 come
        // from.
        index_->upsert(HistoryEntryMetadata::of(entry), 100);
        return entry;
    }
    // The cursor has an unlimited storage limit, so only the policy picks victims; policy.enabled
    // tells the producer whether history is being switched off.
    HistoryRetentionPartProducer producerFor(const HistoryStoragePolicyV2& policy, HistoryRetentionExtras extras = {}) {
        return HistoryRetentionPartProducer(
            index_->actionCursor(policy, HistoryStorageLimit::unlimited, {}, ReferenceDate{kPartsNow}), policy.enabled,
            std::move(extras));
    }
    static std::vector<HistoryPolicyProducedPart> drain(HistoryRetentionPartProducer& producer) {
        std::vector<HistoryPolicyProducedPart> parts;
        while (auto part = producer.next()) {
            parts.push_back(std::move(*part));
        }
        // Once exhausted, the producer must keep returning nothing.
        EXPECT_FALSE(producer.next().has_value());
        return parts;
    }

    std::shared_ptr<HistoryArchiveIndex> index_;
};

TEST_F(HistoryRetentionPartsTest, ThreeHundredDeletionsAreCutIntoPartsOf128And128And44) {
    for (std::size_t n = 1; n <= 300; ++n) {
        indexPartsEntry(n);
    }
    // With the false argument, history is switched off, as the third test shows, so all 300
    // entries become deletions: 128 + 128 + 44 = 300.
    auto producer = producerFor(policyChangeTarget(HistoryRetentionPolicy::forever, HistoryAudioPolicy::legacy, false));
    const auto parts = drain(producer);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].part.deleteIDs.size(), 128u);
    EXPECT_EQ(parts[1].part.deleteIDs.size(), 128u);
    EXPECT_EQ(parts[2].part.deleteIDs.size(), 44u);
    EXPECT_EQ(parts[2].textCount, 44);
    EXPECT_EQ(parts[2].bytes, 44 * 100);
    // Sorted within each part by their upper-case text.
    for (const auto& produced : parts) {
        std::vector<std::string> texts;
        for (const auto& id : produced.part.deleteIDs) {
            texts.push_back(id.upperString());
        }
        EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    }
}

// Entry 1 fills the walk's one part; the extras then form exactly one more part after it.
TEST_F(HistoryRetentionPartsTest, TheExtraPartComesOnceAfterTheWalkAndOnlyWithContent) {
    indexPartsEntry(1);
    HistoryRetentionExtras extras;
    extras.candidates = {partsID(900), partsID(901)};
    extras.unfinished = {partsID(901), partsID(5)};
    extras.residueIDs = {partsID(950), partsID(940)};
    extras.bytes = 777;
    auto producer =
        producerFor(policyChangeTarget(HistoryRetentionPolicy::forever, HistoryAudioPolicy::legacy, false), extras);
    const auto parts = drain(producer);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].part.deleteIDs, std::vector{partsID(1)});
    const auto& last = parts[1];
    EXPECT_EQ(last.part.deleteIDs, extras.candidates);
    // Only 901 is both a candidate and unfinished; 5 is unfinished but not a candidate, so it is
    // not preserved.
    EXPECT_EQ(last.part.preserveJournalIDs, std::vector{partsID(901)});
    // Residue ids come out sorted (940 before 950), while deleteIDs keep the candidates' given
    // order.
    EXPECT_EQ(last.part.outboxResidueIDs, (std::vector{partsID(940), partsID(950)}));
    EXPECT_TRUE(last.part.audioIDs.empty());
    EXPECT_EQ(last.textCount, 2);
    EXPECT_EQ(last.audioCount, 0);
    // The byte total of the extra part is taken from extras.bytes, not from 100 per row.
    EXPECT_EQ(last.bytes, 777);

    // With history kept on and retention forever, entry 1 is no victim, and empty extras add no
    // part, so nothing at all is produced.
    auto nothingExtra = producerFor(policyChangeTarget(HistoryRetentionPolicy::forever));
    EXPECT_TRUE(drain(nothingExtra).empty());
}

TEST_F(HistoryRetentionPartsTest, UnfinishedRecoveriesArePreservedOnlyWhenHistoryIsSwitchedOff) {
    indexPartsEntry(1, true);
    indexPartsEntry(2);
    auto off = producerFor(policyChangeTarget(HistoryRetentionPolicy::forever, HistoryAudioPolicy::legacy, false));
    const auto offParts = drain(off);
    ASSERT_EQ(offParts.size(), 1u);
    // With history off, the unfinished entry 1 is still deleted along with entry 2, but its
    // journal is preserved.
    EXPECT_EQ(offParts[0].part.preserveJournalIDs, std::vector{partsID(1)});

    indexPartsEntry(3);
    // Kept on: the unfinished recovery is not a victim at all, and nothing is preserved.
    HistoryStoragePolicyV2 none = policyChangeTarget(HistoryRetentionPolicy::forever, HistoryAudioPolicy::none);
    auto on = producerFor(none);
    const auto onParts = drain(on);
    ASSERT_EQ(onParts.size(), 1u);
    EXPECT_TRUE(onParts[0].part.preserveJournalIDs.empty());
    // Audio ids come out in ascending order, and audioCount matches their number.
    EXPECT_EQ(onParts[0].part.audioIDs, (std::vector{partsID(2), partsID(3)}));
    EXPECT_EQ(onParts[0].audioCount, 2);
}

TEST_F(HistoryRetentionPartsTest, TheIndexFollowsAnAppliedPart) {
    auto deleted = indexPartsEntry(1);
    auto stripped = indexPartsEntry(2);
    auto vanished = indexPartsEntry(3);
    auto rewritten = stripped.withoutAudio();
    putHistoryEntry(rewritten);
    // The first list is deleted from the index; the second is re-read from disk after stripping.
    // No file was put for vanished, and it leaves the index.
    applyRetentionPartToIndex({deleted.id}, {stripped.id, vanished.id}, *index_, boundary_, historyDirectory());
    EXPECT_FALSE(index_->contains(deleted.id));
    EXPECT_FALSE(index_->contains(vanished.id));
    const auto row = index_->metadata(stripped.id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->audioRetained, std::optional<bool>(false));
    // The disk size stored for the stripped row is the size of its rewritten JSON file.
    EXPECT_EQ(index_->diskBytes(stripped.id),
              static_cast<std::int64_t>(fs::file_size(historyDirectory() / (stripped.id.upperString() + ".json"))));

    // An undecodable file among the stripped ids makes the whole apply throw RecordDecodeError.
    outboxWriteRaw(historyDirectory() / (stripped.id.upperString() + ".json"), "{not json");
    EXPECT_THROW(applyRetentionPartToIndex({}, {stripped.id}, *index_, boundary_, historyDirectory()),
                 RecordDecodeError);
}

} // namespace
} // namespace orvane
