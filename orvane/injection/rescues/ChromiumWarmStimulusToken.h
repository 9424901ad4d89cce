#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What the Chromium accessibility warm keeper did at a press (or a re-target): the generation of the one-shot read it
// fired (0 when nothing was fired), the process it was aimed at, and the outcome at press: "fired", "off", "n/a" or
// "blocked_secure". It travels with the session unchanged to the delivery, which asks the keeper what became of it.
struct ChromiumWarmStimulusToken {
    std::uint64_t generation = 0;
    std::int32_t pid = 0;
    std::string pressOutcome;

    friend bool operator==(const ChromiumWarmStimulusToken&, const ChromiumWarmStimulusToken&) = default;
};

// Where a fired one-shot read stands.
enum class ChromiumWarmReadOutcome { inFlight, complete, partialDeadline };
std::string_view rawValue(ChromiumWarmReadOutcome outcome);
std::optional<ChromiumWarmReadOutcome> chromiumWarmReadOutcomeFromRaw(std::string_view raw);

// The counts of one one-shot read; a freshly fired read is (inFlight, -1, 0, 0, 0, 0).
struct ChromiumWarmReadResult {
    ChromiumWarmReadOutcome outcome = ChromiumWarmReadOutcome::inFlight;
    std::int64_t elapsedMs = -1;
    int readsCompleted = 0;
    int successfulReads = 0;
    int apiDisabledReads = 0;
    int failedReads = 0;

    friend bool operator==(const ChromiumWarmReadResult&, const ChromiumWarmReadResult&) = default;
};

// What the delivery records about its token under the "warm_stimulus_" keys: the outcome label ("n/a", a press
// outcome other than "fired", "evicted", or the read's outcome) and the read's counts (-1 ms when there is none).
struct ChromiumWarmStimulusReport {
    std::string outcome = "n/a";
    std::int64_t elapsedMs = -1;
    int readsCompleted = 0;
    int successfulReads = 0;
    int apiDisabledReads = 0;
    int failedReads = 0;

    // The six "warm_stimulus_" fields.
    DiagnosticFields telemetryFields() const;

    friend bool operator==(const ChromiumWarmStimulusReport&, const ChromiumWarmStimulusReport&) = default;
};

} // namespace orvane
