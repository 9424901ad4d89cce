/*
 * Checks the rules that keep track of pending cloud dictations. These cover admitting a prepared
 * record under a cap of four, merging a repeat preparation into the held record, and adopting
 * journal records. They also cover replay order, choosing and pinning the receipt to acknowledge,
 * classifying a fetched answer, and building the history entry it yields. Records and receipts
 * live in two maps keyed by request ID, and admission prunes both together. Helpers derive every
 * ID from a small integer and every expiry from seconds after the fixed `kCloudRecordsNow`, so
 * expiry comparisons never depend on the real clock.
 */
#include "orvane/session/rules/CloudDeliveryRecords.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

// Byte 0 is fixed and byte 15 carries `n`, so distinct `n` values below 256 give distinct IDs.
// References use 100+n and 150+n, and receipt versions use 200+version, so they stay apart from
// the request IDs 1 to 99 used here.
platform::Uuid cloudRecordsUuid(int n) {
    platform::Uuid id;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    id.bytes[0] = 0xC1;
    return id;
}

// A fixed instant that every expiry and creation time in these tests is measured from.
constexpr ReferenceDate kCloudRecordsNow{800'000'000.0};

CloudDictationReference cloudRecordsReference(int n) {
    return {cloudRecordsUuid(100 + n), cloudRecordsUuid(150 + n)};
}

// With `withReference` the record gets the reference derived from the same `n`, so re-preparing ID
// 1 with a reference yields the same reference each time.
CloudDictationPendingRecord cloudRecordsRecord(int n, double expiresInSeconds, bool withReference = false) {
    CloudDictationPendingRecord record;
    record.requestID = cloudRecordsUuid(n);
    record.expiresAt = kCloudRecordsNow.advanced(expiresInSeconds);
    if (withReference) {
        record.reference = cloudRecordsReference(n);
    }
    return record;
}

CloudDictationReceipt cloudRecordsReceipt(int n, int version) {
    return {cloudRecordsReference(n), cloudRecordsUuid(200 + version)};
}

CloudDeliveryRecordMap cloudRecordsMapOf(std::initializer_list<CloudDictationPendingRecord> records) {
    CloudDeliveryRecordMap map;
    for (const auto& record : records) {
        map.emplace(record.requestID, record);
    }
    return map;
}

// Four unexpired records fill the cap, so a fifth request ID is refused with `overCapacity` and
// the map is left unchanged. Re-preparing an ID already held (3) is admitted without growing the
// map. Once record 2 expires at exactly now, admission prunes it and its receipt, freeing the slot
// for 5.
TEST(CloudDeliveryRecords, AFifthUnsettledDictationIsRefusedUntilOneOfTheFourExpires) {
    auto records = cloudRecordsMapOf(
        {cloudRecordsRecord(1, 60), cloudRecordsRecord(2, 60), cloudRecordsRecord(3, 60), cloudRecordsRecord(4, 60)});
    CloudDeliveryReceiptMap receipts;
    // Record 2 is the only one with a receipt, so an empty receipt map later proves the receipt
    // was pruned with its record.
    receipts.emplace(cloudRecordsUuid(2), CloudDeliveryReceiptEntry{cloudRecordsReceipt(2, 1), CloudResultOwner::ram});

    const auto fifth = admitPreparedCloudRecord(records, receipts, cloudRecordsRecord(5, 60), kCloudRecordsNow);
    ASSERT_FALSE(fifth);
    EXPECT_EQ(fifth.error(), CloudRecordRefusal::overCapacity);
    EXPECT_EQ(records.size(), 4U);
    EXPECT_FALSE(records.contains(cloudRecordsUuid(5)));

    // Same request ID as a held record, so it replaces rather than adds and the cap is not hit.
    EXPECT_TRUE(admitPreparedCloudRecord(records, receipts, cloudRecordsRecord(3, 90, true), kCloudRecordsNow));
    EXPECT_EQ(records.size(), 4U);

    // Expiring exactly now counts as expired; its receipt goes with it.
    records.at(cloudRecordsUuid(2)).expiresAt = kCloudRecordsNow;
    const auto admitted = admitPreparedCloudRecord(records, receipts, cloudRecordsRecord(5, 60), kCloudRecordsNow);
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->requestID, cloudRecordsUuid(5));
    EXPECT_FALSE(records.contains(cloudRecordsUuid(2)));
    EXPECT_TRUE(receipts.empty());
}

