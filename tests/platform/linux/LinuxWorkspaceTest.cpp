/*
 * Tests LinuxWorkspace against a fake proc tree built by FakeProc. The tree holds a stat file
 * giving the boot time, plus one folder per process with an exe symlink and a stat line carrying
 * the start time in clock ticks. runningApplications is expected to pick the processes whose exe
 * link matches the configured executable. openURL hands accepted addresses to the configured
 * opener program, reports success or failure from running it, and must start that program with the
 * default signal mask and dispositions. readPropertyList, fileExists and isExecutableFile are
 * checked on real files.
 */
#include "platform/linux/LinuxWorkspace.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

// A fake /proc: processes 10 and 30 run our executable, 20 another one.
struct FakeProc {
    TemporaryDirectory dir;
    std::filesystem::path exe;
    FakeProc() {
        exe = dir.path() / "bin" / "orvane";
        std::filesystem::create_directories(exe.parent_path());
        // Left empty; a later test expects it not to count as an executable file.
        writeFile(exe, "");
        std::filesystem::create_directories(dir.path() / "proc");
        // btime is the boot time in seconds, and each process's start time counts clock ticks
        // after it.
        writeFile(dir.path() / "proc" / "stat", "cpu  1 2 3\nbtime 1700000000\n");
        addProcess(10, exe, 1000);
        addProcess(20, "/usr/bin/other", 1000);
        addProcess(30, exe, 5000);
    }
    void addProcess(int pid, const std::filesystem::path& executable, long ticks) {
        auto folder = dir.path() / "proc" / std::to_string(pid);
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(executable, folder / "exe");
        // The command name holds a space, so fields must be counted from the closing parenthesis.
        // Counted that way, ticks lands in field 22, the start time.
        std::ofstream(folder / "stat") << pid << " (orv ane) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " << ticks
                                       << " 0 0\n";
    }
    // The default opener, true, exits 0, so openURL succeeds without opening anything.
    LinuxWorkspace workspace(std::string opener = "true") {
        return LinuxWorkspace({.procRoot = dir.path() / "proc",
                               .executable = exe,
                               .bundleIdentifier = std::string("com.varnel.dictation.dev"),
                               .opener = std::move(opener)});
    }
};

TEST(LinuxWorkspace, RunningCopiesAreTheProcessesOfThisExecutableWithLaunchDates) {
    FakeProc proc;
    auto workspace = proc.workspace();
    auto copies = workspace.runningApplications("com.varnel.dictation.dev");
    // Process 20's exe link points elsewhere, so only 10 and 30 count, in pid order.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].pid, 10);
    EXPECT_EQ(copies[1].pid, 30);
    auto ticks = ::sysconf(_SC_CLK_TCK);
    // The launch date is btime plus ticks divided by CLK_TCK. With CLK_TCK at 100, 1000 ticks is
    // 10 s after boot.
    auto expected = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(1000.0 / static_cast<double>(ticks)));
    EXPECT_EQ(copies[0].launchDate, expected);
    // Process 30 started at 5000 ticks, after process 10 at 1000.
    EXPECT_LT(*copies[0].launchDate, *copies[1].launchDate);
    EXPECT_FALSE(workspace.runningApplication(20));
    EXPECT_FALSE(workspace.frontmostApplication());
    // No frontmost application is known, and activation fails.
    EXPECT_FALSE(workspace.activate(10, activateAllWindows));
}

TEST(LinuxWorkspace, OnlyWebAndMailAddressesReachTheOpener) {
    FakeProc proc;
    auto workspace = proc.workspace("true");
    EXPECT_TRUE(workspace.openURL("https://example.com/a?b=c"));
    EXPECT_TRUE(workspace.openURL("mailto:support@example.com"));
    // Refused: a custom settings scheme, a local file, an argument the opener could read as an
    // option, script, and the empty string.
    for (const char* refused : {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                                "file:///etc/passwd", "--help", "javascript:alert(1)", ""})
        EXPECT_FALSE(workspace.openURL(refused)) << refused;
    // false exits non-zero, so openURL reports failure even though the program ran.
    auto failing = proc.workspace("false");
    EXPECT_FALSE(failing.openURL("https://example.com"));
    // A program not found on the path also yields false.
    auto missing = proc.workspace("orvane-no-such-opener");
    EXPECT_FALSE(missing.openURL("https://example.com"));
}

// The application blocks SIGTERM and SIGINT in every thread and may ignore others; the opener it starts (xdg-open and
// the browser that may outlive it) must not inherit either, or a plain kill could never end it.
TEST(LinuxWorkspace, TheOpenerStartsWithTheDefaultSignalMaskAndDispositions) {
    FakeProc proc;
    const auto report = proc.dir.path() / "signals.txt";
    const auto opener = proc.dir.path() / "opener";
    // The script records the SigBlk and SigIgn lines that the kernel reports for it, then exits.
    writeFile(opener, "#!/bin/sh\nexec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + report.string() + "'\n");
    // owner_all makes the script executable for the running user.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigset_t previous;
    // A blocked mask survives fork and exec, so whatever is blocked here reaches the opener unless
    // openURL clears it. The previous mask is kept for restoring.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousUsr2 {};
    // Ignored dispositions also survive exec, unlike handled ones, which is why SIGUSR2 is set to
    // ignored.
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previousUsr2), 0);

    auto workspace = proc.workspace(opener.string());
    const bool opened = workspace.openURL("https://example.com");

    // Restored before any assertion can return early, so later tests do not run with blocked or
    // ignored signals.
    sigaction(SIGUSR2, &previousUsr2, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(opened);
    // The classic signals (1 to 31): the C library keeps two real-time ones of its own, above them, out of reach.
    std::istringstream lines(testsupport::readFile(report));
    std::string label;
    std::string blockedMask;
    std::string ignoredMask;
    // Reads "SigBlk: <hex>" and then "SigIgn: <hex>", in the order they appear in the status file.
    lines >> label >> blockedMask >> label >> ignoredMask;
    ASSERT_FALSE(ignoredMask.empty()) << testsupport::readFile(report);
    // 0x7fffffff keeps bits 0 to 30, which are signals 1 to 31.
    EXPECT_EQ(std::stoull(blockedMask, nullptr, 16) & 0x7fffffffULL, 0u) << blockedMask;
    EXPECT_EQ(std::stoull(ignoredMask, nullptr, 16) & 0x7fffffffULL, 0u) << ignoredMask;
}

TEST(LinuxWorkspace, PropertyListReadsJsonInfoFilesAndReportsTheirFaults) {
    FakeProc proc;
    auto workspace = proc.workspace();
    writeFile(proc.dir.path() / "good.json", R"({"CFBundleIdentifier": "com.varnel.dictation"})");
    writeFile(proc.dir.path() / "bad.json", "{");
    auto good = workspace.readPropertyList(proc.dir.path() / "good.json");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good->find("CFBundleIdentifier")->asString(), "com.varnel.dictation");
    EXPECT_EQ(workspace.readPropertyList(proc.dir.path() / "bad.json").error(), PropertyListReadError::malformed);
    // A missing file is unreadable, which is kept apart from a file that reads but does not parse.
    EXPECT_EQ(workspace.readPropertyList(proc.dir.path() / "none.json").error(), PropertyListReadError::unreadable);
    bool isDirectory = false;
    // isDirectory is an out-parameter, filled in here because the path exists.
    EXPECT_TRUE(workspace.fileExists(proc.dir.path(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_FALSE(workspace.isExecutableFile(proc.exe));
}

} // namespace
} // namespace orvane::platform::linux_host
