// What a soak's probe counts in the private folder: an entry's files are the history's whether the entry is among the
// newest the store keeps in its catalog or far older, and a file named like an entry the index does not list is a
// stray one.
#include "tools/orvane-desktop-sim/SoakMeasures.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace orvane::desktopsim {
namespace {

namespace fs = std::filesystem;

constexpr double kSoakNewestEntryAt = 800'000'000.0;

platform::Uuid soakEntryID(int n) {
    platform::Uuid id = *platform::Uuid::parse("6F1C2A40-9D3E-4B7A-8C15-2E4D6A8B0C00");
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n & 0xff);
    return id;
}

void writeSoakFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class SoakMeasuresTest : public ::testing::Test {
protected:
    SoakMeasuresTest() : fileSystem_(temporary_.path()), boundary_(fileSystem_, process_, crypto_) {}

    fs::path namespaceRoot() const { return temporary_.path() / "account_data" / "v2" / "ns"; }
    fs::path historyFolder() const { return namespaceRoot() / DictationHistoryStore::kHistoryDirectoryName; }

    std::shared_ptr<HistoryArchiveIndex> openIndex() {
        return HistoryArchiveIndex::open(
            boundary_, namespaceRoot(), [](const fs::path&) { return std::optional<std::int64_t>(600'000'000); },
            false);
    }

    // Entries 0 … count-1, entry n n seconds older than the newest, each with its text and its audio on disk.
    void addEntries(HistoryArchiveIndex& index, int count) {
        for (int n = 0; n < count; ++n) {
            HistoryEntryMetadata metadata;
            metadata.id = soakEntryID(n);
            metadata.createdAt = ReferenceDate{kSoakNewestEntryAt - n};
            metadata.durationSeconds = 1.0;
            metadata.audioFileSizeBytes = 1;
            index.upsert(metadata, 2);
            writeSoakFile(historyFolder() / (metadata.id.upperString() + ".json"));
            writeSoakFile(historyFolder() / (metadata.id.upperString() + ".m4a"));
        }
    }

    FolderFigures count(const std::set<std::string>& entryIDs) const {
        return countFiles(temporary_.path(),
                          {.historyFolderName = DictationHistoryStore::kHistoryDirectoryName,
                           .traceArchiveFolderName = "trace-archive"},
                          entryIDs);
    }

    testsupport::TemporaryDirectory temporary_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::linux_host::LinuxCrypto crypto_;
    PrivateFileBoundary boundary_;
};

// Far more entries than one page of the index (and the store's catalog) holds: every one of them is listed, and
// their files are all the history's.
TEST_F(SoakMeasuresTest, EveryEntryOfTheIndexIsListedAndItsFilesAreNoStrayOnes) {
    const auto index = openIndex();
    constexpr int kEntries = 3 * HistoryArchiveIndex::kMaximumPageRows + 7;
    addEntries(*index, kEntries);

    const auto ids = indexedEntryIDs(*index);

    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kEntries));
    EXPECT_TRUE(ids.contains(soakEntryID(0).upperString()));
    EXPECT_TRUE(ids.contains(soakEntryID(kEntries - 1).upperString()));
    const auto figures = count(ids);
    EXPECT_EQ(figures.historyFiles, 2 * kEntries);
    EXPECT_EQ(figures.strayHistoryFiles, 0);
}

// Files named like an entry the index does not list (lower case too) are stray; other files are counted beside.
TEST_F(SoakMeasuresTest, FilesOfNoListedEntryAreStrayAndOthersAreCountedBeside) {
    const auto index = openIndex();
    addEntries(*index, 3);
    const auto unlisted = soakEntryID(900).upperString();
    writeSoakFile(historyFolder() / (unlisted + ".m4a"));
    auto lowerCase = soakEntryID(901).upperString();
    std::ranges::transform(lowerCase, lowerCase.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    writeSoakFile(historyFolder() / (lowerCase + ".json"));
    writeSoakFile(historyFolder() / "notes.txt");
    writeSoakFile(namespaceRoot() / "trace-archive" / "trace-1.jsonl");

    const auto figures = count(indexedEntryIDs(*index));

    EXPECT_EQ(figures.historyFiles, 6);
    EXPECT_EQ(figures.strayHistoryFiles, 2);
    EXPECT_EQ(figures.traceArchiveFiles, 1);
    EXPECT_EQ(figures.traceArchiveBytes, 1);
    // notes.txt and the index's own database file.
    EXPECT_EQ(figures.otherFiles, 2);
}

TEST_F(SoakMeasuresTest, AnEmptyIndexListsNothing) {
    const auto index = openIndex();
    EXPECT_TRUE(indexedEntryIDs(*index).empty());
}

} // namespace
} // namespace orvane::desktopsim
