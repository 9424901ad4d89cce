/*
 * Tests locating and checking the memory supervisor folder, and removing stale receipt temporaries
 * from it, using real files under a temporary directory. `openVerified` returns a descriptor only
 * for a real folder with mode 0700. `removeStaleReceiptTemporaries` works through that descriptor:
 * it deletes the ".recovery-" and ".consumed-" temporaries and leaves other files. It returns
 * false without deleting when a temporary is not a small private regular file or the folder holds
 * more than 64 entries.
 */
#include "shared/MemorySupervisorDirectory.h"

#include "platform/sim/SimFileSystem.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using orvane::MemorySupervisorDirectory;
using orvane::removeStaleReceiptTemporaries;
using orvane::UniqueFd;
using orvane::testsupport::readFile;
using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

namespace {

constexpr const char* kStaleUuid = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

// Creates the folder under the root and then sets its mode, since the mode from `create_directory`
// depends on the process umask.
std::filesystem::path supervisorFolder(const TemporaryDirectory& root, mode_t mode = 0700) {
    const auto dir = root.path() / "memory-supervisor";
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), mode);
    return dir;
}

// Writes the file and then sets its mode, so the mode under test does not depend on umask. The
// default 0600 is the private mode the clean-up accepts.
std::filesystem::path putFile(const std::filesystem::path& dir, const std::string& name, std::string_view contents,
                              mode_t mode = 0600) {
    writeFile(dir / name, contents);
    ::chmod((dir / name).c_str(), mode);
    return dir / name;
}

} // namespace

TEST(MemorySupervisorDirectory, LiesInTheChannelsPrivateFolderOfTheFirstSupportFolder) {
    TemporaryDirectory root;
    orvane::platform::sim::SimFileSystem fileSystem(root.path());
    // The path ends in memory-supervisor, two levels below the first application support
    // directory. An identifier with no contract gives `nullopt`.
    const auto path = MemorySupervisorDirectory::path(fileSystem, "com.varnel.dictation");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "memory-supervisor");
    EXPECT_EQ(path->parent_path().parent_path(), fileSystem.applicationSupportDirectories().front());
    EXPECT_EQ(MemorySupervisorDirectory::path(fileSystem, "com.example.other"), std::nullopt);
}

TEST(MemorySupervisorDirectory, IsAcceptedOnlyAsTheUsersOwnFolderWithMode0700) {
    TemporaryDirectory root;
    EXPECT_TRUE(MemorySupervisorDirectory::openVerified(supervisorFolder(root)));
    ::chmod((root.path() / "memory-supervisor").c_str(), 0755);
    EXPECT_FALSE(MemorySupervisorDirectory::openVerified(root.path() / "memory-supervisor"));
    std::filesystem::create_directory_symlink(root.path() / "memory-supervisor", root.path() / "link");
    ::chmod((root.path() / "memory-supervisor").c_str(), 0700);
    EXPECT_FALSE(MemorySupervisorDirectory::openVerified(root.path() / "link"));
    EXPECT_FALSE(MemorySupervisorDirectory::openVerified(root.path() / "missing"));
}

