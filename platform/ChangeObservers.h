#pragma once

#include "platform/ObservationToken.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::platform {

// A thread-safe list of observers for port implementations. Tokens stay safe to drop after the list is gone, and
// notification calls a snapshot of the handlers outside the lock, so a handler may add or remove observers.
template <class... Args>
class ChangeObservers {
public:
    using Handler = std::function<void(Args...)>;

    ChangeObservers() : state_(std::make_shared<State>()) {}

    ObservationToken add(Handler handler) {
        std::uint64_t id;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->handlers.emplace(id, std::make_shared<Handler>(std::move(handler)));
        }
        return ObservationToken([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->handlers.erase(id);
            }
        });
    }

    void notify(Args... args) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            snapshot.assign(state_->handlers.begin(), state_->handlers.end());
        }
        for (auto& [id, handler] : snapshot) {
            bool stillRegistered;
            {
                std::lock_guard lock(state_->mutex);
                stillRegistered = state_->handlers.contains(id);
            }
            if (stillRegistered)
                (*handler)(args...);
        }
    }

    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->handlers.size();
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<State> state_;
};

} // namespace orvane::platform
