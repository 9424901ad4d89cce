#pragma once

#include <cstdint>

namespace orvane {

// Counts of the automatic bootstrap's observations within one retirement generation, so that a refusal repeated on
// every bearer request logs at the 1st, 2nd, 4th, 8th ... time instead of every time.
struct AutomaticAnonymousBootstrapMilestones {
    enum class Counter {
        attemptsStarted,
        terminalStatePublications,
        duplicateTerminalStateSuppressions,
        budgetExhaustedObservations,
        bearerNotReadyObservations,
    };

    std::uint32_t counterLimit = 65'535;
    std::uint64_t generation = 0;
    std::uint32_t attemptsStarted = 0;
    std::uint32_t terminalStatePublications = 0;
    std::uint32_t duplicateTerminalStateSuppressions = 0;
    std::uint32_t budgetExhaustedObservations = 0;
    std::uint32_t bearerNotReadyObservations = 0;

    // Counts one observation in the generation `currentGeneration` (a new generation starts every counter at 0) and
    // returns whether the new count is a milestone: a power of two below the limit. A counter at the limit stays.
    bool count(Counter counter, std::uint64_t currentGeneration);
    std::uint32_t value(Counter counter) const;
};

} // namespace orvane
