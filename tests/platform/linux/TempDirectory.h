/*
 * Owns a uniquely named directory under the system temporary path for one test's lifetime and
 * deletes it with all its contents when destroyed.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane::platform::linux_host::testing {

// A fresh real directory for one test, removed with everything in it afterwards.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-linux-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDirectory() {
        std::error_code ignored;
        // Owner permissions are restored first, so a test that took them away still lets the tree
        // be removed. Errors go to an error_code, so the destructor does not throw on filesystem
        // failures.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace orvane::platform::linux_host::testing
