/*
 * Builds the per-call delivery context from the injection ports with a logger tagged "injection",
 * and derives the clocks and accessibility read context from the same runtime.
 */
#include "orvane/injection/routes/DeliveryContext.h"

#include "concurrency/Runtime.h"

namespace orvane {

DeliveryContext DeliveryContext::from(const InjectionPorts& ports, const ChannelDefaults& defaults) {
    return {ports.runtime,
            ports.accessibility,
            ports.workspace,
            ports.pasteboard,
            ports.keyboard,
            defaults,
            platform::Logger(ports.log, ports.logSubsystem, "injection")};
}

concurrency::Clocks& DeliveryContext::clocks() const {
    return runtime.clocks();
}

AXReadContext DeliveryContext::readContext() const {
    return {accessibility, runtime.clocks()};
}

} // namespace orvane
