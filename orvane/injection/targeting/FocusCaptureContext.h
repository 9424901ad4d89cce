#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Log.h"

namespace orvane::concurrency {
class Clocks;
}
namespace orvane::platform {
class Workspace;
}

namespace orvane {

class InjectionRescues;

// What capturing the focused element and repairing it need: the accessibility and workspace ports, the clocks (the
// focus retry sleeps the main thread on them), the channel defaults with the capture switches, the rescues, and the
// "injection" logger. Main thread.
struct FocusCaptureContext {
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    concurrency::Clocks& clocks;
    const ChannelDefaults& defaults;
    InjectionRescues& rescues;
    platform::Logger logger;

    AXReadContext readContext() const { return {accessibility, clocks}; }
};

} // namespace orvane
