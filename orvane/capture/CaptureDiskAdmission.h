#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane {
namespace platform {
class SystemState;
}

// Whether the disk has room for a recording and what it leaves behind. Below 512 MiB free a recording is blocked;
// below 1.5 GiB it may start with a warning. Equal when the case and the payload are equal.
struct CaptureDiskAdmission {
    enum class Kind { warning, blocked, available, unavailable };

    static constexpr std::int64_t kHardFloorBytes = 536'870'912;      // 512 MiB
    static constexpr std::int64_t kWarningFloorBytes = 1'610'612'736; // 1.5 GiB

    Kind kind = Kind::unavailable;
    // For warning and blocked: the bytes available and the floor that was crossed; 0 otherwise.
    std::int64_t availableBytes = 0;
    std::int64_t floorBytes = 0;

    static CaptureDiskAdmission warning(std::int64_t availableBytes) {
        return {Kind::warning, availableBytes, kWarningFloorBytes};
    }
    static CaptureDiskAdmission blocked(std::int64_t availableBytes) {
        return {Kind::blocked, availableBytes, kHardFloorBytes};
    }
    static CaptureDiskAdmission available() { return {Kind::available, 0, 0}; }
    static CaptureDiskAdmission unavailable() { return {Kind::unavailable, 0, 0}; }

    // The admission for a capacity reading; none or a negative value is a capacity that could not be read.
    static CaptureDiskAdmission forAvailableCapacity(std::optional<std::int64_t> availableBytes);

    friend bool operator==(const CaptureDiskAdmission&, const CaptureDiskAdmission&) = default;
};

// Reads the free space "for important usage" of the volume that holds the application's private folder (the spool
// and the history live there): `privateRoot` is that folder, and its parent is asked. Synchronous; errors become
// `unavailable`, and the caller decides what an unknown capacity means.
CaptureDiskAdmission evaluateCaptureDiskAdmission(platform::SystemState& systemState,
                                                  const std::filesystem::path& privateRoot);

} // namespace orvane
