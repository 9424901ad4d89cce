#pragma once

#include "platform/network/HttpSession.h"

namespace orvane {
namespace platform {
class Process;
}

// The redirect rule of the backend's HTTP sessions: a request that carries the installation header never follows a
// redirect (the header must not travel to wherever a server points), and in the acceptance build no request
// follows one; a request with an "Authorization" header follows one only within its own origin. Every other redirect is
// followed unchanged. The composition root makes one and installs its handler on
// every backend session; requests must use HttpRedirectPolicy::ask for the session to consult it.
class AcceptanceRedirectDelegate {
public:
    explicit AcceptanceRedirectDelegate(const platform::Process& process) : process_(&process) {}

    // Answers exactly once: the proposed request to follow, or none to deliver the redirect response itself.
    void redirectDecision(const platform::HttpRedirect& redirect, platform::HttpRedirectDecision decision) const;
    // A handler for HttpSessionConfiguration::redirectHandler or a task's delegate. It holds the process port, which
    // outlives every session.
    platform::HttpRedirectHandler handler() const;

private:
    const platform::Process* process_;
};

} // namespace orvane
