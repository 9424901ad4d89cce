/*
 * Checks the build's baked backend allowlist and turns it into a
 * ResolvedTranscriptionConfiguration, or throws TranscriptionConfigurationLoaderError with the
 * reason. loadSignedBackendAllowlist checks the auth mode, trims the JSON, parses it through
 * EndpointCandidate, then passes the candidates to resolveFromCandidates. resolveFromCandidates
 * rejects an empty list or repeated labels and picks the starting endpoint. The error builds its
 * description and its issue title, message and recovery text from its case and detail.
 * loadBakedTranscriptionConfiguration builds a loader from a logger and runs it over a config in
 * one call.
 */
#include "orvane/foundation/TranscriptionConfigurationLoader.h"

#include "orvane/foundation/TextChecks.h"

#include <algorithm>
#include <map>

namespace orvane {
namespace {

// These texts become the detail of invalidSignedBackendConfiguration, and issueMessage shows that
// detail to the user.
constexpr std::string_view kEmptyAllowlist = "the endpoint allowlist is empty";
constexpr std::string_view kNoSafeDefault = "the endpoint allowlist has no usable safe default";
constexpr std::string_view kModeMustBeJwtOnly = "OVClientAuthMode must be exactly jwtOnly";
constexpr std::string_view kIssueTitle = "Signed backend configuration is invalid";
constexpr std::string_view kRecoverySuggestion = "Install a verified Tavrin release and try again.";

} // namespace

// Each enum has a single case, so the argument is not inspected.
std::string_view rawValue(TranscriptionConfigurationSource) {
    return "bakedFriendBuild";
}
std::string_view rawValue(TranscriptionProvider) {
    return "backendRelay";
}

// The Error base receives describe's text, so what() and errorDescription() give the same string.
TranscriptionConfigurationLoaderError::TranscriptionConfigurationLoaderError(Case c, std::string detail)
    : Error(describe(c, detail)), case_(c), detail_(std::move(detail)) {}

std::string TranscriptionConfigurationLoaderError::describe(Case c, const std::string& detail) {
    if (c == Case::invalidSignedBackendConfiguration) {
        return "The signed public backend configuration is invalid: " + detail;
    }
    // The missingAPIKey case carries no detail, so its text is fixed.
    return "The signed public backend configuration has no usable relay endpoint.";
}

std::string TranscriptionConfigurationLoaderError::errorDescription() const {
    return describe(case_, detail_);
}
std::string TranscriptionConfigurationLoaderError::issueTitle() const {
    return std::string(kIssueTitle);
}
std::string TranscriptionConfigurationLoaderError::issueMessage() const {
    // For an invalid configuration the message is the bare reason, for example "OVClientAuthMode
    // must be exactly jwtOnly".
    return case_ == Case::invalidSignedBackendConfiguration
               ? detail_
               : std::string("The public relay configuration has no usable endpoint.");
}
std::string TranscriptionConfigurationLoaderError::issueRecoverySuggestion() const {
    return std::string(kRecoverySuggestion);
}

ResolvedTranscriptionConfiguration
TranscriptionConfigurationLoader::loadSignedBackendAllowlist(BakedClientConfig::ClientAuthMode clientAuthMode,
                                                             const std::optional<std::string>& backendURLsJSON) const {
    using Error = TranscriptionConfigurationLoaderError;
    // The mode is checked first, so a wrong mode is reported even when the list is also empty.
    if (clientAuthMode != BakedClientConfig::ClientAuthMode::jwtOnly) {
        throw Error::invalidSignedBackendConfiguration(std::string(kModeMustBeJwtOnly));
    }
    // An absent list and a whitespace-only list are both treated as an empty allowlist.
    const std::string_view trimmed = backendURLsJSON ? trimmedWhitespaceAndNewlines(*backendURLsJSON) : "";
    if (trimmed.empty()) {
        throw Error::invalidSignedBackendConfiguration(std::string(kEmptyAllowlist));
    }
    const auto candidates = EndpointCandidate::parseCandidates(trimmed);
    if (!candidates) {
        // The parser's own message is used when it gives one; otherwise the empty-allowlist text
        // is used.
        throw Error::invalidSignedBackendConfiguration(
            candidates.error().message.value_or(std::string(kEmptyAllowlist)));
    }
    std::optional<ResolvedTranscriptionConfiguration> configuration =
        resolveFromCandidates(*candidates, "", std::nullopt, BakedClientConfig::ClientAuthMode::jwtOnly);
    if (!configuration) {
        // Here none comes from an empty parsed list or from repeated labels, and both are reported
        // as having no usable safe default.
        throw Error::invalidSignedBackendConfiguration(std::string(kNoSafeDefault));
    }
    logger_.info("Using signed public backend allowlist; mutable environment and secrets overrides are absent.",
                 {{"auth_mode", "jwtOnly"},
                  {"policy", "TAVRIN_AUTH_POLICY_V2_JWT_ONLY_NO_STATIC_BEARER"},
                  {"compile_boundary", "TAVRIN_PUBLIC_RELEASE_COMPILE_BOUNDARY_V1"}});
    return *configuration;
}

std::optional<ResolvedTranscriptionConfiguration> TranscriptionConfigurationLoader::resolveFromCandidates(
    const std::vector<EndpointCandidate>& candidates, std::string apiKey,
    std::optional<std::string> developerEnvironmentURL, BakedClientConfig::ClientAuthMode clientAuthMode) const {
    // An empty list yields none without logging.
    if (candidates.empty()) {
        return std::nullopt;
    }
    // The selector keys its routing and persisted state by label, so a repeated label is unusable.
    std::map<std::string, int> occurrences;
    for (const EndpointCandidate& candidate : candidates) {
        // Counts each label. Fewer distinct labels than candidates means a repeat: labels a, b, a
        // give {a:2, b:1}, and 2 < 3.
        ++occurrences[candidate.label];
    }
    if (occurrences.size() < candidates.size()) {
        std::string repeated;
        for (const auto& [label, count] : occurrences) {
            if (count > 1) {
                // Repeated labels are joined with ", " in the map's sorted order, e.g. "a, c".
                repeated += (repeated.empty() ? "" : ", ") + label;
            }
        }
        logger_.error("DICTATION_BACKEND_URLS_JSON has duplicate labels — selector requires unique labels for "
                      "routing/persistence keys, falling through to next provider.",
                      {{"labels", repeated}});
        return std::nullopt;
    }
    const std::optional<EndpointCandidate> safeDefault = EndpointCandidate::safeDefault(candidates);
    // The first safe default wins. Without one, the first candidate in priority order is used.
    // backendURL takes only the chosen URL, while backendCandidates keeps the whole list.
    const EndpointCandidate chosen = safeDefault ? *safeDefault : EndpointCandidate::priorityOrder(candidates).front();
    return ResolvedTranscriptionConfiguration{
        .apiKey = std::move(apiKey),
        .source = TranscriptionConfigurationSource::bakedFriendBuild,
        .developerEnvironmentURL = std::move(developerEnvironmentURL),
        .provider = TranscriptionProvider::backendRelay,
        .backendURL = chosen.url,
        .backendCandidates = candidates,
        .clientAuthMode = clientAuthMode,
    };
}

ResolvedTranscriptionConfiguration loadBakedTranscriptionConfiguration(const BakedClientConfig& config,
                                                                       platform::Logger cloudLogger) {
    // The loader is a temporary that owns the moved-in logger for this one call.
    return TranscriptionConfigurationLoader(std::move(cloudLogger))
        .loadSignedBackendAllowlist(config.clientAuthMode(), config.backendURLsJSON());
}

} // namespace orvane
