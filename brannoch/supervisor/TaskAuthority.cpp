/*
 * Ties the task handle from the bind to the peer identity. make() keeps the handle only when its
 * pid is the peer's. verifyIdentity() rechecks that mapping, then revalidates the running peer.
 * sampleFootprint() reads the footprint only after that check passes.
 */
#include "brannoch/supervisor/TaskAuthority.h"

namespace brannoch {

std::expected<std::unique_ptr<TaskAuthority>, SupervisorFailure>
TaskAuthority::make(std::unique_ptr<orvane::platform::TaskPort> task, PeerIdentity identity,
                    CodeIdentityAuthority& identities) {
    if (!task)
        return std::unexpected(SupervisorFailure(SupervisorFailureCode::taskUnavailable, "no task came with the bind"));
    const auto pid = task->processId();
    // Any pid below 2 is refused, even when it equals the recorded peer pid.
    if (!pid || *pid < 2 || *pid != identity.pid)
        // The task is released here, with `task`.
        return std::unexpected(
            SupervisorFailure(SupervisorFailureCode::taskUnavailable, "the task does not belong to the peer"));
    return std::unique_ptr<TaskAuthority>(new TaskAuthority(std::move(task), std::move(identity), identities));
}

std::expected<void, SupervisorFailure> TaskAuthority::verifyIdentity() {
    const auto pid = task_->processId();
    if (!pid || *pid != identity_.pid)
        return std::unexpected(
            SupervisorFailure(SupervisorFailureCode::invalidIdentity, "the task no longer maps to the application"));
    return identities_.revalidateRunningPeer(identity_);
}

// Once the process has gone or changed, each sample fails with the identity error. Only a failed
// footprint read is reported as samplerUnavailable, carrying the platform's message.
std::expected<std::uint64_t, SupervisorFailure> TaskAuthority::sampleFootprint() {
    if (auto verified = verifyIdentity(); !verified)
        return std::unexpected(verified.error());
    const auto footprint = task_->physicalFootprint();
    if (!footprint)
        return std::unexpected(
            SupervisorFailure(SupervisorFailureCode::samplerUnavailable, footprint.error().message()));
    return *footprint;
}

} // namespace brannoch
