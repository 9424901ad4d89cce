#pragma once

#include "platform/SystemState.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::platform::linux_host {

// Memory pressure from pressure-stall information: the share of time tasks stalled on memory over the last ten
// seconds. Some stall at or above `warningSomePercent` is a warning; a full stall at or above `criticalFullPercent`
// is critical.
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
        std::chrono::milliseconds pressurePollInterval{2000};
        PressureThresholds thresholds = {};
    };

    LinuxSystemState();
    explicit LinuxSystemState(Options options);

    std::optional<std::uint64_t> physicalFootprint() override;
    std::optional<TaskVmInfo> taskVmInfo() override;
    MallocStatistics mallocStatistics() override;
    std::uint64_t physicalMemory() const override;
    // Polls the pressure file on its own thread and reports each change of level; none without that file.
    std::optional<concurrency::Subscription> observeMemoryPressure(concurrency::Executor& queue,
                                                                   PressureHandler handler) override;
    std::optional<std::int64_t> availableCapacityForImportantUsage(const std::filesystem::path& path) override;
    std::optional<ThermalState> thermalState() const override { return std::nullopt; }
    bool isLowPowerModeEnabled() const override;

    // The level a pressure file's text stands for; none when the text is not that format.
    static std::optional<MemoryPressure> pressureLevel(std::string_view pressureText, PressureThresholds thresholds);
    // "RssAnon" + "VmSwap" of a status file, in bytes; none when either line is missing.
    static std::optional<std::uint64_t> footprintFromStatus(std::string_view statusText);

private:
    Options options_;
};

} // namespace orvane::platform::linux_host
