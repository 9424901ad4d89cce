#pragma once

#include <functional>
#include <memory>

namespace orvane {

// The two answers the memory-safety controller asks of the dictation session while the memory hard limit persists.
// The runtime graph wires them into the controller's owner hooks, holding the session weakly (gone: both false).
class SessionMemorySafetyOwner {
public:
    // Whether the process may end now without losing a recording, a result or unsaved history.
    virtual bool isSafeToTerminateUnderMemoryLimit() = 0;
    // Stops unfinished cloud work so that recoverable recordings survive a forced end; then answers as above.
    virtual bool protectRecoverableRecordings() = 0;

protected:
    ~SessionMemorySafetyOwner() = default;
};

// The controller's two owner hooks, holding the session weakly: once it is gone both answer false, so the controller
// neither protects nor terminates through them.
inline std::function<bool()> memoryTerminationCheck(std::weak_ptr<SessionMemorySafetyOwner> weak) {
    return [weak = std::move(weak)] {
        const auto owner = weak.lock();
        return owner && owner->isSafeToTerminateUnderMemoryLimit();
    };
}

inline std::function<bool()> memoryProtection(std::weak_ptr<SessionMemorySafetyOwner> weak) {
    return [weak = std::move(weak)] {
        const auto owner = weak.lock();
        return owner && owner->protectRecoverableRecordings();
    };
}

} // namespace orvane
