#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane::concurrency {

// Keeps a connection alive; disconnects when destroyed or reset. Safe to outlive what it is connected to.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Subscription(Subscription&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto disconnect = std::exchange(disconnect_, nullptr))
            disconnect();
    }
    bool isConnected() const { return static_cast<bool>(disconnect_); }

private:
    std::function<void()> disconnect_;
};

// A list of callbacks called in connection order on the emitting thread. Callbacks may connect or disconnect
// (themselves included) while an emission runs; one disconnected during an emission is not called after that.
template <class... Args>
class Signal {
public:
    Subscription connect(std::function<void(Args...)> callback) {
        auto slot = std::make_shared<Slot>(std::move(callback));
        {
            std::lock_guard lock(state_->mutex);
            state_->slots.push_back(slot);
        }
        std::weak_ptr<State> weakState = state_;
        std::weak_ptr<Slot> weakSlot = slot;
        return Subscription([weakState, weakSlot] {
            auto state = weakState.lock();
            auto slot = weakSlot.lock();
            if (!state || !slot)
                return;
            slot->connected = false;
            std::lock_guard lock(state->mutex);
            std::erase(state->slots, slot);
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
        explicit Slot(std::function<void(Args...)> c) : callback(std::move(c)) {}
        std::function<void(Args...)> callback;
        std::atomic<bool> connected{true};
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Slot>> slots;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvane::concurrency
