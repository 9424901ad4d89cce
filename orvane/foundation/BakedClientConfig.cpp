/*
 * Reads the build's baked settings from the process's info dictionary and turns them into the
 * backend configuration: the client authentication mode, the transcription endpoint list as JSON,
 * and, for the acceptance bundle only, a runtime configuration checked entry by entry against the
 * deployment's own hosted-backend settings. Instance methods re-read the dictionary and bundle
 * identifier from the process on each call and hand them to static resolvers, which work on any
 * dictionary. The acceptance request policy runs the full acceptance check on every request, then
 * allows only listed paths and methods on the configured backend's origin.
 */
#include "orvane/foundation/BakedClientConfig.h"

#include "orvane/foundation/EndpointCandidate.h"
#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/RequiredChannelContract.h"
#include "orvane/foundation/TextChecks.h"
#include "platform/Process.h"
#include "platform/network/HttpRequest.h"
#include "platform/network/HttpUrl.h"
#include "shared/AppChannelNamespace.h"
#include "shared/BundleIdentifiers.h"

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

using Failure = BakedClientConfig::AcceptanceConfigurationFailure;
using InfoDictionary = BakedClientConfig::InfoDictionary;

// The characters allowed in an endpoint candidate's label; any other character makes the backend
// coordinates invalid.
constexpr std::string_view kLabelAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
// The minimum length of the acceptance anonymous key, counted in UTF-8 code points rather than
// bytes.
constexpr std::size_t kMinimumAnonKeyLength = 20;

// A null dictionary and a missing key both give null, so callers need only one check.
const platform::PropertyValue* lookup(const InfoDictionary* info, std::string_view key) {
    if (info == nullptr) {
        return nullptr;
    }
    const auto found = info->find(key);
    return found == info->end() ? nullptr : &found->second;
}

// An entry of the wrong type counts as absent.
std::optional<std::string> infoString(const InfoDictionary* info, std::string_view key) {
    const platform::PropertyValue* value = lookup(info, key);
    // A value that is present but is not a string is treated as absent.
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

// ASCII-only case mapping: bytes outside A to Z are left alone, so multi-byte UTF-8 text passes
// through unchanged.
std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

std::string uppercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return result;
}

// A plain DNS name, so that a baked host placed into a built-in URL cannot change its shape (no port, path, user or
// escape of its own).
bool isPlainHostName(std::string_view host) {
    // Only letters, digits, dots and hyphens are allowed; an empty host, or one containing ':',
    // '/' or '@', is refused.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

std::optional<std::string> bakedHost(const InfoDictionary* info, std::string_view key) {
    std::optional<std::string> host = infoString(info, key);
    if (!host || !isPlainHostName(*host)) {
        return std::nullopt;
    }
    return host;
}

std::vector<std::string> splitLabels(std::string_view host) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        // Every dot splits and empty labels are kept: "a..b" gives ["a", "", "b"] and "a." gives
        // ["a", ""]. The acceptance check relies on this to refuse such hosts.
        labels.emplace_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            return labels;
        }
        start = dot + 1;
    }
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which in valid UTF-8 is the
// code-point count; a two-byte "é" counts once.
std::size_t codePointCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The expected hosted backend, derived from the deployment's baked address: its project reference (the first label
// of the host) and the provider's domain (the rest).
struct ExpectedHostedBackend {
    std::optional<std::string> url;
    std::optional<std::string> projectRef;
    std::optional<std::string> providerDomain;
    std::optional<std::string> anonKey;
    std::optional<std::string> anonKeyDigest;
};

