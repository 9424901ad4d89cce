#include "platform/linux/x11/X11PostedKeyLedger.h"

namespace orvane::platform::linux_host {

void X11PostedKeyLedger::record(Posted posted, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    entries_.push_back({posted, now});
}

std::optional<X11PostedKeyLedger::Posted> X11PostedKeyLedger::match(std::uint8_t keyCode, bool press,
                                                                    std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    // A record the server never echoed (the event was lost, or the monitor started later) must not claim a user's key.
    while (!entries_.empty() && now - entries_.front().at > lifetime_)
        entries_.pop_front();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
        if (entry->posted.keyCode == keyCode && entry->posted.press == press) {
            auto posted = entry->posted;
            entries_.erase(entry);
            return posted;
        }
    return std::nullopt;
}

} // namespace orvane::platform::linux_host
