/*
 * Scriptable machine state: tests set footprint, VM and malloc figures, physical memory, per-path
 * disk capacity, thermal state and low-power mode, and the SystemState getters return them under
 * one mutex. Memory pressure is pushed, not polled: observers register with a queue, and
 * emitMemoryPressure posts the level to each. The footprint is either a fixed value or a provider
 * run at each sample, and every sample is counted for footprintSamples.
 */
#include "platform/sim/SimSystemState.h"

#include <algorithm>

namespace orvane::platform::sim {

// Defaults let the getters return non-empty figures before any script, e.g. 180 MiB internal, 12
// MiB compressed and 900 regions of VM info.
SimSystemState::SimSystemState() {
    TaskVmInfo info;
    info.wordCount = 93;
    info.internalBytes = 180ull << 20;
    info.compressedBytes = 12ull << 20;
    info.regionCount = 900;
    vmInfo_ = info;
    malloc_ = {40000, 96ull << 20, 120ull << 20, 128ull << 20};
}

// Every call counts as a sample, even one that fails. The provider is copied and run outside the
// lock, so it may call back into this object without deadlocking.
std::optional<std::uint64_t> SimSystemState::physicalFootprint() {
    std::function<std::optional<std::uint64_t>()> provider;
    {
        std::lock_guard lock(mutex_);
        ++samples_;
        if (!footprintProvider_)
            return footprint_;
        provider = footprintProvider_;
    }
    return provider();
}

std::optional<TaskVmInfo> SimSystemState::taskVmInfo() {
    std::lock_guard lock(mutex_);
    return vmInfo_;
}

MallocStatistics SimSystemState::mallocStatistics() {
    std::lock_guard lock(mutex_);
    return malloc_;
}

std::uint64_t SimSystemState::physicalMemory() const {
    std::lock_guard lock(mutex_);
    return physicalMemory_;
}

std::optional<concurrency::Subscription> SimSystemState::observeMemoryPressure(concurrency::Executor& queue,
                                                                               PressureHandler handler) {
    std::lock_guard lock(mutex_);
    if (refusePressure_)
        return std::nullopt;
    auto id = nextObserver_++;
    pressureObservers_.emplace(id, PressureObserver{&queue, std::make_shared<PressureHandler>(std::move(handler))});
    // The subscription holds only a weak copy of alive_. Once this object is destroyed the lock
    // fails, and unsubscribing does nothing instead of touching the freed map.
    return concurrency::Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock())
            return;
        std::lock_guard lock(mutex_);
        pressureObservers_.erase(id);
    });
}

void SimSystemState::emitMemoryPressure(MemoryPressure level) {
    std::map<std::uint64_t, PressureObserver> observers;
    {
        std::lock_guard lock(mutex_);
        // Observers are copied so that handlers are posted outside the lock. The handler is shared
        // by pointer, so an observer removed meanwhile still gets this level.
        observers = pressureObservers_;
    }
    for (auto& [id, observer] : observers)
        observer.queue->post([handler = observer.handler, level] { (*handler)(level); });
}

// The deepest configured base at or above the path wins. For bases "/" (depth 1) and "/data"
// (depth 2), "/data/x" takes the "/data" entry. A base equal to the path matches, because the
// relative path is "." and not empty. A configured none returns none (unreadable), and no match
// gives 100 GiB.
std::optional<std::int64_t> SimSystemState::availableCapacityForImportantUsage(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    std::optional<std::optional<std::int64_t>> best;
    std::size_t bestDepth = 0;
    auto normal = path.lexically_normal();
    for (const auto& [base, bytes] : capacity_) {
        auto relative = normal.lexically_relative(base.lexically_normal());
        if (relative.empty() || *relative.begin() == "..")
            continue;
        auto depth = static_cast<std::size_t>(std::distance(base.begin(), base.end()));
        if (!best || depth >= bestDepth) {
            best = bytes;
            bestDepth = depth;
        }
    }
    if (best)
        return *best;
    return std::int64_t{100} << 30;
}

std::optional<ThermalState> SimSystemState::thermalState() const {
    std::lock_guard lock(mutex_);
    return thermal_;
}

bool SimSystemState::isLowPowerModeEnabled() const {
    std::lock_guard lock(mutex_);
    return lowPower_;
}

void SimSystemState::setFootprint(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(mutex_);
    footprint_ = bytes;
}

void SimSystemState::setFootprintProvider(std::function<std::optional<std::uint64_t>()> provider) {
    std::lock_guard lock(mutex_);
    footprintProvider_ = std::move(provider);
}

void SimSystemState::setTaskVmInfo(std::optional<TaskVmInfo> info) {
    std::lock_guard lock(mutex_);
    vmInfo_ = info;
}

void SimSystemState::setMallocStatistics(MallocStatistics statistics) {
    std::lock_guard lock(mutex_);
    malloc_ = statistics;
}

void SimSystemState::setPhysicalMemory(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    physicalMemory_ = bytes;
}

void SimSystemState::refusePressureObservation(bool refuse) {
    std::lock_guard lock(mutex_);
    refusePressure_ = refuse;
}

void SimSystemState::setAvailableCapacity(std::filesystem::path path, std::optional<std::int64_t> bytes) {
    std::lock_guard lock(mutex_);
    capacity_[std::move(path)] = bytes;
}

void SimSystemState::setThermalState(std::optional<ThermalState> state) {
    std::lock_guard lock(mutex_);
    thermal_ = state;
}

void SimSystemState::setLowPowerMode(bool enabled) {
    std::lock_guard lock(mutex_);
    lowPower_ = enabled;
}

std::size_t SimSystemState::footprintSamples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

} // namespace orvane::platform::sim
