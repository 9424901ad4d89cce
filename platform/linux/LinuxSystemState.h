#pragma once

#include "platform/SystemState.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::platform::linux_host {

// Memory pressure from pressure-stall information: the share of a window in which tasks stalled on memory. Some stall
// at or above `warningSomePercent` is a warning; a full stall at or above `criticalFullPercent` is critical.
struct PressureThresholds {
    double warningSomePercent = 10.0;
    double criticalFullPercent = 5.0;
};

// Reads /proc, pressure-stall information, statvfs and the allocator's statistics.
class LinuxSystemState final : public SystemState {
public:
    struct Options {
        std::filesystem::path procRoot = "/proc";
        std::filesystem::path sysRoot = "/sys";
        // The stall window of the kernel's pressure triggers: a multiple of two seconds, so that processes without
        // privileges may register them too.
        std::chrono::milliseconds pressureWindow{2000};
        // How long a level holds after its trigger last fired before it falls back.
        std::chrono::milliseconds pressureQuietPeriod{10000};
        PressureThresholds thresholds = {};
    };

    LinuxSystemState();
    explicit LinuxSystemState(Options options);

    std::optional<std::uint64_t> physicalFootprint() override;
    std::optional<TaskVmInfo> taskVmInfo() override;
    MallocStatistics mallocStatistics() override;
    std::uint64_t physicalMemory() const override;
    // Registers a warning and a critical trigger on the memory pressure file and reports each change of level from a
    // thread of its own that sleeps until a trigger fires or a level runs out. None when the kernel offers no
    // pressure-stall information or refuses the triggers: there is then no pressure source.
    std::optional<concurrency::Subscription> observeMemoryPressure(concurrency::Executor& queue,
                                                                   PressureHandler handler) override;
    std::optional<std::int64_t> availableCapacityForImportantUsage(const std::filesystem::path& path) override;
    std::optional<ThermalState> thermalState() const override { return std::nullopt; }
    bool isLowPowerModeEnabled() const override;

    // The level a pressure file's averages over ten seconds stand for; none when the text is not that format.
    static std::optional<MemoryPressure> pressureLevel(std::string_view pressureText, PressureThresholds thresholds);
    // "RssAnon" + "VmSwap" of a status file, in bytes; none when either line is missing.
    static std::optional<std::uint64_t> footprintFromStatus(std::string_view statusText);

private:
    Options options_;
};

} // namespace orvane::platform::linux_host
