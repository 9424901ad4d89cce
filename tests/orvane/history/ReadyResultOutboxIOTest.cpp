/*
 * Drives ReadyResultOutboxIO end to end through real files in the fixture's account folder. It
 * covers commits that write audio and then a JSON sidecar, idempotent and repairing recommits, and
 * collisions under one request ID. It also covers corrupt records, the limits on count, size and
 * free disk, inventory sorting, loading and removal. Payloads come from outboxPayload and files
 * are located with outboxFile and outboxName, so every assertion is about what lands on disk.
 * commitRecordingWrites wraps the outbox's own atomic writer to log the names it writes, which
 * shows exactly which files a commit touches.
 */
#include "ReadyResultOutboxTestSupport.h"

#include <unistd.h>

namespace orvane::testsupport {
namespace {

using Code = ReadyResultOutboxErrorCode;
using Stage = ReadyResultOutboxStage;

class ReadyResultOutboxIOTest : public OutboxFixture {
protected:
    // Commits through a writer that records the files it writes.
    Stage commitRecordingWrites(const ReadyResultOutboxPayload& payload) {
        // The real atomic writer is taken once and called from the wrapper, so recorded commits
        // still write to disk the usual way.
        const auto atomic = outbox().atomicWriter();
        return outbox().commit(
            payload, accountRoot_, kNamespace,
            [&](std::span<const std::uint8_t> bytes, const fs::path& target, const fs::path& root) {
                // Only the file name is logged; bytes, target and root pass through unchanged.
                written_.push_back(target.filename().string());
                atomic(bytes, target, root);
            },
            capacity());
    }
    std::vector<std::string> written_;
};

TEST_F(ReadyResultOutboxIOTest, CommittingTheSamePayloadTwiceRewritesTheSameSidecarBytes) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    EXPECT_EQ(commitRecordingWrites(payload), Stage::committed);
    // A fresh commit writes the audio first and the sidecar second.
    EXPECT_EQ(written_, (std::vector<std::string>{outboxName(1, ".m4a"), outboxName(1, ".json")}));
    const std::string sidecar = orvane::testsupport::readFile(outboxFile(1, ".json"));
    written_.clear();
    // The second commit finds the record already staged and rewrites only the sidecar, with
    // identical content and the audio untouched.
    EXPECT_EQ(commitRecordingWrites(payload), Stage::alreadyCommitted);
    EXPECT_EQ(written_, std::vector<std::string>{outboxName(1, ".json")});
    EXPECT_EQ(orvane::testsupport::readFile(outboxFile(1, ".json")), sidecar);
    EXPECT_EQ(orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")), payload.audioM4A);
}

TEST_F(ReadyResultOutboxIOTest, ACommitCutAfterItsAudioIsCompletedWithoutWritingTheAudioAgain) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    // Committing request 9 first makes the outbox exist, so request 1's raw audio can be planted
    // as if a commit had stopped right after writing its audio.
    commit(outboxPayload(9));
    outboxWriteRaw(outboxFile(1, ".m4a"), payload.audioM4A);
    EXPECT_EQ(inventory().audioOnlyRequestIDs, std::vector{outboxRequestID(1)});
    // On finding matching audio with no sidecar, the commit reports repairedAudioOnly and writes
    // only the sidecar.
    EXPECT_EQ(commitRecordingWrites(payload), Stage::repairedAudioOnly);
    EXPECT_EQ(written_, std::vector<std::string>{outboxName(1, ".json")});
    EXPECT_EQ(inventory().committed, (std::vector{payload.entry, outboxPayload(9).entry}));
}

TEST_F(ReadyResultOutboxIOTest, ADifferentResultUnderTheSameRequestIsACollisionThatChangesNothing) {
    const ReadyResultOutboxPayload staged = outboxPayload(1);
    ReadyResultOutboxPayload otherText = staged;
    otherText.entry.transcript = "Другой текст";
    ReadyResultOutboxPayload otherAudio = outboxPayload(1);
    otherAudio.audioM4A[0] ^= 1;
    // A text-only payload has an entry without audio and empty audio bytes.
    const ReadyResultOutboxPayload textOnly = {staged.entry.withoutAudio(), {}};

    commit(staged);
    const std::string sidecar = orvane::testsupport::readFile(outboxFile(1, ".json"));
    // A different transcript, audio differing by one bit, and a text-only version of the staged
    // result all collide. The staged sidecar and audio stay byte for byte as they were.
    for (const ReadyResultOutboxPayload* other :
         std::initializer_list<const ReadyResultOutboxPayload*>{&otherText, &otherAudio, &textOnly}) {
        expectOutboxError(Code::requestIDCollision, [&] { commit(*other); });
    }
    EXPECT_EQ(orvane::testsupport::readFile(outboxFile(1, ".json")), sidecar);
    EXPECT_EQ(orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")), staged.audioM4A);
}

TEST_F(ReadyResultOutboxIOTest, AResidueOfOtherAudioIsACollision) {
    outboxMakeDirectory(outboxDirectory());
    // Audio left under request 1 that is not this payload's audio blocks the commit before any
    // sidecar is written.
    outboxWriteRaw(outboxFile(1, ".m4a"), outboxAudio(64, 200));
    expectOutboxError(Code::requestIDCollision, [&] { commit(outboxPayload(1)); });
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".json")));
}