// Once `discardRequested` is set, a new preparation for that ID is refused with
// `discardRequested`, even with a later expiry and a reference, and the held record stays exactly
// as it was.
TEST(CloudDeliveryRecords, AnAbandonedDictationIsNeverRevivedByAnotherPreparation) {
    auto abandoned = cloudRecordsRecord(1, 60);
    abandoned.discardRequested = true;
    auto records = cloudRecordsMapOf({abandoned});
    CloudDeliveryReceiptMap receipts;

    const auto result = admitPreparedCloudRecord(records, receipts, cloudRecordsRecord(1, 120, true), kCloudRecordsNow);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CloudRecordRefusal::discardRequested);
    EXPECT_EQ(records.at(cloudRecordsUuid(1)), abandoned);
}

// When the incoming preparation has no reference, the held record wins if it has a reference or
// expires strictly earlier, and a tie goes to the incoming one. The winner supplies the expiry and
// `expectsInsertionFormatting`. For example, held at +60 and incoming at +300 gives an expiry of
// now+60 and the held record's `false` formatting flag. The reference is always the held one.
TEST(CloudDeliveryRecords, APreparationWithoutReferenceKeepsTheHeldRecordWhenItHasOneOrExpiresEarlier) {
    struct Case {
        std::string label;
        bool existingHasReference;
        double existingExpiry;
        double incomingExpiry;
        bool existingWins;
    };
    const std::vector<Case> cases{
        {"held record has a reference", true, 300, 60, true},
        {"neither has one, held expires earlier", false, 60, 300, true},
        {"neither has one, held expires later", false, 300, 60, false},
        {"neither has one, same expiry", false, 60, 60, false},
    };
    for (const auto& c : cases) {
        const auto existing = cloudRecordsRecord(1, c.existingExpiry, c.existingHasReference);
        auto incoming = cloudRecordsRecord(1, c.incomingExpiry);
        // Only the incoming record sets this flag, so its value shows which side won.
        incoming.expectsInsertionFormatting = true;
        const auto merged = mergePreparedCloudRecord(incoming, existing);
        EXPECT_EQ(merged.expiresAt, c.existingWins ? existing.expiresAt : incoming.expiresAt) << c.label;
        EXPECT_EQ(merged.expectsInsertionFormatting, !c.existingWins) << c.label;
        EXPECT_EQ(merged.reference, existing.reference) << c.label;
    }
}

// An incoming record with a different reference still supplies its expiry and `wireVersion`. The
// held `selectedReceipt`, `durableVersion` and `discardRequested` survive the merge.
TEST(CloudDeliveryRecords, APreparationWithANewReferenceKeepsWhatTheHeldRecordAlreadySettled) {
    auto existing = cloudRecordsRecord(1, 60, true);
    existing.selectedReceipt = cloudRecordsReceipt(1, 1);
    existing.durableVersion = cloudRecordsUuid(201);
    existing.discardRequested = false;
    auto incoming = cloudRecordsRecord(1, 300);
    incoming.reference = cloudRecordsReference(9);
    incoming.wireVersion = 2;

    const auto merged = mergePreparedCloudRecord(incoming, existing);
    EXPECT_EQ(merged.expiresAt, incoming.expiresAt);
    EXPECT_EQ(merged.wireVersion, std::optional<std::int64_t>(2));
    EXPECT_EQ(merged.selectedReceipt, existing.selectedReceipt);
    EXPECT_EQ(merged.durableVersion, existing.durableVersion);
    EXPECT_EQ(merged.discardRequested, std::optional<bool>(false));
    // The held record has a selected receipt, so its reference is kept over the incoming reference
    // 9.
    EXPECT_EQ(merged.reference, existing.reference) << "a selected receipt pins its reference";

    existing.selectedReceipt.reset();
    // With no selected receipt, the incoming reference replaces the held one.
    EXPECT_EQ(mergePreparedCloudRecord(incoming, existing).reference, incoming.reference);
}

