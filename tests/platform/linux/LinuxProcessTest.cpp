/*
 * Exercises LinuxProcess against the running process, the kernel and info files written into a
 * temporary directory. One test forks a child to show that exitImmediately ends the process with
 * the given status, skipping atexit handlers and any code after the call. Others build a
 * LinuxProcess from an info.json path and check typed lookups of its JSON values,
 * bundleIdentifier, and infoLoadError for missing or unusable files. The rest compare
 * kernelRelease, environment lookups, processId and startTime with what the kernel, the C library
 * and file timestamps report.
 */
#include "platform/linux/LinuxProcess.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

// Global because the captureless lambda given to std::atexit cannot capture the pipe's write end;
// it stays -1 until the child sets it.
int linuxProcessExitMarker = -1;

TEST(LinuxProcess, AnImmediateExitEndsTheProcessWithItsStatusWithoutExitHandlers) {
    LinuxProcess process; // made before the fork, so the child only writes and exits
    int output[2];
    // output[0] is the read end, kept by the parent; output[1] is the write end, used only by the
    // child.
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(output[0]);
        linuxProcessExitMarker = output[1];
        // An exit handler that would report itself: it must not run.
        std::atexit([] { (void)!::write(linuxProcessExitMarker, "handler", 7); });
        (void)!::write(output[1], "before", 6);
        // If this returned or ran exit handlers, "after" or "handler" would reach the pipe and the
        // check on the text read back would fail.
        process.exitImmediately(7);
        (void)!::write(output[1], "after", 5);
        // Reached only if exitImmediately returns; the status would then be 0 rather than 7.
        std::exit(0);
    }
    ::close(output[1]);
    std::string written;
    char buffer[64];
    ssize_t n;
    // End of file arrives only once every write end is closed: the parent closed its own above,
    // and the child's closes when it exits. Without the parent's close, this loop would never end.
    while ((n = ::read(output[0], buffer, sizeof buffer)) > 0)
        written.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    int status = 0;
    // Reaps the child; WIFEXITED is false if the child was killed by a signal instead of exiting.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // Exactly "before": neither the handler nor the later write ran.
    EXPECT_EQ(written, "before");
}

TEST(LinuxProcess, InfoValuesKeepTheirTypesAndGiveTheBundleIdentifier) {
    TemporaryDirectory dir;
    writeFile(dir.path() / "info.json",
              R"({"CFBundleIdentifier": "com.varnel.dictation.dev", "OrvaneSourceDirty": false, "Count": 3,
                  "Ratio": 0.5, "Candidates": ["https://a", "https://b"], "Flags": {"x": true}})");
    LinuxProcess process(dir.path() / "info.json");
    EXPECT_EQ(process.bundleIdentifier(), "com.varnel.dictation.dev");
    EXPECT_EQ(process.infoBool("OrvaneSourceDirty"), false);
    EXPECT_EQ(process.infoValue("Count")->asInteger(), 3);
    EXPECT_EQ(process.infoValue("Ratio")->asReal(), 0.5);
    EXPECT_EQ(process.infoValue("Candidates")->asArray()->size(), 2u);
    EXPECT_EQ(process.infoValue("Flags")->find("x")->asBool(), true);
    // Absent keys give nullopt rather than a null JSON value.
    EXPECT_EQ(process.infoValue("Missing"), std::nullopt);
    // infoString does not convert a number; a type mismatch also gives nullopt.
    EXPECT_EQ(process.infoString("Count"), std::nullopt);
    // A file that parsed reports no load error, even though some lookups above were empty.
    EXPECT_FALSE(process.infoLoadError());
}

TEST(LinuxProcess, UnusableInfoFileLeavesNoIdentifierAndSaysWhy) {
    struct Case {
        const char* name;
        const char* content;
    };
    // Three kinds of failure: text that is not JSON, a top level that is not an object, and a null
    // identifier.
    const Case cases[] = {{"malformed", "{"}, {"array", "[1]"}, {"null value", R"({"CFBundleIdentifier": null})"}};
    for (const auto& c : cases) {
        TemporaryDirectory dir;
        writeFile(dir.path() / "info.json", c.content);
        LinuxProcess process(dir.path() / "info.json");
        // The case name is streamed so that a failure shows which content caused it.
        EXPECT_EQ(process.bundleIdentifier(), std::nullopt) << c.name;
        EXPECT_TRUE(process.infoLoadError()) << c.name;
    }
    TemporaryDirectory dir;
    // A path that does not exist is also a load error, not an empty info.
    LinuxProcess missing(dir.path() / "absent.json");
    EXPECT_EQ(missing.bundleIdentifier(), std::nullopt);
    EXPECT_TRUE(missing.infoLoadError());
}

TEST(LinuxProcess, NonStringIdentifierIsAbsentWhileTheValueStaysReadable) {
    TemporaryDirectory dir;
    writeFile(dir.path() / "info.json", R"({"CFBundleIdentifier": 42})");
    LinuxProcess process(dir.path() / "info.json");
    // bundleIdentifier needs a string, yet the integer stays reachable through infoValue.
    EXPECT_EQ(process.bundleIdentifier(), std::nullopt);
    EXPECT_EQ(process.infoValue("CFBundleIdentifier")->asInteger(), 42);
}

TEST(LinuxProcess, KernelReleaseIsTheOneTheKernelPublishes) {
    TemporaryDirectory dir;
    // The info file is absent on purpose, since kernelRelease is expected whatever the info load
    // did.
    LinuxProcess process(dir.path() / "absent.json");
    std::string published = orvane::testsupport::readFile("/proc/sys/kernel/osrelease");
    // The proc file ends in a newline, which kernelRelease is expected to leave out.
    while (!published.empty() && published.back() == '\n') {
        published.pop_back();
    }
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(process.kernelRelease(), published);
}

TEST(LinuxProcess, EnvironmentDistinguishesUnsetFromEmpty) {
    ::setenv("ORVANE_TEST_EMPTY", "", 1);
    ::unsetenv("ORVANE_TEST_UNSET");
    TemporaryDirectory dir;
    LinuxProcess process(dir.path() / "absent.json");
    // Set to empty gives an engaged optional holding "", while unset gives nullopt.
    EXPECT_EQ(process.environmentValue("ORVANE_TEST_EMPTY"), "");
    EXPECT_EQ(process.environmentValue("ORVANE_TEST_UNSET"), std::nullopt);
    // environment() also holds the empty variable; at() would throw if the key were missing.
    EXPECT_EQ(process.environment().at("ORVANE_TEST_EMPTY"), "");
    EXPECT_EQ(process.processId(), ::getpid());
    ::unsetenv("ORVANE_TEST_EMPTY");
}

TEST(LinuxProcess, StartTimeLiesAfterTheExecutableWasBuiltAndBeforeAnythingThisProcessWrites) {
    TemporaryDirectory dir;
    LinuxProcess process(dir.path() / "absent.json");
    const auto start = process.startTime();
    ASSERT_TRUE(start);
    // Builds the modification time as a system_clock point from both the seconds and nanoseconds
    // of st_mtim, so ordering below one second still counts.
    const auto modified = [](const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    };
    // The running executable was last written before this process started.
    EXPECT_LE(modified(LinuxProcess::currentExecutable()), *start);
    writeFile(dir.path() / "written", "now");
    // A file written after construction is at least as late as the start, bounding it from above.
    EXPECT_GE(modified(dir.path() / "written"), *start);
    EXPECT_LE(*start, std::chrono::system_clock::now());
}

} // namespace
} // namespace orvane::platform::linux_host
