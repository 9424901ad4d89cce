#pragma once

#include "brannoch/supervisor/SupervisorSession.h"
#include "platform/ipc/SupervisorConnection.h"

#include <memory>
#include <mutex>

namespace orvane::concurrency {
class Runtime;
}

namespace brannoch {

// Accepts the helper's one connection per process life: the first whose peer is established as the application that
// ships this helper. That connection gets a session as its exported service, a requirement on the peer's code for
// every later message, and the session as the handler of its interruption and invalidation. A peer that cannot be
// established is refused and a later connection may still be accepted; once one was accepted (even if its
// requirement was then refused) no other ever is. Owns the session and its connection for the rest of the process.
class SupervisorListener {
public:
    static constexpr const char* kQueueLabel = "TAVRIN_EXTERNAL_MEMORY_SUPERVISOR_V1";

    // The serial queue that the session does all its work on.
    static std::shared_ptr<orvane::concurrency::SerialQueue> makeQueue(orvane::concurrency::Runtime& runtime);

    explicit SupervisorListener(SupervisorSessionContext context) : context_(std::move(context)) {}

    // The accept handler of the supervisor IPC listener; true when the connection was configured and activated.
    bool shouldAcceptNewConnection(const std::shared_ptr<orvane::platform::SupervisorHelperConnection>& connection);

    std::shared_ptr<SupervisorSession> session() const;

private:
    SupervisorSessionContext context_;
    mutable std::mutex mutex_;
    bool accepted_ = false;
    std::shared_ptr<orvane::platform::SupervisorHelperConnection> connection_;
    std::shared_ptr<SupervisorSession> session_;
};

} // namespace brannoch
