/*
 * Shared helpers and the fixture for outbox tests. They build deterministic request IDs, audio
 * bytes, entries and payloads, write raw files with mode 0600 and folders with mode 0700, and
 * inspect files with lstat so links are checked as themselves. OutboxFixture wires a simulated
 * file system and process, Linux crypto, a private file boundary and virtual time into
 * ReadyResultOutboxServices over an account root in a temporary folder. Every step the services
 * report is appended to steps_, and tests can also observe steps through onStep_.
 */
#pragma once

#include "concurrency/VirtualTime.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/history/ReadyResultOutboxPayload.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvane::testsupport {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A request ID whose last byte is `n`, so tests can name several and know their order.
inline platform::Uuid outboxRequestID(std::uint8_t n) {
    platform::Uuid id = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC96400");
    id.bytes[15] = n;
    return id;
}

// Byte i is seed + i × 31, wrapping at 256: seed 7 gives 7, 38, 69, and so on. Equal sizes with
// different seeds therefore give different contents.
inline Bytes outboxAudio(std::size_t size, std::uint8_t seed = 7) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    }
    return bytes;
}

// createdAt and duration are fixed. audioRetained is set to false only for zero audio bytes and
// otherwise keeps its default.
inline DictationHistoryEntry outboxEntry(const platform::Uuid& id, std::string transcript, std::size_t audioBytes) {
    DictationHistoryEntry entry;
    entry.id = id;
    entry.createdAt = ReferenceDate{757'382'400.25};
    entry.transcript = std::move(transcript);
    entry.durationSeconds = 3.5;
    entry.audioFileSizeBytes = static_cast<std::int64_t>(audioBytes);
    if (audioBytes == 0) {
        entry.audioRetained = false;
    }
    return entry;
}

// A result with `audioBytes` of audio, or a text-only result when that is 0.
inline ReadyResultOutboxPayload outboxPayload(std::uint8_t n, std::size_t audioBytes = 64,
                                              std::string transcript = "Привет, мир") {
    // The audio is seeded with n, so records of the same size still differ in content.
    return {outboxEntry(outboxRequestID(n), std::move(transcript), audioBytes), outboxAudio(audioBytes, n)};
}

// Uses the uppercase ID form, the only form the record-name parser accepts.
inline std::string outboxName(std::uint8_t n, std::string_view extension) {
    return outboxRequestID(n).upperString() + std::string(extension);
}

inline bool outboxItemPresent(const fs::path& path) {
    struct ::stat status {};
    // lstat does not follow links, so a link counts as present even when its target is missing.
    return ::lstat(path.c_str(), &status) == 0;
}

inline ::mode_t outboxModeOf(const fs::path& path) {
    struct ::stat status {};
    // Returns only the permission bits, or all ones when the path does not exist.
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : static_cast<::mode_t>(-1);
}

inline void outboxWriteRaw(const fs::path& path, std::string_view contents) {
    orvane::testsupport::writeFile(path, contents);
    ::chmod(path.c_str(), 0600);
}

inline void outboxWriteRaw(const fs::path& path, const Bytes& contents) {
    orvane::testsupport::writeFile(path, contents);
    ::chmod(path.c_str(), 0600);
}

// Dates a file (or a link itself, or a folder) as an earlier run left it.
inline void outboxSetModificationTime(const fs::path& path, std::chrono::system_clock::time_point time) {
    // Splits the time into whole seconds and the remaining nanoseconds for timespec, e.g. 12.5 s
    // gives {12, 500000000}. Both access and modification time are set.
    const auto sinceEpoch = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    const struct ::timespec times[2] = {{seconds.count(), nanoseconds.count()}, {seconds.count(), nanoseconds.count()}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline void outboxMakeDirectory(const fs::path& path) {
    fs::create_directories(path);
    ::chmod(path.c_str(), 0700);
}

// The names in a folder, sorted.
inline std::vector<std::string> outboxNames(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload turns a missing folder into an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorting makes comparisons independent of the directory's listing order.
    std::sort(names.begin(), names.end());
    return names;
}

template <class Operation>
void expectOutboxError(ReadyResultOutboxErrorCode code, Operation&& operation) {
    try {
        operation();
        ADD_FAILURE() << "expected " << readyResultOutboxErrorCodeName(code);
    } catch (const ReadyResultOutboxError& error) {
        EXPECT_EQ(error.code(), code) << error.what();
    }
}

// An account data root in a temporary folder with one account, and the outbox services of a process over it.
class OutboxFixture : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so temporary_ exists before fileSystem_ uses
    // its path and services_, declared last, is built after everything it references. The step
    // callback logs each step before forwarding it to onStep_ when one is set.
    OutboxFixture()
        : fileSystem_(temporary_.path()), boundary_(fileSystem_, process_, crypto_),
          services_(boundary_, crypto_, time_, [this](ReadyResultOutboxStep step) {
              steps_.push_back(step);
              if (onStep_) {
                  onStep_(step);
              }
          }) {
        // Only the account folder is created here. The outbox folder appears when the services
        // first write, so tests can check behaviour when it is absent.
        accountRoot_ = temporary_.path() / "account_data" / "v2";
        outboxMakeDirectory(accountRoot_ / kNamespace);
    }

    static constexpr const char* kNamespace = "a3f1c2d4e5b6a7980a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071";

    fs::path accountDirectory() const { return accountRoot_ / kNamespace; }
    fs::path outboxDirectory() const { return accountDirectory() / "ready-outbox-v2"; }
    fs::path legacyDirectory() const { return accountDirectory() / "ready-outbox-v1"; }
    fs::path outboxFile(std::uint8_t n, std::string_view extension) const {
        return outboxDirectory() / outboxName(n, extension);
    }

    ReadyResultOutboxIO& outbox() { return services_.outbox(); }
    ReadyResultOutboxMaintenance& maintenance() { return services_.maintenance(); }

    ReadyResultOutboxIO::CapacityProvider capacity() {
        // Reports freeBytes_ for any path. The default of 2^40 = 1,099,511,627,776 bytes never
        // blocks a commit.
        return [this](const fs::path&) { return freeBytes_; };
    }
    ReadyResultOutboxStage commit(const ReadyResultOutboxPayload& payload) {
        // Commits through the outbox's own atomic writer with the fixture's capacity.
        return outbox().commit(payload, accountRoot_, kNamespace, outbox().atomicWriter(), capacity());
    }
    ReadyResultOutboxInventory inventory() { return outbox().inventory(accountRoot_, kNamespace); }

    orvane::testsupport::TemporaryDirectory temporary_;
    fs::path accountRoot_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::linux_host::LinuxCrypto crypto_;
    PrivateFileBoundary boundary_;
    concurrency::VirtualTime time_;
    std::vector<ReadyResultOutboxStep> steps_;
    std::function<void(ReadyResultOutboxStep)> onStep_;
    std::optional<std::int64_t> freeBytes_ = std::int64_t{1} << 40;
    ReadyResultOutboxServices services_;
};

} // namespace orvane::testsupport
