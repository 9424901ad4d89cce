/*
 * Tests LinuxFileSystem against real files in a temporary directory. Cases cover exclusive renames
 * through directory descriptors, mapping paths under a linked temporary folder onto its canonical
 * target, realPath errors, read-only volume detection, the XDG and TMPDIR lookups, and the choice
 * of a per-user temporary folder. Most tests pass the folders to the constructor directly so
 * results do not depend on the machine's environment. One test builds the object from environment
 * variables instead.
 */
#include "platform/linux/LinuxFileSystem.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using orvane::testsupport::readFile;
using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

TEST(LinuxFileSystem, ExclusiveRenameRefusesToReplaceAnExistingItem) {
    TemporaryDirectory dir;
    writeFile(dir.path() / "source", "new");
    writeFile(dir.path() / "target", "old");
    LinuxFileSystem fs({dir.path()}, dir.path());
    // With absolute paths the AT_FDCWD descriptors play no part. The refusal must come back as
    // EEXIST and leave both files as they were.
    auto result =
        fs.renameExclusive(AT_FDCWD, (dir.path() / "source").string(), AT_FDCWD, (dir.path() / "target").string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EEXIST);
    EXPECT_EQ(readFile(dir.path() / "source"), "new");
    EXPECT_EQ(readFile(dir.path() / "target"), "old");
}

TEST(LinuxFileSystem, ExclusiveRenameMovesWithinDirectoryDescriptors) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    writeFile(dir.path() / "a" / "f", "content");
    int from = ::open((dir.path() / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int to = ::open((dir.path() / "b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    LinuxFileSystem fs({dir.path()}, dir.path());
    EXPECT_TRUE(fs.renameExclusive(from, "f", to, "g"));
    // The previous call already moved "f", so this second rename must fail with ENOENT. Its result
    // is kept and checked after the descriptors are closed.
    auto missing = fs.renameExclusive(from, "f", to, "h");
    ::close(from);
    ::close(to);
    EXPECT_EQ(readFile(dir.path() / "b" / "g"), "content");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "f"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(LinuxFileSystem, CanonicalTemporaryPathResolvesALinkedTemporaryFolder) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "real");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    LinuxFileSystem fs({}, dir.path() / "link");
    auto resolved = std::filesystem::canonical(dir.path() / "real");
    // A path under the linked folder is rewritten onto the canonical target, e.g. link/x/y becomes
    // the resolved real/x/y. "linked" shares only characters with "link", not a whole path
    // component, so it stays unchanged, as does a path outside the folder.
    EXPECT_EQ(fs.canonicalTemporaryPath(dir.path() / "link" / "x" / "y"), resolved / "x" / "y");
    EXPECT_EQ(fs.canonicalTemporaryPath(dir.path() / "link"), resolved);
    EXPECT_EQ(fs.canonicalTemporaryPath(dir.path() / "linked" / "x"), dir.path() / "linked" / "x");
    EXPECT_EQ(fs.canonicalTemporaryPath("/etc/hosts"), "/etc/hosts");
}

TEST(LinuxFileSystem, RealPathResolvesLinksAndReportsErrno) {
    TemporaryDirectory dir;
    writeFile(dir.path() / "f", "");
    std::filesystem::create_symlink(dir.path() / "f", dir.path() / "l");
    LinuxFileSystem fs({}, dir.path());
    EXPECT_EQ(fs.realPath(dir.path() / "l").value(), std::filesystem::canonical(dir.path() / "f"));
    auto missing = fs.realPath(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(LinuxFileSystem, ReadOnlyVolumeTestAnswersWritableUnknownAndReadOnly) {
    TemporaryDirectory dir;
    LinuxFileSystem fs({}, dir.path());
    EXPECT_EQ(fs.isReadOnlyVolume(dir.path()), false);
    EXPECT_EQ(fs.isReadOnlyVolume(dir.path() / "missing"), std::nullopt);
    // An invalid descriptor, like a missing path, gives no answer rather than false.
    EXPECT_EQ(fs.isReadOnlyVolume(-1), std::nullopt);
    // A read-only mount, when the machine has one, must read as such.
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options;
        // mountinfo lines start with mount ID, parent ID, major:minor, root and mount point, and
        // the sixth field holds the mount options.
        fields >> id >> parent >> device >> root >> mountPoint >> options;
        // Takes "ro" only as a whole option, alone or followed by a comma, and only on a readable
        // mount point. Paths with a backslash are skipped because mountinfo escapes special
        // characters. Only the first match is checked; with none, the three expectations above are
        // the whole test.
        if (options.starts_with("ro") && (options.size() == 2 || options[2] == ',') &&
            ::access(mountPoint.c_str(), R_OK) == 0 && mountPoint.find("\\") == std::string::npos) {
            EXPECT_EQ(fs.isReadOnlyVolume(std::filesystem::path(mountPoint)), true) << mountPoint;
            return;
        }
    }
}

TEST(LinuxFileSystem, FoldersFollowXdgVariables) {
    ::setenv("XDG_DATA_HOME", "/data/home/", 1);
    ::setenv("TMPDIR", "/scratch/tmp/", 1);
    // The constructor reads the variables when it runs, which is why they can be unset right
    // after. The trailing slashes are expected to be dropped from the results.
    LinuxFileSystem fs;
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(fs.applicationSupportDirectories(), std::vector<std::filesystem::path>{"/data/home"});
    EXPECT_EQ(fs.temporaryDirectory(), "/scratch/tmp");
}

TEST(LinuxFileSystem, UserTemporaryFolderIsTheRuntimeFolderOnlyWhileThatIsPrivate) {
    TemporaryDirectory dir;
    const auto runtime = dir.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(dir.path() / "tmp");
    LinuxFileSystem fs({}, dir.path() / "tmp", runtime);
    const auto fallback = dir.path() / "tmp" / ("orvane-" + std::to_string(::geteuid()));

    struct Case {
        ::mode_t runtimeMode;
        std::filesystem::path expected;
    };
    // 0700 keeps the runtime folder. 0755, readable by others, and 0770, open to the group, both
    // fall back to tmp/orvane-<euid>. One object answers all three cases, so the check is made on
    // each call, not once.
    for (const Case& c : {Case{0700, runtime}, Case{0755, fallback}, Case{0770, fallback}}) {
        ::chmod(runtime.c_str(), c.runtimeMode);
        auto folder = fs.userTemporaryDirectory();
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, c.expected) << std::oct << c.runtimeMode;
    }
}

TEST(LinuxFileSystem, UserTemporaryFolderFallsBackWhenTheRuntimeFolderIsMissing) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "tmp");
    // The "no-runtime" folder is never created, so the same fallback under tmp is expected.
    LinuxFileSystem fs({}, dir.path() / "tmp", dir.path() / "no-runtime");
    auto folder = fs.userTemporaryDirectory();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, dir.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())));
}

} // namespace
} // namespace orvane::platform::linux_host
