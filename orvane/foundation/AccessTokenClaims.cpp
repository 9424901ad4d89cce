/*
 * Reads an access token's claims. AccessTokenClaims::read splits the token at its two dots,
 * decodeTokenPayload turns the middle segment into padded standard base64 and decodes it, and the
 * bounded JSON parser reads the bytes. String and numeric claims are then picked out by their JSON
 * type. isBase64UrlSegment is the alphabet check shared with the bearer-form test of the backend
 * token check.
 */
#include "orvane/foundation/AccessTokenClaims.h"

#include "orvane/foundation/Base64.h"
#include "orvane/foundation/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane {
namespace {

// A payload of a few claims; anything near these bounds is not a token of ours.
constexpr std::size_t kTokenPayloadLimitBytes = 64 * 1024;
// Nesting depth passed with the byte limit to parseOutsideJson.
constexpr std::size_t kTokenPayloadLimitDepth = 16;

// The payload's bytes: the base64url alphabet turned into the standard one and the padding restored.
std::optional<std::string> decodeTokenPayload(std::string_view segment) {
    // A length of 1 modulo 4 cannot come from base64, because one leftover character holds only 6
    // bits, so it is refused before decoding.
    if (!isBase64UrlSegment(segment) || segment.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string standard(segment);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    // Pads to a multiple of 4: a 10-character segment gets (4 - 2) % 4 = 2 '=' characters, and a
    // 12-character one gets (4 - 0) % 4 = 0.
    standard.append((4 - standard.size() % 4) % 4, '=');
    return base64Decode(standard);
}

std::optional<std::string> stringClaim(const nlohmann::json& claims, std::string_view name) {
    const auto found = claims.find(name);
    // A claim that is present but is not a JSON string is treated like a missing one.
    if (found == claims.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

bool isBase64UrlSegment(std::string_view segment) {
    return !segment.empty() && std::all_of(segment.begin(), segment.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<AccessTokenClaims> AccessTokenClaims::read(std::string_view token) {
    // Exactly two dots means both finds below succeed and the payload is the text between them;
    // the header and signature segments are not inspected here.
    if (std::count(token.begin(), token.end(), '.') != 2) {
        return std::nullopt;
    }
    const std::size_t first = token.find('.');
    const std::size_t second = token.find('.', first + 1);
    // An empty payload segment fails isBase64UrlSegment inside decodeTokenPayload, so "a..b" gives
    // none.
    const std::optional<std::string> payload = decodeTokenPayload(token.substr(first + 1, second - first - 1));
    if (!payload) {
        return std::nullopt;
    }
    const auto claims = parseOutsideJson(*payload, {kTokenPayloadLimitBytes, kTokenPayloadLimitDepth});
    if (!claims || !claims->is_object()) {
        return std::nullopt;
    }
    AccessTokenClaims read;
    read.subject = stringClaim(*claims, "sub");
    read.issuer = stringClaim(*claims, "iss");
    read.role = stringClaim(*claims, "role");
    // Any JSON number is accepted for exp, integer or fractional, and is converted to double.
    if (const auto expiry = claims->find("exp"); expiry != claims->end() && expiry->is_number()) {
        read.expiry = expiry->get<double>();
    }
    return read;
}

} // namespace orvane
