#pragma once

#include "concurrency/Error.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::relaystandin {

class ScenarioError : public Error {
public:
    explicit ScenarioError(std::string message) : Error("scenario: " + std::move(message)) {}
};

// What the stand-in answers: {"transcripts": [text, ...], "processing_ms": N}. Dictations get the transcripts in order;
// once they are used up, the last one repeats. "processing_ms" (default 0) is how long each dictation processes.
class Scenario {
public:
    // Throws ScenarioError for a text that is not such an object.
    static Scenario parse(std::string_view text);
    static Scenario load(const std::string& path);

    std::chrono::milliseconds processingTime() const { return processingTime_; }
    const std::vector<std::string>& transcripts() const { return transcripts_; }
    // The transcript of the dictation with this number (0 for the first).
    const std::string& transcriptFor(std::size_t dictation) const {
        return transcripts_[std::min(dictation, transcripts_.size() - 1)];
    }

private:
    Scenario() = default;

    std::vector<std::string> transcripts_;
    std::chrono::milliseconds processingTime_{0};
};

} // namespace orvane::relaystandin
