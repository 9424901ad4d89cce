#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The claims of an access token (a JSON Web Token) that this program reads, and the one place that reads them: the
// account, the transcription client, the history namespace and the feedback principal all go through `read`, so that
// no two of them can disagree about one token.
//
// A token is read when it has exactly three dot-separated segments and its middle one, the payload, is base64url
// text without padding that decodes to a JSON object (read with the bounded parser, so a hostile payload cannot
// exhaust memory or stack). Nothing here checks the header, the signature or the claims' values: the backend judges a
// token, the program only needs to know whose it is and until when it holds. A claim of the wrong JSON type is absent.
struct AccessTokenClaims {
    std::optional<std::string> subject; // "sub", exactly as written
    std::optional<double> expiry;       // "exp": seconds since 1970
    std::optional<std::string> issuer;  // "iss"
    std::optional<std::string> role;    // "role"

    // None for anything that is not such a token.
    static std::optional<AccessTokenClaims> read(std::string_view token);

    friend bool operator==(const AccessTokenClaims&, const AccessTokenClaims&) = default;
};

// Whether a segment of a token is base64url text as tokens write it: not empty, only ASCII letters, digits, "-" and
// "_" (no padding, no white space).
bool isBase64UrlSegment(std::string_view segment);

} // namespace orvane
