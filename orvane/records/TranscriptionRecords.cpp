/*
 * Implements the small behaviours of the transcription records: copying a request under a new
 * attempt number, flattening client timings into trace fields, checking a lease's token against a
 * history namespace, and choosing the HTTP time-out for one transcription.
 */
#include "orvane/records/TranscriptionRecords.h"

#include <algorithm>
#include <cmath>

namespace orvane {

// Copies the whole request, sharing the same speech evidence and callback; an attempt number of 0
// or -3 becomes 1.
TranscriptionRequest TranscriptionRequest::withClientAttemptNumber(int attemptNumber) const {
    TranscriptionRequest copy = *this;
    copy.clientAttemptNumber = std::max(attemptNumber, 1);
    return copy;
}

// The std::map returns these fields sorted by key, not in the order written.
std::map<std::string, std::string> ClientPipelineTimings::traceFields() const {
    return {
        {"release_to_manager_entered_ms", std::to_string(releaseToManagerEnteredMs)},
        {"prep_client_ms", std::to_string(prepClientMs)},
        {"release_to_client_prepared_ms", std::to_string(releaseToClientPreparedMs)},
        {"encoding_ms", std::to_string(encodingMs)},
        {"release_to_encoding_done_ms", std::to_string(releaseToEncodingDoneMs)},
        {"input_samples", std::to_string(inputSamples)},
        {"output_bytes", std::to_string(outputBytes)},
        {"endpoint_label", endpointLabel},
        {"release_to_http_dispatch_ms", std::to_string(releaseToHttpDispatchMs)},
        {"encoding_to_http_ms", std::to_string(encodingToHttpMs)},
    };
}

bool TranscriptionAuthorizationLease::matchesHistoryNamespace(std::string_view directoryName,
                                                              const NamespaceOfToken& namespaceOfToken) const {
    // An empty derivation function means no namespace can match.
    if (!namespaceOfToken) {
        return false;
    }
    const auto derived = namespaceOfToken(token);
    return derived && *derived == directoryName;
}

// Model overrides come before the duration check, so ultra and custom ignore the audio length.
// Otherwise 42 s of audio gives ceil(8.4) = 9 s, 30 s gives 6 and rises to 8, and 1000 s gives 200
// and drops to 120; a missing, non-finite or non-positive duration gives 8.
double transcriptionTimeoutSeconds(std::optional<double> audioDurationSeconds, TranscriptionModel model) {
    constexpr double kFloorSeconds = 8.0;
    constexpr double kCeilingSeconds = 120.0;
    if (model == TranscriptionModel::ultra) {
        return 315.0;
    }
    if (model == TranscriptionModel::custom) {
        return 600.0;
    }
    if (!audioDurationSeconds || !std::isfinite(*audioDurationSeconds) || *audioDurationSeconds <= 0) {
        return kFloorSeconds;
    }
    return std::clamp(std::ceil(*audioDurationSeconds / 5.0), kFloorSeconds, kCeilingSeconds);
}

} // namespace orvane
