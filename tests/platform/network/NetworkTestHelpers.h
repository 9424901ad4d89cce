#pragma once

#include "concurrency/RealTimeRuntime.h"
#include "platform/HttpFetch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace orvane::testsupport {

// A value set once from any thread and awaited by the test body with a hard limit.
template <class T>
class Outcome {
public:
    void set(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_)
                return;
            value_.emplace(std::move(value));
        }
        ready_.notify_all();
    }
    std::optional<T> waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return value_.has_value(); });
        return value_;
    }
    bool isSet() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

using FetchOutcome = std::expected<platform::HttpDataResponse, platform::HttpError>;

// Runs one fetch and waits for it (the wait is a safety net; the request's own timeout is what is tested).
inline FetchOutcome fetchAndWait(platform::HttpSession& session, platform::HttpRequest request,
                                 concurrency::Executor& executor, platform::HttpFetchOptions options = {},
                                 std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto outcome = std::make_shared<Outcome<FetchOutcome>>();
    auto task = platform::fetchHttp(session, std::move(request), executor, std::move(options),
                                    [outcome](FetchOutcome result) { outcome->set(std::move(result)); });
    auto result = outcome->waitFor(limit);
    if (!result)
        return std::unexpected(platform::HttpError::urlLoading(-424242, "the test gave up waiting"));
    return std::move(*result);
}

} // namespace orvane::testsupport
