/*
 * Runs one FileSystem contract against the simulated and Linux implementations, each rooted in a
 * fresh temporary directory. The tests cover how folders are reported, how paths under a linked
 * temporary folder are respelled, exclusive rename, read-only volume queries, realPath errors, and
 * the making and refusing of the per-user temporary folder. Each World's port() takes the
 * application support folders and the temporary folder and returns the FileSystem to test. Each
 * test first builds real files, folders and links under root() with std::filesystem or POSIX
 * calls, then compares them with what the port reports.
 */
#include "platform/FileSystem.h"

#include "platform/linux/LinuxFileSystem.h"
#include "platform/sim/SimFileSystem.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

struct SimFileSystemWorld {
    static constexpr std::string_view kName = "Sim";
    testsupport::TemporaryDirectory directory;
    sim::SimFileSystem fileSystem{directory.path()};

    // The simulated file system is set up again in place on every call, so the same object is
    // returned each time.
    FileSystem& port(std::vector<fs::path> applicationSupport, fs::path temporary) {
        fileSystem.setApplicationSupportDirectories(std::move(applicationSupport));
        fileSystem.setTemporaryDirectory(std::move(temporary));
        return fileSystem;
    }
};

struct LinuxFileSystemWorld {
    static constexpr std::string_view kName = "Linux";
    testsupport::TemporaryDirectory directory;
    std::optional<linux_host::LinuxFileSystem> fileSystem;

    FileSystem& port(std::vector<fs::path> applicationSupport, fs::path temporary) {
        // emplace destroys any earlier instance before building a new one from these folders.
        fileSystem.emplace(std::move(applicationSupport), std::move(temporary));
        return *fileSystem;
    }
};