ExpectedHostedBackend expectedHostedBackend(const InfoDictionary* info) {
    ExpectedHostedBackend expected;
    expected.url = infoString(info, BakedClientConfig::kHostedBackendURLKey);
    expected.anonKey = infoString(info, BakedClientConfig::kHostedBackendAnonKeyKey);
    expected.anonKeyDigest = infoString(info, BakedClientConfig::kHostedBackendAnonKeyDigestKey);
    // Project ref and domain are derived only from a URL that passes parseHostedBackendURL, so the
    // parse on the next line cannot fail.
    if (expected.url && BakedClientConfig::parseHostedBackendURL(*expected.url)) {
        const std::string host = platform::HttpUrl::parse(*expected.url)->host;
        // Needs a dot that is neither first nor last: for "ref.provider.tld" the ref is "ref" and
        // the domain is "provider.tld". A host without a dot leaves both absent.
        if (const std::size_t dot = host.find('.'); dot != std::string::npos && dot > 0 && dot + 1 < host.size()) {
            expected.projectRef = host.substr(0, dot);
            expected.providerDomain = host.substr(dot + 1);
        }
    }
    return expected;
}

// The builds that test the application against the real backend: the ordinary-test channel (the account-flow test
// build included) and the joint-account build.
bool isTestBuild(std::optional<std::string_view> bundleIdentifier) {
    // Without a bundle identifier, the build is not taken for a test build.
    if (!bundleIdentifier) {
        return false;
    }
    if (*bundleIdentifier == kJointAccountBundleIdentifier) {
        return true;
    }
    // Any other identifier counts only when its channel contract is ordinary test; an unknown
    // identifier has no contract.
    const AppChannelNamespace::Contract* contract = AppChannelNamespace::contract(*bundleIdentifier);
    return contract != nullptr && contract->channel == AppChannel::ordinaryTest;
}

nlohmann::ordered_json builtInCandidate(std::string_view label, std::string url, std::int64_t priority,
                                        bool canBeSafeDefault) {
    // Keys are inserted in the order label, url, priority, can_be_safe_default, and ordered_json
    // keeps that order when written.
    nlohmann::ordered_json candidate;
    candidate["label"] = label;
    candidate["url"] = std::move(url);
    candidate["priority"] = priority;
    candidate["can_be_safe_default"] = canBeSafeDefault;
    return candidate;
}

struct ProofEntry {
    std::int64_t priority;
    std::string text;
};

// Steps over the sole backend candidate: its label, URL and host, and the proof entry it contributes.
[[nodiscard]] std::expected<std::string, Failure> checkedBackendProof(const std::vector<EndpointCandidate>& candidates,
                                                                      const std::set<std::string>& productionHosts) {
    std::vector<ProofEntry> entries;
    std::set<std::string> seenLabels;
    for (const EndpointCandidate& candidate : candidates) {
        const std::string& label = candidate.label;
        // The label must be non-empty after trimming, carry no surrounding whitespace, use only
        // the label alphabet, and not repeat an earlier label.
        if (trimmedWhitespaceAndNewlines(label).empty() || trimmedWhitespaceAndNewlines(label) != label ||
            !std::all_of(label.begin(), label.end(),
                         [](char c) { return kLabelAlphabet.find(c) != std::string_view::npos; }) ||
            !seenLabels.insert(label).second) {
            return std::unexpected(Failure::invalidBackendCoordinates);
        }
        const std::optional<platform::HttpUrl> url = platform::HttpUrl::parse(candidate.url);
        // Only https with no explicit port passes, so a candidate on any explicit port, such as
        // the built-in direct one on 8443, is refused here.
        if (!url || url->host.empty() || url->scheme != "https" || url->port) {
            return std::unexpected(Failure::invalidBackendCoordinates);
        }
        // Without the deployment's production hosts there is no proving the endpoint is not one of them.
        if (productionHosts.empty() || productionHosts.contains(url->host)) {
            return std::unexpected(Failure::productionBackend);
        }
        entries.push_back({candidate.priority, label + "@" + url->host});
    }
    // Sorts by priority and then by text, so the proof does not depend on the list's order.
    std::sort(entries.begin(), entries.end(), [](const ProofEntry& a, const ProofEntry& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.text < b.text;
    });
    std::string proof;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries are joined by commas with no trailing separator; with the single candidate the
        // acceptance path allows, the proof is just that one label@host.
        proof += (i > 0 ? "," : "") + entries[i].text;
    }
    return proof;
}

} // namespace

