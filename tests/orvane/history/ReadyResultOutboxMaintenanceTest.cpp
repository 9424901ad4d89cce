/*
 * Tests the outbox maintenance operations through OutboxFixture. Each test commits records or
 * writes raw files into the outbox folder, then calls one maintenance operation and checks what
 * remains on disk with lstat-based presence checks and sorted folder listings. Some tests read the
 * fixture's step log, and one sets the simulated process start time. Outbox failures are checked
 * by code through expectOutboxError, while the last test expects the file layer's own error type
 * to reach the caller as is.
 */
#include "ReadyResultOutboxTestSupport.h"

#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/PrivateFileBoundaryError.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace orvane::testsupport {
namespace {

using Code = ReadyResultOutboxErrorCode;

class ReadyResultOutboxMaintenanceTest : public OutboxFixture {
protected:
    // Builds a set of request IDs from their last bytes, so a test names records 1, 2, 3 the same
    // way commit and outboxFile do; a repeated number collapses into one element.
    std::set<platform::Uuid> ids(std::initializer_list<std::uint8_t> numbers) {
        std::set<platform::Uuid> result;
        for (const std::uint8_t n : numbers) {
            result.insert(outboxRequestID(n));
        }
        return result;
    }
};

// removeAll deletes every file whose name parses as a record and leaves everything else: a
// lowercase-ID sidecar, which the name parser refuses, a foreign text file, and the folder's own
// marker and lock files.
TEST_F(ReadyResultOutboxMaintenanceTest, RemoveAllLeavesOnlyWhatIsNotARecord) {
    commit(outboxPayload(1));
    commit(outboxPayload(2, 0));
    // An audio file with no sidecar still has a record name, so removeAll counts it as a record
    // file.
    outboxWriteRaw(outboxFile(3, ".m4a"), outboxAudio(5));
    const fs::path lowerCase = outboxDirectory() / (outboxRequestID(4).lowerString() + ".json");
    outboxWriteRaw(lowerCase, "{}");
    outboxWriteRaw(outboxDirectory() / "notes.txt", "mine");
    maintenance().removeAll(accountRoot_, kNamespace);
    EXPECT_EQ(outboxNames(outboxDirectory()),
              (std::vector<std::string>{".metadata_never_index", ".outbox.lock",
                                        outboxRequestID(4).lowerString() + ".json", "notes.txt"}));
    // The last four logged steps are the removals: two sidecars (records 1 and 2) and two audio
    // files (record 1 and the residue 3). Text-only record 2 adds no audio removal, and every
    // sidecar step comes before the audio steps.
    const auto removals = std::vector<ReadyResultOutboxStep>(steps_.end() - 4, steps_.end());
    EXPECT_EQ(removals, (std::vector{ReadyResultOutboxStep::sidecarRemoved, ReadyResultOutboxStep::sidecarRemoved,
                                     ReadyResultOutboxStep::audioRemoved, ReadyResultOutboxStep::audioRemoved}));
}

// Only the named record that exists is stripped. ID 7 has no files and is passed over, and record
// 2 keeps its audio because it was not named.
TEST_F(ReadyResultOutboxMaintenanceTest, StrippingAudioMakesATextOnlyRecordOfTheSameEntry) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    commit(payload);
    commit(outboxPayload(2));
    maintenance().stripAudio(ids({1, 7}), accountRoot_, kNamespace);
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    EXPECT_TRUE(outboxItemPresent(outboxFile(2, ".m4a")));
    const auto loaded = outbox().loadStaged(outboxRequestID(1), accountRoot_, kNamespace);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->audioM4A.empty());
    // The reloaded entry equals withoutAudio() of the committed one, so the ID, transcript and
    // times survive the rewrite.
    EXPECT_EQ(loaded->entry, payload.entry.withoutAudio());
    const std::string sidecar = orvane::testsupport::readFile(outboxFile(1, ".json"));
    // The rewritten sidecar is version 2 and carries the same digest that the sidecar test expects
    // for a payload with zero audio bytes.
    EXPECT_NE(sidecar.find(R"("version":2)"), std::string::npos);
    EXPECT_NE(sidecar.find(R"("audioSHA256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")"),
              std::string::npos);
}