// An open directory, closed at the end of the test.
class DirectoryDescriptor {
public:
    // fd_ is -1 when open fails, so tests check get() >= 0 before use. O_CLOEXEC keeps the
    // descriptor out of any child process.
    explicit DirectoryDescriptor(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DirectoryDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copies are deleted so that the descriptor is closed exactly once.
    DirectoryDescriptor(const DirectoryDescriptor&) = delete;
    DirectoryDescriptor& operator=(const DirectoryDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

template <class World>
class FileSystemContract : public ::testing::Test {
protected:
    World world;
    const fs::path& root() const { return world.directory.path(); }
};

using FileSystemImplementations = ::testing::Types<SimFileSystemWorld, LinuxFileSystemWorld>;
TYPED_TEST_SUITE(FileSystemContract, FileSystemImplementations, testsupport::ImplementationName);

TYPED_TEST(FileSystemContract, FoldersAreReportedWithoutTrailingSeparatorAndNotCreated) {
    // The temporary folder is given as a string with a trailing "/", and it must come back without
    // the slash.
    auto& fileSystem = this->world.port({this->root() / "support"}, this->root().string() + "/tmp/");
    EXPECT_EQ(fileSystem.applicationSupportDirectories(), std::vector<fs::path>{this->root() / "support"});
    EXPECT_EQ(fileSystem.temporaryDirectory().string(), (this->root() / "tmp").string());
    // Reporting the folders must not create them.
    EXPECT_FALSE(fs::exists(this->root() / "support"));
    EXPECT_FALSE(fs::exists(this->root() / "tmp"));
}

TYPED_TEST(FileSystemContract, PathsUnderALinkedTemporaryFolderAreRespelledAsTheirResolvedForm) {
    const auto& root = this->root();
    fs::create_directories(root / "real" / "a");
    testsupport::writeFile(root / "real" / "a" / "b.txt", "x");
    fs::create_directory_symlink(root / "real", root / "link");
    auto& fileSystem = this->world.port({}, root / "link");

    struct Case {
        fs::path given;
        fs::path expected;
    };
    // Respelling is a textual swap of the leading link for its target, so a path below it need not
    // exist. The "linked" case shows that matching is done by whole components: "linked" shares
    // letters with "link" but is left as it is.
    const Case cases[] = {
        {root / "link" / "a" / "b.txt", root / "real" / "a" / "b.txt"},
        {root / "link" / "not-yet" / "c", root / "real" / "not-yet" / "c"}, // textual: need not exist
        {root / "link", root / "real"},
        {root / "linked" / "a", root / "linked" / "a"}, // shares a prefix of letters, not of components
        {root / "elsewhere" / "a", root / "elsewhere" / "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileSystem.canonicalTemporaryPath(c.given), c.expected) << c.given;
    // For a path that exists, the respelled form must equal the fully resolved one.
    auto resolved = fileSystem.realPath(root / "link" / "a" / "b.txt");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(fileSystem.canonicalTemporaryPath(root / "link" / "a" / "b.txt"), *resolved);
}

TYPED_TEST(FileSystemContract, ExclusiveRenameMovesOrFailsLeavingBothAsTheyWere) {
    const auto& root = this->root();
    auto& fileSystem = this->world.port({}, root / "tmp");
    fs::create_directories(root / "from");
    fs::create_directories(root / "to");
    DirectoryDescriptor from(root / "from");
    DirectoryDescriptor to(root / "to");
    ASSERT_GE(from.get(), 0);
    ASSERT_GE(to.get(), 0);

    struct Case {
        const char* label;
        bool sourceExists;
        bool destinationExists;
        bool throughDescriptors;
        // 0 means the move must succeed; any other value is the errno expected.
        int expectedError; // 0: moved
    };
    const Case cases[] = {
        {"to a free name", true, false, true, 0},
        {"to a free name by absolute paths", true, false, false, 0},
        {"over an existing item", true, true, true, EEXIST},
        {"over an existing item by absolute paths", true, true, false, EEXIST},
        {"of a missing item", false, false, true, ENOENT},
    };
    // Each case uses its own item name, so files left by earlier cases do not interfere.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto name = "item" + std::to_string(index++);
        if (c.sourceExists)
            testsupport::writeFile(root / "from" / name, "source");
        if (c.destinationExists)
            testsupport::writeFile(root / "to" / name, "destination");
        // With AT_FDCWD and absolute paths, the descriptors play no part. The descriptor form
        // passes bare names relative to the open from and to folders.
        auto result = c.throughDescriptors ? fileSystem.renameExclusive(from.get(), name, to.get(), name)
                                           : fileSystem.renameExclusive(AT_FDCWD, (root / "from" / name).string(),
                                                                        AT_FDCWD, (root / "to" / name).string());
        if (c.expectedError == 0) {
            ASSERT_TRUE(result);
            EXPECT_FALSE(fs::exists(root / "from" / name));
            EXPECT_EQ(testsupport::readFile(root / "to" / name), "source");
        } else {
            // On failure, the source must be left with its content and an existing destination
            // must keep its own.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.expectedError);
            EXPECT_EQ(fs::exists(root / "from" / name), c.sourceExists);
            if (c.sourceExists) {
                EXPECT_EQ(testsupport::readFile(root / "from" / name), "source");
            }
            if (c.destinationExists) {
                EXPECT_EQ(testsupport::readFile(root / "to" / name), "destination");
            }
        }
    }
}

// There are overloads by path and by descriptor. A missing path and the descriptor -1 both give
// nullopt rather than an answer.
TYPED_TEST(FileSystemContract, VolumeStatusIsKnownForWhatCanBeOpenedAndNoneOtherwise) {
    const auto& root = this->root();
    auto& fileSystem = this->world.port({}, root / "tmp");
    testsupport::writeFile(root / "file", "x");
    DirectoryDescriptor open(root);

    EXPECT_EQ(fileSystem.isReadOnlyVolume(root), std::optional<bool>(false));
    EXPECT_EQ(fileSystem.isReadOnlyVolume(root / "file"), std::optional<bool>(false));
    EXPECT_EQ(fileSystem.isReadOnlyVolume(open.get()), std::optional<bool>(false));
    EXPECT_EQ(fileSystem.isReadOnlyVolume(root / "missing"), std::nullopt);
    EXPECT_EQ(fileSystem.isReadOnlyVolume(-1), std::nullopt);
}

TYPED_TEST(FileSystemContract, RealPathResolvesLinksAndDotsOrGivesTheErrno) {
    const auto& root = this->root();
    auto& fileSystem = this->world.port({}, root / "tmp");
    fs::create_directories(root / "real" / "a");
    testsupport::writeFile(root / "file", "x");
    fs::create_directory_symlink(root / "real", root / "link");

    struct Case {
        fs::path given;
        std::optional<fs::path> resolved;
        int error = 0;
    };
    // In the second case the link is followed before ".." is applied. A file used as a folder
    // gives ENOTDIR, and a missing path gives ENOENT.
    const Case cases[] = {
        {root / "link" / "a", root / "real" / "a"},
        {root / "link" / ".." / "real" / "." / "a", root / "real" / "a"},
        {root / "missing", std::nullopt, ENOENT},
        {root / "file" / "below", std::nullopt, ENOTDIR},
    };
    for (const auto& c : cases) {
        auto result = fileSystem.realPath(c.given);
        if (c.resolved) {
            ASSERT_TRUE(result) << c.given;
            EXPECT_EQ(*result, *c.resolved);
        } else {
            ASSERT_FALSE(result) << c.given;
            EXPECT_EQ(result.error(), c.error) << c.given;
        }
    }
}

TYPED_TEST(FileSystemContract, UserTemporaryFolderIsMadePrivateWhenMissingAndReusedAfterwards) {
    const auto& root = this->root();
    fs::create_directories(root / "tmp");
    auto& fileSystem = this->world.port({}, root / "tmp");
    // The folder is named "orvane-" plus the effective uid, so euid 1000 gives
    // root/tmp/orvane-1000.
    const fs::path expected = root / "tmp" / ("orvane-" + std::to_string(::geteuid()));

    // The first call makes the folder and the second must reuse it, returning the same path.
    for (int call = 0; call < 2; ++call) {
        auto folder = fileSystem.userTemporaryDirectory();
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, expected);
    }
    struct ::stat status {};
    // lstat is used so that a link would be seen as a link. The mask 07777 keeps the setuid,
    // setgid and sticky bits, so these must be clear as well.
    ASSERT_EQ(::lstat(expected.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TYPED_TEST(FileSystemContract, UserTemporaryFolderThatOthersCouldReachOrPlantIsRefused) {
    const auto& root = this->root();
    fs::create_directories(root / "tmp" / "elsewhere");
    ::chmod((root / "tmp" / "elsewhere").c_str(), 0700);
    auto& fileSystem = this->world.port({}, root / "tmp");
    const fs::path folder = root / "tmp" / ("orvane-" + std::to_string(::geteuid()));

    struct Case {
        const char* label;
        std::function<void()> plant;
        int error;
    };
    const Case cases[] = {
        {"a folder open to others",
         [&] {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0755);
         },
         EACCES},
        {"a symbolic link to a private folder",
         [&] { fs::create_directory_symlink(root / "tmp" / "elsewhere", folder); }, ENOTDIR},
        {"a regular file", [&] { testsupport::writeFile(folder, "x"); }, ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // This removes whatever the previous case planted: an empty folder, the link itself, or
        // the file.
        fs::remove(folder);
        c.plant();
        auto result = fileSystem.userTemporaryDirectory();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // Refusing changes nothing: the folder open to others is not "repaired" into one an attacker planted.
    fs::remove(folder);
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0750);
    // A 0750 folder is refused too, and its mode must still be 0750 afterwards, so the refusal
    // never changes permissions.
    EXPECT_FALSE(fileSystem.userTemporaryDirectory());
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

} // namespace
} // namespace orvane::platform
