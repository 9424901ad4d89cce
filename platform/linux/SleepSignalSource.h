#pragma once

#include <functional>
#include <memory>

namespace orvane::platform::linux_host {

// The system's announcements that the machine is about to sleep (true) or has just woken (false), on a thread of the
// source's own. Listening lasts as long as the source object lives.
class SleepSignalSource {
public:
    virtual ~SleepSignalSource() = default;
};

using SleepSignalListener = std::function<void(bool goingToSleep)>;
// Starts listening; none when the system offers no such announcements.
using SleepSignalStarter = std::function<std::unique_ptr<SleepSignalSource>(SleepSignalListener)>;

} // namespace orvane::platform::linux_host
