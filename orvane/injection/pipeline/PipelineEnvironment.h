#pragma once

#include "orvane/injection/routes/DeliveryRouteEnvironment.h"

namespace orvane {

class InjectionRescues;

// What every stage of one pipeline run acts on: the delivery routes' environment (the ports and switches, the
// delivery services, the inject-time rescues and the injection service running the delivery) and the rescues capture
// asks, whose policies, composer test and window-quarter tests the checks before activation share. Handed to the
// routes as it is. Main thread; lives for one run.
struct PipelineEnvironment : DeliveryRouteEnvironment {
    InjectionRescues& captureRescues;

    AXReadContext readContext() const { return context.readContext(); }
};

} // namespace orvane
