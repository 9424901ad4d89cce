/*
 * Tests how opening an account's outbox folds records left under the older directory name
 * (legacyDirectory) into the current outbox. Each record's files come from a real commit into a
 * scratch namespace (filesOf). They are then copied raw into the legacy or current directory
 * (place). Each test triggers the merge by calling inventory() or commit(), then checks the
 * committed entries, the corrupt and audio-only IDs, and which file names remain on each side.
 * Damaged legacy layouts must make both calls throw while leaving both directories' file names
 * untouched.
 */
#include "ReadyResultOutboxTestSupport.h"

namespace orvane::testsupport {
namespace {

using Code = ReadyResultOutboxErrorCode;

// Bytes of one record exactly as a commit wrote them: the sidecar text and, only when the commit
// wrote an .m4a file, its audio.
struct LegacyRecordFiles {
    std::string sidecar;
    std::optional<Bytes> audio;
};

// Record files are made by the commit itself, in an account of their own, so every side holds exactly what a real
// run wrote; the tests then place them where a crash or an older version would have left them.
class LegacyOutboxMergeTest : public OutboxFixture {
protected:
    // The scratch namespace must exist before filesOf can commit into it.
    LegacyOutboxMergeTest() { outboxMakeDirectory(accountRoot_ / kScratch); }

    // Commits with the real atomic writer into the scratch namespace, reads back <UPPER-ID>.json
    // and any <UPPER-ID>.m4a from its ready-outbox-v2 folder, then empties the scratch outbox so
    // every call starts from nothing and the tested account never sees these commits.
    LegacyRecordFiles filesOf(const ReadyResultOutboxPayload& payload) {
        outbox().commit(payload, accountRoot_, kScratch, outbox().atomicWriter(), capacity());
        const fs::path scratch = accountRoot_ / kScratch / "ready-outbox-v2";
        const std::string id = payload.entry.id.upperString();
        LegacyRecordFiles files{orvane::testsupport::readFile(scratch / (id + ".json")), std::nullopt};
        if (outboxItemPresent(scratch / (id + ".m4a"))) {
            files.audio = orvane::testsupport::readFileBytes(scratch / (id + ".m4a"));
        }
        maintenance().removeAll(accountRoot_, kScratch);
        return files;
    }

    // Writes raw copies named by the upper-case ID, the same names filesOf read them under; the
    // .m4a is written only when audio was captured.
    static void place(const fs::path& directory, const platform::Uuid& id, const LegacyRecordFiles& files) {
        outboxMakeDirectory(directory);
        outboxWriteRaw(directory / (id.upperString() + ".json"), files.sidecar);
        if (files.audio) {
            outboxWriteRaw(directory / (id.upperString() + ".m4a"), *files.audio);
        }
    }

    std::vector<std::string> legacyNames() { return outboxNames(legacyDirectory()); }

