/*
 * Makes the session's serial queue and decides on each incoming connection. The peer is
 * established first, outside the lock; the one-time acceptance, the session, the peer requirement
 * and the handlers are then set up under the mutex, before activation.
 */
#include "brannoch/supervisor/SupervisorListener.h"

#include "concurrency/Runtime.h"

namespace brannoch {

std::shared_ptr<orvane::concurrency::SerialQueue> SupervisorListener::makeQueue(orvane::concurrency::Runtime& runtime) {
    return runtime.makeSerialQueue(kQueueLabel);
}

bool SupervisorListener::shouldAcceptNewConnection(
    const std::shared_ptr<orvane::platform::SupervisorHelperConnection>& connection) {
    std::optional<PeerIdentity> identity;
    if (const auto peer = connection->peer()) {
        // A peer that is not our application is simply not accepted; it learns nothing about why.
        if (auto established = context_.identities.establishPeer(peer->pid, peer->effectiveUserId))
            identity = std::move(*established);
    }
    // A failed lookup leaves accepted_ false, so a later connection can still be accepted.
    std::lock_guard lock(mutex_);
    if (!identity || accepted_)
        return false;
    // Set before the requirement lookup, so a connection refused just below still uses up the
    // single acceptance.
    accepted_ = true;
    auto session = std::make_shared<SupervisorSession>(context_, connection, *identity);
    connection->setExportedObject(session);
    const auto requirement = context_.identities.peerRequirement(identity->bundleIdentifier);
    if (!requirement)
        return false;
    connection->setPeerRequirement(*requirement);
    // The handlers hold the session weakly; session_ below is what keeps it alive.
    const auto lost = [weak = std::weak_ptr<SupervisorSession>(session)] {
        if (auto session = weak.lock())
            session->connectionLost();
    };
    connection->setInterruptionHandler(lost);
    connection->setInvalidationHandler(lost);
    connection_ = connection;
    session_ = std::move(session);
    connection->activate();
    return true;
}

std::shared_ptr<SupervisorSession> SupervisorListener::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

} // namespace brannoch
