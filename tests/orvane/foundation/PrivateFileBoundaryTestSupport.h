#pragma once

#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::testsupport {

namespace fs = std::filesystem;

using orvane::testsupport::readFile;

inline void writeRaw(const fs::path& path, std::string_view contents, ::mode_t mode = 0600) {
    orvane::testsupport::writeFile(path, contents);
    ::chmod(path.c_str(), mode);
}

inline ::mode_t modeOf(const fs::path& path) {
    struct ::stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return static_cast<::mode_t>(-1);
    }
    return status.st_mode & 0777;
}

inline bool itemPresent(const fs::path& path) {
    struct ::stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

inline void makeDirectory(const fs::path& path, ::mode_t mode = 0700) {
    ::mkdir(path.c_str(), mode);
    ::chmod(path.c_str(), mode);
}

// Gives an item to another user. Only the superuser may do that; elsewhere the calling test is skipped.
inline bool giveToAnotherUser(const fs::path& path) {
    return ::getuid() == 0 && ::lchown(path.c_str(), 65534, 65534) == 0;
}

// Runs `operation` and expects it to throw exactly this boundary error.
inline void expectRefusal(PrivateFileBoundaryErrorCode code, const auto& operation, int errnoValue = 0) {
    try {
        operation();
        ADD_FAILURE() << "expected " << privateFileBoundaryErrorCodeName(code);
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error, PrivateFileBoundaryError(code, errnoValue)) << error.what();
    }
}

// A private root under a temporary base, with a boundary whose application-support folder lies in the same base.
// The base is a real path, so no link lies above it.
class BoundaryFixture : public ::testing::Test {
protected:
    BoundaryFixture() : base_(temporary_.path()), fileSystem_(base_), boundary_(fileSystem_, process_, crypto_) {
        root_ = base_ / "root";
        makeDirectory(root_);
    }

    void expectError(PrivateFileBoundaryErrorCode code, const auto& operation, int errnoValue = 0) {
        expectRefusal(code, operation, errnoValue);
    }

    orvane::testsupport::TemporaryDirectory temporary_;
    fs::path base_;
    fs::path root_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::sim::SimCrypto crypto_;
    PrivateFileBoundary boundary_;
};

} // namespace orvane::testsupport
