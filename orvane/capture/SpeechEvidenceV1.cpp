/*
 * Measures speech-like energy in a mono capture by cutting it into 20 ms frames and taking each
 * frame's RMS. Frames at or above the weak and strong thresholds are counted, along with the
 * longest unbroken run of each; the longest runs decide the classification. A requested tail is
 * cut off and measured apart, contributing only its own peak RMS. toJson and fromJson map the
 * fields to snake_case keys; fromJson throws SpeechEvidenceDecodingError on a missing key, a wrong
 * type, a value out of range or an unknown classification.
 */
#include "orvane/capture/SpeechEvidenceV1.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvane {
namespace {

constexpr std::int64_t kFrameLengthMs = 20;

// Nearest integer, halves away from zero, held inside the 64-bit range so an absurd rate cannot overflow.
std::int64_t roundSaturating(double value) {
    // 9.2e18 lies just under the largest int64 (about 9.22e18), so the cast after clamping stays
    // in range.
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::round(std::clamp(value, -kLimit, kLimit)));
}

struct FrameStatistics {
    std::int64_t weakActive = 0;
    std::int64_t weakLongestRun = 0;
    std::int64_t strongActive = 0;
    std::int64_t strongLongestRun = 0;
    float peak = 0;
};

// Non-finite samples add nothing but still count in the divisor: a frame of 0.5 and NaN gives
// sqrt(0.25 / 2), about 0.354. Frames passed in are never empty, as the caller's loop starts each
// one below the span's end.
float frameRMS(std::span<const float> frame) {
    double sum = 0;
    for (float sample : frame) {
        if (std::isfinite(sample)) {
            sum += static_cast<double>(sample) * static_cast<double>(sample);
        }
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(frame.size())));
}

// The last frame may be short: 1000 samples in frames of 960 give one of 960 and one of 40. A run
// ends at the first frame below its threshold.
FrameStatistics frameStatistics(std::span<const float> part, std::size_t frameLength) {
    FrameStatistics statistics;
    std::int64_t weakRun = 0;
    std::int64_t strongRun = 0;
    for (std::size_t start = 0; start < part.size(); start += frameLength) {
        const float rms = frameRMS(part.subspan(start, std::min(frameLength, part.size() - start)));
        if (rms >= SpeechEvidenceV1::kWeakThreshold) {
            ++statistics.weakActive;
            statistics.weakLongestRun = std::max(statistics.weakLongestRun, ++weakRun);
        } else {
            weakRun = 0;
        }
        // The peak covers every frame, including those below both thresholds.
        statistics.peak = std::max(statistics.peak, rms);
        if (rms >= SpeechEvidenceV1::kStrongThreshold) {
            ++statistics.strongActive;
            statistics.strongLongestRun = std::max(statistics.strongLongestRun, ++strongRun);
        } else {
            strongRun = 0;
        }
    }
    return statistics;
}

// The value a reader sees: the shortest decimal that reads back as the same 32-bit float.
double shortestDecimal(float value) {
    // to_chars writes the shortest text that reads back as the same float, so a float 0.1 is
    // emitted as 0.1 rather than 0.10000000149011612.
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::strtod(std::string(text.data(), result.ptr).c_str(), nullptr);
}

const nlohmann::json& member(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end()) {
        throw SpeechEvidenceDecodingError(std::string("missing key \"") + key + "\"");
    }
    return *found;
}

std::int64_t integerMember(const nlohmann::json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_number_integer()) {
        throw SpeechEvidenceDecodingError(std::string("\"") + key + "\" is not an integer");
    }
    // A stored unsigned above the int64 maximum is refused before the signed read would wrap it.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
        throw SpeechEvidenceDecodingError(std::string("\"") + key + "\" is out of range");
    }
    return value.get<std::int64_t>();
}

float floatMember(const nlohmann::json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_number()) {
        throw SpeechEvidenceDecodingError(std::string("\"") + key + "\" is not a number");
    }
    const double number = value.get<double>();
    // Magnitudes beyond the largest float are refused instead of turning into infinity on the
    // cast.
    if (std::abs(number) > std::numeric_limits<float>::max()) {
        throw SpeechEvidenceDecodingError(std::string("\"") + key + "\" does not fit a 32-bit float");
    }
    return static_cast<float>(number);
}

} // namespace

std::string_view wireValue(SpeechEvidenceV1::Classification classification) {
    switch (classification) {
    case SpeechEvidenceV1::Classification::none:
        return "none";
    case SpeechEvidenceV1::Classification::weak:
        return "weak";
    case SpeechEvidenceV1::Classification::strong:
        return "strong";
    }
    // A value outside the three cases writes as "none".
    return "none";
}

// The reverse of wireValue: an exact, case-sensitive match, none for any other text.
std::optional<SpeechEvidenceV1::Classification> speechEvidenceClassification(std::string_view value) {
    for (auto candidate : {SpeechEvidenceV1::Classification::none, SpeechEvidenceV1::Classification::weak,
                           SpeechEvidenceV1::Classification::strong}) {
        if (wireValue(candidate) == value) {
            return candidate;
        }
    }
    return std::nullopt;
}

