#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace orvane::platform::linux_host {

// What this process posted through XTest, in order, so that the key events coming back from the server can be told
// apart from the user's: X11 carries no tag on an event, and other programs (xdotool among them) post through the
// same XTest device. A record matches the first event of its key and direction seen after it, within a short time.
class X11PostedKeyLedger {
public:
    struct Posted {
        std::uint8_t keyCode = 0;
        bool press = true;
        // The tag the posted event carried; none when untagged.
        std::optional<std::int64_t> tag;
        // A modifier pressed or let go only to give the key its modifiers: no event of its own for the monitors.
        bool helper = false;
    };

    explicit X11PostedKeyLedger(std::chrono::milliseconds lifetime = std::chrono::milliseconds(2000))
        : lifetime_(lifetime) {}

    void record(Posted posted, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // The record an event from the server answers to (and forgets it); none for an event we did not post.
    std::optional<Posted> match(std::uint8_t keyCode, bool press,
                                std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

private:
    struct Entry {
        Posted posted;
        std::chrono::steady_clock::time_point at;
    };
    std::chrono::milliseconds lifetime_;
    std::mutex mutex_;
    std::deque<Entry> entries_;
};

} // namespace orvane::platform::linux_host
