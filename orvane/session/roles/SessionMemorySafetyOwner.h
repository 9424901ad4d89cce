#pragma once

#include "orvane/diagnostics/evidence/AppMemoryPressureLevel.h"
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// The dictation session as the memory-safety controller's owner: its mitigation at each new pressure level, the two
// answers the controller asks while the hard limit persists, and the admission it shows after every memory event.
class SessionMemorySafetyOwner {
public:
    // Every level stops history playback and trims the trace; from critical on the re-paste watches go; at the hard
    // limit a running recording is finalized at once.
    virtual void applyMemoryPressure(AppMemoryPressureLevel level) = 0;
    // Whether the process may end now without losing a recording, a result or unsaved history.
    virtual bool isSafeToTerminateUnderMemoryLimit() = 0;
    // Stops unfinished cloud work so that recoverable recordings survive a forced end; then answers as above.
    virtual bool protectRecoverableRecordings() = 0;
    // A memory-safety event: the session follows the admission (pausing or resuming new dictations) and traces it.
    virtual void reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                           std::optional<std::uint64_t> peak, std::uint64_t hardLimit) = 0;

protected:
    ~SessionMemorySafetyOwner() = default;
};

// The controller's owner hooks, holding the session weakly: once it is gone the questions answer false (the controller
// neither protects nor terminates through them) and the notices do nothing.
inline std::function<void(AppMemoryPressureLevel)> memoryMitigation(std::weak_ptr<SessionMemorySafetyOwner> weak) {
    return [weak = std::move(weak)](AppMemoryPressureLevel level) {
        if (const auto owner = weak.lock()) {
            owner->applyMemoryPressure(level);
        }
    };
}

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

inline std::function<void(MemorySafetyDiagnosticAction, std::optional<std::uint64_t>, std::optional<std::uint64_t>,
                          std::uint64_t)>
memoryAdmissionReevaluation(std::weak_ptr<SessionMemorySafetyOwner> weak) {
    return [weak = std::move(weak)](MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                    std::optional<std::uint64_t> peak, std::uint64_t hardLimit) {
        if (const auto owner = weak.lock()) {
            owner->reevaluateMemoryAdmission(action, footprint, peak, hardLimit);
        }
    };
}

} // namespace orvane
