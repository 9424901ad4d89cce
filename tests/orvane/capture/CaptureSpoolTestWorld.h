/*
 * Builds spool files on disk for the capture-recovery tests, byte by byte or from an identity, and
 * wires the spool services over the folder that holds them. The free functions encode header
 * fields into bytes and make identities from fixed namespace and request strings.
 * CaptureSpoolTestWorld owns the temporary directory and the simulated file system, process and
 * Linux crypto that the file boundary and spool files are built on. The members are declared so
 * that each one is constructed before the members whose constructors take it.
 * expectRecoveryUnavailable checks that an operation fails with the recovery-unavailable code.
 */
#pragma once

// A spool folder in a real temporary directory and the spool services of one process over it.

#include "concurrency/VirtualTime.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureRecoverySpoolFiles.h"
#include "orvane/capture/CaptureRecoveryPrivacyDiscards.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvane::testsupport {

// The default namespace of spoolIdentity; kOtherSpoolNamespace gives tests a second, distinct
// namespace.
inline constexpr const char* kSpoolNamespace = "a3f1c2d4e5b6a7980a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071";
inline constexpr const char* kOtherSpoolNamespace = "0000000000000000000000000000000000000000000000000000000000000001";
inline constexpr const char* kSpoolRequest = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// The raw fields of a spool header, for files a test lays down byte by byte.
struct SpoolHeaderFields {
    // Each default can be overridden so a test can lay down a header that is malformed in just one
    // field.
    std::string magic = "TAVRINA1";
    double sampleRate = 16'000;
    std::uint32_t word = 1;
    std::uint32_t check = 0;
    std::uint64_t frameCount = 0;
};

// Appends the low `count` bytes of value, least significant first; for example 0x0102 with count 4
// appends 02 01 00 00.
inline void putSpoolLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The header is 32 bytes: the magic's characters, then the sample rate as the 8-byte bit pattern
// of the double, the word at offset 16 (4 bytes), the check (4 bytes) and the frame count (8
// bytes), with no padding.
inline std::vector<std::uint8_t> spoolHeaderBytes(const SpoolHeaderFields& fields) {
    std::vector<std::uint8_t> bytes(fields.magic.begin(), fields.magic.end());
    putSpoolLittleEndian(bytes, std::bit_cast<std::uint64_t>(fields.sampleRate), 8);
    putSpoolLittleEndian(bytes, fields.word, 4);
    putSpoolLittleEndian(bytes, fields.check, 4);
    putSpoolLittleEndian(bytes, fields.frameCount, 8);
    return bytes;
}

inline platform::Uuid spoolRequest(const char* text = kSpoolRequest) {
    // Dereferences the parse result unchecked, so `text` must be a valid UUID string.
    return *platform::Uuid::parse(text);
}

inline AudioCaptureRecoveryIdentity spoolIdentity(std::optional<CaptureRecoveryContext> context = std::nullopt,
                                                  const char* namespaceName = kSpoolNamespace,
                                                  const char* request = kSpoolRequest) {
    return {namespaceName, spoolRequest(request), context};
}

class CaptureSpoolTestWorld {
public:
    // temporary_ is declared first, so its path exists before the file system and the spool
    // directory are built from it.
    CaptureSpoolTestWorld()
        : fileSystem_(temporary_.path()), boundary_(fileSystem_, process_, crypto_),
          files_(boundary_, crypto_, std::make_shared<CaptureSpoolRegistry>()),
          spoolDirectory_(temporary_.path() / "private" / "capture_recovery_unblocked_v1") {
        // Creates both the private folder and the spool folder, then limits each to its owner
        // (0700).
        std::filesystem::create_directories(spoolDirectory_);
        ::chmod((temporary_.path() / "private").c_str(), 0700);
        ::chmod(spoolDirectory_.c_str(), 0700);
    }

    const std::filesystem::path& directory() const { return spoolDirectory_; }
    std::filesystem::path path(const std::string& name) const { return spoolDirectory_ / name; }
    std::filesystem::path identityPath(const AudioCaptureRecoveryIdentity& identity) const {
        return path(identity.fileName());
    }

    // Lays down a file with this header, `samples` frames of sample data and `extra` bytes beyond the header and
    // samples (owner-only, as the application writes them).
    std::filesystem::path writeSpool(const std::string& name, const SpoolHeaderFields& header,
                                     std::size_t sampleBytes = 0) {
        auto bytes = spoolHeaderBytes(header);
        // Appends `sampleBytes` bytes of 0x11 after the header; the count is in bytes, not frames.
        bytes.resize(bytes.size() + sampleBytes, 0x11);
        const auto file = path(name);
        writeFile(file, bytes);
        ::chmod(file.c_str(), 0600);
        return file;
    }
    // A well-formed current-form file of the identity with `frames` frames.
    std::filesystem::path writeIdentitySpool(const AudioCaptureRecoveryIdentity& identity, std::uint64_t frames,
                                             double rate = 48'000) {
        SpoolHeaderFields header;
        header.sampleRate = rate;
        // Without a context the word is 2; with one it is the context's packed value.
        header.word = identity.context ? identity.context->packed() : 2;
        header.check = identity.headerCheck(crypto_);
        header.frameCount = frames;
        // Each frame takes 4 bytes here, so 100 frames give 400 sample bytes and a file of 432
        // bytes.
        return writeSpool(identity.fileName(), header, 4 * frames);
    }

    // Decodes the little-endian word at offsets 16 to 19; bytes 02 00 00 00 give 2.
    std::uint32_t headerWordOnDisk(const std::filesystem::path& file) const {
        // at() throws std::out_of_range if the file is shorter than 20 bytes.
        const auto bytes = readFileBytes(file);
        std::uint32_t word = 0;
        for (int i = 3; i >= 0; --i)
            word = (word << 8) | bytes.at(16 + i);
        return word;
    }

    // The discards share this world's spool files and virtual time, so tests advance time through
    // time().
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> makePrivacyDiscards() {
        return CaptureRecoveryPrivacyDiscards::make(files_, time_);
    }

    concurrency::VirtualTime& time() { return time_; }
    platform::Crypto& crypto() { return crypto_; }
    const PrivateFileBoundary& boundary() const { return boundary_; }
    AudioCaptureRecoverySpoolFiles& files() { return files_; }
    CaptureSpoolRegistry& registry() { return files_.registry(); }
    const std::filesystem::path& root() const { return temporary_.path(); }

private:
    TemporaryDirectory temporary_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::linux_host::LinuxCrypto crypto_;
    PrivateFileBoundary boundary_;
    AudioCaptureRecoverySpoolFiles files_;
    std::filesystem::path spoolDirectory_;
    concurrency::VirtualTime time_;
};

template <class Operation>
void expectRecoveryUnavailable(Operation&& operation) {
    // Returning normally records a failure. An AudioCaptureError with any other code fails the
    // check. Exceptions of other types pass through to gtest.
    try {
        operation();
        ADD_FAILURE() << "expected recoveryUnavailable";
    } catch (const AudioCaptureError& error) {
        EXPECT_EQ(error.code(), AudioCaptureErrorCode::recoveryUnavailable) << error.what();
    }
}

} // namespace orvane::testsupport
