/*
 * Tests LegacyHistoryMigration, which merges a namespace's older "history" directory into
 * "history-v3". The fixture builds a private account tree in a temporary directory, with 0700
 * folders and 0600 files. It runs over a simulated file system and process, real Linux crypto, a
 * PrivateFileBoundary and a recovery probe whose answers the test sets. The tests cover a plain
 * rename, moving files one by one, dropping identical copies, conflicts that throw and keep both
 * sides, undecodable and misnamed files, dropping audio, restoring audio to an unfinished
 * recovery, the residue sweep, byte comparison and the rewrite of an entry's audio fields.
 */
#include "orvane/history/LegacyHistoryMigration.h"
#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryCaptureRecoveryProbe.h"
#include "orvane/history/HistorySaveIOError.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using MigrationBytes = std::vector<std::uint8_t>;

// Sixty-four hex characters, used both as the namespace directory's name and as the namespace
// argument.
constexpr const char* kMigrationNamespace = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The last byte of a fixed UUID is set to n, so n from 0 to 255 gives distinct ids.
platform::Uuid migrationID(int n) {
    platform::Uuid id = *platform::Uuid::parse("A1B2C3D4-E5F6-4711-8899-AABBCCDDEE00");
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

// createdAt is offset by n. The default audio size of 32 matches the 32-byte audio most tests
// write, so the entry's declared size agrees with the file beside it.
DictationHistoryEntry migrationEntry(int n, std::string transcript = "запись", std::size_t audioBytes = 32) {
    DictationHistoryEntry entry;
    entry.id = migrationID(n);
    entry.createdAt = ReferenceDate{700'000'000.0 + n};
    entry.transcript = std::move(transcript);
    entry.durationSeconds = 1.5;
    entry.audioFileSizeBytes = static_cast<std::int64_t>(audioBytes);
    return entry;
}

// Serialises the way entry files are stored, so results can be compared byte for byte.
std::string migrationJson(const DictationHistoryEntry& entry) {
    return JsonWriter().write(entry.toJson().value()).value();
}

// Byte i is seed + i modulo 256, so two seeds give different contents of the same length, which is
// what the audio-conflict test needs.
MigrationBytes migrationAudio(std::size_t size, std::uint8_t seed) {
    MigrationBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i);
    }
    return bytes;
}

// holdsLiveRecording answers from `live` alone, and mayHoldRecordsOf always says no.
class ScriptedRecoveryProbe : public HistoryCaptureRecoveryProbe {
public:
    bool holdsLiveRecording(const Path&, const std::string&, const platform::Uuid& id) const override {
        return live.contains(id);
    }
    bool mayHoldRecordsOf(const Path&, const std::string&) const override { return false; }
    std::set<platform::Uuid> live;
};

class LegacyHistoryMigrationTest : public ::testing::Test {
protected:
    // Every test starts with the account_data parent, the account root and the namespace
    // directory, each at mode 0700.
    LegacyHistoryMigrationTest()
        : fileSystem_(temporary_.path()), boundary_(fileSystem_, process_, crypto_), migration_(boundary_, &probe_) {
        for (const auto& dir : {accountRoot().parent_path(), accountRoot(), namespaceDirectory()}) {
            fs::create_directories(dir);
            ::chmod(dir.c_str(), 0700);
        }
    }

    fs::path accountRoot() const { return temporary_.path() / "account_data" / "v2"; }
    fs::path namespaceDirectory() const { return accountRoot() / kMigrationNamespace; }
    fs::path older() const { return namespaceDirectory() / "history"; }
    fs::path current() const { return namespaceDirectory() / "history-v3"; }

