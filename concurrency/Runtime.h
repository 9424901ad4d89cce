#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/SerialQueue.h"

#include <memory>
#include <string>

namespace orvane::concurrency {

// One per process: the clocks, the main executor and the factory of serial queues. RealTimeRuntime in the
// application, VirtualTime in tests and the desktop simulator; code that takes a Runtime runs unchanged on both.
class Runtime {
public:
    virtual ~Runtime() = default;
    virtual Clocks& clocks() = 0;
    virtual MainExecutor& main() = 0;
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) = 0;
};

} // namespace orvane::concurrency