TEST_F(ReadyResultOutboxIOTest, AStagedSidecarThatDisagreesWithItsAudioIsCorruptForCommitLoadAndRemove) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    commit(payload);
    // Replacing the audio behind a valid sidecar makes the pair disagree. Commit, load and remove
    // then all refuse, the sidecar is kept, and inventory lists the ID as corrupt.
    outboxWriteRaw(outboxFile(1, ".m4a"), outboxAudio(65, 1));
    expectOutboxError(Code::corruptRecord, [&] { commit(payload); });
    expectOutboxError(Code::corruptRecord, [&] { outbox().loadStaged(outboxRequestID(1), accountRoot_, kNamespace); });
    expectOutboxError(Code::corruptRecord, [&] { outbox().remove(payload, accountRoot_, kNamespace); });
    EXPECT_TRUE(outboxItemPresent(outboxFile(1, ".json")));
    EXPECT_EQ(inventory().corruptRequestIDs, std::vector{outboxRequestID(1)});
}

TEST_F(ReadyResultOutboxIOTest, EightResultsFillTheOutboxButEachCanStillBeCommittedAgain) {
    for (std::uint8_t n = 1; n <= 8; ++n) {
        ASSERT_EQ(commit(outboxPayload(n)), Stage::committed);
    }
    // Eight records fill the outbox, so a ninth new request is refused before its audio is
    // written, yet an already staged request can still be recommitted.
    expectOutboxError(Code::resourceLimit, [&] { commit(outboxPayload(9)); });
    EXPECT_FALSE(outboxItemPresent(outboxFile(9, ".m4a")));
    EXPECT_EQ(commit(outboxPayload(3)), Stage::alreadyCommitted);
}

// Audio files of the given sizes, written sparse so that large totals cost no disk.
void plantSparseAudio(const fs::path& outbox, std::uint8_t firstID, const std::vector<std::uint64_t>& sizes) {
    outboxMakeDirectory(outbox);
    // Request IDs count up from firstID, one for each entry of sizes.
    std::uint8_t n = firstID;
    for (const std::uint64_t size : sizes) {
        const fs::path file = outbox / outboxName(n++, ".m4a");
        outboxWriteRaw(file, std::string_view());
        // truncate extends the empty file to its size without writing data; a failing ASSERT
        // returns only from this helper.
        ASSERT_EQ(::truncate(file.c_str(), static_cast<::off_t>(size)), 0);
    }
}

