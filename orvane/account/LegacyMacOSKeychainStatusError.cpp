/*
 * Builds the error's description from the keychain's own message for the status, falling back to a
 * generic text that names the numeric status.
 */
#include "orvane/account/LegacyMacOSKeychainStatusError.h"

namespace orvane {
namespace {

std::string keychainStatusDescription(platform::KeychainStatus status,
                                      const std::optional<std::string>& platformMessage) {
    // An empty message counts as none: status 7 with "" gives "Keychain operation failed with
    // status 7".
    if (platformMessage && !platformMessage->empty()) {
        return *platformMessage;
    }
    return "Keychain operation failed with status " + std::to_string(status);
}

} // namespace

LegacyMacOSKeychainStatusError::LegacyMacOSKeychainStatusError(platform::KeychainStatus status,
                                                               const std::optional<std::string>& platformMessage)
    : Error(keychainStatusDescription(status, platformMessage)), status_(status) {}

} // namespace orvane
