#pragma once

#include "concurrency/Clocks.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::platform::linux_host {

struct HttpConnection;
struct HttpTransfer;

// A session's kept-alive connections, by pool key (the origin, and the proxy that carries them when there is one),
// with at most `cap` open per key; transfers that found every slot taken wait their turn. Network thread only.
class HttpConnectionPool {
public:
    explicit HttpConnectionPool(int cap) : cap_(std::max(1, cap)) {}

    // The most recent idle connection of `key` still fit for a request; dead ones met on the way are closed.
    std::shared_ptr<HttpConnection> takeIdle(const std::string& key, concurrency::ContinuousInstant now);
    // Takes a slot of `key` for a new connection, if one is free. `freshOnly`: the caller will not use an idle one,
    // so one of those is closed to make room when every slot is taken.
    bool reserveSlot(const std::string& key, bool freshOnly);
    // Wakes `transfer` (its `wake` timer) when a slot of `key` frees up or a connection comes back.
    void awaitTurn(const std::string& key, const std::shared_ptr<HttpTransfer>& transfer);

    // Closes a connection for good and frees its slot for whoever waits for one.
    void discard(const std::shared_ptr<HttpConnection>& connection);
    // A connection whose exchange ended cleanly goes back to the pool; any other is discarded.
    void release(const std::shared_ptr<HttpConnection>& connection, bool reusable, concurrency::ContinuousInstant now);
    void closeIdle();

private:
    struct Slots {
        int open = 0;
        std::vector<std::shared_ptr<HttpConnection>> idle;
        std::deque<std::weak_ptr<HttpTransfer>> waiting;
    };

    static void wakeWaiter(Slots& slots);

    const int cap_;
    std::unordered_map<std::string, Slots> slots_;
};

} // namespace orvane::platform::linux_host
