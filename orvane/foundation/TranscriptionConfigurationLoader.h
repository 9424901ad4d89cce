#pragma once

#include "concurrency/Error.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/foundation/EndpointCandidate.h"
#include "platform/Log.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class TranscriptionConfigurationSource { bakedFriendBuild };
enum class TranscriptionProvider { backendRelay };

std::string_view rawValue(TranscriptionConfigurationSource source);
std::string_view rawValue(TranscriptionProvider provider);

// The configuration the transcription manager builds its backend client and endpoint selector from: the signed
// public backend allowlist baked into the build, and the endpoint the client starts on.
struct ResolvedTranscriptionConfiguration {
    std::string apiKey; // always empty: a JWT-only build has no static key
    TranscriptionConfigurationSource source = TranscriptionConfigurationSource::bakedFriendBuild;
    std::optional<std::string> developerEnvironmentURL;
    TranscriptionProvider provider = TranscriptionProvider::backendRelay;
    std::optional<std::string> backendURL;
    std::optional<std::vector<EndpointCandidate>> backendCandidates; // the whole list, in document order
    BakedClientConfig::ClientAuthMode clientAuthMode = BakedClientConfig::ClientAuthMode::jwtOnly;

    friend bool operator==(const ResolvedTranscriptionConfiguration&,
                           const ResolvedTranscriptionConfiguration&) = default;
};

// Why the baked configuration cannot be used. Presented to the user as a configuration issue (kind "configuration")
// with the title, message and recovery suggestion below.
class TranscriptionConfigurationLoaderError : public Error {
public:
    enum class Case { invalidSignedBackendConfiguration, missingAPIKey };

    static TranscriptionConfigurationLoaderError invalidSignedBackendConfiguration(std::string detail) {
        return TranscriptionConfigurationLoaderError(Case::invalidSignedBackendConfiguration, std::move(detail));
    }
    // The relay endpoint cannot be used for a request; raised by the transcription manager, never by the loader.
    static TranscriptionConfigurationLoaderError missingAPIKey() {
        return TranscriptionConfigurationLoaderError(Case::missingAPIKey, {});
    }

    Case errorCase() const { return case_; }
    const std::string& detail() const { return detail_; }

    // The localized description (what() returns the same text).
    std::string errorDescription() const;
    std::string issueTitle() const;
    std::string issueMessage() const;
    std::string issueRecoverySuggestion() const;

    friend bool operator==(const TranscriptionConfigurationLoaderError& a,
                           const TranscriptionConfigurationLoaderError& b) {
        return a.case_ == b.case_ && a.detail_ == b.detail_;
    }

private:
    TranscriptionConfigurationLoaderError(Case c, std::string detail);
    static std::string describe(Case c, const std::string& detail);

    Case case_;
    std::string detail_;
};

// Turns the build's baked backend list into the transcription configuration. It has exactly two inputs, the build's
// client authentication mode and its candidate list; no environment variable, file, setting or stored secret can
// replace or extend the list. Pure apart from its log lines (cloud category).
class TranscriptionConfigurationLoader {
public:
    explicit TranscriptionConfigurationLoader(platform::Logger cloudLogger) : logger_(std::move(cloudLogger)) {}

    // Accepts only JWT-only builds with a parseable list of uniquely labelled candidates; throws
    // TranscriptionConfigurationLoaderError::invalidSignedBackendConfiguration with the reason otherwise.
    ResolvedTranscriptionConfiguration
    loadSignedBackendAllowlist(BakedClientConfig::ClientAuthMode clientAuthMode,
                               const std::optional<std::string>& backendURLsJSON) const;

    // The configuration of a list, starting on its first safe default, else on the candidate of smallest priority
    // (list order among equals). None for an empty list or repeated labels (logged).
    std::optional<ResolvedTranscriptionConfiguration>
    resolveFromCandidates(const std::vector<EndpointCandidate>& candidates, std::string apiKey,
                          std::optional<std::string> developerEnvironmentURL,
                          BakedClientConfig::ClientAuthMode clientAuthMode) const;

private:
    platform::Logger logger_;
};

// The loader over a built configuration: what the transcription manager calls when it holds no configuration yet.
ResolvedTranscriptionConfiguration loadBakedTranscriptionConfiguration(const BakedClientConfig& config,
                                                                       platform::Logger cloudLogger);

} // namespace orvane
