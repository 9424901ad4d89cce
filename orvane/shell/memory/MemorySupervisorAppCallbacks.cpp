/*
 * Handles the supervisor helper's requests, accepting only those tagged with this process's
 * generation string, and runs the matching handler on the main executor. Pressure levels or health
 * events that cannot be parsed, and health events outside the helper's set, are refused at once
 * without posting. A termination request gets an answer only if the main thread reaches it within
 * the answer window while the shared gate is not terminal.
 */
#include "orvane/shell/memory/MemorySupervisorAppCallbacks.h"

#include "concurrency/Executor.h"

#include <algorithm>
#include <array>

namespace orvane {

namespace {

// The only events the helper may report; the application's own (bound, first heartbeat, controlled exit …) it may not.
constexpr std::array kHelperHealthEvents{
    MemorySafetyDiagnosticAction::helperHeartbeatStale, MemorySafetyDiagnosticAction::helperHeartbeatRecovered,
    MemorySafetyDiagnosticAction::helperSamplerDegraded, MemorySafetyDiagnosticAction::helperSamplerRecovered,
    MemorySafetyDiagnosticAction::helperMeasuredRecovery};

} // namespace

MemorySupervisorAppCallbacks::MemorySupervisorAppCallbacks(std::string generation, Handlers handlers,
                                                           concurrency::Executor& main, concurrency::Clocks& clocks)
    : generation_(std::move(generation)), handlers_(std::move(handlers)), main_(main), clocks_(clocks),
      gate_(std::make_shared<MemorySupervisorFinalizationGate>()) {}

void MemorySupervisorAppCallbacks::applyPressure(std::int64_t level, std::string generation,
                                                 platform::SupervisorBoolReply reply) {
    const auto pressure = memorySupervisorPressureLevelFromRaw(level);
    // A refusal is answered on the calling thread; an acceptance is answered only after the
    // handler ran on the main thread.
    if (generation != generation_ || !pressure) {
        reply(false);
        return;
    }
    main_.post([handler = handlers_.pressure, pressure = *pressure, reply = std::move(reply)] {
        if (handler)
            handler(pressure);
        // A missing handler still answers true, because the level itself was accepted.
        reply(true);
    });
}

void MemorySupervisorAppCallbacks::reportMonitorHealth(std::string event, std::string generation,
                                                       platform::SupervisorBoolReply reply) {
    const auto action = memorySafetyDiagnosticActionNamed(event);
    if (generation != generation_ || !action ||
        std::ranges::find(kHelperHealthEvents, *action) == kHelperHealthEvents.end()) {
        reply(false);
        return;
    }
    main_.post([handler = handlers_.health, action = *action, reply = std::move(reply)] {
        if (handler)
            handler(action);
        reply(true);
    });
}

void MemorySupervisorAppCallbacks::prepareForTermination(std::string generation, bool enforceDeadline,
                                                         platform::SupervisorBoolReply reply) {
    if (generation != generation_) {
        reply(false);
        return;
    }
    // The arrival time is read before posting, so the window measures the wait for the main
    // thread.
    const auto arrived = clocks_.uptime();
    main_.post([handler = handlers_.finalization, gate = gate_, &clocks = clocks_, arrived, enforceDeadline,
                reply = std::move(reply)] {
        const auto reached = clocks.uptime();
        if (gate->isTerminal()) {
            reply(false);
            return;
        }
        // Requires that reached is not before arrived, so a clock reading that went backwards does
        // not pass as a short wait; a missing handler answers false.
        if (arrived <= reached && reached - arrived < kFinalizationAnswerWindow) {
            reply(handler && handler(enforceDeadline));
            return;
        }
        // A main thread that reached the request this late says nothing: a yes could come after the helper gave up,
        // and a no would make it end itself.
    });
}

} // namespace orvane
