/*
 * Checks how PrivateTemporaryFile::create places a named file inside a per-user folder under a
 * given base, and what the returned object then allows. That folder is named "orvane-" plus the
 * effective user id. The fixture's scratch directory supplies the base, and folder() rebuilds the
 * folder path the tests expect. The tests cover permissions, reading back through readAll with a
 * size limit, and refusal of existing or multi-component names. They also cover removal on
 * destruction and through remove, and the error number reported when the base is missing.
 */
#include "orvane/capture/PrivateTemporaryFile.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

class PrivateTemporaryFileTest : public ::testing::Test {
protected:
    // Must match the folder name create builds, because tests compare returned paths against it
    // and plant entries in it beforehand.
    std::filesystem::path folder() const { return scratch_.path() / ("orvane-" + std::to_string(::geteuid())); }

    testsupport::TemporaryDirectory scratch_;
};

TEST_F(PrivateTemporaryFileTest, CreatesAnOwnerOnlyFileInAnOwnerOnlyFolder) {
    auto file = PrivateTemporaryFile::create(scratch_.path(), "a.m4a");
    EXPECT_EQ(file.path(), folder() / "a.m4a");

    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    // Only the permission bits are compared; the file-type bits of st_mode are masked off first.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(PrivateTemporaryFileTest, ReadsBackWhatWasWrittenThroughTheDescriptor) {
    auto file = PrivateTemporaryFile::create(scratch_.path(), "b.m4a");
    const std::string text = "ftyp and the rest";
    ASSERT_EQ(::write(file.descriptor(), text.data(), text.size()), static_cast<ssize_t>(text.size()));

    const auto bytes = file.readAll(1024);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);
    // A limit one byte below the written length makes readAll report EFBIG instead of returning a
    // truncated buffer.
    EXPECT_EQ(file.readAll(text.size() - 1).error(), EFBIG);
}

TEST_F(PrivateTemporaryFileTest, NeverWritesThroughANameThatAlreadyExists) {
    // The folder is prepared owner-only, as create would make it, so the planted symlink is the
    // only obstacle left.
    std::filesystem::create_directories(folder());
    ::chmod(folder().c_str(), 0700);
    const auto target = scratch_.path() / "victim";
    testsupport::writeFile(target, std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink(target, folder() / "planted.m4a");

    try {
        PrivateTemporaryFile::create(scratch_.path(), "planted.m4a");
        FAIL() << "opened a planted name";
    } catch (const PrivateTemporaryFileError& error) {
        EXPECT_EQ(error.errorNumber(), EEXIST);
    }
    // The symlink's target still holds its four bytes, so create did not write through the planted
    // link.
    EXPECT_EQ(testsupport::readFileBytes(target), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(PrivateTemporaryFileTest, RemovesTheFileWhenDestroyedAndRemoveIsIdempotent) {
    std::filesystem::path path;
    {
        auto file = PrivateTemporaryFile::create(scratch_.path(), "c.m4a");
        path = file.path();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    auto file = PrivateTemporaryFile::create(scratch_.path(), "d.m4a");
    EXPECT_TRUE(file.remove().has_value());
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    // A second remove on an already removed file still reports success.
    EXPECT_TRUE(file.remove().has_value());
}

TEST_F(PrivateTemporaryFileTest, RefusesNamesThatAreNotASinglePathComponent) {
    // Covers the empty name, both dot names, a parent escape and a nested path; each one must
    // throw.
    for (const char* name : {"", ".", "..", "../escape.m4a", "a/b.m4a"}) {
        EXPECT_THROW(PrivateTemporaryFile::create(scratch_.path(), name), PrivateTemporaryFileError) << name;
    }
}

TEST_F(PrivateTemporaryFileTest, FailsClearlyWhenTheTemporaryFolderIsMissing) {
    try {
        PrivateTemporaryFile::create(scratch_.path() / "missing", "e.m4a");
        FAIL() << "created a file under a missing folder";
    } catch (const PrivateTemporaryFileError& error) {
        // The base folder is not created on demand, so its absence surfaces as ENOENT.
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}

} // namespace
} // namespace orvane
