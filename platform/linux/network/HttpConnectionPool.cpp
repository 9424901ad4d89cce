/*
 * Tracks, per pool key, how many connections are open, which idle ones can be reused, and which
 * transfers wait for a slot. A new connection takes a slot through reserveSlot; release either
 * parks it as idle or discards it. Discard frees the slot and wakes one waiter, and the `counted`
 * flag makes sure each connection frees its slot only once.
 */
#include "platform/linux/network/HttpConnectionPool.h"

#include "platform/linux/network/HttpConnection.h"
#include "platform/linux/network/HttpTransfer.h"

#include <algorithm>

namespace orvane::platform::linux_host {

std::shared_ptr<HttpConnection> HttpConnectionPool::takeIdle(const std::string& key,
                                                             concurrency::ContinuousInstant now) {
    Slots& slots = slots_[key];
    while (!slots.idle.empty()) {
        auto candidate = std::move(slots.idle.back());
        slots.idle.pop_back();
        // Idle connections still hold their slot, so discarding a dead one frees it and can wake a
        // waiter.
        if (candidate->looksAlive(now))
            return candidate;
        discard(candidate);
    }
    return nullptr;
}

bool HttpConnectionPool::reserveSlot(const std::string& key, bool freshOnly) {
    Slots& slots = slots_[key];
    // With cap 2, two open and one idle: freshOnly closes the idle one (open 1), then takes its
    // slot (open 2).
    if (slots.open >= cap_) {
        if (!freshOnly || slots.idle.empty())
            return false;
        auto spare = std::move(slots.idle.back());
        slots.idle.pop_back();
        discard(spare);
    }
    ++slots.open;
    return true;
}

void HttpConnectionPool::awaitTurn(const std::string& key, const std::shared_ptr<HttpTransfer>& transfer) {
    slots_[key].waiting.push_back(transfer);
}

void HttpConnectionPool::discard(const std::shared_ptr<HttpConnection>& connection) {
    connection->close();
    if (!connection->counted)
        return;
    connection->counted = false;
    auto found = slots_.find(connection->poolKey);
    if (found == slots_.end())
        return;
    --found->second.open;
    std::erase(found->second.idle, connection);
    wakeWaiter(found->second);
}

void HttpConnectionPool::release(const std::shared_ptr<HttpConnection>& connection, bool reusable,
                                 concurrency::ContinuousInstant now) {
    // An uncounted connection has no slot, so it never enters the idle list.
    if (!reusable || !connection->counted) {
        discard(connection);
        return;
    }
    connection->idleSince = now;
    Slots& slots = slots_[connection->poolKey];
    slots.idle.push_back(connection);
    wakeWaiter(slots);
}

void HttpConnectionPool::closeIdle() {
    for (auto& [key, slots] : slots_) {
        // Moved out first, because discard erases from `slots.idle` and would otherwise change the
        // vector being looped over.
        auto idle = std::move(slots.idle);
        for (auto& connection : idle)
            discard(connection);
    }
}

void HttpConnectionPool::wakeWaiter(Slots& slots) {
    while (!slots.waiting.empty()) {
        // Waiters that are gone or ended are dropped. Only the first live one is woken, by
        // cancelling its `wake` timer.
        auto waiter = slots.waiting.front().lock();
        slots.waiting.pop_front();
        if (waiter && !waiter->ended) {
            waiter->wake.cancel();
            return;
        }
    }
}

} // namespace orvane::platform::linux_host
