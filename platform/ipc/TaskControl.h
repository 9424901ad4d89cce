#pragma once

#include "concurrency/Error.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace orvane::platform {

enum class TaskControlErrorCode {
    unavailable,  // no task could be had (none was sent, or the platform refused to make one)
    processGone,  // the process the task names has ended
    notPermitted, // the platform refused the operation on this task
    failed,       // the platform call failed for another reason
};

class TaskControlError : public CodedError<TaskControlErrorCode> {
public:
    using CodedError::CodedError;
};

// A right to one process's task, held by its owner and released when destroyed. A task names its process for good:
// once that process has ended every operation fails with `processGone`, even when the system reuses the pid for a
// new process. Safe to use from any thread, one call at a time.
class TaskPort {
public:
    virtual ~TaskPort() = default;

    // The process the task belongs to (the pid of the task).
    [[nodiscard]] virtual std::expected<std::int32_t, TaskControlError> processId() const = 0;
    // The memory the kernel charges to the process, in bytes.
    [[nodiscard]] virtual std::expected<std::uint64_t, TaskControlError> physicalFootprint() const = 0;
    // Asks the process to end; it may handle or ignore the request.
    [[nodiscard]] virtual std::expected<void, TaskControlError> sendTerminationSignal() = 0;
    // Ends the process at once; it cannot refuse. The process may take a moment to disappear.
    [[nodiscard]] virtual std::expected<void, TaskControlError> terminate() = 0;
};

// This process's own task, to hand to its supervisor, which receives it over the supervisor connection.
class TaskControl {
public:
    virtual ~TaskControl() = default;

    // A new right to this process's own task.
    [[nodiscard]] virtual std::expected<std::unique_ptr<TaskPort>, TaskControlError> ownTask() = 0;
};

} // namespace orvane::platform