TEST_F(ReadyResultOutboxMaintenanceTest, StrippingKeepsMembersThisProgramDoesNotKnow) {
    ReadyResultOutboxPayload payload = outboxPayload(1, 64, "путь a/b");
    commit(payload);
    // Edits the committed sidecar as JSON, adding a nested member inside entry and a member at the
    // top level, then writes it back raw so the strip must read and preserve them.
    auto document = *parseOutsideJson(orvane::testsupport::readFile(outboxFile(1, ".json")));
    document["entry"]["futureField"] = {{"nested", 1.5}};
    document["annotation"] = "kept";
    outboxWriteRaw(outboxFile(1, ".json"), document.dump());
    maintenance().stripAudio(ids({1}), accountRoot_, kNamespace);
    const std::string stripped = orvane::testsupport::readFile(outboxFile(1, ".json"));
    const auto after = *parseOutsideJson(stripped);
    EXPECT_EQ(after["entry"]["futureField"]["nested"], 1.5);
    EXPECT_EQ(after["annotation"], "kept");
    EXPECT_EQ(after["entry"]["audioRetained"], false);
    EXPECT_EQ(after["entry"]["audioFileSizeBytes"], 0);
    // encode writes the slash as \/ in the sidecar test, so this shows the strip rewrite does not
    // re-encode the transcript through encode.
    EXPECT_NE(stripped.find("a/b"), std::string::npos) << "slashes are not escaped in the rewrite";
}

// ID 1 has only an audio file. Stripping leaves its bytes exactly as written and still goes on to
// strip record 2.
TEST_F(ReadyResultOutboxMaintenanceTest, StrippingAnIDWithoutASidecarChangesNothingAndGoesOn) {
    commit(outboxPayload(2));
    outboxWriteRaw(outboxFile(1, ".m4a"), outboxAudio(5));
    maintenance().stripAudio(ids({1, 2}), accountRoot_, kNamespace);
    EXPECT_EQ(orvane::testsupport::readFileBytes(outboxFile(1, ".m4a")), outboxAudio(5));
    EXPECT_FALSE(outboxItemPresent(outboxFile(2, ".m4a")));
}

TEST_F(ReadyResultOutboxMaintenanceTest, StrippingStopsAtARecordItCannotTrustAfterFinishingTheOnesBefore) {
    commit(outboxPayload(1));
    commit(outboxPayload(2));
    commit(outboxPayload(3));
    // Record 2's audio is replaced by 64 bytes from a different seed: same size, different digest.
    // Its sidecar therefore no longer matches, which raises corruptRecord after record 1 is
    // already stripped and before record 3 is touched.
    outboxWriteRaw(outboxFile(2, ".m4a"), outboxAudio(64, 250));
    expectOutboxError(Code::corruptRecord, [&] { maintenance().stripAudio(ids({1, 2, 3}), accountRoot_, kNamespace); });
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    EXPECT_TRUE(outboxItemPresent(outboxFile(2, ".m4a")));
    EXPECT_TRUE(outboxItemPresent(outboxFile(3, ".m4a")));
}

// discardAudioOnlyResidue removes audio only where no sidecar exists. Complete record 1 keeps both
// files, residue 2 goes, and absent ID 3 is skipped.
TEST_F(ReadyResultOutboxMaintenanceTest, DiscardingResiduesLeavesCompleteRecordsAlone) {
    commit(outboxPayload(1));
    outboxWriteRaw(outboxFile(2, ".m4a"), outboxAudio(5));
    maintenance().discardAudioOnlyResidue(ids({1, 2, 3}), accountRoot_, kNamespace);
    EXPECT_TRUE(outboxItemPresent(outboxFile(1, ".json")));
    EXPECT_TRUE(outboxItemPresent(outboxFile(1, ".m4a")));
    EXPECT_FALSE(outboxItemPresent(outboxFile(2, ".m4a")));
}

