#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace orvane::platform::linux_host {

// Waits until another thread of the connection under test has done its part: a guard against a hang, not a measure.
template <class Condition>
bool waitUntil(const Condition& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return done();
}

inline bool waitForFlag(const std::atomic<bool>& flag) {
    return waitUntil([&flag] { return flag.load(); });
}

} // namespace orvane::platform::linux_host
