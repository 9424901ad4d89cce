#pragma once

#include <concepts>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orvane {

// A callback a component cannot do without. It has no empty state: there is no default constructor, so a structure of
// dependencies that leaves one out does not compile, and an empty std::function handed to it is refused at once
// (std::invalid_argument) rather than failing the first time it would be called.
template <class Signature>
class RequiredCallback;

template <class R, class... Args>
class RequiredCallback<R(Args...)> {
public:
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, RequiredCallback> && std::is_invocable_r_v<R, F&, Args...>)
        RequiredCallback(F&& function) // NOLINT(google-explicit-constructor): assigned like the function it holds
        : function_(std::forward<F>(function)) {
        if (!function_) {
            throw std::invalid_argument("a required callback was given empty");
        }
    }

    R operator()(Args... args) const { return function_(std::forward<Args>(args)...); }

    // The callback as a plain function, for code that stores or forwards one.
    const std::function<R(Args...)>& function() const { return function_; }

private:
    std::function<R(Args...)> function_;
};

} // namespace orvane
