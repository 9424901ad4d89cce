#pragma once

#include "brannoch/supervisor/CodeIdentityAuthority.h"
#include "brannoch/supervisor/PeerIdentity.h"
#include "brannoch/supervisor/SupervisorFailure.h"
#include "platform/ipc/TaskControl.h"

#include <cstdint>
#include <expected>
#include <memory>

namespace brannoch {

// The helper's hold on the application's task, received with the bind. Every use first re-checks that the task still
// belongs to the recorded process and that the process still runs the recorded code, so the helper never measures or
// signals a process it did not vet. Releases the task when destroyed. Used on the session's queue only.
class TaskAuthority {
public:
    // `taskUnavailable` when no task came or it belongs to another process than the peer's.
    [[nodiscard]] static std::expected<std::unique_ptr<TaskAuthority>, SupervisorFailure>
    make(std::unique_ptr<orvane::platform::TaskPort> task, PeerIdentity identity, CodeIdentityAuthority& identities);

    // `invalidIdentity` when the task no longer maps to the recorded pid (the application has exited), else the
    // failures of CodeIdentityAuthority::revalidateRunningPeer.
    [[nodiscard]] std::expected<void, SupervisorFailure> verifyIdentity();
    // The application's footprint in bytes after verifyIdentity; `samplerUnavailable` when the query fails.
    [[nodiscard]] std::expected<std::uint64_t, SupervisorFailure> sampleFootprint();

    [[nodiscard]] std::expected<void, orvane::platform::TaskControlError> sendTerminationSignal() {
        return task_->sendTerminationSignal();
    }
    [[nodiscard]] std::expected<void, orvane::platform::TaskControlError> terminate() { return task_->terminate(); }

    const PeerIdentity& identity() const { return identity_; }

private:
    TaskAuthority(std::unique_ptr<orvane::platform::TaskPort> task, PeerIdentity identity,
                  CodeIdentityAuthority& identities)
        : task_(std::move(task)), identity_(std::move(identity)), identities_(identities) {}

    std::unique_ptr<orvane::platform::TaskPort> task_;
    const PeerIdentity identity_;
    CodeIdentityAuthority& identities_;
};

} // namespace brannoch
