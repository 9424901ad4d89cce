#pragma once

#include "concurrency/Error.h"
#include "platform/KeychainItems.h"

#include <optional>
#include <string>

namespace orvane {

// A Keychain call for a custom profile's API key that failed, with the store's status. The description is the
// platform's own text for the status when it has one.
class CustomASRKeychainError : public Error {
public:
    CustomASRKeychainError(platform::KeychainStatus status, const std::optional<std::string>& platformMessage);

    platform::KeychainStatus status() const noexcept { return status_; }

private:
    platform::KeychainStatus status_;
};

} // namespace orvane
