#pragma once

#include "platform/SystemState.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orvane::platform::sim {

// Memory and machine state from a script. Thread-safe (the memory watch samples on its own queue).
class SimSystemState final : public SystemState {
public:
    SimSystemState();

    std::optional<std::uint64_t> physicalFootprint() override;
    std::optional<TaskVmInfo> taskVmInfo() override;
    MallocStatistics mallocStatistics() override;
    std::uint64_t physicalMemory() const override;
    std::optional<concurrency::Subscription> observeMemoryPressure(concurrency::Executor& queue,
                                                                   PressureHandler handler) override;
    std::optional<std::int64_t> availableCapacityForImportantUsage(const std::filesystem::path& path) override;
    std::optional<ThermalState> thermalState() const override;
    bool isLowPowerModeEnabled() const override;

    // Script. None makes the measurement fail.
    void setFootprint(std::optional<std::uint64_t> bytes);
    // A footprint computed at each sample (for footprints that follow virtual time); overrides setFootprint.
    void setFootprintProvider(std::function<std::optional<std::uint64_t>()> provider);
    void setTaskVmInfo(std::optional<TaskVmInfo> info);
    void setMallocStatistics(MallocStatistics statistics);
    void setPhysicalMemory(std::uint64_t bytes);
    // The operating system reports memory pressure: every observer gets it on its queue.
    void emitMemoryPressure(MemoryPressure level);
    void refusePressureObservation(bool refuse);
    // Capacity of the volume holding paths at or under `path`; none: the capacity cannot be read.
    void setAvailableCapacity(std::filesystem::path path, std::optional<std::int64_t> bytes);
    void setThermalState(std::optional<ThermalState> state);
    void setLowPowerMode(bool enabled);
    std::size_t footprintSamples() const;

private:
    struct PressureObserver {
        concurrency::Executor* queue;
        std::shared_ptr<PressureHandler> handler;
    };

    mutable std::mutex mutex_;
    std::optional<std::uint64_t> footprint_{200ull << 20};
    std::function<std::optional<std::uint64_t>()> footprintProvider_;
    std::optional<TaskVmInfo> vmInfo_;
    MallocStatistics malloc_;
    std::uint64_t physicalMemory_ = 16ull << 30;
    std::map<std::uint64_t, PressureObserver> pressureObservers_;
    std::uint64_t nextObserver_ = 1;
    bool refusePressure_ = false;
    std::map<std::filesystem::path, std::optional<std::int64_t>> capacity_;
    std::optional<ThermalState> thermal_ = ThermalState::nominal;
    bool lowPower_ = false;
    std::size_t samples_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane::platform::sim
