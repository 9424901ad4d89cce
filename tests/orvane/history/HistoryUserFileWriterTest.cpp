#include "orvane/history/HistoryUserFileWriter.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string userFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
    const auto file = folder.path() / "Tavrin-диктовка-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.txt";
    const std::string transcript = "Ёлка, «кавычки»\nи перевод строки без BOM";
    ASSERT_TRUE(writeHistoryUserFileAtomically(file, "старое содержимое, которое длиннее"));
    ASSERT_TRUE(writeHistoryUserFileAtomically(file, transcript));
    EXPECT_EQ(userFileBytes(file), transcript);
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
    EXPECT_FALSE(writeHistoryUserFileAtomically(folder.path() / "a folder", "x"));
    EXPECT_FALSE(writeHistoryUserFileAtomically(folder.path() / "link.txt", "x"));
    EXPECT_FALSE(writeHistoryUserFileAtomically(folder.path() / "missing" / "file.txt", "x"));
    EXPECT_FALSE(writeHistoryUserFileAtomically(fs::path(), "x"));
    EXPECT_EQ(userFileBytes(target), "keep");
    EXPECT_EQ(userFileNames(folder.path()), (std::vector<std::string>{"a folder", "elsewhere.txt", "link.txt"}));
}

TEST(HistoryUserFileWriter, AFolderThatCannotBeWrittenLeavesTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold back the superuser";
    }
    testsupport::TemporaryDirectory folder;
    const auto file = folder.path() / "export.txt";
    ASSERT_TRUE(writeHistoryUserFileAtomically(file, "old"));
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writeHistoryUserFileAtomically(file, "new"));
    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_EQ(userFileBytes(file), "old");
    EXPECT_EQ(userFileNames(folder.path()), std::vector<std::string>{"export.txt"});
}

} // namespace
} // namespace orvane
