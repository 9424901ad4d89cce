#pragma once

#include "orvane/session/roles/SessionMemorySafetyOwner.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"

#include <functional>
#include <memory>

namespace orvane {

// The hooks that join memory safety to its owner (the session) and to the supervisor client. Each holds what it calls
// weakly and answers neutrally once it is gone: no admission, the `unknown` block reason, false to the exit questions,
// nothing done. Main thread.
struct MemorySafetyHooks {
    using Controller = std::weak_ptr<AppMemorySafetyController>;
    // The session in its memory-safety role; none (or gone): the neutral answers.
    using Owner = std::weak_ptr<SessionMemorySafetyOwner>;

    // Whether a new dictation is admitted now.
    static std::function<bool()> admissionProvider(Controller controller);
    // Why admission is closed: local hard limit, the supervisor's containment, both, or unknown.
    static std::function<MemoryAdmissionBlockReason()> blockReasonProvider(Controller controller);
    // The controller's four owner hooks: the session's own (SessionMemorySafetyOwner.h).
    static void connectOwner(AppMemorySafetyController& controller, Owner owner);
    // The supervisor client's handlers: pressure and termination requests to the controller, the helper's loss marks
    // the supervisor unavailable, and every health event reaches the owner's admission after the controller has
    // taken it in (a measured recovery unlatches containment; a bind is noted unless the helper was already lost).
    static PublicReleaseMemorySupervisorClient::Handlers supervisorHandlers(Controller controller, Owner owner,
                                                                            std::uint64_t hardThreshold);
};

} // namespace orvane
