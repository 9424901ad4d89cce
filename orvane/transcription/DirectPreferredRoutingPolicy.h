#pragma once

#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"

#include <cstdint>
#include <optional>

namespace orvane {

// The endpoint selector's memory of which route it prefers (the managed proxy or the direct server) and when the
// direct server may be probed. Every reset starts a new generation; a probe result counts only in the generation it
// started in, so a late answer after a network change, a demotion or a stop changes nothing. Times are seconds on the
// selector's routing clock (continuous time since the selector was built).
struct DirectPreferredRoutingPolicy {
    enum class Route { google, direct };

    // One probe: the generation it started in and the running number of probes ever started.
    struct Stamp {
        std::uint64_t generation = 0;
        std::uint64_t attempt = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    enum class ProbeOutcome { passed, transportFailed, httpFailed, authenticationFailed, cancelled };

    Route route = Route::google;
    std::uint64_t generation = 0;
    std::optional<Stamp> activeProbe;
    bool settling = false;
    bool authenticationBlocked = false;
    double nextEligibleAt = 0;
    std::uint64_t attempt = 0; // never reset, so stamps of successive probes always differ
    double recoveryInterval = 300;

    // The stamp of a probe that may start now (and is now in flight), or none with nothing changed.
    std::optional<Stamp> beginProbe(double now);
    // Applies the outcome of the probe in flight; false, with nothing changed, for any other or an outdated stamp.
    bool completeProbe(Stamp stamp, ProbeOutcome outcome, double now);
    // The first reason why no probe may start now: already direct, settling, blocked by authentication, a probe in
    // flight, the cooldown. None when a probe may start.
    std::optional<FriendFlowDiagnostic::Reason> blockingReason(double now) const;

    // A new routing authorization: probing is allowed again (or blocked when its token is not usable), cooldown over.
    void resetForAuthorization(bool usable);
    // A new network path was seen: no probing until it settles.
    void beginSettling();
    void endSettling();
    // A transport failure: back to the managed proxy and no probe for a recovery interval.
    void demote(double now);
    // The selector stopped: nothing in flight counts and no probe starts.
    void invalidate();

    friend bool operator==(const DirectPreferredRoutingPolicy&, const DirectPreferredRoutingPolicy&) = default;

private:
    void startNewGeneration();
};

} // namespace orvane