// Journal records are taken in journal order until the map holds four, and a journal record never
// replaces one already held under its ID. In the partial case the map holds {2, 7}: record 1 is
// added, 2 is skipped because it is held, and 3 is added to reach four, so 4 is left out.
TEST(CloudDeliveryRecords, JournalRecordsAreAdoptedInOrderUpToFourAndNeverOverAHeldRecord) {
    const std::vector<CloudDictationPendingRecord> journal{cloudRecordsRecord(1, 10), cloudRecordsRecord(2, 20),
                                                           cloudRecordsRecord(3, 30), cloudRecordsRecord(4, 40)};
    CloudDeliveryRecordMap empty;
    // Starting empty, all four journal records fit.
    adoptJournalCloudRecords(empty, journal);
    EXPECT_EQ(empty.size(), 4U);

    auto full = cloudRecordsMapOf(
        {cloudRecordsRecord(5, 1), cloudRecordsRecord(6, 1), cloudRecordsRecord(7, 1), cloudRecordsRecord(8, 1)});
    // The map is already at four, so nothing is adopted.
    adoptJournalCloudRecords(full, journal);
    EXPECT_FALSE(full.contains(cloudRecordsUuid(1)));
    EXPECT_EQ(full.size(), 4U);

    auto held = cloudRecordsRecord(2, 999, true);
    auto partial = cloudRecordsMapOf({held, cloudRecordsRecord(7, 1)});
    adoptJournalCloudRecords(partial, journal);
    EXPECT_EQ(partial.size(), 4U);
    EXPECT_EQ(partial.at(cloudRecordsUuid(2)), held);
    EXPECT_TRUE(partial.contains(cloudRecordsUuid(1)));
    EXPECT_TRUE(partial.contains(cloudRecordsUuid(3)));
    EXPECT_FALSE(partial.contains(cloudRecordsUuid(4)));
}

// Replay order is ascending expiry: +10, +20, +200 and +300 give request IDs 2, 4, 3 and 1,
// whatever order the map holds them in.
TEST(CloudDeliveryRecords, AReplayVisitsTheEarliestExpiryFirst) {
    const auto records = cloudRecordsMapOf(
        {cloudRecordsRecord(1, 300), cloudRecordsRecord(2, 10), cloudRecordsRecord(3, 200), cloudRecordsRecord(4, 20)});
    std::vector<platform::Uuid> order;
    for (const auto& record : cloudRecordsInReplayOrder(records)) {
        order.push_back(record.requestID);
    }
    EXPECT_EQ(order, (std::vector{cloudRecordsUuid(2), cloudRecordsUuid(4), cloudRecordsUuid(3), cloudRecordsUuid(1)}));
}

