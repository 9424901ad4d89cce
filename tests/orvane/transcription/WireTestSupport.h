#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "platform/network/HttpRequest.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace orvane::wiretest {

// The error inside `error` when it is of type E.
template <class E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

// Runs `call` and gives back what it threw, if anything.
template <class Call>
std::exception_ptr thrownBy(Call&& call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A deadline with exactly `left` on the virtual clock.
inline CloudDictationDeadline deadlineIn(const concurrency::VirtualTime& time, std::chrono::milliseconds left,
                                         std::int64_t revision = 7) {
    CloudDictationTimeoutPolicy policy;
    policy.revision = revision;
    return CloudDictationDeadline{policy, time.now() + left};
}

// The base request of a backend call, as the client's request builder makes it.
inline platform::HttpRequest baseRequest(std::string url = "https://relay.example/v1/audio/transcriptions") {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.set("Authorization", "Bearer token-1");
    request.headers.set("X-Request-ID", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    request.headers.set("X-Tavrin-Installation", "installation-9");
    request.headers.set("Content-Type", "multipart/form-data; boundary=Boundary-X");
    request.body = std::string("body");
    return request;
}

// Runs a task on the virtual main executor until nothing is due and returns its handle.
template <class T>
concurrency::TaskHandle<T> runToIdle(concurrency::VirtualTime& time, concurrency::Task<T> task) {
    auto handle = concurrency::spawn(time.main(), std::move(task));
    time.runUntilIdle();
    return handle;
}

} // namespace orvane::wiretest
