/*
 * Simulates global hot keys for one desktop. Handler installs and key registrations are logged,
 * can be made to fail with scripted status codes, and return subscriptions that remove them while
 * this object lives. A scripted press or release finds the matching live registration and queues
 * an event on the desktop's main executor. There, each installed handler is called in token order,
 * and each returned status is appended to `statuses_`.
 */
#include "platform/sim/SimGlobalHotKeys.h"

#include "platform/sim/SimDesktop.h"

#include <string>

namespace orvane::platform::sim {

SimGlobalHotKeys::SimGlobalHotKeys(SimDesktop& desktop) : desktop_(desktop) {}

std::expected<concurrency::Subscription, std::int32_t> SimGlobalHotKeys::installHandler(Handler handler) {
    desktop_.record("hotKeys.installHandler");
    // A set handler failure refuses every install with that status until it is set back to
    // noError.
    if (handlerFailure_ != hot_key_status::noError)
        return std::unexpected(handlerFailure_);
    auto token = nextToken_++;
    handlers_.emplace(token, std::move(handler));
    return concurrency::Subscription([this, token, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            handlers_.erase(token);
    });
}

std::expected<concurrency::Subscription, std::int32_t>
SimGlobalHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id) {
    desktop_.record("hotKeys.register", std::to_string(keyCode) + "/" + std::to_string(modifiers));
    // Checks run in this order: a blanket failure, then a failure scripted for this exact key and
    // modifiers, then a live duplicate, which gives hotKeyExists.
    if (allRegistrationsFailure_ != hot_key_status::noError)
        return std::unexpected(allRegistrationsFailure_);
    if (auto failure = registrationFailures_.find({keyCode, modifiers}); failure != registrationFailures_.end())
        return std::unexpected(failure->second);
    for (const auto& [token, live] : registrations_)
        if (live.keyCode == keyCode && live.modifiers == modifiers)
            return std::unexpected(hot_key_status::hotKeyExists);
    // Handlers and registrations draw tokens from one counter, so no token appears in both maps.
    auto token = nextToken_++;
    registrations_.emplace(token, Registration{keyCode, modifiers, id});
    return concurrency::Subscription([this, token, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            registrations_.erase(token);
    });
}

void SimGlobalHotKeys::failRegistration(std::uint32_t keyCode, std::uint32_t modifiers, std::int32_t status) {
    // Passing noError clears the scripted failure for that combination instead of storing it.
    if (status == hot_key_status::noError)
        registrationFailures_.erase({keyCode, modifiers});
    else
        registrationFailures_[{keyCode, modifiers}] = status;
}

void SimGlobalHotKeys::userPressesHotKey(std::uint32_t keyCode, std::uint32_t modifiers, double time) {
    deliverToRegistration(keyCode, modifiers, hot_key_event_kind::pressed, time);
}

void SimGlobalHotKeys::userReleasesHotKey(std::uint32_t keyCode, std::uint32_t modifiers, double time) {
    deliverToRegistration(keyCode, modifiers, hot_key_event_kind::released, time);
}

// The combination is looked up when the user acts: a key registered later, or unregistered meanwhile, counts as it
// is at that moment.
void SimGlobalHotKeys::deliverToRegistration(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t kind,
                                             double time) {
    // Searches in token order and sends the event to the first match only; a press with no
    // matching registration is dropped without a trace.
    for (const auto& [token, live] : registrations_) {
        if (live.keyCode == keyCode && live.modifiers == modifiers) {
            inject(HotKeyEvent{kind, live.id, time});
            return;
        }
    }
}

void SimGlobalHotKeys::inject(HotKeyEvent event) {
    desktop_.post(concurrency::Duration::zero(), [this, event, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock())
            return;
        // Copies the handlers so that one may remove others; each is checked again, so a handler
        // removed earlier in the same round is skipped.
        auto snapshot = handlers_;
        for (const auto& [token, handler] : snapshot)
            if (handlers_.contains(token))
                statuses_.push_back(handler(event));
    });
}

// Copies the live registrations in token order, which is the order they were registered.
std::vector<SimGlobalHotKeys::Registration> SimGlobalHotKeys::registrations() const {
    std::vector<Registration> live;
    for (const auto& [token, registration] : registrations_)
        live.push_back(registration);
    return live;
}

} // namespace orvane::platform::sim
