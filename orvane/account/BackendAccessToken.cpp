/*
 * Checks whether a bearer token has the expected shape and payload claims, reading only the middle
 * piece's claims. The token must split on dots into three base64url pieces. The middle piece is
 * turned into standard padded base64, decoded, and parsed as size- and depth-bounded JSON. The
 * payload must then carry a UUID subject, the "authenticated" role, an expiry later than `now`
 * and, when one is given, the expected issuer.
 */
#include "orvane/account/BackendAccessToken.h"

#include "orvane/foundation/Base64.h"
#include "orvane/foundation/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>

namespace orvane {
namespace {

// Bounds handed to parseOutsideJson for the decoded payload: 64 KiB of text and 16 levels of
// nesting.
constexpr std::size_t kBearerPayloadLimitBytes = 64 * 1024;
constexpr std::size_t kBearerPayloadLimitDepth = 16;

// Only the unpadded base64url alphabet is accepted, so a piece holding '=' padding, or an empty
// piece such as the middle of "a..c", fails.
bool isBase64UrlPiece(std::string_view piece) {
    return !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Requires 8-4-4-4-12 hex digits in either case, with hyphens at offsets 8, 13, 18 and 23: 36
// characters in all.
bool isCanonicalUuidText(std::string_view text) {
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

// Returns a pointer into `claims`, or null when the member is absent; it stays valid only while
// `claims` lives.
const nlohmann::json* bearerClaim(const nlohmann::json& claims, std::string_view name) {
    const auto found = claims.find(name);
    return found == claims.end() ? nullptr : &*found;
}

bool isStringClaim(const nlohmann::json* claim) {
    return claim != nullptr && claim->is_string();
}

} // namespace

bool isValidBackendAccessToken(std::string_view token, std::chrono::system_clock::time_point now,
                               std::optional<std::string_view> expectedIssuer) {
    std::array<std::string_view, 3> pieces;
    std::size_t count = 0;
    std::size_t start = 0;
    // Splits on '.' and fails as soon as a fourth piece would be stored: for "a.b.c.d" the check
    // fires with count 3 before "d" is taken, while "a.b" leaves count at 2 and fails below.
    while (true) {
        const std::size_t dot = token.find('.', start);
        if (count == pieces.size()) {
            return false;
        }
        pieces[count++] = token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (count != pieces.size() || !std::all_of(pieces.begin(), pieces.end(), isBase64UrlPiece)) {
        return false;
    }

    std::string payload(pieces[1]);
    // Turns the URL alphabet back into the standard one and pads to a multiple of 4: a
    // 10-character payload gets two '=', and a 12-character one gets none.
    std::replace(payload.begin(), payload.end(), '-', '+');
    std::replace(payload.begin(), payload.end(), '_', '/');
    payload.append((4 - payload.size() % 4) % 4, '=');
    const std::optional<std::string> decoded = base64Decode(payload);
    if (!decoded) {
        return false;
    }
    const auto claims = parseOutsideJson(*decoded, {kBearerPayloadLimitBytes, kBearerPayloadLimitDepth});
    if (!claims || !claims->is_object()) {
        return false;
    }

    const nlohmann::json* subject = bearerClaim(*claims, "sub");
    // The subject must be a string in canonical UUID form; a missing or numeric "sub" fails.
    if (!isStringClaim(subject) || !isCanonicalUuidText(subject->get_ref<const std::string&>())) {
        return false;
    }
    const nlohmann::json* role = bearerClaim(*claims, "role");
    // Any other role string, or a non-string role, rejects the token.
    if (!isStringClaim(role) || role->get_ref<const std::string&>() != "authenticated") {
        return false;
    }
    const nlohmann::json* expiry = bearerClaim(*claims, "exp");
    // Expiry and the clock are compared as fractional seconds since the epoch; an "exp" equal to
    // now, or one that is not a number, fails.
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    if (expiry == nullptr || !expiry->is_number() || !(expiry->get<double>() > nowSeconds)) {
        return false;
    }
    // With no expected issuer, "iss" is not looked at at all.
    if (!expectedIssuer) {
        return true;
    }
    const nlohmann::json* issuer = bearerClaim(*claims, "iss");
    return isStringClaim(issuer) && issuer->get_ref<const std::string&>() == *expectedIssuer;
}

} // namespace orvane
