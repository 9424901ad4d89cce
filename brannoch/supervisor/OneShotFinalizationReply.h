#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace brannoch {

// The application's answer to a request to prepare for termination.
enum class FinalizationReply {
    safe,     // it may be terminated now
    unsafe,   // it may not
    timedOut, // no answer in time, the proxy failed, or the request could not be sent
};

// Delivers exactly one answer per request, whichever of the racing sources comes first: the application's reply on
// the connection's thread, the proxy's error handler, or the deadline on the session's queue.
class OneShotFinalizationReply {
public:
    using Callback = std::function<void(FinalizationReply)>;

    explicit OneShotFinalizationReply(Callback callback) : callback_(std::move(callback)) {}

    // True when this call delivered the answer, false when an earlier one already had.
    bool resolve(FinalizationReply reply) {
        Callback taken;
        {
            std::lock_guard lock(mutex_);
            taken = std::exchange(callback_, nullptr);
        }
        if (!taken)
            return false;
        taken(reply); // outside the lock: the callback only hands the answer on, but it is not ours to know
        return true;
    }

private:
    std::mutex mutex_;
    Callback callback_;
};

} // namespace brannoch
