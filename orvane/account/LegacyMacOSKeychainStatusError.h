#pragma once

#include "concurrency/Error.h"
#include "platform/KeychainItems.h"

#include <optional>
#include <string>

namespace orvane {

// A Keychain call that failed, with the raw status the store answered. The description is the store's own text for
// the status when it has one.
class LegacyMacOSKeychainStatusError : public Error {
public:
    LegacyMacOSKeychainStatusError(platform::KeychainStatus status, const std::optional<std::string>& platformMessage);

    platform::KeychainStatus status() const noexcept { return status_; }
    const std::string& errorDescription() const noexcept { return message(); }

private:
    platform::KeychainStatus status_;
};

} // namespace orvane
