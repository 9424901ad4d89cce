/*
 * Shared fixtures for the BakedClientConfig tests. They give fixed host names, a hosted backend
 * URL with its project ref, an anon key and its digest, and a one-candidate acceptance list. They
 * also build a deployment dictionary and an acceptance dictionary layered on top of it.
 * expectedDefaultList spells out the exact JSON that the built-in list must produce from the two
 * hosts, so any change to its field order or spacing fails the tests.
 */
#pragma once

#include "orvane/foundation/BakedClientConfig.h"

#include <string>

namespace orvane::testsupport {

inline constexpr const char* kDirectHost = "direct.relay.example";
inline constexpr const char* kProxyHost = "proxy.relay.example";
inline constexpr const char* kHostedURL = "https://abcdefghijklmnopqrst.hosted.example";
// Equal to the first host label of kHostedURL.
inline constexpr const char* kProjectRef = "abcdefghijklmnopqrst";
inline constexpr const char* kAnonKey = "anon-key-0123456789-abcdef";
inline constexpr const char* kAnonKeyDigest = "d4ef9b6eb35246e65f40a36083ab23cbd41fc7babb345579c8637e4277775c7b";
inline constexpr const char* kAcceptanceList =
    R"([{"label":"accept-1","url":"https://accept.staging.example/v1/transcriptions","priority":1,"can_be_safe_default":true}])";

// The deployment values every build bakes.
inline BakedClientConfig::InfoDictionary deploymentInfo() {
    return {
        {"OVClientAuthMode", "jwtOnly"},      {"OVDirectTranscriptionHost", kDirectHost},
        {"OVManagedProxyHost", kProxyHost},   {"OVHostedBackendURL", kHostedURL},
        {"OVHostedBackendAnonKey", kAnonKey}, {"OVHostedBackendAnonKeySHA256", kAnonKeyDigest},
    };
}

// An acceptance build wired exactly as its checks demand.
inline BakedClientConfig::InfoDictionary acceptanceInfo() {
    // Starts from the deployment values, so acceptance resolution can check them against the baked
    // production hosts, the hosted URL and the digest.
    BakedClientConfig::InfoDictionary info = deploymentInfo();
    info["OVBTBackendURLsJSON"] = kAcceptanceList;
    info["OVBTSupabaseURL"] = kHostedURL;
    info["OVBTSupabaseAnonKey"] = kAnonKey;
    info["OVAcceptanceSupabaseAnonKeySHA256"] = kAnonKeyDigest;
    // The proof is the single candidate's label followed by @ and its host.
    info["OVAcceptanceBackendProof"] = "accept-1@accept.staging.example";
    info["OVAcceptanceSupabaseProjectRef"] = kProjectRef;
    // The policy must match this text exactly; a "v2" policy is refused.
    info["OVAcceptanceRuntimePolicy"] = "acceptance-read-only-v3";
    // The Boolean false; only a Boolean true is refused as enabling feedback.
    info["OVFeedbackDefaultEnabled"] = false;
    return info;
}

inline std::string expectedDefaultList() {
    // The direct candidate uses port 8443, has priority 1 and is not a safe default. The proxy
    // candidate has no port, priority 2, and is the only safe default.
    return std::string(R"([{"label":"hetzner-direct","url":"https://)") + kDirectHost +
           R"(:8443/v1/transcriptions","priority":1,"can_be_safe_default":false},{"label":"cloud-run","url":"https://)" +
           kProxyHost + R"(/v1/transcriptions","priority":2,"can_be_safe_default":true}])";
}

} // namespace orvane::testsupport
