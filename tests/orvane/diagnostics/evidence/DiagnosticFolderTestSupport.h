/*
 * Provides a gtest fixture that puts a PrivateFileBoundary over a simulated file system rooted in
 * a real temporary folder, and builds DiagnosticFileFolder objects below that root. Static helpers
 * create files and folders with owner-only modes, and inspect paths without following links. The
 * members are declared in construction order. The temporary folder must exist before the file
 * system rooted in it, and the boundary is built last because it takes the file system, process
 * and crypto members by reference.
 */
#pragma once

#include "orvane/diagnostics/evidence/DiagnosticFileFolder.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace orvane::testsupport {

// A private root in a real temporary folder and the private file boundary over it, for the diagnostic folders that
// live below it.
class DiagnosticFolderFixture : public ::testing::Test {
public:
    DiagnosticFolderFixture() : fileSystem_(temporary_.path()), boundary_(fileSystem_, process_, crypto_) {}

    const std::filesystem::path& root() const { return temporary_.path(); }
    // The folder is given both the root and the path below it, so the boundary can check the
    // folder against the root.
    DiagnosticFileFolder folderAt(const std::filesystem::path& relative) const {
        return DiagnosticFileFolder(boundary_, root(), root() / relative);
    }

    // The file is written first and then restricted to mode 0600. Any missing parent folders are
    // created with default modes.
    static void privateFile(const std::filesystem::path& path, std::string_view contents) {
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, contents);
        ::chmod(path.c_str(), 0600);
    }
    static void privateDirectory(const std::filesystem::path& path) {
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), 0700);
    }
    // lstat reports on a link itself rather than its target. The mask keeps the permission,
    // setuid, setgid and sticky bits. A missing path yields 0, because the status starts zeroed.
    static ::mode_t modeOf(const std::filesystem::path& path) {
        struct ::stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_mode & 07777;
    }
    static bool present(const std::filesystem::path& path) {
        struct ::stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }
    // Passing an error_code means a missing or unreadable directory yields an empty list instead
    // of throwing. The names are sorted so tests can compare against a fixed list.
    static std::vector<std::string> namesIn(const std::filesystem::path& directory) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

protected:
    TemporaryDirectory temporary_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::sim::SimCrypto crypto_;
    PrivateFileBoundary boundary_;
};

} // namespace orvane::testsupport
