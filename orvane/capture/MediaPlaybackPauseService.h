#pragma once

#include "orvane/capture/MediaPlaybackControlling.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "platform/Log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// Pauses whatever the now-playing application plays while the user dictates, when the user asked for it, and resumes
// it afterwards, but only if this service paused it and the same application still owns the now-playing item. The
// system's answers arrive late, so every answer is checked against the generation of the pause request it belongs
// to, and a release that beats the answer cancels the pause. Main thread only; no lock.
class MediaPlaybackPauseService : public std::enable_shared_from_this<MediaPlaybackPauseService> {
public:
    static constexpr const char* kEnabledKey = "mediaPauseDuringDictationEnabled";

    // `isEnabled` defaults to the Boolean under kEnabledKey in the channel defaults, absent meaning off.
    static std::shared_ptr<MediaPlaybackPauseService> make(std::unique_ptr<MediaPlaybackControlling> controller,
                                                           std::shared_ptr<ChannelDefaults> defaults,
                                                           platform::Logger audioLogger,
                                                           std::function<bool()> isEnabled = {});

    // At the press that begins recording.
    void pauseForDictation();
    // Whenever a dictation leaves recording or ends, and on every reset; harmless when nothing was paused.
    void resumeAfterDictation();

    bool didPause() const { return didPause_; }
    const std::optional<std::string>& pausedBundleID() const { return pausedBundleID_; }

private:
    MediaPlaybackPauseService(std::unique_ptr<MediaPlaybackControlling> controller, std::function<bool()> isEnabled,
                              platform::Logger logger);

    void handlePauseAnswer(std::int64_t generation, const std::optional<platform::NowPlayingItem>& item);
    void handleResumeAnswer(std::int64_t generation, const std::optional<platform::NowPlayingItem>& item);

    std::unique_ptr<MediaPlaybackControlling> controller_;
    std::function<bool()> isEnabled_;
    platform::Logger logger_;
    std::int64_t generation_ = 0;
    bool didPause_ = false;
    std::optional<std::string> pausedBundleID_;
    bool resumeWanted_ = false;
    bool resumeInFlight_ = false;
};

} // namespace orvane
