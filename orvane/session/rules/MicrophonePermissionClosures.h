#pragma once

#include "concurrency/Task.h"
#include "orvane/capture/MicrophonePermission.h"

#include <functional>

namespace orvane {
namespace concurrency {
class Executor;
}
namespace platform {
class Permissions;
}

// The two microphone closures the application hands the session coordinator at construction. Both borrow the ports,
// which outlive the coordinator.

// Reads the platform's authorization as the session publishes it; a value the platform adds later reads as denied.
std::function<MicrophonePermissionStatus()> makeMicrophonePermissionStatusProvider(platform::Permissions& permissions);

// Asks for access when undecided (the user answers a system prompt; the coordinator stays usable meanwhile) and
// answers at once when decided. The request itself may finish on any thread; the answer is always delivered on
// `main`, where the coordinator awaits it.
std::function<concurrency::Task<MicrophonePermissionStatus>()>
makeMicrophonePermissionRequest(platform::Permissions& permissions, concurrency::Executor& main);

} // namespace orvane