    // Creates the parent and sets it to 0700 and the file to 0600, the same private modes as the
    // rest of the tree.
    void put(const fs::path& file, std::string_view text) {
        fs::create_directories(file.parent_path());
        ::chmod(file.parent_path().c_str(), 0700);
        testsupport::writeFile(file, text);
        ::chmod(file.c_str(), 0600);
    }
    // Reinterprets the bytes as characters so that audio and text go through the same writer.
    void put(const fs::path& file, const MigrationBytes& bytes) {
        put(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string audioText(const MigrationBytes& bytes) { return {bytes.begin(), bytes.end()}; }
    // Runs the full namespace migration with the fixture's recovery root.
    void migrate() {
        migration_.migrateNamespace(namespaceDirectory(), accountRoot(), recoveryRoot_, kMigrationNamespace);
    }

    // File names are the upper-case UUID plus the extension.
    std::string name(int n, std::string_view extension) {
        return migrationID(n).upperString() + std::string(extension);
    }

    testsupport::TemporaryDirectory temporary_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::linux_host::LinuxCrypto crypto_;
    PrivateFileBoundary boundary_;
    ScriptedRecoveryProbe probe_;
    std::optional<fs::path> recoveryRoot_ = temporary_.path() / "recovery";
    // Declared after boundary_ and probe_, so both already exist when the migration is constructed
    // with them; members are initialised in declaration order.
    LegacyHistoryMigration migration_;
};

// With only the older directory present, it is renamed, and an empty .metadata_never_index marker
// appears in the new one.
TEST_F(LegacyHistoryMigrationTest, AnOlderDirectoryAloneIsRenamedAndGetsTheMarker) {
    put(older() / name(1, ".json"), migrationJson(migrationEntry(1)));
    migrate();
    EXPECT_FALSE(fs::exists(older()));
    EXPECT_EQ(read(current() / name(1, ".json")), migrationJson(migrationEntry(1)));
    EXPECT_TRUE(fs::exists(current() / ".metadata_never_index"));
    EXPECT_EQ(fs::file_size(current() / ".metadata_never_index"), 0u);
}

// When the current directory already exists, files move one by one and the older directory stays
// behind, empty.
TEST_F(LegacyHistoryMigrationTest, EntriesAndAudioOnlyInTheOlderDirectoryMoveOver) {
    const auto audio = migrationAudio(32, 3);
    put(older() / name(1, ".json"), migrationJson(migrationEntry(1)));
    put(older() / name(1, ".m4a"), audio);
    fs::create_directories(current());
    ::chmod(current().c_str(), 0700);
    migrate();
    EXPECT_EQ(read(current() / name(1, ".json")), migrationJson(migrationEntry(1)));
    EXPECT_EQ(read(current() / name(1, ".m4a")), audioText(audio));
    EXPECT_TRUE(fs::is_empty(older()));
}

// Byte-identical copies on both sides: the older ones are removed and the current ones are kept.
TEST_F(LegacyHistoryMigrationTest, IdenticalCopiesOnBothSidesLeaveOnlyTheCurrentOne) {
    const auto audio = migrationAudio(32, 3);
    for (const auto& dir : {older(), current()}) {
        put(dir / name(1, ".json"), migrationJson(migrationEntry(1)));
        put(dir / name(1, ".m4a"), audio);
    }
    migrate();
    EXPECT_TRUE(fs::is_empty(older()));
    EXPECT_EQ(read(current() / name(1, ".m4a")), audioText(audio));
}

// The same id with a different transcript throws duplicateRequestID, and neither file is touched.
TEST_F(LegacyHistoryMigrationTest, ADifferentEntryUnderTheSameIdStopsTheMountAndKeepsBothCopies) {
    put(older() / name(1, ".json"), migrationJson(migrationEntry(1, "старый")));
    put(current() / name(1, ".json"), migrationJson(migrationEntry(1, "новый")));
    try {
        migrate();
        ADD_FAILURE() << "a conflicting entry was merged";
    } catch (const HistorySaveIOError& error) {
        EXPECT_EQ(error.code(), HistorySaveIOErrorCode::duplicateRequestID);
    }
    EXPECT_EQ(read(older() / name(1, ".json")), migrationJson(migrationEntry(1, "старый")));
    EXPECT_EQ(read(current() / name(1, ".json")), migrationJson(migrationEntry(1, "новый")));
}

// Audio of equal length but different bytes under the same entry also throws, and the older audio
// stays.
TEST_F(LegacyHistoryMigrationTest, DifferentAudioUnderTheSameEntryIsAConflict) {
    for (const auto& dir : {older(), current()}) {
        put(dir / name(1, ".json"), migrationJson(migrationEntry(1)));
    }
    put(older() / name(1, ".m4a"), migrationAudio(32, 3));
    put(current() / name(1, ".m4a"), migrationAudio(32, 4));
    EXPECT_THROW(migrate(), HistorySaveIOError);
    EXPECT_TRUE(fs::exists(older() / name(1, ".m4a")));
}

// An undecodable entry under a UUID name moves unchanged. In the second run, a name that is not a
// UUID raises resourceLimit, and that file stays where it was.
TEST_F(LegacyHistoryMigrationTest, UndecodableFilesAreCarriedByteForByteOnlyUnderAUuidName) {
    put(older() / name(1, ".json"), "{not an entry");
    fs::create_directories(current());
    ::chmod(current().c_str(), 0700);
    migrate();
    EXPECT_EQ(read(current() / name(1, ".json")), "{not an entry");

    put(older() / "notes.json", "{");
    try {
        migrate();
        ADD_FAILURE() << "a foreign file was carried";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::resourceLimit);
    }
    EXPECT_TRUE(fs::exists(older() / "notes.json"));
}

// The entry for id 1 stored under id 2's name is refused by the boundary.
TEST_F(LegacyHistoryMigrationTest, AnEntryUnderANameThatIsNotItsOwnIsRefused) {
    put(older() / name(2, ".json"), migrationJson(migrationEntry(1)));
    fs::create_directories(current());
    ::chmod(current().c_str(), 0700);
    EXPECT_THROW(migrate(), PrivateFileBoundaryError);
}

// Id 1's current entry keeps no audio, so the older audio goes. Id 2 has audio and no entry. Id 3
// has only a text entry on the current side. In the end the older directory is empty and no audio
// arrives in the current one.
TEST_F(LegacyHistoryMigrationTest, AudioOfAnEntryThatKeepsNoneIsDropped) {
    auto textOnly = migrationEntry(1).withoutAudio();
    put(current() / name(1, ".json"), migrationJson(textOnly));
    put(older() / name(1, ".json"), migrationJson(migrationEntry(1)));
    put(older() / name(1, ".m4a"), migrationAudio(32, 3));
    put(older() / name(2, ".m4a"), migrationAudio(8, 1)); // no entry anywhere: an orphan
    put(current() / name(3, ".json"), migrationJson(migrationEntry(3).withoutAudio()));
    put(older() / name(3, ".m4a"), migrationAudio(32, 2)); // its entry already carried: dropped in the second pass
    migrate();
    EXPECT_TRUE(fs::is_empty(older()));
    for (const int n : {1, 2, 3}) {
        EXPECT_FALSE(fs::exists(current() / name(n, ".m4a"))) << n;
    }
}

// A waiting recovery with an empty transcript: the current copy has no audio, while the older copy
// still has its entry and audio.
TEST_F(LegacyHistoryMigrationTest, AnUnfinishedRecoveryGetsItsAudioBackUnlessASpoolStillHoldsIt) {
    auto recovering = migrationEntry(1, "");
    recovering.recovery = HistoryRecovery{std::nullopt, HistoryRecovery::Status::waiting};
    const auto audio = migrationAudio(32, 9);
    put(current() / name(1, ".json"), migrationJson(recovering.withoutAudio()));
    put(older() / name(1, ".json"), migrationJson(recovering));
    put(older() / name(1, ".m4a"), audio);

    probe_.live.insert(migrationID(1));
    // A fresh migration over the same boundary and probe calls the directory merge directly, with
    // the older and current directories named explicitly.
    auto spooled = [&] {
        LegacyHistoryMigration(boundary_, &probe_)
            .mergeLegacyHistoryDirectory(older(), current(), accountRoot(), recoveryRoot_, kMigrationNamespace);
    };
    spooled();
    // While the probe reports a live recording for the id, its audio is not restored.
    EXPECT_FALSE(fs::exists(current() / name(1, ".m4a")));

    // The older files are written again, so the second run starts from the same state whatever the
    // first run removed.
    put(older() / name(1, ".json"), migrationJson(recovering));
    put(older() / name(1, ".m4a"), audio);
    probe_.live.clear();
    migrate();
    EXPECT_EQ(read(current() / name(1, ".m4a")), audioText(audio));
    // The current entry was rewritten to keep audio, with the size of the restored file.
    const auto restored = DictationHistoryEntry::fromJson(Json::parse(read(current() / name(1, ".json")))).value();
    EXPECT_EQ(restored.audioRetained, true);
    EXPECT_EQ(restored.audioFileSizeBytes, 32);
    EXPECT_TRUE(fs::is_empty(older()));
}

// An audio file with a lower-case UUID name is neither moved nor removed, but an atomic-write
// temporary in the older directory is swept.
TEST_F(LegacyHistoryMigrationTest, LowerCaseAudioNamesAreNeitherCarriedNorSwept) {
    const std::string lower = migrationID(1).lowerString() + ".m4a";
    put(older() / lower, migrationAudio(4, 1));
    put(older() / ".tavrin-atomic-0f0e0d0c-0000-4000-8000-000000000000.tmp", "partial");
    fs::create_directories(current());
    ::chmod(current().c_str(), 0700);
    migrate();
    EXPECT_TRUE(fs::exists(older() / lower));
    EXPECT_FALSE(fs::exists(current() / lower));
    EXPECT_FALSE(fs::exists(older() / ".tavrin-atomic-0f0e0d0c-0000-4000-8000-000000000000.tmp"));
}

// After the merge the older directory is empty and the current audio is kept; a second run must
// also succeed, so the merge can be repeated.
TEST_F(LegacyHistoryMigrationTest, AnInterruptedMergeFinishesAtTheNextMount) {
    // The state a crash leaves after the entry was written to the current side and before the older copy went.
    const auto audio = migrationAudio(32, 5);
    put(older() / name(1, ".json"), migrationJson(migrationEntry(1)));
    put(current() / name(1, ".json"), migrationJson(migrationEntry(1)));
    put(current() / name(1, ".m4a"), audio);
    migrate();
    EXPECT_TRUE(fs::is_empty(older()));
    EXPECT_EQ(read(current() / name(1, ".m4a")), audioText(audio));
    EXPECT_NO_THROW(migrate());
}

// The older entry declares 32 bytes while the current audio has 31, which counts as a conflict.
TEST_F(LegacyHistoryMigrationTest, CurrentAudioOfAnotherSizeThanTheOlderEntrySaysIsAConflict) {
    put(older() / name(1, ".json"), migrationJson(migrationEntry(1)));
    put(current() / name(1, ".json"), migrationJson(migrationEntry(1)));
    put(current() / name(1, ".m4a"), migrationAudio(31, 5));
    EXPECT_THROW(migrate(), HistorySaveIOError);
}

// The sweep counts two removals, the temporary and id 2's audio that has no entry; id 1's audio
// and an unrelated README stay.
TEST_F(LegacyHistoryMigrationTest, TheSweepRemovesTemporariesAndOrphanedAudioOnly) {
    fs::create_directories(current());
    ::chmod(current().c_str(), 0700);
    put(current() / name(1, ".json"), migrationJson(migrationEntry(1)));
    put(current() / name(1, ".m4a"), migrationAudio(4, 1));
    put(current() / name(2, ".m4a"), migrationAudio(4, 1));
    put(current() / ".tavrin-atomic-0f0e0d0c-0000-4000-8000-000000000000.tmp", "x");
    put(current() / "README.txt", "x");
    EXPECT_EQ(migration_.sweepHistoryDirectoryResidue(current()), 2);
    EXPECT_TRUE(fs::exists(current() / name(1, ".m4a")));
    EXPECT_TRUE(fs::exists(current() / "README.txt"));
}

// The data is large and one changed byte sits deep inside it, so a match requires reading well
// past the start; lengths one byte longer and one byte shorter must both fail.
TEST_F(LegacyHistoryMigrationTest, FileComparisonNeedsTheSameBytesAndTheSameLength) {
    const auto data = migrationAudio(200'000, 1);
    put(namespaceDirectory() / "a.bin", data);
    EXPECT_TRUE(migration_.fileMatchesData(data, namespaceDirectory() / "a.bin", accountRoot()));
    auto longer = data;
    longer.push_back(0);
    EXPECT_FALSE(migration_.fileMatchesData(longer, namespaceDirectory() / "a.bin", accountRoot()));
    const MigrationBytes shorter(data.begin(), data.end() - 1);
    EXPECT_FALSE(migration_.fileMatchesData(shorter, namespaceDirectory() / "a.bin", accountRoot()));
    auto changed = data;
    changed[150'000] ^= 1;
    EXPECT_FALSE(migration_.fileMatchesData(changed, namespaceDirectory() / "a.bin", accountRoot()));
}

// The rewrite sets both audio fields, writes keys in sorted order and keeps "/" unescaped; a
// document that is not an object throws a boundary error.
TEST_F(LegacyHistoryMigrationTest, RewritingAudioFieldsSortsKeysAndLeavesSlashesAlone) {
    const std::string document = R"({"transcript":"a/b","id":"X","audioRetained":false,"audioFileSizeBytes":0})";
    const auto rewritten = LegacyHistoryMigration::rewriteEntryAudioFields(
        std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()), true, 77);
    EXPECT_EQ(std::string(rewritten.begin(), rewritten.end()),
              R"({"audioFileSizeBytes":77,"audioRetained":true,"id":"X","transcript":"a/b"})");
    const std::string array = "[1]";
    EXPECT_THROW(LegacyHistoryMigration::rewriteEntryAudioFields(
                     std::span(reinterpret_cast<const std::uint8_t*>(array.data()), array.size()), true, 1),
                 PrivateFileBoundaryError);
}

} // namespace
} // namespace orvane