// A record with a `durableVersion` always acknowledges the receipt built from its own reference
// and that version, with `durable` false, whatever entry is present. Otherwise the owner of the
// received entry decides. No entry means fetch, and `awaitingHistory` means wait with no receipt.
// `ram` acknowledges the received receipt, not durable, and `durable` acknowledges it as durable.
TEST(CloudDeliveryRecords, TheReceiptToAcknowledgeFollowsTheRecordThenTheOwnerOfTheLocalCopy) {
    using Kind = CloudReceiptChoice::Kind;
    auto settledRecord = cloudRecordsRecord(1, 60, true);
    settledRecord.durableVersion = cloudRecordsUuid(207);
    // Built from the record's reference and its durable version 207, which is what the durable
    // cases expect back.
    const CloudDictationReceipt settledReceipt{*settledRecord.reference, cloudRecordsUuid(207)};
    const auto received = cloudRecordsReceipt(1, 3);
    struct Case {
        std::string label;
        CloudDictationPendingRecord record;
        std::optional<CloudDeliveryReceiptEntry> entry;
        Kind kind;
        std::optional<CloudDictationReceipt> receipt;
        bool durable;
    };
    const std::vector<Case> cases{
        {"nothing received", cloudRecordsRecord(1, 60), std::nullopt, Kind::fetch, std::nullopt, false},
        {"on its way into history", cloudRecordsRecord(1, 60),
         CloudDeliveryReceiptEntry{received, CloudResultOwner::awaitingHistory}, Kind::awaitHistory, std::nullopt,
         false},
        {"held in memory", cloudRecordsRecord(1, 60), CloudDeliveryReceiptEntry{received, CloudResultOwner::ram},
         Kind::acknowledge, received, false},
        {"staged on disk", cloudRecordsRecord(1, 60), CloudDeliveryReceiptEntry{received, CloudResultOwner::durable},
         Kind::acknowledge, received, true},
        {"record already durable", settledRecord, std::nullopt, Kind::acknowledge, settledReceipt, false},
        {"record already durable, receipt awaiting history", settledRecord,
         CloudDeliveryReceiptEntry{received, CloudResultOwner::awaitingHistory}, Kind::acknowledge, settledReceipt,
         false},
    };
    for (const auto& c : cases) {
        const auto choice = chooseCloudReceipt(c.record, c.entry);
        EXPECT_EQ(choice.kind, c.kind) << c.label;
        EXPECT_EQ(choice.receipt, c.receipt) << c.label;
        EXPECT_EQ(choice.durable, c.durable) << c.label;
    }
}

// Selecting stores the receipt and pins the record's reference to the receipt's. A durable choice
// also sets `durableVersion` to the receipt's version. Selecting the same receipt again is
// allowed, but a record pinned to another receipt, or a default-constructed choice, is refused.
TEST(CloudDeliveryRecords, OnlyTheReceiptOnceSelectedMayBeAcknowledged) {
    const auto receipt = cloudRecordsReceipt(1, 1);
    const CloudReceiptChoice inMemory{CloudReceiptChoice::Kind::acknowledge, receipt, false};
    const CloudReceiptChoice onDisk{CloudReceiptChoice::Kind::acknowledge, receipt, true};

    const auto fresh = cloudRecordsRecord(1, 60);
    const auto selected = cloudRecordSelectingReceipt(fresh, inMemory);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->selectedReceipt, receipt);
    EXPECT_EQ(selected->reference, receipt.reference);
    EXPECT_FALSE(selected->durableVersion);

    const auto durable = cloudRecordSelectingReceipt(fresh, onDisk);
    ASSERT_TRUE(durable);
    EXPECT_EQ(durable->durableVersion, receipt.version);

    EXPECT_TRUE(cloudRecordSelectingReceipt(*selected, inMemory)) << "the same receipt again";
    auto other = fresh;
    other.selectedReceipt = cloudRecordsReceipt(1, 2);
    EXPECT_FALSE(cloudRecordSelectingReceipt(other, inMemory));
    EXPECT_FALSE(cloudRecordSelectingReceipt(fresh, CloudReceiptChoice{}));
}

// The recovery state is checked first: pending maps to `stillPending` and unavailable maps to
// `unavailable`. A ready answer without a receipt maps to `readyWithoutReceipt`. Suppressed
// silence or empty text leaves nothing to keep. With history enabled, text is admitted even past
// the late-copy limit. With history disabled, text of up to `kLateCloudCopyTextLimitBytes` is
// offered as a late copy, and one byte more is too large to offer.
TEST(CloudDeliveryRecords, AFetchedAnswerIsClassifiedByStateReceiptContentAndHistory) {
    using Action = RecoveredCloudResultAction;
    auto response = [](std::string text, bool receipt, bool silence) {
        TranscriptionResponse value;
        value.text = std::move(text);
        value.suppressedSilence = silence;
        if (receipt) {
            value.deliveryReceipt = cloudRecordsReceipt(1, 1);
        }
        return CloudDictationRecoveryResult::ready(value);
    };
    // Exactly at the byte limit, so `longest + "a"` is the smallest text over it.
    const std::string longest(kLateCloudCopyTextLimitBytes, 'a');
    struct Case {
        std::string label;
        CloudDictationRecoveryResult result;
        bool historyEnabled;
        Action action;
    };
    const std::vector<Case> cases{
        {"pending", CloudDictationRecoveryResult::pending(), true, Action::stillPending},
        {"unavailable", CloudDictationRecoveryResult::unavailable(), true, Action::unavailable},
        {"no receipt", response("текст", false, false), true, Action::readyWithoutReceipt},
        {"silence", response("текст", true, true), true, Action::nothingToKeep},
        {"empty text", response("", true, false), false, Action::nothingToKeep},
        {"history enabled", response(longest + "a", true, false), true, Action::admitToHistory},
        {"history disabled", response(longest, true, false), false, Action::offerLateCopy},
        {"history disabled, too long", response(longest + "a", true, false), false, Action::tooLargeToOffer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyRecoveredCloudResult(c.result, c.historyEnabled), c.action) << c.label;
    }
}

