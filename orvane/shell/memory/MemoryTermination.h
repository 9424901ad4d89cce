#pragma once

#include "platform/Log.h"

#include <functional>

namespace orvane {
namespace platform {
class Application;
}

// The controlled exit of the memory watch: it is logged, the launch's lifecycle record learns why it ends, and then
// the application is asked to terminate through its normal path, so the termination decision and clean-up run as for
// any quit. `recordLifecycleReason` may be empty where no lifecycle record is kept.
std::function<void()> makeTerminateForMemory(platform::Application& application, platform::Logger logger,
                                             std::function<void()> recordLifecycleReason);

} // namespace orvane
