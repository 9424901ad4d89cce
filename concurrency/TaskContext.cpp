/*
 * Keeps the per-thread current task and restores it around every inline resumption.
 */
#include "concurrency/TaskContext.h"

namespace orvane::concurrency::detail {

namespace {
thread_local TaskContext* tCurrentTask = nullptr;
}

TaskContext* currentTask() noexcept {
    return tCurrentTask;
}
void setCurrentTask(TaskContext* task) noexcept {
    tCurrentTask = task;
}

void resumeHandle(std::coroutine_handle<> handle) {
    // The resumed coroutine sets its own context, so the caller's is saved and restored.
    TaskContext* previous = tCurrentTask;
    handle.resume();
    tCurrentTask = previous;
}

} // namespace orvane::concurrency::detail
