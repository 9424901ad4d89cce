/*
 * Runs the probe state machine for the direct route. beginProbe hands out a stamp only when
 * blockingReason allows, and completeProbe applies an outcome only for the stamp still in flight
 * in the current generation. Every reset goes through startNewGeneration, which drops the probe in
 * flight and returns to the managed proxy, so a later completion carrying an older stamp returns
 * false and changes nothing.
 */
#include "orvane/transcription/DirectPreferredRoutingPolicy.h"

namespace orvane {

using Reason = FriendFlowDiagnostic::Reason;

std::optional<DirectPreferredRoutingPolicy::Stamp> DirectPreferredRoutingPolicy::beginProbe(double now) {
    if (blockingReason(now)) {
        return std::nullopt;
    }
    // attempt grows across generations, so a stamp from before a reset never equals a new one.
    ++attempt;
    activeProbe = Stamp{generation, attempt};
    return activeProbe;
}

bool DirectPreferredRoutingPolicy::completeProbe(Stamp stamp, ProbeOutcome outcome, double now) {
    if (!activeProbe || *activeProbe != stamp || stamp.generation != generation) {
        return false;
    }
    activeProbe.reset();
    // A pass switches the route to direct. A transport or HTTP failure starts the cooldown: at now
    // 1000 with interval 300, no probe starts before 1300. An authentication failure blocks
    // probing until resetForAuthorization. A cancellation only clears the probe in flight.
    switch (outcome) {
    case ProbeOutcome::passed:
        route = Route::direct;
        break;
    case ProbeOutcome::transportFailed:
    case ProbeOutcome::httpFailed:
        nextEligibleAt = now + recoveryInterval;
        break;
    case ProbeOutcome::authenticationFailed:
        authenticationBlocked = true;
        break;
    case ProbeOutcome::cancelled:
        break;
    }
    return true;
}

std::optional<Reason> DirectPreferredRoutingPolicy::blockingReason(double now) const {
    // The checks run in a fixed order, so only the first matching reason is reported; for example,
    // a settling network with a probe in flight reports networkSettling.
    if (route == Route::direct) {
        return Reason::alreadyDirect;
    }
    if (settling) {
        return Reason::networkSettling;
    }
    if (authenticationBlocked) {
        return Reason::authUnavailable;
    }
    if (activeProbe) {
        return Reason::probeInFlight;
    }
    if (now < nextEligibleAt) {
        return Reason::cooldown;
    }
    return std::nullopt;
}

void DirectPreferredRoutingPolicy::startNewGeneration() {
    ++generation;
    activeProbe.reset();
    route = Route::google;
}

void DirectPreferredRoutingPolicy::resetForAuthorization(bool usable) {
    startNewGeneration();
    authenticationBlocked = !usable;
    nextEligibleAt = 0;
}

void DirectPreferredRoutingPolicy::beginSettling() {
    startNewGeneration();
    settling = true;
    nextEligibleAt = 0;
}

// Ends settling without a new generation, leaving route and cooldown as beginSettling left them.
void DirectPreferredRoutingPolicy::endSettling() {
    settling = false;
}

void DirectPreferredRoutingPolicy::demote(double now) {
    startNewGeneration();
    nextEligibleAt = now + recoveryInterval;
}

void DirectPreferredRoutingPolicy::invalidate() {
    startNewGeneration();
    // Probing stays blocked until resetForAuthorization is called with a usable token.
    authenticationBlocked = true;
}

} // namespace orvane
