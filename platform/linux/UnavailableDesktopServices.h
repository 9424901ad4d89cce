#pragma once

#include "concurrency/Executor.h"
#include "platform/CrashPayloads.h"
#include "platform/LoginItems.h"
#include "platform/NowPlayingControl.h"
#include "platform/audio/AudioPlayer.h"

namespace orvane::platform::linux_host {

// Desktop services without a counterpart here. Each says so honestly, the way a system without the service would:
// the callers then take their "not available" paths instead of believing something happened.

// No now-playing item is ever known, so nothing is paused or resumed. The answer still arrives asynchronously on
// the main executor, as the port promises.
class UnavailableNowPlaying final : public NowPlayingControl {
public:
    explicit UnavailableNowPlaying(concurrency::Executor& main) : main_(main) {}
    void fetchNowPlaying(Completion completion) override;
    void pause() override {}
    void play() override {}

private:
    concurrency::Executor& main_;
};

// The system has no login item for the application (status "not found"), and registering one is refused with a
// description the user can read.
class UnavailableLoginItems final : public LoginItems {
public:
    static constexpr std::int64_t kNotAvailableCode = 1;

    std::int64_t statusRawValue() const override { return kNotFound; }
    [[nodiscard]] std::expected<void, LoginItemError> registerItem() override;
    [[nodiscard]] std::expected<void, LoginItemError> unregisterItem() override;
    void openSystemSettingsLoginItems() override {}
};

// No crash diagnostics are collected for the application.
class UnavailableCrashPayloads final : public CrashPayloads {
public:
    [[nodiscard]] std::expected<concurrency::Subscription, CrashPayloadsError> subscribe(Handler) override;
};

// No audio playback: a descriptor that is not an open regular file is refused as unreadable, as every player does;
// any other file as unavailable, so a history entry's audio is never said to play.
class UnavailableAudioPlayerFactory final : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> makePlayer(int descriptor) override;
};

} // namespace orvane::platform::linux_host
