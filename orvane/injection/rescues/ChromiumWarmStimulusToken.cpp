#include "orvane/injection/rescues/ChromiumWarmStimulusToken.h"

namespace orvane {

std::string_view rawValue(ChromiumWarmReadOutcome outcome) {
    switch (outcome) {
    case ChromiumWarmReadOutcome::inFlight:
        return "in_flight";
    case ChromiumWarmReadOutcome::complete:
        return "complete";
    case ChromiumWarmReadOutcome::partialDeadline:
        return "partial_deadline";
    }
    return "in_flight";
}

std::optional<ChromiumWarmReadOutcome> chromiumWarmReadOutcomeFromRaw(std::string_view raw) {
    for (const auto outcome : {ChromiumWarmReadOutcome::inFlight, ChromiumWarmReadOutcome::complete,
                               ChromiumWarmReadOutcome::partialDeadline}) {
        if (rawValue(outcome) == raw) {
            return outcome;
        }
    }
    return std::nullopt;
}

DiagnosticFields ChromiumWarmStimulusReport::telemetryFields() const {
    return {
        {"warm_stimulus_outcome", outcome},
        {"warm_stimulus_elapsed_ms", std::to_string(elapsedMs)},
        {"warm_stimulus_reads_completed", std::to_string(readsCompleted)},
        {"warm_stimulus_reads_succeeded", std::to_string(successfulReads)},
        {"warm_stimulus_api_disabled_reads", std::to_string(apiDisabledReads)},
        {"warm_stimulus_failed_reads", std::to_string(failedReads)},
    };
}

} // namespace orvane
