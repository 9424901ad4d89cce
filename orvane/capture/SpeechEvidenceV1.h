#pragma once

#include "concurrency/Error.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvane {

class SpeechEvidenceDecodingError : public Error {
public:
    explicit SpeechEvidenceDecodingError(const std::string& detail)
        : Error("speech evidence cannot be decoded: " + detail) {}
};

// How much voice-like energy a capture holds, from the RMS of 20 ms frames. Computed over the samples that are about
// to be encoded and sent with them, so the backend can tell speech from silence or noise.
struct SpeechEvidenceV1 {
    enum class Classification { none, weak, strong };

    static constexpr float kWeakThreshold = 0.005f;
    static constexpr float kStrongThreshold = 0.008f;
    static constexpr std::int64_t kStrongRunFrames = 4;
    static constexpr std::int64_t kWeakRunFrames = 3;

    std::int64_t version = 1;
    std::int64_t frameLengthMs = 20;
    std::int64_t analyzedDurationMs = 0;
    std::int64_t excludedTailMs = 0;
    std::int64_t weakActiveFrames = 0;
    std::int64_t weakLongestRunFrames = 0;
    std::int64_t strongActiveFrames = 0;
    std::int64_t strongLongestRunFrames = 0;
    float peakFrameRMS = 0;
    float excludedTailPeakFrameRMS = 0;
    Classification classification = Classification::none;

    // Pure. The last `excludedTailMs` (negative counts as 0) are left out of the counts; only their peak is kept. No
    // samples, or a rate that is not a finite positive number, give the all-zero evidence. Samples that are not finite
    // numbers count as silence, so the result is always finite.
    static SpeechEvidenceV1 compute(std::span<const float> samples, std::int64_t excludedTailMs, double sampleRate);

    // All eleven keys, in field order, snake case; the peaks as the shortest decimals of their 32-bit values.
    nlohmann::ordered_json toJson() const;
    // Requires all eleven keys with values of the right kind and a known classification; throws
    // SpeechEvidenceDecodingError otherwise.
    static SpeechEvidenceV1 fromJson(const nlohmann::json& json);

    friend bool operator==(const SpeechEvidenceV1&, const SpeechEvidenceV1&) = default;
};

std::string_view wireValue(SpeechEvidenceV1::Classification classification);
std::optional<SpeechEvidenceV1::Classification> speechEvidenceClassification(std::string_view wireValue);

// One detected stretch of speech, in samples of the capture.
struct VADSegment {
    platform::Uuid id;
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    double sampleRate = 0;

    friend bool operator==(const VADSegment&, const VADSegment&) = default;
};

} // namespace orvane
