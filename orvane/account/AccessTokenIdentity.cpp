#include "orvane/account/AccessTokenIdentity.h"

#include "orvane/foundation/Base64.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/records/UnicodeText.h"
#include "platform/Crypto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>

namespace orvane {
namespace {

constexpr std::size_t kMaximumSubjectCharacters = 512;
constexpr std::size_t kFingerprintBytes = 8;
constexpr std::size_t kMaximumTokenPayloadBytes = 64 * 1024;
constexpr std::size_t kMaximumTokenPayloadDepth = 16;

// base64url without padding, as tokens carry it, decoded strictly after restoring the standard alphabet and padding.
std::optional<std::string> decodeTokenPart(std::string_view part) {
    if (part.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string standard(part);
    for (char& c : standard) {
        if (c == '+' || c == '/' || c == '=') {
            return std::nullopt;
        }
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    standard.append((4 - standard.size() % 4) % 4, '=');
    return base64Decode(standard);
}

} // namespace

std::optional<FeedbackPrincipal> feedbackPrincipalFromAccessToken(std::string_view token) {
    if (std::count(token.begin(), token.end(), '.') != 2) {
        return std::nullopt;
    }
    const std::size_t first = token.find('.');
    const std::size_t second = token.find('.', first + 1);
    const std::optional<std::string> payload = decodeTokenPart(token.substr(first + 1, second - first - 1));
    if (!payload) {
        return std::nullopt;
    }
    const auto claims = parseOutsideJson(*payload, {kMaximumTokenPayloadBytes, kMaximumTokenPayloadDepth});
    if (!claims || !claims->is_object()) {
        return std::nullopt;
    }
    const auto subject = claims->find("sub");
    if (subject == claims->end() || !subject->is_string()) {
        return std::nullopt;
    }
    const std::string trimmed(trimmedWhitespaceAndNewlines(subject->get_ref<const std::string&>()));
    const std::size_t characters = trimmed.empty() ? 0 : unicode::graphemeCount(trimmed);
    if (characters == 0 || characters > kMaximumSubjectCharacters) {
        return std::nullopt;
    }
    return FeedbackPrincipal{FeedbackPrincipal::Kind::authenticatedSubject, trimmed};
}

std::string credentialFingerprint(std::string_view credential, platform::Crypto& crypto) {
    const platform::Sha256Digest digest = crypto.sha256(credential);
    return platform::toLowerHex(std::span(digest).first(kFingerprintBytes));
}

} // namespace orvane
