#pragma once

#include "platform/ipc/TaskControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane::platform {

// The bind: the application hands its own task to the supervisor with who it is and the identifiers of this run.
// `task` is empty when the message carried no task.
struct SupervisorBindRequest {
    std::unique_ptr<TaskPort> task;
    std::string bundleIdentifier;
    std::string buildIdentifier;
    std::string generation;
    std::string launchNonce;
};

// Proof of life of the application's main thread.
struct SupervisorHeartbeat {
    std::string generation;
    std::string launchNonce;
    std::uint64_t ordinal = 0;
    std::uint64_t monotonicNanoseconds = 0;

    bool operator==(const SupervisorHeartbeat&) const = default;
};

// A reply may be given from any thread, at any later time, at most once (later calls do nothing). A reply that is
// dropped without being given is never delivered; the caller's own deadline covers that.
using SupervisorTextReply = std::function<void(std::string)>;
using SupervisorBoolReply = std::function<void(bool)>;

// What the supervisor offers the application (application to helper). The helper exports an implementation on its
// connection; the application calls it through the connection's remote proxy.
class SupervisorService {
public:
    virtual ~SupervisorService() = default;
    // Replied "ready" or "rejected".
    virtual void bindTask(SupervisorBindRequest request, SupervisorTextReply reply) = 0;
    // Replied "accepted" or "rejected".
    virtual void heartbeat(SupervisorHeartbeat heartbeat, SupervisorTextReply reply) = 0;
};

// What the application offers its supervisor (helper to application). The application exports an implementation on
// its connection; the helper calls it through the connection's remote proxy.
class SupervisorApp {
public:
    virtual ~SupervisorApp() = default;
    // `level` is the pressure level's raw value, passed as sent (an unknown value included).
    virtual void applyPressure(std::int64_t level, std::string generation, SupervisorBoolReply reply) = 0;
    virtual void reportMonitorHealth(std::string event, std::string generation, SupervisorBoolReply reply) = 0;
    // True when the application has reached a state in which it may be terminated.
    virtual void prepareForTermination(std::string generation, bool enforceDeadline, SupervisorBoolReply reply) = 0;
};

} // namespace orvane::platform
