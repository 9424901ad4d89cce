#pragma once

// An observable value: will-change fires before every assignment (with the new value), did-change after it.
// `sink` delivers the current value at once and then every change, optionally skipping values equal to the last one
// it delivered. Confined to the thread of its owner, like the models that hold it. Observing changes nothing of the
// value, so a reader holding it const may subscribe; only the owner assigns.

#include "concurrency/Signal.h"

#include <optional>

namespace orvane::concurrency {

template <class T>
class Published {
public:
    explicit Published(T initial = T{}) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T newValue) {
        willChange_.emit(newValue);
        value_ = std::move(newValue);
        didChange_.emit(value_);
    }
    Published& operator=(T newValue) {
        set(std::move(newValue));
        return *this;
    }

    Subscription onWillChange(std::function<void(const T&)> callback) const {
        return willChange_.connect(std::move(callback));
    }
    Subscription onDidChange(std::function<void(const T&)> callback) const {
        return didChange_.connect(std::move(callback));
    }

    struct SinkOptions {
        bool removeDuplicates = false;
    };
    Subscription sink(std::function<void(const T&)> callback, SinkOptions options = {}) const {
        if (!options.removeDuplicates) {
            callback(value_);
            return didChange_.connect(std::move(callback));
        }
        auto last = std::make_shared<T>(value_);
        callback(value_);
        return didChange_.connect([last, callback = std::move(callback)](const T& value) {
            if (value == *last)
                return;
            *last = value;
            callback(value);
        });
    }

private:
    T value_;
    mutable Signal<const T&> willChange_;
    mutable Signal<const T&> didChange_;
};

} // namespace orvane::concurrency
