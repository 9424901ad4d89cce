/*
 * Decides whether a token may be sent as a backend bearer. It applies its checks in order (shape,
 * subject, role, expiry, issuer) and refuses at the first one that fails.
 */
#include "orvane/foundation/BackendAccessToken.h"

#include "orvane/foundation/AccessTokenClaims.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr std::string_view kAuthenticatedRole = "authenticated";

// 8-4-4-4-12 hexadecimal digits, either case, nothing around them.
bool isCanonicalUuidText(std::string_view text) {
    // 36 characters: 32 hexadecimal digits plus four hyphens at indexes 8, 13, 18 and 23.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Exactly three segments, each written as base64url without padding.
bool hasBearerForm(std::string_view token) {
    // Two dots give three segments. Each segment, header and signature included, must be non-empty
    // base64url, which AccessTokenClaims::read does not check for the outer two.
    if (std::count(token.begin(), token.end(), '.') != 2) {
        return false;
    }
    std::size_t start = 0;
    for (int segment = 0; segment < 3; ++segment) {
        const std::size_t dot = token.find('.', start);
        // The last segment has no dot after it and runs to the end of the token.
        const std::size_t end = dot == std::string_view::npos ? token.size() : dot;
        if (!isBase64UrlSegment(token.substr(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

bool isValidBackendAccessToken(std::string_view token, std::chrono::system_clock::time_point now,
                               std::optional<std::string_view> expectedIssuer) {
    if (!hasBearerForm(token)) {
        return false;
    }
    const std::optional<AccessTokenClaims> claims = AccessTokenClaims::read(token);
    if (!claims || !claims->subject || !isCanonicalUuidText(*claims->subject)) {
        return false;
    }
    // Compares the optional with the literal, so an absent role never equals it.
    if (claims->role != kAuthenticatedRole) {
        return false;
    }
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // Written as a negated comparison so that an exp equal to now also fails; for example, exp
    // 1000.0 at now 1000.0 is refused.
    if (!claims->expiry || !(*claims->expiry > nowSeconds)) {
        return false;
    }
    // When an issuer is expected, an absent iss compares unequal and the token is refused.
    return !expectedIssuer || claims->issuer == *expectedIssuer;
}

} // namespace orvane
