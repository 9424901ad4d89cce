#pragma once

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"

namespace orvane {

// The runtime the graph hands to its services: the process's clocks and main executor, with the graph's scope as
// theirs: every serial queue a service makes and every task it starts is registered there, so that the graph's stop
// phase cancels and awaits the tasks and drains the queues.
class ScopedServiceRuntime final : public concurrency::Runtime {
public:
    ScopedServiceRuntime(concurrency::Runtime& runtime, concurrency::ServiceScope& scope)
        : runtime_(runtime), scope_(scope) {}

    concurrency::Clocks& clocks() override { return runtime_.clocks(); }
    concurrency::MainExecutor& main() override { return runtime_.main(); }
    std::shared_ptr<concurrency::SerialQueue> makeSerialQueue(std::string label) override {
        return scope_.makeSerialQueue(std::move(label));
    }
    concurrency::ServiceScope& scope() override { return scope_; }

private:
    concurrency::Runtime& runtime_;
    concurrency::ServiceScope& scope_;
};

} // namespace orvane