// With no existing entry and no history times on the record, the entry dates from
// `kDistantPastReferenceDate`, is marked not known, lasts 0 seconds and keeps no audio. Times
// stored on the record are used next, but then `createdAtIsKnown` is left empty rather than
// `false`. An existing history entry's creation time, known flag and duration win over the
// record's.
TEST(CloudDeliveryRecords, AFetchedResultTakesItsTimesFromTheExistingEntryElseFromTheRecord) {
    auto record = cloudRecordsRecord(1, 60);
    TranscriptionResponse response;
    response.text = "готово";
    response.rawText = "готово сырое";

    const auto unknown = recoveredCloudHistoryEntry(record, std::nullopt, response);
    EXPECT_EQ(unknown.id, record.requestID);
    EXPECT_EQ(unknown.createdAt, kDistantPastReferenceDate);
    EXPECT_EQ(unknown.createdAtIsKnown, std::optional<bool>(false));
    EXPECT_EQ(unknown.durationSeconds, 0.0);
    EXPECT_EQ(unknown.transcript, "готово");
    EXPECT_EQ(unknown.rawTranscript, response.rawText);
    EXPECT_EQ(unknown.audioRetained, std::optional<bool>(false));
    EXPECT_EQ(unknown.audioFileSizeBytes, 0);
    EXPECT_FALSE(unknown.recovery);

    record.historyCreatedAt = kCloudRecordsNow;
    record.historyDurationSeconds = 4.5;
    const auto fromRecord = recoveredCloudHistoryEntry(record, std::nullopt, response);
    EXPECT_EQ(fromRecord.createdAt, kCloudRecordsNow);
    EXPECT_FALSE(fromRecord.createdAtIsKnown);
    EXPECT_EQ(fromRecord.durationSeconds, 4.5);

    DictationHistoryEntry existing;
    existing.createdAt = kCloudRecordsNow.advanced(-30);
    existing.createdAtIsKnown = true;
    existing.durationSeconds = 7.0;
    const auto fromEntry = recoveredCloudHistoryEntry(record, existing, response);
    EXPECT_EQ(fromEntry.createdAt, existing.createdAt);
    EXPECT_EQ(fromEntry.createdAtIsKnown, std::optional<bool>(true));
    EXPECT_EQ(fromEntry.durationSeconds, 7.0);
}

// Stage texts reach the recovered entry only while they are valid for the record's request ID;
// after the ID is changed to 99 they are dropped.
TEST(CloudDeliveryRecords, StageTextsOfAnotherRequestDoNotReachTheEntry) {
    const auto record = cloudRecordsRecord(1, 60);
    TranscriptionResponse response;
    response.text = "готово";
    response.dictationStages = DictationStageTexts::neutral(record.requestID);
    ASSERT_TRUE(response.dictationStages->isValid(record.requestID));
    EXPECT_TRUE(recoveredCloudHistoryEntry(record, std::nullopt, response).dictationStages);

    response.dictationStages->requestID = cloudRecordsUuid(99);
    EXPECT_FALSE(recoveredCloudHistoryEntry(record, std::nullopt, response).dictationStages);
}

} // namespace
