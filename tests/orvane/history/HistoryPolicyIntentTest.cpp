/*
 * Exercises the policy intent journal: an intent names entries to delete, entries to strip of
 * audio, journal IDs to keep and outbox residues, plus the target policy. write puts it on disk,
 * isPending reports it, and recover applies it to the history folder, the outbox, the cloud
 * journal and the spool, writes the target policy and removes the intent at the end of a full run.
 * Tests cover the full run, refusals that leave the intent in place, bounds on each set, damaged
 * or mismatched files, low free space and a rerun after an interruption.
 */
#include "HistoryPolicyChangeTestSupport.h"

#include "orvane/records/DictationHistoryEntry.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using namespace testsupport;
using Step = HistoryPolicyChangeStep;

class HistoryPolicyIntentTest : public PolicyChangeFixture {
protected:
    // preserveJournalIDs and outboxResidueIDs are set to empty sets rather than left unset, so the
    // encoded file carries every key and decoding gives back an equal intent.
    HistoryPolicyIntentV2
    intentOf(std::set<std::uint8_t> deleted, std::set<std::uint8_t> audio,
             HistoryStoragePolicyV2 target = policyChangeTarget(HistoryRetentionPolicy::sevenDays)) {
        HistoryPolicyIntentV2 intent;
        intent.target = target;
        for (const auto n : deleted) {
            intent.deleteIDs.insert(outboxRequestID(n));
        }
        for (const auto n : audio) {
            intent.audioIDs.insert(outboxRequestID(n));
        }
        intent.preserveJournalIDs.emplace();
        intent.outboxResidueIDs.emplace();
        return intent;
    }
    // Writes text straight to the intent path, bypassing write, so out-of-bounds or damaged
    // intents reach recover.
    void writeRawIntent(const std::string& text) { outboxWriteRaw(intentFile(), text); }
    // Varies bytes 13 and 14 of the zero ID, giving up to 65,536 distinct IDs; i = 300 sets them
    // to 1 and 44.
    static HistoryPolicyIntentV2::IDs intentIDRange(std::size_t count) {
        HistoryPolicyIntentV2::IDs ids;
        for (std::size_t i = 0; i < count; ++i) {
            platform::Uuid id = outboxRequestID(0);
            id.bytes[13] = static_cast<std::uint8_t>(i >> 8);
            id.bytes[14] = static_cast<std::uint8_t>(i);
            ids.insert(id);
        }
        return ids;
    }
    // Reads and decodes an entry file; value() throws if decoding fails.
    DictationHistoryEntry storedEntry(std::uint8_t n) const {
        const auto text = readFile(historyDirectory() / outboxName(n, ".json"));
        return DictationHistoryEntry::fromJson(Json::parse(text)).value();
    }
    // Adds a pending cloud delivery for entry n that expires 600 seconds after the fake clock's
    // wall time.
    void journalRecordFor(std::uint8_t n) {
        CloudDictationPendingRecord record;
        record.requestID = outboxRequestID(n);
        record.expiresAt = ReferenceDate::fromWall(time_.wallNow()).advanced(600);
        services_.journal().upsertPendingCloudDelivery(record, accountRoot_, kNamespace);
    }
};

