/*
 * Tests writeHistoryUserFileAtomically, which writes a transcript export into a folder the user
 * chose. The tests check that the exact bytes land with nothing added, that an earlier file is
 * replaced without leaving a temporary beside it, and that folders, links, missing parents and an
 * empty path are refused without changes. They also check how the file's mode is chosen and that a
 * folder that cannot be written keeps the old file. Two helpers read a file's bytes and list a
 * folder's sorted names, so that any stray file shows up.
 */
#include "orvane/history/HistoryUserFileWriter.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Reads in binary so the bytes compare exactly, with no newline translation.
std::string userFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted so that comparisons do not depend on the order in which the directory lists its entries.
std::vector<std::string> userFileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

TEST(HistoryUserFileWriter, WritesExactlyTheBytesAndReplacesAnEarlierFileWithNothingLeftBeside) {
    testsupport::TemporaryDirectory folder;
    // A non-ASCII name checks that the path is used unchanged.
    const auto file = folder.path() / "Tavrin-диктовка-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.txt";
    const std::string transcript = "Ёлка, «кавычки»\nи перевод строки без BOM";
    // The first content is longer than the second, so a replacement that failed to truncate would
    // leave a tail behind.
    ASSERT_TRUE(writeHistoryUserFileAtomically(file, "старое содержимое, которое длиннее"));
    ASSERT_TRUE(writeHistoryUserFileAtomically(file, transcript));
    EXPECT_EQ(userFileBytes(file), transcript);
    // Only the target is left; no temporary from either write remains.
    EXPECT_EQ(userFileNames(folder.path()), std::vector<std::string>{file.filename().string()});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_NE(info.st_mode & S_IRUSR, 0u); // an ordinary file of the user's, not a private one of the application
}

TEST(HistoryUserFileWriter, RefusesFoldersLinksAndMissingFoldersAndChangesNothing) {
    testsupport::TemporaryDirectory folder;
    fs::create_directory(folder.path() / "a folder");
    const auto target = folder.path() / "elsewhere.txt";
    { std::ofstream(target) << "keep"; }
    fs::create_symlink(target, folder.path() / "link.txt");
    // A directory, a symlink, a path whose parent is missing and an empty path each return false.
    EXPECT_FALSE(writeHistoryUserFileAtomically(folder.path() / "a folder", "x"));
    EXPECT_FALSE(writeHistoryUserFileAtomically(folder.path() / "link.txt", "x"));
    EXPECT_FALSE(writeHistoryUserFileAtomically(folder.path() / "missing" / "file.txt", "x"));
    EXPECT_FALSE(writeHistoryUserFileAtomically(fs::path(), "x"));
    // The link's target still reads "keep", so the write did not follow the link.
    EXPECT_EQ(userFileBytes(target), "keep");
    EXPECT_EQ(userFileNames(folder.path()), (std::vector<std::string>{"a folder", "elsewhere.txt", "link.txt"}));
}

// An export never widens who may read what the user exported before: the file it replaces keeps its mode, and a new
// file gets the user's own default (0666 less the umask).
TEST(HistoryUserFileWriter, AReplacedFileKeepsItsModeAndANewOneGetsTheUsersDefault) {
    struct Case {
        // nullopt means there is no file before the write.
        std::optional<::mode_t> existing;
        ::mode_t umask;
        ::mode_t expected;
    };
    // With an earlier file the umask is ignored: 0604 under umask 077 stays 0604. A new file gets
    // 0666 & ~022 = 0644, or 0666 & ~027 = 0640.
    const Case cases[] = {
        {0600, 022, 0600}, {0640, 022, 0640},         {0604, 077, 0604},
        {0644, 077, 0644}, {std::nullopt, 022, 0644}, {std::nullopt, 027, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "existing " << std::oct << c.existing.value_or(0) << ", umask " << c.umask);
        testsupport::TemporaryDirectory folder;
        const auto file = folder.path() / "export.txt";
        if (c.existing) {
            { std::ofstream(file) << "earlier export"; }
            ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
        }
        // The umask applies to the whole process, so it is restored straight after the write and
        // before any ASSERT can return from the test, leaving later cases unaffected.
        const ::mode_t previous = ::umask(c.umask);
        const bool written = writeHistoryUserFileAtomically(file, "новый текст");
        ::umask(previous);
        ASSERT_TRUE(written);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // Masking with 07777 drops the file-type bits and keeps permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_EQ(userFileBytes(file), "новый текст");
    }
}

TEST(HistoryUserFileWriter, AFolderThatCannotBeWrittenLeavesTheOldFile) {
    // The superuser bypasses the folder's permissions, so the refused write this test expects
    // would succeed.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold back the superuser";
    }
    testsupport::TemporaryDirectory folder;
    const auto file = folder.path() / "export.txt";
    ASSERT_TRUE(writeHistoryUserFileAtomically(file, "old"));
    // Read and search only: existing names can be looked up, but nothing can be created or renamed
    // in the folder.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writeHistoryUserFileAtomically(file, "new"));
    // Write permission is given back before the checks, so the temporary folder can still be
    // removed afterwards.
    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_EQ(userFileBytes(file), "old");
    EXPECT_EQ(userFileNames(folder.path()), std::vector<std::string>{"export.txt"});
}

} // namespace
} // namespace orvane
