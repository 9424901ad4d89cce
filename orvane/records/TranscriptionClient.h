#pragma once

#include "concurrency/Task.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/records/TranscriptionRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvane {

// The credential a client would authenticate with: its bearer token and the account principal it names, if any.
struct TranscriptionCredentialIdentity {
    std::string token;
    std::optional<FeedbackPrincipal> principal;

    friend bool operator==(const TranscriptionCredentialIdentity&, const TranscriptionCredentialIdentity&) = default;
};

using TelemetryTimingFields = std::map<std::string, std::int64_t>;

// The asynchronous interface of every transcription client. Implementations are actors or otherwise thread-safe.
// Only `transcribe` must be provided; the defaults name no credential and ignore telemetry.
class TranscriptionClient {
public:
    virtual ~TranscriptionClient() = default;

    virtual concurrency::Task<std::optional<TranscriptionCredentialIdentity>> resolveCredentialIdentity() {
        co_return std::nullopt;
    }

    // Throws TranscriptionClientError, CloudDictationDeadlineExceeded or CancellationError on failure.
    virtual concurrency::Task<TranscriptionResponse> transcribe(TranscriptionRequest request) = 0;

    virtual concurrency::Task<void> reportInjectionTelemetry(platform::Uuid requestID, std::int64_t clientTotalMs,
                                                             TelemetryTimingFields timings,
                                                             ClientInjectionTelemetryFields fields) {
        (void)requestID, (void)clientTotalMs, (void)timings, (void)fields;
        co_return;
    }

    virtual concurrency::Task<void> recordPipelineTelemetry(platform::Uuid requestID, TelemetryTimingFields timings,
                                                            DictationStageTelemetryFields fields) {
        (void)requestID, (void)timings, (void)fields;
        co_return;
    }
};

} // namespace orvane
