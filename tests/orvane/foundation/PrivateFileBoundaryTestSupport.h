#pragma once

#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::testing_support {

namespace fs = std::filesystem;

// A fresh temporary directory per test, removed afterwards. Its real path is used, so no link lies above it.
inline fs::path makeTemporaryBase() {
    std::string pattern = (fs::temp_directory_path() / "orvane-boundary-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return fs::canonical(made);
}

inline void writeRaw(const fs::path& path, std::string_view contents, ::mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    ::chmod(path.c_str(), mode);
}

inline std::string readRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
class BoundaryFixture : public ::testing::Test {
protected:
    BoundaryFixture() : base_(makeTemporaryBase()), fileSystem_(base_), boundary_(fileSystem_, process_, crypto_) {
        root_ = base_ / "root";
        makeDirectory(root_);
    }
    ~BoundaryFixture() override {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    void expectError(PrivateFileBoundaryErrorCode code, const auto& operation, int errnoValue = 0) {
        expectRefusal(code, operation, errnoValue);
    }

    fs::path base_;
    fs::path root_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::sim::SimCrypto crypto_;
    PrivateFileBoundary boundary_;
};

} // namespace orvane::testing_support
