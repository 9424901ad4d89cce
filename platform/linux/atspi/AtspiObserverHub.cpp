/*
 * Keeps each observer, keyed by its shared pointer, with the element and notification pairs it
 * subscribed to, all behind one mutex so main-thread calls and AT-SPI-thread queries can
 * interleave. add creates an entry with an empty list, subscribe and unsubscribe edit that list,
 * and interested picks the observers of one process whose subscriptions name an event's element or
 * its application. remove and silenceAll clear the alive flag, which delivery checks before
 * calling back, because interested hands out shared pointers that outlive the map entry.
 */
#include "platform/linux/atspi/AtspiObserverHub.h"

#include <algorithm>

namespace orvane::platform::linux_host {

std::shared_ptr<AtspiObserverHub::Observer> AtspiObserverHub::add(std::int32_t pid,
                                                                  Accessibility::ObserverCallback callback) {
    // The map holds one reference and the caller another; the returned pointer is the key every
    // later call looks up.
    auto observer = std::make_shared<Observer>(Observer{pid, std::move(callback), true});
    std::lock_guard lock(mutex_);
    observers_.emplace(observer, std::vector<Subscription>{});
    return observer;
}

void AtspiObserverHub::remove(const std::shared_ptr<Observer>& observer) {
    // Cleared before the entry goes so callbacks already posted with a copy of this pointer do
    // nothing; erasing also drops the subscriptions and the element handles they keep.
    observer->alive = false;
    std::lock_guard lock(mutex_);
    observers_.erase(observer);
}

void AtspiObserverHub::silenceAll() {
    std::lock_guard lock(mutex_);
    // Entries and subscriptions stay, so interested can still return these observers; only their
    // callbacks are skipped.
    for (const auto& [observer, subscriptions] : observers_)
        observer->alive = false;
}

AXError AtspiObserverHub::subscribe(const std::shared_ptr<Observer>& observer, const AXElement& element,
                                    const std::string& notification) {
    // Checked before the lookup, so an unsupported notification is reported even for an unknown
    // observer.
    if (notification != ax_notification::focusedUIElementChanged && notification != ax_notification::valueChanged)
        return AXError::notificationUnsupported;
    std::lock_guard lock(mutex_);
    auto found = observers_.find(observer);
    if (found == observers_.end())
        return AXError::invalidUIElementObserver;
    auto& subscriptions = found->second;
    // Each element and notification pair appears at most once per observer: subscribing twice to
    // valueChanged on one element yields notificationAlreadyRegistered the second time.
    const bool already = std::any_of(subscriptions.begin(), subscriptions.end(), [&](const Subscription& existing) {
        return existing.element == element && existing.notification == notification;
    });
    if (already)
        return AXError::notificationAlreadyRegistered;
    subscriptions.push_back({element, notification});
    return AXError::success;
}

AXError AtspiObserverHub::unsubscribe(const std::shared_ptr<Observer>& observer, const AXElement& element,
                                      const std::string& notification) {
    std::lock_guard lock(mutex_);
    auto found = observers_.find(observer);
    if (found == observers_.end())
        return AXError::invalidUIElementObserver;
    auto& subscriptions = found->second;
    // Since subscribe rejects duplicates, at most one subscription matches.
    auto match = std::find_if(subscriptions.begin(), subscriptions.end(), [&](const Subscription& existing) {
        return existing.element == element && existing.notification == notification;
    });
    if (match == subscriptions.end())
        return AXError::notificationNotRegistered;
    subscriptions.erase(match);
    return AXError::success;
}

bool AtspiObserverHub::wantsValueChanges() const {
    std::lock_guard lock(mutex_);
    // Silenced observers keep their subscriptions, so they still count here.
    for (const auto& [observer, subscriptions] : observers_)
        for (const auto& subscription : subscriptions)
            if (subscription.notification == ax_notification::valueChanged)
                return true;
    return false;
}

std::vector<std::shared_ptr<AtspiObserverHub::Observer>>
AtspiObserverHub::interested(std::int32_t pid, std::optional<std::uint64_t> node,
                             std::optional<std::uint64_t> applicationNode, const std::string& notification) const {
    std::vector<std::shared_ptr<Observer>> found;
    std::lock_guard lock(mutex_);
    for (const auto& [observer, subscriptions] : observers_) {
        if (observer->pid != pid)
            continue;
        // A subscription counts when its notification matches and its node equals the element's
        // node or the application's node; an empty optional matches nothing. Example: an observer
        // subscribed on application node 7 gets an event from node 42 of that application through
        // applicationNode.
        const bool wanted = std::any_of(subscriptions.begin(), subscriptions.end(), [&](const Subscription& each) {
            if (each.notification != notification)
                return false;
            const auto subscribed = each.element.node();
            return (node && subscribed == *node) || (applicationNode && subscribed == *applicationNode);
        });
        if (wanted)
            found.push_back(observer);
    }
    return found;
}

} // namespace orvane::platform::linux_host
