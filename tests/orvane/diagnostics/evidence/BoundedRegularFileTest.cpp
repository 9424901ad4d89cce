/*
 * Checks that readBoundedRegularFile returns a file's whole contents only for a regular file no
 * larger than the given maximum. It refuses symbolic links, missing paths, directories and named
 * pipes.
 */
#include "orvane/diagnostics/evidence/BoundedRegularFile.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

TEST(BoundedRegularFile, ReadsWholeRegularFilesUpToTheMaximum) {
    testsupport::TemporaryDirectory directory;
    const auto file = directory.path() / "record.json";
    testsupport::writeFile(file, "0123456789");
    std::filesystem::create_symlink(file, directory.path() / "link.json");
    testsupport::writeFile(directory.path() / "empty.json", "");
    std::filesystem::create_directory(directory.path() / "folder");
    // The FIFO has no writer, so a reader that opened it in blocking mode would hang this test.
    // Refusing it proves the open does not block.
    ASSERT_EQ(::mkfifo((directory.path() / "pipe").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::size_t maximum;
        std::optional<std::string> content;
    };
    // The maximum is inclusive: 10 bytes are read at maximum 10 but refused at 9. An empty file at
    // maximum 0 yields an empty string rather than nothing. A link to a readable regular file is
    // still refused, so links are not followed.
    const std::vector<Case> cases = {
        {"exactly the maximum", file, 10, "0123456789"},
        {"one byte over", file, 9, std::nullopt},
        {"empty file", directory.path() / "empty.json", 0, ""},
        {"symbolic link to a regular file", directory.path() / "link.json", 100, std::nullopt},
        {"missing", directory.path() / "missing.json", 100, std::nullopt},
        {"folder", directory.path() / "folder", 100, std::nullopt},
        {"named pipe, opened without blocking", directory.path() / "pipe", 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = readBoundedRegularFile(c.path, c.maximum);
        // Whether content is present is asserted first, so a mismatch never dereferences an empty
        // optional.
        ASSERT_EQ(bytes.has_value(), c.content.has_value());
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.content);
        }
    }
}

} // namespace
} // namespace orvane
