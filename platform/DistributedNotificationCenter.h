#pragma once

#include "concurrency/Subscription.h"

#include <expected>
#include <functional>
#include <string>

namespace orvane::platform {

enum class DistributedNotificationError {
    unavailable, // the channel between copies cannot be set up (no runtime folder, socket refused)
};

// Notifications between running copies of the application of the same user, by name only (no object, no user
// information). Observers run on the main executor. Posts from another user never arrive.
class DistributedNotificationCenter {
public:
    using Handler = std::function<void(const std::string& name)>;

    virtual ~DistributedNotificationCenter() = default;
    [[nodiscard]] virtual std::expected<concurrency::Subscription, DistributedNotificationError>
    addObserver(std::string name, Handler handler) = 0;
    // Delivered at once to every observing copy, including this one; false when it could not be sent at all.
    virtual bool post(const std::string& name) = 0;
};

} // namespace orvane::platform
