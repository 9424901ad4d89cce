/*
 * Checks how LaunchTrace turns a message into a stamped line that keeps only an allowed leading
 * event word and a few allowed metadata words, and how eventWord looks words up. It also checks
 * appendLine's rules: owner-only file mode, caps on line and file size, refusal of symbolic and
 * hard links, and a lock it never waits for. Static helpers are called directly, while trace
 * objects are driven through append on a temporary folder. The last tests cover where the default
 * file lives and what happens when its private folder is refused.
 */
#include "orvane/shell/runtime/LaunchTrace.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimFileSystem.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 2026-12-12T16:45:02Z and a bit.
const concurrency::WallInstant kTraceMoment =
    std::chrono::sys_days{std::chrono::December / 12 / 2026} + 16h + 45min + 2s + 700ms;

// The stamp drops the fraction of a second. Leading spaces, tabs and colons are skipped. A first
// word that is not allowed, case included, or an empty message, becomes redacted_unknown. The
// cases show "started" or "finished" kept only when they come right after the event word; other
// words, key-value pairs and anything after a colon are dropped.
TEST(LaunchTrace, LinesCarryTheStampTheAllowedEventWordAndOnlyAllowedMetadata) {
    struct Case {
        const char* message;
        const char* line;
    };
    const Case cases[] = {
        {"OrvaneRuntime.init started", "[2026-12-12T16:45:02Z] OrvaneRuntime.init started\n"},
        {"OrvaneRuntime.init finished attempt=1", "[2026-12-12T16:45:02Z] OrvaneRuntime.init finished\n"},
        {"OrvaneRuntime.construct started", "[2026-12-12T16:45:02Z] redacted_unknown\n"},
        {"launch  started ensureSingleInstance", "[2026-12-12T16:45:02Z] launch started\n"},
        {"launch fallback started", "[2026-12-12T16:45:02Z] launch\n"},
        {"showWindow: title=Настройки", "[2026-12-12T16:45:02Z] showWindow\n"},
        {"ensureSingleInstance: instance lease acquired", "[2026-12-12T16:45:02Z] ensureSingleInstance\n"},
        {"::launch:: readiness_wall_clock_timeout; exiting", "[2026-12-12T16:45:02Z] launch\n"},
        {"  \t launch   fallback", "[2026-12-12T16:45:02Z] launch\n"},
        {"", "[2026-12-12T16:45:02Z] redacted_unknown\n"},
        {"Launch case differs", "[2026-12-12T16:45:02Z] redacted_unknown\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchTrace::formatLine(c.message, kTraceMoment), c.line) << c.message;
}

// An allowed word followed by ": details" comes back as itself. A longer word starting with an
// allowed one, or a word containing a slash, is redacted.
TEST(LaunchTrace, EveryAllowedWordIsKeptAndNothingElse) {
    for (auto word : LaunchTrace::launchTraceEventWords)
        EXPECT_EQ(LaunchTrace::eventWord(std::string(word) + ": details"), word);
    EXPECT_EQ(LaunchTrace::eventWord("launchX"), "redacted_unknown");
    EXPECT_EQ(LaunchTrace::eventWord("auth/path"), "redacted_unknown");
}

class LaunchTraceFileTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;
    fs::path file = folder.path() / "orvane-launch-trace.log";

    // lineOf(n) returns exactly n bytes, newline included. n must be at least 1.
    static std::string lineOf(std::size_t bytes) { return std::string(bytes - 1, 'x') + "\n"; }
};

TEST_F(LaunchTraceFileTest, AppendsLinesToAPrivateFile) {
    concurrency::VirtualTime time(kTraceMoment);
    LaunchTrace trace(file, time);
    trace.append("launch step=1");
    trace.append("hotkey");
    EXPECT_EQ(testsupport::readFile(file).find("[2026-12-12T16:45:02Z] launch"), 0u);
    EXPECT_NE(testsupport::readFile(file).find("] hotkey\n"), std::string::npos);
    // A newly made trace file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The 4096-byte limit counts the newline. An over-long line is dropped before the file is even
// created.
TEST_F(LaunchTraceFileTest, ALineOfAtMost4096BytesIsWrittenAndALongerOneDropped) {
    EXPECT_FALSE(LaunchTrace::appendLine(lineOf(4097), file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(LaunchTrace::appendLine(lineOf(4096), file));
    EXPECT_EQ(fs::file_size(file), 4096u);
}

// 262000 + 145 = 262145 bytes passes the cap and is refused, while 262000 + 144 lands exactly on
// 262144 and is written. After that, even a 2-byte line is refused. The file is first given mode
// 0644 so the last check shows an append resetting it.
TEST_F(LaunchTraceFileTest, TheFileNeverGrowsPast262144Bytes) {
    testsupport::writeFile(file, std::string(262'000, 'x'));
    ::chmod(file.c_str(), 0644);
    EXPECT_FALSE(LaunchTrace::appendLine(lineOf(145), file));
    EXPECT_EQ(fs::file_size(file), 262'000u);
    EXPECT_TRUE(LaunchTrace::appendLine(lineOf(144), file));
    EXPECT_EQ(fs::file_size(file), 262'144u);
    EXPECT_FALSE(LaunchTrace::appendLine(lineOf(2), file));
    // Whoever wrote the file last, an append leaves it readable by its owner only.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Both a symbolic link and a second hard link to an existing file are refused, and the target
// stays empty.
TEST_F(LaunchTraceFileTest, NothingIsWrittenThroughALinkOrIntoAFileWithASecondName) {
    testsupport::writeFile(folder.path() / "target", "");
    fs::create_symlink(folder.path() / "target", file);
    EXPECT_FALSE(LaunchTrace::appendLine("line\n", file));
    EXPECT_EQ(testsupport::readFile(folder.path() / "target"), "");

    fs::remove(file);
    fs::create_hard_link(folder.path() / "target", file);
    EXPECT_FALSE(LaunchTrace::appendLine("line\n", file));
    EXPECT_EQ(testsupport::readFile(folder.path() / "target"), "");
}

// A separate descriptor holds an exclusive lock, so appendLine fails at once instead of blocking.
// Once the lock is released the next append succeeds, and the file holds only that one line.
TEST_F(LaunchTraceFileTest, AWriterThatFindsTheFileLockedDropsItsLineInsteadOfWaiting) {
    testsupport::writeFile(file, "");
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(LaunchTrace::appendLine("line\n", file));
    ::close(holder);
    EXPECT_TRUE(LaunchTrace::appendLine("line\n", file));
    EXPECT_EQ(testsupport::readFile(file), "line\n");
}

// The default path is tmp/orvane-<effective uid>/orvane-launch-trace.log under the simulated file
// system's root. Nothing is created there until the first append.
TEST_F(LaunchTraceFileTest, TheDefaultFileLivesInTheUsersPrivateTemporaryFolderAndTouchesNoDiskUntilUsed) {
    concurrency::VirtualTime time;
    platform::sim::SimFileSystem fileSystem(folder.path());
    LaunchTrace trace(fileSystem, time);
    EXPECT_FALSE(fs::exists(folder.path() / "tmp"));
    trace.append("launch");
    const auto expected = folder.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) / "orvane-launch-trace.log";
    EXPECT_EQ(trace.file(), expected);
    EXPECT_TRUE(fs::exists(expected));
}

// A pre-made folder at the private path with mode 0777 is refused. The trace then has no file, and
// nothing is written into that folder.
TEST_F(LaunchTraceFileTest, ARefusedPrivateFolderDropsEveryLine) {
    concurrency::VirtualTime time;
    platform::sim::SimFileSystem fileSystem(folder.path());
    const auto planted = folder.path() / "tmp" / ("orvane-" + std::to_string(::geteuid()));
    fs::create_directories(planted);
    ::chmod(planted.c_str(), 0777);
    LaunchTrace trace(fileSystem, time);
    trace.append("launch");
    EXPECT_EQ(trace.file(), std::nullopt);
    EXPECT_TRUE(fs::is_empty(planted));
}

} // namespace
} // namespace orvane