    static constexpr const char* kScratch = "scratch";
};

// With no current outbox the merge moves the directory in one step, so no per-file legacyFileMoved
// step is recorded. steps_ is cleared first so the count covers only the open.
TEST_F(LegacyOutboxMergeTest, AnOutboxOnlyUnderTheOlderNameIsRenamedWhole) {
    commit(outboxPayload(1));
    fs::rename(outboxDirectory(), legacyDirectory());
    steps_.clear();
    EXPECT_EQ(inventory().committed, std::vector{outboxPayload(1).entry});
    EXPECT_FALSE(outboxItemPresent(legacyDirectory()));
    EXPECT_EQ(std::count(steps_.begin(), steps_.end(), ReadyResultOutboxStep::legacyFileMoved), 0);
}

// Legacy records are moved byte for byte beside an existing current record. The expected list runs
// 1, 2, 9 with the current record last.
TEST_F(LegacyOutboxMergeTest, ARecordOnlyOnTheLegacySideArrivesWithTheSameBytes) {
    const ReadyResultOutboxPayload kept = outboxPayload(1);
    const ReadyResultOutboxPayload textOnly = outboxPayload(2, 0);
    const LegacyRecordFiles keptFiles = filesOf(kept);
    commit(outboxPayload(9));
    place(legacyDirectory(), kept.entry.id, keptFiles);
    place(legacyDirectory(), textOnly.entry.id, filesOf(textOnly));
    EXPECT_EQ(inventory().committed, (std::vector{kept.entry, textOnly.entry, outboxPayload(9).entry}));
    EXPECT_EQ(orvane::testsupport::readFile(outboxFile(1, ".json")), keptFiles.sidecar);
    EXPECT_EQ(orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")), kept.audioM4A);
    EXPECT_TRUE(legacyNames().empty());
}

// Identical copies on both sides are not a collision: the current one stays and the legacy files
// go.
TEST_F(LegacyOutboxMergeTest, ARecordOnBothSidesKeepsTheCurrentCopyAndDropsTheLegacyOne) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    commit(payload);
    place(legacyDirectory(), payload.entry.id, filesOf(payload));
    EXPECT_EQ(inventory().committed, std::vector{payload.entry});
    EXPECT_TRUE(legacyNames().empty());
    EXPECT_EQ(orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")), payload.audioM4A);
}

// Reproduces a merge interrupted after the sidecar reached the outbox: the current side has the
// sidecar but no audio, while the legacy side still has both.
TEST_F(LegacyOutboxMergeTest, AMergeStoppedBetweenSidecarAndAudioIsFinishedByTheNextOpen) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    const LegacyRecordFiles files = filesOf(payload);
    commit(outboxPayload(9));
    place(legacyDirectory(), payload.entry.id, files);
    outboxWriteRaw(outboxFile(1, ".json"), files.sidecar); // copied, and then the process stopped
    EXPECT_EQ(inventory().committed, (std::vector{payload.entry, outboxPayload(9).entry}));
    EXPECT_EQ(orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")), payload.audioM4A);
    EXPECT_TRUE(legacyNames().empty());
}

// A stray legacy .m4a is deleted rather than moved, so it never becomes an audio-only record.
// keep.txt shows that names not shaped like records are left alone.
TEST_F(LegacyOutboxMergeTest, LegacyAudioWithoutASidecarIsRemovedNotMoved) {
    commit(outboxPayload(9));
    outboxMakeDirectory(legacyDirectory());
    outboxWriteRaw(legacyDirectory() / outboxName(1, ".m4a"), outboxAudio(10));
    outboxWriteRaw(legacyDirectory() / "keep.txt", "other");
    EXPECT_TRUE(inventory().audioOnlyRequestIDs.empty());
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    EXPECT_EQ(legacyNames(), std::vector<std::string>{"keep.txt"});
}

// The merge moves an unparseable sidecar without judging it; the inventory then reports the ID as
// corrupt instead of throwing.
TEST_F(LegacyOutboxMergeTest, AnUnreadableLegacySidecarArrivesUnchangedAndIsReportedCorrupt) {
    commit(outboxPayload(9));
    outboxMakeDirectory(legacyDirectory());
    outboxWriteRaw(legacyDirectory() / outboxName(1, ".json"), "{broken");
    outboxWriteRaw(legacyDirectory() / outboxName(1, ".m4a"), outboxAudio(10));
    EXPECT_EQ(inventory().corruptRequestIDs, std::vector{outboxRequestID(1)});
    EXPECT_EQ(orvane::testsupport::readFile(outboxFile(1, ".json")), "{broken");
    EXPECT_EQ(orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")), outboxAudio(10));
}

// The sidecar is genuine but the audio is swapped for outboxAudio(64, 77). The pair still moves as
// it is and is reported corrupt afterwards.
TEST_F(LegacyOutboxMergeTest, ALegacyRecordThatDisagreesWithItsAudioArrivesAsItIs) {
    LegacyRecordFiles files = filesOf(outboxPayload(1));
    files.audio = outboxAudio(64, 77);
    commit(outboxPayload(9));
    place(legacyDirectory(), outboxRequestID(1), files);
    EXPECT_EQ(inventory().corruptRequestIDs, std::vector{outboxRequestID(1)});
    EXPECT_EQ(orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")), outboxAudio(64, 77));
    EXPECT_TRUE(legacyNames().empty());
}

// Each case plants one damaged layout. Both inventory and commit must fail with the case's code,
// and neither directory may gain or lose a name.
TEST_F(LegacyOutboxMergeTest, DamagedLegacyFilesBlockTheAccountUntilRemovedAndLoseNothing) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        Code code;
    };
    const Case cases[] = {
        {"sidecar not named by a UUID", [&] { outboxWriteRaw(legacyDirectory() / "notes.json", "{}"); },
         Code::corruptRecord},
        {"audio named in lower case",
         [&] { outboxWriteRaw(legacyDirectory() / (outboxRequestID(3).lowerString() + ".m4a"), "a"); },
         Code::corruptRecord},
        {"both sides differ",
         [&] {
             place(legacyDirectory(), outboxRequestID(1), filesOf(outboxPayload(1)));
             // Same request ID on both sides with a different payload (other text), so the copies
             // differ.
             place(outboxDirectory(), outboxRequestID(1), filesOf(outboxPayload(1, 64, "Другой")));
         },
         Code::requestIDCollision},
        {"unreadable sidecar also present in the outbox",
         [&] {
             // Identical unreadable sidecars still collide, unlike the identical valid copies
             // earlier, since a sidecar that cannot be read cannot be shown to match.
             outboxWriteRaw(legacyDirectory() / outboxName(4, ".json"), "{");
             outboxWriteRaw(outboxFile(4, ".json"), "{");
         },
         Code::requestIDCollision},
    };
    // Every case rebuilds both directories from scratch with only record 9 committed, so no case
    // sees another's files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(legacyDirectory());
        fs::remove_all(outboxDirectory());
        commit(outboxPayload(9));
        outboxMakeDirectory(legacyDirectory());
        c.plant();
        const std::vector<std::string> legacyBefore = legacyNames();
        const std::vector<std::string> outboxBefore = outboxNames(outboxDirectory());
        expectOutboxError(c.code, [&] { inventory(); });
        // Committing an already stored payload is blocked too, so commit also runs the merge
        // before doing anything else.
        expectOutboxError(c.code, [&] { commit(outboxPayload(9)); });
        EXPECT_EQ(legacyNames(), legacyBefore);
        EXPECT_EQ(outboxNames(outboxDirectory()), outboxBefore);
    }
}

} // namespace
} // namespace orvane::testsupport
