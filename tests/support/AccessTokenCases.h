#pragma once

// One table of access tokens for every area that reads one: the reader of claims, the feedback principal, the
// account's bearer check, the transcription client's authorization and the history namespace. Each area's tests run
// the whole table and expect the same columns, so the areas can be seen to agree about every token.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testsupport {

inline constexpr std::string_view kAccessTokenCaseSubject = "6f0e6a1c-2b1d-4e0a-9c57-1d2e3f405162";
inline constexpr std::string_view kAccessTokenCaseIssuer = "https://project.orvane.test/auth/v1";
// Every token that has an expiry expires at the start of 2100, long after any test's clock.
inline constexpr long long kAccessTokenCaseExpiry = 4'102'444'800;

struct AccessTokenCase {
    std::string name;
    std::string token;
    bool readable = false;                // the one reader finds claims in it
    std::optional<std::string> principal; // the feedback principal's identifier
    bool usableBearer = false;            // the backend's full check passes (no issuer expected)
    bool usableWithIssuer = false;        // the full check passes with kAccessTokenCaseIssuer expected
    bool hasHistoryNamespace = false;     // the history area names a folder for it
};

std::vector<AccessTokenCase> accessTokenCases();

} // namespace orvane::testsupport
