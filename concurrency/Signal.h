#pragma once

#include "concurrency/Subscription.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane::concurrency {

// A thread-safe list of callbacks, called in connection order on the emitting thread. An emission calls a snapshot of
// the list taken under the lock but runs the callbacks outside it, so a callback may connect (the new one is called
// from the next emission on) or disconnect (itself included). A callback disconnected while an emission runs is not
// called by it afterwards; one already running on another thread may finish. Subscriptions stay safe to reset or drop
// after the signal is gone.
template <class... Args>
class Signal {
public:
    using Callback = std::function<void(Args...)>;

    Subscription connect(Callback callback) {
        auto slot = std::make_shared<Slot>(std::move(callback));
        {
            std::lock_guard lock(state_->mutex);
            state_->slots.push_back(slot);
        }
        return Subscription([weakState = std::weak_ptr<State>(state_), weakSlot = std::weak_ptr<Slot>(slot)] {
            auto slot = weakSlot.lock();
            if (!slot)
                return;
            // Cleared even when the signal itself is gone: an emission that outlived it may still hold the slot.
            slot->connected = false;
            if (auto state = weakState.lock()) {
                std::lock_guard lock(state->mutex);
                std::erase(state->slots, slot);
            }
        });
    }

    void emit(Args... args) const {
        std::vector<std::shared_ptr<Slot>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            snapshot = state_->slots;
        }
        for (auto& slot : snapshot)
            if (slot->connected)
                slot->callback(args...);
    }

    std::size_t connectionCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->slots.size();
    }

private:
    struct Slot {
        explicit Slot(Callback c) : callback(std::move(c)) {}
        Callback callback;
        std::atomic<bool> connected{true};
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Slot>> slots;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvane::concurrency
