#pragma once

#include "orvane/records/DictationStageTexts.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// The dictation a feedback report refers to: the last delivered one, as the coordinator publishes it.
struct FeedbackTarget {
    std::string requestID;
    std::optional<std::string> transcriptSnapshot;
    std::optional<DictationStageTexts> dictationStages;
    std::optional<std::chrono::system_clock::time_point> createdAt;
    std::optional<double> durationSeconds;
    std::optional<std::int64_t> wordCount;
    std::optional<std::filesystem::path> audioURL;

    friend bool operator==(const FeedbackTarget&, const FeedbackTarget&) = default;
};

} // namespace orvane
