#pragma once

#include "orvane/records/CloudDictationRecords.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "orvane/records/InsertionFormatting.h"
#include "orvane/records/TextOptions.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Defined by the areas that produce them (capture's voice-activity summary, the relay client's per-attempt
// diagnostic); the records only carry them.
struct SpeechEvidenceV1;
struct ClientHTTPAttemptDiagnostic;

using AudioBytes = std::vector<std::uint8_t>;

// One dictation handed to a transcription client. A plain value: copies share nothing mutable.
struct TranscriptionRequest {
    platform::Uuid requestID;
    AudioBytes audioData;
    std::optional<double> audioDurationSeconds;
    std::string fileName;
    std::string mimeType; // "audio/ogg", "audio/wav" or "audio/mp4"
    std::string language;
    std::optional<std::string> prompt;
    std::optional<std::string> clientAppBundleID;
    // Immutable once attached, so sharing it between copies keeps value semantics.
    std::shared_ptr<const SpeechEvidenceV1> speechEvidence;
    TextProcessingMode textProcessingMode = kDefaultTextProcessingMode;
    std::optional<DictationTextStyleWire> textStyle;
    TranscriptionModel transcriptionModel = kDefaultTranscriptionModel;
    std::map<std::string, std::string> customMultipartFields;
    std::optional<AudioBytes> localAudioM4A;
    std::uint64_t uploadSequenceStartedNs = 0;
    int clientAttemptNumber = 1;
    // Called once per HTTP attempt, from the networking code's own threads.
    std::function<void(const ClientHTTPAttemptDiagnostic&)> onHTTPAttempt;
    std::optional<InsertionFormattingSnapshot> insertionSnapshot;
    std::optional<CloudDictationDeadline> cloudDeadline;

    // The same request for another attempt; attempt numbers below 1 become 1.
    TranscriptionRequest withClientAttemptNumber(int attemptNumber) const;
};

// What a transcription client gives back.
struct TranscriptionResponse {
    std::optional<CloudDictationReceipt> deliveryReceipt;
    std::optional<DictationStageTexts> dictationStages;
    DictationTextStylePresentation textStyle;
    std::optional<InsertionFormattingPayload> insertionFormatting;
    std::string text;
    std::string provider;
    platform::Uuid requestID;
    std::optional<std::string> warning;
    std::optional<AudioBytes> audioM4A;
    std::optional<std::string> rawText;
    bool trailingWasIncompleteSignal = false;
    bool suppressedSilence = false;
    std::optional<std::string> suppressionReason;
};

// The client-side timing marks of one request, in milliseconds unless said otherwise.
struct ClientPipelineTimings {
    std::int64_t releaseToManagerEnteredMs = 0;
    std::int64_t prepClientMs = 0;
    std::int64_t releaseToClientPreparedMs = 0;
    std::int64_t encodingMs = 0;
    std::int64_t releaseToEncodingDoneMs = 0;
    std::int64_t inputSamples = 0;
    std::int64_t outputBytes = 0;
    std::string endpointLabel;
    std::int64_t releaseToHttpDispatchMs = 0;
    std::int64_t encodingToHttpMs = 0;

    static constexpr std::string_view kTraceEvent = "client_pipeline_breakdown";
    // The trace event's fields: snake-case keys, decimal string values.
    std::map<std::string, std::string> traceFields() const;

    friend bool operator==(const ClientPipelineTimings&, const ClientPipelineTimings&) = default;
};

// The bearer authorisation under which one transcription runs.
struct TranscriptionAuthorizationLease {
    std::string token;
    std::optional<FeedbackPrincipal> authorityPrincipal;

    // Derives the history namespace directory name of an access token, or none (the history area's derivation).
    using NamespaceOfToken = std::function<std::optional<std::string>(std::string_view accessToken)>;

    // True when the token yields a history namespace and it is `directoryName`.
    bool matchesHistoryNamespace(std::string_view directoryName, const NamespaceOfToken& namespaceOfToken) const;
};

// The outcome of looking a cloud dictation up again.
struct CloudDictationRecoveryResult {
    enum class Kind { ready, pending, unavailable };

    Kind kind = Kind::unavailable;
    std::optional<TranscriptionResponse> response; // present exactly for `ready`

    static CloudDictationRecoveryResult ready(TranscriptionResponse response) {
        return {Kind::ready, std::move(response)};
    }
    static CloudDictationRecoveryResult pending() { return {Kind::pending, std::nullopt}; }
    static CloudDictationRecoveryResult unavailable() { return {Kind::unavailable, std::nullopt}; }
};

// The time-out of the HTTP request that carries one transcription: 315 s for `ultra`, 600 s for `custom`, otherwise
// one second per five seconds of audio (rounded up) within 8...120 s, and 8 s when the duration is unknown.
double transcriptionTimeoutSeconds(std::optional<double> audioDurationSeconds, TranscriptionModel model);

} // namespace orvane
