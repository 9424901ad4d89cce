#pragma once

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"

namespace orvane {

// The runtime the graph hands to its services: the process's clocks and main executor, with every serial queue a
// service makes registered in the graph's scope, so that the graph's stop phase drains the services' own queues too.
class ScopedServiceRuntime final : public concurrency::Runtime {
public:
    ScopedServiceRuntime(concurrency::Runtime& runtime, concurrency::ServiceScope& scope)
        : runtime_(runtime), scope_(scope) {}

    concurrency::Clocks& clocks() override { return runtime_.clocks(); }
    concurrency::MainExecutor& main() override { return runtime_.main(); }
    std::shared_ptr<concurrency::SerialQueue> makeSerialQueue(std::string label) override {
        return scope_.makeSerialQueue(std::move(label));
    }

private:
    concurrency::Runtime& runtime_;
    concurrency::ServiceScope& scope_;
};

} // namespace orvane
