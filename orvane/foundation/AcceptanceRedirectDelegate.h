#pragma once

#include "platform/network/HttpSession.h"

namespace orvane {
namespace platform {
class Process;
}

// The one redirect rule of the backend's requests, made once by the foundation and handed to every area that talks to
// the backend:
// - a request that carries the installation header never follows a redirect (the header must not travel to wherever
//   a server points), and in the acceptance build no request follows one;
// - a request that carries credentials or a dictation's identity ("Authorization", "X-Request-ID" and the
//   "X-Tavrin-Epoch", "X-Tavrin-Operation-ID" and "X-Tavrin-Attempt-ID" of an operation) follows one only within the
//   origin (scheme, host, effective port) it was sent to: neither the bearer, nor the request and operation it names,
//   may reach another server, and another server's answer must never be taken for the backend's;
// - every other redirect is followed unchanged.
// A refused redirect is not an error: its 3xx answer becomes the request's answer, which the caller judges like any
// other unexpected status.
//
// It is a small value that refers to the process port, which outlives every session; copies decide alike. Sessions take
// `handler()` as their redirect handler and requests `taskDelegate()`; either way a request must use
// HttpRedirectPolicy::ask for the rule to be asked at all.
class AcceptanceRedirectDelegate {
public:
    explicit AcceptanceRedirectDelegate(const platform::Process& process) : process_(&process) {}

    // Whether the proposed request of `redirect` may be sent.
    bool follows(const platform::HttpRedirect& redirect) const;
    // Answers exactly once: the proposed request to follow, or none to deliver the redirect response itself.
    void redirectDecision(const platform::HttpRedirect& redirect, platform::HttpRedirectDecision decision) const;
    // A handler for HttpSessionConfiguration::redirectHandler.
    platform::HttpRedirectHandler handler() const;
    // A task delegate that decides the task's redirects by this rule and observes nothing else.
    platform::HttpTaskDelegate taskDelegate() const;

private:
    const platform::Process* process_;
};

} // namespace orvane