BakedClientConfig::BakedClientConfig(const platform::Process& process)
    : process_(process), clientAuthMode_(ClientAuthMode::invalid) {
    const InfoDictionary dictionary = info();
    const std::optional<std::string> identifier = bundleIdentifier();
    // The auth mode is fixed at construction, while the other getters read the process again on
    // every call.
    clientAuthMode_ = resolveClientAuthMode(&dictionary, identifier);
}

BakedClientConfig::InfoDictionary BakedClientConfig::info() const {
    return process_.infoDictionary();
}
std::optional<std::string> BakedClientConfig::bundleIdentifier() const {
    return process_.bundleIdentifier();
}

AppAuthenticationExperience BakedClientConfig::authenticationExperience() const {
    const std::optional<std::string> identifier = bundleIdentifier();
    return requireChannelContract(identifier).authenticationExperience;
}

std::optional<std::string> BakedClientConfig::backendURLsJSON() const {
    const InfoDictionary dictionary = info();
    const std::optional<std::string> identifier = bundleIdentifier();
    return resolveBackendURLsJSON(identifier, &dictionary);
}

bool BakedClientConfig::isAcceptanceBuild() const {
    // Exact identifier match; an absent identifier compares unequal.
    return bundleIdentifier() == kAcceptanceBundleIdentifier;
}

BakedClientConfig::AcceptanceResult BakedClientConfig::acceptanceRuntimeConfiguration() const {
    const InfoDictionary dictionary = info();
    const std::optional<std::string> identifier = bundleIdentifier();
    return resolveAcceptanceRuntimeConfiguration(identifier, &dictionary);
}

bool BakedClientConfig::acceptancePolicyAllows(const platform::HttpRequest& request) const {
    const InfoDictionary dictionary = info();
    const std::optional<std::string> identifier = bundleIdentifier();
    // Allowed means the acceptance policy does not block, so every non-acceptance bundle is
    // allowed.
    return !acceptancePolicyBlocks(identifier, &dictionary, request);
}

std::optional<std::string> BakedClientConfig::hostedBackendDefaultURL() const {
    const InfoDictionary dictionary = info();
    return infoString(&dictionary, kHostedBackendURLKey);
}

std::optional<std::string> BakedClientConfig::hostedBackendAnonymousKey() const {
    const InfoDictionary dictionary = info();
    return infoString(&dictionary, kHostedBackendAnonKeyKey);
}

BakedClientConfig::ClientAuthMode
BakedClientConfig::resolveClientAuthMode(const InfoDictionary* info, std::optional<std::string_view> bundleIdentifier) {
    // A missing or non-string entry gives invalid, as does any text other than the two accepted
    // raw values.
    const std::optional<std::string> raw = infoString(info, kClientAuthModeKey);
    if (!raw) {
        return ClientAuthMode::invalid;
    }
    // Matched against rawValue's text exactly, so "jwtonly" in another letter case is invalid.
    const ClientAuthMode mode = *raw == rawValue(ClientAuthMode::jwtOnly)        ? ClientAuthMode::jwtOnly
                                : *raw == rawValue(ClientAuthMode::legacyStatic) ? ClientAuthMode::legacyStatic
                                                                                 : ClientAuthMode::invalid;
    // Test builds must never talk to the backend with a static key.
    if (mode == ClientAuthMode::legacyStatic && isTestBuild(bundleIdentifier)) {
        return ClientAuthMode::invalid;
    }
    return mode;
}

std::optional<std::string> BakedClientConfig::resolveBackendURLsJSON(std::optional<std::string_view> bundleIdentifier,
                                                                     const InfoDictionary* info) {
    // With no bundle identifier, the built-in list is used.
    if (!bundleIdentifier) {
        return builtInDefaultBackendURLsJSON(info);
    }
    // The joint-account build gets no list at all.
    if (*bundleIdentifier == kJointAccountBundleIdentifier) {
        return std::nullopt;
    }
    if (*bundleIdentifier == kAcceptanceBundleIdentifier) {
        // The acceptance build gets only its checked list; any failure of the acceptance check
        // gives no list rather than a fallback.
        const AcceptanceResult configuration = resolveAcceptanceRuntimeConfiguration(bundleIdentifier, info);
        return configuration ? std::optional(configuration->backendURLsJSON) : std::nullopt;
    }
    // Only this bundle may take the list from the dictionary; a blank or absent entry falls back
    // to the built-in list.
    if (*bundleIdentifier == kBtBundleIdentifier) {
        if (std::optional<std::string> list = infoString(info, kBackendURLsJSONKey); list && !isBlank(*list)) {
            return list;
        }
    }
    return builtInDefaultBackendURLsJSON(info);
}

