/*
 * Builds the message of a failed Keychain call for a custom profile's key from the platform's own
 * text, or else from a generic sentence that holds the numeric status.
 */
#include "orvane/providers/CustomASRKeychainError.h"

namespace orvane {
namespace {

std::string describeCustomASRKeychainStatus(platform::KeychainStatus status,
                                            const std::optional<std::string>& platformMessage) {
    // An empty platform text counts as none, so the message is never blank.
    if (platformMessage && !platformMessage->empty())
        return *platformMessage;
    return "The operation couldn’t be completed. (OSStatus error " + std::to_string(status) + ".)";
}

} // namespace

CustomASRKeychainError::CustomASRKeychainError(platform::KeychainStatus status,
                                               const std::optional<std::string>& platformMessage)
    : Error(describeCustomASRKeychainStatus(status, platformMessage)), status_(status) {}

} // namespace orvane
