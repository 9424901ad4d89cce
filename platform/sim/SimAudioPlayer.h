#pragma once

#include "platform/audio/AudioPlayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::concurrency {
class Executor;
} // namespace orvane::concurrency

namespace orvane::platform::sim {

// A scriptable stand-in for the platform's file player. It plays nothing: it checks the descriptor as the real player
// would (an open regular file with at least one byte), records every call, and reaches the end of the file only when
// the test says so, delivering the finish report on the main executor one turn later.
class SimAudioPlayerFactory final : public AudioPlayerFactory {
public:
    // What the test sees of one player the factory made.
    struct PlayerRecord {
        int descriptor = -1;
        std::uint64_t fileSize = 0;
        std::vector<std::string> calls; // "prepareToPlay", "play", "pause", "stop"
        bool playing = false;
        bool destroyed = false;
        std::function<void()> finishHandler;
    };

    explicit SimAudioPlayerFactory(concurrency::Executor& main) : main_(main) {}

    std::unique_ptr<AudioPlayer> makePlayer(int descriptor) override;

    // Every player made so far, oldest first; records outlive their players.
    const std::vector<std::shared_ptr<PlayerRecord>>& players() const { return players_; }
    // The player that plays now reaches the end of its file: it stops and its finish handler is posted to the main
    // executor. False when nothing plays.
    bool finishPlaying();
    // Makes the next makePlayer fail with this code.
    void failNextPlayer(AudioPlayerErrorCode code) { nextFailure_ = code; }

private:
    concurrency::Executor& main_;
    std::vector<std::shared_ptr<PlayerRecord>> players_;
    std::optional<AudioPlayerErrorCode> nextFailure_;
};

} // namespace orvane::platform::sim
