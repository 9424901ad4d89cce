#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Signal.h"
#include "platform/PropertyValue.h"

#include <functional>
#include <string>

namespace orvane::platform {

struct Notification {
    std::string name;
    PropertyValue::Dictionary userInfo;
};

// The in-process notification center: plain publish/subscribe by name. Nothing here differs per platform, so there is
// one implementation. An observer without an executor runs on the posting thread; with one, the notification is posted
// to that executor (for example the main executor). Thread-safe.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // An empty `name` observes every notification.
    concurrency::Subscription addObserver(std::string name, Handler handler,
                                          concurrency::Executor* deliverOn = nullptr);
    void post(Notification notification);
    void post(std::string name) { post(Notification{std::move(name), {}}); }

private:
    concurrency::Signal<const Notification&> observers_;
};

} // namespace orvane::platform
