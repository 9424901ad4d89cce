#pragma once

#include "orvane/records/TranscriptionIssue.h"

#include <cstdint>
#include <string>

namespace orvane {

// What the user reads when a dictation's transcript did not arrive in time. The texts depend on whether the backend
// already accepted the dictation (its result will still reach history, so there is nothing for the user to do) and
// whether the recording stayed on disk for manual recovery.
struct FinalizationTimeoutNotice {
    static constexpr std::string_view kTitle = "Время обработки истекло";

    std::string message;
    std::string recoverySuggestion; // empty: no suggestion

    static FinalizationTimeoutNotice make(std::uint64_t timeoutSeconds, bool recoveryAvailable,
                                          bool backendHoldsDictation);

    // The published issue: a network issue with the title above.
    TranscriptionIssue issue() const;

    friend bool operator==(const FinalizationTimeoutNotice&, const FinalizationTimeoutNotice&) = default;
};

} // namespace orvane
