#pragma once

#include "concurrency/Subscription.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::platform {

// A name travels as bytes between processes: 1 to this many bytes, none of them NUL.
inline constexpr std::size_t kMaximumDistributedNotificationNameBytes = 1024;

inline bool isSendableDistributedNotificationName(std::string_view name) {
    return !name.empty() && name.size() <= kMaximumDistributedNotificationNameBytes &&
           name.find('\0') == std::string_view::npos;
}

enum class DistributedNotificationError {
    unavailable, // the channel between copies cannot be set up (no runtime folder, socket refused)
};

// Notifications between running copies of the application of the same user, by name only (no object, no user
// information). Observers run on the main executor; each copy hears the posts of one sender in the order they were
// made. Posts from another user never arrive. An observer that is removed hears nothing more, not even a post already
// on its way to it.
class DistributedNotificationCenter {
public:
    using Handler = std::function<void(const std::string& name)>;

    virtual ~DistributedNotificationCenter() = default;
    [[nodiscard]] virtual std::expected<concurrency::Subscription, DistributedNotificationError>
    addObserver(std::string name, Handler handler) = 0;
    // Delivered at once to every observing copy, including this one; false when it could not be sent at all (also for
    // a name that is not sendable).
    virtual bool post(const std::string& name) = 0;
};

} // namespace orvane::platform