TEST_F(HistoryPolicyIntentTest, RecoveryDeletesRecordsStripsAudioWritesThePolicyAndRemovesTheIntent) {
    putPolicyEntry(1);
    putPolicyEntry(2);
    putPolicyEntry(3);
    putPolicyEntry(4);
    journalRecordFor(1);
    journalRecordFor(4);
    // Entries 1 and 2 also get staged copies in the outbox.
    ASSERT_EQ(commit(outboxPayload(1)), ReadyResultOutboxStage::committed);
    ASSERT_EQ(commit(outboxPayload(2)), ReadyResultOutboxStage::committed);
    const auto target = policyChangeTarget(HistoryRetentionPolicy::sevenDays, HistoryAudioPolicy::oneDay);
    // Deletes 1 and 3 and strips audio from 2 and 3; entry 4 is in neither set.
    intents_.write(intentOf({1, 3}, {2, 3}, target), namespaceRoot());
    ASSERT_TRUE(intents_.isPending(namespaceRoot()));

    EXPECT_EQ(intents_.recover(places()), target);

    EXPECT_FALSE(entryFilePresent(1));
    EXPECT_FALSE(audioFilePresent(1));
    EXPECT_FALSE(entryFilePresent(3));
    EXPECT_FALSE(audioFilePresent(3));
    // Entry 2 keeps its text but loses its audio file, and the entry is rewritten to record that.
    EXPECT_FALSE(audioFilePresent(2));
    const auto kept = storedEntry(2);
    EXPECT_EQ(kept.audioRetained, std::optional<bool>(false));
    EXPECT_EQ(kept.audioFileSizeBytes, 0);
    EXPECT_EQ(kept.transcript, "запись 2");
    EXPECT_TRUE(entryFilePresent(4));
    EXPECT_TRUE(audioFilePresent(4));
    // An ID both deleted and stripped is only deleted: one kept entry was rewritten.
    EXPECT_EQ(std::count(policySteps_.begin(), policySteps_.end(), Step::keptEntryRewritten), 1);
    // The staged copy of the deleted record is gone, the kept one lost its audio.
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".json")));
    EXPECT_FALSE(outboxItemPresent(outboxFile(2, ".m4a")));
    EXPECT_TRUE(outboxItemPresent(outboxFile(2, ".json")));
    const auto journal = services_.journal().readPendingCloudDeliveries(accountRoot_, kNamespace);
    ASSERT_EQ(journal.size(), 2u);
    // Only the journal record of the deleted entry, 1, is marked for discard; entry 4's stays as
    // it was.
    for (const auto& record : journal) {
        EXPECT_EQ(record.discardRequested.value_or(false), record.requestID == outboxRequestID(1));
    }
    // One retirement per deleted entry, 1 and 3.
    EXPECT_EQ(policySpool_.retired.size(), 2u);
    EXPECT_EQ(policyStore_.readPolicyFile(namespaceRoot()), target);
    EXPECT_FALSE(outboxItemPresent(intentFile()));
    EXPECT_FALSE(intents_.isPending(namespaceRoot()));
}

TEST_F(HistoryPolicyIntentTest, RecoveryWithoutAnIntentReturnsNothingAndTouchesNothing) {
    putPolicyEntry(1);
    const auto before = outboxNames(namespaceRoot());
    EXPECT_EQ(intents_.recover(places()), std::nullopt);
    EXPECT_EQ(outboxNames(namespaceRoot()), before);
    EXPECT_TRUE(policySteps_.empty());
}

TEST_F(HistoryPolicyIntentTest, WritingOverAnExistingIntentIsRefusedAndLeavesItAsItWas) {
    intents_.write(intentOf({1}, {}), namespaceRoot());
    const auto before = readFile(intentFile());
    // The second intent, deleting 2, is refused with changeAlreadyInProgress.
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress,
                            [&] { intents_.write(intentOf({2}, {}), namespaceRoot()); });
    EXPECT_EQ(readFile(intentFile()), before);
}

TEST_F(HistoryPolicyIntentTest, TheIntentFileCarriesAllSixKeysWithUpperCaseIDs) {
    intents_.write(intentOf({1}, {2}), namespaceRoot());
    const auto document = Json::parse(readFile(intentFile()));
    // IDs are written in upper case, and decoding the file gives back the same intent.
    EXPECT_EQ(document["version"], 2);
    EXPECT_EQ(document["deleteIDs"], Json::array({outboxRequestID(1).upperString()}));
    EXPECT_EQ(document["audioIDs"], Json::array({outboxRequestID(2).upperString()}));
    EXPECT_TRUE(document["preserveJournalIDs"].is_array());
    EXPECT_TRUE(document["outboxResidueIDs"].is_array());
    EXPECT_EQ(HistoryPolicyIntentV2::decode(readFile(intentFile())), intentOf({1}, {2}));
}

// One bound to probe: a label, a change applied to a base intent, and whether recovery should
// accept the result.
struct IntentValidityCase {
    const char* name;
    std::function<void(HistoryPolicyIntentV2&)> change;
    bool accepted;
};

