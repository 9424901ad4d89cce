#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Subscription.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace orvane::platform {

enum class MemoryPressure { normal, warning, critical };

enum class ThermalState { nominal, fair, serious, critical };

// The task's virtual-memory record. `wordCount` says how much of the record the platform filled, in 32-bit words,
// as its task-information call reports it: fields beyond what was filled are meaningless. At least 32 words cover
// the basic fields below; at least 72 also the graphics fields.
struct TaskVmInfo {
    std::uint32_t wordCount = 0;
    std::uint64_t internalBytes = 0;
    std::uint64_t compressedBytes = 0;
    std::int32_t regionCount = 0;
    std::uint64_t reusableBytes = 0;
    std::uint64_t purgeableVolatileResidentBytes = 0;
    std::int64_t graphicsFootprintBytes = 0;
    std::int64_t graphicsFootprintCompressedBytes = 0;
};

// Allocator statistics over all heaps; a value the platform cannot tell is none.
struct MallocStatistics {
    std::optional<std::uint64_t> blocksInUse;
    std::optional<std::uint64_t> sizeInUse;
    std::optional<std::uint64_t> maxSizeInUse;
    std::optional<std::uint64_t> sizeAllocated;
};

// Memory and machine state. Safe to call from any thread.
class SystemState {
public:
    using PressureHandler = std::function<void(MemoryPressure)>;

    virtual ~SystemState() = default;

    // The memory the kernel charges to this process; none when it cannot be measured.
    virtual std::optional<std::uint64_t> physicalFootprint() = 0;
    virtual std::optional<TaskVmInfo> taskVmInfo() = 0;
    virtual MallocStatistics mallocStatistics() = 0;
    virtual std::uint64_t physicalMemory() const = 0;

    // Memory-pressure events of the operating system, delivered on `queue` (which must outlive the token). None when
    // the platform offers none.
    virtual std::optional<concurrency::Subscription> observeMemoryPressure(concurrency::Executor& queue,
                                                                           PressureHandler handler) = 0;

    // Free space of the volume holding `path` that may be used for important work; none when it cannot be read.
    virtual std::optional<std::int64_t> availableCapacityForImportantUsage(const std::filesystem::path& path) = 0;

    // None when the platform does not report it.
    virtual std::optional<ThermalState> thermalState() const = 0;
    virtual bool isLowPowerModeEnabled() const = 0;
};

} // namespace orvane::platform
