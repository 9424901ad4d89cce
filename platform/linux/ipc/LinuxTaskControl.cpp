/*
 * Gives this process a task of its own by opening a pidfd on its own pid, passing on any failure
 * to open it unchanged.
 */
#include "platform/linux/ipc/LinuxTaskControl.h"

#include "platform/linux/ipc/LinuxTaskPort.h"

#include <unistd.h>

namespace orvane::platform::linux_host {

std::expected<std::unique_ptr<TaskPort>, TaskControlError> LinuxTaskControl::ownTask() {
    auto task = LinuxTaskPort::open(static_cast<std::int32_t>(::getpid()));
    if (!task)
        return std::unexpected(task.error());
    return std::move(*task);
}

} // namespace orvane::platform::linux_host
