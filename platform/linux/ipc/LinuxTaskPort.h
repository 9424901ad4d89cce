#pragma once

#include "platform/ipc/TaskControl.h"
#include "platform/linux/ScopedDescriptor.h"

#include <cstdint>
#include <memory>

namespace orvane::platform::linux_host {

// A task is a pidfd: it names its process for good (a pid reused after the process ended is never reached through
// it), travels between processes as a descriptor, and signals through pidfd_send_signal. The pid comes from the
// kernel's description of the descriptor (/proc/self/fdinfo), the footprint from the process's status (anonymous
// resident memory plus swap, the memory the process itself is charged for).
class LinuxTaskPort final : public TaskPort {
public:
    explicit LinuxTaskPort(ScopedDescriptor pidfd) : pidfd_(std::move(pidfd)) {}

    // A task of the process `pid` (pidfd_open).
    [[nodiscard]] static std::expected<std::unique_ptr<LinuxTaskPort>, TaskControlError> open(std::int32_t pid);

    [[nodiscard]] std::expected<std::int32_t, TaskControlError> processId() const override;
    [[nodiscard]] std::expected<std::uint64_t, TaskControlError> physicalFootprint() const override;
    [[nodiscard]] std::expected<void, TaskControlError> sendTerminationSignal() override;
    [[nodiscard]] std::expected<void, TaskControlError> terminate() override;

    // The pidfd, to send it to another process; the task keeps it.
    int descriptor() const { return pidfd_.get(); }

private:
    [[nodiscard]] std::expected<void, TaskControlError> signal(int number);
    // An ended process stays readable through its pidfd until its parent reaps it; it counts as gone at once.
    bool hasEnded() const;

    ScopedDescriptor pidfd_;
};

} // namespace orvane::platform::linux_host
