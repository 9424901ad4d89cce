/*
 * Pauses and resumes now-playing audio around one dictation. A press calls pauseForDictation,
 * which starts a new generation and asks the controller for the now-playing item;
 * handlePauseAnswer pauses only if that generation is still current, no release came first, and
 * the item reports it is playing. A release calls resumeAfterDictation, which asks again only if
 * this service paused something; handleResumeAnswer plays only when the now-playing app is unknown
 * or unchanged. All four methods share the generation, the paused flag, the paused bundle and the
 * two resume flags.
 */
#include "orvane/capture/MediaPlaybackPauseService.h"

namespace orvane {

std::shared_ptr<MediaPlaybackPauseService>
MediaPlaybackPauseService::make(std::unique_ptr<MediaPlaybackControlling> controller,
                                std::shared_ptr<ChannelDefaults> defaults, platform::Logger audioLogger,
                                std::function<bool()> isEnabled) {
    // An empty function means no override. The fallback reads the key on every call, so a changed
    // setting counts from the next press; a null defaults pointer reads as off.
    if (!isEnabled)
        isEnabled = [defaults = std::move(defaults)] {
            return defaults && defaults->boolValue(kEnabledKey).value_or(false);
        };
    // Built with new because the constructor is private; the shared_ptr is what weak_from_this
    // needs in the queries.
    return std::shared_ptr<MediaPlaybackPauseService>(
        new MediaPlaybackPauseService(std::move(controller), std::move(isEnabled), std::move(audioLogger)));
}

MediaPlaybackPauseService::MediaPlaybackPauseService(std::unique_ptr<MediaPlaybackControlling> controller,
                                                     std::function<bool()> isEnabled, platform::Logger logger)
    : controller_(std::move(controller)), isEnabled_(std::move(isEnabled)), logger_(std::move(logger)) {}

void MediaPlaybackPauseService::pauseForDictation() {
    if (!isEnabled_())
        return;
    // Each press takes a new generation, so an answer still pending from an earlier press or
    // release fails its check and is dropped.
    const std::int64_t generation = ++generation_;
    resumeWanted_ = false;
    resumeInFlight_ = false;
    // The weak pointer drops the answer when the service is gone before the controller replies.
    controller_->fetchNowPlaying([weak = weak_from_this(), generation](std::optional<platform::NowPlayingItem> item) {
        if (auto self = weak.lock())
            self->handlePauseAnswer(generation, item);
    });
}

void MediaPlaybackPauseService::handlePauseAnswer(std::int64_t generation,
                                                  const std::optional<platform::NowPlayingItem>& item) {
    if (generation != generation_)
        return;
    if (resumeWanted_) {
        logger_.debug("media_pause: release beat the state query — skip pause (fast tap)");
        return;
    }
    // An absent item, or one whose playing state is unknown, counts as not playing, so nothing is
    // paused.
    if (!item || !item->isPlaying.value_or(false))
        return;
    controller_->pause();
    didPause_ = true;
    pausedBundleID_ = item->bundleIdentifier;
    logger_.info("media_pause: paused now-playing for dictation");
}

void MediaPlaybackPauseService::resumeAfterDictation() {
    // Turning the option off mid-dictation must not strand playback this service paused.
    if (!isEnabled_() && !didPause_)
        return;
    // Set even when nothing is paused yet, so a pause answer still on its way sees it and skips
    // the pause.
    resumeWanted_ = true;
    // A second release while a query is pending sends no new query.
    if (!didPause_ || resumeInFlight_)
        return;
    resumeInFlight_ = true;
    controller_->fetchNowPlaying(
        [weak = weak_from_this(), generation = generation_](std::optional<platform::NowPlayingItem> item) {
            if (auto self = weak.lock())
                self->handleResumeAnswer(generation, item);
        });
}

void MediaPlaybackPauseService::handleResumeAnswer(std::int64_t generation,
                                                   const std::optional<platform::NowPlayingItem>& item) {
    resumeInFlight_ = false;
    if (generation != generation_)
        return;
    const std::optional<std::string> nowPlayingBundle = item ? item->bundleIdentifier : std::nullopt;
    // Plays when either side's app is unknown or both name the same app; if app A was paused and
    // app B now owns the item, B is left alone. Both branches clear the paused flag, so a later
    // release does nothing.
    if (!nowPlayingBundle || !pausedBundleID_ || *nowPlayingBundle == *pausedBundleID_) {
        controller_->play();
        didPause_ = false;
        logger_.info("media_pause: resumed now-playing after dictation");
    } else {
        didPause_ = false;
        logger_.info("media_pause: now-playing app changed during dictation — leaving it alone");
    }
    pausedBundleID_.reset();
}

} // namespace orvane
