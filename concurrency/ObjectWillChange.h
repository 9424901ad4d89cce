#pragma once

// One will-change for a whole observable object: the observer is told before any of the object's published values
// changes, without the value (observers of the object as a whole read what they need on a later turn).

#include "concurrency/Published.h"
#include "concurrency/Subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvane::concurrency {

template <class... Values>
Subscription onAnyWillChange(std::function<void()> observer, const Published<Values>&... values) {
    auto shared = std::make_shared<std::function<void()>>(std::move(observer));
    auto forwarders = std::make_shared<std::vector<Subscription>>();
    forwarders->reserve(sizeof...(Values));
    (forwarders->push_back(values.onWillChange([shared](const Values&) { (*shared)(); })), ...);
    return Subscription([forwarders] { forwarders->clear(); });
}

} // namespace orvane::concurrency
