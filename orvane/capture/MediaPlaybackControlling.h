#pragma once

#include "platform/NowPlayingControl.h"

#include <functional>
#include <optional>

namespace orvane {

// The player control the media pause service talks to: an asynchronous query of the current now-playing item
// (answered on the main thread; none when no item is known) and pause and play commands for it.
class MediaPlaybackControlling {
public:
    using NowPlayingCompletion = std::function<void(std::optional<platform::NowPlayingItem>)>;

    virtual ~MediaPlaybackControlling() = default;
    virtual void fetchNowPlaying(NowPlayingCompletion completion) = 0;
    virtual void pause() = 0;
    virtual void play() = 0;
};

// The control over the system's now-playing port.
class MediaRemotePlaybackController final : public MediaPlaybackControlling {
public:
    explicit MediaRemotePlaybackController(platform::NowPlayingControl& controller) : controller_(controller) {}

    void fetchNowPlaying(NowPlayingCompletion completion) override {
        controller_.fetchNowPlaying(std::move(completion));
    }
    void pause() override { controller_.pause(); }
    void play() override { controller_.play(); }

private:
    platform::NowPlayingControl& controller_;
};

} // namespace orvane
