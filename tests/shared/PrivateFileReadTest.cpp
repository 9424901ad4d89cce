/*
 * Checks readPrivateFile, which returns a file's contents, up to a byte limit, only for a
 * non-empty regular file with mode 0600 reached without a link. It returns none for anything else,
 * and refuses a FIFO without blocking.
 */
#include "shared/PrivateFileRead.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using orvane::readPrivateFile;
using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

namespace {

// Writes the contents to private.json in the directory and then sets its mode, so each call
// rewrites the same file.
std::filesystem::path privateFile(const TemporaryDirectory& dir, std::string_view contents, mode_t mode = 0600) {
    const auto path = dir.path() / "private.json";
    writeFile(path, contents);
    ::chmod(path.c_str(), mode);
    return path;
}

} // namespace

TEST(PrivateFileRead, ReadsAPrivateFileWithinTheLimit) {
    TemporaryDirectory dir;
    // Three bytes with a limit of 3 is accepted, so the limit is inclusive.
    EXPECT_EQ(readPrivateFile(privateFile(dir, "abc"), 3), "abc");
}

TEST(PrivateFileRead, RefusesFilesThatAreNotTheUsersOwnSmallRegularFile) {
    TemporaryDirectory dir;
    EXPECT_EQ(readPrivateFile(privateFile(dir, "abcd"), 3), std::nullopt) << "over the limit";
    EXPECT_EQ(readPrivateFile(privateFile(dir, ""), 3), std::nullopt) << "empty";
    EXPECT_EQ(readPrivateFile(privateFile(dir, "abc", 0644), 3), std::nullopt) << "mode 0644";
    // Read-only for the owner is refused as well, so the mode must be exactly 0600 rather than
    // merely closed to others.
    EXPECT_EQ(readPrivateFile(privateFile(dir, "abc", 0400), 3), std::nullopt) << "mode 0400";
    EXPECT_EQ(readPrivateFile(dir.path() / "missing", 3), std::nullopt) << "missing";
    EXPECT_EQ(readPrivateFile(dir.path(), 3), std::nullopt) << "a folder";

    const auto target = privateFile(dir, "abc");
    const auto link = dir.path() / "link";
    // The link points at a file that passes every check, so only the link itself causes the
    // refusal.
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(readPrivateFile(link, 3), std::nullopt) << "symbolic link";
}

TEST(PrivateFileRead, AFifoUnderTheNameIsRefusedWithoutWaitingForAWriter) {
    TemporaryDirectory dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The test can finish only if the call does not wait for a writer to open the FIFO.
    EXPECT_EQ(readPrivateFile(fifo, 16), std::nullopt);
}
