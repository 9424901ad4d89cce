#pragma once

#include "concurrency/Task.h"

#include <expected>
#include <utility>

namespace orvane::concurrency {

// The throwing face of a task that answers its failure as a value: its value, or its error thrown. Lets a call whose
// usual failures travel as values (so an ordinary launch raises no exception) keep its throwing callers unchanged.
template <class T, class E>
Task<T> valueOrThrown(Task<std::expected<T, E>> answer) {
    std::expected<T, E> result = co_await std::move(answer);
    if (!result) {
        throw std::move(result.error());
    }
    co_return std::move(*result);
}

} // namespace orvane::concurrency