TEST_F(HistoryPolicyIntentTest, AnIntentOutsideItsBoundsIsRefusedAndStaysOnDisk) {
    // Pairs sit either side of each bound: 8 residues pass and 9 fail, 2016 deletions pass and
    // 2017 fail, a 1 GB archive limit passes and 2 GB fails. Preserved IDs pass only when they are
    // also deleted and history is turned off.
    const std::vector<IntentValidityCase> cases{
        {"eight residues", [](auto& i) { i.outboxResidueIDs = intentIDRange(8); }, true},
        {"nine residues", [](auto& i) { i.outboxResidueIDs = intentIDRange(9); }, false},
        {"2016 deletions", [](auto& i) { i.deleteIDs = intentIDRange(2016); }, true},
        {"2017 deletions", [](auto& i) { i.deleteIDs = intentIDRange(2017); }, false},
        {"2017 audio removals", [](auto& i) { i.audioIDs = intentIDRange(2017); }, false},
        {"version 3", [](auto& i) { i.version = 3; }, false},
        {"archive limit 2 GB", [](auto& i) { i.target.archiveByteLimit = 2'000'000'000; }, false},
        {"archive limit 1 GB", [](auto& i) { i.target.archiveByteLimit = 1'000'000'000; }, true},
        {"preserved but not deleted",
         [](auto& i) {
             i.target.enabled = false;
             i.preserveJournalIDs = {outboxRequestID(9)};
         },
         false},
        {"preserved while history stays on",
         [](auto& i) {
             i.deleteIDs = {outboxRequestID(9)};
             i.preserveJournalIDs = {outboxRequestID(9)};
         },
         false},
        {"preserved while history is switched off",
         [](auto& i) {
             i.target.enabled = false;
             i.deleteIDs = {outboxRequestID(9)};
             i.preserveJournalIDs = {outboxRequestID(9)};
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Entry 1 is put again each round, so every case starts with its audio present.
        putPolicyEntry(1);
        auto intent = intentOf({}, {1});
        c.change(intent);
        // Written raw, so the bounds are judged only by recover.
        writeRawIntent(intent.encoded());
        if (c.accepted) {
            EXPECT_NO_THROW((void)intents_.recover(places()));
            EXPECT_FALSE(outboxItemPresent(intentFile()));
        } else {
            // Every refusal here, including the wrong version, is reported as resourceLimit.
            expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit,
                                      [&] { (void)intents_.recover(places()); });
            // Nothing was applied, and the intent blocks every later recovery the same way.
            EXPECT_TRUE(audioFilePresent(1));
            EXPECT_TRUE(outboxItemPresent(intentFile()));
            expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit,
                                      [&] { (void)intents_.recover(places()); });
            // Removed by hand so the next case does not meet the refused intent.
            fs::remove(intentFile());
        }
    }
}

TEST_F(HistoryPolicyIntentTest, ADamagedIntentIsNeverRemovedAndKeepsTheChangePending) {
    putPolicyEntry(1);
    // Cut off mid-object, so decoding fails.
    writeRawIntent("{\"version\":2,\"target\":");
    EXPECT_THROW((void)intents_.recover(places()), RecordDecodeError);
    EXPECT_THROW((void)intents_.recover(places()), RecordDecodeError);
    EXPECT_TRUE(outboxItemPresent(intentFile()));
    EXPECT_TRUE(intents_.isPending(namespaceRoot()));
    EXPECT_TRUE(entryFilePresent(1));
}

TEST_F(HistoryPolicyIntentTest, AnEntryFileHoldingAnotherIDStopsRecoveryBeforeItIsRewritten) {
    auto foreign = putPolicyEntry(5);
    // Entry 5's file now sits under entry 2's name, so the file does not hold the ID its name
    // gives.
    fs::rename(historyDirectory() / outboxName(5, ".json"), historyDirectory() / outboxName(2, ".json"));
    intents_.write(intentOf({}, {2}), namespaceRoot());
    expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit, [&] { (void)intents_.recover(places()); });
    EXPECT_TRUE(outboxItemPresent(intentFile()));
    // The file still holds entry 5's ID, so it was never rewritten.
    EXPECT_EQ(storedEntry(2).id, foreign.id);
}

TEST_F(HistoryPolicyIntentTest, TooLittleFreeSpaceForTheJournalStepRefusesBeforeAnyDeletion) {
    putPolicyEntry(1);
    intents_.write(intentOf({1}, {}), namespaceRoot());
    // One byte under the journal reserve is enough to refuse.
    freeBytes_ = HistoryPolicyIntentJournal::kJournalReserve - 1;
    expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit, [&] { (void)intents_.recover(places()); });
    EXPECT_TRUE(entryFilePresent(1));
    // Unknown free space is refused the same way.
    freeBytes_ = std::nullopt;
    expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit, [&] { (void)intents_.recover(places()); });
    EXPECT_TRUE(entryFilePresent(1));
}

TEST_F(HistoryPolicyIntentTest, RecoveringAgainAfterAnInterruptionEndsAsOneUninterruptedRun) {
    for (std::uint8_t n = 1; n <= 4; ++n) {
        putPolicyEntry(n);
    }
    intents_.write(intentOf({1, 2, 3}, {4}), namespaceRoot());
    int deletions = 0;
    // Throws from the step callback on the second deletion, leaving the run partly done.
    onPolicyStep_ = [&](Step step) {
        if (step == Step::deletedEntryRemoved && ++deletions == 2) {
            throw PrivateFileBoundaryError::ioFailure(EIO);
        }
    };
    EXPECT_THROW((void)intents_.recover(places()), PrivateFileBoundaryError);
    EXPECT_TRUE(outboxItemPresent(intentFile()));
    EXPECT_FALSE(entryFilePresent(2));
    EXPECT_TRUE(audioFilePresent(2)); // half-deleted record, finished by the next recovery
    onPolicyStep_ = nullptr;

    // The rerun finishes the remaining deletions and entry 4's audio strip.
    EXPECT_TRUE(intents_.recover(places()).has_value());
    for (std::uint8_t n = 1; n <= 3; ++n) {
        EXPECT_FALSE(entryFilePresent(n));
        EXPECT_FALSE(audioFilePresent(n));
    }
    EXPECT_TRUE(entryFilePresent(4));
    EXPECT_FALSE(audioFilePresent(4));
    EXPECT_EQ(storedEntry(4).audioRetained, std::optional<bool>(false));
    EXPECT_FALSE(outboxItemPresent(intentFile()));
}

TEST_F(HistoryPolicyIntentTest, SpoolFilesAreRetiredOnlyForLowerHexNamespacesAndUnpreservedRecords) {
    auto target = policyChangeTarget(HistoryRetentionPolicy::latest50);
    // History is turned off, which is what lets preserveJournalIDs hold entry 2.
    target.enabled = false;
    putPolicyEntry(1);
    putPolicyEntry(2);
    auto intent = intentOf({1, 2}, {}, target);
    intent.preserveJournalIDs = {outboxRequestID(2)};
    intents_.write(intent, namespaceRoot());
    (void)intents_.recover(places());
    ASSERT_EQ(policySpool_.retired.size(), 1u);
    // Entry 2 is preserved, so only entry 1's spool is retired.
    EXPECT_EQ(policySpool_.retired.front().second, outboxRequestID(1));

    policySpool_.retired.clear();
    putPolicyEntry(3);
    auto upperPlaces = places();
    // An upper-case namespace name: the entry is still deleted, but no spool is retired.
    upperPlaces.namespaceDirectoryName = "A3F1C2D4E5B6A7980A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F6071";
    upperPlaces.accountRoot.reset(); // that namespace has no outbox or journal here
    intents_.write(intentOf({3}, {}), namespaceRoot());
    (void)intents_.recover(upperPlaces);
    EXPECT_FALSE(entryFilePresent(3));
    EXPECT_TRUE(policySpool_.retired.empty());
}

TEST_F(HistoryPolicyIntentTest, PendingIsFalseOnlyWhenTheFileOrItsFolderIsMissing) {
    // No intent file in an existing folder, then a folder that does not exist.
    EXPECT_FALSE(intents_.isPending(namespaceRoot()));
    EXPECT_FALSE(intents_.isPending(namespaceRoot() / "missing"));
    writeRawIntent("not json");
    EXPECT_TRUE(intents_.isPending(namespaceRoot()));
    fs::remove(intentFile());
    // A directory at the intent path still counts as pending, so only absence clears the flag.
    fs::create_directory(intentFile());
    EXPECT_TRUE(intents_.isPending(namespaceRoot()));
}

} // namespace
} // namespace orvane