TEST(MemorySupervisorDirectory, StaleTemporariesAreRemovedAndEverythingElseIsLeftAlone) {
    TemporaryDirectory root;
    const auto dir = supervisorFolder(root);
    const std::string writerTemporary = MemorySupervisorDirectory::temporaryName(".recovery-", kStaleUuid);
    const std::string claimedTemporary = MemorySupervisorDirectory::temporaryName(".consumed-", kStaleUuid);
    // `temporaryName` joins the prefix, the UUID and ".tmp".
    EXPECT_EQ(writerTemporary, ".recovery-e621e1f8-c36c-495a-93fc-0c247a3e6e5f.tmp");
    putFile(dir, writerTemporary, "{}");
    putFile(dir, claimedTemporary, "{}");
    putFile(dir, "recovery-v1.json", "{}");
    putFile(dir, "restart-budget-v1.txt", "");
    // This name shares the ".recovery-" prefix but ends in ".txt", so it is kept. Its 0644 mode
    // does not block the clean-up either, which shows that only temporary names are checked.
    putFile(dir, ".recovery-note.txt", "x", 0644);
    UniqueFd fd = MemorySupervisorDirectory::openVerified(dir);
    ASSERT_TRUE(fd);
    EXPECT_TRUE(removeStaleReceiptTemporaries(fd.get()));
    EXPECT_FALSE(std::filesystem::exists(dir / writerTemporary));
    EXPECT_FALSE(std::filesystem::exists(dir / claimedTemporary));
    EXPECT_TRUE(std::filesystem::exists(dir / "recovery-v1.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "restart-budget-v1.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".recovery-note.txt"));
    // A second run with nothing left to remove still returns true.
    EXPECT_TRUE(removeStaleReceiptTemporaries(fd.get())) << "nothing left to remove";
}

TEST(MemorySupervisorDirectory, ATemporaryThatIsNotAPrivateSmallFileBlocksTheCleanUp) {
    // Each case plants one bad temporary in a fresh folder: wrong mode, a 2049-byte file, a
    // folder, or a symbolic link to a valid file. Each must make the clean-up return false.
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> cases{
        {"mode 0644", [](const auto& dir) { putFile(dir, ".recovery-a.tmp", "{}", 0644); }},
        {"2049 bytes", [](const auto& dir) { putFile(dir, ".consumed-a.tmp", std::string(2049, 'x')); }},
        {"a folder", [](const auto& dir) { std::filesystem::create_directory(dir / ".recovery-a.tmp"); }},
        {"a symbolic link",
         [](const auto& dir) {
             putFile(dir, "target", "{}");
             std::filesystem::create_symlink(dir / "target", dir / ".consumed-a.tmp");
         }},
    };
    for (const auto& [name, plant] : cases) {
        TemporaryDirectory root;
        const auto dir = supervisorFolder(root);
        plant(dir);
        UniqueFd fd = MemorySupervisorDirectory::openVerified(dir);
        ASSERT_TRUE(fd) << name;
        EXPECT_FALSE(removeStaleReceiptTemporaries(fd.get())) << name;
    }
    // Repeats the mode case to check that the offending file is left in place, not deleted.
    TemporaryDirectory root;
    const auto dir = supervisorFolder(root);
    putFile(dir, ".recovery-a.tmp", "{}", 0644);
    UniqueFd fd = MemorySupervisorDirectory::openVerified(dir);
    EXPECT_FALSE(removeStaleReceiptTemporaries(fd.get()));
    EXPECT_TRUE(std::filesystem::exists(dir / ".recovery-a.tmp")) << "left in place";
}

TEST(MemorySupervisorDirectory, AFolderWithMoreThan64EntriesIsLeftUntouched) {
    TemporaryDirectory root;
    const auto dir = supervisorFolder(root);
    // 64 entries plus the temporary make 65, one over the limit, so nothing is removed.
    for (int i = 0; i < 64; ++i)
        putFile(dir, "entry-" + std::to_string(i), "x");
    putFile(dir, ".recovery-a.tmp", "{}");
    UniqueFd fd = MemorySupervisorDirectory::openVerified(dir);
    EXPECT_FALSE(removeStaleReceiptTemporaries(fd.get()));
    EXPECT_TRUE(std::filesystem::exists(dir / ".recovery-a.tmp"));
    // Removing one entry leaves exactly 64 through the same descriptor. That count is allowed, so
    // the temporary is then deleted.
    std::filesystem::remove(dir / "entry-0");
    EXPECT_TRUE(removeStaleReceiptTemporaries(fd.get())) << "64 entries are allowed";
    EXPECT_FALSE(std::filesystem::exists(dir / ".recovery-a.tmp"));
}
