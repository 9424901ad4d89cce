#pragma once

#include "orvane/records/RecordJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// How one dictation attempt ended, as far as its retained trace events tell.
enum class DictationTechnicalFailureClass {
    completed,
    cancelled,
    blockedBeforeCapture,
    captureNotRequested,
    engineStartFailed,
    engineNotStarted,
    buffersNotReceived,
    digitalSilence,
    captureSkipped,
    postCaptureFailure,
    deliveryFailure,
    deliveryUnverified,
    manualPasteRequired,
    interruptedPreviousLaunch,
    incompleteCurrentLaunch,
};
// "completed", "blocked_before_capture", ...
std::string_view rawValue(DictationTechnicalFailureClass failureClass);
// Exact; none for any other text.
std::optional<DictationTechnicalFailureClass> dictationTechnicalFailureClassFromRaw(std::string_view raw);

// One dictation session of the report.
struct DictationTechnicalAttempt {
    std::string id{}; // lower-case session identifier
    std::optional<std::string> firstOccurredAt{};
    std::optional<std::string> lastOccurredAt{};
    std::int64_t eventCount = 0;
    DictationTechnicalFailureClass failureClass = DictationTechnicalFailureClass::incompleteCurrentLaunch;
    std::string lastEvent{};
    std::optional<std::string> capturePath{};
    std::optional<std::string> transportClass{};
    std::optional<std::string> signalClass{};

    friend bool operator==(const DictationTechnicalAttempt&, const DictationTechnicalAttempt&) = default;
};

OrderedJson technicalAttemptJson(const DictationTechnicalAttempt& attempt);
// Throws RecordDecodeError for a missing or mistyped member and for a failure class outside the table.
DictationTechnicalAttempt technicalAttemptFromJson(const Json& value);

} // namespace orvane
