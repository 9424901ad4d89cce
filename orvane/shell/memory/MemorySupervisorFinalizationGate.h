#pragma once

#include <mutex>

namespace orvane {

// One-way flag shared by the supervisor client and its exported callbacks: once the client has ended (unavailable,
// connection lost, or shut down) every request to prepare for termination is answered "not ready".
class MemorySupervisorFinalizationGate {
public:
    void markTerminal() {
        std::lock_guard lock(mutex_);
        terminal_ = true;
    }
    bool isTerminal() const {
        std::lock_guard lock(mutex_);
        return terminal_;
    }

private:
    mutable std::mutex mutex_;
    bool terminal_ = false;
};

} // namespace orvane