SpeechEvidenceV1 SpeechEvidenceV1::compute(std::span<const float> samples, std::int64_t excludedTailMs,
                                           double sampleRate) {
    SpeechEvidenceV1 evidence;
    // An empty capture, or a rate that is zero, negative, NaN or infinite, yields the
    // default-constructed evidence.
    if (samples.empty() || !(sampleRate > 0) || !std::isfinite(sampleRate)) {
        return evidence;
    }
    const auto count = static_cast<std::int64_t>(samples.size());
    // Samples per frame: 48 kHz gives 960 and 16 kHz gives 320; a rate of 10 rounds 0.2 to 0,
    // which is raised to 1.
    const auto frameLength =
        static_cast<std::size_t>(std::max<std::int64_t>(1, roundSaturating(sampleRate * kFrameLengthMs / 1000.0)));
    // A negative tail counts as 0; at 48 kHz a 300 ms tail is 14,400 samples, clamped to the
    // capture's length.
    const std::int64_t tail = std::clamp<std::int64_t>(
        roundSaturating(sampleRate * static_cast<double>(std::max<std::int64_t>(excludedTailMs, 0)) / 1000.0), 0,
        count);
    const auto analysed = samples.first(static_cast<std::size_t>(count - tail));
    const auto excluded = samples.subspan(static_cast<std::size_t>(count - tail));

    const FrameStatistics main = frameStatistics(analysed, frameLength);
    const FrameStatistics tailStatistics = frameStatistics(excluded, frameLength);

    // Both durations are recomputed from the sample counts, so they reflect the clamp: asking for
    // 300 ms on a 100 ms capture reports 100 ms excluded and 0 ms analysed.
    evidence.analyzedDurationMs = roundSaturating(static_cast<double>(count - tail) / sampleRate * 1000.0);
    evidence.excludedTailMs = roundSaturating(static_cast<double>(tail) / sampleRate * 1000.0);
    evidence.weakActiveFrames = main.weakActive;
    evidence.weakLongestRunFrames = main.weakLongestRun;
    evidence.strongActiveFrames = main.strongActive;
    evidence.strongLongestRunFrames = main.strongLongestRun;
    evidence.peakFrameRMS = main.peak;
    evidence.excludedTailPeakFrameRMS = tailStatistics.peak;
    // Strong wins when both runs are long enough; with neither, the classification keeps its
    // default.
    if (main.strongLongestRun >= kStrongRunFrames) {
        evidence.classification = Classification::strong;
    } else if (main.weakLongestRun >= kWeakRunFrames) {
        evidence.classification = Classification::weak;
    }
    return evidence;
}

nlohmann::ordered_json SpeechEvidenceV1::toJson() const {
    // ordered_json keeps keys in the order written here.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = version;
    json["frame_length_ms"] = frameLengthMs;
    json["analyzed_duration_ms"] = analyzedDurationMs;
    json["excluded_tail_ms"] = excludedTailMs;
    json["weak_active_frames"] = weakActiveFrames;
    json["weak_longest_run_frames"] = weakLongestRunFrames;
    json["strong_active_frames"] = strongActiveFrames;
    json["strong_longest_run_frames"] = strongLongestRunFrames;
    json["peak_frame_rms"] = shortestDecimal(peakFrameRMS);
    json["excluded_tail_peak_frame_rms"] = shortestDecimal(excludedTailPeakFrameRMS);
    json["classification"] = std::string(wireValue(classification));
    return json;
}

SpeechEvidenceV1 SpeechEvidenceV1::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw SpeechEvidenceDecodingError("not a JSON object");
    }
    SpeechEvidenceV1 evidence;
    evidence.version = integerMember(json, "version");
    evidence.frameLengthMs = integerMember(json, "frame_length_ms");
    evidence.analyzedDurationMs = integerMember(json, "analyzed_duration_ms");
    evidence.excludedTailMs = integerMember(json, "excluded_tail_ms");
    evidence.weakActiveFrames = integerMember(json, "weak_active_frames");
    evidence.weakLongestRunFrames = integerMember(json, "weak_longest_run_frames");
    evidence.strongActiveFrames = integerMember(json, "strong_active_frames");
    evidence.strongLongestRunFrames = integerMember(json, "strong_longest_run_frames");
    evidence.peakFrameRMS = floatMember(json, "peak_frame_rms");
    evidence.excludedTailPeakFrameRMS = floatMember(json, "excluded_tail_peak_frame_rms");
    const auto& classification = member(json, "classification");
    if (!classification.is_string()) {
        throw SpeechEvidenceDecodingError("\"classification\" is not a string");
    }
    // get_ref is safe to use here because the string type was checked just above.
    const auto parsed = speechEvidenceClassification(classification.get_ref<const std::string&>());
    if (!parsed) {
        throw SpeechEvidenceDecodingError("unknown classification");
    }
    evidence.classification = *parsed;
    return evidence;
}

} // namespace orvane
