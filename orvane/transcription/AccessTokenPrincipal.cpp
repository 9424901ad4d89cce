/*
 * Reads claims from a JSON Web Token's payload without verifying the token. The middle
 * dot-separated segment is converted from base64url to standard base64, padded, decoded and parsed
 * as a JSON object. Both public functions share that step, then pick one claim each, and return
 * none on any failure along the way.
 */
#include "orvane/transcription/AccessTokenPrincipal.h"

#include "orvane/foundation/Base64.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orvane {

namespace {

// Only the first two dots are looked for, and anything after the second one is ignored. A token
// with fewer than two dots gives none.
std::optional<nlohmann::json> accessTokenClaims(std::string_view token) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = token.find('.', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    std::string payload(token.substr(first + 1, second - first - 1));
    // Maps the base64url alphabet onto the standard one that base64Decode is given.
    for (char& character : payload) {
        if (character == '-') {
            character = '+';
        } else if (character == '_') {
            character = '/';
        }
    }
    // Example: a 10-character payload gets two '=' to reach 12, a multiple of four.
    while (payload.size() % 4 != 0) {
        payload.push_back('=');
    }
    const auto decoded = base64Decode(payload);
    if (!decoded) {
        return std::nullopt;
    }
    // Parsing with exceptions off yields a discarded value on bad JSON. That value, like an array
    // or a plain string, is not an object and gives none.
    auto claims = nlohmann::json::parse(*decoded, nullptr, false);
    if (!claims.is_object()) {
        return std::nullopt;
    }
    return claims;
}

} // namespace

std::optional<double> accessTokenExpiry(std::string_view token) {
    const auto claims = accessTokenClaims(token);
    if (!claims) {
        return std::nullopt;
    }
    const auto expiry = claims->find("exp");
    // Integer and floating values are both accepted and returned as double.
    if (expiry == claims->end() || !expiry->is_number()) {
        return std::nullopt;
    }
    return expiry->get<double>();
}

std::optional<FeedbackPrincipal> principalFromAccessToken(std::string_view token) {
    const auto found = accessTokenClaims(token);
    if (!found) {
        return std::nullopt;
    }
    const auto& claims = *found;
    const auto subject = claims.find("sub");
    // A numeric, empty or missing "sub" gives none, so only a non-empty text subject becomes a
    // principal.
    if (subject == claims.end() || !subject->is_string() || subject->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return FeedbackPrincipal{FeedbackPrincipal::Kind::authenticatedSubject, subject->get<std::string>()};
}

} // namespace orvane
