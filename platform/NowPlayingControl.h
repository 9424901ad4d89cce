#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvane::platform {

// What the system reports about its now-playing item: whether it plays (when known) and the bundle identifier of the
// application that owns it (when known).
struct NowPlayingItem {
    std::optional<bool> isPlaying;
    std::optional<std::string> bundleIdentifier;

    friend bool operator==(const NowPlayingItem&, const NowPlayingItem&) = default;
};

// The system's now-playing application: music, a video or a podcast another application plays. Its state is only
// known asynchronously.
class NowPlayingControl {
public:
    using Completion = std::function<void(std::optional<NowPlayingItem>)>;

    virtual ~NowPlayingControl() = default;

    // Asks for the current item. The completion runs once, on the main executor and never inside this call; it
    // receives none when no item is known.
    virtual void fetchNowPlaying(Completion completion) = 0;
    // Pause and resume the now-playing item; nothing happens when there is none.
    virtual void pause() = 0;
    virtual void play() = 0;
};

} // namespace orvane::platform
