#pragma once

#include "platform/ipc/TaskControl.h"

#include <cstdint>

namespace orvane::platform::sim {

class SimSupervisionWorld;

// A task of one process of the supervision world, named by pid and serial number.
class SimTaskPort final : public TaskPort {
public:
    SimTaskPort(SimSupervisionWorld& world, std::int32_t pid, std::uint64_t serial)
        : world_(world), pid_(pid), serial_(serial) {}

    [[nodiscard]] std::expected<std::int32_t, TaskControlError> processId() const override;
    [[nodiscard]] std::expected<std::uint64_t, TaskControlError> physicalFootprint() const override;
    [[nodiscard]] std::expected<void, TaskControlError> sendTerminationSignal() override;
    [[nodiscard]] std::expected<void, TaskControlError> terminate() override;

private:
    SimSupervisionWorld& world_;
    std::int32_t pid_;
    std::uint64_t serial_;
};

// Task control as the process `pid` of the world sees it.
class SimTaskControl final : public TaskControl {
public:
    SimTaskControl(SimSupervisionWorld& world, std::int32_t pid) : world_(world), pid_(pid) {}

    [[nodiscard]] std::expected<std::unique_ptr<TaskPort>, TaskControlError> ownTask() override;

private:
    SimSupervisionWorld& world_;
    std::int32_t pid_;
};

} // namespace orvane::platform::sim
