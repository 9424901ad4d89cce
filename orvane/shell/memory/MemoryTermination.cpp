/*
 * Builds the memory watch's exit closure. It captures the application by reference, so the
 * application must outlive the returned function. It logs first, then records the reason, then
 * requests termination.
 */
#include "orvane/shell/memory/MemoryTermination.h"

#include "platform/Application.h"

namespace orvane {

std::function<void()> makeTerminateForMemory(platform::Application& application, platform::Logger logger,
                                             std::function<void()> recordLifecycleReason) {
    return [&application, logger = std::move(logger), recordLifecycleReason = std::move(recordLifecycleReason)] {
        logger.fault("memory_safety controlled_exit",
                     {{"reason", "memory_controller", platform::Privacy::publicValue}});
        if (recordLifecycleReason)
            recordLifecycleReason();
        application.terminate();
    };
}

} // namespace orvane