std::optional<std::string> BakedClientConfig::builtInDefaultBackendURLsJSON(const InfoDictionary* info) {
    const std::optional<std::string> direct = bakedHost(info, kDirectTranscriptionHostKey);
    const std::optional<std::string> proxy = bakedHost(info, kManagedProxyHostKey);
    // Both baked hosts must be present and plain; if either is missing, there is no list.
    if (!direct || !proxy) {
        return std::nullopt;
    }
    // The direct candidate has priority 1, port 8443 and can_be_safe_default false; the proxy
    // candidate has priority 2, the default port and true.
    const nlohmann::ordered_json list = {
        builtInCandidate("hetzner-direct", "https://" + *direct + ":8443/v1/transcriptions", 1, false),
        builtInCandidate("cloud-run", "https://" + *proxy + "/v1/transcriptions", 2, true),
    };
    // Compact, keys in the order above, slashes as they are. Fixed labels and plain host names always write; should
    // that ever fail, no list is safer than a wrong one.
    auto written = JsonWriter({.escapeSlashes = false}).write(list);
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

std::set<std::string> BakedClientConfig::productionBackendHosts(const InfoDictionary* info) {
    std::set<std::string> hosts;
    for (std::string_view key : {kDirectTranscriptionHostKey, kManagedProxyHostKey}) {
        if (const std::optional<std::string> host = bakedHost(info, key)) {
            // Lower-cased so that letter case cannot hide a production host. Absent or malformed
            // hosts are skipped, which can leave the set empty.
            hosts.insert(lowercased(*host));
        }
    }
    return hosts;
}

const std::map<std::string, std::set<std::string>, std::less<>>& BakedClientConfig::acceptanceRequestAllowList() {
    // Exact paths only, each mapped to its allowed upper-case methods; the table is a static built
    // once, on first use.
    static const std::map<std::string, std::set<std::string>, std::less<>> allowList{
        {"/health", {"GET"}},
        {"/v1/probe-upload", {"POST"}},
        {"/v1/telemetry/e2e", {"POST"}},
        {"/v1/transcriptions", {"POST"}},
    };
    return allowList;
}

BakedClientConfig::AcceptanceResult
BakedClientConfig::resolveAcceptanceRuntimeConfiguration(std::optional<std::string_view> bundleIdentifier,
                                                         const InfoDictionary* info) {
    // The checks run in a fixed order, and the first failure is the one reported.
    if (bundleIdentifier != kAcceptanceBundleIdentifier) {
        return std::unexpected(Failure::wrongBundle);
    }
    // No bundle identifier is passed, so the test-build refusal of legacyStatic plays no part;
    // only jwtOnly passes here in any case.
    if (resolveClientAuthMode(info, std::nullopt) != ClientAuthMode::jwtOnly) {
        return std::unexpected(Failure::invalidAuthMode);
    }
    // Refuses when the feedback-default entry reads as true; an absent entry passes.
    if (const platform::PropertyValue* feedback = lookup(info, kFeedbackDefaultEnabledKey);
        feedback != nullptr && feedback->asBool() == true) {
        return std::unexpected(Failure::productMutationEnabled);
    }
    const std::optional<std::string> listText = infoString(info, kBackendURLsJSONKey);
    if (!listText || isBlank(*listText)) {
        return std::unexpected(Failure::missingBackendCoordinates);
    }
    const auto candidates = EndpointCandidate::parseCandidates(*listText);
    // The list must hold exactly one candidate, and that candidate must be allowed as a safe
    // default.
    if (!candidates || candidates->size() != 1 || !candidates->front().canBeSafeDefault) {
        return std::unexpected(Failure::invalidBackendCoordinates);
    }
    // Production hosts come from the same dictionary; the returned proof is later compared with
    // the baked proof entry.
    const std::expected<std::string, Failure> proof = checkedBackendProof(*candidates, productionBackendHosts(info));
    if (!proof) {
        return std::unexpected(proof.error());
    }

    const ExpectedHostedBackend expected = expectedHostedBackend(info);
    const std::optional<std::string> supabaseText = infoString(info, kSupabaseURLKey);
    // The hosted-backend URL must pass the same strict parse as the expected one: https, with no
    // user info, port, path beyond "/", query or fragment.
    const std::optional<std::string> supabaseURL = supabaseText ? parseHostedBackendURL(*supabaseText) : std::nullopt;
    if (!supabaseURL) {
        return std::unexpected(Failure::missingSupabaseCoordinates);
    }
    // This parse cannot fail, because supabaseURL already passed parseHostedBackendURL.
    const std::string host = platform::HttpUrl::parse(*supabaseURL)->host;
    const std::vector<std::string> labels = splitLabels(host);
    // The host must be exactly three non-empty labels and, when a provider domain was derived, end
    // with "." plus that domain; "ref.provider.tld" gives [ref, provider, tld].
    if ((expected.providerDomain && !host.ends_with("." + *expected.providerDomain)) || labels.size() != 3 ||
        std::any_of(labels.begin(), labels.end(), [](const std::string& label) { return label.empty(); })) {
        return std::unexpected(Failure::missingSupabaseCoordinates);
    }
    const std::string& projectRef = labels.front();
    const std::optional<std::string> anonKey = infoString(info, kSupabaseAnonKeyKey);
    // The key must have no surrounding whitespace and at least 20 code points.
    if (!anonKey || trimmedWhitespaceAndNewlines(*anonKey) != *anonKey ||
        codePointCount(*anonKey) < kMinimumAnonKeyLength) {
        return std::unexpected(Failure::missingSupabaseCoordinates);
    }
    // URL equality is text equality: a trailing "/" or another letter case is another URL.
    if (projectRef != expected.projectRef || *supabaseURL != expected.url) {
        // An absent expected value never equals the actual one, so a deployment without a baked
        // hosted-backend URL fails here.
        return std::unexpected(Failure::wrongSupabaseProject);
    }
    // The key must equal the deployment's baked key, and the acceptance digest entry must equal
    // the deployment's digest, which must exist; two absent digests do not count as a match.
    if (*anonKey != expected.anonKey || !expected.anonKeyDigest ||
        infoString(info, kAcceptanceAnonKeyDigestKey) != expected.anonKeyDigest) {
        return std::unexpected(Failure::wrongSupabaseAnonKey);
    }
    // Three baked entries must repeat what was just derived or fixed: the proof string, the
    // project ref and the runtime policy text.
    if (infoString(info, kAcceptanceBackendProofKey) != *proof ||
        infoString(info, kAcceptanceProjectRefKey) != projectRef ||
        infoString(info, kAcceptanceRuntimePolicyKey) != kAcceptanceRuntimePolicy) {
        return std::unexpected(Failure::missingOrMismatchedProof);
    }
    return AcceptanceRuntimeConfiguration{
        .backendURLsJSON = *listText,
        .backendURL = candidates->front().url,
        .backendProof = *proof,
        .supabaseURL = *supabaseURL,
        .supabaseAnonKey = *anonKey,
        .supabaseProjectRef = projectRef,
    };
}

bool BakedClientConfig::acceptancePolicyBlocks(std::optional<std::string_view> bundleIdentifier,
                                               const InfoDictionary* info, const platform::HttpRequest& request) {
    // Non-acceptance bundles are never blocked.
    if (bundleIdentifier != kAcceptanceBundleIdentifier) {
        return false;
    }
    // The whole acceptance check runs again for every request, and a configuration that fails
    // blocks everything.
    const AcceptanceResult configuration = resolveAcceptanceRuntimeConfiguration(bundleIdentifier, info);
    if (!configuration || request.url.empty() || request.method.empty()) {
        return true;
    }
    const std::optional<platform::HttpUrl> url = platform::HttpUrl::parse(request.url);
    if (!url) {
        return true;
    }
    // The path is compared as written: an encoded spelling of an allowed path is refused, never decoded into one.
    const auto& allowList = acceptanceRequestAllowList();
    const auto methods = allowList.find(url->path);
    // The method is compared after ASCII upper-casing, so "post" matches POST; the path must be an
    // exact key of the allow list.
    if (methods == allowList.end() || !methods->second.contains(uppercased(request.method))) {
        return true;
    }
    // Any query or fragment blocks the request.
    if (url->query || url->fragment) {
        return true;
    }
    // Last, the request must share scheme, host and effective port with the configured backend
    // URL.
    return !isSameOrigin(request.url, configuration->backendURL);
}

std::optional<std::string> BakedClientConfig::parseHostedBackendURL(std::string_view text) {
    // Surrounding whitespace is refused rather than trimmed.
    if (trimmedWhitespaceAndNewlines(text) != text) {
        return std::nullopt;
    }
    const std::optional<platform::HttpUrl> url = platform::HttpUrl::parse(text);
    if (!url || url->scheme != "https" || url->host.empty() || url->userInfo || url->port ||
        !(url->path.empty() || url->path == "/") || url->query || url->fragment) {
        return std::nullopt;
    }
    // Returns the text as given rather than a normalized form, which is why later URL comparisons
    // are by text.
    return std::string(text);
}

bool BakedClientConfig::isSameOrigin(std::string_view a, std::string_view b) {
    const std::optional<platform::HttpUrl> first = platform::HttpUrl::parse(a);
    const std::optional<platform::HttpUrl> second = platform::HttpUrl::parse(b);
    // A URL with user info never counts as the same origin, not even with itself.
    return first && second && first->scheme == second->scheme && first->host == second->host &&
           effectivePort(a) == effectivePort(b) && !first->userInfo && !second->userInfo;
}

// An explicit port comes first, then 443 for https and 80 for http; for any other scheme both URLs
// give none, and the two compare equal.
std::optional<std::uint16_t> BakedClientConfig::effectivePort(std::string_view text) {
    const std::optional<platform::HttpUrl> url = platform::HttpUrl::parse(text);
    if (!url) {
        return std::nullopt;
    }
    if (url->port) {
        return url->port;
    }
    if (url->scheme == "https") {
        return 443;
    }
    if (url->scheme == "http") {
        return 80;
    }
    return std::nullopt;
}

std::string_view rawValue(BakedClientConfig::ClientAuthMode mode) {
    switch (mode) {
    case BakedClientConfig::ClientAuthMode::legacyStatic:
        return "legacyStatic";
    case BakedClientConfig::ClientAuthMode::jwtOnly:
        return "jwtOnly";
    case BakedClientConfig::ClientAuthMode::invalid:
        return "invalid";
    }
    // Reached only for a value outside the enumerators.
    return "invalid";
}

std::string_view rawValue(BakedClientConfig::AcceptanceConfigurationFailure failure) {
    switch (failure) {
    case Failure::wrongBundle:
        return "wrongBundle";
    case Failure::invalidAuthMode:
        return "invalidAuthMode";
    case Failure::productMutationEnabled:
        return "productMutationEnabled";
    case Failure::missingBackendCoordinates:
        return "missingBackendCoordinates";
    case Failure::invalidBackendCoordinates:
        return "invalidBackendCoordinates";
    case Failure::productionBackend:
        return "productionBackend";
    case Failure::missingSupabaseCoordinates:
        return "missingSupabaseCoordinates";
    case Failure::wrongSupabaseProject:
        return "wrongSupabaseProject";
    case Failure::wrongSupabaseAnonKey:
        return "wrongSupabaseAnonKey";
    case Failure::missingOrMismatchedProof:
        return "missingOrMismatchedProof";
    }
    // A value outside the enumerators reads as wrongBundle.
    return "wrongBundle";
}

} // namespace orvane