TEST_F(ReadyResultOutboxIOTest, TheAudioOfTheWholeOutboxStaysWithinHalfAGibibyte) {
    // 536,870,000 bytes already staged as residues of other requests.
    plantSparseAudio(outboxDirectory(), 100,
                     {67'108'864, 67'108'864, 67'108'864, 67'108'864, 67'108'864, 67'108'864, 67'108'864, 67'107'952});
    // The whole-outbox limit is 536,870,912 bytes, which leaves 912 bytes free. Audio of 1,000
    // bytes is refused before any file is written, while exactly 912 bytes fills the outbox to the
    // byte.
    expectOutboxError(Code::resourceLimit, [&] { commit(outboxPayload(1, 1'000)); });
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    EXPECT_EQ(commit(outboxPayload(1, 912)), Stage::committed);
}

TEST_F(ReadyResultOutboxIOTest, AnOutboxAlreadyOverItsLimitsRefusesNewResults) {
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    // Each case plants one file that is over a limit; staging must then refuse with resourceLimit
    // and leave no sidecar.
    const Case cases[] = {
        {"an audio file above 64 MiB", [&] { plantSparseAudio(outboxDirectory(), 100, {67'108'865}); }},
        {"temporaries above 64 MiB",
         [&] {
             plantSparseAudio(outboxDirectory(), 100, {});
             // Written after the open removed the old ones: a temporary of a writer still at work.
             onStep_ = [&](ReadyResultOutboxStep step) {
                 if (step == ReadyResultOutboxStep::lockTaken) {
                     const fs::path temporary = outboxDirectory() / ".tavrin-atomic-big.tmp";
                     outboxWriteRaw(temporary, std::string_view());
                     ASSERT_EQ(::truncate(temporary.c_str(), 67'108'865), 0);
                 }
             };
         }},
        {"a sidecar above 2 MiB",
         [&] {
             plantSparseAudio(outboxDirectory(), 100, {});
             const fs::path sidecar = outboxDirectory() / outboxName(100, ".json");
             outboxWriteRaw(sidecar, std::string_view());
             // 2,097,153 bytes is one byte past 2 MiB.
             ASSERT_EQ(::truncate(sidecar.c_str(), 2'097'153), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no outbox and no hook, so files or hooks left by the previous case
        // cannot cause its failure.
        fs::remove_all(outboxDirectory());
        onStep_ = nullptr;
        c.plant();
        expectOutboxError(Code::resourceLimit, [&] { commit(outboxPayload(1)); });
        EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".json")));
    }
}

TEST_F(ReadyResultOutboxIOTest, FreeSpaceMustCoverTheReserveAndTheNewFiles) {
    const ReadyResultOutboxPayload payload = outboxPayload(1, 100);
    commit(outboxPayload(2)); // the outbox exists; measure what a commit of `payload` needs
    const std::int64_t reserve = 268'435'456;
    // The sidecar's size is measured by committing payload and removing it again, which leaves the
    // outbox as it was.
    const auto sidecarSize = [&] {
        commit(payload);
        const auto size = static_cast<std::int64_t>(fs::file_size(outboxFile(1, ".json")));
        outbox().remove(payload, accountRoot_, kNamespace);
        return size;
    }();
    // A commit needs room for the new sidecar plus 100 bytes of audio on top of the 256 MiB
    // reserve; free space one byte short of that is lowDisk.
    const std::int64_t needed = sidecarSize + 100;

    freeBytes_ = reserve + needed - 1;
    expectOutboxError(Code::lowDisk, [&] { commit(payload); });
    freeBytes_ = std::nullopt;
    // When free space cannot be measured, the commit fails with capacityUnavailable and leaves no
    // audio behind.
    expectOutboxError(Code::capacityUnavailable, [&] { commit(payload); });
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    freeBytes_ = reserve + needed;
    // Free space of exactly reserve plus needed is enough.
    EXPECT_EQ(commit(payload), Stage::committed);
}

TEST_F(ReadyResultOutboxIOTest, ATextOnlyResultIsOneVersionTwoSidecarWithTheDigestOfNothing) {
    // A payload with zero audio bytes writes no .m4a file at all.
    const ReadyResultOutboxPayload payload = outboxPayload(1, 0);
    EXPECT_EQ(commit(payload), Stage::committed);
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    const std::string sidecar = orvane::testsupport::readFile(outboxFile(1, ".json"));
    // The sidecar's keys appear in the order audioSHA256, entry, then version last, and loading
    // returns a payload equal to the committed one.
    EXPECT_TRUE(sidecar.starts_with(
        R"({"audioSHA256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","entry":)"));
    EXPECT_TRUE(sidecar.ends_with(R"(,"version":2})"));
    EXPECT_EQ(outbox().loadStaged(outboxRequestID(1), accountRoot_, kNamespace), payload);
}

TEST_F(ReadyResultOutboxIOTest, AnInvalidPayloadTouchesNothing) {
    ReadyResultOutboxPayload payload = outboxPayload(1);
    payload.entry.transcript.clear();
    // An empty transcript is rejected before the outbox directory is even created.
    expectOutboxError(Code::invalidPayload, [&] { commit(payload); });
    EXPECT_FALSE(outboxItemPresent(outboxDirectory()));
}

TEST_F(ReadyResultOutboxIOTest, InventorySortsRecordsResiduesAndForeignNames) {
    const ReadyResultOutboxPayload complete = outboxPayload(2);
    commit(complete);
    outboxWriteRaw(outboxFile(1, ".m4a"), outboxAudio(10));
    // A copy of request 2's sidecar under the lowercase form of request 3's ID does not count as a
    // record name. It is therefore counted as unknown, together with notes.txt, rather than as
    // corrupt.
    outboxWriteRaw(outboxDirectory() / (outboxRequestID(3).lowerString() + ".json"),
                   orvane::testsupport::readFile(outboxFile(2, ".json")));
    outboxWriteRaw(outboxDirectory() / "notes.txt", "mine");
    const ReadyResultOutboxInventory found = inventory();
    EXPECT_EQ(found.committed, std::vector{complete.entry});
    EXPECT_EQ(found.audioOnlyRequestIDs, std::vector{outboxRequestID(1)});
    EXPECT_TRUE(found.corruptRequestIDs.empty());
    EXPECT_EQ(found.unknownEntryCount, 2u);
}

TEST_F(ReadyResultOutboxIOTest, InventoryReportsEachKindOfDamageWithoutLosingTheOtherRecords) {
    for (std::uint8_t n = 1; n <= 7; ++n) {
        commit(outboxPayload(n));
    }
    commit(outboxPayload(8, 0));
    outboxWriteRaw(outboxFile(1, ".json"), "{not json");
    outboxWriteRaw(outboxFile(2, ".json"), orvane::testsupport::readFile(outboxFile(3, ".json"))); // names another ID
    fs::remove(outboxFile(4, ".m4a"));                                                             // sidecar alone
    outboxWriteRaw(outboxFile(5, ".m4a"), outboxAudio(64, 99));                                    // other audio
    ::chmod(outboxFile(6, ".json").c_str(), 0644);         // repaired on read: still a good record
    outboxWriteRaw(outboxFile(8, ".m4a"), outboxAudio(1)); // text-only beside audio
    const ReadyResultOutboxInventory found = inventory();
    // Records 1, 2, 4, 5 and 8 are reported as corrupt by ID while 3, 6 and 7 remain committed.
    // Record 4's lone sidecar is corrupt rather than a residue, so no ID is audio-only.
    EXPECT_EQ(found.corruptRequestIDs, (std::vector{outboxRequestID(1), outboxRequestID(2), outboxRequestID(4),
                                                    outboxRequestID(5), outboxRequestID(8)}));
    EXPECT_EQ(found.committed, (std::vector{outboxPayload(3).entry, outboxPayload(6).entry, outboxPayload(7).entry}));
    EXPECT_TRUE(found.audioOnlyRequestIDs.empty());
}

TEST_F(ReadyResultOutboxIOTest, InventoryOfNineCompleteRecordsFails) {
    for (std::uint8_t n = 1; n <= 8; ++n) {
        commit(outboxPayload(n));
    }
    // Request 9 gets a copy of request 1's audio.
    outboxWriteRaw(outboxFile(9, ".m4a"), orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")));
    // A ninth record put there by hand, as the commit itself refuses it.
    std::string sidecar = orvane::testsupport::readFile(outboxFile(1, ".json"));
    const std::string first = outboxRequestID(1).upperString();
    sidecar.replace(sidecar.find(first), first.size(), outboxRequestID(9).upperString());
    // Request 9's sidecar is request 1's with the upper-case ID swapped, which makes a consistent
    // ninth record.
    outboxWriteRaw(outboxFile(9, ".json"), sidecar);
    // Inventory refuses an outbox holding more than eight complete records.
    expectOutboxError(Code::resourceLimit, [&] { inventory(); });
}

TEST_F(ReadyResultOutboxIOTest, LoadingGivesTheStagedPayloadOrNothing) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    commit(payload);
    EXPECT_EQ(outbox().loadStaged(outboxRequestID(1), accountRoot_, kNamespace), payload);
    outboxWriteRaw(outboxFile(2, ".m4a"), outboxAudio(10));
    // Audio without a sidecar is not a staged payload, so loading gives nullopt.
    EXPECT_EQ(outbox().loadStaged(outboxRequestID(2), accountRoot_, kNamespace), std::nullopt);
    outboxWriteRaw(outboxFile(3, ".json"), orvane::testsupport::readFile(outboxFile(1, ".json")));
    // A sidecar that names another request is corrupt.
    expectOutboxError(Code::corruptRecord, [&] { outbox().loadStaged(outboxRequestID(3), accountRoot_, kNamespace); });
}

TEST_F(ReadyResultOutboxIOTest, RemovingTakesOnlyTheExactPayloadAndSucceedsWhenItIsGone) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    commit(payload);
    ReadyResultOutboxPayload edited = payload;
    edited.entry.transcript = "Изменённый";
    // Removal compares the stored record with the payload; a different transcript is a collision,
    // and both files stay.
    expectOutboxError(Code::requestIDCollision, [&] { outbox().remove(edited, accountRoot_, kNamespace); });
    EXPECT_TRUE(outboxItemPresent(outboxFile(1, ".json")));
    EXPECT_TRUE(outboxItemPresent(outboxFile(1, ".m4a")));

    outbox().remove(payload, accountRoot_, kNamespace);
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".json")));
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    // Removing a payload that is already gone is not an error.
    EXPECT_NO_THROW(outbox().remove(payload, accountRoot_, kNamespace));
}

