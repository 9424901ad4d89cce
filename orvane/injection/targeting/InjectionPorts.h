#pragma once

#include <string>

namespace orvane::concurrency {
class Runtime;
}
namespace orvane::platform {
class Accessibility;
class KeyboardEvents;
class Log;
class Pasteboard;
class Workspace;
} // namespace orvane::platform

namespace orvane {

// The desktop services the injection service and its delivery routes act on. The pasteboard is the general one, the
// only clipboard a delivery borrows.
struct InjectionPorts {
    concurrency::Runtime& runtime;
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    platform::Pasteboard& pasteboard;
    platform::KeyboardEvents& keyboard;
    platform::Log& log;
    std::string logSubsystem;
};

} // namespace orvane
