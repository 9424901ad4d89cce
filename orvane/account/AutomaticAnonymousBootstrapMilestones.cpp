/*
 * Counts the bootstrap's repeated observations and reports milestones. count first resets all five
 * counters when the generation it is given differs from the stored one. It then raises the chosen
 * counter by one, stopping at counterLimit, and answers whether the new value is a power of two
 * below the limit. value reads a counter through the same slot lookup without changing it.
 */
#include "orvane/account/AutomaticAnonymousBootstrapMilestones.h"

#include <algorithm>
#include <bit>

namespace orvane {
namespace {

// Maps a Counter to the field that holds it, so count and value share one switch; an enum value
// outside the listed five falls through to bearerNotReadyObservations.
std::uint32_t& milestoneSlot(AutomaticAnonymousBootstrapMilestones& milestones,
                             AutomaticAnonymousBootstrapMilestones::Counter counter) {
    using Counter = AutomaticAnonymousBootstrapMilestones::Counter;
    switch (counter) {
    case Counter::attemptsStarted:
        return milestones.attemptsStarted;
    case Counter::terminalStatePublications:
        return milestones.terminalStatePublications;
    case Counter::duplicateTerminalStateSuppressions:
        return milestones.duplicateTerminalStateSuppressions;
    case Counter::budgetExhaustedObservations:
        return milestones.budgetExhaustedObservations;
    case Counter::bearerNotReadyObservations:
        return milestones.bearerNotReadyObservations;
    }
    return milestones.bearerNotReadyObservations;
}

} // namespace

bool AutomaticAnonymousBootstrapMilestones::count(Counter counter, std::uint64_t currentGeneration) {
    // A generation change starts all five counters over before this observation is counted, so the
    // first observation of a new generation always reads 1 and is a milestone.
    if (generation != currentGeneration) {
        attemptsStarted = terminalStatePublications = duplicateTerminalStateSuppressions = 0;
        budgetExhaustedObservations = bearerNotReadyObservations = 0;
        generation = currentGeneration;
    }
    std::uint32_t& slot = milestoneSlot(*this, counter);
    if (slot < counterLimit) {
        ++slot;
    }
    // Also pulls a slot down to the limit if counterLimit was lowered below a count already
    // reached.
    slot = std::min(slot, counterLimit);
    // Counts 1, 2, 4 and 8 answer true and counts 3, 5 and 6 answer false; a slot held at the
    // limit always answers false.
    return slot < counterLimit && std::has_single_bit(slot);
}

std::uint32_t AutomaticAnonymousBootstrapMilestones::value(Counter counter) const {
    // The const_cast only lets the const reader reuse the mutable lookup; the slot is read and
    // never written here.
    return milestoneSlot(const_cast<AutomaticAnonymousBootstrapMilestones&>(*this), counter);
}

} // namespace orvane
