/*
 * Tests RestartBudget::consumeRestartBudget, which takes a folder and a wall time in seconds,
 * decides whether a relaunch is allowed and records that time in restart-budget-v1.txt. The file
 * holds nothing or a decimal second count ending in one line feed. An allowed relaunch rewrites it
 * with the given time, and a refusal leaves it exactly as it was. BudgetFolder gives each test its
 * own 0700 temporary folder and seeds the file with a chosen mode. The cases check the 900 s
 * spacing, malformed or future content, non-private or multiply linked files, and concurrent
 * callers.
 */
#include "brannoch/supervisor/RestartBudget.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using brannoch::RestartBudget;
using orvane::testsupport::readFile;
using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

namespace {

// A fixed wall time in seconds; tests compare the file against its decimal form.
constexpr std::int64_t kBudgetNow = 1'800'000'000;

class BudgetFolder {
public:
    // The folder is made private up front, so in each case only the budget file's properties vary.
    BudgetFolder() { ::chmod(dir_.path().c_str(), 0700); }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path file() const { return dir_.path() / "restart-budget-v1.txt"; }
    void store(std::string_view contents, mode_t mode = 0600) const {
        writeFile(file(), contents);
        ::chmod(file().c_str(), mode);
    }
    bool consume(std::int64_t now = kBudgetNow) const { return RestartBudget::consumeRestartBudget(path(), now); }

private:
    TemporaryDirectory dir_;
};

} // namespace

TEST(RestartBudget, AFirstRelaunchIsAllowedAndItsTimeRecorded) {
    BudgetFolder folder;
    const mode_t previous = ::umask(0277); // a creation mode of 0600 alone would come out as 0400
    const bool allowed = folder.consume();
    ::umask(previous);
    EXPECT_TRUE(allowed);
    // The recorded time is written in plain decimal with a single trailing line feed.
    EXPECT_EQ(readFile(folder.file()), "1800000000\n");
    struct stat status {};
    ASSERT_EQ(::stat(folder.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_FALSE(folder.consume(kBudgetNow + 1)) << "the next one within 900 s";
}

TEST(RestartBudget, AnEmptyFileMeansNoRelaunchYet) {
    BudgetFolder folder;
    folder.store("");
    EXPECT_TRUE(folder.consume());
}

TEST(RestartBudget, AllowsARelaunchOnlyNineHundredSecondsAfterTheLastOne) {
    BudgetFolder folder;
    // 899 s before now is too recent: the call refuses and the file keeps the old time.
    folder.store(std::to_string(kBudgetNow - 899) + "\n");
    EXPECT_FALSE(folder.consume());
    EXPECT_EQ(readFile(folder.file()), std::to_string(kBudgetNow - 899) + "\n");
    // Exactly 900 s is enough: 1'800'000'000 − 1'799'999'100 = 900, and the file is rewritten with
    // now.
    folder.store(std::to_string(kBudgetNow - 900) + "\n");
    EXPECT_TRUE(folder.consume());
    EXPECT_EQ(readFile(folder.file()), std::to_string(kBudgetNow) + "\n");
}

TEST(RestartBudget, ADamagedOrFutureFileRefusesAndStaysAsItWas) {
    const std::string cases[] = {
        "1000",                                // no line feed
        "0\n",                                 // not a real relaunch time
        "-5\n",                                // negative
        " 1000\n",                             // spaces
        "1000 \n",                             // spaces
        "\n",                                  // line feed alone
        "10\n\n",                              // two line feeds
        "99999999999999999999\n",              // beyond 64 bits
        std::string(32, '1') + "\n",           // 33 bytes
        std::to_string(kBudgetNow + 1) + "\n", // in the future
    };
    for (const std::string& contents : cases) {
        BudgetFolder folder;
        folder.store(contents);
        EXPECT_FALSE(folder.consume()) << contents;
        EXPECT_EQ(readFile(folder.file()), contents) << contents;
    }
}

TEST(RestartBudget, AFileThatIsNotPrivateOrIsLinkedTwiceRefuses) {
    BudgetFolder shared;
    // Mode 0644 refuses even though an empty file would otherwise allow a relaunch.
    shared.store("", 0644);
    EXPECT_FALSE(shared.consume());

    BudgetFolder linked;
    linked.store("");
    // A second hard link gives the file a link count of 2, and that alone refuses.
    std::filesystem::create_hard_link(linked.file(), linked.path() / "second-name");
    EXPECT_FALSE(linked.consume());

    BudgetFolder symbolic;
    writeFile(symbolic.path() / "target", "");
    ::chmod((symbolic.path() / "target").c_str(), 0600);
    // The link's target is a private regular file, yet a symbolic link under the budget name
    // refuses.
    std::filesystem::create_symlink(symbolic.path() / "target", symbolic.file());
    EXPECT_FALSE(symbolic.consume());
}

TEST(RestartBudget, ATimeBeforeTheEpochsFirstSecondOrAMissingFolderTouchesNothing) {
    BudgetFolder folder;
    // A time of 0 refuses without creating the file, in line with "0\n" being rejected as content.
    EXPECT_FALSE(folder.consume(0));
    EXPECT_FALSE(std::filesystem::exists(folder.file()));
    // A folder that does not exist refuses instead of being created.
    EXPECT_FALSE(RestartBudget::consumeRestartBudget(folder.path() / "missing", kBudgetNow));
}

TEST(RestartBudget, OfHelpersDecidingAtTheSameTimeExactlyOneRelaunches) {
    BudgetFolder folder;
    std::atomic<int> allowed{0};
    std::vector<std::thread> helpers;
    // Eight threads race on the same folder, and exactly one may win, so the read, decide and
    // record steps have to act as one across callers; the threads are joined before folder is
    // destroyed.
    for (int i = 0; i < 8; ++i)
        helpers.emplace_back([&] { allowed += folder.consume() ? 1 : 0; });
    for (auto& helper : helpers)
        helper.join();
    EXPECT_EQ(allowed.load(), 1);
}
