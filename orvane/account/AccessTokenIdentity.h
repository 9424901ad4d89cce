#pragma once

#include "orvane/records/FeedbackPrincipal.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
}

// The account an access token was issued for: its "sub" claim, trimmed, 1 to 512 characters. The token's signature is
// not checked here; this only names the account for bookkeeping. None for anything that is not a three-part token
// whose payload is a JSON object with such a claim.
std::optional<FeedbackPrincipal> feedbackPrincipalFromAccessToken(std::string_view token);

// Tells two credentials apart without keeping either: the first 8 bytes of the SHA-256 of the credential as 16
// lower-case hexadecimal digits.
std::string credentialFingerprint(std::string_view credential, platform::Crypto& crypto);

} // namespace orvane
