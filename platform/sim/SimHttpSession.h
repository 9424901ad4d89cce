#pragma once

#include "platform/network/HttpSession.h"
#include "platform/sim/SimHttpNetwork.h"

#include <atomic>
#include <memory>

namespace orvane::platform::sim {

// HTTP sessions against a SimHttpNetwork, on virtual time: every delay of a reply, and the request's timeout, is a
// delayed post on the executor the task was started with. Each session keeps its own idle connections per origin, so
// a second request to an origin reuses one (visible in the metrics and the network's record) and a new session
// starts afresh. Redirections follow the same rules and policies as the real sessions. The per-host connection cap
// is recorded but not simulated.
class SimHttpSessionFactory final : public HttpSessionFactory {
public:
    explicit SimHttpSessionFactory(SimHttpNetwork& network);

    std::shared_ptr<HttpSession> makeSession(HttpSessionConfiguration configuration) override;
    std::size_t sessionsMade() const { return sessionsMade_.load(); }

private:
    SimHttpNetwork& network_;
    std::atomic<std::size_t> sessionsMade_{0};
    std::shared_ptr<std::atomic<std::uint64_t>> nextTaskIdentifier_;
};

} // namespace orvane::platform::sim
