#pragma once

#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
}

// Tells two credentials apart without keeping either: the first 8 bytes of the SHA-256 of the credential as 16
// lower-case hexadecimal digits. (The account a token names is FeedbackPrincipal::fromAccessToken's to say.)
std::string credentialFingerprint(std::string_view credential, platform::Crypto& crypto);

} // namespace orvane
