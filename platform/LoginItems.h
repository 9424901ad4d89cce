#pragma once

#include "concurrency/Error.h"

#include <cstdint>
#include <expected>
#include <string>

namespace orvane::platform {

// A refusal of the login-item service; its message is the system's own localized description, shown to the user.
class LoginItemError : public Error {
public:
    LoginItemError(std::int64_t code, std::string localizedDescription)
        : Error(std::move(localizedDescription)), code_(code) {}
    std::int64_t code() const noexcept { return code_; }
    const std::string& localizedDescription() const noexcept { return message(); }

private:
    std::int64_t code_;
};

// The system's login item for this application itself: registered items start when the user logs in. The status is
// the system's raw value: 0 not registered, 1 enabled, 2 waiting for the user's approval, 3 not found (the system has
// no such item); a newer system may answer others. All calls are synchronous and come from the main thread.
class LoginItems {
public:
    static constexpr std::int64_t kNotRegistered = 0;
    static constexpr std::int64_t kEnabled = 1;
    static constexpr std::int64_t kRequiresApproval = 2;
    static constexpr std::int64_t kNotFound = 3;

    virtual ~LoginItems() = default;

    virtual std::int64_t statusRawValue() const = 0;
    [[nodiscard]] virtual std::expected<void, LoginItemError> registerItem() = 0;
    [[nodiscard]] virtual std::expected<void, LoginItemError> unregisterItem() = 0;
    // Shows the system's settings page where login items are approved.
    virtual void openSystemSettingsLoginItems() = 0;
};

} // namespace orvane::platform
