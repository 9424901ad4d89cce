#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/InjectionPorts.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Log.h"

namespace orvane::concurrency {
class Clocks;
}

namespace orvane {

// What a delivery route or one of its guards reads and acts on during one call: the ports, the channel defaults (every
// switch is read anew at its use) and the "injection" logger. Routes take it per call and keep none of it. Main thread.
struct DeliveryContext {
    concurrency::Runtime& runtime;
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    platform::Pasteboard& pasteboard;
    platform::KeyboardEvents& keyboard;
    const ChannelDefaults& defaults;
    platform::Logger logger;

    static DeliveryContext from(const InjectionPorts& ports, const ChannelDefaults& defaults);

    concurrency::Clocks& clocks() const;
    AXReadContext readContext() const;
};

} // namespace orvane
