#pragma once

#include "platform/Accessibility.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::platform::linux_host {

// The port's observers and what each subscribed to. Observers subscribe on the main thread; events arrive on the
// AT-SPI thread, which asks who wants them. A subscription on an application element covers all of that
// application's elements, one on another element covers that element alone. Callbacks run on the main executor,
// never after their observer has gone.
class AtspiObserverHub {
public:
    struct Observer {
        std::int32_t pid = 0;
        Accessibility::ObserverCallback callback;
        // Cleared on the main thread when the observer goes; delivery checks it there.
        bool alive = true;
    };

    std::shared_ptr<Observer> add(std::int32_t pid, Accessibility::ObserverCallback callback);
    void remove(const std::shared_ptr<Observer>& observer);
    // The port stopped: events it handed to the main executor before stopping reach nobody. Main thread.
    void silenceAll();
    [[nodiscard]] AXError subscribe(const std::shared_ptr<Observer>& observer, const AXElement& element,
                                    const std::string& notification);
    [[nodiscard]] AXError unsubscribe(const std::shared_ptr<Observer>& observer, const AXElement& element,
                                      const std::string& notification);
    // Whether any subscription wants value changes (the AT-SPI thread listens to text changes only then).
    bool wantsValueChanges() const;
    // The observers of `pid` that want `notification` of the element `node` (none: no handle names it) of the
    // application `applicationNode`.
    std::vector<std::shared_ptr<Observer>> interested(std::int32_t pid, std::optional<std::uint64_t> node,
                                                      std::optional<std::uint64_t> applicationNode,
                                                      const std::string& notification) const;

private:
    struct Subscription {
        AXElement element; // keeps the element's node while subscribed
        std::string notification;
    };

    mutable std::mutex mutex_;
    std::map<std::shared_ptr<Observer>, std::vector<Subscription>> observers_;
};

} // namespace orvane::platform::linux_host
