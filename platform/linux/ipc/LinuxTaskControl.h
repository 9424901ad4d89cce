#pragma once

#include "platform/ipc/TaskControl.h"

namespace orvane::platform::linux_host {

// This process's task as a pidfd of its own.
class LinuxTaskControl final : public TaskControl {
public:
    [[nodiscard]] std::expected<std::unique_ptr<TaskPort>, TaskControlError> ownTask() override;
};

} // namespace orvane::platform::linux_host