// A file counts as a leftover only when it is audio with no sidecar, has a canonical record name,
// is not a link, and is dated before the process start.
TEST_F(ReadyResultOutboxMaintenanceTest, OnlyAudioOnlyResiduesOfEarlierRunsAreRemovedAsLeftovers) {
    // The outbox folder does not exist yet, because the fixture creates only the account folder.
    EXPECT_EQ(maintenance().removeAudioOnlyLeftovers(accountRoot_, kNamespace), 0u) << "no outbox: nothing to do";
    // The process start is set one minute ago and the old files are dated one hour before that.
    // Record 3 keeps its fresh write time, so it postdates the start.
    const auto processStart = std::chrono::system_clock::now() - std::chrono::minutes(1);
    const auto before = processStart - std::chrono::hours(1);
    commit(outboxPayload(1));                              // a complete record, however old, is no leftover
    outboxWriteRaw(outboxFile(2, ".m4a"), outboxAudio(8)); // a residue of an earlier run
    outboxWriteRaw(outboxFile(3, ".m4a"), outboxAudio(8)); // a residue this run may still complete
    const fs::path lowerCase = outboxDirectory() / (outboxRequestID(4).lowerString() + ".m4a");
    outboxWriteRaw(lowerCase, outboxAudio(8)); // not a record name
    outboxWriteRaw(temporary_.path() / "victim", "not ours to remove");
    // The link's own time is set because outboxSetModificationTime uses AT_SYMLINK_NOFOLLOW, so
    // only its file type keeps it from being removed.
    fs::create_symlink(temporary_.path() / "victim", outboxFile(5, ".m4a")); // never followed, never removed
    for (const auto& file :
         {outboxFile(1, ".m4a"), outboxFile(1, ".json"), outboxFile(2, ".m4a"), lowerCase, outboxFile(5, ".m4a")}) {
        outboxSetModificationTime(file, before);
    }

    // The simulated process has no start time yet, so no file can be judged older than this run.
    EXPECT_EQ(maintenance().removeAudioOnlyLeftovers(accountRoot_, kNamespace), 0u) << "no known process start";
    process_.setStartTime(processStart);
    // Once the start is known, residue 2 is the only file that meets every condition, so the count
    // is 1.
    EXPECT_EQ(maintenance().removeAudioOnlyLeftovers(accountRoot_, kNamespace), 1u);

    EXPECT_FALSE(outboxItemPresent(outboxFile(2, ".m4a")));
    for (const auto& kept :
         {outboxFile(1, ".m4a"), outboxFile(1, ".json"), outboxFile(3, ".m4a"), lowerCase, outboxFile(5, ".m4a")}) {
        EXPECT_TRUE(outboxItemPresent(kept)) << kept;
    }
    EXPECT_EQ(orvane::testsupport::readFile(temporary_.path() / "victim"), "not ours to remove");
}

// Both files of record 1 go, absent ID 3 is skipped, and the inventory then lists only record 2's
// entry.
TEST_F(ReadyResultOutboxMaintenanceTest, DiscardingResultsRemovesBothFilesOfEachNamedRecord) {
    commit(outboxPayload(1));
    commit(outboxPayload(2));
    maintenance().discardResults(ids({1, 3}), accountRoot_, kNamespace);
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".json")));
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    EXPECT_EQ(inventory().committed, std::vector{outboxPayload(2).entry});
}

