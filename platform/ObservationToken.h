/*
 * Holds one removal callback and runs it once, on reset, destruction or being overwritten by a
 * move. A move hands the callback over and leaves the source inactive.
 */
#pragma once

#include <functional>
#include <utility>

namespace orvane::platform {

// Keeps an observer registered while it lives; destroying or resetting it removes the observer. Move-only.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> remove) : remove_(std::move(remove)) {}
    ObservationToken(ObservationToken&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
    ObservationToken& operator=(ObservationToken&& other) noexcept {
        if (this != &other) {
            // The token's own observer is removed first, so assigning over it does not leave that
            // observer registered.
            reset();
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken() { reset(); }

    void reset() {
        // The member is cleared before the call, so a reset reached from inside remove finds
        // nothing to run.
        if (auto remove = std::exchange(remove_, nullptr))
            remove();
    }
    bool isActive() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

} // namespace orvane::platform
