#pragma once

#include "concurrency/RealTimeRuntime.h"
#include "concurrency/Spawn.h"
#include "platform/network/HttpFetch.h"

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
[[nodiscard]] inline FetchOutcome fetchAndWait(platform::HttpSession& session, platform::HttpRequest request,
                                               concurrency::Executor& executor, platform::HttpFetchOptions options = {},
                                               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto outcome = std::make_shared<Outcome<FetchOutcome>>();
    auto task = platform::fetchHttp(session, std::move(request), executor, std::move(options),
                                    [outcome](FetchOutcome result) { outcome->set(std::move(result)); });
    auto result = outcome->waitFor(limit);
    if (!result)
        return std::unexpected(platform::HttpError::urlLoading(-424242, "the test gave up waiting"));
    return std::move(*result);
}

// A task spawned on an executor whose outcome the test body can wait for from its own thread.
template <class T>
struct SpawnedTask {
    using Result = std::expected<T, std::exception_ptr>;
    concurrency::TaskHandle<void> handle;
    std::shared_ptr<Outcome<Result>> outcome = std::make_shared<Outcome<Result>>();

    std::optional<Result> waitFor(std::chrono::milliseconds limit) { return outcome->waitFor(limit); }
};

template <class T>
concurrency::Task<void> reportInto(concurrency::Task<T> task,
                                   std::shared_ptr<Outcome<std::expected<T, std::exception_ptr>>> outcome) {
    try {
        outcome->set(co_await std::move(task));
    } catch (...) {
        outcome->set(std::unexpected(std::current_exception()));
    }
}

template <class T>
SpawnedTask<T> spawnObserved(concurrency::Executor& executor, concurrency::Task<T> task) {
    SpawnedTask<T> spawned;
    spawned.handle = concurrency::spawn(executor, reportInto<T>(std::move(task), spawned.outcome));
    return spawned;
}

// The HttpError inside a failed outcome, if that is what it holds.
inline std::optional<platform::HttpError> httpErrorOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpError& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace orvane::testsupport
