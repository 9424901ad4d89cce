/*
 * Hashes a credential with SHA-256 and keeps only the first eight digest bytes, printed as sixteen
 * lower-case hex digits.
 */
#include "orvane/account/AccessTokenIdentity.h"

#include "platform/Crypto.h"

#include <span>

namespace orvane {
namespace {

constexpr std::size_t kFingerprintBytes = 8;

} // namespace

std::string credentialFingerprint(std::string_view credential, platform::Crypto& crypto) {
    const platform::Sha256Digest digest = crypto.sha256(credential);
    return platform::toLowerHex(std::span(digest).first(kFingerprintBytes));
}

} // namespace orvane
