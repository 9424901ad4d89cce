#pragma once

// A real directory for one test and the few file helpers tests use to set up and inspect what lies in it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testsupport {

// A fresh private directory under the system's temporary folder, removed with everything in it when the object goes
// away, even where a test took the owner's permissions off a folder inside. Its path is the real one, so no symbolic
// link lies above it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole file as it is on disk; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

// Creates or replaces the file with exactly these contents; throws when it cannot, so a test's setup fails loudly.
void writeFile(const std::filesystem::path& path, std::string_view contents);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> contents);

} // namespace orvane::testsupport
