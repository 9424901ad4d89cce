#pragma once

#include "platform/PropertyValue.h"
#include "shared/AppChannel.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Process;
struct HttpRequest;
} // namespace platform

// The fixed configuration a build carries from build time: its bundle identifier and its Info values. It answers
// which client authentication mode the build uses, which sign-in experience it offers, which backend candidate list
// the transcription configuration starts from, and whether this is the acceptance build, whose extra checks, request
// policy and redirect rule live here too. Nothing here is ever written, and nothing (no option, environment variable
// or file) overrides it at run time.
//
// Values of the deployment (the hosts of the two default endpoints, the hosted backend's address and public key and
// the key's digest) are baked Info values as well, so no address or key is compiled into the code.
class BakedClientConfig {
public:
    using InfoDictionary = platform::PropertyValue::Dictionary;

    enum class ClientAuthMode { legacyStatic, jwtOnly, invalid };

    // What proves the acceptance build's wiring: exactly one non-production endpoint, the expected hosted-backend
    // project and key, and the read-only runtime policy.
    struct AcceptanceRuntimeConfiguration {
        std::string backendURLsJSON; // as stored in the Info values
        std::string backendURL;
        std::string backendProof;
        std::string supabaseURL;
        std::string supabaseAnonKey;
        std::string supabaseProjectRef;
        friend bool operator==(const AcceptanceRuntimeConfiguration&, const AcceptanceRuntimeConfiguration&) = default;
    };

    enum class AcceptanceConfigurationFailure {
        wrongBundle,
        invalidAuthMode,
        productMutationEnabled,
        missingBackendCoordinates,
        invalidBackendCoordinates,
        productionBackend,
        missingSupabaseCoordinates,
        wrongSupabaseProject,
        wrongSupabaseAnonKey,
        missingOrMismatchedProof,
    };

    using AcceptanceResult = std::expected<AcceptanceRuntimeConfiguration, AcceptanceConfigurationFailure>;

    // ---- Names with a rule of their own. The builds singled out here (acceptance, bt, joint account, the test
    // channel) are named by shared/BundleIdentifiers.h and the channel table.
    static constexpr std::string_view kInstallationHeader = "X-Tavrin-Installation";
    static constexpr std::string_view kAcceptanceRuntimePolicy = "acceptance-read-only-v3";

    static constexpr std::string_view kClientAuthModeKey = "OVClientAuthMode";
    static constexpr std::string_view kBackendURLsJSONKey = "OVBTBackendURLsJSON";
    static constexpr std::string_view kSupabaseURLKey = "OVBTSupabaseURL";
    static constexpr std::string_view kSupabaseAnonKeyKey = "OVBTSupabaseAnonKey";
    static constexpr std::string_view kAcceptanceBackendProofKey = "OVAcceptanceBackendProof";
    static constexpr std::string_view kAcceptanceProjectRefKey = "OVAcceptanceSupabaseProjectRef";
    static constexpr std::string_view kAcceptanceAnonKeyDigestKey = "OVAcceptanceSupabaseAnonKeySHA256";
    static constexpr std::string_view kAcceptanceRuntimePolicyKey = "OVAcceptanceRuntimePolicy";
    static constexpr std::string_view kFeedbackDefaultEnabledKey = "OVFeedbackDefaultEnabled";
    // Deployment values baked as Info values.
    static constexpr std::string_view kDirectTranscriptionHostKey = "OVDirectTranscriptionHost";
    static constexpr std::string_view kManagedProxyHostKey = "OVManagedProxyHost";
    static constexpr std::string_view kHostedBackendURLKey = "OVHostedBackendURL";
    static constexpr std::string_view kHostedBackendAnonKeyKey = "OVHostedBackendAnonKey";
    static constexpr std::string_view kHostedBackendAnonKeyDigestKey = "OVHostedBackendAnonKeySHA256";

    explicit BakedClientConfig(const platform::Process& process);

    // ---- The running build. Info values and the bundle identifier are read from the process port.

    // Resolved once, at construction, and fixed for the life of the process.
    ClientAuthMode clientAuthMode() const { return clientAuthMode_; }
    // The table's sign-in experience of the channel. A bundle identifier outside the channel table stops the process.
    AppAuthenticationExperience authenticationExperience() const;
    std::optional<std::string> backendURLsJSON() const;
    std::optional<std::string> backendCandidatesJSON() const { return backendURLsJSON(); }
    bool isAcceptanceBuild() const;
    bool isNotAcceptanceBuild() const { return !isAcceptanceBuild(); }
    [[nodiscard]] AcceptanceResult acceptanceRuntimeConfiguration() const;
    // Asked by every sender of backend requests right before sending; a refused request is dropped.
    bool acceptancePolicyAllows(const platform::HttpRequest& request) const;
    // The hosted backend's built-in address and public key (deployment values), none when not baked.
    std::optional<std::string> hostedBackendDefaultURL() const;
    std::optional<std::string> hostedBackendAnonymousKey() const;

    // ---- The same rules over explicit inputs. An absent Info dictionary is passed as null.

    static ClientAuthMode resolveClientAuthMode(const InfoDictionary* info,
                                                std::optional<std::string_view> bundleIdentifier);
    static std::optional<std::string> resolveBackendURLsJSON(std::optional<std::string_view> bundleIdentifier,
                                                             const InfoDictionary* info);
    [[nodiscard]] static AcceptanceResult
    resolveAcceptanceRuntimeConfiguration(std::optional<std::string_view> bundleIdentifier, const InfoDictionary* info);
    static bool acceptancePolicyBlocks(std::optional<std::string_view> bundleIdentifier, const InfoDictionary* info,
                                       const platform::HttpRequest& request);

    // The built-in candidate list (a direct server on port 8443 and the managed proxy), compact JSON; none when the
    // deployment's hosts are not baked or not plain host names.
    static std::optional<std::string> builtInDefaultBackendURLsJSON(const InfoDictionary* info);
    // The hosts of the two default candidates, lower-cased: the production backend the acceptance build must avoid.
    static std::set<std::string> productionBackendHosts(const InfoDictionary* info);
    // Path to allowed methods of the acceptance build's requests.
    static const std::map<std::string, std::set<std::string>, std::less<>>& acceptanceRequestAllowList();

    // A hosted-backend URL: https, a host, no user, password, port, query or fragment, the path empty or "/", and no
    // surrounding white space. Returns the URL text.
    static std::optional<std::string> parseHostedBackendURL(std::string_view text);
    // Same scheme and host (letter case ignored), same effective port, and no credentials in either URL.
    static bool isSameOrigin(std::string_view a, std::string_view b);
    // The explicit port, else 443 for https and 80 for http, else none.
    static std::optional<std::uint16_t> effectivePort(std::string_view url);

private:
    InfoDictionary info() const;
    std::optional<std::string> bundleIdentifier() const;

    const platform::Process& process_;
    ClientAuthMode clientAuthMode_;
};

std::string_view rawValue(BakedClientConfig::ClientAuthMode mode);
std::string_view rawValue(BakedClientConfig::AcceptanceConfigurationFailure failure);

} // namespace orvane
