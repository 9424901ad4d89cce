#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/SerialQueue.h"

#include <memory>
#include <string>

namespace orvane::concurrency {

class ServiceScope;

// One per process: the clocks, the main executor and the factory of serial queues. RealTimeRuntime in the
// application, VirtualTime in tests and the desktop simulator; code that takes a Runtime runs unchanged on both.
class Runtime {
public:
    virtual ~Runtime() = default;
    virtual Clocks& clocks() = 0;
    virtual MainExecutor& main() = 0;
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) = 0;
    // Where the tasks of services built on this runtime belong. A graph hands its services a runtime whose scope is
    // its own, so that its stop cancels and awaits them; the process runtime's own scope ends with the runtime.
    virtual ServiceScope& scope() = 0;
};

} // namespace orvane::concurrency