TEST_F(ReadyResultOutboxIOTest, RemovingAResidueTakesItOnlyWhenItIsThePayloadsAudio) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    commit(outboxPayload(9));
    outboxWriteRaw(outboxFile(1, ".m4a"), outboxAudio(64, 3));
    // Audio under request 1 that is not this payload's own is left in place; once the audio
    // matches, remove deletes the residue.
    expectOutboxError(Code::requestIDCollision, [&] { outbox().remove(payload, accountRoot_, kNamespace); });
    EXPECT_TRUE(outboxItemPresent(outboxFile(1, ".m4a")));
    outboxWriteRaw(outboxFile(1, ".m4a"), payload.audioM4A);
    outbox().remove(payload, accountRoot_, kNamespace);
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
}

TEST_F(ReadyResultOutboxIOTest, RecordsOfOtherAccountsAreNeverTouched) {
    // The other account's namespace differs from kNamespace only in its first character.
    const std::string other = "b" + std::string(kNamespace).substr(1);
    outboxMakeDirectory(accountRoot_ / other);
    outbox().commit(outboxPayload(1), accountRoot_, other, outbox().atomicWriter(), capacity());
    // removeAll empties this account's outbox but leaves the other account's record committed.
    maintenance().removeAll(accountRoot_, kNamespace);
    EXPECT_EQ(inventory(), ReadyResultOutboxInventory{});
    EXPECT_EQ(outbox().inventory(accountRoot_, other).committed, std::vector{outboxPayload(1).entry});
}

} // namespace
} // namespace orvane::testsupport