// The ID count is checked before any file is opened: 2,017 is one over the discardResults limit
// and 9 is one over the discardAudioOnlyResidue limit.
TEST_F(ReadyResultOutboxMaintenanceTest, DiscardLimitsAreCheckedBeforeAnythingIsOpened) {
    std::set<platform::Uuid> many;
    // Writing i into the first two bytes of ID 0 gives a distinct ID for each i from 0 to 2,016,
    // since 2,016 fits in 16 bits.
    for (int i = 0; many.size() < 2'017; ++i) {
        platform::Uuid id = outboxRequestID(0);
        id.bytes[0] = static_cast<std::uint8_t>(i & 0xFF);
        id.bytes[1] = static_cast<std::uint8_t>(i >> 8);
        many.insert(id);
    }
    commit(outboxPayload(1));
    outboxWriteRaw(outboxDirectory() / ".outbox.lock", "x"); // any open would now fail with corruptRecord
    expectOutboxError(Code::resourceLimit, [&] { maintenance().discardResults(many, accountRoot_, kNamespace); });
    // One ID fewer (2,016) passes the limit and reaches the broken lock, so the error changes to
    // corruptRecord. This pins the limit at exactly 2,016; the same reasoning pins 8 for residues.
    many.erase(many.begin());
    expectOutboxError(Code::corruptRecord, [&] { maintenance().discardResults(many, accountRoot_, kNamespace); });
    expectOutboxError(Code::resourceLimit, [&] {
        maintenance().discardAudioOnlyResidue(ids({1, 2, 3, 4, 5, 6, 7, 8, 9}), accountRoot_, kNamespace);
    });
    expectOutboxError(Code::corruptRecord, [&] {
        maintenance().discardAudioOnlyResidue(ids({1, 2, 3, 4, 5, 6, 7, 8}), accountRoot_, kNamespace);
    });
}

TEST_F(ReadyResultOutboxMaintenanceTest, DiscardingTwoThousandSixteenResultsRuns) {
    commit(outboxPayload(1));
    std::set<platform::Uuid> many{outboxRequestID(1)};
    // Generated IDs keep last byte 0, so none equals ID 1 (last byte 1). The set therefore gets
    // 2,015 new IDs plus ID 1.
    for (int i = 0; many.size() < 2'016; ++i) {
        platform::Uuid id = outboxRequestID(0);
        id.bytes[0] = static_cast<std::uint8_t>(i & 0xFF);
        id.bytes[1] = static_cast<std::uint8_t>(i >> 8);
        many.insert(id);
    }
    maintenance().discardResults(many, accountRoot_, kNamespace);
    EXPECT_EQ(inventory(), ReadyResultOutboxInventory{});
}

TEST_F(ReadyResultOutboxMaintenanceTest, MeasuringCountsEachFileOnce) {
    commit(outboxPayload(1, 100));
    outboxWriteRaw(outboxFile(2, ".m4a"), outboxAudio(30));
    const std::uint64_t sidecar = fs::file_size(outboxFile(1, ".json"));
    // The first set contributes sidecar sizes and the second set audio sizes, and absent files add
    // nothing: sidecar of 1 + 100 (audio of 1) + 30 (residue 2) + 0 (ID 3).
    EXPECT_EQ(maintenance().measureBytes(ids({1}), ids({1, 2, 3}), accountRoot_, kNamespace), sidecar + 100 + 30);
    EXPECT_EQ(maintenance().measureBytes({}, ids({1}), accountRoot_, kNamespace), 100u);
}

TEST_F(ReadyResultOutboxMaintenanceTest, FileLayerFailuresOfTheRemovalsReachTheCallerUnmapped) {
    commit(outboxPayload(1));
    fs::remove(outboxFile(1, ".m4a"));
    // A folder stands where record 1's audio file belongs.
    fs::create_directory(outboxFile(1, ".m4a"));
    try {
        maintenance().discardResults(ids({1}), accountRoot_, kNamespace);
        ADD_FAILURE() << "a folder where a file belongs must stop the discard";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::unexpectedFileType);
    }
    // The sidecar is already gone when the audio step throws, so the discard removed the sidecar
    // first.
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".json")));
    // removeAll over the same folder reports insecureBoundary as an outbox error, unlike the raw
    // file-layer error from discardResults.
    expectOutboxError(Code::insecureBoundary, [&] { maintenance().removeAll(accountRoot_, kNamespace); });
}

} // namespace
} // namespace orvane::testsupport
